/*
 * Checks how the settings record is filled from the registry-like store and written back to it.
 * Most tests put values or raw text into a store, load them into a record filled with junk bytes,
 * and compare the result with one built by SetDefaults or Custom. A missing key or an unreadable
 * line gives the defaults throughout, while a single unusable value costs only its own setting, or
 * the width and height together. The current store, the user folders and g_Settings are shared by
 * the whole process, so tests that redirect the store or the folders put them back before they
 * end.
 */
#include "engine/DSettings.h"
#include "platform/PPath.h"
#include "platform/PRegistry.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Spells the defaults out as literals instead of calling SetDefaults, so that a change to
// SetDefaults is noticed here. Tests that build their expected record with SetDefaults would
// follow such a change silently.
void ExpectDefaults(const DSettings& s)
{
    EXPECT_EQ(s.adapter, 0);
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 768);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.tripleHead, 0);
    EXPECT_EQ(s.preset, 2);
    EXPECT_EQ(s.meshQuality, 2);
    EXPECT_EQ(s.texQuality, 2);
    // The same flags that preset 2 gives, in step with the preset and quality values above.
    EXPECT_EQ(s.flags, 0xFFFFFFEDu);
    EXPECT_EQ(s.gamma, 1.0f);
    for (uint8_t b : s.soundDriver)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(s.soundEnabled, 1);
    for (float level : s.soundLevels)
        EXPECT_EQ(level, 1.0f);
}

// A record with 0xA5 in every byte. A field that Load forgets to set keeps this pattern and fails
// the comparison, where a zeroed record could hide it.
DSettings Garbage()
{
    DSettings s;
    std::memset(&s, 0xA5, sizeof(s));
    return s;
}

// A record that differs from the defaults in every field but meshQuality, which preset 1 also sets
// to 2. A value lost on the way through the store therefore shows up as a default.
DSettings Custom()
{
    DSettings s;
    s.SetDefaults();
    s.adapter = 1;
    s.width = 800;
    s.height = 600;
    s.mode = 2;
    s.tripleHead = 2;
    // Sets preset, meshQuality, texQuality and flags together, so it has to follow SetDefaults,
    // which would overwrite them.
    s.ApplyPreset(1);
    s.gamma = 0.7312345f;
    // Sixteen different non-zero bytes: 3, 20, 37 and so on up to 241, then 258, which the cast
    // wraps to 2.
    for (int i = 0; i < 16; ++i)
        s.soundDriver[i] = static_cast<uint8_t>(i * 17 + 3);
    s.soundEnabled = 0;
    // 0.1 and 1/3 have no exact binary form, so a detour through rounded text could change them.
    // Negative zero equals 0.0f under ==, so only a comparison of bytes notices a lost sign.
    const float levels[5] = {0.1f, 0.25f, 1.0f / 3, 0.0f, -0.0f};
    std::memcpy(s.soundLevels, levels, sizeof(levels));
    return s;
}

// Writes one raw value under the settings key, with a type and size that Save itself need not
// produce. The key is opened for writing, which has to work in an empty store too. A failed ASSERT
// leaves only this helper; the calling test runs on.
void PutValue(PRegistry& store, const char* name, uint32_t type, const void* data, uint32_t size)
{
    PRegKey key;
    ASSERT_TRUE(store.OpenKey(PRegistry::LocalMachine, DSettings::KeyPath, true, key));
    ASSERT_TRUE(key.SetValue(name, type, data, size));
}

} // namespace

TEST(DSettingsTest, MissingKeyGivesTheDefaults)
{
    PRegistry store;
    DSettings s = Garbage();
    // False tells the caller that nothing was stored, yet the record is still filled in
    // completely.
    EXPECT_FALSE(s.Load(store));
    ExpectDefaults(s);
}

TEST(DSettingsTest, SaveAndLoadRoundTripByteForByte)
{
    std::string dir = testpaths::MakeTempDir("settings");
    {
        // The inner block destroys the first store before the second opens the same path, so the
        // values compared below have come through the file and not from memory.
        PRegistry store(dir + "/settings.cfg");
        DSettings s = Custom();
        ASSERT_TRUE(s.Save(store));
    }
    PRegistry store(dir + "/settings.cfg");
    DSettings back = Garbage();
    ASSERT_TRUE(back.Load(store));
    DSettings want = Custom();
    // memcmp looks at every byte of the record, so it also covers fields that no test names, and
    // the sign of the negative zero.
    EXPECT_EQ(std::memcmp(&back, &want, sizeof(DSettings)), 0);
    std::filesystem::remove_all(dir);
}

