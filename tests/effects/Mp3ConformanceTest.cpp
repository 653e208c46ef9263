// Decodes the MPEG audio conformance streams (from the shared reference folder, when present)
// and compares the output with their reference PCM.

#include "Mp3TestSupport.h"
#include "effects/Mp3Decoder.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

enum class Check {
    Strict,     // compliance stream: RMS < 1 LSB and max |diff| <= 2 over the common length
    Robust,     // damaged or altered stream: decodes without harm, output is reported only
    Empty,      // no audio expected
};

struct Vector {
    const char* name;
    Check check;
    size_t skip = 0;    // samples of our output before the reference's first one
};

const Vector kVectors[] = {
    {"l1-fl1", Check::Strict}, {"l1-fl3", Check::Strict}, {"l1-fl4", Check::Strict},
    {"l1-fl5", Check::Strict}, {"l1-fl7", Check::Strict},
    {"l2-fl10", Check::Strict}, {"l2-fl12", Check::Strict}, {"l2-fl13", Check::Strict},
    {"l2-fl14", Check::Strict}, {"l2-test32", Check::Strict},
    {"l3-compl", Check::Strict}, {"l3-he_32khz", Check::Strict}, {"l3-he_48khz", Check::Strict},
    {"l3-he_free", Check::Strict}, {"l3-he_mode", Check::Strict}, {"l3-si_block", Check::Strict},
    {"l3-sin1k0db", Check::Strict}, {"M2L3_bitrate_16_all", Check::Strict}, {"M2L3_compl24", Check::Strict},
    {"M2L3_noise", Check::Strict}, {"l3-test46", Check::Strict},
    // Base-layer audio of streams built for extension features or with defects.
    {"ILL2_layer1", Check::Strict}, {"ILL2_center2", Check::Strict}, {"ILL2_dual", Check::Strict},
    {"ILL2_dynx22", Check::Strict}, {"ILL2_dynx31", Check::Strict}, {"ILL2_ext_switching", Check::Strict},
    {"ILL2_mono", Check::Strict}, {"ILL2_multilingual", Check::Strict}, {"ILL2_overalloc1", Check::Strict},
    {"ILL2_overalloc2", Check::Empty}, {"ILL2_prediction", Check::Strict}, {"ILL2_scf63", Check::Strict},
    {"ILL2_tca21", Check::Strict}, {"ILL2_tca30", Check::Strict}, {"ILL4_ext_id1", Check::Strict},
    {"ILL4_sync", Check::Strict}, {"ILL2_layer3", Check::Strict},
    // Altered, tagged or concatenated streams.
    {"l2-nonstandard-fl1_fl2_ff", Check::Robust}, {"l2-nonstandard-free_format", Check::Strict},
    {"l3-nonstandard-apetag", Check::Strict}, {"l3-nonstandard-id3v1", Check::Strict},
    {"l3-nonstandard-id3v2", Check::Strict}, {"l3-nonstandard-he_44_48khz", Check::Strict},
    {"l3-nonstandard-compl-sideinfo-bigvalues", Check::Robust},
    {"l3-nonstandard-compl-sideinfo-size", Check::Robust},
    // Its reference leaves out the encoder delay that the stream's information frame announces
    // (576 + 529 samples per channel); this decoder delivers every decoded sample.
    {"l3-nonstandard-sin1k0db_lame_vbrtag", Check::Strict, 2210},
    {"l3-nonstandard-vbrtag-empty", Check::Empty}, {"l3-nonstandard-vbrtag-only", Check::Empty},
    {"l3-nonstandard-small", Check::Empty},
};

std::string VectorDir() { return testpaths::SharedDir() + "/mpeg-audio/vectors"; }

class Mp3Conformance : public testing::TestWithParam<Vector> {};

TEST_P(Mp3Conformance, MatchesReference)
{
    const Vector& v = GetParam();
    const std::string base = VectorDir() + "/" + v.name;
    if (!std::filesystem::exists(base + ".bit"))
        GTEST_SKIP() << "conformance streams not present";
    const auto bits = mp3test::ReadFile(base + ".bit");
    const auto ref = mp3test::ReadPcm(base + ".pcm");
    mp3test::Decoded out = mp3test::DecodeBytes(bits);
    out.pcm.erase(out.pcm.begin(), out.pcm.begin() + static_cast<ptrdiff_t>(std::min(v.skip, out.pcm.size())));
    const mp3test::Diff d = mp3test::Compare(out.pcm, ref);
    std::printf("[vector] %-42s frames %4d dropped %d samples %8zu ref %8zu compared %8zu rms %.4f max %d\n", v.name,
                out.frames, out.errors, out.pcm.size(), ref.size(), d.compared, d.rms, d.maxAbs);
    EXPECT_NE(out.last, MP3_NEED_MORE) << "decoding did not reach the end of the input";
    switch (v.check) {
    case Check::Strict:
        ASSERT_FALSE(ref.empty());
        // The shorter of the two must not lose more than a frame or so to the other.
        EXPECT_GE(d.compared + 2304, std::min(out.pcm.size(), ref.size()));
        EXPECT_GE(double(d.compared), 0.5 * double(ref.size()) - 2304.0);
        EXPECT_LT(d.rms, 1.0);
        EXPECT_LE(d.maxAbs, 2);
        break;
    case Check::Empty:
        EXPECT_TRUE(out.pcm.empty());
        break;
    case Check::Robust:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, Mp3Conformance, testing::ValuesIn(kVectors),
                         [](const testing::TestParamInfo<Vector>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return n;
                         });

} // namespace
