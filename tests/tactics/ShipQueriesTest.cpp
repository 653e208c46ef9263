// A ship's queries over its devices that the battles of the demo do not ask: the device made
// from a given device entity, whether a working weapon still has ammunition (at long range
// when asked), the devices that steer it, and the morale its own race and its enemies gain or
// lose.

#include "ShipSystemsFixture.h"

#include "strategy/UDevice.h"
#include "tactics/TRaceAI.h"

namespace {

using ShipQueries = ShipSystems;

TEST_F(ShipQueries, TheDeviceOfAnEntityIsTheOneMadeFromIt)
{
    TShip* ship = MakeShip(0, {Gun, Screen, Drive});
    TShip* other = MakeShip(1, {Gun});
    for (int slot = 1; slot <= 3; ++slot) {
        UDevice* entity = ship->entity->slots[slot];
        ASSERT_NE(entity, nullptr);
        TDevice* device = ship->FindDeviceOfEntity(entity);
        ASSERT_NE(device, nullptr) << slot;
        EXPECT_EQ(device->entity, entity);
        EXPECT_EQ(device->Type(), entity->deviceType) << slot;
    }
    EXPECT_EQ(ship->FindDeviceOfEntity(other->entity->slots[1]), nullptr); // another ship's gun
    EXPECT_EQ(ship->FindDeviceOfEntity(nullptr), nullptr);
}

TEST_F(ShipQueries, AnArmedWeaponWorksHasAmmunitionAndReachesFarWhenAsked)
{
    struct Case {
        const char* what;
        int type;
        int count;
        int damage;
        bool longRange;
        bool armed;
        bool armedFar;
    };
    const Case cases[] = {
        {"a loaded gun", Gun, 3, 0, false, true, false},
        {"a loaded long-range gun", Gun, 1, 0, true, true, true},
        {"an empty gun", Gun, 0, 0, true, false, false},
        {"a damaged gun", Gun, 3, 1, true, false, false},
        {"a loaded shield", Screen, 3, 0, true, false, false},
    };
    for (const Case& c : cases) {
        universe->deviceTypes[Gun].Range = c.longRange ? 1 : 0;
        universe->deviceTypes[Screen].Range = c.longRange ? 1 : 0;
        TShip* ship = MakeShip(0, {c.type, Drive});
        TDevice* device = ship->FindDeviceOfEntity(ship->entity->slots[1]);
        ASSERT_NE(device, nullptr) << c.what;
        device->entity->Count = c.count;
        device->damageState = c.damage;
        EXPECT_EQ(ship->HasArmedWeapon(false), c.armed) << c.what;
        EXPECT_EQ(ship->HasArmedWeapon(true), c.armedFar) << c.what;
    }
    // One armed weapon among empty ones is enough.
    TShip* mixed = MakeShip(0, {Gun, Gun, Gun});
    for (int slot = 1; slot <= 3; ++slot)
        mixed->entity->slots[slot]->Count = slot == 3 ? 2 : 0;
    EXPECT_TRUE(mixed->HasArmedWeapon(false));
}

TEST_F(ShipQueries, OwnMoraleChangesEveryShipOfTheRaceAndStopsAtZero)
{
    TShip* a = MakeShip(0, {Gun});
    TShip* b = MakeShip(0, {Screen});
    TShip* enemy = MakeShip(1, {Gun});
    for (TShip* s : {a, b, enemy})
        s->entity->ActionMoral = 1.0f;
    a->ChangeOwnMoral(0.5f);
    EXPECT_FLOAT_EQ(a->entity->ActionMoral, 1.5f);
    EXPECT_FLOAT_EQ(b->entity->ActionMoral, 1.5f);
    EXPECT_FLOAT_EQ(enemy->entity->ActionMoral, 1.0f);
    b->ChangeOwnMoral(-2.0f);
    EXPECT_FLOAT_EQ(a->entity->ActionMoral, 0.0f);
    EXPECT_FLOAT_EQ(b->entity->ActionMoral, 0.0f);
    enemy->ChangeOwnMoral(-0.25f);
    EXPECT_FLOAT_EQ(enemy->entity->ActionMoral, 0.75f);
}

TEST_F(ShipQueries, TheManeuverDevicesAreCollectedNewestFirstUpToTheRoomGiven)
{
    universe->deviceTypes[Drive].Maneuver = 1;
    universe->deviceTypes[Drive2].Maneuver = 2;
    TShip* ship = MakeShip(0, {Gun, Drive, Screen, Drive2});
    TDevice* drive = ship->FindDeviceOfEntity(ship->entity->slots[2]);
    TDevice* drive2 = ship->FindDeviceOfEntity(ship->entity->slots[4]);
    ASSERT_NE(drive, nullptr);
    ASSERT_NE(drive2, nullptr);

    TDevice* list[4] = {};
    int count = 0;
    ship->CollectManeuverDevices(list, &count, 4);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], drive2); // each goes onto the front of the list
    EXPECT_EQ(list[1], drive);

    // A list that is full takes no more; one already holding entries keeps them behind.
    TDevice* small[1] = {};
    count = 0;
    ship->CollectManeuverDevices(small, &count, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(small[0], drive);
    count = 1;
    list[0] = drive;
    ship->CollectManeuverDevices(list, &count, 4);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0], drive2);
    EXPECT_EQ(list[1], drive);
    EXPECT_EQ(list[2], drive);
}

