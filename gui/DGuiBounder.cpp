/*
 * Draws decorative frames that hold and scroll other GUI components, and a smaller box that can be
 * drawn as an arrow ribbon. Load reads a definition from a file, Init makes the parts its style
 * needs, and AddChild passes content to the inner container and lays it out again. At run time
 * Build computes geometry, Render submits it, and OnMessage handles the scroll bar before passing
 * the message on to the parts. The dirty flag links these steps: the outline and the picture quads
 * are rebuilt only while it is set, and a running intro keeps it set.
 */
#include "gui/DGuiBounder.h"

#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/TextValues.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiManager.h"
#include "platform/PGfxResource.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// The order is fixed by PrepareQuads: 0 to 3 are the corners (top left, top right, bottom left,
// bottom right), 4 to 7 the top, left, right and bottom edges, and 8 to 10 the header's left,
// middle and right parts.
const char* const PieceNames[DGuiBounder::PieceCount] = {
    "icons\\keretbalfelso", "icons\\keretjobbfelso", "icons\\keretbalalso",   "icons\\keretjobbalso",
    "icons\\keretfelso",    "icons\\keretbal",       "icons\\keretjobb",      "icons\\keretalso",
    "icons\\keretfejlecbal", "icons\\keretfejleckozep", "icons\\keretfejlecjobb"};

// Gives back one reference and clears the pointer, so a second call on the same pointer does
// nothing.
void Drop(DTexture*& t)
{
    if (t)
        t->Release();
    t = nullptr;
}

// Blends all four channels, alpha included. t is not clamped: 0 gives a, 1 gives b, and a value
// outside that range runs past the two colours.
DColor LerpColor(const DColor& a, const DColor& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// How long a frame's own intro lasts when its effect does not reveal its content.
constexpr float IntroSeconds = 0.3f;

// Random dark greys in a 5-6-5 texture: each channel drawn from 0..10 on its own.
void FillNoise(DTexture* texture)
{
    PGfxTexture* t = texture->texture;
    PGfxLockedRect locked = {};
    // Without a texture or a successful lock the picture is left as it was, and there is nothing
    // to unlock.
    if (!t || !t->LockRect(0, locked, nullptr, 0) || !locked.pBits)
        return;
    for (int y = 0; y < int(t->Height()); ++y) {
        // Rows are found through the pitch because a locked surface may pad them beyond width
        // times two bytes.
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < int(t->Width()); ++x) {
            // Scales the random number down with integer division: 32767 * 11 / 32768 gives 10,
            // and 2978 is the last value that gives 0. A result of at most 10 fits the five-bit
            // channels, so the shifts below never overlap.
            const auto channel = [] { return uint16_t(PLookRand() * 11 / 32768); };
            const uint16_t r = channel(), g = channel(), b = channel();
            row[x] = uint16_t(r << 11 | g << 5 | b);
        }
    }
    t->UnlockRect(0);
}
} // namespace

DGuiBounder::DGuiBounder(DGuiManager* m) : DGuiComponent(m) {}

// The title, buttons, container and noise texture were created by this frame and are deleted. The
// pictures came from GetTexture and are only released. This also cleans up after an Init that
// stopped halfway, since the parts made so far are already in their fields.
DGuiBounder::~DGuiBounder()
{
    delete title;
    delete scrollDown;
    delete scrollUp;
    delete inner;
    delete noise;
    Drop(arrowUp);
    Drop(arrowDown);
    Drop(background);
    for (DTexture*& t : pieces)
        Drop(t);
}

