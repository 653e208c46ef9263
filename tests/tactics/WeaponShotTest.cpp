// Two hostile ships in range: the gun charges from the energy system, fires when its charge
// reaches EnergyIn, every shot rolls against the accuracy of the attack and defence factors,
// hits damage the hull until the target is a wreck and explodes. The test replays the
// generator's rolls to know which shots hit. Also: salvo sizes, switching off after a salvo,
// launchers, flak and the shot pool.

#include "EventCounter.h"
#include "ShipSystemsFixture.h"

#include "engine/DCollider.h"
#include "engine/DShieldHitNode.h"
#include "platform/PRandom.h"
#include "tactics/TArea.h"
#include "tactics/TFormation.h"
#include "tactics/TShot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

class Battle : public ShipSystems {
protected:
    void SetUp() override
    {
        ShipSystems::SetUp();
        for (int r = 0; r < 2; ++r) {
            universe->races[r].tactics.Target = 1.0f;
            universe->races[r].tactics.Attack = 1.0f;
        }
        attacker = MakeShip(0, {Gun}, {0, 0, 0});
        target = MakeShip(1, {}, {2000, 0, 0});
        attacker->sceneSlot = 1;
        target->sceneSlot = 2;
        scene->slotShips[1] = attacker;
        scene->slotShips[2] = target;
        scene->rangeClasses[1][2] = scene->rangeClasses[2][1] = 2;
        target->detectedBy[0] = 1;
        gun = Device<TWeapon>(attacker, Gun);
        gun->SetActive(true);
        gun->designatedTarget = target;
    }

    // One scene tick of the node walk: each ship's tick work (damage, energy, combat
    // factors, shields, crew, devices), its devices after it (the gun fires), the shots.
    void RunTick()
    {
        scene->tick = true;
        scene->time += 0.5f;
        scene->DScene::Update(0.5f);
        scene->tick = false;
    }

    int ShotsInScene() const
    {
        int n = 0;
        for (DNode* node = scene->nodes.first; node; node = node->next)
            n += dynamic_cast<TShot*>(node) != nullptr;
        return n;
    }

    TShip* attacker = nullptr;
    TShip* target = nullptr;
    TWeapon* gun = nullptr;
};

TEST_F(Battle, ASureHitterChargesFiresAndBreaksTheTargetInTenShots)
{
    // Attack 2 (type 2 x factor 1) against defence 1: accuracy 1.0, every shot hits for 100.
    // The gun fires whenever the weapons system has paid its full EnergyIn.
    int hits = 0;
    int wreckAt = 0, explodeAt = 0, lastTick = 0;
    for (int tick = 1; tick <= 200 && target->damageStage < 3; ++tick) {
        const float before = target->ShipEntity()->HPrecent;
        RunTick();
        lastTick = tick;
        const float after = target->ShipEntity()->HPrecent;
        if (after > before) {
            ++hits;
            EXPECT_FLOAT_EQ(after - before, 100.0f) << tick;
            EXPECT_FLOAT_EQ(gun->charge, 0.0f);
        }
        if (!wreckAt && target->damageStage == 2)
            wreckAt = hits;
        if (!explodeAt && target->damageStage == 3)
            explodeAt = hits;
    }
    EXPECT_EQ(hits, 10);
    EXPECT_EQ(wreckAt, 9);
    EXPECT_EQ(explodeAt, 10);
    EXPECT_EQ(target->ObjectTypeOf(), TShip::kWreck);
    EXPECT_EQ(target->firstAttacker, attacker);
    EXPECT_FLOAT_EQ(target->lastShotBySlot[1], 0.5f * float(lastTick));
    EXPECT_FLOAT_EQ(target->lastShotBySlotType[1][gun->entity->TypeIndex()], 0.5f * float(lastTick));
    EXPECT_FALSE(attacker->lastShotBySlotType.Made());
    EXPECT_FLOAT_EQ(target->lastAttackByRace[0], 0.5f * float(lastTick));
    EXPECT_TRUE(attacker->fired);
    EXPECT_TRUE(target->shotAt);
}

