#pragma once
// One frame of a mesh instance: carries its frame's own matrix and draws that frame's
// geometry group right after its mesh node. Only its mesh node makes and deletes it.
//
// So far the node carries its block (kept as stored) and the links of its scene-file record.

#include "engine/DNode.h"

class DMeshPartNode : public DKeptBlock<DNode, 283> {
public:
    DMeshPartNode() = default;
};
