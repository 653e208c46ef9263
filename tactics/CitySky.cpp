/*
 * Builds a city's sky, animates it and draws it in separate steps. Init makes the dome meshes,
 * faders and cloud buffer and ends with an Update of zero time, so vertices and light level exist
 * before the first frame. From then on Update moves the clouds and works out lightLevel, and
 * Render combines that level with the star and sky colours into fadeColour, which the fog, the
 * second fader and the lower dome share. Call Update first, then Render, then RenderLowerDome and
 * RenderClouds, because those two use the colours and fog density that Render sets.
 */
#include "tactics/CitySky.h"

#include "effects/DFader.h"
#include "engine/DConstants.h"
#include "engine/DIndexBuffer.h"
#include "engine/DMath.h"
#include "engine/DNode.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxDevice.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Segments of the domes around and up: enough that the vertex colours run smoothly and no
// facet edge shows as a corner in the sky. (With 8 the colour bends at every edge and the
// dome reads as a tent over the city at any resolution; 32 costs a few hundred vertices.)
constexpr int kDomeSegments = 32;
// How much of the air's colour the horizon takes, and the haze over the city: light enough
// that the buildings across the city keep their colours. (A third of the air's colour left
// the horizon a flat grey against the planet's sky, and a haze of 0.003 turned everything
// past the first blocks into the fog colour, so the far half of the city could not be seen
// from the streets.)
constexpr float kAirTint = 0.65f;
// With exponential-squared fog an object keeps exp(-(distance * density)^2) of its own colour: at
// 625 units the product is 1, which leaves about 37 percent.
constexpr float kFogDensity = 0.0016f;
constexpr uint32_t kDomeFormat = PGFX_FVF_XYZ | PGFX_FVF_DIFFUSE;
constexpr uint32_t kCloudFormat = PGFX_FVF_XYZ | PGFX_FVF_DIFFUSE | PGFX_FVF_SPECULAR | PGFX_FVF_TEX1;

struct DomeVertex {
    PVector3 position;
    uint32_t colour;
};
// The fields must stay in the order the kCloudFormat flags imply: position 12 bytes, diffuse 4,
// specular 4, texture coordinates 8.
struct CloudVertex {
    PVector3 position;
    uint32_t colour;
    uint32_t specular;
    float u, v;
};
static_assert(sizeof(CloudVertex) == 28, "the cloud vertex is 28 bytes");

// Gives 0 up to just below 1, provided PLookRand stays within 0 to 32767; the texture choice in
// PlaceCloud leans on the same range.
float SkyRand01() { return float(PLookRand()) / 32768.0f; }

DColor Clamp01(DColor c)
{
    c.r = std::clamp(c.r, 0.0f, 1.0f);
    c.g = std::clamp(c.g, 0.0f, 1.0f);
    c.b = std::clamp(c.b, 0.0f, 1.0f);
    c.a = std::clamp(c.a, 0.0f, 1.0f);
    return c;
}

} // namespace

// The rate is a fraction of the range, so drifts of different scale share the same settings. Wind
// speed spans 800 units, so fractions of 0.01 to 0.05 change it by 8 to 40 per second.
void CitySky::Drift::Pick()
{
    target = low + (high - low) * SkyRand01();
    rate = (rateLow + (rateHigh - rateLow) * SkyRand01()) * (high - low);
}

void CitySky::Drift::Update(float dt)
{
    const float step = rate * dt;
    // Landing exactly on the target once the step covers the gap keeps the value from swinging
    // around it, and so inside low to high.
    if (std::fabs(target - value) <= step) {
        value = target;
        Pick();
    } else {
        value += target > value ? step : -step;
    }
}

CitySky::~CitySky()
{
    delete faders[0];
    delete faders[1];
    for (DTexture*& t : cloudTextures)
        if (t)
            t->Release();
    delete cloudVertices;
    for (Dome* d : {&upper, &lower}) {
        delete d->vertices;
        delete d->indices;
    }
}