TEST_F(Battle, HitsFollowTheRollsAgainstTheAccuracy)
{
    // Defence 4 against attack 2: accuracy 0.5. Replay the generator: each tick the gun's
    // device update rolls for ionization; each shot rolls to hit, and twice more for where a
    // miss passes (its radio chatter draws from the sound generator).
    universe->scanning.BaseRangeTarget = 4.0f;
    target->ShipEntity()->SetRace(-1); // a hulk without a race: no hull fires, whose flames roll too
    const uint32_t seed = 12345;
    PSrand(seed);
    std::vector<bool> expected;
    {
        float stored = 10.0f, charge = 0.0f;
        for (int tick = 1; tick <= 30; ++tick) {
            stored = std::min(stored + 2.0f * (stored < 10.0f), 10.0f);
            if (charge < 10.0f) {
                const float f = std::min(1.0f, stored / 5.0f);
                stored = std::max(stored - 5.0f, 0.0f);
                charge = std::min(charge + f * 5.0f, 10.0f);
            }
            PRand(); // ionization
            if (charge == 10.0f) {
                const bool hit = float(PRand()) / 32768.0f < 0.5f;
                if (!hit) {
                    PRand();
                    PRand();
                }
                expected.push_back(hit);
                charge = 0.0f;
            }
        }
    }
    PSrand(seed);
    std::vector<bool> seen;
    for (int tick = 1; tick <= 30; ++tick) {
        const float before = target->ShipEntity()->HPrecent;
        const int shotsBefore = int(scene->shotPool.made);
        RunTick();
        if (gun->charge == 0.0f && (scene->shotPool.made > shotsBefore || target->ShipEntity()->HPrecent > before ||
                                    ShotsInScene() > 0 || scene->shotPool.count > 0))
            seen.push_back(target->ShipEntity()->HPrecent > before);
    }
    ASSERT_EQ(seen.size(), expected.size());
    EXPECT_EQ(seen, expected);
    const long hits = std::count(expected.begin(), expected.end(), true);
    EXPECT_GT(hits, 0);
    EXPECT_LT(hits, long(expected.size()));
    EXPECT_FLOAT_EQ(target->ShipEntity()->HPrecent, 100.0f * float(hits));
}

TEST_F(Battle, AShotBelowThePrecisionLimitAlwaysMissesAndAnUndetectedTargetIsNeverFiredAt)
{
    universe->scanning.BaseRangeTarget = 21.0f; // accuracy 2 / 21 < PrecisionLimit 0.1
    for (int tick = 0; tick < 12; ++tick)
        RunTick();
    EXPECT_FLOAT_EQ(target->ShipEntity()->HPrecent, 0.0f);
    EXPECT_GT(scene->shotPool.made, 0);
    target->detectedBy[0] = 0;
    const int made = scene->shotPool.made;
    const int pooled = scene->shotPool.count;
    for (int tick = 0; tick < 12; ++tick)
        RunTick();
    EXPECT_EQ(scene->shotPool.made, made);
    EXPECT_EQ(scene->shotPool.count, pooled);
    EXPECT_FLOAT_EQ(gun->charge, 10.0f); // loaded and waiting
}

TEST_F(Battle, TheShotPoolReusesItsShotsOverALongFight)
{
    target->undamageable = true;
    for (int tick = 0; tick < 1200; ++tick) // ten minutes of scene ticks
        RunTick();
    EXPECT_LE(scene->shotPool.made, 2);
    EXPECT_EQ(ShotsInScene() + scene->shotPool.count, scene->shotPool.made);
    EXPECT_EQ(target->incomingShots, 0);
    EXPECT_TRUE(gun->shots.empty());
}

