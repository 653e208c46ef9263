#pragma once
// The 3D scene of one star system or of a conduit.
//
// For a system it shows the sky backdrop (DSystemCloud), one celestial-body node (DPlanet) per
// body with its moons, the stars' lights, orbit lines and atmosphere glows; for a conduit a
// warped, spinning sky, a large vortex glow and one star body. An orbit camera looks at the
// system. The main view creates it when the zoom from the galaxy arrives (or a location is
// entered directly), selects planets and drives the camera flights into a planet and back out;
// the system screen picks planets and draws the orbits. While a location's tactical scene runs
// the system scene stays alive as its background: the tactical scene updates and renders it
// through the switches below (renderAlways, noSound, noEffects, viewFromOwner, hideBackground,
// dustDensity), and the city scene uses its star lighting.
//
// What the tactical scene and the movie player use while the system is their background:
// quickFlight (its quick mode), renderAlways, noSound, noEffects and viewFromOwner (its
// update and render switches), hideBackground and dustDensity (dust on and the dust level,
// which dims the star lights), closeView, cityMatrix and cityDaylight (the city view), the
// star light sums of SetStarLights, the planet nodes found through FindPlanet with their
// bodies, and the atmosphere disc buffers (discVertices, discIndices and their counts).
//
// Saved games hold the scene's block (its camera, flags and lighting sums), the scene file of
// its nodes, then its references: system, conduit, sky, the planet and star lists, the three
// planet choices, the parked location, vortex and conduit star.

#include "engine/DCameraController.h"
#include "engine/DColor.h"
#include "engine/DMotion.h"
#include "engine/DScene.h"
#include "screens/SystemSceneView.h"
#include "tactics/TBackground.h"

#include <vector>
#include <string>

class DCoronaNode;
class DEfxBase;
class DIndexBuffer;
class DPlanet;
class DStarBody;
class DSystemCloud;
class DVertexBuffer;
class UConduit;
class UEntity;
class USystem;

// A list {head, tail, count} over one link field of the body nodes.
template <class Node> struct ASceneList {
    Node* head = nullptr;
    Node* tail = nullptr;
    int32_t count = 0;
};

