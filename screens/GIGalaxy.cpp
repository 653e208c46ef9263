/*
 * Runs the star map over a galaxy scene and draws none of the stars itself. Init looks up the
 * controls and BindIcons pairs one icon with each star system; OnShow rebuilds the scene's marks
 * and shows the icons that have one, and Tick moves icons, names and fleet marks to the marks'
 * screen positions. Commands from the icons choose a mark, fill the side panel or enter a system,
 * while OnInput turns drags and the wheel into camera moves. The chosen mark, the selection marker
 * and the panel form one selection and are set or dropped together. Scene positions are in screen
 * pixels and are divided by the UI scale before a control is moved.
 */
#include "screens/GIGalaxy.h"

#include "screens/GalaxySceneView.h"
#include "screens/ScreenHost.h"
#include "screens/ScreenView.h"
#include "engine/DApplication.h"
#include "gui/GuiHost.h"
#include "engine/TextList.h"
#include "engine/DSpace.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "strategy/UFleet.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Equal to pi / 400: a drag of 200 window units adds about 1.571, or pi / 2, to the turn.
constexpr float kGalaxyTurnPerUnit = 0.007853982f;
constexpr float kOrderHintSeconds = 4.0f;

// Falls back to 1 without an application or its space, so callers can divide by the result.
float GalaxyUiScale()
{
    DApplication* app = GuiHost::HostApplication();
    return app && app->space ? app->space->uiScale : 1.0f;
}

} // namespace

// ---- the fleet panel -----------------------------------------------------------------------

GIGalaxyFleetPanel::GIGalaxyFleetPanel(GIInterface* screen) : GIInfoPanel(screen)
{
    // A control that is absent or of another type leaves its pointer null; GIGalaxy::Init tests
    // these pointers before the panel is used.
    list = dynamic_cast<DGuiListBox*>(AddMember("galaxy_list"));
    fleetButt = dynamic_cast<DGuiButton*>(AddMember("galaxy_fleetbutt"));
    frame = AddMember("galaxy_frame");
    // Listed as a member though no pointer is kept, so that Show brings the line back after Fill
    // has hidden it.
    AddMember("galaxy_line1");
    if (fleetButt && fleetButt->title)
        fleetButt->title->SetText(TextList::Lookup("GS_orderfleet"));
}

void GIGalaxyFleetPanel::SetSystem(USystem* s)
{
    system = s;
    Fill();
}

void GIGalaxyFleetPanel::Fill()
{
    // Showing comes first because it shows every member again, including the button and line an
    // earlier Fill hid for another system. What does not apply now is hidden afterwards.
    Show();
    if (!system) {
        Hide();
        return;
    }
    // The panel is headed by the system's name.
    if (auto* bounder = dynamic_cast<DGuiBounder*>(frame))
        bounder->SetTitle(system->DisplayName());
    if (list) {
        // Every body of the system, moons after their planet, as the system view's planet
        // list names them: a moon a message or a mission names is found here too.
        EntityList bodies;
        system->CollectOfKind(KIND_CELESTIAL, &bodies);
        const int rows = bodies.Count();
        list->SetRowCount(rows);
        int row = 0;
        for (UEntity* body : bodies)
            list->SetCellText(0, row++, body->DisplayName());
        // The list grows upwards from the bottom of the frame.
        if (frame) {
            // Top edge = frame bottom minus the height of all rows. With the frame at y 100 and
            // 300 high, 5 rows of 18 plus a gap of 2 take 100, so the list starts at 300 and its
            // last row ends at the frame's bottom.
            const float top = frame->def.y + static_cast<float>(frame->def.h) -
                              static_cast<float>(rows * (list->list.cellHeight + list->list.cellDy));
            list->MoveTo(list->def.x, top);
        }
    }
    UFleet* fleet = g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr;
    if (!fleet)
        return;
    // A fleet already under way, or one that cannot jump to this system, gets no order button; the
    // line goes with it. The list of bodies stays.
    if (fleet->HasTravelTarget() || !fleet->CanJumpToSystem(system)) {
        if (fleetButt)
            fleetButt->Hide();
        if (owner && owner->window)
            if (DGuiComponent* line = owner->window->FindComponent("galaxy_line1"))
                line->Hide();
    }
}

