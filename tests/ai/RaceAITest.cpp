// The race AI: its three periods, relation codes, force measurement, unit types and searches,
// and what its pilots forget when a ship goes.

#include "ai/AIFixture.h"

#include "engine/DMath.h"
#include "tactics/EventCounter.h"

using RaceAIs = AIScene;

TEST_F(RaceAIs, EachLayerRunsOnItsOwnPeriodAndAnOvershootIsDropped)
{
    TShip* own = Slotted(0, {Gun, Screen, Drive});
    Slotted(1, {Gun, Screen, Drive}, {3000, 0, 0});
    BuildAI();
    RaceAI* ai = Race(0);
    ShipPilot* pilot = Pilot(own);
    ASSERT_NE(pilot, nullptr);
    int strategyTicks = 0;
    // SP 4 s, TP 2 s, CO 0.5 s; the countdowns start expired.
    for (int step = 0; step < 32; ++step) {
        pilot->unitState = ShipPilot::kPassive; // the strategy tick sets it back to normal
        scene->AITick(0.25f);
        strategyTicks += pilot->unitState == ShipPilot::kNormal;
        EXPECT_EQ(scene->coTick, step % 2 == 0) << step;
    }
    EXPECT_EQ(strategyTicks, 2);
    EXPECT_EQ(ai->tpTickCount, 4);
    EXPECT_EQ(ai->coTickCount, 16);

    // A step longer than every period runs each layer once, and the next countdown is a
    // whole period again.
    scene->AITick(10.0f);
    EXPECT_EQ(ai->tpTickCount, 5);
    EXPECT_EQ(ai->coTickCount, 17);
    EXPECT_FLOAT_EQ(scene->aiCountdowns[TScene::kCommanderPeriod], 0.5f);
    EXPECT_FLOAT_EQ(scene->aiCountdowns[TScene::kTacticPeriod], 2.0f);
}

TEST_F(RaceAIs, AnInactiveAIRunsNoLayerButKeepsTheMatricesFresh)
{
    TShip* a = Slotted(0, {Gun});
    TShip* b = Slotted(1, {Gun}, {3000, 0, 0});
    TShip* loose = MakeShip(1, {Gun}, {100, 0, 0}); // no scene slot
    BuildAI();
    universe->aiSystem.Inactive = 1;
    scene->AITick(0.25f);
    EXPECT_EQ(Race(0)->coTickCount, 0);
    EXPECT_EQ(Race(0)->tpTickCount, 0);
    EXPECT_EQ(scene->RangeClass(a->sceneSlot, b->sceneSlot), 2);
    EXPECT_NEAR(scene->shipDistances[a->sceneSlot][b->sceneSlot], 3000.0f, 1.0f);
    EXPECT_EQ(scene->shipDistances[b->sceneSlot][b->sceneSlot], 0.0f);

    // The countdown stays run out: every sub-step measures again.
    b->Place({8000.0f, 0.0f, 0.0f}, ZeroVector);
    b->Update(0.0f);
    scene->AITick(0.25f);
    EXPECT_EQ(scene->RangeClass(a->sceneSlot, b->sceneSlot), 3);
    EXPECT_LT(scene->aiCountdowns[TScene::kCommanderPeriod], -0.4f);
    EXPECT_EQ(Race(0)->coTickCount, 0);
    // The unslotted ship has no ship AI and no place in the matrices.
    EXPECT_EQ(loose->sceneSlot, 0);
    EXPECT_FALSE(Race(0)->HasShip(loose));
}

