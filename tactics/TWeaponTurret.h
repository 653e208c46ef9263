#pragma once
// A weapon turret: the gun at one mount point of a weapon. With a mesh it is a model on the
// hull whose base turns about the vertical and whose barrel pitches about the mesh's "center"
// point, towards the weapon's target within the type's pitch limits; without one it is only
// the mount point. Either way it gives the weapon's shots their muzzle position and firing
// direction.

#include "engine/DModelNode.h"
#include "engine/DMotion.h"

class TScene;
class TShip;
class TWeapon;

class TWeaponTurret : public DModelNode {
public:
    static constexpr uint32_t kBlockSize = 1739;
    static constexpr int32_t kTypeCode = 110;

    TWeaponTurret() = default;
    // Clears the scene's turret view when it looks through this turret and leaves the
    // weapon's turret list.
    ~TWeaponTurret() override;

    // Joins the weapon's ship at the mount matrix (model space of the ship). The mesh is the
    // ship class's CannonMesh, else the weapon type's Mesh; a type without a Mesh has no
    // model. False when the node cannot be made, a turning gun's mesh lacks its two frames, or
    // the "center" or "fire" point is missing.
    bool Init(TWeapon* weapon, const PMatrix& mount);
    void Update(float dt) override;
    void AskAhead(int stage) const override;
    // Drawn only with the weapon-turret display switch and a mesh.
    void Cull() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // The muzzle in world space, and the unit firing direction (cached until the node moves).
    // Both are worked out from the ship's world as it stands, also before the turret's own
    // update of the step has run.
    PVector3 GetFirePosition();
    PVector3 GetFireDirection();
    // Called by the weapon before it fires: the pass updates a weapon before its turrets, so
    // where the ship has moved in this step the cached muzzle is that of the step before.
    void FollowShip();

    // ---- Fields ------------------------------------------------------------------------
    TScene* tacticalScene = nullptr;
    TShip* ship = nullptr;
    TWeapon* weapon = nullptr;
    TWeaponTurret* nextTurret = nullptr;
    bool noModel = false;
    PMatrix inverseMount = {};
    PVector3 center = {};
    PVector3 fire = {};
    PVector3 cachedPosition = {};
    PVector3 cachedDirection = {};
    PVector3 mountPosition = {};  // without a model
    PVector3 mountDirection = {};
    bool fixed = false;           // the type's CannonRotVel is 0: the gun never turns
    PMatrix worldToTurret = {};
    PMatrix toCenter = {};
    PMatrix fromCenter = {};
    DMotion aim;                  // pitch and yaw angles
    bool aiming = false;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    // What a move of the turret or its ship makes stale, kept in the node's first line (its
    // classBits): a turret without a model reads no other line of itself in its update.
    enum : uint8_t { kPositionValid = 1, kDirectionValid = 2, kMatrixValid = 4 };
    bool Valid(uint8_t bit) const { return (classBits & bit) != 0; }
    void SetValid(uint8_t bit) { classBits = uint8_t(classBits | bit); }
    void Invalidate()
    {
        if (classBits != 0) // the line stays clean when there is nothing to clear
            classBits = 0;
    }
    void PoseParts();
    // The world matrix of this turret or one of its parts from the ship's current world and
    // the locals below it (the nodes' own worlds may not have caught up with the ship yet).
    PMatrix WorldNow(const DNode* node) const;
};
