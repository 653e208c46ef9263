#pragma once
// A star's corona or a vortex glow: shells of spinning streams around a disc, with up to three
// glow sprites. The base of the jump gate's node part.
//
// So far the node carries its block (shells, streams and disc settings, kept as stored) and
// the links of its scene-file record.

#include "engine/DBoundedNode.h"

class DCoronaNode : public DKeptBlock<DBoundedNode, 4015> {
public:
    DCoronaNode() = default;
};
