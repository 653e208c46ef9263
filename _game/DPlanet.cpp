#include "_game/DPlanet.h"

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

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kDeg = 0.017453292f;

float RandomAngle2Pi() { return float(PLookRand()) * kTwoPi / 32768.0f; }

float WrapPi(float a)
{
    a = std::fmod(a + kPi, kTwoPi);
    if (a < 0)
        a += kTwoPi;
    return a - kPi;
}

PMatrix Rotation(const float angles[3])
{
    PMatrix m;
    const PVector3 origin = {0, 0, 0};
    const PVector3 a = {angles[0], angles[1], angles[2]};
    MatrixFromAngles(&m, &origin, &a);
    return m;
}

PMatrix RotY(float a)
{
    PMatrix m;
    PMatrixRotationY(&m, a);
    return m;
}

PVector3 PositionOf(const DNode* n) { return n->worldPosition; }

// Whether a node another node points at is still in the scene. The body nodes point at each
// other both ways, and a scene deletes its nodes one by one in list order: a destructor only
// touches a partner that is still there.
bool StillInScene(const DScene* scene, const DNode* node)
{
    if (!scene || !node)
        return false;
    for (const DNode* n = scene->nodes.first; n; n = n->next)
        if (n == node)
            return true;
    return false;
}

// The colours of a star seen under an elevation with a brightness.
struct StarColours {
    float size, glowLevel;
    DColor c1, c2, c3;
};

StarColours MakeStarColours(float temperature, float e, float b)
{
    StarColours s;
    s.size = 4.0f * b;
    s.glowLevel = (1.0f - std::fabs(e)) * b * 0.5f;
    HeatColor(&s.c1, e * 0.6f + 0.75f);
    HeatColor(&s.c2, temperature + e);
    const float k = std::sqrt(std::min(b, 1.0f));
    s.c3 = {(s.c2.r + (s.c1.r - s.c2.r) * 0.4f) * k, (s.c2.g + (s.c1.g - s.c2.g) * 0.4f) * k,
            (s.c2.b + (s.c1.b - s.c2.b) * 0.4f) * k, s.c2.a + (s.c1.a - s.c2.a) * 0.4f};
    return s;
}

float Luminance(const DColor& c) { return 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b; }

DColor Scaled(const DColor& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

PGfxColorValue Value(const DColor& c) { return {c.r, c.g, c.b, c.a}; }

void PutColorArray(DBlock& b, uint32_t at, const DColor& c) { b.PutColor(at, c); }

// Block offsets of the body nodes' own fields.
namespace planetAt {
constexpr uint32_t movie = 267, close = 268, orbitRadius = 271, yearTime = 275, orbitAngle = 279, orbitSpeed = 283,
                   orbitMatrix = 287, screenPos = 351, rectMin = 363, rectMax = 375, onScreen = 387;
}
namespace starAt {
constexpr uint32_t givesLight = 267, glowOn = 268, raysOn = 269, hasGlow = 270, factor = 271, colour = 275,
                   glowColour = 291, daylight = 303, brightness = 307, direction = 311, elevation = 323,
                   cityLight = 327, sunDirection = 343, cityAmbient = 355, cityDiffuse = 371, citySpecular = 387,
                   ambient = 403, diffuse = 419, specular = 435, hasRays = 451;
}
namespace bodyAt {
constexpr uint32_t surface = 1091, surfaceSize = 52, radius = 1143, dayTime = 1147, spinAngle = 1151,
                   spinSpeed = 1155, orientation = 1159;
}
namespace ringsAt {
constexpr uint32_t inner = 1091, outer = 1095;
}

} // namespace

// =============================================================================================
// DPlanet

ASystem* DPlanet::System() const { return dynamic_cast<ASystem*>(scene); }

DPlanet::~DPlanet()
{
    if (ASystem* s = System())
        s->RemovePlanet(this);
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
    const float time = s && s->orbitTime > 0.0f ? s->orbitTime : 2.0f;
    const float target = random ? float(PLookRand()) * kTwoPi / 32768.0f - kPi : WrapPi(celestial->GetOrbitAngle());
    orbitAngle = WrapPi(orbitAngle);
    orbitSpeed = WrapPi(target - orbitAngle) / time;
    if (planetBody)
        planetBody->StartSpinAnimation(random);
}

