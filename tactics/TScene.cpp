#include "tactics/TScene.h"

#include "ai/RaceAI.h"
#include "script/cRuleSet.h"
#include "strategy/UEntity.h"

#include <algorithm>

TScene::TScene() = default;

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

void TScene::StartEncounter(bool) { randomEncounter = true; }

void TScene::TickRuleSets(float step)
{
    if (g_missionRuleSet)
        g_missionRuleSet->Tick(step);
    for (RaceAI* ai : raceAIs)
        if (ai && ai->tactic)
            ai->tactic->Tick(step);
}

void TScene::ForgetObject(ScriptObject* object)
{
    if (!object)
        return;
    if (location == object)
        location = nullptr;
    reserve.erase(std::remove(reserve.begin(), reserve.end(), object), reserve.end());
}

bool TScene::AddReserveShip(UEntity* ship)
{
    if (!ship || std::find(reserve.begin(), reserve.end(), ship) != reserve.end())
        return false;
    reserve.push_back(ship);
    return true;
}
