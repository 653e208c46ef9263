#pragma once
// What a battle's first view shows on the real game, headless: once the camera has flown to
// its place, the drawn frame should show a ship the player commands where the camera projects
// it, large enough to be seen and lit.

#include "support/BattleProjection.h"
#include "support/GameRun.h"

#include "strategy/UEntity.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace gamerun {

// The ships the player commands in the battle, as its list of own ships holds them: ships (or
// captured ones) of the player's race that can be selected; no boat, hulk or colony.
inline std::vector<TShip*> CommandedShips(TScene* scene)
{
    std::vector<TShip*> own;
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        const int type = s->ObjectTypeOf();
        if (s->RaceIndex() == player && s->damageStage < 2 && !s->IsBoat() &&
            (type == TShip::kShip || type == TShip::kCaptured) && s->Can(CapSelectable) && s->entity &&
            !s->entity->IsKind(KIND_COLONY) && s->entity->Name() && *s->entity->Name())
            own.push_back(s);
    }
    return own;
}

// The commanded ships a picture of the battle shows: each one's place through the battle's
// camera, its size there (the farthest its radius reaches along the three axes, one of which
// may point along the view) and the brightest pixel within it. A ship counts as seen inside
// the picture, at least 4 pixels across its half size, and lit (a pixel brighter than 150).
struct OwnShipsSeen {
    int seen = 0;
    std::string looked; // every commanded ship: name@(x,y) r size light brightness
};

inline OwnShipsSeen OwnShipsInThePicture(TScene* scene, const DFrameImage& shot)
{
    OwnShipsSeen result;
    for (TShip* ship : CommandedShips(scene)) {
        float x = 0.0f, y = 0.0f;
        const bool front = ProjectInBattle(scene, ship->Centre(), shot.width, shot.height, &x, &y);
        float reach = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            PVector3 edge = ship->Centre();
            (axis == 0 ? edge.x : axis == 1 ? edge.y : edge.z) += ship->Radius();
            float ex = 0.0f, ey = 0.0f;
            ProjectInBattle(scene, edge, shot.width, shot.height, &ex, &ey);
            reach = std::max(reach, std::hypot(ex - x, ey - y));
        }
        const int r = std::max(2, int(reach * 0.5f));
        const bool inside = front && x >= 0 && y >= 0 && x < float(shot.width) && y < float(shot.height);
        const int light =
            inside ? MaxBrightness(shot, int(x) - r, int(y) - r, int(x) + r + 1, int(y) + r + 1) : 0;
        result.looked += std::string(" ") + ship->entity->Name() + "@(" + std::to_string(int(x)) + "," +
                         std::to_string(int(y)) + ") r " + std::to_string(r) + " light " + std::to_string(light);
        result.seen += inside && r >= 4 && light > 150;
    }
    return result;
}

} // namespace gamerun
