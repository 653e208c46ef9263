// The scripts of these tests call the script library's built-ins, and their battles make their
// race AIs, their movies their background system scenes, their ships the interface's warning
// indicators and their scenes dust, as the game's do from its start-up.

#include "_game/ASystem.h"
#include "_game/DSpaceDust.h"
#include "ai/RaceAI.h"
#include "screens/TacticalWarning.h"
#include "scriptlib/ScriptLibrary.h"

#include <gtest/gtest.h>

namespace {

class BattleRegistrations : public ::testing::Environment {
public:
    void SetUp() override
    {
        RegisterScriptLibrary();
        RaceAI::Register();
        ASystem::Register();
        RegisterShipIndicators();
        DSpaceDust::Register();
    }
};

const ::testing::Environment* const kBattleRegistrations =
    ::testing::AddGlobalTestEnvironment(new BattleRegistrations);

} // namespace
