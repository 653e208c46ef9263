#pragma once
// The drive funnel of a ship: a spinning, scrolling grid of rings.
//
// So far the node carries its block (kept as stored) and the links of its scene-file record.

#include "engine/DNode.h"

class DGridSphereNode : public DKeptBlock<DNode, 319> {
public:
    DGridSphereNode() = default;
};
