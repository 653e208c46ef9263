/*
 * Spreads a ship's devices over columns of identical panels for shields, engines and support
 * devices. A panel has no fixed device: each Update takes the next one of its Kind after a cursor
 * kept in GITactics, then moves that cursor on for the next panel. This works only if the cursors
 * are cleared before each pass and the panels update in order. The shield column gets its clicks
 * through a listener, the other two through OnCommand.
 */
#include "screens/GITacticsDevicePanel.h"

#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "screens/GITactics.h"
#include "strategy/UDeviceType.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <strings.h>

namespace {

// The shield column's listener: a left click on the face toggles the shield.
class ShieldItem : public GITacticsItem {
public:
    explicit ShieldItem(GITacticsPanel* p) : GITacticsItem(p) {}
    void OnLeftClick(DGuiComponent*) override
    {
        if (!panel->usable)
            return;
        // The toggle below happens whether or not this cast succeeds.
        if (auto* icons = dynamic_cast<GITacticsIconPanel*>(panel))
            icons->HandOverManeuver();
        panel->Activate();
    }
};

} // namespace

// ---- the shared column mechanism -----------------------------------------------------------

bool GITacticsDevicePanel::Init(GITactics* o, float x, float y)
{
    // activateButton is used below without a check, so the base Init has to succeed first.
    if (!GITacticsIconPanel::Init(o, x, y))
        return false;
    connectIcon = dynamic_cast<DGuiIcon*>(Control("Connect"));
    if (!connectIcon)
        return false;
    activateButton->stop = true;
    if (owner && owner->bottomSlide)
        owner->bottomSlide->Attach(this);
    return true;
}

void GITacticsDevicePanel::Update(float dt)
{
    if (!owner || !owner->bottomLive)
        return;
    GITacticsPanel::Update(dt);
    // Dropped before the page test, so a hidden panel holds no device and Activate does nothing.
    device = nullptr;
    if (!ship || ship->statusPage != 0) {
        hasShip = false;
        Hide();
        return;
    }
    Show();
    // A reference into the owner, so the assignment further down is what the next panel of the
    // column sees.
    TDevice*& cursor = Cursor();
    TDevice* found = nullptr;
    // With devices engine A, shield B and shield C, the first shield panel finds B, the second
    // starts after B and finds C, and a third finds none.
    for (TDevice* d = cursor ? cursor->nextDevice : ship->devices.first; d && !found; d = d->nextDevice)
        if (d->kind == Kind())
            found = d;
    usable = blinkAllowed = found != nullptr;
    // An empty slot stays visible with dashes and gives up its hotkey; the cursor is left alone,
    // so later panels come up empty too.
    if (!found) {
        SetActiveLook(false);
        SetFittedText(nameBox, "---", nameSize);
        ShowComponent(indexBox, false);
        EnableFace(false);
        hotkey = 0;
        return;
    }
    EnableFace(true);
    ShowComponent(indexBox, true);
    device = found;
    cursor = found;
    SetActiveLook(found->Active());
    ShowCondition(found);
    if (ButtonFollowsActive())
        activateButton->SetState(active ? 1 : 0);
    const UDeviceType* t = found->Type();
    hotkey = t ? t->Shortcut : 0;
    SetFittedText(nameBox, t ? t->Name : "", nameSize);
}

// Makes no check of damage or power; OnCommand does that before calling.
void GITacticsDevicePanel::Activate()
{
    if (device)
        device->SetActive(!device->Active());
}

const char* GITacticsDevicePanel::GetTutorialName() { return device ? device->GetName() : nullptr; }

bool GITacticsDevicePanel::OnCommand(int code, const char* name, uint32_t event)
{
    // The event code sits in the low 16 bits: 0x000103E8 gives 1000.
    const uint32_t e = event & 0xFFFFu;
    if (code != 102 || !hasShip || !name || strcasecmp(name, "Activate") != 0 || (e != 1000 && e != 1001))
        return false;
    // The event counts as handled even when the device is damaged or the ship cannot power it.
    if (device && device->damageState == 0 && ship && ship->Can(CapPowered))
        Activate();
    return true;
}

// ---- the three columns ---------------------------------------------------------------------------

GITacticsShieldPanel::~GITacticsShieldPanel()
{
    if (activateButton)
        activateButton->SetMouseListener(nullptr);
}

bool GITacticsShieldPanel::Init(GITactics* o, float x, float y)
{
    if (!GITacticsDevicePanel::Init(o, x, y))
        return false;
    listener = std::make_unique<ShieldItem>(this);
    activateButton->SetMouseListener(listener.get());
    return true;
}

bool GITacticsShieldPanel::OnCommand(int code, const char* name, uint32_t event)
{
    // Skips the device panel's handler, which would toggle the shield a second time beside the
    // listener.
    return GITacticsPanel::OnCommand(code, name, event);
}

// Each column has its own cursor, so one column's progress never moves another's.
TDevice*& GITacticsShieldPanel::Cursor() { return owner->lastShield; }

bool GITacticsEnginePanel::Init(GITactics* o, float x, float y, int i)
{
    index = i;
    return GITacticsDevicePanel::Init(o, x, y);
}

TDevice*& GITacticsEnginePanel::Cursor() { return owner->lastEngine; }

bool GITacticsSuppRPanel::Init(GITactics* o, float x, float y, int i)
{
    index = i;
    return GITacticsDevicePanel::Init(o, x, y);
}

TDevice*& GITacticsSuppRPanel::Cursor() { return owner->lastSupport; }
