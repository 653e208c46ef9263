/*
 * Draws a gauge bar whose look depends on a style number, with read-only edit boxes for a title
 * and a number in the styles that have them. Load reads the words of a definition and hands them
 * to Init, which creates the boxes or the tile texture for the style. The Set methods only store
 * fractions from 0 to 1 and the number; Build turns them into shapes and text, and Render draws
 * the boxes, the tiles and then the batched shapes. The bar owns its boxes and passes each change
 * of state on to them.
 */
#include "gui/DGuiStatus.h"

#include "engine/DFile.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/TextValues.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
} // namespace

DGuiStatus::~DGuiStatus()
{
    // Hide also reaches the boxes, so it has to run before they are deleted.
    Hide();
    delete titleBox;
    delete numberBox;
    delete tileTexture;
}

// Case is ignored, and a null or unknown name gives 0, the plain horizontal bar, without an error.
int DGuiStatus::StyleCode(const char* n)
{
    static const struct {
        const char* name;
        int code;
    } styles[] = {{"lhor", 0},     {"lhor_num", 1},          {"lhor_title_num", 2}, {"ver", 6},
                  {"ver_txt", 7},  {"hor_texturetiled", 8}, {"hor_lace", 9},       {"hor_triup", 10},
                  {"hor_tridown", 11}};
    if (n)
        for (const auto& s : styles)
            if (strcasecmp(s.name, n) == 0)
                return s.code;
    return 0;
}

// Box positions are relative to the bar, because Build passes the bar's corner as their origin.
// When a box cannot be made, one created earlier stays in its member and goes with the destructor,
// so a caller only has to delete the bar after a false result.
bool DGuiStatus::Init(const char* n, const DGuiComponentDef& d, const DGuiStatusDef& s)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    status = s;
    kind = GuiKindStatus;
    auto box = [&](float x, float y, int w, int h, bool title) -> DGuiEditBox* {
        DGuiComponentDef bd;
        DefaultDef(bd);
        bd.x = x;
        bd.y = y;
        bd.w = w;
        bd.h = h;
        DGuiEditBoxDef b;
        b.readOnly = 1;
        b.font = 0;
        b.fontSize = status.fontSize;
        b.spacing = title ? 3.0f : 0.0f;
        b.hAlign = title ? 0 : 1;
        b.textColor = title ? status.titleColor : status.numColor;
        b.hasBorder = 1;
        b.borderColor = status.borderColor;
        b.hasBackground = status.hasBackground;
        b.backgroundColor = status.backgroundColor;
        if (title) {
            // The title's background is the bar's own at 40 percent brightness: a red of 0.5
            // becomes 0.2, with alpha unchanged.
            b.backgroundColor.r *= 0.4f;
            b.backgroundColor.g *= 0.4f;
            b.backgroundColor.b *= 0.4f;
        }
        auto* e = new DGuiEditBox(manager);
        if (!e->Init(nullptr, bd, b)) {
            delete e;
            return nullptr;
        }
        return e;
    };
    // The number takes the last 30 pixels of the width: in a bar 200 wide it starts at 170.
    if (status.style == 1 && !(numberBox = box(float(def.w - 30), 0, 30, def.h, false)))
        return false;
    // The title gets the upper half and the number the right end of the lower half. The halves are
    // whole pixels, so a height of 21 gives two boxes of 10.
    if (status.style == 2) {
        if (!(titleBox = box(0, 0, def.w, def.h / 2, true)) ||
            !(numberBox = box(float(def.w - 30), float(def.h / 2), 30, def.h / 2, false)))
            return false;
    }
    // The result is not checked: a bar without its texture is still created, and Render then
    // leaves the tiles out.
    if (status.style == 8 && space && status.tileTexture[0])
        tileTexture = DTexture::CreateFromFile(space, status.tileTexture, PGFX_POOL_MANAGED);
    return true;
}

