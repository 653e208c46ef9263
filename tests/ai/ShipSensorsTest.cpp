// What races know of each other's ships: detection by the roll of detector against stealth
// and distance, identification (one ship per race and tick), scanning device by device, the
// events of every change, losing contact, blinding, and the combat factors by range class.

#include "tactics/EventCounter.h"
#include "tactics/ShipSystemsFixture.h"

#include "ai/RaceAI.h"
#include "tactics/TShot.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

class Sensors : public ShipSystems {
protected:
    void SetUp() override
    {
        ShipSystems::SetUp();
        UScanSettings& s = universe->scanning;
        s.Period = 1.0f;
        s.DetectRange = 10000.0f;
        s.DetectRoll = 1;
        s.DetectBase = 2.0f;
        s.DetectLimit = 0.2f;
        s.UndetectLimit = 3.0f;
        s.UndetectDelta = 1.0f;
        s.IdentBase = 2.0f;
        s.IdentMystery = 1.0f;
        s.IdentTime = 5.0f;
        s.ScanBase = 0.5f;
        s.ScanMaxDist = 15000.0f;
        s.ScanIdentified = 1.5f;
        s.ScanActive = 1.2f;
        s.DetectBlind = 5.0f;
        s.IdentBlind = 5.0f;
        s.ScanBlind = 5.0f;
        s.BlindDecay = 3.0f;
        for (int t : {Gun, Screen, Drive, Drive2, Scanner, JumpDrive, Ionizer, Blaster}) {
            UDeviceType& d = universe->deviceTypes[t];
            d.Detector = d.Detected = d.Scanner = d.Scanned = 1.0f;
        }
        for (int r = 0; r < 2; ++r) {
            auto* ai = new RaceAI;
            ai->scene = scene.get();
            ai->race = r;
            scene->raceAIs[r] = ai;
        }
    }
};

TEST_F(Sensors, AFarShipIsUnknownThenDetectedIdentifiedAndScannedThenLost)
{
    EventCounter events{"Detected", "Undetected", "Identified", "Scanned"};
    // DetectBase 2 + detector 1 - stealth 1 - distance / DetectRange against rand / 32768
    // (DetectRoll 1): beyond twice DetectRange the detection can never succeed, within it
    // always.
    TShip* observer = MakeShip(0, {Scanner}, {0, 0, 0});
    TShip* target = MakeShip(1, {Gun, Screen}, {25000, 0, 0});
    target->capability_[CapSenses] = 0; // only one side looks
    for (int tick = 0; tick < 5; ++tick)
        scene->DetectionTick();
    EXPECT_FALSE(target->detectedBy[0]);
    EXPECT_EQ(events.Count("Detected"), 0);

    // Closer in: detected, identified (IdentBase 2 x mystery 0.5 beats any roll) and
    // scanned (every device's chance is above 1).
    target->local._41 = 1000.0f;
    target->dirty = true;
    target->Update(0.0f);
    int ticks = 0;
    while (!target->scannedBy[0] && ticks < 200) {
        scene->DetectionTick();
        ++ticks;
    }
    ASSERT_TRUE(target->scannedBy[0]) << ticks;
    EXPECT_TRUE(target->detectedBy[0]);
    EXPECT_EQ(target->identifiedBy[0], 1);
    EXPECT_TRUE(target->ShipEntity()->knownTo[0]);
    for (TDevice* d = target->devices.first; d; d = d->nextDevice)
        EXPECT_EQ(int8_t(d->entity->knownTo[0]), 1) << d->GetName();
    EXPECT_EQ(events.Count("Detected"), 1);
    EXPECT_EQ(events.Race("Detected"), 0.0f);
    EXPECT_EQ(events.Count("Identified"), 1);
    EXPECT_EQ(events.Level("Identified"), 1.0f);
    EXPECT_EQ(events.Count("Scanned"), 1);
    EXPECT_FALSE(observer->detectedBy[1]);

    // Contact ends when the observer's sensors go dark: detection lapses on the next pass,
    // identification and device knowledge stay.
    observer->capability_[CapSenses] = 0;
    scene->DetectionTick();
    EXPECT_FALSE(target->detectedBy[0]);
    EXPECT_EQ(events.Count("Undetected"), 1);
    EXPECT_EQ(target->identifiedBy[0], 1);
    scene->DetectionTick();
    EXPECT_EQ(events.Count("Undetected"), 1);
    EXPECT_EQ(events.Count("Detected"), 1);
}

