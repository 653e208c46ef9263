/*
 * Shows text and boxes on a timeline and animates them. Print, PutChar and DrawBox write their
 * quads at once but with colour 0, and queue a command that owns the glyph. Frame releases
 * commands as their delays run out: a glyph gets its colour and moves to the visible list, or a
 * queued removal is carried out. It then fades and pulses the visible glyphs by rewriting their
 * vertex colours, and draws the boxes followed by the fonts. Records are recycled through two free
 * lists, and Init must come before anything is printed.
 */
#include "gui/DTextOverlay.h"

#include "engine/DSpace.h"
#include "engine/DVertexBuffer.h"

#include <cmath>

namespace {
// Works for both the command queue and the visible glyphs. The item must not be in a list already,
// as its links are overwritten.
template <class L, class T>
void Append(L& list, T* item)
{
    item->prev = list.last;
    item->next = nullptr;
    if (list.last)
        list.last->next = item;
    else
        list.first = item;
    list.last = item;
    ++list.count;
}

// Clears the item's links, so a loop that unlinks while walking has to save next beforehand.
template <class L, class T>
void Unlink(L& list, T* item)
{
    if (item->prev)
        item->prev->next = item->next;
    else
        list.first = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        list.last = item->prev;
    item->prev = item->next = nullptr;
    --list.count;
}

// A record matches (key, first, last) by its key and id; key -10000 matches every record
// whose own key is not negative.
bool Matches(int32_t ownKey, int32_t ownId, int32_t key, int32_t first, int32_t last)
{
    // The id range is ignored here, and records with a negative key survive such a sweep; they go
    // only when their own key is named.
    if (key == -10000)
        return ownKey >= 0;
    return ownKey == key && first <= ownId && ownId <= last;
}
} // namespace

DTextOverlay::~DTextOverlay()
{
    FreeAll();
    delete boxBuffer;
    boxBuffer = nullptr;
    for (DFontSlot& f : fonts)
        f.Free();
    fontCount = 0;
}

bool DTextOverlay::Init(DSpace* s)
{
    space = s;
    delete boxBuffer;
    boxBuffer = DVertexBuffer::Create(s, BoxGrowStep, DFontSlot::VertexFormat, DFontSlot::VertexSize, true);
    if (!boxBuffer)
        return false;
    boxBuffer->writeOnly = false;
    // -1 marks an empty list of free quads, which is what a newly made buffer needs.
    boxFreeHead = -1;
    for (DFontSlot& f : fonts)
        f.freeHead = -1;
    queueTimer = 0.0f;
    ResetStyle();
    pulseValue = 1.0f;
    return true;
}

bool DTextOverlay::AddFont(const char* textureName)
{
    return DFontSlot::AddTo(fonts, fontCount, space, textureName);
}

bool DTextOverlay::ResetStyle()
{
    key = id = 0;
    delay = 0.0f;
    x = y = 0.0f;
    flags = 0;
    font = 0;
    size = 0.0f;
    colour = {0, 0, 0, 0};
    flashTime = pulseDelay = pulseTime = fadeTime = 0.0f;
    scale = 1.0f;
    pulseRate = 1;
    clip[0] = clip[1] = 0.0f;
    clip[2] = 1024.0f;
    clip[3] = 768.0f;
    return true;
}

