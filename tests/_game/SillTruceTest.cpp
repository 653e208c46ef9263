// The Sill Beacon after the Concord sold the guilds out to the Brood at Glimmer: the truce with
// the Brood holds everywhere else, but the Husk Pack at Sill are scavengers and keep none. The
// flotilla reaches Sill over a turn, meets the pack as enemies (they fire, it fires back) and,
// each of its ships sent at the nearest ship of the pack every few seconds, drives it off.
// (A pack that held to the truce could never be driven off, and stripped the relay under the
// flotilla's eyes.)

#include "engine/DMath.h"
#include "support/RandomSeeds.h"
#include "support/StrategyPlay.h"

#include "tactics/TShip.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace gamerun;

namespace silltruce {

constexpr int kMission = 1;
constexpr int kConcord = 0, kBrood = 1;

class SillTruce : public StrategyPlay {
protected:
    static std::vector<TShip*> OfRace(int race)
    {
        std::vector<TShip*> out;
        for (TShip* s = Battle() ? Battle()->firstShip : nullptr; s; s = s->nextShip)
            if (s->RaceIndex() == race && !s->IsBoat() && s->damageStage < 2 && s->ObjectTypeOf() == int(TShip::kShip) &&
                s->entity && s->entity->Name() && std::strcmp(s->entity->Name(), "Lamplighter") != 0)
                out.push_back(s);
        return out;
    }
    static float Distance(TShip* a, TShip* b)
    {
        return VecLength(VecSub(a->Centre(), b->Centre()));
    }
};

TEST_F(SillTruce, ThePackKeepsNoTruceAndIsDrivenOffAllTheSame)
{
    PutMailAway();
    // The Brood's envoy bought a truce (the Glimmer Toll's sell-out sets the standing so).
    g_universe->SetRelation(kConcord, kBrood, 10.0f);
    ASSERT_GE(g_universe->Relation(kConcord, kBrood), 0.0f);
    ASSERT_EQ(Named("Sill")->hasStoryMission, kMission);
    Flotilla()->SetParent(Named("Sill"), 0);
    ClickBar("turnButt");
    ASSERT_TRUE(RunIntoBattle(game, 30.0f));
    ASSERT_EQ(g_universe->nActMission, kMission);
    SeedRandomNumbers(1u);
    TScene* scene = Battle();
    // The sides are drawn once the races' battle AIs have looked at the field.
    EXPECT_TRUE(FightUntil([scene] { return scene->AreHostile(kBrood, kConcord); }, 10.0f)) << "the pack holds to the truce";
    EXPECT_TRUE(scene->AreHostile(kConcord, kBrood));
    // Elsewhere the truce stands.
    EXPECT_GE(g_universe->Relation(kConcord, kBrood), 0.0f);

    float t = 0.0f;
    while (t < 400.0f && M(kMission, "Objective2") == 0.0f && Battle() == scene) {
        ReadStatus();
        for (TShip* own : OfRace(kConcord)) {
            TShip* nearest = nullptr;
            for (TShip* p : OfRace(kBrood))
                if (p->detectedBy[kConcord] && (!nearest || Distance(own, p) < Distance(own, nearest)))
                    nearest = p;
            if (nearest && (!own->command || int(t) % 20 == 0)) {
                ASSERT_NO_FATAL_FAILURE(OrderClose(own->entity->Name(), nearest->entity->Name()));
            }
        }
        ASSERT_TRUE(Fight(1.0f));
        t += 1.0f;
    }
    EXPECT_EQ(M(kMission, "PackCalled"), 1.0f) << "the pack never started losing";
    EXPECT_EQ(M(kMission, "Objective2"), 1.0f) << "the pack was not driven off";
}

} // namespace silltruce
