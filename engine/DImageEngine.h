/*
 * Fixes the byte order in which motion, follower, steering and camera state enters and leaves a
 * saved-game image; the writer and the reader both run these bodies, so moving, adding or dropping
 * a field changes the layout and earlier images no longer read correctly.
 */
#pragma once
// Image field lists of the engine's motion records that saved objects hold by value.

#include "engine/DCameraController.h"
#include "engine/DImage.h"
#include "engine/DMotion.h"
#include "engine/DSteering.h"

DIMAGE_FIELDS(DMotion)
{
    // The comma operator runs these calls strictly left to right, which is what fixes the order.
    io(v.linear), io(v.accelerationLimit), io(v.easeExponent), io(v.running);
    io(v.goalPosition), io(v.goalVelocity), io(v.goalAcceleration), io(v.duration);
    io(v.position), io(v.elapsed), io(v.wrapAngles), io(v.velocity), io(v.acceleration);
    io(v.coefficients), io(v.velocityCoefficients), io(v.accelerationCoefficients);
}

DIMAGE_FIELDS(DFollower)
{
    io(v.angleMode), io(v.target), io(v.gain), io(v.current), io(v.velocity);
}

DIMAGE_FIELDS(DSteeringSphere)
{
    io(v.active), io(v.repel), io(v.centre), io(v.r0), io(v.r1), io(v.r2), io(v.strength), io(v.swirl);
}

DIMAGE_FIELDS(DSteering)
{
    io(v.sphereCount), io(v.spheres), io(v.baseVelocity), io(v.cruiseSpeed), io(v.position), io(v.velocity);
}

DIMAGE_FIELDS(DCameraController)
{
    io(v.minDistance), io(v.maxDistance), io(v.flyMode), io(v.horizonLock), io(v.tracking);
    io(v.orbit), io(v.target), io(v.roll), io(v.base), io(v.rotation), io(v.eye);
}