DGuiStatus* DGuiStatus::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    DGuiStatusDef s;
    char v[TokenSize];
    // False with failed unset means that the word is not one of the bar's own; false with failed
    // set means that its values could not be read.
    const bool read = ReadKindWords(file, def, manager, "STATUS", [&](const char* w, bool& failed) {
        bool ok = true, known = true;
        if (strcasecmp(w, "Title") == 0) {
            ok = ReadQuotedString(file, s.title, true, sizeof s.title) || GuiFail(file, "missing title");
        } else if (strcasecmp(w, "Style") == 0) {
            ok = ReadToken(file, v) || GuiFail(file, "missing style");
            s.style = StyleCode(v);
            // Only this style is followed by two numbers and a quoted texture name. They must be
            // consumed here, or they would be taken for the next words.
            if (ok && s.style == 8)
                ok = (ReadFloat(file, &s.tileStep) && ReadFloat(file, &s.tileUnused) &&
                      ReadQuotedString(file, s.tileTexture, true, sizeof s.tileTexture)) ||
                     GuiFail(file, "bad tiled style");
        } else if (strcasecmp(w, "Align") == 0) {
            ok = ReadInt(file, &s.rightAligned) || GuiFail(file, "bad Align");
        } else if (strcasecmp(w, "TitleColor") == 0) {
            ok = GuiReadColor(file, &s.titleColor);
        } else if (strcasecmp(w, "NumColor") == 0) {
            ok = GuiReadColor(file, &s.numColor);
        } else if (strcasecmp(w, "FontSize") == 0) {
            ok = ReadInt(file, &s.fontSize) || GuiFail(file, "bad FontSize");
        } else if (strcasecmp(w, "BackGround") == 0) {
            ok = GuiReadColor(file, &s.backgroundColor);
            s.hasBackground = 1;
        } else if (strcasecmp(w, "Border") == 0) {
            ok = GuiReadColor(file, &s.borderColor);
        } else if (strcasecmp(w, "BarColor") == 0) {
            ok = GuiReadColor(file, &s.barColor);
        } else if (strcasecmp(w, "BarColor2") == 0) {
            ok = GuiReadColor(file, &s.barColor2);
        } else if (strcasecmp(w, "Tiled") == 0) {
            s.solid = 0;
        } else if (strcasecmp(w, "Numeric") == 0) {
            s.numeric = 1;
        } else if (strcasecmp(w, "Colors") == 0) {
            ok = GuiReadColor(file, &s.tileColors[0]) && GuiReadColor(file, &s.tileColors[1]) &&
                 GuiReadColor(file, &s.tileColors[2]);
        } else {
            known = false;
        }
        failed = !ok;
        return known && ok;
    });
    if (!read) {
        return nullptr;
    }
    auto* st = new DGuiStatus(manager);
    if (!st->Init(name, def, s)) {
        GuiFail(file, "the bar's boxes cannot be made");
        delete st;
        return nullptr;
    }
    // The title can only be set after Init, which creates the box that holds it; in styles without
    // that box the call does nothing.
    st->SetTitle(s.title);
    return st;
}

// The percent text keeps the raw value while the bar is clamped: 1.25 fills the bar and reads
// 125%.
void DGuiStatus::SetValues(float v, float s)
{
    percent = v;
    value = Clamp01(v);
    second = Clamp01(s);
}

void DGuiStatus::SetValuesPercent(float v, float s, float p)
{
    value = Clamp01(v);
    second = Clamp01(s);
    percent = Clamp01(p);
}

// The number appears only when the definition has Numeric; otherwise the box goes on showing
// percent, which this call leaves alone.
void DGuiStatus::SetValueNumber(float v, int n)
{
    value = Clamp01(v);
    number = n;
}

void DGuiStatus::SetTitle(const char* text)
{
    if (titleBox)
        titleBox->SetText(text);
}

// Without a title box the result is an empty string, provided the buffer has room for it.
void DGuiStatus::GetTitle(char* buffer, size_t size) const
{
    if (titleBox)
        titleBox->GetText(buffer, size);
    else if (buffer && size)
        buffer[0] = 0;
}