// ---- the star map --------------------------------------------------------------------------

GIGalaxy::~GIGalaxy()
{
    // Frees only the panel object, since it merely lists components that stay in the window.
    // Deleting null is harmless when Init stopped before making it.
    delete fleetPanel;
    fleetPanel = nullptr;
}

bool GIGalaxy::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    selectIcon = window->FindComponent("selectIcon");
    if (!selectIcon)
        return false;
    selectIcon->Hide();
    // The fleet panel's list, frame and button (a file cut between its components lacks
    // them): each is looked up, and one missing is named.
    fleetPanel = new GIGalaxyFleetPanel(this);
    if (!fleetPanel->list || !fleetPanel->frame || !fleetPanel->fleetButt)
        return false;
    if (!fleetPanel->fleetButt->title)
        return false; // the fleet button needs its label
    fleetFrame = window->FindComponent("galaxy_fleetframe");
    fleetInfo = dynamic_cast<DGuiListBox*>(window->FindComponent("galaxy_fleetinfo"));
    fleetIcon = window->FindComponent("fleetIcon");
    goalIcon = window->FindComponent("fleetGoalIcon");
    if (fleetInfo) {
        fleetInfo->SetRowCount(2);
        for (int r = 0; r < 2; ++r)
            fleetInfo->DisableRow(r); // for reading
    }
    // These four are optional, so each is tested. They stay hidden until ShowFleet finds something
    // to show.
    for (DGuiComponent* c : {fleetFrame, static_cast<DGuiComponent*>(fleetInfo), fleetIcon, goalIcon})
        if (c)
            c->Hide();

    return BindIcons();
}

// Can be run again for another universe: existing icons are rebound in order and clones are made
// only for the shortfall. With 12 icons and 9 systems, icons 0 to 8 are rebound and 9 to 11 lose
// their system; with 14 systems, two icons are added.
bool GIGalaxy::BindIcons()
{
    DGuiManager* manager = window ? window->manager : nullptr;
    DGuiContainer* prototype = manager ? manager->NeedPrototype("systemicon") : nullptr;
    if (!prototype)
        return false;
    // The systems' names under their icons.
    DGuiContainer* namePrototype = manager->NeedPrototype("systemname");
    if (!namePrototype)
        return false;
    EntityList systems;
    if (g_universe)
        g_universe->CollectOfKind(KIND_SYSTEM, &systems);
    size_t n = 0;
    for (UEntity* e : systems) {
        auto* system = dynamic_cast<USystem*>(e);
        if (!system)
            continue;
        if (n == icons.size()) {
            auto* copy = dynamic_cast<DGuiContainer*>(prototype->Clone());
            if (!copy)
                break;
            // The index in the button's name is how OnCommand finds the icon again: a click from
            // "sys7" means icons[7].
            if (DGuiComponent* butt = copy->FindChild("butt"))
                std::snprintf(butt->name, sizeof butt->name, "sys%d", static_cast<int>(n));
            // The icon takes the mouse: a click on it is the icon's, not a click on the map.
            copy->stop = true;
            window->AddComponent(copy);
            // Stored before the label is cloned, because the label is attached through
            // icons.back(). An icon whose label could not be cloned still works without a name.
            icons.push_back({nullptr, copy, nullptr, nullptr});
            if (auto* label = dynamic_cast<DGuiContainer*>(namePrototype->Clone())) {
                // The name leaves the mouse to the map beneath it.
                label->stop = false;
                auto* text = dynamic_cast<DGuiEditBox*>(label->FindChild("name"));
                if (text)
                    text->stop = false;
                window->AddComponent(label);
                icons.back().label = label;
                icons.back().labelText = text;
            }
        }
        Icon& icon = icons[n++];
        icon.system = system;
        if (icon.labelText) {
            // The box, and its backing, as wide as the name.
            icon.labelText->SetText(system->DisplayName());
            // Rounded up, plus 2 to spare: a text 40.3 wide gives a box of 43.
            const int w = static_cast<int>(std::ceil(icon.labelText->TextExtent())) + 2;
            icon.labelText->SetSize(w, icon.labelText->def.h);
            icon.label->SetSize(w, icon.label->def.h);
        }
    }
    // Leftover icons are kept for a later, larger universe. Their system must be cleared, or they
    // would still point to an entity of the previous one.
    for (size_t i = n; i < icons.size(); ++i) {
        icons[i].system = nullptr;
        icons[i].icon->Hide();
        if (icons[i].label)
            icons[i].label->Hide();
    }
    return true;
}

