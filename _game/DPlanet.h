#pragma once
// The celestial body nodes of a star-system scene (ASystem). Each body of a system (star,
// planet, moon) is a small tree of nodes: a DPlanet that carries the body along its orbit,
// and under it either a DStarBody (a star: a directional light and one or two glow flares)
// or a DPlanetBody (a textured, spinning sphere with an optional bump map, an atmosphere glow
// and optional DPlanetRings). The numbers come from the celestial entity and the universe
// date; the bodies move while the scene animates orbits, light the scene and the other
// bodies, give the system screen a screen rectangle for picking, and are saved with the scene.
// A conduit scene uses one DStarBody on its own (no DPlanet).
//
// Scales: orbit radii are OrbitRad x 1600 units, body radii Radius x 0.009407338, a year
// lasts YearLength x 0.54755515 seconds and a day DayLength x 1.6426655 seconds.

#include "engine/DColor.h"
#include "engine/DMeshNode.h"
#include "engine/DNode.h"
#include "tactics/TBackgroundPlanet.h"

#include <string>

class ASystem;
class DLight;
class DPlanetBody;
class DPlanetRings;
class DStarBody;
class DTexture;
class UCelestial;
class UEntity;
struct DEfxFlare;

class DPlanet : public DNode,
                public TBackgroundPlanet {
public:
    static constexpr uint32_t kBlockSize = 411;
    static constexpr float kOrbitScale = 1600.0f;
    static constexpr float kYearSeconds = 0.54755515f;
    static constexpr float kStarRadius = 500.0f;

    DPlanet() = default;
    // Leaves the scene's planet list (the child nodes go with the node).
    ~DPlanet() override;

    // Attaches the node under parent (null: none), joins the scene's planet list and builds
    // the body: a star body for Type 1, a planet body for Type 2; any other Type fails.
    bool Init(ASystem* scene, DNode* parent, UCelestial* celestial);
    // Orbit radius, year, orbit frame and angle from the celestial (and a planet body's spin).
    void UpdateOrbitPosition();
    // Puts the node where its orbit angle places it, world position included, whether or not
    // the node is active (the scene's walk updates active nodes only; a hidden body keeps the
    // place it had when last shown, or none before it ever was).
    void PlaceOnOrbit();
    // Turns towards the celestial's orbit angle (or a random one) within the scene's orbit
    // time.
    void StartOrbitAnimation(bool random);
    // 500 for a star; 0.7 x the outer ring radius for a ringed planet; else the body radius.
    float Radius() const override;
    // An eye point for the approach to this body: the running mission's camera point when it
    // sets one, else a point that sees a star and keeps off other bodies.
    PVector3 GetApproachPoint();
    // The orbit line (system screen overlay) and the widened pick rectangle.
    void DrawOrbit();

    void Update(float dt) override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    ASystem* System() const;

    // ---- What a movie asks of the body (ASystemBackground.cpp) ----------------------------
    DNode* StarNode() override;
    DNode* PlanetNode() override;
    void GiveToMovie() override;
    void SetStarShine(bool flares, float brightness) override;

    DPlanet* nextPlanet = nullptr;
    bool movieControlled = false;
    bool closeView = false;
    UEntity* system = nullptr;
    UCelestial* celestial = nullptr;
    float orbitRadius = 0.0f;
    float yearTime = 0.0f;
    float orbitAngle = 0.0f;
    float orbitSpeed = 0.0f;
    PMatrix orbitMatrix = {};
    DStarBody* starBody = nullptr;
    DPlanetBody* planetBody = nullptr;
    PVector3 screenPos = {}, rectMin = {}, rectMax = {};
    bool onScreen = false;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    // Translation along the orbit by the orbit angle, in the orbit's frame.
    PMatrix OrbitLocal() const;
};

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
