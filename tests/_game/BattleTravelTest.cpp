// Into, through and out of a battle on the real game, headless: the battle's camera takes
// over from the star system's and flies in, leaving flies it out to the overview, a gate is
// picked and a ship ordered out through it jumps from behind the gate, and the view follows
// it through the wormhole into the conduit beyond.

#include "_game/ASystem.h"
#include "_game/AWormhole.h"
#include "_game/GVSpace.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "platform/PPath.h"
#include "engine/DMath.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"
#include "screens/GIMail.h"
#include "screens/GIOptionScreen.h"
#include "screens/GIStartScrn.h"
#include "strategy/UCelestial.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UConduit.h"
#include "strategy/UEntity.h"
#include "strategy/UFleet.h"
#include "strategy/UShip.h"
#include "strategy/UTravel.h"
#include "strategy/UUniverse.h"
#include "strategy/UViewRequests.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"
#include "tactics/SceneGate.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include "effects/DEfxBase.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace gamerun;

namespace {

float Distance(const PVector3& a, const PVector3& b) { return VecLength(VecSub(a, b)); }

TShip* ShipNamed(TScene* scene, const char* name)
{
    for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip)
        if (ship->entity && ship->entity->Name() && std::string(ship->entity->Name()) == name)
            return ship;
    return nullptr;
}

// The mean brightness (0..765) of a rectangle of a picture.
double MeanBrightness(const DFrameImage& image, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y1; y += 4)
        for (int x = x0; x < x1; x += 4, ++n)
            sum += Brightness(PixelAt(image, x, y));
    return n ? sum / n : 0.0;
}

TEST(BattleTravel, TheBattleCameraFliesInFromTheSystemAndOutToTheOverview)
{
    Watchdog watchdog(180);
    GameRun game;
    ASSERT_TRUE(game.Start("")) << game.Failure();
    game.Frame();
    // The demo mission from the start screen's menu: the system view, then down to Ashmere.
    ASSERT_TRUE(ChooseStartDemo(game));
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateFlyIn; }, 60.0f));
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    // Placed: the camera starts at the overview, far out, and flies in for two seconds
    // toward the flagship, the view waiting for it.
    EXPECT_TRUE(scene->cameraPlaced);
    ASSERT_NE(scene->focusShip, nullptr);
    const float overview = Distance(scene->overviewPoint, scene->focusShip->Centre());
    EXPECT_GT(overview, 50000.0f);
    int flyInFrames = 0;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            flyInFrames += g_mainView->state == GVSpace::StateFlyIn;
            return g_mainView->state == GVSpace::StateLocation;
        },
        5.0f));
    EXPECT_GE(flyInFrames * game.step, 1.7f);
    EXPECT_FALSE(scene->camera.orbit.running || scene->camera.target.running);
    // Arrived: three radii from the flagship, which fills the middle of the picture.
    TShip* flagship = scene->focusShip;
    EXPECT_NEAR(scene->camera.Distance(), 3.0f * flagship->Radius(), 0.05f * flagship->Radius());
    ASSERT_TRUE(flagship->screenBoxValid[0]);
    const float* box = flagship->screenBox[0];
    EXPECT_NEAR((box[0] + box[2]) * 0.5f, 512.0f, 40.0f);
    EXPECT_NEAR((box[1] + box[3]) * 0.5f, 384.0f, 40.0f);
    EXPECT_GT(box[2] - box[0], 150.0f);
    DFrameImage near = game.Shot();
    const double hull = MeanBrightness(near, 462, 334, 562, 434);
    EXPECT_GT(hull, 40.0);

    // Leaving: the camera flies back out to the overview before the scene goes, and the view
    // returns to the system. (The mission is let go first: its evaluation would hold the
    // frame in a modal run, which the scene entry test plays through.)
    g_mainView->location->hasStoryMission = 0;
    g_mainView->ZoomOut();
    ASSERT_EQ(g_mainView->state, GVSpace::StateLeaving);
    game.Run(1.0f);
    ASSERT_EQ(g_mainView->state, GVSpace::StateLeaving);
    ASSERT_EQ(g_mainView->tactical, scene);
    const float halfway = Distance(scene->camera.Eye(), scene->overviewPoint);
    EXPECT_LT(halfway, overview);
    EXPECT_GT(halfway, 100.0f);
    // The flagship now is a speck at the overview.
    game.Run(0.9f);
    ASSERT_EQ(g_mainView->tactical, scene);
    EXPECT_LT(Distance(scene->camera.Eye(), scene->overviewPoint), 0.05f * overview);
    EXPECT_LT(flagship->screenBox[0][2] - flagship->screenBox[0][0], 40.0f);
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateSystem; }, 2.0f));
    EXPECT_EQ(g_mainView->tactical, nullptr);
}