// Builds the parts that the style and scroll style ask for. On false the object may be half made,
// and the caller has to delete it, as Load and Clone do.
bool DGuiBounder::Init(const char* n, const DGuiComponentDef& d, const DGuiBounderDef& f)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    frame = f;
    // The container starts from the frame's own definition, but without its slide and parent
    // names, which belong to the frame alone. LayoutContent later replaces its position and size.
    DGuiComponentDef cd = d;
    cd.slideKind = 0;
    cd.parentName.clear();
    cd.clipParentName.clear();
    inner = new DGuiContainer(manager);
    inner->Init("", cd);
    inner->clipper = true;
    inner->def.z = d.z;
    if (frame.scrollStyle == 1) {
        // Makes an 18 by 13 button near the bottom right corner, in the frame's coordinates. With
        // a frame 200 wide the two buttons cover x 155 to 173 and 178 to 196, which leaves a gap
        // of 5.
        auto makeButton = [&](const char* suffix, float x, const char* shape) -> DGuiButton* {
            DGuiComponentDef bd;
            DefaultDef(bd);
            bd.x = x;
            bd.y = float(def.h - 15);
            bd.w = 18;
            bd.h = 13;
            bd.z = def.z + 100.0f;
            DGuiButtonDef b;
            b.states[0].defined = true;
            b.pickShape = manager ? manager->NeedShape(shape, nullptr) : nullptr;
            char bn[300];
            std::snprintf(bn, sizeof bn, "%s%s", name, suffix);
            auto* btn = new DGuiButton(manager);
            if (!btn->Init(bn, bd, b)) {
                delete btn;
                return nullptr;
            }
            btn->stop = true;
            return btn;
        };
        scrollDown = makeButton("_dn", float(def.w - 45), "uparrow");
        scrollUp = makeButton("_up", float(def.w - 22), "downarrow");
        // If just one button was made it stays in its field, and the destructor frees it.
        if (!scrollDown || !scrollUp)
            return false;
        stop = true;
    }
    if (frame.scrollStyle == 2 && space) {
        // Kept, never drawn: every frame of this scroll style holds the renderer's one copy,
        // so the screens built at start-up read each picture once.
        arrowUp = space->GetTexture("icons\\up");
        arrowDown = space->GetTexture("icons\\down");
    }
    // Makes a read-only edit box as the title. The field is set before Init is checked so that the
    // destructor frees a failed one, and SetTitle comes last because it measures the text with the
    // font given here.
    auto makeTitle = [&](float x, float y, int w, int h, int fontSize, int align) -> bool {
        DGuiComponentDef td;
        DefaultDef(td);
        td.x = x;
        td.y = y;
        td.w = w;
        td.h = h;
        DGuiEditBoxDef tb;
        tb.readOnly = 1;
        tb.font = frame.titleFont;
        tb.fontSize = fontSize;
        tb.hAlign = align;
        tb.textColor = frame.titleTextColor;
        tb.spacing = 0.0f;
        if (frame.style == 2) {
            tb.hasBackground = 1;
            tb.backgroundColor = frame.titleBackColor;
        }
        title = new DGuiEditBox(manager);
        if (!title->Init(nullptr, td, tb))
            return false;
        SetTitle(TextList::Lookup(frame.titleKey));
        return true;
    };
    // Styles outside 2 to 5 need no extra parts here, and a title asked for by such a style is not
    // made.
    switch (frame.style) {
    case 2:
        // The width starts at 0 because SetTitle sizes the box to its text and centres it. The
        // height of 13 stays and decides how far the title rises above the frame.
        if (frame.hasTitle && !makeTitle(0, 0, 0, 13, frame.titleFontSize, 1))
            return false;
        outline = std::make_unique<DShapes>();
        if (space && !outline->Init(space))
            return false;
        if (frame.backgroundType == 2 && space) {
            // Kept, never drawn (the grain is the shared background's): dark random greys.
            noise = DTexture::CreateEmpty(space, 32, 32, DTexture::FormatR5G6B5, PGFX_POOL_MANAGED, 0, false);
            if (noise)
                FillNoise(noise);
        }
        break;
    case 3:
    case 4:
        // Style 3 uses all eleven pictures. Style 4 has no header, so it loads the first eight,
        // with a picture of its own for the bottom right corner.
        for (int i = 0; i < (frame.style == 3 ? PieceCount : 8); ++i) {
            const char* pn = (frame.style == 4 && i == 3) ? "icons\\keretjobbalso2" : PieceNames[i];
            pieces[i] = space ? space->GetTexture(pn) : nullptr;
        }
        LayoutContent();
        if (frame.style == 3 && frame.hasTitle && !makeTitle(float(def.w - 160), -15, 150, 18, 3, 2))
            return false;
        break;
    case 5:
        if (frame.hasTitle) {
            // Raises the title by half its font size so that it sits across the top line: a size
            // of 12 gives y = -6. Build leaves a gap in the line at that place.
            const float s = DGuiEditBox::SizeOf(frame.titleFontSize).size;
            if (!makeTitle(20, -s / 2.0f, 150, 18, frame.titleFontSize, 2))
                return false;
        }
        break;
    default: break;
    }
    if (frame.backgroundType == 1 && space)
        background = space->GetTexture("icons\\guibackground");
    return true;
}

