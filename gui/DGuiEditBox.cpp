/*
 * Shows one line of upper-case text in a box and, when writable, lets the user type into it. The
 * glyphs go into the window's text layer under the component's id and stay there between frames,
 * while background, border and pointer are batches made in Build and drawn in Render. SetText and
 * Insert set dirty; the next Build removes the old glyphs and lays out new ones. Build also steps
 * the type-out and fade animations, and heldBack keeps the text off the layer until a type-out is
 * started. OnMessage reports clicks and edits through Notify.
 */
#include "gui/DGuiEditBox.h"

#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/TextValues.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "gui/DTextLayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// One row, size and scale, for each font size the FontSize keyword accepts, 0 to 6: size 6 gives
// 40 at scale 1.3.
const DGuiEditBox::SizeRow DGuiEditBox::SizeTable[7] = {{11, 1.0f}, {11, 1.0f}, {19, 1.0f}, {15, 1.0f},
                                                        {24, 1.0f}, {13, 1.0f}, {40, 1.3f}};

DGuiEditBox::SizeRow DGuiEditBox::SizeOf(int32_t fontSize)
{
    if (fontSize >= 0 && fontSize <= 6)
        return SizeTable[fontSize];
    return {float(fontSize), 1.0f};
}

// Hide takes the glyphs out of the window's layer, which would otherwise keep them under this id.
DGuiEditBox::~DGuiEditBox() { Hide(); }

bool DGuiEditBox::Init(const char* n, const DGuiComponentDef& d, const DGuiEditBoxDef& b)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    box = b;
    // The animators write through pointers into this object's own fields, so a copy must get its
    // own, as Clone does by running Init again.
    typeOut = DAnimValue(&typedCount);
    typeOut.speed = 70.0f;
    typeOut.mode = DAnimValue::Stop;
    fade = DAnimValue(&fadeValue);
    fade.max = 1.0f;
    fade.speed = 1.0f;
    fade.mode = DAnimValue::Stop;
    typedCount = fadeValue = 0.0f;
    std::strcpy(m_text, " ");
    kind = GuiKindEditBox;
    return true;
}

namespace {
// The box keywords; false for a word that is none of them (failed set when a value is bad).
bool BoxKeyword(DFile* file, const char* w, DGuiEditBoxDef& b, std::string& text, bool& hasText, bool& failed)
{
    auto bad = [&] {
        failed = true;
        return GuiFail(file, "bad value of %s", w);
    };
    int v = 0;
    char tok[TokenSize];
    if (strcasecmp(w, "Writable") == 0) {
        b.readOnly = 0;
    } else if (strcasecmp(w, "Font") == 0) {
        if (!ReadInt(file, &v))
            return bad();
        b.font = v;
    } else if (strcasecmp(w, "FontSize") == 0) {
        if (!ReadInt(file, &v))
            return bad();
        if (v < 0 || v > 6) {
            LogPrint("ERROR : Bad fonstise %d. (Max %d)", v, 6);
            failed = true;
            return GuiFail(file, "font size %d outside 0..6", v);
        }
        b.fontSize = v;
    } else if (strcasecmp(w, "HorAlign") == 0) {
        if (!ReadHAlign(file, &v))
            return bad();
        b.hAlign = v;
    } else if (strcasecmp(w, "VerAlign") == 0) {
        // The value is read only to step over it; Build sets the text at half height whatever it
        // says.
        if (!ReadToken(file, tok))
            return bad();
    } else if (strcasecmp(w, "TextColor") == 0) {
        if (!GuiReadColor(file, &b.textColor))
            return failed = true, false;
    } else if (strcasecmp(w, "Border") == 0) {
        if (!GuiReadColor(file, &b.borderColor))
            return failed = true, false;
        b.hasBorder = 1;
    } else if (strcasecmp(w, "BackGround") == 0) {
        if (!GuiReadColor(file, &b.backgroundColor))
            return failed = true, false;
        b.hasBackground = 1;
    } else if (strcasecmp(w, "ClickSnd") == 0) {
        if (!ReadInt(file, &b.clickSound))
            return bad();
    } else if (strcasecmp(w, "Spacing") == 0) {
        if (!ReadFloat(file, &b.spacing))
            return bad();
    } else if (strcasecmp(w, "CharSpacing") == 0) {
        if (!ReadFloat(file, &b.charSpacing))
            return bad();
    } else if (strcasecmp(w, "Text") == 0) {
        if (!ReadQuotedString(file, tok))
            return bad();
        text = TextList::Lookup(tok);
        // Load calls SetText only when the keyword was there; otherwise the single space from Init
        // stays.
        hasText = true;
    } else if (strcasecmp(w, "Points") == 0) {
        if (!ReadFloat(file, &b.tipX) || !ReadFloat(file, &b.tipY))
            return bad();
        b.hasPointer = 1;
    } else if (strcasecmp(w, "OnMouseEfx") == 0) {
        if (!ReadInt(file, &b.mouseEffect))
            return bad();
    } else {
        return false;
    }
    return true;
}
} // namespace

