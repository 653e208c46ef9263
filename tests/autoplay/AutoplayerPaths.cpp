// The automatic player's ways back to the start and its saves at chosen moments: the menu's
// Main Menu over a running game (and on from the start screen: a new game, a load, the
// film), the start screen after every ship was lost, a save in a battle's first seconds, right
// after a mission's mail and while the view flies to the battle a turn brings, a save written
// again under the same name; the date bar's list pages of crafts and colonies, read and
// followed. After them what must hold: a new game starts as the first of the process did,
// what the player owns goes only with a battle, a colony founded or a message, a mission
// offered can be reached, and the list pages show what the universe holds.

#include "autoplay/Autoplayer.h"
#include "autoplay/GameLook.h"

#include "autoplay/GuiTargets.h"

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "gui/DGuiListBox.h"
#include "screens/GIDate.h"
#include "screens/GIDateList.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "screens/GISystem.h"
#include "screens/GITactics.h"
#include "script/ScriptPools.h"
#include "strategy/UConduit.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

using gamerun::GameRun;

namespace autoplay {

namespace {


// The player's crafts as the universe holds them: ships of every kind (a colony is none), not
// a wreck left where one was beaten.
std::vector<UShip*> PlayersCrafts()
{
    std::vector<UShip*> crafts;
    if (!g_universe)
        return crafts;
    EntityList ships;
    g_universe->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships)
        if (!e->removed && !e->IsKind(KIND_COLONY) && e->GetRace() == g_universe->PlayersRace() &&
            !static_cast<UShip*>(e)->IsWreck())
            crafts.push_back(static_cast<UShip*>(e));
    return crafts;
}

std::vector<UEntity*> PlayersColonies()
{
    std::vector<UEntity*> colonies;
    if (!g_universe)
        return colonies;
    EntityList all;
    g_universe->CollectOwnedExact(KIND_COLONY, g_universe->PlayersRace(), &all);
    for (UEntity* e : all)
        if (!e->removed)
            colonies.push_back(e);
    return colonies;
}

std::string Listed(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s.empty() ? "none" : s;
}


} // namespace

void Autoplayer::MainMenuFromGame()
{
    Note("menu: Main Menu");
    if (!gamerun::ChooseFromMenu(*game, TextList::Lookup("GSS_MainMenu"))) {
        Fail(NothingBroken, "the menu over a running game offers no Main Menu", "no main menu");
        game->Key(27);
        return;
    }
    ++record.paths["main menu"];
    game->Run(0.5f);
    // The game is gone: the battle that ran is no longer played, nothing of it is lost.
    if (battle.scene)
        ++record.battles[battle.temperament][EndLeft];
    battle = Fight();
    jumps.clear();
    lostShips.clear();
    ownedKnown = false;
    saveAfterJump = false;
    saveSoon.clear();
    presses = 0;
    lastBattleAt.clear();
    sameBattle = 0;
    lostGame = false;
    if (!g_mainView || !g_mainView->AtStartScreen() || !Shown(g_mainView->startScreen)) {
        Fail(GameGoesOn, "Main Menu does not bring the start screen (view state " +
                             std::to_string(g_mainView ? g_mainView->state : -1) + ")");
        return;
    }
    // The menu of the start: no game to resume or save.
    for (const char* key : {"Resume", "GSS_SaveGame", "GSS_MainMenu"})
        if (gamerun::MenuRow(TextList::Lookup(key)) >= 0)
            Fail(GameGoesOn, std::string("after Main Menu the start screen still offers ") + TextList::Lookup(key));
    if (Scene())
        Fail(GameGoesOn, std::string("after Main Menu the battle at ") + NameOf(Scene()->location) + " still stands");
}

void Autoplayer::NewGameStarted()
{
    ownedKnown = false;
    lostGame = false;
    saveSoon.clear();
    if (!g_universe || !g_mainView || g_mainView->AtStartScreen())
        return;
    GameStart now;
    now.date = Date();
    for (UShip* s : PlayersCrafts())
        now.ships.push_back(NameOf(s));
    for (UEntity* c : PlayersColonies())
        now.colonies.push_back(NameOf(c));
    for (UEntity* e : [] {
             std::vector<UEntity*> places;
             g_universe->FindAnyDescendant(
                 [](UEntity* e, void* out) {
                     if (e->hasStoryMission > 0 && !e->removed)
                         static_cast<std::vector<UEntity*>*>(out)->push_back(e);
                     return false;
                 },
                 &places);
             return places;
         }())
        now.missions.push_back(std::to_string(e->hasStoryMission) + " at " + NameOf(e));
    for (auto* v : {&now.ships, &now.colonies, &now.missions})
        std::sort(v->begin(), v->end());
    now.history = g_universe->history.size();
    if (!firstStartTaken) {
        firstStartTaken = true;
        firstStart = now;
        return;
    }
    ++record.paths["new games held to the first"];
    std::string differs;
    if (now.date != firstStart.date)
        differs += "; the year " + std::to_string(int(now.date)) + ", first " + std::to_string(int(firstStart.date));
    if (now.ships != firstStart.ships)
        differs += "; the crafts " + Listed(now.ships) + ", first " + Listed(firstStart.ships);
    if (now.colonies != firstStart.colonies)
        differs += "; the colonies " + Listed(now.colonies) + ", first " + Listed(firstStart.colonies);
    if (now.missions != firstStart.missions)
        differs += "; the missions offered " + Listed(now.missions) + ", first " + Listed(firstStart.missions);
    if (now.history != firstStart.history)
        differs += "; the history holds " + std::to_string(now.history) + " events, first " +
                   std::to_string(firstStart.history);
    if (!differs.empty())
        Fail(FreshStart, "a new game (the " + std::to_string(record.newGames) + ". of the process) starts otherwise than the first" +
                             differs);
}