TEST(BattleTravel, AShipOrderedThroughAPickedGateJumpsFromBehindItAndTheViewTravelsThroughTheWormhole)
{
    Watchdog watchdog(240);
    GameRun game;
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    if (g_mainView->mode != GVSpace::ModeTactics)
        g_mainView->SetMode(GVSpace::ModeTactics);
    SceneGate* gate = scene->FindGateByName("Ashen Way");
    ASSERT_NE(gate, nullptr);
    UEntity* conduit = gate->linked;
    ASSERT_NE(conduit, nullptr);
    EXPECT_EQ(conduit->kind, KIND_CONDUIT);
    const PVector3 otherEnd = gate->otherPosition;

    // The Harrier waits behind the gate, its nose turned away from it.
    TShip* harrier = ShipNamed(scene, "Harrier");
    ASSERT_NE(harrier, nullptr);
    harrier->undamageable = true;
    const PVector3 behind = VecSub(gate->position, VecScale(gate->direction, 3000.0f));
    const PVector3 away = VecScale(gate->direction, -1.0f);
    harrier->Place(behind, {0.0f, std::atan2(away.x, away.z), 0.0f});
    scene->DeselectAll();
    harrier->Select(true);
    // The camera looks at the gate from in front of it; no ship is followed.
    scene->FocusCamera(nullptr, false, 0.0f);
    scene->camera.SetFromPositions(VecAdd(gate->position, VecAdd(VecScale(gate->direction, 9000.0f), {0, 2500, 0})),
                                   gate->position, 0.0f);
    game.Frame();
    ASSERT_TRUE(gate->onScreenIn[0]);
    const int gx = int((gate->screenBox[0][0] + gate->screenBox[0][2]) * 0.5f);
    const int gy = int((gate->screenBox[0][1] + gate->screenBox[0][3]) * 0.5f);

    // Hovering picks the gate; away from it nothing; a click selects it, a second unselects.
    game.Move(gx + 200, gy);
    game.Frame();
    EXPECT_EQ(scene->hoverGate, nullptr);
    game.Click(gx, gy);
    EXPECT_EQ(scene->hoverGate, gate);
    EXPECT_EQ(scene->selectedGate, gate);
    game.Click(gx, gy);
    EXPECT_EQ(scene->selectedGate, nullptr);
    // A double click sends the selected ship out through it: a formation of it, jumping.
    game.DoubleClick(gx, gy);
    EXPECT_EQ(scene->selectedGate, gate);
    ASSERT_NE(harrier->formation, nullptr);
    EXPECT_EQ(harrier->formation->exitGate, gate);
    EXPECT_EQ(scene->FindSelectedFormation(), harrier->formation);

    // It flies round the gate, lines up in front of it facing it, and goes through; the view
    // follows it: the camera into the gate with a flash, the wormhole, the arrival out of the
    // gate's other end in the conduit (its intro states in turn), and on out of the conduit
    // to the galaxy map, since the ships left a star system.
    std::vector<int> states, intros;
    float flash = 0.0f;
    bool whiteOut = false;
    UEntity* arrivedAt = nullptr;
    float arrivalDistance = -1.0f;
    bool clawThere = true;
    int conduitFrames = 0;
    float skyOffCentre = 0.0f;
    double conduitBrightness = 0.0;
    // A screen flash lives for the frame whose update added it: the wormhole's burst flashes
    // the wormhole's picture and is gone with it, not added up frame after frame into a white
    // first picture of the place the trip leads to.
    float flashLeft = 0.0f;
    game.step = 1.0f / 15.0f;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            for (const auto& pass : game.app->effects->flashSums)
                for (const DColor& c : pass)
                    flashLeft = std::max({flashLeft, c.r, c.g, c.b});
            const int s = g_mainView->state;
            if (states.empty() || states.back() != s)
                states.push_back(s);
            TScene* now = g_mainView->tactical;
            if (s == GVSpace::StateJump && now) {
                flash = std::max(flash, now->flashLevel);
                if (!whiteOut && now->flashLevel > 0.9f) {
                    const DFrameImage shot = game.Shot();
                    whiteOut = MeanBrightness(shot, 0, 0, 1024, 640) > 600.0;
                }
            }
            if (s == GVSpace::StateAfterWormhole && now) {
                if (intros.empty() || intros.back() != now->cameraIntro)
                    intros.push_back(now->cameraIntro);
                arrivedAt = g_mainView->location;
                if (TShip* arrived = ShipNamed(now, "Harrier"))
                    arrivalDistance = Distance(arrived->Centre(), otherEnd);
                clawThere = ShipNamed(now, "Gnash") != nullptr;
                // The conduit's sky is drawn round the eye the backdrop is seen from, and
                // the picture is the conduit's dark streaming sky round its vortex, not the
                // vortex's glow from inside.
                if (now->background && now->conduit && now->flashLevel <= 0.0f && conduitFrames < 3) {
                    const DFrameImage shot = game.Shot();
                    if (g_mainView->tactical != now)
                        return false;
                    ++conduitFrames;
                    const PMatrix& t = now->background->cameraTranslation;
                    PVector3 seen;
                    const PVector3 centre = {t._41, t._42, t._43};
                    PVec3TransformCoord(&seen, &centre, &now->background->view);
                    skyOffCentre = std::max(skyOffCentre, VecLength(seen));
                    conduitBrightness = std::max(conduitBrightness, MeanBrightness(shot, 0, 0, 1024, 600));
                }
            }
            return s == GVSpace::StateGalaxy;
        },
        240.0f))
        << ::testing::PrintToString(states) << " " << game.Failure();
    const std::vector<int> path = {GVSpace::StateLocation, GVSpace::StateJump, GVSpace::StateWormhole,
                                   GVSpace::StateAfterWormhole, GVSpace::StateLeaving, GVSpace::StateGalaxy};
    EXPECT_EQ(states, path);
    EXPECT_GE(flash, 1.0f);
    EXPECT_TRUE(whiteOut);
    // The battle at Ashmere is over; the Harrier came out of the gate's other end in the
    // conduit, without the Claw.
    EXPECT_EQ(arrivedAt, conduit);
    EXPECT_EQ(intros, (std::vector<int>{10, 11})); // it ends (0) as the view moves on
    EXPECT_GE(arrivalDistance, 0.0f);
    EXPECT_LT(arrivalDistance, 6000.0f);
    EXPECT_FALSE(clawThere);
    EXPECT_GT(conduitFrames, 0);
    EXPECT_LT(skyOffCentre, 1.0f);
    EXPECT_LT(conduitBrightness, 400.0) << "not washed out";
    EXPECT_EQ(flashLeft, 0.0f) << "a screen flash outlives its frame";
    EXPECT_EQ(g_mainView->tactical, nullptr);
}

} // namespace

