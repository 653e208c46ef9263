// Ships and their devices over the turns: repair sites, the yearly repairs and refills,
// upgrades waiting for a repair site, gradual repairs, crew and combat values, what ships
// answer, founding a colony from a colony ship, and the AI units counting their ships.

#include "TurnFixture.h"

#include "platform/PRandom.h"
#include "strategy/EntityFactory.h"
#include "strategy/UCelestial.h"
#include "strategy/UDevice.h"
#include "strategy/UFleetLogic.h"
#include "strategy/UNpc.h"
#include "strategy/URaceLogic.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UWork.h"

namespace {

class Ships : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    static UDevice* DeviceOfType(UShip* ship, int type)
    {
        for (UDevice* d : ship->slots)
            if (d && d->TypeIndex() == type)
                return d;
        return nullptr;
    }

    UShip* NewShip(int race, int cls, UEntity* where)
    {
        auto* ship = new UShip();
        ship->Init();
        ship->SetRace(race);
        ship->SetClass(cls);
        ship->SetParent(where, 0);
        return ship;
    }
};

TEST_F(Ships, ColoniesAndProducingShipsAreTheRepairSitesOfTheirRace)
{
    universe->TurnUpdate(1.0f); // the pre-turn pass runs even when the battle cuts the turn
    auto sites = [&](const char* system, int race) { return Find<USystem>(system)->repairSites[race]; };
    EXPECT_EQ(sites("Halvan", 0), 1); // the Halvar colony
    EXPECT_EQ(sites("Omsur", 2), 3);  // a Broker race's base, the Lathe Exchange, the Guild Barge
    EXPECT_EQ(sites("Lanterne", 2), 1);
    EXPECT_EQ(sites("Drossa", 1), 1); // the Gorrow hive; a Brute race has no base
    EXPECT_EQ(sites("Umbrel", 1), 0);
    EXPECT_EQ(sites("Cinderfall", 0), 0);
    // Counted anew every turn.
    Find("Guild Reserve")->SetParent(Find("Wick"), 0);
    universe->TurnUpdate(1.0f);
    EXPECT_EQ(sites("Omsur", 2), 2);
    EXPECT_EQ(sites("Lanterne", 2), 2);
}

TEST_F(Ships, TheYearlyUpkeepRepairsRefillsAndAges)
{
    ASSERT_FALSE(Turn());
    auto* warden = Find<UShip>("Warden");     // at Halvar, a repair site of the player
    auto* harrier = Find<UShip>("Harrier");   // at Ashmere, none
    UDeviceType& pulse = universe->deviceTypes[1];
    pulse.End.a = 5; // a weapon that spends its load
    pulse.CountDec = 3;
    pulse.GroupFire = 2;
    for (UShip* ship : {warden, harrier}) {
        ship->HPrecent = 100.0f;
        DeviceOfType(ship, 1)->HPrecent = 30.0f;
        DeviceOfType(ship, 1)->Count = 1;
        DeviceOfType(ship, 3)->HPrecent = 100.0f; // the shield's full hit points: broken
    }
    float age = warden->Age;
    ASSERT_TRUE(Turn());
    EXPECT_FLOAT_EQ(warden->HPrecent, 0.0f);
    EXPECT_FLOAT_EQ(DeviceOfType(warden, 1)->HPrecent, 0.0f);
    EXPECT_EQ(DeviceOfType(warden, 1)->Count, 6);
    EXPECT_FLOAT_EQ(DeviceOfType(warden, 3)->HPrecent, 0.0f);
    EXPECT_FLOAT_EQ(warden->Age, age + 1.0f);
    // Away from a repair site: the hull waits, a damaged device is mended, a broken one not.
    EXPECT_FLOAT_EQ(harrier->HPrecent, 100.0f);
    EXPECT_FLOAT_EQ(DeviceOfType(harrier, 1)->HPrecent, 0.0f);
    EXPECT_EQ(DeviceOfType(harrier, 1)->Count, 1);
    EXPECT_FLOAT_EQ(DeviceOfType(harrier, 3)->HPrecent, 100.0f);
    EXPECT_FALSE(harrier->RepairAtSystem());
    // Outside behaviour 0 nothing happens.
    harrier->Behaviour = 2;
    float harrierAge = harrier->Age;
    harrier->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(harrier->Age, harrierAge);
}

