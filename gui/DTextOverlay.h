#pragma once
// Screen text and flat boxes over everything else, drawn every frame: the application's main
// overlay and its statistics line. Glyph quads live in per-font vertex buffers like those of
// the text layer; boxes in a buffer of their own, drawn first.
//
// Here: the overlay, its fonts, the pulse clock and the drawing. Printing with its timed
// command queue comes with the GUI toolkit.

#include "engine/DColor.h"
#include "gui/DFontSlot.h"

#include <cstdint>

class DSpace;
class DVertexBuffer;

class DTextOverlay {
public:
    static constexpr int MaxFonts = 10;
    static constexpr int BoxGrowStep = 300; // vertices

    DTextOverlay() = default;
    // Frees the box buffer and every font (their texture references dropped).
    virtual ~DTextOverlay();
    DTextOverlay(const DTextOverlay&) = delete;
    DTextOverlay& operator=(const DTextOverlay&) = delete;

    // The box buffer (false when it cannot be made), free heads -1, the style reset, pulse 1.
    bool Init(DSpace* space);
    // A font as the text layer loads it; false when it cannot be had or is no font.
    bool AddFont(const char* textureName);
    // The style block to zero; scale 1, pulse rate 1, clip rectangle 0, 0, 1024, 768.
    bool ResetStyle();
    // Moves the pulse clock on and draws: the boxes untextured, then every font's glyphs,
    // alpha-blended.
    void Frame(float dt);

    DSpace* space = nullptr;
    // The style block, written directly by callers.
    int32_t key = 0;
    int32_t id = 0;
    float delay = 0.0f;
    float x = 0.0f, y = 0.0f;
    uint32_t flags = 0;
    int32_t font = 0;
    float size = 0.0f;
    float scale = 1.0f;
    DColor colour = {0, 0, 0, 0};
    float flashTime = 0.0f;
    float pulseDelay = 0.0f;
    float pulseTime = 0.0f;
    int32_t pulseRate = 1;
    float fadeTime = 0.0f;
    float clip[4] = {0, 0, 1024, 768};

    float pulseValue = 1.0f; // saw tooth from 1 down to 0, 1.4 times a second
    int32_t fontCount = 0;
    DFontSlot fonts[MaxFonts];
    DVertexBuffer* boxBuffer = nullptr;
    int32_t boxFreeHead = -1;
    float queueTimer = 0.0f;
};
