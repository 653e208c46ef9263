#pragma once
// The shield bubble of a ship that shows where hits land.
//
// So far the node carries its block (kept as stored) and the links of its scene-file record.

#include "engine/DNode.h"

class DShieldHitNode : public DKeptBlock<DNode, 407> {
public:
    DShieldHitNode() = default;
};
