// Built-ins that connect scripts to other scripts: "call", which runs a subroutine of
// "universe\tactics\subroutines.ini" for the caller; "SetRaceTactics" and "ClearRaceTactics",
// which give a race in the running battle its tactic script; and "SendCommand", which gives
// a ship a command script.

#include "ai/RaceAI.h"
#include "script/AIScripts.h"
#include "script/ScriptBuiltin.h"
#include "script/cRuleSet.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

SCRIPT_BUILTIN_FILE(SFRaceTactics)

using namespace scriptbuiltin;

SCRIPT_BUILTIN(SFcall, "call", 2, PARAM_NAME, PARAM_ANY)
SCRIPT_BUILTIN(SFSetRaceTactics, "SetRaceTactics", 3, kAny, kName, kAny)
SCRIPT_BUILTIN(SFClearRaceTactics, "ClearRaceTactics", 1, kAny)
SCRIPT_BUILTIN(SFSendCommand, "SendCommand", 4, kAny, kName, kAny, kAny)

namespace {

// The race AI of a race argument in the running battle, null when there is none.
RaceAI* BattleRace(ExprNode* call, ScriptObject* context)
{
    TScene* scene = CurrentTacticalScene();
    if (!scene)
        return nullptr;
    const int race = TruncateToInt(Arg(call, 0, context));
    return race >= 0 && race < TScene::kRaceCount ? scene->raceAIs[race] : nullptr;
}

} // namespace

// SetRaceTactics(race, tactic, parameters): the race's tactic becomes a copy of the loaded
// tactic of that name, and "TacticInit" goes to it with the parameters (E.x := ... in the
// third argument). A name no tactic has leaves the race without one. 0 outside a battle or
// for a race without an AI.
float SFSetRaceTactics::Evaluate(ExprNode* call, ScriptObject* context)
{
    RaceAI* ai = BattleRace(call, context);
    if (!ai)
        return 0.0f;
    std::unique_ptr<VarTree> params = EvaluateParams(call->GetArg(2), context);
    const char* name = ArgName(call, 1);
    ai->SetTactic(name ? name : "", params.get());
    return 1.0f;
}

float SFClearRaceTactics::Evaluate(ExprNode* call, ScriptObject* context)
{
    RaceAI* ai = BattleRace(call, context);
    if (!ai)
        return 0.0f;
    ai->ClearTactic();
    return 1.0f;
}

// SendCommand(ship, command, id, parameters): the ship runs a copy of the loaded command of
// that name; "CommandInit" reaches only that ship. 0 when the first argument is no ship.
float SFSendCommand::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScriptObject* object = ScriptObject::FindById(Arg(call, 0, context));
    TShip* ship = object ? object->GetTacticalObject() : nullptr;
    if (!ship)
        return 0.0f;
    std::unique_ptr<VarTree> params = EvaluateParams(call->GetArg(3), context);
    const float id = static_cast<float>(TruncateToInt(Arg(call, 2, context)));
    const char* name = ArgName(call, 1);
    ship->SetCommand(name ? name : "", id, params.get());
    return 1.0f;
}

// call(name, parameters): raises the event of that name on the subroutine rule set, whose
// pool is the caller meanwhile (plain names in the subroutine are the caller's variables,
// E the parameters); the event's value is the result.
float SFcall::Evaluate(ExprNode* call, ScriptObject* context)
{
    cRuleSet* subroutines = GetSubroutineRuleSet();
    if (!subroutines)
        return 0.0f;
    std::unique_ptr<VarTree> params = EvaluateParams(call->GetArg(1), context);
    cRuleSet* own = RuleSetOf(context);
    // A subroutine calling another keeps the caller where it is.
    const bool attach = context && own != subroutines;
    if (attach)
        context->AttachRuleSet(subroutines);
    float result = subroutines->Event(params.get(), ArgName(call, 0));
    if (attach)
        context->AttachRuleSet(own);  // the subroutine set is left without a pool
    return result;
}
