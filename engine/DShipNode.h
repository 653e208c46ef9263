#pragma once
// The visual node of a tactical ship: a booster model with blink lights and boosters, an
// ellipsoid collider that follows the ship's box, the shield radius, and the ship's shield
// bubble (DShieldHitNode) and drive funnel (DGridSphereNode), which it owns. The tactical
// ship object carries one as its node part.
//
// Scene-file record: the booster model's block followed by the shield radius and the two
// owned-node slots (1339 bytes), the booster model's record, then the shield node's id and
// the drive funnel's id.

#include "engine/DBoosterModelNode.h"

class DGridSphereNode;
class DShieldHitNode;

class DShipNode : public DBoosterModelNode {
public:
    static constexpr uint32_t kBlockSize = 1339;

    DShipNode() = default;
    // Deletes the drive funnel, then the shield node, before the booster model part goes.
    ~DShipNode() override;

    // A booster model with blinks and boosters, no parent, and an ellipsoid collider.
    bool Init(DScene* scene, const char* meshName, int32_t typeCode);

    // The booster model's update; a moved ship moves its collider with its box.
    void Update(float dt) override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // 1.2 x the largest mesh radius of the ship and its devices, in the node's unit-box space;
    // set by the owner.
    // Whether the ship's own record was read (a loaded shield or funnel checks against it).
    bool ShipRecordRead() const { return m_shipRecordRead; }

    float shieldRadius = 0.0f;
    DShieldHitNode* shield = nullptr;  // owned
    DGridSphereNode* driveFunnel = nullptr; // owned

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    bool m_shipRecordRead = false;
};
