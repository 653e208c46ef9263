#pragma once
// The city scene: one of the player's cities on a planet's surface, a 3D scene the player
// flies a camera through. The city's buildings stand on the planet's ground model, transport
// tubes run out from the centre and loop around it, transports fly between six hub stations,
// clouds drift under a sky dome, and the daylight comes from the star system's stars as seen
// from the city's place on the planet; at night two city lights come on.
//
// It is a tactical scene, so that its stations and transports are tactical ships and small
// craft flying on the battle machinery; the battle logic itself (detection, AI, rule sets)
// stays off. The main view creates it in its city mode over the planet's star system scene
// and deletes it when the player leaves.

#include "tactics/TScene.h"

class CitySky;
class TTraffic;
class CityTubeNet;
class DLight;
class DMeshNode;
class DModelNode;
class UCity;
struct DEfxFlare;

class CCity : public TScene {
public:
    static constexpr int kBuildings = 9;
    static constexpr float kFieldOfView = 1.2217305f; // 70 degrees
    static constexpr float kNear = 1.0f, kFar = 10000.0f;
    // Where the camera may go: around the centre and between two heights.
    static constexpr float kCameraRadius = 300.0f;
    static constexpr float kCameraLow = 30.0f, kCameraHigh = 170.0f;
    static constexpr float kBuildingClearance = 1.2f; // in the building's unit-box space
    static constexpr int kWantedTransports = 30;

    CCity() = default;
    // The flares, the lights, the traffic, the sky and the tubes go, then the tactical scene.
    ~CCity() override;

    // Builds the city over the star system scene (which may be null: no daylight then).
    // False at the first part that cannot be made; the caller deletes the scene.
    bool Init(TBackground* background, UCity* city);
    void Update(float dt) override;
    void Render() override;
    // A hub station: a ship of the city's hub class, of the player's race, at the position
    // with the rotation angles, listed in the traffic.
    bool AddStation(const PVector3& position, const PVector3& angles);

    // Keeps the eye out of the shown buildings and inside the city's limits; the controller
    // follows. True when the eye was moved.
    bool ConstrainCamera();
    // The matrix from the star system's world into the city's frame (y up at the city's
    // place on the planet); identity without a background planet.
    PMatrix CityFrame(PVector3* eye) const;

    UCity* cityEntity = nullptr;
    CitySky* sky = nullptr;           // owned
    DMeshNode* ground = nullptr;      // a scene node
    DModelNode* buildings[kBuildings + 1] = {}; // 1..9, scene nodes
    CityTubeNet* tubes = nullptr;     // a scene node
    TTraffic* traffic = nullptr;   // a node of the scene, deleted with the city
    PVector3 surfaceDirection = {0, 0, 1};
    PVector3 viewDirection = {1, 0, 1};
    DLight* lights[2] = {};           // owned
    DEfxFlare* flares[2] = {};        // the effect layer's
    bool nightFadingIn = false;
    float nightLevel = 0.0f;
    DColor starColours[2] = {{0, 0, 0, 1}, {0, 0, 0, 0}}; // summed star light of the last frame

private:
    bool BuildTubes();
    void ApplyNightLights();
    void DrawClouds();
};
