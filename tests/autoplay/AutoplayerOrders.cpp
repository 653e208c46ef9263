// The automatic player's battle orders beyond Close In: the mouse drawn round ships (a box
// that selects them), a group move with Shift held, ships united into a formation and a
// formation split again with its Formation button, and ships sent out through a gate with a
// double click on it; the camera turned with the right button to find a gate. After each what
// the order says is checked: the box selects the player's ships inside it and no other, the
// group is ordered to the point shown with its offsets, a united formation holds the ships of
// the selection and a split gives them back, and a ship sent through a gate leaves the battle
// and is out of the place it fought at, still the player's.

#include "autoplay/Autoplayer.h"
#include "autoplay/GameLook.h"

#include "autoplay/GuiTargets.h"

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/DAnimValue.h"
#include "engine/DMath.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "platform/PKeys.h"
#include "screens/GITactics.h"
#include "screens/GITacticsPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/PlayerCommand.h"
#include "script/ScriptObject.h"
#include "script/TDelayedEvent.h"
#include "script/cRuleSet.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/BattleOrders.h"
#include "support/GameRun.h"
#include "tactics/SceneGate.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <strings.h>

using gamerun::GameRun;

namespace autoplay {

namespace {

constexpr uint32_t kShift = 16, kCtrl = 17;
// A pixel of the mouse drawn with the right button held turns the camera by this (radians).
constexpr float kOrbitPerPixel = 0.007853982f;
// Where a press on the 3D view starts the rubber band (below it the panels' strip).
constexpr int kBandLimit = 640;
// The 3D view between the ship list on the left and the target list on the right.
constexpr int kViewLeft = 150, kViewRight = 860, kViewTop = 40;


// The first named place above an entity: its fleet's conduit, system or body.
const char* PlaceOf(UEntity* e)
{
    for (UEntity* p = e ? e->Parent() : nullptr; p; p = p->Parent())
        if (!p->IsKind(KIND_FLEET) && p->Name() && *p->Name())
            return p->Name();
    return "?";
}

GITactics* TacticsHud() { return g_mainView ? dynamic_cast<GITactics*>(g_mainView->tacticsScreen) : nullptr; }

bool InScene(TScene* scene, TShip* ship)
{
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s == ship)
            return true;
    return false;
}

TShip* ShipOfEntity(TScene* scene, uint32_t id)
{
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->entity && uint32_t(s->entity->GetId()) == id)
            return s;
    return nullptr;
}

UEntity* PlayersShipById(uint32_t id)
{
    EntityList ships;
    g_universe->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships)
        if (uint32_t(e->GetId()) == id && !e->removed && e->GetRace() == g_universe->PlayersRace())
            return e;
    return nullptr;
}

const char* ShipName(TShip* s) { return s && s->entity && s->entity->Name() ? s->entity->Name() : "?"; }

// The player's ships of the battle that a player may select, fit to take part.
std::vector<TShip*> OwnShips(TScene* scene)
{
    std::vector<TShip*> out;
    const int player = g_universe->PlayersRace();
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == player && s->Can(CapSelectable) && !s->dead && s->damageStage < 2 && s->entity)
            out.push_back(s);
    return out;
}

std::set<TShip*> Selection(TScene* scene)
{
    std::set<TShip*> out;
    for (TShip* s = scene->firstSelected; s; s = s->nextSelected)
        out.insert(s);
    return out;
}

// In the order of their names: the set's own order is the ships' places in memory, which
// differ from run to run, and a seed's trail must read the same every time.
std::string Names(const std::set<TShip*>& ships)
{
    std::vector<std::string> names;
    for (TShip* t : ships)
        names.push_back(ShipName(t));
    std::sort(names.begin(), names.end());
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

// The list's panel that shows the ship this frame, null when none does (the list is the
// battle's of this frame: a ship destroyed, gone through a gate or no longer to be commanded
// leaves it, and those below move up).
GITacticsShipPanel* ShownPanelOf(GITactics* hud, TShip* ship)
{
    for (GITacticsShipPanel* p : hud->shipPanels)
        if (p && p->ship == ship && p->window && p->window->IsShown())
            return p;
    return nullptr;
}

// The panels come in one after the other from the left edge when the battle's interface opens
// (and go out when the HUD is hidden): a panel is clicked where it rests in sight.
bool PanelInSight(GITactics* hud, const GITacticsShipPanel* p)
{
    const DAnimValue* slide =
        p && p->number >= 0 && p->number < GITactics::kShipPanels ? hud->shipSlides[p->number].get() : nullptr;
    return slide && slide->state == DAnimValue::Idle && slide->IsAtMax();
}

} // namespace