TEST_F(Battle, SalvoSizesAmmunitionAndSwitchingOffAfterASalvo)
{
    UDeviceType& type = universe->deviceTypes[Gun];
    struct Case {
        int groupFire, count, countDec;
        int shots, countAfter;
    };
    const Case cases[] = {{0, 5, 1, 1, 4}, {3, 2, 1, 2, 0}, {3, 10, 2, 3, 4}};
    for (const Case& c : cases) {
        type.GroupFire = c.groupFire;
        type.CountDec = c.countDec;
        gun->entity->Count = c.count;
        gun->currentTarget = target;
        gun->rangeClass = 2;
        const int incoming = target->incomingShots;
        gun->FireSalvo(1);
        EXPECT_EQ(target->incomingShots - incoming, c.shots) << c.groupFire << " " << c.count;
        EXPECT_EQ(gun->entity->Count, c.countAfter) << c.groupFire << " " << c.count;
        EXPECT_EQ(gun->GetCount(), c.countAfter + c.shots);
        scene->DScene::Update(0.1f); // the shots end
    }
    EXPECT_EQ(target->incomingShots, 0);
    // A weapon type with Crisis switches itself off after every salvo unless "contfire".
    type.Crisis = 0.1f;
    auto* e = new UDevice();
    e->Init();
    ASSERT_TRUE(e->SetType(Gun));
    ASSERT_TRUE(e->SetParent(attacker->ShipEntity(), 5));
    e->Count = 10;
    auto* crisisGun = dynamic_cast<TWeapon*>(attacker->CreateDevice(e));
    ASSERT_NE(crisisGun, nullptr);
    EXPECT_FALSE(crisisGun->continuousFire);
    crisisGun->SetActive(true);
    crisisGun->currentTarget = target;
    crisisGun->FireSalvo(1);
    EXPECT_FALSE(crisisGun->Active());
    crisisGun->SetVar("contfire", 1.0f);
    crisisGun->SetActive(true);
    crisisGun->currentTarget = target;
    crisisGun->FireSalvo(1);
    EXPECT_TRUE(crisisGun->Active());
}

TEST_F(Battle, ALoadedGunJustShortOfItsEnergyDoesNotFire)
{
    universe->energy.Charge[1] = 0.0f;
    attacker->energy.systems[1].stored = 0.0f;
    gun->charge = 0.999f * 10.0f;
    for (int tick = 0; tick < 4; ++tick)
        RunTick();
    EXPECT_EQ(scene->shotPool.made, 0);
    EXPECT_FLOAT_EQ(target->ShipEntity()->HPrecent, 0.0f);
}

TEST_F(Battle, ABlastFallsOffWithTheSquareOfTheDistance)
{
    universe->deviceTypes[Blaster].DamageShield[2] = 0.0f;
    TShip* near = MakeShip(1, {}, {2000, 0, 0});
    TShip* twice = MakeShip(1, {}, {2000, 1000, 0});
    TShip* beyond = MakeShip(1, {}, {2000, 1600, 0});
    auto* e = new UDevice();
    e->Init();
    ASSERT_TRUE(e->SetType(Blaster));
    ASSERT_TRUE(e->SetParent(attacker->ShipEntity(), 6));
    auto* blaster = dynamic_cast<TWeapon*>(attacker->CreateDevice(e));
    ASSERT_NE(blaster, nullptr);
    blaster->SetActive(true);
    blaster->currentTarget = near;
    blaster->rangeClass = 2;
    blaster->FireSalvo(1);
    for (int i = 0; i < 4; ++i)
        scene->DScene::Update(1.0f); // 2000 units at 1000 per second
    // Radius 500: full power at the point, a quarter at 1000, nothing past about 1581.
    const float nearHull = near->ShipEntity()->HPrecent;
    EXPECT_GE(nearHull, 100.0f);
    EXPECT_LE(nearHull, 300.0f);
    const float twiceHull = twice->ShipEntity()->HPrecent;
    EXPECT_EQ(std::fmod(twiceHull, 25.0f), 0.0f);
    EXPECT_GE(twiceHull, 25.0f);
    EXPECT_LE(twiceHull, 75.0f);
    EXPECT_FLOAT_EQ(beyond->ShipEntity()->HPrecent, 0.0f);
}

