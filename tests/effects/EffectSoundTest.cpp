// The sounds of effect instances on the memory sound output: a one-shot sound starts at the
// instance's first update, a looping sound follows the instance through an emitter that the
// instance switches on after its delay, and goes with the instance.

#include "effects/CMusicPlayer.h"
#include "effects/CSoundEmitter.h"
#include "effects/CSoundManager.h"
#include "effects/CSoundStatic.h"
#include "effects/DEfxBase.h"
#include "engine/DEffectNode.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "platform/PPath.h"

#include "SoundTestSupport.h"
#include "support/RenderSpace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace soundtest;

namespace {

// Builds an effect system by hand instead of through DEfxBase::Init, so that a test holds just two
// sounds and one scene. A scene update turns an instance's sound into a request or an emitter, and
// a following M().Update turns that into a voice and a playing buffer. Tests therefore step the
// scene first and the manager second.
class EffectSounds : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        g_Settings.SetDefaults();
        std::snprintf(waveIO->m_soundDirectory, sizeof waveIO->m_soundDirectory, "%s", "sound\\");
        Put("sound/hit.wav", Wav(Pcm(1, 44100), std::vector<int16_t>(44100, 6000)));
        Put("sound/hum.wav", Wav(Pcm(1, 44100), std::vector<int16_t>(44100, 4000)));
        ASSERT_TRUE(gfx.Open());
        fx = std::make_unique<DEfxBase>();
        fx->space = gfx.space.get();
        fx->waveIO = waveIO;
        fx->soundManager = new CSoundManager;
        fx->soundManager->Init(waveIO); // false: no radio sounds here, which these tests do not need
        fx->musicPlayer = new CMusicPlayer;
        // Sound 20 has no flags and plays once; the L of sound 45 makes it loop. Both use group 1
        // with its four voices. The stream is a temporary, so the file is closed before
        // LoadIniFile reads it.
        std::ofstream(root + "sound.ini", std::ios::binary)
            << "SOUNDGROUPS 1 4 SOUNDGROUPS SOUNDS 20 1 - \"hit.wav\" 45 1 LC \"hum.wav\" SOUNDS\r\n";
        PPath::InvalidateCache();
        ASSERT_TRUE(fx->LoadIniFile("sound.ini"));
        fx->soundManager->enabled = true;
        fx->soundManager->frequencyFactor = 1.0f;
        scene = std::make_unique<DScene>();
        ASSERT_TRUE(scene->Init(fx.get(), gfx.space.get(), true));
    }
    void TearDown() override
    {
        // The scene holds pointers to the effect system and the space, so it has to go first.
        scene.reset();
        fx.reset();
        SoundFixture::TearDown();
    }
    CSoundManager& M() { return *fx->soundManager; }

    rendertest::NullSpace gfx;
    std::unique_ptr<DEfxBase> fx;
    std::unique_ptr<DScene> scene;
};

constexpr float SoundAhead[3] = {0, 0, 500};

} // namespace

TEST_F(EffectSounds, AOneShotSoundStartsAtTheFirstUpdateWhateverItsDelay)
{
    DEffectDef d;
    d.sound.index = {20, 0};
    d.sound.level = 0.5f;
    d.sound.delay = 3.0f; // not used by a one-shot sound
    DEffectNode* e = scene->SpawnEffect(&d, 2.0f, SoundAhead);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->emitter, nullptr);
    // Spawning alone asks the manager for nothing; the request comes with the scene's update.
    EXPECT_EQ(M().sounds[20].request, CSoundSlot::None);
    scene->Update(0.02f);
    EXPECT_EQ(M().sounds[20].request, CSoundSlot::Start);
    M().Update(0.02f);
    ASSERT_NE(M().sounds[20].voice, nullptr);
    // Scale 2.0 times level 0.5 gives 1.0.
    EXPECT_FLOAT_EQ(M().sounds[20].voice->level, 1.0f) << "scale x level";
    EXPECT_FLOAT_EQ(M().sounds[20].voice->position.z, 500.0f);
    EXPECT_TRUE(M().sounds[20].buffer->IsPlaying());
    // The node has left the scene while its buffer still plays, so e must not be used after the
    // update.
    EXPECT_EQ(scene->nodes.count, 0) << "the sound is all it had: it ended at once";
}

TEST_F(EffectSounds, ALoopingSoundFollowsItsInstanceThroughAnEmitter)
{
    DEffectDef d;
    d.sound.index = {45, 0};
    d.sound.level = 0.8f;
    d.sound.delay = 0.1f;
    DEffectNode* e = scene->SpawnEffect(&d, 1.0f, SoundAhead);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->emitter, nullptr);
    // The flag is already set while the emitter is still off, so it does not mean that the sound
    // can be heard.
    EXPECT_TRUE(e->soundStarted);
    EXPECT_FALSE(e->emitter->active);
    EXPECT_EQ(M().emitters.count, 1);
    // This second reference is matched by the two Release calls at the end of the test.
    ++e->refCount; // the owner's
    e->velocity = {100, 0, 0};
    e->soundFrequency = 1.25f;

    scene->Update(0.05f);
    // The age is 0.05 against a delay of 0.1; the four steps below bring it to 0.25.
    EXPECT_FALSE(e->emitter->active) << "before its delay";
    for (int i = 0; i < 4; ++i) {
        scene->Update(0.05f);
        M().Update(0.05f);
    }
    EXPECT_TRUE(e->emitter->active);
    EXPECT_NEAR(e->emitter->position.x, e->Position().x, 1e-4f);
    EXPECT_FLOAT_EQ(e->emitter->level, 0.8f);
    EXPECT_FLOAT_EQ(e->emitter->frequencyFactor, 1.25f);
    ASSERT_NE(M().sounds[45].voice, nullptr);
    EXPECT_TRUE(M().sounds[45].buffer->IsPlaying());

    // It never ends by itself; switched off it falls silent; released it gives its emitter back.
    for (int i = 0; i < 50; ++i)
        scene->Update(0.1f);
    EXPECT_FALSE(e->finished);
    e->SetActive(false);
    EXPECT_FALSE(e->emitter->active);
    // Writing the field directly bypasses SetActive, so the emitter is not touched here.
    e->active = true;
    e->Release();
    e->Release();
    EXPECT_EQ(scene->nodes.count, 0);
    EXPECT_EQ(M().emitters.count, 0);
    EXPECT_EQ(M().emitterPool.count, 1);
    // The buffer is checked after a manager update, since that is the step which acts on the
    // emitter's absence.
    M().Update(0.1f);
    EXPECT_FALSE(M().sounds[45].buffer->IsPlaying());
}