// The races that know every device of a ship: a glimpsed device is not known yet, a ship
// without devices is known to all, a device without an entity does not count.
TEST_F(Sensors, TheRacesThatKnowEveryDevice)
{
    TShip* bare = MakeShip(1, {}, {0, 0, 0});
    const uint64_t everyRace = (uint64_t(1) << 50) - 1;
    EXPECT_EQ(bare->DevicesKnownBy(), everyRace);

    TShip* ship = MakeShip(1, {Gun, Screen}, {0, 0, 0});
    TDevice* gun = Device(ship, Gun);
    TDevice* screen = Device(ship, Screen);
    struct Case {
        int8_t gun0, screen0, gun7, screen7;
        uint64_t expected; // of races 0 and 7
    } cases[] = {
        {1, 1, 1, 1, (1ull << 0) | (1ull << 7)},
        {1, 0, 1, 1, 1ull << 7},
        {-1, 1, 1, 1, 1ull << 7}, // glimpsed is not known
        {1, 1, 1, -1, 1ull << 0},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::memset(gun->entity->knownTo, 1, sizeof gun->entity->knownTo);
        std::memset(screen->entity->knownTo, 1, sizeof screen->entity->knownTo);
        gun->entity->knownTo[0] = uint8_t(c.gun0);
        screen->entity->knownTo[0] = uint8_t(c.screen0);
        gun->entity->knownTo[7] = uint8_t(c.gun7);
        screen->entity->knownTo[7] = uint8_t(c.screen7);
        const uint64_t known = ship->DevicesKnownBy();
        EXPECT_EQ(known & ((1ull << 0) | (1ull << 7)), c.expected) << int(c.gun0) << int(c.screen0);
        EXPECT_EQ(known | (1ull << 0) | (1ull << 7), everyRace); // the other races know all
    }
}

// Once scanned, a ship stays scanned; a device its observers forget (a script may) is
// scanned again on the following passes, the ship's other devices are not rolled for.
TEST_F(Sensors, AForgottenDeviceIsScannedAgain)
{
    MakeShip(0, {Scanner}, {0, 0, 0});
    TShip* target = MakeShip(1, {Gun, Screen}, {1000, 0, 0});
    target->capability_[CapSenses] = 0;
    for (int tick = 0; tick < 200 && !target->scannedBy[0]; ++tick)
        scene->DetectionTick();
    ASSERT_TRUE(target->scannedBy[0]);
    Device(target, Screen)->entity->knownTo[0] = 0;
    EXPECT_EQ(target->DevicesKnownBy() & 1u, 0u);
    int ticks = 0;
    while (int8_t(Device(target, Screen)->entity->knownTo[0]) != 1 && ticks < 200) {
        scene->DetectionTick();
        ++ticks;
        EXPECT_TRUE(target->scannedBy[0]);
        EXPECT_EQ(int8_t(Device(target, Gun)->entity->knownTo[0]), 1);
    }
    EXPECT_EQ(int8_t(Device(target, Screen)->entity->knownTo[0]), 1) << ticks;
    EXPECT_EQ(target->DevicesKnownBy() & 1u, 1u);
}

TEST_F(Sensors, ARaceIdentifiesAtMostOneShipPerTick)
{
    MakeShip(0, {Scanner}, {0, 0, 0});
    TShip* a = MakeShip(1, {}, {500, 0, 0});
    TShip* b = MakeShip(1, {}, {0, 500, 0});
    TShip* c = MakeShip(1, {}, {0, 0, 500});
    int identified[4] = {};
    for (int tick = 1; tick <= 3; ++tick) {
        scene->DetectionTick();
        identified[tick] = (a->identifiedBy[0] > 0) + (b->identifiedBy[0] > 0) + (c->identifiedBy[0] > 0);
        EXPECT_LE(identified[tick] - identified[tick - 1], 1) << tick;
    }
    EXPECT_EQ(identified[1], 1); // the identification itself always succeeds here
    EXPECT_EQ(identified[3], 3);
}

TEST_F(Sensors, AMisidentifiedShipReportsLevelMinusOneAndCanBeIdentifiedAgain)
{
    EventCounter events{"Identified"};
    MakeShip(0, {Scanner}, {0, 0, 0});
    TShip* target = MakeShip(1, {}, {500, 0, 0});
    target->capability_[CapSenses] = 0;
    target->misidentify = 1;
    scene->DetectionTick();
    EXPECT_EQ(target->identifiedBy[0], -1);
    EXPECT_EQ(events.Count("Identified"), 1);
    EXPECT_EQ(events.Level("Identified"), -1.0f);
    EXPECT_FALSE(target->ShipEntity()->knownTo[0]);
    target->misidentify = 0;
    scene->DetectionTick();
    EXPECT_EQ(target->identifiedBy[0], 1);
    EXPECT_EQ(events.Count("Identified"), 2);
    EXPECT_EQ(events.Level("Identified"), 1.0f);
}

