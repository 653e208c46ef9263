#pragma once
// A weapon turret: the gun on the hull at one mount point of a weapon, a model node that
// turns towards the target and gives the shots their muzzle position and direction.
//
// So far the turret carries its scene-file record: the block (kept as stored) and the links.

#include "engine/DModelNode.h"

class TWeaponTurret : public DKeptBlock<DModelNode, 1739> {
public:
    TWeaponTurret() = default;
};
