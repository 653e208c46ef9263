#include "tactics/TScene.h"

#include <algorithm>
#include <vector>

#include "ai/RaceAI.h"
#include "script/cRuleSet.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/TShip.h"

TScene::TScene()
{
    for (float& f : crewFactor)
        f = 1.0f;
}

int TScene::RangeClass(int slotA, int slotB) const
{
    if (slotA <= 0 || slotA >= kSlots || slotB <= 0 || slotB >= kSlots)
        return 0;
    return rangeClasses[slotA][slotB];
}

TScene::~TScene()
{
    sceneLive = false;
    for (RaceAI*& ai : raceAIs) {
        if (!ai)
            continue;
        RaceAI* dying = ai;
        dying->Destroy();  // clears its table entry
        delete dying;
        ai = nullptr;
    }
}

void TScene::Update(float dt)
{
    // At speed 1 the frame is one step here; ships, devices and the AI come with their
    // own parts of the update.
    if (rulesActive)
        TickRuleSets(dt);
}

void TScene::ChangeMoral(int race, float delta)
{
    for (DNode* n = nodes.first; n; n = n->next) {
        auto* ship = dynamic_cast<TShip*>(n);
        UShip* e = ship ? ship->ShipEntity() : nullptr;
        if (!e || (race != -1 && ship->GetRace() != race))
            continue;
        e->ActionMoral = std::max(e->ActionMoral + delta, 0.0f);
    }
}

bool TScene::AreHostile(int raceA, int raceB) const
{
    if (!g_universe || raceA < 0 || raceB < 0 || raceA >= kRaceCount || raceB >= kRaceCount || raceA == raceB)
        return false;
    return g_universe->Relation(raceA, raceB) < 0.0f || g_universe->Relation(raceB, raceA) < 0.0f;
}

void TScene::DetectionTick()
{
    std::vector<TShip*> ships;
    for (DNode* n = nodes.first; n; n = n->next)
        if (auto* ship = dynamic_cast<TShip*>(n); ship && ship->GetRace() >= 0)
            ships.push_back(ship);
    for (TShip* s : ships)
        if (s->HasSensors() || s->Detectable())
            s->ResetSensors();
    uint8_t identify[kRaceCount];
    std::fill(std::begin(identify), std::end(identify), uint8_t(1));
    for (TShip* observer : ships) {
        if (!observer->HasSensors())
            continue;
        for (TShip* target : ships)
            if (target != observer && target->Detectable() && !target->frozen &&
                target->GetRace() != observer->GetRace())
                observer->SenseTarget(target, identify);
    }
    for (TShip* s : ships)
        if (!s->frozen && s->Detectable())
            s->RaiseDetectionEvents();
}

void TScene::StartEncounter(bool) { randomEncounter = true; }

void TScene::TickRuleSets(float step)
{
    if (g_missionRuleSet)
        g_missionRuleSet->Tick(step);
    for (RaceAI* ai : raceAIs)
        if (ai && ai->tactic)
            ai->tactic->Tick(step);
}
