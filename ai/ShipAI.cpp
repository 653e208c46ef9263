#include "ai/ShipAI.h"

#include "ai/RaceAI.h"
#include "tactics/TShip.h"

void ShipAI::Destroy()
{
    if (ship && ship->shipAI == this)
        ship->shipAI = nullptr;
    if (raceAI && slot >= 0 && slot < RaceAI::kSlotCount && raceAI->shipAIs[slot] == this)
        raceAI->shipAIs[slot] = nullptr;
}
