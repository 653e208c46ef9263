// The sound manager on the memory output: sounds by number in their groups and voices, the
// listener, emitters, the radio channels, preloading.

#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/CSoundStatic.h"
#include "effects/DEfxBase.h"
#include "engine/DBlock.h"
#include "engine/DSettings.h"
#include "engine/DStream.h"
#include "platform/PPath.h"
#include "platform/PRandom.h"
#include "platform/PSoundBuffer.h"

#include "SoundTestSupport.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace soundtest;

namespace {

// A mono wave of a constant sample: mixed output shows its gain directly.
Bytes Tone(double seconds, int16_t value = 8000)
{
    return Wav(Pcm(1, 44100), std::vector<int16_t>(size_t(seconds * 44100), value));
}

class SoundManagerTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        g_Settings.SetDefaults();
        std::snprintf(waveIO->m_soundDirectory, sizeof waveIO->m_soundDirectory, "%s", "sound\\");
        Put("sound/communication/static_noise_04.wav", Tone(0.5, 3000));
        Put("sound/communication/comm_start.wav", Tone(0.1));
        Put("sound/communication/comm out.wav", Tone(0.1));
        Put("sound/communication/radioswitch.wav", Tone(0.05));
        Put("sound/long.wav", Tone(3.0));
        Put("sound/short.wav", Tone(0.2));
        Put("sound/message.wav", Tone(0.3));
    }
    void TearDown() override
    {
        fx.reset(); // before the device goes
        SoundFixture::TearDown();
    }

    // The manager on the device with the groups and sounds of a sound.ini text.
    CSoundManager& Manager(const std::string& soundIni, CWaveIO* device = nullptr, bool init = true)
    {
        fx = std::make_unique<DEfxBase>();
        fx->waveIO = device ? device : waveIO;
        fx->soundManager = new CSoundManager;
        if (init) {
            EXPECT_TRUE(fx->soundManager->Init(device ? device : waveIO));
        }
        fx->musicPlayer = new CMusicPlayer;
        std::ofstream(root + "sound.ini", std::ios::binary) << soundIni << "\r\n";
        PPath::InvalidateCache();
        EXPECT_TRUE(fx->LoadIniFile("sound.ini")) << soundIni;
        return *fx->soundManager;
    }

    // Mixes `seconds` of output and returns the largest left sample.
    int Peak(double seconds)
    {
        int peak = 0;
        for (uint32_t left = uint32_t(seconds * 44100); left > 0;) {
            uint32_t n = std::min<uint32_t>(left, 4410);
            const auto& s = Pull(n);
            for (size_t i = 0; i < s.size(); i += 2)
                peak = std::max(peak, std::abs(int(s[i])));
            left -= n;
        }
        return peak;
    }

    static constexpr float Origin[3] = {0, 0, 0};
    std::unique_ptr<DEfxBase> fx;
};

constexpr float SoundManagerTest::Origin[3];

const char* const TwoGroups = "SOUNDGROUPS 1 3 8 2 SOUNDGROUPS\r\n"
                              "SOUNDS 1 8 N \"short.wav\" 2 8 N \"long.wav\" 4 1 - \"short.wav\" 5 1 - \"long.wav\""
                              " 30 1 - \"long.wav\" 31 1 L \"long.wav\" SOUNDS";

} // namespace