float DPlanet::Radius() const
{
    if (starBody || (celestial && celestial->Type == 1))
        return kStarRadius;
    if (planetBody && planetBody->rings)
        return 0.7f * planetBody->rings->outerRadius;
    return planetBody ? planetBody->radius : 0.0f;
}

PVector3 DPlanet::GetApproachPoint()
{
    ASystem* s = System();
    const PVector3 here = PositionOf(this);
    // A running mission may fix where the camera looks from.
    if (g_universe) {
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
        pitch0 = std::asin(std::clamp(d.y, -1.0f, 1.0f));
        yaw0 = std::atan2(d.x, d.z);
    }
    const float r = Radius();
    float m = std::min(3.0f * r, r + 200.0f);
    for (int round = 0; round < 1000; ++round) {
        for (int attempt = 0; attempt < 100; ++attempt) {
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
                    PMatrix inv = MatrixMultiply(MatrixTranslation(-c.x, -c.y, -c.z),
                                                 MatrixScaling({1 / rr, 1 / rr, 1 / rr}));
                    float t1 = 0, t2 = 0;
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
    if (s && s->orbitAnimating)
        orbitAngle += dt * orbitSpeed;
    else if (!(s && (s->approach || s->focusClose)) && yearTime != 0.0f)
        orbitAngle = std::fmod(dt / yearTime * kTwoPi + orbitAngle, kTwoPi);
    local = OrbitLocal();
    DNode::Update(dt);
}

PMatrix DPlanet::OrbitLocal() const
{
    return MatrixMultiply(MatrixTranslation(std::cos(orbitAngle) * orbitRadius, 0, std::sin(orbitAngle) * orbitRadius),
                          orbitMatrix);
}

void DPlanet::PlaceOnOrbit()
{
    local = OrbitLocal();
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

// =============================================================================================
// DStarBody

ASystem* DStarBody::System() const { return dynamic_cast<ASystem*>(scene); }

DStarBody::~DStarBody()
{
    if (glowFlare)
        glowFlare->Release();
    if (raysFlare)
        raysFlare->Release();
    delete light;
    if (ASystem* s = System())
        s->RemoveStar(this);
    if (StillInScene(scene, planet) && planet->starBody == this)
        planet->starBody = nullptr;
}

bool DStarBody::Init(DPlanet* owner)
{
    ASystem* s = owner->System();
    Attach(s, owner, NodeStarBody);
    s->AddStar(this);
    celestial = owner->celestial;
    planet = owner;
    glowFlare = s->effectLayer ? s->effectLayer->NewFlare() : nullptr;
    if (!glowFlare)
        return false;
    glowFlare->visible = false;
    light = DLight::Create(space);
    if (!light)
        return false;
    light->record.Type = PGFX_LIGHT_DIRECTIONAL;
    worldFollowsParent = true;
    givesLight = true;
    brightnessFactor = 1.0f;
    return true;
}

bool DStarBody::InitConduit(ASystem* s, const DColor& c)
{
    Attach(s, nullptr, NodeStarBody);
    s->AddStar(this);
    light = DLight::Create(space);
    if (!light)
        return false;
    light->record.Type = PGFX_LIGHT_DIRECTIONAL;
    colour = c;
    givesLight = true;
    brightnessFactor = 1.0f;
    return true;
}

float DStarBody::Temperature() const
{
    return celestial && celestial->Color > 0.0f ? celestial->Color : 0.75f;
}

float DStarBody::Brightness(const PVector3& point) const
{
    if (!planet)
        return 1.0f;
    const float size = celestial && celestial->Size > 0.0f ? celestial->Size : 1.0f;
    const float d = VecLength(VecSub(worldPosition, point));
    return size * brightnessFactor * 40.0f / std::max(1.0f, std::sqrt(d));
}

void DStarBody::SetLight(const PVector3& point)
{
    if (!light)
        return;
    ASystem* s = System();
    const float b = Brightness(point);
    if (b < 0.0001f) {
        light->Enable(false);
        brightness = 0.0f;
        return;
    }
    DColor c = colour;
    if (planet) {
        c = MakeStarColours(Temperature(), 0.0f, b).c3;
        if (s) {
            DColor tinted;
            DColor::Modulate(&tinted, &c, &s->starTint);
            c = tinted;
            if (s->dustDensity > 0.0f) {
                const float k = std::pow(1.0f - 0.4f * s->dustDensity, 3.0f);
                c = Scaled(c, k);
            }
        }
        colour = c;
    }
    direction = planet ? VecUnit(VecSub(point, worldPosition)) : VecUnit(VecSub(point, s ? s->cameraPoint : ZeroVector));
    light->record.Direction = {direction.x, direction.y, direction.z};
    ambient = Scaled(c, 0.2f);
    diffuse = Scaled(c, 0.8f);
    specular = c;
    ScaleLight(0.0f, 1.0f);
    light->Enable(true);
    brightness = Luminance(c);
}

void DStarBody::ScaleLight(float a, float d)
{
    if (!light)
        return;
    light->record.Ambient = Value(Scaled(ambient, a));
    light->record.Diffuse = Value(Scaled(diffuse, d));
    light->record.Specular = Value(Scaled(specular, d));
    light->Apply();
}

void DStarBody::SetCityLight()
{
    if (!light)
        return;
    if (!raysOn) {
        light->Enable(false);
        colour = {0, 0, 0, 1};
        brightness = 0.0f;
        return;
    }
    light->record.Direction = {sunDirection.x, sunDirection.y, sunDirection.z};
    ambient = cityAmbient;
    diffuse = cityDiffuse;
    specular = citySpecular;
    ScaleLight(1.0f, 1.0f);
    light->Enable(true);
    colour = cityLightColour;
    brightness = Luminance(colour);
}

void DStarBody::Cull()
{
    visible = true;
    if (!planet || !scene)
        return;
    PVector3 screen;
    const uint32_t bits = space->Project(worldPosition, &screen);
    planet->onScreen = bits == 7;
    planet->screenPos = screen;
    const float half = 20.0f * (glowFlare ? glowFlare->size : 1.0f);
    planet->rectMin = {screen.x - half, screen.y - half, screen.z};
    planet->rectMax = {screen.x + half, screen.y + half, screen.z};
}

void DStarBody::UpdateCloseGlow(float b)
{
    ASystem* s = System();
    PVector3 p;
    PVec3TransformCoord(&p, &worldPosition, &s->cityMatrix);
    sunDirection = VecScale(VecUnit(p), -1.0f);
    // The light travels down from a sun in the sky: the sun's height is that of the way
    // back to it.
    elevation = std::asin(std::clamp(-sunDirection.y, -1.0f, 1.0f));
    const float t = Temperature();
    const StarColours base = MakeStarColours(t, 0.0f, b);
    glowColour = {base.c3.r, base.c3.g, base.c3.b};
    const float e15 = 15.0f * kDeg;
    if (b < 0.0001f || elevation < -e15) {
        glowOn = raysOn = false;
        daylight = 0.2f;
        if (glowFlare)
            glowFlare->visible = false;
        return;
    }
    const float tt = std::min(1.0f, (elevation + e15) / (45.0f * kDeg));
    daylight = 0.2f + 0.8f * std::pow(tt, 0.7f);
    // The sun low over the horizon turns red.
    StarColours shaped = base;
    auto shape = [&](DColor& c) {
        if (elevation >= 30.0f * kDeg)
            return;
        if (elevation >= 20.0f * kDeg) {
            const float f = (elevation - 20.0f * kDeg) / (10.0f * kDeg);
            c.g *= 0.1f + 0.9f * f;
            c.b *= f;
        } else {
            const float g = (elevation + e15) / (35.0f * kDeg);
            c.b = 0.0f;
            c.r *= g;
            c.g *= 0.1f * g;
        }
    };
    shape(shaped.c1);
    shape(shaped.c2);
    shape(shaped.c3);
    cityLightColour = shaped.c3;
    const float h = std::min(1.0f, (elevation + e15) / (45.0f * kDeg));
    if (glowFlare) {
        glowFlare->flags = 25;
        glowFlare->size = (5.0f - 4.0f * h) * shaped.size;
        glowFlare->color = shaped.c3;
        glowFlare->colorB = shaped.c1;
        glowFlare->position = worldPosition;
        glowFlare->visible = true;
    }
    glowOn = true;
    // A planet body between the sun and the eye blocks the rays.
    const PVector3 toEye = VecSub(s->cameraPosition, worldPosition);
    for (DPlanet* p2 = s->planets.head; p2; p2 = p2->nextPlanet) {
        DPlanetBody* body = p2->planetBody;
        if (!body || !p2->active || p2->closeView)
            continue;
        const float rr = p2->Radius();
        if (!(rr > 0.0f))
            continue;
        const PVector3 c = p2->worldPosition;
        const PMatrix inv =
            MatrixMultiply(MatrixTranslation(-c.x, -c.y, -c.z), MatrixScaling({1 / rr, 1 / rr, 1 / rr}));
        float t1 = 0, t2 = 0;
        if (IntersectRaySphere(&inv, &worldPosition, &toEye, &t1, &t2, false) && t2 >= 0.0f && t2 <= 1.0f) {
            if (glowFlare)
                glowFlare->size *= 2.0f;
            raysOn = false;
            daylight = 0.2f;
            return;
        }
    }
    const float D = s->cityDaylight;
    cityAmbient = Scaled(shaped.c3, 0.2f * std::sqrt(std::max(0.0f, D)));
    cityDiffuse = Scaled(shaped.c3, 0.9f * D * D);
    citySpecular = Scaled(shaped.c3, 2.0f * daylight * daylight * D * D);
    if (!raysFlare) {
        raysFlare = s->effectLayer ? s->effectLayer->NewFlare() : nullptr;
        if (!raysFlare)
            return;
    }
    const float strength = (D > 0.7f ? (D - 0.7f) * 3.3333333f : 0.0f) * std::pow(h, 4.0f);
    raysFlare->flags = 24 | (strength >= 0.2f ? 4u : 0u);
    raysFlare->color = Scaled(shaped.c3, strength);
    raysFlare->colorB = Scaled(shaped.c1, strength);
    raysFlare->position = worldPosition;
    raysFlare->size = shaped.size;
    raysFlare->visible = true;
    raysOn = true;
}

void DStarBody::Render()
{
    ASystem* s = System();
    if (!s || !glowFlare)
        return;
    const float b = Brightness(s->cameraPosition);
    if (s->closeView) {
        UpdateCloseGlow(b);
        return;
    }
    if (givesLight && b >= 0.0001f) {
        const StarColours c = MakeStarColours(Temperature(), 0.0f, b);
        if (s->envPass) {
            glowFlare->flags = 9;
            glowFlare->SetPreset(11, true);
        } else {
            glowFlare->flags = 12;
            glowFlare->SetPreset(6, true);
        }
        if (s->backdrop)
            glowFlare->flags |= 0x10;
        else
            glowFlare->visibleSecond &= ~0x2000u;
        glowFlare->size = c.size;
        glowFlare->glare = c.glowLevel;
        glowFlare->color = c.c3;
        glowFlare->colorB = c.c1;
        glowFlare->position = worldPosition;
        glowFlare->visible = true;
        glowOn = true;
    } else {
        glowFlare->visible = false;
        glowOn = false;
    }
    if (raysFlare) {
        raysFlare->Release();
        raysFlare = nullptr;
    }
    raysOn = false;
}

void DStarBody::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    givesLight = b.Flag(starAt::givesLight);
    glowOn = b.Flag(starAt::glowOn);
    raysOn = b.Flag(starAt::raysOn);
    hadGlow = b.Flag(starAt::hasGlow);
    hadRays = b.Flag(starAt::hasRays);
    brightnessFactor = b.F32(starAt::factor);
    colour = b.Color(starAt::colour);
    glowColour = b.Vec3(starAt::glowColour);
    daylight = b.F32(starAt::daylight);
    brightness = b.F32(starAt::brightness);
    direction = b.Vec3(starAt::direction);
    elevation = b.F32(starAt::elevation);
    cityLightColour = b.Color(starAt::cityLight);
    sunDirection = b.Vec3(starAt::sunDirection);
    cityAmbient = b.Color(starAt::cityAmbient);
    cityDiffuse = b.Color(starAt::cityDiffuse);
    citySpecular = b.Color(starAt::citySpecular);
    ambient = b.Color(starAt::ambient);
    diffuse = b.Color(starAt::diffuse);
    specular = b.Color(starAt::specular);
}

void DStarBody::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutFlag(starAt::givesLight, givesLight);
    b.PutFlag(starAt::glowOn, glowOn);
    b.PutFlag(starAt::raysOn, raysOn);
    b.PutFlag(starAt::hasGlow, glowFlare != nullptr);
    b.PutFlag(starAt::hasRays, raysFlare != nullptr);
    b.PutF32(starAt::factor, brightnessFactor);
    PutColorArray(b, starAt::colour, colour);
    b.PutVec3(starAt::glowColour, glowColour);
    b.PutF32(starAt::daylight, daylight);
    b.PutF32(starAt::brightness, brightness);
    b.PutVec3(starAt::direction, direction);
    b.PutF32(starAt::elevation, elevation);
    b.PutColor(starAt::cityLight, cityLightColour);
    b.PutVec3(starAt::sunDirection, sunDirection);
    b.PutColor(starAt::cityAmbient, cityAmbient);
    b.PutColor(starAt::cityDiffuse, cityDiffuse);
    b.PutColor(starAt::citySpecular, citySpecular);
    b.PutColor(starAt::ambient, ambient);
    b.PutColor(starAt::diffuse, diffuse);
    b.PutColor(starAt::specular, specular);
}

bool DStarBody::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    bool ok = true;
    nextStar = dynamic_cast<DStarBody*>(ReadNodeRef(stream, scene, &ok));
    celestial = dynamic_cast<UCelestial*>(ReadEntityRef(stream, &ok));
    planet = dynamic_cast<DPlanet*>(ReadNodeRef(stream, scene, &ok));
    if (!ok)
        return false;
    DEfxRenderer* layer = scene ? scene->effectLayer : nullptr;
    if (hadGlow) {
        glowFlare = layer ? DEfxFlare::Load(stream, layer) : nullptr;
        if (!glowFlare)
            return false;
    }
    if (hadRays) {
        raysFlare = layer ? DEfxFlare::Load(stream, layer) : nullptr;
        if (!raysFlare)
            return false;
    }
    delete light;
    light = DLight::CreateFromStream(*stream, space);
    return light != nullptr;
}