namespace {

// The battle at Ashmere with the Harrier placed before the Ashen Way, sent through it, and the
// view following it into the jump (or, with untilThrough, until the Harrier is through, before
// the view follows it).
void SendTheHarrierThroughTheAshenWay(GameRun& game, bool untilThrough = false)
{
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    if (g_mainView->mode != GVSpace::ModeTactics)
        g_mainView->SetMode(GVSpace::ModeTactics);
    SceneGate* gate = scene->FindGateByName("Ashen Way");
    ASSERT_NE(gate, nullptr);
    TShip* harrier = ShipNamed(scene, "Harrier");
    ASSERT_NE(harrier, nullptr);
    harrier->undamageable = true;
    harrier->Place(VecAdd(gate->position, VecScale(gate->direction, 2000.0f)),
                   {0.0f, std::atan2(-gate->direction.x, -gate->direction.z), 0.0f});
    scene->DeselectAll();
    harrier->Select(true);
    ASSERT_TRUE(scene->OrderJumpThrough(gate));
    if (untilThrough) {
        ASSERT_TRUE(game.RunUntil([&] { return scene->pendingJumpGate != nullptr; }, 120.0f));
        ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
        return;
    }
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateJump; }, 120.0f));
}

// The battle the view leaves by following the Harrier through the gate is the year's battle at
// Ashmere, as one left by the player is: the turn it interrupted runs on past it (End Turn
// opened it again and again, the year never ending, while ships left it through a gate).
TEST(BattleTravel, ABattleLeftThroughAGateIsTheYearsBattleAtItsPlace)
{
    Watchdog watchdog(240);
    GameRun game;
    SendTheHarrierThroughTheAshenWay(game);
    if (HasFatalFailure())
        return;
    auto* ashmere = dynamic_cast<UCelestial*>(g_universe->FindByName("Ashmere"));
    ASSERT_NE(ashmere, nullptr);
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state != GVSpace::StateJump; }, 60.0f));
    EXPECT_EQ(ashmere->battleDate, g_universe->CurrentDate());
    if (HasHostilesAt(ashmere, nullptr, nullptr)) {
        g_universe->interrupted = 0;
        ashmere->MeetHostiles();
        EXPECT_EQ(g_universe->interrupted, 0) << "the battle at Ashmere opens again in the same year";
    }
}

