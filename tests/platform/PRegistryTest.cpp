/*
 * Exercises the settings store, both in memory and backed by a file: keys hold named values,
 * 4-byte words or raw bytes, that must come back byte for byte. StoreSample writes a fixed set
 * through one key and ExpectSample reads it back through another spelling of the path, so the pair
 * serves memory stores, reopened files and a file saved over a pipe. A second store built on the
 * same path can know the values only from the file. The remaining tests cover refused requests,
 * damaged files and the replaceable current store.
 */
#include "platform/PRegistry.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The root is not part of this path, as OpenKey takes it as an argument of its own; in the garbled
// texts below it stands in front of the same path.
const char* const KeyPath = "Software\\Test Maker\\Test Game\\1.0";

// Gives an empty string when the file cannot be opened, which the caller has to check for.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before a
// store reads it.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Stores a word and a few binary values, including bytes that look like text separators.
void StoreSample(PRegistry& store)
{
    PRegKey key;
    // The true asks for the key to be created if missing and opened for writing. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(store.OpenKey(PRegistry::LocalMachine, KeyPath, true, key));
    uint32_t width = 1280;
    float gamma = 1.25f;
    uint8_t guid[16] = {0x00, 0x0a, 0x0d, 0x22, 0x2c, 0x3d, 0x5b, 0x5d, 0xff, 0x80, 0x7f, 1, 2, 3, 4, 5};
    EXPECT_TRUE(key.SetValue("Width", PRegistry::TypeDword, &width, 4));
    EXPECT_TRUE(key.SetValue("Gamma", PRegistry::TypeBinary, &gamma, 4));
    EXPECT_TRUE(key.SetValue("Guid", PRegistry::TypeBinary, guid, 16));
    // An empty value needs no data pointer, and it still counts as present when read back.
    EXPECT_TRUE(key.SetValue("Empty", PRegistry::TypeBinary, nullptr, 0));
    EXPECT_FALSE(key.SetValue("Short", PRegistry::TypeDword, &width, 2)) << "a word is 4 bytes";
    // The file form puts names in quotes, so a quote within a name is refused, by a memory store
    // too.
    EXPECT_FALSE(key.SetValue("Bad\"name", PRegistry::TypeBinary, &width, 4));
    EXPECT_TRUE(key.Close());
}

void ExpectSample(PRegistry& store)
{
    PRegKey key;
    // Letter case, the direction of the slashes and a closing slash make no difference to which
    // key is found.
    ASSERT_TRUE(store.OpenKey(PRegistry::LocalMachine, "software/test maker/TEST GAME/1.0/", false, key));
    // size goes in as the room in the buffer and comes out as the value's length, so it is set
    // anew before the queries that follow.
    uint32_t width = 0, type = 0, size = 4;
    ASSERT_TRUE(key.QueryValue("WIDTH", &width, &size, &type));
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, uint32_t(PRegistry::TypeDword));
    float gamma = 0;
    size = 4;
    ASSERT_TRUE(key.QueryValue("Gamma", &gamma, &size, &type));
    EXPECT_EQ(type, uint32_t(PRegistry::TypeBinary));
    // An exact comparison is right here, since the float is stored as its four bytes and not as
    // decimal text.
    EXPECT_EQ(gamma, 1.25f);
    uint8_t guid[16] = {}, want[16] = {0x00, 0x0a, 0x0d, 0x22, 0x2c, 0x3d, 0x5b, 0x5d, 0xff, 0x80, 0x7f, 1, 2, 3, 4, 5};
    size = 16;
    ASSERT_TRUE(key.QueryValue("Guid", guid, &size));
    EXPECT_EQ(std::memcmp(guid, want, 16), 0);
    size = 8;
    EXPECT_TRUE(key.QueryValue("Empty", guid, &size));
    EXPECT_EQ(size, 0u);
}

} // namespace

