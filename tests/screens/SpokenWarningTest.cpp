// The battle's spoken reports on the demo battle at Ashmere (no sound device: a voice ends as
// soon as it starts, so the set speaks one report per update): priority and list order, the
// script's veto through "Warning_<name>", wait and re-arm times, the flak and docking
// variants, and the places in the battle that raise them.

#include "tactics/BattleFixture.h"

#include "strategy/UShipClass.h"
#include "tactics/TShot.h"
#include "tactics/TViewRequests.h"
#include "tactics/TWarningSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

class SpokenWarnings : public BattleFixture {
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        ASSERT_NE(Build(), nullptr);
        set = scene->warnings.get();
        ASSERT_NE(set, nullptr);
        own = Ship("Dawnward");
        ASSERT_NE(own, nullptr);
        ASSERT_TRUE(TWarningSet::IsPlayers(own));
    }
    TSpokenWarning* W(const char* name)
    {
        TSpokenWarning* w = set->Find(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The warnings started by one update of the set, in the order of the list.
    std::vector<std::string> Spoken(float dt = 0.1f)
    {
        std::vector<int> before;
        for (const auto& w : set->warnings)
            before.push_back(w->playbacks);
        set->Update(dt);
        std::vector<std::string> out;
        for (size_t i = 0; i < set->warnings.size(); ++i)
            if (set->warnings[i]->playbacks != before[i])
                out.push_back(set->warnings[i]->GetName());
        return out;
    }
    using Names = std::vector<std::string>;

    TWarningSet* set = nullptr;
    TShip* own = nullptr;
};

} // namespace

TEST_F(SpokenWarnings, TwoAtOnceSpeakByPriorityEachRaisingItsEventOnceAndAVetoSilencesOne)
{
    MissionRules("Rule Event Warning_hulllow Action \"U.hull := U.hull + 1\" end\n"
                 "Rule Event Warning_MissileWarning Action \"U.missile := U.missile + 1\" end\n"
                 "Rule Event Warning_hullverylow Action \"U.veto := U.veto + 1; E.off := 1\" end\n");
    TSpokenWarning* hull = W("hulllow");
    TSpokenWarning* missile = W("MissileWarning");
    TSpokenWarning* veryLow = W("hullverylow");
    // The lower priority asked first; the higher one speaks first all the same.
    hull->Trigger(own);
    missile->Trigger(own);
    EXPECT_EQ(U("hull"), 1.0f);
    EXPECT_EQ(U("missile"), 1.0f);
    EXPECT_EQ(Spoken(), Names{"MissileWarning"});
    EXPECT_EQ(Spoken(), Names{"hulllow"});
    EXPECT_EQ(Spoken(), Names{});
    EXPECT_EQ(U("hull"), 1.0f) << "each event once";
    EXPECT_EQ(U("missile"), 1.0f);

    // A handler that sets "off" vetoes the report: nothing changes, nothing is said.
    EXPECT_EQ(veryLow->Trigger(own), 0);
    EXPECT_EQ(U("veto"), 1.0f);
    EXPECT_FALSE(veryLow->pending);
    EXPECT_EQ(Spoken(), Names{});
    EXPECT_EQ(veryLow->playbacks, 0);
    // Without a ship there is no event and no veto.
    veryLow->Trigger(nullptr);
    EXPECT_EQ(U("veto"), 1.0f);
    EXPECT_EQ(Spoken(), Names{"hullverylow"});

    // Equal priorities: the one earlier in the list first.
    W("Task_41")->Trigger(nullptr);
    W("positionreached")->Trigger(nullptr);
    EXPECT_EQ(Spoken(), Names{"positionreached"});
    EXPECT_EQ(Spoken(), Names{"Task_41"});
}

TEST_F(SpokenWarnings, WaitAndRearmTimesDropRequestsAndAPausedSceneKeepsThemStill)
{
    TSpokenWarning* crew = W("crewlow");       // priority 1, wait 5, re-arm 7
    TSpokenWarning* fight = W("fight");        // priority 0, wait 5, re-arm 7
    crew->Trigger(nullptr);
    fight->Trigger(nullptr);
    EXPECT_EQ(Spoken(0.0f), Names{"crewlow"});
    // While the crew report re-arms, "fight" speaks next (the set is free), then a new
    // request for "crewlow" is lost when the re-arm time ends.
    EXPECT_EQ(Spoken(0.0f), Names{"fight"});
    crew->Trigger(nullptr);
    EXPECT_TRUE(crew->pending);
    for (int i = 0; i < 71; ++i)
        EXPECT_EQ(Spoken(0.1f), Names{});
    EXPECT_FALSE(crew->pending);
    EXPECT_FALSE(crew->played);
    // At time scale 0 the timers stand still: a re-arming report stays as it is.
    TSpokenWarning* supply = W("supportlow");
    supply->Trigger(nullptr);
    supply->played = 1; // as if re-arming: it cannot be chosen
    supply->timer = 0.0f;
    for (int i = 0; i < 10; ++i)
        set->Update(0.0f);
    EXPECT_TRUE(supply->pending) << "a paused scene keeps the timers still";
    supply->played = 0;
    supply->pending = 0;

    // Flak: every shot keeps the report armed and restarts its timer; it speaks at most
    // every 10 seconds.
    TSpokenWarning* flak = W("EnemyAA");
    flak->TriggerEx(nullptr, nullptr);
    EXPECT_EQ(Spoken(0.1f), Names{"EnemyAA"});
    int spoken = 1;
    for (int i = 0; i < 250; ++i) {
        flak->TriggerEx(nullptr, nullptr);
        spoken += int(Spoken(0.1f).size());
    }
    EXPECT_EQ(spoken, 1) << "armed by every shot, the timer never runs out";
    for (int i = 0; i < 101; ++i)
        spoken += int(Spoken(0.1f).size());
    flak->TriggerEx(nullptr, nullptr);
    spoken += int(Spoken(0.1f).size());
    EXPECT_EQ(spoken, 2);
}

