/*
 * Turns a star into a directional light and up to two flares whose colour and strength follow its
 * temperature and distance. Render drives the flares: in the normal view it sets the glow alone,
 * in the close view UpdateCloseGlow works out the sun over the city and leaves its results in
 * fields. SetLight lights a given point, while SetCityLight takes over what the last close view
 * computed, so it needs a Render before it. Flags in the stored block tell Load which flares
 * follow in the stream.
 */
#include "_game/DStarBody.h"

#include "_game/DBodyNodeHelpers.h"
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

using namespace bodyNodes;

namespace {

// The colours of a star seen under an elevation with a brightness.
struct StarColours {
    float size, glowLevel;
    DColor c1, c2, c3;
};

// Mixes the light colour c3 40 percent of the way from the temperature colour c2 to c1, then dims
// it by the root of b; alpha is not dimmed. With e = 0 and b = 0.25 the size is 1, the glow level
// 0.125 and c3 is halved. A b above 1 still enlarges the flare but no longer brightens c3.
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

// Block offsets of the node's own fields.
namespace starAt {
// Stored blocks are read and written at these offsets, so they must stay as they are. A flag takes
// one byte, a vector 12 and a colour 16, which is why colour at 275 is followed by glowColour at
// 291.
constexpr uint32_t givesLight = 267, glowOn = 268, raysOn = 269, hasGlow = 270, factor = 271, colour = 275,
                   glowColour = 291, daylight = 303, brightness = 307, direction = 311, elevation = 323,
                   cityLight = 327, sunDirection = 343, cityAmbient = 355, cityDiffuse = 371, citySpecular = 387,
                   ambient = 403, diffuse = 419, specular = 435, hasRays = 451;
}

} // namespace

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
    // The planet may have gone first, so its pointer is followed only after StillInScene has found
    // it, and starBody is cleared only if it still names this node.
    if (StillInScene(scene, planet) && planet->starBody == this)
        planet->starBody = nullptr;
}

// Attaches and enters the star list before creating the flare and the light. After a false return
// the node is still in that list, and deleting it takes it out.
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

// Without a glow flare Render returns at once, and without a planet Brightness is 1 and SetLight
// keeps the colour given here.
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

// With size and factor 1 the result is 1 at a distance of 1600 (40 / 40) and 40 at a distance of 1
// or less, where the clamp also prevents a division by zero.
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
                // A dust density of 0.5 leaves 0.8 cubed, about half of the light.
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
    // Ambient starts switched off here; a later ScaleLight call can bring it in.
    ScaleLight(0.0f, 1.0f);
    light->Enable(true);
    brightness = Luminance(c);
}

// Scales from the stored colours and not from the light record, so repeated calls do not add up.
// Specular follows the diffuse factor.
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
    // raysOn is false when the sun is too low or behind a planet: the light goes out and the
    // stored colour becomes black.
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

// A star stays visible wherever it is. The planet gets the projected position and a square around
// it whose half side is 20 times the flare size left by an earlier Render, so size 2 gives a
// square 80 wide.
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

// Called by Render, which has checked the system. Places the sun in the city's frame, sets
// daylight and the reddened colours, looks for a planet in the way and then prepares the city
// light and the rays. The returns for a low or covered sun leave raysOn false, which SetCityLight
// reads as no sun.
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
    // Runs from 0 at -15 degrees to 1 at 30. At 7.5 degrees it is 0.5, which gives a daylight of
    // about 0.69.
    const float tt = std::min(1.0f, (elevation + e15) / (45.0f * kDeg));
    daylight = 0.2f + 0.8f * std::pow(tt, 0.7f);
    // The sun low over the horizon turns red.
    StarColours shaped = base;
    // From 30 degrees up the colour is unchanged; down to 20 green falls to a tenth and blue to 0;
    // below that red fades as well. At 25 degrees green is scaled by 0.55 and blue by 0.5; at 2.5
    // degrees red by 0.5 and green by 0.05. The bands meet at 20 degrees with the same factors, so
    // there is no jump.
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
        // toEye is not normalised, so t2 from 0 to 1 is the stretch between star and eye; a planet
        // behind the eye does not count.
        if (IntersectRaySphere(&inv, &worldPosition, &toEye, &t1, &t2, false) && t2 >= 0.0f && t2 <= 1.0f) {
            if (glowFlare)
                glowFlare->size *= 2.0f;
            raysOn = false;
            daylight = 0.2f;
            return;
        }
    }
    // Ambient falls with the root of the city's daylight and diffuse with its square, so dusk
    // keeps some ambient light: at D = 0.25 the factors are 0.1 and about 0.056.
    const float D = s->cityDaylight;
    cityAmbient = Scaled(shaped.c3, 0.2f * std::sqrt(std::max(0.0f, D)));
    cityDiffuse = Scaled(shaped.c3, 0.9f * D * D);
    citySpecular = Scaled(shaped.c3, 2.0f * daylight * daylight * D * D);
    if (!raysFlare) {
        raysFlare = s->effectLayer ? s->effectLayer->NewFlare() : nullptr;
        if (!raysFlare)
            return;
    }
    // The rays need a D above 0.7 and fade quickly with the height of the sun: D = 0.85 gives 0.5
    // at h = 1 but only about 0.2 at h = 0.8.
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
    // Taken from the pointers, because Save appends a flare exactly when its pointer is set.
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

// Reads in the order in which Save writes: base, references, glow, rays, light. A node or entity
// of another type becomes a null pointer, while a failed reference ends the load.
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
    // Load insists on a light, so a node without one cannot be saved.
    if (!light)
        return false;
    light->Save(*stream);
    return true;
}