TEST(PRegistryTest, MemoryStoreRoundTripsByteExact)
{
    PRegistry store;
    StoreSample(store);
    ExpectSample(store);
}

TEST(PRegistryTest, FileStoreRoundTripsByteExactAcrossInstances)
{
    std::string dir = testpaths::MakeTempDir("preg");
    std::string path = dir + "/settings.cfg";
    {
        PRegistry store(path);
        StoreSample(store);
    }
    PRegistry again(path);
    ExpectSample(again);
    std::filesystem::remove_all(dir);
}

TEST(PRegistryTest, MissingKeyAndValues)
{
    PRegistry store;
    PRegKey key;
    // Opening for reading does not create a missing key, and the key object stays closed.
    EXPECT_FALSE(store.OpenKey(PRegistry::LocalMachine, KeyPath, false, key));
    EXPECT_FALSE(key.IsOpen());
    StoreSample(store);
    EXPECT_FALSE(store.OpenKey(PRegistry::CurrentUser, KeyPath, false, key)) << "other root";
    ASSERT_TRUE(store.OpenKey(PRegistry::LocalMachine, KeyPath, false, key));
    // 77 is a marker: a query for a missing value must leave the caller's variable as it was.
    uint32_t v = 77, size = 4;
    EXPECT_FALSE(key.QueryValue("Nothing", &v, &size));
    EXPECT_EQ(v, 77u);
    EXPECT_FALSE(key.SetValue("Width", PRegistry::TypeDword, &v, 4)) << "opened for reading";
    // A value larger than the room is refused without writing, and its size is told.
    uint8_t small[4] = {9, 9, 9, 9};
    size = 4;
    EXPECT_FALSE(key.QueryValue("Guid", small, &size));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(small[0], 9);
}

TEST(PRegistryTest, DamagedFilesGiveNoKeyOrNoValueNeverACrash)
{
    std::string dir = testpaths::MakeTempDir("preg");
    std::string path = dir + "/settings.cfg";
    {
        PRegistry store(path);
        StoreSample(store);
    }
    const std::string good = ReadAll(path);
    // With an empty file the loop below would run no rounds and pass without checking anything.
    ASSERT_FALSE(good.empty());

    // Every truncation: the key may vanish, values may vanish, but what is read is right.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // A new file per cut: much quicker than emptying the same one again and again.
        std::string cutPath = dir + "/cut" + std::to_string(cut) + ".cfg";
        WriteAll(cutPath, good.substr(0, cut));
        PRegistry store(cutPath);
        PRegKey key;
        if (!store.OpenKey(PRegistry::LocalMachine, KeyPath, false, key))
            continue;
        uint32_t width = 0, size = 4;
        // A word cut within its digits must vanish, not shrink. In the form used by the texts
        // below, 1280 is dword:00000500; with the last digit lost, the rest would read as hex 50,
        // which is 80.
        if (key.QueryValue("Width", &width, &size)) {
            EXPECT_EQ(width, 1280u) << "cut at " << cut;
        }
        uint8_t guid[16];
        size = 16;
        // The bytes come whole or not at all: a list cut after a few of them may not pass as a
        // shorter value.
        if (key.QueryValue("Guid", guid, &size)) {
            EXPECT_EQ(size, 16u) << "cut at " << cut;
        }
    }

    // Values count only under an intact key header: the second text lacks the closing bracket and
    // the fourth has no header at all. The third has a good header, but its values are malformed,
    // with too few digits, a name without its closing quote or digits that are not hexadecimal.
    const char* garbled[] = {
        "\x01\x02\xff\xfe garbage\n",
        "[HKEY_LOCAL_MACHINE\\Software\\Test Maker\\Test Game\\1.0\n\"Width\"=dword:00000500\n",
        ("[HKEY_LOCAL_MACHINE\\Software\\Test Maker\\Test Game\\1.0]\n\"Width\"=dword:0500\n\"Guid\"=hex:0,1\n"
         "\"Gamma=hex:00\n\"Width\"=dword:zzzzzzzz\n\"X\"=hex(zz):00\n"),
        "\"Width\"=dword:00000500\n",
        "",
    };
    for (const char* text : garbled) {
        WriteAll(path, text);
        PRegistry store(path);
        PRegKey key;
        if (!store.OpenKey(PRegistry::LocalMachine, KeyPath, false, key))
            continue;
        // The room exceeds the sample's largest value, 16 bytes, so a query cannot fail here
        // merely for want of space.
        uint8_t buf[32];
        uint32_t size = sizeof(buf);
        EXPECT_FALSE(key.QueryValue("Width", buf, &size)) << text;
        size = sizeof(buf);
        EXPECT_FALSE(key.QueryValue("Guid", buf, &size)) << text;
        size = sizeof(buf);
        EXPECT_FALSE(key.QueryValue("Gamma", buf, &size)) << text;
    }

    // What is no file at all: a folder, and a pipe that nothing writes into, which read the
    // ordinary way would hold the program up for ever (the alarm ends the test should it
    // wait all the same). Neither gives a key; a save puts a file in the pipe's place.
    std::filesystem::remove(path);
    std::filesystem::create_directory(dir + "/folder.cfg");
    // mkfifo fails if the name is taken, which is why the settings file was removed first.
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    ::alarm(20);
    for (const std::string& odd : {dir + "/folder.cfg", path}) {
        PRegistry store(odd);
        PRegKey key;
        EXPECT_FALSE(store.OpenKey(PRegistry::LocalMachine, KeyPath, false, key)) << odd;
    }
    {
        PRegistry store(path);
        StoreSample(store);
    }
    ::alarm(0);
    PRegistry again(path);
    ExpectSample(again);
    std::filesystem::remove_all(dir);
}

