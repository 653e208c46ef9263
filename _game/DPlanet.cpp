/*
 * Carries a star or planet body round its orbit and answers the scene's questions about it. Init
 * creates one body node to suit the celestial's Type and takes the orbit's values from
 * UpdateOrbitPosition; Update then advances orbitAngle and rebuilds the local matrix from it.
 * DrawOrbit works from the same radius, angle and frame, so line and body stay together. Plain
 * values are saved through the block, links to nodes and entities through the stream.
 */
#include "_game/DPlanet.h"

#include "_game/DBodyNodeHelpers.h"
#include "_game/DPlanetBody.h"
#include "_game/DStarBody.h"
#include "_game/ASystem.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DBlock.h"
#include "engine/DConstants.h"
#include "engine/DLight.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DRenderStats.h"
#include "engine/DNodeFactory.h"
#include "strategy/UEntityRef.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DTexture.h"
#include "engine/DIndexBuffer.h"
#include "engine/DVertexBuffer.h"
#include "platform/PRandom.h"
#include "strategy/UCelestial.h"
#include "strategy/UEntity.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

using namespace bodyNodes;

namespace {

PVector3 PositionOf(const DNode* n) { return n->worldPosition; }

// Block offsets of the node's own fields.
namespace planetAt {
// Byte offsets, not aligned to four: the matrix at 287 takes 64 bytes, so screenPos follows at
// 351, and each vector takes 12. GetBlock and PutBlock share them, so a changed offset makes
// blocks saved earlier unreadable.
constexpr uint32_t movie = 267, close = 268, orbitRadius = 271, yearTime = 275, orbitAngle = 279, orbitSpeed = 283,
                   orbitMatrix = 287, screenPos = 351, rectMin = 363, rectMax = 375, onScreen = 387;
}

} // namespace

// =============================================================================================
// DPlanet

ASystem* DPlanet::System() const { return dynamic_cast<ASystem*>(scene); }

DPlanet::~DPlanet()
{
    if (ASystem* s = System())
        s->RemovePlanet(this);
    // The body may have gone before this node, so the pointer is checked against the scene before
    // it is followed. The back link is cleared only if it still names this node.
    if (StillInScene(scene, starBody) && starBody->planet == this)
        starBody->planet = nullptr;
    if (StillInScene(scene, planetBody) && planetBody->planet == this)
        planetBody->planet = nullptr;
}

bool DPlanet::Init(ASystem* owner, DNode* parentNode, UCelestial* body)
{
    Attach(owner, parentNode, NodePlanet);
    owner->AddPlanet(this);
    celestial = body;
    system = body ? body->system : nullptr;
    // The node is already attached and listed here, so after a failed Init it is still the
    // destructor that takes it off the planet list.
    if (!body)
        return false;
    if (body->Type == 1) {
        starBody = new DStarBody();
        if (!starBody->Init(this))
            return false;
    } else if (body->Type == 2) {
        planetBody = new DPlanetBody();
        if (!planetBody->Init(this))
            return false;
    } else {
        return false;
    }
    // The body stands where its orbit puts it at the date from the first frame on (the
    // random angle is still drawn, keeping the generator's sequence).
    UpdateOrbitPosition();
    (void)RandomAngle2Pi();
    return true;
}

// Sets the angle at once, with no turning towards it. An OrbitRad of 2 gives a radius of 3200
// units, and a YearLength of 100 gives a year of about 54.8 seconds.
void DPlanet::UpdateOrbitPosition()
{
    if (!celestial)
        return;
    orbitRadius = celestial->OrbitRad * kOrbitScale;
    yearTime = celestial->YearLength * kYearSeconds;
    orbitMatrix = Rotation(celestial->OrbitOrient);
    orbitAngle = celestial->GetOrbitAngle();
    if (planetBody)
        planetBody->UpdateFromCelestial();
}

void DPlanet::StartOrbitAnimation(bool random)
{
    ASystem* s = System();
    // Two seconds stand in when there is no scene or no positive orbit time, so the division below
    // never meets a zero.
    const float time = s && s->orbitTime > 0.0f ? s->orbitTime : 2.0f;
    const float target = random ? float(PLookRand()) * kTwoPi / 32768.0f - kPi : WrapPi(celestial->GetOrbitAngle());
    orbitAngle = WrapPi(orbitAngle);
    // Wrapping the difference makes the body take the shorter way round. From 3.0 to -3.0 radians
    // the plain difference is -6.0, nearly a full turn back; wrapped it is about 0.28, which over
    // 2 seconds gives 0.14 radians a second.
    orbitSpeed = WrapPi(target - orbitAngle) / time;
    if (planetBody)
        planetBody->StartSpinAnimation(random);
}

float DPlanet::Radius() const
{
    // The Type test gives a star its radius even while starBody is null.
    if (starBody || (celestial && celestial->Type == 1))
        return kStarRadius;
    if (planetBody && planetBody->rings)
        return 0.7f * planetBody->rings->outerRadius;
    return planetBody ? planetBody->radius : 0.0f;
}