TEST(DSettingsTest, AKeyWithOneValueChangesOnlyThatField)
{
    PRegistry store;
    int32_t width = 1280;
    PutValue(store, "Display_Width", PRegistry::TypeDword, &width, 4);
    DSettings s = Garbage();
    ASSERT_TRUE(s.Load(store));
    DSettings want;
    want.SetDefaults();
    want.width = 1280;
    EXPECT_EQ(std::memcmp(&s, &want, sizeof(DSettings)), 0);
}

TEST(DSettingsTest, ValuesOfTheWrongTypeOrSizeKeepTheirDefaults)
{
    PRegistry store;
    uint8_t big[64];
    std::memset(big, 0x77, sizeof(big));
    uint32_t word = 7;
    // The sizes are set against the fields: Sound_Levels holds 5 floats, 20 bytes, and is given
    // 64; Sound_Driver holds 16 and is given 20; Display_Gamma holds 4 and is given 2.
    PutValue(store, "Sound_Levels", PRegistry::TypeBinary, big, 64);         // too long
    PutValue(store, "Sound_Driver", PRegistry::TypeBinary, big, 20);         // too long
    PutValue(store, "Display_Gamma", PRegistry::TypeBinary, big, 2);         // too short
    PutValue(store, "Display_Height", PRegistry::TypeBinary, &word, 4);      // wrong type
    PutValue(store, "Display_Flags", PRegistry::TypeBinary, big, 0);         // empty
    PutValue(store, "Display_Mode", 1 /* text */, "2", 2);                   // wrong type
    PutValue(store, "Sound_Enabled", PRegistry::TypeDword, &word, 4);        // fine
    DSettings s = Garbage();
    // Load succeeds because the key exists; unusable values do not make it fail. The one good
    // value, 7, is kept as it is and not reduced to 1.
    ASSERT_TRUE(s.Load(store));
    DSettings want;
    want.SetDefaults();
    want.soundEnabled = 7;
    EXPECT_EQ(std::memcmp(&s, &want, sizeof(DSettings)), 0);
}

TEST(DSettingsTest, DamagedStoreFilesGiveTheDefaults)
{
    std::string dir = testpaths::MakeTempDir("settings");
    std::string path = dir + "/settings.cfg";
    {
        PRegistry store(path);
        DSettings s = Custom();
        ASSERT_TRUE(s.Save(store));
    }
    std::stringstream ss;
    ss << std::ifstream(path, std::ios::binary).rdbuf();
    const std::string good = ss.str();
    const DSettings custom = Custom();
    // Cuts the saved file after 0, 7, 14 and so on bytes, so that it ends inside key lines, names
    // and values alike. Each cut gets a file of its own.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        std::string cutPath = dir + "/cut" + std::to_string(cut) + ".cfg";
        std::ofstream(cutPath, std::ios::binary) << good.substr(0, cut);
        PRegistry store(cutPath);
        DSettings s = Garbage();
        // The result is not checked, since it depends on where the cut falls. What counts is that
        // the record holds no junk.
        s.Load(store);
        // Every field is either its default or its saved value, never anything else.
        DSettings def;
        def.SetDefaults();
        const uint8_t* got = reinterpret_cast<const uint8_t*>(&s);
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&def);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&custom);
        for (size_t i = 0; i < sizeof(DSettings); ++i)
            ASSERT_TRUE(got[i] == a[i] || got[i] == b[i]) << "cut " << cut << " byte " << i;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "\xff\xfe\x00garbage[[[\n\"=\n";
    PRegistry store(path);
    DSettings s = Garbage();
    EXPECT_FALSE(s.Load(store));
    ExpectDefaults(s);
    std::filesystem::remove_all(dir);
}

TEST(DSettingsTest, AFileWithALineItCannotReadIsNamedAndGivesTheDefaults)
{
    std::string dir = testpaths::MakeTempDir("settings");
    std::string path = dir + "/settings.cfg";
    const std::string key = std::string("[HKEY_LOCAL_MACHINE\\") + DSettings::KeyPath + "]\r\n";
    struct Case {
        std::string text;
        uint32_t badLine; // 0: the file reads
    } cases[] = {
        {key + "\"Display_Width\"=dword:00000500\r\n", 0},
        {"; a comment\r\n" + key + "\"Display_Width\"=dword:00000500\r\n", 0},
        {key + "\"Display_Width\"=dword:00000500\r\nwidth = 1280\r\n", 3},
        {key + "\"Display_Width\"=dword:zz\r\n", 2},
        {"\"Display_Width\"=dword:00000500\r\n" + key, 1}, // a value before any key
        {key.substr(0, key.size() - 3) + "\r\n", 1},          // a key line left open
        {"\x01\x02\x1b[31m\r\n", 1},
        {key + "\"Display_Width\"=dword:00000500\r\nfree text at the end", 3},
        {key + "\"Display_Width\"=dword:000005", 0},          // a value line cut short
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        PRegistry store(path);
        DSettings s = Garbage();
        // Capturing starts after the store is constructed, so err holds only what Load prints.
        testing::internal::CaptureStderr();
        const bool loaded = s.Load(store);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(store.BadLine(), c.badLine) << c.text;
        if (c.badLine == 0) {
            EXPECT_EQ(err, "") << c.text;
            continue;
        }
        EXPECT_FALSE(loaded) << c.text;
        ExpectDefaults(s); // nothing of a damaged file is half trusted
        EXPECT_EQ(err, "kestrune: " + path + ", line " + std::to_string(c.badLine) +
                           ": not a settings line; using the default settings\n");
    }
    std::filesystem::remove_all(dir);
}

