#pragma once
// Writes small text files into a temporary folder and opens them whole through a loose-file
// file system, as the game's readers open their files.

#include "engine/DFile.h"
#include "engine/DFileSystem.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

struct TextFileFixture : ::testing::Test {
    std::string dir;
    DFileSystem fs;
    int counter = 0;

    void SetUp() override
    {
        dir = testpaths::MakeTempDir("text") + "/";
        ASSERT_TRUE(fs.Init(nullptr, nullptr));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Put(const std::string& name, const std::string& text)
    {
        std::ofstream(dir + name, std::ios::binary) << text;
        return dir + name;
    }
    // A fresh file with the text, opened whole.
    DFilePtr Open(const std::string& text)
    {
        std::string path = Put("t" + std::to_string(counter++) + ".ini", text);
        return DFilePtr(fs.Open(path.c_str(), nullptr, true, false, nullptr, false));
    }
};