// One of the orders a player gives with the mouse over the 3D view; false when none could be
// given (nothing to select, no gate in sight).
bool Autoplayer::GiveMouseOrder(TScene* scene)
{
    const int roll = Chance(100);
    if (roll < 30)
        return BoxSelect(scene);
    if (roll < 52)
        return GroupMove(scene);
    if (roll < 80)
        return FormOrSplit(scene);
    return JumpThroughGate(scene);
}

// The left button pressed on the 3D view beside the ships and drawn round some of them.
bool Autoplayer::BoxSelect(TScene* scene)
{
    GITactics* hud = TacticsHud();
    std::vector<TShip*> own;
    for (TShip* s : OwnShips(scene)) {
        const float* b = s->screenBox[0];
        if (s->screenBoxValid[0] && b[0] > kViewLeft + 12 && b[2] < kViewRight - 12 && b[1] > kViewTop + 12 &&
            b[3] < kBandLimit - 12)
            own.push_back(s);
    }
    if (!hud || own.empty())
        return false;
    // A few of them, and the band round their boxes.
    std::shuffle(own.begin(), own.end(), Random());
    own.resize(size_t(1 + Chance(int(own.size()))));
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (TShip* s : own) {
        left = std::min(left, s->screenBox[0][0]);
        top = std::min(top, s->screenBox[0][1]);
        right = std::max(right, s->screenBox[0][2]);
        bottom = std::max(bottom, s->screenBox[0][3]);
    }
    const int x0 = std::max(kViewLeft, int(left) - 6), y0 = std::max(kViewTop, int(top) - 6);
    const int x1 = std::min(kViewRight, int(right) + 6), y1 = std::min(kBandLimit - 1, int(bottom) + 6);
    Note("battle: draw a box round " + std::to_string(own.size()) + " ship(s) from " + std::to_string(x0) + "," +
         std::to_string(y0) + " to " + std::to_string(x1) + "," + std::to_string(y1));
    // The ships hold still under the band: a careful player pauses first (Pause), and goes
    // on after.
    const bool pausedHere = !scene->paused;
    if (pausedHere)
        game->Key(19);
    game->Move(x0, y0);
    game->Frame();
    game->Post(WM_LBUTTONDOWN, 1, GameRun::Point(x0, y0));
    game->Frame();
    if (!hud->bandActive) {
        // The press fell on a panel or a ship: no band to draw.
        game->Post(WM_LBUTTONUP, 0, GameRun::Point(x0, y0));
        game->Frame();
        if (pausedHere)
            game->Key(19);
        return false;
    }
    for (int i = 1; i <= 4; ++i) {
        game->Post(WM_MOUSEMOVE, 1, GameRun::Point(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4));
        game->Frame();
    }
    // What the band holds at the moment it is let go.
    const int player = g_universe->PlayersRace();
    std::set<TShip*> inside, outside;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (s->RaceIndex() != player || !s->Can(CapSelectable) || !s->screenBoxValid[0])
            continue;
        const float* b = s->screenBox[0];
        if (b[0] >= x0 + 2 && b[2] <= x1 - 2 && b[1] >= y0 + 2 && b[3] <= y1 - 2)
            inside.insert(s);
        else if (b[2] < x0 - 2 || b[0] > x1 + 2 || b[3] < y0 - 2 || b[1] > y1 + 2)
            outside.insert(s);
    }
    game->Post(WM_LBUTTONUP, 0, GameRun::Point(x1, y1));
    game->Frame();
    if (pausedHere)
        game->Key(19);
    ++record.orders["box selects"];
    const std::set<TShip*> selected = Selection(scene);
    std::set<TShip*> missed, extra, foreign;
    for (TShip* s : inside)
        if (!selected.count(s))
            missed.insert(s);
    for (TShip* s : selected) {
        if (s->RaceIndex() != player)
            foreign.insert(s);
        else if (outside.count(s) && selected.size() > 1)
            extra.insert(s);
    }
    if (!foreign.empty())
        Fail(OrdersHold, "a box drawn with the mouse selected ships not the player's: " + Names(foreign));
    if (!missed.empty())
        Fail(OrdersHold, "a box drawn round " + Names(inside) + " left " + Names(missed) + " unselected");
    if (!extra.empty())
        Fail(OrdersHold, "a box drawn round " + Names(inside) + " also selected " + Names(extra) + " outside it");
    if (selected.empty())
        Fail(OrdersHold, "a box drawn round the player's ships left none selected");
    return true;
}

