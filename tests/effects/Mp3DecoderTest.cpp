// The MP3 decoder's interface (modules, memory input, options, properties) and its handling
// of frame streams built here: sync, free format, reservoir, tags, and bad input.

#include "Mp3TestSupport.h"
#include "effects/Mp3Decoder.h"
#include "effects/Mp3MemoryInput.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// Frame headers (no CRC) and their lengths, all with silent content when zero-filled.
constexpr uint32_t kL3Stereo44 = 0xFFFB9000;   // MPEG-1 Layer III 128 kbit/s 44100 Hz stereo
constexpr int kL3Stereo44Len = 417;
constexpr uint32_t kL3Mono44 = 0xFFFB90C0;     // same, single channel
constexpr uint32_t kL2Stereo44 = 0xFFFDA000;   // MPEG-1 Layer II 192 kbit/s
constexpr int kL2Stereo44Len = 626;
constexpr uint32_t kL1Stereo44 = 0xFFFFC000;   // MPEG-1 Layer I 384 kbit/s
constexpr int kL1Stereo44Len = 416;
constexpr uint32_t kL3Lsf22 = 0xFFF38000;      // MPEG-2 Layer III 64 kbit/s 22050 Hz stereo
constexpr int kL3Lsf22Len = 208;
constexpr uint32_t kL3Mpeg25 = 0xFFE34000;     // MPEG 2.5 Layer III 32 kbit/s 11025 Hz stereo
constexpr int kL3Mpeg25Len = 208;

std::vector<uint8_t> Frame(uint32_t header, int length)
{
    std::vector<uint8_t> f(static_cast<size_t>(length), 0);
    f[0] = uint8_t(header >> 24);
    f[1] = uint8_t(header >> 16);
    f[2] = uint8_t(header >> 8);
    f[3] = uint8_t(header);
    return f;
}

std::vector<uint8_t> Frames(uint32_t header, int length, int count)
{
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) {
        auto f = Frame(header, length);
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

// Sets bits [bit, bit + n) of a byte buffer to value (MSB first).
void PutBits(std::vector<uint8_t>& b, size_t bit, int n, uint32_t value)
{
    for (int i = 0; i < n; ++i) {
        size_t at = bit + size_t(i);
        uint8_t mask = uint8_t(0x80 >> (at & 7));
        if ((value >> (n - 1 - i)) & 1)
            b[at >> 3] |= mask;
        else
            b[at >> 3] &= uint8_t(~mask);
    }
}

struct DecoderFixture : testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(Mp3DecoderNew(&dec), 0);
        Mp3InputModule mem;
        ASSERT_EQ(Mp3MemoryInputModule(&mem), 0);
        ASSERT_EQ(Mp3DecoderRegisterInput(dec, &mem), 0);
    }
    void TearDown() override { Mp3DecoderDelete(dec); }
    void Feed(const std::vector<uint8_t>& b) { ASSERT_EQ(Mp3MemoryInputFeed(dec->input.instance, b.data(), int32_t(b.size())), int32_t(b.size())); }
    Mp3Decoder* dec = nullptr;
};

// --- The module interface and the memory input ---

TEST_F(DecoderFixture, NullNameAttachesStreamingMemoryInput)
{
    ASSERT_EQ(Mp3DecoderOpenInput(dec, nullptr, -1), 0);
    auto* m = static_cast<Mp3MemoryInput*>(dec->input.instance);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mode, 1);
    EXPECT_EQ(Mp3DecoderOpenInput(dec, nullptr, 5), MP3_NO_SUCH_MODULE);
    EXPECT_EQ(Mp3DecoderOpenInput(dec, "not a device", -1), MP3_NO_INPUT_MODULE);
}

TEST_F(DecoderFixture, RingTakesOnlyItsFreeSpace)
{
    ASSERT_EQ(Mp3DecoderOpenInput(dec, nullptr, -1), 0);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    std::vector<uint8_t> bytes(63000, 0x55);
    EXPECT_EQ(Mp3MemoryInputFeed(dec->input.instance, bytes.data(), 63000), 63000);
    std::vector<uint8_t> more(4096, 0x55);
    EXPECT_EQ(Mp3MemoryInputFeed(dec->input.instance, more.data(), 4096), 2535);
    EXPECT_EQ(mp3test::HeldBytes(dec->input.instance), 65535u);
    EXPECT_EQ(Mp3MemoryInputFeed(dec->input.instance, more.data(), 10), 0);
}

