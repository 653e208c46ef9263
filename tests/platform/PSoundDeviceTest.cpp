#include "platform/PAudioOut.h"
#include "platform/PClock.h"
#include "platform/PSoundBuffer.h"
#include "platform/PSoundDevice.h"
#include "platform/PThread.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kSoundPi = 3.14159265358979323846;

PWaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits = 16)
{
    uint16_t align = uint16_t(channels * bits / 8);
    return PWaveFormat{PWAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Samples of a sine of `hz` at `rate`, amplitude `amp`.
std::vector<int16_t> Sine(double hz, uint32_t rate, size_t frames, double amp = 16000.0)
{
    std::vector<int16_t> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = int16_t(std::lround(amp * std::sin(2 * kSoundPi * hz * double(i) / rate)));
    return s;
}

double Rms(const std::vector<int16_t>& inter, int channel)
{
    double sum = 0;
    size_t n = inter.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        double v = inter[2 * i + channel];
        sum += v * v;
    }
    return std::sqrt(sum / double(n));
}

// Whether the event was set, clearing it (without a timed wait).
bool Take(PEvent& ev)
{
    if (!ev.IsSet())
        return false;
    ev.Reset();
    return true;
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Pitch from the number of sign changes of one channel over the block.
double ZeroCrossingHz(const std::vector<int16_t>& inter, int channel)
{
    int crossings = 0;
    size_t n = inter.size() / 2;
    int prev = inter[channel];
    for (size_t i = 1; i < n; ++i) {
        int v = inter[2 * i + channel];
        if ((prev < 0 && v >= 0) || (prev >= 0 && v < 0))
            ++crossings;
        prev = v;
    }
    return crossings / 2.0 * double(PSoundDevice::MixRate) / double(n);
}

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = PSoundDevice::Create(&P_SOUND_DRIVER_MEMORY);
        ASSERT_NE(device, nullptr);
        out = static_cast<PMemoryAudioOut*>(device->Output());
    }
    void TearDown() override
    {
        if (device)
            device->Release();
    }

    // A buffer holding the given samples.
    PSoundBuffer* Make(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate, uint32_t flags)
    {
        PWaveFormat f = Pcm(channels, rate);
        uint32_t bytes = uint32_t(samples.size() * 2);
        PSoundBuffer* b = device->CreateBuffer({flags | PSBCAPS_CTRLVOLUME, bytes, &f});
        EXPECT_NE(b, nullptr);
        if (!b)
            return nullptr;
        void *p1, *p2;
        uint32_t n1, n2;
        EXPECT_TRUE(b->Lock(0, bytes, &p1, &n1, &p2, &n2, 0));
        std::memcpy(p1, samples.data(), n1);
        EXPECT_TRUE(b->Unlock(p1, n1, p2, n2));
        return b;
    }

    const std::vector<int16_t>& Pull(uint32_t frames)
    {
        out->Advance(frames);
        return out->Samples();
    }

    uint32_t PlayCursor(PSoundBuffer* b)
    {
        uint32_t play = 0, write = 0;
        EXPECT_TRUE(b->GetCurrentPosition(&play, &write));
        return play;
    }

    PSoundDevice* device = nullptr;
    PMemoryAudioOut* out = nullptr;
};

} // namespace

TEST_F(SoundDeviceTest, VolumeFollowsTheDecibelLaw)
{
    // 441 frames hold ten whole cycles of 1 kHz, so the looped tone is seamless.
    PSoundBuffer* b = Make(Sine(1000, 44100, 441), 1, 44100, 0);
    ASSERT_TRUE(b->Play(PSBPLAY_LOOPING));
    const double full = 16000.0 / std::sqrt(2.0);
    for (int32_t volume : {0, -600, -2000, -4000}) {
        SCOPED_TRACE(volume);
        ASSERT_TRUE(b->SetVolume(volume));
        const auto& s = Pull(4410);
        EXPECT_NEAR(Db(Rms(s, 0) / full), volume / 100.0, 0.1);
        EXPECT_NEAR(Db(Rms(s, 1) / full), volume / 100.0, 0.1);
    }
    ASSERT_TRUE(b->SetVolume(PSBVOLUME_MIN));
    EXPECT_EQ(Rms(Pull(4410), 0), 0.0);
    EXPECT_FALSE(b->SetVolume(-10001));
    EXPECT_FALSE(b->SetVolume(1));
    int32_t v = 0;
    EXPECT_TRUE(b->GetVolume(&v));
    EXPECT_EQ(v, PSBVOLUME_MIN);
}

