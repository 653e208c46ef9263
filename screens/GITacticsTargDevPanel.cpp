/*
 * Fills each panel with one scanned device of the player's current target and lets a click toggle
 * that device's mark for the player's race. The panels share a cursor in the owner: each Update
 * takes the first scanned device after lastTargetDevice and stores it there, so the panels have to
 * update one after another in display order. They also share the count targetDeviceRows, from
 * which panel 20 sets the range of the top slide. Activate works on whatever device the last
 * Update left in the panel.
 */
#include "screens/GITacticsTargDevPanel.h"

#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiWindow.h"
#include "screens/GITactics.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cstdio>
#include <strings.h>

namespace {

// The scan the player's race has of a device: 0 none, negative incomplete.
int ScanOf(const TDevice* d, int player)
{
    // A device without an entity and a race outside 0 to 49 both count as unscanned. The signed
    // cast matters: a stored 255 has to come out as -1, an incomplete scan.
    if (!d->entity || player < 0 || player >= 50)
        return 0;
    return int(int8_t(d->entity->knownTo[player]));
}

void EnableTargetWindow(DGuiWindow* w, bool on)
{
    if (!w)
        return;
    if (on && !w->enabled)
        w->Enable();
    else if (!on && w->enabled)
        w->Disable();
}

} // namespace

bool GITacticsTargDevLPanel::Init(GITactics* o, float x, float y, int i)
{
    if (!GITacticsPanel::Init(o, x, y))
        return false;
    index = i;
    nameBox = dynamic_cast<DGuiEditBox*>(Control("Name"));
    activateButton = dynamic_cast<DGuiButton*>(Control("Activate"));
    damageBar = dynamic_cast<DGuiIcon*>(Control("Damage"));
    backIcon = dynamic_cast<DGuiIcon*>(Control("Hatter"));
    if (!nameBox || !activateButton || !damageBar || !backIcon)
        return false;
    activateButton->stop = true;
    if (RightKind())
        SetClipRect(damageBar, 0, 0, 0, damageBar->def.h + 1);
    else
        SetClipRect(damageBar, damageBar->def.w + 1, 0, damageBar->def.w + 1, damageBar->def.h + 1);
    if (owner && owner->topSlides[0])
        owner->topSlides[0]->Attach(this);
    return true;
}

void GITacticsTargDevLPanel::Update(float dt)
{
    if (RightKind())
        ShowComponent(damageBar, false);
    if (!owner || !owner->topLive)
        return;
    GITacticsPanel::Update(dt);
    ship = scene ? scene->playerTarget : nullptr;
    device = nullptr;
    if (!ship) {
        hasShip = usable = false;
        ShowWindowIfShip();
        return;
    }
    const int player = PlayerRace();
    // Unscanned devices leave no gap: with devices A, B, C and B unscanned, the first panel takes
    // A and the next takes C. A panel that finds none leaves the cursor alone.
    for (TDevice* d = owner->lastTargetDevice ? owner->lastTargetDevice->nextDevice : ship->devices.first; d;
         d = d->nextDevice)
        if (ScanOf(d, player) != 0) {
            device = d;
            break;
        }
    hasShip = true;
    usable = device && device->damageState <= 1;
    if (!usable) {
        SetTextColour(nameBox, GuiColour(25));
        SetIconColour(backIcon, GuiColour(12));
    }
    EnableTargetWindow(window, usable);
    if (device) {
        SetIconColour(damageBar, GuiColour(device->damageState > 0 ? 47 : 45));
        ShowComponent(damageBar, true);
        const float damage = device->damageRatio < 0.0f ? 0.0f : device->damageRatio > 1.0f ? 1.0f : device->damageRatio;
        const int w = damageBar->def.w;
        // The bar uses the width less 42. With a width of 142 and damage 0.25 the right kind clips
        // its right side at 25, while the left kind clips its left side at 117, 25 short of the
        // full width.
        if (RightKind())
            SetClipRight(damageBar, int(float(w - 42) * damage));
        else
            SetClipLeft(damageBar, int((1.0f - damage) * float(w - 42) + 42.0f));
    } else {
        ShowComponent(damageBar, false);
    }
    ShowWindowIfShip();
    if (!device) {
        nameBox->SetText("---");
    } else if (ScanOf(device, player) < 0) {
        // An incomplete scan gives away only the category name between dashes; a kind outside 1 to
        // 4 leaves nothing between them.
        const int kind = device->kind;
        const char* system = g_universe && kind >= 1 && kind <= 4 ? g_universe->categories.devices[kind].name : "";
        char text[64];
        std::snprintf(text, sizeof text, "-%s-", system);
        nameBox->SetText(text);
    } else {
        const UDeviceType* t = device->Type();
        nameBox->SetText(t ? t->Name : "");
    }
    if (device)
        owner->lastTargetDevice = device;
    if (usable) {
        const bool marked = player >= 0 && player < TDevice::kRaces && device->focus[player];
        SetTextColour(nameBox, GuiColour(marked ? 14 : 25));
        SetIconColour(backIcon, GuiColour(marked ? 13 : 12));
    }
    if (!RightKind() && index % 5 == 0 && device)
        ++owner->targetDeviceRows;
    // The row count must be complete here, so panel 20 has to update after the others that add to
    // it. Two rows give -10 - 45 - 5 = -60, five rows give -15.
    if (index == 20 && owner->topSlides[0])
        owner->topSlides[0]->SetRange(-200.0f, -10.0f - float(5 - owner->targetDeviceRows) * 15.0f - 5.0f);
}

void GITacticsTargDevLPanel::Activate()
{
    const int player = PlayerRace();
    if (!device || player < 0 || player >= TDevice::kRaces)
        return;
    const UDeviceType* t = device->Type();
    if (t && t->NoTarget)
        return;
    device->focus[player] = device->focus[player] ? 0 : 1;
}

const char* GITacticsTargDevLPanel::GetTutorialName() { return device ? device->GetName() : nullptr; }

void GITacticsTargDevLPanel::ForgetBattle()
{
    GITacticsPanel::ForgetBattle();
    device = nullptr;
}

void GITacticsTargDevLPanel::ForgetShip(TShip* gone)
{
    // Tested before the base call, while ship still holds what this panel showed. The second test
    // reads device->ship, so the device must still exist when this is called.
    if (gone && (ship == gone || (device && device->ship == gone)))
        device = nullptr;
    GITacticsPanel::ForgetShip(gone);
}

bool GITacticsTargDevLPanel::OnCommand(int code, const char* name, uint32_t event)
{
    const uint32_t e = event & 0xFFFFu;
    if (code != 102 || !hasShip || !name || strcasecmp(name, "Activate") != 0 || (e != 1000 && e != 1001))
        return false;
    Activate();
    return true;
}