bool Autoplayer::SaveNow(const std::string& why)
{
    Note("save " + why);
    if (!Shown(g_mainView->startScreen)) {
        game->Key(27);
        game->Run(0.2f);
    }
    if (!g_mainView || !Shown(g_mainView->startScreen))
        return false;
    bool saved = false;
    if (gamerun::MenuRow(TextList::Lookup("GSS_SaveGame")) >= 0) {
        ++record.paths["saves " + why];
        SaveFromMenu();
        saved = true;
    }
    if (g_mainView && Shown(g_mainView->startScreen) && !gamerun::ChooseFromMenu(*game, TextList::Lookup("Resume")))
        game->Key(27);
    game->Run(0.3f);
    return saved;
}

bool Autoplayer::ReadListPage()
{
    GIDate* date = g_mainView->date;
    if (!Shown(date))
        return false;
    const bool crafts = OneIn(2);
    const int page = crafts ? 4 : 6;
    Note(std::string("the date bar's ") + (crafts ? "Crafts" : "Colonies"));
    if (!ClickNamed("Date", crafts ? "Crafts" : "Colonies"))
        return false;
    game->Run(0.3f);
    GIDateList* lists = date->lists;
    if (!lists || !Shown(lists) || lists->page != page || !lists->rows) {
        Fail(ListsAgree, std::string("the date bar's ") + (crafts ? "Crafts" : "Colonies") + " opens no list page",
             "no page " + std::to_string(page));
        return true;
    }
    ++record.paths[crafts ? "crafts page read" : "colonies page read"];
    // What the universe holds, by name, against the names the page's rows show.
    std::vector<std::string> held;
    if (crafts)
        for (UShip* s : PlayersCrafts())
            held.push_back(s->DisplayName() ? s->DisplayName() : "");
    else
        for (UEntity* c : PlayersColonies())
            held.push_back(c->DisplayName() ? c->DisplayName() : "");
    std::vector<std::string> shown;
    for (int r = 0; r < lists->rows->RowCount(); ++r)
        shown.push_back(gamerun::CellText(lists->rows, 0, r));
    const int capacity = lists->capacity;
    // (The rows show their texts in capitals.)
    auto upper = [](std::vector<std::string> names) {
        for (std::string& n : names)
            for (char& c : n)
                c = char(std::toupper(static_cast<unsigned char>(c)));
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> expected = held;
    std::vector<std::string> listed = shown;
    bool comparable = true;
    if (held.empty()) {
        expected = {TextList::Lookup("DL_none")};
    } else if (capacity > 0 && int(held.size()) > capacity) {
        // A long list ends with a row that counts the rest: the rows before it are the
        // player's, and the count makes up the whole.
        comparable = false;
        const std::string more = TextList::WithNumber(TextList::Lookup("DL_more"), static_cast<long long>(held.size() - size_t(capacity - 1)));
        if (int(shown.size()) != capacity || upper({shown.back()}) != upper({more}))
            Fail(ListsAgree, std::string("the ") + (crafts ? "Crafts" : "Colonies") + " page lists " +
                                 std::to_string(shown.size()) + " rows ending with \"" + (shown.empty() ? "" : shown.back()) +
                                 "\" for " + std::to_string(held.size()) + " held (room for " + std::to_string(capacity) + ")",
                 std::string("page count ") + std::to_string(page));
    }
    if (comparable) {
        if (upper(listed) != upper(expected))
            Fail(ListsAgree, std::string("the ") + (crafts ? "Crafts" : "Colonies") + " page lists " + Listed(shown) +
                                 " while the player holds " + Listed(held),
                 std::string("page ") + std::to_string(page) + " " + Listed(shown) + " / " + Listed(held));
    }
    // Now and then a row followed: the row followed least often yet of those that lead
    // somewhere. A craft brings the system view where it is, a colony its project page.
    if (OneIn(2)) {
        int row = -1, least = 1 << 30;
        for (int r = 0; r < int(lists->leads.size()) && r < int(shown.size()); ++r) {
            if (!lists->leads[size_t(r)].entity)
                continue;
            const int n = pageRows[std::to_string(page) + "/" + std::to_string(r)];
            if (n < least) {
                least = n;
                row = r;
            }
        }
        if (row >= 0) {
            UEntity* lead = lists->leads[size_t(row)].entity;
            USystem* there = lead ? static_cast<USystem*>(lead->FindAncestor(KIND_SYSTEM)) : nullptr;
            const std::string name = NameOf(lead);
            ++pageRows[std::to_string(page) + "/" + std::to_string(row)];
            ++record.paths["list rows followed"];
            GuiTarget t;
            if (FindTarget(g_gameApplication->guiManager, "DateList", "datelist_rows", row, &t)) {
                ClickTarget(t);
                gamerun::FastForwardUntil(
                    *game, [] { return g_mainView->IsNotInTransition() && !g_mainView->target; }, 20.0f);
                game->Run(0.5f);
                // The page is gone and the view is in the system of what the row named (a
                // battle the flight ran into aside).
                if (Shown(lists) && lists->page == page)
                    Fail(ListsAgree, "the row of " + name + " on a list page was clicked and the page stays",
                         "row stays " + name);
                else if (there && g_mainView->state == GVSpace::StateSystem && !Scene() &&
                         g_mainView->CurrentSystem() != there)
                    Fail(ListsAgree, "the row of " + name + " leads to the system " + NameOf(g_mainView->CurrentSystem()) +
                                         ", not to " + NameOf(there) + " where it is",
                         "row leads " + name);
                return true;
            }
        }
    }
    if (Shown(lists) && ClickNamed("Date", "backButt"))
        game->Run(0.3f);
    return true;
}

void Autoplayer::CheckOwned()
{
    if (!g_universe || !g_mainView || g_mainView->AtStartScreen() || Scene() || battle.scene) {
        ownedKnown = false; // in a battle the battle answers for what goes
        return;
    }
    // While the view flies, what the player owns is judged once it rests, against what was
    // owned before: a fleet sent down to a mission's place waits under the place's marker,
    // which the walks of the tree pass by, until the battle there opens.
    if (!g_mainView->IsNotInTransition())
        return;
    std::map<uint32_t, std::pair<std::string, bool>> now;
    for (UShip* s : PlayersCrafts())
        now[uint32_t(s->GetId())] = {NameOf(s), false};
    for (UEntity* c : PlayersColonies())
        now[uint32_t(c->GetId())] = {NameOf(c), true};
    const size_t history = g_universe->history.size();
    if (ownedKnown) {
        int coloniesNew = 0;
        for (const auto& [id, what] : now)
            coloniesNew += what.second && !owned.count(id);
        std::vector<std::string> gone;
        for (const auto& [id, what] : owned)
            if (!now.count(id) && !lostShips.count(id))
                gone.push_back(what.first);
        // A colony ship goes into the colony it founds.
        const bool founded = coloniesNew > 0;
        if (!gone.empty() && history == ownedHistory && !founded)
            Fail(NothingLost, "the player's " + Listed(gone) + " vanished without a battle or a message (" +
                                  std::to_string(int(Date())) + ")",
                 "vanished " + Listed(gone));
    }
    owned = std::move(now);
    ownedHistory = history;
    ownedKnown = true;
}

void Autoplayer::CheckMissionsReachable()
{
    UFleet* fleet = g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr;
    if (!fleet || fleet->removed || fleet->HasTravelTarget() || fleet->FindAncestor(KIND_CONDUIT))
        return;
    USystem* here = fleet->System();
    if (!here)
        return;
    std::vector<UEntity*> places;
    g_universe->FindAnyDescendant(
        [](UEntity* e, void* out) {
            if (e->hasStoryMission > 0 && e->hasStoryMission != 50 && !e->removed)
                static_cast<std::vector<UEntity*>*>(out)->push_back(e);
            return false;
        },
        &places);
    for (UEntity* place : places) {
        auto* goal = static_cast<USystem*>(place->FindAncestor(KIND_SYSTEM));
        if (!goal || Hops(here, goal) >= 0 || !unreachable.insert(place->hasStoryMission).second)
            continue;
        Fail(GameGoesOn, "mission " + std::to_string(place->hasStoryMission) + " is offered at " + NameOf(place) + " in " +
                             NameOf(goal) + ", which no open link leads to from " + NameOf(here) +
                             " where the fleet stands");
    }
}

bool Autoplayer::AfterLostGame()
{
    if (!g_universe || g_mainView->AtStartScreen() || Scene() || !g_mainView->IsNotInTransition())
        return false;
    if (!PlayersCrafts().empty()) {
        return false;
    }
    if (!lostGame) {
        lostGame = true;
        Note("every ship of the player's is lost");
    }
    if (!OneIn(3))
        return false;
    // The menu, Main Menu, and on from the start: a save loaded or a new game.
    OpenMenu();
    if (!Shown(g_mainView->startScreen))
        return true;
    ++record.paths["main menu after every ship was lost"];
    MainMenuFromGame();
    return true;
}

} // namespace autoplay
