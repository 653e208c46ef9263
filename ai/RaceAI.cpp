#include "ai/RaceAI.h"

#include "_game/Log.h"
#include "ai/ShipAI.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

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