void GIGalaxy::Reset()
{
    // The entities the icons and the fleet panel stood for went with the old universe.
    BindIcons();
    if (fleetPanel) {
        fleetPanel->system = nullptr;
        fleetPanel->Hide();
    }
    if (selectIcon)
        selectIcon->Hide();
}

// Clamps n to the icons there are: with 10 icons, -3 gives icon 0 and 14 gives icon 9. The result
// can still be null for a leftover icon, so callers test it.
USystem* GIGalaxy::SystemOfIcon(int n) const
{
    if (icons.empty())
        return nullptr;
    if (n < 0)
        n = 0;
    if (n >= static_cast<int>(icons.size()))
        n = static_cast<int>(icons.size()) - 1;
    return icons[static_cast<size_t>(n)].system;
}

void GIGalaxy::OnShow()
{
    scene = ScreenView::Main() ? ScreenView::Main()->GalaxyScene() : nullptr;
    if (scene) {
        // The marks must exist before the loop below asks for them, as an icon is shown only when
        // its system has one.
        scene->BuildMarks();
        scene->ClearChosenMark();
    }
    if (fleetPanel)
        fleetPanel->Hide();
    if (selectIcon)
        selectIcon->Hide();
    for (Icon& i : icons) {
        float x = 0.0f, y = 0.0f;
        // Only the mark's existence counts here; the position is left to Tick, which waits until
        // it is finite.
        const bool shown = scene && scene->MarkOnScreen(i.system, x, y);
        for (DGuiComponent* c : {i.icon, i.label})
            if (c && shown)
                c->Show();
            else if (c)
                c->Hide();
    }
}

// Hides a map that is open, then shows it, so that OnShow rebuilds the marks and the icons'
// visibility. This also drops the selection, which callers must restore if they want to keep it.
void GIGalaxy::Refresh()
{
    if (visible)
        Hide();
    if (!visible)
        Show();
}

void GIGalaxy::Tick(float dt)
{
    if (!scene)
        return;
    ShowFleet(dt);
    const float s = GalaxyUiScale();
    // A mark has a screen position once the scene has drawn it.
    auto placed = [](bool found, float x, float y) { return found && std::isfinite(x) && std::isfinite(y); };
    float x = 0.0f, y = 0.0f;
    // The lookup is a statement of its own because it fills x and y. Written as an argument beside
    // them, it might run after their values had been copied.
    for (Icon& i : icons)
        if (const bool found = scene->MarkOnScreen(i.system, x, y); placed(found, x, y)) {
            // Converts pixels to window units, then centres the icon: at scale 2, a mark at pixel
            // 800 and an icon 32 wide give 400 - 16 = 384.
            i.icon->MoveTo(x / s - static_cast<float>(i.icon->def.w) / 2.0f,
                           y / s - static_cast<float>(i.icon->def.h) / 2.0f);
            // The name centred just below the icon.
            if (i.label)
                i.label->MoveTo(x / s - static_cast<float>(i.label->def.w) / 2.0f,
                                y / s + static_cast<float>(i.icon->def.h) / 2.0f + 2.0f);
        }
    if (selectIcon && selectIcon->IsShown()) {
        if (const bool found = scene->ChosenMarkOnScreen(x, y); placed(found, x, y))
            selectIcon->MoveTo(x / s, y / s);
    }
}