TEST_F(Ships, UpgradesWaitForARepairSiteAndTakeTheLastResearchedType)
{
    ASSERT_FALSE(Turn());
    auto* harrier = Find<UShip>("Harrier");
    auto* warden = Find<UShip>("Warden");
    // The Focused Lance (20) follows the Pulse Laser (1); researched, it is fitted.
    universe->deviceTypes[20].Progress = 100.0f;
    EXPECT_FALSE(harrier->InstallDevice(&universe->deviceTypes[20], false));
    EXPECT_TRUE(harrier->upgradePending);
    warden->upgradePending = 1;
    ASSERT_TRUE(Turn());
    EXPECT_EQ(DeviceOfType(warden, 1), nullptr);
    EXPECT_NE(DeviceOfType(warden, 20), nullptr);
    EXPECT_FALSE(warden->upgradePending);
    EXPECT_NE(DeviceOfType(harrier, 1), nullptr); // still waiting at Ashmere
    EXPECT_TRUE(harrier->upgradePending);
    // A chain with a gap: the last researched type counts, not the first unresearched.
    universe->deviceTypes[20].Upgrade = 21;
    universe->deviceTypes[20].Progress = 50.0f;
    universe->deviceTypes[21].Progress = 100.0f;
    harrier->UpgradeDevices();
    EXPECT_EQ(DeviceOfType(harrier, 1), nullptr);
    EXPECT_NE(DeviceOfType(harrier, 21), nullptr);
}

TEST_F(Ships, AGradualRepairTakesARandomShareOfTheHull)
{
    auto* stillwater = Find<UShip>("Stillwater"); // hit points 1300
    auto* halvan = Find<USystem>("Halvan");
    halvan->repairSites[0] = 1;
    PSrand(7);
    for (int i = 0; i < 50; ++i) {
        stillwater->HPrecent = 1000.0f;
        EXPECT_FALSE(stillwater->Repair(halvan));
        EXPECT_LE(stillwater->HPrecent, 1000.0f - 130.0f);
        EXPECT_GE(stillwater->HPrecent, 1000.0f - 325.0f);
        stillwater->HPrecent = 1000.0f;
        stillwater->Repair(nullptr);
        EXPECT_GE(stillwater->HPrecent, 1000.0f - 130.0f);
    }
    stillwater->HPrecent = 10.0f;
    EXPECT_TRUE(stillwater->Repair(halvan));
    EXPECT_FLOAT_EQ(stillwater->HPrecent, 0.0f);
    // A broken device keeps the repair unfinished.
    DeviceOfType(stillwater, 2)->HPrecent = 500.0f;
    EXPECT_FALSE(stillwater->Repair(nullptr));
    EXPECT_TRUE(stillwater->Repair(halvan));
}