TEST_F(SoundManagerTest, ASoundByNumberPlaysInItsGroupAtItsLevel)
{
    CSoundManager& m = Manager(TwoGroups);
    EXPECT_TRUE(m.enabled);
    EXPECT_FLOAT_EQ(m.frequencyFactor, 1.0f);
    EXPECT_FLOAT_EQ(m.minDistance, 2000.0f);

    m.PlaySound(Origin, 2, 0, 1.0f);
    CSoundStatic* b = m.sounds[2].buffer;
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsPlaying()) << "nothing starts before the update";
    EXPECT_EQ(m.sounds[2].request, CSoundSlot::Start);
    m.Update(0.0f);
    EXPECT_TRUE(b->IsPlaying());
    EXPECT_EQ(m.sounds[2].request, CSoundSlot::None);
    EXPECT_EQ(b->m_group, 2) << "sound group 8 plays as interface sound";
    EXPECT_EQ(b->m_flags & PSBCAPS_CTRL3D, 0u);
    EXPECT_EQ(b->m_volume, 0);
    const int full = Peak(0.1);
    EXPECT_NEAR(full, 8000, 80);

    // Half the level is -15 dB, and the interface group's own volume adds to it.
    // Once stopped, its voice is free and takes the sound again, even at a lower level.
    m.StopAll();
    m.Update(0.0f);
    m.PlaySound(Origin, 2, 0, 0.5f);
    m.Update(0.0f);
    EXPECT_EQ(b->m_volume, -1500);
    EXPECT_NEAR(Peak(0.1), 8000 * std::pow(10.0, -1500 / 2000.0), 80);
    fx->SetGroupLevel(2, 0.5f);
    EXPECT_EQ(waveIO->GetGroupVolume(2), -2000);
    EXPECT_NEAR(Peak(0.1), 8000 * std::pow(10.0, -3500 / 2000.0), 80);
    fx->SetGroupLevel(2, 0.0f);
    EXPECT_EQ(waveIO->GetGroupVolume(2), -4000);
    fx->SetGroupLevel(4, 1.0f); // groups 0..3 only
    EXPECT_EQ(waveIO->GetGroupVolume(4), 0);

    // A positional sound plays in the effects group, placed in 3D.
    const float at[3] = {10, 20, 300};
    m.PlaySound(at, 30, 0, 1.0f);
    m.Update(0.0f);
    CSoundStatic* p = m.sounds[30].buffer;
    EXPECT_EQ(p->m_group, 0);
    EXPECT_NE(p->m_flags & PSBCAPS_CTRL3D, 0u);
    PVector3 where = p->GetPosition();
    EXPECT_FLOAT_EQ(where.z, 300.0f);
}

// While a cut scene plays the manager's updates are held: a sound asked for waits, and
// starts with the first update after they go on.
TEST_F(SoundManagerTest, HeldUpdatesStartNothingUntilTheyGoOn)
{
    CSoundManager& m = Manager(TwoGroups);
    m.paused = true;
    m.PlaySound(Origin, 2, 0, 1.0f);
    CSoundStatic* b = m.sounds[2].buffer;
    ASSERT_NE(b, nullptr);
    m.Update(0.5f);
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_EQ(m.sounds[2].request, CSoundSlot::Start);
    m.paused = false;
    m.Update(0.0f);
    EXPECT_TRUE(b->IsPlaying());
}