void DTextOverlay::Frame(float dt)
{
    // 1. Release what is due: the delays add up along the queue.
    if (queue.first) {
        queueTimer -= dt;
        // The timer runs below zero and each released delay is added back, so overshoot carries on
        // to the next command. With delays 0.5 and 0.2 and steps of 0.3, the second step reaches
        // -0.6 and releases the first command, leaving -0.1; the third reaches -0.4 and releases
        // the second.
        while (queue.first && queueTimer + queue.first->delay <= 0.0f) {
            Command* c = queue.first;
            // Unlinked before Release, which resets the record and links it into the free list.
            Unlink(queue, c);
            queueTimer += c->delay;
            Release(c);
        }
        // Without this, leftover negative time would make the next text printed appear too early.
        if (!queue.first)
            queueTimer = 0.0f;
    }
    // 2. The pulse clock: a saw tooth from 1 to 0.
    pulseValue -= 1.4f * dt;
    // One sweep takes about 0.71 s (1 / 1.4). All glyphs share this value, so those with the same
    // rate pulse in step.
    if (pulseValue < 0.0f)
        pulseValue = 1.0f;
    // 3. Fading and pulsing glyphs.
    for (Glyph* g = visible.first; g;) {
        // Saved because FreeGlyph below reuses the record's next link.
        Glyph* next = g->next;
        if (g->state == 1) {
            g->fadeLeft -= dt;
            if (g->fadeLeft <= 0.0f) {
                Unlink(visible, g);
                FreeGlyph(g);
            } else {
                DColor c = g->colour;
                // Scales from the stored colour, which is never changed: 0.5 s left of 2 s at
                // alpha 0.8 gives 0.2. fadeTotal is above zero here because state 1 is set only
                // for glyphs with fade time.
                c.a = g->fadeLeft / g->fadeTotal * g->colour.a;
                ApplyColour(g, c);
            }
        } else if (g->pulseDelay > 0.0f) {
            // Counted only for visible glyphs, so the wait starts when the glyph appears and not
            // when it is printed.
            g->pulseDelay -= dt;
        } else if (g->pulseTime > 0.0f) {
            DColor c = g->colour;
            // Alpha swings between half and full: value 0.75 at rate 2 gives 1.5 mod 1.001 =
            // 0.499, so (0.499 + 1) / 2 is about 0.75 of the alpha. The divisor is slightly over 1
            // so that value 1 at rate 1 stays at the top and does not wrap to 0.
            c.a = (std::fmod(pulseValue * g->pulseRate, 1.001f) + 1.0f) * g->colour.a * 0.5f;
            ApplyColour(g, c);
            g->pulseTime -= dt;
        }
        g = next;
    }
    // Placed after the timing, so delays and fades advance even without a device.
    if (!space || !space->device)
        return;
    DFontSlot::BeginText(space);
    // Boxes are drawn before the fonts, so text lies on top of them. They use no texture, hence
    // the disabled stage, and BeginText is called again to set up the text drawing.
    if (boxBuffer && boxBuffer->count > 0 && boxBuffer->Select()) {
        space->DisableStage(0);
        const uint32_t triangles = uint32_t(boxBuffer->count) / 3;
        if (space->device->DrawPrimitive(PGFX_PT_TRIANGLELIST, 0, triangles))
            space->CountTriangles(triangles);
        DFontSlot::BeginText(space);
    }
    for (int i = 0; i < fontCount; ++i)
        fonts[i].Draw(space);
    DFontSlot::EndText(space);
}

// ---- records ----------------------------------------------------------------------------------

DTextOverlay::Glyph* DTextOverlay::NewGlyph()
{
    Glyph* g = m_freeGlyphs;
    if (g)
        m_freeGlyphs = g->next;
    else
        g = new Glyph();
    *g = Glyph();
    return g;
}

DTextOverlay::Command* DTextOverlay::NewCommand(int type)
{
    Command* c = m_freeCommands;
    if (c)
        m_freeCommands = c->next;
    else
        c = new Command();
    *c = Command();
    // Takes key, id and delay from the current style, so later style changes do not affect what is
    // already queued.
    c->key = key;
    c->id = id;
    c->delay = delay;
    c->type = type;
    return c;
}

DVertexBuffer* DTextOverlay::BufferOf(const Glyph* g)
{
    // MaxFonts, one past the last font slot, marks a box.
    if (g->font == MaxFonts)
        return boxBuffer;
    return g->font >= 0 && g->font < fontCount ? fonts[g->font].buffer : nullptr;
}

int32_t& DTextOverlay::FreeHeadOf(const Glyph* g)
{
    // A throwaway list head for a glyph whose font is not held, reset on each use so that nothing
    // carries over.
    static int32_t none = -1;
    if (g->font == MaxFonts)
        return boxFreeHead;
    if (g->font >= 0 && g->font < fontCount)
        return fonts[g->font].freeHead;
    none = -1;
    return none;
}

