// The inbox's View button on the real game, headless, from the system view of Halvan, by the
// clicks a player gives: a mail about a ship is selected in the list and View pressed; the
// view flies down to the place the ship is at, in this system or in another, and once it stands
// there the player sees the system screen's location page and the date bar, whose Back leads
// on. A screen that covered the view is never left covering it after the view has moved.

#include "DemoBattleFixture.h"
#include "SystemScreenFixture.h"

#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiListBox.h"
#include "screens/GIBriefing.h"
#include "screens/GIDate.h"
#include "screens/GIMail.h"
#include "screens/GISystemPanels.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/ULocation.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "support/EvaluationReader.h"
#include "support/InboxClicks.h"
#include "tactics/TScene.h"

#include <string>

using namespace gamerun;

namespace {

// Clicks on the date bar and the inbox, as a player gives them.
void ClickAt(GameRun& game, const DGuiComponent* c, float originX, float originY)
{
    game.Click(int(originX + c->def.x + float(c->def.w) / 2.0f), int(originY + c->def.y + float(c->def.h) / 2.0f));
    game.Frame();
}
void ClickBar(GameRun& game, const char* name)
{
    GIDate* date = g_mainView->date;
    DGuiComponent* c = date->window->FindComponent(name);
    ASSERT_NE(c, nullptr) << name;
    ASSERT_TRUE(c->IsShown()) << name << " is not shown";
    ClickAt(game, c, date->window->X(), date->window->Y());
}
// The view at rest at a place without a battle shows the system screen's location page and
// the date bar with its back button; nothing covers them.
void ExpectLocationScreens()
{
    GISystem* screen = SystemScreen();
    GIDate* date = g_mainView->date;
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->visible) << "no system screen";
    EXPECT_EQ(screen->page, 2);
    EXPECT_TRUE(date->visible) << "no date bar";
    EXPECT_TRUE(date->backButt->IsShown()) << "no back button";
    EXPECT_TRUE(date->turnButt->IsShown()) << "no turn button";
    EXPECT_FALSE(g_mainView->mail->visible);
}
// Back leaves the place: the view flies out and comes to rest where the player can go on.
void ExpectBackLeadsOn(GameRun& game)
{
    ASSERT_NO_FATAL_FAILURE(ClickBar(game, "backButt"));
    ASSERT_TRUE(FastForwardUntil(
        game,
        [] {
            return (g_mainView->state == GVSpace::StateGalaxy || g_mainView->state == GVSpace::StateSystem) &&
                   !g_mainView->target && g_mainView->IsNotInTransition();
        },
        60.0f))
        << "Back led nowhere (state " << g_mainView->state << ")";
    game.Run(0.3f);
    EXPECT_TRUE(g_mainView->date->visible);
    EXPECT_TRUE(g_mainView->mainScreen && g_mainView->mainScreen->visible) << "no main screen after Back";
}

class MailView : public SystemScreenFixture {
protected:
    void SetUp() override
    {
        SystemScreenFixture::SetUp();
        if (HasFatalFailure())
            return;
        date = g_mainView->date;
        mail = g_mainView->mail;
        ASSERT_NE(date, nullptr);
        ASSERT_NE(mail, nullptr);
    }
    // A notice that a ship needs repairs, as the battle posts it: it is about the ship.
    void PostRepairNotice(const char* ship)
    {
        UEntity* about = g_universe->FindByName(ship);
        ASSERT_NE(about, nullptr) << ship;
        auto* event = new UEventNeedRepair(about);
        event->Finish();
        g_universe->PostEvent(event);
    }
    // The inbox's only mail is about a mission's place; its View leaves the view at rest in
    // that star system's view, the mission not begun and still offered at the place.
    void ViewTheMissionsPlaceAndExpectItsSystem(UEntity* place, UEntity* system, int mission)
    {
        mail->RemoveMails(true);
        game.Run(0.2f);
        auto* notice = new UEventNeedRepair(place);
        notice->Finish();
        g_universe->PostEvent(notice);
        ASSERT_NO_FATAL_FAILURE(ViewInboxMailAbout(game, place));
        ASSERT_TRUE(FastForwardUntil(
            game,
            [&] {
                return g_mainView->state == GVSpace::StateSystem && g_mainView->system == system &&
                       !g_mainView->target && g_mainView->IsNotInTransition();
            },
            90.0f))
            << "the view did not come to rest in " << system->Name() << " (state " << g_mainView->state << ")";
        game.Run(1.0f);
        EXPECT_EQ(g_universe->nActMission, 0) << "the mission began from the inbox";
        EXPECT_EQ(place->hasStoryMission, mission) << "the mission is no longer offered";
        EXPECT_EQ(g_mainView->tactical, nullptr) << "the view went down to a place";
        EXPECT_TRUE(g_mainView->date->visible);
        EXPECT_TRUE(g_mainView->mainScreen && g_mainView->mainScreen->visible);
    }
    GIDate* date = nullptr;
    GIMail* mail = nullptr;
};

