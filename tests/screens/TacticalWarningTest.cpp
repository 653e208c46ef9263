// The warning indicators' state machines on ships of a small battle without an interface
// (the indicators then have no icons, but change state and speak all the same): the lists
// a ship builds, the colour blend, repeated requests, held checks, and the conditions of the
// shield, contact, radiation, crew, engine and evacuation kinds and of an event kind.

#include "screens/TacticalWarning.h"
#include "strategy/UShip.h"
#include "tactics/ShipSystemsFixture.h"
#include "tactics/TWarningSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Indicators : public ShipSystems {
protected:
    void SetUp() override
    {
        ShipSystems::SetUp();
        own = MakeShip(0, {Gun, Screen, Drive});
        BuildShipIndicators(own, list);
    }
    void TearDown() override
    {
        for (TacticalWarning* w : list)
            delete w;
        list.clear();
        ShipSystems::TearDown();
    }
    TacticalWarning* Get(const char* name)
    {
        for (TacticalWarning* w : list)
            if (std::string(w->GetName()) == name)
                return w;
        ADD_FAILURE() << "no indicator " << name;
        return nullptr;
    }
    // Whether the spoken warning was requested since the last look; the request is dropped.
    bool Spoken(const char* name)
    {
        TSpokenWarning* w = scene->warnings->Find(name);
        EXPECT_NE(w, nullptr) << name;
        if (!w)
            return false;
        const bool pending = w->pending != 0;
        w->Clear();
        return pending;
    }
    // Ticks the indicator for a span in steps of a tenth of a second.
    void Run(TacticalWarning* w, float seconds)
    {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f)
            w->Tick(own, 0.1f);
    }

    TShip* own = nullptr;
    std::vector<TacticalWarning*> list;
};

std::vector<std::string> Names(const std::vector<TacticalWarning*>& list)
{
    std::vector<std::string> out;
    for (TacticalWarning* w : list)
        out.push_back(w->GetName());
    return out;
}

} // namespace

TEST_F(Indicators, EachSideBuildsItsOwnListAndAShipWithoutARaceNone)
{
    EXPECT_EQ(Names(list), (std::vector<std::string>{"shieldwarning", "enemycontact", "Radiation",
                                                     "DockTargetShielded", "crewlow", "supportlow", "evacuated",
                                                     "enginelost", "weaponlost", "ammo", "arrived", "nomoresquad",
                                                     "escaped", "taskcompleted", "taskfailed"}));
    std::vector<TacticalWarning*> other;
    BuildShipIndicators(MakeShip(1, {Gun}), other);
    EXPECT_EQ(Names(other), (std::vector<std::string>{"scanned", "evacuated", "shieldwarning", "enginelost",
                                                      "targetdevicedestroyed"}));
    for (TacticalWarning* w : other)
        delete w;
    std::vector<TacticalWarning*> none;
    BuildShipIndicators(MakeShip(-1, {}), none);
    EXPECT_TRUE(none.empty());
    // Without a template window there are no icons: no width, nothing shown.
    for (TacticalWarning* w : list) {
        EXPECT_EQ(w->icon, nullptr);
        EXPECT_EQ(w->GetWidth(), 0.0f);
    }
}

TEST_F(Indicators, StatesBlendTheColourAndRepeatedRequestsChangeNothing)
{
    TacticalWarning* arrived = Get("arrived");
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(arrived->GetClearGroup(), 0);
    arrived->FadeOut(); // nothing to fade
    EXPECT_EQ(arrived->state, TacticalWarning::Removed);

    arrived->Show();
    EXPECT_EQ(arrived->state, TacticalWarning::Shown);
    EXPECT_TRUE(Spoken("positionreached"));
    EXPECT_EQ(own->activeIndicators, std::vector<TacticalWarning*>{arrived});
    // Half of the half-second blend from black to green.
    arrived->Tick(own, 0.25f);
    EXPECT_FLOAT_EQ(arrived->colour.g, 0.5f);
    EXPECT_FLOAT_EQ(arrived->colour.a, 0.5f);
    // Showing it again restarts nothing (and is not appended twice).
    arrived->SetState(TacticalWarning::Shown);
    EXPECT_FLOAT_EQ(arrived->elapsed, 0.25f);
    EXPECT_EQ(own->activeIndicators.size(), 1u);

    // An event kind fades after more than 8 seconds, over 2 seconds, then leaves the list.
    Run(arrived, 7.6f); // 7.85 s shown
    EXPECT_EQ(arrived->state, TacticalWarning::Shown);
    Run(arrived, 0.2f);
    EXPECT_EQ(arrived->state, TacticalWarning::FadingOut);
    arrived->Tick(own, 1.0f);
    EXPECT_FLOAT_EQ(arrived->colour.g, 0.5f); // halfway from green to nothing
    arrived->Tick(own, 1.0f);
    EXPECT_EQ(arrived->state, TacticalWarning::Removed);
    EXPECT_TRUE(own->activeIndicators.empty());
}

