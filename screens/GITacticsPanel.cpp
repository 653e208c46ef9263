/*
 * Holds what the tactical panels have in common: the change-checked setters for colours, clips and
 * visibility, the panel base, the look of a device panel and the slide of a panel group. Init
 * places a panel and enters it in its owner's list. The base Update then resets ship, hasShip,
 * usable and active, which derived panels narrow afterwards and which Tick and OnInput read. Tick
 * turns the two animated phases into the window's additive colour, while PanelGroupSlide moves the
 * attached windows through their yOffset.
 */
#include "screens/GITacticsPanel.h"

#include "engine/DAnimCurve.h"
#include "engine/DAnimValue.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "platform/PMsg.h"
#include "screens/GIInfoPanel.h"
#include "screens/GITactics.h"
#include "strategy/UUniverse.h"
#include "strategy/UDeviceType.h"
#include "tactics/TDevice.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cmath>

// ---- helpers ----------------------------------------------------------------------------------

DColor GuiColour(int index)
{
    if (index < 0 || index >= DGuiManager::ColorCount)
        return {0, 0, 0, 0};
    return DGuiManager::colors[index];
}

namespace {
bool SameColour(const DColor& a, const DColor& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
} // namespace

void SetTextColour(DGuiEditBox* box, const DColor& c)
{
    if (!box || SameColour(box->box.textColor, c))
        return;
    box->box.textColor = c;
    box->Invalidate();
}

// Each call starts again from the remembered base size, so a short name regains the full lettering
// after a long one had shrunk it. The loop measures at the current size before it steps down: with
// a base of 14 it tries 14, 13, 12 and so on, and stays at 8 when even that is too wide.
void SetFittedText(DGuiEditBox* box, const char* text, int32_t& baseSize)
{
    if (!box)
        return;
    if (baseSize < 0)
        baseSize = box->box.fontSize;
    const float room = float(box->def.w) - 2.0f * box->box.spacing;
    // The sizes the table gives 0..6 stand for; any other value is a size itself.
    const float own = DGuiEditBox::SizeOf(baseSize).size;
    const int32_t before = box->box.fontSize;
    box->box.fontSize = baseSize;
    for (int s = int(own) - 1; s >= 8 && text && box->TextExtentRange(text, nullptr) > room; --s)
        box->box.fontSize = s;
    box->SetText(text);
    // A size change needs its own rebuild, since the text itself may be the same as before.
    if (box->box.fontSize != before)
        box->Invalidate();
}

void SetIconColour(DGuiIcon* icon, const DColor& c)
{
    // State 0 is read for the comparison, so an icon without states has to be turned away first.
    if (!icon || icon->stateCount <= 0 || SameColour(icon->states[0].colour, c))
        return;
    icon->SetStateColor(0, c);
    icon->Invalidate();
}

void SetButtonColour(DGuiButton* button, const DColor& c)
{
    if (button)
        button->SetStateColor(0, c);
}

void SetClipRect(DGuiComponent* c, int left, int top, int right, int bottom)
{
    if (!c)
        return;
    c->clipRect = {true, left, top, right, bottom};
    c->Invalidate();
}

void SetClipLeft(DGuiComponent* c, int left)
{
    if (!c || c->clipRect.left == left)
        return;
    c->clipRect.left = left;
    c->Invalidate();
}

void SetClipRight(DGuiComponent* c, int right)
{
    if (!c || c->clipRect.right == right)
        return;
    c->clipRect.right = right;
    c->Invalidate();
}

void ShowComponent(DGuiComponent* c, bool on)
{
    if (!c)
        return;
    if (on && !c->IsShown())
        c->Show();
    else if (!on && c->IsShown())
        c->Hide();
}

DColor DeviceStateColour(const TDevice* device)
{
    if (!device)
        return {0, 0, 0, 0};
    // The ratio is tested first, so light damage gets colour 23 whatever the damage state says. A
    // ratio of 0.6 with state 2 gives colour 43.
    if (device->damageRatio >= 0.0f && device->damageRatio < 0.25f)
        return GuiColour(23);
    if (device->damageState >= 0 && device->damageState <= 3)
        return GuiColour(41 + device->damageState);
    return {0, 0, 0, 0};
}

int PlayerRace() { return g_universe ? g_universe->PlayersRace() : -1; }

// ---- GITacticsPanel -----------------------------------------------------------------------

GITacticsPanel::GITacticsPanel() = default;

GITacticsPanel::~GITacticsPanel()
{
    // The owner keeps a plain pointer to the panel, which must leave the list before the object is
    // gone.
    if (owner)
        owner->RemovePanel(this);
}

bool GITacticsPanel::Init(GITactics* o, float x, float y)
{
    if (!GIInterface::Init())
        return false;
    const char* name = GetName();
    if (name && *name && !window)
        return false;
    if (window) {
        // MoveBy takes a distance, so the target position is turned into the difference from the
        // present one.
        window->MoveBy(x - window->def.x, y - window->def.y);
        window->SetAddColor(GuiColour(11));
    }
    owner = o;
    if (owner)
        owner->AddPanel(this);
    // The animations write straight into blinkPhase and pulsePhase through these pointers, and
    // Tick reads the phases from there.
    blinkAnim = std::make_unique<DAnimValue>(&blinkPhase);
    blinkAnim->min = 0.0f;
    blinkAnim->max = 10.0f;
    blinkAnim->speed = 50.0f;
    blinkAnim->mode = DAnimValue::Wrap;
    blinkAnim->state = DAnimValue::Rising;
    pulseAnim = std::make_unique<DAnimValue>(&pulsePhase);
    pulseAnim->min = 0.0f;
    pulseAnim->max = 10.0f;
    pulseAnim->speed = 20.0f;
    pulseAnim->mode = DAnimValue::Wrap;
    pulseAnim->state = DAnimValue::Rising;
    blinkAllowed = true;
    return true;
}

void GITacticsPanel::Update(float)
{
    // Last frame's answer has to be saved before hasShip is overwritten. Derived panels call this
    // first and then set hasShip, usable and active to their own narrower conditions.
    hadShip = hasShip;
    ship = scene ? scene->firstSelected : nullptr;
    hasShip = usable = ship != nullptr;
    active = false;
}

void GITacticsPanel::ForgetBattle()
{
    scene = nullptr;
    ship = nullptr;
    hasShip = hadShip = usable = active = false;
}

void GITacticsIconPanel::ForgetBattle()
{
    GITacticsPanel::ForgetBattle();
    device = nullptr;
}

void GITacticsPanel::ForgetShip(TShip* gone)
{
    if (!gone || ship != gone)
        return;
    ship = nullptr;
    hasShip = usable = active = false;
}

void GITacticsIconPanel::ForgetShip(TShip* gone)
{
    // The device goes with its ship (the panel's own ship, or the target it lists).
    if (gone && (ship == gone || (device && device->ship == gone)))
        device = nullptr;
    // Comes last because the base clears ship, which the test above still compares with the
    // departing one.
    GITacticsPanel::ForgetShip(gone);
}

void GITacticsPanel::SetWindowAdd(const DColor& c)
{
    if (window)
        window->SetAddColor(c);
}

// The order decides which colour wins: the resting colour is put back first for a window the mouse
// is not over, then a flash or a pulse may replace it in the same tick. A flash, hovered or
// forced, goes before the pulse.
void GITacticsPanel::Tick(float dt)
{
    if (!usable)
        blinking = false;
    const bool inside = window && window->mouseInside;
    // True only in the tick the mouse enters, so the flash starts at its bright half and is not
    // restarted while the mouse stays.
    if (window && inside && !window->mouseInsideBefore && hasShip && usable) {
        blinking = true;
        blinkPhase = 0.0f;
    }
    if (window && !inside && hasShip) {
        blinking = false;
        SetWindowAdd(GuiColour(11));
    }
    if (blinkAnim)
        blinkAnim->Update(dt);
    if (pulseAnim)
        pulseAnim->Update(dt);
    if ((blinking && blinkAllowed && inside) || blinkForced) {
        // The phase runs from 0 to 10, so the window is lit by 0.2 for the first half of each
        // round and unlit for the second.
        const float g = blinkPhase < 5.0f ? 0.2f : 0.0f;
        SetWindowAdd({g, g, g, g});
    } else if (pulseOn) {
        // A falling ramp: phase 0 adds 0.2, phase 5 adds 0.1, and the light is gone near 10 before
        // it jumps back.
        const float g = (10.0f - pulsePhase) * 0.02f;
        SetWindowAdd({g, g, g, g});
    }
}

bool GITacticsPanel::OnInput(uint32_t msg, uint32_t, int32_t)
{
    if (!hasShip)
        return false;
    if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN)
        return window && window->shown && window->mouseInside;
    return false;
}

