// Ship devices: damage states from the entity's hit points, the device alerts, switching
// (plain devices, shields, engines, jump engines), script attributes, repair shares, the
// ionizer field and the save image.

#include "ShipSystemsFixture.h"

#include "script/ScriptObject.h"
#include "support/RenderSpace.h"
#include "support/BattleFiles.h"
#include "support/SceneFiles.h"

#include <cstring>

namespace {

using Devices = ShipSystems;

TEST_F(Devices, DamageStatesFollowTheEntitysHitPointsOnSceneTicks)
{
    TShip* ship = MakeShip(0, {Gun, Scanner});
    TDevice* gun = Device(ship, Gun);
    struct Case {
        float ratio;
        int state;
        bool destroyedFlag;
    };
    // LightDamage 0.3, SeriousDamage 0.7: the thresholds themselves belong to the next state.
    const Case cases[] = {{0.0f, 0, false}, {0.299f, 0, false}, {0.3f, 1, false}, {0.69f, 1, false},
                          {0.7f, 2, false}, {0.999f, 2, false}, {1.0f, 3, true}};
    for (const Case& c : cases) {
        ship->deviceDestroyed = false;
        gun->entity->HPrecent = c.ratio * 100.0f;
        gun->Update(0.5f); // not a scene tick: nothing moves
        Tick(ship);
        EXPECT_EQ(gun->damageState, c.state) << c.ratio;
        EXPECT_EQ(ship->deviceDestroyed, c.destroyedFlag) << c.ratio;
        EXPECT_FLOAT_EQ(gun->damageRatio, c.ratio);
    }
}

TEST_F(Devices, FocusMarksSurviveLightDamageAndAreClearedOnceAtSeriousDamage)
{
    TShip* ship = MakeShip(0, {Gun});
    TDevice* gun = Device(ship, Gun);
    gun->focus[1] = 1;
    gun->entity->HPrecent = 40.0f;
    Tick(ship);
    EXPECT_EQ(gun->focus[1], 1);
    gun->entity->HPrecent = 80.0f;
    Tick(ship);
    EXPECT_EQ(gun->focus[1], 0);
    gun->focus[1] = 1; // marked again while seriously damaged: stays
    Tick(ship);
    EXPECT_EQ(gun->focus[1], 1);
}

TEST_F(Devices, ADamagedActiveDeviceSwitchesOffAndRaisesItsKindsAlerts)
{
    TShip* ship = MakeShip(0, {Gun, Screen, Drive});
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
        d->SetActive(true);
    ship->CheckDevices();
    ASSERT_TRUE(ship->workingDevices[DeviceWeapon]);
    // While another device of the kind still works: the "active one lost" alerts 13, 12, 11.
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
        d->entity->HPrecent = 50.0f;
    Tick(ship);
    EXPECT_EQ(ship->alerts.level[13], 2);
    EXPECT_EQ(ship->alerts.level[12], 2);
    EXPECT_EQ(ship->alerts.level[11], 2);
    EXPECT_TRUE(scene->devicesChanged);
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
        EXPECT_FALSE(d->Active()) << d->GetName();
    // The next device check finds none working: alerts 7, 8, 10 on the next tick.
    ship->CheckDevices();
    Tick(ship);
    EXPECT_EQ(ship->alerts.level[7], 2);
    EXPECT_EQ(ship->alerts.level[8], 2);
    EXPECT_EQ(ship->alerts.level[10], 2);
    // Repaired: the device check clears them again.
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
        d->entity->HPrecent = 0.0f;
    Tick(ship);
    ship->CheckDevices();
    EXPECT_EQ(ship->alerts.level[7], 0);
    EXPECT_EQ(ship->alerts.level[8], 0);
    EXPECT_EQ(ship->alerts.level[10], 0);
}

TEST_F(Devices, SwitchingOnIsRefusedOnAWreckAndForADamagedDevice)
{
    TShip* ship = MakeShip(0, {Scanner, Screen, Drive});
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
        d->SetActive(false);
        ship->damageStage = 2;
        d->SetActive(true);
        EXPECT_FALSE(d->Active()) << d->GetName();
        ship->damageStage = 1;
        d->damageState = 1;
        d->SetActive(true);
        EXPECT_FALSE(d->Active()) << d->GetName();
        d->damageState = 0;
        d->SetActive(true);
        EXPECT_TRUE(d->Active()) << d->GetName();
        d->SetActive(false);
        EXPECT_FALSE(d->Active()) << d->GetName();
    }
}

