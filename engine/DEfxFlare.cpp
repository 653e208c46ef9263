/*
 * Takes each flare through one drawing pass, from its world position to vertices in the renderer's
 * batches. ResolveFlares projects the flares, finds out with one-pixel point probes or disc-shaped
 * area tests against the depth buffer how much of them shows, and lets Resolve turn the answers
 * into a visibility and a size boost. AddFlareQuads then mixes hidden and visible layers by that
 * visibility. The steps share the point batch, the locked read-back pixels and the per-pass fields
 * of the record, so they must run in this order, once per pass.
 */
#include "engine/DEfxFlare.h"

#include "engine/DEfxRenderer.h"
#include "engine/DBlock.h"
#include "engine/DReadbackSurface.h"
#include "engine/DRenderStats.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Layer masks per preset: visible, visible second colour, hidden, hidden second colour;
// without and with a second colour.
struct PresetMasks {
    uint32_t plain[4];
    uint32_t second[4];
};
// For example, preset 1 with a second colour has the visible mask 0x488, which holds the layers
// 0x400, 0x80 and 0x8; its second mask 0x8 gives the last of them colorB, while the other two keep
// color. A second bit whose layer is not in the mask has no effect.
constexpr PresetMasks kPresets[13] = {
    {{0x480, 0, 0x2, 0}, {0x488, 0x8, 0x3, 0x1}},
    {{0x80, 0, 0x2, 0}, {0x88, 0x8, 0x3, 0x1}},
    {{0x500, 0, 0x4, 0}, {0x508, 0x8, 0x5, 0x1}},
    {{0xC80, 0, 0x2, 0}, {0xC88, 0x8, 0x3, 0x1}},
    {{0x2680, 0, 0x2, 0}, {0x2688, 0x2208, 0x3, 0x1}},
    {{0x3680, 0, 0x2, 0}, {0x3688, 0x3208, 0x3, 0x1}},
    {{0x6C0, 0, 0x2, 0}, {0x6C8, 0x208, 0x3, 0x1}},
    {{0x10, 0, 0x2, 0}, {0x18, 0x8, 0x3, 0x1}},
    {{0x20400, 0, 0x8000, 0}, {0x30400, 0x10000, 0xC000, 0x4000}},
    {{0x40C00, 0, 0x8000, 0}, {0x50C00, 0x10000, 0xC000, 0x4000}},
    {{0x20, 0, 0x4, 0}, {0x28, 0x8, 0x5, 0x1}},
    {{0x80004, 0x4, 0x80004, 0x4}, {0x80004, 0x4, 0x80004, 0x4}},
    {{0x3002, 0, 0x1002, 0}, {0x3002, 0x2, 0x1002, 0x2}}, // 13 without: second masks unchanged
};

// The plain layers: bit, row, factor.
struct PlainLayer {
    uint32_t bit;
    int row;
    // Half the quad's side in screen sizes, before the texture's crop: factor 40 at screen size 2
    // asks for 80 pixels each way.
    float factor;
};
// LayerReach goes through the whole table, AddLayer just for the bits without a case of their own.
// The entry for 0x40 therefore serves its reach alone, and its row and factor must match that case
// in AddLayer.
constexpr PlainLayer kPlainLayers[] = {
    {0x1, 1, 60},      {0x2, 1, 40},      {0x4, 2, 40},      {0x8, 9, 70},       {0x10, 9, 40},
    {0x20, 10, 40},    {0x40, 9, 50},     {0x400, 7, 310},   {0x4000, 1, 84},    {0x8000, 1, 32},
    {0x10000, 4, 84},  {0x20000, 5, 64},  {0x40000, 6, 64},  {0x80000, 3, 10},
};

// The order in which a mask's layers are emitted; the two streaks only with high-quality flares.
constexpr uint32_t kOrderBefore[] = {0x1, 0x2, 0x4, 0x80000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000};
constexpr uint32_t kOrderStreaks[] = {0x800, 0x400};
// LayerCoreDisc is in none of the three lists, because AddQuads emits it by itself with another
// weight. DrawFlareRows draws row by row, so the order here counts just between quads of the same
// row.
constexpr uint32_t kOrderAfter[] = {0x8, 0x40, 0x10, 0x20, 0x80, 0x100, 0x200, 0x2000};

