// MP3 files made at test time with the system's encoders (lame for Layer III, twolame for
// Layer II) from a synthesised signal, decoded here and by mpg123; the two decodings must
// agree to better than 90 dB signal-to-noise. Skips when the tools are missing.

#include "Mp3TestSupport.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// One encoding to try. The name becomes the test's suffix through the generator at the end, so it
// must be unique and hold just letters, digits and underscores.
struct Case {
    const char* name;
    const char* encoder;    // "lame" or "twolame"
    int rate;
    int channels;
    // Pasted unquoted into the shell command, so the shell splits it into separate arguments.
    const char* options;    // encoder options
    int expectRate;
    int expectChannels;
};

// The lame rows state the output rate with --resample because lame may otherwise choose a lower
// one by itself at a low bit rate, and the expectRate check would then fail.
const Case kCases[] = {
    {"l3_44k_stereo", "lame", 44100, 2, "-b 128 -m s --resample 44.1", 44100, 2},
    {"l3_44k_joint", "lame", 44100, 2, "-b 192 -m j --resample 44.1", 44100, 2},
    {"l3_44k_joint_vbr", "lame", 44100, 2, "-V 2 -m j --resample 44.1", 44100, 2},
    {"l3_44k_mono", "lame", 44100, 1, "-b 64 -m m --resample 44.1", 44100, 1},
    {"l3_48k_joint", "lame", 48000, 2, "-b 160 -m j --resample 48", 48000, 2},
    {"l3_32k_stereo", "lame", 32000, 2, "-b 96 -m s --resample 32", 32000, 2},
    {"l3_22k_joint", "lame", 22050, 2, "-b 64 -m j --resample 22.05", 22050, 2},
    {"l3_22k_mono", "lame", 22050, 1, "-b 32 -m m --resample 22.05", 22050, 1},
    {"l3_24k_stereo", "lame", 24000, 2, "-b 80 -m s --resample 24", 24000, 2},
    {"l3_16k_joint", "lame", 16000, 2, "-b 48 -m j --resample 16", 16000, 2},
    {"l3_11k_joint", "lame", 11025, 2, "-b 32 -m j --resample 11.025", 11025, 2},
    {"l3_11k_mono", "lame", 11025, 1, "-b 24 -m m --resample 11.025", 11025, 1},
    {"l3_12k_stereo", "lame", 12000, 2, "-b 40 -m s --resample 12", 12000, 2},
    {"l3_8k_mono", "lame", 8000, 1, "-b 16 -m m --resample 8", 8000, 1},
    {"l3_8k_joint", "lame", 8000, 2, "-b 24 -m j --resample 8", 8000, 2},
    {"l2_44k_stereo", "twolame", 44100, 2, "-b 192 -m s", 44100, 2},
    {"l2_48k_joint", "twolame", 48000, 2, "-b 128 -m j", 48000, 2},
    {"l2_32k_mono", "twolame", 32000, 1, "-b 48 -m m", 32000, 1},
    {"l2_44k_dual", "twolame", 44100, 2, "-b 256 -m d", 44100, 2},
    {"l2_22k_stereo", "twolame", 22050, 2, "-b 96 -m s", 22050, 2},
    {"l2_16k_mono", "twolame", 16000, 1, "-b 32 -m m", 16000, 1},
};

class Mp3RoundTrip : public testing::TestWithParam<Case> {
protected:
    // Runs after a skip or a failed ASSERT as well. If the body stopped before it made the
    // directory, m_dir is still empty and there is nothing to remove.
    void TearDown() override
    {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }
    std::string m_dir;
};