TEST_F(SoundManagerTest, NumbersRangesAndUndefinedSounds)
{
    CSoundManager& m = Manager(TwoGroups);
    m.PlaySound(Origin, 5, 4, 1.0f);
    EXPECT_EQ(m.sounds[5].request, CSoundSlot::Start) << "last below first: the first alone";
    EXPECT_EQ(m.sounds[4].request, CSoundSlot::None);
    m.Update(0.0f);
    const std::pair<int, int> outOfRange[] = {{0, 0}, {200, 0}, {4, 200}, {-1, 0}};
    for (auto [first, last] : outOfRange) {
        m.PlaySound(Origin, first, last, 1.0f);
        for (const CSoundSlot& s : m.sounds)
            EXPECT_EQ(s.request, CSoundSlot::None) << first << ".." << last;
    }
    m.PlaySound(Origin, 3, 0, 1.0f); // not defined
    EXPECT_EQ(m.sounds[3].voice, nullptr);
    EXPECT_EQ(m.sounds[3].buffer, nullptr);

    // Sounds 1 and 2 busy on voices that are not free; a random start anywhere in 1..3 walks to
    // 3 when 3 is defined, and stops at an undefined id.
    Manager("SOUNDGROUPS 8 3 SOUNDGROUPS SOUNDS 1 8 N \"long.wav\" 2 8 N \"long.wav\" 3 8 N \"short.wav\" SOUNDS");
    CSoundManager& w = *fx->soundManager;
    // Seeds far apart: the first number after seeding grows slowly with the seed.
    for (uint32_t seed = 100003; seed < 1200000; seed += 100003) {
        w.Update(0.0f);
        w.StopAll();
        w.Update(0.0f);
        w.PlaySound(Origin, 1, 0, 1.0f);
        w.PlaySound(Origin, 2, 0, 1.0f);
        w.Update(0.0f);
        ASSERT_FALSE(w.sounds[1].voice->free);
        PSoundSrand(seed);
        w.PlaySound(Origin, 1, 3, 1.0f);
        EXPECT_EQ(w.sounds[3].request, CSoundSlot::Start) << "seed " << seed;
        EXPECT_EQ(w.sounds[1].request + w.sounds[2].request, 0) << "seed " << seed;
    }
    w.sounds[2].id = 0; // as if never defined
    int others = 0, startedOnIt = 0;
    for (uint32_t seed = 100003; seed < 4000000; seed += 100003) {
        w.Update(0.0f);
        w.StopAll();
        w.Update(0.0f);
        PSoundSrand(seed);
        int start = 1 + int(int64_t(PSoundRand()) * 3 / 32768);
        PSoundSrand(seed);
        w.PlaySound(Origin, 1, 3, 1.0f);
        bool any = w.sounds[1].request || w.sounds[3].request;
        (start == 2 ? startedOnIt : others) += 1;
        EXPECT_EQ(any, start != 2) << "seed " << seed;
    }
    EXPECT_GT(startedOnIt, 0);
    EXPECT_GT(others, 0);
}

TEST_F(SoundManagerTest, PrioritiesStealingAndFreeVoices)
{
    CSoundManager& m = Manager("SOUNDGROUPS 1 1 2 1 SOUNDGROUPS SOUNDS 1 1 N \"long.wav\" 2 1 N \"long.wav\""
                               " 3 1 N \"long.wav\" 10 2 - \"long.wav\" 11 2 N \"long.wav\" SOUNDS");
    // Priorities: the level for an N sound, the level over the squared distance otherwise.
    CSoundVoice* v = m.StartVoice({0, 0, 100}, 10, 0, 1.0f);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->priority, 0.0001f);
    m.StopAll();
    m.Update(0.0f);
    v = m.StartVoice({0, 0, 100}, 11, 0, 1.0f);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->priority, 1.0f);

    // A full group lets a new sound in only above twice the lowest priority.
    m.PlaySound(Origin, 1, 0, 0.3f);
    m.Update(0.0f);
    ASSERT_FALSE(m.sounds[1].voice->free);
    m.PlaySound(Origin, 2, 0, 0.6f);
    EXPECT_EQ(m.sounds[2].voice, nullptr) << "0.6 is not more than twice 0.3";
    m.PlaySound(Origin, 2, 0, 0.61f);
    EXPECT_NE(m.sounds[2].voice, nullptr);
    EXPECT_EQ(m.sounds[1].voice, nullptr);
    EXPECT_EQ(m.sounds[1].request, CSoundSlot::Stop);
    m.Update(0.0f);
    EXPECT_FALSE(m.sounds[1].buffer->IsPlaying());
    EXPECT_TRUE(m.sounds[2].buffer->IsPlaying());

    // The same sound asked again keeps its voice when the new request is not quieter.
    m.PlaySound(Origin, 2, 0, 0.5f);
    EXPECT_EQ(m.sounds[2].request, CSoundSlot::None);
    m.PlaySound(Origin, 2, 0, 0.7f);
    EXPECT_EQ(m.sounds[2].request, CSoundSlot::Start);
    m.Update(0.0f);

    // An interface sound of level 0 plays only on a free voice, at -30 dB.
    m.PlaySound(Origin, 3, 0, 0.0f);
    EXPECT_EQ(m.sounds[3].voice, nullptr);

    // A one-shot sound counts as free once it has played for 2 s (4 s at half the speed).
    CSoundStatic* b = m.sounds[2].buffer;
    b->SetPlayTime(1.9f);
    m.Update(0.0f);
    EXPECT_FALSE(m.sounds[2].voice->free);
    b->SetPlayTime(2.0f);
    m.Update(0.0f);
    EXPECT_TRUE(m.sounds[2].voice->free);
    EXPECT_TRUE(b->IsPlaying());
    m.frequencyFactor = 0.5f;
    m.Update(0.0f);
    EXPECT_FALSE(m.sounds[2].voice->free);
    b->SetPlayTime(2.99f);
    m.frequencyFactor = 1.0f / 1.5f; // 3 s
    m.Update(0.0f);
    EXPECT_FALSE(m.sounds[2].voice->free);
    m.frequencyFactor = 1.0f;
    m.Update(0.0f);
    EXPECT_TRUE(m.sounds[2].voice->free);

    m.PlaySound(Origin, 3, 0, 0.0f);
    m.Update(0.0f);
    ASSERT_NE(m.sounds[3].buffer, nullptr);
    EXPECT_TRUE(m.sounds[3].buffer->IsPlaying());
    EXPECT_EQ(m.sounds[3].buffer->m_volume, -3000);

    // A looping sound that plays is never free.
    Manager("SOUNDGROUPS 1 1 SOUNDGROUPS SOUNDS 1 1 NL \"short.wav\" SOUNDS");
    CSoundManager& l = *fx->soundManager;
    l.PlaySound(Origin, 1, 0, 1.0f);
    l.Update(0.0f);
    Pull(44100 / 2); // beyond its end: it loops on
    l.sounds[1].buffer->SetPlayTime(0.19f);
    l.Update(0.0f);
    EXPECT_TRUE(l.sounds[1].buffer->IsPlaying());
    EXPECT_FALSE(l.sounds[1].voice->free);
}

