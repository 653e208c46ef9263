// The combat evaluation's value of a ship on a small universe: its combat value plus a tenth
// of the military skill of every character aboard, and its strength at each range class that
// value times the class's attack; a crew good enough makes its ship dominate the other.

#include "strategy/UCelestial.h"
#include "strategy/UCombatEvaluation.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/USystem.h"
#include "strategy/UniverseFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CombatValues : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        AddRaces({0, 1});
        universe->SetRelation(0, 1, -100.0f); // at war: every evaluation fights
        UShipClass& c = universe->shipClasses[1];
        c.id = 1;
        c.HPmax = 100.0f;
        const float attack[UCombatEvaluation::kRangeClasses] = {0.0f, 1.0f, 2.0f, 4.0f, 1.0f, 0.0f};
        for (int k = 0; k < UCombatEvaluation::kRangeClasses; ++k)
            c.RangeAttack[k] = attack[k];
        body = NewEntity<UCelestial>("Corvale I", NewEntity<USystem>("Corvale", universe.get()));
    }

    UShip* Ship(const char* name, int race, std::initializer_list<float> crewMilitary)
    {
        auto* ship = NewEntity<UShip>(name, body);
        EXPECT_TRUE(ship->SetRace(race));
        EXPECT_TRUE(ship->SetClass(1));
        int n = 0;
        for (float military : crewMilitary) {
            auto* npc = NewEntity<UNpc>((std::string(name) + " crew " + std::to_string(++n)).c_str(), ship);
            npc->SetRace(race);
            npc->Military = military;
            npc->Charisma = 0.0f; // the ship's combat value stays that of a ship without crew
        }
        return ship;
    }

    static const UCombatEvaluation::ShipValue* ValueOf(const UCombatEvaluation& eval, const UShip* ship)
    {
        for (const UCombatEvaluation::ShipValue& v : eval.values)
            if (v.ship == ship)
                return &v;
        return nullptr;
    }

    UCelestial* body = nullptr;
};

TEST_F(CombatValues, ATenthOfEveryCrewMembersMilitarySkillAddsToTheShipsValue)
{
    struct Case {
        std::initializer_list<float> crew;
        float bonus;
    };
    const Case cases[] = {{{}, 0.0f}, {{4.0f}, 0.4f}, {{4.0f, 6.0f}, 1.0f}, {{10.0f, 10.0f, 10.0f}, 3.0f}, {{0.0f}, 0.0f}};
    UShip* enemy = Ship("Raider", 1, {});
    int n = 0;
    for (const Case& c : cases) {
        UShip* own = Ship(("Vigil " + std::to_string(++n)).c_str(), 0, c.crew);
        UCombatEvaluation eval;
        ASSERT_TRUE(eval.Evaluate({own, enemy}));
        const UCombatEvaluation::ShipValue* v = ValueOf(eval, own);
        ASSERT_NE(v, nullptr);
        const float combat = own->GetCombatValue();
        ASSERT_GT(combat, 0.0f);
        EXPECT_NEAR(v->base, combat + c.bonus, 1e-5f) << "a crew of " << c.crew.size();
        for (int k = 0; k < UCombatEvaluation::kRangeClasses; ++k)
            EXPECT_NEAR(v->strength[k], v->base * universe->shipClasses[1].RangeAttack[k], 1e-5f) << "class " << k;
    }
}

TEST_F(CombatValues, AShipWhoseCrewLiftsItsValueAThirdAboveItsFoesFightsAtItsBestEverywhere)
{
    UShip* enemy = Ship("Raider", 1, {});
    const float combat = enemy->GetCombatValue();
    ASSERT_GT(combat, 0.0f);
    const float attack[UCombatEvaluation::kRangeClasses] = {0.0f, 1.0f, 2.0f, 4.0f, 1.0f, 0.0f};
    struct Case {
        float lift;      // what the crew adds, in parts of the foe's value
        bool dominates;  // its best class's strength stands for every class, the foe's weakest for the foe
    };
    int n = 0;
    for (const Case c : {Case{0.0f, false}, Case{0.3f, false}, Case{0.34f, true}, Case{1.0f, true}}) {
        UShip* own = Ship(("Vigil " + std::to_string(++n)).c_str(), 0, {10.0f * c.lift * combat});
        ASSERT_FLOAT_EQ(own->GetCombatValue(), combat) << "alike but for the crew's skill";
        UCombatEvaluation eval;
        ASSERT_TRUE(eval.Evaluate({own, enemy}));
        ASSERT_EQ(eval.duels.size(), 1u);
        const UCombatEvaluation::Duel& d = eval.duels[0];
        const float base = combat * (1.0f + c.lift);
        for (int k = 0; k < UCombatEvaluation::kRangeClasses; ++k) {
            const float ownStrength = c.dominates ? 4.0f * base : attack[k] * base;
            const float foeStrength = c.dominates ? 0.0f : attack[k] * combat;
            EXPECT_NEAR(d.strengthA[k], ownStrength, 1e-4f) << "lift " << c.lift << ", class " << k;
            EXPECT_NEAR(d.strengthB[k], foeStrength, 1e-4f) << "lift " << c.lift << ", class " << k;
        }
    }
}

} // namespace