// A formation's shield bubble takes the beams and bolts fired at the ships inside it where
// they pass into it: the bubble's energy pays the shot's shield damage and weakens or stops it.
// A ship outside every formation takes the shot whole, and a bubble in the line of fire turns
// the shot onto one of the ships inside it.
TEST_F(Battle, AFormationShieldBubbleTakesTheShotsAtItsShips)
{
    struct Case {
        const char* what;
        bool targetInside;   // the target flies in the formation
        PVector3 bubbleAt;   // where the bubble (radius 300) and its two ships are
        float energy;        // the bubble's energy
        float targetHull, memberHull, energyAfter;
    };
    // The gun: shield damage 4 of kind 1, PenetrateShield 50, hull damage 100; the bubble pays
    // the 4 first, and with its Defense 1 of 2 the ratio is 50 / (2 x the energy left);
    // ShieldLimit 0.2. A weak bubble of 100 leaves 96: the beam strikes with 50 / 192.
    const Case cases[] = {
        {"a strong bubble stops the beam", true, {2000, 0, 0}, 1000.0f, 0.0f, 0.0f, 996.0f},
        {"a weak bubble weakens it", true, {2000, 0, 0}, 100.0f, 5000.0f / 192.0f, 0.0f, 96.0f},
        {"a ship outside formations", false, {2000, 3000, 0}, 100.0f, 100.0f, 0.0f, 100.0f},
        {"a bubble in the line of fire", false, {1000, 0, 0}, 100.0f, 0.0f, 5000.0f / 192.0f, 96.0f},
    };
    gun->fixedPrecisionSet = true; // every shot hits
    gun->fixedPrecision = 1.0f;
    UDeviceType& type = universe->deviceTypes[Gun];
    for (const UDeviceType::Phase travel : {type.Travel, UDeviceType::Phase{2, 1000.0f, 0, 1.0f}})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (travel.a == 1 ? ", a beam" : ", a bolt"));
        type.Travel = travel;
        TShip* wing = MakeShip(1, {Screen});
        TShip* other = MakeShip(1, {});
        // The ships hold these places through the scene's updates.
        attacker->Place({0, 0, 0}, {});
        target->Place({2000, 0, 0}, {});
        wing->Place({c.bubbleAt.x, c.bubbleAt.y + 100.0f, c.bubbleAt.z}, {});
        other->Place({c.bubbleAt.x, c.bubbleAt.y - 100.0f, c.bubbleAt.z}, {});
        auto* f = new TFormation();
        ASSERT_TRUE(f->Init(scene.get()));
        f->rearrangeCountdown = 1.0e9f; // the ships here fly without pilots
        if (c.targetInside)
            f->AddMember(target);
        else
            f->AddMember(other);
        f->AddMember(wing);
        f->leaderDevice = Device(wing, Screen);
        DShieldHitNode bubble;
        bubble.shown = true;
        f->shield = &bubble;
        auto* field = new DEllipsoidCollider();
        field->Attach(f);
        PMatrix scale, move;
        PMatrixScaling(&scale, 300.0f, 300.0f, 300.0f);
        PMatrixTranslation(&move, c.bubbleAt.x, c.bubbleAt.y, c.bubbleAt.z);
        PMatrixMultiply(&field->matrix, &scale, &move);
        PMatrixInverse(&field->inverse, nullptr, &field->matrix);
        scene->DScene::Update(0.1f); // the ships take their places
        target->ShipEntity()->HPrecent = 0.0f;
        f->shieldEnergy = c.energy;

        gun->SetActive(true);
        gun->currentTarget = target;
        gun->rangeClass = 2;
        gun->FireSalvo(1);
        for (int i = 0; i < 30; ++i) // a bolt flies 2000 units in 2 s
            scene->DScene::Update(0.1f);
        EXPECT_FLOAT_EQ(target->ShipEntity()->HPrecent, c.targetHull);
        // The beam turned onto a member strikes one of the two ships at random.
        EXPECT_FLOAT_EQ(wing->ShipEntity()->HPrecent + other->ShipEntity()->HPrecent, c.memberHull);
        EXPECT_FLOAT_EQ(f->shieldEnergy, c.energyAfter);
        f->shield = nullptr;
        delete f;
        target->formation = nullptr;
        for (TShip* s : {wing, other}) // out of the way of the next beams
            s->Place({0.0f, -100000.0f, float(&c - cases) * 1000.0f}, {});
    }
}

