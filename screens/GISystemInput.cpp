/*
 * Turns raw input and GUI events into actions on the system screen. OnInput takes mouse and key
 * messages and splits on the page: page 2 steers the tactical scene's camera and ship selection,
 * otherwise the star-system scene is steered. OnCommand takes the GUI's events, hands button
 * presses to OnButton and answers the list events itself. Moving a ship or fleet means giving it a
 * new parent in the entity tree first and refilling the panels and lists afterwards. Drags start
 * from a button or list row and end at a drop or when the mouse button is released.
 */
#include "screens/GISystem.h"

#include "screens/ScreenView.h"
#include "screens/SystemSceneView.h"
#include "gui/GuiHost.h"
#include "engine/DApplication.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DNode.h"
#include "platform/PMath.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIDragDrop.h"
#include "screens/GIProjectPanel.h"
#include "screens/GISystemLists.h"
#include "screens/GISystemPanels.h"
#include "screens/GISystemShared.h"
#include "strategy/UCelestial.h"
#include "strategy/UDevice.h"
#include "strategy/UFleet.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "strategy/UWork.h"
#include "tactics/TScene.h"
#include "tactics/TSceneHud.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Both factors apply to mouse travel already divided by the UI scale. A roll counts twice as much
// as a turn: 100 units give about 0.785 for a turn and 1.571 for a roll.
constexpr float kSystemTurnPerUnit = 0.007853982f;
constexpr float kRollPerUnit = 0.015707964f;

// Ignores case, so control names match however the window's layout spells them. "ship_fleet" in
// OnButton is compared exactly instead.
bool Is(const char* name, const char* what) { return strcasecmp(name, what) == 0; }

// "ship_npcbutt1".."3" as 0..2, else -1.
int NpcButton(const char* name)
{
    // Reading name[12] is within the string because the twelve prefix characters matched, so at
    // worst it is the terminator. The test of name[13] rejects longer names such as
    // "ship_npcbutt12".
    if (strncasecmp(name, "ship_npcbutt", 12) != 0 || name[12] < '1' || name[12] > '3' || name[13])
        return -1;
    return name[12] - '1';
}

} // namespace

using namespace systemscreen;

// ---- input ---------------------------------------------------------------------------------

bool GISystem::MouseOverControls() const
{
    const DGuiManager* gui = GuiHost::Current() ? GuiHost::Current()->GuiManager() : nullptr;
    // Without a window or GUI manager the answer is false, so a press then counts as one on the
    // scene behind.
    if (!window || !gui)
        return false;
    // Brings the mouse into the window's own coordinates, which the components' hit test works in.
    // A mouse at x 300 over a window at x 100 gives 200; the vertical offset applies to y alone.
    const float x = static_cast<float>(gui->mouseX) - window->def.x;
    const float y = static_cast<float>(gui->mouseY) - window->def.y - window->yOffset;
    // Walks the window's direct children only. The grid is left out since a press on it must still
    // count as a press on the scene.
    for (DGuiComponent* c = window->first; c; c = c->next)
        if (c != grid && c->shown && c->HitTest(x, y))
            return true;
    return false;
}

