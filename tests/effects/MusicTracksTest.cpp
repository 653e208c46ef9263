// The demo's score as the game plays it: every track of the music folder decoded by the game's
// own reader, twice end to end as the looping stream does. Each pass gives exactly the samples
// that were rendered before encoding (the encoder's delay and padding cut off), and where one
// pass runs into the next there is neither a gap of silence nor a click. The score comes in
// two forms: stereo at 44.1 kHz (MPEG-1) and, for the city's piece, mono at 22.05 kHz (MPEG-2).

#include "effects/CWaveFile.h"

#include "support/RenderSpace.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>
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

// Frames of the rendered 16-bit wave file the track was encoded from (44-byte header, a
// pad byte after an odd data chunk).
size_t SourceFrames(const std::string& name, int channels)
{
    const fs::path wav = fs::path(testpaths::BinDir()) / ".." / "music-wav" / (name + ".wav");
    return fs::exists(wav) ? size_t((fs::file_size(wav) - 44) / (2 * size_t(channels))) : 0;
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
    std::set<std::pair<int, size_t>> forms;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CWaveFile f;
        ASSERT_TRUE(f.Open(("music\\" + name + ".mp3").c_str()));
        const int ch = f.m_format.channels;
        const size_t rate = f.m_format.samplesPerSec;
        const std::pair<int, size_t> form{ch, rate};
        ASSERT_TRUE(form == std::make_pair(2, size_t(44100)) || form == std::make_pair(1, size_t(22050)))
            << ch << " channels at " << rate << " Hz";
        forms.insert(form);
        const std::vector<int16_t> first = ReadPass(f);
        EXPECT_FALSE(f.CutShort()) << "the file holds every byte its information frame announces";
        ASSERT_TRUE(f.Rewind());
        const std::vector<int16_t> second = ReadPass(f);
        EXPECT_EQ(first, second) << "every pass is the same";
        const size_t frames = first.size() / size_t(ch);
        EXPECT_GT(frames, 60 * rate) << "a track worth listening to is longer than a minute";
        if (const size_t source = SourceFrames(name, ch)) {
            EXPECT_EQ(frames, source) << "exactly the rendered samples";
        }
        // The seam: the last second of one pass and the first of the next.
        const size_t second1 = rate * size_t(ch);
        std::vector<int16_t> seam(first.end() - std::ptrdiff_t(second1), first.end());
        seam.insert(seam.end(), second.begin(), second.begin() + std::ptrdiff_t(second1));
        size_t run = 0, longest = 0;
        int largestStep = 0;
        const size_t seamFrames = seam.size() / size_t(ch);
        for (size_t i = 0; i < seamFrames; ++i) {
            bool quiet = true;
            for (int c = 0; c < ch; ++c)
                quiet = quiet && std::abs(seam[i * size_t(ch) + size_t(c)]) <= 2;
            run = quiet ? run + 1 : 0;
            longest = std::max(longest, run);
            if (i > 0 && i != rate)
                for (int c = 0; c < ch; ++c)
                    largestStep = std::max(largestStep, std::abs(seam[i * size_t(ch) + size_t(c)] -
                                                                 seam[(i - 1) * size_t(ch) + size_t(c)]));
        }
        EXPECT_LT(longest, rate / 1000) << "no run of silence (1 ms or more) about the seam";
        // The step across the seam is no larger than the music's own steps around it.
        int across = 0;
        for (int c = 0; c < ch; ++c)
            across = std::max(across, std::abs(seam[rate * size_t(ch) + size_t(c)] - seam[(rate - 1) * size_t(ch) + size_t(c)]));
        EXPECT_LE(across, largestStep) << "no click where the loop closes";
    }
    EXPECT_EQ(forms.size(), 2u) << "the score keeps both of its forms";
}

} // namespace musictracks_test
