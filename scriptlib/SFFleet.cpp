// Fleet built-ins. So far "BrokerDemand": the context fleet's race makes its device demand
// to the player.

#include "_game/Log.h"
#include "script/ScriptBuiltin.h"
#include "strategy/UFleet.h"

SCRIPT_BUILTIN_FILE(SFFleet)

using namespace scriptbuiltin;

SCRIPT_BUILTIN(SFBrokerDemand, "BrokerDemand", 0)

// BrokerDemand(): 1 once the context fleet's race logic was asked; 0 (reported) for a
// context that is not a fleet.
float SFBrokerDemand::Evaluate(ExprNode*, ScriptObject* context)
{
    UEntity* entity = context ? context->GetEntity() : nullptr;
    if (!entity)
        return 0.0f;
    if (entity->kind != KIND_FLEET) {
        ScriptLog("ERROR : SetScript - not a fleet!");
        return 0.0f;
    }
    static_cast<UFleet*>(entity)->BrokerDemand();
    return 1.0f;
}
