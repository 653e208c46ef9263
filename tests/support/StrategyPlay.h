#pragma once
// The strategic game played by hand on the real program, headless, from the galaxy map of a
// new game ("starmap") after the first battle: the Ember Claw has gone home from Ashmere (as
// the battle's end sends it), and from there on the player's clicks do everything: the date
// bar's buttons, the galaxy map's system icons and fleet order, the inbox's rows and answers,
// the system view's planet icons and its mission panel. A battle that a mission opens is then
// fought on the test's clock; ships are hurt by writing their hull damage, as a hit would.

#include "_game/GVSpace.h"
#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIEvaluation.h"
#include "screens/GIGalaxy.h"
#include "screens/GIMail.h"
#include "screens/GIPause.h"
#include "screens/GISystem.h"
#include "screens/GISystemLists.h"
#include "screens/GISystemPanels.h"
#include "screens/GITactics.h"
#include "screens/GITacticsCommandPanel.h"
#include "screens/GITacticsPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsTargetPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/PlayerCommand.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UCelestial.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"
#include "support/DemoStart.h"
#include "support/EvaluationReader.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"
#include "platform/PPath.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace gamerun {

class StrategyPlay : public ::testing::Test {
protected:
    void SetUp() override { StartGame(); }
    // The game played: by default a new game's galaxy map after the first battle, the Claw
    // gone home; a fixture that plays the road from the start screen starts its own.
    virtual void StartGame()
    {
        ASSERT_TRUE(game.Start("starmap")) << game.Failure();
        ASSERT_TRUE(game.Run(0.5f));
        UEntity* claw = g_universe->FindByName("Ember Claw");
        UEntity* gorrow = g_universe->FindByName("Gorrow");
        ASSERT_NE(claw, nullptr);
        ASSERT_NE(gorrow, nullptr);
        claw->SetParent(gorrow, 0);
    }

