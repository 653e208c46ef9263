/*
 * Writes a system or conduit scene to a stream and rebuilds it from one. Save puts a fixed-size
 * block of plain values, lets DScene::Save write the nodes, then writes entity and node references
 * that tie the two together. Load reads in exactly that order, because references can only be
 * resolved once the nodes exist. The block's layout lives in one offset table, used by a Put and a
 * Get function that must stay mirror images. Buffers and sun coronas are not stored but built
 * again while loading.
 */
#include "_game/ASystem.h"

// A system scene in a saved game: its block of fields after the plain scene's, its scene file
// of nodes, then its references.

#include "_game/DPlanet.h"
#include "_game/DPlanetBody.h"
#include "_game/DStarBody.h"
#include "_game/DStarCloudNode.h"
#include "_game/GameApplication.h"
#include "_game/SpaceNodeTypes.h"
#include "engine/Log.h"
#include "effects/DEfxBase.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DBlock.h"
#include "engine/DConstants.h"
#include "engine/DCoronaNode.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DIndexBuffer.h"
#include "engine/DLight.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "strategy/UEntityRef.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DVertexBuffer.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UMission.h"
#include "strategy/USystem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// ---- The scene block: the fields after the plain scene's block -----------------------------
namespace at {
// Byte offsets from the start of the block. A flag takes 1 byte, a float 4, a vector 12, a colour
// 16 and a matrix 64, so starTint at 683 ends where dustDensity begins, at 699. Moving an entry
// changes the saved format. The byte at 918, between camTracking and camBase, is not written here.
constexpr uint32_t quickFlight = 671, hideBackground = 672, renderAlways = 673, approach = 674, backdrop = 675,
                   noSound = 676, noEffects = 677, closeView = 678, refocusPending = 679, viewFromOwner = 680,
                   focusClose = 681, orbitAnimating = 682, starTint = 683, dustDensity = 699, lightSum = 703,
                   lightColour = 707, cityLight = 723, lightColourCopy = 739, cityMatrix = 755, cityDaylight = 819,
                   cameraPoint = 823, orbitTime = 835, fov = 839, projection = 843, camMin = 907, camMax = 911,
                   camFly = 915, camHorizon = 916, camTracking = 917, camBase = 919, camRotation = 983,
                   camEye = 1047, motions = 1059;
// The distance between two stored motions: the second starts at 1059 + 272 = 1331.
constexpr uint32_t kMotionSize = 272;
} // namespace at

// Stores one motion at offset o. The three flags fill bytes 0 to 2, byte 3 is left alone, and the
// numbers start at 4.
void PutMotion(DBlock& b, uint32_t o, const DMotion& m)
{
    b.PutFlag(o, m.linear);
    b.PutFlag(o + 1, m.running);
    b.PutFlag(o + 2, m.wrapAngles);
    b.PutF32(o + 4, m.accelerationLimit);
    b.PutF32(o + 8, m.easeExponent);
    b.PutVec3(o + 12, m.goalPosition);
    b.PutVec3(o + 24, m.goalVelocity);
    b.PutVec3(o + 36, m.goalAcceleration);
    b.PutF32(o + 48, m.duration);
    b.PutVec3(o + 52, m.position);
    b.PutF32(o + 64, m.elapsed);
    b.PutVec3(o + 68, m.velocity);
    b.PutVec3(o + 80, m.acceleration);
    // From here p walks through the three coefficient arrays without gaps, 12 bytes a vector, so
    // the lengths of these arrays are part of the format too.
    uint32_t p = o + 92;
    for (const PVector3& c : m.coefficients)
        b.PutVec3(p, c), p += 12;
    for (const PVector3& c : m.velocityCoefficients)
        b.PutVec3(p, c), p += 12;
    for (const PVector3& c : m.accelerationCoefficients)
        b.PutVec3(p, c), p += 12;
}

// Mirror of PutMotion: same offsets, same order of arrays. A field added to one must be added to
// the other.
void GetMotion(const DBlock& b, uint32_t o, DMotion& m)
{
    m.linear = b.Flag(o);
    m.running = b.Flag(o + 1);
    m.wrapAngles = b.Flag(o + 2);
    m.accelerationLimit = b.F32(o + 4);
    m.easeExponent = b.F32(o + 8);
    m.goalPosition = b.Vec3(o + 12);
    m.goalVelocity = b.Vec3(o + 24);
    m.goalAcceleration = b.Vec3(o + 36);
    m.duration = b.F32(o + 48);
    m.position = b.Vec3(o + 52);
    m.elapsed = b.F32(o + 64);
    m.velocity = b.Vec3(o + 68);
    m.acceleration = b.Vec3(o + 80);
    uint32_t p = o + 92;
    for (PVector3& c : m.coefficients)
        c = b.Vec3(p), p += 12;
    for (PVector3& c : m.velocityCoefficients)
        c = b.Vec3(p), p += 12;
    for (PVector3& c : m.accelerationCoefficients)
        c = b.Vec3(p), p += 12;
}

