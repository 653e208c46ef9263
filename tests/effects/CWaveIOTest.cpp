#include "effects/CSoundStatic.h"
#include "effects/CWaveIO.h"

#include "SoundTestSupport.h"
#include "platform/PPath.h"
#include "platform/PSoundBuffer.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace soundtest;

namespace {

int32_t DeviceVolume(CSoundBuffer& b)
{
    int32_t v = 1;
    EXPECT_TRUE(b.m_buffer->GetVolume(&v));
    return v;
}

class WaveIOTest : public SoundFixture {
protected:
    // A static sound of the given samples, attached to the device.
    std::unique_ptr<CSoundStatic> Sound(const std::vector<int16_t>& samples, uint16_t channels, uint32_t flags)
    {
        auto s = std::make_unique<CSoundStatic>();
        PWaveFormat f = Pcm(channels, 44100);
        EXPECT_TRUE(s->LoadData(waveIO, &f, samples.data(), uint32_t(samples.size() * 2), flags));
        return s;
    }
};

} // namespace

TEST(MakePcmFormat, FillsTheDerivedFields)
{
    PWaveFormat f;
    MakePcmFormat(&f, 2, 44100, 16);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.avgBytesPerSec, 176400u);
    EXPECT_EQ(f.cbSize, 0);
    MakePcmFormat(&f, 1, 22050, 8);
    EXPECT_EQ(f.blockAlign, 1);
    EXPECT_EQ(f.avgBytesPerSec, 22050u);
}

TEST_F(WaveIOTest, InitOpensTheDeviceWithTheListenerDeferred)
{
    EXPECT_NE(waveIO->m_device, nullptr);
    EXPECT_NE(waveIO->m_primary, nullptr);
    EXPECT_NE(waveIO->m_listener, nullptr);
    EXPECT_EQ(waveIO->m_applyMode, PS3D_DEFERRED);
    EXPECT_TRUE(waveIO->m_shortOfHardware3D); // the software mixer has no hardware voices
    EXPECT_EQ(waveIO->m_device->PrimaryFormat().avgBytesPerSec, 176400u);
    EXPECT_STREQ(waveIO->m_soundDirectory, "");

    // Listener changes wait for the commit.
    PVector3 pos{1, 2, 3}, front{1, 0, 0}, top{0, 1, 0}, vel{0, 0, 0};
    waveIO->SetListenerFactors(0.001f, 1.0f, 1.0f);
    waveIO->SetListener(&pos, &front, &top, &vel);
    EXPECT_EQ(waveIO->m_listener->GetParams().position.x, 0.0f);
    EXPECT_EQ(waveIO->m_listener->GetParams().distanceFactor, 1.0f);
    waveIO->CommitListener();
    PSound3DListener::Params p = waveIO->m_listener->GetParams();
    EXPECT_EQ(p.position.z, 3.0f);
    EXPECT_EQ(p.front.x, 1.0f);
    EXPECT_EQ(p.distanceFactor, 0.001f);
}

TEST(WaveIO, FailedInitLeavesWhatDoneReleases)
{
    PWaveFormat fmt;
    MakePcmFormat(&fmt, 2, 44100, 16);
    PGuid unknown{};
    unknown.bytes[0] = 1;
    CWaveIO a;
    EXPECT_FALSE(a.Init(nullptr, &unknown, &fmt, true)); // no such driver
    EXPECT_NE(a.m_buffers, nullptr);
    EXPECT_EQ(a.m_device, nullptr);
    a.Done();
    EXPECT_EQ(a.m_buffers, nullptr);

    PWaveFormat bad = fmt;
    bad.formatTag = 7;
    CWaveIO b;
    EXPECT_FALSE(b.Init(nullptr, &P_SOUND_DRIVER_MEMORY, &bad, true)); // the primary format is refused
    EXPECT_NE(b.m_primary, nullptr);
    EXPECT_EQ(b.m_listener, nullptr);
    b.Done();
    EXPECT_EQ(b.m_device, nullptr);
    EXPECT_EQ(b.m_primary, nullptr);

    // Without 3D: no listener, and every listener call does nothing.
    CWaveIO c;
    ASSERT_TRUE(c.Init(nullptr, &P_SOUND_DRIVER_MEMORY, &fmt, false));
    EXPECT_EQ(c.m_listener, nullptr);
    EXPECT_EQ(c.m_applyMode, PS3D_IMMEDIATE);
    PVector3 v{0, 0, 0};
    c.SetListener(&v, &v, &v, &v);
    c.SetListenerFactors(1, 1, 1);
    c.CommitListener();
    c.Done();
    c.Done(); // twice is harmless
}