// The position and buttons come from the application's mouse state, not from lParam, which is
// ignored. True means the message was used up here, false that it may go on to others.
bool GISystem::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    DApplication* app = GuiHost::HostApplication();
    const float s = UiScale();
    // Dividing by the UI scale makes a drag turn the camera alike at every scale: 20 pixels at
    // scale 2 count as 10 units. Without an application there is no travel.
    const float dx = app ? static_cast<float>(app->mouseX - app->prevMouseX) / s : 0.0f;
    const float dy = app ? static_cast<float>(app->mouseY - app->prevMouseY) / s : 0.0f;
    const int buttons = app ? app->mouseButtons : 0;
    const uint32_t keys = app ? app->keyModifiers : 0;
    const bool right = (buttons & 2) != 0, left = (buttons & 1) != 0;
    const bool ctrl = (keys & DApplication::ModCtrl) != 0;

    // One mouse move reaches the screen twice: through its window's hover tracking and as
    // input the GUI did not take. The camera turns once per move.
    if (msg == 512 && app) {
        const int32_t move[5] = {app->mouseX, app->mouseY, app->prevMouseX, app->prevMouseY, buttons};
        const bool repeated = std::equal(move, move + 5, lastMove);
        std::copy(move, move + 5, lastMove);
        // The state is stored before this test, so a third identical move is caught as well. A
        // repeat without travel passes through: it cannot turn the camera, and the pick under the
        // mouse is still refreshed.
        if (repeated && (dx != 0.0f || dy != 0.0f))
            return true;
    }

    // Every case of this branch returns, so the code below it runs for the star-system scene only.
    if (page == 2) {
        TScene* tactical = Tactical();
        switch (msg) {
        // The message numbers are the Windows ones: 256 and 257 key down and up, 512 mouse move,
        // 513 to 515 left button down, up and double click, 522 wheel.
        case 256: {
            const uint32_t key = wParam & 0xFFFF;
            // The modifiers must be exactly Shift, so Shift together with Ctrl starts nothing. The
            // groupMove test matters because a held key repeats its key-down message, which would
            // otherwise begin the move again and again.
            if (key == 16 && keys == DApplication::ModShift && tactical && tactical->selectedCount > 0 &&
                !tactical->groupMove)
                tactical->BeginGroupMove();
            else if (key == 20 && tactical)
                tactical->paused = !tactical->paused;
            else if (g_universe && key != 8 && ScreenView::Main() &&
                     wParam == static_cast<uint32_t>(g_universe->shortcuts.keys[2]))
                ScreenView::Main()->SetReturnMode();
            return true;
        }
        // Letting go of Shift ends the group move whatever other modifiers are down; this is the
        // counterpart of the key-down case above.
        case 257:
            if ((wParam & 0xFFFF) == 16 && tactical)
                tactical->EndGroupMove(true);
            return true;
        case 512:
            if (tactical) {
                tactical->PickShipAt(-1.0f, -1.0f);
                if (right && left)
                    tactical->camera.Orbit(0.5f, {0.0f, 0.0f, dy * 0.014285714f});
                else if (right && ctrl)
                    tactical->camera.Roll(0.5f, dy * kRollPerUnit);
                else if (right)
                    tactical->camera.Orbit(0.5f, {dy * kSystemTurnPerUnit, dx * kSystemTurnPerUnit, 0.0f});
                // The pick follows the camera change, so the hovered ship fits the new view. It
                // also runs during a right-button drag, unlike in the star-system scene.
                if (app)
                    tactical->PickShipAt(static_cast<float>(app->mouseX), static_cast<float>(app->mouseY));
            }
            return true;
        case 513:
        case 515: {
            // Such presses are used up without touching the selection: the project page is open, a
            // group move is running, the right button is steering the camera, or the press belongs
            // to a control.
            if (projectPageOpen || (tactical && tactical->groupMove) || right || MouseOverControls())
                return true;
            if (!tactical)
                return true;
            // Windows sends the second press of a fast pair as 515 instead of 513. With Ctrl held
            // it therefore goes on below and selects like a single press.
            if (msg == 515 && !ctrl) {
                // A double click only looks at the hovered ship.
                tactical->FocusCamera(tactical->hoverShip, false, 0.5f);
                return true;
            }
            TShip* hovered = tactical->hoverShip;
            // Must be read before DeselectAll, which empties the selection. Pressing on the first
            // selected ship thus deselects it, pressing on another ship replaces the selection,
            // and pressing on empty space clears it.
            const bool wasFirst = hovered && hovered == tactical->firstSelected;
            tactical->DeselectAll();
            if (hovered && !wasFirst)
                hovered->Select(true);
            UShip* entity = tactical->firstSelected ? tactical->firstSelected->ShipEntity() : nullptr;
            if (entity) {
                if (shipPanel)
                    shipPanel->SetEntity(entity);
                if (shipList)
                    shipList->Mark(entity);
                if (fleetList)
                    fleetList->Mark(entity);
            } else if (shipPanel) {
                shipPanel->Clear();
            }
            return true;
        }
        // Ends whichever drag is running, also when the button is released over no list. False
        // lets the release go on to others.
        case 514:
            EndShipDrag();
            EndNpcDrag();
            return false;
        case 522:
            if (!tactical)
                return false;
            // The wheel's movement is the signed high half of wParam, so it has to pass through
            // int16_t: one notch back arrives as 0xFF88 and must become -120, not 65416. One notch
            // forward, 120, gives a zoom of -0.3.
            tactical->camera.Orbit(0.5f, {0.0f, 0.0f, -static_cast<float>(static_cast<int16_t>(wParam >> 16)) * 0.0025f});
            return true;
        default:
            return false;
        }
    }

    SystemSceneView* scene = Scene();
    switch (msg) {
    case 256:
    case 257:
    case 515:
        return true;
    case 512:
        if (!scene)
            return false;
        // While the right button is down this pick at a point outside the view is the only one, so
        // no planet is hovered during a camera drag.
        scene->PickPlanet(-1.0f, -1.0f);
        if (right && left) {
            // Fly mode zooms with the opposite sign and a far larger step: a drag of 35 units
            // gives -10 there and 0.5 otherwise.
            const float zoom = scene->Camera().flyMode ? dy / -3.5f : dy / 70.0f;
            scene->Camera().Orbit(0.5f, {0.0f, 0.0f, zoom});
        } else if (right && ctrl) {
            scene->Camera().Roll(0.5f, dy * kRollPerUnit);
        } else if (right) {
            scene->Camera().Orbit(0.5f, {dy * kSystemTurnPerUnit, dx * kSystemTurnPerUnit, 0.0f});
        } else if (app) {
            scene->PickPlanet(static_cast<float>(app->mouseX), static_cast<float>(app->mouseY));
        }
        return true;
    case 513:
        // Presses are used up while the project page covers the scene, while the main view has a
        // target, or when they belong to a control such as a planet icon.
        if (projectPageOpen || (ScreenView::Main() && ScreenView::Main()->Target()) || MouseOverControls())
            return true;
        if (right)
            return false;
        // What gets this far is a press on empty scene, which clears the selection everywhere it
        // shows: panels, scene, planet marker and list row. Planets are selected through their
        // icon buttons in OnButton.
        if (missionPanel)
            missionPanel->Hide();
        if (planetPanel)
            planetPanel->Hide();
        if (scene)
            scene->SelectBody(nullptr);
        ShowIf(planetShape, false);
        if (planetList && planetList->list)
            planetList->list->SelectRow(-1);
        return true;
    case 514:
        EndShipDrag();
        EndNpcDrag();
        return false;
    case 522: {
        if (!scene)
            return false;
        const float wheel = static_cast<float>(static_cast<int16_t>(wParam >> 16));
        // One notch forward, 120, gives 6 in fly mode and -0.3 otherwise, the latter the same step
        // as in the tactical scene.
        const float zoom = -wheel / (scene->Camera().flyMode ? -20.0f : 400.0f);
        scene->Camera().Orbit(0.5f, {0.0f, 0.0f, zoom});
        return true;
    }
    default:
        return false;
    }
}

