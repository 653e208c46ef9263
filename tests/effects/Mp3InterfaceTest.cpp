// The MP3 decoder's interface beyond what the wave reader uses: module queries, the output
// side's pass-through calls, filters on the output chain, seeking a seekable input (with and
// without an encoder's table of contents), the options read back, the 8-bit outputs and the
// decoder's own reads.

#include "effects/Mp3Decoder.h"
#include "effects/Mp3MemoryInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mp3iface {

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, stereo, no CRC: 417 bytes, silent when zero-filled.
constexpr uint32_t kHeader = 0xFFFB9000;
constexpr int kFrameBytes = 417;

std::vector<uint8_t> SilentFrames(int count)
{
    std::vector<uint8_t> all(size_t(count) * kFrameBytes, 0);
    for (int i = 0; i < count; ++i) {
        uint8_t* f = all.data() + size_t(i) * kFrameBytes;
        f[0] = uint8_t(kHeader >> 24);
        f[1] = uint8_t(kHeader >> 16);
        f[2] = uint8_t(kHeader >> 8);
        f[3] = uint8_t(kHeader);
    }
    return all;
}

// The device name under which the memory input reads bytes the caller owns.
std::string StaticName(const std::vector<uint8_t>& bytes)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%lx@%lx", static_cast<unsigned long>(bytes.size()),
                  reinterpret_cast<unsigned long>(bytes.data()));
    return name;
}

// What a module of the test saw.
struct Seen {
    std::vector<uint8_t> written;
    int configures = 0;
    Mp3OutputFormat format{};
    int32_t what = 0;
    intptr_t a = 0, b = 0;
    int calls = 0;
    int closes = 0;
};
Seen g_seen;

int32_t Accept(const char*) { return 0; }
int32_t CreateSeen(void** inst, const char*, int32_t, Mp3Decoder*)
{
    *inst = &g_seen;
    return 0;
}
void Nothing(void*) {}
void CloseSeen(void* inst) { ++static_cast<Seen*>(inst)->closes; }
int32_t OpenOk(void*) { return 0; }
int32_t WriteSeen(void* inst, const void* pcm, int32_t bytes)
{
    auto* s = static_cast<Seen*>(inst);
    s->written.insert(s->written.end(), static_cast<const uint8_t*>(pcm), static_cast<const uint8_t*>(pcm) + bytes);
    return bytes;
}
int32_t ConfigureSeen(void* inst, const Mp3OutputFormat* f)
{
    auto* s = static_cast<Seen*>(inst);
    ++s->configures;
    s->format = *f;
    return 0;
}
int32_t ControlSeen(void* inst, int32_t what, intptr_t a, intptr_t b)
{
    auto* s = static_cast<Seen*>(inst);
    s->what = what;
    s->a = a;
    s->b = b;
    ++s->calls;
    return 77;
}
int32_t SetControlSeen(void* inst, int32_t what, intptr_t a, intptr_t b)
{
    ControlSeen(inst, what, a, b);
    return 55;
}
int32_t QuerySeen(Mp3ModuleInfo* info, uint32_t)
{
    info->moduleName = "test sink";
    info->deviceName = "any";
    return 0;
}

// An output module with only the entries it must have (no query, no controls).
Mp3OutputModule BareOutput()
{
    Mp3OutputModule m{};
    m.probe = Accept;
    m.create = CreateSeen;
    m.destroy = Nothing;
    m.open = OpenOk;
    m.close = Nothing;
    m.write = WriteSeen;
    return m;
}

Mp3OutputModule FullOutput()
{
    Mp3OutputModule m = BareOutput();
    m.close = CloseSeen;
    m.query = QuerySeen;
    m.configure = ConfigureSeen;
    m.setControl = SetControlSeen;
    m.control = ControlSeen;
    return m;
}