TEST_F(SpokenWarnings, TheBattleRaisesTheReportsWhereTheyHappen)
{
    struct Case {
        const char* what;
        const char* expected;
        std::function<void()> act;
    };
    UShip* e = own->ShipEntity();
    const UShipClass* cls = own->ShipClass();
    ASSERT_TRUE(e && cls);
    TShip* enemy = Ship("Gnash");
    ASSERT_NE(enemy, nullptr);
    const Case cases[] = {
        {"half the hull gone", "hulllow",
         [&] {
             e->HPrecent = 0.55f * cls->HPmax;
             own->UpdateDamage();
         }},
        {"four fifths gone", "hullverylow",
         [&] {
             e->HPrecent = 0.85f * cls->HPmax;
             own->UpdateDamage();
         }},
        {"missiles on their way", "MissileWarning",
         [&] {
             own->arrived = 1;
             own->alerts.Set(15, 2, 0);
             own->UpdateIndicators(0.05f);
         }},
        {"the target of a player's command lost from sight", "targetlost",
         [&] {
             const int player = g_universe->PlayersRace();
             ASSERT_NE(scene->raceAIs[player], nullptr);
             own->playerCommand = true;
             own->SetVar("TTarget", enemy->GetIdValue());
             enemy->prevDetectedBy[player] = 1;
             enemy->detectedBy[player] = 0;
             enemy->seenThisTick[player] = 0;
             enemy->frozenFor[player] = 0;
             enemy->RaiseDetectionEvents();
         }},
        {"the last transport of the player's lost", "AllTransportsDestroyed",
         [&] {
             TShot* shot = own->LaunchTransport(Ship("Harrier"), 0);
             ASSERT_TRUE(shot && shot->craft);
             const UShipClass* boat = shot->craft->ShipClass();
             shot->craft->ApplyHit(2.0f * boat->HPmax, nullptr, 0.0f, nullptr, 1.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& w : set->warnings)
            w->Clear();
        c.act();
        std::vector<std::string> pending;
        for (const auto& w : set->warnings)
            if (w->pending)
                pending.push_back(w->GetName());
        EXPECT_EQ(pending, Names{c.expected});
    }
    // The hull report comes once on the way down, not again while the ship stays low.
    for (const auto& w : set->warnings)
        w->Clear();
    own->UpdateDamage();
    EXPECT_FALSE(W("hullverylow")->pending);
}

namespace {

// A main view whose tactical interface is on screen or not.
struct ScreenOrNot : TViewRequests {
    bool shown = false;
    TScene* ShownTacticalScene() const override { return nullptr; }
    bool TacticalInterfaceShown() const override { return shown; }
    void ClearDialogs() override {}
    bool ActivateLocationMission() override { return false; }
    void OnUnitDeleted(TShip*) override {}
};

} // namespace

// The detection reports speak only while the battle screen is the view's screen: with another
// screen over the battle, or no view at all, they stay silent.
TEST_F(SpokenWarnings, DetectionReportsSpeakOnlyOverTheBattleScreen)
{
    TViewRequests* const before = TacticalView();
    ScreenOrNot view;
    // The detection reports come through TriggerEx, a lost enemy through Trigger.
    for (const char* name : {"objectdetected", "EnemyUndetected", "ShipIdentified"}) {
        SCOPED_TRACE(name);
        const bool lost = std::string(name) == "EnemyUndetected";
        for (int state = 0; state < 3; ++state) { // no view, another screen, the battle screen
            RegisterTacticalView(state == 0 ? nullptr : &view);
            view.shown = state == 2;
            for (const auto& w : set->warnings)
                w->Clear();
            if (lost)
                W(name)->Trigger(nullptr);
            else
                W(name)->TriggerEx(nullptr, nullptr);
            EXPECT_EQ(W(name)->pending != 0, state == 2) << "state " << state;
        }
    }
    RegisterTacticalView(before);
}

TEST_F(SpokenWarnings, EveryReportHasItsSpeechFile)
{
    const std::filesystem::path sound = std::filesystem::path(testpaths::BinDir()) / "sound";
    for (const auto& w : set->warnings) {
        // Every alternative file of the report, as the playbacks pick them.
        for (int i = 0; i < 40; ++i) {
            w->PickFile();
            const std::string file = w->WavName();
            ASSERT_EQ(file.rfind("speech/", 0), 0u) << file;
            EXPECT_TRUE(std::filesystem::is_regular_file(sound / file)) << w->GetName() << ": " << file;
        }
    }
    // "CantDockShieldUp" says the second line from its second playback on.
    TSpokenWarning* dock = W("CantDockShieldUp");
    dock->count = 2;
    EXPECT_STREQ(dock->WavName(), "speech/cantdockshieldup2.wav");
    EXPECT_TRUE(std::filesystem::is_regular_file(sound / dock->WavName()));
}
