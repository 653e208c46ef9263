// The player commands' ratings on small ships of a universe of the test's own: each rating
// rule with the device mixes that reach its steps, damaged devices and spent ammunition left
// out, and the lost-engines alert.

#include "screens/PlayerCommand.h"
#include "tactics/ShipSystemsFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

class PlayerCommandRatings : public ShipSystems {
protected:
    // Types of this test, after the fixture's own.
    enum More { Drainer = 9, Needler, Mortar, Bombard, BomberBay, FastDrive, Cloak, Damper, Cannon };

    void SetUp() override
    {
        ShipSystems::SetUp();
        UUniverse& u = *universe;
        u.shipClasses[1].Velocity = 400.0f;
        u.shipClasses[1].DetectBase = 1.0f;
        // Every weapon below charges in one period: its charge time is 1, so the sums are
        // the damage values themselves.
        auto weapon = [&](int index, const char* name) -> UDeviceType& {
            DefineType(index, name, DeviceWeapon);
            UDeviceType& t = u.deviceTypes[index];
            t.EnergyIn = 10.0f;
            t.Charge = 5.0f;
            t.HPmax = 100.0f;
            return t;
        };
        ASSERT_FLOAT_EQ(weapon(Drainer, "Drainer").GetChargeTime(), 1.0f);
        u.deviceTypes[Drainer].Purpose[1] = 1;
        u.deviceTypes[Drainer].DamageShield[1] = 40.0f;
        u.deviceTypes[Drainer].DamageShield[2] = 80.0f; // the positive values average 60
        weapon(Needler, "Needler").Purpose[3] = 1;
        u.deviceTypes[Needler].DamageDevice = 25.0f;
        UDeviceType& mortar = weapon(Mortar, "Mortar");
        mortar.End = {3, 500.0f, 0, 1.0f};
        mortar.DamageHull = 800.0f;
        mortar.DamageShield[1] = 200.0f; // 1000 a shot
        mortar.CountDec = 1;
        UDeviceType& bombard = weapon(Bombard, "Bombard");
        bombard.End = {3, 500.0f, 0, 1.0f};
        bombard.DamageHull = 10.0f;
        weapon(BomberBay, "BomberBay").End = {5, 0.0f, 0, 1.0f};
        weapon(Cannon, "Cannon").Purpose[2] = 1;
        u.deviceTypes[Cannon].DamageHull = 300.0f;
        u.deviceTypes[Gun].Purpose[2] = 1; // 100 to the hull

        DefineType(FastDrive, "FastDrive", DeviceEngine);
        u.deviceTypes[FastDrive].HPmax = 100.0f;
        u.deviceTypes[FastDrive].VelocityFactor = 1.5f;
        u.deviceTypes[Drive].RangeTarget[2] = 4.0f;
        u.deviceTypes[Scanner].Scanner = 2.0f;
        u.deviceTypes[Scanner].RangeTarget[2] = 2.5f;
        DefineType(Cloak, "Cloak", DeviceSupport);
        u.deviceTypes[Cloak].HPmax = 50.0f;
        u.deviceTypes[Cloak].Detected = 1.8f;
        DefineType(Damper, "Damper", DeviceSupport);
        u.deviceTypes[Damper].HPmax = 50.0f;
        u.deviceTypes[Damper].Detected = 1.2f;
    }

    // The nine ratings in registry order.
    static std::array<float, 9> Ratings(TShip* ship)
    {
        std::array<float, 9> out{};
        for (size_t i = 0; i < 9; ++i)
            out[i] = PlayerCommand::All()[i]->Rate(ship);
        return out;
    }
    // A ship with up to two devices of the listed types.
    TShip* Make(const std::vector<int>& t)
    {
        EXPECT_LE(t.size(), 2u);
        return t.empty() ? MakeShip(0, {}) : t.size() == 1 ? MakeShip(0, {t[0]}) : MakeShip(0, {t[0], t[1]});
    }
    // Every weapon that uses ammunition gets the count.
    static void Load(TShip* ship, int count)
    {
        for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
            if (d->kind == DeviceWeapon && d->Type()->CountDec > 0)
                d->entity->Count = count;
    }
};

} // namespace