// The lens reflections along the line from the flare through the screen centre.
struct Reflection {
    int row;
    // t places the reflection on the line: 1 is the flare, 0 the screen centre, below 0 the far
    // side. With the flare at x 100 and the centre at 400, t = -1.31 gives -131 + 924 = 793. s is
    // the half size as a share of the renderer's reflectionSize.
    float t, s;
    uint8_t r, g, b;
};
constexpr Reflection kReflections[16] = {
    {16, 1.52f, 0.4f, 3, 3, 3},        {16, 1.5f, 0.92f, 10, 5, 0},      {15, 1.3f, 0.11f, 20, 20, 20},
    {16, 0.505f, 0.055f, 3, 8, 15},    {16, 0.45f, 0.16f, 0, 3, 13},     {16, 0.41f, 0.085f, 3, 10, 15},
    {16, 0.2f, 0.055f, 41, 20, 0},     {14, 0.01f, 0.03f, 153, 153, 153}, {14, -0.27f, 0.045f, 128, 178, 204},
    {16, -0.415f, 0.11f, 28, 18, 0},   {17, -0.455f, 0.19f, 33, 20, 3},  {16, -0.475f, 0.055f, 23, 15, 0},
    {16, -0.655f, 0.085f, 10, 31, 28}, {14, -0.675f, 0.13f, 10, 10, 102}, {15, -1.005f, 0.27f, 23, 31, 0},
    {18, -1.31f, 0.53f, 255, 255, 255},
};

bool HighQuality() { return (g_Settings.flags & DSettings::FlagHighQualityFlares) != 0; }

// How far, in screen sizes, the widest broad layer of a mask reaches from the flare's centre
// (the layer's factor times its texture's crop). The thin streaks and the lens reflections,
// which keep a size of their own, do not count.
float LayerReach(uint32_t mask, bool hq)
{
    // A row without a texture counts at its full size. For the others the larger of the two crops
    // is taken, so a flat texture is judged by its long side.
    auto crop = [](int row) {
        const int tex = DEfxRenderer::FlareRows[row].texture;
        return tex >= 0 ? std::max(DEfxRenderer::Textures[tex].cropU, DEfxRenderer::Textures[tex].cropV) : 1.0f;
    };
    float reach = (mask & DEfxFlare::LayerCoreDisc) ? 5.0f * crop(8) : 0.0f;
    for (const PlainLayer& l : kPlainLayers)
        if ((mask & l.bit) && l.bit != 0x400)
            reach = std::max(reach, l.factor * crop(l.row));
    // These two layers change row and factor with the quality setting, as they do in AddLayer.
    // Preset 1 without a second colour reaches 120 x 0.81 = 97.2 screen sizes with high quality
    // and 40 x 0.68 = 27.2 without.
    if (mask & 0x80)
        reach = std::max(reach, hq ? 120.0f * crop(11) : 40.0f * crop(9));
    if (mask & 0x100)
        reach = std::max(reach, hq ? 120.0f * crop(12) : 40.0f * crop(10));
    return reach;
}

// Alpha stays as it is, so a fade acts through red, green and blue.
DColor Scaled(const DColor& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

} // namespace

// =============================================================================================
// The record.

bool DEfxFlare::Init(DEfxRenderer* r)
{
    renderer = r;
    space = r ? r->space : nullptr;
    if (!r)
        return false;
    // Once linked, the flare is reached by the renderer's per-pass loops, and Done finds it there
    // to release it.
    r->flares.Append(this);
    SetPreset(1, false);
    visible = true;
    color = DColors::White;
    reflectionStrength = 1.0f;
    return true;
}

void DEfxFlare::SetPreset(int preset, bool secondColour)
{
    if (preset < 1 || preset > 13)
        return;
    const uint32_t* m = secondColour ? kPresets[preset - 1].second : kPresets[preset - 1].plain;
    visibleLayers = m[0];
    hiddenLayers = m[2];
    // Preset 13 without a second colour keeps the second masks of the preset before it, so the
    // result depends on the order of calls: after preset 1 with a second colour, visibleSecond
    // stays 0x8. The zeros in its table row are not applied.
    if (preset != 13 || secondColour) {
        visibleSecond = m[1];
        hiddenSecond = m[3];
    }
}

void DEfxFlare::Release()
{
    if (DEfxRenderer* r = renderer) // (null: cleared already, it lies in the pool)
        ReturnRecord(this, r->flares, r->flarePool);
}