// A beam or a bolt that meets the target's own shields lights the shield where it passes into
// it: the crossing lies on the shield sphere on the shooter's side, so the hits show there.
TEST_F(Battle, AShotMarksTheTargetsShieldWhereItPassesIntoIt)
{
    // The target's shield sphere (radius 1.2 x its box's largest half side) around its centre:
    // a line from far off crosses it on the near side; a line that starts inside crosses
    // nowhere else; a line that misses it gives its point nearest the centre.
    target->Place({2000, 0, 0}, {});
    scene->DScene::Update(0.1f);
    const PVector3 centre = target->Centre();
    PVector3 boxOrigin, boxUnit; // the box's scale in the world (its sides scale alike)
    TransformPoint(&boxOrigin, {0, 0, 0}, target->GetBoxWorld());
    TransformPoint(&boxUnit, {1, 0, 0}, target->GetBoxWorld());
    const float r = target->shieldScale * VecLength(VecSub(boxUnit, boxOrigin));
    ASSERT_GT(r, 0.0f);
    const PVector3 near = target->ShieldCrossing({0, centre.y, centre.z}, centre);
    EXPECT_NEAR(near.x, centre.x - r, 0.01f * r);
    EXPECT_NEAR(near.y, centre.y, 0.01f * r);
    const PVector3 inside = {centre.x + 0.1f * r, centre.y, centre.z};
    const PVector3 from = target->ShieldCrossing(inside, {0, 0, 0});
    EXPECT_FLOAT_EQ(from.x, inside.x);
    const PVector3 past = target->ShieldCrossing({centre.x - 10.0f * r, centre.y + 3.0f * r, centre.z},
        {centre.x + 10.0f * r, centre.y + 3.0f * r, centre.z});
    EXPECT_NEAR(past.x, centre.x, 0.01f * r);
    EXPECT_NEAR(past.y, centre.y + 3.0f * r, 0.01f * r);

    // The gun's shots at the shielded target, a beam and a bolt: each leaves a strong hit on
    // the target's shield (before, the shields took the shot's power with no mark to show).
    gun->fixedPrecisionSet = true; // every shot hits
    gun->fixedPrecision = 1.0f;
    UDeviceType& type = universe->deviceTypes[Gun];
    for (const UDeviceType::Phase travel : {type.Travel, UDeviceType::Phase{2, 1000.0f, 0, 1.0f}}) {
        SCOPED_TRACE(travel.a == 1 ? "a beam" : "a bolt");
        type.Travel = travel;
        DShieldHitNode shield;
        shield.kinds.resize(2);
        shield.shown = true;
        target->shield = &shield;
        target->energy.shieldShown = true;
        target->energy.shieldStrength[1] = 1000.0f;
        gun->SetActive(true);
        gun->currentTarget = target;
        gun->rangeClass = 2;
        gun->FireSalvo(1);
        for (int i = 0; i < 30 && shield.ActiveCount() == 0; ++i) // a bolt flies 2000 units in 2 s
            scene->DScene::Update(0.1f);
        int strong = 0;
        for (const DShieldHit* h = shield.firstHit; h; h = h->next)
            strong += h->strength > 0.0f;
        EXPECT_GT(strong, 0);
        shield.HideNow();
        target->shield = nullptr;
        target->energy.shieldShown = false;
    }
}