// Reads the whole definition before it makes the frame, so the children wait in a local list. Null
// is returned for a bad header, a bad word or failed parts, and in each case the children read so
// far are deleted.
DGuiBounder* DGuiBounder::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    def.z = -500.0f;
    if (!ParseHeader(def, file))
        return nullptr;
    DGuiBounderDef f;
    std::vector<DGuiComponent*> children;
    auto dropChildren = [&] {
        for (DGuiComponent* c : children)
            delete c;
    };
    char v[TokenSize];
    // The handler has to tell two failures apart: an unknown word returns false with failed unset,
    // a known word with a bad value returns false with failed set. Words are compared without
    // regard to case.
    const bool read = ReadKindWords(file, def, manager, "BOUNDER", [&](const char* w, bool& failed) {
        bool ok = true, known = true;
        auto readInt = [&](int32_t& out) { return ReadInt(file, &out) || GuiFail(file, "bad value of %s", w); };
        if (strcasecmp(w, "Border") == 0) {
            ok = GuiReadColor(file, &f.borderColor);
        } else if (strcasecmp(w, "BackGround") == 0 || strcasecmp(w, "TexturedBackGround") == 0 ||
                   strcasecmp(w, "RndTexturedBackGround") == 0) {
            ok = GuiReadColor(file, &f.backgroundColor);
            // Each background word sets the type that Build and Init test: 1 textured, 2 random, 3
            // gradient, 4 plain. There is one field for all of them, so the last such word in the
            // file wins.
            f.backgroundType = strcasecmp(w, "BackGround") == 0 ? 4 : strcasecmp(w, "TexturedBackGround") == 0 ? 1 : 2;
        } else if (strcasecmp(w, "GradientBackGround") == 0) {
            ok = GuiReadColor(file, &f.gradient[0]) && GuiReadColor(file, &f.gradient[1]) &&
                 GuiReadColor(file, &f.gradient[2]);
            f.backgroundType = 3;
        } else if (strcasecmp(w, "ScrollStyle") == 0) {
            ok = readInt(f.scrollStyle) && GuiReadColor(file, &f.scrollColor);
        } else if (strcasecmp(w, "Style") == 0) {
            ok = readInt(f.style);
        } else if (strcasecmp(w, "NoCut") == 0) {
            f.cut = false;
        } else if (strcasecmp(w, "HeadHeight") == 0) {
            ok = readInt(f.headHeight);
        } else if (strcasecmp(w, "Efx") == 0) {
            ok = readInt(f.effect);
        } else if (strcasecmp(w, "SizeFit") == 0) {
            f.sizeFit = true;
        } else if (strcasecmp(w, "Title") == 0) {
            // The values are read strictly in file order, and the chain stops at the first bad
            // one: font, size, alignment, text colour, back colour, quoted text key.
            ok = readInt(f.titleFont) && readInt(f.titleFontSize) && (ReadHAlign(file, &f.titleAlign) || GuiFail(file, "bad title alignment")) &&
                 GuiReadColor(file, &f.titleTextColor) && GuiReadColor(file, &f.titleBackColor) &&
                 (ReadQuotedString(file, f.titleKey, true, sizeof f.titleKey) || GuiFail(file, "missing title text"));
            f.hasTitle = true;
        } else if (strcasecmp(w, "Contains") == 0) {
            // Children until END; one that cannot be read ends the block and is left out.
            int next = 0;
            // A positive result means that v holds another word, here the child's kind, which is
            // followed by its quoted name.
            while ((next = GuiBlockWord(file, v, "BOUNDER Contains")) > 0) {
                char cname[TokenSize] = {};
                ReadQuotedString(file, cname);
                DGuiComponent* c = DGuiComponent::Create(file, v, cname, manager);
                if (!c) {
                    // Skip to the block's END so that the frame's own words follow.
                    while ((next = GuiBlockWord(file, v, "BOUNDER Contains")) > 0) {
                    }
                    break;
                }
                children.push_back(c);
            }
            // Zero stands for a proper END, also when the rest was skipped after an unreadable
            // child. So a bad child costs itself and those after it, while a broken block fails
            // the whole frame.
            ok = next == 0;
        } else {
            known = false;
        }
        failed = !ok;
        return known && ok;
    });
    if (!read) {
        dropChildren();
        return nullptr;
    }
    auto* b = new DGuiBounder(manager);
    // Init must come before the children are added, because it creates the container that takes
    // them.
    if (!b->Init(name, def, f)) {
        GuiFail(file, "the frame's parts cannot be made");
        // The children are not in the frame yet, so deleting b would not reach them.
        dropChildren();
        delete b;
        return nullptr;
    }
    b->kind = GuiKindBounder;
    for (DGuiComponent* c : children)
        b->AddChild(c);
    // Effect 2 colours the children directly, so this has to follow the loop that adds them.
    // Children added later do not get this colour.
    if (f.effect == 2)
        for (DGuiComponent* c : b->inner->children)
            c->SetOverrideColor(DGuiManager::colors[1]);
    // Effects 3 and 4 run on the container, as its effects 1 and 2. While the container's intro
    // lasts, Build keeps the frame's own intro going too.
    if (f.effect == 3 || f.effect == 4) {
        b->inner->revealColor = DGuiManager::colors[2];
        b->inner->SetEfx(f.effect == 3 ? 1 : 2);
    }
    return b;
}

// Reads the frame from its own file under gui. Null means no file system, no name, no such file or
// a definition that Load rejects.
DGuiBounder* DGuiBounder::LoadFile(DGuiManager* manager, const char* name)
{
    if (!g_FileSystem || !name)
        return nullptr;
    char path[300];
    std::snprintf(path, sizeof path, "gui\\%s.frame", name);
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    return file ? Load(manager, name, file.get()) : nullptr;
}

// ---- content ------------------------------------------------------------------------------------

DGuiComponent* DGuiBounder::FindChild(const char* n) const { return inner ? inner->FindChild(n) : nullptr; }

// Lays the content out again after each child, which also scrolls back to the top. A null child is
// ignored.
void DGuiBounder::AddChild(DGuiComponent* c)
{
    if (!inner || !c)
        return;
    inner->AddChild(c);
    LayoutContent();
}