bool DEfxFlare::Save(DStream* stream) const
{
    DBlock b(Words * 4);
    // Bytes 0 to 15 belong to the four pointer words and are not filled here. The offsets are the
    // save format, and Load must use the same ones; the last glare value starts at 156 and ends
    // the block at 160 = 40 x 4 bytes.
    b.PutU32(16, flags);
    b.PutU32(20, visibleLayers);
    b.PutU32(24, visibleSecond);
    b.PutU32(28, hiddenLayers);
    b.PutU32(32, hiddenSecond);
    b.PutU32(36, spare);
    b.PutF32(40, glare);
    b.PutFlag(44, visible);
    b.PutVec3(48, position);
    b.PutF32(60, size);
    b.PutColor(64, color);
    b.PutColor(80, colorB);
    b.PutF32(96, reflectionStrength);
    b.PutVec3(100, screen);
    b.PutF32(112, rhw);
    b.PutI32(116, code);
    b.PutF32(120, screenSize);
    b.PutF32(124, reflectionFactor);
    b.PutF32(128, sizeBoost);
    b.PutFlag(132, probePending);
    b.PutI32(136, probeIndex);
    b.PutF32(140, visibility);
    for (int i = 0; i < PassCount; ++i)
        b.PutF32(144 + 4 * uint32_t(i), glarePerPass[i]);
    b.Write(stream);
    return true;
}

DEfxFlare* DEfxFlare::Load(DStream* stream, DEfxRenderer* r)
{
    if (!r)
        return nullptr;
    // The whole block is read before a record is taken, so a short read leaves the pool and the
    // list untouched.
    DBlock b(Words * 4);
    if (!b.Read(stream))
        return nullptr;
    DEfxFlare* f = TakeRecord(r, r->flarePool, r->flares);
    // The pointer words of the block are skipped, as addresses from an earlier run mean nothing
    // now. Of the per-pass values, glarePerPass is the one that matters for later frames, since
    // Resolve moves it on from its last value.
    f->flags = b.U32(16);
    f->visibleLayers = b.U32(20);
    f->visibleSecond = b.U32(24);
    f->hiddenLayers = b.U32(28);
    f->hiddenSecond = b.U32(32);
    f->spare = b.U32(36);
    f->glare = b.F32(40);
    f->visible = b.Flag(44);
    f->position = b.Vec3(48);
    f->size = b.F32(60);
    f->color = b.Color(64);
    f->colorB = b.Color(80);
    f->reflectionStrength = b.F32(96);
    f->screen = b.Vec3(100);
    f->rhw = b.F32(112);
    f->code = b.I32(116);
    f->screenSize = b.F32(120);
    f->reflectionFactor = b.F32(124);
    f->sizeBoost = b.F32(128);
    f->probePending = b.Flag(132);
    f->probeIndex = b.I32(136);
    f->visibility = b.F32(140);
    for (int i = 0; i < PassCount; ++i)
        f->glarePerPass[i] = b.F32(144 + 4 * uint32_t(i));
    return f;
}

// =============================================================================================
// Projection and visibility.

void DEfxFlare::Project(DEfxRenderer& r)
{
    // The probe marks of the last pass must go first: DrawPointProbes uses probeIndex as an index
    // into arrays sized for this pass's probes, and a stale one could lie past their end.
    probePending = false;
    probeIndex = -1;
    // Code 0 keeps the flare out of both the probes and the quads. Resolve still runs for it, so
    // its glare sinks while it is switched off and can build up again later.
    if (!visible) {
        code = 0;
        screenSize = 0.0f;
        return;
    }
    const PMatrix& viewProjection = space->GetViewProjection();
    code = int32_t(space->Project(position, &screen, &viewProjection, &rhw));
    // Bit 4 is the least a flare needs to go on. One with the bit but without the full 7 is still
    // drawn as quads, yet it gets no point probe.
    if (!(code & 4))
        code = 0;
    // A depth just below 1 puts the flare behind the rest of the scene. This has to come before
    // the size is worked out, because a flare without FixedSize is scaled by this rhw too.
    if (flags & AtInfinity) {
        screen.z = 0.99999f;
        rhw = 0.00005f;
    }
    const float base = (flags & FixedSize) ? size : r.flareScale * size * rhw;
    screenSize = space->uiScale * base;
    // Written as a negated test so that a size that is not a number is dropped as well.
    if (!(screenSize >= 0.003f))
        code = 0;
    // Reflections grow brighter with the flare's size up to a limit: at strength 1 a base of 2
    // gives 0.5, and 4 or more gives 1. The base is taken without uiScale, so the interface scale
    // does not change their brightness.
    reflectionFactor = std::min(1.0f, reflectionStrength * base * 0.25f);
}