// Lays a grid of (n + 1) by (n + 1) points over the azimuth and the elevations b0 to b0 + span, in
// radians. Must run once per dome, since it appends to points.
bool CitySky::BuildDome(Dome& dome, float b0, float span)
{
    const int n = kDomeSegments;
    dome.vertices = DVertexBuffer::Create(space, 100, kDomeFormat, sizeof(DomeVertex), false);
    dome.indices = DIndexBuffer::Create(space, 600, false);
    if (!dome.vertices || !dome.indices)
        return false;
    // This asks for 33 * 33 = 1089 vertices although Create was given 100, so the code counts on
    // Lock to enlarge the buffer.
    auto* v = static_cast<DomeVertex*>(dome.vertices->Lock(0, (n + 1) * (n + 1)));
    uint16_t* ix = dome.indices->Lock(0, 6 * n * n);
    if (!v || !ix)
        return false;
    for (int j = 0; j <= n; ++j) {
        const float b = b0 + span * float(j) / float(n);
        // The last column repeats the position of the first, which closes the dome without indices
        // that wrap around.
        for (int i = 0; i <= n; ++i) {
            const float a = 2.0f * kPi * float(i) / float(n);
            const PVector3 p = {std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
            // The CPU copy lets ColourDome read heights without reading the vertex buffer back.
            dome.points.push_back(p);
            *v++ = {p, 0xFFFFFFFFu};
        }
    }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // a and b are neighbours in one ring, c and d the points above them in the next. The
            // largest index is 1088, well within 16 bits.
            const auto a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1);
            const auto c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            *ix++ = a, *ix++ = c, *ix++ = b;
            *ix++ = b, *ix++ = c, *ix++ = d;
        }
    dome.vertices->Unlock();
    dome.indices->Unlock();
    dome.triangles = 2 * n * n;
    return true;
}

// On failure the parts already made stay in the members, and the destructor frees them.
bool CitySky::Init(DSpace* renderer)
{
    space = renderer;
    if (!space)
        return false;
    PMatrixIdentity(&skyTransform);
    // The upper dome runs from the horizon to the zenith; the lower one straddles the horizon from
    // 45 degrees below to 45 above.
    if (!BuildDome(upper, 0.0f, kPi / 2) || !BuildDome(lower, -kPi / 4, kPi / 2))
        return false;
    faders[0] = DFader::Create(space);
    faders[1] = DFader::Create(space);
    if (!faders[0] || !faders[1])
        return false;
    faders[0]->blendPreset = 6;
    faders[0]->colour = {1, 1, 1, 1};
    faders[1]->blendPreset = 1;
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "fx\\cloud_%c", 'A' + i);
        cloudTextures[i] = space->GetTexture(name);
        if (!cloudTextures[i])
            return false;
    }
    cloudVertices = DVertexBuffer::Create(space, 4 * kClouds, kCloudFormat, sizeof(CloudVertex), true);
    if (!cloudVertices || !cloudVertices->Lock(0, 4 * kClouds))
        return false;
    cloudVertices->Unlock();
    cloudSizeBase = 0.4f;
    clouds.assign(kClouds, Cloud{});
    pulse.assign(4 * kClouds, 0.0f);
    pulseTarget.assign(4 * kClouds, 0.0f);
    pulseRate.assign(4 * kClouds, 0.0f);
    // Random starting values and directions keep the cloud corners out of step. A full swing takes
    // 2.5 to 10 seconds, as the rate is 0.1 to 0.4 of kPulseTop per second.
    for (int i = 0; i < 4 * kClouds; ++i) {
        pulse[size_t(i)] = kPulseTop * SkyRand01();
        pulseTarget[size_t(i)] = (PLookRand() & 1) ? kPulseTop : 0.0f;
        pulseRate[size_t(i)] = (0.1f + 0.3f * SkyRand01()) * kPulseTop;
    }
    for (int i = 0; i < kClouds; ++i) {
        const float x = 60000.0f * SkyRand01() - 30000.0f;
        const float z = 60000.0f * SkyRand01() - 30000.0f;
        PlaceCloud(i, x, z);
    }
    // The three leading zeros are value, target and rate, which the loop below replaces. Equal
    // rate limits make the wind turn at a constant 0.001 * 2 pi, about 0.0063 radians per second.
    windDirection = {0, 0, 0, 0.0f, 2 * kPi, 0.001f, 0.001f};
    windSpeed = {0, 0, 0, 200.0f, 1000.0f, 0.01f, 0.05f};
    lowFactor = {0, 0, 0, 1.3f, 2.5f, 0.01f, 0.05f};
    for (Drift* d : {&windDirection, &windSpeed, &lowFactor}) {
        d->value = d->low + (d->high - d->low) * SkyRand01();
        d->Pick();
    }
    Update(0.0f);
    return true;
}

