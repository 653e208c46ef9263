/*
 * Runs a clickable button and a passive range gauge, both built on DGuiComponent. A button is read
 * by Load and set up by Init, which makes the inner icon and the optional title; later changes of
 * state, colour, visibility or window are passed on to these children. In a frame, Build works out
 * highlight and positions before Render draws, while OnMessage turns presses and pointer moves
 * into state changes, sounds and notifications. The gauge keeps a scroll offset, set by
 * SetDistance, from which Build shapes its arcs. Its Init must succeed before Build or Render,
 * which use the shapes without a check.
 */
#include "gui/DGuiButton.h"

#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DShapes.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/TextValues.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiManager.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

DGuiButton::DGuiButton(DGuiManager* m) : DGuiComponent(m) {}

DGuiButton::~DGuiButton()
{
    // The button owns both children. Either may still be null when Init stopped early or no title
    // was defined, and delete accepts that.
    delete title;
    delete icon;
}

// Stores the definition before anything else, because SetState looks at button.states. A child
// whose own Init fails is already held in title or icon, so the caller that deletes the failed
// button, as Load and Clone do, frees the child with it.
bool DGuiButton::Init(const char* n, const DGuiComponentDef& d, const DGuiButtonDef& b)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    button = b;
    // Both animations are given the address of a member of this button, so a button must not be
    // copied as an object; Clone makes a new one through Init instead.
    pulseAnim = DAnimValue(&pulse);
    pulseAnim.state = DAnimValue::Rising;
    pulseAnim.mode = DAnimValue::Wrap;
    pulseAnim.max = 10.0f;
    pulseAnim.speed = 20.0f;
    flashAnim = DAnimValue(&flash);
    flashAnim.state = DAnimValue::Rising;
    flashAnim.mode = DAnimValue::Wrap;
    flashAnim.max = 10.0f;
    flashAnim.speed = 50.0f;
    // The largest circle that fits the button: 60 x 40 gives a radius of 20.
    hitRadius = float(std::min(def.w, def.h)) / 2.0f;
    hitX = def.x;
    hitY = def.y;
    hitW = def.w;
    hitH = def.h;
    // With -1 as the old state, SetState(0) is not dropped as a repeat. If state 0 has no
    // definition it is still refused, and the index is then set to 0 by hand so that it is never
    // negative after Init.
    state = -1;
    SetState(0);
    if (state < 0)
        state = 0;
    if (button.title) {
        DGuiComponentDef td;
        DefaultDef(td);
        td.x = button.titleX;
        td.y = button.titleY;
        td.w = 118;
        td.h = 23;
        DGuiEditBoxDef tb;
        tb.readOnly = 1;
        tb.hAlign = 1;
        tb.font = button.titleFont;
        tb.fontSize = button.titleSize;
        tb.textColor = button.titleColor;
        title = new DGuiEditBox(manager);
        if (!title->Init(nullptr, td, tb))
            return false;
    }
    stop = true;
    kind = GuiKindButton;
    // Build hands the icon the button's corner as its origin, so this position is relative to the
    // button: a 40 x 20 button puts its icon at 20, 10, the middle, with the button's full size.
    DGuiComponentDef id;
    DefaultDef(id);
    id.x = float(def.w) / 2.0f;
    id.y = float(def.h) / 2.0f;
    id.w = def.w;
    id.h = def.h;
    icon = new DGuiIcon(manager);
    if (!icon->Init(nullptr, id))
        return false;
    // Undefined states are added as well, so that an icon index and a button state index mean the
    // same thing.
    for (const DGuiButtonState& s : button.states)
        icon->AddState(nullptr, 0, 0, s.picture, s.colour);
    icon->SetState(state);
    return true;
}