TEST(DSettingsTest, TheGamesStoreLivesInThePlayersConfigFolderMadeAtTheFirstSave)
{
    std::string dir = testpaths::MakeTempDir("settings");
    // None of the three folders exists yet, so Save has to make the whole chain before it can
    // write the file.
    const std::string config = dir + "/config/deeper/kestrune/";
    PPath::SetUserFolders(config, dir + "/data/");
    // Drops any store set earlier, so that Current falls back to the one in the user's config
    // folder, as the next check shows.
    PRegistry::SetCurrent(nullptr);
    EXPECT_EQ(PRegistry::Current().Path(), config + "settings.cfg");
    DSettings s = Custom();
    ASSERT_TRUE(s.Save());
    EXPECT_TRUE(std::filesystem::is_regular_file(config + "settings.cfg"));
    DSettings back = Garbage();
    ASSERT_TRUE(back.Load());
    const DSettings custom = Custom();
    EXPECT_EQ(std::memcmp(&back, &custom, sizeof(DSettings)), 0);

    // A config folder that cannot be made: nothing is saved, and the game goes on.
    std::ofstream(dir + "/blocked") << "a file";
    // The parent is a plain file, so no folder can be made below it. SetCurrent is not called
    // again: the change of folders alone is enough to redirect the save.
    PPath::SetUserFolders(dir + "/blocked/kestrune/", dir + "/data/");
    EXPECT_FALSE(s.Save());
    PPath::SetUserFolders("", "");
    std::filesystem::remove_all(dir);
}

TEST(DSettingsTest, Presets)
{
    // Presets 2 and 3 differ only in flag bit 0x10: 0xED against 0xFD in the low byte. Preset 1
    // lowers the texture quality but keeps the meshes at 2.
    struct Case {
        int number;
        int mesh, tex;
        uint32_t flags;
    } cases[] = {{0, 0, 0, 0}, {1, 2, 1, 0x3760}, {2, 2, 2, 0xFFFFFFED}, {3, 2, 2, 0xFFFFFFFD}};
    for (const Case& c : cases) {
        DSettings s;
        s.SetDefaults();
        ASSERT_TRUE(s.ApplyPreset(c.number));
        EXPECT_EQ(s.preset, c.number);
        EXPECT_EQ(s.meshQuality, c.mesh);
        EXPECT_EQ(s.texQuality, c.tex);
        EXPECT_EQ(s.flags, c.flags);
    }
    DSettings s;
    s.SetDefaults();
    // An unknown number is refused without touching the record, on either side of the range 0 to
    // 3.
    EXPECT_FALSE(s.ApplyPreset(4));
    EXPECT_FALSE(s.ApplyPreset(-1));
    ExpectDefaults(s);
}

TEST(DSettingsTest, TheGlobalRecordUsesTheCurrentStore)
{
    PRegistry memory;
    PRegistry::SetCurrent(&memory);
    g_Settings = Custom();
    EXPECT_TRUE(g_Settings.Save());
    // Wipes the saved values from the record, so that the comparison can only succeed if Load
    // brings them back.
    g_Settings.SetDefaults();
    EXPECT_TRUE(g_Settings.Load());
    DSettings want = Custom();
    EXPECT_EQ(std::memcmp(&g_Settings, &want, sizeof(DSettings)), 0);
    // The current store is a pointer to a local object, so it must be cleared before that object
    // is destroyed. The checks above are EXPECTs, which do not return early and skip this line.
    PRegistry::SetCurrent(nullptr);
}