bool DStarBody::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    WriteNodeRef(stream, nextStar);
    WriteEntityRef(stream, celestial);
    WriteNodeRef(stream, planet);
    if (glowFlare && !glowFlare->Save(stream))
        return false;
    if (raysFlare && !raysFlare->Save(stream))
        return false;
    if (!light)
        return false;
    light->Save(*stream);
    return true;
}

// =============================================================================================
// DPlanetBody

ASystem* DPlanetBody::System() const { return dynamic_cast<ASystem*>(scene); }

DPlanetBody::~DPlanetBody()
{
    DropTextures();
    if (StillInScene(scene, planet) && planet->planetBody == this)
        planet->planetBody = nullptr;
    if (StillInScene(scene, rings) && rings->body == this)
        rings->body = nullptr;
}

void DPlanetBody::DropTextures()
{
    if (surfaceTexture)
        surfaceTexture->Release();
    if (bumpTexture)
        bumpTexture->Release();
    surfaceTexture = bumpTexture = nullptr;
}

bool DPlanetBody::Init(DPlanet* owner)
{
    ASystem* s = owner->System();
    DMesh* empty = DMesh::CreateNull(s->space);
    if (!empty)
        return false;
    const bool ok = DMeshNode::Init(s, empty, owner, NodePlanetBody);
    empty->Release();
    if (!ok)
        return false;
    SetEnvMapFlag(true);
    celestial = owner->celestial;
    planet = owner;
    surfaceName = celestial->Mesh;
    if (celestial->RingName[0]) {
        auto* r = new DPlanetRings();
        if (!r->Init(this))
            return false;
    }
    UpdateFromCelestial();
    active = false;
    spinAngle = RandomAngle2Pi();
    return true;
}

