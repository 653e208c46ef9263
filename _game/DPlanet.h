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
