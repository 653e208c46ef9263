#pragma once
// A full-screen overlay: one pre-transformed quad over the whole screen, drawn with a blend
// preset of the renderer, in a colour (or a top-to-bottom gradient of two), optionally
// through a texture, at a level that moves towards a target at a set speed. Scenes use faders
// for fades, tints and overlay pictures; the effect system owns four for screen flashes.
//
// Saved games hold the record as 22 little-endian words (pointer words stored as 0), then the
// texture reference.

#include "engine/DColor.h"

#include <cstdint>

class DSpace;
class DStream;
class DTexture;
class DVertexBuffer;

class DFader {
public:
    static constexpr int Words = 22;
    static constexpr uint32_t Bytes = Words * 4;
    static constexpr float MinLevel = 0.001f; // nothing is drawn below it

    // A fader with its quad built for the renderer's screen: blend preset 1, opaque black,
    // texture rectangle (0, 0, 1, 1), level, target and speed 0. Null when the quad cannot be
    // made.
    static DFader* Create(DSpace* renderer);
    // A fader read from a saved game: the record, then the texture reference (a reference of
    // its own through the texture cache); the quad is built anew and the next draw writes its
    // colours. Null on a short read or when the quad cannot be made.
    static DFader* Load(DStream* stream, DSpace* renderer);
    // Frees the quad; the texture reference stays with whoever set the texture.
    ~DFader();
    DFader(const DFader&) = delete;
    DFader& operator=(const DFader&) = delete;

    bool Save(DStream* stream) const;

    // The part of the texture the quad shows: left u, top v, right u, bottom v.
    void SetTexCoords(float left, float top, float right, float bottom);
    // Moves the level towards the target by dt x speed, stopping at the target.
    void Update(float dt);
    // Draws the quad unless the level (or the colour it gives) is below MinLevel, or the quad
    // is black under a blend that adds it (or takes it away) over a target without alpha.
    void Render();
    // Whether the level and colour are enough for Render to draw (what it leaves out for
    // changing no pixel aside).
    bool Shows() const;
    // Whether the quad Render draws now leaves nothing of what lies beneath it: untextured,
    // and opaque (no blending), of alpha 1 over the screen (preset 1), or white under preset
    // 6, which keeps what lies beneath times one minus the colour; a gradient's second colour
    // too.
    bool Covers() const;

    DSpace* space = nullptr;
    int32_t blendPreset = 0;  // SetBlendMode mode; 1: the level scales alpha, else colour
    int32_t gradient = 0;     // not 0: the bottom edge shows the second colour
    DColor colour = {};
    DColor secondColour = {};
    DTexture* texture = nullptr; // modulated with the colour; null: the colour alone
    float targetLevel = 0.0f;
    float speed = 0.0f;       // level per second
    float level = 0.0f;
    DVertexBuffer* quad = nullptr; // 4 vertices, owned
    float texRect[4] = {};    // left u, top v, right u, bottom v
    uint32_t lastColour = 0;  // ARGB last written into the vertices
    uint32_t lastSecondColour = 0;
    bool coloursStale = false; // loaded: the next draw writes the vertex colours whatever they were

private:
    DFader() = default;
    bool BuildQuad();
    // The colour through the level rule of the blend preset; false when it shows nothing.
    bool Leveled(const DColor& in, DColor* out) const;
    void WriteColour(int vertex, uint32_t argb);
    // Whether the quad in these packed colours (the second for a gradient) would leave every
    // pixel of the current target as it is, so that Render draws nothing.
    bool LeavesTarget(uint32_t argb, uint32_t second) const;
};