TEST_F(Sensors, StealthDecidesForEveryRaceAtTheLimits)
{
    TShip* ship = MakeShip(1, {Screen}, {0, 0, 0});
    struct Case {
        float detected;  // the shield's Detected factor: stealth = 1 x it
        bool active;
        int expect;      // -1: unchanged from the start value
    };
    const Case cases[] = {{0.2f, true, 1}, {0.1f, true, 1}, {5.0f, true, 0}, {1.0f, true, -1}};
    for (const Case& c : cases) {
        universe->deviceTypes[Screen].Detected = c.detected;
        Device(ship, Screen)->SetActive(c.active);
        ship->detectedBy[0] = 1;
        ship->stealth = c.detected; // stealth = class DetectBase 1 x Detected: no rise since the last tick
        ship->ResetSensors();
        EXPECT_FLOAT_EQ(ship->stealth, c.detected);
        if (c.expect >= 0)
            EXPECT_EQ(ship->detectedBy[0], c.expect) << c.detected;
        else
            EXPECT_EQ(ship->detectedBy[0], 1) << c.detected;
    }
    // A sudden rise of stealth by UndetectDelta hides the ship.
    universe->deviceTypes[Screen].Detected = 2.0f;
    ship->detectedBy[0] = 1;
    ship->stealth = 0.9f;
    ship->ResetSensors();
    EXPECT_EQ(ship->detectedBy[0], 0);
    // A frozen race keeps what it had.
    ship->frozenFor[0] = 1;
    universe->deviceTypes[Screen].Detected = 0.1f;
    ship->ResetSensors();
    EXPECT_EQ(ship->detectedBy[0], 0);
}

TEST_F(Sensors, BlindingDimsTheSensorsAndWearsOff)
{
    TShip* ship = MakeShip(0, {Scanner});
    ship->Blind(0.6f); // 3 x the Blind values 5
    EXPECT_FLOAT_EQ(ship->blindness[0], 3.0f);
    ship->Blind(0.2f); // never lowers it
    EXPECT_FLOAT_EQ(ship->blindness[0], 3.0f);
    // Each tick the level drops by Period 1: factor 1 - level / (BlindDecay 3 x 5).
    const float expected[] = {1.0f - 2.0f / 15.0f, 1.0f - 1.0f / 15.0f, 1.0f, 1.0f};
    for (float f : expected) {
        ship->ResetSensors();
        EXPECT_FLOAT_EQ(ship->detector, f);
        EXPECT_FLOAT_EQ(ship->identFactor, f);
        EXPECT_FLOAT_EQ(ship->scanner, f);
    }
}

TEST_F(Sensors, CombatFactorsByRangeClass)
{
    universe->races[0].tactics.Target = 2.0f;
    universe->races[0].tactics.Attack = 0.5f;
    universe->scanning.BaseRangeTarget = 1.0f;
    UDeviceType& scanner = universe->deviceTypes[Scanner];
    for (int k = 1; k <= 5; ++k) {
        scanner.RangeAttack[k] = 1.0f + 0.1f * float(k);
        scanner.RangeTarget[k] = 2.0f;
    }
    universe->deviceTypes[Gun].RangeTarget[3] = 0.25f;
    TShip* ship = MakeShip(0, {Scanner, Gun});
    Device(ship, Gun)->SetActive(true);
    ship->energy.readiness = 0.8f;
    ship->UpdateCombatFactors();
    for (int k = 1; k <= 5; ++k) {
        // attack = readiness x c3 x Attack x class RangeAttack x the scanner's RangeAttack.
        EXPECT_FLOAT_EQ(ship->attackFactor[k], 0.8f * 0.5f * (1.0f + 0.1f * float(k))) << k;
        // product = scanner 2 x gun (1, or 0.25 at class 3): above 1 the skill counts.
        const float product = k == 3 ? 0.5f : 2.0f;
        const float defence = product <= 1.0f ? 1.0f : 2.0f * product;
        EXPECT_FLOAT_EQ(ship->defenceFactor[k], defence) << k;
    }
    // A dark ship does not attack: stilled by a script, or docked.
    ship->visualAnimation = false;
    ship->UpdateAmbience();
    EXPECT_FALSE(ship->lightsOn);
    ship->UpdateCombatFactors();
    EXPECT_FLOAT_EQ(ship->attackFactor[2], 0.0f);
    EXPECT_FLOAT_EQ(ship->defenceFactor[2], 1.0f);
    ship->visualAnimation = true;
    ship->motionState = TShip::kDocked;
    ship->UpdateAmbience();
    EXPECT_FALSE(ship->lightsOn);
    ship->motionState = TShip::kFree;
    ship->UpdateAmbience();
    EXPECT_TRUE(ship->lightsOn);
}

} // namespace

