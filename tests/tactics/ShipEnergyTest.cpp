// The ship's energy system against values worked out from its rules: the split of the
// generators among the systems, the share rescaling, charging and uncharging, the weapons'
// draw, shield collapse and rebuild, the engine's need, crisis recovery and collapse, and the
// crew's health and readiness. Settings of the fixture: Generator 10 for every system,
// Charge 0.2, MaxOver 2, Uncharge 0.05, ShieldCollapse 0.1, ShieldBuild 0.4, CrisisDecay
// 0.05, CollapseLimit 0.2.

#include "ShipSystemsFixture.h"

namespace {

using Energy = ShipSystems;

float Assigned(TShip* s, int i) { return s->energy.systems[i].assigned; }
float Share(TShip* s, int i) { return s->energy.systems[i].share; }
float& Stored(TShip* s, int i) { return s->energy.systems[i].stored; }

TEST_F(Energy, SystemsPresentFollowTheDevicesAndStartCharged)
{
    TShip* full = MakeShip(0, {Gun, Screen, Drive});
    TShip* bare = MakeShip(0, {Gun});
    EXPECT_EQ(full->energy.systemCount, 4);
    EXPECT_EQ(bare->energy.systemCount, 2);
    EXPECT_FALSE(bare->energy.systems[TShipEnergy::Shields].present);
    EXPECT_FLOAT_EQ(Stored(full, 2), 10.0f);
    universe->shipClasses[1].NoCharge[2] = 1;
    universe->shipClasses[1].AbsorbEnergy[1] = 1;
    TShip* absorbing = MakeShip(0, {Screen});
    EXPECT_FLOAT_EQ(Stored(absorbing, 2), 0.0f);
    EXPECT_EQ(absorbing->energy.absorbingCount, 1);
}

TEST_F(Energy, TheGeneratorsAreSplitByShareAfterTheSupportLoad)
{
    TShip* s = MakeShip(0, {Gun, Screen, Drive});
    struct Case {
        float level, hullLoad;
        float loadRatio, each;
    };
    // total = 4 x level; free = total - load ratio, spread over 3 systems by share 1.0.
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, 1.0f},          // three units: 1.0 each
        {0.5f, 0.0f, 1.0f, 1.0f / 3.0f},   // two units less the load
        {1.0f, 16.0f, 1.6f, 0.8f},         // 16 / Generator 10
        {1.0f, 100.0f, 2.0f, 2.0f / 3.0f}, // the load ratio stops at MaxOver
        {0.25f, 100.0f, 1.0f, 0.0f},       // the load takes everything there is
    };
    for (const Case& c : cases) {
        s->energy.level = c.level;
        s->energy.hullDamageLoad = c.hullLoad;
        s->energy.loadRatio = std::clamp(c.hullLoad / 10.0f, 1.0f, 2.0f);
        s->DistributeEnergy();
        EXPECT_FLOAT_EQ(s->energy.loadRatio, c.loadRatio) << c.level << " " << c.hullLoad;
        for (int i = 1; i <= 3; ++i)
            EXPECT_NEAR(Assigned(s, i), c.each, 1e-6f) << c.level << " " << c.hullLoad << " system " << i;
    }
    // The support devices load system 4: the scanner draws 6 of its 10.
    TShip* scanning = MakeShip(0, {Scanner, Screen, Drive});
    scanning->energy.hullDamageLoad = 10.0f;
    scanning->UpdateEnergy();
    EXPECT_FLOAT_EQ(scanning->energy.supportLoad, 6.0f);
    EXPECT_FLOAT_EQ(scanning->energy.loadRatio, 1.6f);
    EXPECT_FLOAT_EQ(scanning->energy.supportDemand, 16.0f);
    EXPECT_FLOAT_EQ(Assigned(scanning, 1), 0.8f);
}

