// The kinds of draw that the start screen and the flight into a star system need are drawn
// ahead, off screen, before the start screen's first frame and while the flight's scenes
// load: on the first run from the list the game ships, then those an earlier run drew. The
// real game twice on one program cache file, each run from the menu through the flight into
// Cinderfall, and battles at a few places.

#include "_game/GVSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PGfxDrawKindList.h"
#include "platform/PGfxGLDevice.h"
#include "platform/PGfxProgramCache.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using gamerun::GameRun;
using gamerun::Watchdog;

namespace {

struct Flight {
    bool started = false;
    uint64_t beforeFlight = 0; // kinds drawn ahead from the start to the start screen
    uint64_t firstFrameBuilds = 0; // GPU programs the start screen's first frame built
    uint64_t atFlight = 0;     // ... from the menu's choice to the flight's start, which
                               // builds the system and mist scenes
    uint64_t inFlight = 0;     // ... in the flight after it, down to Ashmere
};

Flight FlyToCinderfall()
{
    Flight f;
    GameRun game;
    game.drawAll = true; // the kinds are those of the frames drawn
    if (!game.Start(""))
        return f;
    PGfxDevice* device = game.app->space->device;
    const uint64_t builds = device->GetStats().programBuilds;
    game.Frame();
    f.firstFrameBuilds = device->GetStats().programBuilds - builds;
    f.beforeFlight = device->GetStats().kindsPrepared;
    // The choice sets the target; the next update builds the scenes and the flight begins.
    if (!gamerun::ChooseStartDemo(game) ||
        !game.RunUntil([] { return g_mainView->state == GVSpace::StateGalaxyFlight; }, 5.0f))
        return f;
    f.atFlight = device->GetStats().kindsPrepared - f.beforeFlight;
    // Hurried through the mists and the arrival, up to the battle's load.
    uint64_t beforeBattle = 0;
    if (!gamerun::FastForwardUntil(
            game,
            [&] {
                if (!g_mainView->tactical)
                    beforeBattle = device->GetStats().kindsPrepared;
                return g_mainView->state == GVSpace::StateLocation;
            },
            20.0f))
        return f;
    f.inFlight = beforeBattle - f.beforeFlight - f.atFlight;
    f.started = true;
    return f;
}

// The program cache (with its journal of kinds of draw) in a folder of the test's own, as on a
// machine the game never ran on; the default cache and no folder afterwards.
struct ProgramCacheInTempDir {
    explicit ProgramCacheInTempDir(const char* tag) : dir(testpaths::MakeTempDir(tag)), file(dir + "/programs.bin")
    {
        PGfxGLDevice::SetProgramCacheFile(file);
    }
    ~ProgramCacheInTempDir()
    {
        PGfxGLDevice::UseDefaultProgramCache();
        std::filesystem::remove_all(dir);
    }
    const std::string dir;
    const std::string file;
};

// The shipped list, read from the build's data.
std::vector<PGfxDrawKindEntry> ShippedKinds()
{
    std::ifstream in("misc/drawkinds.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<PGfxDrawKindEntry> shipped;
    std::string error;
    EXPECT_TRUE(PGfxDrawKindList::Parse(text.data(), text.size(), shipped, error)) << error;
    return shipped;
}

// The kinds a run drew, as the program cache it kept in FILE journals them for GROUP; false
// when the run kept no cache (an OpenGL without program binaries) or the cache is damaged.
bool KindsKept(const std::string& file, uint32_t group, std::vector<PGfxDrawKindEntry>& drawn)
{
    std::ifstream kept(file, std::ios::binary);
    if (!kept)
        return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    std::string identity;
    PGfxProgramCache journal;
    if (!PGfxProgramCache::IdentityOf(bytes.data(), bytes.size(), identity) ||
        !journal.Parse(bytes.data(), bytes.size(), identity))
        return false;
    drawn = PGfxDrawKindList::FromCache(journal, {group});
    return true;
}

} // namespace

TEST(DrawWarming, TheFlightIntoAStarSystemDrawsAheadWhatTheLastOneDrew)
{
    Watchdog watchdog(120);
    const ProgramCacheInTempDir cache("drawwarming");
    const std::string& file = cache.file;

    // The first run on this machine: the kinds the game ships its list of.
    const Flight first = FlyToCinderfall();
    ASSERT_TRUE(first.started);
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "this OpenGL offers no program binaries";
    EXPECT_GT(first.beforeFlight, 0u) << "the shipped list's kinds of the start screen drawn ahead";
    EXPECT_EQ(first.firstFrameBuilds, 0u) << "the opening slide waited for the driver";
    EXPECT_GT(first.atFlight, 0u) << "the shipped list's kinds of the flight drawn ahead";
    EXPECT_EQ(first.inFlight, 0u);

    const Flight second = FlyToCinderfall();
    ASSERT_TRUE(second.started);
    EXPECT_GT(second.beforeFlight, 0u) << "the slides and the menu drawn ahead before the first frame";
    EXPECT_EQ(second.firstFrameBuilds, 0u);
    EXPECT_GT(second.atFlight, 0u) << "the mists, the sun and its system drawn ahead as their scenes load";
    EXPECT_EQ(second.inFlight, 0u);
}

// The flight into Cinderfall on a machine the game never ran on draws nothing the shipped list
// does not name for it: a kind of draw missing from the list has the software renderer build
// its code in the frame that first shows it (the planets under the flight's lights stalled
// the first flight by some 100 ms a kind).
TEST(DrawWarming, TheShippedListNamesEveryKindTheFirstFlightDraws)
{
    Watchdog watchdog(120);
    const ProgramCacheInTempDir cache("drawwarming-list");
    const Flight first = FlyToCinderfall();
    ASSERT_TRUE(first.started);
    if (!std::ifstream(cache.file))
        GTEST_SKIP() << "this OpenGL offers no program binaries";
    std::vector<PGfxDrawKindEntry> drawn;
    ASSERT_TRUE(KindsKept(cache.file, GVSpace::kSystemDraws, drawn));

    const std::vector<PGfxDrawKindEntry> shipped = ShippedKinds();
    ASSERT_FALSE(drawn.empty());
    for (const PGfxDrawKindEntry& k : drawn)
        EXPECT_NE(std::find(shipped.begin(), shipped.end(), k), shipped.end())
            << "the flight drew a kind the list does not name: " << PGfxDrawKindList::Write({k});
}

// A battle on a machine the game never ran on draws nothing the shipped list does not name for
// every battle or for the battles at its place, and the list's kinds of battles at other
// places are not drawn ahead (each costs the renderer its code's memory). Places of other
// star systems, a planet's and a moon's, with other ships and dust.
TEST(DrawWarming, TheShippedListNamesEveryKindABattleDrawsAtItsPlace)
{
    const std::vector<PGfxDrawKindEntry> shipped = ShippedKinds();
    for (const char* place : {"Ashmere", "Halvar", "Glimmer"}) {
        SCOPED_TRACE(place);
        Watchdog watchdog(120);
        const ProgramCacheInTempDir cache("drawwarming-battle");
        uint64_t prepared = 0;
        {
            GameRun game;
            game.drawAll = true;
            ASSERT_TRUE(game.Start(place)) << game.Failure();
            const uint64_t before = game.app->space->device->GetStats().kindsPrepared;
            ASSERT_TRUE(game.Run(4.0f));
            ASSERT_NE(g_mainView->tactical, nullptr);
            prepared = game.app->space->device->GetStats().kindsPrepared - before;
        }
        if (!std::ifstream(cache.file))
            GTEST_SKIP() << "this OpenGL offers no program binaries";
        std::vector<PGfxDrawKindEntry> drawn;
        ASSERT_TRUE(KindsKept(cache.file, GVSpace::kBattleDraws, drawn));
        ASSERT_FALSE(drawn.empty());
        size_t here = 0;
        for (const PGfxDrawKindEntry& k : drawn) {
            EXPECT_NE(std::find(shipped.begin(), shipped.end(), k), shipped.end())
                << "the battle drew a kind the list does not name for it: " << PGfxDrawKindList::Write({k});
            here += k.place.empty() || k.place == place ? 1 : 0;
        }
        // What the battle drew ahead: the list's kinds of every battle and of this place.
        EXPECT_GT(prepared, 0u);
        EXPECT_LE(prepared, here);
    }
}

// A battle left for a new game, a load, the main menu or the program's end does not lead back
// to the star system: the system view's kinds of draw are not made ahead then, which cost
// the driver's work and memory for nothing (at the program's end, after its last frame).
TEST(DrawWarming, ScenesDeletedFromABattleDrawNothingAhead)
{
    Watchdog watchdog(120);
    const ProgramCacheInTempDir cache("drawwarming-end");
    // A battle started from the command line has drawn nothing of the star system's view
    // when its first frame shows.
    GameRun game;
    game.drawAll = true;
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    game.Frame();
    ASSERT_NE(g_mainView->tactical, nullptr);
    PGfxDevice* device = game.app->space->device;
    const uint64_t before = device->GetStats().kindsPrepared;
    g_mainView->DeleteScenes();
    EXPECT_EQ(g_mainView->tactical, nullptr);
    EXPECT_EQ(device->GetStats().kindsPrepared, before);
}