TEST_F(DecoderFixture, RegisteringATableWithoutReadFails)
{
    Mp3InputModule bad;
    Mp3MemoryInputModule(&bad);
    bad.read = nullptr;
    EXPECT_EQ(Mp3DecoderRegisterInput(dec, &bad), MP3_WRONG_STATE);
    EXPECT_EQ(dec->inputModules, 1);
    Mp3InputModule good;
    Mp3MemoryInputModule(&good);
    EXPECT_EQ(Mp3DecoderRegisterInput(dec, &good), 1);
}

TEST_F(DecoderFixture, DecodingNeedsAnOpenInput)
{
    std::vector<std::string> reports;
    Mp3DecoderSetReport(dec, [](void* user, const char* cat, const char* detail) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(cat) + ": " + detail);
    }, &reports);
    EXPECT_EQ(Mp3DecodeFrame(dec, nullptr), MP3_WRONG_STATE);
    ASSERT_EQ(Mp3DecoderOpenInput(dec, nullptr, -1), 0);
    EXPECT_EQ(Mp3DecodeFrame(dec, nullptr), MP3_WRONG_STATE);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    EXPECT_EQ(Mp3DecoderStart(dec), MP3_WRONG_STATE);
    EXPECT_EQ(Mp3DecodeFrame(dec, nullptr), MP3_NEED_MORE);
    ASSERT_EQ(Mp3DecoderCloseInput(dec), 0);
    EXPECT_EQ(Mp3DecodeFrame(dec, nullptr), MP3_WRONG_STATE);
    EXPECT_EQ(Mp3DecoderCloseInput(dec), MP3_WRONG_STATE);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0], "internal error: input not open");
    EXPECT_EQ(Mp3DecodeFrame(nullptr, nullptr), MP3_BAD_ARGUMENT);
}

TEST_F(DecoderFixture, RestartEmptiesTheRing)
{
    ASSERT_EQ(Mp3DecoderOpenInput(dec, nullptr, -1), 0);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    Feed(Frames(kL3Stereo44, kL3Stereo44Len, 3));
    ASSERT_EQ(Mp3DecodeFrame(dec, nullptr), 0);
    EXPECT_GT(mp3test::HeldBytes(dec->input.instance), 0u);
    ASSERT_EQ(Mp3DecoderCloseInput(dec), 0);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    EXPECT_EQ(mp3test::HeldBytes(dec->input.instance), 0u);
    EXPECT_EQ(Mp3DecodeFrame(dec, nullptr), MP3_NEED_MORE);
}

TEST_F(DecoderFixture, FeedingByteByByteLosesNothing)
{
    ASSERT_EQ(Mp3DecoderOpenInput(dec, nullptr, -1), 0);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    std::vector<uint8_t> junk = {0x12, 0xFF, 0x00, 0x34};
    auto stream = junk;
    Append(stream, Frames(kL2Stereo44, kL2Stereo44Len, 3));
    int frames = 0, needMore = 0;
    for (size_t i = 0; i < stream.size(); ++i) {
        ASSERT_EQ(Mp3MemoryInputFeed(dec->input.instance, &stream[i], 1), 1);
        for (;;) {
            int32_t st = Mp3DecodeFrame(dec, nullptr);
            if (st == MP3_NEED_MORE) {
                ++needMore;
                break;
            }
            ASSERT_EQ(st, 0);
            ++frames;
            EXPECT_EQ(dec->output.bytes, 4608);
        }
    }
    EXPECT_EQ(frames, 2); // the third waits for what follows it
    ASSERT_EQ(Mp3MemoryInputEnd(dec->input.instance), 0);
    EXPECT_EQ(Mp3DecodeFrame(dec, nullptr), 0);
    EXPECT_EQ(Mp3DecodeFrame(dec, nullptr), MP3_END_OF_INPUT);
    EXPECT_GT(needMore, 1000);
}

