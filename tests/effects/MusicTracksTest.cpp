// The demo's score as the game plays it: every track of the music folder decoded by the game's
// own reader, twice end to end as the looping stream does. Each pass gives exactly the samples
// that were rendered before encoding (the encoder's delay and padding cut off), and where one
// pass runs into the next there is neither a gap of silence nor a click.

#include "effects/CWaveFile.h"

#include "support/RenderSpace.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace musictracks_test {

std::vector<int16_t> ReadPass(CWaveFile& f)
{
    std::vector<int16_t> all;
    std::vector<int16_t> block(8192);
    uint32_t n;
    while ((n = f.Read(block.data(), uint32_t(block.size() * 2))) > 0)
        all.insert(all.end(), block.begin(), block.begin() + n / 2);
    return all;
}

// Frames of the rendered wave file the track was encoded from (44-byte header, stereo).
size_t SourceFrames(const std::string& name)
{
    const fs::path wav = fs::path(testpaths::BinDir()) / ".." / "music-wav" / (name + ".wav");
    return fs::exists(wav) ? size_t((fs::file_size(wav) - 44) / 4) : 0;
}

TEST(MusicTracks, EveryTrackLoopsWithoutAGapOrAClick)
{
    rendertest::LooseFiles loose;
    // The tracks the sound table names (a build folder may hold files of older tracks).
    std::vector<std::string> names;
    {
        std::ifstream table(testpaths::BinDir() + "/universe/engine/sound.ini");
        std::string line;
        bool inMusic = false;
        while (std::getline(table, line)) {
            if (line.rfind("MUSIC", 0) == 0) {
                inMusic = !inMusic;
                continue;
            }
            const size_t open = line.find('"'), close = line.rfind(".mp3\"");
            if (inMusic && open != std::string::npos && close != std::string::npos && close > open)
                names.push_back(line.substr(open + 1, close - open - 1));
        }
    }
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 4u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CWaveFile f;
        ASSERT_TRUE(f.Open(("music\\" + name + ".mp3").c_str()));
        ASSERT_EQ(f.m_format.channels, 2);
        ASSERT_EQ(f.m_format.samplesPerSec, 44100u);
        const std::vector<int16_t> first = ReadPass(f);
        EXPECT_FALSE(f.CutShort()) << "the file holds every byte its information frame announces";
        ASSERT_TRUE(f.Rewind());
        const std::vector<int16_t> second = ReadPass(f);
        EXPECT_EQ(first, second) << "every pass is the same";
        const size_t frames = first.size() / 2;
        EXPECT_GT(frames, size_t(60 * 44100)) << "a track worth listening to is longer than a minute";
        if (const size_t source = SourceFrames(name)) {
            EXPECT_EQ(frames, source) << "exactly the rendered samples";
        }
        // The seam: the last second of one pass and the first of the next.
        std::vector<int16_t> seam(first.end() - 2 * 44100, first.end());
        seam.insert(seam.end(), second.begin(), second.begin() + 2 * 44100);
        size_t run = 0, longest = 0;
        int largestStep = 0;
        for (size_t i = 0; i < seam.size() / 2; ++i) {
            const bool quiet = std::abs(seam[2 * i]) <= 2 && std::abs(seam[2 * i + 1]) <= 2;
            run = quiet ? run + 1 : 0;
            longest = std::max(longest, run);
            if (i > 0 && i != 44100)
                largestStep = std::max({largestStep, std::abs(seam[2 * i] - seam[2 * i - 2]),
                                        std::abs(seam[2 * i + 1] - seam[2 * i - 1])});
        }
        EXPECT_LT(longest, 44u) << "no run of silence (1 ms or more) about the seam";
        // The step across the seam is no larger than the music's own steps around it.
        const int across = std::max(std::abs(seam[2 * 44100] - seam[2 * 44100 - 2]),
                                    std::abs(seam[2 * 44100 + 1] - seam[2 * 44100 - 1]));
        EXPECT_LE(across, largestStep) << "no click where the loop closes";
    }
}

} // namespace musictracks_test
