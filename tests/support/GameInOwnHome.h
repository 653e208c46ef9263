#pragma once
// The whole game started without an argument (the start screen) in a player's home of the
// test's own: settings, saved games and screenshots go to a fresh folder that is removed
// afterwards, so tests that save side by side never meet.
#include "platform/PPath.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace gamerun {

class GameInOwnHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = testpaths::MakeTempDir("gamehome");
        PPath::SetUserFolders(home + "/config/", home + "/");
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
    }
    void TearDown() override
    {
        game.app->Shutdown();
        game.app.reset();
        PPath::SetUserFolders("", "");
        std::filesystem::remove_all(home);
    }

    // The file of a saved game of that name.
    std::filesystem::path SaveFile(const std::string& name) const
    {
        return std::filesystem::path(home) / "save" / (name + ".sav");
    }

    GameRun game;
    std::string home;
};

} // namespace gamerun