// Tries random points around the body, 100 at each distance, and moves 100 units further out when
// all of them fail. Directions are drawn around the bearing of the brightest star, so the eye
// tends to stand on the lit side.
PVector3 DPlanet::GetApproachPoint()
{
    ASystem* s = System();
    const PVector3 here = PositionOf(this);
    // A running mission may fix where the camera looks from.
    if (g_universe) {
        // The index is tested before the table is read; mission 0 counts as none running.
        const int m = g_universe->nActMission;
        float point[3];
        if (m > 0 && m < UUniverse::kMissions && g_universe->missions[m].IsDefined() &&
            g_universe->missions[m].GetCameraPoint(point)) {
            const PVector3 eye = {point[0], point[1], point[2]};
            // An eye at the body's own centre has no direction to look along.
            if (VecLength(VecSub(eye, here)) > 0.001f)
                return eye;
        }
    }
    // The brightest star at the planet gives the preferred direction of view.
    DStarBody* best = nullptr;
    // Starting below zero lets a star of zero brightness still be chosen.
    float bestB = -1.0f;
    if (s)
        for (DStarBody* star = s->stars.head; star; star = star->nextStar) {
            const float b = star->Brightness(here);
            if (b > bestB) {
                bestB = b;
                best = star;
            }
        }
    float pitch0 = 0.0f, yaw0 = 0.0f;
    if (best) {
        const PVector3 d = VecUnit(VecSub(PositionOf(best), here));
        // Splits the direction into the same pitch and yaw from which dir is put together below.
        // Rounding can push a unit vector's y just past 1, where asin has no result, hence the
        // clamp.
        pitch0 = std::asin(std::clamp(d.y, -1.0f, 1.0f));
        yaw0 = std::atan2(d.x, d.z);
    }
    const float r = Radius();
    // Small bodies are seen from three radii and large ones from 200 units above the surface; the
    // two meet at a radius of 100. A radius of 50 gives 150, one of 500 gives 700.
    float m = std::min(3.0f * r, r + 200.0f);
    for (int round = 0; round < 1000; ++round) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            // With a star the yaw stays within 70 degrees of its bearing; without one it may be
            // anything. The pitch varies by 40 degrees either way in both cases.
            const float yaw = best ? yaw0 + (float(PLookRand()) / 32768.0f * 140.0f - 70.0f) * kDeg
                                   : float(PLookRand()) * kTwoPi / 32768.0f - kPi;
            const float pitch = pitch0 + (float(PLookRand()) / 32768.0f * 80.0f - 40.0f) * kDeg;
            const PVector3 dir = {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
            const PVector3 point = VecAdd(here, VecScale(dir, m));
            if (starBody || !s)
                return point;
            bool ok = true;
            for (DPlanet* other = s->planets.head; ok && other; other = other->nextPlanet) {
                if (other == this)
                    continue;
                if (VecLength(VecSub(point, PositionOf(other))) < 2.0f * Radius())
                    ok = false;
            }
            // The line from the point to every star must pass clear of the planet bodies.
            for (DStarBody* star = s->stars.head; ok && star; star = star->nextStar) {
                const PVector3 toStar = VecSub(PositionOf(star), point);
                for (DPlanet* other = s->planets.head; ok && other; other = other->nextPlanet) {
                    if (!other->planetBody)
                        continue;
                    const float rr = 1.1f * other->Radius();
                    const PVector3 c = PositionOf(other);
                    // Moves the other body to the origin and shrinks it to a unit sphere, with a
                    // tenth added to its radius as a margin. This body is tested too, so a point
                    // from which it hides a star is refused.
                    PMatrix inv = MatrixMultiply(MatrixTranslation(-c.x, -c.y, -c.z),
                                                 MatrixScaling({1 / rr, 1 / rr, 1 / rr}));
                    float t1 = 0, t2 = 0;
                    // The ray is as long as the way to the star, so t is 0 at the point and 1 at
                    // the star. A hit at 1.5 lies beyond the star and hides nothing.
                    if (IntersectRaySphere(&inv, &point, &toStar, &t1, &t2, true) &&
                        ((t1 >= 0 && t1 <= 1) || (t2 >= 0 && t2 <= 1)))
                        ok = false;
                }
            }
            if (ok)
                return point;
        }
        m += 100.0f;
    }
    return VecAdd(here, {0, 0, -m});
}