// A race AI that only holds relations: the morale of the enemies is read from them.
class RelationsOnly : public TRaceAI {
public:
    bool Init(TScene*, URaceAI*) override { return true; }
    void Destroy() override {}
    bool AddShip(TShip*) override { return true; }
    void RemoveShip(TShip*) override {}
    void ForgetShip(TShip*, bool) override {}
    void ForgetObject(ScriptObject*) override {}
    bool HasShip(const TShip*) const override { return false; }
    int ShipPlaces() const override { return 0; }
    TShip* ShipAt(int) const override { return nullptr; }
    void StrategyTick() override {}
    void TacticTick() override {}
    void CommanderTick() override {}
    bool Save(DStream*) override { return true; }
    bool Load(DStream*, TScene*, URaceAI*) override { return true; }
    void SaveVarTrees(DStream*) override {}
};

TEST_F(ShipQueries, EnemyMoraleChangesEveryRaceHostileEitherWay)
{
    universe->races[2].exists = 1;
    universe->races[3].exists = 1;
    TShip* own = MakeShip(0, {Gun});
    TShip* mate = MakeShip(0, {Screen});
    TShip* foe = MakeShip(1, {Gun});           // race 0 holds race 1 hostile
    TShip* raider = MakeShip(3, {Gun});        // race 3 holds race 0 hostile
    TShip* bystander = MakeShip(2, {Drive});   // neutral both ways
    for (TShip* s : {own, mate, foe, raider, bystander})
        s->entity->ActionMoral = 1.0f;
    auto* mine = new RelationsOnly(); // the scene deletes its race AIs
    mine->relations[1] = 2;
    mine->relations[2] = 3;
    mine->relations[3] = 3;
    auto* theirs = new RelationsOnly();
    theirs->race = 3;
    theirs->relations[0] = 2;
    scene->raceAIs[0] = mine;
    scene->raceAIs[3] = theirs;

    // A ship without a place in the battle moves nobody's morale.
    own->ChangeEnemyMoral(-0.25f);
    EXPECT_FLOAT_EQ(foe->entity->ActionMoral, 1.0f);

    own->sceneSlot = 1;
    own->ChangeEnemyMoral(-0.25f);
    EXPECT_FLOAT_EQ(foe->entity->ActionMoral, 0.75f);
    EXPECT_FLOAT_EQ(raider->entity->ActionMoral, 0.75f);
    EXPECT_FLOAT_EQ(bystander->entity->ActionMoral, 1.0f);
    EXPECT_FLOAT_EQ(own->entity->ActionMoral, 1.0f);
    EXPECT_FLOAT_EQ(mate->entity->ActionMoral, 1.0f);

    // Only a ship proper counts (not a wreck or another kind of object).
    own->entity->Behaviour = 1;
    own->ChangeEnemyMoral(-0.25f);
    EXPECT_FLOAT_EQ(foe->entity->ActionMoral, 0.75f);
    own->entity->Behaviour = 0;
    own->ChangeEnemyMoral(-2.0f);
    EXPECT_FLOAT_EQ(foe->entity->ActionMoral, 0.0f);
    EXPECT_FLOAT_EQ(raider->entity->ActionMoral, 0.0f);
}

} // namespace

namespace {

TEST_F(ShipQueries, ThePlayersShipsCountedAreTheSelectableOnesOfTheRace)
{
    ASSERT_EQ(g_universe, universe.get());
    EXPECT_EQ(scene->CountPlayerShips(), 0);
    MakeShip(0, {Gun});
    TShip* hidden = MakeShip(0, {Screen});
    MakeShip(0, {Drive});
    MakeShip(1, {Gun});
    EXPECT_EQ(scene->CountPlayerShips(), 3);
    hidden->capability_[CapSelectable] = 0;
    EXPECT_EQ(scene->CountPlayerShips(), 2);
    universe->playersRace = 1;
    EXPECT_EQ(scene->CountPlayerShips(), 1);
}

} // namespace