TEST_F(Energy, SettingOneSystemsLevelRescalesTheOthers)
{
    struct Case {
        float start[3];
        int system;
        float delta, value;
        float expect[3];
    };
    const Case cases[] = {
        {{1, 1, 1}, 1, 0, 2.0f, {2, 0.5f, 0.5f}},
        {{1, 1, 1}, 2, 0.5f, -1, {0.75f, 1.5f, 0.75f}},
        {{1, 1, 1}, 3, 0, 5.0f, {0.5f, 0.5f, 2}},          // capped at MaxOver
        {{0.2f, 1, 1.8f}, 2, 0, 0.0f, {1, 0, 2}},           // 2.7 is cut at 2; the 0.7 carries over
        {{0, 2, 0}, 2, 0, 1.0f, {1, 1, 1}},                 // the others sum to 0: an even split
        {{1, 1, 1}, 2, -3.0f, -1, {1.5f, 0, 1.5f}},         // never below 0
    };
    for (const Case& c : cases) {
        TShip* s = MakeShip(0, {Gun, Screen, Drive});
        for (int i = 0; i < 3; ++i)
            s->energy.systems[i + 1].share = c.start[i];
        s->SetSystemLevel(c.system, c.delta, c.value);
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(Share(s, i + 1), c.expect[i], 1e-5f) << "case system " << c.system << " value " << c.value;
            sum += Share(s, i + 1);
        }
        EXPECT_NEAR(sum, 3.0f, 1e-5f);
        EXPECT_NEAR(Assigned(s, 1), Share(s, 1), 1e-5f); // three free units, one per share
    }
    // A ship without engines: raising the weapons to 2 leaves the shields nothing.
    TShip* two = MakeShip(0, {Gun, Screen});
    two->SetSystemLevel(1, 0, 2.0f);
    EXPECT_FLOAT_EQ(Share(two, 1), 2.0f);
    EXPECT_FLOAT_EQ(Share(two, 2), 0.0f);
    // Ignored: an absent system, system 4, out of range, a ship without adjustable shares.
    const float before = Share(two, 1);
    two->SetSystemLevel(3, 0, 1.5f);
    two->SetSystemLevel(4, 0, 1.5f);
    two->SetSystemLevel(0, 0, 1.5f);
    two->SetSystemLevel(7, 0, 1.5f);
    two->capability_[CapEnergyShares] = 0;
    two->SetSystemLevel(1, 0, 1.0f);
    EXPECT_FLOAT_EQ(Share(two, 1), before);
    two->capability_[CapEnergyShares] = 1;
    two->EqualizeSystemLevels();
    EXPECT_FLOAT_EQ(Share(two, 1), 1.0f);
    EXPECT_FLOAT_EQ(Share(two, 2), 1.0f);
}

TEST_F(Energy, SystemsChargeUpToTheirCapacityAndUnchargeAboveIt)
{
    TShip* s = MakeShip(0, {Gun, Screen, Drive}); // assigned 1.0 each: capacity 10, +2 a tick
    struct Step {
        float stored, drain;
        float after, used;
    };
    const Step steps[] = {
        {0.0f, 0.0f, 2.0f, 0.0f},   {9.0f, 0.0f, 10.0f, 0.0f}, // up to the capacity
        {15.0f, 0.0f, 14.25f, 0.0f},                           // loses 5 percent above it
        {10.2f, 0.0f, 10.0f, 0.0f},                            // but never below it
        {5.0f, 3.0f, 4.0f, 3.0f},                              // shield hits drain after charging
        {1.0f, 4.0f, 0.0f, 4.0f},                              // not below 0
    };
    for (const Step& st : steps) {
        Stored(s, 2) = st.stored;
        s->energy.systems[2].drain = st.drain;
        s->UpdateEnergy();
        EXPECT_FLOAT_EQ(Stored(s, 2), st.after) << st.stored;
        EXPECT_FLOAT_EQ(s->energy.systems[2].used, st.used) << st.stored;
        EXPECT_FLOAT_EQ(s->energy.systems[2].drain, 0.0f);
        EXPECT_FLOAT_EQ(s->energy.systems[2].generated, 2.0f);
    }
    // NoCharge: the system never charges.
    universe->shipClasses[1].NoCharge[3] = 1;
    Stored(s, 3) = 1.0f;
    s->UpdateEnergy();
    EXPECT_FLOAT_EQ(Stored(s, 3), 1.0f);
    // The totals since the AI's last tick add up until reset.
    EXPECT_FLOAT_EQ(s->energy.systems[2].generatedTotal, 14.0f);
    EXPECT_FLOAT_EQ(s->energy.systems[2].usedTotal, 7.0f);
    s->ResetEnergyTotals();
    EXPECT_FLOAT_EQ(s->energy.systems[2].generatedTotal, 0.0f);
}