TEST_F(Devices, ASecondEngineTakesOverAndTheFirstBecomesThePreviousEngine)
{
    TShip* ship = MakeShip(0, {Drive, Drive2});
    TDevice* first = Device(ship, Drive);
    TDevice* second = Device(ship, Drive2);
    first->SetActive(true);
    EXPECT_EQ(ship->activeEngine, first);
    EXPECT_FLOAT_EQ(ship->energy.level, 0.5f); // Crisis 0.5, Emergency 0
    ship->alerts.Set(11, 2, 0);
    second->SetActive(true);
    EXPECT_EQ(ship->activeEngine, second);
    EXPECT_EQ(ship->previousEngine, first);
    EXPECT_FALSE(first->Active());
    EXPECT_TRUE(second->Active());
    EXPECT_EQ(ship->alerts.level[11], 0);
    second->SetActive(false);
    EXPECT_EQ(ship->activeEngine, nullptr);
    EXPECT_EQ(ship->previousEngine, second);
    // Without capability (7) no engine comes on.
    ship->capability_[CapJump] = 0;
    first->SetActive(true);
    EXPECT_FALSE(first->Active());
}

TEST_F(Devices, AJumpEngineThatCannotJumpChangesNothing)
{
    TShip* ship = MakeShip(0, {JumpDrive, Drive});
    TDevice* jump = Device(ship, JumpDrive);
    TDevice* drive = Device(ship, Drive);
    drive->SetActive(true);
    const float level = ship->energy.level;
    jump->SetActive(true); // standing still: nowhere to jump to
    EXPECT_FALSE(jump->Active());
    EXPECT_EQ(ship->activeEngine, drive);
    EXPECT_FALSE(ship->jumpRequested);
    EXPECT_FLOAT_EQ(ship->energy.level, level);
    // Moving, with the energy, it charges the jump but never becomes the drive.
    ship->positionMover.Reset({0, 0, 0}, {0, 0, 30}, {0, 0, 0});
    ship->energy.systems[TShipEnergy::Engines].stored = 5.0f;
    jump->SetActive(true);
    EXPECT_FALSE(ship->jumpRequested); // served at once: the short jump
    EXPECT_FALSE(jump->Active());
    EXPECT_EQ(ship->activeEngine, drive);
    EXPECT_FLOAT_EQ(ship->energy.systems[TShipEnergy::Engines].drain, 5.0f);
}

TEST_F(Devices, AShieldSwitchMarksTheShieldsChanged)
{
    TShip* ship = MakeShip(0, {Screen});
    TDevice* shield = Device(ship, Screen);
    ship->energy.shieldsChanged = false;
    shield->SetActive(false); // already off: nothing
    EXPECT_FALSE(ship->energy.shieldsChanged);
    shield->SetActive(true);
    EXPECT_TRUE(shield->Active());
    EXPECT_TRUE(ship->energy.shieldsChanged);
}

TEST_F(Devices, ScriptAttributes)
{
    TShip* ship = MakeShip(0, {Scanner, Screen, Drive});
    TDevice* scanner = Device(ship, Scanner);
    TDevice* shield = Device(ship, Screen);
    TDevice* drive = Device(ship, Drive);
    struct Case {
        TDevice* device;
        const char* name;
        float value;
    };
    const Case cases[] = {
        {scanner, "device", 1},     {scanner, "support", 1},   {scanner, "devtype", Scanner},
        {scanner, "active", 1},     {scanner, "devgroup", 3},  {scanner, "working", 1},
        {scanner, "scanner", 1},    {scanner, "ecm", 0},       {scanner, "destroyed", 0},
        {shield, "shield", 1},      {shield, "energy", 1},     {shield, "particle", 0},
        {shield, "support", 0},     {drive, "engine", 1},      {drive, "main", 1},
        {drive, "stealth", 0},      {scanner, "owner", ship->GetIdValue()},
    };
    for (const Case& c : cases) {
        float v = -1.0f;
        EXPECT_TRUE(c.device->GetVar(&v, c.name)) << c.name;
        if (std::string(c.name) == "owner")
            EXPECT_EQ(FloatToId(v), ship->GetId());
        else
            EXPECT_EQ(v, c.value) << c.device->GetName() << " " << c.name;
    }
    float v = 0.0f;
    EXPECT_FALSE(scanner->GetVar(&v, "engine"));
    EXPECT_FALSE(drive->GetVar(&v, "shield"));

    // "damage" is a percentage of HPmax, clamped.
    scanner->SetVar("damage", 150.0f);
    EXPECT_FLOAT_EQ(scanner->entity->HPrecent, 50.0f);
    scanner->SetVar("damage", -5.0f);
    EXPECT_FLOAT_EQ(scanner->entity->HPrecent, 0.0f);
    scanner->SetVar("damage", 40.0f);
    Tick(ship);
    EXPECT_TRUE(scanner->GetVar(&v, "damage"));
    EXPECT_FLOAT_EQ(v, 40.0f);
    EXPECT_TRUE(scanner->GetVar(&v, "working"));
    EXPECT_EQ(v, 0.0f);
    scanner->SetVar("active", 0.0f);
    EXPECT_FALSE(scanner->Active());
}

