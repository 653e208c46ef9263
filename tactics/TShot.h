#pragma once
// A shot, missile or small craft in flight.
//
// So far the shot carries its scene-file record: the block (kept as stored) and the links.

#include "engine/DNode.h"

class TShot : public DKeptBlock<DNode, 535> {
public:
    TShot() = default;
};