void DEfxFlare::Resolve(DEfxRenderer& r, float pointResult, float areaResult)
{
    visibility = 0.0f;
    if (code != 0) {
        // A negative result means that nothing was measured. The area test goes first, then the
        // point probe; with neither, the flare counts as fully visible if its code is 7 and no
        // flag says otherwise, and as hidden in the remaining cases.
        if (probePending && areaResult >= 0.0f)
            visibility = areaResult;
        else if (probeIndex >= 0 && pointResult >= 0.0f)
            visibility = pointResult;
        else
            visibility = (!(flags & (NoProbe | HiddenUnprobed)) && code == 7) ? 1.0f : 0.0f;
    }
    // The glare: a size boost while the smoothed glare of this pass climbs to its target.
    sizeBoost = 1.0f;
    // Each pass smooths a glare of its own, because the same flare can be covered in one view and
    // free in another. Monitor numbers above 3 share the last slot.
    const int pass = std::clamp(int(space->monitor), 0, PassCount - 1);
    float& g = glarePerPass[pass];
    // Without elapsed time or without glare the slot starts again from 0 and the boost stays 1.
    if (!(r.frameTime > 0.0f) || !(glare > 0.0f)) {
        g = 0.0f;
        return;
    }
    const float target = visibility * glare;
    // The glare moves by 0.8 per second. With glare 0.3, full visibility and a frame of 0.05 s, it
    // climbs from 0 to 0.04 and the boost is 0.26 x 20 + 1 = 6.2; it shrinks to 1 as the glare
    // reaches its target. On the way down there is no boost.
    const float step = r.frameTime * 0.8f;
    g = g < target ? std::min(target, g + step) : std::max(target, g - step);
    if (g < target)
        sizeBoost = (target - g) * 20.0f + 1.0f;
}

// =============================================================================================
// Quads.

bool DEfxFlare::AddQuads(DEfxRenderer& r)
{
    // Nothing to draw is a success; false would make Render give up the rest of the pass.
    if (code == 0)
        return true;
    // The limit must equal the one in ResolveFlares, which sends no probe for flares this small.
    // Their point is drawn with the depth test of its row, and that alone decides whether it
    // shows.
    if (!(screenSize > 0.04f)) {
        if (code == 7)
            return r.AddFlarePoint(screen.x, screen.y, screen.z, rhw, EfxARGB(color));
        return true;
    }
    float f = 1.0f;
    float vis = visibility;
    // Fog enters twice, in vis and in f. With density 0.01 and rhw 0.005, f is 0.5; a fully
    // visible flare then has vis 0.5, and both its hidden and its visible layers get weight 0.25.
    if (r.fogDensity > 0.0f) {
        f = rhw / r.fogDensity;
        vis *= f;
    }
    // A light sized by its distance that the eye has come into: its broad layers would
    // spread past the screen.
    if (!(flags & (FixedSize | AtInfinity)))
        f *= r.NearFade(LayerReach(visibleLayers | hiddenLayers, HighQuality()) * screenSize);
    // A partly covered flare shows both sets: at vis 0.25 and f 1 the hidden layers have weight
    // 0.75 and the visible ones 0.25. The hidden layers go first, while screenSize is still
    // without the boost.
    if (vis < 1.0f && !AddLayers(r, hiddenLayers, hiddenSecond, (1.0f - vis) * f))
        return false;
    // The core disc is not weighted by the visibility. Its row has the depth test on, so the scene
    // covers it pixel by pixel.
    if (visibleLayers & LayerCoreDisc) {
        const DColor c = Scaled((visibleSecond & LayerCoreDisc) ? colorB : color, f);
        const float h = 5.0f * screenSize;
        if (!r.AddFlareQuad(8, screen.x, screen.y, h, h, EfxARGB(c), screen.z, rhw))
            return false;
    }
    if (vis > 0.0f) {
        // This changes the record itself, so a second call without a new Project would apply the
        // boost twice.
        screenSize *= sizeBoost;
        if (!AddLayers(r, visibleLayers, visibleSecond, f * vis))
            return false;
    }
    return true;
}