// The menu opened as the Harrier goes through, before the view follows it: the battle is held
// under the menu, so the view stays, the game can be saved from the menu it offered Save Game
// in, and once the menu closes the view follows the Harrier on.
TEST(BattleTravel, TheViewFollowsShipsThroughAGateOnlyOnceTheMenuOverTheBattleCloses)
{
    Watchdog watchdog(240);
    GameRun game;
    SendTheHarrierThroughTheAshenWay(game, true);
    if (HasFatalFailure())
        return;
    g_mainView->OpenMainMenu();
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ASSERT_GE(MenuRow(TextList::Lookup("GSS_SaveGame")), 0);
    game.Run(2.0f);
    EXPECT_EQ(g_mainView->state, GVSpace::StateLocation) << "the view left the battle under the menu";
    EXPECT_TRUE(game.app->SaveGame("underTheMenu"));
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("Resume")));
    EXPECT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateJump; }, 5.0f));
    EXPECT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateGalaxy; }, 120.0f));
}

// The menu opened over the flight that follows the Harrier, and the options page from it; the
// inbox is not up.
void OpenTheOptionsFromTheMenu(GameRun& game, GIOptionScreen** options)
{
    game.Key(27);
    game.Run(0.2f);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_Options")));
    game.Frame();
    *options = static_cast<GIOptionScreen*>(g_mainView->optionScreen);
    ASSERT_TRUE((*options)->visible);
    ASSERT_NE(g_mainView->mail, nullptr);
    ASSERT_FALSE(g_mainView->mail->visible);
}

TEST(BattleTravel, TheOptionsOpenedFromTheMenuWhileTheViewFollowsShipsThroughAGateCloseAgain)
{
    Watchdog watchdog(240);
    GameRun game;
    SendTheHarrierThroughTheAshenWay(game);
    if (HasFatalFailure())
        return;

    // The player opens the options from the menu as the view follows the Harrier: the page
    // stays up, the only screen, while the view flies on through the wormhole and out of the
    // conduit to the galaxy map.
    GIOptionScreen* options = nullptr;
    OpenTheOptionsFromTheMenu(game, &options);
    if (HasFatalFailure())
        return;
    std::vector<int> states;
    bool alwaysShown = true;
    std::string others;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (states.empty() || states.back() != g_mainView->state)
                states.push_back(g_mainView->state);
            alwaysShown = alwaysShown && options->visible;
            for (GIInterface* screen : GIInterface::Registry())
                if (screen && screen->visible && screen != options && others.find(screen->GetName()) == std::string::npos)
                    others += std::string(" ") + screen->GetName();
            return g_mainView->state == GVSpace::StateGalaxy;
        },
        120.0f))
        << ::testing::PrintToString(states);
    EXPECT_TRUE(alwaysShown) << "the options page went away under the player's hand";
    EXPECT_EQ(others, "") << "shown over or beside the options page";

    // Its Cancel takes the player back to the menu, and Resume to the galaxy map's screens.
    DGuiComponent* cancel = options->window->FindComponent("Butt_Cancel");
    ASSERT_NE(cancel, nullptr);
    game.Click(int(options->window->X() + cancel->def.x + float(cancel->def.w) / 2.0f),
               int(options->window->Y() + cancel->def.y + float(cancel->def.h) / 2.0f));
    game.Run(0.3f);
    EXPECT_FALSE(options->visible);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("Resume")));
    game.Run(0.3f);
    EXPECT_FALSE(g_mainView->startScreen->visible);
    GIInterface* starmap = GIInterface::Find("Starmap");
    ASSERT_NE(starmap, nullptr);
    EXPECT_TRUE(starmap->visible);
}

} // namespace

