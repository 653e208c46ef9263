/*
 * Serves two kinds of panel: the range buttons, which order the selected ships to close on the
 * player's target, and the repair page, which lists damaged devices and marks them. A range button
 * compares the first ship's current order with its own range to decide whether it is lit and
 * whether a press cancels. Repair panels share the owner's lastRepair cursor: each Update claims
 * the next damaged device after it, so the panels must be refreshed one after another in a pass.
 * ToggleMark then acts on the device claimed last.
 */
#include "screens/GITacticsRepairPanel.h"

#include "engine/TextList.h"

#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiWindow.h"
#include "screens/GITactics.h"
#include "strategy/UDeviceType.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <strings.h>

namespace {

constexpr int kCloseOn = 2; // the order kind the panels give

// Keeps the panel under its own type so that a click reaches ToggleMark without a cast. The panel
// owns this listener, so the pointer back lives as long as the listener does.
class RepairItem : public GITacticsItem {
public:
    explicit RepairItem(GITacticsRepairPanel* p) : GITacticsItem(p), repair(p) {}
    void OnLeftClick(DGuiComponent*) override { repair->ToggleMark(); }

private:
    GITacticsRepairPanel* repair;
};

} // namespace

// A first order of kind 0 counts as no order. The result points into the ship's own order list, so
// use it at once and do not keep it across a change of orders.
const TOrder* CurrentOrder(const TShip* ship)
{
    return ship && ship->orderCount > 0 && ship->orders[0].kind != 0 ? &ship->orders[0] : nullptr;
}

// ---- close range ---------------------------------------------------------------------------------

bool GITacticsClosrngPanel::Init(GITactics* o, int range, float x, float y)
{
    if (!GITacticsPanel::Init(o, x, y))
        return false;
    arrow = dynamic_cast<DGuiIcon*>(Control("Arrow"));
    if (!arrow)
        return false;
    rangeClass = range;
    if (g_universe && range >= 1 && range <= 5) {
        hotkey = g_universe->categories.ranges[range].key;
        // The button names its range class where the window has room for it.
        if (auto* label = dynamic_cast<DGuiEditBox*>(Control("Label")))
            label->SetText(TextList::Lookup(g_universe->categories.ranges[range].name));
    }
    if (owner && owner->bottomSlide)
        owner->bottomSlide->Attach(this);
    return true;
}

void GITacticsClosrngPanel::Update(float dt)
{
    GITacticsPanel::Update(dt);
    if (!owner || !owner->bottomLive)
        return;
    hasShip = ship && ship->statusPage == 0;
    const TOrder* order = CurrentOrder(ship);
    // Lit only when the first ship's order matches in both kind and range, so of several range
    // buttons the one with the ordered range lights up.
    active = order && order->kind == kCloseOn && order->rangeClass == rangeClass;
    if (!hasShip) {
        Hide();
        return;
    }
    Show();
    const DColor c = GuiColour(active ? 26 : 40);
    arrow->SetFilter(c); // rebuilt only when it changes
}

void GITacticsClosrngPanel::Activate()
{
    if (!scene || !scene->firstSelected)
        return;
    TShip* target = scene->playerTarget;
    const TOrder* order = CurrentOrder(scene->firstSelected);
    // A press cancels only when the lit order is aimed at the present target; after a change of
    // target the same press gives a new order instead. The first ship decides, but the whole
    // selection is cleared or sent.
    if (active && order && order->target == target) {
        for (TShip* s = scene->firstSelected; s; s = s->nextSelected)
            s->ClearOrders();
        return;
    }
    if (!target)
        return;
    for (TShip* s = scene->firstSelected; s; s = s->nextSelected)
        s->CloseOn(target, rangeClass, kCloseOn);
}

bool GITacticsClosrngPanel::OnCommand(int code, const char* name, uint32_t event)
{
    const uint32_t e = event & 0xFFFFu;
    if (code != 102 || !name || strcasecmp(name, "Activate") != 0 || (e != 1000 && e != 1001))
        return false;
    Activate();
    return true;
}

// ---- repair -----------------------------------------------------------------------------------------

GITacticsRepairPanel::~GITacticsRepairPanel()
{
    // The button holds a plain pointer to the listener, which is destroyed with this panel's
    // members right after this body.
    if (activateButton)
        activateButton->SetMouseListener(nullptr);
}