    static float U(const char* name) { return GetPool('U')->GetVarValue(name); }
    static float M(int mission, const char* name) { return g_universe->missions[mission].pool->GetVarValue(name); }
    static UFleet* Flotilla() { return dynamic_cast<UFleet*>(g_universe->FindByName("Vanguard Flotilla")); }
    static UEntity* Named(const char* name) { return g_universe->FindByName(name); }
    // Any entity of that name, location markers and hidden ones included.
    static UEntity* AnyNamed(const char* name)
    {
        return g_universe->FindAnyDescendant(
            [](UEntity* e, void* a) { return e->Name() && std::strcmp(e->Name(), static_cast<const char*>(a)) == 0; },
            const_cast<char*>(name));
    }
    // The flotilla's ships stand where they last fought: far out, as a fight elsewhere can
    // leave them.
    static void SendTheFlotillaFarOut()
    {
        EntityList ships;
        g_universe->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* e : ships)
            if (e->GetRace() == 0 && e->FindAncestor(KIND_FLEET)) {
                auto* ship = static_cast<UShip*>(e);
                ship->Position[1] -= 72800.0f;
                ship->Position[2] -= 24000.0f;
            }
    }

    // ---- clicks ----
    // A click on the middle of a control of a window.
    void ClickIn(DGuiWindow* window, const DGuiComponent* c)
    {
        ASSERT_NE(c, nullptr);
        game.Click(int(window->X() + c->def.x + c->def.w / 2), int(window->Y() + c->def.y + c->def.h / 2));
    }
    void ClickBar(const char* name)
    {
        GIDate* date = g_mainView->date;
        DGuiComponent* c = date->window->FindComponent(name);
        ASSERT_NE(c, nullptr) << name;
        ASSERT_TRUE(c->IsShown()) << name;
        ClickIn(date->window, c);
        game.Frame();
    }
    // One turn by the date bar's button, the inbox left as the turn leaves it.
    void EndTurn()
    {
        ClickBar("turnButt");
        ASSERT_TRUE(game.Run(0.5f));
    }
    // The inbox put away by a click beside it.
    void PutMailAway()
    {
        if (!g_mainView->mail->visible)
            return;
        game.Click(40, 300);
        game.Run(0.2f);
    }
    // One turn run whole: an ordinary battle it brings (no mission) is won, left, and the
    // turn ended again. The flotilla's journeys come before the turn's battles, so where
    // it stands after a mission a meeting may come a year sooner than the story's own.
    void EndTurnPastBattles()
    {
        EndTurn();
        for (int fights = 0; fights < 3 && g_mainView->state != GVSpace::StateSystem; ++fights) {
            ASSERT_TRUE(RunIntoBattle(game, 20.0f));
            ASSERT_EQ(g_universe->nActMission, 0) << "a mission opened";
            TScene* scene = Battle();
            HurtEnemies();
            ASSERT_TRUE(FightUntil([&] { return scene->battleOver; }, 30.0f));
            game.Key(27);
            ASSERT_TRUE(FastForwardUntil(
                game, [] { return !Battle() && g_mainView->state == GVSpace::StateSystem; }, 20.0f));
            PutMailAway();
            EndTurn();
        }
    }
    void EndTurnsUntil(const std::function<bool()>& done, int most)
    {
        for (int turn = 0; turn < most && !done(); ++turn) {
            PutMailAway();
            EndTurn();
        }
    }

    // ---- the inbox ----
    // The mail whose text (or title) is the text of that key (a proposal keeps the key itself
    // until the inbox shows it), null when none is listed.
    static UHistoryEvent* Mail(const char* key)
    {
        const std::string wanted = TextList::Lookup(key);
        for (UHistoryEvent* m : g_mainView->mail->Mails())
            if (m->text == key || wanted == m->text || (m->GetTitle() && wanted == m->GetTitle()))
                return m;
        return nullptr;
    }
    int RowOf(UHistoryEvent* event) const
    {
        const auto& mails = g_mainView->mail->Mails();
        for (size_t i = 0; i < mails.size(); ++i)
            if (mails[i] == event)
                return int(i);
        return -1;
    }
    void ClickRow(DGuiListBox* list, int row)
    {
        GIMail* mail = g_mainView->mail;
        const int x = int(mail->window->X() + list->def.x) + 60;
        const int y = int(mail->window->Y() + list->def.y) + row * (list->list.cellHeight + list->list.cellDy) +
                      list->list.cellHeight / 2;
        game.Click(x, y);
    }
    // The mail shown by a click on its row, then answered by a click on the answer's row.
    void Answer(UHistoryEvent* event, int option)
    {
        GIMail* mail = g_mainView->mail;
        if (!mail->visible) {
            ClickBar("mailButt");
            game.Run(0.2f);
        }
        ASSERT_TRUE(mail->visible);
        const int row = RowOf(event);
        ASSERT_GE(row, 0);
        // The message list stands in its own frame.
        DGuiListBox* list = mail->msglist;
        auto* frame = dynamic_cast<DGuiBounder*>(mail->window->FindComponent("msglist_frame"));
        float fx = 0.0f, fy = 0.0f;
        // Where the row is seen: the frame scrolls the list (to the lit row, or by the wheel).
        if (frame) {
            fx = frame->def.x + (frame->inner ? frame->inner->def.x : 0.0f);
            fy = frame->def.y + (frame->inner ? frame->inner->def.y - frame->inner->scrollY : 0.0f);
        }
        game.Click(int(mail->window->X() + fx + list->def.x) + 60,
                   int(mail->window->Y() + fy + list->def.y) + row * (list->list.cellHeight + list->list.cellDy) +
                       list->list.cellHeight / 2);
        ASSERT_EQ(mail->selected, event);
        ASSERT_TRUE(mail->optionList->IsShown());
        ClickRow(mail->optionList, option);
    }

    // ---- the galaxy map ----
    void ToGalaxy()
    {
        PutMailAway();
        if (g_mainView->state != GVSpace::StateGalaxy)
            ClickBar("backButt");
        ASSERT_TRUE(FastForwardUntil(
            game, [] { return g_mainView->state == GVSpace::StateGalaxy && g_mainView->mode == GVSpace::ModeGalaxy; },
            20.0f));
        ASSERT_TRUE(game.Run(2.2f)); // the map's icons settle
    }
    static GIGalaxy::Icon* IconOf(const char* system)
    {
        for (GIGalaxy::Icon& i : g_mainView->galaxyScreen->icons)
            if (i.system && std::strcmp(i.system->name, system) == 0)
                return &i;
        return nullptr;
    }
    void ClickIcon(const char* system, bool twice)
    {
        GIGalaxy::Icon* icon = IconOf(system);
        ASSERT_NE(icon, nullptr) << system;
        ASSERT_TRUE(icon->icon->IsShown()) << system;
        const int x = int(icon->icon->def.x) + icon->icon->def.w / 2;
        const int y = int(icon->icon->def.y) + icon->icon->def.h / 2;
        if (twice)
            game.DoubleClick(x, y);
        else
            game.Click(x, y);
    }
    // The flotilla ordered to a neighbouring system: its icon, then a double click on the
    // panel's fleet order.
    void OrderFleetTo(const char* system)
    {
        ClickIcon(system, false);
        GIGalaxyFleetPanel* panel = g_mainView->galaxyScreen->fleetPanel;
        ASSERT_TRUE(panel->fleetButt->IsShown()) << system;
        game.DoubleClick(int(panel->fleetButt->def.x) + panel->fleetButt->def.w / 2,
                         int(panel->fleetButt->def.y) + panel->fleetButt->def.h / 2);
        ASSERT_TRUE(Flotilla()->HasTravelTarget()) << system;
    }
    // The flotilla ordered from the galaxy map to a neighbouring system, and turns ended until
    // it is there.
    void SailTo(const char* system)
    {
        ToGalaxy();
        OrderFleetTo(system);
        UEntity* there = Named(system);
        EndTurnsUntil([&] { return Flotilla()->FindAncestor(KIND_SYSTEM) == there; }, 4);
        ASSERT_EQ(Flotilla()->FindAncestor(KIND_SYSTEM), there);
        PutMailAway();
    }
    // Into a system's view from the galaxy map by a double click on its icon.
    void IntoSystem(const char* system)
    {
        ClickIcon(system, true);
        UEntity* wanted = Named(system);
        ASSERT_TRUE(FastForwardUntil(
            game,
            [&] { return g_mainView->state == GVSpace::StateSystem && g_mainView->system == wanted && !g_mainView->target; },
            20.0f));
        ASSERT_TRUE(game.Run(0.5f));
    }

    // ---- the system view ----
    static GISystem::PlanetIcon* PlanetIconOf(const char* body)
    {
        for (GISystem::PlanetIcon& i : static_cast<GISystem*>(g_mainView->systemScreen)->icons)
            if (i.planet && std::strcmp(i.planet->name, body) == 0)
                return &i;
        return nullptr;
    }
    void ClickPlanet(const char* body)
    {
        GISystem::PlanetIcon* icon = PlanetIconOf(body);
        ASSERT_NE(icon, nullptr) << body;
        ASSERT_TRUE(icon->container->IsShown()) << body;
        const int x = int(icon->container->def.x + float(icon->container->def.w) / 2.0f);
        const int y = int(icon->container->def.y + float(icon->container->def.h) / 2.0f);
        game.Move(x + 200, y);
        game.Frame();
        game.Click(x, y);
    }

    // The row of the system view's planet list that names that body (a moon too, which has no
    // icon of its own), clicked: the view flies there and the planet panel shows it.
    void ClickPlanetRow(const char* body)
    {
        GISystem* screen = SystemScreen();
        ASSERT_NE(screen, nullptr);
        GIPlanetListPanel* planets = screen->planetList;
        int row = -1;
        for (size_t n = 0; n < planets->celestials.size(); ++n)
            if (std::strcmp(planets->celestials[n]->name, body) == 0)
                row = int(n);
        ASSERT_GE(row, 0) << body << " is not listed";
        const DGuiComponent* frame = screen->window->FindComponent("plist_frame");
        ASSERT_NE(frame, nullptr);
        const DGuiListBox* list = planets->list;
        game.Click(int(frame->def.x + 10.0f + list->def.x + 40.0f),
                   int(frame->def.y + 15.0f + list->def.y + float(row * (list->list.cellHeight + list->list.cellDy)) +
                       float(list->list.cellHeight) / 2.0f));
        ASSERT_TRUE(FastForwardUntil(game, [] { return g_mainView->IsNotInTransition() && !g_mainView->target; }, 10.0f));
        ASSERT_TRUE(game.Run(0.7f));
        ASSERT_NE(screen->planetPanel->planet, nullptr);
        ASSERT_STREQ(screen->planetPanel->planet->name, body);
    }

    // The screen point of row n of a list inside a frame of style 2 (its content starts 10
    // right of and 15 below the frame's corner).
    static void RowPoint(const DGuiComponent* frame, const DGuiListBox* list, int row, int& x, int& y)
    {
        x = int(frame->def.x + 10.0f + list->def.x + float(list->def.w) / 2.0f);
        y = int(frame->def.y + 15.0f + list->def.y + float(row * (list->list.cellHeight + list->list.cellDy)) +
                float(list->list.cellHeight) / 2.0f);
    }

    // The system's view from the galaxy map, the planet's icon, the mission panel turned to
    // the place (by its next-place button when the planet has more than one), and its Accept:
    // the flotilla goes there and the mission's battle opens.
    void AcceptTheMission(const char* system, const char* planet, UEntity* place, int mission)
    {
        ToGalaxy();
        IntoSystem(system);
        auto* screen = static_cast<GISystem*>(g_mainView->systemScreen);
        ASSERT_NE(screen, nullptr);
        ClickPlanet(planet);
        GIMissionPanel* panel = screen->missionPanel;
        ASSERT_TRUE(panel->visible) << planet;
        ASSERT_FALSE(panel->entries.empty()) << planet;
        for (size_t n = 1; n < panel->entries.size() && panel->entries[size_t(panel->current)].place != place; ++n) {
            ClickIn(screen->window, screen->window->FindComponent("mission_nextloc"));
            game.Frame();
        }
        ASSERT_EQ(panel->entries[size_t(panel->current)].place, place) << planet << " offers another place";
        DGuiComponent* accept = screen->window->FindComponent("mission_acceptButt");
        ASSERT_TRUE(accept->IsShown());
        ClickIn(screen->window, accept);
        ASSERT_TRUE(RunIntoBattle(game, 20.0f));
        ASSERT_EQ(g_universe->nActMission, mission);
        ASSERT_TRUE(game.Run(1.0f));
    }

    // ---- the battle ----
    static TScene* Battle() { return g_mainView ? g_mainView->tactical : nullptr; }
    static TShip* Ship(const char* name)
    {
        for (TShip* s = Battle() ? Battle()->firstShip : nullptr; s; s = s->nextShip)
            if (s->entity && s->entity->Name() && std::strcmp(s->entity->Name(), name) == 0)
                return s;
        return nullptr;
    }
    // The named ship's hull loses that share of its strength (1 destroys it).
    void Hurt(const char* name, float share)
    {
        TShip* ship = Ship(name);
        ASSERT_NE(ship, nullptr) << name;
        ship->ShipEntity()->HPrecent = share * ship->HullMax();
    }
    // Every ship of a race at war with the player's is destroyed.
    void HurtEnemies()
    {
        const int player = g_universe->PlayersRace();
        std::vector<std::string> enemies;
        for (TShip* s = Battle() ? Battle()->firstShip : nullptr; s; s = s->nextShip)
            if (s->RaceIndex() >= 0 && s->RaceIndex() != player && g_universe->Relation(s->RaceIndex(), player) < 0.0f &&
                s->damageStage < 2 && !s->IsBoat() && s->entity && s->entity->Name() && *s->entity->Name())
                enemies.emplace_back(s->entity->Name());
        for (const std::string& name : enemies)
            Hurt(name.c_str(), 1.0f);
    }
    // Every ship of the tactics screen's own list (the player's side) is destroyed.
    void HurtOwnList()
    {
        auto* screen = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
        ASSERT_NE(screen, nullptr);
        ASSERT_GT(screen->ownCount, 0);
        std::vector<std::string> own;
        for (int i = 0; i < screen->ownCount; ++i)
            own.emplace_back(screen->ownList[i]->entity->Name());
        for (const std::string& name : own)
            Hurt(name.c_str(), 1.0f);
    }
    // Battle time in coarse frames.
    bool Fight(float seconds)
    {
        game.step = 0.25f;
        const bool running = game.Run(seconds);
        game.step = 1.0f / 30.0f;
        return running;
    }
    template <class Condition> bool FightUntil(Condition done, float limit)
    {
        game.step = 0.25f;
        const bool reached = game.RunUntil(done, limit);
        game.step = 1.0f / 30.0f;
        return reached;
    }
    // ---- the tactical interface ----
    void ClickWindow(DGuiWindow* w, float x, float y) { game.Click(int(w->def.x + x), int(w->def.y + w->yOffset + y)); }
    template <class T> static std::vector<T*> Panels(GITactics* screen)
    {
        std::vector<T*> out;
        for (GITacticsPanel* p = screen->firstPanel; p; p = p->next)
            if (typeid(*p) == typeid(T))
                out.push_back(static_cast<T*>(p));
        return out;
    }
    // The own ship chosen in the ship list, the target in the target list, and the "Close"
    // tactic given on the command page: the ship flies at the target.
    void OrderClose(const char* own, const char* target) { OrderTactic(own, target, "Player_Close"); }
    // The same with another tactic of the command page ("Player_Runaway": the ship keeps far
    // from the target). A target that may leave the target list meanwhile (out of sight) ends
    // the order without it when it does.
    void OrderTactic(const char* own, const char* target, const char* tactic, bool targetMayVanish = false)
    {
        auto* screen = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
        ASSERT_NE(screen, nullptr);
        GITacticsPanel* ownPanel = nullptr;
        for (GITacticsPanel* p : screen->shipPanels)
            if (p && p->ship == Ship(own))
                ownPanel = p;
        ASSERT_NE(ownPanel, nullptr) << own;
        ClickWindow(ownPanel->window, 90, 20);
        ASSERT_TRUE(game.Run(0.6f));
        ASSERT_EQ(Battle()->firstSelected, Ship(own));
        GITacticsPanel* targetPanel = nullptr;
        for (GITacticsPanel* p : screen->targetPanels)
            if (p && p->ship == Ship(target))
                targetPanel = p;
        if (!targetPanel && targetMayVanish)
            return;
        ASSERT_NE(targetPanel, nullptr) << target;
        ClickWindow(targetPanel->window, 60, 20);
        ASSERT_TRUE(game.Run(0.8f));
        if (Battle()->firstSelected->statusPage != 2) {
            for (auto* p : Panels<GITacticsSwitchPanel>(screen))
                if (p->buttonIndex == 2)
                    ClickWindow(p->window, 20.0f, 16.0f);
            ASSERT_TRUE(game.Run(1.0f));
        }
        GITacticsCommandPanel* chosen = nullptr;
        for (GITacticsCommandPanel* p : Panels<GITacticsCommandPanel>(screen))
            if (p->command && std::strcmp(p->command->GetName(), tactic) == 0)
                chosen = p;
        ASSERT_NE(chosen, nullptr) << tactic << " is not on the command page";
        ASSERT_TRUE(chosen->visible && chosen->usable) << tactic;
        ClickWindow(chosen->window, 25.0f, 15.0f);
        ASSERT_NE(Ship(own)->command, nullptr);
    }

    // Closes the briefing or mission status with OK when it stands open.
    void ReadStatus()
    {
        GIPause* pause = g_mainView->pauseScreen;
        if (!pause->visible)
            return;
        game.Click(int(pause->window->X() + pause->okButton->def.x) + 40,
                   int(pause->window->Y() + pause->okButton->def.y) + 15);
    }
    // The mission ends (by itself, or left by the player) and its evaluation is read and
    // closed over the system view.
    void EndAndEvaluate(EvaluationReader& reader, float limit)
    {
        game.step = 0.25f;
        const bool over = game.RunUntil(
            [&] {
                ReadStatus();
                return !Battle() && g_mainView->state == GVSpace::StateSystem && reader.done;
            },
            limit);
        game.step = 1.0f / 30.0f;
        reader.visible = false;
        ASSERT_TRUE(over) << "the mission did not end";
        EXPECT_EQ(g_universe->nActMission, 0);
    }

    Watchdog watchdog{900};
    GameRun game;
};

// The same game in a player's home of the test's own (its saves, settings and screenshots go
// to a fresh folder, removed afterwards), for tests that save and load; Base is StrategyPlay
// or a fixture built on it.
template <class Base> class InOwnHome : public Base {
protected:
    void StartGame() override
    {
        home = testpaths::MakeTempDir("strategyhome");
        PPath::SetUserFolders(home + "/config/", home + "/");
        Base::StartGame();
    }
    void TearDown() override
    {
        if (this->game.app) {
            this->game.app->Shutdown();
            this->game.app.reset();
        }
        PPath::SetUserFolders("", "");
        std::filesystem::remove_all(home);
    }

    std::string home;
};
using StrategyPlayInOwnHome = InOwnHome<StrategyPlay>;

} // namespace gamerun