TEST_F(SoundDeviceTest, NativeRateBufferIsCopiedExactly)
{
    std::vector<int16_t> ramp(2000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i * 31 - 30000);
    PSoundBuffer* b = Make(ramp, 2, 44100, 0);
    ASSERT_TRUE(b->Play(0));
    const auto& s = Pull(1000);
    EXPECT_EQ(std::vector<int16_t>(s.begin(), s.end()), ramp);
}

// 8-bit buffers (unsigned, 128 the silence) play as their 16-bit equivalents: each sample
// times 256 about the middle, mono on both sides, stereo each on its own; at the output rate
// copied sample for sample, at half of it every sample held for two output frames' worth
// (interpolated halfway between).
TEST_F(SoundDeviceTest, EightBitBuffersPlayAsTheirSixteenBitEquivalents)
{
    auto make8 = [&](const std::vector<uint8_t>& bytes, uint16_t channels, uint32_t rate) {
        PWaveFormat f = Pcm(channels, rate, 8);
        PSoundBuffer* b = device->CreateBuffer({PSBCAPS_CTRLVOLUME, uint32_t(bytes.size()), &f});
        EXPECT_NE(b, nullptr);
        if (!b)
            return b;
        void *p1, *p2;
        uint32_t n1, n2;
        EXPECT_TRUE(b->Lock(0, uint32_t(bytes.size()), &p1, &n1, &p2, &n2, 0));
        std::memcpy(p1, bytes.data(), n1);
        EXPECT_TRUE(b->Unlock(p1, n1, p2, n2));
        return b;
    };
    std::vector<uint8_t> ramp(200);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(20 + i);
    const struct {
        uint16_t channels;
        uint32_t rate;
    } cases[] = {{1, 44100}, {2, 44100}, {1, 22050}, {2, 22050}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        PSoundBuffer* b = make8(ramp, c.channels, c.rate);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->Play(0));
        const size_t frames = ramp.size() / c.channels;
        const uint32_t step = 44100 / c.rate;
        const std::vector<int16_t> s = Pull(uint32_t(frames * step - step));
        for (size_t o = 0; o + step < frames * step; ++o) {
            for (int side = 0; side < 2; ++side) {
                const size_t ch = c.channels == 2 ? size_t(side) : 0;
                const size_t i = o / step;
                const double a = (int(ramp[i * c.channels + ch]) - 128) * 256.0;
                const double b2 = (int(ramp[(i + 1) * c.channels + ch]) - 128) * 256.0;
                const double want = a + (b2 - a) * double(o % step) / double(step);
                ASSERT_NEAR(s[2 * o + size_t(side)], want, 1.0) << "frame " << o << " side " << side;
            }
        }
        b->Release();
    }
}