// The battle's speed is the sounds' pitch: every sound but a fixed one plays at the manager's
// frequency factor times its voice's own, and so ends sooner in a faster battle.
TEST_F(SoundManagerTest, SoundsPlayAtTheBattlesSpeedUnlessTheirPitchIsFixed)
{
    CSoundManager& m = Manager("SOUNDGROUPS 1 2 SOUNDGROUPS SOUNDS 1 1 N \"short.wav\" 2 1 NF \"short.wav\" SOUNDS");
    ASSERT_FALSE(m.sounds[1].fixedFrequency);
    ASSERT_TRUE(m.sounds[2].fixedFrequency);
    struct Case {
        float battle, voice;
        uint32_t plain, fixed; // Hz of the 44100 Hz sound
    };
    const Case cases[] = {{1.0f, 1.0f, 44100, 44100}, {2.0f, 1.0f, 88200, 44100}, {0.5f, 1.0f, 22050, 44100},
                          {0.3f, 1.0f, 13230, 44100}, {0.5f, 1.5f, 33075, 66150}};
    for (const Case& c : cases) {
        m.StopAll();
        m.Update(0.0f);
        m.frequencyFactor = c.battle;
        for (int sound : {1, 2}) {
            m.PlaySound(Origin, sound, 0, 1.0f);
            ASSERT_NE(m.sounds[sound].voice, nullptr);
            m.sounds[sound].voice->frequencyFactor = c.voice;
        }
        m.Update(0.0f);
        EXPECT_EQ(m.sounds[1].buffer->GetFrequency(), c.plain) << "battle x" << c.battle << ", voice x" << c.voice;
        EXPECT_EQ(m.sounds[2].buffer->GetFrequency(), c.fixed) << "battle x" << c.battle << ", voice x" << c.voice;
    }

    // At twice the speed the 0.2 s sound is over after a little more than 0.1 s of output.
    m.StopAll();
    m.Update(0.0f);
    m.frequencyFactor = 2.0f;
    m.PlaySound(Origin, 1, 0, 1.0f);
    m.Update(0.0f);
    ASSERT_TRUE(m.sounds[1].buffer->IsPlaying());
    EXPECT_GT(Peak(0.09), 7000) << "it plays at its level";
    Peak(0.03);
    EXPECT_EQ(Peak(0.05), 0) << "and then it is over";
    EXPECT_FALSE(m.sounds[1].buffer->IsPlaying());
}

