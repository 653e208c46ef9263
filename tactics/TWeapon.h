#pragma once
// A weapon: the ship device that chooses targets and fires salvos of shots and missiles or
// sends out boats, through the turrets at its mount points.
//
// So far the weapon knows its target; its scene-file record is the block (kept as stored)
// and the links.

#include "tactics/TDevice.h"

class TWeapon : public DKeptBlock<TDevice, 407> {
public:
    static constexpr int32_t kTypeCode = 102;

    TWeapon() = default;

    // The ship the weapon aims at, null for none.
    TShip* target = nullptr;
};