TEST_F(WaveIOTest, GroupVolumesAddToEachBuffersOwn)
{
    auto a = Sound(Pattern(100, 1), 1, 0x40000);
    auto b = Sound(Pattern(100, 1), 1, 0x40000);
    b->SetGroup(1);
    a->SetVolume(-9000);
    b->SetVolume(-9000);

    waveIO->SetGroupVolume(-4000, 1);
    EXPECT_EQ(waveIO->GetGroupVolume(1), -4000);
    EXPECT_EQ(DeviceVolume(*b), -10000); // clamped
    EXPECT_EQ(DeviceVolume(*a), -9000);  // other group
    EXPECT_EQ(b->m_volume, -9000);       // the own volume stays

    b->SetVolume(0);
    EXPECT_EQ(DeviceVolume(*b), -4000);
    waveIO->SetGroupVolume(0, 1);
    EXPECT_EQ(DeviceVolume(*b), 0);

    // Groups outside 0..9 change nothing and read 0.
    waveIO->SetGroupVolume(-1000, 10);
    waveIO->SetGroupVolume(-1000, -1);
    EXPECT_EQ(waveIO->GetGroupVolume(10), 0);
    EXPECT_EQ(waveIO->GetGroupVolume(-1), 0);
    b->SetGroup(10);
    EXPECT_EQ(b->m_group, 1);

    // Setting a group to the value it holds touches no buffer.
    waveIO->SetGroupVolume(-500, 1);
    ASSERT_TRUE(b->m_buffer->SetVolume(-1234));
    waveIO->SetGroupVolume(-500, 1);
    EXPECT_EQ(DeviceVolume(*b), -1234);

    // Moving to another group takes that group's offset.
    waveIO->SetGroupVolume(-2000, 3);
    b->SetGroup(3);
    EXPECT_EQ(DeviceVolume(*b), -2000);
}

TEST_F(WaveIOTest, PanOnlyWithPanControlAndFrequencyClamped)
{
    auto plain = Sound(Pattern(100, 1), 1, 0x40020);
    plain->SetPan(3000);
    EXPECT_EQ(plain->m_pan, 0); // not even stored

    auto panned = std::make_unique<CSoundStatic>();
    PWaveFormat f = Pcm(2, 44100);
    std::vector<int16_t> s = Pattern(100, 2);
    ASSERT_TRUE(panned->LoadData(waveIO, &f, s.data(), 400, PSBCAPS_CTRLPAN));
    panned->SetGroup(2);
    waveIO->SetGroupPan(8000, 2);
    panned->SetPan(5000);
    int32_t pan = 0;
    ASSERT_TRUE(panned->m_buffer->GetPan(&pan));
    EXPECT_EQ(pan, 10000);
    EXPECT_EQ(waveIO->GetGroupPan(2), 8000);
    EXPECT_EQ(waveIO->GetGroupPan(11), 0);
    waveIO->SetGroupPan(-8000, 2);
    ASSERT_TRUE(panned->m_buffer->GetPan(&pan));
    EXPECT_EQ(pan, -3000);

    struct Case {
        uint32_t asked, sent;
    } cases[] = {{50, 100}, {200000, 100000}, {22050, 22050}, {100, 100}, {100000, 100000}};
    for (const Case& c : cases) {
        plain->SetFrequency(c.asked);
        EXPECT_EQ(plain->GetFrequency(), c.sent) << c.asked;
    }
    // No frequency control: the call fails and reads 0.
    auto fixed = Sound(Pattern(100, 1), 1, 0x40000);
    fixed->SetFrequency(22050);
    EXPECT_EQ(fixed->GetFrequency(), 0u);
}