TEST_F(SoundDeviceTest, FrequencyResamplesToTheNewPitch)
{
    PSoundBuffer* b = Make(Sine(1000, 44100, 441), 1, 44100, PSBCAPS_CTRLFREQUENCY);
    ASSERT_TRUE(b->Play(PSBPLAY_LOOPING));
    struct Case {
        uint32_t hz;
        double pitch;
    } cases[] = {{44100, 1000}, {22050, 500}, {88200, 2000}, {33075, 750}, {100000, 100000.0 / 44.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        ASSERT_TRUE(b->SetFrequency(c.hz));
        uint32_t got = 0;
        EXPECT_TRUE(b->GetFrequency(&got));
        EXPECT_EQ(got, c.hz);
        const auto& s = Pull(44100);
        EXPECT_NEAR(ZeroCrossingHz(s, 0), c.pitch, c.pitch * 0.01);
    }
    // Out of range is refused and changes nothing; 0 goes back to the format's rate.
    EXPECT_FALSE(b->SetFrequency(99));
    EXPECT_FALSE(b->SetFrequency(100001));
    uint32_t got = 0;
    EXPECT_TRUE(b->GetFrequency(&got));
    EXPECT_EQ(got, 100000u);
    EXPECT_TRUE(b->SetFrequency(PSBFREQUENCY_ORIGINAL));
    EXPECT_TRUE(b->GetFrequency(&got));
    EXPECT_EQ(got, 44100u);

    // Without frequency control the buffer keeps its rate; a lower-rate buffer plays at
    // its own rate.
    PSoundBuffer* fixed = Make(Sine(500, 22050, 441), 1, 22050, 0);
    EXPECT_FALSE(fixed->SetFrequency(44100));
    b->Stop();
    ASSERT_TRUE(fixed->Play(PSBPLAY_LOOPING));
    EXPECT_NEAR(ZeroCrossingHz(Pull(44100), 1), 500, 5);
}

TEST_F(SoundDeviceTest, StopKeepsThePositionAndOneShotsRewindAtTheirEnd)
{
    std::vector<int16_t> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i + 1);
    PSoundBuffer* b = Make(ramp, 1, 44100, 0);
    uint32_t status = 99;

    ASSERT_TRUE(b->Play(0));
    Pull(400);
    EXPECT_EQ(PlayCursor(b), 800u);
    ASSERT_TRUE(b->Stop());
    EXPECT_TRUE(b->GetStatus(&status));
    EXPECT_EQ(status, 0u);
    const auto& quiet = Pull(100);
    EXPECT_EQ(Rms(quiet, 0), 0.0);
    EXPECT_EQ(PlayCursor(b), 800u);

    // Play again continues where it stopped.
    ASSERT_TRUE(b->Play(0));
    const auto& s = Pull(10);
    EXPECT_EQ(s[0], 401);
    EXPECT_EQ(s[18], 410);
    EXPECT_TRUE(b->GetStatus(&status));
    EXPECT_EQ(status, PSBSTATUS_PLAYING);

    // Past the end: stopped, back at the start, silence after the last sample.
    const auto& tail = Pull(600);
    EXPECT_EQ(tail[2 * 589], 1000);
    EXPECT_EQ(tail[2 * 590], 0);
    EXPECT_TRUE(b->GetStatus(&status));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(PlayCursor(b), 0u);

    // Looping wraps to the start within the same pull.
    ASSERT_TRUE(b->SetCurrentPosition(1990));
    ASSERT_TRUE(b->Play(PSBPLAY_LOOPING));
    EXPECT_TRUE(b->GetStatus(&status));
    EXPECT_EQ(status, PSBSTATUS_PLAYING | PSBSTATUS_LOOPING);
    const auto& wrap = Pull(10);
    EXPECT_EQ(wrap[0], 996);
    EXPECT_EQ(wrap[2 * 4], 1000);
    EXPECT_EQ(wrap[2 * 5], 1);
    EXPECT_EQ(PlayCursor(b), 10u);

    // Play on a playing buffer keeps it going and takes over the looping flag.
    ASSERT_TRUE(b->Play(0));
    EXPECT_EQ(PlayCursor(b), 10u);
    EXPECT_FALSE(b->SetCurrentPosition(2000)); // past the end
    EXPECT_TRUE(b->SetCurrentPosition(3));     // inside a frame: its start
    EXPECT_EQ(PlayCursor(b), 2u);
}