// True when a timer of the mission's script runs out within the next step of game time.
bool Autoplayer::MissionTimerDue(float step)
{
    ScriptObject* pool = g_missionRuleSet ? g_missionRuleSet->GetPool() : nullptr;
    if (!pool)
        return false;
    for (const auto& t : pool->Timers())
        if (t && !t->done && t->time <= step * 2.0f)
            return true;
    return false;
}

// Shift held with ships selected: the point shown ahead of the view under the mouse, and on
// letting go of Shift the ships go there, each keeping its place beside the first.
bool Autoplayer::GroupMove(TScene* scene)
{
    GITactics* hud = TacticsHud();
    if (!hud || !scene->firstSelected || scene->groupMove)
        return false;
    const int x = kViewLeft + 40 + Chance(kViewRight - kViewLeft - 80);
    const int y = kViewTop + 40 + Chance(kBandLimit - kViewTop - 80);
    Note("battle: Shift held, the selection moved to " + std::to_string(x) + "," + std::to_string(y));
    game->Post(WM_KEYDOWN, kShift, 0);
    game->Frame();
    if (!scene->groupMove) {
        game->Post(WM_KEYUP, kShift, 0);
        game->Frame();
        Fail(OrdersHold, std::string("Shift with ") + ShipName(scene->firstSelected) + " selected starts no group move");
        return true;
    }
    game->Move(x, y);
    game->Run(0.2f);
    // The distance drawn out with the left button held, now and then.
    if (OneIn(2)) {
        game->Post(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        game->Frame();
        for (int i = 1; i <= 3; ++i) {
            game->Post(WM_MOUSEMOVE, 1, GameRun::Point(x, y + (OneIn(2) ? -8 : 8) * i));
            game->Frame();
        }
        game->Post(WM_LBUTTONUP, 0, GameRun::Point(x, y));
        game->Frame();
        game->Move(x, y);
        game->Frame();
    }
    struct Moving {
        TShip* ship;
        PVector3 offset;
    };
    std::vector<Moving> moving;
    for (TShip* s = scene->firstSelected; s; s = s->nextSelected)
        if (s->Can(CapGroupMove) && !s->LeadsAJump())
            moving.push_back({s, s->groupOffset});
    // A mission's timer that runs out in the frame that ends the move gives its ships the
    // mission's own orders (the Ember Watch breaking formation at Ashmere): its word comes
    // after the player's there, as it would a moment later.
    const bool missionDue = MissionTimerDue(game->step);
    game->Post(WM_KEYUP, kShift, 0);
    game->Frame();
    const PVector3 target = scene->groupTarget; // the point the move was ended at
    ++record.orders["group moves"];
    if (scene->groupMove)
        Fail(OrdersHold, "letting go of Shift does not end the group move");
    for (const Moving& m : moving) {
        if (!InScene(scene, m.ship))
            continue;
        const PVector3 want = VecAdd(target, m.offset);
        bool ordered = false;
        for (int i = 0; i < m.ship->orderCount && i < TShip::kMaxOrders; ++i)
            if (m.ship->orders[i].kind == TOrder::kGoTo && VecLength(VecSub(m.ship->orders[i].point, want)) < 1.0f)
                ordered = true;
        if (!ordered && std::getenv("AUTOPLAY_DEBUG")) {
            std::fprintf(stderr, "group move of %s: orders %d, command %s, formation %p, in scene %d, want %.0f %.0f %.0f\n",
                    ShipName(m.ship), m.ship->orderCount, RunningCommandName(m.ship) ? RunningCommandName(m.ship) : "-",
                    (void*)m.ship->formation, int(InScene(scene, m.ship)), double(want.x), double(want.y), double(want.z));
            for (int i = 0; i < m.ship->orderCount && i < TShip::kMaxOrders; ++i)
                std::fprintf(stderr, "   order %d kind %d point %.0f %.0f %.0f\n", i, m.ship->orders[i].kind,
                        double(m.ship->orders[i].point.x), double(m.ship->orders[i].point.y), double(m.ship->orders[i].point.z));
        }
        if (!ordered && missionDue) {
            Note(std::string("a mission's timer ran as the group move ended: ") + ShipName(m.ship) + " takes the mission's orders");
            continue;
        }
        if (!ordered)
            Fail(OrdersHold, std::string("a group move left ") + ShipName(m.ship) + " without the order to its place",
                 std::string("group move ") + ShipName(m.ship));
        if (m.ship->formation)
            Fail(OrdersHold, std::string("a group move left ") + ShipName(m.ship) + " in its formation",
                 std::string("group move formation ") + ShipName(m.ship));
    }
    return true;
}

// The Formation button of a ship's row: on a ship of a formation it splits the formation, on
// another it unites the selection (two ships or more, picked with Ctrl held) into one.
bool Autoplayer::FormOrSplit(TScene* scene)
{
    GITactics* hud = TacticsHud();
    if (!hud)
        return false;
    auto buttonOf = [&](GITacticsShipPanel* p, GuiTarget* out) {
        if (p && p->window && p->window->IsShown())
            for (const GuiTarget& t : WindowTargets(p->window))
                if (strcasecmp(t.component->Name(), "Formation") == 0) {
                    *out = t;
                    return true;
                }
        return false;
    };
    GITacticsShipPanel* row = nullptr; // the row whose button is clicked
    auto formationButton = [&](TShip* ship, GuiTarget* out) {
        row = ShownPanelOf(hud, ship);
        return buttonOf(row, out);
    };
    // The click on the row's button, as a player makes it: the pointer goes there and the
    // press follows a frame later. In that frame the list may move under the pointer (a ship
    // above the row leaves it, a follower's row goes back to the leader's place): the press,
    // made all the same, takes whatever stands there now, and is not judged (false).
    // Otherwise the press is handed to the game at once, and `judge` looks at what the button
    // did before the battle's update of the press's frame, in which a mission's script may
    // form up ships of its own or send one off (the game takes a frame's input before its
    // update, so the play is the same). The release follows in a frame of its own.
    auto clickButton = [&](TShip* ship, const GuiTarget& button, auto judge) {
        Note("click " + button.Label());
        const int x = button.CentreX(), y = button.CentreY();
        game->Move(x, y);
        game->Frame();
        GuiTarget now;
        const bool inPlace = row->ship == ship && buttonOf(row, &now) && now.x == button.x && now.y == button.y;
        if (inPlace) {
            game->app->window->DispatchMessage({WM_LBUTTONDOWN, 1, gamerun::GameRun::Point(x, y)});
            judge();
        } else {
            game->Post(WM_LBUTTONDOWN, 1, gamerun::GameRun::Point(x, y));
            Note(std::string("battle: the list of ships moved under the click on ") + ShipName(ship) + "'s Formation");
        }
        game->Frame();
        game->Post(WM_LBUTTONUP, 0, gamerun::GameRun::Point(x, y));
        game->Frame();
        return inPlace;
    };
    // A formation of the player's to split, now and then.
    std::vector<TShip*> inFormation;
    for (TShip* s : OwnShips(scene))
        if (s->formation && s->formation->exitGate == nullptr && !s->formation->arrivalGate)
            inFormation.push_back(s);
    GuiTarget button;
    if (!inFormation.empty() && (OneIn(2) || scene->formationCount >= TFormation::kMaxIndices)) {
        TShip* ship = inFormation[size_t(Chance(int(inFormation.size())))];
        if (!formationButton(ship, &button))
            return false;
        TFormation* formation = ship->formation;
        std::vector<TShip*> members;
        for (TShip* m = formation->firstMember; m; m = m->nextInFormation)
            members.push_back(m);
        const int before = scene->formationCount;
        Note(std::string("battle: Formation on ") + ShipName(ship) + ": split its formation of " +
             std::to_string(members.size()));
        clickButton(ship, button, [&] {
            bool gone = true;
            for (TFormation* f = scene->firstFormation; f; f = f->nextFormation)
                gone = gone && f != formation;
            if (!gone || scene->formationCount != before - 1)
                Fail(OrdersHold, std::string("Formation on ") + ShipName(ship) + " did not split its formation");
            for (TShip* m : members)
                if (InScene(scene, m) && m->formation == formation)
                    Fail(OrdersHold, std::string("a formation split, ") + ShipName(m) + " still holds to it");
        });
        game->Frame();
        ++record.orders["formations split"];
        return true;
    }
    // Unite: two or more of the list picked, the first by a click and the others with Ctrl.
    // The first is in no formation (its button would split that); the others may be members
    // of formations, which they leave for the new one: two formations become one.
    std::vector<TShip*> free, members;
    for (GITacticsShipPanel* p : hud->shipPanels) {
        TShip* s = p ? p->ship : nullptr;
        if (!s || !p->window || !p->window->IsShown() || !s->shipAI || !s->Can(CapSelectable) || !s->CanManoeuvre() ||
            !InScene(scene, s))
            continue;
        if (!s->formation)
            free.push_back(s);
        else if (!s->formation->exitGate && !s->formation->arrivalGate)
            members.push_back(s);
    }
    if (free.empty() || free.size() + members.size() < 2 || scene->formationCount >= TFormation::kMaxIndices)
        return false;
    std::shuffle(free.begin(), free.end(), Random());
    std::vector<TShip*> listed{free[0]};
    std::vector<TShip*> others(free.begin() + 1, free.end());
    others.insert(others.end(), members.begin(), members.end());
    std::shuffle(others.begin(), others.end(), Random());
    others.resize(size_t(1 + Chance(int(others.size()))));
    listed.insert(listed.end(), others.begin(), others.end());
    std::set<TFormation*> joined; // the formations the picked ships come from
    for (TShip* s : listed)
        if (s->formation)
            joined.insert(s->formation);
    // The player clicks the panel that shows the ship when the click is made, and picks only
    // the ships still listed.
    auto panelOf = [&](TShip* ship) { return ShownPanelOf(hud, ship); };
    auto inSight = [&](const GITacticsShipPanel* p) { return PanelInSight(hud, p); };
    std::vector<TShip*> clicked;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (i > 0) {
            game->Post(WM_KEYDOWN, kCtrl, 0);
            game->Frame();
        }
        // A click while the bottom panels slide is not taken: the player waits until they
        // rest where they stay (in, or out while nothing is selected or the HUD is hidden),
        // and the ship's panel is in sight.
        game->RunUntil(
            [&] {
                const PanelGroupSlide* slide = hud->bottomSlide;
                return (!slide || (!slide->Moving() && (!slide->atStart || !scene->firstSelected || hud->hudHidden))) &&
                       inSight(panelOf(listed[i]));
            },
            3.0f);
        GITacticsShipPanel* panel = panelOf(listed[i]);
        if (!inSight(panel))
            panel = nullptr;
        if (!panel && i == 0)
            return true; // gone before the first click, or not in sight: nothing picked
        if (panel) {
            gamerun::ClickPanelWindow(*game, panel->window, 90, 20);
            game->Frame();
            // The list moved under the mouse in the frames of the click (the ship left it, or
            // one above it did): which ship the click picked is not known.
            if (panel->ship != listed[i]) {
                if (i > 0)
                    game->Post(WM_KEYUP, kCtrl, 0);
                game->Frame();
                Note(std::string("battle: the list of ships moved under the click on ") + ShipName(listed[i]));
                return true;
            }
            clicked.push_back(listed[i]);
        }
        if (i > 0) {
            game->Post(WM_KEYUP, kCtrl, 0);
            game->Frame();
        }
    }
    game->Run(0.3f); // the panels of the ships picked settle
    listed.clear();
    for (TShip* s : clicked)
        if (InScene(scene, s) && panelOf(s))
            listed.push_back(s);
    if (listed.empty() || listed[0] != clicked[0])
        return true; // the ship clicked first has left the list: the selection is the battle's
    const std::set<TShip*> selected = Selection(scene);
    std::set<TShip*> picked(listed.begin(), listed.end());
    if (selected != picked) {
        Fail(OrdersHold, "a click on " + std::string(ShipName(listed[0])) + " and Ctrl+clicks on the others of " +
                             Names(picked) + " selected " + Names(selected),
             "ctrl select");
        return true;
    }
    if (picked.size() < 2 || !formationButton(listed[0], &button))
        return true; // (one ship left of those picked is no formation)
    const int before = scene->formationCount;
    std::set<uint32_t> formationsBefore;
    for (TFormation* f = scene->firstFormation; f; f = f->nextFormation)
        formationsBefore.insert(f->GetId());
    Note("battle: Formation unites " + Names(picked) +
         (joined.empty() ? "" : " (from " + std::to_string(joined.size()) + " formation(s))"));
    clickButton(listed[0], button, [&] {
        // The first ship picked was in no formation: it leads a new one now, of every ship
        // picked. A ship that runs a command of its own (Close In and the like) steers itself:
        // the command's next course takes it out of the formation again. The others must hold.
        TFormation* formation = listed[0]->formation;
        if (formation && formationsBefore.count(formation->GetId()))
            formation = nullptr;
        int holding = 0;
        for (TShip* s : picked)
            holding += InScene(scene, s) && s->shipAI && s->CanManoeuvre() && !s->command;
        if (!formation) {
            if (holding >= 2)
                Fail(OrdersHold, "Formation with " + Names(picked) +
                                     " selected made no formation of them (the battle held " + std::to_string(before) +
                                     " formations before, " + std::to_string(scene->formationCount) + " after)");
            return;
        }
        for (TShip* s : picked)
            if (InScene(scene, s) && s->shipAI && s->CanManoeuvre() && !s->command && s->formation != formation)
                Fail(OrdersHold, "a formation united of " + Names(picked) + " does not hold " + ShipName(s));
        for (TShip* m = formation->firstMember; m; m = m->nextInFormation)
            if (!picked.count(m))
                Fail(OrdersHold, "a formation united of " + Names(picked) + " also holds " + ShipName(m));
        if (formation->leader && !formation->leader->selected)
            Fail(OrdersHold,
                 "a formation united, its leader " + std::string(ShipName(formation->leader)) + " is not selected");
    });
    game->Frame();
    ++record.orders[joined.empty() ? "formations united" : "formations united of formations"];
    return true;
}