// Collects the whole definition in local values and makes the button only after the block was read
// without error. The caller owns the result; null means that the header, a keyword or Init failed.
DGuiButton* DGuiButton::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    DGuiButtonDef b;
    std::string titleText;
    bool hitArea = false;
    float hx = 0, hy = 0;
    int hw = 0, hh = 0;
    char v[TokenSize];
    // Each state picture stays held from its check until the icon has taken its own, so that
    // it is read once.
    struct Held {
        DTexture* t[4] = {};
        // Runs on every way out of Load, so a bad keyword after some good State lines still gives
        // the pictures back.
        ~Held()
        {
            for (DTexture* x : t)
                if (x)
                    x->Release();
        }
    } held;
    // The result has three meanings: true for a word taken, false with failed set for a known word
    // with a bad value, and false with failed clear for a word that is not a button keyword.
    const bool read = ReadKindWords(file, def, manager, "BUTTON", [&](const char* w, bool& failed) {
        bool ok = true, known = true;
        if (strcasecmp(w, "Border") == 0) {
            ok = GuiReadColor(file, &b.borderColor);
            b.border = true;
        } else if (strcasecmp(w, "BackGround") == 0) {
            ok = GuiReadColor(file, &b.backgroundColor);
            b.background = true;
        } else if (strcasecmp(w, "PickAnim") == 0 || strcasecmp(w, "ClickAnim") == 0) {
            ok = ReadQuotedString(file, v) || GuiFail(file, "missing shape name");
            (strcasecmp(w, "PickAnim") == 0 ? b.pickShape : b.clickShape) = manager ? manager->NeedShape(v, file) : nullptr;
        } else if (strcasecmp(w, "ClickSnd") == 0) {
            ok = ReadInt(file, &b.clickSound) || GuiFail(file, "bad click sound");
        } else if (strcasecmp(w, "RadialHit") == 0) {
            b.radialHit = true;
        } else if (strcasecmp(w, "PickEfx") == 0) {
            ok = ReadInt(file, &b.hoverEffect) || GuiFail(file, "bad hover effect");
            if (ok && b.hoverEffect == 3)
                ok = GuiReadColor(file, &b.hoverEffectColor);
        } else if (strcasecmp(w, "GlowColor") == 0) {
            ok = GuiReadColor(file, &b.glowColor);
        } else if (strcasecmp(w, "HitArea") == 0) {
            ok = (ReadFloat(file, &hx) && ReadFloat(file, &hy) && ReadInt(file, &hw) && ReadInt(file, &hh)) ||
                 GuiFail(file, "bad hit area");
            hitArea = true;
        } else if (strcasecmp(w, "Title") == 0) {
            ok = (ReadFloat(file, &b.titleX) && ReadFloat(file, &b.titleY) && ReadInt(file, &b.titleFont) &&
                  ReadInt(file, &b.titleSize)) ||
                 GuiFail(file, "bad title");
            ok = ok && GuiReadColor(file, &b.titleColor);
            ok = ok && (ReadQuotedString(file, v) || GuiFail(file, "missing title text"));
            // The title component does not exist until Init, so the looked-up text waits here and
            // is set afterwards.
            if (ok)
                titleText = TextList::Lookup(v);
            b.title = true;
        } else if (strcasecmp(w, "State") == 0) {
            int index = -1;
            ok = ReadInt(file, &index) || GuiFail(file, "bad state index");
            // The index addresses both held.t and b.states, so it has to be checked before either
            // is touched.
            if (ok && (index < 0 || index > 3))
                ok = GuiFail(file, "state index %d outside 0..3", index);
            DColor c = {1, 1, 1, 1};
            ok = ok && GuiReadColor(file, &c);
            ok = ok && (ReadQuotedString(file, v) || GuiFail(file, "missing state picture"));
            // An empty picture name skips the check, which allows a state that is defined by its
            // colour alone.
            if (ok && v[0] && manager && manager->space) {
                DTexture* t = GuiReadTexture(file, manager->space, v); // must exist; the icon takes its own
                ok = t != nullptr;
                if (t) {
                    // A second State line with the same index replaces the first, whose picture
                    // must be released here or its reference would be lost.
                    if (held.t[index])
                        held.t[index]->Release();
                    held.t[index] = t;
                }
            }
            if (ok) {
                DGuiButtonState& s = b.states[index];
                s.colour = c;
                std::snprintf(s.picture, sizeof s.picture, "%.127s", v);
                s.defined = true;
            }
        } else {
            known = false;
        }
        failed = !ok;
        return known && ok;
    });
    if (!read) {
        return nullptr;
    }
    auto* button = new DGuiButton(manager);
    if (!button->Init(name, def, b)) {
        delete button;
        return nullptr;
    }
    if (button->title)
        button->title->SetText(titleText.c_str());
    // Init sets the hit area to the button's own rectangle, so the one from the definition can
    // only be put in place after it. Its position uses the same coordinates as def.x and def.y,
    // not an offset from the button.
    if (hitArea) {
        button->hitX = hx;
        button->hitY = hy;
        button->hitW = hw;
        button->hitH = hh;
    }
    // Init creates the children from DefaultDef, which turns both window colour flags on; a button
    // that switches them off has to hand that on.
    if (button->title) {
        button->title->SetUseWindowColor(def.useWindowColor);
        button->title->SetAddWindowColor(def.addWindowColor);
    }
    button->icon->SetUseWindowColor(def.useWindowColor);
    button->icon->SetAddWindowColor(def.addWindowColor);
    return button;
}

