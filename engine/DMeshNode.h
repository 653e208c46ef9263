#pragma once
// One shared mesh placed in a scene: the node owns a part node for each frame of the mesh,
// plays the mesh's named animations on them, picks the detail level of each draw and hands
// the per-instance draw parameters to the shared mesh just before its parts draw. The base of
// the model node and so of the tactical ship's visual node.
//
// So far the node carries the part of its scene-file record the scene needs: its block (the
// drawing flags and the 20 animation states, kept as stored) and the links.

#include "engine/DBoundedNode.h"

class DMeshNode : public DKeptBlock<DBoundedNode, 1091> {
public:
    DMeshNode() = default;
};