TEST_F(Ships, CrewAndCombatValues)
{
    auto* dawnward = Find<UShip>("Dawnward"); // hit points 1800; Corin Halloway aboard
    struct Case {
        float damage; // share of the hull's hit points
        float crew;
    };
    const Case cases[] = {{0.0f, 1.0f}, {0.45f, 1.0f - 0.9f * 0.125f}, {0.9f, 0.1f}, {1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        dawnward->HPrecent = 1800.0f * c.damage;
        EXPECT_NEAR(dawnward->GetCrewFactor(), c.crew, 1e-5f);
    }
    dawnward->HPrecent = 0.0f;
    // Charisma 1.3 of the captain, experience 110 percent.
    EXPECT_NEAR(dawnward->GetCombatValue(), (1.3f + 1.0f) * 1.1f, 1e-5f);
    Find("Corin Halloway")->SetParent(Find("Halvar Colony"), 0);
    EXPECT_NEAR(dawnward->GetCombatValue(), 1.1f, 1e-5f);
    // Without a crew the class still fights; outside behaviour 0 or without a race: nothing.
    dawnward->SetClass(20);
    EXPECT_EQ(dawnward->GetCrewFactor(), 0.0f);
    EXPECT_EQ(dawnward->Behaviour, 3);
    EXPECT_EQ(dawnward->GetCombatValue(), 0.0f);
    dawnward->Behaviour = 0;
    EXPECT_EQ(dawnward->GetCombatValue(), 1.0f);
    dawnward->SetRace(-1);
    EXPECT_EQ(dawnward->GetCombatValue(), 0.0f);
}

TEST_F(Ships, WhatShipsAnswer)
{
    auto ask = [](UEntity* e, int code) {
        EntityQuery q(code);
        e->HandleQuery(&q);
        return q.handled != 0;
    };
    EXPECT_TRUE(ask(Find("Harrier"), QUERY_MAY_JOIN_FLEET));
    EXPECT_TRUE(ask(Find("Seedbearer"), QUERY_MAY_JOIN_FLEET));
    EXPECT_FALSE(ask(Find("Dawnward"), QUERY_MAY_JOIN_FLEET));
    // Up to three characters aboard, in behaviour 0 or 1.
    auto* harrier = Find<UShip>("Harrier");
    EXPECT_TRUE(ask(harrier, QUERY_MAY_TAKE_NPC));
    for (const char* n : {"Corin Halloway", "Yusuf Aldane", "Idris Maelwyn"})
        Find(n)->SetParent(harrier, 0);
    EXPECT_FALSE(ask(harrier, QUERY_MAY_TAKE_NPC));
    EXPECT_TRUE(ask(Find("Dawnward"), QUERY_MAY_TAKE_NPC));
    Find<UShip>("Dawnward")->Behaviour = 1;
    EXPECT_TRUE(ask(Find("Dawnward"), QUERY_MAY_TAKE_NPC));
    Find<UShip>("Dawnward")->Behaviour = 2;
    EXPECT_FALSE(ask(Find("Dawnward"), QUERY_MAY_TAKE_NPC));

    EXPECT_EQ(Find<UShip>("Gristle")->GetLeadTarget(), Find("Halvar"));
    EXPECT_EQ(Find<UShip>("Warden")->GetLeadTarget(), Find("Warden"));

    // A new device goes to the free slot that allows the fewest groups.
    UShip* cruiser = NewShip(0, 3, Find("Halvar")); // slots 1-2 beams or cannons, 3-4 cannons
    UDevice* cannon = cruiser->AddDevice(2, 0);
    ASSERT_NE(cannon, nullptr);
    EXPECT_EQ(cannon->index, 3);
    EXPECT_EQ(cruiser->AddDevice(1, 0)->index, 1);
    EXPECT_EQ(cruiser->AddDevice(0, 0), nullptr);
}

TEST_F(Ships, AColonyShipFoundsAColony)
{
    auto* seed = Find<UColonyShip>("Seedbearer");
    CanMakeQuery ark(INV_CONSTRUCTION, 5);
    seed->HandleQuery(&ark);
    EXPECT_FALSE(ark.handled); // Halvar has its colony
    seed->SetParent(Find("Kiln"), 0);
    auto* kiln = Find<UCelestial>("Kiln");
    CanMakeQuery notFounding(INV_CONSTRUCTION, 1);
    seed->HandleQuery(&notFounding);
    EXPECT_FALSE(notFounding.handled);

    ASSERT_TRUE(kiln->StartColony(0));
    EXPECT_TRUE(seed->founding);
    auto* work = dynamic_cast<UWork*>(seed->FindOfKind(KIND_WORK));
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->base, universe->GetInventable(INV_CONSTRUCTION, 5));
    EXPECT_STREQ(work->name, "Kiln Colony");
    FoundColonyCommand twice(0);
    seed->HandleCommand(&twice);
    EXPECT_FALSE(twice.handled);
    // A second colony ship at Kiln finds the building under way.
    auto* other = new UColonyShip();
    other->Init();
    other->SetRace(0);
    other->SetParent(kiln, 0);
    CanMakeQuery busy(INV_CONSTRUCTION, 5);
    other->HandleQuery(&busy);
    EXPECT_FALSE(busy.handled);
    delete other;

    // Cancelled, then founded: the ship goes, its passengers live in the colony.
    EntityCommand cancel(CMD_CANCEL_PROJECT);
    seed->HandleCommand(&cancel);
    EXPECT_TRUE(cancel.handled);
    EXPECT_FALSE(seed->founding);
    EXPECT_EQ(seed->FindOfKind(KIND_WORK), nullptr);
    EntityCommand again(CMD_CANCEL_PROJECT);
    seed->HandleCommand(&again);
    EXPECT_FALSE(again.handled);
    UEntity* corin = Find("Corin Halloway");
    corin->SetParent(seed, 0);
    BuildCommand found(CMD_FOUND_COLONY_HERE);
    found.value = 0;
    std::strcpy(found.name, "Kiln Colony");
    seed->HandleCommand(&found);
    ASSERT_TRUE(found.handled);
    EXPECT_TRUE(seed->removed);
    ASSERT_NE(found.result, nullptr);
    EXPECT_EQ(found.result->Parent(), kiln);
    EXPECT_EQ(corin->Parent(), found.result);
}