// Measures the content, places the container inside the style's borders and decides whether a
// scroll bar is needed. Measure must come first, since contentH is compared below.
void DGuiBounder::LayoutContent()
{
    if (!inner)
        return;
    inner->Measure();
    inner->SetScroll(0.0f, 0.0f);
    // Default borders are 10 at each side, 15 above and 25 below: a 200 by 100 frame gets a 180 by
    // 60 content area at 10, 15.
    float x = 10, y = 15, w = float(def.w - 20), h = float(def.h - 40);
    switch (frame.style) {
    case 0: x = 5, y = 5, w = float(def.w - 10), h = float(def.h - 10); break;
    case 1:
        // The content starts 5 below the head: with a head of 20 in a frame 100 high, y is 25 and
        // the height 70.
        x = 5, y = float(frame.headHeight + 5), w = float(def.w - 10), h = float(def.h - frame.headHeight - 10);
        break;
    case 4:
    case 5: x = 0, y = 0, w = float(def.w), h = float(def.h); break;
    default: break;
    }
    // Gives up 10 units of width for the bar. In a style 3 frame 200 wide the content then ends at
    // 180, clear of the bar that BuildScrollBar draws from 185 to 195.
    if (frame.scrollStyle != 0 && inner->def.h < inner->contentH) {
        w -= 10.0f;
        scrollBarNeeded = true;
    } else {
        scrollBarNeeded = false;
    }
    inner->MoveTo(x, y);
    inner->SetSize(int32_t(w), int32_t(h));
    if (frame.sizeFit)
        FitToContent();
}

// Grows or shrinks the frame round its content. Only styles 0 and 1 change the frame's own size:
// for style 0 the added 10 is the 5 that LayoutContent leaves on each side.
void DGuiBounder::FitToContent()
{
    if (!inner)
        return;
    inner->FitToContent();
    if (frame.style == 0)
        SetSize(inner->contentW + 10, inner->contentH + 10);
    else if (frame.style == 1)
        SetSize(inner->contentW + 10, inner->contentH + frame.headHeight + 15);
}

// Without a title box this does nothing. Styles 2 and 5 shrink the box to its text, because Build
// draws the tab or the gap in the top line to fit it.
void DGuiBounder::SetTitle(const char* text)
{
    if (!title)
        return;
    title->SetText(text);
    if (frame.style == 2 || frame.style == 5)
        title->SetSize(int32_t(title->TextExtent()), title->def.h);
    if (frame.style == 2)
        title->MoveTo(float(def.w - title->def.w) / 2.0f, float(5 - title->def.h));
    Invalidate();
}

// ---- drawing ------------------------------------------------------------------------------------

void DGuiBounder::PrepareQuads(float X, float Y, const PGfxViewport* clip, bool header)
{
    // Computes the picture quads in scaled pixels and keeps them. Build calls this only while the
    // frame is dirty and otherwise copies the quads kept from before, so whatever changes
    // position, size or colour has to mark the frame dirty.
    const float s = Scale();
    const float w = float(def.w), h = float(def.h);
    PGfxViewport c;
    // The clip area is scaled like the quads, so that both are in the same units.
    if (clip)
        c = {uint32_t(float(clip->X) * s), uint32_t(float(clip->Y) * s), uint32_t(float(clip->Width) * s),
             uint32_t(float(clip->Height) * s), 0, 1};
    const uint32_t colour = FinalColor(DGuiManager::colors[1]).ToARGB();
    // A missing picture counts as 0 by 0, so the edges beside it stretch into its place.
    auto size = [&](int i, float& tw, float& th) {
        tw = pieces[i] ? float(pieces[i]->width) : 0.0f;
        th = pieces[i] ? float(pieces[i]->height) : 0.0f;
    };
    float tlw, tlh, trw, trh, blw, blh, brw, brh, topw, toph, lw, lh, rw, rh, bw, bh;
    size(0, tlw, tlh);
    size(1, trw, trh);
    size(2, blw, blh);
    size(3, brw, brh);
    size(4, topw, toph);
    size(5, lw, lh);
    size(6, rw, rh);
    size(7, bw, bh);
    // Same order as the pieces. Corners keep their picture's size and edges stretch between them:
    // with a width of 200 and bottom corners 16 wide, the bottom edge runs from X + 16 to X + 184.
    const float rects[8][4] = {{X, Y, X + tlw, Y + tlh},
                               {X + w - trw, Y, X + w, Y + trh},
                               {X, Y + h - blh, X + blw, Y + h},
                               {X + w - brw, Y + h - brh, X + w, Y + h},
                               {X + tlw, Y, X + w - tlw, Y + toph},
                               {X, Y + trh, X + lw, Y + h - blh},
                               {X + w - rw, Y + trh, X + w, Y + h - brh},
                               {X + blw, Y + h - bh, X + w - brw, Y + h}};
    for (int i = 0; i < 8; ++i)
        quadVisible[i] = pieces[i] && FillImageQuad(quads[i], pieces[i], rects[i][0] * s, rects[i][1] * s,
                                                     rects[i][2] * s, rects[i][3] * s, colour, clip ? &c : nullptr, false);
    // Cleared before the header test, so that a frame without a header draws none of these three.
    for (int i = 8; i < PieceCount; ++i)
        quadVisible[i] = false;
    if (!header)
        return;
    float hlw, hlh, hmw, hmh, hrw, hrh;
    size(8, hlw, hlh);
    size(9, hmw, hmh);
    size(10, hrw, hrh);
    // All three header parts end 32 below the frame's top and take their height from the left one:
    // a height of 40 starts them 8 above the frame.
    const float top = Y + 32.0f - hlh, bottom = Y + 32.0f;
    // The middle part stretches between the other two, and the right one sticks out by 5. With w =
    // 200, a left part of 30 and a right part of 40, they cover 0 to 30, 30 to 165 and 165 to 205.
    const float hr[3][2] = {{X, X + hlw}, {X + hlw, X + w - hrw + 5.0f}, {X + w - hrw + 5.0f, X + w + 5.0f}};
    for (int i = 0; i < 3; ++i)
        quadVisible[8 + i] = pieces[8 + i] && FillImageQuad(quads[8 + i], pieces[8 + i], hr[i][0] * s, top * s,
                                                              hr[i][1] * s, bottom * s, colour, clip ? &c : nullptr, false);
}