void DPlanetBody::UpdateFromCelestial()
{
    radius = celestial->Radius * kRadiusScale;
    dayTime = celestial->DayLength * kDaySeconds;
    orientation = MatrixMultiply(MatrixScaling({radius, radius, radius}), Rotation(celestial->Orientation));
    spinAngle = celestial->GetSpinAngle();
    localScales = true;
}

void DPlanetBody::StartSpinAnimation(bool random)
{
    ASystem* s = System();
    const float time = s && s->orbitTime > 0.0f ? s->orbitTime : 2.0f;
    const float target = random ? float(PLookRand()) * kTwoPi / 32768.0f - kPi : WrapPi(celestial->GetSpinAngle());
    spinAngle = WrapPi(spinAngle);
    spinSpeed = WrapPi(target - spinAngle) / time;
}

bool DPlanetBody::HasAtmosphere() const
{
    if (!celestial)
        return false;
    const float* a = celestial->AtmosColor;
    return !(a[0] == 0.0f && a[1] == 0.0f && a[2] == 0.0f && a[3] == 1.0f);
}

void DPlanetBody::SetVisible(bool on)
{
    if (rings)
        rings->SetVisible(on);
    if (on == active)
        return;
    if (on) {
        DMesh* m = space->GetMesh(surfaceName.c_str());
        DTexture* surface = nullptr;
        DTexture* bump = nullptr;
        if (!m) {
            m = DMesh::CreateSphereSection(space, 0.0f, kTwoPi, 1, 30, kPi / 2, -kPi / 2, 1, 20, 0.0f, 1.0f, 0.0f, 1.0f,
                                           true, false, 0x212);
            surface = space->GetTexture(surfaceName.c_str());
            if (space->shadersAvailable) {
                // The bump map lies in a "bump" folder beside the surface texture.
                std::string path = surfaceName;
                const size_t slash = path.find_last_of("\\/");
                const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
                const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
                bump = space->GetTexture((dir + "bump\\" + file).c_str());
            }
        }
        if (!m || !SetMesh(m)) {
            if (m)
                m->Release();
            if (surface)
                surface->Release();
            if (bump)
                bump->Release();
            return;
        }
        m->Release(); // the node holds its own reference
        DropTextures();
        surfaceTexture = surface;
        bumpTexture = bump;
    } else {
        DMesh* empty = DMesh::CreateNull(space);
        if (empty) {
            SetMesh(empty);
            empty->Release();
        }
        DropTextures();
    }
    active = on;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        p->active = on;
}