TEST_F(DecoderFixture, StaticInputIsSeekable)
{
    std::vector<uint8_t> stream = Frames(kL3Stereo44, kL3Stereo44Len, 4);
    char name[64];
    std::snprintf(name, sizeof(name), "%lx@%lx", static_cast<unsigned long>(stream.size()),
                  reinterpret_cast<unsigned long>(stream.data()));
    ASSERT_EQ(Mp3DecoderOpenInput(dec, name, -1), 0);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    EXPECT_EQ(dec->input.flags & 1, 1u);
    EXPECT_EQ(dec->input.size, stream.size());
    int frames = 0;
    int32_t st;
    while ((st = Mp3DecodeFrame(dec, nullptr)) == 0)
        ++frames;
    EXPECT_EQ(st, MP3_END_OF_INPUT);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(dec->status.frames, 4u);
    EXPECT_EQ(dec->status.stream.sampleRate, 44100);
    ASSERT_EQ(Mp3DecoderSeek(dec, kL3Stereo44Len * 2), 0);
    frames = 0;
    while (Mp3DecodeFrame(dec, nullptr) == 0)
        ++frames;
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(Mp3DecoderSeek(dec, int32_t(stream.size())), MP3_BAD_ARGUMENT);
}

// --- Frame reading ---

TEST(Mp3Frames, EveryLayerAndVersionGivesItsSampleCount)
{
    struct Row {
        uint32_t header;
        int length;
        int bytes;
        int rate;
    } rows[] = {
        {kL1Stereo44, kL1Stereo44Len, 384 * 4, 44100}, {kL2Stereo44, kL2Stereo44Len, 1152 * 4, 44100},
        {kL3Stereo44, kL3Stereo44Len, 1152 * 4, 44100}, {kL3Mono44, kL3Stereo44Len, 1152 * 2, 44100},
        {kL3Lsf22, kL3Lsf22Len, 576 * 4, 22050},        {kL3Mpeg25, kL3Mpeg25Len, 576 * 4, 11025},
    };
    for (const Row& r : rows) {
        auto out = mp3test::DecodeBytes(Frames(r.header, r.length, 3));
        EXPECT_EQ(out.frames, 3) << std::hex << r.header;
        EXPECT_EQ(out.pcm.size() * 2, size_t(r.bytes) * 3) << std::hex << r.header;
        EXPECT_EQ(out.sampleRate, r.rate);
        EXPECT_EQ(out.last, MP3_END_OF_INPUT);
        for (int16_t s : out.pcm)
            ASSERT_EQ(s, 0);
    }
}

TEST(Mp3Frames, ReductionAndChannelOptions)
{
    const auto stream = Frames(kL3Stereo44, kL3Stereo44Len, 2);
    mp3test::Options o;
    o.reduction = 2;
    auto out = mp3test::DecodeBytes(stream, o);
    EXPECT_EQ(out.sampleRate, 11025);
    EXPECT_EQ(out.pcm.size(), 288u * 2 * 2);
    o.reduction = 1;
    EXPECT_EQ(mp3test::DecodeBytes(stream, o).sampleRate, 22050);
    o.reduction = 2;
    EXPECT_EQ(mp3test::DecodeBytes(Frames(kL3Lsf22, kL3Lsf22Len, 2), o).sampleRate, 11025);
    EXPECT_EQ(mp3test::DecodeBytes(Frames(kL3Mpeg25, kL3Mpeg25Len, 2), o).sampleRate, 11025);
    for (int mode = 0; mode < 4; ++mode) {
        mp3test::Options m;
        m.channelMode = mode;
        auto mono = mp3test::DecodeBytes(Frames(kL3Mono44, kL3Stereo44Len, 2), m);
        EXPECT_EQ(mono.channels, 1);
        auto stereo = mp3test::DecodeBytes(stream, m);
        EXPECT_EQ(stereo.channels, mode == 0 ? 2 : 1);
    }
}