TEST_F(WaveIOTest, StaticSoundsPlayStopAndLoop)
{
    std::vector<int16_t> samples = Pattern(4410, 1);
    auto s = Sound(samples, 1, 0x40000);
    // Short of hardware 3D: a deferred sound is made a static software buffer, play flags 0.
    EXPECT_EQ(s->m_flags & (PSBCAPS_LOCDEFER | PSBCAPS_LOCHARDWARE), 0u);
    EXPECT_NE(s->m_flags & PSBCAPS_LOCSOFTWARE, 0u);
    EXPECT_NE(s->m_flags & PSBCAPS_STATIC, 0u);
    EXPECT_NE(s->m_flags & (PSBCAPS_CTRLVOLUME | PSBCAPS_GLOBALFOCUS), 0u);
    EXPECT_EQ(s->m_playFlags, 0u);

    ASSERT_TRUE(s->Play());
    EXPECT_TRUE(s->IsPlaying());
    const auto& first = Pull(2205);
    EXPECT_EQ(first[0], samples[0]);
    EXPECT_EQ(first[2 * 2204 + 1], samples[2204]);
    EXPECT_NEAR(s->GetPlayTime(), 0.05f, 1e-6f);
    ASSERT_TRUE(s->Stop());
    EXPECT_FALSE(s->IsPlaying());
    Pull(100);
    EXPECT_NEAR(s->GetPlayTime(), 0.05f, 1e-6f);
    s->SetPlayTime(0.09f);
    EXPECT_NEAR(s->GetPlayTime(), 0.09f, 1e-4f);
    s->ResetPosition();
    EXPECT_EQ(s->GetPlayTime(), 0.0f);

    // The owner sets looping in the play flags: the sound starts over without a gap.
    s->m_playFlags |= PSBPLAY_LOOPING;
    s->SetPlayTime(0.09f);
    ASSERT_TRUE(s->Play());
    const auto& wrap = Pull(10);
    EXPECT_EQ(wrap[2 * 0], samples[3969]);
    EXPECT_EQ(wrap[2 * 9], samples[3978]);
    Pull(441);
    EXPECT_EQ(out->Samples()[2 * 440], samples[9]);
    EXPECT_TRUE(s->IsPlaying());

    // Positional sounds: 3D calls take the deferred apply mode.
    auto pos = Sound(samples, 1, 0x40030);
    ASSERT_NE(pos->m_3d, nullptr);
    pos->SetDistances(2000.0f, 1e9f);
    PVector3 at{100, 0, 5000};
    pos->SetPosition(&at);
    EXPECT_EQ(pos->GetPosition().z, 5000.0f);
    EXPECT_EQ(pos->m_3d->GetParams().position.z, 0.0f); // not before the commit
    waveIO->CommitListener();
    EXPECT_EQ(pos->m_3d->GetParams().position.z, 5000.0f);
    EXPECT_EQ(pos->m_3d->GetParams().minDistance, 2000.0f);
    // The cone: its two angles and the outside volume, and where it points, also deferred.
    pos->SetCone(60, 200, -1500);
    PVector3 facing{0, 0, -1};
    pos->SetConeOrientation(&facing);
    EXPECT_EQ(pos->m_3d->GetParams().coneInside, uint32_t(PS3D_DEFAULTCONEANGLE));
    waveIO->CommitListener();
    EXPECT_EQ(pos->m_3d->GetParams().coneInside, 60u);
    EXPECT_EQ(pos->m_3d->GetParams().coneOutside, 200u);
    EXPECT_EQ(pos->m_3d->GetParams().coneOutsideVolume, -1500);
    EXPECT_EQ(pos->m_3d->GetParams().coneOrientation.z, -1.0f);
    // The 3D mode (head-relative, off), deferred like the rest.
    uint32_t before = PS3DMODE_NORMAL;
    for (uint32_t mode : {PS3DMODE_HEADRELATIVE, PS3DMODE_DISABLE, PS3DMODE_NORMAL}) {
        pos->Set3DMode(mode);
        EXPECT_EQ(pos->m_3d->GetParams().mode, before); // not before the commit
        waveIO->CommitListener();
        EXPECT_EQ(pos->m_3d->GetParams().mode, mode);
        before = mode;
    }
    // Non-positional sounds ignore every 3D call.
    s->SetPosition(&at);
    EXPECT_EQ(s->GetPosition().z, 0.0f);
    s->SetCone(60, 200, -1500);
    s->SetConeOrientation(&facing);
    s->Set3DMode(PS3DMODE_DISABLE);
    EXPECT_EQ(s->m_3d, nullptr);

    // A stereo sound cannot be positional.
    auto stereo = std::make_unique<CSoundStatic>();
    PWaveFormat f = Pcm(2, 44100);
    std::vector<int16_t> st = Pattern(100, 2);
    EXPECT_FALSE(stereo->LoadData(waveIO, &f, st.data(), 400, 0x40030));
}