// Draws the bar for scroll style 2 in frame styles 2 to 4, and stores the thumb's rectangle, which
// OnMessage tests clicks and drags against.
void DGuiBounder::BuildScrollBar(float X, float Y)
{
    if (frame.scrollStyle != 2 || !inner || (frame.style != 2 && frame.style != 3 && frame.style != 4))
        return;
    // The lower limit of 1 keeps empty content from causing a division by zero.
    const float ch = float(inner->def.h), contentH = float(std::max(1, inner->contentH));
    const DColor c = FinalColor(frame.scrollColor);
    if (scrollBarNeeded) {
        // The thumb takes the same share of the track as the visible part takes of the content.
        // With 200 visible of 400 it is 100 long, and at scrollY = 100 it starts 50 below the
        // track's top.
        thumbLength = inner->contentH > inner->def.h ? ch * ch / contentH : ch;
        thumb[0] = X + float(def.w) - 15.0f;
        thumb[2] = X + float(def.w) - 5.0f;
        thumb[1] = Y + inner->def.y + ch / contentH * inner->scrollY;
        thumb[3] = thumb[1] + thumbLength;
        DrawRect(thumb[0], thumb[1], thumb[2], thumb[3], c, nullptr, true);
    } else if (frame.style == 3) {
        // With nothing to scroll the full track is filled. The stored thumb is left alone, and
        // OnMessage starts no drag while scrollBarNeeded is false.
        DrawRect(X + float(def.w) - 15.0f, Y + inner->def.y, X + float(def.w) - 5.0f, Y + inner->def.y + ch, c, nullptr,
                 true);
    } else {
        DrawRect(X + float(def.w) - 15.0f, Y + 24.0f, X + float(def.w) - 5.0f, Y + float(def.h) - 5.0f, c, nullptr, true);
    }
}

