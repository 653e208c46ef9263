/*
 * Estimates a battle in five steps, each filling a list that the next one reads. Evaluate groups
 * the ships into one side per race, draws which pairs of races fight, lets idle races join a
 * friend's side, values each ship and finally compares each two ships of opposing sides.
 * SideOfAlly and Opposed answer who stands with or against whom, and they rely on the engaged
 * flags, allies and enemies set in the first steps. The outcome depends on PRand, so two runs over
 * the same ships may differ.
 */
#include "strategy/UCombatEvaluation.h"

#include "platform/PRandom.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"

#include <algorithm>

namespace {
constexpr float kDominance = 1.333f;
constexpr float kRatioLimit = 1000000.0f;

bool Contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

UCombatEvaluation::Side* UCombatEvaluation::FindSide(int race)
{
    for (Side& side : sides)
        if (side.race == race)
            return &side;
    return nullptr;
}

const UCombatEvaluation::Side* UCombatEvaluation::SideOf(int race) const
{
    for (const Side& side : sides)
        if (side.race == race)
            return &side;
    return nullptr;
}

// Sides that aren't engaged are passed over, so an idle race is found through the side it joined
// and not through its own. A race allied to several sides counts for the first of them in the
// order of sides.
const UCombatEvaluation::Side* UCombatEvaluation::SideOfAlly(int race) const
{
    for (const Side& side : sides)
        if (side.engaged && (side.race == race || Contains(side.allies, race)))
            return &side;
    return nullptr;
}

// Looking at one side's enemies is enough, because Evaluate enters each fight in both lists. If
// race 1 is allied to race 2 and race 2 fights race 3, then 1 and 3 are opposed as well.
bool UCombatEvaluation::Opposed(int raceA, int raceB) const
{
    const Side* a = SideOfAlly(raceA);
    const Side* b = SideOfAlly(raceB);
    return a && b && a != b && Contains(a->enemies, b->race);
}

bool UCombatEvaluation::Evaluate(const std::vector<UShip*>& ships)
{
    pairs.clear();
    sides.clear();
    values.clear();
    duels.clear();
    if (!g_universe)
        return false;
    std::vector<int> races;
    for (UShip* ship : ships) {
        int race = ship ? ship->GetRace() : -1;
        if (race >= 0 && !Contains(races, race))
            races.push_back(race);
    }
    // All the sides are made before the first FindSide call: it returns pointers into the vector,
    // which a later push_back could leave dangling.
    for (int race : races) {
        Side side;
        side.race = race;
        for (UShip* ship : ships)
            if (ship && ship->GetRace() == race)
                side.ships.push_back(ship);
        sides.push_back(std::move(side));
    }

    // 1. Which pairs fight: the worse the relation, the likelier (a race never fights
    // itself).
    bool anyFight = false;
    for (size_t i = 0; i < races.size(); ++i)
        for (size_t j = i; j < races.size(); ++j) {
            RacePair pair{races[i], races[j], g_universe->Relation(races[i], races[j]), false};
            if (i != j && !(pair.relation > 0.0f)) {
                // The factor is 100/32768, so a PRand() of 16384 draws 50. With a relation of -20
                // the limit is 50 and that draw doesn't start a fight, while 16383 does. A
                // relation of 0 leaves a limit of 30.
                float draw = static_cast<float>(PRand()) * 0.0030517578125f;
                if (draw < 30.0f - pair.relation) {
                    pair.fight = true;
                    FindSide(pair.raceA)->engaged = true;
                    FindSide(pair.raceB)->engaged = true;
                    anyFight = true;
                }
            }
            pairs.push_back(pair);
        }
    // Without a fight the sides are dropped, but pairs keeps the relations that were looked up.
    if (!anyFight) {
        sides.clear();
        return false;
    }

    // 2. The friendliest pairs first.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const RacePair& a, const RacePair& b) { return a.relation > b.relation; });

    // 3. Enemies, then allies: a race that fights no one joins a close friend's side unless
    // one of that side's enemies is friendly to it.
    for (const RacePair& pair : pairs)
        if (pair.fight) {
            FindSide(pair.raceA)->enemies.push_back(pair.raceB);
            FindSide(pair.raceB)->enemies.push_back(pair.raceA);
        }
    // This needs the finished enemy lists from the loop above. Exactly one race of the pair must
    // be engaged; with both fighting or both idle there is no joiner. Joining doesn't set engaged,
    // so an idle race can be entered as an ally on more than one side.
    for (const RacePair& pair : pairs) {
        if (pair.relation < 50.0f || pair.raceA == pair.raceB)
            continue;
        Side* a = FindSide(pair.raceA);
        Side* b = FindSide(pair.raceB);
        Side* joiner = !a->engaged && b->engaged ? a : !b->engaged && a->engaged ? b : nullptr;
        Side* host = joiner == a ? b : a;
        if (!joiner || Contains(host->allies, joiner->race))
            continue;
        bool friendlyEnemy = std::any_of(host->enemies.begin(), host->enemies.end(), [&](int enemy) {
            return g_universe->Relation(enemy, joiner->race) > 0.0f;
        });
        if (!friendlyEnemy)
            host->allies.push_back(joiner->race);
    }

    // 4. Each ship's value and its strengths by range class.
    for (UShip* ship : ships) {
        if (!ship || ship->GetRace() < 0)
            continue;
        ShipValue value;
        value.ship = ship;
        value.base = ship->GetCombatValue();
        EntityList crew;
        ship->CollectOfKind(KIND_NPC, &crew);
        // Each character adds a tenth of its Military: a ship worth 10 with one character of
        // Military 5 has a base of 10.5, and a RangeAttack of 0.4 makes that a strength of 4.2. A
        // ship without a class has no strength at any range.
        for (UEntity* npc : crew)
            value.base += 0.1f * static_cast<UNpc*>(npc)->Military;
        for (int rc = 0; rc < kRangeClasses; ++rc)
            value.strength[rc] = value.base * (ship->shipClass ? ship->shipClass->RangeAttack[rc] : 0.0f);
        values.push_back(value);
    }

    // 5. Every pair of ships of opposing sides.
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = i + 1; j < values.size(); ++j) {
            const ShipValue& a = values[i];
            const ShipValue& b = values[j];
            if (!Opposed(a.ship->GetRace(), b.ship->GetRace()))
                continue;
            Duel duel;
            duel.a = static_cast<int>(i);
            duel.b = static_cast<int>(j);
            // A clearly stronger ship fights at its best strength at every range, a clearly weaker
            // one at its worst. Base 20 against 10 exceeds 13.33 and takes the highest value; 10
            // against 20 takes the lowest; 12 against 10 is neither, and the level of -1 keeps the
            // strengths by range.
            auto weigh = [](const ShipValue& own, const ShipValue& other, float* out) {
                std::copy(own.strength, own.strength + kRangeClasses, out);
                auto [low, high] = std::minmax_element(out, out + kRangeClasses);
                float level = own.base > kDominance * other.base   ? *high
                              : own.base * kDominance < other.base ? *low
                                                                   : -1.0f;
                if (level >= 0.0f)
                    std::fill(out, out + kRangeClasses, level);
            };
            weigh(a, b, duel.strengthA);
            weigh(b, a, duel.strengthB);
            float best = 0.0f;
            // For strengths of 6, 4, 2 against 3, 1, 4 the ratios are 2, 4 and 0.5, so class 3
            // wins. An opponent with no strength counts as the ratio limit, and a tie keeps the
            // lower class.
            for (int rc = 2; rc <= 4; ++rc) {
                float ratio = duel.strengthB[rc] != 0.0f ? duel.strengthA[rc] / duel.strengthB[rc] : kRatioLimit;
                ratio = std::clamp(ratio, -kRatioLimit, kRatioLimit);
                if (rc == 2 || ratio > best) {
                    best = ratio;
                    duel.rangeClass = rc;
                }
            }
            duels.push_back(duel);
        }
    return true;
}
