#pragma once
// A flare: a screen-space light drawn as a stack of camera-facing quads (glows, discs, stars,
// streaks, rings, lens reflections) at the projected position of a point, sized by its
// distance and faded by an occlusion test against the depth buffer. Its preset (1..13) picks
// the layers it shows while visible and while hidden, and which of them take the second
// colour. Owners (effect instances, fires, suns, gates, lights) write position, size,
// colours, flags, glare and the visible byte every frame; the effect renderer does the rest.
//
// Saved games hold the record as 40 little-endian words (pointer words stored as 0).

#include "engine/DColor.h"
#include "platform/PMath.h"

#include <cstdint>

class DEfxRenderer;
class DSpace;
class DStream;

struct DEfxFlare {
    static constexpr int Words = 40;
    static constexpr int PassCount = 4;

    // Flag bits.
    enum : uint32_t {
        NoProbe = 0x1,        // never probed; without a probe the flare counts as hidden
        HiddenUnprobed = 0x2, // without a probe the flare counts as hidden
        AreaProbe = 0x4,      // the area test (high-quality flares only)
        FixedSize = 0x8,      // size in pixels, not scaled by distance
        AtInfinity = 0x10,    // drawn at the far plane
    };
    // Layer bits with a meaning of their own.
    enum : uint32_t { LayerRing = 0x200, LayerCoreDisc = 0x1000, LayerReflections = 0x2000 };

    // Links the flare at the end of the renderer's list with preset 1 (no second colour),
    // visible, white, reflection strength 1.
    bool Init(DEfxRenderer* renderer);
    // The four layer masks of a preset; other numbers leave them as they are.
    void SetPreset(int preset, bool secondColour);
    // Unlinks, clears and pools the flare.
    void Release();
    bool Save(DStream* stream) const;
    // A pooled record read from a stream and linked into the renderer's list; null (the
    // record back in the pool) on a short read.
    static DEfxFlare* Load(DStream* stream, DEfxRenderer* renderer);

    // The per-pass steps of the renderer.
    void Project(DEfxRenderer& r);
    // Adds the layer quads (or the single point of a tiny flare); the screen size takes the
    // size boost on the way. False when a batch cannot grow.
    bool AddQuads(DEfxRenderer& r);
    // Visibility and glare from the probe results of this pass.
    void Resolve(DEfxRenderer& r, float pointResult, float areaResult);

    DSpace* space = nullptr;
    DEfxRenderer* renderer = nullptr;
    DEfxFlare* prev = nullptr;
    DEfxFlare* next = nullptr;
    uint32_t flags = 0;
    uint32_t visibleLayers = 0, visibleSecond = 0;
    uint32_t hiddenLayers = 0, hiddenSecond = 0;
    uint32_t spare = 0;
    float glare = 0.0f;       // strength of the size boost when the flare comes into view
    bool visible = false;
    PVector3 position = {};
    float size = 0.0f;        // world size (pixels with FixedSize)
    DColor color = {};
    DColor colorB = {};
    float reflectionStrength = 0.0f;
    // Per frame.
    PVector3 screen = {};     // pixels and depth
    float rhw = 0.0f;
    int32_t code = 0;         // projection bits (7: fully on screen), 0 not drawn
    float screenSize = 0.0f;
    float reflectionFactor = 0.0f;
    float sizeBoost = 1.0f;
    bool probePending = false; // the area test is wanted
    int32_t probeIndex = -1;   // the point probe, or -1
    float visibility = 0.0f;
    float glarePerPass[PassCount] = {};

private:
    bool AddLayers(DEfxRenderer& r, uint32_t mask, uint32_t second, float weight) const;
    bool AddLayer(DEfxRenderer& r, uint32_t bit, const DColor& c, bool highQuality) const;
};
