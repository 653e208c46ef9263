#pragma once
// The blinking lights at one named point set of a model's mesh.
//
// So far the node carries its block (colour, on and off times, phase; kept as stored) and
// the links of its scene-file record.

#include "engine/DNode.h"

class DBlinkNode : public DKeptBlock<DNode, 319> {
public:
    DBlinkNode() = default;
};