void GITacticsPanel::Hide()
{
    // Panels ask for Hide or Show on every refresh; the visible test lets only a real change
    // through to the base.
    if (!visible)
        return;
    GIInterface::Hide();
}

void GITacticsPanel::Show()
{
    if (visible)
        return;
    GIInterface::Show();
}

void GITacticsPanel::SetBlink(bool on)
{
    // The phase restarts only on the change from off to on, so a caller may repeat the request
    // each frame without freezing the flash. Switching off restores the resting colour, which Tick
    // would otherwise leave at its last flash value.
    if (on && !blinkForced)
        blinkPhase = 0.0f;
    if (!on && blinkForced)
        SetWindowAdd(GuiColour(11));
    blinkForced = on;
}

void GITacticsPanel::SetPulse(bool on)
{
    if (on && !pulseOn)
        pulsePhase = 0.0f;
    if (!on && pulseOn)
        SetWindowAdd(GuiColour(11));
    pulseOn = on;
}

void GITacticsPanel::ShowWindowIfShip()
{
    if (!window)
        return;
    if (hasShip && !window->shown)
        window->Show();
    else if (!hasShip && window->shown)
        window->Hide();
}

DGuiComponent* GITacticsPanel::Control(const char* name)
{
    if (window)
        return window->FindComponent(name);
    return owner ? owner->Control(name) : nullptr;
}