TEST_F(SoundManagerTest, EmittersFollowTheirEffectAndFadeWithDistance)
{
    CSoundManager& m = Manager("SOUNDGROUPS 4 2 SOUNDGROUPS SOUNDS 45 4 LC \"long.wav\" 46 4 - \"long.wav\" SOUNDS");
    EXPECT_EQ(CSoundManager::NewEmitter(&m, 0, 0), nullptr);
    EXPECT_EQ(CSoundManager::NewEmitter(&m, 45, 200), nullptr);
    EXPECT_EQ(m.emitterPool.count, 1) << "the refused record went back to the pool";

    CSoundEmitter* e = CSoundManager::NewEmitter(&m, 45, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(m.emitterPool.count, 0) << "taken from the pool";
    EXPECT_EQ(m.emitters.count, 1);
    EXPECT_TRUE(e->active);
    e->position = {0, 0, 1000};
    e->frequencyFactor = 1.5f;
    m.Update(0.5f);
    CSoundVoice* v = m.sounds[45].voice;
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->level, 0.5f) << "a C sound at 1000 asks with half its level";
    EXPECT_FLOAT_EQ(v->frequencyFactor, 1.5f);
    EXPECT_TRUE(m.sounds[45].buffer->IsPlaying());

    // Doppler: the relative motion since the last update over dt.
    e->position = {0, 0, 1100};
    m.Update(0.5f);
    EXPECT_FLOAT_EQ(v->velocity.z, 200.0f);
    EXPECT_FLOAT_EQ(e->lastRelative.z, 1100.0f);

    // A looping sound plays on through the updates instead of starting again.
    Pull(4410);
    float t = m.sounds[45].buffer->GetPlayTime();
    m.Update(0.1f);
    EXPECT_GE(m.sounds[45].buffer->GetPlayTime(), t);

    // Near and far through the mixer: full inside the minimum distance, then inverse distance.
    e->position = {0, 0, 1000};
    e->level = 2.0f; // keep the asked level at 1.0
    m.Update(0.1f);
    m.Update(0.1f);
    const int near = Peak(0.05);
    e->position = {0, 0, 20000};
    e->level = 800.0f; // the same asked level: only the distance differs
    m.Update(0.1f);
    const int far = Peak(0.05);
    EXPECT_NEAR(near, 8000, 100);
    EXPECT_NEAR(double(far) / near, 0.1, 0.01);

    // An emitter switched off asks for nothing.
    e->active = false;
    e->position = {0, 0, 50};
    m.Update(0.1f);
    EXPECT_FLOAT_EQ(v->position.z, 20000.0f);
    e->active = true;

    // Release stops the sound and pools the record.
    CSoundEmitter::Release(e);
    EXPECT_EQ(m.emitters.count, 0);
    EXPECT_EQ(m.emitterPool.count, 1);
    EXPECT_EQ(m.sounds[45].request, CSoundSlot::Stop);
    m.Update(0.1f);
    EXPECT_FALSE(m.sounds[45].buffer->IsPlaying());
}