// Ignores an index outside 0..3, an undefined state and the current state, so callers may ask for
// a state without checking that it exists.
void DGuiButton::SetState(int index)
{
    if (index < 0 || index > 3 || !button.states[index].defined || index == state)
        return;
    state = index;
    if (icon)
        icon->SetState(index);
    // radioGroup must list the other buttons and not this one: state is already 1 here, so a
    // button found in its own group would switch itself off at once. The nested calls set state 0
    // and therefore go no further.
    if (index == 1)
        for (DGuiButton* other : radioGroup)
            if (other->state == 1)
                other->SetState(0);
}

void DGuiButton::SetStatePicture(const char* texture, int s)
{
    if (icon)
        icon->SetStatePicture(s, texture);
}

void DGuiButton::SetStateTexture(DTexture* texture, int s)
{
    if (icon)
        icon->SetStateTexture(s, texture);
}

void DGuiButton::SetStateColor(int s, const DColor& c)
{
    if (icon)
        icon->SetStateColor(s, c);
}

// The highlight is set before the icon is built, so that the icon's colours for this frame include
// it. A disabled button leaves its added colour as it was.
bool DGuiButton::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    if (enabled) {
        switch (button.hoverEffect) {
        case 1: {
            pulseAnim.Update(dt);
            // Fades the highlight out as pulse climbs: 0 gives 0.5, 4 gives 0.3 and 10 gives none.
            // OnMessage sets pulse to 0 when the pointer arrives, so the fade starts at its
            // brightest.
            const float v = hovered ? (10.0f - pulse) * 0.05f : 0.0f;
            SetAddColor({v, v, v, v});
            break;
        }
        case 4: {
            const float v = hovered ? 0.1f : 0.0f;
            SetAddColor({v, v, v, v});
            break;
        }
        case 5: {
            float v = 0.0f;
            if (hovered) {
                flashAnim.Update(dt);
                // Blinks between two levels: 0.2 while flash is below 5, nothing for the rest of
                // its run to 10.
                v = flash < 5.0f ? 0.2f : 0.0f;
            }
            SetAddColor({v, v, v, v});
            break;
        }
        default: break;
        }
    }
    const float X = ox + def.x, Y = oy + def.y;
    if (icon)
        icon->Build(X, Y, dt, clip);
    // For a round button this is the circle's centre, for instance 120 with hitX 100 and width 40.
    // HitTest uses the value from the last Build, so a moved round button is hit at its new place
    // only after the next one.
    hitCentreX = hitX + (button.radialHit ? float(def.w) / 2.0f : 0.0f);
    hitCentreY = hitY + (button.radialHit ? float(def.h) / 2.0f : 0.0f);
    if (button.border && !button.radialHit)
        DrawFrame(X - 0.5f, Y - 0.5f, X + float(def.w) - 1.5f, Y + float(def.h) - 1.5f, FinalColor(button.borderColor));
    if (button.background)
        DrawRect(X, Y, X + float(def.w), Y + float(def.h), FinalColor(button.backgroundColor), nullptr, true);
    if (title) {
        FitTitle();
        title->Build(X, Y, dt, clip);
    }
    dirty = false;
    return true;
}