bool DEfxFlare::AddLayers(DEfxRenderer& r, uint32_t mask, uint32_t second, float weight) const
{
    DColor c1 = color, c2 = colorB;
    // Weights of 1 and more leave the colours as they are, so layers are dimmed here but not
    // brightened.
    if (weight < 1.0f) {
        c1 = Scaled(c1, weight);
        c2 = Scaled(c2, weight);
    }
    const bool hq = HighQuality();
    // A layer missing from the mask counts as done, so false from here means that a batch could
    // not take the quad.
    auto emit = [&](uint32_t bit) { return !(mask & bit) || AddLayer(r, bit, (second & bit) ? c2 : c1, hq); };
    for (uint32_t bit : kOrderBefore)
        if (!emit(bit))
            return false;
    if (hq)
        for (uint32_t bit : kOrderStreaks)
            if (!emit(bit))
                return false;
    for (uint32_t bit : kOrderAfter)
        if (!emit(bit))
            return false;
    return true;
}

bool DEfxFlare::AddLayer(DEfxRenderer& r, uint32_t bit, const DColor& c, bool hq) const
{
    const float x = screen.x, y = screen.y, z = screen.z;
    auto quad = [&](int row, float factor, const DColor& colour) {
        // AddFlareQuad still applies the texture's crop: row 9 with factor 40 at screen size 1
        // asks for 40 pixels and ends at 27.2 each way.
        const float h = factor * screenSize;
        return r.AddFlareQuad(row, x, y, h, h, EfxARGB(colour), z, rhw);
    };
    switch (bit) {
    case 0x40:
        return quad(9, 50, {c.r, 0, 0, 0}); // the red channel alone
    case 0x80:
        return hq ? quad(11, 120, c) : quad(9, 40, c);
    case 0x100:
        return hq ? quad(12, 120, c) : quad(10, 40, c);
    case 0x800: { // the turned streak
        // Init has put both the turn and the streak's 0.07 height into streakCorners, so they go
        // straight to AddFlareCorners; the crop in AddFlareQuad would flatten them a second time.
        const float k = 190.0f * screenSize;
        float corners[4][2];
        for (int i = 0; i < 4; ++i) {
            corners[i][0] = x + r.streakCorners[i][0] * k;
            corners[i][1] = y + r.streakCorners[i][1] * k;
        }
        return r.AddFlareCorners(7, corners, EfxARGB(c), z, rhw);
    }
    case LayerRing: {
        // Ring and reflections keep their size on screen whatever the flare's distance;
        // reflectionFactor lets a small flare show as dimmer ones instead. With the values set in
        // Init, the ring is 250 x 0.22 = 55 pixels each way at uiScale 1.
        const DColor& rc = r.ringReflectionColour;
        const DColor ring = {rc.r * c.r * reflectionFactor, rc.g * c.g * reflectionFactor,
                             rc.b * c.b * reflectionFactor, rc.a * c.a};
        const float h = space->uiScale * r.reflectionSize * r.ringReflectionSize;
        return r.AddFlareQuad(13, x, y, h, h, EfxARGB(ring), z, rhw);
    }
    case LayerReflections: {
        const float cx = float(space->viewport.X) + float(space->viewport.Width) * 0.5f;
        const float cy = float(space->viewport.Y) + float(space->viewport.Height) * 0.5f;
        for (const Reflection& l : kReflections) {
            // The table holds colours as bytes, so the division by 255 brings them to the 0..1
            // range of DColor.
            const float k = reflectionFactor / 255.0f;
            const DColor rc = {float(l.r) * c.r * k, float(l.g) * c.g * k, float(l.b) * c.b * k, c.a};
            const float h = space->uiScale * r.reflectionSize * l.s;
            if (!r.AddFlareQuad(l.row, l.t * x + (1.0f - l.t) * cx, l.t * y + (1.0f - l.t) * cy, h, h, EfxARGB(rc), z,
                                rhw))
                return false;
        }
        return true;
    }
    default:
        // A bit that is not in the table adds nothing and is no failure.
        for (const PlainLayer& l : kPlainLayers)
            if (l.bit == bit)
                return quad(l.row, l.factor, c);
        return true;
    }
}

// =============================================================================================
// The renderer's flare steps: projection, probes, visibility, quads.

