// The OpenGL driver's shader cache folder: found as the driver finds it, and tried with a
// write that takes its room for real, leaving nothing behind.

#include "platform/PDriverCache.h"

#include "support/FullDisk.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets (or, with no value, removes) environment variables for as long as it lives.
class Environment {
public:
    void Set(const char* name, std::optional<std::string> value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        Put(name, value);
    }
    ~Environment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            Put(it->first.c_str(), it->second);
    }

private:
    static void Put(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(DriverCache, TheFolderIsTheOneTheDriverUses)
{
    const std::optional<std::string> none;
    struct Case {
        const char* what;
        std::optional<std::string> dir, oldDir, xdg, home;
        std::string folder;
    } cases[] = {
        {"the driver's own variable", "/a/cache", "/b", "/c", "/h", "/a/cache"},
        {"its older name", none, "/b", "/c", "/h", "/b"},
        {"the cache home", none, none, "/c", "/h", "/c"},
        {"the home's .cache", none, none, none, "/h", "/h/.cache"},
        {"an empty variable counts as none", "", "", "", "/h", "/h/.cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Environment env;
        env.Set("MESA_SHADER_CACHE_DIR", c.dir);
        env.Set("MESA_GLSL_CACHE_DIR", c.oldDir);
        env.Set("XDG_CACHE_HOME", c.xdg);
        env.Set("HOME", c.home);
        EXPECT_EQ(PDriverCache::Folder(), c.folder);
    }
    Environment env;
    for (const char* name : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE"})
        env.Set(name, std::nullopt);
    EXPECT_FALSE(PDriverCache::TurnedOff());
    env.Set("MESA_GLSL_CACHE_DISABLE", "false");
    EXPECT_FALSE(PDriverCache::TurnedOff());
    env.Set("MESA_SHADER_CACHE_DISABLE", "TRUE");
    EXPECT_TRUE(PDriverCache::TurnedOff());
}

TEST(DriverCache, AFolderTakesAWriteOnlyWithRoomAndKeepsNothingOfIt)
{
    const std::string root = testpaths::MakeTempDir("drivercache");
    std::ofstream(root + "/file") << "in the way";
    EXPECT_EQ(PDriverCache::Try(root + "/cache", PDriverCache::kRoomNeeded), PDriverCache::Trial::Taken);
    EXPECT_TRUE(fs::is_directory(root + "/cache")); // made when missing, as the driver would
    EXPECT_TRUE(fs::is_empty(root + "/cache"));
    // No folder can be made below a file, nor written where there is none.
    EXPECT_EQ(PDriverCache::Try(root + "/file/cache", 1024), PDriverCache::Trial::NoFolder);
    EXPECT_EQ(PDriverCache::Try("", 1024), PDriverCache::Trial::NoFolder);
    // A folder no file can be made in is not one without room.
    const std::string shut = testpaths::ReadOnlyFolder(root);
    EXPECT_EQ(PDriverCache::Try(shut, 1024), PDriverCache::Trial::ReadOnly);
    {
        // The disk is full: a megabyte is all it takes.
        testdisk::FullDisk full(1u << 20);
        ASSERT_TRUE(full.Full());
        EXPECT_EQ(PDriverCache::Try(root + "/cache", PDriverCache::kRoomNeeded), PDriverCache::Trial::NoRoom);
        EXPECT_EQ(PDriverCache::Try(root + "/cache", 4096), PDriverCache::Trial::Taken);
    }
    EXPECT_TRUE(fs::is_empty(root + "/cache"));
    fs::remove_all(root);
}

} // namespace