void DGuiButton::FitTitle()
{
    // The fit depends on the measured text, so it is repeated only when the text or the button's
    // width has changed.
    if (!title || (fittedText == title->Text() && fittedWidth == def.w))
        return;
    fittedText = title->Text();
    fittedWidth = def.w;
    // The title as the window file sets it, then, where its text is wider than the button,
    // in smaller letters (down to 7 pixels) and moved sideways so that it lies inside.
    const int32_t fontSize = title->box.fontSize;
    const float x = title->def.x;
    title->box.fontSize = button.titleSize;
    title->def.x = button.titleX;
    constexpr float kMargin = 3.0f;
    // A button 60 wide leaves 54 for the text, 3 being kept free at either side.
    const float room = float(def.w) - 2.0f * kMargin;
    float extent = title->TextExtent();
    if (room > 0.0f && extent > room) {
        // Begins one size below the resolved title size and stops at the first size that fits. If
        // even 7 is too wide, the text stays at 7.
        for (int size = int(DGuiEditBox::SizeOf(button.titleSize).size) - 1; size >= 7 && extent > room; --size) {
            title->box.fontSize = size;
            extent = title->TextExtent();
        }
    }
    // The left and right edge of the visible text, measured from the button's left side; the
    // letter spacing is taken off both ends.
    const float start = title->def.x + title->AlignedStart(float(title->def.w), extent) - title->box.spacing;
    const float end = start + extent - 2.0f * title->box.spacing;
    // Text that is still too wide is not moved, since that would only push out its other end. On a
    // button 60 wide, text from 10 to 62 passes the limit of 57 and moves 5 to the left.
    if (end - start <= room) {
        if (start < kMargin)
            title->def.x += kMargin - start;
        else if (end > float(def.w) - kMargin)
            title->def.x -= end - (float(def.w) - kMargin);
    }
    // Compares with the values found on entry, because both were reset above; a fit that ends
    // where it began causes no rebuild.
    if (title->box.fontSize != fontSize || title->def.x != x)
        title->Invalidate();
}

bool DGuiButton::Render(const PGfxViewport* clip)
{
    // When the base refuses, because the button is hidden, not built or in the dark half of a
    // blink, the icon and title are skipped with it.
    if (!DGuiComponent::Render(clip))
        return false;
    if (icon)
        icon->Render(clip);
    DrawBatches(nullptr);
    if (title)
        title->Render(clip);
    return true;
}

bool DGuiButton::HitTest(float x, float y)
{
    if (button.radialHit) {
        const float dx = x - hitCentreX, dy = y - hitCentreY;
        return std::sqrt(dx * dx + dy * dy) <= hitRadius;
    }
    // The corner is cut to whole numbers and the far edges are excluded: hitX 10.7 with width 20
    // takes x from 10 up to, but not including, 30.
    const float hx = float(int32_t(hitX)), hy = float(int32_t(hitY));
    return hx <= x && x < hx + float(hitW) && hy <= y && y < hy + float(hitH);
}

