#include "engine/DFireNode.h"

bool DFireNode::Load(DStream* stream)
{
    if (!DKeptBlock::Load(stream))
        return false;
    flames.clear();
    int32_t count = 0;
    if (!ReadI32(stream, &count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        DNode* flame = ReadNodeRef(stream, scene); // a short read gives null too
        if (!flame)
            return false;
        flames.push_back(flame);
    }
    return true;
}

bool DFireNode::Save(DStream* stream)
{
    if (!DKeptBlock::Save(stream))
        return false;
    WriteI32(stream, int32_t(flames.size()));
    for (DNode* flame : flames)
        WriteNodeRef(stream, flame);
    return true;
}
