// What the script's event dispatch and the universe ask of the battle: its race AIs' tactics
// and the ships they know, the ships' commands, and letting go of universe objects.

#include "tactics/TScene.h"

#include "script/cRuleSet.h"
#include "tactics/TRaceAI.h"
#include "tactics/TShip.h"

static_assert(ScriptBattle::kRaceCount == TScene::kRaceCount, "the script numbers the races as the battle does");

bool TScene::HasRaceAI(int race) { return race >= 0 && race < kRaceCount && raceAIs[race]; }

cRuleSet* TScene::RaceTactic(int race) { return HasRaceAI(race) ? raceAIs[race]->tactic : nullptr; }

int TScene::RaceShipPlaces(int race) { return HasRaceAI(race) ? raceAIs[race]->ShipPlaces() : 0; }

ScriptObject* TScene::RaceShip(int race, int place)
{
    if (!HasRaceAI(race) || place < 0 || place >= raceAIs[race]->ShipPlaces())
        return nullptr;
    return raceAIs[race]->ShipAt(place);
}

cRuleSet* TScene::ShipCommand(ScriptObject* ship)
{
    TShip* tactical = ship ? ship->GetTacticalObject() : nullptr;
    return tactical ? tactical->command : nullptr;
}

void TScene::ClearShipCommand(ScriptObject* ship)
{
    if (TShip* tactical = ship ? ship->GetTacticalObject() : nullptr)
        tactical->ClearCommand();
}

void TScene::ForgetUniverseObject(ScriptObject* object) { ForgetObject(object); }

void TScene::ForgetShipEntity(UShip* entity) { ForgetEntity(entity); }

UEntity* TScene::SceneLocation() { return location; }

bool TScene::HasTacticalShip(UShip* entity) { return FindShip(entity) != nullptr; }

void TScene::BringInShip(UShip* entity) { AppearShip(entity, 0); }

bool TScene::AddReserve(UEntity* entity) { return AddReserveShips(entity); }