struct Mp3Interface : testing::Test {
    void SetUp() override
    {
        g_seen = Seen{};
        ASSERT_EQ(Mp3DecoderNew(&dec), 0);
        Mp3InputModule mem;
        ASSERT_EQ(Mp3MemoryInputModule(&mem), 0);
        ASSERT_EQ(Mp3DecoderRegisterInput(dec, &mem), 0);
    }
    void TearDown() override { Mp3DecoderDelete(dec); }
    // Opens the given bytes as a static (seekable) input and starts it.
    void StartStatic(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(Mp3DecoderOpenInput(dec, StaticName(bytes).c_str(), -1), 0);
        ASSERT_EQ(Mp3DecoderStart(dec), 0);
    }
    void StartOutput(const Mp3OutputModule& table)
    {
        ASSERT_EQ(Mp3DecoderRegisterOutput(dec, &table), 0);
        ASSERT_EQ(Mp3DecoderOpenOutput(dec, "sink", -1), 0);
        ASSERT_EQ(Mp3DecoderStartOutput(dec), 0);
    }
    Mp3Decoder* dec = nullptr;
};

TEST(Mp3InterfaceVersion, AnswersOneZeroAndTakesNullOutputs)
{
    int32_t major = -1, minor = -1;
    EXPECT_EQ(Mp3DecoderGetVersion(&major, &minor), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(Mp3DecoderGetVersion(nullptr, nullptr), 0);
}

TEST_F(Mp3Interface, ModulesDescribeThemselvesOrAreUnknown)
{
    Mp3ModuleInfo info{};
    ASSERT_EQ(Mp3DecoderQueryInput(dec, 0, &info, 0), 0);
    EXPECT_STREQ(info.moduleName, "memory input");
    EXPECT_NE(std::string(info.deviceName).find("size@address"), std::string::npos);

    // An input module without a query entry.
    Mp3InputModule bare;
    ASSERT_EQ(Mp3MemoryInputModule(&bare), 0);
    bare.query = nullptr;
    int32_t bareId = Mp3DecoderRegisterInput(dec, &bare);
    ASSERT_EQ(bareId, 1);
    info = {};
    ASSERT_EQ(Mp3DecoderQueryInput(dec, bareId, &info, 0), 0);
    EXPECT_STREQ(info.moduleName, "unknown module name");
    EXPECT_STREQ(info.deviceName, "unknown device name");

    Mp3OutputModule full = FullOutput(), bareOut = BareOutput();
    ASSERT_EQ(Mp3DecoderRegisterOutput(dec, &full), 0);
    ASSERT_EQ(Mp3DecoderRegisterOutput(dec, &bareOut), 1);
    info = {};
    ASSERT_EQ(Mp3DecoderQueryOutput(dec, 0, &info, 0), 0);
    EXPECT_STREQ(info.moduleName, "test sink");
    info = {};
    ASSERT_EQ(Mp3DecoderQueryOutput(dec, 1, &info, 0), 0);
    EXPECT_STREQ(info.moduleName, "unknown module name");
    EXPECT_STREQ(info.deviceName, "unknown device name");

    EXPECT_EQ(Mp3DecoderQueryInput(dec, 5, &info, 0), MP3_NO_SUCH_MODULE);
    EXPECT_EQ(Mp3DecoderQueryOutput(dec, 5, &info, 0), MP3_NO_SUCH_MODULE);
    EXPECT_EQ(Mp3DecoderQueryInput(dec, 0, nullptr, 0), MP3_BAD_ARGUMENT);
    EXPECT_EQ(Mp3DecoderQueryOutput(nullptr, 0, &info, 0), MP3_BAD_ARGUMENT);
}

TEST_F(Mp3Interface, OutputCallsNeedAnOpenOutputAndReachTheModule)
{
    const Mp3OutputFormat format{22050, 1, 2};
    const uint8_t pcm[6] = {1, 2, 3, 4, 5, 6};
    // Nothing passes while the output is not open.
    EXPECT_EQ(Mp3DecoderConfigureOutput(dec, &format), MP3_WRONG_STATE);
    EXPECT_EQ(Mp3DecoderWriteOutput(dec, pcm, 6), MP3_WRONG_STATE);
    EXPECT_EQ(Mp3DecoderSetOutputControl(dec, 1, 2, 3), MP3_WRONG_STATE);
    EXPECT_EQ(Mp3DecoderOutputControl(dec, 1, 2, 3), MP3_WRONG_STATE);
    EXPECT_EQ(Mp3DecoderConfigureOutput(dec, nullptr), MP3_BAD_ARGUMENT);
    EXPECT_EQ(Mp3DecoderWriteOutput(dec, nullptr, 4), MP3_BAD_ARGUMENT);
    EXPECT_EQ(g_seen.calls + g_seen.configures, 0);

    StartOutput(FullOutput());
    EXPECT_EQ(Mp3DecoderConfigureOutput(dec, &format), 0);
    EXPECT_EQ(g_seen.configures, 1);
    EXPECT_EQ(g_seen.format.sampleRate, 22050);
    EXPECT_EQ(g_seen.format.channels, 1);
    EXPECT_EQ(Mp3DecoderWriteOutput(dec, pcm, 6), 6);
    EXPECT_EQ(g_seen.written, std::vector<uint8_t>(pcm, pcm + 6));
    EXPECT_EQ(Mp3DecoderSetOutputControl(dec, 4, 5, 6), 55);
    EXPECT_EQ(g_seen.what, 4);
    EXPECT_EQ(g_seen.a, 5);
    EXPECT_EQ(g_seen.b, 6);
    EXPECT_EQ(Mp3DecoderOutputControl(dec, 7, 8, 9), 77);
    EXPECT_EQ(g_seen.what, 7);
    EXPECT_EQ(g_seen.b, 9);
    EXPECT_EQ(g_seen.calls, 2);
    ASSERT_EQ(Mp3DecoderCloseOutput(dec), 0);
    EXPECT_EQ(Mp3DecoderOutputControl(dec, 7, 8, 9), MP3_WRONG_STATE);
}

TEST_F(Mp3Interface, AModuleWithoutControlsAnswersMinusOneAndConfiguresQuietly)
{
    StartOutput(BareOutput());
    const Mp3OutputFormat format{44100, 2, 2};
    EXPECT_EQ(Mp3DecoderConfigureOutput(dec, &format), 0);
    EXPECT_EQ(Mp3DecoderSetOutputControl(dec, 1, 0, 0), -1);
    EXPECT_EQ(Mp3DecoderOutputControl(dec, 1, 0, 0), -1);
    EXPECT_EQ(g_seen.calls, 0);

    // The memory input has no control entry either; an input module with one gets the call.
    auto bytes = SilentFrames(2);
    EXPECT_EQ(Mp3DecoderInputControl(dec, 3, 0, 0), MP3_WRONG_STATE);
    StartStatic(bytes);
    EXPECT_EQ(Mp3DecoderInputControl(dec, 3, 0, 0), -1);
    ASSERT_EQ(Mp3DecoderCloseInput(dec), 0);

    Mp3InputModule withControl;
    ASSERT_EQ(Mp3MemoryInputModule(&withControl), 0);
    withControl.control = [](void*, int32_t what, intptr_t a, intptr_t b) { return int32_t(what * 100 + a * 10 + b); };
    int32_t id = Mp3DecoderRegisterInput(dec, &withControl);
    ASSERT_GE(id, 0);
    ASSERT_EQ(Mp3DecoderOpenInput(dec, StaticName(bytes).c_str(), id), 0);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    EXPECT_EQ(Mp3DecoderInputControl(dec, 1, 2, 3), 123);
}

// An output filter that counts what passes and turns every written byte to 0x5A, with every
// other operation missing (passed on).
struct FilterSeen {
    int writes = 0;
    int configures = 0;
    std::vector<std::string> visited;
};
FilterSeen g_filter;

int32_t StampWrite(void*, Mp3OutputFilter* next, const void* pcm, int32_t bytes)
{
    ++g_filter.writes;
    std::vector<uint8_t> stamped(static_cast<const uint8_t*>(pcm), static_cast<const uint8_t*>(pcm) + bytes);
    std::fill(stamped.begin(), stamped.end(), uint8_t(0x5A));
    return next->write(next->instance, next->next, stamped.data(), bytes);
}
int32_t CountConfigure(void*, Mp3OutputFilter* next, const Mp3OutputFormat* f)
{
    ++g_filter.configures;
    return next->configure(next->instance, next->next, f);
}

TEST_F(Mp3Interface, OutputFiltersStandInOrderPassOnWhatTheyLackAndLeaveByPositionIdOrName)
{
    g_filter = FilterSeen{};
    auto visit = [](void*, const Mp3OutputFilter* f) { g_filter.visited.push_back(f->name); };
    EXPECT_EQ(Mp3DecoderEnumOutputFilters(dec, visit, nullptr), -1);
    EXPECT_EQ(Mp3DecoderAddOutputFilter(dec, nullptr, 0), MP3_BAD_ARGUMENT);

    Mp3OutputFilter stamp{};
    stamp.name = "stamp";
    stamp.write = StampWrite;
    Mp3OutputFilter count{};
    count.name = "count";
    count.configure = CountConfigure;
    Mp3OutputFilter idle{};
    idle.name = "idle";
    ASSERT_EQ(Mp3DecoderAddOutputFilter(dec, &stamp, -1), 0);  // at the end
    ASSERT_EQ(Mp3DecoderAddOutputFilter(dec, &count, 0), 1);   // in front
    ASSERT_EQ(Mp3DecoderAddOutputFilter(dec, &idle, 1), 2);    // between them
    ASSERT_EQ(Mp3DecoderEnumOutputFilters(dec, visit, nullptr), 0);
    EXPECT_EQ(g_filter.visited, (std::vector<std::string>{"count", "idle", "stamp"}));
    EXPECT_EQ(Mp3DecoderEnumOutputFilters(dec, nullptr, nullptr), MP3_BAD_ARGUMENT);

    // Frames played go through all three and reach the module stamped.
    StartOutput(FullOutput());
    auto bytes = SilentFrames(2);
    StartStatic(bytes);
    while (Mp3DecoderPlayFrame(dec) == 0) {
    }
    EXPECT_EQ(g_filter.writes, 2);
    EXPECT_EQ(g_filter.configures, 1);
    EXPECT_EQ(g_seen.configures, 1);
    ASSERT_EQ(g_seen.written.size(), 2u * MP3_FRAME_PCM_BYTES);
    EXPECT_EQ(g_seen.written.front(), 0x5A);
    EXPECT_EQ(g_seen.written.back(), 0x5A);
    // The controls pass through filters that lack them.
    EXPECT_EQ(Mp3DecoderOutputControl(dec, 2, 0, 0), 77);
    EXPECT_EQ(Mp3DecoderSetOutputControl(dec, 2, 0, 0), 55);
    // So does the closing, and the output opens again through them.
    ASSERT_EQ(Mp3DecoderCloseOutput(dec), 0);
    EXPECT_EQ(g_seen.closes, 1);
    ASSERT_EQ(Mp3DecoderStartOutput(dec), 0);

    // Removed by name, by position and by id; a second removal finds nothing.
    EXPECT_EQ(Mp3DecoderRemoveOutputFilter(dec, -1, -1, "idle"), 0);
    EXPECT_EQ(Mp3DecoderRemoveOutputFilter(dec, -1, -1, "idle"), -1);
    g_filter.visited.clear();
    ASSERT_EQ(Mp3DecoderEnumOutputFilters(dec, visit, nullptr), 0);
    EXPECT_EQ(g_filter.visited, (std::vector<std::string>{"count", "stamp"}));
    EXPECT_EQ(Mp3DecoderRemoveOutputFilter(dec, 1, -1, nullptr), 0);  // "stamp"
    EXPECT_EQ(Mp3DecoderRemoveOutputFilter(dec, -1, 1, nullptr), 0);  // "count"
    EXPECT_EQ(Mp3DecoderRemoveOutputFilter(dec, -1, 1, nullptr), -1);
    EXPECT_EQ(Mp3DecoderEnumOutputFilters(dec, visit, nullptr), -1);
    // Without the stamp the PCM reaches the module as decoded (silence).
    g_seen.written.clear();
    ASSERT_EQ(Mp3DecoderSeek(dec, 0), 0);
    ASSERT_EQ(Mp3DecoderPlayFrame(dec), 0);
    ASSERT_EQ(g_seen.written.size(), size_t(MP3_FRAME_PCM_BYTES));
    EXPECT_EQ(g_seen.written.front(), 0);
}

TEST_F(Mp3Interface, InputFiltersPassOnEveryOperationTheyLack)
{
    // A filter with no operation at all must leave the input as it was: reads, seeks, the
    // capabilities (seekable) and the size all pass through it.
    Mp3InputFilter idle{};
    idle.name = "idle";
    ASSERT_EQ(Mp3DecoderAddInputFilter(dec, &idle, 0), 0);
    auto bytes = SilentFrames(3);
    StartStatic(bytes);
    EXPECT_EQ(dec->input.flags & 1u, 1u);
    EXPECT_EQ(dec->input.size, bytes.size());
    EXPECT_EQ(Mp3DecoderInputControl(dec, 1, 0, 0), -1);
    int frames = 0;
    while (Mp3DecodeFrame(dec, nullptr) == 0)
        ++frames;
    EXPECT_EQ(frames, 3);
    ASSERT_EQ(Mp3DecoderSeek(dec, kFrameBytes), 0);
    frames = 0;
    while (Mp3DecodeFrame(dec, nullptr) == 0)
        ++frames;
    EXPECT_EQ(frames, 2);
    ASSERT_EQ(Mp3DecoderCloseInput(dec), 0);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    EXPECT_EQ(Mp3DecoderRemoveInputFilter(dec, 0, -1, nullptr), 0);
}

TEST_F(Mp3Interface, SeekingNeedsASeekableOpenInputAndAFractionInRange)
{
    EXPECT_EQ(Mp3DecoderSeekFraction(dec, 0.5f), MP3_WRONG_STATE);
    EXPECT_EQ(Mp3DecoderSeekSeconds(dec, 1.0f), MP3_WRONG_STATE);
    EXPECT_EQ(Mp3DecoderSeekTime(dec, 0, 0, 1, 0), MP3_WRONG_STATE);
    for (float bad : {-0.1f, 1.5f, NAN})
        EXPECT_EQ(Mp3DecoderSeekFraction(dec, bad), MP3_BAD_ARGUMENT) << bad;
    EXPECT_EQ(Mp3DecoderSeekSeconds(dec, -1.0f), MP3_BAD_ARGUMENT);

    // The streaming input cannot seek.
    ASSERT_EQ(Mp3DecoderOpenInput(dec, nullptr, -1), 0);
    ASSERT_EQ(Mp3DecoderStart(dec), 0);
    EXPECT_EQ(Mp3DecoderSeekFraction(dec, 0.5f), MP3_NOTHING_TO_DO);
    EXPECT_EQ(Mp3DecoderSeek(dec, 10), MP3_NOTHING_TO_DO);
    // Nor seconds before the duration is known.
    EXPECT_EQ(Mp3DecoderSeekSeconds(dec, 1.0f), MP3_NOTHING_TO_DO);
}

TEST_F(Mp3Interface, SeekingByFractionSecondsAndTimeLandsWhereTheInputSays)
{
    auto bytes = SilentFrames(40);
    StartStatic(bytes);
    // Without a table of contents the fraction is of the bytes.
    struct Case {
        float fraction;
        uint32_t offset;
    };
    const uint32_t size = uint32_t(bytes.size());
    for (Case c : {Case{0.0f, 0u}, Case{0.25f, size / 4}, Case{0.5f, size / 2}, Case{1.0f, size - 1}}) {
        ASSERT_EQ(Mp3DecoderSeekFraction(dec, c.fraction), 0) << c.fraction;
        EXPECT_EQ(dec->input.bytesRead, c.offset) << c.fraction;
    }
    // From a seek to the middle the decoder finds the next frame and decodes to the end.
    ASSERT_EQ(Mp3DecoderSeekFraction(dec, 0.5f), 0);
    int frames = 0;
    while (Mp3DecodeFrame(dec, nullptr) == 0)
        ++frames;
    EXPECT_GE(frames, 18);
    EXPECT_LE(frames, 20);

    // Decoding gave a duration estimate; seconds and times seek to their share of it.
    ASSERT_GT(dec->input.duration, 0u);
    const float duration = float(dec->input.duration);
    ASSERT_EQ(Mp3DecoderSeekSeconds(dec, duration / 2), 0);
    EXPECT_EQ(dec->input.bytesRead, size / 2);
    ASSERT_EQ(Mp3DecoderSeekSeconds(dec, duration * 10), 0); // past the end: the last byte
    EXPECT_EQ(dec->input.bytesRead, size - 1);
    const int whole = int(dec->input.duration);
    ASSERT_EQ(Mp3DecoderSeekTime(dec, whole / 3600, (whole / 60) % 60, whole % 60, 0), 0);
    EXPECT_EQ(dec->input.bytesRead, size - 1);
    ASSERT_EQ(Mp3DecoderSeekTime(dec, 0, 0, 0, 0), 0);
    EXPECT_EQ(dec->input.bytesRead, 0u);
}

TEST_F(Mp3Interface, SeekingByFractionFollowsAnEncodersTableOfContents)
{
    // The first frame carries a "Xing" header with a frame count and a table of contents that
    // puts the first half of the time into the first quarter of the bytes.
    auto bytes = SilentFrames(40);
    uint8_t* x = bytes.data() + 4 + 32; // after the stereo MPEG-1 side information
    std::memcpy(x, "Xing", 4);
    x[7] = 1 | 4;                        // frames and table present
    x[11] = 39;                          // frames after this one
    uint8_t* toc = x + 12;
    for (int i = 0; i < 100; ++i)
        toc[i] = uint8_t(i < 50 ? i * 64 / 50 : 64 + (i - 50) * 192 / 50);
    StartStatic(bytes);
    EXPECT_EQ(dec->input.bytesRead, 0u); // the probe went back to the start
    const double size = double(bytes.size());
    struct Case {
        float fraction;
        double share; // of the bytes
    };
    for (Case c : {Case{0.5f, 64.0 / 256}, Case{0.25f, 32.0 / 256}, Case{0.75f, 160.0 / 256},
                   Case{0.255f, (32.0 + 0.5 * (33.0 - 32.0)) / 256}}) {
        ASSERT_EQ(Mp3DecoderSeekFraction(dec, c.fraction), 0) << c.fraction;
        EXPECT_NEAR(double(dec->input.bytesRead), c.share * size, 1.0) << c.fraction;
    }
}

TEST_F(Mp3Interface, OptionsReadBackAsSet)
{
    int32_t value = -1;
    for (int32_t mode : {0, 1, 2, 3}) {
        ASSERT_EQ(Mp3DecoderSetChannelMode(dec, mode), 0);
        ASSERT_EQ(Mp3DecoderGetChannelMode(dec, &value), 0);
        EXPECT_EQ(value, mode);
    }
    EXPECT_EQ(Mp3DecoderSetChannelMode(dec, 4), MP3_BAD_ARGUMENT);
    ASSERT_EQ(Mp3DecoderGetChannelMode(dec, &value), 0);
    EXPECT_EQ(value, 3);
    for (int32_t reduction : {0, 1, 2}) {
        ASSERT_EQ(Mp3DecoderSetReduction(dec, reduction), 0);
        ASSERT_EQ(Mp3DecoderGetReduction(dec, &value), 0);
        EXPECT_EQ(value, reduction);
    }
    EXPECT_EQ(Mp3DecoderSetReduction(dec, 3), MP3_BAD_ARGUMENT);
    EXPECT_EQ(Mp3DecoderGetChannelMode(dec, nullptr), MP3_BAD_ARGUMENT);
    EXPECT_EQ(Mp3DecoderGetReduction(nullptr, &value), MP3_BAD_ARGUMENT);
    // The two entry points that do nothing.
    EXPECT_EQ(Mp3DecoderIdle(dec), 0);
    // The property reader a module is given answers like the decoder's own.
    void* pointer = nullptr;
    EXPECT_EQ(dec->getPointerProperty(dec, "volume", &pointer), MP3_NO_PROPERTY);
    ASSERT_EQ(Mp3DecoderSetPointerProperty(dec, "volume", &value), 0);
    ASSERT_EQ(dec->getPointerProperty(dec, "volume", &pointer), 0);
    EXPECT_EQ(pointer, &value);
    EXPECT_EQ(Mp3DecoderFlush(dec), 0);
}

// Linear value of a G.711 mu-law code (the standard expansion).
int MuLawToLinear(uint8_t code)
{
    code = uint8_t(~code);
    int t = ((code & 0x0F) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    return (code & 0x80) ? 0x84 - t : t - 0x84;
}

TEST(Mp3EightBit, MuLawExpansionOfKnownCodes)
{
    // The reference expansion the next test measures against.
    EXPECT_EQ(MuLawToLinear(0xFF), 0);
    EXPECT_EQ(MuLawToLinear(0x80), 32124);
    EXPECT_EQ(MuLawToLinear(0x00), -32124);
}

TEST_F(Mp3Interface, EightBitOutputsAreOffsetBytesOrMuLawCodesOfTheSixteenBitSamples)
{
    // Loud frames, decoded three ways: MPEG-1 Layer I, 384 kbit/s, 44100 Hz, stereo, every
    // subband of both channels given 3 bits a sample and scale factor 8, samples of a pattern.
    std::vector<uint8_t> bytes(416 * 4, 0);
    for (int f = 0; f < 4; ++f) {
        uint8_t* p = bytes.data() + f * 416;
        p[0] = 0xFF, p[1] = 0xFF, p[2] = 0xC0, p[3] = 0x00;
        for (int i = 4; i < 36; ++i)
            p[i] = 0x22;
        for (int i = 36; i < 84; i += 3)
            p[i] = 0x20, p[i + 1] = 0x82, p[i + 2] = 0x08;
        for (int i = 84; i < 416; ++i)
            p[i] = uint8_t(0x93 + i * 37 + f * 11);
    }
    auto decode = [&](uint32_t flags) {
        Mp3Decoder* d = nullptr;
        EXPECT_EQ(Mp3DecoderNew(&d), 0);
        Mp3InputModule mem;
        Mp3MemoryInputModule(&mem);
        Mp3DecoderRegisterInput(d, &mem);
        d->outputState.flags = flags;
        EXPECT_EQ(Mp3DecoderOpenInput(d, StaticName(bytes).c_str(), -1), 0);
        EXPECT_EQ(Mp3DecoderStart(d), 0);
        std::vector<uint8_t> out;
        int32_t bytesPerSample = 0;
        for (int32_t st = 0; st == 0 || st == MP3_BITSTREAM_ERROR;) {
            st = Mp3DecodeFrame(d, nullptr);
            if (st == 0) {
                out.insert(out.end(), d->output.pcm, d->output.pcm + d->output.bytes);
                bytesPerSample = d->output.bytesPerSample;
            }
        }
        Mp3DecoderDelete(d);
        return std::make_pair(out, bytesPerSample);
    };
    auto [wide, wideBytes] = decode(MP3_OUTPUT_DEFAULT_FLAGS);
    auto [offset, offsetBytes] = decode(MP3_OUTPUT_DEFAULT_FLAGS & ~MP3_OUTPUT_16BIT & ~MP3_OUTPUT_8BIT_CODES);
    auto [codes, codeBytes] = decode((MP3_OUTPUT_DEFAULT_FLAGS & ~MP3_OUTPUT_16BIT) | MP3_OUTPUT_8BIT_CODES);
    EXPECT_EQ(wideBytes, 2);
    EXPECT_EQ(offsetBytes, 1);
    EXPECT_EQ(codeBytes, 1);
    ASSERT_FALSE(wide.empty());
    ASSERT_EQ(offset.size() * 2, wide.size());
    ASSERT_EQ(codes.size() * 2, wide.size());
    int loud = 0;
    for (size_t i = 0; i < offset.size(); ++i) {
        int16_t s;
        std::memcpy(&s, wide.data() + 2 * i, 2);
        ASSERT_EQ(offset[i], uint8_t((s >> 8) + 128)) << i;
        // The code expands to the sample within half a step of its segment.
        int back = MuLawToLinear(codes[i]);
        int step = std::max(8, (std::abs(back) + 0x84) / 16);
        ASSERT_LE(std::abs(back - std::clamp<int>(s, -32124, 32124)), step) << i << " sample " << s;
        if (std::abs(s) > 4000)
            ++loud;
    }
    EXPECT_GT(loud, 100); // the frames were not silent
}

TEST_F(Mp3Interface, TheDecodersOwnReadCountsBytesAndEndsAtTheInputsEnd)
{
    uint8_t buffer[512];
    EXPECT_EQ(Mp3DecoderReadInput(dec, buffer, 10), MP3_WRONG_STATE);
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    // Not a stream of frames: no VBR probe finds anything, and the input stays at 0.
    StartStatic(bytes);
    ASSERT_EQ(dec->input.bytesRead, 0u);
    ASSERT_EQ(Mp3DecoderReadInput(dec, buffer, 60), 0);
    EXPECT_EQ(dec->input.bytesRead, 60u);
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), 60), 0);
    EXPECT_EQ(Mp3DecoderReadInput(dec, buffer, 60), MP3_END_OF_INPUT); // only 40 are left
    EXPECT_EQ(dec->input.bytesRead, 60u);
    ASSERT_EQ(Mp3DecoderReadInput(dec, buffer, 40), 0);
    EXPECT_EQ(buffer[39], bytes[99]);
    EXPECT_EQ(dec->input.bytesRead, 100u);
}

} // namespace mp3iface