TEST_F(PlayerCommandRatings, EachRuleReachesItsStepsFromTheShipsWorkingDevices)
{
    ASSERT_EQ(PlayerCommand::All().size(), 9u);
    struct Case {
        const char* what;
        std::vector<int> types;
        int ammunition;
        // DrainShield, AttackDevice, DestroyHull, Artillery, Bombers, Recon, Close, Runaway,
        // Stealth.
        std::array<float, 9> expected;
    };
    const Case cases[] = {
        {"no devices", {}, 0, {0, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0}},
        {"an engine", {Drive}, 0, {0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0}},
        {"a fast engine beside a slow one", {Drive, FastDrive}, 0, {0, 0, 0, 0, 0, 0, 1, 1, 0}},
        {"one shield drainer", {Drainer}, 0, {0.5f, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0}},
        {"two shield drainers", {Drainer, Drainer}, 0, {1, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0}},
        {"a device needler, short range attack 1", {Needler}, 0, {0, 0.5f, 0, 0, 0, 0, 0.25f, 0.25f, 0}},
        {"a gun of 100 against the hull", {Gun}, 0, {0, 0, 0.25f, 0, 0, 0, 0.25f, 0.25f, 0}},
        {"a cannon of 300", {Cannon}, 0, {0, 0, 0.5f, 0, 0, 0, 0.25f, 0.25f, 0}},
        {"two cannons", {Cannon, Cannon}, 0, {0, 0, 1, 0, 0, 0, 0.25f, 0.25f, 0}},
        {"a mortar with one shell", {Mortar}, 1, {0, 0, 0, 0.25f, 0, 0, 0.25f, 0.25f, 0}},
        {"a mortar with 16 shells", {Mortar}, 16, {0, 0, 0, 0.5f, 0, 0, 0.25f, 0.25f, 0}},
        {"two mortars with 16 shells", {Mortar, Mortar}, 16, {0, 0, 0, 1, 0, 0, 0.25f, 0.25f, 0}},
        {"a mortar out of shells", {Mortar}, 0, {0, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0}},
        {"one unlimited bombard", {Bombard}, 0, {0, 0, 0, 0.5f, 0, 0, 0.25f, 0.25f, 0}},
        {"two unlimited bombards", {Bombard, Bombard}, 0, {0, 0, 0, 1, 0, 0, 0.25f, 0.25f, 0}},
        {"a bomber bay", {BomberBay}, 0, {0, 0, 0, 0, 1, 0, 0.25f, 0.25f, 0}},
        {"a scanner and an engine", {Scanner, Drive}, 0, {0, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0}},
        {"a scanner without an engine", {Scanner}, 0, {0, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0}},
        {"a cloak", {Cloak}, 0, {0, 0, 0, 0, 0, 0, 0.25f, 0.25f, 1}},
        {"a damper", {Damper}, 0, {0, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0.5f}},
        {"two dampers", {Damper, Damper}, 0, {0, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0.5f}},
    };
    for (const Case& c : cases) {
        TShip* ship = Make(c.types);
        Load(ship, c.ammunition);
        const std::array<float, 9> got = Ratings(ship);
        for (size_t i = 0; i < 9; ++i)
            EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.what << ": " << PlayerCommand::All()[i]->GetName();
    }
}

TEST_F(PlayerCommandRatings, DamagedDevicesAndTheLostEnginesAlertCountForNothing)
{
    PlayerCommand* drain = PlayerCommand::Find("Player_DrainShield");
    PlayerCommand* recon = PlayerCommand::Find("player_recon");
    PlayerCommand* close = PlayerCommand::Find("PLAYER_CLOSE");
    PlayerCommand* runaway = PlayerCommand::Find("Player_Runaway");
    PlayerCommand* stealth = PlayerCommand::Find("Player_Stealth");
    PlayerCommand* attack = PlayerCommand::Find("Player_AttackDevice");
    ASSERT_TRUE(drain && recon && close && runaway && stealth && attack);
    EXPECT_EQ(PlayerCommand::Find("Player_Nothing"), nullptr);
    EXPECT_EQ(PlayerCommand::Find(nullptr), nullptr);

    TShip* ship = MakeShip(0, {Drainer, Drainer, Scanner, FastDrive, Drive, Cloak});
    EXPECT_EQ(drain->Rate(ship), 1.0f);
    EXPECT_EQ(recon->Rate(ship), 1.0f);
    EXPECT_EQ(close->Rate(ship), 1.0f);
    EXPECT_EQ(stealth->Rate(ship), 1.0f);

    // A damaged drainer, a damaged fast engine and a damaged cloak drop out of the sums.
    Device(ship, Drainer)->damageState = 1;
    Device(ship, FastDrive)->damageState = 2;
    Device(ship, Cloak)->damageState = 1;
    EXPECT_EQ(drain->Rate(ship), 0.5f);
    EXPECT_EQ(close->Rate(ship), 0.5f);
    EXPECT_EQ(stealth->Rate(ship), 0.0f);
    // Without a working scanner there is no recon at all.
    Device(ship, Scanner)->damageState = 1;
    EXPECT_EQ(recon->Rate(ship), 0.0f);
    Device(ship, Scanner)->damageState = 0;
    EXPECT_EQ(recon->Rate(ship), 1.0f);

    // All engines lost: close, run away and recon give 0 whatever engines are listed.
    ship->alerts.Set(10, 2, 0);
    EXPECT_EQ(close->Rate(ship), 0.0f);
    EXPECT_EQ(runaway->Rate(ship), 0.0f);
    EXPECT_EQ(recon->Rate(ship), 0.0f);
    ship->alerts.Set(10, 0, 0);
    EXPECT_EQ(close->Rate(ship), 0.5f);

    // Device attack reaches 1.0 only when the class attacks at short range with at least 2.
    TShip* needler = MakeShip(0, {Needler});
    EXPECT_EQ(attack->Rate(needler), 0.5f);
    universe->shipClasses[1].RangeAttack[2] = 2.0f;
    EXPECT_EQ(attack->Rate(needler), 1.0f);
    // A stealthy class needs no device; 1.1 is the lower step exactly.
    universe->shipClasses[1].DetectBase = 1.1f;
    EXPECT_EQ(stealth->Rate(MakeShip(0, {})), 0.5f);
}