void DPlanetBody::SetSurface(const char* name)
{
    const std::string wanted = name && *name ? name : celestial->Mesh;
    if (strcasecmp(wanted.c_str(), surfaceName.c_str()) == 0)
        return;
    const bool was = active;
    SetVisible(false);
    surfaceName = wanted;
    SetVisible(was);
}

void DPlanetBody::Update(float dt)
{
    ASystem* s = System();
    if (!planet || !planet->movieControlled) {
        if (s && s->orbitAnimating)
            spinAngle += dt * spinSpeed;
        else if (!(s && s->approach) && dayTime != 0.0f)
            spinAngle = std::fmod(dt / dayTime * kTwoPi + spinAngle, kTwoPi);
        local = MatrixMultiply(RotY(-spinAngle), orientation);
    }
    DMeshNode::Update(dt);
}

void DPlanetBody::Cull()
{
    ASystem* s = System();
    if (!planet || !s || planet->closeView || s->hideBackground) {
        if (planet)
            planet->onScreen = false;
        DMeshNode::Cull();
        return;
    }
    DMeshNode::Cull();
    PVector3 mn, mx;
    planet->onScreen = s->ProjectSphere(world, &mn, &mx);
    planet->rectMin = mn;
    planet->rectMax = mx;
    if (planet->onScreen)
        space->Project(worldPosition, &planet->screenPos);
}