// The base check comes first: it refuses messages for a hidden or disabled button and keeps
// hovered up to date. Members are still read after Notify, so a handler must not delete the button
// from inside that call.
bool DGuiButton::OnMessage(float x, float y, uint32_t msg, bool dbl)
{
    if (!DGuiComponent::OnMessage(x, y, msg, dbl))
        return false;
    if (msg == GuiMsgLeftDown || msg == GuiMsgRightDown) {
        if (!hovered)
            return false;
        const bool left = msg == GuiMsgLeftDown;
        // A double click is reported without changing the state or playing the sound.
        if (dbl) {
            Notify(102, left ? 1001u : 1003u);
            if (mouseListener)
                mouseListener->OnDoubleClick(this);
            return true;
        }
        // States 2 and 3 are not changed by a press, and a lit radio button stays lit. The press
        // is reported in these cases too.
        if (state == 0)
            SetState(1);
        else if (state == 1 && radioGroup.empty())
            SetState(0);
        DGuiManager::PlaySound(button.clickSound);
        // Sent after the change, so the upper half carries the new state: a left press that
        // switches the button on sends 1000 + 65536 = 66536.
        Notify(102, (left ? 1000u : 1002u) | uint32_t(state) << 16);
        if (mouseListener) {
            if (left)
                mouseListener->OnLeftClick(this);
            else
                mouseListener->OnRightClick(this);
        }
        return true;
    }
    if (msg == GuiMsgEnter) {
        Notify(102, 1004);
        pulse = 0.0f;
        hovered = true;
        return true;
    }
    if (msg == GuiMsgLeave) {
        Notify(102, 1005);
        hovered = false;
        return true;
    }
    return false;
}

// The loop form makes the macro a single statement. The null checks are needed because the title
// is optional and a base call may come before Init has made the icon.
#define GUI_FORWARD(call)                                                                                              \
    do {                                                                                                               \
        if (title)                                                                                                     \
            title->call;                                                                                               \
        if (icon)                                                                                                      \
            icon->call;                                                                                                \
    } while (0)

void DGuiButton::Show()
{
    DGuiComponent::Show();
    GUI_FORWARD(Show());
}

void DGuiButton::Hide()
{
    DGuiComponent::Hide();
    GUI_FORWARD(Hide());
}

void DGuiButton::SetHandler(DGuiWindow* w)
{
    DGuiComponent::SetHandler(w);
    GUI_FORWARD(SetHandler(w));
}

void DGuiButton::ClearHandler()
{
    DGuiComponent::ClearHandler();
    GUI_FORWARD(ClearHandler());
}

void DGuiButton::SetUseWindowColor(bool on)
{
    DGuiComponent::SetUseWindowColor(on);
    GUI_FORWARD(SetUseWindowColor(on));
}

void DGuiButton::SetAddWindowColor(bool on)
{
    DGuiComponent::SetAddWindowColor(on);
    GUI_FORWARD(SetAddWindowColor(on));
}

void DGuiButton::SetFilter(const DColor& c)
{
    DGuiComponent::SetFilter(c);
    GUI_FORWARD(SetFilter(c));
}

void DGuiButton::Invalidate()
{
    DGuiComponent::Invalidate();
    GUI_FORWARD(Invalidate());
}

#undef GUI_FORWARD

void DGuiButton::Enable()
{
    DGuiComponent::Enable();
    // The picture belongs to the icon, so the icon must be told as well.
    if (icon)
        icon->Enable();
}

void DGuiButton::Disable()
{
    DGuiComponent::Disable();
    if (icon)
        icon->Disable();
}

void DGuiButton::SetAddColor(const DColor& c)
{
    DGuiComponent::SetAddColor(c);
    if (icon)
        icon->SetAddColor(c);
}

// The children keep their positions, which are relative to the button; they only need rebuilding
// at the new origin.
bool DGuiButton::MoveBy(float dx, float dy)
{
    if (!DGuiComponent::MoveBy(dx, dy))
        return false;
    // The hit area goes with the button.
    hitX += dx;
    hitY += dy;
    if (title)
        title->Invalidate();
    if (icon)
        icon->Invalidate();
    return true;
}

// Init gives the copy its own children and state 0, and resets the hit area, which is why that is
// copied afterwards. The radio group is not carried over.
DGuiComponent* DGuiButton::Clone()
{
    auto* c = new DGuiButton(manager);
    if (!c->Init(name, def, button)) {
        delete c;
        return nullptr;
    }
    c->hitX = hitX;
    c->hitY = hitY;
    c->hitW = hitW;
    c->hitH = hitH;
    return c;
}