class ASystem : public TBackground,
                public SystemSceneView {
public:
    static constexpr uint32_t kBlockSize = 2291;
    static constexpr int kOrbitVertexCount = 100;
    // The atmosphere disc's vertex: XYZ | NORMAL | DIFFUSE | SPECULAR | TEX1, 40 bytes.
    static constexpr uint32_t kDiscFvf = 0x1D2;
    static constexpr uint32_t kOrbitFvf = 0x42;
    // The camera's standing view of a whole system.
    static constexpr PVector3 kOverviewEye = {0, 40000, -160000};

    ASystem();
    ~ASystem() override;

    // Builds the scene of a SYSTEM (kind 100) or CONDUIT (kind 104) entity; false for any
    // other entity and at the first failure.
    bool Init(DEfxBase* effects, UEntity* entity) override;
    // The system's stored sky backdrop (path: its file name and ".bg") over the generated
    // sky: a missing file keeps the generated sky; one that does not read is logged by name
    // and the generated sky is made again. False only when that fails too.
    bool LoadBackdrop(const std::string& path);
    // Reads a saved scene (block, scene file, references); false at the first failure.
    bool Load(DStream* stream, DEfxBase* effects);

    void Update(float dt) override;
    void Render() override;
    bool Save(DStream* stream) override;

    // ---- Planets ----------------------------------------------------------------------------
    DPlanet* FindPlanet(UEntity* celestial) const;
    // selectedPlanet = FindPlanet (null clears it).
    DPlanet* SelectPlanet(UEntity* celestial);
    // hoveredPlanet = the smallest planet rectangle strictly holding (x, y); x < 0 clears it.
    void PickPlanet(float x, float y) override;
    void UpdatePlanetPositions();
    void RefreshOrbits();
    // The largest |position| + radius over the planets, at least 5000.
    float SystemExtent() const;
    void IsolatePlanet(DPlanet* planet, bool keepVisibility = false);
    void ShowAllPlanets();
    void ApplyMissionPoses();
    void ClearMissionPoses();
    void AnimateOrbits(bool random);
    void RenderOrbits() override;

    // ---- What the system and equipment screens ask (SystemSceneView) ---------------------
    UEntity* ShownSystem() const override;
    std::vector<UCelestial*> Bodies() const override;
    UCelestial* SelectedBody() const override;
    bool SelectBody(UEntity* body) override;
    void FlyCameraToSelected(float seconds) override;
    BodyOnScreen ProjectBody(UEntity* body) const override;
    DCameraController& Camera() override { return camera; }
    void SetQuickFlight() override { quickFlight = true; }

    // ---- Camera -----------------------------------------------------------------------------
    void FlyCameraTo(DPlanet* planet, float seconds);
    void SetProjection(float fov) override;
    void StartArrival();
    void StartDeparture();
    bool ApproachSelectedPlanet() override;
    bool StartPlanetFlight();
    void StartPlanetApproach();
    void FinishPlanetApproach();
    void LeavePlanet();
    bool PrepareCity();

    // ---- Lighting ---------------------------------------------------------------------------
    // Every star lights the point; returns the summed colour (alpha 1) and leaves the summed
    // brightness in lightSum.
    DColor SetStarLights(const PVector3& position) override;
    void SetCityStarLights() override;
    void ScaleStarLights(float ambientScale, float diffuseScale) override;
    void DisableStarLights() override;
    void RenderForCity(bool second) override;

    // ---- What the battle asks of its background (ASystemBackground.cpp) -------------------
    void SelectLocationBody(UEntity* celestial) override;
    TBackgroundPlanet* BackgroundPlanet(UEntity* celestial) const override;
    const PMatrix* SelectedPlanetFrame() const override;
    std::vector<StarLight> StarLights() const override;
    // The battles' movies make their backgrounds as system scenes (at start-up).
    static void Register();

    // ---- Lists kept by the body nodes -------------------------------------------------------
    void AddPlanet(DPlanet* planet);
    void RemovePlanet(DPlanet* planet);
    void AddStar(DStarBody* star);
    void RemoveStar(DStarBody* star);

    // ---- State --------------------------------------------------------------------------------
    USystem* system = nullptr;
    UConduit* conduit = nullptr;
    bool hideBackground = false;
    int32_t orbitVertexCount = kOrbitVertexCount;
    DVertexBuffer* orbitVertices = nullptr; // owned
    DSystemCloud* sky = nullptr;
    ASceneList<DPlanet> planets;
    ASceneList<DStarBody> stars;
    DPlanet* focusedPlanet = nullptr;
    DPlanet* hoveredPlanet = nullptr;
    DPlanet* selectedPlanet = nullptr;
    UEntity* overrideLocation = nullptr;
    DCoronaNode* vortex = nullptr;
    // A corona around every sun of a system, in the order of the star list. Their looks are
    // their own (they draw from the generator of looks) and they are made anew after a load.
    std::vector<DCoronaNode*> sunCoronas;
    // A sun's corona reaches a little past the innermost orbits (1600 units an orbit radius),
    // so the system view sees it whole around the sun.
    static constexpr float kSunCoronaSize = 24000.0f;
    bool MakeSunCoronas();
    // Each frame: the coronas follow their suns, and are put away while the system is seen
    // from close to a planet (shown again when the view of the whole system comes back).
    void PlaceSunCoronas();
    bool coronasShown = true;
    DColor lightColourCopy = {0, 0, 0, 1};
    bool approach = false;
    bool backdrop = false;
    bool noSound = false;
    bool noEffects = false;
    bool closeView = false;
    bool refocusPending = false;
    bool focusClose = false;
    bool orbitAnimating = false;
    float orbitTime = 0.0f;
    DStarBody* starBody = nullptr;
    float fov = 0.0f;
    float fovAspect = 0.0f; // the view's width / height the lens was made for
    PMatrix fovProjection = {};
    DMotion lens;

private:
    bool CreateBodies(UEntity* entity, DNode* parent);
    bool BuildDisc();
    bool BuildOrbitRing();
    void FreeBuffers();
    bool ComputeFocusClose() const;
    void GetSceneBlock(const DBlock& block);
    void PutSceneBlock(DBlock& block) const;
};

// The orbit ring's vertex (XYZ | DIFFUSE).
struct AOrbitVertex {
    float x, y, z;
    uint32_t colour;
};