// Changes the cloud record but neither its corner pulses nor its vertices; the next Update writes
// the new quad. The index must lie within clouds.
void CitySky::PlaceCloud(int index, float x, float z)
{
    Cloud& c = clouds[size_t(index)];
    c.high = (PLookRand() & 1) != 0;
    // Scales the random number to 0, 1 or 2: 10922 * 3 / 32768 gives 0, 10923 gives 1.
    c.texture = int(size_t(PLookRand()) * 3u / 32768u);
    const float size = c.high ? 5000.0f + 5000.0f * SkyRand01() : 3000.0f + 4000.0f * SkyRand01();
    c.halfSize = size * 0.86f;
    c.mirrored = (PLookRand() & 1) != 0;
    c.flipped = (PLookRand() & 1) != 0;
    // The two height bands, 1500 to 1700 and 1200 to 1400, never overlap, so drawing the high
    // layer first is back to front for a viewer below.
    c.height = c.high ? 1500.0f + 200.0f * SkyRand01() : 1200.0f + 200.0f * SkyRand01();
    c.darkness = 0.16f;
    c.x = x;
    c.z = z;
}

void CitySky::Update(float dt)
{
    windDirection.Update(dt);
    windSpeed.Update(dt);
    lowFactor.Update(dt);
    const PVector3 wind = {std::cos(windDirection.value) * windSpeed.value * dt, 0.0f,
                           std::sin(windDirection.value) * windSpeed.value * dt};
    for (Cloud& c : clouds) {
        // Low clouds move 1.3 to 2.5 times as fast as high ones, which gives the layers parallax.
        const float f = c.high ? 1.0f : lowFactor.value;
        c.x += wind.x * f;
        c.z += wind.z * f;
        // A cloud leaving one side re-enters at the other: 30010 becomes -29990. The jump cannot
        // be seen, because even the widest cloud, with a half size of 8600, has its nearest corner
        // beyond 21000 there, and WriteCloud makes corners past 18000 transparent.
        if (c.x > kField)
            c.x -= 2 * kField;
        else if (c.x < -kField)
            c.x += 2 * kField;
        if (c.z > kField)
            c.z -= 2 * kField;
        else if (c.z < -kField)
            c.z += 2 * kField;
    }
    for (size_t i = 0; i < pulse.size(); ++i) {
        const float step = pulseRate[i] * dt;
        // A corner that arrives heads back to the opposite end at a fresh random rate, so the
        // clouds keep changing shape.
        if (std::fabs(pulseTarget[i] - pulse[i]) <= step) {
            pulse[i] = pulseTarget[i];
            pulseTarget[i] = pulseTarget[i] > 0.0f ? 0.0f : kPulseTop;
            pulseRate[i] = (0.1f + 0.3f * SkyRand01()) * kPulseTop;
        } else {
            pulse[i] += pulseTarget[i] > pulse[i] ? step : -step;
        }
    }
    float cover = 0.0f;
    for (int i = 0; i < kClouds; ++i)
        WriteCloud(i);
    // WriteCloud leaves its locks open, so this has to follow the loop and precede any drawing
    // from the buffer.
    if (cloudVertices)
        cloudVertices->Unlock();
    for (int i = 0; i < kClouds; ++i) {
        const Cloud& c = clouds[size_t(i)];
        for (int k = 0; k < 4; ++k) {
            const float x = c.x + ((k & 1) ? c.halfSize : -c.halfSize);
            const float z = c.z + ((k & 2) ? c.halfSize : -c.halfSize);
            // Corners near the origin count most, and those 18000 or more away add nothing. At
            // full fade, a pulse of 0.4 and a half size of 5000 add 200 to the cover.
            const float fade = 1.0f - (x * x + z * z) / (18000.0f * 18000.0f);
            if (fade > 0.0f)
                cover += fade * pulse[size_t(4 * i + k)] * 0.1f * c.halfSize;
        }
    }
    // The square root makes the first clouds dim the light most: a cover of 92000 gives 0.04,
    // whose root 0.2 leaves a level of 0.8.
    lightLevel = std::max(0.05f, 1.0f - std::sqrt(cover * 4.347826e-7f));
}

