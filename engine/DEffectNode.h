#pragma once
// One playing instance of an effect definition at a place in a scene (node type 20):
// explosions, hits, engine and weapon effects, gate flashes, burning wrecks. The instance
// copies its definition when it is spawned and drives up to nine parts from that copy, frame
// by frame: a flare, an animated sprite, a strip and a snake (drawn by the scene's effect
// renderer), a fire (a DFireNode of the same scene), sparks and an expanding ring (drawn by
// the instance itself), a screen flash (the effect system's faders) and a sound (the sound
// manager). It also spawns a chained child instance (the definition's link) and child bursts
// (the parts' Multiply records), which follow it.
//
// Every timed part runs an envelope on the instance's time: delay, attack, sustain, decay (a
// negative decay holds the full level for ever). An instance ends by itself when every part
// has run out and all its children are gone: it drops the reference it was spawned with and,
// when nobody else holds one, goes back to its scene's pool of finished instances. A caller
// that keeps the pointer beyond the current frame adds a reference of its own (refCount) and
// later calls Release.
//
// The instance's position is its world-position field; its world matrix stays the identity.
// Instances lie in the translucent pass (opacity 0.5).
//
// Scene file: the persistent block (983 bytes: the node's, then the instance's own fields with
// its copy of the definition; the words of its part records say which records follow), the
// links record, the ids of its three node references (the previous and next flame of a fire's
// flame list, and the end node), then the flare, sprite and strip records of the parts it
// has, the sparks with their vertices, and a byte saying whether a sound emitter follows. The
// snake is not stored (a loaded instance starts a fresh one); the fire is a node of the scene
// of its own, found again by the id its word holds.

#include "engine/DEffectDef.h"
#include "engine/DNode.h"

#include <vector>

class DFireNode;
class PGfxVertexBuffer;
struct DEffectSound;
struct DEfxAnimSprite;
struct DEfxFlare;
struct DEfxTrail;

// A tint: r, g, b and how strongly a colour is pulled to them (0 = not at all).
struct DEfxTint {
    float r = 0.0f, g = 0.0f, b = 0.0f, weight = 0.0f;
};

class DEffectNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 983;
    static constexpr int32_t TypeCode = 20;
    // Bounds on what a definition may ask for: sparks per instance, bursts per part, and the
    // depth of linked children (a definition that links to itself would never end).
    static constexpr int32_t MaxSparks = 10000;
    static constexpr int32_t MaxBursts = 1000;
    static constexpr int MaxLinkDepth = 16;
    // A spark's line: position and ARGB colour.
    static constexpr uint32_t SparkFvf = 0x42;

    struct Spark {
        PVector3 velocity = {};
        float heat = 0.0f;
        float heatLoss = 0.0f; // per second
    };
    struct SparkVertex {
        float x, y, z;
        uint32_t colour;
    };

    // A fresh instance holds the definition defaults.
    DEffectNode();
    // Gives the parts back (the fire node is deleted) and leaves a fire's flame list.
    ~DEffectNode() override;

    // ---- Node operations ----------------------------------------------------------------
    // Reference count minus one; at zero the instance is reset and pooled by its scene (or
    // deleted without one). The new count.
    int32_t Release() override;
    // Builds the instance unless it is built already (a loaded instance counts as built).
    bool Prepare() override;
    void Update(float dt) override;
    // The ring and the sparks.
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // ---- Life -------------------------------------------------------------------------------
    // The first instance of the scene's pool, or a new one; definition defaults either way.
    static DEffectNode* TakeFromPool(DScene* scene);
    // Joins the scene without a parent: opacity 0.5, one more reference, scale, intensity,
    // sound frequency and scale factor 1, world matrix identity.
    bool Init(DScene* scene, int32_t typeCode = TypeCode);
    // Makes the parts of the definition copy (hidden until the first update), the chained
    // child and the child bursts. False at the first part that cannot be made.
    bool Build();
    // Parts hidden, sound emitter silent; nothing else changes.
    void SetActive(bool on);
    // Every part has run out: hidden, finished; released once the children are gone.
    void Finish();
    // Gives the parts back and clears the instance for its pool (children effects are reset
    // and pooled with it, other children deleted).
    void Reset();
    // Kicks the flames of the fire part sideways (a shot hit the owner).
    void ScatterFire();

    // The position (world-position field).
    const PVector3& Position() const { return worldPosition; }
    void SetPosition(const PVector3& p) { worldPosition = p; }

    // ---- Persistent fields ------------------------------------------------------------------
    DEffectNode* prevFlame = nullptr; // links of a fire's flame list
    DEffectNode* nextFlame = nullptr;
    DNode* endNode = nullptr;         // the strip's far end follows it (non-effect parents)
    DEffectDef definition;
    float scale = 0.0f;
    float intensity = 0.0f;
    float soundFrequency = 0.0f;
    DEfxTint tint1, tint2;
    PVector3 endPosition = {};
    PVector3 velocity = {};
    PVector3 endVelocity = {};
    PVector3 snakeDirection = {};
    bool fixedBand = false;  // the strip shows the band v 0.5..0.5
    bool stretch = false;    // the strip ends at Length along the direction to the end position
    bool lengthFade = false; // with stretch: the end stays, the texture is cut by the distance
    bool finished = false;
    bool released = false;
    PVector3 offset = {};    // from a parent effect (bursts)
    float scaleFactor = 0.0f;
    PVector3 previousPosition = {};
    bool previousPositionValid = false;
    DEfxFlare* flare = nullptr;
    DEfxAnimSprite* sprite = nullptr;
    DEfxTrail* strip = nullptr;
    DEfxTrail* snake = nullptr;
    DFireNode* fire = nullptr;          // owned; a node of the same scene
    std::vector<Spark> sparks;          // empty: no sparks
    std::vector<SparkVertex> sparkVertices; // two per spark: tail, head
    PGfxVertexBuffer* sparkBuffer = nullptr;
    float ringRadius = 0.0f;
    DColor ringColour = {};
    DEffectSound* emitter = nullptr;
    bool soundStarted = false;
    float time = 0.0f;
    bool oddFrame = false;

    // ---- Run-time links ---------------------------------------------------------------------
    DFireNode* flameOwner = nullptr; // the fire whose flame list holds the instance
    DEffectNode* poolNext = nullptr; // the next instance of the scene's pool
    DEffectNode* PoolNext() const { return poolNext; }

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    // Which part records follow a loaded block.
    struct LoadedParts {
        bool flare = false, sprite = false, strip = false, sparks = false;
    };

    void ReleaseParts();
    void ClearFields();
    // The update's steps: the position (from the parent or the velocities), then each part,
    // which says whether it is still waiting or running.
    void Follow(float dt);
    bool UpdateFlare();
    bool UpdateSprite();
    bool UpdateStrip();
    bool UpdateSnake();
    bool UpdateRing();
    bool UpdateFire(float dt);
    bool UpdateSparks(float dt);
    bool UpdateFlash();
    void PushToPool(DScene* scene);
    // The child bursts of a part (FLARE, ANI or STRIP) when its Multiply count is not 0.
    template <class Part> bool Bursts(Part DEffectDef::*part);
    bool SpawnBursts(const DEfxMultiply& multiply, const DEffectDef& reduced);
    bool BuildSnake();
    bool FillSparkBuffer();

    bool m_built = false;
    bool m_pooled = false; // lies in its scene's pool
    LoadedParts m_loaded;
    uint32_t m_fireId = 0; // the fire's node id as a loaded block names it
};