TEST(DSettingsTest, ValuesOutOfRangeAreNamedAndReplaced)
{
    std::string dir = testpaths::MakeTempDir("settings");
    std::string path = dir + "/settings.cfg";
    // Ends in a bare newline, where the test of unreadable lines uses a carriage return as well;
    // the store has to read both.
    const std::string key = std::string("[HKEY_LOCAL_MACHINE\\") + DSettings::KeyPath + "]\n";
    // Builds a Sound_Levels line from the 20 bytes of five floats in memory order. Only the first
    // two levels vary; the other three are in range, so a warning can come only from a or b.
    auto levels = [](float a, float b) {
        const float l[5] = {a, b, 0.5f, 1.0f, 0.0f};
        std::string s = "\"Sound_Levels\"=hex:";
        const uint8_t* p = reinterpret_cast<const uint8_t*>(l);
        for (int i = 0; i < 20; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof(hex), i ? ",%02x" : "%02x", p[i]);
            s += hex;
        }
        return s + "\n";
    };
    // Width and height are judged as a pair: -1 x 768 is refused as a size and gives 1024 x 768.
    // The checks fold both into one number, 1024 * 10000 + 768 = 10240768. The gamma bytes run
    // from low to high: 00,00,20,41 is 0x41200000, which is 10.0, and 00,00,c0,7f is a NaN.
    struct Case {
        std::string lines;
        const char* warning; // a piece of the one line it gives; "" for none
        void (*expect)(const DSettings&);
    } cases[] = {
        {"\"Display_Width\"=dword:00000001\n\"Display_Height\"=dword:00000001\n", "display size 1 x 1",
         [](const DSettings& s) { EXPECT_EQ(s.width * 10000 + s.height, 1024 * 10000 + 768); }},
        {"\"Display_Width\"=dword:000186a0\n\"Display_Height\"=dword:000186a0\n", "100000 x 100000 is out of range",
         [](const DSettings& s) { EXPECT_EQ(s.width * 10000 + s.height, 1024 * 10000 + 768); }},
        {"\"Display_Width\"=dword:ffffffff\n", "-1 x 768",
         [](const DSettings& s) { EXPECT_EQ(s.width * 10000 + s.height, 1024 * 10000 + 768); }},
        {"\"Display_Width\"=dword:00000500\n\"Display_Height\"=dword:000003c0\n", "",
         [](const DSettings& s) { EXPECT_EQ(s.width * 10000 + s.height, 1280 * 10000 + 960); }},
        {"\"Display_Mode\"=dword:00000007\n", "Display_Mode 7", [](const DSettings& s) { EXPECT_EQ(s.mode, 1); }},
        {"\"Display_MeshQuality\"=dword:80000000\n", "Display_MeshQuality -2147483648",
         [](const DSettings& s) { EXPECT_EQ(s.meshQuality, 2); }},
        {"\"Display_Gamma\"=hex:00,00,c0,7f\n", "Display_Gamma nan",
         [](const DSettings& s) { EXPECT_EQ(s.gamma, 1.0f); }},
        {"\"Display_Gamma\"=hex:00,00,20,41\n", "Display_Gamma 10",
         [](const DSettings& s) { EXPECT_EQ(s.gamma, 1.0f); }},
        {levels(-1.0f, 0.25f), "Sound_Levels[0] -1 is out of range; using 0",
         [](const DSettings& s) {
             // A level below the range goes to its lower end, 0, and not to the default of 1. Its
             // neighbour keeps the stored value.
             EXPECT_EQ(s.soundLevels[0], 0.0f);
             EXPECT_EQ(s.soundLevels[1], 0.25f);
         }},
        {levels(0.75f, std::numeric_limits<float>::quiet_NaN()), "Sound_Levels[1] nan is out of range; using 1",
         [](const DSettings& s) {
             EXPECT_EQ(s.soundLevels[0], 0.75f);
             // NaN lies on neither side of the range, so it cannot be moved to the nearer end and
             // becomes 1.
             EXPECT_EQ(s.soundLevels[1], 1.0f);
         }},
        {levels(std::numeric_limits<float>::infinity(), 0.0f), "Sound_Levels[0] inf",
         [](const DSettings& s) { EXPECT_EQ(s.soundLevels[0], 1.0f); }},
        {"\"Display_Height\"=hex:00,03\n", "\"Display_Height\" is not a 4-byte dword value",
         [](const DSettings& s) { EXPECT_EQ(s.height, 768); }},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << key << c.lines;
        PRegistry store(path);
        DSettings s = Garbage();
        testing::internal::CaptureStderr();
        // Load still reports success: a value out of range is replaced on its own, whereas an
        // unreadable line discards the whole file.
        EXPECT_TRUE(s.Load(store)) << c.lines;
        const std::string err = testing::internal::GetCapturedStderr();
        c.expect(s);
        if (!*c.warning) {
            EXPECT_EQ(err, "") << c.lines;
            continue;
        }
        EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // program's name and the path.
        EXPECT_EQ(err.rfind("kestrune: " + path + ": ", 0), 0u) << err;
        // One line per case, even where both width and height are bad, since they are reported as
        // one size.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    std::filesystem::remove_all(dir);
}