// A travel goal takes precedence over the present place. With the fleet at Kiln in Cinderfall the
// place reads "Kiln, Cinderfall" when withSystem is set and "Kiln" otherwise; a null fleet gives
// an empty string.
std::string GIGalaxy::FleetPlace(UFleet* fleet, bool withSystem)
{
    if (!fleet)
        return "";
    auto format = [](const char* key, const std::string& place) {
        std::string text = TextList::Lookup(key);
        // The placeholder is replaced by hand, so a text lacking it comes back unchanged and a
        // percent sign in a name has no effect.
        if (const size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, place);
        return text;
    };
    UEntity* goal = nullptr;
    if (fleet->GetTravelInfo(&goal, nullptr) && goal) {
        // A goal outside any star system is named by itself.
        UEntity* system = goal->kind == KIND_SYSTEM ? goal : goal->FindAncestor(KIND_SYSTEM);
        return format("GS_fleet_bound", (system ? system : goal)->DisplayName());
    }
    UEntity* place = fleet->MapPlace();
    USystem* system = fleet->System();
    std::string where = place ? place->DisplayName() : "";
    // A system that is itself the place is not named twice. Without withSystem it is still used
    // when there is no place name.
    if (system && system != place && (withSystem || where.empty()))
        where += std::string(where.empty() ? "" : ", ") + system->DisplayName();
    return format("GS_fleet_at", where);
}

// Looks the fleet up anew on each call and keeps no pointer to it, so nothing here outlives the
// fleet.
void GIGalaxy::ShowFleet(float dt)
{
    UFleet* fleet = g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr;
    const float s = GalaxyUiScale();
    // The order of the tests matters: x and y are checked for being finite only after MarkOnScreen
    // has succeeded in setting them.
    auto markOf = [&](USystem* system, float& x, float& y) {
        return system && scene && scene->MarkOnScreen(system, x, y) && std::isfinite(x) && std::isfinite(y);
    };
    auto systemOf = [](UEntity* e) -> USystem* {
        // The unchecked cast relies on every entity of kind KIND_SYSTEM being a USystem.
        return e ? static_cast<USystem*>(e->kind == KIND_SYSTEM ? e : e->FindAncestor(KIND_SYSTEM)) : nullptr;
    };
    UEntity* goal = nullptr;
    USystem* goalSystem = nullptr;
    if (fleet && fleet->GetTravelInfo(&goal, nullptr) && goal)
        goalSystem = systemOf(goal);
    // The fleet's pip at the top left of its system's icon; in a conduit, on the link
    // halfway between the system it left and the one it is bound for. (An icon's picture is
    // centred on its position.)
    float fx = 0.0f, fy = 0.0f;
    bool fleetShown = false;
    if (fleet && fleet->System()) {
        fleetShown = markOf(fleet->System(), fx, fy);
        // Multiplied by the scale because MoveTo below divides by it, which keeps the offset at 12
        // window units. At scale 2, pixel 800 becomes 776 and then 388, which is 400 - 12.
        fx -= 12.0f * s;
        fy -= 12.0f * s;
    } else if (fleet) {
        float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
        const bool from = markOf(systemOf(fleet->FromCelestial()), ax, ay);
        const bool to = markOf(goalSystem, bx, by);
        // One visible end is enough: the pip then sits on that end. With both, at 200 and 600, it
        // sits at 400.
        fleetShown = from || to;
        fx = from && to ? (ax + bx) / 2.0f : from ? ax : bx;
        fy = from && to ? (ay + by) / 2.0f : from ? ay : by;
    }
    if (fleetIcon) {
        if (fleetShown) {
            fleetIcon->Show();
            fleetIcon->MoveTo(fx / s, fy / s);
        } else {
            fleetIcon->Hide();
        }
    }
    // The ring round the system an order sends it to.
    float gx = 0.0f, gy = 0.0f;
    if (goalIcon) {
        // A fleet without a goal gives a null system, for which markOf is false, so the ring
        // disappears once the journey ends.
        if (markOf(goalSystem, gx, gy)) {
            goalIcon->Show();
            goalIcon->MoveTo(gx / s, gy / s);
        } else {
            goalIcon->Hide();
        }
    }

    // Counts down only while Tick has a scene, and stops at exactly 0 so that the test below
    // returns to the fleet's place.
    if (orderHint > 0.0f)
        orderHint = std::max(orderHint - dt, 0.0f);
    // Both lines stay empty without a fleet, which also clears the cells' old text.
    std::string lines[2];
    if (fleet) {
        lines[0] = fleet->DisplayName();
        lines[1] = orderHint > 0.0f ? TextList::Lookup("GS_fleet_order") : FleetPlace(fleet, true);
    }
    for (DGuiComponent* c : {fleetFrame, static_cast<DGuiComponent*>(fleetInfo)})
        if (c && fleet)
            c->Show();
        else if (c)
            c->Hide();
    // fleetLines mirrors what the cells hold, so a cell is written only when its text changes, not
    // on every Tick.
    if (fleetInfo)
        for (int r = 0; r < 2; ++r)
            if (lines[r] != fleetLines[r]) {
                fleetLines[r] = lines[r];
                fleetInfo->SetCellText(0, r, lines[r].c_str());
            }
}

