// The scripts of these tests call the script library's built-ins, and their battles make
// their race AIs and their ships the interface's warning indicators, as the game's do from
// its start-up.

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
        RegisterShipIndicators();
    }
};

const ::testing::Environment* const kBattleRegistrations =
    ::testing::AddGlobalTestEnvironment(new BattleRegistrations);

} // namespace