namespace {

// Two of the player's ships, one after the other, sent through the same gate: whichever goes
// through first, each one that went through comes out in the conduit beyond, none stays at
// the place it left; and a ship that jumped after its fleet had gone on is in the fleet
// again, travelling with the rest.
TEST(BattleTravel, TwoShipsSentThroughOneGateInTurnBothArriveInTheConduit)
{
    struct Case {
        const char* name;
        float firstDistance;  // in front of the gate, of the ship ordered first
        float secondDistance; // and of the ship ordered second
    };
    const Case cases[] = {
        {"the first ordered goes through first", 1500.0f, 3000.0f},
        {"the second ordered overtakes the first", 3000.0f, 1500.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(240);
        GameRun game;
        ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
        ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
        TScene* scene = g_mainView->tactical;
        ASSERT_NE(scene, nullptr);
        if (g_mainView->mode != GVSpace::ModeTactics)
            g_mainView->SetMode(GVSpace::ModeTactics);
        UEntity* place = g_mainView->location;
        ASSERT_NE(place, nullptr);
        SceneGate* gate = scene->FindGateByName("Ashen Way");
        ASSERT_NE(gate, nullptr);
        UEntity* conduit = gate->linked;
        ASSERT_NE(conduit, nullptr);
        TShip* first = ShipNamed(scene, "Dawnward");
        TShip* second = ShipNamed(scene, "Harrier");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(first->fleet, nullptr);
        ASSERT_EQ(first->fleet, second->fleet);
        UEntity* fleet = first->fleet;
        UShip* firstShip = first->entity;
        UShip* secondShip = second->entity;
        const PVector3 facing = {0.0f, std::atan2(-gate->direction.x, -gate->direction.z), 0.0f};
        for (TShip* ship : {first, second}) {
            ship->undamageable = true;
            const float out = ship == first ? c.firstDistance : c.secondDistance;
            ship->Place(VecAdd(gate->position, VecScale(gate->direction, out)), facing);
            scene->DeselectAll();
            ship->Select(true);
            ASSERT_TRUE(scene->OrderJumpThrough(gate));
            ASSERT_NE(ship->formation, nullptr);
        }
        ASSERT_NE(first->formation, second->formation);
        // Both go through before the view, which follows the first, leaves the battle.
        bool firstGone = false, secondGone = false;
        ASSERT_TRUE(game.RunUntil(
            [&] {
                if (g_mainView->tactical != scene)
                    return true;
                firstGone = firstGone || !ShipNamed(scene, "Dawnward");
                secondGone = secondGone || !ShipNamed(scene, "Harrier");
                return firstGone && secondGone;
            },
            200.0f))
            << game.Failure();
        ASSERT_TRUE(firstGone && secondGone) << "the view left the battle while a ship sent through the gate was "
                                                "still on its way to it (Dawnward gone: "
                                             << firstGone << ", Harrier gone: " << secondGone << ")";
        for (UShip* ship : {firstShip, secondShip}) {
            SCOPED_TRACE(ship->Name());
            EXPECT_FALSE(ship->IsInside(place)) << "left behind";
            EXPECT_TRUE(ship->IsInside(conduit)) << "at " << (ship->Parent() ? ship->Parent()->Name() : "nowhere");
            EXPECT_TRUE(ship->IsInside(fleet)) << "out of its fleet";
        }
        // The view follows them into the conduit, where both come out of the gate together.
        bool together = false;
        ASSERT_TRUE(game.RunUntil(
            [&] {
                TScene* now = g_mainView->tactical;
                if (g_mainView->state == GVSpace::StateAfterWormhole && now && now->conduit)
                    together = ShipNamed(now, "Dawnward") && ShipNamed(now, "Harrier");
                return together || g_mainView->state == GVSpace::StateGalaxy;
            },
            120.0f))
            << game.Failure();
        EXPECT_TRUE(together);
    }
}

} // namespace

namespace {

// A mail that arrives while the options page, opened from the menu, is over the flight
// through a gate waits for the menu to close: the inbox shown beside the page would lie over
// its buttons, and Cancel would not reach the page.
TEST(BattleTravel, AMailArrivingUnderTheOptionsDuringAGateFlightWaitsForTheMenuToClose)
{
    Watchdog watchdog(240);
    GameRun game;
    SendTheHarrierThroughTheAshenWay(game);
    if (HasFatalFailure())
        return;

    GIOptionScreen* options = nullptr;
    OpenTheOptionsFromTheMenu(game, &options);
    if (HasFatalFailure())
        return;
    GIMail* mail = g_mainView->mail;
    // Mail comes (news asks for the inbox) as the view flies on, and again over the galaxy
    // map the flight ends at.
    ShowMailScreen();
    bool mailBeside = false;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            mailBeside = mailBeside || mail->visible;
            return g_mainView->state == GVSpace::StateGalaxy;
        },
        120.0f));
    ShowMailScreen();
    for (int i = 0; i < 10; ++i) {
        game.Frame();
        mailBeside = mailBeside || mail->visible;
    }
    EXPECT_FALSE(mailBeside) << "the inbox came up beside the options page";
    EXPECT_TRUE(options->visible);

    // Cancel closes the page, back to the menu; Resume brings the inbox up.
    DGuiComponent* cancel = options->window->FindComponent("Butt_Cancel");
    ASSERT_NE(cancel, nullptr);
    game.Click(int(options->window->X() + cancel->def.x + float(cancel->def.w) / 2.0f),
               int(options->window->Y() + cancel->def.y + float(cancel->def.h) / 2.0f));
    game.Run(0.3f);
    EXPECT_FALSE(options->visible);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    EXPECT_FALSE(mail->visible);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("Resume")));
    game.Run(0.3f);
    EXPECT_FALSE(g_mainView->startScreen->visible);
    EXPECT_TRUE(mail->visible);
}

} // namespace

