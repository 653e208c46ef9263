#pragma once
// Beams running along the edges of a polyhedron around an object, flashing and exploding.
//
// So far the node carries its block (kept as stored) and the links of its scene-file record.

#include "engine/DBoundedNode.h"

class DBeamCageNode : public DKeptBlock<DBoundedNode, 863> {
public:
    DBeamCageNode() = default;
};
