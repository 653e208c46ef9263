#pragma once
// An estimate of how a battle between the races present at one place would go, without
// running it: which races fight (drawn from their relations), which stand together, and how
// strong each ship is at each range class against each opponent.

#include <cstdint>
#include <vector>

class UShip;

class UCombatEvaluation {
public:
    static constexpr int kRangeClasses = 6;

    // One unordered pair of the races taking part (a race with itself included).
    struct RacePair {
        int raceA = 0;
        int raceB = 0;
        float relation = 0.0f;
        bool fight = false;
    };
    // A side: a race, its ships, the races allied to it and those it fights.
    struct Side {
        int race = 0;
        std::vector<UShip*> ships;
        std::vector<int> allies;
        std::vector<int> enemies;
        bool engaged = false;
    };
    // A ship's combat base value and its strengths at the range classes 0..5.
    struct ShipValue {
        UShip* ship = nullptr;
        float base = 0.0f;
        float strength[kRangeClasses] = {};
    };
    // Two ships of opposing sides: each one's strengths against the other and the range
    // class 2..4 where the first fares best.
    struct Duel {
        int a = 0;
        int b = 0;
        float strengthA[kRangeClasses] = {};
        float strengthB[kRangeClasses] = {};
        int rangeClass = 2;
    };

    // Evaluates the ships (the races are those of the ships, in order of appearance).
    // False when no pair of races fights: then no side, value or duel is made.
    bool Evaluate(const std::vector<UShip*>& ships);

    // The side of a race, null when the race has none.
    const Side* SideOf(int race) const;
    // The side a race stands with: its own, or the side it joined as an ally.
    const Side* SideOfAlly(int race) const;

    std::vector<RacePair> pairs;
    std::vector<Side> sides;
    std::vector<ShipValue> values;
    std::vector<Duel> duels;

private:
    Side* FindSide(int race);
    bool Opposed(int raceA, int raceB) const;
};