namespace {

// The battle at Ashmere with the Dawnward and the Harrier sent together through the Ashen Way,
// and the view following them; then the battle in the conduit they travel, where both may be
// commanded.
void TakeTwoShipsIntoTheAshenWay(GameRun& game)
{
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    if (g_mainView->mode != GVSpace::ModeTactics)
        g_mainView->SetMode(GVSpace::ModeTactics);
    SceneGate* gate = scene->FindGateByName("Ashen Way");
    ASSERT_NE(gate, nullptr);
    const PVector3 facing = {0.0f, std::atan2(-gate->direction.x, -gate->direction.z), 0.0f};
    scene->DeselectAll();
    float out = 1500.0f;
    for (const char* name : {"Dawnward", "Harrier"}) {
        TShip* ship = ShipNamed(scene, name);
        ASSERT_NE(ship, nullptr) << name;
        ship->undamageable = true;
        ship->Place(VecAdd(gate->position, VecScale(gate->direction, out)), facing);
        out += 1500.0f;
        ship->Select(true);
    }
    ASSERT_TRUE(scene->OrderJumpThrough(gate));
    UEntity* conduit = gate->linked;
    // The view follows them through and on out of the conduit to the galaxy map; from there
    // the player looks at the conduit they travel.
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateGalaxy; }, 300.0f)) << game.Failure();
    g_mainView->target = conduit;
    std::vector<int> states;
    std::string seen;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (states.empty() || states.back() != g_mainView->state)
                states.push_back(g_mainView->state);
            TScene* now = g_mainView->tactical;
            if (g_mainView->state != GVSpace::StateLocation || !now || !now->conduit)
                return false;
            TShip* a = ShipNamed(now, "Dawnward");
            TShip* b = ShipNamed(now, "Harrier");
            seen = std::string(a ? (a->formation ? "Dawnward in formation " : "Dawnward ") : "") +
                   (b ? (b->formation ? "Harrier in formation" : "Harrier") : "");
            return a && b && !a->formation && !b->formation;
        },
        300.0f))
        << game.Failure() << ::testing::PrintToString(states) << " " << seen;
}

