// A ship's queries over its devices that the battles of the demo do not ask: the device made
// from a given device entity, whether a working weapon still has ammunition (at long range
// when asked), and the morale its own race gains or loses.

#include "ShipSystemsFixture.h"

#include "strategy/UDevice.h"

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