// ---- GITacticsIconPanel -------------------------------------------------------------------

bool GITacticsIconPanel::Init(GITactics* o, float x, float y)
{
    if (!GITacticsPanel::Init(o, x, y))
        return false;
    // A control that is missing or of another type comes back null and makes Init fail. The
    // optional ones, such as connectIcon and storedBar, may stay null because ShowComponent
    // ignores null.
    activateButton = dynamic_cast<DGuiButton*>(Control("Activate"));
    nameBox = dynamic_cast<DGuiEditBox*>(Control("Name"));
    indexBox = dynamic_cast<DGuiEditBox*>(Control("Index"));
    diamondIcon = dynamic_cast<DGuiIcon*>(Control("Rombusz"));
    backIcon = dynamic_cast<DGuiIcon*>(Control("Hatter"));
    glowIcon = dynamic_cast<DGuiIcon*>(Control("RombuszGlow"));
    return activateButton && nameBox && indexBox && diamondIcon && backIcon && glowIcon;
}

void GITacticsIconPanel::EnableFace(bool on)
{
    if (activateButton) {
        if (on)
            activateButton->Enable();
        else
            activateButton->Disable();
    }
    if (window) {
        if (on && !window->enabled)
            window->Enable();
        else if (!on && window->enabled)
            window->Disable();
    }
}

void GITacticsIconPanel::NoDeviceLook()
{
    if (nameBox)
        nameBox->SetText("---");
    ShowComponent(indexBox, false);
    EnableFace(false);
    usable = false;
    blinkAllowed = false;
    SetActiveLook(false);
}

// Switching off also paints the diamond in colour 23, so a condition colour meant to stay visible
// has to be set by ShowCondition after this call.
void GITacticsIconPanel::SetActiveLook(bool on)
{
    active = on;
    if (on) {
        SetTextColour(nameBox, GuiColour(0));
        SetTextColour(indexBox, GuiColour(0));
    } else {
        SetTextColour(nameBox, GuiColour(25));
        SetTextColour(indexBox, GuiColour(1));
        SetIconColour(diamondIcon, GuiColour(23));
    }
    ShowComponent(glowIcon, on);
    ShowComponent(connectIcon, on);
    ShowComponent(storedBar, on);
}