// Out of a battle in a conduit two of the player's ships are sent each through a gate of its
// own, one after the other: the view leaves the battle only once both are through, and each
// travels on in a fleet toward the body its gate leads to; neither stays in the conduit alone,
// out of any fleet, where nothing would ever move it again.
TEST(BattleTravel, ShipsSentThroughTwoGatesOfAConduitEachTravelOnInAFleet)
{
    Watchdog watchdog(360);
    GameRun game;
    TakeTwoShipsIntoTheAshenWay(game);
    if (HasFatalFailure())
        return;
    TScene* scene = g_mainView->tactical;
    if (g_mainView->mode != GVSpace::ModeTactics)
        g_mainView->SetMode(GVSpace::ModeTactics);
    UEntity* conduit = scene->location;
    ASSERT_NE(conduit, nullptr);
    ASSERT_EQ(conduit->kind, KIND_CONDUIT);
    struct Leg {
        const char* ship;
        const char* gate;
        float out; // in front of the gate
        UShip* entity = nullptr;
        UEntity* body = nullptr;
        bool gone = false;
    };
    Leg legs[] = {{"Harrier", "Sarn", 1500.0f}, {"Dawnward", "Ashmere", 4000.0f}};
    for (Leg& leg : legs) {
        SCOPED_TRACE(leg.ship);
        SceneGate* gate = scene->FindGateByName(leg.gate);
        ASSERT_NE(gate, nullptr);
        ASSERT_NE(gate->linked, nullptr);
        leg.body = gate->linked;
        TShip* ship = ShipNamed(scene, leg.ship);
        ASSERT_NE(ship, nullptr);
        leg.entity = ship->entity;
        ship->undamageable = true;
        ship->Place(VecAdd(gate->position, VecScale(gate->direction, leg.out)),
                    {0.0f, std::atan2(-gate->direction.x, -gate->direction.z), 0.0f});
        scene->DeselectAll();
        ship->Select(true);
        ASSERT_TRUE(scene->OrderJumpThrough(gate));
    }
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (g_mainView->tactical != scene)
                return true;
            for (Leg& leg : legs)
                leg.gone = leg.gone || !ShipNamed(scene, leg.ship);
            return false;
        },
        240.0f))
        << game.Failure();
    for (const Leg& leg : legs) {
        SCOPED_TRACE(leg.ship);
        EXPECT_TRUE(leg.gone) << "the view left the battle before the ship went through its gate";
        UEntity* fleet = leg.entity->Parent();
        ASSERT_NE(fleet, nullptr);
        ASSERT_EQ(fleet->kind, KIND_FLEET) << "alone in " << fleet->Name();
        EXPECT_EQ(fleet->GetRace(), g_universe->PlayersRace());
        auto* own = static_cast<UFleet*>(fleet);
        ASSERT_NE(own->travel, nullptr) << "a fleet that goes nowhere";
        EXPECT_EQ(own->travel->Dest, leg.body) << "travels to " << (own->travel->Dest ? own->travel->Dest->Name() : "?");
    }
    EXPECT_NE(legs[0].entity->Parent(), legs[1].entity->Parent());
}

// A game saved while the view waits for the last of the player's ships bound for a gate,
// after the first went through, goes on as the saved one would have: when that last ship is
// destroyed before it gets there, the view still follows the first into the conduit.
TEST(BattleTravel, AGameSavedWhileTheViewWaitsForShipsBoundForAGateFollowsTheFirstAfterTheLoad)
{
    Watchdog watchdog(300);
    const std::string home = testpaths::MakeTempDir("gamehome");
    PPath::SetUserFolders(home + "/config/", home + "/");
    struct Cleanup {
        std::string home;
        ~Cleanup()
        {
            PPath::SetUserFolders("", "");
            std::filesystem::remove_all(home);
        }
    } cleanup{home};
    GameRun game;
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    if (g_mainView->mode != GVSpace::ModeTactics)
        g_mainView->SetMode(GVSpace::ModeTactics);
    SceneGate* gate = scene->FindGateByName("Ashen Way");
    ASSERT_NE(gate, nullptr);
    UEntity* conduit = gate->linked;
    ASSERT_NE(conduit, nullptr);
    const std::string conduitName = conduit->Name();
    const PVector3 facing = {0.0f, std::atan2(-gate->direction.x, -gate->direction.z), 0.0f};
    // The Dawnward right before the gate, the Harrier far out: both sent through it.
    for (auto [name, out] : {std::pair{"Dawnward", 1500.0f}, std::pair{"Harrier", 25000.0f}}) {
        TShip* ship = ShipNamed(scene, name);
        ASSERT_NE(ship, nullptr) << name;
        ship->undamageable = true;
        ship->Place(VecAdd(gate->position, VecScale(gate->direction, out)), facing);
        scene->DeselectAll();
        ship->Select(true);
        ASSERT_TRUE(scene->OrderJumpThrough(gate));
    }
    UShip* dawnward = ShipNamed(scene, "Dawnward")->entity;
    // The Dawnward is through; the view waits for the Harrier, still on its way.
    ASSERT_TRUE(game.RunUntil([&] { return !ShipNamed(scene, "Dawnward"); }, 120.0f));
    ASSERT_EQ(g_mainView->tactical, scene);
    ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
    ASSERT_EQ(scene->pendingJumpGate, gate);
    ASSERT_TRUE(dawnward->IsInside(conduit));
    const uint32_t saved = scene->serial;
    ASSERT_TRUE(game.app->SaveGame("waiting"));

    ASSERT_TRUE(game.app->LoadGame("waiting"));
    TScene* loaded = g_mainView->tactical;
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->serial, saved);
    SceneGate* loadedGate = loaded->FindGateByName("Ashen Way");
    EXPECT_EQ(loaded->pendingJumpGate, loadedGate);
    // The Harrier does not get there.
    TShip* harrier = ShipNamed(loaded, "Harrier");
    ASSERT_NE(harrier, nullptr);
    ASSERT_NE(harrier->formation, nullptr);
    harrier->undamageable = false;
    harrier->Terminate();
    std::vector<int> states;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (states.empty() || states.back() != g_mainView->state)
                states.push_back(g_mainView->state);
            return g_mainView->state == GVSpace::StateAfterWormhole;
        },
        60.0f))
        << "the view did not follow the Dawnward: " << ::testing::PrintToString(states);
    // (The load made the universe anew: the place is known by its name.)
    ASSERT_NE(g_mainView->location, nullptr);
    EXPECT_EQ(std::string(g_mainView->location->Name()), conduitName);
}

