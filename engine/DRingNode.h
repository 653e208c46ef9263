#pragma once
// The swirling disc of a gate: rings of wobbling segments drawn with the environment map.
//
// So far the node carries its block (kept as stored) and the links of its scene-file record.

#include "engine/DBoundedNode.h"

class DRingNode : public DKeptBlock<DBoundedNode, 707> {
public:
    DRingNode() = default;
};