TEST_F(SoundDeviceTest, NotificationsFireOncePerCrossingInOrder)
{
    // The music stream's ring: 16 blocks of 50 ms of 44.1 kHz stereo.
    const uint32_t block = 8820, frames = block / 4;
    PWaveFormat f = Pcm(2, 44100);
    PSoundBuffer* b = device->CreateBuffer({PSBCAPS_CTRLPOSITIONNOTIFY | PSBCAPS_CTRLVOLUME, 16 * block, &f});
    ASSERT_NE(b, nullptr);
    PEvent events[16];
    PEvent stopped;
    PSoundBuffer::Notify n[17];
    for (uint32_t i = 0; i < 16; ++i)
        n[i] = {i * block, &events[i]};
    n[16] = {PSBPN_OFFSETSTOP, &stopped};
    ASSERT_TRUE(b->SetNotificationPositions(n, 17));
    ASSERT_TRUE(b->Play(PSBPLAY_LOOPING));

    auto setEvents = [&] {
        std::vector<int> set;
        for (int i = 0; i < 16; ++i)
            if (Take(events[i]))
                set.push_back(i);
        return set;
    };
    EXPECT_TRUE(setEvents().empty()); // starting on offset 0 does not count as reaching it
    for (int step = 1; step <= 40; ++step) {
        Pull(frames);
        EXPECT_EQ(setEvents(), std::vector<int>{step % 16}) << "step " << step;
    }
    // Just short of the next offset: nothing; one frame on: that one.
    Pull(frames - 1);
    EXPECT_TRUE(setEvents().empty());
    Pull(1);
    EXPECT_EQ(setEvents(), std::vector<int>{9});
    // Three blocks at once reach three offsets.
    Pull(3 * frames);
    EXPECT_EQ(setEvents(), (std::vector<int>{10, 11, 12}));

    EXPECT_FALSE(b->SetNotificationPositions(n, 16)); // not while playing
    EXPECT_FALSE(Take(stopped));
    ASSERT_TRUE(b->Stop());
    EXPECT_TRUE(Take(stopped));
    PSoundBuffer::Notify beyond{16 * block, &events[0]};
    EXPECT_FALSE(b->SetNotificationPositions(&beyond, 1));

    PSoundBuffer* plain = device->CreateBuffer({PSBCAPS_CTRLVOLUME, 16 * block, &f});
    EXPECT_FALSE(plain->SetNotificationPositions(n, 16));
}

TEST_F(SoundDeviceTest, NotificationsOnBlocksThatSplitSamples)
{
    // 22050 Hz mono: a 50 ms block is 2205 bytes, an odd number, so offsets fall inside samples.
    const uint32_t block = 2205;
    PWaveFormat f = Pcm(1, 22050);
    PSoundBuffer* b = device->CreateBuffer({PSBCAPS_CTRLPOSITIONNOTIFY, 16 * block, &f});
    ASSERT_NE(b, nullptr);
    PEvent ev;
    std::vector<PSoundBuffer::Notify> n;
    for (uint32_t i = 0; i < 16; ++i)
        n.push_back({i * block, &ev});
    ASSERT_TRUE(b->SetNotificationPositions(n.data(), 16));
    ASSERT_TRUE(b->Play(PSBPLAY_LOOPING));
    // Two output frames per buffer frame. Pulls of 101 frames never reach two offsets at
    // once; 699 of them go just past two rounds of the ring.
    int fired = 0;
    for (int i = 0; i < 699; ++i) {
        Pull(101);
        if (Take(ev))
            ++fired;
    }
    EXPECT_EQ(fired, 32);
}

TEST_F(SoundDeviceTest, LockHandsOutTwoRegionsAcrossTheEnd)
{
    PWaveFormat f = Pcm(1, 44100);
    PSoundBuffer* b = device->CreateBuffer({PSBCAPS_CTRLVOLUME, 1000, &f});
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(b->Lock(900, 300, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 200u);
    ASSERT_NE(p2, nullptr);
    EXPECT_FALSE(b->Lock(0, 10, &p1, &n1, &p2, &n2, 0)); // one lock at a time
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);

    // Nothing reaches the mixer before Unlock.
    ASSERT_TRUE(b->SetCurrentPosition(900));
    ASSERT_TRUE(b->Play(PSBPLAY_LOOPING));
    EXPECT_EQ(Rms(Pull(10), 0), 0.0);
    ASSERT_TRUE(b->Unlock(p1, n1, p2, n2));
    ASSERT_TRUE(b->Stop());

    ASSERT_TRUE(b->Lock(0, 0, &p1, &n1, &p2, &n2, PSBLOCK_ENTIREBUFFER));
    ASSERT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 0u);
    const auto* bytes = static_cast<const uint8_t*>(p1);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[199], 0x22);
    EXPECT_EQ(bytes[200], 0);
    EXPECT_EQ(bytes[899], 0);
    EXPECT_EQ(bytes[900], 0x11);
    EXPECT_FALSE(b->Unlock(p1, n1 + 1, nullptr, 0)); // more than was locked
    EXPECT_TRUE(b->Unlock(p1, n1, nullptr, 0));
    EXPECT_FALSE(b->Unlock(p1, n1, nullptr, 0)); // not locked any more

    EXPECT_FALSE(b->Lock(1000, 1, &p1, &n1, &p2, &n2, 0));
    EXPECT_FALSE(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0));
}