// The gate of the scene whose mark stands in the 3D view (between the lists, above the
// panels), with its mark's centre; null when none does.
static SceneGate* GateInSight(TScene* scene, int* gx, int* gy)
{
    SceneGate* gate = nullptr;
    for (int i = 0; i < scene->gateCount; ++i) {
        SceneGate* g = scene->gates[i];
        if (!g || !g->onScreenIn[0] || !g->record)
            continue;
        const int x = int((g->screenBox[0][0] + g->screenBox[0][2]) * 0.5f);
        const int y = int((g->screenBox[0][1] + g->screenBox[0][3]) * 0.5f);
        if (x > kViewLeft && x < kViewRight && y > kViewTop && y < kBandLimit)
            gate = g, *gx = x, *gy = y;
    }
    return gate;
}

// A ship the player knows whose mark covers that point of the view (the mouse there would
// pick it).
static TShip* ShipMarkAt(TScene* scene, int x, int y)
{
    const int player = g_universe->PlayersRace();
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (!s->Can(CapPickable) || !s->screenBoxValid[0])
            continue;
        if (s->RaceIndex() != player && !(player >= 0 && player < TScene::kRaceCount && s->identifiedBy[player] > 0))
            continue;
        float box[4];
        s->MarkBox(0, box);
        if (box[0] - 14 < x && x < box[2] + 14 && box[1] - 14 < y && y < box[3] + 14)
            return s;
    }
    return nullptr;
}

