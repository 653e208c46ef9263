#pragma once
// The visual node of a tactical ship: a booster model with blink lights and a collider that
// owns the ship's shield bubble and drive funnel nodes.
//
// So far the node carries its block (kept as stored) and the links of its scene-file record.

#include "engine/DBoosterModelNode.h"

class DShipNode : public DKeptBlock<DBoosterModelNode, 1339> {
public:
    DShipNode() = default;
};
