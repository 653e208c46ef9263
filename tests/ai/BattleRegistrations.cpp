// The battles of these tests make their race AIs, as the game's do from its start-up.

#include "ai/RaceAI.h"

#include <gtest/gtest.h>

namespace {

class BattleRegistrations : public ::testing::Environment {
public:
    void SetUp() override { RaceAI::Register(); }
};

const ::testing::Environment* const kBattleRegistrations =
    ::testing::AddGlobalTestEnvironment(new BattleRegistrations);

} // namespace