// The right button held and the mouse drawn by dx, dy from x, y over the 3D view: the camera
// turns round what it looks at.
void Autoplayer::DragRight(int x, int y, int dx, int dy)
{
    game->Move(x, y);
    game->Frame();
    game->Post(WM_RBUTTONDOWN, 2, GameRun::Point(x, y));
    game->Frame();
    for (int i = 1; i <= 5; ++i) {
        game->Post(WM_MOUSEMOVE, 2, GameRun::Point(x + dx * i / 5, y + dy * i / 5));
        game->Frame();
    }
    game->Post(WM_RBUTTONUP, 0, GameRun::Point(x + dx, y + dy));
    game->Frame();
}

// The camera turned toward one of the battle's gates (drawn by the seed) with the right
// button, as a player who knows where it stands: a drag by the angle between the view and
// the gate, again from where that left it, until the gate's mark is in the view or the drags
// run out. False when the battle has no gate of a conduit.
bool Autoplayer::TurnCameraToGate(TScene* scene)
{
    std::vector<SceneGate*> gates;
    for (int i = 0; i < scene->gateCount; ++i)
        if (scene->gates[i] && scene->gates[i]->record)
            gates.push_back(scene->gates[i]);
    if (gates.empty())
        return false;
    SceneGate* gate = gates[size_t(Chance(int(gates.size())))];
    Note(std::string("battle: the camera turned with the right button toward the gate ") +
         (gate->GetName() ? gate->GetName() : "?"));
    // The wheel turned back a few notches first: the ships grow smaller, the gate's mark is
    // less often behind one.
    {
        const int notches = 2 + Chance(4);
        game->Move(512, 340);
        game->Frame();
        game->Post(WM_MOUSEWHEEL, uint32_t(uint16_t(int16_t(-notches * 120))) << 16, GameRun::Point(512, 340));
        game->Run(0.6f);
    }
    // The camera turns round the ship it follows: the gate is brought in beside it, where the
    // ship's own mark does not cover it; one that does is looked past from the other side.
    float beside = (OneIn(2) ? 1.0f : -1.0f) * (0.18f + 0.01f * float(Chance(10)));
    const float above = 0.01f * float(Chance(12) - 4);
    for (int drag = 0; drag < 5; ++drag) {
        int gx = 0, gy = 0;
        if (Scene() != scene)
            break;
        if (GateInSight(scene, &gx, &gy) == gate) {
            if (!ShipMarkAt(scene, gx, gy))
                break;
            beside = std::clamp(-beside * 1.5f, -0.4f, 0.4f);
        }
        // Where the gate stands from the eye, in the camera's own frame: its bearing across
        // and its height over the middle of the view.
        PMatrix view;
        scene->camera.GetViewMatrix(&view);
        PVector3 v;
        PVec3TransformCoord(&v, &gate->position, &view);
        const float across = std::atan2(v.x, v.z) - beside;
        const float up = std::atan2(v.y, std::hypot(v.x, v.z)) - above;
        const int dx = std::clamp(int(across / kOrbitPerPixel), -300, 300);
        const int dy = std::clamp(int(-up / kOrbitPerPixel), -250, 250);
        if (dx == 0 && dy == 0)
            break;
        DragRight(512 - dx / 2, 340 - dy / 2, dx, dy);
        game->Run(0.6f); // the camera turns in half a second
    }
    ++record.orders["camera turned to a gate"];
    return true;
}

