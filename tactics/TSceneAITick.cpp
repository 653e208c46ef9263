// The battle AI's clock: the tactical scene counts the three AI periods down in scene time
// and runs one layer of every race AI when its period runs out.

#include "engine/DMath.h"
#include "strategy/UUniverse.h"
#include "tactics/TRaceAI.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>

void TScene::AITick(float step)
{
    for (int i = 0; i < 3; ++i) {
        aiCountdowns[i] -= step;
        aiExpired[i] = aiCountdowns[i] <= 0.0f ? 1 : 0;
    }
    coTick = aiExpired[kCommanderPeriod];

    if (coTick) {
        // The distance and range-class matrices of every pair of slotted ships.
        for (auto& row : shipDistances)
            std::fill(std::begin(row), std::end(row), 0.0f);
        for (auto& row : rangeClasses)
            std::fill(std::begin(row), std::end(row), uint8_t{0});
        // The slotted ships in list order with their centres (a walk of the list reads one
        // line of each ship; the pairs are then measured among these few alone).
        slottedCentres.clear();
        for (TShip* a = firstShip; a; a = a->nextShip) {
            const int sa = a->sceneSlot;
            if (sa > 0 && sa < kSlots)
                slottedCentres.push_back({sa, a->GetCenter()});
        }
        for (size_t i = 0; i < slottedCentres.size(); ++i) {
            const int sa = slottedCentres[i].slot;
            const PVector3 ca = slottedCentres[i].centre;
            for (size_t j = i + 1; j < slottedCentres.size(); ++j) {
                const int sb = slottedCentres[j].slot;
                if (sb == sa)
                    continue;
                const float d = VecLength(VecSub(ca, slottedCentres[j].centre));
                shipDistances[sa][sb] = shipDistances[sb][sa] = d;
                const int c = g_universe ? g_universe->GetRangeCategory(d) : 0;
                rangeClasses[sa][sb] = rangeClasses[sb][sa] = static_cast<uint8_t>(c);
            }
        }
    }

    const UAISystem* ai = g_universe ? &g_universe->aiSystem : nullptr;
    if (!ai || ai->Inactive)
        return;
    // Each layer walks the table by race; a race AI made meanwhile (a ship entering) takes
    // part from its own slot on.
    if (aiExpired[kStrategyPeriod]) {
        for (int r = 0; r < kRaceCount; ++r)
            if (TRaceAI* race = raceAIs[r])
                race->StrategyTick();
        aiCountdowns[kStrategyPeriod] = ai->SPPeriod;
    }
    if (aiExpired[kTacticPeriod]) {
        for (int r = 0; r < kRaceCount; ++r)
            if (TRaceAI* race = raceAIs[r])
                race->TacticTick();
        aiCountdowns[kTacticPeriod] = ai->TPPeriod;
    }
    if (aiExpired[kCommanderPeriod]) {
        for (int r = 0; r < kRaceCount; ++r)
            if (TRaceAI* race = raceAIs[r])
                race->CommanderTick();
        aiCountdowns[kCommanderPeriod] = ai->COPeriod;
        for (TShip* ship = firstShip; ship; ship = ship->nextShip)
            if (ship->Can(CapNeedsSlot))
                ship->ResetEnergyTotals();
    }
}