void DPlanetBody::Render()
{
    ASystem* s = System();
    if (s)
        s->SetStarLights(worldPosition);
    if (mesh && surfaceTexture) {
        DTexture* primary[1] = {surfaceTexture};
        DTexture* secondary[1] = {bumpTexture};
        mesh->SetTextures(primary, secondary, 1, PGFX_TADDRESS_WRAP, PGFX_TADDRESS_WRAP);
    }
    DMeshNode::Render();
}

void DPlanetBody::DrawGlow()
{
    ASystem* s = System();
    if (!s || !active || !planet || !planet->onScreen || !HasAtmosphere() || !s->discIndices || !s->discVertices)
        return;
    const float* a = celestial->AtmosColor;
    s->starTint = {a[0], a[1], a[2], a[3]};
    s->SetStarLights(worldPosition);
    s->starTint = {1, 1, 1, 1};
    const float d = VecLength(VecSub(s->cameraPosition, worldPosition)) / radius;
    if (!(d > 1.1f))
        return;
    const float scale = radius * (d - 1.1f) / std::sqrt(d * d - 1.0f);
    // The disc faces the eye 1.1 radii in front of the body's centre (its +z towards the
    // eye, so its normals make the near hemisphere), its ring of radius 1 on the body's
    // silhouette; the rim beyond is the haze seen against space.
    PMatrix look, lookInv;
    const PVector3 up = {0, 1, 0};
    PMatrixLookAtLH(&look, &worldPosition, &s->cameraPosition, &up);
    float det = 0;
    if (!PMatrixInverse(&lookInv, &det, &look))
        return;
    const PMatrix w = MatrixMultiply(MatrixMultiply(MatrixScaling({scale, scale, scale}),
                                                    MatrixTranslation(0, 0, 1.1f * radius)),
                                     lookInv);
    space->SetWorld(w);
    space->device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, uint32_t(s->discVertexCount), 0,
                                        uint32_t(s->discTriangleCount));
    space->CountTriangles(uint32_t(s->discTriangleCount));
}