// A gate in sight is double-clicked with ships selected: they form up and go through. With no
// gate in sight the camera is turned with the right button held, as a player looks round.
bool Autoplayer::JumpThroughGate(TScene* scene, bool knowsTheWay)
{
    GITactics* hud = TacticsHud();
    if (!hud || !scene->firstSelected || scene->firstSelected->RaceIndex() != g_universe->PlayersRace())
        return false;
    int gx = 0, gy = 0;
    SceneGate* gate = GateInSight(scene, &gx, &gy);
    if (!gate) {
        // A player who knows where the gates stand turns the camera toward one; another
        // looks round at random.
        if ((!knowsTheWay && OneIn(4)) || !TurnCameraToGate(scene)) {
            const int x = 400 + Chance(200), y = 300 + Chance(100), dx = (OneIn(2) ? 1 : -1) * (60 + Chance(200));
            Note("battle: the camera turned with the right button, looking for a gate");
            DragRight(x, y, dx, 0);
            return true;
        }
        if (Scene() != scene || !scene->firstSelected || scene->firstSelected->RaceIndex() != g_universe->PlayersRace())
            return true;
        gate = GateInSight(scene, &gx, &gy);
        if (!gate) {
            Note("battle: no gate came into sight");
            return true;
        }
    }
    // Nothing else under the mouse there: a ship over the gate takes the double click. The
    // player moves the mouse over the gate's mark until only the gate is marked under it.
    static const int kNear[][2] = {{0, 0}, {-12, 0}, {12, 0}, {0, -12}, {0, 12}, {-12, -12}, {12, 12}, {12, -12}, {-12, 12}};
    bool free = false;
    const int cx = gx, cy = gy;
    for (const auto& d : kNear) {
        gx = cx + d[0], gy = cy + d[1];
        game->Move(gx, gy);
        game->Frame();
        if (Scene() != scene)
            return true;
        if ((free = scene->hoverGate == gate && !scene->hoverShip))
            break;
    }
    if (!free)
        return false;
    Jump jump;
    jump.scene = scene;
    jump.serial = scene->serial;
    jump.location = scene->location;
    jump.destination = gate->linked;
    jump.gate = gate->GetName() ? gate->GetName() : "?";
    jump.where = NameOf(scene->location);
    jump.since = scene->time;
    for (TShip* s = scene->firstSelected; s; s = s->nextSelected)
        if (s->RaceIndex() == g_universe->PlayersRace() && s->Can(CapSelectable) && s->entity)
            jump.ships[uint32_t(s->entity->GetId())] = ShipName(s);
    Note("battle: double click on the gate " + jump.gate + " with " + Names(Selection(scene)) + " selected");
    game->DoubleClick(gx, gy);
    game->Frame();
    ++record.orders["jumps ordered"];
    if (Scene() != scene)
        return true;
    bool any = false;
    for (const auto& [id, name] : jump.ships)
        if (TShip* s = ShipOfEntity(scene, id); s && s->formation && s->formation->exitGate == gate)
            any = true;
    if (!any && scene->firstSelected) {
        // A formation the scene cannot make room for, or ships that cannot fly: said nowhere, but
        // no ship may be left half ordered.
        Note("the gate order was not taken");
        return true;
    }
    jumps.push_back(jump);
    return true;
}

