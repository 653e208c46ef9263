#pragma once
// One race's view of one scene ship: every race AI keeps one for each ship that holds a
// scene slot, its own ships and everybody else's. So far it links the race AI to the ship
// it describes.

#include <cstdint>

class RaceAI;
class TScene;
class TShip;

class ShipAI {
public:
    // Clears the ship's own-race ship AI pointer and the race AI's slot when they point here.
    void Destroy();

    TScene* scene = nullptr;
    RaceAI* raceAI = nullptr;
    int32_t race = -1;
    TShip* ship = nullptr;  // not owned
    int32_t slot = 0;       // the ship's scene slot, 1..29
};