// The place the view stands at, without a battle.
bool AtRestAt(UEntity* celestial)
{
    return g_mainView->state == GVSpace::StateLocation && g_mainView->tactical && !g_mainView->target &&
           g_mainView->location &&
           (g_mainView->location == celestial || g_mainView->location->FindAncestor(KIND_CELESTIAL) == celestial) &&
           g_mainView->IsNotInTransition();
}

TEST_F(MailView, ViewTakesThePlayerToTheShipsPlaceWithItsScreensAndBackLeadsOn)
{
    struct Case {
        const char* ship;      // the mail is about it
        const char* celestial; // the place it is at
        const char* system;
        bool moreMail;         // another mail stays in the inbox
    };
    const Case cases[] = {
        {"Warden", "Halvar", "Halvan", false},
        {"Warden", "Halvar", "Halvan", true},
        {"Clinker", "Clinker", "Cinderfall", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ship) + (c.moreMail ? ", more mail" : ", the only mail"));
        UEntity* system = g_universe->FindByName(c.system);
        ASSERT_NE(system, nullptr);
        if (g_mainView->system != halvan || g_mainView->state != GVSpace::StateSystem) {
            ASSERT_TRUE(GoToSystem(halvan, 40.0f));
        }
        mail->RemoveMails(true);
        game.Run(0.2f);
        if (c.moreMail) {
            ASSERT_NO_FATAL_FAILURE(PostRepairNotice("Keel"));
        }
        ASSERT_NO_FATAL_FAILURE(PostRepairNotice(c.ship));
        UEntity* about = g_universe->FindByName(c.ship);
        UEntity* celestial = g_universe->FindByName(c.celestial);
        ASSERT_NE(celestial, nullptr);
        ASSERT_NO_FATAL_FAILURE(ViewInboxMailAbout(game, about));
        ASSERT_TRUE(FastForwardUntil(game, [&] { return AtRestAt(celestial); }, 60.0f))
            << "the view did not come to rest at " << c.celestial << " (state " << g_mainView->state << ")";
        ASSERT_FALSE(g_mainView->tactical->randomEncounter);
        game.Run(0.5f);
        EXPECT_EQ(g_mainView->system, system);
        ExpectLocationScreens();
        ASSERT_NO_FATAL_FAILURE(ExpectBackLeadsOn(game));
    }
}

// A mission offered at a place in another star system, looked at from the inbox while the
// fleet is away: the view flies to that star system, where the place is marked; the mission
// is not begun (the flight down would fight it without a ship and lose it) and stays offered
// for the fleet to come.
TEST_F(MailView, ViewOfAMissionsPlaceWithTheFleetAwayBeginsNoMission)
{
    UEntity* glimmer = g_universe->FindByName("Glimmer");
    ASSERT_NE(glimmer, nullptr);
    UEntity* lanterne = glimmer->FindAncestor(KIND_SYSTEM);
    ASSERT_NE(lanterne, nullptr);
    ASSERT_FALSE(lanterne->HasPlayersFleet());
    constexpr int kGlimmerToll = 21;
    ASSERT_TRUE(g_universe->missions[kGlimmerToll].IsDefined());
    g_universe->missions[kGlimmerToll].SetStoryLocation(glimmer);
    ASSERT_EQ(glimmer->hasStoryMission, kGlimmerToll);
    ASSERT_NO_FATAL_FAILURE(ViewTheMissionsPlaceAndExpectItsSystem(glimmer, lanterne, kGlimmerToll));
}