TEST_F(Indicators, HeldChecksKeepTheStateForThatManyTicks)
{
    TacticalWarning* support = Get("supportlow");
    ASSERT_NE(support, nullptr);
    own->alerts.Set(2, 1, 0);
    support->Arm(own);
    EXPECT_EQ(support->state, TacticalWarning::Highlighted);
    EXPECT_TRUE(Spoken("supportlow"));
    own->alerts.Set(2, 0, 0);
    support->holdChecks = 2;
    support->Tick(own, 0.1f);
    support->Tick(own, 0.1f);
    EXPECT_EQ(support->state, TacticalWarning::Highlighted);
    support->Tick(own, 0.1f);
    EXPECT_EQ(support->state, TacticalWarning::FadingOut);
}

TEST_F(Indicators, TheShieldIndicatorFollowsItsLevelsAndStaysRedFiveSeconds)
{
    TacticalWarning* shield = Get("shieldwarning");
    ASSERT_NE(shield, nullptr);
    shield->Arm(own);
    EXPECT_EQ(shield->state, TacticalWarning::Removed); // no alert, nothing
    // Collapsed (alert 6): yellow, "shieldcollapsed" without the ship.
    own->alerts.Set(6, 2, 0);
    shield->Arm(own);
    EXPECT_EQ(shield->state, TacticalWarning::Highlighted);
    EXPECT_TRUE(Spoken("shieldcollapsed"));
    // Switched off on top (alert 12): red, "shielddisabled", the alert taken back.
    own->alerts.Set(12, 2, 0);
    shield->Tick(own, 0.1f);
    EXPECT_EQ(shield->state, TacticalWarning::Shown);
    EXPECT_TRUE(Spoken("shielddisabled"));
    EXPECT_EQ(own->alerts.level[12], 0);
    // Red for five seconds although alert 12 is gone, then yellow again.
    Run(shield, 4.8f);
    EXPECT_EQ(shield->state, TacticalWarning::Shown);
    Run(shield, 0.4f);
    EXPECT_EQ(shield->state, TacticalWarning::Highlighted);
    EXPECT_FALSE(Spoken("shielddisabled"));
    // All shields down (alert 8): red, "allshieldsdisabled".
    own->alerts.Set(8, 2, 0);
    shield->Tick(own, 0.1f);
    EXPECT_EQ(shield->state, TacticalWarning::Shown);
    EXPECT_TRUE(Spoken("allshieldsdisabled"));
    // Everything well again: it fades out.
    own->alerts.Set(8, 0, 0);
    own->alerts.Set(6, 0, 0);
    Run(shield, 5.2f);
    EXPECT_EQ(shield->state, TacticalWarning::FadingOut);
}

TEST_F(Indicators, EnemyContactSpeaksAtMostOnceInThirtySecondsOfTheBattle)
{
    TacticalWarning* contact = Get("enemycontact");
    ASSERT_NE(contact, nullptr);
    EXPECT_STREQ(contact->GetCaption(), "Under attack");
    scene->time = 100.0f;
    own->alerts.Set(14, 2, 0);
    contact->Arm(own);
    EXPECT_EQ(contact->state, TacticalWarning::Shown);
    EXPECT_TRUE(Spoken("fight"));
    Run(contact, 5.2f);
    EXPECT_EQ(contact->state, TacticalWarning::Highlighted);
    // The contact ends and comes back 20 s later: shown, but silent; 31 s later it speaks.
    own->alerts.Set(14, 0, 0);
    Run(contact, 2.2f);
    ASSERT_EQ(contact->state, TacticalWarning::Removed);
    own->alerts.Set(14, 2, 0);
    scene->time = 120.0f;
    contact->Arm(own);
    EXPECT_EQ(contact->state, TacticalWarning::Shown);
    EXPECT_FALSE(Spoken("fight"));
    contact->SetState(TacticalWarning::Removed);
    scene->time = 131.0f;
    contact->Arm(own);
    EXPECT_TRUE(Spoken("fight"));
}

// The contact announcement waits more than 30 s of scene time after the last one, wherever
// the contact came back within that time: a little before the 30 s it stays silent, exactly at
// them too, a little after them it speaks.
TEST_F(Indicators, EnemyContactStaysSilentUpToThirtySecondsAfterItsLastWords)
{
    TacticalWarning* contact = Get("enemycontact");
    ASSERT_NE(contact, nullptr);
    struct Case {
        float after; // seconds after the last announcement
        bool speaks;
    };
    own->alerts.Set(14, 2, 0);
    // The contact comes up (long after any earlier words: it speaks), goes and comes back.
    auto comesUpAt = [&](float time) {
        contact->SetState(TacticalWarning::Removed);
        scene->time = time;
        contact->Arm(own);
        EXPECT_EQ(contact->state, TacticalWarning::Shown) << time;
        return Spoken("fight");
    };
    float time = 100.0f;
    for (const Case c : {Case{20.5f, false}, Case{29.5f, false}, Case{30.0f, false}, Case{30.5f, true}, Case{45.0f, true}}) {
        ASSERT_TRUE(comesUpAt(time));
        EXPECT_EQ(comesUpAt(time + c.after), c.speaks) << c.after << " s after the last words";
        time += 100.0f;
    }
}

