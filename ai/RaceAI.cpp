#include "ai/RaceAI.h"

#include "_game/Log.h"
#include "ai/ShipAI.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "strategy/URace.h"
#include "strategy/URaceAI.h"
#include "strategy/UUniverse.h"

bool RaceAI::Init(TScene* owner, URaceAI* raceDescriptor)
{
    if (!owner || !raceDescriptor || !raceDescriptor->race)
        return false;
    scene = owner;
    if (!g_universe || !g_universe->races)
        return false;
    race = static_cast<int32_t>(raceDescriptor->race - g_universe->races.get());
    if (race < 0 || race >= TScene::kRaceCount)
        return false;
    scene->raceAIs[race] = this;
    descriptor = raceDescriptor;
    for (int r = 0; r < TScene::kRaceCount; ++r) {
        if (r == race) {
            relations[r] = 0;
            continue;
        }
        const float value = g_universe ? g_universe->Relation(race, r) : 0.0f;
        relations[r] = value < 0.0f ? 2 : value > 50.0f ? 1 : 3;
    }
    for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip)
        if (!AddShip(ship))
            return false;
    aiInitPending = true;
    return true;
}

bool RaceAI::AddShip(TShip* ship)
{
    if (!ship || ship->sceneSlot <= 0 || ship->sceneSlot >= kSlotCount)
        return true;
    const int slot = ship->sceneSlot;
    if (ShipAI* old = shipAIs[slot]) {
        old->Destroy();
        delete old;
        shipAIs[slot] = nullptr;
    }
    auto* shipAI = new ShipAI();
    shipAI->scene = scene;
    shipAI->raceAI = this;
    shipAI->race = race;
    shipAI->ship = ship;
    shipAI->slot = slot;
    shipAIs[slot] = shipAI;
    if (ship->RaceIndex() == race)
        ship->shipAI = shipAI;
    return true;
}

void RaceAI::RemoveShip(TShip* ship)
{
    if (!ship)
        return;
    ForgetShip(ship, true);
    const int slot = ship->sceneSlot;
    if (slot > 0 && slot < kSlotCount && shipAIs[slot] && shipAIs[slot]->ship == ship) {
        ShipAI* dying = shipAIs[slot];
        dying->Destroy();
        delete dying;
        shipAIs[slot] = nullptr;
    }
}

void RaceAI::ForgetShip(TShip*, bool) {}

void RaceAI::ForgetObject(ScriptObject*) {}

bool RaceAI::HasShip(const TShip* ship) const
{
    const int slot = ship ? ship->sceneSlot : 0;
    return slot > 0 && slot < kSlotCount && shipAIs[slot] && shipAIs[slot]->ship == ship;
}

void RaceAI::SetTactic(const char* name, VarTree* callerVariables)
{
    cRuleSet* found = FindTacticTemplate(name);
    if (!found) {
        ClearTactic();
        DebugPrint("No race tactics %s", name ? name : "");
        return;
    }
    ClearTactic();
    tactic = new cRuleSet(*found);
    tacticVariables = new VarTree('T');
    tactic->SetPool(tacticVariables, true);
    tacticVariables->SetVar("race", static_cast<float>(race));
    if (callerVariables)
        SendUnitEvent(nullptr, callerVariables, "TacticInit", race, nullptr);
}

void RaceAI::ClearTactic()
{
    cRuleSet* set = tactic;
    if (!set)
        return;
    for (ShipAI* shipAI : shipAIs)
        if (shipAI && shipAI->ship)
            shipAI->ship->ClearCommand();
    // The pool stays with the set, which deletes it: an event being handled may still
    // hold it as T.
    set->SetOwnsPool(true);
    QueueRuleSetDeletion(set);
    if (tactic == set) {
        tactic = nullptr;
        tacticVariables = nullptr;
    }
}

void RaceAI::Destroy()
{
    for (ShipAI*& shipAI : shipAIs) {
        if (!shipAI)
            continue;
        ShipAI* dying = shipAI;
        dying->Destroy();
        delete dying;
        shipAI = nullptr;
    }
    ClearTactic();
    if (scene && race >= 0 && race < TScene::kRaceCount && scene->raceAIs[race] == this)
        scene->raceAIs[race] = nullptr;
}