void DEfxRenderer::SwitchOcclusionOff()
{
    // The switch holds until the next Init. ResolveFlares can call this in the middle of its
    // second loop, so the surface is unlocked and the marks are cleared for the whole list; flares
    // still to come then take the unprobed path in Resolve.
    occlusionOff = true;
    if (pointProbes)
        pointProbes->Unlock();
    probePixels = nullptr;
    for (DEfxFlare* f = flares.first; f; f = f->next) {
        f->probePending = false;
        f->probeIndex = -1;
    }
}

bool DEfxRenderer::ResolveFlares()
{
    const bool hq = HighQuality();
    // The point batch is borrowed for the probes. It is emptied here, and Render empties it again
    // before the real quads are added, or the probe points would be drawn as flares.
    EmptyBatches(&flareBatches[RowPoints], 1);
    int probes = 0;
    for (DEfxFlare* f = flares.first; f; f = f->next) {
        f->Project(*this);
        if (occlusionOff || (f->flags & DEfxFlare::NoProbe) || f->code == 0 || !(f->screenSize > 0.04f))
            continue;
        if (hq && (f->flags & DEfxFlare::AreaProbe)) {
            // AreaTest clips its box to the viewport, so this also serves flares that are partly
            // off screen; a point probe needs the full code 7.
            f->probePending = true;
        } else if (f->code == 7) {
            // The same rounding is used in DrawPointProbes, so the pixel that is read back is the
            // one the point was drawn to.
            if (!AddFlarePoint(std::floor(f->screen.x), std::floor(f->screen.y), f->screen.z, f->rhw, ProbeColour))
                return false;
            // The index doubles as the probe's column in the read-back surface.
            f->probeIndex = probes++;
        }
    }
    probePixels = nullptr;
    if (probes > 0 && !DrawPointProbes(probes))
        SwitchOcclusionOff(); // this device cannot show us its pixels: no probes from now on

    for (DEfxFlare* f = flares.first; f; f = f->next) {
        float area = -1.0f;
        if (f->probePending && f->code != 0) {
            area = AreaTest(*f);
            if (area < 0.0f)
                SwitchOcclusionOff();
        }
        f->Resolve(*this, f->probeIndex >= 0 ? ProbeResult(*f) : -1.0f, area);
    }
    // The surface stays locked during the loop because ProbeResult reads from it. The pointer is
    // valid just as long as the lock, so both end together.
    if (pointProbes)
        pointProbes->Unlock();
    probePixels = nullptr;
    return true;
}

float DEfxRenderer::ProbeResult(const DEfxFlare& f) const
{
    if (!probePixels || f.probeIndex < 0)
        return -1.0f;
    // The pixel still holds the probe colour if the point passed the depth test, and the scene's
    // own colour if something lay in front. The probes all lie in the first row, so the offset
    // needs no pitch.
    if (pointProbes->is32Bit) {
        uint32_t pixel;
        std::memcpy(&pixel, probePixels + size_t(f.probeIndex) * 4, 4);
        return (pixel & 0xFFFFFFu) == (probeColour & 0xFFFFFFu) ? 1.0f : 0.0f;
    }
    uint16_t pixel;
    std::memcpy(&pixel, probePixels + size_t(f.probeIndex) * 2, 2);
    return pixel == uint16_t(probeColour) ? 1.0f : 0.0f;
}

