#pragma once
// One engine flame of a booster model.
//
// So far the node carries its block (nozzle, direction, size, kind; kept as stored) and the
// links of its scene-file record.

#include "engine/DNode.h"

class DBoosterNode : public DKeptBlock<DNode, 347> {
public:
    DBoosterNode() = default;
};
