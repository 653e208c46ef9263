// The scene's side of the effect system it is given (DSceneEffects), with a system that only
// records what it is asked: the listener and then the sound update at every sound update, the
// screen flashes after a pass, effects spawned by number from the system's definitions, and an
// effect instance's sound (a lasting sound for a looping one, driven every frame and given back
// when the instance goes; one play for any other). A scene without an effect system does none
// of it.

#include "support/RenderSpace.h"

#include "engine/DEffectNode.h"
#include "engine/DEffectSound.h"
#include "engine/DScene.h"
#include "engine/DSceneEffects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace scene_effects_test {

namespace {

struct RecordedSound : DEffectSound {
    int* released = nullptr;
    void ReleaseSound() override
    {
        ++*released;
        delete this;
    }
    bool Save(DStream*) const override { return true; }
};

// Sound 7 loops; every other number plays once.
struct RecordingEffects : DSceneEffects {
    static constexpr int LoopingSound = 7;

    std::string calls; // "L" listener, "U" update, "F" flashes, in order
    PVector3 listener = {};
    float updateDt = 0.0f;
    int soundsMade = 0;
    int soundsReleased = 0;
    RecordedSound* lastSound = nullptr;
    int plays = 0;
    int playedFirst = 0;
    float playedLevel = 0.0f;
    PVector3 playedAt = {};

    void Update(float dt) override
    {
        calls += "U";
        updateDt = dt;
    }
    void SetListener(const PVector3& position, const PMatrix&) override
    {
        calls += "L";
        listener = position;
    }
    void RenderScreenFlashes() override { calls += "F"; }
    DFader* AddScreenFlash(int, int, const DColor&) override { return nullptr; }
    bool LoadRingResources() override { return false; }
    bool HasSound() const override { return true; }
    bool IsLoopingSound(int sound) const override { return sound == LoopingSound; }
    DEffectSound* NewEffectSound(int first, int) override
    {
        if (first != LoopingSound)
            return nullptr;
        ++soundsMade;
        lastSound = new RecordedSound();
        lastSound->released = &soundsReleased;
        return lastSound;
    }
    DEffectSound* LoadEffectSound(DStream*) override { return nullptr; }
    void PlaySound(const float position[3], int first, int, float level) override
    {
        ++plays;
        playedFirst = first;
        playedLevel = level;
        playedAt = {position[0], position[1], position[2]};
    }
};

struct SceneEffects : ::testing::Test {
    rendertest::NullSpace ns;
    RecordingEffects effects;
    DScene scene;
    void SetUp() override
    {
        ASSERT_TRUE(ns.Open());
        effects.space = ns.space.get();
        ASSERT_TRUE(scene.Init(&effects, nullptr, false)) << "the renderer comes from the effect system";
    }
};

constexpr float Ahead[3] = {0, 0, 500};

} // namespace

TEST_F(SceneEffects, TheRendererComesFromTheEffectSystemWhenNoneIsGiven)
{
    DScene none;
    EXPECT_FALSE(none.Init(nullptr, nullptr, false)) << "neither a renderer nor an effect system";
    EXPECT_EQ(scene.space, ns.space.get());
    EXPECT_EQ(scene.effects, &effects);
}

TEST_F(SceneEffects, TheListenerIsPlacedBeforeTheSoundUpdateAndFlashesFollowAPass)
{
    scene.cameraPosition = {1, 2, 3};
    scene.UpdateSound(0.25f);
    EXPECT_EQ(effects.calls, "LU");
    EXPECT_EQ(effects.listener.z, 3.0f);
    EXPECT_FLOAT_EQ(effects.updateDt, 0.25f);
    scene.DrawOverlays();
    EXPECT_EQ(effects.calls, "LUF");

    DScene silent;
    ASSERT_TRUE(silent.Init(nullptr, ns.space.get(), false));
    silent.UpdateSound(0.25f);
    silent.DrawOverlays();
    EXPECT_EQ(effects.calls, "LUF") << "a scene without an effect system asks nothing";
    EXPECT_EQ(silent.SpawnEffectByNumber(5, 1.0f, Ahead), nullptr);
}

TEST_F(SceneEffects, EffectsAreSpawnedByNumberFromTheSystemsDefinitions)
{
    effects.definitions[5].number = 5;
    effects.definitions[5].sound.index = {11, 0};
    DEffectNode* e = scene.SpawnEffectByNumber(5, 2.0f, Ahead);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->definition.sound.index.first, 11) << "a copy of definition 5";
    EXPECT_FLOAT_EQ(e->Position().z, 500.0f);
    for (int n : {0, 6, 299, 300, -1})
        EXPECT_EQ(scene.SpawnEffectByNumber(n, 1.0f, Ahead), nullptr) << n << ": not a defined number";
}

TEST_F(SceneEffects, ALoopingSoundIsDrivenEveryFrameAndGivenBackWithItsInstance)
{
    DEffectDef d;
    d.sound.index = {RecordingEffects::LoopingSound, 0};
    d.sound.level = 0.8f;
    d.sound.delay = 0.1f;
    DEffectNode* e = scene.SpawnEffect(&d, 0.5f, Ahead);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(effects.soundsMade, 1);
    ASSERT_EQ(e->emitter, effects.lastSound);
    EXPECT_FALSE(e->emitter->active);
    ++e->refCount; // the owner's

    scene.Update(0.05f);
    EXPECT_FALSE(e->emitter->active) << "before its delay";
    scene.Update(0.1f);
    EXPECT_TRUE(e->emitter->active);
    EXPECT_FLOAT_EQ(e->emitter->level, 0.4f) << "scale x level";
    EXPECT_FLOAT_EQ(e->emitter->position.z, 500.0f);
    EXPECT_EQ(effects.plays, 0) << "a looping sound is not played once";

    e->Release();
    e->Release();
    EXPECT_EQ(effects.soundsReleased, 1);
}

TEST_F(SceneEffects, AnyOtherSoundPlaysOnceAtTheFirstUpdate)
{
    DEffectDef d;
    d.sound.index = {20, 22};
    d.sound.level = 0.5f;
    DEffectNode* e = scene.SpawnEffect(&d, 2.0f, Ahead);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->emitter, nullptr);
    EXPECT_EQ(effects.plays, 0);
    scene.Update(0.02f);
    EXPECT_EQ(effects.plays, 1);
    EXPECT_EQ(effects.playedFirst, 20);
    EXPECT_FLOAT_EQ(effects.playedLevel, 1.0f);
    EXPECT_FLOAT_EQ(effects.playedAt.z, 500.0f);
    scene.Update(0.02f);
    EXPECT_EQ(effects.plays, 1);
}

} // namespace scene_effects_test