void DPlanetBody::GetBlock(const DBlock& b)
{
    DMeshNode::GetBlock(b);
    char name[bodyAt::surfaceSize + 1] = {};
    std::memcpy(name, b.Data() + bodyAt::surface, bodyAt::surfaceSize);
    surfaceName = name;
    radius = b.F32(bodyAt::radius);
    dayTime = b.F32(bodyAt::dayTime);
    spinAngle = b.F32(bodyAt::spinAngle);
    spinSpeed = b.F32(bodyAt::spinSpeed);
    orientation = b.Matrix(bodyAt::orientation);
}

void DPlanetBody::PutBlock(DBlock& b) const
{
    DMeshNode::PutBlock(b);
    // Room for 51 characters and the terminator.
    std::memcpy(const_cast<uint8_t*>(b.Data()) + bodyAt::surface, surfaceName.c_str(),
                std::min<size_t>(surfaceName.size(), 51));
    b.PutF32(bodyAt::radius, radius);
    b.PutF32(bodyAt::dayTime, dayTime);
    b.PutF32(bodyAt::spinAngle, spinAngle);
    b.PutF32(bodyAt::spinSpeed, spinSpeed);
    b.PutMatrix(bodyAt::orientation, orientation);
}

bool DPlanetBody::Load(DStream* stream)
{
    if (!DMeshNode::Load(stream))
        return false;
    bool ok = true;
    celestial = dynamic_cast<UCelestial*>(ReadEntityRef(stream, &ok));
    planet = dynamic_cast<DPlanet*>(ReadNodeRef(stream, scene, &ok));
    rings = dynamic_cast<DPlanetRings*>(ReadNodeRef(stream, scene, &ok));
    if (!ok)
        return false;
    DropTextures();
    surfaceTexture = LoadTextureRef(*stream, space);
    return celestial && planet;
}