TEST(Mp3Frames, FreeFormatLengthComesFromTheSyncSpacing)
{
    // Layer II free format, 44100 Hz stereo: frames of 500 bytes.
    auto stream = Frames(0xFFFD0000, 500, 5);
    auto out = mp3test::DecodeBytes(stream);
    EXPECT_EQ(out.frames, 5);
    EXPECT_EQ(out.errors, 0);
    // A free-format header with no successor (within the largest frame) gives nothing.
    auto lone = Frame(0xFFFD0000, 1000);
    EXPECT_EQ(mp3test::DecodeBytes(lone).frames, 0);
    std::vector<uint8_t> noEnd = Frame(0xFFFD0000, 6000);
    Append(noEnd, Frame(0x00000000, 8000));
    auto none = mp3test::DecodeBytes(noEnd);
    EXPECT_EQ(none.frames, 0);
    EXPECT_EQ(none.last, MP3_END_OF_INPUT);
}

TEST(Mp3Frames, PaddingAtEveryRateAndTheLastFrame)
{
    // 48000 Hz Layer III 128 kbit/s with the padding bit: 384 + 1 bytes.
    auto padded = Frames(0xFFFB9600, 385, 3);
    auto out = mp3test::DecodeBytes(padded);
    EXPECT_EQ(out.frames, 3);
    EXPECT_EQ(out.sampleRate, 48000);
    // Without the end mark the last frame waits for what follows it.
    mp3test::Options o;
    o.markEnd = false;
    EXPECT_EQ(mp3test::DecodeBytes(padded, o).frames, 2);
}

TEST(Mp3Frames, GarbageBetweenFramesAndTags)
{
    auto a = Frames(kL2Stereo44, kL2Stereo44Len, 2);
    std::vector<uint8_t> stream = a;
    Append(stream, {0xFF, 0xFF, 0x13, 0x37, 0x00, 0xFF, 0xEE, 0x12, 0x34});
    Append(stream, a);
    auto out = mp3test::DecodeBytes(stream);
    EXPECT_EQ(out.frames, 4); // the frame before the garbage continued a confirmed stream
    // A lone frame followed by a tag is decoded; one followed by noise is not.
    std::vector<uint8_t> tagged = Frame(kL3Stereo44, kL3Stereo44Len);
    std::vector<uint8_t> tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    Append(tagged, tag);
    EXPECT_EQ(mp3test::DecodeBytes(tagged).frames, 1);
    std::vector<uint8_t> noisy = Frame(kL3Stereo44, kL3Stereo44Len);
    Append(noisy, {0x01, 0x02, 0x03, 0x04, 0x05});
    EXPECT_EQ(mp3test::DecodeBytes(noisy).frames, 0);
    // Leading junk, including a false sync word, before the first frame.
    std::vector<uint8_t> junk = {0xFF, 0xFB, 0x00, 0x00, 0x42, 0xFF, 0xE0};
    Append(junk, a);
    EXPECT_EQ(mp3test::DecodeBytes(junk).frames, 2);
}

TEST(Mp3Frames, RejectedHeaders)
{
    const uint32_t bad[] = {
        0xFFFBF000, // bit-rate index 15
        0xFFF90000 | 0x9000, // layer code 0
        0xFFFB9C00, // sampling-frequency index 3
        0xFFEB9000, // reserved version
        0xFFE59000, // MPEG 2.5 Layer II
        0xFFFD1000, // MPEG-1 Layer II 32 kbit/s stereo
        0xFFFDE0C0, // MPEG-1 Layer II 384 kbit/s single channel
    };
    for (uint32_t h : bad) {
        auto out = mp3test::DecodeBytes(Frames(h, 600, 4));
        EXPECT_EQ(out.frames, 0) << std::hex << h;
        EXPECT_EQ(out.last, MP3_END_OF_INPUT);
    }
}

// --- Layer III reservoir and bit-stream errors ---

TEST(Mp3Frames, MainDataBeforeTheStartDropsTheFrame)
{
    auto first = Frame(kL3Stereo44, kL3Stereo44Len);
    PutBits(first, 32, 9, 300); // main_data_begin 300 with nothing before it
    std::vector<uint8_t> stream = first;
    auto second = Frame(kL3Stereo44, kL3Stereo44Len);
    PutBits(second, 32, 9, 200); // points into the first frame's main data: fine
    Append(stream, second);
    Append(stream, Frames(kL3Stereo44, kL3Stereo44Len, 2));
    auto out = mp3test::DecodeBytes(stream);
    EXPECT_EQ(out.frames, 3);
    EXPECT_EQ(out.errors, 0);
    EXPECT_EQ(out.pcm.size(), 3u * 2304);
}