DGuiEditBox* DGuiEditBox::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    DGuiEditBoxDef b;
    std::string text;
    bool hasText = false;
    if (!ReadKindWords(file, def, manager, "EDITBOX", [&](const char* w, bool& failed) {
            return BoxKeyword(file, w, b, text, hasText, failed);
        }))
        return nullptr;
    auto* e = new DGuiEditBox(manager);
    if (!e->Init(name, def, b)) {
        delete e;
        return nullptr;
    }
    if (hasText)
        e->SetText(text.c_str());
    return e;
}

DGuiEditBox* DGuiEditBox::LoadFile(DGuiManager* manager, const char* name)
{
    if (!g_FileSystem || !name)
        return nullptr;
    char path[300];
    std::snprintf(path, sizeof path, "gui\\%s.editbox", name);
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    return file ? Load(manager, name, file.get()) : nullptr;
}

// ---- text -----------------------------------------------------------------------------------

void DGuiEditBox::SetText(const char* text)
{
    if (!text || std::strcmp(text, m_text) == 0)
        return;
    char upper[MaxText + 1];
    std::snprintf(upper, sizeof upper, "%s", text);
    ToUpperString(upper);
    // Compared again after the change to upper case: with HELLO shown, setting Hello stops here.
    // Otherwise a caller that sets the same text each frame would restart the type-out each time.
    if (std::strcmp(upper, m_text) == 0)
        return;
    std::strcpy(m_text, upper);
    dirty = true;
    cursor = 0;
    typeOut.max = float(std::strlen(m_text));
    if (!heldBack)
        StartTypeOut();
}

// Copies as much as fits and returns the full size with its terminator, 6 for HELLO, whether or
// not it fitted. A null buffer just asks for the size.
int DGuiEditBox::GetText(char* buffer, size_t size) const
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", m_text);
    return int(std::strlen(m_text)) + 1;
}

void DGuiEditBox::SetNumber(int value)
{
    char t[32];
    std::snprintf(t, sizeof t, "%d", value);
    SetText(t);
}

void DGuiEditBox::SetFloat(float value)
{
    char t[64];
    std::snprintf(t, sizeof t, "%.2f", double(value));
    SetText(t);
}

// Reads a number at the front and ignores what follows, so 12 KM gives 12; out stays untouched
// when there is none.
bool DGuiEditBox::GetInt(int* out) const { return std::sscanf(m_text, "%d", out) == 1; }
bool DGuiEditBox::GetFloat(float* out) const { return std::sscanf(m_text, "%f", out) == 1; }

void DGuiEditBox::SetWritable(bool writable)
{
    if (writable) {
        box.readOnly = 0;
        editing = 1;
        cursor = int32_t(std::strlen(m_text));
        if (cursor > MaxText - 1)
            cursor = MaxText - 1;
    } else {
        box.readOnly = 1;
        editing = 0;
    }
}

float DGuiEditBox::TextExtentRange(const char* first, const char* end)
{
    if (!first || !manager)
        return 0.0f;
    const SizeRow s = SizeOf(box.fontSize);
    size_t n = 0;
    for (const char* p = first; *p && (!end || p < end); ++p)
        ++n;
    // One gap for every character here, the last included; PrefixExtent leaves the last gap out.
    // With 4 characters and a charSpacing of 2 that is 8 against 6.
    return manager->TextWidthRange(box.font, int(s.size), first, end, nullptr, s.scale) + box.charSpacing * float(n);
}

float DGuiEditBox::PrefixExtent(const char* text, size_t length)
{
    if (!text || length == 0 || !manager)
        return 0.0f;
    const SizeRow s = SizeOf(box.fontSize);
    return manager->TextWidthRange(box.font, int(s.size), text, text + length, nullptr, s.scale) +
           box.charSpacing * float(length - 1);
}

// Where the pen starts, from the box's left edge. The extent holds both margins, so the text
// itself is the extent less two margins: centred, it sits in the middle of the box; right-
// aligned, it ends one margin from the right edge, just inside the clip.
float DGuiEditBox::AlignedStart(float width, float extent) const
{
    // Example: width 200, spacing 5 and text 90 wide make an extent of 100. Centred, the pen
    // starts at 55 and the text ends at 145; right-aligned, it runs from 105 to 195.
    if (box.hAlign == 1)
        return (width - extent) / 2.0f + box.spacing;
    if (box.hAlign == 2)
        return width - extent + box.spacing;
    return box.spacing;
}

float DGuiEditBox::TextExtent()
{
    const size_t n = std::strlen(m_text);
    return (n ? PrefixExtent(m_text, n) : 0.0f) + 2.0f * box.spacing;
}

