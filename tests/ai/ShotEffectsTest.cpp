// The effects a shot shows in the demo battle at Ashmere, on the staged efx.ini: a projectile's
// bolt (an effect that holds until its owner ends it) flies with its shot and goes when the
// flight ends; a beam runs from the muzzle to the target; no travel effect outlives its shot,
// so that nothing of a volley stays frozen on screen for the rest of the battle.

#include "tactics/BattleFixture.h"

#include "effects/DEfxBase.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "tactics/TDevice.h"
#include "tactics/TShot.h"

#include <set>

namespace shoteffects_test {

class ShotEffects : public BattleFixture {
protected:
    bool WithEffects()
    {
        if (!effects.Init(nullptr, ns.space.get(), nullptr))
            return false;
        scene->effects = &effects;
        return true;
    }
    DEfxBase effects;
};

float Distance(const PVector3& a, const PVector3& b) { return VecLength(VecSub(a, b)); }

TEST_F(ShotEffects, BoltsFlyWithTheirShotsAndNoTravelEffectOutlivesItsShot)
{
    ASSERT_TRUE(Build());
    ASSERT_TRUE(WithEffects());
    universe->aiSystem.Inactive = 0; // both sides fight on their own

    // The travel effects of the weapons in the battle, and the longest flight among them.
    std::set<int> beams, bolts;
    float longest = 0.0f;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        for (TDevice* d = s->devices.first; d; d = d->nextDevice)
            if (const UDeviceType* t = d->Type(); t && t->Travel.c > 0) {
                if (t->Travel.a == 1)
                    beams.insert(t->Travel.c);
                if (t->Travel.a == 2) {
                    bolts.insert(t->Travel.c);
                    longest = std::max(longest, 30000.0f / std::max(t->Travel.b, 1.0f));
                }
            }
    ASSERT_FALSE(bolts.empty()) << "the demo battle has projectile weapons";

    int boltsInFlight = 0, beamsDrawn = 0;
    for (int frame = 0; frame < 40 * 30; ++frame) {
        Run(1.0f / 30.0f);
        for (DNode* n = scene->nodes.first; n; n = n->next) {
            auto* shot = dynamic_cast<TShot*>(n);
            if (!shot || !shot->travelEffect)
                continue;
            DEffectNode* e = shot->travelEffect;
            if (shot->travel.a == 2 && shot->travelActive) {
                ++boltsInFlight;
                EXPECT_LT(Distance(e->Position(), shot->position), 1e-3f) << "the bolt is where its shot is";
                if (VecLength(shot->velocity) > 0.0f) {
                    // Its strip trails behind, against the direction of flight.
                    const PVector3 back = VecSub(e->endPosition, e->Position());
                    EXPECT_LE(back.x * shot->velocity.x + back.y * shot->velocity.y + back.z * shot->velocity.z, 0.0f);
                }
            }
        }
        for (DNode* n = scene->nodes.first; n; n = n->next) {
            auto* e = dynamic_cast<DEffectNode*>(n);
            if (!e || e->finished)
                continue;
            const int number = e->definition.number;
            if (beams.count(number)) {
                ++beamsDrawn;
                EXPECT_GT(Distance(e->Position(), e->endPosition), 100.0f)
                    << "a beam reaches from the muzzle to its target, not to the scene's origin "
                    << Distance(e->endPosition, PVector3{0, 0, 0});
                EXPECT_LT(e->time, 2.0f) << "a beam flashes and is gone";
            }
            if (bolts.count(number)) {
                EXPECT_LT(e->time, longest + 1.0f) << "effect " << number << " outlived every flight";
            }
        }
    }
    EXPECT_GT(boltsInFlight, 0) << "some projectile was seen in flight";
    (void)beamsDrawn; // the demo battle's lasers may not come within range in these 40 seconds
}

} // namespace shoteffects_test
