#pragma once
// A model node that shows engine flames. It measures its own velocity and acceleration from
// update to update; each of its boosters (DBoosterNode, one per point pair of the mesh's
// "boosters" point sets) turns them into a thrust along its flame direction, shows a
// stretched flame effect from its nozzle and reports its demand. The model keeps the largest
// demand of each update as its thrust level, which rises at once and falls by 0.3 per second,
// and drives its one engine effect (glow size and sound) with it. The base of the ship's
// visual node (DShipNode).
//
// The owner (the tactical ship) sets the flame and engine definitions, their sizes, the
// reference speed, the reverse mode, the trail fields, the tints and the track-motion flag;
// the node reads them at every update.
//
// Scene-file record: the model node's block followed by the fields below (1327 bytes; the
// definitions and the engine effect travel after the links), the model node's record, the
// booster count and ids, the flame, engine and current engine definition numbers (0 none,
// 1..299 the effect system's table) and the engine effect's id.

#include "engine/DEffectNode.h"
#include "engine/DModelNode.h"

class DBoosterNode;

class DBoosterModelNode : public DModelNode {
public:
    static constexpr uint32_t kBlockSize = 1327;

    DBoosterModelNode() = default;
    // Gives the engine effect back and deletes the boosters.
    ~DBoosterModelNode() override;

    // DModelNode::Init without a parent, then, with createBoosters, one booster per point
    // pair of every "boosters" point set; reference speed 1000, two warm-up updates.
    bool Init(DScene* scene, const char* meshName, bool createBlinks, bool createBoosters, int32_t typeCode);

    void Update(float dt) override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    DBoosterNode* firstBooster = nullptr; // linked through DBoosterNode::nextBooster
    DBoosterNode* lastBooster = nullptr;
    int32_t boosterCount = 0;
    DEfxTint tintA, tintB;          // copied into each new flame's two tints
    float referenceSpeed = 0.0f;    // 0 or less hides every flame
    bool reverseMode = false;       // which main engines flame
    float flicker = 0.0f;           // 0..2, loses 1 per second; the owner raises it
    bool trailEnabled = false;      // "always" boosters keep their flame's smoke trail
    PVector3 trailDrift = {};       // velocity added to the smoke trail
    const DEffectDef* flameDefinition = nullptr;  // null: no flames
    const DEffectDef* engineDefinition = nullptr; // null: no engine effect
    float flameSize = 0.0f;         // flame scale per unit of booster size
    float engineSize = 0.0f;
    DEffectNode* engineEffect = nullptr; // one reference held
    int32_t warmUp = 0;             // updates left before acceleration is measured
    PMatrix orientation = {};       // the world matrix without its translation
    bool trackMotion = false;
    PVector3 velocity = {};         // units per second
    PVector3 acceleration = {};     // units per second squared
    float thrustDemand = 0.0f;      // the largest booster demand of this update
    float thrust = 0.0f;            // smoothed thrust level
    PVector3 previousPosition = {};
    PVector3 previousVelocity = {};
    const DEffectDef* currentEngineDefinition = nullptr;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    friend class DBoosterNode;
    void AppendBooster(DBoosterNode* booster);
    void RemoveBooster(DBoosterNode* booster);
};

// A definition's number in the scene's effect system (0 for none or one outside its table),
// and back (false for a number outside 0..299 or a scene without an effect system).
int32_t EffectDefinitionNumber(const DScene* scene, const DEffectDef* definition);
bool EffectDefinitionByNumber(const DScene* scene, int32_t number, const DEffectDef** out);
// Gives back an effect a node holds: its count forced to 0, then Release; the pointer is
// cleared. With checkScene, only an effect still in the scene's node list is touched (a
// scene being torn down may have deleted it already).
void DropEffect(DEffectNode*& effect, const DScene* checkScene = nullptr);
// Reads an effect reference of a node record: 0 gives null; another id must name an effect
// node. False on a short read or a bad id.
bool ReadEffectRef(DStream* stream, DScene* scene, DEffectNode** out);