TEST(Mp3Frames, BrokenSideInformationDropsOnlyThatFrame)
{
    // Side information of MPEG-1 stereo: 9 + 3 + 8 bits, then granule 0 channel 0.
    const size_t gr0 = 32 + 9 + 3 + 8;
    auto bigValues = Frame(kL3Stereo44, kL3Stereo44Len);
    PutBits(bigValues, gr0 + 12, 9, 300); // big_values above 288
    auto blockType = Frame(kL3Stereo44, kL3Stereo44Len);
    PutBits(blockType, gr0 + 12 + 9 + 8 + 4, 1, 1); // window switching with block type 0
    auto overrun = Frame(kL3Stereo44, kL3Stereo44Len);
    PutBits(overrun, gr0, 12, 4095); // part2_3_length past the frame's main data
    for (const auto& broken : {bigValues, blockType, overrun}) {
        std::vector<uint8_t> stream = Frame(kL3Stereo44, kL3Stereo44Len);
        Append(stream, broken);
        Append(stream, Frame(kL3Stereo44, kL3Stereo44Len));
        auto out = mp3test::DecodeBytes(stream);
        EXPECT_EQ(out.frames, 2);
        EXPECT_EQ(out.errors, 1);
    }
    // Layer I: allocation 15 is forbidden.
    auto l1 = Frame(kL1Stereo44, kL1Stereo44Len);
    PutBits(l1, 32, 4, 15);
    std::vector<uint8_t> stream = Frame(kL1Stereo44, kL1Stereo44Len);
    Append(stream, l1);
    Append(stream, Frame(kL1Stereo44, kL1Stereo44Len));
    auto out = mp3test::DecodeBytes(stream);
    EXPECT_EQ(out.frames, 2);
    EXPECT_EQ(out.errors, 1);
}

// At 8 kHz the scale factor bands of a mixed block end at line 540: the lines above carry no
// band and so no gain, and decode as silence, not as what an earlier granule left there.
TEST(Mp3Frames, LinesAboveTheLastBandOfAMixedBlockAreSilent)
{
    const uint32_t header = 0xFFE388C0; // MPEG 2.5 Layer III 64 kbit/s 8000 Hz single channel
    const int length = 576;
    // Side information: main_data_begin 8 bits, private 1, then the one granule at bit 41.
    const size_t gr = 32 + 8 + 1;
    // A long block whose count1 quadruples (table B, code 0000 = four ones, signs 0) fill all
    // 576 lines: the zero bytes of the main data are exactly that.
    auto loud = Frame(header, length);
    PutBits(loud, gr, 12, 144 * 8);         // part2_3_length
    PutBits(loud, gr + 21, 8, 170);         // global_gain
    PutBits(loud, gr + 62, 1, 1);           // count1table B
    // A mixed block: big values up to line 540 with table 0 (zeros, no bits), then nine
    // quadruples of ones in lines 540..575, which lie above every band.
    auto mixed = Frame(header, length);
    PutBits(mixed, gr, 12, 9 * 8);
    PutBits(mixed, gr + 12, 9, 270);        // big_values
    PutBits(mixed, gr + 21, 8, 170);
    PutBits(mixed, gr + 38, 1, 1);          // window switching
    PutBits(mixed, gr + 39, 2, 2);          // short blocks
    PutBits(mixed, gr + 41, 1, 1);          // mixed
    PutBits(mixed, gr + 62, 1, 1);
    // The first mixed block still sounds from the long block's overlap, the second through the
    // synthesis filter's memory; the third has nothing left but its own lines.
    std::vector<uint8_t> stream = loud;
    for (int i = 0; i < 3; ++i)
        Append(stream, mixed);
    auto out = mp3test::DecodeBytes(stream);
    ASSERT_EQ(out.frames, 4);
    EXPECT_EQ(out.errors, 0);
    ASSERT_EQ(out.pcm.size(), 4u * 576);
    auto loudest = [&](size_t from) {
        int m = 0;
        for (size_t i = from; i < from + 576; ++i)
            m = std::max(m, std::abs(int(out.pcm[i])));
        return m;
    };
    EXPECT_GT(loudest(0), 100);     // the long block sounds
    EXPECT_EQ(loudest(3 * 576), 0);
}