// A commander who means to take the ships on through a gate: all of them (now and then only
// some) picked on their panels, a click on the first and Ctrl+clicks on the others, then the
// camera turned to a gate and a double click on it. False when nothing could be picked.
bool Autoplayer::LeaveThroughGate(TScene* scene)
{
    GITactics* hud = TacticsHud();
    if (!hud)
        return false;
    auto panelOf = [&](TShip* ship) { return ShownPanelOf(hud, ship); };
    auto inSight = [&](const GITacticsShipPanel* p) { return PanelInSight(hud, p); };
    std::vector<TShip*> ships;
    for (GITacticsShipPanel* p : hud->shipPanels) {
        TShip* s = p ? p->ship : nullptr;
        if (s && p->window && p->window->IsShown() && InScene(scene, s) && s->Can(CapSelectable) && s->CanManoeuvre() &&
            !s->dead && (!s->formation || (!s->formation->exitGate && !s->formation->arrivalGate)))
            ships.push_back(s);
    }
    if (ships.empty())
        return false;
    std::shuffle(ships.begin(), ships.end(), Random());
    if (OneIn(3))
        ships.resize(size_t(1 + Chance(int(ships.size()))));
    Note("battle: " + std::to_string(ships.size()) + " ship(s) picked to go on through a gate");
    size_t picked = 0;
    for (size_t i = 0; i < ships.size(); ++i) {
        game->RunUntil(
            [&] {
                const PanelGroupSlide* slide = hud->bottomSlide;
                return Scene() != scene ||
                       ((!slide || (!slide->Moving() && (!slide->atStart || !scene->firstSelected || hud->hudHidden))) &&
                        inSight(panelOf(ships[i])));
            },
            3.0f);
        if (Scene() != scene)
            return true;
        GITacticsShipPanel* panel = panelOf(ships[i]);
        if (!inSight(panel))
            continue;
        if (picked > 0) {
            game->Post(WM_KEYDOWN, kCtrl, 0);
            game->Frame();
        }
        gamerun::ClickPanelWindow(*game, panel->window, 90, 20);
        game->Frame();
        if (picked > 0) {
            game->Post(WM_KEYUP, kCtrl, 0);
            game->Frame();
        }
        ++picked;
    }
    if (!picked || Scene() != scene)
        return picked > 0;
    ++record.orders["ships picked for a gate"];
    return JumpThroughGate(scene, true) || true;
}