// Computes this frame's geometry and that of its parts at the given offset. Title and container
// get the frame's corner as their origin, because their positions are relative to it.
bool DGuiBounder::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    if (intro) {
        introTime += dt;
        // The intro ends once its own time is up and the container has finished revealing,
        // whichever comes later.
        const bool revealing = inner && inner->intro;
        if (!revealing && introTime >= IntroSeconds)
            intro = false;
    }
    const float X = ox + def.x, Y = oy + def.y;
    const float x1 = X + float(def.w) - 1.0f, y1 = Y + float(def.h) - 1.0f;
    const float h = float(def.h);
    switch (frame.style) {
    case 0:
        if (frame.backgroundType != 0)
            DrawRect(X, Y, x1, y1, FinalColor(frame.backgroundColor), frame.backgroundType == 1 ? background : nullptr,
                     true);
        DrawFrame(X, Y, x1, y1, FinalColor(frame.borderColor));
        break;
    case 2: {
        if (title)
            title->Build(X + 5.0f, Y, dt, clip);
        const float tw = title ? float(title->def.w) : 0.0f;
        // Centres the tab, whose base is 10 wider than the title. With w = 200 and a title of 60,
        // sx is 69.5 and the base runs to 139.5, while the text, moved right by 5, covers 75 to
        // 135.
        const float sx = (x1 - X - tw) / 2.0f;
        DTexture* tex = frame.backgroundType == 1 ? background : nullptr;
        const DColor bg = FinalColor(frame.backgroundColor);
        // The fill is made of bands 10 high with slanted ends: top, tab and bottom, with a
        // rectangle between top and bottom. The arcs further down round off the slants.
        DrawTrapezoid(X, Y + 10.0f, X + 10.0f, Y, x1 - 10.0f, x1, tex, bg);
        if (title)
            DrawTrapezoid(X + sx, Y, X + sx + 10.0f, Y - 10.0f, X + sx + tw, X + sx + tw + 10.0f, tex, bg);
        DrawTrapezoid(X, y1 - 10.0f, X + 10.0f, y1, x1 - 10.0f, x1, tex, bg);
        if (frame.backgroundType == 1 || frame.backgroundType == 4) {
            DrawRect(X, Y + 10.0f, x1, y1 - 10.0f, bg, tex, true);
        } else {
            // Types 0, 2 and 3 come here. The rectangle leaves out 10 at the top and bottom, so
            // its colours are taken at those distances: with h = 100 the blends are read at 0.1
            // and 0.9 instead of 0 and 1.
            const DColor* g = frame.gradient;
            DrawGradientRect(X, Y + 10.0f, x1, y1 - 10.0f, FinalColor(LerpColor(g[0], g[1], 10.0f / h)),
                             FinalColor(LerpColor(g[0], g[1], (h - 10.0f) / h)),
                             FinalColor(LerpColor(g[1], g[2], 10.0f / h)),
                             FinalColor(LerpColor(g[1], g[2], (h - 10.0f) / h)), true);
        }
        // The path is kept between calls and redone only when something changed. It has to be
        // cleared first, or the new outline would be added to the old one.
        if (dirty && outline) {
            DShapes& o = *outline;
            o.Clear();
            o.colour = DColors::White;
            // The arcs fill the crescents between the bands' 45-degree ends and the round
            // outline with the bands' colour and texture.
            o.MoveTo(X, Y + 10.0f);
            o.FillArcTo(X + 10.0f, Y, X + 10.0f, Y + 10.0f, 5, bg, tex);
            if (title) {
                o.LineTo(X + sx, Y);
                o.FillArcTo(X + sx + 10.0f, Y - 10.0f, X + sx + 10.0f, Y, 5, bg, tex);
                o.LineTo(X + sx + tw, Y - 10.0f);
                o.FillArcTo(X + sx + tw + 10.0f, Y, X + sx + tw, Y, 5, bg, tex);
            }
            o.LineTo(x1 - 10.0f, Y);
            o.FillArcTo(x1, Y + 10.0f, x1 - 10.0f, Y + 10.0f, 5, bg, tex);
            o.LineTo(x1, y1 - 10.0f);
            o.FillArcTo(x1 - 10.0f, y1, x1 - 10.0f, y1 - 10.0f, 5, bg, tex);
            o.LineTo(X + 10.0f, y1);
            o.FillArcTo(X, y1 - 10.0f, X + 10.0f, y1 - 10.0f, 5, bg, tex);
            // Returns to the starting point, so that the outline closes on the left side.
            o.LineTo(X, Y + 10.0f);
            o.Build(0.0f, 0.0f, 1.0f, FinalColor(frame.borderColor));
        }
        BuildScrollBar(X, Y);
        if (inner)
            inner->Build(X, Y, dt, clip);
        break;
    }
    case 3:
    case 4: {
        const bool header = frame.style == 3;
        const DColor bg = FinalColor(frame.backgroundColor);
        DTexture* tex = frame.backgroundType == 1 ? background : nullptr;
        if (header) {
            // The fill is split so that the bottom strip can have a cut corner: with h = 100 the
            // rectangle ends at 83 and the strip starts at 83.5.
            DrawRect(X + 1.0f, Y, X + float(def.w) - 2.0f, Y + h - 17.0f, bg, tex, true);
            DrawCutRect(X, Y + h - 16.5f, float(def.w) - 2.0f, 16.0f, false, false, true, false, 20.0f, bg, tex);
        } else {
            DrawRect(X + 1.0f, Y + 1.0f, X + float(def.w) - 2.0f, Y + h - 2.0f, bg, tex, true);
        }
        if (dirty)
            PrepareQuads(X, Y, clip, header);
        // Drawn in index order, so the header parts come after corners and edges. A piece for
        // which AllocQuad returns null is left out this time.
        for (int i = 0; i < PieceCount; ++i)
            if (quadVisible[i])
                if (DGuiVertex* v = AllocQuad(pieces[i], false, 1))
                    std::memcpy(v, quads[i], sizeof quads[i]);
        BuildScrollBar(X, Y);
        if (inner)
            inner->Build(X, Y, dt, clip);
        if (title)
            title->Build(X, Y, dt, clip);
        break;
    }
    case 5: {
        const DColor bc = FinalColor(frame.borderColor);
        const float tx = title ? title->def.x : 0.0f;
        const float tw = title ? title->TextExtent() : 0.0f;
        DrawVLine(X, Y, h + 1.0f, bc, bc);
        DrawVLine(X + float(def.w), Y, h + 1.0f, bc, bc);
        // The top line is drawn in two pieces, leaving a gap for the title. With w = 200, tx = 20
        // and tw = 60, the first is 20 long and the second starts at 80 with a length of 121; the
        // extra 1 covers the corner pixel.
        DrawHLine(X, Y, tx, bc, bc);
        DrawHLine(X + tx + tw, Y, float(def.w) - (tw + tx) + 1.0f, bc, bc);
        DrawHLine(X, Y + h, float(def.w) + 1.0f, bc, bc);
        if (inner)
            inner->Build(X, Y, dt, clip);
        if (title)
            title->Build(X, Y, dt, clip);
        break;
    }
    default: break; // style 1 and above 5: nothing
    }
    // A running intro keeps the frame dirty, so outline and quads are redone on each Build until
    // it ends, with one more rebuild not needed after that.
    dirty = intro;
    return true;
}

// Submits what Build prepared, the frame's own batches first so that title, buttons and content
// come on top of them.
bool DGuiBounder::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    DrawBatches(clip);
    if (title)
        title->Render(clip);
    if (scrollDown)
        scrollDown->Render(clip);
    if (scrollUp)
        scrollUp->Render(clip);
    if (inner)
        inner->Render(clip);
    if (outline && frame.style == 2) {
        // The outline draws outside the batches. What is pending must be flushed first to stay
        // beneath it, and the GUI's stream is set again afterwards for the components that follow.
        if (manager)
            manager->FlushDraws();
        outline->Render();
        if (manager)
            manager->SetGuiStream();
    }
    return true;
}

