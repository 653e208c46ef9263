#pragma once
// A fire that keeps emitting small flames around its position (node type 21): the COMBUST part
// of effect instances and the hull fires of damaged ships. Each flame is an effect instance
// built on the fly from a flame definition (a heat-coloured flare and an explosion sprite),
// thrown outwards along the fire's direction with some spread, and dropped when it has burnt
// out. The fire draws nothing itself. Its position is its world-position field, which its
// owner sets every frame.
//
// The fire holds one reference to each flame it has emitted, in a list linked through the
// flames' own previous and next fields; a flame that has finished (only the list's reference
// is left) is released at the fire's next update, and one deleted meanwhile leaves the list.
// A fire that is destroyed lets go of its flames: they burn out on their own and go back to
// the pool.
//
// Scene file: the persistent block (347 bytes: the node's, then size, rate, spread, heat, the
// two tints, velocity, direction, countdown and the list's word), the links record, the
// flame count and each flame's id in list order.

#include "engine/DEffectNode.h"
#include "engine/DNode.h"

class DFireNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 347;
    static constexpr int32_t TypeCode = 21;

    DFireNode() = default;
    // Lets go of the flames and of its owning effect.
    ~DFireNode() override;

    // Joins the scene without a parent with the defaults: size 300, rate 1, spread 0.3,
    // heat 0.7, no tints, still, countdown 0.
    bool Init(DScene* scene);
    // While active: a flame when the countdown runs out, then finished flames go.
    void Update(float dt) override;
    // A flame id that names no effect instance (or one listed already) fails the load.
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // Emits one flame; false when it cannot be spawned.
    bool SpawnFlame();
    // Kicks the flames near the fire sideways.
    void Scatter();

    // The flame list (the list holds one reference to each).
    void AppendFlame(DEffectNode* flame);
    void RemoveFlame(DEffectNode* flame);

    float size = 0.0f;
    float rate = 0.0f;
    float spread = 0.0f;
    float heat = 0.0f;
    DEfxTint tint1, tint2;
    PVector3 velocity = {};
    PVector3 direction = {};
    float countdown = 0.0f;
    DEffectNode* firstFlame = nullptr;
    DEffectNode* lastFlame = nullptr;
    int32_t flameCount = 0;

    DEffectNode* owner = nullptr; // the effect whose COMBUST part this fire is (run time)

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    // Whether the flame is this fire, its owner or an ancestor of either (only a damaged file
    // makes such a list).
    bool Holds(const DNode* flame) const;
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;
};