TEST_F(SoundManagerTest, EmittersSaveAndLoad)
{
    CSoundManager& m = Manager("SOUNDGROUPS 4 2 SOUNDGROUPS SOUNDS 46 4 - \"long.wav\" SOUNDS");
    CSoundEmitter* e = CSoundManager::NewEmitter(&m, 46, 0);
    e->position = {1, 2, 3};
    e->level = 0.25f;
    e->lastRelative = {4, 5, 6};
    CSoundEmitter silent;
    silent.manager = &m;
    silent.level = 0.5f;

    const std::string path = root + "emitters.bin";
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
        EXPECT_TRUE(e->Save(&out));
        EXPECT_TRUE(silent.Save(&out));
        DBlock bad(CSoundEmitter::RecordBytes);
        bad.Write(&out);
        WriteI32(&out, 200);
        out.Close();
    }
    EXPECT_EQ(std::filesystem::file_size(path), 3 * CSoundEmitter::SavedBytes);
    DStream in;
    ASSERT_TRUE(in.OpenRead(path.c_str(), nullptr, false, false, false));
    CSoundEmitter* a = CSoundEmitter::Load(&in, &m);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sound, &m.sounds[46]);
    EXPECT_FLOAT_EQ(a->position.z, 3.0f);
    EXPECT_FLOAT_EQ(a->level, 0.25f);
    EXPECT_FLOAT_EQ(a->lastRelative.y, 5.0f);
    EXPECT_TRUE(a->active);
    CSoundEmitter* b = CSoundEmitter::Load(&in, &m);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->sound, nullptr) << "saved without a sound, loaded without one";
    EXPECT_FLOAT_EQ(b->level, 0.5f);
    const int pooled = m.emitterPool.count;
    EXPECT_EQ(CSoundEmitter::Load(&in, &m), nullptr) << "sound number 200";
    EXPECT_EQ(m.emitterPool.count, pooled + 1);
    EXPECT_EQ(CSoundEmitter::Load(&in, &m), nullptr) << "nothing left to read";
    EXPECT_EQ(m.emitters.count, 3);
    m.Update(0.1f); // an emitter without a sound asks for nothing
}

TEST_F(SoundManagerTest, TheListenerIsTheCameraCommittedOncePerUpdate)
{
    CSoundManager& m = Manager(TwoGroups);
    PSound3DListener* l = waveIO->m_listener;
    ASSERT_NE(l, nullptr);
    m.listenerPosition = {100, 0, 0};
    PVector3 eye = {100, 0, 0}, at = {100, 0, -50}, up = {0, 1, 0};
    PMatrixLookAtLH(&m.viewMatrix, &eye, &at, &up);
    m.Update(0.0f);
    PSound3DListener::Params p = l->GetParams();
    EXPECT_FLOAT_EQ(p.position.x, 100.0f);
    EXPECT_NEAR(p.front.z, -1.0f, 1e-5);
    EXPECT_NEAR(p.top.y, 1.0f, 1e-5);
    EXPECT_FLOAT_EQ(p.distanceFactor, 0.001f);
    PSound3DListener::Params pending = l->GetPendingParams();
    EXPECT_FLOAT_EQ(pending.front.z, p.front.z) << "nothing left waiting for a commit";
}