// Works the scroll bar first, then passes the message to the buttons and the container. The result
// tells whether the bar or one of the parts took it.
bool DGuiBounder::OnMessage(float x, float y, uint32_t msg, bool dbl)
{
    if (!DGuiComponent::OnMessage(x, y, msg, dbl))
        return false;
    bool taken = false;
    // The low half is the message and the high half carries the wheel's movement, so wheel and
    // button tests must mask it.
    const uint32_t low = msg & 0xFFFFu;
    if (msg == GuiMsgMove && dragging && inner) {
        // The content follows only while the pointer is in the bar's column and inside the frame.
        // Leaving that area pauses the drag, and the release of the button ends it.
        if (x >= thumb[0] && x <= thumb[2] && y >= def.y + float(frame.headHeight) + 5.0f &&
            y <= def.y + float(def.h) - 5.0f) {
            const float ch = float(std::max(1, inner->def.h));
            // Reverses the thumb formula of BuildScrollBar: with 200 visible of 400, moving the
            // pointer by 50 scrolls by 100. Counting from the press position keeps the thumb from
            // jumping when it is grabbed.
            inner->SetScroll(inner->scrollX, pressScroll + (y - pressY) * float(inner->contentH) / ch);
        }
    } else if (msg == GuiMsgLeftDown && scrollBarNeeded && x >= thumb[0] && x <= thumb[2] && y >= thumb[1] &&
               y <= thumb[3]) {
        dragging = true;
        pressX = x;
        pressY = y;
        pressScroll = inner ? inner->scrollY : 0.0f;
        taken = true;
    } else if (msg == GuiMsgLeftUp) {
        dragging = false;
    } else if (low == GuiMsgWheel && hovered && inner) {
        const float ch = float(std::max(1, inner->def.h));
        // One wheel message moves the thumb by about 10 units, however long the content is: 400 of
        // content in 200 scrolls by 20.
        const float step = float(inner->contentH) * 10.0f / ch;
        // The cast restores the sign: a high half of 0xFF88 becomes -120, which scrolls down. Only
        // the sign counts, not the amount.
        const int16_t delta = int16_t(msg >> 16);
        inner->SetScroll(inner->scrollX, inner->scrollY + (delta > 0 ? -step : step));
        taken = true;
    }
    // The frame's parts sit in its own coordinates.
    const float fx = x - def.x, fy = y - def.y;
    for (DGuiComponent* c : {static_cast<DGuiComponent*>(scrollDown), static_cast<DGuiComponent*>(scrollUp),
                             static_cast<DGuiComponent*>(inner)}) {
        if (!c)
            continue;
        // The buttons get Enter and Leave from their own hit test, since the pointer can cross
        // them without leaving the frame.
        if (c != inner && (msg == GuiMsgMove || msg == GuiMsgEnter || msg == GuiMsgLeave)) {
            const bool hit = msg != GuiMsgLeave && c->HitTest(fx, fy);
            if (hit && !c->hovered)
                c->OnMessage(fx, fy, GuiMsgEnter, false);
            else if (!hit && c->hovered)
                c->OnMessage(fx, fy, GuiMsgLeave, false);
        }
        // A press reaches a button only when it hits it. Releases are passed on regardless, so a
        // button hears of one that happens outside it.
        if (c != inner && (low == GuiMsgLeftDown || low == GuiMsgRightDown) && !c->HitTest(fx, fy))
            continue;
        // The call stands before the ||, so that a part still gets the message after another has
        // taken it.
        taken = c->OnMessage(fx, fy, msg, dbl) || taken;
    }
    return taken;
}

void DGuiBounder::Show()
{
    // Must be tested before the base class's Show, while shown still tells the old state. Showing
    // a visible frame again, or one whose intro is still running, does not restart the intro.
    if (!shown && frame.effect != 0 && !intro) {
        intro = true;
        introTime = 0.0f;
    }
    DGuiComponent::Show();
    // Show, Hide, SetHandler and ClearHandler go through the same four parts. A new kind of part
    // has to be added to all four.
    for (DGuiComponent* c : {static_cast<DGuiComponent*>(title), static_cast<DGuiComponent*>(scrollDown),
                             static_cast<DGuiComponent*>(scrollUp), static_cast<DGuiComponent*>(inner)})
        if (c)
            c->Show();
}

void DGuiBounder::Hide()
{
    DGuiComponent::Hide();
    for (DGuiComponent* c : {static_cast<DGuiComponent*>(title), static_cast<DGuiComponent*>(scrollDown),
                             static_cast<DGuiComponent*>(scrollUp), static_cast<DGuiComponent*>(inner)})
        if (c)
            c->Hide();
}

bool DGuiBounder::MoveBy(float dx, float dy)
{
    if (!DGuiComponent::MoveBy(dx, dy))
        return false;
    // The positions of title and container are relative to the frame and do not change, but what
    // they built at the old place is out of date.
    if (title)
        title->Invalidate();
    if (inner)
        inner->Invalidate();
    return true;
}

