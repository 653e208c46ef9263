// Linked into every test program. The test programs run side by side, and a game that starts
// clears the unfinished saves it finds in the player's save folder: each test process keeps
// its player folders (saved games, screenshots, settings) apart under the folders it was
// given, and removes them at its end.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

std::string g_ownHome; // the process's own folder under the given ones, removed at exit
pid_t g_owner = 0;      // (a forked child that exits leaves it to its parent)

void RemoveOwnHome()
{
    std::error_code ignored;
    if (!g_ownHome.empty() && getpid() == g_owner)
        std::filesystem::remove_all(g_ownHome, ignored);
}

const bool g_ownHomeSet = [] {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (data && *data && config && *config) {
        g_owner = getpid();
        g_ownHome = std::string(data) + "/proc-" + std::to_string(g_owner);
        setenv("XDG_DATA_HOME", (g_ownHome + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_ownHome + "/config").c_str(), 1);
        std::atexit(RemoveOwnHome);
    }
    return true;
}();

} // namespace