// Lays out square segments with 2-pixel gaps, in the first colour up to value and in the second up
// to second. With X 0, w 100, h 10, value 0.5 and second 0.8, the ends are 50 and 80. The segment
// from 48 to 58 is split at 50, and the second colour then runs on to 80. The gaps are darker
// shades of their part's colour.
void DGuiStatus::Segments(float X, float Y, float w, float h)
{
    const float end1 = X + w * value, end2 = X + w * second;
    const DColor c = status.barColor, c2 = status.barColor2;
    const DColor gap1 = {c.r * 0.7f, c.g * 0.7f, c.b * 0.7f, c.a};
    const DColor gap2 = {c2.r * 0.9f, c2.g * 0.9f, c2.b * 0.9f, c2.a};
    float x = X;
    bool piece = true; // a segment h long, then a gap 2 long
    // The first part: up to the value, cut there; stops at the first empty piece.
    while (x < end1) {
        const float len = piece ? h : 2.0f;
        const float x2 = std::min(x + len, end1);
        // With a height of 0 a segment has no length and x would never advance, so this ends the
        // loop.
        if (!(x < x2))
            break;
        FillRectChecked(x, Y, x2, Y + h, piece ? c : gap1);
        if (x2 < x + len) {
            // The piece under way at the value is finished in the second colour.
            if (end2 > end1)
                FillRectChecked(x2, Y, std::min(x + len, end2), Y + h, piece ? c2 : gap2);
            // x moves to the piece's full end, not to the cut, so the second part keeps the same
            // rhythm of segments and gaps.
            x += len;
            piece = !piece;
            break;
        }
        x = x2;
        piece = !piece;
    }
    if (end2 <= end1)
        return;
    int empty = 0;
    // Past end2 each piece comes out empty; three of them, or reaching one height beyond the bar,
    // end the loop.
    while (empty < 3 && x < X + w + h) {
        const float len = piece ? h : 2.0f;
        const float x2 = std::min(x + len, end2);
        if (x < x2)
            FillRectChecked(x, Y, x2, Y + h, piece ? c2 : gap2);
        else
            ++empty;
        x += len;
        piece = !piece;
    }
}

bool DGuiStatus::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    const float X = ox + def.x, Y = oy + def.y;
    const float w = float(def.w), h = float(def.h);
    if (titleBox)
        titleBox->Build(X, Y, dt, clip);
    if (numberBox) {
        char t[32];
        if (status.numeric)
            std::snprintf(t, sizeof t, "%d", number);
        else
            std::snprintf(t, sizeof t, "%d%%", int(percent * 100.0f));
        numberBox->SetText(t);
        numberBox->Build(X, Y, dt, clip);
    }
    const DColor bar = FinalColor(status.barColor);
    switch (status.style) {
    case 0:
    case 1:
    case 2:
        if (value == 0.0f && status.solid) {
            // An empty bar draws nothing (a snapped empty rectangle would leave a sliver).
        } else if (status.rightAligned) {
            // This bar grows leftwards from the right edge: w 200 and value 0.25 cover X + 200
            // back to X + 150.
            if (status.solid)
                DrawRect(X + w, Y, X + w - w * value, Y + h, bar, nullptr, true);
        } else if (status.solid) {
            DrawRect(X, Y, X + w * value, Y + h, bar, nullptr, true);
        } else {
            Segments(X, Y, w, h);
        }
        break;
    case 6:
        // Style 6 fills from the top down, while style 7 below rises from the bottom edge: with h
        // 100 and value 0.3 it reaches up to Y + 70.
        if (value != 0.0f)
            DrawRect(X, Y, X + w, Y + h * value, bar, nullptr, true);
        break;
    case 7:
        if (value != 0.0f)
            DrawLace(X, Y + h, X + w, Y + h - h * value, bar);
        break;
    case 9:
    case 10:
        if (value != 0.0f)
            DrawVizBar(X, Y, X + w * value, Y + h, bar, false);
        break;
    // Style 8 adds no shapes here, since Render draws its tiles directly.
    default: break;
    }
    // The frame stops 30 pixels short of the right edge, where the number box begins.
    if (status.style == 2)
        DrawFrame(X, Y + h / 2.0f - 1.0f, X + w - 30.0f, Y + h - 1.0f, FinalColor(status.borderColor));
    dirty = false;
    return true;
}