TEST_F(Ships, AUnitCountsTheShipsThatJoinOrLeaveItsFleet)
{
    auto* reserve = Find<UFleet>("Guild Reserve");
    UStrategyUnit* unit = reserve->aiUnit; // linked both ways from the start
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->fleet, reserve);
    auto current = [&](int type) {
        for (const UStrategyEntry& e : unit->entries)
            if (e.shipType == type)
                return e.current;
        return -1;
    };
    ASSERT_EQ(current(13), 1);
    ASSERT_EQ(current(12), 1);
    UEntity* barge = nullptr;
    UEntity* trader = nullptr;
    for (UEntity* e = reserve->FirstChild(); e; e = e->Next()) {
        auto* ship = static_cast<UShip*>(e);
        (ship->shipType->id == 13 ? barge : trader) = e;
    }
    barge->SetParent(Find("Lathe"), 0);
    EXPECT_EQ(current(13), 0);
    barge->SetParent(Find("Spindle"), 0);
    EXPECT_EQ(current(13), 0); // never below 0
    barge->SetParent(reserve, 0);
    EXPECT_EQ(current(13), 1); // a producing ship registers
    trader->SetParent(Find("Lathe"), 0);
    EXPECT_EQ(current(12), 0);
    trader->SetParent(reserve, 0);
    EXPECT_EQ(current(12), 0); // only producing ships register
}

} // namespace

// A device's switch travels with its saved form either way: a support device (switched on by
// its type) that was switched off stays off when read back, and one that is on stays on; the
// form read back writes the same again.
TEST_F(Ships, ADevicesSwitchReadsBackAsItWasSaved)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        auto* device = new UDevice();
        device->Init();
        ASSERT_TRUE(device->SetType(5));
        ASSERT_EQ(device->deviceType->Category, 4);
        device->Active = on ? 1 : 0;
        const std::string saved = SaveText([&](DStream* stream) {
            std::string indent;
            device->Save(stream, indent, true, false);
        });
        delete device;
        DFilePtr file = OpenText("device.txt", saved);
        char word[64];
        ASSERT_TRUE(file->NextToken(word, sizeof word));
        std::unique_ptr<UEntity> copy(CreateEntity(file.get(), word));
        auto* read = dynamic_cast<UDevice*>(copy.get());
        ASSERT_NE(read, nullptr) << saved;
        EXPECT_EQ(read->Active != 0, on) << saved;
        const std::string again = SaveText([&](DStream* stream) {
            std::string indent;
            read->Save(stream, indent, true, false);
        });
        EXPECT_EQ(again, saved);
    }
}