TEST_F(Devices, RepairSharesGoToMarkedDevicesOrToTheMostDamagedOne)
{
    TShip* ship = MakeShip(0, {Gun, Screen, Drive});
    TDevice* gun = Device(ship, Gun);
    TDevice* shield = Device(ship, Screen);
    TDevice* drive = Device(ship, Drive);
    ship->energy.readiness = 1.0f; // repair per tick: 1.0 x HPmax 100 x Repair 0.01 = 1 point
    gun->entity->HPrecent = 20.0f;
    shield->entity->HPrecent = 20.0f;
    drive->entity->HPrecent = 90.0f; // state 2: never repaired
    Tick(ship);
    gun->repairMark = shield->repairMark = drive->repairMark = true;
    ship->CheckDevices();
    EXPECT_FLOAT_EQ(gun->entity->HPrecent, 19.5f);
    EXPECT_FLOAT_EQ(shield->entity->HPrecent, 19.5f);
    EXPECT_FLOAT_EQ(drive->entity->HPrecent, 90.0f);
    // Without marks the most damaged device below state 2 gets the whole share; the first of
    // equals wins.
    gun->repairMark = shield->repairMark = drive->repairMark = false;
    Tick(ship);
    ship->CheckDevices();
    EXPECT_FLOAT_EQ(gun->entity->HPrecent, 18.5f);
    EXPECT_FLOAT_EQ(shield->entity->HPrecent, 19.5f);
    EXPECT_FLOAT_EQ(drive->entity->HPrecent, 90.0f);
    // A repair never goes below no damage.
    gun->entity->HPrecent = 0.25f;
    shield->entity->HPrecent = 0.0f;
    Tick(ship);
    ship->CheckDevices();
    EXPECT_FLOAT_EQ(gun->entity->HPrecent, 0.0f);
}

TEST_F(Devices, AnActiveIonizerChargesShipsOfOtherRacesByRangeClass)
{
    TShip* own = MakeShip(0, {Ionizer});
    TShip* near = MakeShip(1, {});
    TShip* far = MakeShip(1, {});
    TShip* friendly = MakeShip(0, {});
    TShip* ships[] = {own, near, far, friendly};
    for (int i = 0; i < 4; ++i) {
        ships[i]->sceneSlot = i + 1;
        scene->slotShips[i + 1] = ships[i];
    }
    scene->rangeClasses[1][2] = 2;
    scene->rangeClasses[1][3] = 3;
    scene->rangeClasses[1][4] = 2;
    TDevice* ionizer = Device(own, Ionizer);
    ASSERT_TRUE(ionizer->ionizer);
    ASSERT_TRUE(ionizer->Active()); // support devices come switched on
    Tick(own);
    Tick(own);
    EXPECT_FLOAT_EQ(near->ionization, 0.02f);
    EXPECT_FLOAT_EQ(far->ionization, 0.004f);
    EXPECT_FLOAT_EQ(friendly->ionization, 0.0f);
}