// A mission offered at a moon of the star system the fleet stands in, but not where the fleet
// is (the carrier's mayday from Clinker with the flotilla at Ashmere): View comes to rest in
// the system's view, where the place is marked and the mission panel's Accept brings the
// fleet along. Flown down to the moon, the mission began with the carrier alone, the flotilla
// left behind at Ashmere.
TEST_F(MailView, ViewOfAMissionsPlaceInTheFleetsSystemButNotAtTheFleetBeginsNoMission)
{
    UEntity* clinker = g_universe->FindByName("Clinker");
    UEntity* ashmere = g_universe->FindByName("Ashmere");
    ASSERT_NE(clinker, nullptr);
    ASSERT_NE(ashmere, nullptr);
    UEntity* cinderfall = clinker->FindAncestor(KIND_SYSTEM);
    ASSERT_NE(cinderfall, nullptr);
    ASSERT_EQ(ashmere->FindAncestor(KIND_SYSTEM), cinderfall);
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    fleet->SetParent(ashmere, 0);
    ASSERT_TRUE(cinderfall->HasPlayersFleet());
    constexpr int kTallowKeep = 23;
    ASSERT_TRUE(g_universe->missions[kTallowKeep].IsDefined());
    g_universe->missions[kTallowKeep].SetStoryLocation(clinker);
    ASSERT_EQ(clinker->hasStoryMission, kTallowKeep);
    ASSERT_NO_FATAL_FAILURE(ViewTheMissionsPlaceAndExpectItsSystem(clinker, cinderfall, kTallowKeep));
    EXPECT_EQ(fleet->Parent(), ashmere) << "the fleet was moved";
}

// A mission offered at a place beside a planet (a marker in the planet's orbit, as the shadow
// of Halvar's moon), looked at from the inbox: wherever the view stands, in the galaxy, in the
// star system's view or down at the planet itself, it comes to rest in the star system's view,
// where the place is marked beside the planet's icon and the mission is accepted. The flight
// down to the planet would show the planet's page without the mission, and from the planet
// itself View did nothing at all.
TEST_F(MailView, ViewOfAMissionsPlaceBesideAPlanetShowsTheSystemWhereItIsMarked)
{
    UEntity* halvar = g_universe->FindByName("Halvar");
    ASSERT_NE(halvar, nullptr);
    auto* shadow = new ULocation();
    shadow->Init();
    shadow->SetName("Tirn Shadow");
    shadow->SetParent(halvar, 0);
    constexpr int kTirnShadow = 31;
    ASSERT_TRUE(g_universe->missions[kTirnShadow].IsDefined());
    g_universe->missions[kTirnShadow].SetStoryLocation(shadow);
    ASSERT_EQ(shadow->hasStoryMission, kTirnShadow);
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    fleet->SetParent(halvar, 0);
    ASSERT_TRUE(halvan->HasPlayersFleet());
    enum class From { Galaxy, System, Planet };
    for (From from : {From::System, From::Planet, From::Galaxy}) {
        SCOPED_TRACE(from == From::System ? "from the system's view" : from == From::Planet ? "from the planet" : "from the galaxy");
        if (from == From::Planet) {
            g_mainView->target = halvar;
            ASSERT_TRUE(FastForwardUntil(game, [&] { return AtRestAt(halvar); }, 60.0f))
                << "the view did not come to rest at Halvar (state " << g_mainView->state << ")";
        } else if (from == From::Galaxy) {
            g_mainView->target = g_universe;
            ASSERT_TRUE(FastForwardUntil(
                game, [] { return g_mainView->state == GVSpace::StateGalaxy && !g_mainView->target; }, 60.0f));
        } else if (g_mainView->system != halvan || g_mainView->state != GVSpace::StateSystem) {
            ASSERT_TRUE(GoToSystem(halvan, 60.0f));
        }
        game.Run(0.5f);
        ASSERT_NO_FATAL_FAILURE(ViewTheMissionsPlaceAndExpectItsSystem(shadow, halvan, kTirnShadow));
    }
}