TEST_F(SoundDeviceTest, CreationRefusesWhatTheMixerCannotPlay)
{
    PWaveFormat mono = Pcm(1, 44100), stereo = Pcm(2, 44100);
    PWaveFormat odd = mono;
    odd.formatTag = 3;
    PWaveFormat wrongAlign = stereo;
    wrongAlign.blockAlign = 2;
    PWaveFormat wrongRate = stereo;
    wrongRate.avgBytesPerSec = 1;
    PWaveFormat bits24 = Pcm(2, 44100, 24);
    PWaveFormat slow = Pcm(1, 99);
    struct Case {
        uint32_t flags, bytes;
        const PWaveFormat* f;
    } bad[] = {
        {0, 1000, nullptr},           {0, 1000, &odd},          {0, 1000, &wrongAlign},
        {0, 1000, &wrongRate},        {0, 1000, &bits24},       {0, 1000, &slow},
        {0, 0, &mono},                {0, 3, &mono},            {0, PSBSIZE_MAX + 1, &mono},
        {PSBCAPS_CTRL3D, 1000, &stereo}, // positional buffers are mono
        {PSBCAPS_CTRL3D | PSBCAPS_CTRLPAN, 1000, &mono},
        {PSBCAPS_LOCHARDWARE | PSBCAPS_LOCSOFTWARE, 1000, &mono},
    };
    for (const Case& c : bad)
        EXPECT_EQ(device->CreateBuffer({c.flags, c.bytes, c.f}), nullptr) << c.flags << " " << c.bytes;
    PSoundBuffer* ok = device->CreateBuffer({0x40030, 1000, &mono});
    ASSERT_NE(ok, nullptr);
    EXPECT_NE(ok->Get3D(), nullptr);
    EXPECT_EQ(device->CreateBuffer({0x40020, 1000, &stereo})->Get3D(), nullptr);

    PSoundCaps caps;
    ASSERT_TRUE(device->GetCaps(&caps));
    EXPECT_EQ(caps.maxHw3DAllBuffers, 0u);
    EXPECT_EQ(caps.minSecondarySampleRate, 100u);
    EXPECT_EQ(caps.maxSecondarySampleRate, 100000u);
}

TEST_F(SoundDeviceTest, PrimaryBufferTakesTheFormatAndGivesTheListener)
{
    PSoundBuffer* primary = device->CreateBuffer({PSBCAPS_PRIMARYBUFFER | PSBCAPS_CTRL3D, 0, nullptr});
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(device->CreateBuffer({PSBCAPS_PRIMARYBUFFER, 0, nullptr}), nullptr); // only one
    PWaveFormat f = Pcm(2, 44100);
    ASSERT_TRUE(primary->SetFormat(&f));
    EXPECT_EQ(device->PrimaryFormat().avgBytesPerSec, 176400u);
    PWaveFormat bad = f;
    bad.formatTag = 2;
    EXPECT_FALSE(primary->SetFormat(&bad));
    EXPECT_NE(primary->GetListener(), nullptr);
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_FALSE(primary->Lock(0, 4, &p1, &n1, &p2, &n2, 0));
    primary->Release();

    PSoundBuffer* flat = device->CreateBuffer({PSBCAPS_PRIMARYBUFFER, 0, nullptr});
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->GetListener(), nullptr);
}