TEST_F(WaveIOTest, DeferredSoundsGoToHardwareOnlyWithEnoughVoices)
{
    // A device with hardware 3D voices to spare keeps the deferred placement and plays the
    // buffer in hardware; a reload on a device short of them makes it static again.
    waveIO->m_shortOfHardware3D = false;
    auto s = Sound(Pattern(100, 1), 1, 0x40030);
    EXPECT_EQ(s->m_playFlags, PSBPLAY_LOCHARDWARE);
    EXPECT_NE(s->m_flags & PSBCAPS_LOCDEFER, 0u);
    EXPECT_EQ(s->m_flags & PSBCAPS_STATIC, 0u);
    ASSERT_TRUE(s->Play());
    EXPECT_TRUE(s->IsPlaying());

    waveIO->m_shortOfHardware3D = true;
    s->SetVolume(-700);
    std::vector<int16_t> other = Pattern(50, 1, 2);
    PWaveFormat f = Pcm(1, 22050);
    ASSERT_TRUE(s->ReloadData(&f, other.data(), 100, 0x40030));
    EXPECT_EQ(s->m_playFlags, 0u);
    EXPECT_NE(s->m_flags & PSBCAPS_STATIC, 0u);
    EXPECT_EQ(s->m_samplesPerSec, 22050u);
    EXPECT_EQ(DeviceVolume(*s), -700);
    EXPECT_EQ(waveIO->m_buffers->count, 1); // not attached twice
}

TEST_F(WaveIOTest, DuplicateSharesTheSamples)
{
    std::vector<int16_t> samples = Pattern(1000, 1);
    auto a = Sound(samples, 1, 0x40030);
    a->SetGroup(1);
    a->SetVolume(-600);
    a->m_playFlags = PSBPLAY_LOOPING;
    CSoundStatic b;
    ASSERT_TRUE(b.Duplicate(a.get()));
    EXPECT_EQ(b.m_group, 0);
    EXPECT_EQ(b.m_volume, -600);
    EXPECT_EQ(b.m_playFlags, PSBPLAY_LOOPING);
    EXPECT_EQ(b.m_bufferBytes, 2000u);
    EXPECT_NE(b.m_3d, nullptr);
    EXPECT_EQ(waveIO->m_buffers->count, 2);
    b.SetVolume(0);
    ASSERT_TRUE(b.Play());
    EXPECT_EQ(Pull(1)[0], samples[0]);
    EXPECT_FALSE(a->IsPlaying());
}