// ---- CLOSING --------------------------------------------------------------------------------

DGuiClosing::~DGuiClosing() = default;

bool DGuiClosing::Init(const char* n, const DGuiComponentDef& d, const DGuiClosingDef& c)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    closing = c;
    for (auto& l : lines) {
        l = std::make_unique<DShapes>();
        if (!l->Init(space))
            return false;
    }
    for (auto& m : markers) {
        m = std::make_unique<DShapes>();
        if (!m->Init(space))
            return false;
    }
    return true;
}

DGuiClosing* DGuiClosing::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    DGuiClosingDef c;
    // Colours are the gauge's only own keywords; any other word is returned as not taken, with
    // failed left clear.
    if (!ReadKindWords(file, def, manager, "CLOSING", [&](const char* w, bool& failed) {
            if (strcasecmp(w, "ArcColor") != 0 && strcasecmp(w, "LineColor") != 0)
                return false;
            failed = !GuiReadColor(file, strcasecmp(w, "ArcColor") == 0 ? &c.arcColor : &c.lineColor);
            return !failed;
        }))
        return nullptr;
    auto* g = new DGuiClosing(manager);
    if (!g->Init(name, def, c)) {
        GuiFail(file, "the gauge's shapes cannot be made");
        delete g;
        return nullptr;
    }
    g->kind = GuiKindClosing;
    return g;
}

// Keeps the position within a step of 100 distance units. Distance 1230 gives t = 123, of which 3
// is left after removing 120, so offset is 25 - 7.5 = 17.5. For distances from 0 up, offset stays
// above 0 and at most 25, and jumps back to 25 at each new step.
void DGuiClosing::SetDistance(int distance)
{
    const float t = float(distance) * 0.1f;
    offset = 25.0f - (t - 10.0f * float(int32_t(float(int32_t(t)) / 10.0f))) * 2.5f;
}

bool DGuiClosing::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    const float X = ox + def.x, Y = oy + def.y;
    DrawRect(X + 48.0f, Y - 6.25f, X + 51.0f, Y + 56.25f, closing.lineColor, nullptr, true);
    const DColor lineColour = FinalColor(closing.lineColor);
    for (int i = 0; i < 3; ++i) {
        DShapes& m = *markers[i];
        m.Clear();
        const DColor c = marks[i] ? FinalColor(closing.arcColor) : lineColour;
        m.FillCircle(X + 49.0f, Y + 2.5f + 25.0f * float(i), marks[i] ? 7.0f : 5.0f, 10, c, nullptr);
        m.Build(0.0f, 0.0f, 1.0f, c);
    }
    for (int i = 0; i < 4; ++i) {
        const float yi = Y + 25.0f * float(i - 1) + offset;
        DShapes& l = *lines[i];
        l.Clear();
        l.MoveTo(X + 57.0f, yi);
        l.ArcTo(X, yi, X + 28.5f, yi - 38.0f, 10);
        DColor tint = FinalColor(closing.arcColor);
        // The first and last arc fade in opposite directions, which hides the jump of offset. Near
        // 0 the arcs stand at -25, 0, 25 and 50 with the first invisible; at 25 they stand at 0,
        // 25, 50 and 75 with the last invisible, so the same three are seen.
        if (i == 0)
            tint.a *= offset * 0.04f;
        else if (i == 3)
            tint.a *= 1.0f - offset * 0.04f;
        l.Build(0.0f, 0.0f, 1.0f, tint);
    }
    dirty = false;
    return true;
}

bool DGuiClosing::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    // Quads queued earlier are flushed before the arcs, and the bar before the markers, so that
    // the drawing order is arcs, bar, markers.
    if (manager)
        manager->FlushDraws();
    for (int i = 0; i < 4; ++i)
        lines[i]->Render();
    DrawBatches(nullptr);
    if (manager)
        manager->FlushDraws();
    for (auto& m : markers)
        m->Render();
    if (manager)
        manager->SetGuiStream();
    return true;
}
