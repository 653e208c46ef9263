/*
 * Draws one system's part of the selected ship's energy split and turns clicks and hotkeys into
 * changes of it. Init ties the panel to its system and hangs its window on the bottom slide;
 * Update then copies the system's share and stored energy into the gauge. OnCommand and Activate
 * write to the ship alone, so a change reaches the gauge with the next Update.
 */
#include "screens/GITacticsEnergyPanel.h"

#include "gui/DGuiButton.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "screens/GITactics.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <strings.h>

namespace {
float MaxLevel() { return g_universe ? g_universe->energy.MaxOver : 0.0f; }
} // namespace

bool GITacticsEnergyPanel::Init(GITactics* o, float x, float y, int sys)
{
    system = sys;
    if (!GITacticsPanel::Init(o, x, y))
        return false;
    if (g_universe && system >= 1 && system <= 4)
        hotkey = g_universe->categories.devices[system].key;
    levelButton = dynamic_cast<DGuiButton*>(Control("enActivate"));
    gauge = dynamic_cast<DGuiEdeny*>(Control("Edeny"));
    if (!levelButton || !gauge)
        return false;
    if (owner && owner->bottomSlide)
        owner->bottomSlide->Attach(this);
    return true;
}

void GITacticsEnergyPanel::Update(float dt)
{
    GITacticsPanel::Update(dt);
    if (!owner || !owner->bottomLive)
        return;
    hasShip = ship && ship->statusPage == 0;
    ShowWindowIfShip();
    if (!hasShip) {
        Hide();
        return;
    }
    Show();
    if (system < 1 || system > 4)
        return;
    const TEnergySystem& s = ship->energy.systems[system];
    const float maxLevel = MaxLevel();
    const UShipClass* c = ship->ShipClass();
    // Both readings are scaled by the highest level: with MaxOver 2, a share of 1 fills half the
    // bar, and the marker reaches the top when the store holds twice the generator figure. A zero
    // divisor gives 0.
    const float capacity = c ? c->Generator[system] * maxLevel : 0.0f;
    const float bar = maxLevel > 0.0f ? s.share / maxLevel : 0.0f;
    const float line = capacity > 0.0f ? s.stored / capacity : 0.0f;
    if (gauge->BarFill != bar || gauge->MarkerLevel != line) {
        gauge->BarFill = bar;
        gauge->MarkerLevel = line;
        gauge->Invalidate();
    }
}

void GITacticsEnergyPanel::Activate()
{
    if (!ship)
        return;
    if (system == 4) {
        // Only systems the ship has are reset, and the energy is shared out once, after the last
        // share is set.
        for (int i = 1; i <= 3; ++i)
            if (ship->energy.systems[i].present)
                ship->energy.systems[i].share = 1.0f;
        ship->DistributeEnergy();
    } else if (system >= 1 && system <= 3) {
        ship->SetSystemLevel(system, 0.05f, -1.0f);
    }
}

const char* GITacticsEnergyPanel::GetTutorialName()
{
    static const char* const kNames[5] = {nullptr, "Weap_Energy", "Shield_Energy", "Engine_Energy", "Supp_Energy"};
    return system >= 1 && system <= 4 ? kNames[system] : nullptr;
}

float GITacticsEnergyPanel::ClickHeight() const
{
    // The manager keeps the mouse in virtual-screen units already.
    const DGuiManager* m = window ? window->manager : nullptr;
    // The window's slide offset counts too. With a button 50 high and the mouse 10 below its top,
    // the result is 0.8.
    const float y = (m ? float(m->mouseY) : 0.0f) - (window ? window->def.y + window->yOffset : 0.0f) -
                    levelButton->def.y;
    const float h = float(levelButton->def.h);
    return h > 0.0f ? (h - y) / h : 0.0f;
}

bool GITacticsEnergyPanel::OnCommand(int code, const char* name, uint32_t event)
{
    if (code != 102 || !name || strcasecmp(name, "enActivate") != 0)
        return false;
    const uint32_t e = event & 0xFFFFu;
    if (e != 1000 && e != 1001)
        return false;
    if (system >= 1 && system <= 3 && usable && ship) {
        const float height = ClickHeight();
        if (e == 1000) {
            // Dividing by the ship's level turns the clicked height into a share: height 0.5,
            // MaxOver 2 and level 0.8 ask for 1.25.
            const float level = ship->energy.level > 0.0f ? ship->energy.level : 1.0f;
            ship->SetSystemLevel(system, 0.0f, height * MaxLevel() / level);
        } else {
            ship->SetSystemLevel(system, 0.0f, height > 0.5f ? 0.0f : 1.0f);
        }
    }
    return true;
}