TEST_F(Battle, AnAttackerStillASurpriseToTheTargetsRaceStrikesHarder)
{
    // While the attacker's surprise toward race 1 lasts its hits do SurpriseDamage times
    // their damage; once it is over they are plain again. (Race 1 has made the attacker
    // out, so the surprise runs down from where each tick sets it rather than standing.)
    attacker->detectedBy[1] = 1;
    attacker->identifiedBy[1] = 1;
    std::vector<float> hits;
    auto fight = [&](float surprise) {
        hits.clear();
        for (int tick = 0; tick < 12 && target->damageStage < 2; ++tick) {
            attacker->surprise[1] = surprise;
            const float before = target->ShipEntity()->HPrecent;
            RunTick();
            const float after = target->ShipEntity()->HPrecent;
            if (after > before)
                hits.push_back(after - before);
        }
    };
    fight(5.0f);
    ASSERT_FALSE(hits.empty());
    for (float h : hits)
        EXPECT_FLOAT_EQ(h, 150.0f) << "a surprise hit";
    fight(0.0f);
    ASSERT_FALSE(hits.empty());
    for (float h : hits)
        EXPECT_FLOAT_EQ(h, 100.0f) << "a plain hit";
}

TEST_F(Battle, AShipCrossingAScriptAreaRaisesEnteredAndLeftOnceEach)
{
    EventCounter events{"AreaEntered", "AreaLeft"};
    scene->eventsEnabled = true;
    scene->CreateAreas();
    TArea* area = scene->Area(3);
    ASSERT_NE(area, nullptr);
    area->SetAt({5000, 0, 0}, 1000.0f);
    const PVector3 path[] = {{2000, 0, 0}, {3500, 0, 0}, {4200, 0, 0}, {5000, 0, 0}, {5900, 0, 0},
                             {6500, 0, 0}, {8000, 0, 0}, {9000, 0, 0}};
    // The ship moves along the path; the scene's ticks look at the areas.
    auto stepTo = [&](const PVector3& at) {
        target->Place(at, {0, 0, 0});
        scene->tick = true;
        scene->DScene::Update(0.0f);
        scene->tick = false;
    };
    int inside = 0;
    for (const PVector3& at : path) {
        stepTo(at);
        inside += target->inArea[3];
    }
    EXPECT_EQ(inside, 3) << "4200, 5000 and 5900 lie inside";
    EXPECT_EQ(events.Count("AreaEntered"), 1);
    EXPECT_EQ(events.Count("AreaLeft"), 1);
    EXPECT_EQ(events.Race("AreaEntered"), 1.0f) << "the ship's race comes with the event";
    // An area that is cleared lets go of the ship without an event.
    stepTo({5000, 0, 0});
    area->Clear();
    stepTo({5000, 0, 0});
    EXPECT_EQ(target->inArea[3], 0);
    EXPECT_EQ(events.Count("AreaEntered"), 2);
    EXPECT_EQ(events.Count("AreaLeft"), 1);
}

