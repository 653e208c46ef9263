#pragma once
// Steering by influence spheres: attracting spheres pull a ship toward their centres,
// repelling ones push it away (with an optional sideways swirl that takes it round an
// obstacle); the sum, scaled to the cruise speed, is the ship's velocity. Predict runs the
// same steps ahead to tell where the ship will be after some seconds.
//
// Attracting sphere: no pull inside r1 (arrived) or beyond r0 (out of reach), a pull rising
// from 0 at r1 to full strength at r2, full strength from r2 to r0.
// Repelling sphere: no push inside r0 or from r2 on, full strength inside r1, falling to 0
// from r1 to r2.

#include "platform/PMath.h"

#include <cstdint>

struct DSteeringSphere {
    bool active = false;
    bool repel = false;
    PVector3 centre = {};
    float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f;
    float strength = 0.0f;
    float swirl = 0.0f;
};

class DSteering {
public:
    static constexpr int kMaxSpheres = 100;
    // The longest look ahead of Predict, in seconds.
    static constexpr float kMaxPrediction = 1048576.0f;

    // One step of dt seconds: the velocity from the spheres, then the position moved by it.
    void Step(float dt);
    // Steps ahead for T seconds in sub-steps of at most 1 s (the last one shorter) and gives
    // the resulting position and velocity; the state is left as it was.
    void Predict(float T, PVector3* outPosition, PVector3* outVelocity);
    // Drops spheres without strength, and every attracting sphere out of reach of the
    // strongest one (the sum of their r2 smaller than the distance of their centres).
    void PruneSpheres();

    int32_t sphereCount = 0; // at most kMaxSpheres
    DSteeringSphere spheres[kMaxSpheres];
    PVector3 baseVelocity = {};
    float cruiseSpeed = 0.0f;
    PVector3 position = {};
    PVector3 velocity = {};

private:
    int Count() const;
};