// Writes the quad in world coordinates into slots 4 * index onward, where RenderClouds looks for
// it.
void CitySky::WriteCloud(int index)
{
    if (!cloudVertices)
        return;
    auto* v = static_cast<CloudVertex*>(cloudVertices->Lock(4 * index, 4));
    if (!v)
        return;
    const Cloud& c = clouds[size_t(index)];
    // Bit 0 of k picks the x side and bit 1 the z side, the corner order a two-triangle strip
    // needs.
    for (int k = 0; k < 4; ++k) {
        const float dx = (k & 1) ? c.halfSize : -c.halfSize;
        const float dz = (k & 2) ? c.halfSize : -c.halfSize;
        const float x = c.x + (c.mirrored ? -dx : dx);
        const float z = c.z + dz;
        const float fade = 1.0f - (x * x + z * z) / (18000.0f * 18000.0f);
        // A corner at x = 9000, z = 0 has a fade of 0.75, so a pulse of 0.4 gives an alpha of 0.3.
        const float alpha = fade > 0.0f ? fade * pulse[size_t(4 * index + k)] : 0.0f;
        const DColor colour = Clamp01({starColour[0].r, starColour[0].g, starColour[0].b, alpha});
        float u = (k & 1) ? 1.0f : 0.0f, w = (k & 2) ? 1.0f : 0.0f;
        // Swapping the coordinates transposes the picture. With mirroring, which moves the corners
        // but keeps their coordinates, each texture gets four looks.
        if (c.flipped)
            std::swap(u, w);
        v[k] = {{x, c.height, z}, colour.ToARGB(), 0xFF000000u, u, w};
    }
}

// Rewrites the colours alone and keeps the positions from BuildDome. Heights come from the unit
// points, so the scale used for drawing does not alter the gradient.
void CitySky::ColourDome(Dome& dome, bool isUpper, const DColor& U, const DColor& T, float alpha)
{
    auto* v = static_cast<DomeVertex*>(dome.vertices->Lock(0, int(dome.points.size())));
    if (!v)
        return;
    for (size_t i = 0; i < dome.points.size(); ++i) {
        const float y = dome.points[i].y;
        DColor c;
        if (isUpper) {
            // Squaring keeps the horizon colour low in the sky: at 30 degrees y is 0.5, so the
            // blend is a quarter of the way from U to T.
            const float t = y > 0.0f ? y * y : 0.0f;
            c = {U.r + (T.r - U.r) * t, U.g + (T.g - U.g) * t, U.b + (T.b - U.b) * t, alpha};
        } else {
            // Solid at the horizon and below, thinning to an alpha of 0.5 at the upper rim, where
            // y squared is 0.5.
            c = {fadeColour.r, fadeColour.g, fadeColour.b, y > 0.0f ? 1.0f - y * y : 1.0f};
        }
        v[i].colour = Clamp01(c).ToARGB();
    }
    dome.vertices->Unlock();
}