bool DPlanetBody::Save(DStream* stream)
{
    if (!DMeshNode::Save(stream))
        return false;
    WriteEntityRef(stream, celestial);
    WriteNodeRef(stream, planet);
    WriteNodeRef(stream, rings);
    SaveTextureRef(*stream, surfaceTexture);
    return true;
}

// =============================================================================================
// DPlanetRings

ASystem* DPlanetRings::System() const { return dynamic_cast<ASystem*>(scene); }

DPlanetRings::~DPlanetRings()
{
    if (ringTexture)
        ringTexture->Release();
    ringTexture = nullptr;
    if (StillInScene(scene, body) && body->rings == this)
        body->rings = nullptr;
}

bool DPlanetRings::Init(DPlanetBody* owner)
{
    celestial = owner->celestial;
    innerRadius = celestial->Ring[0] * DPlanetBody::kRadiusScale;
    outerRadius = celestial->Ring[1] * DPlanetBody::kRadiusScale;
    DMesh* m = DMesh::CreateRing(owner->space, outerRadius, innerRadius, 50);
    if (!m)
        return false;
    const bool ok = DMeshNode::Init(owner->scene, m, owner->planet, NodePlanetRings);
    m->Release();
    if (!ok)
        return false;
    opacity = 0.999f;
    // Ring dust scatters the star's light whichever way it falls: drawn unlit, so a ring seen
    // edge-on to its star does not turn black; the texture's alpha makes it translucent.
    lit = false;
    planet = owner->planet;
    body = owner;
    owner->rings = this;
    // The ring mesh lies in its z = 0 plane; turned a quarter about x it lies in the body's
    // equator (the plane of its spin), then both take the body's orientation.
    PMatrix flat;
    PMatrixRotationX(&flat, kPi / 2);
    local = MatrixMultiply(flat, Rotation(celestial->Orientation));
    active = false;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        p->active = false;
    return true;
}

void DPlanetRings::SetVisible(bool on)
{
    if (on) {
        if (!ringTexture)
            ringTexture = space->GetTexture(celestial->RingName);
    } else if (ringTexture) {
        ringTexture->Release();
        ringTexture = nullptr;
    }
    active = on;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        p->active = on;
}

void DPlanetRings::Render()
{
    ASystem* s = System();
    if (!s || s->hideBackground)
        return;
    s->SetStarLights(worldPosition);
    if (mesh && ringTexture) {
        DTexture* primary[1] = {ringTexture};
        mesh->SetTextures(primary, nullptr, 1, PGFX_TADDRESS_CLAMP, PGFX_TADDRESS_CLAMP);
    }
    DMeshNode::Render();
}

void DPlanetRings::GetBlock(const DBlock& b)
{
    DMeshNode::GetBlock(b);
    innerRadius = b.F32(ringsAt::inner);
    outerRadius = b.F32(ringsAt::outer);
}

void DPlanetRings::PutBlock(DBlock& b) const
{
    DMeshNode::PutBlock(b);
    b.PutF32(ringsAt::inner, innerRadius);
    b.PutF32(ringsAt::outer, outerRadius);
}

bool DPlanetRings::Load(DStream* stream)
{
    if (!DMeshNode::Load(stream))
        return false;
    bool ok = true;
    celestial = dynamic_cast<UCelestial*>(ReadEntityRef(stream, &ok));
    planet = dynamic_cast<DPlanet*>(ReadNodeRef(stream, scene, &ok));
    body = dynamic_cast<DPlanetBody*>(ReadNodeRef(stream, scene, &ok));
    if (!ok)
        return false;
    if (ringTexture)
        ringTexture->Release();
    ringTexture = LoadTextureRef(*stream, space);
    return celestial && planet && body;
}

bool DPlanetRings::Save(DStream* stream)
{
    if (!DMeshNode::Save(stream))
        return false;
    WriteEntityRef(stream, celestial);
    WriteNodeRef(stream, planet);
    WriteNodeRef(stream, body);
    SaveTextureRef(*stream, ringTexture);
    return true;
}