// Signal-to-noise of b against a over their common part, with b shifted by the lag (in sample
// frames) that fits best within a small window. A short stretch in the middle picks the
// candidate lags; only those are measured over the whole length.
double Snr(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long off, size_t from, size_t count)
{
    // A positive offset drops samples from the front of b, a negative one from the front of a: off
    // = -4 pairs a[4] with b[0].
    size_t ia = off < 0 ? size_t(-off) : 0, ib = off > 0 ? size_t(off) : 0;
    if (ia >= a.size() || ib >= b.size())
        return -1e9;
    size_t n = std::min(a.size() - ia, b.size() - ib);
    // An overlap shorter than half of a is rejected, so a decoding that broke off early can't
    // score well on the little it has.
    if (n < a.size() / 2 || from >= n)
        return -1e9;
    n = std::min(n, from + count);
    double sig = 0, err = 0;
    for (size_t i = from; i < n; ++i) {
        double x = a[ia + i], e = double(a[ia + i]) - double(b[ib + i]);
        sig += x * x;
        err += e * e;
    }
    // Identical stretches would divide by zero, so they get a fixed 200 dB. For scale, a signal
    // with an RMS of 8000 and one sample in 16 off by one has an error RMS of 0.25, which gives
    // about 90.1 dB.
    return err == 0 ? 200.0 : 10.0 * std::log10(sig / err);
}

// If no lag reaches 40 dB in the middle stretch, the result is -1e9 and *lagOut keeps the value
// the caller gave it.
double BestSnr(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels, int* lagOut)
{
    double best = -1e9;
    const size_t middle = a.size() / 2;
    for (int lag = -1152; lag <= 1152; ++lag) {
        // Shifting by whole frames keeps left against left and right against right.
        long off = long(lag) * channels;
        // This costs at most 2048 samples a lag, where the full measurement takes some 176400 for
        // two seconds of 44.1 kHz stereo.
        if (Snr(a, b, off, middle, 2048) < 40.0)
            continue;
        double snr = Snr(a, b, off, 0, a.size());
        if (snr > best) {
            best = snr;
            *lagOut = lag;
        }
    }
    return best;
}

TEST_P(Mp3RoundTrip, AgreesWithMpg123)
{
    const Case& c = GetParam();
    if (!mp3test::HaveTool(c.encoder) || !mp3test::HaveTool("mpg123"))
        GTEST_SKIP() << c.encoder << " or mpg123 is not installed";
    m_dir = testpaths::MakeTempDir("mp3rt");
    ASSERT_FALSE(m_dir.empty());
    const std::string wav = m_dir + "/in.wav", mp3 = m_dir + "/out.mp3", raw = m_dir + "/ref.raw";
    ASSERT_TRUE(mp3test::WriteWav(wav, mp3test::MakeSignal(c.rate, c.channels, 2.0), c.rate, c.channels));
    std::string enc = std::string(c.encoder) + " --quiet " + c.options + " '" + wav + "' '" + mp3 + "' >/dev/null 2>&1";
    ASSERT_TRUE(mp3test::Run(enc)) << enc;
    // With --no-gapless the encoder's delay and padding stay in the reference. DecodeBytes cuts
    // nothing from its samples either, so the two can line up from end to end.
    ASSERT_TRUE(mp3test::Run("mpg123 -q --no-gapless -s '" + mp3 + "' > '" + raw + "' 2>/dev/null"));

    const auto bytes = mp3test::ReadFile(mp3);
    const mp3test::Decoded ours = mp3test::DecodeBytes(bytes);
    const auto ref = mp3test::ReadPcm(raw);
    ASSERT_GT(ours.frames, 0);
    EXPECT_EQ(ours.errors, 0);
    EXPECT_EQ(ours.sampleRate, c.expectRate);
    EXPECT_EQ(ours.channels, c.expectChannels);
    int lag = 0;
    // The reference goes first, so a positive lag means that our samples come later than mpg123's.
    const double snr = BestSnr(ref, ours.pcm, c.expectChannels, &lag);
    std::printf("[roundtrip] %-18s frames %4d samples %7zu mpg123 %7zu lag %d snr %.1f dB\n", c.name, ours.frames,
                ours.pcm.size(), ref.size(), lag, snr);
    EXPECT_GT(snr, 90.0);
    EXPECT_LE(std::abs(lag), 1152);
}

INSTANTIATE_TEST_SUITE_P(Encoders, Mp3RoundTrip, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