TEST_F(Energy, WeaponsDrawTheirChargeInProportionWhenShort)
{
    TShip* s = MakeShip(0, {Gun});
    auto* gun = Device<TWeapon>(s, Gun);
    gun->SetActive(true);
    Stored(s, 1) = 4.0f;
    // assigned = (2 x 1 - 1) / 1 = 1: capacity 10, +2 a tick; the gun asks Charge 5 until it
    // holds EnergyIn 10.
    struct Step {
        float stored, charge;
        int alert4;
    };
    const Step steps[] = {{1.0f, 5.0f, 0}, {0.0f, 8.0f, 1}, {0.0f, 10.0f, 1}, {2.0f, 10.0f, 0}};
    for (const Step& st : steps) {
        s->UpdateEnergy();
        EXPECT_FLOAT_EQ(Stored(s, 1), st.stored);
        EXPECT_FLOAT_EQ(gun->charge, st.charge);
        EXPECT_EQ(s->alerts.level[4], st.alert4);
    }
    // A switched-off gun draws nothing and loses its charge.
    gun->SetActive(false);
    EXPECT_FLOAT_EQ(gun->charge, 0.0f);
    s->UpdateEnergy();
    EXPECT_FLOAT_EQ(gun->charge, 0.0f);
}

TEST_F(Energy, ShieldsCollapseBelowTheCollapseLevelAndComeBackOnlyAtTheBuildLevel)
{
    universe->energy.Charge[2] = 0.0f; // the test sets the stored energy itself
    TShip* s = MakeShip(0, {Screen});
    Device(s, Screen)->SetActive(true);
    s->UpdateShields();
    ASSERT_TRUE(s->energy.shieldsRaised);
    struct Step {
        float stored;
        bool collapsed;
        float strength1;
    };
    // Collapse below 0.1 x 10, rebuild at 0.4 x 10; strength = stored x Defense 2.
    const Step steps[] = {{5.0f, false, 10.0f}, {0.5f, true, 0.0f}, {3.0f, true, 0.0f},
                          {4.0f, false, 8.0f},  {3.0f, false, 6.0f}, {0.99f, true, 0.0f}};
    for (const Step& st : steps) {
        Stored(s, 2) = st.stored;
        s->UpdateEnergy();
        s->UpdateShields();
        EXPECT_EQ(s->energy.shieldsCollapsed, st.collapsed) << st.stored;
        EXPECT_EQ(s->alerts.level[6], st.collapsed ? 2 : 0) << st.stored;
        EXPECT_FLOAT_EQ(s->energy.shieldStrength[1], st.strength1) << st.stored;
        EXPECT_EQ(s->energy.shieldShown, !st.collapsed);
    }
    // Lowered shields do not count as collapsed.
    Device(s, Screen)->SetActive(false);
    s->UpdateShields();
    s->UpdateEnergy();
    EXPECT_FALSE(s->energy.shieldsCollapsed);
    EXPECT_FALSE(s->energy.shieldShown);
}

TEST_F(Energy, TheActiveEngineRunsFromItsSystemWhileTheShipMoves)
{
    universe->energy.Charge[3] = 0.0f;
    universe->deviceTypes[Drive].Crisis = 0.0f; // full energy: capacity 10, no uncharging
    TShip* s = MakeShip(0, {Drive});
    Device(s, Drive)->SetActive(true); // needs 4 a tick
    struct Step {
        float stored, speed;
        float ratio, energy, after;
        int alert5;
    };
    const Step steps[] = {
        {10.0f, 5.0f, 1.0f, 4.0f, 6.0f, 0}, {2.0f, 5.0f, 0.5f, 2.0f, 0.0f, 1},
        {0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 1},  {2.0f, 0.0f, 0.5f, 2.0f, 2.0f, 0}, // standing still costs nothing
    };
    for (const Step& st : steps) {
        Stored(s, 3) = st.stored;
        s->positionMover.Reset({0, 0, 0}, {st.speed, 0, 0}, {0, 0, 0});
        s->UpdateEnergy();
        EXPECT_FLOAT_EQ(s->energy.enginePowerRatio, st.ratio) << st.stored;
        EXPECT_FLOAT_EQ(s->energy.engineEnergy, st.energy) << st.stored;
        EXPECT_FLOAT_EQ(Stored(s, 3), st.after) << st.stored;
        EXPECT_EQ(s->alerts.level[5], st.alert5) << st.stored;
    }
}

