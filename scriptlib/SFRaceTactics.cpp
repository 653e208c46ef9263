// Built-ins that connect scripts to other scripts: "call", which runs a subroutine of
// "universe\tactics\subroutines.ini" for the caller; "SetRaceTactics" and "ClearRaceTactics",
// which give a race in the running battle its tactic script; "SendCommand", which gives a
// ship a command script, and "actcommand", which asks for it. Beside them a few global
// switches: "giveresource" (energy and stock for a star system), "EnableManeuver" and
// "guistarmapenable".

#include "screens/ScreenView.h"
#include "strategy/UViewRequests.h"
#include "engine/Log.h"
#include "ai/RaceAI.h"
#include "screens/GIDate.h"
#include "screens/GISystem.h"
#include "script/AIScripts.h"
#include "script/ScriptBuiltin.h"
#include "script/cRuleSet.h"
#include "tactics/TScene.h"
#include "strategy/UResourcePool.h"
#include "strategy/UUniverse.h"
#include "tactics/TShip.h"

#include <strings.h>

SCRIPT_BUILTIN_FILE(SFRaceTactics)

using namespace scriptbuiltin;

SCRIPT_BUILTIN(SFcall, "call", 2, PARAM_NAME, PARAM_ANY)
SCRIPT_BUILTIN(SFSetRaceTactics, "SetRaceTactics", 3, kAny, kName, kAny)
SCRIPT_BUILTIN(SFClearRaceTactics, "ClearRaceTactics", 1, kAny)
SCRIPT_BUILTIN(SFSendCommand, "SendCommand", 4, kAny, kName, kAny, kAny)
SCRIPT_BUILTIN(SFactcommand, "actcommand", 1, kName)
SCRIPT_BUILTIN(SFgiveresource, "giveresource", 3, kName, kAny, kAny)
SCRIPT_BUILTIN(SFEnableManeuver, "EnableManeuver", 2, kAny, kAny)
SCRIPT_BUILTIN(SFguistarmapenable, "guistarmapenable", 1, kAny)

namespace {

// The race AI of a race argument in the running battle, null when there is none.
RaceAI* BattleRace(ExprNode* call, ScriptObject* context)
{
    TScene* scene = CurrentTacticalScene();
    if (!scene)
        return nullptr;
    const int race = TruncateToInt(Arg(call, 0, context));
    return race >= 0 && race < TScene::kRaceCount ? RaceAI::Of(scene->raceAIs[race]) : nullptr;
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

// actcommand(name): 1 when the context ship runs the command of that name (any case).
float SFactcommand::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = context ? context->GetTacticalObject() : nullptr;
    if (!ship) {
        ScriptLog("ERROR : pool must be a ship");
        return 0.0f;
    }
    const char* wanted = ArgName(call, 0);
    const char* running = ship->command ? ship->command->GetName() : nullptr;
    return wanted && running && strcasecmp(wanted, running) == 0 ? 1.0f : 0.0f;
}

// giveresource(system, energy, stock): adds to the star system's resource pool, which is made
// when the system has none.
float SFgiveresource::Evaluate(ExprNode* call, ScriptObject* context)
{
    const char* name = ArgName(call, 0);
    UEntity* system = g_universe && name ? g_universe->FindByName(name) : nullptr;
    if (!system || system->kind != KIND_SYSTEM) {
        ScriptLog("ERROR : Bad system %s", name ? name : "");
        return 0.0f;
    }
    auto* pool = static_cast<UResourcePool*>(system->FindOfKind(KIND_RESOURCEPOOL));
    if (!pool) {
        pool = new UResourcePool();
        if (!pool->Init() || !pool->SetParent(system, 0)) {
            delete pool;
            return 0.0f;
        }
    }
    const float energy = Arg(call, 1, context);
    const float stock = Arg(call, 2, context);
    pool->ENERGY += energy;
    pool->STOCK += stock;
    return 1.0f;
}

// EnableManeuver(index 0..9, on): on only for exactly 1; the new switch value.
float SFEnableManeuver::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int index = TruncateToInt(Arg(call, 0, context));
    if (!g_universe || index < 0 || index >= UUniverse::kManeuvers) {
        ScriptLog("ERROR : BAD MANEUVER %d", index);
        return 0.0f;
    }
    const uint8_t on = Arg(call, 1, context) == 1.0f ? 1 : 0;
    g_universe->maneuverEnabled[index] = on;
    return on;
}

// guistarmapenable(on): whether the strategic interface offers the star map and the Date
// bar's list and turn buttons; off also puts the interface in limited mode. The saved game
// keeps both switches.
float SFguistarmapenable::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScreenView* view = ScreenView::Main();
    UViewRequests* requests = ViewRequests();
    if (!view || !requests)
        return 1.0f;
    auto* system = dynamic_cast<GISystem*>(view->systemScreen);
    if (system) {
        const bool on = Arg(call, 0, context) != 0.0f;
        system->starmapEnabled = on;
        system->starmapDisabled = !on;
        requests->InterfaceFlags().starmapEnabled = on;
        requests->InterfaceFlags().limitedMode = !on;
    }
    if (GIDate* date = view->date) {
        date->listButtonsEnabled = Arg(call, 0, context) != 0.0f;
        const bool on = Arg(call, 0, context) != 0.0f; // evaluated again, as scripts expect
        date->turnEnabled = on;
        if (system)
            system->starmapEnabled = on;
        requests->InterfaceFlags().starmapEnabled = on;
        requests->InterfaceFlags().limitedMode = !on;
    }
    return 1.0f;
}