// ---- commands ------------------------------------------------------------------------------

void GISystem::ColourLists(UEntity* planet)
{
    if (shipList)
        shipList->Colour(planet);
    if (fleetList)
        fleetList->Colour(planet);
}

// Moves the ship shown in the ship panel into the player's fleet or out of it, depending on where
// it stands in the entity tree now.
void GISystem::ToggleFleet()
{
    UEntity* ship = shipPanel ? shipPanel->entity : nullptr;
    UFleet* fleet = PlayersFleet();
    // Flagships and colonies stay where they are, and without a player's fleet there is nothing to
    // join or leave.
    if (!ship || ship->kind == KIND_FLAGSHIP || ship->kind == KIND_COLONY || !fleet)
        return;
    if (ship->FindAncestorIsKind(KIND_FLEET)) {
        // Out of the fleet: the ship stays where the fleet is.
        if (UEntity* place = fleet->Parent())
            ship->SetParent(place, 0);
        if (fleetList) {
            fleetList->Deselect();
            fleetList->Fill();
        }
        // Filling comes before marking, so that the row of the ship that has just arrived exists
        // when it is to be marked. The branch below does the same with the fleet list.
        if (shipList) {
            shipList->Fill();
            shipList->Mark(ship);
        }
    } else {
        ship->SetParent(fleet, 0);
        if (shipList)
            shipList->Deselect();
        if (fleetList) {
            fleetList->Fill();
            fleetList->Mark(ship);
        }
        if (shipList)
            shipList->Fill();
    }
    if (shipPanel)
        shipPanel->Fill();
    // The fleet may have gone with its last ship (or come back with one): the mission panel's
    // Accept is offered only while the player has a fleet in the system.
    if (missionPanel && missionPanel->visible)
        missionPanel->Fill();
}

