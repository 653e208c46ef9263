/*
 * Runs the weapon buttons of the first selected ship's status page 0 in two columns: the left
 * takes ordinary weapons, the right takes what follows them, launchers included. Two cursors in
 * the owner hand the weapons out. The left column goes on from lastDevice and the right from
 * lastWeapon, so all left panels have to update before the right ones. Update stores the chosen
 * weapon in device, and UpdateBars, Activate and OnCommand then act on it. Clicks change the
 * weapon's active state, or for launchers its mode and designated target.
 */
#include "screens/GITacticsWeaponPanel.h"

#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiWindow.h"
#include "screens/GITactics.h"
#include "strategy/UDeviceType.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <cstdio>
#include <strings.h>

namespace {

bool NameIs(const char* name, const char* what) { return name && strcasecmp(name, what) == 0; }
bool LeftClick(uint32_t e) { return e == 1000 || e == 1001; }
bool RightClick(uint32_t e) { return e == 1002 || e == 1003; }

// The next weapon of the ship after the given device (from the first device without one).
TDevice* NextWeapon(TShip* ship, TDevice* after)
{
    // The search goes on along the device chain behind the given device, so that device must
    // belong to the same ship; other kinds of device are passed over.
    for (TDevice* d = after ? after->nextDevice : ship->devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceWeapon)
            return d;
    return nullptr;
}

// "Name" or "Name(count)" for a weapon that spends ammunition.
void WriteWeaponName(DGuiEditBox* box, TDevice* device, int32_t& baseSize)
{
    const UDeviceType* t = device->Type();
    const char* name = t ? t->Name : "";
    char text[96];
    const auto* w = dynamic_cast<const TWeapon*>(device);
    // The count needs both a type that spends ammunition and a real TWeapon; for example a count
    // of 12 is appended as "(12)". Text beyond the buffer is cut off.
    if (t && t->CountDec != 0 && w)
        std::snprintf(text, sizeof text, "%s(%d)", name, w->GetCount());
    else
        std::snprintf(text, sizeof text, "%s", name);
    SetFittedText(box, text, baseSize);
}

// The charge of a weapon as a fraction of a full load (the load it fires at).
float ChargeFraction(const TWeapon* w)
{
    const UDeviceType* t = w->Type();
    const float full = t ? t->EnergyIn : 0.0f;
    // A type without EnergyIn would mean a division by zero, so it reads as empty. A charge of 30
    // against 40 gives 0.75, and anything above 40 still gives 1.
    if (full <= 0.0f)
        return 0.0f;
    const float f = w->charge / full;
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

} // namespace

int LaunchKind(const TDevice* device)
{
    const auto* w = dynamic_cast<const TWeapon*>(device);
    // Zero means not a launcher, so it also covers a null device and other device kinds. A
    // launcher whose End.a is 0 is therefore handled as an ordinary weapon everywhere below.
    return w && w->IsLauncher() ? w->Type()->End.a : 0;
}

void ToggleFireAt(TScene* scene, TDevice* device)
{
    if (!scene)
        return;
    // A second call with the same device cancels the pending shot and clears the picked values. A
    // call with another device takes over the pending place and leaves the picks alone.
    if (scene->pendingFireDevice == device) {
        scene->pendingFireDevice = nullptr;
        scene->pendingPicks[0] = scene->pendingPicks[1] = 0.0f;
    } else {
        scene->pendingFireDevice = device;
    }
}

// ---- left column -------------------------------------------------------------------------------

bool GITacticsWeaponLPanel::Init(GITactics* o, float x, float y, int key)
{
    if (!GITacticsIconPanel::Init(o, x, y))
        return false;
    targetBox = dynamic_cast<DGuiEditBox*>(Control("Target"));
    storedBar = dynamic_cast<DGuiIcon*>(Control("Stored"));
    targetBorder = dynamic_cast<DGuiIcon*>(Control("TargetBord"));
    if (!targetBox || !storedBar || !targetBorder)
        return false;
    if (owner && owner->bottomSlide)
        owner->bottomSlide->Attach(this);
    SetClipRect(storedBar, 0, 0, storedBar->def.w, storedBar->def.h + 1);
    hotkey = key;
    // The key code itself becomes the label, as a string of one character: key 49 shows "1".
    const char text[2] = {char(key), 0};
    indexBox->SetText(text);
    activateButton->stop = true;
    return true;
}

TWeapon* GITacticsWeaponLPanel::Weapon() const { return dynamic_cast<TWeapon*>(device); }

void GITacticsWeaponLPanel::ShowTarget(bool show)
{
    TWeapon* w = Weapon();
    // A weapon may have no designated target even when the caller asks to show it; letter and
    // border are then hidden together.
    TShip* target = w ? w->designatedTarget.Get() : nullptr;
    if (!show || !target) {
        ShowComponent(targetBox, false);
        ShowComponent(targetBorder, false);
        return;
    }
    const int player = PlayerRace();
    targetBox->SetText(target->GetGroupLetter(player));
    const DColor c = target->ColourFor(player);
    SetTextColour(targetBox, c);
    SetIconColour(targetBorder, c);
    ShowComponent(targetBox, true);
    ShowComponent(targetBorder, true);
}

void GITacticsWeaponLPanel::Update(float dt)
{
    if (!owner || !owner->bottomLive)
        return;
    GITacticsPanel::Update(dt);
    // Cleared before the page test, so a panel that hides or finds no weapon holds no old device
    // that UpdateBars or a click could still act on.
    device = nullptr;
    if (!ship || ship->statusPage != 0) {
        hasShip = false;
        Hide();
        return;
    }
    Show();
    TDevice* weapon = NextWeapon(ship, owner->lastDevice);
    if (weapon && LaunchKind(weapon)) {
        // The launchers belong to the right column: the rest of this column stays empty.
        weapon = nullptr;
        // Moving lastDevice to the end makes the later left panels find nothing, while lastWeapon
        // stays on the last ordinary weapon. With beams A and B followed by launchers C and D, the
        // left column shows A and B, its third panel stops at C, and the right column starts
        // behind B and takes C and D.
        owner->lastDevice = ship->devices.last;
    }
    hasShip = usable = blinkAllowed = weapon != nullptr;
    if (!weapon) {
        NoDeviceLook();
        ShowTarget(false);
        return;
    }
    EnableFace(true);
    ShowComponent(indexBox, true);
    device = weapon;
    // Both cursors move: lastDevice for the next left panel, lastWeapon for the point where the
    // right column starts.
    owner->lastDevice = owner->lastWeapon = weapon;
    SetActiveLook(weapon->Active());
    ShowCondition(weapon);
    activateButton->SetState(active ? 1 : 0);
    WriteWeaponName(nameBox, weapon, nameSize);
    ShowTarget(true);
}

void GITacticsWeaponLPanel::UpdateBars()
{
    TWeapon* w = Weapon();
    if (!w || !storedBar)
        return;
    // The bar fills from the right edge: at a width of 40 and a charge of 0.75 the left 10 are
    // clipped away.
    SetClipLeft(storedBar, int((1.0f - ChargeFraction(w)) * float(storedBar->def.w)));
}

void GITacticsWeaponLPanel::Activate()
{
    TWeapon* w = Weapon();
    if (!w || !scene)
        return;
    TShip* target = scene->playerTarget;
    // A new target switches the weapon on, or keeps it on, so one click moves a firing weapon to
    // another ship. With the same target or none, the click toggles it.
    if (target && target != w->designatedTarget)
        w->SetActive(true);
    else
        w->SetActive(!w->Active());
    // The state is read back after the call, so only a weapon that really is on takes the target.
    // Switching off keeps the old designation.
    if (w->Active() && target)
        w->designatedTarget = target;
}

void GITacticsWeaponLPanel::ActivateAlt() { ToggleFireAt(scene, device); }

const char* GITacticsWeaponLPanel::GetTutorialName() { return device ? device->GetName() : nullptr; }

bool GITacticsWeaponLPanel::OnCommand(int code, const char* name, uint32_t event)
{
    const uint32_t e = event & 0xFFFFu;
    if (code != 102 || !device || !NameIs(name, "Activate"))
        return false;
    if (LeftClick(e)) {
        HandOverManeuver();
        Activate();
        return true;
    }
    if (RightClick(e)) {
        ActivateAlt();
        return true;
    }
    return false;
}

// ---- right column ----------------------------------------------------------------------------

bool GITacticsWeaponRPanel::Init(GITactics* o, float x, float y, int key)
{
    // The left column's setup runs first because the changes below replace parts of it, the clip
    // of the charge bar and the stop flag of the button.
    if (!GITacticsWeaponLPanel::Init(o, x, y, key))
        return false;
    attackButton = dynamic_cast<DGuiButton*>(Control("AttackButt"));
    patrolButton = dynamic_cast<DGuiButton*>(Control("PatrolButt"));
    backButton = dynamic_cast<DGuiButton*>(Control("BackButt"));
    attackLabel = dynamic_cast<DGuiIcon*>(Control("Attack"));
    patrolLabel = dynamic_cast<DGuiIcon*>(Control("Patrol"));
    backLabel = dynamic_cast<DGuiIcon*>(Control("Back"));
    bombState = dynamic_cast<DGuiIcon*>(Control("BombState"));
    if (!attackButton || !patrolButton || !backButton || !attackLabel || !patrolLabel || !backLabel || !bombState)
        return false;
    // The bar fills from the left edge here.
    SetClipRect(storedBar, 0, 0, 0, storedBar->def.h + 1);
    // The launch buttons overlap the face: every one of them sees the mouse.
    for (DGuiComponent* c : {static_cast<DGuiComponent*>(activateButton), static_cast<DGuiComponent*>(attackButton),
                             static_cast<DGuiComponent*>(patrolButton), static_cast<DGuiComponent*>(backButton)})
        c->stop = false;
    ShowLabels(false);
    return true;
}

void GITacticsWeaponRPanel::ShowLabels(bool on)
{
    ShowComponent(attackLabel, on);
    ShowComponent(patrolLabel, on);
    ShowComponent(backLabel, on);
}

void GITacticsWeaponRPanel::Update(float dt)
{
    if (!owner || !owner->bottomLive)
        return;
    GITacticsPanel::Update(dt);
    device = nullptr;
    if (!ship || ship->statusPage != 0) {
        hasShip = false;
        Hide();
        return;
    }
    Show();
    // Starts behind the last weapon shown, not the last device, because the left column may
    // already have moved lastDevice to the end of the chain.
    TDevice* weapon = NextWeapon(ship, owner->lastWeapon);
    usable = blinkAllowed = weapon != nullptr;
    if (!weapon) {
        SetActiveLook(false);
        nameBox->SetText("---");
        ShowComponent(indexBox, false);
        EnableFace(false);
        ShowTarget(false);
        // The hover state is dropped with the weapon, so a launcher that turns up here later
        // starts with its name and not its launch labels.
        labelsShown = false;
        ShowLabels(false);
        ShowComponent(backIcon, true);
        ShowComponent(nameBox, true);
        ShowComponent(bombState, false);
        return;
    }
    EnableFace(true);
    ShowComponent(indexBox, true);
    device = weapon;
    owner->lastDevice = owner->lastWeapon = weapon;
    WriteWeaponName(nameBox, weapon, nameSize);
    TWeapon* w = Weapon();
    const bool launcher = LaunchKind(weapon) != 0;
    // An ordinary weapon shows its target while active, a launcher only in mode 1, the mode whose
    // label is Attack.
    ShowTarget(w && (launcher ? w->mode == 1 : w->Active()));
    if (launcher) {
        const bool home = w->AllBoatsHome();
        if (labelsShown) {
            for (DGuiIcon* label : {attackLabel, patrolLabel, backLabel}) {
                SetIconColour(label, GuiColour(17));
                ShowComponent(label, true);
            }
            if (home)
                ShowComponent(backLabel, false);
            // Only the label of the current order is lit. In any mode other than 1 or 2 that is
            // the Back label while boats are still out; once all are home nothing is lit, and Back
            // itself was hidden just above.
            DGuiIcon* current = w->mode == 1 ? attackLabel : w->mode == 2 ? patrolLabel : home ? nullptr : backLabel;
            if (current)
                SetIconColour(current, GuiColour(18));
        } else {
            // A panel shown again (another page, another ship) shows every control it has:
            // the launch labels come up only under the mouse.
            ShowLabels(false);
        }
        ShowComponent(backIcon, !labelsShown);
        ShowComponent(nameBox, !labelsShown);
        ShowComponent(bombState, false);
        SetTextColour(nameBox, GuiColour(home ? 25 : 0));
        SetTextColour(indexBox, GuiColour(home ? 1 : 0));
        ShowComponent(glowIcon, !home);
        ShowCondition(weapon);
        // A launcher has no charge bar here; UpdateBars leaves launchers out for the same reason.
        ShowComponent(storedBar, false);
        return;
    }
    SetActiveLook(weapon->Active());
    ShowCondition(weapon);
    ShowComponent(bombState, false);
    labelsShown = false;
    ShowLabels(false);
    ShowComponent(backIcon, true);
    ShowComponent(nameBox, true);
}

void GITacticsWeaponRPanel::UpdateBars()
{
    TWeapon* w = Weapon();
    if (!w || !storedBar || LaunchKind(w))
        return;
    // The bar fills from the left, opposite to the other column: a width of 40 at 0.75 charge puts
    // the right clip at 30.
    SetClipRight(storedBar, int(ChargeFraction(w) * float(storedBar->def.w)));
}

void GITacticsWeaponRPanel::Activate()
{
    TWeapon* w = Weapon();
    if (!w || !scene)
        return;
    const int kind = LaunchKind(w);
    TShip* target = scene->playerTarget;
    if (kind == 0) {
        GITacticsWeaponLPanel::Activate();
    } else if (kind == 5) {
        // Kind 5 can be sent to a new target while already attacking: the click changes the
        // designation and keeps mode 1. Only a click on the target it already has ends the attack
        // and clears the designation. From mode 0 or 2 the click starts an attack.
        if (w->mode == 1) {
            if (target && w->designatedTarget == target) {
                w->mode = 0;
                w->designatedTarget = nullptr;
            } else {
                w->designatedTarget = target;
            }
        } else {
            w->mode = 1;
            w->designatedTarget = target;
        }
    } else if (w->mode == 1) {
        // The other launcher kinds simply switch between 1 and 0, so a click during an attack ends
        // it even if the player has picked another target meanwhile.
        w->mode = 0;
        w->designatedTarget = nullptr;
    } else {
        w->mode = 1;
        w->designatedTarget = target;
    }
}

bool GITacticsWeaponRPanel::OnCommand(int code, const char* name, uint32_t event)
{
    TWeapon* w = Weapon();
    if (code != 102 || !w || !name)
        return false;
    const uint32_t e = event & 0xFFFFu;
    const bool launcher = LaunchKind(w) != 0;
    if (LeftClick(e)) {
        if (NameIs(name, "BackButt")) {
            w->mode = 0;
            w->designatedTarget = scene ? scene->playerTarget : nullptr;
            return true;
        }
        if (NameIs(name, "AttackButt")) {
            Activate();
            return true;
        }
        if (NameIs(name, "PatrolButt")) {
            // Only kind 5 can patrol. For other launchers the click is still reported as handled
            // but changes nothing.
            if (LaunchKind(w) == 5) {
                w->mode = 2;
                w->designatedTarget = scene ? scene->playerTarget : nullptr;
            }
            return true;
        }
        if (NameIs(name, "view")) {
            ActivateAlt();
            return true;
        }
        if (NameIs(name, "Activate")) {
            HandOverManeuver();
            // A launcher takes its orders from the three launch buttons, so a click on its face is
            // passed on as unhandled, after HandOverManeuver has run.
            if (launcher)
                return false;
            // An ordinary weapon reacts only when undamaged and on a powered ship; otherwise the
            // click is used up without effect.
            if (w->damageState == 0 && ship && ship->Can(CapPowered))
                Activate();
            return true;
        }
        return false;
    }
    if (RightClick(e) && NameIs(name, "Activate")) {
        ActivateAlt();
        return true;
    }
    if (launcher && NameIs(name, "Activate") && (e == 1004 || e == 1005)) {
        // Event 1004 brings the launch labels up and 1005 takes them away, in exchange for name
        // and icon. The switch happens at once, and labelsShown makes the following Update calls
        // keep it. The event is still returned as unhandled.
        labelsShown = e == 1004;
        ShowComponent(backIcon, !labelsShown);
        ShowLabels(labelsShown);
        ShowComponent(nameBox, !labelsShown);
    }
    return false;
}
