#pragma once
// The questions that the screens, the views, the tactical scene and the strategy code ask
// the universe tree again and again: the star systems of the galaxy map, the ships at a
// place, hostile ships at a place, the fleet of a race, the location markers under an
// entity; and the two moves of characters and ships inside the tree.

class EntityList;
class UEntity;
class UFleet;

// Every entity of the visible tree that answers the galaxy map's query 20.
void CollectStarmapSystems(EntityList* list);
// The ships at the place itself and in its fleets: neither other celestial bodies below it
// nor what is inside ships.
void CollectShipsAt(UEntity* place, EntityList* list);
// Ships (kind 302 exactly) of a race hostile to the player's at the place, or a story
// mission there. race and count receive the first hostile race met and its ship count.
// Ships that are removed (destroyed in a battle of an interrupted turn) do not count.
bool HasHostilesAt(UEntity* place, int* race, int* count);
// A ship destroyed in a battle of an interrupted turn: it, or what holds it, is marked
// removed; it is gone at the end of the turn and fights no more.
bool IsGoneInTurn(const UEntity* entity);
// The fleet (kind 500 exactly) of the race that holds its flagship, else its first fleet in
// the visible tree that still holds a ship; null when it has none. For the player's race a
// fleet found without the flagship stays the one found while it still holds a ship.
UFleet* FindFleetOfRace(int race);
// The player's fleet when only that keeping picks it (no fleet holds the flagship, and it is
// not the first fleet that holds a ship): a saved game names it so that the loaded game
// keeps it. Null when the tree alone finds it again.
UFleet* PlayersFleetKeptBeyondTheTree();
// The location markers of the entity's whole subtree that are not hidden themselves.
void CollectVisibleLocations(UEntity* entity, EntityList* list);
// Moves a character to another place of its own celestial body when the target takes it.
void MoveNpc(UEntity* npc, UEntity* target);
// Leaves a ship of the fleet behind at the fleet's celestial body.
void LeaveFleetAtCelestial(UFleet* fleet, UEntity* ship);
// The player's ships in behaviour state 0 that are not colonies.
void CollectPlayersShips(EntityList* list);
UEntity* FindPlayersShipNamed(const char* name);
UEntity* FindCelestialByName(const char* name);