// The script's switch of the interface's events ("enableGUIEvents") silences the selection
// events alone: with it off the battle still tells the mission of the first shot at a ship,
// of the salvo fired and of a ship entering an area; with it on the selection is told too.
TEST_F(Battle, TheInterfaceEventSwitchSilencesTheSelectionAlone)
{
    for (const bool guiEvents : {false, true}) {
        SCOPED_TRACE(guiEvents ? "interface events on" : "interface events off");
        EventCounter events{"Selected", "Deselected", "FirstShot", "Fired", "AreaEntered"};
        scene->sceneLive = true;
        scene->eventsEnabled = true;
        scene->guiEventsEnabled = guiEvents;
        attacker->capability_[CapSelectable] = 1;
        attacker->Select(true);
        attacker->Select(false);
        EXPECT_EQ(events.Count("Selected"), guiEvents ? 1 : 0);
        EXPECT_EQ(events.Count("Deselected"), guiEvents ? 1 : 0);

        // The gun's salvos, each told; the first one to reach the target tells of the first
        // shot. (The target takes no harm: each pass finds it as the first did.)
        target->undamageable = true;
        for (TShip* ship : {attacker, target})
            std::fill(std::begin(ship->lastShotBySlot), std::end(ship->lastShotBySlot), 0.0f);
        gun->SetActive(true);
        gun->designatedTarget = target;
        gun->firedEventRequest = true;
        for (int tick = 0; tick < 60 && events.Count("FirstShot") == 0; ++tick)
            RunTick();
        EXPECT_EQ(events.Count("FirstShot"), 1);
        EXPECT_GE(events.Count("Fired"), 1);

        scene->CreateAreas();
        scene->Area(4)->SetAt(target->Centre(), 1000.0f);
        target->inArea[4] = 0;
        scene->tick = true;
        scene->DScene::Update(0.0f);
        scene->tick = false;
        EXPECT_EQ(events.Count("AreaEntered"), 1);
        scene->Area(4)->Clear();
        scene->sceneLive = false;
    }
}

} // namespace

// ---- what names a ship that goes ------------------------------------------------------------

class ShipLinks : public Battle {
protected:
    // A blaster (a projectile flying 1000 units a second) on the attacker, fired once at the
    // ship: the shot in flight.
    TShot* FireBlasterAt(TShip* at)
    {
        auto* e = new UDevice();
        e->Init();
        EXPECT_TRUE(e->SetType(Blaster));
        EXPECT_TRUE(e->SetParent(attacker->ShipEntity(), 6));
        blaster = dynamic_cast<TWeapon*>(attacker->CreateDevice(e));
        if (!blaster)
            return nullptr;
        blaster->SetActive(true);
        blaster->currentTarget = at;
        blaster->rangeClass = 2;
        blaster->FireSalvo(1);
        return blaster->shots.empty() ? nullptr : blaster->shots.back();
    }
    static int Links(const TShip* ship)
    {
        int n = 0;
        for (const TShipLink* l = ship->FirstLink(); l; l = l->Next())
            ++n;
        return n;
    }
    TWeapon* blaster = nullptr;
};

TEST_F(ShipLinks, AShipThatGoesLeavesNoWeaponShipOrShotNamingIt)
{
    TShip* wing = MakeShip(0, {}, {0, 2000, 0});
    TShot* shot = FireBlasterAt(target);
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->target, target);
    ASSERT_EQ(shot->shooter, attacker);
    gun->currentTarget = target;
    wing->firstAttacker = target;
    wing->attackOrderTarget = target;
    wing->lastAttacker = target;
    target->firstAttacker = attacker; // the going ship's own link leaves the attacker's list
    const int attackerLinks = Links(attacker);

    delete target;
    target = nullptr;
    EXPECT_EQ(gun->designatedTarget, nullptr);
    EXPECT_EQ(gun->currentTarget, nullptr);
    EXPECT_EQ(blaster->currentTarget, nullptr);
    EXPECT_EQ(wing->firstAttacker, nullptr);
    EXPECT_EQ(wing->attackOrderTarget, nullptr);
    EXPECT_EQ(wing->lastAttacker, nullptr);
    EXPECT_EQ(shot->target, nullptr);
    EXPECT_EQ(shot->shooter, attacker) << "the shot flies on from its shooter";
    EXPECT_EQ(Links(attacker), attackerLinks - 1);

    // The shooter goes too: the shot loses it and its weapon, and ends on its own.
    wing->firstAttacker = attacker;
    delete attacker;
    attacker = nullptr;
    EXPECT_EQ(wing->firstAttacker, nullptr);
    EXPECT_EQ(shot->shooter, nullptr);
    EXPECT_EQ(shot->weapon, nullptr);
    for (int i = 0; i < 6; ++i)
        scene->DScene::Update(1.0f);
    EXPECT_EQ(ShotsInScene(), 0);
    EXPECT_EQ(Links(wing), 0);
}