namespace {

// Commandos docked at a ship's breach point, flown by a shot of a launcher gun.
class Boarding : public Sensors {
protected:
    // The boat holds a breach point of the ship made like the given one, as a boat that
    // reserved it and broke through does.
    TShip* Commando(TShip* at, int kind, int units, const TDockPoint* breach)
    {
        TShip* boat = MakeShip(0, {}, {0, 0, 0});
        boat->boatKind = kind;
        boat->carrier = at;
        TDockPoint* held = &at->dockPoints[at->dockPointCount++];
        *held = *breach;
        held->reservedBy = boat;
        boat->dockPoint = held;
        boat->motionState = TShip::kDocked;
        auto shot = std::make_unique<TShot>();
        shot->weapon = launcher;
        shot->carriedUnits = units;
        boat->boatShot = shot.get();
        scene->ShipsChanged(); // a craft came, as a launch tells the scene
        shots.push_back(std::move(shot));
        return boat;
    }
    void SetUp() override
    {
        Sensors::SetUp();
        universe->deviceTypes[Gun].RangeAttack[2] = 1.0f;
        universe->crew.CommandoPeriod = 2.0f;
        carrierShip = MakeShip(0, {Gun});
        launcher = Device<TWeapon>(carrierShip, Gun);
    }
    void TearDown() override
    {
        for (auto& s : shots)
            s->weapon = nullptr;
        for (TShip* s = scene->firstShip; s; s = s->nextShip) {
            s->boatShot = nullptr;
            s->carrier = nullptr;
            s->dockPoint = nullptr;
            s->motionState = TShip::kFree;
        }
        Sensors::TearDown();
    }
    TShip* carrierShip = nullptr;
    TWeapon* launcher = nullptr;
    std::vector<std::unique_ptr<TShot>> shots;
};

// Taken, the ship is the boarders' race's from then on (the universe's ship too, which the
// battle leaves behind), and the race AIs know her anew as theirs; her old owners still know
// her inside out.
TEST_F(Boarding, AnUndermannedShipIsCapturedInTheFirstCycleAndIsTheBoardersFromThen)
{
    TShip* victim = MakeShip(1, {Gun});
    const int slot = scene->FreeSlot();
    ASSERT_NE(slot, 0);
    victim->sceneSlot = slot;
    scene->slotUsed[slot] = 1;
    scene->slotShips[slot] = victim;
    ASSERT_TRUE(victim->EnterAI());
    TDockPoint breach;
    breach.kind = 0;
    Commando(victim, 4, 5, &breach);
    victim->energy.readiness = 0.1f; // below MinimalCrew 0.15
    victim->UpdateBoarding(2.0f); // the first cycle after its start: CommandoPeriod 2 s
    EXPECT_EQ(victim->ObjectTypeOf(), TShip::kCaptured);
    EXPECT_FLOAT_EQ(victim->boardingStrength, 5.0f);
    EXPECT_EQ(victim->RaceIndex(), 0) << "the ship stayed her old race's";
    EXPECT_EQ(victim->entity->race, universe->RaceRecord(0));
    EXPECT_TRUE(scene->raceAIs[0]->HasShip(victim));
    EXPECT_EQ(victim->detectedBy[1], 1);
    EXPECT_EQ(victim->identifiedBy[1], 1);
    for (TDevice* d = victim->devices.first; d; d = d->nextDevice)
        EXPECT_EQ(d->entity->knownTo[1], 1);
    EXPECT_FALSE(victim->BoardedByEnemy()) << "her new owners' boarders fight on aboard her";
}

TEST_F(Boarding, AnUndermannedCrewWaitsForTheBoardersInsteadOfAbandoningShip)
{
    // Without boarders aboard, a crew below MinimalCrew abandons ship: a wreck.
    TShip* alone = MakeShip(1, {});
    alone->energy.crewHealth = 0.0f;
    alone->UpdateCrew();
    EXPECT_TRUE(alone->abandoned);
    EXPECT_EQ(alone->ObjectTypeOf(), TShip::kWreck);

    // With commandos of another race at a breach, the crew stays and the boarders take the
    // ship in their first cycle.
    TShip* victim = MakeShip(1, {});
    TDockPoint breach;
    breach.kind = 0;
    Commando(victim, 4, 5, &breach);
    EXPECT_TRUE(victim->BoardedByEnemy());
    victim->energy.crewHealth = 0.0f;
    victim->UpdateCrew();
    EXPECT_LT(victim->energy.readiness, universe->crew.MinimalCrew);
    EXPECT_FALSE(victim->abandoned);
    EXPECT_EQ(victim->ObjectTypeOf(), TShip::kShip);
    victim->UpdateBoarding(2.0f);
    EXPECT_EQ(victim->ObjectTypeOf(), TShip::kCaptured);

    // Commandos of the ship's own race are no boarders.
    TShip* own = MakeShip(0, {});
    TDockPoint ownBreach;
    ownBreach.kind = 0;
    Commando(own, 4, 5, &ownBreach);
    EXPECT_FALSE(own->BoardedByEnemy());
    own->energy.crewHealth = 0.0f;
    own->UpdateCrew();
    EXPECT_TRUE(own->abandoned);
}

TEST_F(Boarding, AFightWearsBothSidesDownEachCycle)
{
    universe->shipClasses[1].Security = 100.0f;
    universe->races[1].tactics.Security = 1.0f;
    TShip* victim = MakeShip(1, {});
    victim->energy.readiness = 1.0f;
    TDockPoint breach;
    breach.kind = 0;
    TShip* boat = Commando(victim, 4, 100, &breach);
    TDockPoint dock; // a boat at an ordinary dock does not board
    dock.kind = 1;
    Commando(victim, 4, 50, &dock);
    victim->UpdateBoarding(2.0f); // the first cycle after its start
    EXPECT_EQ(victim->ObjectTypeOf(), TShip::kShip);
    // attack = (1 + roll) x 100 between 100 and 200; defence 100: the boarders lose
    // 0.01 x defence / attack of their strength, the crew 0.01 x attack / defence.
    EXPECT_LT(victim->energy.crewHealth, 0.99f);
    EXPECT_GE(victim->energy.crewHealth, 0.98f);
    EXPECT_EQ(boat->boatShot->carriedUnits, 100); // rounded: the loss is tiny
    const float health = victim->energy.crewHealth;
    victim->UpdateBoarding(1.0f); // the next cycle comes after CommandoPeriod 2 s
    EXPECT_FLOAT_EQ(victim->energy.crewHealth, health);
    victim->UpdateBoarding(1.0f);
    EXPECT_LT(victim->energy.crewHealth, health);
}

TEST_F(Boarding, SaboteursAndRaidersWorkFromTheBreach)
{
    TShip* victim = MakeShip(1, {});
    TDockPoint breach;
    breach.kind = 0;
    Commando(victim, 8, 10, &breach); // sabotage: level 10 x 0.2
    Commando(victim, 9, 20, &breach); // raiders: health x (1 - 20 x 0.0001)
    victim->UpdateDockedCommandos();
    EXPECT_FLOAT_EQ(victim->sabotageLevel, 2.0f);
    EXPECT_FLOAT_EQ(victim->energy.crewHealth, 0.998f);
}

} // namespace