TEST_F(SoundDeviceTest, DuplicateSharesSamplesButNotTheCursor)
{
    std::vector<int16_t> ramp(100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(100 * (i + 1));
    PSoundBuffer* a = Make(ramp, 1, 44100, 0);
    ASSERT_TRUE(a->SetVolume(-600));
    PSoundBuffer* b = device->DuplicateBuffer(a);
    ASSERT_NE(b, nullptr);
    int32_t v = 0;
    b->GetVolume(&v);
    EXPECT_EQ(v, -600);
    ASSERT_TRUE(b->SetVolume(0));
    ASSERT_TRUE(b->SetCurrentPosition(100));
    ASSERT_TRUE(b->Play(0));
    EXPECT_EQ(Pull(1)[0], 5100);
    EXPECT_EQ(PlayCursor(a), 0u);
    a->Release();
    EXPECT_EQ(Pull(1)[0], 5200); // the samples outlive the original
}

TEST(SoundDevice, DriversThatDoNotExistOpenNothing)
{
    PGuid unknown{};
    unknown.bytes[3] = 7;
    EXPECT_EQ(PSoundDevice::Create(&unknown), nullptr);
    PSoundDevice* null = PSoundDevice::Create(&P_SOUND_DRIVER_NULL);
    ASSERT_NE(null, nullptr);
    EXPECT_NE(dynamic_cast<PNullAudioOut*>(null->Output()), nullptr);
    EXPECT_EQ(dynamic_cast<PMemoryAudioOut*>(null->Output()), nullptr);
    null->Release();
}

TEST(SoundDevice, SdlOutputPullsTheMixer)
{
    // The default device; the tests run with SDL's dummy audio driver, which pulls in real time.
    PSoundDevice* device = PSoundDevice::Create(nullptr);
    if (!device)
        GTEST_SKIP() << "no SDL audio device: " << SDL_GetError();
    EXPECT_NE(dynamic_cast<PSdlAudioOut*>(device->Output()), nullptr);
    PWaveFormat f = Pcm(1, 44100);
    PSoundBuffer* b = device->CreateBuffer({PSBCAPS_CTRLVOLUME, 44100 * 2, &f});
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Play(PSBPLAY_LOOPING));
    uint32_t play = 0;
    for (int i = 0; i < 300 && play == 0; ++i) {
        PEvent(false).Wait(10);
        b->GetCurrentPosition(&play, nullptr);
    }
    EXPECT_GT(play, 0u);
    device->Release();
}

namespace {
// The listener at the origin looking along +z, a mono 1 kHz tone with 3D control.
class Sound3DTest : public SoundDeviceTest {
protected:
    void SetUp() override
    {
        SoundDeviceTest::SetUp();
        primary = device->CreateBuffer({PSBCAPS_PRIMARYBUFFER | PSBCAPS_CTRL3D, 0, nullptr});
        ASSERT_NE(primary, nullptr);
        listener = primary->GetListener();
        ASSERT_NE(listener, nullptr);
        tone = Make(Sine(1000, 44100, 441), 1, 44100, PSBCAPS_CTRL3D | PSBCAPS_CTRLFREQUENCY);
        ASSERT_NE(tone, nullptr);
        src = tone->Get3D();
        ASSERT_TRUE(src->SetMinDistance(2000.0f, PS3D_IMMEDIATE));
        ASSERT_TRUE(tone->Play(PSBPLAY_LOOPING));
    }
    // Levels of both channels in decibels against the tone played flat.
    void Levels(double* left, double* right)
    {
        const auto& s = Pull(4410);
        const double full = 16000.0 / std::sqrt(2.0);
        *left = Db(Rms(s, 0) / full);
        *right = Db(Rms(s, 1) / full);
    }

    PSoundBuffer* primary = nullptr;
    PSound3DListener* listener = nullptr;
    PSoundBuffer* tone = nullptr;
    PSound3DBuffer* src = nullptr;
};
} // namespace

