#pragma once
// An animated sprite: a camera-facing quad that plays the frames of one or two 4 x 4 animation
// atlases at a position (explosions, ionisation, the looping pulse of an energy bomb). Its
// owner sets the position, size, colour and play time every frame; the effect renderer picks
// the frame and draws it.
//
// Sprite types (DEfxRenderer::NewAnimSprite): 1, 3, 5, 7, 9 explosion A and 2, 4, 6, 8, 10
// explosion B, 32 frames once; 11 the energy bomb, 16 frames looped; 12 nothing (never
// drawn); 13 ionisation, 32 frames once. Frames 0..15 come from the first atlas, 16..31 from
// the second.
//
// Saved games hold the record as 21 little-endian words (pointer words stored as 0), then the
// numbers (0..6) of its two animations as 32-bit integers (-1 for none).

#include "engine/DColor.h"
#include "platform/PMath.h"

#include <cstdint>

class DEfxRenderer;
class DReducedPass;
class DSpace;
class DStream;

struct DEfxAnimSprite {
    static constexpr int Words = 21;
    static constexpr int TypeCount = 13;
    static constexpr float FrameTime = 0.04f; // length per frame at 25 frames per second
    enum Mode : int32_t { Once = 0, Loop = 1, BackAndForth = 2 };

    // Unlinks, clears and pools the sprite.
    void Release();
    bool Save(DStream* stream) const;
    // A pooled record read from a stream, linked into the renderer's list, its animations
    // loaded; null (the record back in the pool) on a short read or an animation number
    // outside 0..6 (or one that cannot be loaded).
    static DEfxAnimSprite* Load(DStream* stream, DEfxRenderer* renderer);

    // The frame a play time shows, or -1 for none.
    int FrameAt(float playTime) const;
    // Adds the sprite's quad for this pass (placed in the reduced layer when one is given);
    // false when a batch cannot grow.
    bool AddQuad(DEfxRenderer& r, const DReducedPass* reduced = nullptr);
    // Whether a sprite's quad in this packed colour is left out: black, added (sprites add
    // their light) to a target that keeps no alpha, where it would change no pixel.
    static bool Blank(const DEfxRenderer& r, uint32_t argb);

    DSpace* space = nullptr;
    DEfxRenderer* renderer = nullptr;
    DEfxAnimSprite* prev = nullptr;
    DEfxAnimSprite* next = nullptr;
    bool visible = false;
    PVector3 position = {};
    float size = 0.0f;
    DColor color = {};
    float framesPerSecond = 0.0f;
    float length = 0.0f;  // seconds: frame count x 0.04
    float time = 0.0f;    // seconds since the start, set by the owner
    bool drawn = false;   // set by the last draw (also when left out for being black)
    int32_t mode = Once;
    int32_t frameCount = 0;
    int32_t firstAnimation = -1;  // animation numbers 0..6 (-1: none)
    int32_t secondAnimation = -1;
    // Drawn in the effect layer's reduced pass (a wide, soft sprite such as the space dust),
    // before the other sprites. Not saved.
    bool reduced = false;
};