void DGuiEditBox::StartTypeOut()
{
    if (box.typeOutMode != 1)
        return;
    typedCount = 0.0f;
    typeOut.state = DAnimValue::Rising;
    typingOut = 1;
    dirty = true;
    heldBack = 0;
}

void DGuiEditBox::StartTypeOutHeld()
{
    // StartTypeOut clears heldBack, so the flag is set after it.
    StartTypeOut();
    heldBack = 1;
}

// The fade value is taken from full opacity in Build: rising to 0.25 it leaves an alpha of 0.75.
void DGuiEditBox::Fade(bool out) { fade.state = out ? DAnimValue::Rising : DAnimValue::Falling; }

void DGuiEditBox::ResetFade()
{
    fadeValue = 0.0f;
    fade.state = DAnimValue::Idle;
}

void DGuiEditBox::RemoveGlyphs()
{
    // Only the window's current layer: a layer the window has moved away from was deleted
    // with its glyphs.
    if (drawnLayer && drawnLayer == Layer())
        drawnLayer->RemoveByKey(id);
}

// ---- slots ----------------------------------------------------------------------------------

void DGuiEditBox::Show()
{
    if (!shown)
        dirty = true;
    blinkValue = 2.0f;
    DGuiComponent::Show();
}

void DGuiEditBox::Hide()
{
    DGuiComponent::Hide();
    RemoveGlyphs();
    drawnLayer = nullptr; // drawn again into whatever layer the window has when shown
}

// Copies the definitions and the text; the cursor, fade and editing state start fresh, and a
// type-out may run anew from SetText.
DGuiComponent* DGuiEditBox::Clone()
{
    auto* e = new DGuiEditBox(manager);
    if (!e->Init(name, def, box)) {
        delete e;
        return nullptr;
    }
    e->SetText(m_text);
    return e;
}

bool DGuiEditBox::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    DTextLayer* layer = Layer();
    // Marked before the base Build can return, so a layer change seen while nothing is built still
    // leads to a fresh layout later.
    if (layer != drawnLayer) {
        drawnLayer = layer;
        dirty = true;
    }
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    typeOut.Update(dt);
    fade.Update(dt);
    typingOut = typeOut.state != DAnimValue::Idle ? 1 : 0;
    DColor f = def.filter;
    f.a = 1.0f - fadeValue;
    SetFilter(f);
    if (heldBack)
        RemoveGlyphs();
    if (blink) {
        if (blinkValue <= 1.0f)
            RemoveGlyphs();
        else
            dirty = true;
    }
    const float X = ox + def.x, Y = oy + def.y;
    const float w = float(def.w), h = float(def.h);
    const SizeRow sr = SizeOf(box.fontSize);
    const DColor textColour = FinalColor(box.textColor);
    float c = box.spacing;
    // A box slid shut to no width (or past it: a name drawn back behind its panel) shows
    // nothing at all, neither its text nor its background.
    if (def.w <= 0 || def.h <= 0) {
        RemoveGlyphs();
        if (!typingOut)
            dirty = false;
        return true;
    }
    if (layer && dirty && !heldBack) {
        // The old glyphs go first, or the text would stand in the layer twice. The key is what
        // RemoveGlyphs finds them by later.
        layer->RemoveByKey(id);
        layer->ResetStyle();
        layer->key = id;
        layer->font = box.font;
        layer->size = sr.size;
        layer->scale = sr.scale;
        layer->colour = textColour;
        layer->flags = uint32_t(box.hAlign) | 4u;
        // The layer's clip holds edges, not sizes, hence X plus Width. A clip that is passed in
        // replaces the box's own rectangle and is not intersected with it.
        if (clip) {
            layer->clip[0] = float(clip->X);
            layer->clip[1] = float(clip->Y);
            layer->clip[2] = float(clip->X + clip->Width);
            layer->clip[3] = float(clip->Y + clip->Height);
        } else {
            layer->clip[0] = X + box.spacing;
            layer->clip[1] = Y;
            layer->clip[2] = X + w - box.spacing + 1.0f;
            layer->clip[3] = Y + h;
        }
        textExtent = TextExtent();
        c = AlignedStart(w, textExtent);
        layer->x = X + c;
        layer->y = Y + std::floor(h / 2.0f);
        size_t n = std::strlen(m_text);
        // A typed count of 3.6 in HELLO rounds to 4: HELL is laid out, with a block 5 pixels wide
        // right after it.
        if (typingOut && box.typeOutMode == 1) {
            const size_t k = size_t(std::round(typedCount));
            n = k < n ? k : n;
            const float left = X + c + PrefixExtent(m_text, n);
            DrawRect(left, Y, left + 5.0f, Y + sr.size, textColour, nullptr, true);
        }
        for (size_t i = 0; i < n; ++i) {
            layer->DrawChar(uint8_t(m_text[i]));
            layer->x += box.charSpacing;
        }
    } else {
        textExtent = textExtent ? textExtent : TextExtent();
        c = AlignedStart(w, textExtent);
    }
    if (!box.readOnly && layer) {
        // The layer may hold another text's style and the branch above may not have run, so the
        // font is set again before the text is measured for the caret.
        layer->font = box.font;
        layer->size = sr.size;
        layer->scale = sr.scale;
        const float cx = X + c + box.spacing + layer->TextWidthRange(m_text, m_text + cursor);
        DrawVLine(cx, Y + (h - sr.size) / 2.0f, sr.size, textColour, textColour);
    }
    if (box.hasBackground)
        DrawCutRect(X, Y, w, h, false, false, false, false, 6.0f * Scale(), FinalColor(box.backgroundColor), nullptr);
    if (box.hasBorder)
        DrawFrame(X, Y, X + w - 1.0f, Y + h - 1.0f, FinalColor(box.borderColor));
    if (box.hasPointer) {
        const float tx = X + box.tipX, ty = Y + box.tipY;
        const DColor bc = FinalColor(box.borderColor);
        // The pointer has the whole left or right edge as its base; a tip between the two edges
        // draws none. The corners are ordered so that both triangles wind the same way.
        if (tx < X)
            DrawTriangle(X, Y + h - 1.0f, X, Y, tx, ty, bc);
        else if (tx > X + w - 1.0f)
            DrawTriangle(tx, ty, X + w - 1.0f, Y, X + w - 1.0f, Y + h - 1.0f, bc);
    }
    // While typing, dirty stays set so that each Build lays out more characters. The Build that
    // finds the animation idle still has it set, draws the whole text without the block and only
    // then clears it.
    if (!typingOut)
        dirty = false;
    return true;
}