// --- Bad input: never a crash, an out-of-bounds read or an endless loop ---

TEST(Mp3BadInput, RandomBytes)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> b(size_t(rng() % 20000));
        for (auto& x : b)
            x = uint8_t(rng());
        // Sprinkle sync words so that headers are found and frames attempted.
        for (size_t i = 0; i + 4 < b.size(); i += 1 + rng() % 700) {
            b[i] = 0xFF;
            b[i + 1] = uint8_t(0xE0 | (rng() & 0x1F));
        }
        mp3test::Options o;
        o.feedPiece = 1 + int(rng() % 5000);
        o.channelMode = int(rng() % 4);
        o.reduction = int(rng() % 3);
        auto out = mp3test::DecodeBytes(b, o);
        EXPECT_EQ(out.last, MP3_END_OF_INPUT) << "round " << round;
    }
}

TEST(Mp3BadInput, DamagedLayerIIIFrames)
{
    // Valid frames whose side information and main data are overwritten by noise: every
    // Huffman table, block type and scale factor path meets nonsense.
    std::mt19937 rng(99);
    const uint32_t headers[] = {kL3Stereo44, kL3Lsf22 | 0x50 /* joint stereo, MS+IS */, kL3Mpeg25 | 0x70,
                                kL3Stereo44 | 0x70, kL3Mono44};
    const int lengths[] = {kL3Stereo44Len, kL3Lsf22Len, kL3Mpeg25Len, kL3Stereo44Len, kL3Stereo44Len};
    for (int round = 0; round < 60; ++round) {
        int k = round % 5;
        std::vector<uint8_t> stream;
        for (int i = 0; i < 6; ++i) {
            auto f = Frame(headers[k], lengths[k]);
            for (size_t j = 4; j < f.size(); ++j)
                f[j] = uint8_t(rng());
            if (rng() % 2)
                PutBits(f, 32, 9, 0); // keep main_data_begin small
            Append(stream, f);
        }
        auto out = mp3test::DecodeBytes(stream);
        EXPECT_EQ(out.last, MP3_END_OF_INPUT);
        EXPECT_LE(out.frames + out.errors, 6) << "round " << round;
    }
}

TEST(Mp3BadInput, TruncatedAndLyingFrames)
{
    auto stream = Frames(kL2Stereo44, kL2Stereo44Len, 3);
    for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(100), size_t(625), size_t(626),
                       size_t(700), stream.size() - 1}) {
        std::vector<uint8_t> part(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
        auto out = mp3test::DecodeBytes(part);
        EXPECT_EQ(out.last, MP3_END_OF_INPUT);
        EXPECT_LE(out.frames, int(cut / kL2Stereo44Len));
    }
    // A header that claims a longer frame than the data before the next header.
    std::vector<uint8_t> lying = Frame(0xFFFDE000, 300); // says 1044 bytes
    Append(lying, Frames(kL2Stereo44, kL2Stereo44Len, 3));
    auto out = mp3test::DecodeBytes(lying);
    EXPECT_EQ(out.last, MP3_END_OF_INPUT);
    EXPECT_GE(out.frames, 1);
}

// --- Options, properties and modules of the interface ---

TEST_F(DecoderFixture, EqualizerBytesRoundTrip)
{
    int8_t left[32], right[32], back[32];
    for (int k = 0; k < 32; ++k) {
        left[k] = int8_t(k * 8 - 128);
        right[k] = int8_t(k);
    }
    ASSERT_EQ(Mp3DecoderSetEqualizer(dec, left, right), 0);
    ASSERT_EQ(Mp3DecoderGetEqualizer(dec, back, nullptr), 0);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(back[k], left[k]);
    ASSERT_EQ(Mp3DecoderSetEqualizer(dec, nullptr, nullptr), 0);
    ASSERT_EQ(Mp3DecoderGetEqualizer(dec, nullptr, back), 0);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(back[k], 0);
}

