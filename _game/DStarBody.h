#pragma once
// The star node of a body tree (see DPlanet.h): a directional light with one or two glow
// flares, coloured by the star's temperature and its elevation over the viewer; in a conduit
// scene it stands alone.

#include "engine/DColor.h"
#include "engine/DNode.h"

class ASystem;
class DLight;
class DPlanet;
class UCelestial;
struct DEfxFlare;

class DStarBody : public DNode {
public:
    static constexpr uint32_t kBlockSize = 483;

    DStarBody() = default;
    // Releases the flares and the light and leaves the star list.
    ~DStarBody() override;

    bool Init(DPlanet* planet);
    // The conduit's light source: no planet, no flare; colour is the light colour.
    bool InitConduit(ASystem* scene, const DColor& colour);
    // 1 without a planet; else Size x factor x 40 / max(1, sqrt(distance)).
    float Brightness(const PVector3& point) const;
    void SetLight(const PVector3& point);
    void SetCityLight();
    void ScaleLight(float ambientScale, float diffuseScale);

    void Cull() override;
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    ASystem* System() const;
    // The star's temperature (its celestial's Color, 0.75 without one).
    float Temperature() const;

    DStarBody* nextStar = nullptr;
    bool givesLight = true;
    float brightnessFactor = 1.0f;
    UCelestial* celestial = nullptr;
    DPlanet* planet = nullptr;
    DEfxFlare* glowFlare = nullptr;
    DEfxFlare* raysFlare = nullptr;
    DLight* light = nullptr;
    bool glowOn = false;
    bool raysOn = false;
    DColor colour = {0, 0, 0, 1};
    PVector3 glowColour = {};
    float daylight = 0.2f;
    float brightness = 0.0f;
    PVector3 direction = {};
    float elevation = 0.0f;
    DColor cityLightColour = {0, 0, 0, 1};
    PVector3 sunDirection = {};
    DColor cityAmbient = {}, cityDiffuse = {}, citySpecular = {};
    DColor ambient = {}, diffuse = {}, specular = {};

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    void UpdateGlow();
    void UpdateCloseGlow(float b);
    bool hadGlow = false, hadRays = false; // as read from a stored block
};
