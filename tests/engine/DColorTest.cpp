/*
 * Checks colour packing, modulation and setters, the heat ramp, and temperature colours looked up
 * in a table read from disk. The table tests share two globals, the file system and the loaded
 * table, so each holds a Mounted object that points the program at a folder and puts things back
 * when the test ends. One of them reads the table the build wrote; the other makes its own files
 * to exercise failed loads and the search path.
 */
#include "engine/DColor.h"
#include "engine/DFileSystem.h"
#include "platform/PPath.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Alpha is compared even when a case leaves it out, and must then be 1.
void ExpectColor(const DColor& c, float r, float g, float b, float a = 1.0f)
{
    EXPECT_NEAR(c.r, r, 1e-5f);
    EXPECT_NEAR(c.g, g, 1e-5f);
    EXPECT_NEAR(c.b, b, 1e-5f);
    EXPECT_NEAR(c.a, a, 1e-5f);
}

// Mounts a loose-file system at a folder for the length of a test.
struct Mounted {
    DFileSystem fs;
    // Read before the constructor body changes the directory, so the destructor can return to it.
    std::string oldCwd = PPath::GetCwd();
    explicit Mounted(const std::string& folder)
    {
        PPath::SetCwd(folder.c_str());
        fs.Init(nullptr, nullptr);
        g_FileSystem = &fs;
    }
    ~Mounted()
    {
        // The global is cleared before the member it points to is destroyed. Freeing the table
        // keeps it from leaking into the next test.
        g_FileSystem = nullptr;
        FreeBlackbodyTable();
        PPath::SetCwd(oldCwd.c_str());
    }
};

} // namespace

TEST(DColorTest, PackingAndModulation)
{
    DColor c = {1, 0.5f, 0, 0.25f};
    EXPECT_EQ(c.ToARGB(), 0x40FF8000u);
    // Channels outside 0 to 1 are clamped when packed: 2 gives FF and -1 gives 00.
    EXPECT_EQ((DColor{2, -1, 0.999f, 1}).ToARGB(), 0xFFFF00FFu);
    DColor m;
    DColor::Modulate(&m, &c, &DColors::Grey);
    ExpectColor(m, 0.5f, 0.25f, 0, 0.25f);
    // Setting does not clamp; 2, 3 and 4 are kept as they are.
    ExpectColor(*m.Set(1, 2, 3, 4), 1, 2, 3, 4);
    ExpectColor(*m.Copy(DColors::Orange), 1, 0.5f, 0);
    ExpectColor(*m.SetVector(0.1f, 0.2f, 0.3f, 0.4f), 0.1f, 0.2f, 0.3f, 0.4f);
}

// Between its corner colours the ramp is linear: 1.125 lies halfway from (0.6, 0.6, 1) to (0.6, 0,
// 0.6), giving (0.6, 0.3, 0.8). Both ends are black.
TEST(DColorTest, HeatRamp)
{
    struct Case {
        float heat, r, g, b;
    } cases[] = {
        {-0.1f, 0, 0, 0},   {0.0f, 0, 0, 0},       {0.125f, 0.5f, 0, 0}, {0.25f, 1, 0, 0},
        {0.5f, 1, 1, 0},    {0.875f, 0.8f, 0.8f, 1}, {1.0f, 0.6f, 0.6f, 1}, {1.125f, 0.6f, 0.3f, 0.8f},
        {1.25f, 0.6f, 0, 0.6f}, {1.375f, 0.3f, 0, 0.3f}, {1.5f, 0, 0, 0}, {2.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DColor out;
        HeatColor(&out, c.heat);
        SCOPED_TRACE(c.heat);
        ExpectColor(out, c.r, c.g, c.b);
    }
}

TEST(DColorTest, BlackbodyTableFromTheBuild)
{
    std::string bin = testpaths::BinDir();
    ASSERT_TRUE(std::filesystem::exists(bin + "/universe/engine/planck.col")) << "the build writes it";
    Mounted mount(bin);
    FreeBlackbodyTable(); // a start-up test earlier in this program may have left it loaded
    EXPECT_TRUE(LoadBlackbodyTable(nullptr)) << "a null search path loads nothing";
    DColor c;
    ExpectColor(*BlackbodyColor(&c, 0.9f), 0, 0, 0); // nothing loaded yet
    ASSERT_TRUE(LoadBlackbodyTable(""));
    ASSERT_NE(g_BlackbodyTable, nullptr);
    ExpectColor(*BlackbodyColor(&c, 1.5f), 0, 0, 0);
    ExpectColor(*BlackbodyColor(&c, -0.01f), 0, 0, 0);
    // The index is the value times 1000, rounded down: 1.4999 reads entry 1499, three floats per
    // entry.
    BlackbodyColor(&c, 1.4999f);
    ExpectColor(c, g_BlackbodyTable[1499 * 3], g_BlackbodyTable[1499 * 3 + 1], g_BlackbodyTable[1499 * 3 + 2]);
    // Red when cool, near white around the middle, blue when hot; never above 1.
    DColor cool, mid, hot;
    BlackbodyColor(&cool, 0.2f);
    BlackbodyColor(&mid, 0.65f);
    BlackbodyColor(&hot, 1.4f);
    EXPECT_GT(cool.r, cool.b);
    EXPECT_GT(mid.r + mid.g + mid.b, 2.8f);
    EXPECT_GT(hot.b, hot.r);
    for (int i = 0; i < BlackbodyEntries * 3; ++i) {
        ASSERT_GE(g_BlackbodyTable[i], 0.0f);
        ASSERT_LE(g_BlackbodyTable[i], 1.0f);
    }
}

TEST(DColorTest, MissingOrShortBlackbodyTableFails)
{
    std::string dir = testpaths::MakeTempDir("planck");
    Mounted mount(dir);
    EXPECT_FALSE(LoadBlackbodyTable(""));
    std::filesystem::create_directories(dir + "/universe/engine");
    // One byte short of the 18000 that 1500 entries of three 4-byte floats take.
    std::ofstream(dir + "/universe/engine/planck.col", std::ios::binary) << std::string(17999, '\0');
    EXPECT_FALSE(LoadBlackbodyTable(""));
    EXPECT_EQ(g_BlackbodyTable, nullptr);
    // Found through the search path too.
    std::filesystem::create_directories(dir + "/alt/universe/engine");
    std::ofstream(dir + "/alt/universe/engine/planck.col", std::ios::binary) << std::string(18000, '\0');
    // A bad file ends the search; the good one under alt is reached only once the short one is
    // removed.
    EXPECT_FALSE(LoadBlackbodyTable("alt\\")) << "the short file is found first";
    std::filesystem::remove(dir + "/universe/engine/planck.col");
    EXPECT_TRUE(LoadBlackbodyTable("alt\\"));
    std::filesystem::remove_all(dir);
}