// Ships of this battle are on their way to a gate they were sent through.
bool Autoplayer::JumpUnderWay(TScene* scene) const
{
    for (const Jump& j : jumps)
        if (IsJumpFrom(j, scene) && !j.ships.empty())
            return true;
    return false;
}

// A ship sent through a gate: while it is in the battle it is on its way (or the order was
// given up: another order, a split); once gone from the battle it is still the player's and
// out of the place it left, in the gate's conduit or beyond.
void Autoplayer::CheckJumps()
{
    if (jumps.empty() || !g_universe)
        return;
    TScene* scene = Scene();
    for (Jump& j : jumps) {
        const bool sceneLive = IsJumpFrom(j, scene);
        for (auto it = j.ships.begin(); it != j.ships.end();) {
            const uint32_t id = it->first;
            TShip* ship = sceneLive ? ShipOfEntity(j.scene, id) : nullptr;
            if (ship && !ship->dead) {
                // On its way while it keeps to a formation bound for a gate.
                if (!ship->formation || !ship->formation->exitGate) {
                    it = j.ships.erase(it);
                    continue;
                }
                ++it;
                continue;
            }
            UEntity* e = PlayersShipById(id);
            const bool jumped = ship && ship->dead && ship->removalReason == TShip::kRemovedJumpedOut;
            if (e && e->IsInside(j.location) && (jumped || sceneLive)) {
                Fail(OrdersHold, it->second + " went out through the gate " + j.gate + " at " + j.where +
                                     " but is still at " + j.where,
                     "jump " + it->second);
            } else if (e) {
                if (!e->IsInside(j.location)) {
                    ++record.orders["ships through a gate"];
                    Note(it->second + " is through the gate " + j.gate + ", now at " + PlaceOf(e));
                    // Out of a place at a body the ships come into the conduit the gate leads
                    // into (a battle in a conduit sends them on their way to the body instead).
                    if (j.destination && j.destination->IsKind(KIND_CONDUIT) && !e->IsInside(j.destination))
                        Fail(OrdersHold, it->second + " went out through the gate " + j.gate + " at " + j.where +
                                             " into " + NameOf(j.destination) + " but is at " + PlaceOf(e),
                             "jump where " + it->second);
                    saveAfterJump = true; // the game the jump made is saved and loaded back soon
                }
            } else if (jumped) {
                Fail(OrdersHold, it->second + " went out through the gate " + j.gate + " at " + j.where +
                                     " and is gone from the universe",
                     "jump gone " + it->second);
            }
            it = j.ships.erase(it);
        }
        if (!sceneLive)
            j.ships.clear();
    }
    jumps.erase(std::remove_if(jumps.begin(), jumps.end(), [](const Jump& j) { return j.ships.empty(); }), jumps.end());
}

} // namespace autoplay
