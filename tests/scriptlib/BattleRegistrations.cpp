// The battles of these tests make their race AIs and their ships the interface's warning
// indicators, as the game's do from its start-up.

#include "ai/RaceAI.h"
#include "screens/TacticalWarning.h"

#include <gtest/gtest.h>

namespace {

class BattleRegistrations : public ::testing::Environment {
public:
    void SetUp() override
    {
        RaceAI::Register();
        RegisterShipIndicators();
    }
};

const ::testing::Environment* const kBattleRegistrations =
    ::testing::AddGlobalTestEnvironment(new BattleRegistrations);

} // namespace