TEST_F(RaceAIs, RelationCodesFollowTheUniverseRelationsAtTheBounds)
{
    struct Case {
        int race;
        float relation;
        int code;
    } cases[] = {{2, -0.5f, 2}, {3, 0.0f, 3}, {4, 50.0f, 3}, {5, 50.5f, 1}, {6, -80.0f, 2}};
    for (const Case& c : cases)
        universe->Relation(0, c.race) = c.relation;
    Slotted(0, {Gun});
    BuildAI();
    for (const Case& c : cases)
        EXPECT_EQ(Race(0)->relations[c.race], c.code) << c.relation;
    EXPECT_EQ(Race(0)->relations[0], 0);
    EXPECT_EQ(Race(0)->relations[1], 2);
    EXPECT_FALSE(Race(0)->SetRelation(0, 2)); // the own race
    EXPECT_FALSE(Race(0)->SetRelation(50, 2));
    EXPECT_FALSE(Race(0)->SetRelation(-1, 2));
}

TEST_F(RaceAIs, ARaceThatJustAttackedBecomesHostileAndMissionsHearOfIt)
{
    universe->Relation(0, 1) = 60.0f; // allies
    TShip* own = Slotted(0, {Gun, Drive});
    Slotted(1, {Gun, Drive}, {3000, 0, 0});
    {
        // Before the scene has finished its set-up the code changes without an event.
        EventCounter events{"RelationChanged"};
        for (int r = 0; r < 2; ++r)
            (new RaceAI())->Init(scene.get(), universe->races[r].ai.get());
        EXPECT_TRUE(Race(0)->SetRelation(1, 3));
        EXPECT_EQ(events.Count("RelationChanged"), 0);
        EXPECT_TRUE(Race(0)->SetRelation(1, 1));
    }
    scene->sceneLive = true;
    EventCounter events{"RelationChanged"};
    own->lastAttackByRace[1] = scene->time - 3.0f; // too long ago
    CommanderTick();
    EXPECT_EQ(Race(0)->relations[1], 1);
    own->lastAttackByRace[1] = scene->time - 1.0f;
    CommanderTick();
    EXPECT_EQ(Race(0)->relations[1], 2);
    EXPECT_EQ(Race(1)->relations[0], 1); // only the attacked race changes its mind
    EXPECT_EQ(events.Count("RelationChanged"), 1);
    EXPECT_EQ(events.Race("RelationChanged"), 1.0f);
    CommanderTick(); // unchanged: no second event
    EXPECT_EQ(events.Count("RelationChanged"), 1);
}

