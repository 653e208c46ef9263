#pragma once
// Screen text and flat boxes over everything else, drawn every frame: the application's main
// overlay and its statistics line. Glyph quads live in per-font vertex buffers like those of
// the text layer; boxes in a buffer of their own, drawn first.
//
// What is printed goes into a timed command queue and shows up character by character after
// per-character delays (each command waits its delay after the one before it). Glyphs can
// pulse, fade out when removed, and leave fading white copies behind when they appear;
// groups of glyphs are removed by an owner key and an id range, at once or at a queued
// moment. Records and quads are recycled, so steady printing allocates nothing once the
// buffers have grown.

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
    // Releases the commands that are due, moves the pulse clock on, fades and pulses the
    // glyphs, and draws: the boxes untextured, then every font's glyphs, alpha-blended.
    void Frame(float dt);

    // Aligns the pen by flags 1 (centre) or 2 (right), then PutChar for each byte.
    bool Print(const char* text);
    // Queues one character in the current style; false outside 0..255, true without drawing
    // for a character the font has no glyph for (the pen then stays).
    bool PutChar(int c);
    // Queues a flat box in the style's colour; corner mask bits 1 top-left, 2 top-right, 4
    // bottom-left, 8 bottom-right keep their corner's alpha, the others fade to 0.
    bool DrawBox(float x0, float y0, float x1, float y1, int cornerMask);
    // Glyphs of key with ids first..last (key -10000: every non-negative key): now, the
    // waiting commands of that kind are dropped and the visible glyphs removed (or set
    // fading); otherwise a removal command is queued with the style's delay.
    bool Remove(int32_t key, int32_t first, int32_t last, bool now);
    float TextWidth(const char* text) const;

    struct Glyph {
        Glyph* prev = nullptr;
        Glyph* next = nullptr;
        int32_t key = 0, id = 0, code = 0, font = 0;
        DColor colour = {0, 0, 0, 0};
        float pulseDelay = 0, pulseTime = 0, pulseRate = 1, fadeTotal = 0, fadeLeft = 0;
        float clip[4] = {};
        int32_t state = 0; // 1 fading out
        DGlyphQuad quad;
        int32_t firstVertex = -1;
    };
    struct Command {
        Command* prev = nullptr;
        Command* next = nullptr;
        int32_t key = 0, id = 0;
        float delay = 0;
        int32_t type = 0; // 1 glyph, 2 removal
        Glyph* glyph = nullptr;
        int32_t removeKey = 0, removeFirst = 0, removeLast = 0;
    };
    template <class T>
    struct List {
        T* first = nullptr;
        T* last = nullptr;
        int32_t count = 0;
    };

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
    List<Command> queue;
    List<Glyph> visible;

private:
    Glyph* NewGlyph();
    Command* NewCommand(int type);
    void FreeGlyph(Glyph* g);
    void Release(Command* c);
    void RemoveMatching(int32_t key, int32_t first, int32_t last);
    void ApplyColour(Glyph* g, const DColor& c);
    DVertexBuffer* BufferOf(const Glyph* g);
    int32_t& FreeHeadOf(const Glyph* g);
    void FreeAll();

    Glyph* m_freeGlyphs = nullptr;
    Command* m_freeCommands = nullptr;
};
