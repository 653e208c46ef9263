#pragma once
// A model with engine flames: boosters at the mesh's nozzles whose flames follow the
// model's thrust.
//
// So far the node carries its block (kept as stored) and the links of its scene-file record.

#include "engine/DModelNode.h"

class DBoosterModelNode : public DKeptBlock<DModelNode, 1327> {
public:
    DBoosterModelNode() = default;
};