bool DGuiEditBox::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    DrawBatches(clip);
    return true;
}

bool DGuiEditBox::OnMessage(float x, float y, uint32_t msg, bool dbl)
{
    if (!DGuiComponent::OnMessage(x, y, msg, dbl)) {
        // Editing is not ended by a message the base refuses; just the cursor returns to the
        // start.
        if (editing)
            cursor = 0;
        return false;
    }
    const uint32_t low = msg & 0xFFFFu;
    if (low == GuiMsgLeftDown || low == GuiMsgRightDown) {
        const uint32_t event = low == GuiMsgLeftDown ? (dbl ? 2001u : 2000u) : (dbl ? 2003u : 2002u);
        bool taken = Notify(102, event);
        if (!box.readOnly && Layer()) {
            editing = 1;
            // Notify stands first, so that it is called even when the click was already taken.
            taken = Notify(102, 2004) || taken;
        }
        return taken;
    }
    if (low == GuiMsgChar && editing) {
        const int ch = int(msg >> 16);
        if (ch == 8) {
            const size_t n = std::strlen(m_text);
            if (cursor > 0 && size_t(cursor) <= n) {
                // Moves the tail with its terminator one place left: ABCD with the cursor at 2
                // moves 3 bytes and becomes ACD, cursor 1.
                std::memmove(m_text + cursor - 1, m_text + cursor, n - size_t(cursor) + 1);
                --cursor;
                Invalidate();
            }
            return false;
        }
        if (ch == 13 || ch == 27) {
            cursor = 0;
            Notify(102, 2005);
            return true;
        }
        if (ch == 35 || ch == 36 || ch == 37 || ch == 39 || ch == 46)
            return false;
        if (Insert(ch)) {
            Notify(102, 2006);
            return true;
        }
        return false;
    }
    if (msg == GuiMsgEnter || msg == GuiMsgLeave)
        return true;
    return false;
}

bool DGuiEditBox::Insert(int c)
{
    dirty = true;
    if (box.readOnly || !editing)
        return false;
    DTextLayer* layer = Layer();
    // Measures the text before the new character. With a width of 100 and spacing 5 input is
    // accepted up to a text 90 wide, so the last one may reach past the margin.
    if (layer && layer->TextWidth(m_text) > float(def.w) - 2.0f * box.spacing)
        return false;
    const size_t n = std::strlen(m_text);
    if (n >= size_t(MaxText - 1))
        return false;
    char ch = char(c);
    ToUpperChar(&ch);
    if (cursor < 0)
        cursor = 0;
    if (size_t(cursor) >= n) {
        m_text[n] = ch;
        m_text[n + 1] = 0;
    } else {
        // Inside the text a character is overwritten, not pushed along: X typed at 1 turns ABCD
        // into AXCD. The length stays the same.
        m_text[cursor] = ch;
    }
    if (cursor < MaxText - 1)
        ++cursor;
    return true;
}