TEST_F(WaveIOTest, DoneDeletesTheBuffersLeftAttached)
{
    auto* kept = new CSoundStatic;
    std::vector<int16_t> s = Pattern(100, 1);
    PWaveFormat f = Pcm(1, 44100);
    ASSERT_TRUE(kept->LoadData(waveIO, &f, s.data(), 200, 0));
    auto* failed = new CSoundStatic;
    EXPECT_FALSE(failed->LoadData(waveIO, &f, s.data(), 2, 0)); // too small: stays listed
    {
        CSoundStatic gone;
        ASSERT_TRUE(gone.LoadData(waveIO, &f, s.data(), 200, 0));
        EXPECT_EQ(waveIO->m_buffers->count, 3);
    }
    EXPECT_EQ(waveIO->m_buffers->count, 2);
    EXPECT_EQ(waveIO->m_buffers->first, kept);
    EXPECT_EQ(waveIO->m_buffers->last, failed);
    waveIO->Done(); // frees both (the leak checker of the sanitizer build watches)
    EXPECT_EQ(waveIO->m_buffers, nullptr);
}

TEST_F(WaveIOTest, StaticLoadReadsWaveFilesFromTheSoundFolder)
{
    std::vector<int16_t> samples = Pattern(3000, 2);
    Put("sound/effects/Zap.wav", Wav(Pcm(2, 44100), samples));
    std::strcpy(waveIO->m_soundDirectory, "sound\\");
    CSoundStatic s;
    ASSERT_TRUE(s.Load(waveIO, "effects\\zap.wav", 0x40020));
    EXPECT_EQ(s.m_bufferBytes, 12000u);
    EXPECT_EQ(s.m_bytesPerSec, 176400u);
    ASSERT_TRUE(s.Play());
    const auto& got = Pull(3000);
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.end()), samples);
    EXPECT_EQ(files.OpenFileCount(), 0); // the wave file is closed on every path

    CSoundStatic missing, mp3, truncated;
    EXPECT_FALSE(missing.Load(waveIO, "effects\\none.wav", 0x40020));
    Put("sound/effects/music.mp3", Wav(Pcm(2, 44100), samples));
    EXPECT_FALSE(mp3.Load(waveIO, "effects\\music.mp3", 0x40020)); // static sounds are wave files
    Bytes cut = Wav(Pcm(2, 44100), samples);
    cut.resize(cut.size() - 1);
    Put("sound/effects/cut.wav", cut);
    EXPECT_FALSE(truncated.Load(waveIO, "effects\\cut.wav", 0x40020));
    EXPECT_EQ(files.OpenFileCount(), 0);
}

TEST(WaveIOData, CommunicationSoundsOfTheDemoLoad)
{
    // What the sound manager loads at start-up when there is a sound device.
    std::string old = PPath::GetCwd();
    ASSERT_TRUE(PPath::SetCwd(testpaths::BinDir().c_str()));
    DFileSystem files;
    ASSERT_TRUE(files.Init(nullptr, nullptr));
    g_FileSystem = &files;
    CWaveIO io;
    PWaveFormat fmt;
    MakePcmFormat(&fmt, 2, 44100, 16);
    ASSERT_TRUE(io.Init(nullptr, &P_SOUND_DRIVER_MEMORY, &fmt, true));
    std::strcpy(io.m_soundDirectory, "sound\\");
    // 8-bit mono, at the rate each needs: the static stays inside the radio's band.
    const struct {
        const char* name;
        uint32_t rate;
    } radio[] = {{"communication\\static_noise_04.wav", 11025},
                 {"communication\\comm_start.wav", 22050},
                 {"communication\\comm out.wav", 22050},
                 {"communication\\radioswitch.wav", 22050}};
    for (const auto& r : radio) {
        auto* s = new CSoundStatic;
        EXPECT_TRUE(s->Load(&io, r.name, 0x40000)) << r.name;
        EXPECT_EQ(s->m_samplesPerSec, r.rate) << r.name;
        EXPECT_EQ(s->m_bytesPerSec, r.rate) << r.name << ": one byte a sample";
        s->SetGroup(1);
    }
    io.Done(); // deletes the four
    g_FileSystem = nullptr;
    PPath::SetCwd(old.c_str());
}