TEST(PRegistryTest, SavingOneKeyKeepsTheOthers)
{
    std::string dir = testpaths::MakeTempDir("preg");
    std::string path = dir + "/settings.cfg";
    PRegistry store(path);
    uint32_t a = 1, b = 2;
    {
        PRegKey key;
        ASSERT_TRUE(store.OpenKey(PRegistry::LocalMachine, "Software\\A", true, key));
        key.SetValue("v", PRegistry::TypeDword, &a, 4);
    }
    {
        PRegKey key;
        ASSERT_TRUE(store.OpenKey(PRegistry::LocalMachine, "Software\\B", true, key));
        key.SetValue("v", PRegistry::TypeDword, &b, 4);
    }
    // The first store is still alive, so both values must have reached the file by the end of
    // their blocks, without a call to Close. Saving B must also have written A again or left it in
    // place.
    PRegistry again(path);
    PRegKey key;
    uint32_t v = 0, size = 4;
    ASSERT_TRUE(again.OpenKey(PRegistry::LocalMachine, "Software\\A", false, key));
    ASSERT_TRUE(key.QueryValue("v", &v, &size));
    EXPECT_EQ(v, 1u);
    // The key object is still open on A and is simply pointed at B; size is still 4 from the query
    // before.
    ASSERT_TRUE(again.OpenKey(PRegistry::LocalMachine, "Software\\B", false, key));
    ASSERT_TRUE(key.QueryValue("v", &v, &size));
    EXPECT_EQ(v, 2u);
    std::filesystem::remove_all(dir);
}

TEST(PRegistryTest, CurrentStoreCanBeReplacedForTests)
{
    PRegistry memory;
    PRegistry::SetCurrent(&memory);
    EXPECT_EQ(&PRegistry::Current(), &memory);
    // Null brings back the default store. This has to happen before memory goes out of scope, or
    // Current would refer to a destroyed object in later tests.
    PRegistry::SetCurrent(nullptr);
    EXPECT_NE(&PRegistry::Current(), &memory);
    EXPECT_NE(PRegistry::Current().Path().find("settings.cfg"), std::string::npos);
}