bool DGuiStatus::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    if (titleBox)
        titleBox->Render(clip);
    if (numberBox)
        numberBox->Render(clip);
    if (status.style == 8 && tileTexture && status.tileStep > 0.0f && space) {
        // The count of tiles is rounded but the filled part is cut down: w 100 and step 10 give 10
        // tiles, and value 0.55 lights 5. Each colour covers a third, here 3 tiles, and the min
        // below gives the tenth tile the last colour instead of an index of 3.
        const int n = int(std::round(float(def.w) / status.tileStep));
        const int filled = int(float(n) * value);
        const int group = n / 3;
        const float s = Scale();
        // The tiles are drawn at once and not batched, so pending GUI draws are flushed first to
        // keep their place underneath. SetGuiStream afterwards makes the device ready for batches
        // again.
        if (manager)
            manager->FlushDraws();
        space->SetBlendMode(1);
        for (int i = 0; i < filled; ++i) {
            // Fewer than three tiles across: every tile takes the first colour.
            const int colourIndex = group > 0 ? std::min(i / group, 2) : 0;
            const float x = (def.x + float(i) * status.tileStep) * s, y = def.y * s;
            tileTexture->SetQuad(x, y, x + float(tileTexture->width), y + float(tileTexture->height),
                                 FinalColor(status.tileColors[colourIndex]).ToARGB(), nullptr, 0, 0, -1, -1, nullptr);
            tileTexture->DrawQuad();
        }
        if (manager)
            manager->SetGuiStream();
    }
    DrawBatches(clip);
    return true;
}

// Passes a call to whichever boxes exist. The overrides below run the base version first and then
// this, so bar and boxes stay in the same state; a new state method needs the same pair of calls.
#define STATUS_FORWARD(call)                                                                                           \
    do {                                                                                                               \
        if (titleBox)                                                                                                  \
            titleBox->call;                                                                                            \
        if (numberBox)                                                                                                 \
            numberBox->call;                                                                                           \
    } while (0)

void DGuiStatus::Show()
{
    DGuiComponent::Show();
    STATUS_FORWARD(Show());
}

void DGuiStatus::Hide()
{
    DGuiComponent::Hide();
    STATUS_FORWARD(Hide());
}

void DGuiStatus::Enable()
{
    DGuiComponent::Enable();
    STATUS_FORWARD(Enable());
}

void DGuiStatus::Disable()
{
    DGuiComponent::Disable();
    STATUS_FORWARD(Disable());
}

void DGuiStatus::SetOverrideColor(const DColor& c)
{
    DGuiComponent::SetOverrideColor(c);
    STATUS_FORWARD(SetOverrideColor(c));
}

void DGuiStatus::UseOverrideColor(bool on)
{
    DGuiComponent::UseOverrideColor(on);
    STATUS_FORWARD(UseOverrideColor(on));
}

// The boxes get the same clip parent as the bar, not the bar itself.
void DGuiStatus::SetClipParent(DGuiComponent* p)
{
    DGuiComponent::SetClipParent(p);
    STATUS_FORWARD(SetClipParent(p));
}

void DGuiStatus::SetHandler(DGuiWindow* w)
{
    DGuiComponent::SetHandler(w);
    STATUS_FORWARD(SetHandler(w));
}

void DGuiStatus::ClearHandler()
{
    DGuiComponent::ClearHandler();
    STATUS_FORWARD(ClearHandler());
}

void DGuiStatus::Invalidate()
{
    DGuiComponent::Invalidate();
    STATUS_FORWARD(Invalidate());
}

#undef STATUS_FORWARD

// The boxes are only marked for rebuilding, not moved. Their positions are relative to the bar,
// and Build adds its new corner; moving them as well would shift them twice, by 20 for a move of
// 10.
bool DGuiStatus::MoveBy(float dx, float dy)
{
    if (!DGuiComponent::MoveBy(dx, dy))
        return false;
    if (titleBox)
        titleBox->dirty = true;
    if (numberBox)
        numberBox->dirty = true;
    return true;
}

// Running Init again gives the copy its own boxes and texture, so each bar can delete what it
// holds. The current values and number are not carried over.
DGuiComponent* DGuiStatus::Clone()
{
    auto* c = new DGuiStatus(manager);
    if (!c->Init(name, def, status)) {
        delete c;
        return nullptr;
    }
    c->SetTitle(status.title);
    return c;
}