bool GITacticsRepairPanel::Init(GITactics* o, float x, float y, int i)
{
    // Goes straight to the base Init, since the icon panel's version would fail without the Index
    // and Hatter controls, which are not asked for here.
    if (!GITacticsPanel::Init(o, x, y))
        return false;
    index = i;
    activateButton = dynamic_cast<DGuiButton*>(Control("Activate"));
    nameBox = dynamic_cast<DGuiEditBox*>(Control("Name"));
    storedBar = dynamic_cast<DGuiIcon*>(Control("Stored"));
    diamondIcon = dynamic_cast<DGuiIcon*>(Control("Rombusz"));
    glowIcon = dynamic_cast<DGuiIcon*>(Control("RombuszGlow"));
    background = dynamic_cast<DGuiIcon*>(Control("BackGround"));
    if (!activateButton || !nameBox || !storedBar || !diamondIcon || !glowIcon || !background)
        return false;
    listener = std::make_unique<RepairItem>(this);
    activateButton->SetMouseListener(listener.get());
    if (owner && owner->bottomSlide)
        owner->bottomSlide->Attach(this);
    // Switches clipping on with the whole bar visible; from then on Update moves only the left
    // edge.
    SetClipRect(storedBar, 0, 0, storedBar->def.w, storedBar->def.h + 1);
    return true;
}

void GITacticsRepairPanel::InactiveLook()
{
    SetTextColour(nameBox, GuiColour(25));
    SetIconColour(diamondIcon, GuiColour(23));
    ShowComponent(glowIcon, false);
    ShowComponent(storedBar, false);
}

void GITacticsRepairPanel::Update(float dt)
{
    if (!owner || !owner->bottomLive)
        return;
    GITacticsPanel::Update(dt);
    device = nullptr;
    if (!ship) {
        Hide();
        return;
    }
    TDevice* found = nullptr;
    // An empty cursor starts at the ship's first device. With damage 0, 0.3 and 0.1 on three
    // devices, the first panel takes the second device, the next panel the third, and a further
    // one finds nothing and hides.
    for (TDevice* d = owner->lastRepair ? owner->lastRepair->nextDevice : ship->devices.first; d && !found;
         d = d->nextDevice)
        if (d->damageRatio != 0.0f)
            found = d;
    hasShip = found && ship->statusPage == 1;
    if (!hasShip) {
        Hide();
    } else {
        Show();
        owner->lastRepair = found;
        device = found;
        // Devices in state 2 or worse are listed but cannot be marked, as ToggleMark checks
        // usable.
        usable = blinkAllowed = found->damageState < 2;
        if (usable) {
            EnableFace(true);
        } else {
            InactiveLook();
            EnableFace(false);
        }
        const bool marked = found->repairMark && found->damageState <= 0;
        if (marked) {
            SetTextColour(nameBox, GuiColour(0));
            ShowComponent(glowIcon, true);
            ShowComponent(storedBar, true);
        } else {
            InactiveLook();
        }
        SetIconColour(background, GuiColour(marked ? 56 : 55));
        const UDeviceType* t = found->Type();
        nameBox->SetText(t ? t->Name : "");
        const float damage = found->damageRatio < 0.0f ? 0.0f : found->damageRatio > 1.0f ? 1.0f : found->damageRatio;
        // The left 11 units of the bar stay clipped at any damage. For a bar 111 wide, damage 0.25
        // puts the edge at 86 and leaves 25 visible; full damage puts it at 11.
        SetClipLeft(storedBar, int((1.0f - damage) * float(storedBar->def.w - 11) + 11.0f));
        SetIconColour(storedBar, GuiColour(found->damageState > 0 ? 47 : 45));
        // InactiveLook hides the bar for an unmarked device, so it has to be shown again here.
        ShowComponent(storedBar, true);
    }
    // Every fourth panel counts for its column: with panels filled in index order, five damaged
    // devices give two columns.
    if (index % 4 == 0 && hasShip)
        ++owner->repairColumns;
}

void GITacticsRepairPanel::ToggleMark()
{
    if (device && usable)
        device->repairMark = !device->repairMark;
}