void DTextOverlay::FreeGlyph(Glyph* g)
{
    // Needs font and firstVertex, so it runs before the record is reset.
    DFontSlot::FreeQuad(BufferOf(g), FreeHeadOf(g), g->firstVertex);
    *g = Glyph();
    g->next = m_freeGlyphs;
    m_freeGlyphs = g;
}

void DTextOverlay::ApplyColour(Glyph* g, const DColor& c)
{
    // Character codes end at 255, so bit 0x100 can only mean a box, whose low four bits choose the
    // corners to colour: code 0x103 gives mask 3.
    const int mask = (g->code & 0x100) ? (g->code & 15) : 15;
    DFontSlot::ColourQuad(BufferOf(g), g->firstVertex, c.ToARGB(), mask);
}

void DTextOverlay::Release(Command* c)
{
    if (c->type == 1 && c->glyph) {
        Append(visible, c->glyph);
        ApplyColour(c->glyph, c->glyph->colour);
        // The visible list owns the glyph from here on.
        c->glyph = nullptr;
    } else if (c->type == 2) {
        RemoveMatching(c->removeKey, c->removeFirst, c->removeLast);
    }
    *c = Command();
    c->next = m_freeCommands;
    m_freeCommands = c;
}

void DTextOverlay::RemoveMatching(int32_t k, int32_t first, int32_t last)
{
    for (Glyph* g = visible.first; g;) {
        Glyph* next = g->next;
        if (Matches(g->key, g->id, k, first, last)) {
            // A glyph with fade time is only marked, and Frame removes it once the time is used
            // up. Removing it again does not restart the fade.
            if (g->fadeLeft > 0.0f) {
                g->state = 1;
            } else {
                Unlink(visible, g);
                FreeGlyph(g);
            }
        }
        g = next;
    }
}

void DTextOverlay::FreeAll()
{
    while (Command* c = queue.first) {
        Unlink(queue, c);
        // A waiting glyph belongs to its command alone; removal commands hold null, which delete
        // accepts.
        delete c->glyph;
        delete c;
    }
    while (Glyph* g = visible.first) {
        Unlink(visible, g);
        delete g;
    }
    while (Glyph* g = m_freeGlyphs) {
        m_freeGlyphs = g->next;
        delete g;
    }
    while (Command* c = m_freeCommands) {
        m_freeCommands = c->next;
        delete c;
    }
}

// ---- printing ---------------------------------------------------------------------------------

float DTextOverlay::TextWidth(const char* text) const
{
    if (font < 0 || font >= fontCount || !fonts[font].Loaded())
        return 0.0f;
    return fonts[font].MeasureRange(text, nullptr, size, scale);
}

bool DTextOverlay::Print(const char* text)
{
    if (!text)
        return true;
    if (flags & 1)
        x -= TextWidth(text) * 0.5f;
    else if (flags & 2)
        x -= TextWidth(text);
    for (const char* p = text; *p; ++p)
        PutChar(uint8_t(*p));
    return true;
}