namespace {

// The first pixel of a locked read-back surface as the back buffer stores it: the low 24 bits
// of a 32-bit pixel, the 16 bits of another.
uint32_t StoredPixel(const uint8_t* p, bool is32Bit)
{
    if (is32Bit) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v & 0xFFFFFFu;
    }
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

PGfxSurface* DEfxRenderer::ProbeTarget() const
{
    // The surface being drawn into: the back buffer, or a face of the reflection cube while the
    // scene is mirrored into it (probing the back buffer then would read the wrong picture,
    // and mark it drawn into).
    PGfxSurface* target = space->device ? space->device->GetRenderTarget() : nullptr;
    // GetRenderTarget adds a reference, which is given back at once. The returned pointer is
    // borrowed, and callers must not release it.
    if (target)
        target->Release(); // the device holds it while it is the target
    return target;
}

// Draws a single point and reads it back to learn how the target stores ProbeColour. ProbeResult
// compares stored pixels exactly, and a 16-bit target rounds the colour.
bool DEfxRenderer::MeasureProbeColour()
{
    PGfxDevice* device = space->device;
    PGfxSurface* target = ProbeTarget();
    if (!target || !pointProbes->Reserve(1, 2))
        return false;
    const int previous = space->monitor;
    // From here on there is no early return until dithering and the monitor have been put back.
    if (previous != 0)
        space->SetMonitor(0);
    // Dithering would vary the stored value with the pixel's position, and an exact comparison
    // would fail.
    device->SetRenderState(PGFX_RS_DITHERENABLE, 0);
    space->SetDepth(false, false);
    space->DisableStage(0);
    space->SetBlendMode(0);
    device->SetVertexShader(ScreenFvf);
    const DEfxScreenVertex point = {0.0f, 0.0f, 0.0f, 1.0f, ProbeColour, 0.0f, 0.0f};
    device->DrawPrimitiveUP(PGFX_PT_POINTLIST, 1, &point, sizeof point);
    space->FlushScene();
    const PGfxRect rect = {0, 0, 1, 1};
    const PGfxPoint at = {0, 0};
    bool ok = device->CopyRects(target, &rect, 1, pointProbes->surface, &at);
    uint32_t stored = 0, argb = 0;
    if (ok) {
        const uint8_t* p = pointProbes->Lock(nullptr);
        ok = p && PGfxPixels::ToArgb(pointProbes->format, p, &argb, 1);
        if (ok)
            stored = StoredPixel(p, pointProbes->is32Bit);
        pointProbes->Unlock();
    }
    device->SetRenderState(PGFX_RS_DITHERENABLE, 1);
    if (previous != 0)
        space->SetMonitor(previous);
    // The colour must come back as drawn (within what a 16-bit buffer keeps of it); a device
    // that gives something else does not draw what it is given.
    auto near = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) <= 8; };
    const uint32_t want = ProbeColour;
    // A stored value of 0 is refused because DrawPointProbes takes 0 to mean that nothing has been
    // measured yet.
    if (!ok || !near((argb >> 16) & 255, (want >> 16) & 255) || !near((argb >> 8) & 255, (want >> 8) & 255) ||
        !near(argb & 255, want & 255) || stored == 0)
        return false;
    probeColour = stored;
    return true;
}

bool DEfxRenderer::DrawPointProbes(int probes)
{
    if (probeColour == 0 && !MeasureProbeColour())
        return false;
    PGfxDevice* device = space->device;
    device->SetRenderState(PGFX_RS_DITHERENABLE, 0);
    // The test is on so that covered points leave the scene's pixel in place; writing is off so
    // that the probes do not hide what is drawn later.
    space->SetDepth(true, false);
    space->DisableStage(0);
    space->SetBlendMode(0);
    DrawBatch(flareBatches[RowPoints], PGFX_PT_POINTLIST, 1);
    space->FlushScene();
    device->SetRenderState(PGFX_RS_DITHERENABLE, 1);
    space->SetDepth(false, false);
    PGfxSurface* target = ProbeTarget();
    if (!target || !pointProbes->Reserve(probes, 2))
        return false;
    // ResolveFlares gave out the indices 0 to probes - 1 without gaps, so the loop below fills
    // each entry and old contents need no clearing.
    m_rects.resize(size_t(probes));
    m_points.resize(size_t(probes));
    for (DEfxFlare* f = flares.first; f; f = f->next) {
        if (f->probeIndex < 0)
            continue;
        const int32_t x = int32_t(std::floor(f->screen.x)), y = int32_t(std::floor(f->screen.y));
        m_rects[size_t(f->probeIndex)] = {x, y, x + 1, y + 1};
        m_points[size_t(f->probeIndex)] = {f->probeIndex, 0};
    }
    if (!device->CopyRects(target, m_rects.data(), uint32_t(probes), pointProbes->surface, m_points.data()))
        return false;
    // The lock is kept on purpose for ProbeResult; ResolveFlares or SwitchOcclusionOff ends it.
    probePixels = pointProbes->Lock(&m_probePitch);
    return probePixels != nullptr;
}

