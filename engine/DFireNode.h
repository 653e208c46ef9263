#pragma once
// A fire that keeps emitting small flames (effect instances) around its position: the
// COMBUST part of effect instances and the hull fires of damaged ships. It draws nothing
// itself.
//
// So far the node carries its scene-file record: the block (size, rate, spread, heat, tints,
// velocity, direction, countdown; kept as stored) and, after the links, the flame count and
// the flames' ids in list order.

#include "engine/DNode.h"

#include <vector>

class DFireNode : public DKeptBlock<DNode, 347> {
public:
    DFireNode() = default;

    // A flame id that names no node fails the load.
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // The flames it has emitted and still holds a reference to, oldest first.
    std::vector<DNode*> flames;
};
