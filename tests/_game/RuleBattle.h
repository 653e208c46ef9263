#pragma once
// A small battle to dispatch unit events in, for the rule tests that need the real one: the
// main view with a tactical scene, race AIs and ships.

#include "script/RuleFixture.h"

#include "_game/GVSpace.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "strategy/UShip.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <memory>
#include <vector>

namespace ruletest {

// A ship entity of a race without the universe's race table behind it.
class RacedObject : public UShip {
public:
    explicit RacedObject(int r) : race(r) {}
    int GetRace() override { return race; }
    const char* GetName() override { return "raced"; }
    int race;
};

// A running battle: the main view with a tactical scene, race AIs and ships.
struct Battle {
    GVSpace view;
    TScene* scene = new TScene;
    std::vector<std::unique_ptr<RacedObject>> entities;
    std::vector<std::unique_ptr<TShip>> ships;

    Battle()
    {
        view.tactical = scene;
        g_mainView = &view;
    }
    ~Battle()
    {
        view.DeleteScenes();  // the race AIs go first, then the ships
        for (auto& ship : ships)
            ship->scene = nullptr; // their scene is gone
        ships.clear();
        g_mainView = nullptr;
    }

    // A race AI with an instance of the tactic template (or none).
    RaceAI* AddRace(int race, const cRuleSet* tacticTemplate)
    {
        auto* ai = new RaceAI;
        ai->scene = scene;
        ai->race = race;
        scene->raceAIs[race] = ai;
        if (tacticTemplate) {
            ai->tactic = new cRuleSet(*tacticTemplate);
            ai->tacticVariables = new VarTree('T');
            ai->tactic->SetPool(ai->tacticVariables, true);
            ai->tacticVariables->SetVar("race", static_cast<float>(race));
        }
        return ai;
    }

    // A ship of a race in a scene slot, known to every listed race AI, with an instance of
    // the command template (or none).
    TShip* AddShip(int race, int slot, const std::vector<RaceAI*>& knownBy, const cRuleSet* commandTemplate)
    {
        entities.push_back(std::make_unique<RacedObject>(race));
        auto ship = std::make_unique<TShip>();
        ship->scene = scene;
        ship->entity = entities.back().get();
        ship->sceneSlot = slot;
        for (RaceAI* ai : knownBy) {
            auto* shipAI = new ShipAI;
            shipAI->scene = scene;
            shipAI->raceAI = ai;
            shipAI->race = ai->race;
            shipAI->ship = ship.get();
            shipAI->slot = slot;
            ai->shipAIs[slot] = shipAI;
            if (ai->race == race)
                ship->shipAI = shipAI;
        }
        if (commandTemplate) {
            ship->command = new cRuleSet(*commandTemplate);
            ship->AttachRuleSet(ship->command);
        }
        ships.push_back(std::move(ship));
        return ships.back().get();
    }
};

}  // namespace ruletest