// Four motions end at 1059 + 4 * 272 = 2147, within the 2291 bytes of the block. This checks the
// end of the table only; that entries do not overlap is up to the offsets themselves.
static_assert(at::motions + 4 * at::kMotionSize <= ASystem::kBlockSize, "the scene block holds its fields");

} // namespace

// Fills in the scene's own fields after PutBlock has put those of the plain scene into the same
// block. Pointers are left out, since Save writes them as references.
void ASystem::PutSceneBlock(DBlock& b) const
{
    b.PutFlag(at::quickFlight, quickFlight);
    b.PutFlag(at::hideBackground, hideBackground);
    b.PutFlag(at::renderAlways, renderAlways);
    b.PutFlag(at::approach, approach);
    b.PutFlag(at::backdrop, backdrop);
    b.PutFlag(at::noSound, noSound);
    b.PutFlag(at::noEffects, noEffects);
    b.PutFlag(at::closeView, closeView);
    b.PutFlag(at::refocusPending, refocusPending);
    b.PutFlag(at::viewFromOwner, viewFromOwner);
    b.PutFlag(at::focusClose, focusClose);
    b.PutFlag(at::orbitAnimating, orbitAnimating);
    b.PutColor(at::starTint, starTint);
    b.PutF32(at::dustDensity, dustDensity);
    b.PutF32(at::lightSum, lightSum);
    b.PutColor(at::lightColour, lightColour);
    b.PutColor(at::cityLight, cityLight);
    b.PutColor(at::lightColourCopy, lightColourCopy);
    b.PutMatrix(at::cityMatrix, cityMatrix);
    b.PutF32(at::cityDaylight, cityDaylight);
    b.PutVec3(at::cameraPoint, cameraPoint);
    b.PutF32(at::orbitTime, orbitTime);
    b.PutF32(at::fov, fov);
    b.PutMatrix(at::projection, fovProjection);
    b.PutF32(at::camMin, camera.minDistance);
    b.PutF32(at::camMax, camera.maxDistance);
    b.PutFlag(at::camFly, camera.flyMode);
    b.PutFlag(at::camHorizon, camera.horizonLock);
    b.PutFlag(at::camTracking, camera.tracking);
    b.PutMatrix(at::camBase, camera.base);
    b.PutMatrix(at::camRotation, camera.rotation);
    b.PutVec3(at::camEye, camera.eye);
    // The motions go in a fixed order: orbit, target, roll, then the lens. They are stored with
    // their running state, so a camera flight under way at the time of saving can continue.
    PutMotion(b, at::motions, camera.orbit);
    PutMotion(b, at::motions + at::kMotionSize, camera.target);
    PutMotion(b, at::motions + 2 * at::kMotionSize, camera.roll);
    PutMotion(b, at::motions + 3 * at::kMotionSize, lens);
}

// Takes every field back from the offset PutSceneBlock used. It sets plain values only, so Load
// can call it before any node exists.
void ASystem::GetSceneBlock(const DBlock& b)
{
    quickFlight = b.Flag(at::quickFlight);
    hideBackground = b.Flag(at::hideBackground);
    renderAlways = b.Flag(at::renderAlways);
    approach = b.Flag(at::approach);
    backdrop = b.Flag(at::backdrop);
    noSound = b.Flag(at::noSound);
    noEffects = b.Flag(at::noEffects);
    closeView = b.Flag(at::closeView);
    refocusPending = b.Flag(at::refocusPending);
    viewFromOwner = b.Flag(at::viewFromOwner);
    focusClose = b.Flag(at::focusClose);
    orbitAnimating = b.Flag(at::orbitAnimating);
    starTint = b.Color(at::starTint);
    dustDensity = b.F32(at::dustDensity);
    lightSum = b.F32(at::lightSum);
    lightColour = b.Color(at::lightColour);
    cityLight = b.Color(at::cityLight);
    lightColourCopy = b.Color(at::lightColourCopy);
    cityMatrix = b.Matrix(at::cityMatrix);
    cityDaylight = b.F32(at::cityDaylight);
    cameraPoint = b.Vec3(at::cameraPoint);
    orbitTime = b.F32(at::orbitTime);
    fov = b.F32(at::fov);
    fovProjection = b.Matrix(at::projection);
    camera.minDistance = b.F32(at::camMin);
    camera.maxDistance = b.F32(at::camMax);
    camera.flyMode = b.Flag(at::camFly);
    camera.horizonLock = b.Flag(at::camHorizon);
    camera.tracking = b.Flag(at::camTracking);
    camera.base = b.Matrix(at::camBase);
    camera.rotation = b.Matrix(at::camRotation);
    camera.eye = b.Vec3(at::camEye);
    GetMotion(b, at::motions, camera.orbit);
    GetMotion(b, at::motions + at::kMotionSize, camera.target);
    GetMotion(b, at::motions + 2 * at::kMotionSize, camera.roll);
    GetMotion(b, at::motions + 3 * at::kMotionSize, lens);
}