TEST_F(SoundManagerTest, RadioMessagesAreFramedByTheCommSounds)
{
    CSoundManager& m = Manager(TwoGroups);
    EXPECT_FALSE(m.PlayVoice(0, "no such message.wav", 1.0f, 0));
    EXPECT_EQ(m.voiceBuffer[0], nullptr);

    // Mode 0: comm start, then the message under static, then comm out.
    m.noiseAmount = 1.0f;
    ASSERT_TRUE(m.PlayVoice(0, "message.wav", 1.0f, 0));
    EXPECT_TRUE(m.pending[0]);
    EXPECT_TRUE(m.commStart[0]->IsPlaying());
    EXPECT_FALSE(m.voiceBuffer[0]->IsPlaying());
    EXPECT_EQ(m.voiceBuffer[0]->m_group, 1);
    m.Update(0.0f);
    EXPECT_TRUE(m.pending[0]) << "the opening sound still plays";
    Pull(4410 + 100);
    m.Update(0.0f);
    EXPECT_FALSE(m.pending[0]);
    EXPECT_TRUE(m.voiceBuffer[0]->IsPlaying());
    EXPECT_TRUE(m.staticNoise[0]->IsPlaying());
    EXPECT_EQ(m.staticNoise[0]->m_volume, 0) << "full noise at full level";
    Pull(44100 * 3 / 10 + 100);
    m.Update(0.0f);
    EXPECT_EQ(m.voiceBuffer[0], nullptr);
    EXPECT_TRUE(m.commOut[0]->IsPlaying());
    EXPECT_FALSE(m.staticNoise[0]->IsPlaying());

    // Mode 1: the radio switch at half the level first; mode 2: the message at once, bare.
    ASSERT_TRUE(m.PlayVoice(0, "message.wav", 1.0f, 1));
    EXPECT_TRUE(m.radioSwitch[0]->IsPlaying());
    EXPECT_EQ(m.radioSwitch[0]->m_volume, -1500);
    ASSERT_TRUE(m.PlayVoice(1, "message.wav", 1.0f, 2));
    EXPECT_FALSE(m.pending[1]);
    EXPECT_TRUE(m.voiceBuffer[1]->IsPlaying());
    m.Update(0.0f);
    EXPECT_FALSE(m.staticNoise[1]->IsPlaying());
    // Both channels speaking: channel 1 at 0.9 of its level.
    EXPECT_EQ(m.voiceBuffer[1]->m_volume, CSoundManager::LevelVolume(0.9f));
    EXPECT_EQ(CSoundManager::LevelVolume(1.0f), 0);
    EXPECT_EQ(CSoundManager::LevelVolume(0.5f), -1500);
    EXPECT_EQ(CSoundManager::LevelVolume(0.0f), -3000);

    // "Cutting" a message: a new one replaces it; StopVoice ends it.
    m.StopVoice(1);
    EXPECT_EQ(m.voiceBuffer[1], nullptr);
    m.StopAll();
    EXPECT_EQ(m.voiceBuffer[0], nullptr);
    EXPECT_FALSE(m.pending[0]);

    // Sound switched off: no message.
    g_Settings.soundEnabled = 0;
    EXPECT_FALSE(m.PlayVoice(0, "message.wav", 1.0f, 2));
    m.PlaySound(Origin, 1, 0, 1.0f);
    EXPECT_EQ(m.sounds[1].request, CSoundSlot::None);
    g_Settings.soundEnabled = 1;
    m.enabled = false;
    EXPECT_FALSE(m.PlayVoice(0, "message.wav", 1.0f, 2));
}

// A voice that cannot play (its file missing, cut in half or not a wave file at all) stays
// silent and is named once, with its folder; the next try says nothing more.
TEST_F(SoundManagerTest, AVoiceThatCannotPlayIsNamedOnce)
{
    const Bytes whole = Tone(0.3);
    Put("sound/speech/halved.wav", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    Put("sound/speech/noise.wav", Bytes(whole.size(), 0x5a));
    CSoundManager& m = Manager(TwoGroups);
    for (const char* name : {"missing.wav", "halved.wav", "noise.wav"}) {
        SCOPED_TRACE(name);
        const std::string voice = std::string("speech\\") + name;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m.PlayVoice(1, voice.c_str(), 1.0f, 2));
        EXPECT_FALSE(m.PlayVoice(1, voice.c_str(), 1.0f, 2));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("kestrune: cannot play sound/speech/") + name + ": missing, cut short or not a sound file\n");
        EXPECT_EQ(m.voiceBuffer[1], nullptr);
    }
    // A whole voice still plays.
    Put("sound/speech/whole.wav", whole);
    PPath::InvalidateCache();
    EXPECT_TRUE(m.PlayVoice(1, "speech\\whole.wav", 1.0f, 2));
}