void GITacticsIconPanel::ShowCondition(TDevice* d)
{
    if (!d)
        return;
    // Below a quarter of damage the device counts as usable without a look at its state. Above
    // that only state 0 keeps the button enabled: state 0 gives colour 41 and a live button, state
    // 2 gives colour 43 and a disabled one.
    if (d->damageRatio >= 0.0f && d->damageRatio < 0.25f) {
        SetIconColour(diamondIcon, GuiColour(23));
        EnableFace(true);
        blinkAllowed = true;
        return;
    }
    // An unknown state leaves colour, button and flash as they were.
    if (d->damageState < 0 || d->damageState > 3)
        return;
    SetIconColour(diamondIcon, GuiColour(41 + d->damageState));
    const bool works = d->damageState == 0;
    EnableFace(works);
    blinkAllowed = works;
}

// ---- PanelGroupSlide ------------------------------------------------------------------------

PanelGroupSlide::PanelGroupSlide(GIInfoPanel* g, float f, float t) : group(g)
{
    curve = std::make_unique<DAnimCurve>(&value);
    SetRange(f, t);
    curve->state = DAnimValue::Idle;
    curve->mode = DAnimValue::Stop;
    curve->SetTime(0, 0.0f);
    value = from;
}

// Defined here because the header only declares DAnimCurve, and the unique_ptr needs the full type
// to delete it.
PanelGroupSlide::~PanelGroupSlide() = default;

void PanelGroupSlide::SetRange(float f, float t)
{
    // Both ends start at 0, so without the count test a first range of 0 to 0 would leave the
    // curve without keys.
    if (curve->count > 0 && f == from && t == to)
        return;
    from = f;
    to = t;
    curve->ClearKeys();
    // From 0 to 100 the keys are 0, 50, 75, 87.5 and so on, 0.06 apart. The tenth lies 1/512 of
    // the way short, at about 99.8, which the rounding in Update brings to 100.
    float half = 1.0f;
    for (int i = 0; i < 10; ++i) {
        curve->AddKey(0.06f * float(i), f + (t - f) * (1.0f - half));
        half *= 0.5f;
    }
}

bool PanelGroupSlide::Moving() const { return curve->state != DAnimValue::Idle; }

void PanelGroupSlide::SlideIn()
{
    curve->state = DAnimValue::Rising;
    pending = -1;
}

void PanelGroupSlide::SlideOut()
{
    curve->state = DAnimValue::Falling;
    pending = 1;
}

// Only the value is set back here; the group and the attached windows follow at the next Update.
void PanelGroupSlide::Reset()
{
    curve->state = DAnimValue::Idle;
    curve->SetTime(0, 0.0f);
    value = from;
    pending = 0;
}

void PanelGroupSlide::Update(float dt)
{
    curve->Update(dt);
    if (curve->state == DAnimValue::Idle) {
        pending = 0;
        if (value == to)
            atEnd = true;
        if (value == from)
            atStart = true;
    } else {
        atEnd = atStart = false;
    }
    const float rounded = std::round(value);
    if (group)
        group->Move(group->originX, rounded);
    for (GITacticsPanel* p : attached) {
        if (!p || !p->window)
            continue;
        // With a range from 200 to 100 the windows go from offset 100 to 0, their own place. In a
        // rising range they reach offset 0 when the value is -10.
        const float offset = from >= to ? rounded - to : rounded + 10.0f;
        if (p->window->yOffset != offset) {
            p->window->yOffset = offset;
            p->window->dirty = true;
        }
    }
}

void GITacticsIconPanel::HandOverManeuver()
{
    TShip* s = device ? device->ship : nullptr;
    const UDeviceType* type = device ? device->Type() : nullptr;
    if (!s || !s->formation || !type || type->Maneuver == 0)
        return;
    // The device must be set before Arrange, which lays the formation out anew around it.
    s->formation->maneuverDevice = device;
    s->formation->Arrange(false);
}
