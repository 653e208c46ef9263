#pragma once
// A shield: the ship device that absorbs hits with its charge.
//
// So far the shield carries its scene-file record: the block (kept as stored) and the links.

#include "tactics/TDevice.h"

class TShield : public DKeptBlock<TDevice, 359> {
public:
    TShield() = default;
};