TEST_F(SoundManagerTest, BothRadioChannelsPlayTheCommSoundsEachOnItsOwn)
{
    CSoundManager& m = Manager(TwoGroups);
    CSoundStatic* const* sets[] = {m.staticNoise, m.commStart, m.commOut, m.radioSwitch};
    for (CSoundStatic* const* set : sets) {
        ASSERT_NE(set[0], nullptr);
        ASSERT_NE(set[1], nullptr);
        EXPECT_NE(set[0], set[1]);
        EXPECT_EQ(set[1]->m_group, 1);
        EXPECT_EQ(set[1]->m_playFlags, set[0]->m_playFlags);
    }
    EXPECT_NE(m.staticNoise[1]->m_playFlags & PSBPLAY_LOOPING, 0u);

    // Both channels speak under static, channel 1 quieter; ending channel 0 leaves channel
    // 1's static running, and it is heard.
    m.noiseAmount = 1.0f;
    ASSERT_TRUE(m.PlayVoice(0, "message.wav", 1.0f, 0));
    ASSERT_TRUE(m.PlayVoice(1, "message.wav", 1.0f, 0));
    EXPECT_TRUE(m.commStart[0]->IsPlaying());
    EXPECT_TRUE(m.commStart[1]->IsPlaying());
    Pull(4410 + 100);
    m.Update(0.0f);
    ASSERT_TRUE(m.staticNoise[0]->IsPlaying());
    ASSERT_TRUE(m.staticNoise[1]->IsPlaying());
    EXPECT_EQ(m.staticNoise[0]->m_volume, 0);
    EXPECT_EQ(m.staticNoise[1]->m_volume, CSoundManager::LevelVolume(0.9f));
    m.StopVoice(0);
    EXPECT_FALSE(m.staticNoise[0]->IsPlaying());
    EXPECT_TRUE(m.staticNoise[1]->IsPlaying());
    EXPECT_GT(Peak(0.1), 500);
}

TEST_F(SoundManagerTest, PreloadingNeedsEverySoundOnlyWithADevice)
{
    CSoundManager& m = Manager("SOUNDGROUPS 1 2 SOUNDGROUPS SOUNDS 1 1 - \"short.wav\" 2 1 N \"missing.wav\" SOUNDS");
    EXPECT_FALSE(m.PreloadSounds());
    EXPECT_EQ(m.failedSlot, 2);
    Put("sound/missing.wav", Tone(0.1));
    EXPECT_TRUE(m.PreloadSounds()) << "a later try loads it";
    EXPECT_EQ(m.failedSlot, 0);
    // A sound cut short fails as a missing one does: the whole of each is read.
    Bytes cut = Tone(0.2);
    cut.resize(cut.size() / 2);
    Put("sound/missing.wav", cut);
    EXPECT_FALSE(m.PreloadSounds());
    EXPECT_EQ(m.failedSlot, 2);
    Put("sound/missing.wav", Tone(0.1));
    ASSERT_TRUE(m.PreloadSounds());

    // Preloading holds no samples: each sound's buffer comes at its first play, with its
    // looping and volume group, and stays.
    EXPECT_EQ(m.sounds[1].buffer, nullptr);
    EXPECT_EQ(m.sounds[2].buffer, nullptr);
    m.PlaySound(Origin, 2, 0, 1.0f);
    ASSERT_NE(m.sounds[2].buffer, nullptr);
    EXPECT_EQ(m.sounds[1].buffer, nullptr);
    m.Update(0.01f);
    EXPECT_TRUE(m.sounds[2].buffer->IsPlaying());
    EXPECT_GT(Peak(0.05), 1000);

    // Without a device nothing is loaded and nothing is needed.
    fx = std::make_unique<DEfxBase>();
    fx->soundManager = new CSoundManager;
    ASSERT_TRUE(fx->soundManager->Init(nullptr));
    fx->musicPlayer = new CMusicPlayer;
    std::ofstream(root + "silent.ini", std::ios::binary) << "SOUNDGROUPS 1 2 SOUNDGROUPS SOUNDS 2 1 N \"nowhere.wav\" SOUNDS\r\n";
    PPath::InvalidateCache();
    ASSERT_TRUE(fx->LoadIniFile("silent.ini"));
    CSoundManager& silent = *fx->soundManager;
    EXPECT_FALSE(silent.enabled);
    EXPECT_TRUE(silent.PreloadSounds());
    silent.PlaySound(Origin, 2, 0, 1.0f);
    EXPECT_FALSE(silent.PlayVoice(0, "message.wav", 1.0f, 0));
    silent.Update(0.1f);
    silent.StopAll();
    EXPECT_EQ(silent.sounds[2].buffer, nullptr);

    // Missing communication sounds fail the manager when there is a device.
    std::filesystem::remove(root + "sound/communication/comm out.wav");
    PPath::InvalidateCache();
    CSoundManager broken;
    EXPECT_FALSE(broken.Init(waveIO));
}