TEST_F(Energy, CrisisSharesRecoverAndAnAbsorbingShipCollapsesWhenItRunsDry)
{
    TShip* s = MakeShip(0, {Drive});
    s->ShipEntity()->Emergency = 1;
    s->ReduceEnergy(0.5f); // x (1 - 0.5 / 2)
    EXPECT_FLOAT_EQ(s->energy.level, 0.75f);
    s->UpdateEnergy(); // + (1 + 1) x 0.05
    EXPECT_FLOAT_EQ(s->energy.level, 0.85f);
    s->energy.level = 0.95f;
    s->UpdateEnergy();
    EXPECT_FLOAT_EQ(s->energy.level, 1.0f);

    universe->shipClasses[1].AbsorbEnergy[4] = 1;
    TShip* drinker = MakeShip(0, {Drive});
    drinker->energy.level = 0.19f;
    drinker->UpdateEnergy();
    EXPECT_FLOAT_EQ(drinker->ShipEntity()->HPrecent, 1000.0f);
    EXPECT_FLOAT_EQ(drinker->energy.level, 0.19f);
    // Without the powered capability nothing of this runs.
    TShip* hulk = MakeShip(0, {Drive});
    hulk->capability_[CapPowered] = 0;
    hulk->energy.level = 0.5f;
    hulk->ReduceEnergy(0.5f);
    hulk->UpdateEnergy();
    EXPECT_FLOAT_EQ(hulk->energy.level, 0.5f);
}

TEST_F(Energy, OverloadWearsTheCrewDownAndReadinessFollows)
{
    TShip* s = MakeShip(0, {Drive});
    s->capability_[CapSolid] = 0; // readiness is the crew's health
    s->energy.radiationLoad = 30.0f;
    s->UpdateEnergy(); // support demand = 10 x load ratio 2 = 20
    s->UpdateCrew();   // excess 10: health - 10 x (1 x 1 x 0.5) x 0.001
    EXPECT_FLOAT_EQ(s->energy.crewHealth, 0.995f);
    EXPECT_FLOAT_EQ(s->energy.readiness, 0.995f);
    EXPECT_EQ(s->alerts.level[3], 3);
    s->energy.radiationLoad = 5.0f;
    s->UpdateEnergy();
    s->UpdateCrew();
    EXPECT_EQ(s->alerts.level[3], 2);
    // Below MinimalCrew an unmanned hull is destroyed.
    s->energy.crewHealth = 0.1f;
    s->UpdateCrew();
    EXPECT_FLOAT_EQ(s->ShipEntity()->HPrecent, 1000.0f);

    // A solid crewed ship: the entity's crew factor and the crew factors scale readiness.
    TShip* crewed = MakeShip(0, {Drive});
    crewed->crewFactors[3] = 0.5f;
    crewed->UpdateCrew();
    EXPECT_FLOAT_EQ(crewed->energy.readiness, 0.5f);
    EXPECT_EQ(crewed->alerts.level[0], 0);
    crewed->crewFactors[3] = 0.25f; // 0.25: below 2 x MinimalCrew
    crewed->UpdateCrew();
    EXPECT_EQ(crewed->alerts.level[0], 3);
    // A class without crew is always ready; a ship without a race never is.
    universe->shipClasses[1].NoCrew = 1;
    crewed->UpdateCrew();
    EXPECT_FLOAT_EQ(crewed->energy.readiness, 1.0f);
    universe->shipClasses[1].NoCrew = 0;
    TShip* raceless = MakeShip(-1, {Drive});
    raceless->UpdateCrew();
    EXPECT_FLOAT_EQ(raceless->energy.readiness, 0.0f);
}

} // namespace