// The inbox holds more mail besides the news of a mission marked in the star system the view
// stands in: View of that mission leaves the view in the system's view, where the place is
// marked, and the inbox gives way to it. It stayed open over the view, the mission's mail gone
// from it, and the player saw nothing come of the View.
TEST_F(MailView, ViewOfAMissionsPlaceInTheSystemShownPutsTheInboxAwayWithMoreMailLeft)
{
    UEntity* halvar = g_universe->FindByName("Halvar");
    ASSERT_NE(halvar, nullptr);
    auto* shadow = new ULocation();
    shadow->Init();
    shadow->SetName("Tirn Shadow");
    shadow->SetParent(halvar, 0);
    constexpr int kTirnShadow = 31;
    g_universe->missions[kTirnShadow].SetStoryLocation(shadow);
    ASSERT_EQ(shadow->hasStoryMission, kTirnShadow);
    ASSERT_EQ(g_mainView->system, halvan);
    mail->RemoveMails(true);
    game.Run(0.2f);
    ASSERT_NO_FATAL_FAILURE(PostRepairNotice("Keel"));
    auto* notice = new UEventNeedRepair(shadow);
    notice->Finish();
    g_universe->PostEvent(notice);
    ASSERT_NO_FATAL_FAILURE(ViewInboxMailAbout(game, shadow));
    ASSERT_TRUE(FastForwardUntil(
        game,
        [&] {
            return g_mainView->state == GVSpace::StateSystem && g_mainView->system == halvan && !g_mainView->target &&
                   g_mainView->IsNotInTransition();
        },
        60.0f))
        << "the view did not come to rest in Halvan (state " << g_mainView->state << ")";
    game.Run(1.0f);
    EXPECT_EQ(g_universe->nActMission, 0) << "the mission began from the inbox";
    EXPECT_FALSE(mail->visible) << "the inbox still covers the view";
    EXPECT_EQ(mail->Mails().size(), 1u) << "the other mail is gone";
    EXPECT_TRUE(date->visible);
    EXPECT_TRUE(g_mainView->mainScreen && g_mainView->mainScreen->visible);
}

// The demo lost: the flagship falls over Ashmere and the evaluation is closed; in Cinderfall's
// view a mail about Ashmere, where the flotilla lies wrecked, is viewed from the inbox (the
// battle itself asks for no repairs of wrecks).
// Each closes the battle's evaluation as it comes up, through a reader shown for the test.
class MailViewAfterTheDemo : public DemoBattle {
protected:
    void SetUp() override
    {
        DemoBattle::SetUp();
        if (!HasFatalFailure())
            reader.Show();
    }
    void TearDown() override
    {
        reader.visible = false;
        DemoBattle::TearDown();
    }

    EvaluationReader reader;
};