TEST_F(RaceAIs, ForceMeasurementWeighsFireHullAndEnergy)
{
    // Weights: gain (fire) 1, hull 2, shot (energy) 2; every class generator is 10.
    struct Case {
        const char* what;
        int own, hostile;
        float ownFire, hostileFire; // per-target damage of each ship against each enemy
        float hostileDamage;        // hull lost by each hostile ship
        float fire, hull, energy, force;
    } cases[] = {
        {"no enemy", 2, 0, 0, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f},
        {"even", 1, 1, 5, 5, 0, 0.5f, 0.5f, 0.5f, 0.5f},
        {"two against one", 2, 1, 5, 5, 0, 2.0f / 3.0f, 2.0f / 3.0f, 0.8f, 0.72f},
        {"nobody hurts", 1, 1, 0, 0, 500, 0.5f, 2.0f / 3.0f, 0.5f, 0.1f + 0.8f / 3.0f + 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::vector<TShip*> hostile;
        for (int i = 0; i < c.own; ++i)
            Slotted(0, {Gun}, {float(i) * 200.0f, 0, 0});
        for (int i = 0; i < c.hostile; ++i) {
            hostile.push_back(Slotted(1, {Gun}, {float(i) * 200.0f, 0, 3000}));
            hostile.back()->entity->HPrecent = c.hostileDamage;
        }
        BuildAI();
        RaceAI* ai = Race(0);
        for (ShipAI* a : ai->shipAIs) {
            if (!a)
                continue;
            a->side = a->ship->RaceIndex() == 0 ? ShipAI::kOwn : ShipAI::kHostile;
            a->valid = true;
            for (ShipAI* b : ai->shipAIs)
                if (b && b->ship->RaceIndex() != a->ship->RaceIndex())
                    a->perTarget[b->slot][0][ShipAI::kCombined] = a->side == ShipAI::kOwn ? c.ownFire : c.hostileFire;
        }
        ai->MeasureForces();
        EXPECT_NEAR(ai->fireRatio, c.fire, 1e-5f);
        EXPECT_NEAR(ai->hullRatio, c.hull, 1e-5f);
        EXPECT_NEAR(ai->energyRatio, c.energy, 1e-5f);
        EXPECT_NEAR(ai->forceValue, c.force, 1e-5f);
    }
}

TEST_F(RaceAIs, HelpAndRetreatLimitsFireOnceWhenTheHullFallsBelowThem)
{
    TShip* a = Slotted(0, {Gun});
    TShip* b = Slotted(0, {Gun}, {200, 0, 0});
    Slotted(1, {Gun}, {0, 0, 3000});
    BuildAI();
    EventCounter events{"TP_HelpLimit", "TP_RetreatLimit"};
    RaceAI* ai = Race(0);
    EXPECT_FLOAT_EQ(ai->initialOwnHull, 2000.0f);
    ai->helpLimit = 0.8f;
    ai->retreatLimit = 0.5f;
    struct Step {
        float damageA, damageB;
        int help, retreat;
    } steps[] = {
        {0, 0, 0, 0},       // 2000 left
        {400, 0, 0, 0},     // 1600: exactly the help limit, not below it
        {401, 0, 1, 0},     // below 80 %
        {600, 0, 1, 0},     // still below: no second event
        {600, 401, 1, 1},   // 999: below both... help is still running
        {0, 0, 1, 1},       // repaired: both conditions false
        {900, 901, 2, 2},   // both fire again in the same tick
    };
    for (const Step& s : steps) {
        a->entity->HPrecent = s.damageA;
        b->entity->HPrecent = s.damageB;
        ai->TacticTick();
        EXPECT_EQ(events.Count("TP_HelpLimit"), s.help) << s.damageA << " " << s.damageB;
        EXPECT_EQ(events.Count("TP_RetreatLimit"), s.retreat) << s.damageA << " " << s.damageB;
    }
    EXPECT_EQ(events.Race("TP_RetreatLimit"), 0.0f);
}

TEST_F(RaceAIs, UnitTypesTakeTheBestFittingRoleAndNeverTypeZero)
{
    TShip* ship = Slotted(0, {Gun, Screen, Drive});
    BuildAI();
    ShipAI* a = View(0, ship);
    a->classNumber = 1;
    a->velocity = 150.0f;
    a->damage = 30.0f;
    a->missiles = 2;
    UUnitType* t = universe->unitTypes;
    auto define = [&](int n, std::initializer_list<int> classes) {
        t[n] = UUnitType();
        t[n].exists = 1;
        for (int c : classes)
            t[n].ShipClass[t[n].classCount++] = c;
    };
    define(1, {2, 3});         // not for class 1
    t[1].Velocity = {100.0f, 1.0f};
    define(2, {});             // any class: velocity met, damage 30 of 60, weights 1 and 3
    t[2].Velocity = {100.0f, 1.0f};
    t[2].Damage = {60.0f, 3.0f};
    define(3, {1});            // missiles 2 of 4 (an integer criterion)
    t[3].Missiles = {4.0f, 1.0f};
    define(4, {1});            // no criterion at all
    define(5, {});
    t[5].Velocity = {100.0f, 1.0f};
    t[5].exists = 0;           // unused
    struct Case {
        int type;
        float fitness;
    } cases[] = {{0, 0.0f}, {1, 0.0f}, {2, (1.0f + 3.0f * 0.5f) / 4.0f}, {3, 0.5f}, {4, 1.0f}, {5, 0.0f}, {30, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Race(0)->UnitTypeFitness(ship->sceneSlot, c.type), c.fitness) << c.type;
    // A ship AI without a class number skips the class test.
    a->classNumber = 0;
    t[1].Velocity = {100.0f, 1.0f};
    EXPECT_FLOAT_EQ(Race(0)->UnitTypeFitness(ship->sceneSlot, 1), 1.0f);
    a->classNumber = 1;

    Race(0)->AssignUnitTypes();
    EXPECT_EQ(a->unitType, 4); // the perfect fit
    t[4].exists = 0;
    Race(0)->AssignUnitTypes();
    EXPECT_EQ(a->unitType, 2); // 0.625 before 0.5
    for (int n = 1; n < UUnitType::kCount; ++n)
        t[n].exists = 0;
    Race(0)->AssignUnitTypes();
    EXPECT_EQ(a->unitType, 0);
}

TEST_F(RaceAIs, SearchUnitTakesTheFirstGreatestValidValueOfTheSide)
{
    TShip* small = Slotted(0, {Gun});
    TShip* big = Slotted(0, {Gun}, {300, 0, 0});
    TShip* same = Slotted(0, {Gun}, {600, 0, 0});
    TShip* enemy = Slotted(1, {Gun}, {0, 0, 3000});
    BuildAI();
    small->entity->HPrecent = 600.0f;
    CommanderTick();
    RaceAI* ai = Race(0);
    EXPECT_EQ(ai->SearchUnit(RaceAI::kByHull, 0)->ship, big); // ties keep the earlier ship
    EXPECT_EQ(ai->SearchUnit(RaceAI::kByWeakness, 0)->ship, small);
    EXPECT_EQ(ai->SearchUnit(RaceAI::kByHull, 1)->ship, enemy);
    EXPECT_EQ(ai->SearchUnit(RaceAI::kByHull, 5)->ship, big);
    (void)same;
    // Velocity comes from the ranking of the engines; none here.
    EXPECT_EQ(ai->SearchUnit(RaceAI::kByVelocity, 0), nullptr);
    View(0, enemy)->valid = false;
    EXPECT_EQ(ai->SearchUnit(RaceAI::kByHull, 1), nullptr);
}

TEST_F(RaceAIs, SearchUnitWeighsFirepowerVulnerabilityFlakAndTheRangeValues)
{
    TShip* a = Slotted(0, {Gun, Screen});
    TShip* b = Slotted(0, {Gun}, {300, 0, 0});
    TShip* c = Slotted(0, {Gun}, {600, 0, 0});
    BuildAI();
    CommanderTick();
    RaceAI* ai = Race(0);
    ASSERT_TRUE(View(0, a)->shieldDefense1 || View(0, a)->shieldDefense2);
    struct Measures {
        TShip* ship;
        float attack2, attack3, target2, target3, power, damage, flak;
    };
    // Hulls are all 1000; the class's shield generator is 10.
    const Measures measures[] = {
        {a, 2.0f, 2.0f, 0.25f, 0.25f, 1.0f, 1.0f, 0.0f}, // firepower 2, shielded: 1 / (0.25 x 1000 x 10)
        {b, 1.5f, 0.5f, 2.0f, 2.0f, 3.0f, 1.0f, 5.0f},   // firepower 3, 1 / 2000
        {c, 0.0f, 0.0f, 1.0f, 0.0f, 2.0f, 2.0f, 2.0f},   // firepower 0, 1 / 500
    };
    for (const Measures& m : measures) {
        ShipAI* v = View(0, m.ship);
        v->unitAttack[2] = m.attack2;
        v->unitAttack[3] = m.attack3;
        v->unitTarget[2] = m.target2;
        v->unitTarget[3] = m.target3;
        v->power = m.power;
        v->damage = m.damage;
        v->flak = m.flak;
    }
    const struct {
        int criterion;
        TShip* expected;
    } cases[] = {
        {RaceAI::kByFirepower, b},
        {RaceAI::kByVulnerability, c}, // a's shield outweighs its poor target value
        {RaceAI::kByFlak, b},
        {RaceAI::kByExposure, a},
        {RaceAI::kByAttack, a},
        {RaceAI::kCriterionCount, nullptr},
        {-1, nullptr},
    };
    for (const auto& t : cases) {
        const ShipAI* found = ai->SearchUnit(t.criterion, 0);
        EXPECT_EQ(found ? found->ship : nullptr, t.expected) << t.criterion;
    }
    // Without its shield a is the most vulnerable.
    View(0, a)->shieldDefense1 = View(0, a)->shieldDefense2 = View(0, a)->stealthShield = nullptr;
    EXPECT_EQ(ai->SearchUnit(RaceAI::kByVulnerability, 0)->ship, a);
}

TEST_F(RaceAIs, PilotsForgetAShipOutOfSightAndDropItsOrdersWhenItLeaves)
{
    TShip* own = Slotted(0, {Gun, Drive});
    TShip* enemy = Slotted(1, {Gun, Drive}, {0, 0, 3000});
    BuildAI();
    CommanderTick();
    ShipPilot* p = Pilot(own);
    ASSERT_NE(p, nullptr);
    auto give = [&]() {
        p->move = PilotMoveOrder{true, enemy, 3, {}, false, 1.0f, true, false};
        p->fireAt = PilotFireAt{true, enemy, 1.0f};
        p->guard = PilotGuard{true, enemy, 5000.0f, 0.1f};
        p->focus = View(0, enemy);
        p->requestCount = 0;
        ASSERT_TRUE(p->Engage(enemy, 2, 1.0f, PilotRequest::kOwn, false));
        p->weaponTargets[0] = PilotWeaponTarget{true, enemy, 2.0f};
    };
    give();
    Race(0)->ForgetShip(enemy, false);
    EXPECT_EQ(p->focus, nullptr);
    EXPECT_EQ(p->requests[0].object, nullptr);
    EXPECT_FALSE(p->weaponTargets[0].used);
    EXPECT_EQ(p->weaponTargets[0].priority, 0.0f);
    // The move goes on toward where the ship was, at the bound of the move's class on the
    // side of the pilot's ship; the order keeps its target.
    EXPECT_TRUE(p->move.active);
    EXPECT_EQ(p->move.target, enemy);
    EXPECT_NEAR(p->move.point.z, 3000.0f - universe->categories.ranges[3].upper, 1.0f);
    EXPECT_TRUE(p->fireAt.active);
    EXPECT_FALSE(p->guard.active);

    give();
    Race(0)->ForgetShip(enemy, true);
    EXPECT_FALSE(p->move.active);
    EXPECT_FALSE(p->fireAt.active);
    EXPECT_FALSE(p->guard.active);

    // The ship leaves the scene: its ship AIs go from every race AI.
    const int slot = enemy->sceneSlot;
    delete enemy;
    EXPECT_EQ(Race(0)->shipAIs[slot], nullptr);
    EXPECT_EQ(Race(1)->shipAIs[slot], nullptr);
    EXPECT_EQ(Race(1)->pilotCount, 0);
    CommanderTick();
}

// The crafts listed at a commander tick: a boat that goes before the next tick (docked, shot
// down) leaves every race's list at once, so that nothing names it meanwhile (a battle saved
// then named freed memory and did not load).
TEST_F(RaceAIs, ABoatThatGoesLeavesTheCraftListsAtOnce)
{
    Slotted(0, {Gun, Drive});
    TShip* boat = Slotted(1, {Drive}, {0, 0, 3000});
    TShip* other = Slotted(1, {Drive}, {0, 0, 4000});
    boat->boatKind = 1;
    other->boatKind = 1;
    BuildAI();
    CommanderTick();
    ASSERT_EQ(Race(0)->craftCount, 2);
    ASSERT_EQ(Race(1)->craftCount, 2);
    delete boat;
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(Race(r)->craftCount, 1) << r;
        EXPECT_EQ(Race(r)->craft[0], other) << r;
        EXPECT_EQ(Race(r)->craft[1], nullptr) << r;
    }
    CommanderTick();
    EXPECT_EQ(Race(0)->craftCount, 1);
}

TEST_F(RaceAIs, AShipJoiningLaterGetsItsShipAIsAndARaceWithoutAIGetsOne)
{
    Slotted(0, {Gun});
    auto* ai = new RaceAI();
    ASSERT_TRUE(ai->Init(scene.get(), universe->races[0].ai.get()));
    TShip* late = Slotted(1, {Gun, Drive}, {0, 0, 3000}, false);
    late->tscene = scene.get();
    ASSERT_TRUE(late->EnterAI());
    ASSERT_NE(Race(1), nullptr); // made for the newcomer's race
    EXPECT_TRUE(Race(0)->HasShip(late));
    EXPECT_TRUE(Race(1)->HasShip(late));
    EXPECT_NE(Pilot(late), nullptr);
    EXPECT_EQ(Race(1)->pilotCount, 1);
    EXPECT_EQ(View(0, late)->side, ShipAI::kNeutral); // race 0 has not identified it
    late->MakeFullyKnown();
    CommanderTick();
    EXPECT_EQ(View(0, late)->side, ShipAI::kHostile);
}

// "AIInit" comes once per race on the first tactic tick of a battle whose rules run. Every
// battle the view opens for a mission is an encounter as well: the strategy rules hear the
// event first (they give each race its usual tactic) and the mission after them, so that a
// mission can give a race a tactic of its own. A battle that is no encounter tells only its
// mission.
TEST_F(RaceAIs, AIInitReachesTheStrategyRulesOfAnEncounterAndThenTheMission)
{
    struct Case {
        bool encounter;
        bool mission;
        int strategyHeard; // per race
        int missionHeard;
    } cases[] = {{true, true, 1, 1}, {true, false, 1, 0}, {false, true, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encounter ? "encounter" : "no encounter") + (c.mission ? ", mission" : ""));
        Slotted(0, {Gun});
        Slotted(1, {Gun}, {3000, 0, 0});
        // The strategy rules count the event and leave their mark on its parameters.
        const std::string dir = testpaths::MakeTempDir("aiinit");
        std::ofstream(dir + "/rules.ini", std::ios::binary)
            << "Rule Event AIInit Action \"U.strategy := U.strategy + 1; E.race := 40 + E.race\" end\r\n";
        DFileSystem fs;
        ASSERT_TRUE(fs.Init(nullptr, nullptr));
        {
            DFilePtr file(fs.Open((dir + "/rules.ini").c_str(), nullptr, true, false, nullptr, false));
            ASSERT_TRUE(file);
            g_strategyRuleSet.Clear();
            ASSERT_TRUE(g_strategyRuleSet.Load(file.get())) << cRuleSet::LastLoadError();
        }
        auto events = std::make_unique<EventCounter>(std::initializer_list<const char*>{"AIInit"});
        if (!c.mission)
            g_missionRuleSet = nullptr;
        g_strategyRuleSet.SetPool(GetPool('U'), false);
        BuildAI();
        scene->randomEncounter = c.encounter;
        scene->rulesActive = true;
        AllTicks();
        AllTicks(); // once only
        VarTree* universePool = dynamic_cast<VarTree*>(GetPool('U'));
        ASSERT_NE(universePool, nullptr);
        EXPECT_EQ(universePool->GetVarValue("strategy"), 2.0f * float(c.strategyHeard));
        EXPECT_EQ(events->Count("AIInit"), 2 * c.missionHeard);
        if (c.strategyHeard && c.missionHeard) {
            EXPECT_GE(events->Race("AIInit"), 40.0f) << "the mission heard it before the strategy rules";
        }
        g_strategyRuleSet.SetPool(nullptr, false);
        g_strategyRuleSet.Clear();
        events.reset();
        std::filesystem::remove_all(dir);
        TearDown();
        SetUp();
    }
}
