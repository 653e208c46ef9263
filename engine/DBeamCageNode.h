#pragma once
// A slowly spinning cage of energy around a ship: glowing strips along the edges of a
// Platonic solid (an octahedron below size 90, a dodecahedron below 150, else an
// icosahedron), a large pulsing core flare, flares and glows at the vertices and rays shot
// out through the faces. Every element is an effect instance built on the fly from a
// definition the cage assembles; the cage itself draws nothing. It fades as the camera comes
// closer than 600, reshuffles its loose elements every 5 to 8 seconds, can explode (every
// element flies out to random points around the ship) and, after ships split or unite, take
// its elements over from other cages and pull them home.
//
// The owner writes the spin multiplier and the visibility directly.
//
// Scene-file record: the bounded node's block followed by the fields below (863 bytes), the
// links, then per beam a 100-byte record and its effect's id.

#include "engine/DBoundedNode.h"

#include <vector>

class DBeamCageNode;
class DEffectNode;

// One of the three solids: unit-sphere vertices and faces (vertex indices in cyclic order).
struct DCageSolid {
    int32_t vertexCount = 0;
    int32_t faceCount = 0;
    int32_t perFace = 0;
    PVector3 vertices[20] = {};
    int32_t faces[20][5] = {};
};

// The solid of a cage size.
const DCageSolid& CageSolidFor(float size);

struct DCageBeam {
    enum Kind : int32_t { None = 0, Edge = 1, VertexFlare = 2, Ray = 3, Core = 4, VertexGlow = 5 };

    DBeamCageNode* cage = nullptr;
    int32_t kind = None;
    PVector3 start = {}, end = {};      // cage space, scaled
    PVector3 targetA = {}, targetB = {}; // explosion targets, world space
    DColor colourA = {}, colourB = {};
    DEffectNode* effect = nullptr;       // the spawn's reference

    void MakeEdge(int32_t a, int32_t b);
    void MakeVertexFlare(int32_t v);
    void MakeRay(int32_t face);
    void MakeCore();
    void MakeVertexGlow(int32_t v);
    void Update(float dt);
    // Deletes the effect outright (it does not go back to the scene's pool).
    void DeleteEffect();
};

class DBeamCageNode : public DBoundedNode {
public:
    static constexpr uint32_t kBlockSize = 863;
    static constexpr int32_t TypeCode = 80;
    // Beam records a loaded cage may hold (30 edges and 40 per unit of arc factor).
    static constexpr int32_t MaxBeams = 4096;

    DBeamCageNode() = default;
    // Deletes every beam's effect.
    ~DBeamCageNode() override;

    // Attaches under the parent (type 80), picks the solid by size and makes the edges and
    // the core; false only when the node cannot attach.
    bool Init(DScene* scene, float size, float height, float arcFactor, DNode* parent);
    // Every element flies out to random points around the ship over duration seconds.
    bool Explode(float duration);
    // Takes every element over from a random counterpart of the same kind in the given cages
    // and pulls it home within 0.5 to 1 second.
    bool Retarget(DBeamCageNode* const* cages, int32_t count);
    // Raises the flash to min(level, 1); never lowers it.
    void Flash(float level);

    void Update(float dt) override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    const DCageSolid& Solid() const { return CageSolidFor(size); }

    float size = 0.0f;       // radius in x and z
    float height = 0.0f;     // radius in y
    float arcFactor = 0.0f;
    float spinBase = 0.0f;   // radians per second
    float spinMultiplier = 0.0f;
    float visibility = 0.0f;
    int32_t edgeCount = 0;
    std::vector<DCageBeam> beams;
    float spinRate = 0.0f;
    float spinAngle = 0.0f;
    PMatrix scaling = {};
    PMatrix spunWorld = {};
    bool exploding = false;
    float explosionLevel = 0.0f;
    float intensity = 0.0f;
    float flash = 0.0f;
    float explosionDuration = 0.0f;
    float explosionTimer = 0.0f;
    float reshuffleTimer = 0.0f;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    friend struct DCageBeam;
    void BuildBeams();
    void Reshuffle();
    // The effect definition a beam maker fills: every word zero.
    DEffectNode* Spawn(const struct DEffectDef& definition);
    PVector3 Centre() const { return worldPosition; }

    int32_t m_loadedBeams = 0;
};