TEST_F(Indicators, RadiationAndCrewLevelsPickTheColourAndTheWords)
{
    TacticalWarning* radiation = Get("Radiation");
    TacticalWarning* crew = Get("crewlow");
    ASSERT_TRUE(radiation && crew);
    struct Step {
        int alert;
        int state;
        const char* spoken; // or null: nothing said
    };
    // Radiation (alert 3): light levels yellow, the heavy level red; leaving says which.
    const Step radiationSteps[] = {
        {1, TacticalWarning::Highlighted, "radiation"}, {3, TacticalWarning::Shown, "Hradiation"},
        {2, TacticalWarning::Highlighted, "Hradiationleft"}, {0, TacticalWarning::FadingOut, "radiationleft"},
    };
    // Crew (alert 0): low is yellow, very low red.
    const Step crewSteps[] = {
        {1, TacticalWarning::Highlighted, "crewlow"}, {3, TacticalWarning::Shown, "crewverylow"},
        {2, TacticalWarning::Highlighted, nullptr}, {0, TacticalWarning::FadingOut, nullptr},
    };
    struct Kind {
        TacticalWarning* w;
        int alert;
        const Step* steps;
    } kinds[] = {{radiation, 3, radiationSteps}, {crew, 0, crewSteps}};
    const char* words[] = {"radiation", "Hradiation", "Hradiationleft", "radiationleft", "crewlow", "crewverylow"};
    for (const Kind& k : kinds) {
        for (int i = 0; i < 4; ++i) {
            const Step& s = k.steps[i];
            own->alerts.Set(k.alert, s.alert, 0);
            if (i == 0)
                k.w->Arm(own);
            else
                k.w->Tick(own, 0.1f);
            EXPECT_EQ(k.w->state, s.state) << k.w->GetName() << " step " << i;
            for (const char* word : words) {
                const bool expected = s.spoken && std::string(word) == s.spoken;
                EXPECT_EQ(Spoken(word), expected) << k.w->GetName() << " step " << i << ": " << word;
            }
        }
    }
}

TEST_F(Indicators, EngineLossesRiseFromOneLostToAllLostAndClearTheirAlert)
{
    TacticalWarning* engine = Get("enginelost");
    ASSERT_NE(engine, nullptr);
    // One engine lost (alert 11): yellow, "enginelost" for the ship, the alert taken back.
    own->alerts.Set(11, 2, 0);
    engine->Arm(own);
    EXPECT_EQ(engine->state, TacticalWarning::Highlighted);
    EXPECT_TRUE(Spoken("enginelost"));
    EXPECT_EQ(own->alerts.level[11], 0);
    // All lost (alert 10): red, "allengineslost".
    own->alerts.Set(10, 2, 0);
    engine->Tick(own, 0.1f);
    EXPECT_EQ(engine->state, TacticalWarning::Shown);
    EXPECT_TRUE(Spoken("allengineslost"));
    // The same level again says nothing more.
    engine->Tick(own, 0.1f);
    EXPECT_FALSE(Spoken("allengineslost"));
    // Repaired: it fades.
    own->alerts.Set(10, 0, 0);
    engine->Tick(own, 0.1f);
    EXPECT_EQ(engine->state, TacticalWarning::FadingOut);
}

TEST_F(Indicators, AnEvacuationComesUpOncePerShipAndFadesTheConditions)
{
    TacticalWarning* evacuated = Get("evacuated");
    TacticalWarning* support = Get("supportlow");
    ASSERT_TRUE(evacuated && support);
    own->alerts.Set(2, 1, 0);
    support->Arm(own);
    own->entity->Behaviour = 2;
    evacuated->Arm(own);
    EXPECT_EQ(evacuated->state, TacticalWarning::Highlighted);
    EXPECT_TRUE(Spoken("evacuated"));
    support->Tick(own, 0.1f);
    EXPECT_EQ(support->state, TacticalWarning::FadingOut) << "an evacuated ship drops its conditions";
    // Gone after ten seconds and the fade; it never comes back for this ship.
    Run(evacuated, 10.2f);
    EXPECT_EQ(evacuated->state, TacticalWarning::FadingOut);
    Run(evacuated, 2.1f);
    EXPECT_EQ(evacuated->state, TacticalWarning::Removed);
    evacuated->Arm(own);
    EXPECT_EQ(evacuated->state, TacticalWarning::Removed);
    EXPECT_FALSE(Spoken("evacuated"));
}