void GIGalaxy::RenderOverlay()
{
    if (scene)
        scene->DrawChosenLinks();
}

// The cases are Win32 message numbers: 512 is a mouse move, 513 the left button going down, 516
// and 517 the right button going down and up, 522 the wheel, 256 and 257 a key going down and up.
// Returning true takes the message.
bool GIGalaxy::OnInput(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    DApplication* app = GuiHost::HostApplication();
    const float s = GalaxyUiScale();
    // Mouse travel since the previous position, in window units, so a drag has the same effect at
    // any UI scale.
    const float dx = app ? static_cast<float>(app->mouseX - app->prevMouseX) / s : 0.0f;
    const float dy = app ? static_cast<float>(app->mouseY - app->prevMouseY) / s : 0.0f;
    const int buttons = app ? app->mouseButtons : 0;
    switch (msg) {
    case 512:
        // The drag starts with the first move while the right button is held, not with the press.
        // Hover is switched off so that buttons passed over do not light up.
        if (buttons & 2) {
            if (window)
                window->noHover = true;
            dragging = true;
            if (scene) {
                if (buttons & 1) {
                    // Moving the mouse up makes dy negative, so the sign is turned: dy -10 zooms
                    // by +10, the same direction as a positive wheel step.
                    const float zoom[3] = {0.0f, 0.0f, -dy};
                    scene->MoveCamera(zoom);
                } else {
                    const float turn[3] = {dy * kGalaxyTurnPerUnit, dx * kGalaxyTurnPerUnit, 0.0f};
                    scene->MoveCamera(turn);
                }
            }
            return true;
        }
        // Reached when a move arrives with the right button no longer held though no release ended
        // the drag here.
        if (dragging) {
            // The drag is over: the buttons under the cursor may light up again.
            dragging = false;
            if (window)
                window->noHover = false;
            // Passed on only after noHover is cleared, so that the manager can work out the hover
            // at the cursor's present position.
            if (DGuiManager* gui = GuiHost::Current() ? GuiHost::Current()->GuiManager() : nullptr)
                gui->OnInput(msg, wParam, lParam);
        }
        return true;
    case 256:
    case 257:
    case 516:
        return true;
    // A press on the map itself drops the whole selection; icons stop the mouse, so a press on one
    // does not arrive here as a click on the map.
    case 513:
        if (scene)
            scene->ClearChosenMark();
        if (fleetPanel)
            fleetPanel->Hide();
        if (selectIcon)
            selectIcon->Hide();
        return true;
    case 517:
        // A right click without a drag is left for others to handle; only the release that ends a
        // drag is taken.
        if (!dragging)
            return false;
        dragging = false;
        if (window)
            window->noHover = false;
        if (DGuiManager* gui = GuiHost::Current() ? GuiHost::Current()->GuiManager() : nullptr)
            gui->OnInput(msg, wParam, lParam);
        return true;
    case 522: {
        if (scene) {
            // The wheel step is the signed upper half of wParam. The cast to 16 bits keeps the
            // sign: 0xFF88 becomes -120 and zooms by -36, where it would otherwise count as 65416.
            const float wheel = static_cast<float>(static_cast<int16_t>(wParam >> 16));
            const float zoom[3] = {0.0f, 0.0f, wheel * 0.3f};
            scene->MoveCamera(zoom);
        }
        return true;
    }
    default:
        return false;
    }
}