void CitySky::DrawDome(Dome& dome, const PVector3& scale)
{
    if (!space || !space->device || !dome.vertices || !dome.indices)
        return;
    // The scaling comes first, so the unit dome is stretched about its own centre before
    // skyTransform places it.
    space->SetWorld(MatrixMultiply(MatrixScaling(scale), skyTransform));
    space->UnbindTexture(0);
    space->SetColorOp(0, PGFX_TOP_SELECTARG1, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_SELECTARG1, PGFX_TA_DIFFUSE);
    space->DisableStage(1);
    space->SetDepth(false, false);
    space->device->SetRenderState(PGFX_RS_LIGHTING, 0);
    space->device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
    space->SetBlendMode(1);
    if (dome.vertices->Select() && dome.indices->Select())
        space->device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, uint32_t(dome.points.size()), 0,
                                            uint32_t(dome.triangles));
    space->SetBlendMode(0);
}

// Call after Init has succeeded, since it writes to faders[1].
void CitySky::Render()
{
    if (!space || !space->device)
        return;
    const DColor& S = skyColour;
    const DColor& C = starColour[1];
    const float a = C.a;
    // With starlight of 0.8 in each channel and the default sky colour, T is (0.08, 0.24, 0.8) and
    // U becomes (0.332, 0.436, 0.8).
    const DColor T = {C.r * S.r, C.g * S.g, C.b * S.b, 1.0f};
    // The horizon takes most of the air's own colour, so that the sky and the haze are the
    // planet's (blue over Halvar) and not the grey of the starlight.
    const DColor U = {C.r + kAirTint * (T.r - C.r), C.g + kAirTint * (T.g - C.g), C.b + kAirTint * (T.b - C.b), 1.0f};
    // Must be set before ApplyFog and ColourDome, which read it. Cloud cover and star strength
    // both darken it: a level of 0.8 and a strength of 0.5 leave 0.4 of U.
    fadeColour = {U.r * lightLevel * a, U.g * lightLevel * a, U.b * lightLevel * a, 1.0f};
    faders[1]->colour = fadeColour;
    faders[1]->level = 0.0f;
    fogDensity = kFogDensity;
    ApplyFog(fogDensity);
    ColourDome(lower, false, U, T, 1.0f);
    if (a > 0.0f) {
        ColourDome(upper, true, U, T, 0.9f * a);
        DrawDome(upper, {1000.0f, 300.0f, 1000.0f});
    }
}

void CitySky::ApplyFog(float density)
{
    if (!space || !space->device)
        return;
    PGfxDevice* device = space->device;
    device->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP2);
    device->SetRenderState(PGFX_RS_FOGCOLOR, Clamp01(fadeColour).ToARGB());
    // The render state takes an integer, so the float travels as its bit pattern; a plain
    // conversion would turn 0.0016 into 0.
    device->SetRenderState(PGFX_RS_FOGDENSITY, PGfxFloatBits(density));
}

void CitySky::RenderLowerDome() { DrawDome(lower, {1000.0f, 200.0f, 1000.0f}); }

void CitySky::RenderClouds()
{
    if (!space || !space->device || !cloudVertices || !cloudVertices->Select())
        return;
    PGfxDevice* device = space->device;
    space->SetWorld(IdentityMatrix);
    // Clouds reach thousands of units out. At 10000 units this density leaves 37 percent of their
    // colour, while the scene's 0.0016 would leave practically nothing.
    ApplyFog(0.0001f);
    device->SetRenderState(PGFX_RS_LIGHTING, 0);
    device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
    space->SetDepth(true, false);
    space->SetBlendMode(1);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < kClouds; ++i) {
            const Cloud& c = clouds[size_t(i)];
            if (c.high != (pass == 0))
                continue;
            if (cloudTextures[c.texture])
                cloudTextures[c.texture]->Bind(0);
            device->DrawPrimitive(PGFX_PT_TRIANGLESTRIP, uint32_t(4 * i), 2);
        }
    space->SetBlendMode(0);
    space->SetDepth(false, false);
    // ApplyFog changed the density but set the same colour, so restoring the density is enough for
    // whatever is drawn next.
    device->SetRenderState(PGFX_RS_FOGDENSITY, PGfxFloatBits(fogDensity));
}
