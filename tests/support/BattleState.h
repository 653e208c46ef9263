#pragma once
// The course of a battle as text, for tests that compare two runs of it: every ship's place,
// hull and damage and every shot's place, the numbers written exactly (hexadecimal floats), so
// that two battles that went the same way give the same text and any difference shows.

#include "engine/DNode.h"
#include "strategy/UShip.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <cstdio>
#include <string>

namespace gamerun {

inline std::string BattleState(TScene* scene)
{
    std::string text;
    char line[256];
    for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip) {
        const PVector3& p = ship->worldPosition;
        std::snprintf(line, sizeof line, "ship %s %a %a %a hull %a damage %a\n", ship->entity ? ship->entity->name : "",
                      p.x, p.y, p.z, ship->entity ? ship->entity->HPrecent : 0.0f, ship->damageRatio);
        text += line;
    }
    for (DNode* node = scene->nodes.first; node; node = node->next)
        if (dynamic_cast<TShot*>(node)) {
            const PVector3& p = node->worldPosition;
            std::snprintf(line, sizeof line, "shot %a %a %a\n", p.x, p.y, p.z);
            text += line;
        }
    return text;
}

} // namespace gamerun
