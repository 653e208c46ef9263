#pragma once
// A weapon: the ship device that chooses targets and fires salvos of shots and missiles or
// sends out boats, through the turrets at its mount points.
//
// So far the weapon carries its scene-file record: the block (kept as stored) and the links.

#include "tactics/TDevice.h"

class TWeapon : public DKeptBlock<TDevice, 407> {
public:
    TWeapon() = default;
};