TEST_F(ShipLinks, ARaceThatLosesSightOfAShipLetsGoOfItWhileTheOtherRacesKeepAiming)
{
    // A second ship of the attacker's race and one of the target's own race, each with a gun
    // at the target and an order to engage it.
    TShip* ally = MakeShip(0, {Gun}, {0, 3000, 0});
    TShip* other = MakeShip(1, {Gun}, {3000, 3000, 0});
    TWeapon* allyGun = Device<TWeapon>(ally, Gun);
    TWeapon* otherGun = Device<TWeapon>(other, Gun);
    struct Case {
        bool identified; // the attacker's race had identified the target
        bool race0Aims;  // afterwards the race's guns still aim at it
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        for (TWeapon* w : {gun, allyGun, otherGun})
            w->designatedTarget = w->currentTarget = target;
        for (TShip* s : {ally, other}) {
            s->ClearOrders();
            TOrder engage;
            engage.kind = TOrder::kEngage;
            engage.target = target;
            ASSERT_TRUE(s->AddOrder(engage));
        }
        target->identifiedBy[0] = c.identified ? 1 : 0;

        target->ForgetBy(0);
        const TShip* expected = c.race0Aims ? target : nullptr;
        EXPECT_EQ(gun->designatedTarget, expected) << c.identified;
        EXPECT_EQ(gun->currentTarget, expected) << c.identified;
        EXPECT_EQ(allyGun->currentTarget, expected) << c.identified;
        EXPECT_EQ(otherGun->currentTarget, target) << "another race keeps its aim";
        EXPECT_EQ(otherGun->designatedTarget, target);
        EXPECT_EQ(ally->orders[0].target, nullptr) << "the race's orders at the ship go either way";
        EXPECT_EQ(other->orders[0].target, target);
    }

    // Forgotten as a target: every gun of every race lets go, the orders stay.
    gun->designatedTarget = target;
    target->ForgetAsTarget();
    for (TWeapon* w : {gun, allyGun, otherGun}) {
        EXPECT_EQ(w->designatedTarget, nullptr);
        EXPECT_EQ(w->currentTarget, nullptr);
    }
    EXPECT_EQ(other->orders[0].target, target);
    EXPECT_EQ(Links(target), 0) << "no weapon link is left behind";
}

TEST_F(ShipLinks, ALinkFollowsTheShipItIsSetToAndLeavesWithItsHolder)
{
    TShip* other = MakeShip(1, {}, {3000, 0, 0});
    gun->currentTarget = target;
    EXPECT_EQ(Links(target), 2); // designated and current
    gun->currentTarget = other;
    gun->designatedTarget = other;
    EXPECT_EQ(Links(target), 0);
    EXPECT_EQ(Links(other), 2);
    delete target;
    target = nullptr;
    EXPECT_EQ(gun->currentTarget, other) << "a ship that goes drops only the links to itself";
    EXPECT_EQ(gun->designatedTarget, other);
    // The weapon goes with its ship before its target: the target keeps no link to it.
    delete attacker;
    attacker = nullptr;
    gun = nullptr;
    EXPECT_EQ(Links(other), 0);
}

TEST_F(ShipLinks, AShortJumpLeavesThePlainShotsAtTheShip)
{
    // A ship that jumps is no longer where the shots fly: the shots at it forget it, and the
    // plain shots it fired lose their shooter (only a boat keeps flying for its carrier).
    TShot* away = FireBlasterAt(target);
    ASSERT_NE(away, nullptr);
    target->ForgetShots(false);
    EXPECT_EQ(away->target, nullptr);
    EXPECT_EQ(away->shooter, attacker);
    attacker->ForgetShots(false);
    EXPECT_EQ(away->shooter, nullptr);
    EXPECT_EQ(away->weapon, nullptr);
    EXPECT_TRUE(blaster->shots.empty());
}
