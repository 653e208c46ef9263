// A carrier's craft and the carrier leaving, on the demo battle at Ashmere: a Drossk carrier
// sends its bombers at the Concord flagship and then jumps out where it stands. The bombers
// are the carrier's: they do not stay behind without it, where they would count as raiders
// that nobody can send home and hold the battle open for ever.

#include "tactics/BattleFixture.h"

#include "engine/DMath.h"
#include "strategy/UDevice.h"
#include "tactics/TFormation.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace carriercraft_test {

constexpr int kCarrierClass = 21;
constexpr int kBomberBay = 15;
constexpr int kRaiders = 1;

class CarrierCraft : public BattleFixture {
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        universe->aiSystem.Inactive = 0; // a formation flies its members by their pilots
    }
    // A Drossk carrier at the point, equipped by its class.
    TShip* Carrier(PVector3 at)
    {
        TShip* c = scene->CreateShip(kCarrierClass, kRaiders, nullptr, true);
        if (c) {
            c->Place(at, PVector3{0, 0, 0});
            c->UpdateTree(0.0f);
        }
        return c;
    }
    // The bombers of the raiders in the battle's ship list that still fly, whether or not a
    // shot still holds them.
    int Bombers()
    {
        int n = 0;
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            n += s->IsBoat() && s->boatKind == 5 && s->GetRace() == kRaiders && s->damageStage < 2;
        return n;
    }
    // The bombers out of the bay, flying free of their carrier.
    int BombersOut(const TWeapon* bay)
    {
        int n = 0;
        for (const TShot* shot : bay->shots)
            n += shot->craft && shot->craft->motionState == TShip::kFree && !shot->launchActive;
        return n;
    }
    bool Present(const UEntity* entity)
    {
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->entity == entity)
                return true;
        return false;
    }
    // The ships jump out where they stand, as a ship keeping out of the fight does.
    bool JumpOut(TShip* ship)
    {
        auto* jump = new TFormation();
        if (!jump->Init(scene.get())) {
            delete jump;
            return false;
        }
        jump->AddMember(ship);
        jump->preferredLeader = ship;
        jump->jumpWhereStanding = 1;
        jump->requestedManeuver = TFormation::ManeuverRecord(TFormation::kJumpOutManeuver);
        jump->Arrange(false);
        return ship->formation == jump;
    }
};

} // namespace carriercraft_test

using namespace carriercraft_test;

// The bombers out on an attack run or escorting the raiders, when their carrier jumps away.
TEST_F(CarrierCraft, BombersOutDoNotOutstayTheirCarrierThatJumpsAway)
{
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode == 1 ? "attacking" : "escorting");
        ASSERT_TRUE(Build());
        TShip* flagship = Ship("Dawnward");
        ASSERT_NE(flagship, nullptr);
        TShip* carrier = Carrier(VecAdd(flagship->GetCenter(), PVector3{0, 0, -4000}));
        ASSERT_NE(carrier, nullptr);
        ASSERT_NE(carrier->shipAI, nullptr);
        TDevice* bayDevice = carrier->FindDeviceOfType(kBomberBay, false);
        TWeapon* bay = bayDevice ? bayDevice->GetWeapon() : nullptr;
        ASSERT_NE(bay, nullptr);
        ASSERT_EQ(bay->Type()->End.a, 5);

        // The bombers go for the flagship; some of them turn to escorting the raiders.
        flagship->detectedBy[kRaiders] = 1;
        const float out = RunUntil(
            [&] {
                bay->designatedTarget = flagship;
                bay->mode = 1;
                return BombersOut(bay) >= 2;
            },
            30.0f);
        ASSERT_LT(out, 30.0f) << "the bombers never flew out";
        bay->mode = mode;
        RunUntil([] { return false; }, 1.0f);
        ASSERT_GE(Bombers(), 2);

        // The carrier jumps out where it stands.
        const UEntity* carrierEntity = carrier->entity;
        ASSERT_TRUE(JumpOut(carrier));
        const float gone = RunUntil([&] { return !Present(carrierEntity); }, 60.0f);
        ASSERT_LT(gone, 60.0f) << "the carrier never jumped";

        // Its bombers go within a few seconds, and stay gone.
        const float after = RunUntil([&] { return Bombers() == 0; }, 20.0f);
        EXPECT_LT(after, 20.0f) << Bombers() << " bombers outstay their carrier";
        RunUntil([] { return false; }, 5.0f);
        EXPECT_EQ(Bombers(), 0);
    }
}