TEST_F(Sound3DTest, DistanceAttenuatesInverselyBeyondTheMinimum)
{
    struct Case {
        float z;
        double db;
    } cases[] = {{0.0f, 0.0}, {1000.0f, 0.0}, {2000.0f, 0.0}, {4000.0f, -6.02}, {8000.0f, -12.04}, {20000.0f, -20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        ASSERT_TRUE(src->SetPosition(0, 0, c.z, PS3D_IMMEDIATE));
        double l, r;
        Levels(&l, &r);
        EXPECT_NEAR(l, c.db, 0.1);
        EXPECT_NEAR(r, c.db, 0.1);
    }
    // No further fall beyond the maximum distance.
    ASSERT_TRUE(src->SetMaxDistance(4000.0f, PS3D_IMMEDIATE));
    double l, r;
    Levels(&l, &r);
    EXPECT_NEAR(l, -6.02, 0.1);
    // Rolloff 2 falls twice as fast; 0 not at all.
    ASSERT_TRUE(src->SetMaxDistance(1e9f, PS3D_IMMEDIATE));
    ASSERT_TRUE(listener->SetRolloffFactor(2.0f, PS3D_IMMEDIATE));
    Levels(&l, &r);
    EXPECT_NEAR(l, -40.0, 0.1);
    ASSERT_TRUE(listener->SetRolloffFactor(0.0f, PS3D_IMMEDIATE));
    Levels(&l, &r);
    EXPECT_NEAR(l, 0.0, 0.1);
}

TEST_F(Sound3DTest, PanFollowsTheSideInTheListenersFrame)
{
    double l, r;
    ASSERT_TRUE(src->SetPosition(2000, 0, 0, PS3D_IMMEDIATE)); // to the right
    Levels(&l, &r);
    EXPECT_NEAR(r, 0.0, 0.1);
    EXPECT_LT(l, r - 6.0);
    ASSERT_TRUE(src->SetPosition(-2000, 0, 0, PS3D_IMMEDIATE));
    Levels(&l, &r);
    EXPECT_NEAR(l, 0.0, 0.1);
    EXPECT_LT(r, l - 6.0);
    // Turn the listener to face -x: the source at -x is now straight ahead.
    ASSERT_TRUE(listener->SetOrientation(-1, 0, 0, 0, 1, 0, PS3D_IMMEDIATE));
    Levels(&l, &r);
    EXPECT_NEAR(l, r, 0.05);
    // Facing +z upside down swaps the sides.
    ASSERT_TRUE(listener->SetOrientation(0, 0, 1, 0, -1, 0, PS3D_IMMEDIATE));
    Levels(&l, &r);
    EXPECT_LT(l, r - 6.0);
    // Head-relative positions are already in the listener's frame.
    ASSERT_TRUE(src->SetMode(PS3DMODE_HEADRELATIVE, PS3D_IMMEDIATE));
    ASSERT_TRUE(src->SetPosition(2000, 0, 0, PS3D_IMMEDIATE));
    Levels(&l, &r);
    EXPECT_LT(l, r - 6.0);
    // Without 3D processing the buffer plays flat.
    ASSERT_TRUE(src->SetMode(PS3DMODE_DISABLE, PS3D_IMMEDIATE));
    ASSERT_TRUE(src->SetPosition(0, 0, 1e6f, PS3D_IMMEDIATE));
    Levels(&l, &r);
    EXPECT_NEAR(l, 0.0, 0.1);
    EXPECT_NEAR(r, 0.0, 0.1);
}

TEST_F(Sound3DTest, DeferredSettingsWaitForTheCommit)
{
    ASSERT_TRUE(src->SetPosition(0, 0, 4000, PS3D_IMMEDIATE));
    double l, r;
    Levels(&l, &r);
    ASSERT_NEAR(l, -6.02, 0.1);

    ASSERT_TRUE(src->SetPosition(0, 0, 8000, PS3D_DEFERRED));
    ASSERT_TRUE(listener->SetPosition(4000, 0, 0, PS3D_DEFERRED));
    ASSERT_TRUE(listener->SetRolloffFactor(2.0f, PS3D_DEFERRED));
    ASSERT_TRUE(src->SetMinDistance(100.0f, PS3D_DEFERRED));
    Levels(&l, &r);
    EXPECT_NEAR(l, -6.02, 0.1); // nothing changed yet
    EXPECT_NEAR(r, -6.02, 0.1);
    PVector3 pos{};
    ASSERT_TRUE(src->GetPosition(&pos));
    EXPECT_EQ(pos.z, 8000.0f); // reads back what was set

    // An immediate change of one setting leaves the deferred ones waiting.
    ASSERT_TRUE(src->SetMinDistance(2000.0f, PS3D_IMMEDIATE));
    Levels(&l, &r);
    EXPECT_NEAR(l, -6.02, 0.1);

    ASSERT_TRUE(listener->CommitDeferredSettings());
    // Now at distance sqrt(4000^2 + 8000^2) = 8944 to the listener's left, rolloff 2.
    double expected = 2 * Db(2000.0 / std::sqrt(4000.0 * 4000 + 8000.0 * 8000));
    Levels(&l, &r);
    EXPECT_NEAR(std::max(l, r), expected, 0.1);
    EXPECT_GT(l, r);
    EXPECT_FALSE(src->SetPosition(0, 0, 0, 2)); // no such apply mode
}

TEST_F(Sound3DTest, DopplerShiftsPitchWithTheDistanceFactor)
{
    ASSERT_TRUE(src->SetPosition(0, 0, 2000, PS3D_IMMEDIATE));
    // 0.001 m per unit: 34330 units/s away is a tenth of the speed of sound.
    ASSERT_TRUE(listener->SetDistanceFactor(0.001f, PS3D_IMMEDIATE));
    ASSERT_TRUE(src->SetVelocity(0, 0, 34330, PS3D_IMMEDIATE));
    EXPECT_NEAR(ZeroCrossingHz(Pull(44100), 0), 1000.0 / 1.1, 5.0);
    ASSERT_TRUE(src->SetVelocity(0, 0, -34330, PS3D_IMMEDIATE));
    EXPECT_NEAR(ZeroCrossingHz(Pull(44100), 0), 1000.0 / 0.9, 5.0);
    // The listener moving toward the source raises the pitch as well.
    ASSERT_TRUE(src->SetVelocity(0, 0, 0, PS3D_IMMEDIATE));
    ASSERT_TRUE(listener->SetVelocity(0, 0, 34330, PS3D_IMMEDIATE));
    EXPECT_NEAR(ZeroCrossingHz(Pull(44100), 0), 1100.0, 5.0);
    ASSERT_TRUE(listener->SetDopplerFactor(0.0f, PS3D_IMMEDIATE));
    EXPECT_NEAR(ZeroCrossingHz(Pull(44100), 0), 1000.0, 5.0);
}

TEST_F(Sound3DTest, ConeSoftensSoundsBehindTheSource)
{
    ASSERT_TRUE(src->SetPosition(0, 0, 2000, PS3D_IMMEDIATE));
    ASSERT_TRUE(src->SetConeAngles(90, 180, PS3D_IMMEDIATE));
    ASSERT_TRUE(src->SetConeOutsideVolume(-1200, PS3D_IMMEDIATE));
    double l, r;
    ASSERT_TRUE(src->SetConeOrientation(0, 0, -1, PS3D_IMMEDIATE)); // facing the listener
    Levels(&l, &r);
    EXPECT_NEAR(l, 0.0, 0.1);
    ASSERT_TRUE(src->SetConeOrientation(0, 0, 1, PS3D_IMMEDIATE)); // facing away
    Levels(&l, &r);
    EXPECT_NEAR(l, -12.0, 0.1);
    ASSERT_TRUE(src->SetConeOrientation(1, 0, -1, PS3D_IMMEDIATE)); // 45 degrees off: the inner edge
    Levels(&l, &r);
    EXPECT_NEAR(l, 0.0, 0.1);
    EXPECT_FALSE(src->SetConeAngles(200, 100, PS3D_IMMEDIATE));
    EXPECT_FALSE(src->SetConeOutsideVolume(1, PS3D_IMMEDIATE));
}
