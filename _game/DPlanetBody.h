#pragma once
// The planet node of a body tree (see DPlanet.h): a textured, spinning sphere with an optional
// bump map and atmosphere glow, and its optional rings.

#include "engine/DColor.h"
#include "engine/DMeshNode.h"

#include <string>

class ASystem;
class DPlanet;
class DPlanetRings;
class DTexture;
class UCelestial;

class DPlanetBody : public DMeshNode {
public:
    static constexpr uint32_t kBlockSize = 1251;
    static constexpr float kRadiusScale = 0.009407338f;
    static constexpr float kDaySeconds = 1.6426655f;

    DPlanetBody() = default;
    // Hides itself (dropping its textures); the rings go with their own node.
    ~DPlanetBody() override;

    bool Init(DPlanet* planet);
    // Loads the sphere and surface (and bump) texture when shown, drops them when hidden.
    void SetVisible(bool on);
    // A null or empty name means the celestial's own Mesh.
    void SetSurface(const char* name);
    // Radius, day, orientation and spin angle from the celestial.
    void UpdateFromCelestial();
    void StartSpinAnimation(bool random);
    // The atmosphere glow with the scene's disc (atmosphere pass).
    void DrawGlow();

    void Update(float dt) override;
    void Cull() override;
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    ASystem* System() const;
    bool HasAtmosphere() const;

    UCelestial* celestial = nullptr;
    DPlanet* planet = nullptr;
    std::string surfaceName;
    DPlanetRings* rings = nullptr;
    float radius = 0.0f;
    float dayTime = 0.0f;
    float spinAngle = 0.0f;
    float spinSpeed = 0.0f;
    PMatrix orientation = {};
    DTexture* surfaceTexture = nullptr;
    DTexture* bumpTexture = nullptr;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    void DropTextures();
};

class DPlanetRings : public DMeshNode {
public:
    static constexpr uint32_t kBlockSize = 1119;

    DPlanetRings() = default;
    // Hides itself and clears the body's rings pointer.
    ~DPlanetRings() override;

    bool Init(DPlanetBody* body);
    void SetVisible(bool on);

    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    ASystem* System() const;

    UCelestial* celestial = nullptr;
    DPlanet* planet = nullptr;
    DPlanetBody* body = nullptr;
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    DTexture* ringTexture = nullptr;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;
};
