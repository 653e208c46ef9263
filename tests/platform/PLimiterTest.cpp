// The mixer's limiter: below its threshold it leaves the mix bit for bit; a louder sum is
// turned down smoothly (no sample beyond the threshold, no step in the waveform) and comes
// back to full gain once the loud part is over.

#include "platform/PLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plimiter_test {

constexpr double Pi = 3.14159265358979323846;

// Interleaved stereo: a sine of `amp` at `hz`, the right channel a little softer.
std::vector<float> Sine(double hz, float amp, size_t frames, size_t from = 0)
{
    std::vector<float> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const float v = amp * float(std::sin(2 * Pi * hz * double(i + from) / 44100.0));
        s[2 * i] = v;
        s[2 * i + 1] = 0.8f * v;
    }
    return s;
}

float PeakOf(const std::vector<float>& s)
{
    float p = 0.0f;
    for (float v : s)
        p = std::max(p, std::fabs(v));
    return p;
}

TEST(Limiter, QuietMixesPassUnchanged)
{
    PLimiter limiter(29000.0f);
    std::vector<float> s = Sine(440.0, 28900.0f, 44100);
    const std::vector<float> before = s;
    limiter.Process(s.data(), 44100);
    EXPECT_EQ(s, before);
}

TEST(Limiter, LoudSumsStayBelowTheThresholdSmoothlyAndRecover)
{
    const float threshold = 29000.0f;
    struct Case {
        const char* name;
        double hz;
        float amp; // up to four full-scale sounds on top of each other
    } cases[] = {{"a little over", 110.0, 34000.0f}, {"four times full scale", 60.0, 4 * 32768.0f},
                 {"a bright sound far over", 3000.0, 90000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PLimiter limiter(threshold, 0.02f, 0.25f, 44100);
        std::vector<float> loud = Sine(c.hz, c.amp, 44100);
        const std::vector<float> in = loud;
        // In blocks of a mixer's size: the limiter's state carries over.
        for (size_t at = 0; at < 44100; at += 512)
            limiter.Process(loud.data() + at * 2, std::min<size_t>(512, 44100 - at));
        EXPECT_LE(PeakOf(loud), threshold * 1.0001f); // (float rounding)
        // After the first wave the gain holds still: the output is the input scaled, so the
        // waveform keeps its shape (no flattened tops).
        const size_t settled = 44100 / 2;
        const float ratio = loud[settled * 2] / in[settled * 2];
        for (size_t i = settled; i < settled + 2000; ++i)
            if (std::fabs(in[i * 2]) > 1000.0f) {
                ASSERT_NEAR(loud[i * 2] / in[i * 2], ratio, 0.01f) << i;
            }
        EXPECT_NEAR(ratio, threshold / c.amp, 0.02f);
        // A quiet sound afterwards: within a second it plays at full gain again.
        std::vector<float> quiet = Sine(440.0, 5000.0f, 44100);
        const std::vector<float> quietIn = quiet;
        limiter.Process(quiet.data(), 44100);
        for (size_t i = 44100 - 2000; i < 44100; ++i)
            if (std::fabs(quietIn[i * 2]) > 1000.0f) {
                ASSERT_NEAR(quiet[i * 2] / quietIn[i * 2], 1.0f, 1e-3f) << i;
            }
    }
}

} // namespace plimiter_test