TEST_F(Devices, CreationRefusesAnotherShipsDeviceAndSwitchesActiveEntitiesOnTheirOwnWay)
{
    TShip* a = MakeShip(0, {Gun});
    TShip* b = MakeShip(0, {});
    UDevice* foreign = a->ShipEntity()->slots[1];
    EXPECT_EQ(b->CreateDevice(foreign), nullptr);
    EXPECT_EQ(b->devices.count, 0);

    // A switched-on engine entity comes out switched on and as the ship's drive.
    auto* e = b->ShipEntity();
    auto* d = new UDevice();
    d->Init();
    ASSERT_TRUE(d->SetType(Drive));
    ASSERT_TRUE(d->SetParent(e, 3));
    d->Active = 1;
    TDevice* drive = b->CreateDevice(d);
    ASSERT_NE(drive, nullptr);
    EXPECT_NE(dynamic_cast<TEngine*>(drive), nullptr);
    EXPECT_EQ(drive->typeCode, NodeEngine);
    EXPECT_TRUE(drive->Active());
    EXPECT_EQ(b->activeEngine, drive);
    EXPECT_EQ(drive->mountSlot, 3);
    EXPECT_EQ(b->devices.count, 1);
}

TEST_F(Devices, TheSaveImageKeepsTheDevicesStateAndNeedsItsShip)
{
    rendertest::NullSpace ns;
    ASSERT_TRUE(ns.Open());
    battletest::BattleFiles files;
    ASSERT_TRUE(scene->DScene::Init(nullptr, ns.space.get(), false));
    TShip* ship = MakeShip(0, {Screen, Gun});
    // The battle's place, which the scene's section names (any entity of the test serves).
    scene->location = ship->entity;
    auto* shield = Device<TShield>(ship, Screen);
    shield->focus[4] = 1;
    shield->repairMark = true;
    shield->cloakFade = 0.25f;
    shield->entity->HPrecent = 45.0f;
    Tick(ship);
    const scenetest::Bytes bytes = files.Save(*scene);
    {
        TScene loaded;
        ASSERT_TRUE(files.Load(loaded, bytes, ns.space.get()));
        TShield* copy = nullptr;
        for (DNode* n = loaded.nodes.first; n; n = n->next)
            if (auto* s = dynamic_cast<TShield*>(n))
                copy = s;
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->ship, nullptr);
        EXPECT_EQ(copy->ship->parent, nullptr);
        EXPECT_EQ(static_cast<DNode*>(copy->ship), copy->parent);
        EXPECT_EQ(copy->entity, shield->entity);
        EXPECT_EQ(copy->kind, DeviceShield);
        EXPECT_EQ(copy->mountSlot, 1);
        EXPECT_EQ(copy->focus[4], 1);
        EXPECT_TRUE(copy->repairMark);
        EXPECT_FLOAT_EQ(copy->cloakFade, 0.25f);
        EXPECT_FLOAT_EQ(copy->damageRatio, 0.45f);
        EXPECT_EQ(copy->damageState, 1);
        EXPECT_NE(dynamic_cast<TWeapon*>(copy->nextDevice), nullptr);
        // The loaded ship's record holds no device list of its own yet: the devices go with
        // their node parent.
        copy->ship->devices = {};
    }
    // Cut short anywhere in the devices' records, the load fails cleanly.
    for (size_t cut : {bytes.size() - 1, bytes.size() - 9, bytes.size() / 2}) {
        TScene loaded;
        EXPECT_FALSE(files.Load(loaded, scenetest::Bytes(bytes.begin(), bytes.begin() + long(cut)), ns.space.get()))
            << cut;
    }
    // A device whose entity has gone fails its record.
    TDevice* gun = Device(ship, Gun);
    UShip* e = ship->ShipEntity();
    UDevice* gunEntity = gun->entity;
    gunEntity->SetParent(nullptr, 0);
    const scenetest::Bytes withGun = files.Save(*scene);
    delete gunEntity;
    gun->entity = nullptr;
    TScene loaded;
    EXPECT_FALSE(files.Load(loaded, withGun, ns.space.get()));
    (void)e;
}