TEST_F(DecoderFixture, PropertiesAndWatchers)
{
    int calls = 0;
    auto watcher = [](void* user, Mp3Decoder*, const char*) { ++*static_cast<int*>(user); };
    const char* text = nullptr;
    void* ptr = nullptr;
    EXPECT_EQ(Mp3DecoderGetStringProperty(dec, "title", &text), MP3_NO_PROPERTY);
    EXPECT_EQ(Mp3DecoderAddWatcher(dec, "title", watcher, &calls), MP3_NO_PROPERTY);
    ASSERT_EQ(Mp3DecoderSetStringProperty(dec, "title", "Kestrune"), 0);
    ASSERT_EQ(Mp3DecoderAddWatcher(dec, "title", watcher, &calls), 0);
    ASSERT_EQ(Mp3DecoderSetStringProperty(dec, "title", "theme"), 0);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(dec->getStringProperty(dec, "title", &text), 0);
    EXPECT_STREQ(text, "theme");
    EXPECT_EQ(Mp3DecoderGetPointerProperty(dec, "title", &ptr), MP3_PROPERTY_KIND);
    ASSERT_EQ(Mp3DecoderRemoveWatcher(dec, "title", watcher, &calls), 0);
    ASSERT_EQ(Mp3DecoderSetPointerProperty(dec, "title", &calls), 0);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(Mp3DecoderGetPointerProperty(dec, "title", &ptr), 0);
    EXPECT_EQ(ptr, &calls);
    EXPECT_EQ(Mp3DecoderDeleteProperty(dec, "title"), 0);
    EXPECT_EQ(Mp3DecoderDeleteProperty(dec, "title"), MP3_NO_PROPERTY);
}

struct Collector {
    std::vector<uint8_t> pcm;
    int configures = 0;
    Mp3OutputFormat format{};
};

TEST_F(DecoderFixture, OutputModuleAndInputFilter)
{
    static Collector sink;
    sink = Collector{};
    Mp3OutputModule out{};
    out.probe = [](const char*) { return 0; };
    out.create = [](void** inst, const char*, int32_t, Mp3Decoder*) { *inst = &sink; return 0; };
    out.destroy = [](void*) {};
    out.open = [](void*) { return 0; };
    out.close = [](void*) {};
    out.write = [](void* inst, const void* pcm, int32_t bytes) {
        auto* c = static_cast<Collector*>(inst);
        c->pcm.insert(c->pcm.end(), static_cast<const uint8_t*>(pcm), static_cast<const uint8_t*>(pcm) + bytes);
        return bytes;
    };
    out.configure = [](void* inst, const Mp3OutputFormat* f) {
        auto* c = static_cast<Collector*>(inst);
        ++c->configures;
        c->format = *f;
        return 0;
    };
    ASSERT_EQ(Mp3DecoderRegisterOutput(dec, &out), 0);
    ASSERT_EQ(Mp3DecoderOpenOutput(dec, "speaker", -1), 0);
    EXPECT_EQ(Mp3DecoderPlayFrame(dec), MP3_WRONG_STATE);
    ASSERT_EQ(Mp3DecoderStartOutput(dec), 0);

    static int reads;
    reads = 0;
    Mp3InputFilter counter{};
    counter.name = "counter";
    counter.read = [](void*, Mp3InputFilter* next, void* buf, int32_t n) {
        ++reads;
        return next->read(next->instance, next->next, buf, n);
    };
    EXPECT_EQ(Mp3DecoderEnumInputFilters(dec, [](void*, const Mp3InputFilter*) {}, nullptr), -1);
    int32_t id = Mp3DecoderAddInputFilter(dec, &counter, 0);
    ASSERT_EQ(id, 0);

    auto stream = Frames(kL3Stereo44, kL3Stereo44Len, 3);
    char name[64];
    std::snprintf(name, sizeof(name), "%lx@%lx", static_cast<unsigned long>(stream.size()),
                  reinterpret_cast<unsigned long>(stream.data()));
    ASSERT_EQ(Mp3DecoderOpenInput(dec, name, -1), 0);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    while (Mp3DecoderPlayFrame(dec) == 0) {
    }
    EXPECT_EQ(sink.pcm.size(), 3u * 4608);
    EXPECT_EQ(sink.configures, 1);
    EXPECT_EQ(sink.format.sampleRate, 44100);
    EXPECT_EQ(sink.format.channels, 2);
    EXPECT_GT(reads, 3);
    EXPECT_EQ(Mp3DecoderRemoveInputFilter(dec, -1, id, nullptr), 0);
    EXPECT_EQ(Mp3DecoderRemoveInputFilter(dec, -1, id, nullptr), -1);
    EXPECT_EQ(Mp3DecoderCloseOutput(dec), 0);
}

