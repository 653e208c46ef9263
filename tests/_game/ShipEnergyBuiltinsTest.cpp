// The energy built-ins on a small battle: what a system holds, read by a script in percent of
// what the ship's generator gives that system, for systems present and absent.

#include "_game/AIViewScene.h"

#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "scriptlib/ScriptEval.h"

namespace {

using scripttest::Eval;

class ShipEnergyCalls : public AIViewScene {
protected:
    void SetUp() override
    {
        AIViewScene::SetUp();
        own = Slotted(0, {Gun, Screen}); // weapons, shields and support; no engine
        names.SetVar("own", own->GetIdValue());
        PushPool(&names, 'D');
    }
    void TearDown() override
    {
        ClearPools();
        AIViewScene::TearDown();
    }
    TShip* own = nullptr;
    VarTree names;
};

TEST_F(ShipEnergyCalls, TheActualLevelIsWhatASystemHoldsOverItsGeneratorInPercent)
{
    UShipClass& shipClass = universe->shipClasses[1];
    struct Case {
        int system;
        float generator, stored;
        float percent;
    };
    const Case cases[] = {
        {1, 10.0f, 10.0f, 100.0f}, // full, as a battle starts
        {1, 10.0f, 2.5f, 25.0f},
        {1, 4.0f, 1.0f, 25.0f},
        {2, 8.0f, 12.0f, 150.0f}, // charged over its generator's share
        {2, 8.0f, 0.0f, 0.0f},
        {4, 20.0f, 5.0f, 25.0f},
        {3, 10.0f, 5.0f, 0.0f}, // no engine: no engine system
        {1, 0.0f, 5.0f, 0.0f},  // a class without that generator
    };
    for (const Case& c : cases) {
        shipClass.Generator[c.system] = c.generator;
        own->energy.systems[c.system].stored = c.stored;
        const std::string call = "systemActLevel(D.own, " + std::to_string(c.system) + ")";
        EXPECT_FLOAT_EQ(Eval(call.c_str(), &names), c.percent)
            << call << " holding " << c.stored << " of a generator of " << c.generator;
    }
}

} // namespace