// A ship's sparse tables: the times of the last shots by slot and device type, made at the
// first shot (a ship never shot at reads zeros without a table of its own), and the mount
// slots, made up to the highest one filled (the others read empty). The save image carries
// both whole, and a load makes no more of them than the saved ship had.
TEST_F(Devices, ShotTimesAndMountSlotsAreMadeOnlyAsFilledAndGoThroughTheSaveImage)
{
    rendertest::NullSpace ns;
    ASSERT_TRUE(ns.Open());
    battletest::BattleFiles files;
    ASSERT_TRUE(scene->DScene::Init(nullptr, ns.space.get(), false));
    TShip* ship = MakeShip(0, {Gun});
    scene->location = ship->entity;
    EXPECT_FLOAT_EQ(ship->lastShotBySlotType[29][TShotTimes::kTypes - 1], 0.0f);
    ship->lastShotBySlotType.Record(4, 9, 0.0f); // a time of 0 records nothing
    EXPECT_FALSE(ship->lastShotBySlotType.Made());
    EXPECT_EQ(ship->mounts.begin(), ship->mounts.end());
    EXPECT_EQ(ship->mounts[29].frameCount, 0);
    Tick(ship);
    // The scene saved and read back: the loaded ship's tables against the saved one's.
    auto roundTrip = [&](const char* when) {
        SCOPED_TRACE(when);
        const scenetest::Bytes bytes = files.Save(*scene);
        TScene loaded;
        ASSERT_TRUE(files.Load(loaded, bytes, ns.space.get()));
        TShip* copy = loaded.firstShip;
        ASSERT_NE(copy, nullptr);
        copy->devices = {}; // the devices go with their node parent
        EXPECT_EQ(copy->lastShotBySlotType.Made(), ship->lastShotBySlotType.Made());
        for (int slot = 0; slot < TShotTimes::kSlots; ++slot)
            for (int type = 0; type < TShotTimes::kTypes; ++type)
                ASSERT_EQ(copy->lastShotBySlotType[slot][type], ship->lastShotBySlotType[slot][type])
                    << slot << " " << type;
        EXPECT_EQ(copy->mounts.end() - copy->mounts.begin(), ship->mounts.end() - ship->mounts.begin());
        for (int n = 0; n < TMountTable::kSlots; ++n)
            EXPECT_EQ(std::memcmp(&copy->mounts[n], &ship->mounts[n], sizeof(TMountSlot)), 0) << n;
    };
    roundTrip("nothing filled");
    ship->lastShotBySlotType.Record(3, 17, 12.5f);
    ship->lastShotBySlotType.Record(29, TShotTimes::kTypes - 1, 40.0f);
    ASSERT_TRUE(ship->lastShotBySlotType.Made());
    EXPECT_FLOAT_EQ(ship->lastShotBySlotType[3][17], 12.5f);
    EXPECT_FLOAT_EQ(ship->lastShotBySlotType[3][18], 0.0f);
    EXPECT_FLOAT_EQ(ship->lastShotBySlotType[17][3], 0.0f);
    TMountSlot& mount = ship->mounts.Make(3);
    mount.frameCount = 1;
    mount.frames[0] = MatrixTranslation(10.0f, 20.0f, 30.0f);
    mount.aimCount = 1;
    mount.aims[0] = {PVector3{1.0f, 2.0f, 3.0f}, PVector3{0.0f, 0.0f, 1.0f}};
    EXPECT_EQ(ship->mounts.end() - ship->mounts.begin(), 4);
    EXPECT_EQ(ship->mounts[7].aimCount, 0);
    roundTrip("filled");

    // A slot whose frame or aim count runs past its table is a damaged image: the load
    // refuses it (the counts index the tables when the mounts are placed). A count of a
    // full table reads.
    struct Count {
        const char* name;
        int32_t TMountSlot::*count;
        int32_t limit;
    } counts[] = {{"frames", &TMountSlot::frameCount, TMountSlot::kFrames},
                  {"aims", &TMountSlot::aimCount, TMountSlot::kAims}};
    for (const Count& c : counts) {
        SCOPED_TRACE(c.name);
        const int32_t kept = mount.*c.count;
        for (int32_t value : {c.limit + 1, -1, c.limit}) {
            mount.*c.count = value;
            const scenetest::Bytes bytes = files.Save(*scene);
            TScene loaded;
            EXPECT_EQ(files.Load(loaded, bytes, ns.space.get()), value == c.limit) << value;
            if (loaded.firstShip)
                loaded.firstShip->devices = {};
        }
        mount.*c.count = kept;
    }
}

} // namespace