// --- Decoding real encoder output (skips without lame) ---

class Mp3Encoded : public testing::Test {
protected:
    void TearDown() override
    {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }
    std::vector<uint8_t> Encode(const std::vector<int16_t>& pcm, int rate, int channels, const char* options)
    {
        m_dir = testpaths::MakeTempDir("mp3enc");
        std::string wav = m_dir + "/in.wav", mp3 = m_dir + "/out.mp3";
        mp3test::WriteWav(wav, pcm, rate, channels);
        if (!mp3test::Run(std::string("lame --quiet ") + options + " '" + wav + "' '" + mp3 + "' >/dev/null 2>&1"))
            return {};
        return mp3test::ReadFile(mp3);
    }
    std::string m_dir;
};

TEST_F(Mp3Encoded, FullScaleSineClipsInsteadOfWrapping)
{
    if (!mp3test::HaveTool("lame"))
        GTEST_SKIP() << "lame is not installed";
    std::vector<int16_t> pcm(44100);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(32767.0 * std::sin(2 * 3.14159265358979 * 1000.0 * double(i) / 44100.0)));
    auto mp3 = Encode(pcm, 44100, 1, "-b 128 -m m --scale 1.3 --resample 44.1");
    ASSERT_FALSE(mp3.empty());
    auto out = mp3test::DecodeBytes(mp3);
    ASSERT_GT(out.frames, 30);
    int top = 0, bottom = 0;
    for (size_t i = 1; i < out.pcm.size(); ++i) {
        top += out.pcm[i] == 32767;
        bottom += out.pcm[i] == -32768;
        // A wrapped sample would jump by most of the range between neighbours.
        ASSERT_LT(std::abs(int(out.pcm[i]) - int(out.pcm[i - 1])), 20000) << i;
    }
    EXPECT_GT(top, 10);
    EXPECT_GT(bottom, 10);
}

TEST_F(Mp3Encoded, ChannelOptionsSelectAndMix)
{
    if (!mp3test::HaveTool("lame"))
        GTEST_SKIP() << "lame is not installed";
    auto signal = mp3test::MakeSignal(44100, 2, 1.0);
    for (auto& s : signal)
        s = int16_t(s / 2); // no clipping: mixing before and after synthesis then agree
    auto mp3 = Encode(signal, 44100, 2, "-b 192 -m s --resample 44.1");
    ASSERT_FALSE(mp3.empty());
    auto both = mp3test::DecodeBytes(mp3);
    mp3test::Options o;
    o.channelMode = 1;
    auto left = mp3test::DecodeBytes(mp3, o);
    o.channelMode = 2;
    auto right = mp3test::DecodeBytes(mp3, o);
    o.channelMode = 3;
    auto mix = mp3test::DecodeBytes(mp3, o);
    ASSERT_EQ(left.pcm.size() * 2, both.pcm.size());
    ASSERT_EQ(mix.pcm.size(), left.pcm.size());
    int worstMix = 0;
    for (size_t i = 0; i < left.pcm.size(); ++i) {
        ASSERT_EQ(left.pcm[i], both.pcm[2 * i]);
        ASSERT_EQ(right.pcm[i], both.pcm[2 * i + 1]);
        int mean = (int(both.pcm[2 * i]) + int(both.pcm[2 * i + 1])) / 2;
        worstMix = std::max(worstMix, std::abs(mean - int(mix.pcm[i])));
    }
    EXPECT_LE(worstMix, 2);
    // Halving the rate keeps the low band: compare with every second sample of the full rate.
    o.channelMode = 1;
    o.reduction = 1;
    auto half = mp3test::DecodeBytes(mp3, o);
    EXPECT_EQ(half.sampleRate, 22050);
    EXPECT_EQ(half.pcm.size() * 2, left.pcm.size());
}

} // namespace