void DGuiBounder::SetHandler(DGuiWindow* w)
{
    DGuiComponent::SetHandler(w);
    for (DGuiComponent* c : {static_cast<DGuiComponent*>(title), static_cast<DGuiComponent*>(scrollDown),
                             static_cast<DGuiComponent*>(scrollUp), static_cast<DGuiComponent*>(inner)})
        if (c)
            c->SetHandler(w);
}

void DGuiBounder::ClearHandler()
{
    DGuiComponent::ClearHandler();
    for (DGuiComponent* c : {static_cast<DGuiComponent*>(title), static_cast<DGuiComponent*>(scrollDown),
                             static_cast<DGuiComponent*>(scrollUp), static_cast<DGuiComponent*>(inner)})
        if (c)
            c->ClearHandler();
}

// Init makes a fresh frame with an empty container, which is then replaced by a copy of this
// one's. The title is looked up from its key again, so a text set later through SetTitle is not
// carried over.
DGuiComponent* DGuiBounder::Clone()
{
    auto* b = new DGuiBounder(manager);
    if (!b->Init(name, def, frame)) {
        delete b;
        return nullptr;
    }
    if (inner) {
        delete b->inner;
        b->inner = static_cast<DGuiContainer*>(inner->Clone());
    }
    return b;
}

// ---- ARROWBOX -----------------------------------------------------------------------------------

DGuiArrowBox::~DGuiArrowBox() { Drop(marker); }

// Keeps the settings and fetches the marker picture for the types that have one.
bool DGuiArrowBox::Init(const char* n, const DGuiComponentDef& d, const DGuiArrowBoxDef& b)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    box = b;
    static const char* const markers[6] = {"icons\\nyil", "icons\\rombusz", nullptr, nullptr, "icons\\hajonyil",
                                           "icons\\nagyrombusz"};
    // The range test comes first because the type is read from a file and used as an index. Types
    // 2 and 3 have no picture; type 2 is drawn as a ribbon by Build.
    if (box.type >= 0 && box.type < 6 && markers[box.type] && space)
        marker = space->GetTexture(markers[box.type]);
    return true;
}

// Follows the same rules as the frame's Load: an unknown word or a bad value gives null. The box
// is made only after everything has been read, so a failure leaves nothing to free.
DGuiArrowBox* DGuiArrowBox::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    DGuiArrowBoxDef b;
    const bool read = ReadKindWords(file, def, manager, "ARROWBOX", [&](const char* w, bool& failed) {
        bool ok = true, known = true;
        if (strcasecmp(w, "Shadow") == 0)
            b.shadow = true;
        else if (strcasecmp(w, "Type") == 0)
            ok = ReadInt(file, &b.type) || GuiFail(file, "bad Type");
        else if (strcasecmp(w, "Align") == 0)
            ok = ReadInt(file, &b.align) || GuiFail(file, "bad Align");
        else if (strcasecmp(w, "Color") == 0)
            ok = GuiReadColor(file, &b.colour);
        else if (strcasecmp(w, "YSizeFact") == 0)
            ok = ReadFloat(file, &b.ySizeFactor) || GuiFail(file, "bad YSizeFact");
        else
            known = false;
        // Set only for a known word with a bad value; an unknown word leaves it false.
        failed = !ok;
        return known && ok;
    });
    if (!read) {
        return nullptr;
    }
    auto* a = new DGuiArrowBox(manager);
    a->Init(name, def, b);
    a->kind = GuiKindArrowBox;
    return a;
}

// Like the frame's LoadFile, but for files ending in .icon.
DGuiArrowBox* DGuiArrowBox::LoadFile(DGuiManager* manager, const char* name)
{
    if (!g_FileSystem || !name)
        return nullptr;
    char path[300];
    std::snprintf(path, sizeof path, "gui\\%s.icon", name);
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    return file ? Load(manager, name, file.get()) : nullptr;
}

bool DGuiArrowBox::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    if (box.type == 2) {
        const float X = ox + def.x, Y = oy + def.y;
        const float w = float(def.w), h = float(def.h);
        // The shadow is the same ribbon moved 3 right and 3 down. It is drawn first so that the
        // ribbon itself covers it.
        if (box.shadow)
            DrawArrowRibbon(X + 3.0f, Y + 3.0f, X + w - 1.0f + 3.0f, Y + h - 1.0f + 3.0f, FinalColor(DColor{0, 0, 0, 0}),
                            nullptr);
        DrawArrowRibbon(X, Y, X + w - 1.0f, Y + h - 1.0f, FinalColor(box.colour), nullptr);
    }
    // There is no intro to wait for here, so a single Build is enough to clear the flag.
    dirty = false;
    return true;
}

bool DGuiArrowBox::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    DrawBatches(clip);
    if (manager)
        manager->SetGuiStream();
    return true;
}

DGuiComponent* DGuiArrowBox::Clone()
{
    // The copy fetches its marker through Init, so each box holds and releases a reference of its
    // own.
    auto* a = new DGuiArrowBox(manager);
    a->Init(name, def, box);
    return a;
}
