#pragma once
// The star system scene behind a battle, as the battle sees it. While a location's tactical
// scene (or a movie, or a city) runs, the system scene stays alive as its background: the
// battle moves its camera, lets it animate at its own pace, draws it first, lights its ships
// and the city by its stars, borrows its atmosphere disc for the movie's star halos, and finds
// the bodies a movie animates. The state below is what the two share; the system scene derives
// from this, and its maker is registered at start-up (while none is registered a movie has no
// background and does not start).

#include "engine/DCameraController.h"
#include "engine/DColor.h"
#include "engine/DScene.h"

#include <vector>

class DEfxBase;
class DIndexBuffer;
class DVertexBuffer;
class TBackgroundPlanet;
class UEntity;

class TBackground : public DScene {
public:
    static constexpr int kDiscVertexCount = 1000;
    static constexpr int kDiscTriangleCount = 1900;

    // A star that lights the point last given to SetStarLights: the direction its light
    // travels there and its brightness.
    struct StarLight {
        PVector3 direction = {};
        float brightness = 0.0f;
    };

    // Builds the scene of a system or conduit entity; false for any other entity and at the
    // first failure.
    virtual bool Init(DEfxBase* effects, UEntity* entity) = 0;
    // The body of a celestial entity becomes the selected one (none when it is not in the
    // scene).
    virtual void SelectLocationBody(UEntity* celestial) = 0;
    // Puts the camera at the selected body at once; false when it cannot.
    virtual bool ApproachSelectedPlanet() = 0;
    // The node of a celestial entity's body, or null.
    virtual TBackgroundPlanet* BackgroundPlanet(UEntity* celestial) const = 0;
    // The world frame of the selected planet's sphere, or null without one.
    virtual const PMatrix* SelectedPlanetFrame() const = 0;

    virtual void SetProjection(float fov) = 0;
    // Every star lights the point; returns the summed colour (alpha 1) and leaves the summed
    // brightness in lightSum.
    virtual DColor SetStarLights(const PVector3& position) = 0;
    // The stars that give light, as the last SetStarLights left them.
    virtual std::vector<StarLight> StarLights() const = 0;
    virtual void SetCityStarLights() = 0;
    virtual void ScaleStarLights(float ambientScale, float diffuseScale) = 0;
    virtual void DisableStarLights() = 0;
    virtual void RenderForCity(bool second) = 0;

    // ---- What the battle and the background share ----------------------------------------
    DCameraController camera;
    // The camera arrives at once instead of flying.
    bool quickFlight = false;
    // The battle sees the sky from its own camera, not the background's.
    bool viewFromOwner = false;
    // Drawn in the side thirds of the three-view display too (raised by the battle while it
    // draws its backdrop; on its own the scene shows only in the middle third).
    bool renderAlways = false;
    // The battle's dust level, which dims the star lights, and the colour this location lends
    // the battle's dust fog (white leaves the battle's colour as it is).
    float dustDensity = 0.0f;
    DColor fogColor = {1.0f, 1.0f, 1.0f, 1.0f};
    // The tint of the star halos.
    DColor starTint = {1, 1, 1, 1};
    // The point the stars light for the battle.
    PVector3 cameraPoint = {};
    // The star light sums of SetStarLights, and the city's light.
    float lightSum = 0.0f;
    DColor lightColour = {0, 0, 0, 1};
    DColor cityLight = {0, 0, 0, 0};
    // The city view: the city's frame on the planet and its daylight.
    PMatrix cityMatrix = {};
    float cityDaylight = 0.0f;
    // The atmosphere disc buffers (owned by the background).
    int32_t discVertexCount = kDiscVertexCount;
    int32_t discTriangleCount = kDiscTriangleCount;
    DVertexBuffer* discVertices = nullptr;
    DIndexBuffer* discIndices = nullptr;
};

using BackgroundMaker = TBackground* (*)();
void SetBackgroundMaker(BackgroundMaker maker);
// A new, empty background scene; null while no maker is registered.
TBackground* MakeBackground();
