// Ship detection and identification built-ins: read and overrule what each race knows of a
// tactical ship: whether it sees it, how far it identified it, whether it scanned it, and
// whether the detection pass may change that. A race argument lies in 0..49.

#include "scriptlib/LibraryArgs.h"

#include "strategy/UDevice.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cstring>

SCRIPT_BUILTIN_FILE(SFShipDetect)

using namespace scriptbuiltin;
using namespace scriptlib;

SCRIPT_BUILTIN(SFhideShip, "hideShip", 1, kAny)
SCRIPT_BUILTIN(SFunhideShip, "unhideShip", 2, kAny, kAny)
SCRIPT_BUILTIN(SFfreezeReconState, "freezeReconState", 2, kAny, kAny)
SCRIPT_BUILTIN(SFdetectEnable, "detectEnable", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsetDetected, "setDetected", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsetDetectedFaded, "setDetectedFaded", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFgetDetected, "getDetected", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetMisidentified, "setMisidentified", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetIdentified, "setIdentified", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFgetIdentified, "getIdentified", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetScanned, "setScanned", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFgetScanned, "getScanned", 2, kAny, kAny)
SCRIPT_BUILTIN(SFfirstnotscanned, "firstnotscanned", 2, kAny, kAny)
SCRIPT_BUILTIN(SFmakeFullyKnown, "makeFullyKnown", 1, kAny)

namespace {

// The ship (argument 0) and a race (argument 1), or false without them.
bool ShipAndRace(ExprNode* call, ScriptObject* context, TShip*& ship, int& race)
{
    ship = BattleShipArg(call, 0, context);
    if (!ship)
        return false;
    race = IntArg(call, 1, context);
    return IsRace(race);
}

bool On(ExprNode* call, int index, ScriptObject* context) { return Arg(call, index, context) != 0.0f; }

}  // namespace

// hideShip(ship): no race sees it, and the pass may not change that.
float SFhideShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    std::memset(ship->detectedBy, 0, sizeof ship->detectedBy);
    std::memset(ship->frozenFor, 1, sizeof ship->frozenFor);
    return 1.0f;
}

// unhideShip(ship, detect now): the pass decides again; with detect now every race sees it.
float SFunhideShip::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    if (On(call, 1, context))
        std::memset(ship->detectedBy, 1, sizeof ship->detectedBy);
    std::memset(ship->frozenFor, 0, sizeof ship->frozenFor);
    return 1.0f;
}

float SFfreezeReconState::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->frozen = On(call, 1, context) ? 1 : 0;
    return 1.0f;
}

// detectEnable(ship, race, on): off freezes what the race sees of the ship.
float SFdetectEnable::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship;
    int race;
    if (!ShipAndRace(call, context, ship, race))
        return 0.0f;
    ship->frozenFor[race] = On(call, 2, context) ? 0 : 1;
    return 1.0f;
}

// setDetected(ship, race, on): for the player's race the ship shows or vanishes at once.
float SFsetDetected::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship;
    int race;
    if (!ShipAndRace(call, context, ship, race))
        return 0.0f;
    const bool on = On(call, 2, context);
    ship->detectedBy[race] = on ? 1 : 0;
    if (g_universe && race == g_universe->PlayersRace())
        ship->fade = on ? 0.0f : 1.0f;
    return 1.0f;
}

// setDetectedFaded(ship, race, on): the ship fades in or out at its usual rate.
float SFsetDetectedFaded::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship;
    int race;
    if (!ShipAndRace(call, context, ship, race))
        return 0.0f;
    ship->detectedBy[race] = On(call, 2, context) ? 1 : 0;
    return 1.0f;
}

float SFgetDetected::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship;
    int race;
    if (!ShipAndRace(call, context, ship, race))
        return 0.0f;
    return ship->detectedBy[race] ? 1.0f : 0.0f;
}

float SFsetMisidentified::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->misidentify = On(call, 1, context) ? 1 : 0;
    return 1.0f;
}

// setIdentified(ship, race, level): 1 identified, -1 misidentified, 0 not; kept as a byte.
float SFsetIdentified::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship;
    int race;
    if (!ShipAndRace(call, context, ship, race))
        return 0.0f;
    ship->identifiedBy[race] = static_cast<int8_t>(static_cast<uint8_t>(IntArg(call, 2, context) & 0xFF));
    return 1.0f;
}

float SFgetIdentified::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship;
    int race;
    if (!ShipAndRace(call, context, ship, race))
        return 0.0f;
    return static_cast<float>(ship->identifiedBy[race]);
}

// setScanned(ship, race, on): every device's scan state for the race; the ship's own scanned
// mark follows at the next detection pass.
float SFsetScanned::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship;
    int race;
    if (!ShipAndRace(call, context, ship, race))
        return 0.0f;
    const uint8_t on = On(call, 2, context) ? 1 : 0;
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
        if (d->entity)
            d->entity->knownTo[race] = on;
    return 1.0f;
}

float SFgetScanned::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship;
    int race;
    if (!ShipAndRace(call, context, ship, race))
        return 0.0f;
    return ship->scannedBy[race] ? 1.0f : 0.0f;
}

// firstnotscanned(key, race): the first ship of the caller's selection the race has not
// scanned, as its id stands in the selection.
float SFfirstnotscanned::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!context)
        return 0.0f;
    const SelectionList* selection = context->GetSelection(IntArg(call, 0, context));
    const int race = IntArg(call, 1, context);
    if (!IsRace(race))
        return 0.0f;
    for (int i = 0; i < selection->count && i < SelectionList::kMaxIds; ++i) {
        ScriptObject* object = ScriptObject::FindById(selection->ids[i]);
        TShip* ship = object ? object->GetTacticalObject() : nullptr;
        if (ship && !ship->scannedBy[race])
            return IdToFloat(selection->ids[i]);
    }
    return 0.0f;
}

float SFmakeFullyKnown::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    if (!ship)
        return 0.0f;
    ship->MakeFullyKnown();
    return 1.0f;
}
