// The demo played past its first mission on the real game, headless, by clicks and keys as a
// player gives them: the Ashmere battle won (its lessons skipped), then turn after turn the
// flotilla ordered on the galaxy map to every system the conduits reach, the guilds' plea
// answered, each battle that comes up (the story's missions and chance meetings alike) fought
// with orders to its end, then a save, the main menu, the save loaded and the film started from
// the start screen over it. Along the road: the fleet that was ordered is the one that arrives,
// every battle opens with the player's ships in the picture and ends, no ship goes anywhere but
// in a battle (none by a menu), and Caps Lock and F8 pressed as on a keyboard do what they say.

#include "support/BattleFirstView.h"
#include "support/BattleOrders.h"
#include "support/BattleProjection.h"
#include "support/MenuSaves.h"
#include "support/SdlKeys.h"
#include "support/StrategyPlay.h"

#include "engine/TextList.h"
#include "platform/PMath.h"
#include "platform/PPath.h"
#include "screens/GIStartScrn.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UTreeQueries.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace gamerun;

namespace {

using Names = std::set<std::string>;

// The names of the player's ships in the universe (colonies are no ships).
Names PlayersShips()
{
    Names names;
    EntityList ships;
    g_universe->CollectIsKind(KIND_SHIP, &ships);
    const int player = g_universe->PlayersRace();
    for (UEntity* e : ships)
        if (e->GetRace() == player && !e->removed && e->Name() && *e->Name())
            names.insert(e->Name());
    return names;
}

Names ShipsOf(UEntity* fleet)
{
    Names names;
    EntityList ships;
    if (fleet)
        fleet->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships)
        if (e->Name() && *e->Name())
            names.insert(e->Name());
    return names;
}