// The base class has the first say. After that only code 102 is handled, with the kind of click in
// the low 16 bits of event: 1000 for a single click, 1001 for a double click.
bool GIGalaxy::OnCommand(int code, const char* name, uint32_t event)
{
    if (!name)
        return false;
    if (GIInterface::OnCommand(code, name, event))
        return true;
    if (code != 102)
        return false;
    const uint32_t what = event & 0xFFFF;
    const bool isIcon = strncasecmp(name, "sys", 3) == 0;
    const int n = isIcon ? std::atoi(std::string(name + 3, name + 3 + std::min<size_t>(2, std::strlen(name + 3))).c_str()) : 0;
    if (what == 1000) {
        // The fleet order takes a double click: a single one says so.
        if (strcasecmp(name, "galaxy_fleetButt") == 0) {
            orderHint = kOrderHintSeconds;
            return true;
        }
        if (!isIcon)
            return false;
        USystem* system = SystemOfIcon(n);
        // The marker and the panel follow only if the scene accepts the choice; a system without a
        // mark leaves the earlier marker and panel as they were.
        const bool marked = scene && system && scene->ChooseMark(system);
        float x = 0.0f, y = 0.0f;
        if (selectIcon && marked && scene->ChosenMarkOnScreen(x, y)) {
            const float s = GalaxyUiScale();
            selectIcon->Show();
            selectIcon->MoveTo(x / s, y / s);
        }
        // The chosen system's bodies, and the order that sends the player's fleet there.
        if (fleetPanel && marked)
            fleetPanel->SetSystem(system);
        return true;
    }
    if (what == 1001) {
        if (isIcon) {
            if (ScreenView::Main() && SystemOfIcon(n)) {
                // The target is set first because the zoom that follows goes into it.
                ScreenView::Main()->SetTarget(SystemOfIcon(n));
                ScreenView::Main()->ZoomIn();
            }
            return true;
        }
        if (strcasecmp(name, "galaxy_fleetButt") == 0) {
            UFleet* fleet = g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr;
            if (fleet && scene && scene->ChosenSystem()) {
                // Kept in a local because a successful order refreshes the map and clears the
                // scene's chosen system.
                USystem* to = scene->ChosenSystem();
                if (fleet->SendToSystem(to)) {
                    // Ends a hint that a single click may have started, so the box tells at once
                    // where the fleet is bound.
                    orderHint = 0.0f;
                    // The order refreshed the map, which drops its selection: the goal stays
                    // the selected system, its panel filled for the fleet on its way.
                    const bool marked = scene->ChooseMark(to);
                    float x = 0.0f, y = 0.0f;
                    if (selectIcon && marked && scene->ChosenMarkOnScreen(x, y)) {
                        const float s = GalaxyUiScale();
                        selectIcon->Show();
                        selectIcon->MoveTo(x / s, y / s);
                    }
                    // Filling again hides the order button, as the fleet now has a travel target.
                    // If the mark could not be chosen again, null hides the panel instead.
                    if (fleetPanel)
                        fleetPanel->SetSystem(marked ? to : nullptr);
                } else if (ScreenHost* host = ScreenHost::Current()) {
                    // Every gate on the way is held by enemies: the player is told so, in the
                    // fleets' own words for it.
                    host->MessageBox("GS_orderfleet", UFleet::BlockedGateText(nullptr), 0);
                }
            }
            return true;
        }
    }
    return false;
}