bool GISystem::OnButton(const char* name, uint32_t what, int n)
{
    // Stands before the event test, so icons answer both 1000 and 1001, while the other buttons
    // answer 1000 alone. With the project page open the press is used up but selects nothing.
    if (strncasecmp(name, "celbutt", 7) == 0) {
        if (!projectPageOpen)
            SelectPlanet(PlanetOfIcon(n));
        return true;
    }
    if (what != 1000)
        return false;
    if (Is(name, "mission_acceptButt")) {
        if (missionPanel)
            missionPanel->Accept();
        return true;
    }
    if (Is(name, "mission_briefButt")) {
        if (missionPanel)
            missionPanel->Brief();
        return true;
    }
    if (Is(name, "mission_locButt")) {
        if (missionPanel)
            missionPanel->NextLocation();
        return true;
    }
    if (const int b = NpcButton(name); b >= 0) {
        UEntity* holder = shipPanel ? shipPanel->entity : nullptr;
        // The button's index is also the character's slot on the ship: "ship_npcbutt2" drags
        // GetNpc(1) by npcButtons[1].
        StartNpcDrag(holder ? holder->GetNpc(b) : nullptr, shipPanel ? shipPanel->npcButtons[b] : nullptr);
        return true;
    }
    if (Is(name, "ship_projbutt")) {
        OpenProjectPage();
        return true;
    }
    if (Is(name, "project_nonebutt")) {
        if (projectPanel)
            projectPanel->StopRunning();
        return true;
    }
    if (std::strcmp(name, "ship_fleet") == 0) {
        ToggleFleet();
        return true;
    }
    if (Is(name, "ship_eqButt")) {
        UEntity* system = ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr;
        // Equipping needs a colony of the player's race somewhere in the current system; otherwise
        // the press has no effect. A system found here also proves that the main view exists, so
        // the calls below need no further check.
        if (!system || !g_universe || !system->FindOwnedExact(KIND_COLONY, g_universe->PlayersRace()))
            return true;
        if (page == 1) {
            // From the star-system scene the view must first fly to the ship's place. The wish to
            // equip is therefore left with the view before the body is selected and entered; on
            // page 2 the mode can change at once.
            ScreenView::Main()->EquipOnEntry();
            UEntity* ship = shipPanel ? shipPanel->entity : nullptr;
            if (SystemSceneView* scene = Scene(); scene && ship)
                scene->SelectBody(ship->FindAncestor(KIND_CELESTIAL));
            EnterSelectedPlanet();
        } else {
            if (TScene* tactical = Tactical())
                tactical->FocusCamera(tactical->firstSelected, false, 0.5f);
            ScreenView::Main()->SetMode(ScreenView::ModeEquip);
        }
        return true;
    }
    if (Is(name, "planet_fleetButt")) {
        UFleet* fleet = PlayersFleet();
        UCelestial* body = SelectedCelestial();
        if (fleet && body) {
            // The ships are children of the fleet in the entity tree, so moving the fleet takes
            // them along.
            fleet->SetParent(body, 0);
            if (fleetList)
                fleetList->SetPlanet(body);
            if (planetPanel)
                planetPanel->Fill();
            if (planetList)
                planetList->Fill();
        }
        return true;
    }
    if (Is(name, "planet_colButt")) {
        // The system's first colony ship that is not founding a colony already: taking one
        // away from its founding would leave that project without its ship.
        UEntity* system = ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr;
        UEntity* colonyShip = nullptr;
        if (system) {
            EntityList ships;
            system->CollectOfKind(KIND_COLONYSHIP, &ships);
            for (UEntity* e : ships)
                if (!colonyShip && !static_cast<UColonyShip*>(e)->founding)
                    colonyShip = e;
        }
        UCelestial* body = SelectedCelestial();
        if (colonyShip && body) {
            colonyShip->SetParent(body, 0);
            if (planetPanel)
                planetPanel->Fill();
            if (shipList)
                shipList->Fill();
            if (fleetList)
                fleetList->Fill();
            // Colouring follows the refilling, so that it applies to the rows the lists show now.
            ColourLists(body);
        }
        return true;
    }
    return false;
}