void DPlanet::DrawOrbit()
{
    ASystem* s = System();
    if (!active || !s || s->focusClose || !(orbitRadius > 0.0f) || !s->orbitVertices)
        return;
    // The matrices apply from left to right: size, turn by the body's angle, tilt of the orbit,
    // then the parent's place, so a moon's line moves along with its planet.
    PMatrix w = MatrixMultiply(MatrixMultiply(MatrixScaling({orbitRadius, orbitRadius, orbitRadius}), RotY(-orbitAngle)),
                               orbitMatrix);
    if (parent)
        w = MatrixMultiply(w, parent->world);
    space->SetWorld(w);
    space->SetDepth(true, false);
    space->DisableStage(0);
    space->SetBlendMode(1);
    if (s->orbitVertices->Select())
        space->device->DrawPrimitive(PGFX_PT_LINESTRIP, 0, uint32_t(s->orbitVertexCount - 1));
    space->stats[DRenderStats::Lines] += uint32_t(s->orbitVertexCount - 1);
    // Gives a small, distant body a pick area of at least 20 units a side, times the interface
    // scale. The rectangle only grows here, so this has to follow the Cull that writes it afresh.
    if (onScreen) {
        const float half = 10.0f * space->uiScale;
        rectMin.x = std::min(rectMin.x, screenPos.x - half);
        rectMax.x = std::max(rectMax.x, screenPos.x + half);
        rectMin.y = std::min(rectMin.y, screenPos.y - half);
        rectMax.y = std::max(rectMax.y, screenPos.y + half);
    }
}

void DPlanet::Update(float dt)
{
    ASystem* s = System();
    // While orbits animate, the angle runs at the speed set by StartOrbitAnimation. Otherwise it
    // makes one turn per yearTime, and rests during an approach or close focus. With a yearTime of
    // 100, a dt of 0.5 adds about 0.031 radians. A zero year is left out because it would divide
    // by zero.
    if (s && s->orbitAnimating)
        orbitAngle += dt * orbitSpeed;
    else if (!(s && (s->approach || s->focusClose)) && yearTime != 0.0f)
        orbitAngle = std::fmod(dt / yearTime * kTwoPi + orbitAngle, kTwoPi);
    local = OrbitLocal();
    DNode::Update(dt);
}

PMatrix DPlanet::OrbitLocal() const
{
    // The offset comes first so that the orbit's frame tilts it; in the other order the body would
    // circle in the flat xz plane. At a quarter turn and radius 1600 the offset is (0, 0, 1600).
    return MatrixMultiply(MatrixTranslation(std::cos(orbitAngle) * orbitRadius, 0, std::sin(orbitAngle) * orbitRadius),
                          orbitMatrix);
}

void DPlanet::PlaceOnOrbit()
{
    local = OrbitLocal();
    // Calls the base update directly, so the angle does not advance.
    DNode::Update(0.0f);
}

void DPlanet::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    movieControlled = b.Flag(planetAt::movie);
    closeView = b.Flag(planetAt::close);
    orbitRadius = b.F32(planetAt::orbitRadius);
    yearTime = b.F32(planetAt::yearTime);
    orbitAngle = b.F32(planetAt::orbitAngle);
    orbitSpeed = b.F32(planetAt::orbitSpeed);
    orbitMatrix = b.Matrix(planetAt::orbitMatrix);
    screenPos = b.Vec3(planetAt::screenPos);
    rectMin = b.Vec3(planetAt::rectMin);
    rectMax = b.Vec3(planetAt::rectMax);
    onScreen = b.Flag(planetAt::onScreen);
}

void DPlanet::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutFlag(planetAt::movie, movieControlled);
    b.PutFlag(planetAt::close, closeView);
    b.PutF32(planetAt::orbitRadius, orbitRadius);
    b.PutF32(planetAt::yearTime, yearTime);
    b.PutF32(planetAt::orbitAngle, orbitAngle);
    b.PutF32(planetAt::orbitSpeed, orbitSpeed);
    b.PutMatrix(planetAt::orbitMatrix, orbitMatrix);
    b.PutVec3(planetAt::screenPos, screenPos);
    b.PutVec3(planetAt::rectMin, rectMin);
    b.PutVec3(planetAt::rectMax, rectMax);
    b.PutFlag(planetAt::onScreen, onScreen);
}

bool DPlanet::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    bool ok = true;
    // The references must be read in the order in which Save writes them. Either body may be null,
    // since a planet node has just one of the two, but system and celestial are required.
    nextPlanet = dynamic_cast<DPlanet*>(ReadNodeRef(stream, scene, &ok));
    system = ReadEntityRef(stream, &ok);
    celestial = dynamic_cast<UCelestial*>(ReadEntityRef(stream, &ok));
    starBody = dynamic_cast<DStarBody*>(ReadNodeRef(stream, scene, &ok));
    planetBody = dynamic_cast<DPlanetBody*>(ReadNodeRef(stream, scene, &ok));
    return ok && system && celestial;
}

bool DPlanet::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    WriteNodeRef(stream, nextPlanet);
    WriteEntityRef(stream, system);
    WriteEntityRef(stream, celestial);
    WriteNodeRef(stream, starBody);
    WriteNodeRef(stream, planetBody);
    return true;
}