bool DTextOverlay::PutChar(int c)
{
    // Only a code out of range is reported as false; a missing font or glyph returns true and
    // queues nothing.
    if (c < 0 || c > 255)
        return false;
    if (font < 0 || font >= fontCount || !fonts[font].Loaded() || fonts[font].Advance(c) == 0)
        return true;
    DFontSlot& slot = fonts[font];
    const float uiScale = space ? space->uiScale : 1.0f;
    DGlyphQuad q;
    // Done once for the character and its flash copies, because it moves the pen; the copies share
    // the quad and so cover the character exactly.
    const bool inside = slot.Layout(c, x, y, size, scale, flags, clip, q);
    auto makeGlyph = [&](const DColor& colour, float fade) -> Glyph* {
        void* v = nullptr;
        const int32_t first = slot.TakeQuad(&v);
        if (first < 0)
            return nullptr;
        Glyph* g = NewGlyph();
        g->key = key;
        g->id = id;
        g->code = c;
        g->font = font;
        g->colour = colour;
        g->pulseDelay = pulseDelay;
        g->pulseTime = pulseTime;
        g->pulseRate = float(pulseRate);
        g->fadeTotal = g->fadeLeft = fade;
        for (int i = 0; i < 4; ++i)
            g->clip[i] = clip[i];
        g->quad = q;
        g->firstVertex = first;
        DGlyphQuad off = q;
        // A character outside the clip rectangle is still queued, off screen with zero width, so
        // its delay keeps its share of the timeline.
        if (!inside)
            off.left = off.right = -1000.0f / uiScale;
        DFontSlot::WriteQuad(v, off, uiScale, 0);
        return g;
    };
    Glyph* g = makeGlyph(colour, fadeTime);
    if (!g)
        return true;
    Command* cmd = NewCommand(1);
    cmd->glyph = g;
    Append(queue, cmd);
    // Two white copies follow with no delay of their own, so the same Frame releases them right
    // after the character, and they fade away over flashTime.
    if (flashTime > 0.0f)
        for (int i = 0; i < 2; ++i) {
            Glyph* copy = makeGlyph(DColor{1, 1, 1, 1}, flashTime);
            if (!copy)
                break;
            copy->pulseTime = copy->pulseDelay = 0.0f;
            copy->state = 1; // fades out from the moment it shows
            Command* fc = NewCommand(1);
            fc->delay = 0.0f;
            fc->glyph = copy;
            Append(queue, fc);
        }
    return true;
}

bool DTextOverlay::DrawBox(float x0, float y0, float x1, float y1, int cornerMask)
{
    void* v = nullptr;
    const int32_t first = DFontSlot::TakeQuad(boxBuffer, boxFreeHead, &v);
    if (first < 0)
        return true;
    const float uiScale = space ? space->uiScale : 1.0f;
    Glyph* g = NewGlyph();
    g->key = key;
    g->id = id;
    // The corner mask travels in the code field for ApplyColour to read when the box is released
    // and whenever it fades or pulses.
    g->code = 0x100 | (cornerMask & 0xFF);
    g->font = MaxFonts;
    g->colour = colour;
    g->pulseDelay = pulseDelay;
    g->pulseTime = pulseTime;
    g->pulseRate = float(pulseRate);
    g->fadeTotal = g->fadeLeft = fadeTime;
    for (int i = 0; i < 4; ++i)
        g->clip[i] = clip[i];
    g->quad.left = x0;
    g->quad.top = y0;
    g->quad.right = x1;
    g->quad.bottom = y1;
    g->firstVertex = first;
    DFontSlot::WriteQuad(v, g->quad, uiScale, 0);
    Command* cmd = NewCommand(1);
    cmd->glyph = g;
    Append(queue, cmd);
    return true;
}

bool DTextOverlay::Remove(int32_t k, int32_t first, int32_t last, bool now)
{
    // A queued removal waits its turn with the current delay, so it affects what was queued before
    // it and not what comes after.
    if (!now) {
        Command* c = NewCommand(2);
        c->removeKey = k;
        c->removeFirst = first;
        c->removeLast = last;
        Append(queue, c);
        return true;
    }
    for (Command* c = queue.first; c;) {
        Command* next = c->next;
        if (Matches(c->key, c->id, k, first, last)) {
            if (c->type == 2) {
                // A removal already queued under this key is hastened, not dropped, as it may name
                // glyphs with other keys.
                c->delay = 0.0f;
            } else {
                Unlink(queue, c);
                // The glyph has not been shown yet, so this command is its only owner and its quad
                // must be given back here.
                if (c->glyph)
                    FreeGlyph(c->glyph);
                c->glyph = nullptr;
                *c = Command();
                c->next = m_freeCommands;
                m_freeCommands = c;
            }
        }
        c = next;
    }
    RemoveMatching(k, first, last);
    // Time already waited is forgotten: the next command in the queue waits its whole delay from
    // now.
    queueTimer = 0.0f;
    return true;
}
