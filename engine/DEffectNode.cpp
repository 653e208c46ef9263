#include "engine/DEffectNode.h"

bool DEffectNode::Load(DStream* stream)
{
    if (!DKeptBlock::Load(stream))
        return false;
    bool ok = true;
    prevFlame = ReadNodeRef(stream, scene, &ok);
    nextFlame = ReadNodeRef(stream, scene, &ok);
    endNode = ReadNodeRef(stream, scene, &ok);
    return ok;
}

bool DEffectNode::Save(DStream* stream)
{
    if (!DKeptBlock::Save(stream))
        return false;
    WriteNodeRef(stream, prevFlame);
    WriteNodeRef(stream, nextFlame);
    WriteNodeRef(stream, endNode);
    return true;
}
