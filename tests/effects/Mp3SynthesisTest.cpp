// The synthesis filter bank in its two forms: the one the processor runs best (AVX2 where
// the processor has it) and the baseline one give the same samples, sample for sample, over
// a run of calls that carries the filter's memory from one to the next, for one channel and
// for two, full rate and reduced, with the equalizer and without.

#include "effects/Mp3Synthesis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Setting {
    const char* name;
    int shift;
    bool equalize;
};

// Subband samples of a loud, busy signal that now and then passes the 16-bit limits, from a
// fixed generator.
std::vector<float> Subbands(size_t count, uint32_t seed)
{
    std::vector<float> v(count);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = (float(seed >> 8) / float(1u << 24) - 0.5f) * 0.4f;
    }
    return v;
}

// Samples of a run of calls in the given form, one channel or two.
std::vector<int16_t> Synthesize(Mp3SynthForm form, const Setting& setting, bool stereo)
{
    Mp3SetSynthForm(form);
    Mp3SynthState left{}, right{};
    for (Mp3SynthState* s : {&left, &right}) {
        Mp3SynthReset(*s);
        s->shift = setting.shift;
        s->equalize = setting.equalize;
        for (int k = 0; k < 32; ++k)
            s->gains[k] = 0.5f + 0.03f * float(k);
    }
    const int perSlot = 32 >> setting.shift;
    std::vector<int16_t> out;
    // Calls of 18 slots (a granule) and of 36 (a whole frame), and an odd count.
    const int counts[] = {18, 36, 7, 18, 36, 18};
    uint32_t call = 0;
    for (const int count : counts) {
        const std::vector<float> l = Subbands(size_t(count) * 32, 17u + call);
        const std::vector<float> r = Subbands(size_t(count) * 32, 977u + call);
        std::vector<int16_t> pcm(size_t(count * perSlot * (stereo ? 2 : 1)));
        const auto* lp = reinterpret_cast<const float(*)[32]>(l.data());
        const auto* rp = reinterpret_cast<const float(*)[32]>(r.data());
        if (stereo)
            Mp3SynthesizeSlotsStereo(left, right, lp, rp, count, pcm.data());
        else
            Mp3SynthesizeSlots(left, lp, count, pcm.data());
        out.insert(out.end(), pcm.begin(), pcm.end());
        ++call;
    }
    Mp3SetSynthForm(Mp3SynthForm::Best);
    return out;
}

TEST(Mp3Synthesis, BothFormsGiveTheSameSamples)
{
    const Setting settings[] = {
        {"full rate", 0, false}, {"full rate, equalized", 0, true}, {"half rate", 1, false}, {"quarter rate", 2, true}};
    size_t samples = 0, clipped = 0;
    for (const Setting& setting : settings) {
        for (const bool stereo : {false, true}) {
            SCOPED_TRACE(std::string(setting.name) + (stereo ? ", two channels" : ", one channel"));
            const std::vector<int16_t> best = Synthesize(Mp3SynthForm::Best, setting, stereo);
            const std::vector<int16_t> baseline = Synthesize(Mp3SynthForm::Baseline, setting, stereo);
            ASSERT_EQ(best.size(), baseline.size());
            size_t differ = 0;
            for (size_t i = 0; i < best.size(); ++i) {
                differ += best[i] != baseline[i];
                clipped += best[i] == 32767 || best[i] == -32768;
            }
            samples += best.size();
            EXPECT_EQ(differ, 0u) << "of " << best.size() << " samples";
        }
    }
    EXPECT_GT(clipped, 0u) << "the signal never reaches the limits";
    EXPECT_LT(clipped, samples / 10) << "the signal is mostly clipped";
}

} // namespace