// A multi-part object (a station of attached parts) on the line between an observer and a
// ship hides the ship: it is not detected while it stands behind, and a ship detected before
// loses its detection on the next pass. Beside the line or beyond the ship it hides nothing.
TEST_F(Sensors, AMultiPartObjectOnTheLineHidesTheShipBehindIt)
{
    TShip* observer = MakeShip(0, {Scanner}, {0, 0, 0});
    TShip* target = MakeShip(1, {Gun, Screen}, {4000, 0, 0});
    target->capability_[CapSenses] = 0;
    TShip* station = MakeShip(0, {Screen}, {2000, 0, 0});
    station->SetObjectType(0); // solid: it carries its collision volume
    station->capability_[CapSenses] = 0;
    station->attachedParts = true;
    ASSERT_NE(station->collider, nullptr);
    const auto placeStation = [&](PVector3 at) {
        station->Place(at, ZeroVector);
        station->Update(0.0f);
    };
    struct Case {
        const char* what;
        PVector3 at;
        bool detected;
    } cases[] = {
        {"between them", {2000, 0, 0}, false},
        {"beside the line", {2000, 3000, 0}, true},
        {"between them again: lost on the next pass", {2000, 0, 0}, false},
        {"beyond the ship", {8000, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        placeStation(c.at);
        for (int tick = 0; tick < 3; ++tick)
            scene->DetectionTick();
        EXPECT_EQ(target->detectedBy[0] != 0, c.detected);
    }
    // Without its parts the same ship in the way hides nothing.
    placeStation({2000, 0, 0});
    station->attachedParts = false;
    scene->DetectionTick();
    EXPECT_TRUE(target->detectedBy[0]);
    (void)observer;
}
