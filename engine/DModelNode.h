#pragma once
// A mesh instance with blinking lights at the mesh's named point sets.
//
// So far the node carries its block (kept as stored) and the links of its scene-file record.

#include "engine/DMeshNode.h"

class DModelNode : public DKeptBlock<DMeshNode, 1099> {
public:
    DModelNode() = default;
};