// The base class has the first say, and only code 102 is handled after it. The event packs two
// numbers: 0x00020BBF is event 3007 with n = 2.
bool GISystem::OnCommand(int code, const char* name, uint32_t event)
{
    if (!name)
        return false;
    if (GIInterface::OnCommand(code, name, event))
        return true;
    if (code != 102)
        return false;
    const uint32_t what = event & 0xFFFF;
    const int n = static_cast<int>(event >> 16);
    switch (what) {
    case 1000:
    case 1001: {
        int icon = 0;
        if (strncasecmp(name, "celbutt", 7) == 0) {
            // Takes at most two digits: "celbutt12" gives 12 and a bare "celbutt" gives 0. name[8]
            // is read only when name[7] is not the terminator, which keeps the read inside the
            // string.
            const char digits[3] = {name[7], name[7] ? name[8] : '\0', '\0'};
            icon = std::atoi(digits);
        }
        return OnButton(name, what, icon);
    }
    case 1004:
        if (const int b = NpcButton(name); b >= 0) {
            UEntity* holder = shipPanel ? shipPanel->entity : nullptr;
            auto* npc = holder ? dynamic_cast<UNpc*>(holder->GetNpc(b)) : nullptr;
            if (npcPanel && npc)
                npcPanel->SetNpc(npc);
            return true;
        }
        return false;
    case 1005:
        if (const int b = NpcButton(name); b >= 0) {
            UEntity* holder = shipPanel ? shipPanel->entity : nullptr;
            // Hides the panel only if it still shows this button's character. If another button
            // has filled it meanwhile, its content stays.
            if (npcPanel && holder && npcPanel->npc && npcPanel->npc == holder->GetNpc(b))
                npcPanel->Hide();
            return true;
        }
        return false;
    case 3001:
        return Is(name, "plist_list");
    case 3007: {
        if (Is(name, "shiplist_list")) {
            if (shipList) {
                // The row's entity is fetched before OnRowSelected runs and the selected body
                // after it, so the test below sees any change of selection the row brought about.
                UEntity* ship = shipList->EntityAt(n);
                shipList->OnRowSelected(n);
                UCelestial* body = SelectedCelestial();
                // Dragging out of the ship list works in a location only, with a ship that is
                // inside the selected body and while the view is not in transition.
                if (page == 2 && ship && body && ship->IsInside(body) && ScreenView::Main() &&
                    ScreenView::Main()->IsNotInTransition())
                    StartShipDrag(ship, shipList->list ? shipList->list->GetCell(0, n) : nullptr);
            }
            return true;
        }
        if (Is(name, "fleetlist_list")) {
            if (fleetList)
                fleetList->OnRowSelected(n);
            return true;
        }
        for (int i = 0; i < 3; ++i) {
            char listName[32];
            std::snprintf(listName, sizeof listName, "project_plist%d", i + 1);
            if (Is(name, listName)) {
                if (projectPanel)
                    projectPanel->Choose(i, n);
                return true;
            }
        }
        if (Is(name, "planet_colselect")) {
            UCelestial* body = SelectedCelestial();
            // The order of the tests matters: StartColony runs only for rows 0 and 1 and even
            // without a planet panel, which is refilled only when the colony was started.
            if (body && (n == 0 || n == 1) && body->StartColony(n) && planetPanel)
                planetPanel->Fill();
            return true;
        }
        if (Is(name, "plist_list")) {
            if (planetList)
                planetList->OnRowSelected(n);
            return true;
        }
        return false;
    }
    case 3009: {
        // The order of these names must match the order of the vectors in from below, as one index
        // serves both.
        const char* deviceLists[5] = {"ship_weap1", "ship_weap2", "ship_shield", "ship_gear", "ship_spec"};
        for (int i = 0; i < 5; ++i) {
            if (!Is(name, deviceLists[i]))
                continue;
            if (!shipPanel)
                return true;
            const std::vector<UDevice*>* from[5] = {&shipPanel->weapons, &shipPanel->weapons, &shipPanel->shields,
                                                    &shipPanel->gearList, &shipPanel->special};
            // Both weapon lists show the one weapons vector, the second starting at its fifth
            // entry: row 1 of "ship_weap2" is weapon 5, counted from 0.
            const size_t at = static_cast<size_t>(i == 1 ? n + 4 : n);
            // A cell beyond the last device describes nothing, yet the event still counts as
            // handled.
            if (n >= 0 && at < from[i]->size() && deviceInfo) {
                deviceInfo->SetDevice((*from[i])[at]->deviceType);
                if (missionPanel)
                    missionPanel->Hide();
                if (planetPanel)
                    planetPanel->Hide();
            }
            return true;
        }
        for (int i = 0; i < 3; ++i) {
            char listName[32];
            std::snprintf(listName, sizeof listName, "project_plist%d", i + 1);
            if (Is(name, listName)) {
                if (projectPanel)
                    projectPanel->ShowItem(projectPanel->Item(i, n));
                return true;
            }
        }
        return false;
    }
    case 3010:
    case 20001: {
        for (const char* list : {"ship_weap1", "ship_weap2", "ship_shield", "ship_gear", "ship_spec"})
            if (Is(name, list)) {
                if (deviceInfo)
                    deviceInfo->Hide();
                if (missionPanel)
                    missionPanel->Fill();
                // Undoes the hiding done when the device was described. The planet panel returns
                // on page 1 only, the mission panel on either page.
                if (page == 1 && planetPanel)
                    planetPanel->Fill();
                return true;
            }
        for (const char* list : {"project_plist1", "project_plist2", "project_plist3"})
            if (Is(name, list)) {
                if (projectPanel)
                    ShowIf(projectPanel->infoPanel, false);
                return true;
            }
        return false;
    }
    case 3011: {
        const ScreenView* view = ScreenView::Main();
        // A drop counts only while the drag screen holds a clone; otherwise the event merely ends
        // the drags below.
        const bool dragging = view && view->dragScreen && view->dragScreen->clone;
        if (dragging) {
            const bool shipLists = Is(name, "shiplist_list") || Is(name, "fleetlist_list");
            if (shipLists && draggedNpc) {
                // For a drop only the low byte of n is the row: n = 0x0103 means row 3. The row
                // events above use n whole.
                const int row = n & 0xFF;
                UEntity* ship = Is(name, "shiplist_list") ? (shipList ? shipList->EntityAt(row) : nullptr)
                                                          : (fleetList ? fleetList->EntityAt(row) : nullptr);
                DropNpcOnShip(ship);
            } else if (Is(name, "plist_list") && draggedShip) {
                UEntity* body = planetList ? planetList->PlanetAt(n & 0xFF) : nullptr;
                // A hostile planet takes no ship. The ship then keeps its parent, and the drag
                // simply ends below.
                if (body && !Hostile(body)) {
                    draggedShip->SetParent(body, 0);
                    if (shipList) {
                        shipList->Fill();
                        shipList->Deselect();
                    }
                    ColourLists(SelectedCelestial());
                    // The ship has left for the planet it was dropped on, so it is taken out of
                    // the tactical scene. The kind test is what makes the cast to UShip valid.
                    if (TScene* tactical = Tactical(); tactical && draggedShip->IsKind(KIND_SHIP))
                        tactical->RemoveShip(static_cast<UShip*>(draggedShip));
                    EndShipDrag();
                }
            } else if (Is(name, "fleetlist_list") && draggedShip) {
                UFleet* fleet = PlayersFleet();
                if (fleet) {
                    draggedShip->SetParent(fleet, 0);
                    if (shipList)
                        shipList->Fill();
                    if (fleetList)
                        fleetList->Fill();
                    ColourLists(SelectedCelestial());
                    if (shipList)
                        shipList->Deselect();
                    UCelestial* body = SelectedCelestial();
                    // A ship that joins a fleet at the selected body stays in the tactical scene;
                    // it is taken out only when the fleet is elsewhere.
                    if (fleet->FindAncestor(KIND_CELESTIAL) != body)
                        if (TScene* tactical = Tactical(); tactical && draggedShip->IsKind(KIND_SHIP))
                            tactical->RemoveShip(static_cast<UShip*>(draggedShip));
                }
            }
        }
        // Runs after every drop, including those where the ship drag has already ended above, so
        // EndShipDrag and EndNpcDrag must bear being called with no drag running. They come last
        // because the code above still uses the dragged entities.
        EndShipDrag();
        EndNpcDrag();
        return false;
    }
    case 20000:
        if (Is(name, "project_colprog")) {
            // With no project running the event is used up and the description stays as it is.
            UWork* work = projectPanel ? projectPanel->RunningWork() : nullptr;
            if (projectPanel && work)
                projectPanel->ShowItem(work->base);
            return true;
        }
        return false;
    default:
        return false;
    }
}
