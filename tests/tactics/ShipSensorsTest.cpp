// What races know of each other's ships: detection by the roll of detector against stealth
// and distance, identification (one ship per race and tick), scanning device by device, the
// events of every change, losing contact, blinding, and the combat factors by range class.

#include "EventCounter.h"
#include "ShipSystemsFixture.h"

#include "ai/RaceAI.h"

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
    // A dark ship does not attack.
    ship->visualAnimation = false;
    ship->UpdateCombatFactors();
    EXPECT_FLOAT_EQ(ship->attackFactor[2], 0.0f);
    EXPECT_FLOAT_EQ(ship->defenceFactor[2], 1.0f);
}

} // namespace
