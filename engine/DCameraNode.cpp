#include "engine/DCameraNode.h"

void DCameraNode::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    nearPlane = b.F32(267);
    farPlane = b.F32(271);
    fieldOfView = b.F32(275);
    aspect = b.F32(279);
    // 283: the look-at node's slot; the node travels by id after the links.
    roll = b.F32(287);
}

void DCameraNode::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutF32(267, nearPlane);
    b.PutF32(271, farPlane);
    b.PutF32(275, fieldOfView);
    b.PutF32(279, aspect);
    b.PutF32(287, roll);
}

bool DCameraNode::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    bool ok = true;
    lookAt = ReadNodeRef(stream, scene, &ok);
    return ok;
}

bool DCameraNode::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    WriteNodeRef(stream, lookAt);
    return true;
}