std::string Joined(const Names& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

// Whether a fleet in the system can set out for the other one now: a conduit of their link
// has an open gate at both ends and no enemy holds the gate here.
bool GateFree(USystem* here, SystemLink* link)
{
    if (!link->IsOpen())
        return false;
    for (UConduit* conduit : link->conduits) {
        UCelestial* gate = conduit->GateInSystem(here);
        if (gate && conduit->FindGateRecordInSystem(link->to) && !HasHostilesAt(gate, nullptr, nullptr))
            return true;
    }
    return false;
}


class CampaignRoad : public StrategyPlay {
protected:
    void StartGame() override
    {
        home = testpaths::MakeTempDir("campaignhome");
        PPath::SetUserFolders(home + "/config/", home + "/");
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
    }
    void TearDown() override
    {
        reader.done = true;
        reader.visible = false;
        if (game.app) {
            game.app->Shutdown();
            game.app.reset();
        }
        PPath::SetUserFolders("", "");
        std::filesystem::remove_all(home);
    }

    static GITactics* Hud() { return dynamic_cast<GITactics*>(g_mainView->tacticsScreen); }
    static bool InBattle() { return g_mainView && g_mainView->state == GVSpace::StateLocation && Battle(); }

    // The first frames of a battle: once the camera has flown to its place, the drawn frame
    // shows a ship the player commands there.
    void ExpectOwnShipsInThePicture(const std::string& where)
    {
        TScene* scene = Battle();
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(game.RunUntil([&] { return Battle() != scene || scene->cameraPlaced; }, 2.0f));
        ASSERT_TRUE(game.Run(2.5f)); // the camera's flight to the battle's first view
        if (Battle() != scene)
            return; // over before it was seen (a mission that ends at once)
        const OwnShipsSeen own = OwnShipsInThePicture(scene, game.Shot());
        EXPECT_GT(own.seen, 0) << "the battle at " << where << " opened without an own ship in the picture:"
                               << own.looked;
    }

    // Fights the battle shown with orders to its end and leaves it: every own ship closes on
    // the first target, the orders given again while the battle lasts; a briefing is read and
    // closed. Whether it ended; the ships it cost are added to lost.
    void FightToTheEnd(const std::string& where, Names* lost)
    {
        TScene* scene = Battle();
        ASSERT_NE(scene, nullptr);
        const Names before = PlayersShips();
        ExpectOwnShipsInThePicture(where);
        GITactics* screen = Hud();
        ASSERT_NE(screen, nullptr);
        // Every own entry of the ship list opens the ship's panels.
        if (Battle() == scene && !g_mainView->pauseScreen->visible)
            for (int i = 0; i < screen->ownCount && i < int(std::size(screen->shipPanels)); ++i) {
                ClickPanelWindow(game, screen->shipPanels[i]->window, 90, 20);
                ASSERT_TRUE(game.Run(1.2f)); // the panels slide out and in again
                if (Battle() != scene || g_mainView->pauseScreen->visible)
                    break;
                EXPECT_NE(scene->firstSelected, nullptr) << where << ": own entry " << i << " selects nothing";
                bool panel = false;
                for (auto* p : PanelsOf<GITacticsStatusPanel>(screen))
                    panel = panel || (p->visible && p->ship == scene->firstSelected);
                EXPECT_TRUE(panel) << where << ": own entry " << i << " opens no ship panel";
            }
        // The controls a player reaches for: once on the road, the pause and the three views.
        if (!controlsTried && Battle() == scene && !scene->battleOver && !g_mainView->pauseScreen->visible) {
            controlsTried = true;
            CapsLockPausesTheBattle(scene);
            if (HasFatalFailure())
                return;
            ThreeViewKeyShowsTheThreeViews(scene);
            if (HasFatalFailure())
                return;
        }
        // A story mission ends with its evaluation, read and closed.
        if (g_universe->nActMission != 0) {
            reader.done = false;
            reader.frames = 0;
            reader.Show();
        }
        game.step = 0.1f;
        bool ended = false;
        for (int round = 0; round < 24 && !ended; ++round) {
            ReadStatus();
            if (Battle() != scene)
                break;
            if (!scene->battleOver)
                OrderEveryShipToClose(game, screen);
            game.RunUntil([&] { return Battle() != scene || scene->battleOver || g_mainView->pauseScreen->visible; },
                          10.0f);
            if (Battle() == scene && scene->battleOver && !g_mainView->pauseScreen->visible) {
                game.Key(27); // leave the place
                ended = game.RunUntil([&] { return Battle() != scene; }, 5.0f);
            }
            ended = ended || Battle() != scene;
        }
        game.step = 1.0f / 30.0f;
        EXPECT_TRUE(ended) << "the battle at " << where << " did not end";
        ASSERT_TRUE(ended);
        ASSERT_TRUE(game.RunUntil(
            [&] {
                ReadStatus();
                return !Battle() && (g_mainView->state == GVSpace::StateSystem ||
                                     g_mainView->state == GVSpace::StateGalaxy) &&
                       (!g_mainView->evaluation || !g_mainView->evaluation->visible);
            },
            30.0f));
        const Names after = PlayersShips();
        for (const std::string& n : before)
            if (!after.count(n))
                lost->insert(n);
        ++battles;
    }

    // The next system the flotilla is sent to: a neighbour on the way to the nearest system
    // not yet visited (over open links), else any neighbour.
    USystem* NextHop(const std::set<USystem*>& visited)
    {
        UFleet* fleet = Flotilla();
        USystem* here = fleet ? fleet->System() : nullptr;
        if (!here)
            return nullptr;
        std::map<USystem*, USystem*> firstHop;
        std::deque<USystem*> queue;
        std::vector<USystem*> neighbours; // in the order of the system's links
        for (const auto& link : here->links)
            if (GateFree(here, link.get()) && fleet->CanJumpToSystem(link->to) && link->to->visible &&
                !firstHop.count(link->to)) {
                firstHop[link->to] = link->to;
                queue.push_back(link->to);
                neighbours.push_back(link->to);
            }
        while (!queue.empty()) {
            USystem* s = queue.front();
            queue.pop_front();
            if (!visited.count(s))
                return firstHop[s];
            for (const auto& link : s->links)
                if (link->IsOpen() && link->to->visible && link->to != here && !firstHop.count(link->to)) {
                    firstHop[link->to] = firstHop[s];
                    queue.push_back(link->to);
                }
        }
        // Every system seen: on to a neighbour (the first of the map's order could be a system
        // farther away, which the fleet order does not reach).
        return neighbours.empty() ? nullptr : neighbours.front();
    }

    // Caps Lock, pressed as on a keyboard, stops the battle with the notice on screen: the
    // scene's clock stands while frames run; a second press lets the battle go on.
    void CapsLockPausesTheBattle(TScene* scene)
    {
        GITactics* screen = Hud();
        ASSERT_FALSE(scene->paused);
        ASSERT_TRUE(PressSdlKey(game, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK));
        EXPECT_TRUE(scene->paused) << "Caps Lock did not pause the battle";
        EXPECT_TRUE(screen->pauseText->IsShown());
        const float stopped = scene->time;
        ASSERT_TRUE(game.Run(1.0f));
        EXPECT_EQ(scene->time, stopped) << "the battle went on under Caps Lock";
        ASSERT_TRUE(PressSdlKey(game, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK));
        EXPECT_FALSE(scene->paused) << "a second Caps Lock did not let the battle go on";
        EXPECT_FALSE(screen->pauseText->IsShown());
        ASSERT_TRUE(game.Run(0.5f));
        EXPECT_GT(scene->time, stopped);
    }

    static double MeanDifference(const DFrameImage& a, const DFrameImage& b, int x0, int y0, int x1, int y1)
    {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += std::abs(Brightness(PixelAt(a, x, y)) - Brightness(PixelAt(b, x, y)));
        return sum / std::max(1, (x1 - x0) * (y1 - y0));
    }
    static float LensAspect(const TScene* scene) { return scene->projection._22 / scene->projection._11; }

    // F8, pressed as on a keyboard in a battle held still by Caps Lock: the first press opens
    // the three views across the window, the side ones turned from the middle one by one lens
    // width, each drawn with its own picture; the second lets the left view frame every ship
    // the player knows; the third leaves one view again.
    void ThreeViewKeyShowsTheThreeViews(TScene* scene)
    {
        ASSERT_TRUE(PressSdlKey(game, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK));
        ASSERT_TRUE(game.Run(0.5f));
        const DFrameImage one = game.Shot();
        const float single = LensAspect(scene);
        const int third = one.width / 3, tall = one.height * 2 / 3; // above the interface's panels

        ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
        ASSERT_TRUE(game.Run(0.5f));
        const DFrameImage three = game.Shot();
        // The battle is held still, so an F8 that opened nothing leaves the picture as it was.
        // The left view looks about where the single view's left third looked (the three views
        // together cover its angle), drawn through a lens of its own: near, not the same (how
        // near depends on what stands there).
        EXPECT_GT(MeanDifference(one, three, 0, 0, third, tall), 5.0)
            << "F8: the left third shows the single view's picture";
        EXPECT_GT(MaxBrightness(three, 0, 0, third, tall), 60) << "F8: the left view is black";
        EXPECT_GT(MaxBrightness(three, 2 * third, 0, three.width, tall), 60) << "F8: the right view is black";
        PMatrix turn, expected;
        PMatrixRotationY(&turn, 2.0f * std::atan(1.0f / scene->projection._11));
        PMatrixMultiply(&expected, &scene->slotView[2], &turn);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR((&scene->slotView[1]._11)[i], (&expected._11)[i], 1e-3f)
                << "F8: the left view is not turned from the middle one by one lens";
        EXPECT_NEAR(LensAspect(scene) / single, 1.0f / 3.0f, 0.01f) << "F8: the views' lens is not a third as wide";

        ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
        ASSERT_TRUE(game.Run(0.5f));
        const int player = g_universe->PlayersRace();
        for (TShip* s = scene->firstShip; s; s = s->nextShip) {
            if (s->damageStage >= 2 || s->IsBoat() || (s->RaceIndex() != player && !s->KnownTo(player)))
                continue;
            float x = 0.0f, y = 0.0f;
            const bool front = ProjectInThird(scene, 1, s->Centre(), three.width, three.height, &x, &y);
            EXPECT_TRUE(front && y >= 0.0f && y < float(three.height))
                << "F8 twice: " << (s->entity && s->entity->Name() ? s->entity->Name() : "a ship")
                << " is out of the left view";
        }

        ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
        ASSERT_TRUE(game.Run(0.5f));
        EXPECT_NEAR(LensAspect(scene) / single, 1.0f, 0.01f) << "F8 three times: the three views stay open";
        ASSERT_TRUE(PressSdlKey(game, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK));
        ASSERT_FALSE(scene->paused);
    }

    // The player's ships are the same after a visit to the menu as before it.
    template <class Visit> void ShipsKeptBy(const char* what, Visit visit)
    {
        const Names before = PlayersShips();
        visit();
        if (HasFatalFailure())
            return;
        const Names after = PlayersShips();
        EXPECT_EQ(Joined(after), Joined(before)) << what << " changed the player's ships";
    }

    // The game time the road may take, on the test's clock from the game's start: turn after
    // turn, each battle fought to its end, as long as the course asks (raiders that come back
    // to a place again and again make for long roads). Past it the road stops with a message
    // before the next turn or battle; the test's watchdog leaves room above it for the battle
    // under way and the menu's visits.
    static constexpr float kRoadSeconds = 2400.0f;
    static float GameSeconds() { return float(double(ClockTicks()) / double(kTicksPerSecond)); }
    bool RoadTimeLeft(int turn)
    {
        if (GameSeconds() <= kRoadSeconds)
            return true;
        ADD_FAILURE() << "the road took its " << kRoadSeconds << " s of game time by turn " << turn << " ("
                      << battles << " battles fought): a course that long is not played to its end";
        return false;
    }

    EvaluationReader reader{3};
    bool controlsTried = false; // Caps Lock and F8, in the first battle the road fights
    std::string home;
    int battles = 0;
};

TEST_F(CampaignRoad, TheFirstMissionWonThenTwentyTurnsOverEveryConduit)
{
    Watchdog watchdog(int(kRoadSeconds) + 900);
    reader.Show();
    Names lost;

    // ---- the first mission, won ----
    game.Click(100, 100);
    ASSERT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu);
    ASSERT_TRUE(gamerun::ChooseFromMenu(game, "Start Demo Mission"));
    ASSERT_TRUE(RunIntoBattle(game));
    ASSERT_EQ(g_universe->nActMission, 51);
    ASSERT_TRUE(game.Run(1.0f));
    ASSERT_TRUE(SkipLessons(game));
    {
        TScene* scene = Battle();
        GITactics* screen = Hud();
        game.step = 0.1f;
        auto raiders = [&] {
            int n = 0;
            for (TShip* s = scene->firstShip; s; s = s->nextShip)
                n += s->RaceIndex() == 1 && s->damageStage < 2 && !s->IsBoat();
            return n;
        };
        // The Claw's first raiders, then its reserve that comes with the Watch after the hail:
        // every ship closes in on whatever raider fights, until the battle ends.
        for (int round = 0; round < 30 && Battle() == scene; ++round) {
            ReadStatus();
            if (raiders() > 0)
                OrderEveryShipToClose(game, screen);
            if (Battle() != scene)
                break; // it ended while the orders were given
            const int before = raiders();
            game.RunUntil(
                [&] { return Battle() != scene || raiders() != before || g_mainView->pauseScreen->visible; }, 12.0f);
        }
        ASSERT_NE(Battle(), scene) << "the battle at Ashmere never ended";
        game.step = 0.25f;
        ASSERT_TRUE(game.RunUntil(
            [&] {
                ReadStatus();
                return g_mainView->state == GVSpace::StateSystem && reader.done;
            },
            120.0f));
        game.step = 1.0f / 30.0f;
    }
    ASSERT_EQ(g_universe->nActMission, 0);
    ASSERT_TRUE(game.Run(0.5f));

    // ---- twenty turns and more: the flotilla sent over every conduit, each battle fought ----
    std::set<USystem*> visited;
    std::set<USystem*> reachable; // every system a link of a visited system leads to
    auto note = [&](USystem* s) {
        if (!s)
            return;
        visited.insert(s);
        for (const auto& link : s->links)
            reachable.insert(link->to);
    };
    note(Flotilla()->System());
    USystem* bound = nullptr; // where the flotilla was last ordered
    Names ordered;            // its ships when it was ordered
    int turns = 0;
    for (; turns < 24 || (turns < 40 && bound); ++turns) {
        SCOPED_TRACE("turn " + std::to_string(turns + 1) + ", " + std::to_string(int(U("Date"))));
        if (!RoadTimeLeft(turns + 1))
            return;
        UFleet* fleet = Flotilla();
        ASSERT_NE(fleet, nullptr) << "the flotilla is gone";
        if (!bound && !fleet->HasTravelTarget()) {
            if (USystem* next = NextHop(visited)) {
                const std::string from = fleet->System() ? fleet->System()->name : "?";
                ToGalaxy();
                OrderFleetTo(next->name);
                bound = next;
                ordered = ShipsOf(Flotilla());
                std::fprintf(stderr, "turn %d: flotilla (%s) ordered from %s to %s\n", turns + 1,
                             Joined(ordered).c_str(), from.c_str(), next->name);
            }
        }
        const Names before = PlayersShips();
        PutMailAway();
        ClickBar("turnButt");
        // A battle the turn brings is flown into and fought.
        for (int fights = 0; fights < 4 && FastForwardUntil(game, [] { return InBattle(); }, 3.0f); ++fights) {
            if (!RoadTimeLeft(turns + 1))
                return;
            TScene* scene = Battle();
            const std::string where = scene->location ? scene->location->Name() : "?";
            USystem* system = static_cast<USystem*>(scene->location->FindAncestor(KIND_SYSTEM));
            std::fprintf(stderr, "turn %d: battle at %s (%s), mission %d\n", turns + 1, where.c_str(),
                         system ? system->name : "?", g_universe->nActMission);
            // A battle in the system the flotilla was sent to holds the flotilla once it is there.
            UFleet* flotilla = Flotilla();
            if (bound && system == bound && flotilla && flotilla->System() == bound) {
                Names present;
                for (TShip* s = scene->firstShip; s; s = s->nextShip)
                    if (s->entity && s->entity->Name())
                        present.insert(s->entity->Name());
                for (const std::string& n : ordered) {
                    if (!lost.count(n)) {
                        EXPECT_TRUE(present.count(n)) << n << " of the ordered flotilla is not in the battle at "
                                                      << where;
                    }
                }
            }
            FightToTheEnd(where, &lost);
            if (HasFatalFailure() || IsSkipped())
                return;
        }
        ASSERT_TRUE(game.Run(0.5f));
        // The guilds' plea for their caravan is answered as it comes: the flotilla will see it
        // past the Drossk at Glimmer.
        if (UHistoryEvent* plea = Mail("DD_GlimmerPlea"); plea && U("GlimmerSide") == 0.0f) {
            Answer(plea, 0);
            ASSERT_TRUE(game.Run(0.2f));
            EXPECT_EQ(U("GlimmerSide"), 1.0f) << "the answer to the plea was not taken";
            PutMailAway();
        }
        // No ship is gone but in a battle.
        const Names after = PlayersShips();
        for (const std::string& n : before)
            EXPECT_TRUE(after.count(n) || lost.count(n)) << n << " was lost outside a battle";
        fleet = Flotilla();
        ASSERT_NE(fleet, nullptr) << "the flotilla is gone";
        if (bound && fleet->System() == bound) {
            // The fleet that was ordered arrived: its ships with it, bar those a battle cost.
            const Names now = ShipsOf(fleet);
            for (const std::string& n : ordered)
                EXPECT_TRUE(now.count(n) || lost.count(n)) << n << " did not arrive at " << bound->name;
            std::fprintf(stderr, "turn %d: flotilla (%s) arrived at %s (%s)\n", turns + 1, Joined(now).c_str(),
                         bound->name, fleet->MapPlace()->Name());
            note(bound);
            bound = nullptr;
        }
    }
    EXPECT_GE(turns, 20);
    for (USystem* s : reachable) {
        if (s->visible) {
            EXPECT_TRUE(visited.count(s)) << "the flotilla never reached " << s->name;
        }
    }
    std::fprintf(stderr, "%d turns, %d battles, lost: %s\n", turns, battles, Joined(lost).c_str());
    ASSERT_GT(battles, 0) << "no battle came up on the road";

    // ---- the menu: a save, the main menu, the save loaded, the film; none costs a ship ----
    PutMailAway();
    ASSERT_TRUE(game.Run(0.5f));
    GIStartScrn* start = g_mainView->startScreen;
    const float savedYear = U("Date");
    ShipsKeptBy("saving", [&] {
        game.Key(27);
        ASSERT_TRUE(start->visible);
        ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_SaveGame")));
        ASSERT_EQ(start->kind, GIStartScrn::KindSave);
        TypeSaveName(game, "campaign");
        ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
        game.Key(27);
        ASSERT_FALSE(start->visible);
        ASSERT_TRUE(game.Run(0.5f));
    });
    const Names saved = PlayersShips();
    game.Key(27);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_MainMenu")));
    ASSERT_EQ(g_mainView->state, GVSpace::StateStartScreen);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_LoadGame")));
    ASSERT_EQ(start->kind, GIStartScrn::KindLoad);
    ASSERT_TRUE(LoadSaveRow(game, "CAMPAIGN"));
    ASSERT_FALSE(start->visible);
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_EQ(U("Date"), savedYear);
    EXPECT_EQ(Joined(PlayersShips()), Joined(saved)) << "the load brought back other ships";

    // The film from the start screen over the loaded game: it opens on its own scene, is seen,
    // and its end leads back into the game.
    ShipsKeptBy("the film", [&] {
        game.Key(27);
        ASSERT_TRUE(start->visible);
        ASSERT_TRUE(ChooseFromMenu(game, "Start Movie Mode"));
        auto filmRuns = [] {
            return g_mainView->state == GVSpace::StateLocation && Battle() && g_universe->nActMission == 50;
        };
        ASSERT_TRUE(game.RunUntil(filmRuns, 10.0f)) << "Start Movie Mode started no film after a load";
        EXPECT_FALSE(start->visible);
        ASSERT_TRUE(game.Run(3.0f));
        ASSERT_TRUE(filmRuns()) << "the film stopped at once";
        const DFrameImage film = game.Shot();
        EXPECT_GT(MaxBrightness(film, 0, 0, film.width, film.height), 300) << "the film shows nothing";
        game.step = 0.25f;
        ASSERT_TRUE(game.RunUntil([] { return Battle() == nullptr; }, 120.0f)) << "the film never ended";
        // It ends where the player was: the star system seen, or the galaxy map.
        ASSERT_TRUE(FastForwardUntil(game, [] { return g_mainView->state == GVSpace::StateSystem ||
                                                       g_mainView->state == GVSpace::StateGalaxy; }, 20.0f));
        game.step = 1.0f / 30.0f;
        ASSERT_TRUE(game.Run(0.5f));
    });
}

} // namespace