bool ASystem::Save(DStream* stream)
{
    // The block is written only while blockDone is clear, and the flag is set before DScene::Save
    // is called.
    if (!blockDone) {
        DBlock block(kBlockSize);
        PutBlock(block);
        PutSceneBlock(block);
        block.Write(stream);
        blockDone = true;
    }
    if (!DScene::Save(stream))
        return false;
    WriteEntityRef(stream, system);
    WriteEntityRef(stream, conduit);
    WriteNodeRef(stream, sky);
    // The count comes first because Load needs it to know how many references follow; the list
    // order is kept.
    WriteI32(stream, planets.count);
    for (DPlanet* p = planets.head; p; p = p->nextPlanet)
        WriteNodeRef(stream, p);
    WriteI32(stream, stars.count);
    for (DStarBody* s = stars.head; s; s = s->nextStar)
        WriteNodeRef(stream, s);
    WriteNodeRef(stream, focusedPlanet);
    WriteNodeRef(stream, hoveredPlanet);
    WriteNodeRef(stream, selectedPlanet);
    WriteEntityRef(stream, overrideLocation);
    WriteNodeRef(stream, vortex);
    WriteNodeRef(stream, starBody);
    // The single writes are not checked one by one; the stream is asked once at the end whether
    // any of them failed.
    return !stream->WriteFailed();
}

// On false the scene can be left partly filled, so the caller must not go on using it as a loaded
// one.
bool ASystem::Load(DStream* stream, DEfxBase* fx)
{
    DBlock block(kBlockSize);
    if (!block.Read(stream))
        return false;
    GetBlock(block);
    GetSceneBlock(block);
    blockDone = true;
    // Cleared before the nodes are read, so that an early return leaves no list or node pointer to
    // an earlier state.
    planets = {};
    stars = {};
    sky = nullptr;
    vortex = nullptr;
    starBody = nullptr;
    focusedPlanet = hoveredPlanet = selectedPlanet = nullptr;
    // The test for a null fx comes first, as the call after it reads fx->space.
    if (!fx || !DScene::Load(stream, fx, fx->space))
        return false;
    // The node records rebuilt their own links; the scene's lists are rebuilt below.
    planets = {};
    stars = {};
    if (!effectLayer || !effectLayer->PreloadTextures(false, false, true, true, false))
        return false;
    bool ok = true;
    system = dynamic_cast<USystem*>(ReadEntityRef(stream, &ok));
    conduit = dynamic_cast<UConduit*>(ReadEntityRef(stream, &ok));
    // A reference to an entity of another type becomes null in the cast, so it is refused here
    // like a missing one. One of the two must be there.
    if (!ok || (!system && !conduit))
        return false;
    // Existing buffers are released before new ones are built. Only a system gets the atmosphere
    // disc and the orbit ring; a conduit does without both.
    FreeBuffers();
    if (system && (!BuildDisc() || !BuildOrbitRing()))
        return false;
    sky = dynamic_cast<DSystemCloud*>(ReadNodeRef(stream, this, &ok));
    if (!ok || !sky)
        return false;
    int32_t n = 0;
    // Each planet is a different node of this scene, so a count above nodes.count can only come
    // from damaged data. Zero is valid and leaves the list empty.
    if (!ReadI32(stream, &n) || n < 0 || n > nodes.count)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        auto* p = dynamic_cast<DPlanet*>(ReadNodeRef(stream, this, &ok));
        if (!ok || !p)
            return false;
        // The list runs through a link field inside the node, so adding a node twice would
        // overwrite its own link and could turn the list into a ring.
        for (DPlanet* q = planets.head; q; q = q->nextPlanet)
            if (q == p)
                return false; // listed twice
        AddPlanet(p);
    }
    // The stars follow the same rules as the planets: bounded count, right type, no duplicates.
    if (!ReadI32(stream, &n) || n < 0 || n > nodes.count)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        auto* s = dynamic_cast<DStarBody*>(ReadNodeRef(stream, this, &ok));
        if (!ok || !s)
            return false;
        for (DStarBody* q = stars.head; q; q = q->nextStar)
            if (q == s)
                return false;
        AddStar(s);
    }
    // Unlike the list entries, these may be null. A node of another type also becomes null instead
    // of failing the load; only a reference that cannot be read clears ok, which is tested once
    // after the last one.
    focusedPlanet = dynamic_cast<DPlanet*>(ReadNodeRef(stream, this, &ok));
    hoveredPlanet = dynamic_cast<DPlanet*>(ReadNodeRef(stream, this, &ok));
    selectedPlanet = dynamic_cast<DPlanet*>(ReadNodeRef(stream, this, &ok));
    overrideLocation = ReadEntityRef(stream, &ok);
    vortex = dynamic_cast<DCoronaNode*>(ReadNodeRef(stream, this, &ok));
    starBody = dynamic_cast<DStarBody*>(ReadNodeRef(stream, this, &ok));
    if (!ok)
        return false;
    // This has to wait until the star list is complete, since there is one corona for each sun in
    // list order. They are prepared here because they did not exist when DScene::Load read the
    // nodes.
    if (system) {
        if (!MakeSunCoronas())
            return false;
        for (DCoronaNode* corona : sunCoronas)
            if (!corona->Prepare())
                return false;
    }
    return true;
}
