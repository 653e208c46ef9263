#pragma once
// Rule files written as text (line ends become CRLF, as in the game's data), loaded into
// rule sets with a pool of their own, and a small battle to dispatch unit events in.

#include "engine/TextFileFixture.h"

#include "TestBuiltins.h"

#include "_game/GVSpace.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/StateMachine.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UShip.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ruletest {

inline std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// A ship entity of a race without the universe's race table behind it.
class RacedObject : public UShip {
public:
    explicit RacedObject(int r) : race(r) {}
    int GetRace() override { return race; }
    const char* GetName() override { return "raced"; }
    int race;
};

struct RuleFixture : TextFileFixture {
    // The universe pool: handlers write what they saw into U.
    VarTree universe{'U'};

    void SetUp() override
    {
        TextFileFixture::SetUp();
        ClearPools();
        universe.BindPool();
        PSrand(1);
    }
    void TearDown() override
    {
        DeleteQueuedRuleSets();
        ClearPools();
        TextFileFixture::TearDown();
    }

    // Loads a rule file into a new set with a pool of its own (owned by the set).
    std::unique_ptr<cRuleSet> Load(const std::string& text)
    {
        auto set = std::make_unique<cRuleSet>();
        set->SetPool(new VarTree, true);
        DFilePtr file = Open(Crlf(text));
        EXPECT_TRUE(file);
        EXPECT_TRUE(set->Load(file.get())) << cRuleSet::LastLoadError() << "\n" << text;
        return set;
    }
    // Whether a rule file loads; the set is dropped.
    bool Loads(const std::string& text)
    {
        cRuleSet set;
        DFilePtr file = Open(Crlf(text));
        return file && set.Load(file.get());
    }

    static float Var(ScriptObject* object, const char* name) { return object ? object->GetVarValue(name) : -1.0f; }
    float U(const char* name) { return universe.GetVarValue(name); }

    // Evaluates a script text in a context (it must compile).
    static float Eval(const char* text, ScriptObject* context, cRuleSet* compileContext = nullptr)
    {
        auto tree = scripttest::Compile(text, compileContext);
        EXPECT_TRUE(tree.ok) << text;
        return tree.root ? tree.root->Evaluate(context) : -12345.0f;
    }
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
