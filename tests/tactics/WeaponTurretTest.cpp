// Weapon turrets: one per fire frame of the weapon's mount slot, the muzzle and firing
// direction that follow the ship, the choice of the turret that bears on the target, the
// ship's own firing arc for a weapon without turrets, and the save image of the lists.

#include "ShipSystemsFixture.h"

#include "support/RenderSpace.h"
#include "support/BattleFiles.h"
#include "support/SceneFiles.h"
#include "tactics/TShot.h"
#include "tactics/TWeaponTurret.h"

#include <cmath>

namespace {

class Turrets : public ShipSystems {
protected:
    // A ship whose mount slot 1 has two fire frames: left and right of the hull, firing
    // forward (+z), and a gun in it.
    TShip* ArmedShip(PVector3 at)
    {
        auto* e = new UShip();
        e->Init();
        e->SetRace(0);
        e->SetClass(1);
        entities.push_back(e);
        auto* d = new UDevice();
        d->Init();
        EXPECT_TRUE(d->SetType(Gun));
        EXPECT_TRUE(d->SetParent(e, 1));
        auto* ship = new TShip();
        ship->Attach(scene.get(), nullptr, NodeShip);
        ship->entity = e;
        ship->tscene = scene.get();
        scene->LinkShip(ship);
        for (int cap = 1; cap < CapCount; ++cap)
            ship->capability_[cap] = 1;
        TMountSlot& slot = ship->mounts.Make(1);
        slot.frameCount = 2;
        slot.frames[0] = MatrixTranslation(-30, 0, 10);
        slot.frames[1] = MatrixTranslation(30, 0, 10);
        PMatrixTranslation(&ship->local, at.x, at.y, at.z);
        ship->dirty = true;
        EXPECT_NE(ship->CreateDevice(d), nullptr);
        ship->InitEnergy(false, false);
        ship->boxMin = {-50, -50, -50};
        ship->boxMax = {50, 50, 50};
        ship->DBoundedNode::Prepare();
        ship->UpdateTree(0.0f);
        return ship;
    }
};

TEST_F(Turrets, EveryFireFrameOfTheMountGetsATurretThatMovesWithTheShip)
{
    TShip* ship = ArmedShip({1000, 0, 0});
    auto* gun = Device<TWeapon>(ship, Gun);
    ASSERT_EQ(gun->turretCount, 2);
    TWeaponTurret* left = gun->firstTurret;
    TWeaponTurret* right = left->nextTurret;
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(gun->lastTurret, right);
    EXPECT_TRUE(left->noModel); // the gun type has no mesh
    PVector3 p = left->GetFirePosition();
    EXPECT_FLOAT_EQ(p.x, 970.0f);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
    PVector3 d = right->GetFireDirection();
    EXPECT_NEAR(d.z, 1.0f, 1e-6f);
    // The ship turns half round and moves: the muzzles and directions follow.
    PMatrix turn, move;
    PMatrixRotationY(&turn, 3.14159265f);
    PMatrixTranslation(&move, 0, 0, 500);
    ship->local = MatrixMultiply(turn, move);
    ship->dirty = true;
    ship->UpdateTree(0.0f);
    p = left->GetFirePosition();
    EXPECT_NEAR(p.x, 30.0f, 1e-3f);
    EXPECT_NEAR(p.z, 490.0f, 1e-3f);
    d = right->GetFireDirection();
    EXPECT_NEAR(d.z, -1.0f, 1e-5f);
    // Deleting a turret takes it out of the weapon's list.
    delete left;
    EXPECT_EQ(gun->firstTurret, right);
    EXPECT_EQ(gun->turretCount, 1);
}

TEST_F(Turrets, AShotLeavesFromTheNearestTurretThatBearsOnTheTarget)
{
    UDeviceType& type = universe->deviceTypes[Gun];
    type.Start = {2, 0.0f, 0, 1.0f};
    type.CannonMaxFireAng = 0.5f; // about 29 degrees
    TShip* ship = ArmedShip({0, 0, 0});
    TShip* target = MakeShip(1, {}, {600, 0, 2000}); // ahead and to the right
    auto* gun = Device<TWeapon>(ship, Gun);
    gun->currentTarget = target;
    gun->rangeClass = 2;
    TShot shot;
    shot.weapon = gun;
    shot.shooter = ship;
    shot.target = target;
    shot.start = type.Start;
    ASSERT_TRUE(shot.ChooseTurret());
    EXPECT_EQ(shot.turret, gun->lastTurret); // the right-hand gun is nearer
    // Straight abeam no barrel bears.
    target->local._41 = 3000.0f;
    target->local._43 = 0.0f;
    target->dirty = true;
    target->UpdateTree(0.0f);
    EXPECT_FALSE(shot.ChooseTurret());
    EXPECT_EQ(shot.turret, nullptr);
    shot.weapon = nullptr;
    shot.target = nullptr;
    shot.shooter = nullptr;

    // Without turrets the ship's own arc decides, when it has one.
    type.ShipMaxFireAng = 0.5f;
    TShip* bare = MakeShip(0, {Gun}, {0, 0, 0});
    auto* fixedGun = Device<TWeapon>(bare, Gun);
    ASSERT_EQ(fixedGun->turretCount, 0);
    TShot second;
    second.weapon = fixedGun;
    second.shooter = bare;
    second.target = target;
    second.start = type.Start;
    EXPECT_FALSE(second.ChooseTurret()); // abeam
    target->local._41 = 100.0f;
    target->local._43 = 3000.0f;
    target->dirty = true;
    target->UpdateTree(0.0f);
    EXPECT_TRUE(second.ChooseTurret()); // dead ahead
    type.ShipMaxFireAng = 0.0f;
    target->local._43 = -3000.0f;
    target->dirty = true;
    target->UpdateTree(0.0f);
    EXPECT_TRUE(second.ChooseTurret()); // no arc: any direction
    second.weapon = nullptr;
    second.target = nullptr;
    second.shooter = nullptr;
}

// The pass updates a ship, then its weapons, then their turrets: a gun that fires in the
// sub-step its ship moves sends its shot from where the muzzle is now, not from where it was
// when the muzzle was last asked for (by a beam still running, or the camera on the barrel).
TEST_F(Turrets, AShotLeavesTheMuzzleWhereTheMovingShipHasItNow)
{
    for (int r = 0; r < 2; ++r) {
        universe->races[r].tactics.Target = 1.0f;
        universe->races[r].tactics.Attack = 1.0f;
    }
    universe->deviceTypes[Gun].Start = {2, 0.0f, 0, 1.0f}; // shots leave from the turrets
    universe->deviceTypes[Gun].CannonMaxFireAng = 0.5f;
    TShip* ship = ArmedShip({0, 0, 0});
    TShip* target = MakeShip(1, {}, {0, 0, 2000});
    ship->sceneSlot = 1;
    target->sceneSlot = 2;
    scene->slotShips[1] = ship;
    scene->slotShips[2] = target;
    scene->rangeClasses[1][2] = scene->rangeClasses[2][1] = 2;
    target->detectedBy[0] = 1;
    auto* gun = Device<TWeapon>(ship, Gun);
    ASSERT_EQ(gun->turretCount, 2);
    gun->SetActive(true);
    gun->designatedTarget = target;
    gun->charge = universe->deviceTypes[Gun].EnergyIn;
    for (TWeaponTurret* t = gun->firstTurret; t; t = t->nextTurret)
        EXPECT_NEAR(t->GetFirePosition().z, 10.0f, 1e-3f);

    // A tenth of a second at 1000 a second ahead, in the pass's order.
    ship->simpleMotion = 1;
    ship->ShipEntity()->ConstVel[2] = 1000.0f;
    scene->tick = true;
    ship->Update(0.1f);
    gun->Update(0.1f);
    scene->tick = false;
    ASSERT_NEAR(ship->world._43, 100.0f, 1e-3f);
    ASSERT_EQ(gun->shots.size(), 1u);
    const PVector3 muzzle = gun->shots[0]->muzzle;
    EXPECT_NEAR(std::fabs(muzzle.x), 30.0f, 1e-3f);
    EXPECT_NEAR(muzzle.z, 110.0f, 1e-3f) << "the shot left from where the muzzle was";
}

TEST_F(Turrets, TheWeaponsRecordListsItsTurretsAndTheLoadBindsThem)
{
    rendertest::NullSpace ns;
    ASSERT_TRUE(ns.Open());
    battletest::BattleFiles files;
    ASSERT_TRUE(scene->DScene::Init(nullptr, ns.space.get(), false));
    TShip* ship = ArmedShip({0, 0, 0});
    // The battle's place, which the scene's section names (any entity of the test serves).
    scene->location = ship->entity;
    auto* gun = Device<TWeapon>(ship, Gun);
    gun->firstTurret->GetFirePosition();
    const scenetest::Bytes bytes = files.Save(*scene);
    {
        TScene loaded;
        ASSERT_TRUE(files.Load(loaded, bytes, ns.space.get()));
        TWeapon* copy = nullptr;
        int turrets = 0;
        for (DNode* n = loaded.nodes.first; n; n = n->next) {
            copy = copy ? copy : dynamic_cast<TWeapon*>(n);
            turrets += dynamic_cast<TWeaponTurret*>(n) != nullptr;
        }
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(turrets, 2);
        ASSERT_EQ(copy->turretCount, 2);
        EXPECT_EQ(copy->firstTurret->weapon, copy);
        EXPECT_EQ(copy->firstTurret->nextTurret, copy->lastTurret);
        EXPECT_TRUE(copy->firstTurret->noModel);
        EXPECT_FLOAT_EQ(copy->firstTurret->mountPosition.x, -30.0f);
        copy->ship->devices = {}; // the loaded ship's own record holds no device list
    }
    // Cut short inside the turrets' records, the load fails cleanly.
    for (size_t cut : {bytes.size() - 4, bytes.size() - 40}) {
        TScene loaded;
        EXPECT_FALSE(files.Load(loaded, scenetest::Bytes(bytes.begin(), bytes.begin() + long(cut)), ns.space.get()));
    }
}

} // namespace