// A ship of a ship type takes its behaviour from its class as it is read; one it took since
// (a raider turned into a wreck in a battle) is saved and read back as it was, and a ship that
// kept its class's behaviour saves no line for it.
TEST_F(Ships, AShipTypesWreckStaysAWreckWhenReadBack)
{
    for (const int behaviour : {2, 0}) {
        SCOPED_TRACE(behaviour);
        auto* ship = new UShip();
        ship->Init();
        ASSERT_TRUE(ship->SetShipType(10));
        ASSERT_EQ(ship->Behaviour, ship->shipClass->Behaviour);
        ship->Behaviour = behaviour;
        const std::string saved = SaveText([&](DStream* stream) {
            std::string indent;
            ship->Save(stream, indent, true, false);
        });
        delete ship;
        EXPECT_EQ(saved.find("Behaviour") != std::string::npos, behaviour != 0) << saved;
        DFilePtr file = OpenText("ship.txt", saved);
        char word[64];
        ASSERT_TRUE(file->NextToken(word, sizeof word));
        std::unique_ptr<UEntity> copy(CreateEntity(file.get(), word));
        auto* read = dynamic_cast<UShip*>(copy.get());
        ASSERT_NE(read, nullptr) << saved;
        EXPECT_EQ(read->Behaviour, behaviour);
        EXPECT_EQ(read->IsWreck(), behaviour == 2);
    }
}

// A ship's orientation written, read back and written again gives the same text, whatever the
// angles: also a zero of either sign and an angle too small for six decimals of a degree (a
// battle loaded back turns its ships' matrices into angles again, and such a hair's breadth
// from zero came back as zero, written without the minus it had before), and angles that no
// six-decimal text reads back exactly (about one float in two thousand between +-16 degrees).
TEST_F(Ships, AShipsOrientationReadBackWritesTheSameText)
{
    auto orientationLine = [&](UShip* ship) {
        const std::string saved = SaveText([&](DStream* stream) {
            std::string indent;
            ship->Save(stream, indent, true, false);
        });
        const size_t at = saved.find("Orientation");
        return at == std::string::npos ? saved : saved.substr(at, saved.find('\r', at) - at);
    };
    std::vector<float> angles = {-0.0f, 0.0f, -1e-9f, 1e-9f, -3e-8f, 2e-8f, -0.25932f, 3.1415926f, -3.1415926f,
                                 // no six-decimal text reads back as these: the nearest one's angle
                                 // has an exact text of its own, one step aside
                                 -0.279234886f, -0.279234171f, -0.279228061f};
    uint32_t bits = 12345u;
    for (int i = 0; i < 120; ++i) {
        bits = bits * 1664525u + 1013904223u;
        angles.push_back((static_cast<float>(bits >> 8) / 16777216.0f - 0.5f) * 6.2831853f);
    }
    int differing = 0;
    for (size_t i = 0; i < angles.size(); ++i) {
        auto* ship = new UShip();
        ship->Init();
        ASSERT_TRUE(ship->SetClass(2));
        for (int a = 0; a < 3; ++a)
            ship->Orientation[a] = angles[(i + size_t(a)) % angles.size()];
        const std::string first = orientationLine(ship);
        delete ship;
        std::string block = "SHIP\r\nClass 2\r\n" + first + "\r\nEND\r\n";
        DFilePtr file = OpenText("ship.txt", block);
        char word[64];
        ASSERT_TRUE(file->NextToken(word, sizeof word));
        std::unique_ptr<UEntity> copy(CreateEntity(file.get(), word));
        ASSERT_NE(copy, nullptr) << block;
        const std::string second = orientationLine(static_cast<UShip*>(copy.get()));
        if (second != first && ++differing <= 3)
            ADD_FAILURE() << first << " written again as " << second;
    }
    EXPECT_EQ(differing, 0);
}

