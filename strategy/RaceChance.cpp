/*
 * Sums hull and charge for a race's side and for its enemies, turns each pair into a share, and
 * blends the two shares by the universe's weights.
 */
#include "strategy/RaceChance.h"

#include "strategy/UUniverse.h"

namespace {
// own / (own + enemy), an even chance when nobody fights, never below 0.
float Ratio(float own, float enemy)
{
    float sum = own + enemy;
    if (sum == 0.0f)
        return 0.5f;
    float r = own / sum;
    return r > 0.0f ? r : 0.0f;
}
} // namespace

float ComputeRaceChance(const RaceForce table[kForceRaces], int race)
{
    if (!table || race < 0 || race >= kForceRaces || !g_universe)
        return 0.0f;
    float own[2] = {0.0f, 0.0f};
    float enemy[2] = {0.0f, 0.0f};
    for (int r = 0; r < kForceRaces; ++r) {
        const RaceForce& f = table[r];
        if (f.hull + f.charge == 0.0f)
            continue;
        // The race counts as its own friend without a lookup; a relation of exactly 50 or -50
        // keeps a race out.
        float relation = r == race ? 100.0f : g_universe->Relation(race, r);
        if (r == race || relation > 50.0f) {
            own[0] += f.hull;
            own[1] += f.charge;
        } else if (relation < -50.0f) {
            enemy[0] += f.hull;
            enemy[1] += f.charge;
        }
    }
    float hull = Ratio(own[0], enemy[0]);
    float charge = Ratio(own[1], enemy[1]);
    float hullWeight = static_cast<float>(g_universe->aiSystem.ChanceHullWeight);
    float shotWeight = static_cast<float>(g_universe->aiSystem.ChanceShotWeight);
    float weights = hullWeight + shotWeight;
    if (weights == 0.0f)
        return (hull + charge) * 0.5f;
    // Hull 300 against 100 gives 0.75 and charge 50 against 150 gives 0.25; weights 3 and 1 make
    // 0.625.
    return (hull * hullWeight + charge * shotWeight) / weights;
}