float DEfxRenderer::AreaTest(DEfxFlare& f)
{
    PGfxDevice* device = space->device;
    // The box is odd, so the flare's pixel is its middle, and a little wider than the disc: screen
    // size 2 gives 3 + 2 x 10 = 23 pixels for a disc 20 wide.
    const int n = 3 + 2 * int(5.0f * f.screenSize);
    const int32_t cx = int32_t(std::floor(f.screen.x)), cy = int32_t(std::floor(f.screen.y));
    const PGfxViewport& vp = space->viewport;
    const int32_t left = std::max(cx - n / 2, int32_t(vp.X));
    const int32_t top = std::max(cy - n / 2, int32_t(vp.Y));
    const int32_t right = std::min(cx - n / 2 + n, int32_t(vp.X + vp.Width));
    const int32_t bottom = std::min(cy - n / 2 + n, int32_t(vp.Y + vp.Height));
    // A box wholly outside the viewport means a hidden flare. It must not return -1, which would
    // switch the probes off for good.
    if (right <= left || bottom <= top)
        return 0.0f;
    DTexture* disc = Texture(0);
    PGfxSurface* target = ProbeTarget();
    if (!disc || !target || !areaProbes[0]->Reserve(n, n) || !areaProbes[1]->Reserve(n, n))
        return -1.0f;

    // The core disc in white with blend 8 turns every pixel it reaches into its inverse.
    const float h = 5.0f * f.screenSize;
    const float x = f.screen.x, y = f.screen.y, z = f.screen.z;
    DEfxScreenVertex tris[6];
    PutQuad<DEfxScreenVertex>(tris, {x - h, y - h, z, f.rhw, 0xFFFFFFFFu, 0, 0}, {x + h, y - h, z, f.rhw, 0xFFFFFFFFu, 1, 0},
                              {x - h, y + h, z, f.rhw, 0xFFFFFFFFu, 0, 1}, {x + h, y + h, z, f.rhw, 0xFFFFFFFFu, 1, 1});
    disc->Bind(0);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_DISABLE);
    device->SetRenderState(PGFX_RS_DITHERENABLE, 0);
    space->SetDepth(true, false);
    // With 8 bits a channel no value equals its own inverse (128 turns into 127), so a reached
    // pixel differs whatever the scene's colour is.
    space->SetBlendMode(8);
    device->SetVertexShader(ScreenFvf);

    const PGfxRect box = {left, top, right, bottom};
    const PGfxRect inSurface = {0, 0, right - left, bottom - top};
    const PGfxPoint origin = {0, 0}, boxAt = {left, top};
    // The box is copied before and after the disc is drawn, then the first copy is put back, so
    // the test leaves no mark in the picture.
    bool ok = device->CopyRects(target, &box, 1, areaProbes[0]->surface, &origin);
    if (ok) {
        device->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 2, tris, sizeof(DEfxScreenVertex));
        space->CountTriangles(2);
        space->FlushScene();
        ok = device->CopyRects(target, &box, 1, areaProbes[1]->surface, &origin) &&
             device->CopyRects(areaProbes[0]->surface, &inSurface, 1, target, &boxAt);
    }
    space->SetBlendMode(0);
    space->SetDepth(false, false);
    device->SetRenderState(PGFX_RS_DITHERENABLE, 1);
    if (!ok)
        return -1.0f;

    int pitchA = 0, pitchB = 0;
    const uint8_t* a = areaProbes[0]->Lock(&pitchA);
    const uint8_t* b = areaProbes[1]->Lock(&pitchB);
    int differing = 0;
    if (a && b) {
        // Each surface has a pitch of its own, so the rows are stepped separately.
        const bool wide = areaProbes[0]->is32Bit;
        const size_t bytes = wide ? 4 : 2;
        for (int32_t y = 0; y < bottom - top; ++y)
            for (int32_t x = 0; x < right - left; ++x)
                if (StoredPixel(a + size_t(y) * size_t(pitchA) + size_t(x) * bytes, wide) !=
                    StoredPixel(b + size_t(y) * size_t(pitchB) + size_t(x) * bytes, wide))
                    ++differing;
    }
    areaProbes[0]->Unlock();
    areaProbes[1]->Unlock();
    if (!a || !b)
        return -1.0f;
    // The count is measured against a full disc of diameter n - 2, and a share of 0.4 or less
    // counts as hidden. For n = 23 the area is about 346; 277 changed pixels are a share of 0.8
    // and give about 0.67. A disc half cut off by the screen edge gets at most about 0.17.
    const float inner = float(n - 2) * float(n - 2) * 3.14159265f / 4.0f;
    return std::clamp((float(differing) / inner - 0.4f) * 1.6666666f, 0.0f, 1.0f);
}

bool DEfxRenderer::AddFlareQuads()
{
    for (DEfxFlare* f = flares.first; f; f = f->next)
        if (!f->AddQuads(*this))
            return false;
    return true;
}