// A mail that comes while the options page, opened from the menu, is over the flight through
// a gate waits for the menu, and comes up once it closes, though the view changed its mode (and
// its screens) meanwhile and nothing asked for the inbox again.
TEST(BattleTravel, AMailHeldUnderTheMenuComesUpAfterTheViewChangedModeMeanwhile)
{
    Watchdog watchdog(240);
    GameRun game;
    SendTheHarrierThroughTheAshenWay(game);
    if (HasFatalFailure())
        return;
    GIOptionScreen* options = nullptr;
    OpenTheOptionsFromTheMenu(game, &options);
    if (HasFatalFailure())
        return;
    GIMail* mail = g_mainView->mail;
    const int mode = g_mainView->mode;
    ShowMailScreen();
    game.Frame();
    EXPECT_FALSE(mail->visible) << "shown beside the options page";
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateGalaxy; }, 120.0f));
    ASSERT_NE(g_mainView->mode, mode);
    EXPECT_FALSE(mail->visible);
    DGuiComponent* cancel = options->window->FindComponent("Butt_Cancel");
    ASSERT_NE(cancel, nullptr);
    game.Click(int(options->window->X() + cancel->def.x + float(cancel->def.w) / 2.0f),
               int(options->window->Y() + cancel->def.y + float(cancel->def.h) / 2.0f));
    game.Run(0.3f);
    ASSERT_FALSE(options->visible);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("Resume")));
    game.Run(0.3f);
    EXPECT_FALSE(g_mainView->startScreen->visible);
    EXPECT_TRUE(mail->visible) << "the mail asked for under the menu never came up";
}

} // namespace

namespace {

// Two of the player's ships sent through one gate, the second far behind the first: the gate
// the first went through stays open while the second is still on its way to it (it closed
// three seconds after the first had gone, with its closing flash, and opened again in front of
// the second).
TEST(BattleTravel, AGateStaysOpenForShipsStillOnTheirWayAfterOthersWentThrough)
{
    Watchdog watchdog(240);
    GameRun game;
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    SceneGate* gate = scene->FindGateByName("Ashen Way");
    ASSERT_NE(gate, nullptr);
    const PVector3 facing = {0.0f, std::atan2(-gate->direction.x, -gate->direction.z), 0.0f};
    for (auto [name, out] : {std::pair{"Harrier", 1500.0f}, std::pair{"Dawnward", 9000.0f}}) {
        TShip* ship = ShipNamed(scene, name);
        ASSERT_NE(ship, nullptr) << name;
        ship->undamageable = true;
        ship->Place(VecAdd(gate->position, VecScale(gate->direction, out)), facing);
        scene->DeselectAll();
        ship->Select(true);
        ASSERT_TRUE(scene->OrderJumpThrough(gate));
    }
    TShip* dawnward = ShipNamed(scene, "Dawnward");
    ASSERT_TRUE(game.RunUntil([&] { return !ShipNamed(scene, "Harrier"); }, 120.0f));
    ASSERT_TRUE(gate->IsOpen() || gate->closePending);
    // On its way: the gate stays open in front of it.
    float lowest = 1.0f;
    float onItsWay = 0.0f;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (g_mainView->tactical != scene || !ShipNamed(scene, "Dawnward") || !dawnward->formation ||
                dawnward->formation->exitGate != gate)
                return true;
            onItsWay += game.step;
            lowest = std::min(lowest, gate->targetLevel);
            return false;
        },
        120.0f));
    EXPECT_GT(onItsWay, 4.0f) << "the second ship came too soon to tell";
    EXPECT_EQ(lowest, 1.0f) << "the gate closed in front of a ship on its way to it";
}

} // namespace