TEST_F(MailViewAfterTheDemo, ViewOfTheRepairNoticeAfterTheDemoIsLostLeavesAWayOn)
{
    UEntity* place = scene->location;
    ASSERT_NE(place, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Story") >= 1.0f; }, 90.0f, 0.25f));
    ReadBriefing();
    ASSERT_TRUE(WaitUntil([&] { return !g_mainView->tactical && g_mainView->state == GVSpace::StateSystem && reader.done; },
                          300.0f, 0.25f))
        << "the battle never ended";
    reader.visible = false;
    game.step = 1.0f / 30.0f;
    ASSERT_TRUE(game.Run(0.5f));
    GIMail* mail = g_mainView->mail;
    auto* notice = new UEventNeedRepair(place);
    notice->Finish();
    g_universe->PostEvent(notice);
    ASSERT_TRUE(game.Run(0.2f));
    // Nor do the docks write that the flotilla is back from its mission to be refitted: it is
    // not (the flagship went down with the demo).
    const std::string refit = TextList::Lookup("MAIL_Refit_Title");
    for (UHistoryEvent* m : mail->Mails())
        EXPECT_FALSE(m->GetTitle() && refit == m->GetTitle()) << "the docks offer a refit of the lost flotilla";
    ASSERT_TRUE(HasHostilesAt(place, nullptr, nullptr)) << "the raiders left " << place->Name();
    if (mail->visible) {
        game.Click(40, 300);
        game.Run(0.2f);
    }
    ASSERT_NO_FATAL_FAILURE(ViewInboxMailAbout(game, place));
    ASSERT_TRUE(FastForwardUntil(
        game, [] { return g_mainView->state == GVSpace::StateLocation && !g_mainView->target && g_mainView->IsNotInTransition(); },
        60.0f))
        << "the view did not come to rest (state " << g_mainView->state << ")";
    game.Run(1.0f);
    // The raiders hold the place and none of the player's ships is there (the flotilla's
    // record is empty, the flagship's hulk drifts): the player looks at
    // it from the location page; no battle starts that could neither be fought nor end.
    EXPECT_FALSE(g_mainView->tactical->randomEncounter);
    EXPECT_FALSE(g_mainView->tacticsScreen->visible) << "a battle without a ship of the player's";
    ExpectLocationScreens();

    // Turns ended there, the screen shows itself again over the raiders' place after the
    // inbox: the system's planet icons stay hidden on the location page (they stood in the
    // window's corner), and the raiders' entry offers no briefing, there being no mission.
    GISystem* screen = SystemScreen();
    ASSERT_NE(screen, nullptr);
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_NO_FATAL_FAILURE(ClickBar(game, "turnButt"));
        ASSERT_TRUE(FastForwardUntil(game, [] { return g_mainView->IsNotInTransition() && !g_mainView->target; }, 30.0f));
        game.Run(0.5f);
        if (mail->visible) {
            game.Click(40, 300);
            game.Run(0.3f);
        }
        ASSERT_FALSE(mail->visible);
    }
    ASSERT_TRUE(screen->visible);
    ASSERT_EQ(screen->page, 2);
    ASSERT_FALSE(place->hasStoryMission) << "the demo's mission still waits at " << place->Name();
    for (const GISystem::PlanetIcon& icon : screen->icons)
        EXPECT_FALSE(icon.container->IsShown()) << "the icon of " << icon.planet->Name() << " on the location page";
    ASSERT_TRUE(screen->missionPanel->visible) << "the raiders' place has no mission panel";
    const DGuiComponent* brief = screen->window->FindComponent("mission_briefButt");
    ASSERT_NE(brief, nullptr);
    EXPECT_FALSE(brief->IsShown()) << "a briefing offered where there is none";
    // Pressed all the same (a key or a stale click), it opens no empty briefing.
    screen->missionPanel->Brief();
    game.Run(0.2f);
    EXPECT_FALSE(g_mainView->briefingScreen->visible);
    ASSERT_NO_FATAL_FAILURE(ExpectBackLeadsOn(game));
}

// Every ship of the flotilla beaten to a drifting wreck over Ashmere: the battle is lost and
// left, and no notice asks for repairs at a colony (there is nothing left to bring there).
TEST_F(MailViewAfterTheDemo, NoRepairNoticeWhenEveryShipWasLeftAWreck)
{
    const int player = g_universe->PlayersRace();
    int hulls = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == player && !s->IsBoat() && s->entity) {
            s->entity->HPrecent = s->HullMax() * 0.95f; // past the wreck mark, short of breaking up
            ++hulls;
        }
    ASSERT_GT(hulls, 0);
    ASSERT_TRUE(game.RunUntil([&] { return scene->playerDefeated; }, 5.0f)) << "the wrecks still hold the battle";
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (s->RaceIndex() == player && !s->IsBoat() && s->entity) {
            ASSERT_TRUE(s->entity->IsWreck()) << s->entity->Name();
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return !g_mainView->tactical && reader.done; }, 60.0f, 0.25f))
        << "the lost battle was not left";
    reader.visible = false;
    ASSERT_TRUE(game.Run(0.5f));
    for (UHistoryEvent* m : g_mainView->mail->Mails())
        EXPECT_EQ(dynamic_cast<UEventNeedRepair*>(m), nullptr) << "repairs asked for wrecks";
}

} // namespace
