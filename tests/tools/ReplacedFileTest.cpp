// The data tools write each file beside its target and move it over the target once whole: a
// write that fails (the disk refuses more bytes) leaves the old file as it was and nothing
// beside it; one that succeeds leaves the new file alone in the folder.

#include "tools/ByteWriter.h"
#include "tools/ReplacedFile.h"
#include "tools/TexImage.h"
#include "tools/TexWriter.h"

#include "support/FullDisk.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace replaced_file_test {

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ReadWholeFile(path, bytes, error)) << error;
    return bytes;
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// A picture with no two pixels alike: its files do not shrink to a few bytes.
TexImage Noise(int size)
{
    TexImage img(size, size);
    uint32_t seed = 12345;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            seed = seed * 1664525u + 1013904223u;
            img.At(x, y) = {uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24), 255};
        }
    return img;
}

} // namespace

TEST(ReplacedFile, AFailedWriteLeavesTheOldFileAndASuccessfulOneReplacesItWhole)
{
    const std::string folder = testpaths::MakeTempDir("replaced");
    const std::vector<uint8_t> big(256 * 1024, 0x5A);
    struct Case {
        const char* what;
        const char* name;
        std::function<bool(const std::string& path, std::string& error)> write;
    };
    const Case cases[] = {
        {"bytes", "table.col",
         [&](const std::string& path, std::string& error) {
             return ReplaceFileWith(path, big.data(), big.size(), error);
         }},
        {"a byte buffer", "model.msh",
         [&](const std::string& path, std::string& error) {
             ByteWriter out;
             out.Bytes(big);
             return out.Save(path, error);
         }},
        {"a texture", "hull.tex",
         [](const std::string& path, std::string& error) {
             TexWriter writer;
             writer.SetImage(Noise(256));
             return writer.Write(path, error);
         }},
        {"a picture", "hull.png",
         [](const std::string& path, std::string& error) { return Noise(256).SavePng(path, error); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/" + c.name;
        const std::vector<uint8_t> old(4000, 0x11);
        std::string error;
        ASSERT_TRUE(ReplaceFileWith(path, old.data(), old.size(), error)) << error;
        {
            testdisk::FullDisk disk(64 * 1024);
            ASSERT_TRUE(disk.Full());
            EXPECT_FALSE(c.write(path, error)) << "a file of 64 KiB at most was written";
        }
        EXPECT_EQ(Bytes(path), old) << "the old file was changed";
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{c.name}) << "a file was left beside it";

        error.clear();
        ASSERT_TRUE(c.write(path, error)) << error;
        EXPECT_GT(fs::file_size(path), 64u * 1024u);
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{c.name});
        fs::remove(path);
    }
    fs::remove_all(folder);
}

// A target in a folder that is not there yet gets its folder; one whose folder cannot take a
// file fails and names it.
TEST(ReplacedFile, MakesTheFolderAndNamesWhatItCannotWrite)
{
    const std::string folder = testpaths::MakeTempDir("replaced");
    std::string error;
    const std::string deep = folder + "/meshes/ships/frigate.src";
    ASSERT_TRUE(ReplaceFileWith(deep, "obj", 3, error)) << error;
    EXPECT_EQ(Bytes(deep), (std::vector<uint8_t>{'o', 'b', 'j'}));
    const std::string shut = testpaths::ReadOnlyFolder(folder);
    EXPECT_FALSE(ReplaceFileWith(shut + "/x.tex", "x", 1, error));
    EXPECT_NE(error.find("x.tex"), std::string::npos) << error;
    fs::remove_all(folder);
}

} // namespace replaced_file_test
