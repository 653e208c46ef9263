// The music player on the memory output: tracks streamed and looped, fades between them,
// silence, and sound switched off and on.

#include "effects/CMusicPlayer.h"
#include "effects/CSoundStream.h"
#include "engine/DSettings.h"

#include "Mp3TestSupport.h"
#include "SoundTestSupport.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

using namespace soundtest;

namespace {

class MusicTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        g_Settings.SetDefaults();
        std::snprintf(waveIO->m_soundDirectory, sizeof waveIO->m_soundDirectory, "%s", "sound\\");
        one = Pattern(44100, 2, 1);
        two = Pattern(44100, 2, 2);
        Put("music/one.wav", Wav(Pcm(2, 44100), one));
        Put("music/two.wav", Wav(Pcm(2, 44100), two));
        player.Init(waveIO);
        std::snprintf(player.musicDirectory, sizeof player.musicDirectory, "%s", "music\\");
        player.tracks[1] = {"one.wav", 1.0f};
        player.tracks[2] = {"two.wav", 1.0f};
        player.tracks[3] = {"missing.wav", 1.0f};
    }
    void TearDown() override
    {
        delete player.stream; // its worker ends before the device goes
        player.stream = nullptr;
        SoundFixture::TearDown();
    }

    // One 50 ms block of output once the stream's worker has refilled its ring.
    std::vector<int16_t> Block()
    {
        std::vector<int16_t> got = Pull(2205);
        if (CSoundStream* s = player.stream) {
            ++served;
            for (int i = 0; i < 5000 && s->NotificationsServed() < served; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_GE(s->NotificationsServed(), served) << "the stream's worker is stuck";
        }
        return got;
    }

    // The ratio of a block's samples to the file's samples at the same place.
    static double Gain(const std::vector<int16_t>& got, const std::vector<int16_t>& file, size_t from)
    {
        double a = 0, b = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            a += std::fabs(got[i]);
            b += std::fabs(file[from + i]);
        }
        return a / b;
    }

    // A new track was just started: its worker counts from zero.
    void Restarted() { served = 0; }

    std::vector<int16_t> one, two;
    CMusicPlayer player;
    uint32_t served = 0;
};

} // namespace

TEST_F(MusicTest, ATrackStreamsAndTheNextFadesItOut)
{
    EXPECT_FLOAT_EQ(player.fadeTime, 2.0f);
    EXPECT_FLOAT_EQ(player.level, 1.0f);

    player.Play(1);
    EXPECT_EQ(player.stream, nullptr) << "nothing plays before the update";
    player.Update(0.1f); // nothing to fade out: the track starts at once
    ASSERT_NE(player.stream, nullptr);
    Restarted();
    EXPECT_EQ(player.currentTrack, 1);
    EXPECT_EQ(player.stream->m_group, 3);
    EXPECT_EQ(player.stream->m_volume, 0);
    EXPECT_STREQ(waveIO->m_soundDirectory, "sound\\") << "the sound folder is back";

    // The track's own samples, at full level.
    std::vector<int16_t> b = Block();
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(b[i], one[i]) << "sample " << i;

    player.Play(1); // playing already, no fade: nothing
    EXPECT_FLOAT_EQ(player.fadeRemaining, 0.0f);

    // Another track: the playing one fades out over the fade time first.
    CSoundStream* first = player.stream;
    player.Play(2);
    player.Play(5); // during the fade only the target changes
    player.Play(2);
    EXPECT_FLOAT_EQ(player.fadeRemaining, 2.0f);
    player.Update(0.5f);
    EXPECT_EQ(player.stream, first);
    EXPECT_EQ(player.stream->m_volume, CMusicPlayer::LevelVolume(0.75f));
    EXPECT_EQ(CMusicPlayer::LevelVolume(0.75f), -1750);
    Block(); // what the ring held before the volume change
    std::vector<int16_t> quiet = Block();
    EXPECT_NEAR(Gain(quiet, one, 2 * 2205 * 2), std::pow(10.0, -1750 / 2000.0), 0.01);
    player.Update(1.5f);
    ASSERT_NE(player.stream, nullptr);
    Restarted();
    EXPECT_EQ(player.currentTrack, 2);
    EXPECT_EQ(player.stream->m_volume, 0) << "the new track starts at full level";
    b = Block();
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(b[i], two[i]) << "sample " << i;

    // Track 0 fades to silence.
    player.Play(0);
    player.Update(1.0f);
    EXPECT_NE(player.stream, nullptr);
    player.Update(1.0f);
    EXPECT_EQ(player.stream, nullptr);
    EXPECT_EQ(player.currentTrack, 0);
    b = Block();
    for (int16_t v : b)
        ASSERT_EQ(v, 0);
}

TEST_F(MusicTest, LevelsSoundOffAndTracksThatCannotPlay)
{
    player.tracks[1].level = 0.5f;
    player.Play(1);
    player.Update(0.0f);
    ASSERT_NE(player.stream, nullptr);
    EXPECT_EQ(player.stream->m_volume, -3500);
    player.SetLevel(0.5f);
    EXPECT_EQ(player.stream->m_volume, CMusicPlayer::LevelVolume(0.25f));
    player.SetLevel(1.0f);

    // Sound switched off stops the music at once; on again, the track starts from its start.
    g_Settings.soundEnabled = 0;
    player.Update(0.1f);
    EXPECT_EQ(player.stream, nullptr);
    player.Update(0.1f);
    EXPECT_EQ(player.stream, nullptr);
    g_Settings.soundEnabled = 1;
    player.Update(0.1f);
    ASSERT_NE(player.stream, nullptr);
    EXPECT_EQ(player.currentTrack, 1);
    Restarted();
    std::vector<int16_t> b = Block();
    EXPECT_NEAR(Gain(b, one, 0), std::pow(10.0, -3500 / 2000.0), 0.01);

    // With no fade time the next track starts at once.
    player.fadeTime = 0.0f;
    player.Play(2);
    EXPECT_EQ(player.currentTrack, 2);
    EXPECT_NE(player.stream, nullptr);

    // A file that does not open, or a number without a track: silence. The file is named,
    // once however often the track is asked for.
    testing::internal::CaptureStderr();
    player.Play(3);
    EXPECT_EQ(player.currentTrack, 3);
    EXPECT_EQ(player.stream, nullptr);
    player.Play(2);
    player.Play(3);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot play the music"), std::string::npos) << said;
    EXPECT_NE(said.find("missing.wav"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_STREQ(waveIO->m_soundDirectory, "sound\\");
    // A number the data asks for without a track of that number is said too (once), and so
    // is a number outside the table.
    testing::internal::CaptureStderr();
    player.Play(29);
    EXPECT_EQ(player.stream, nullptr);
    player.Play(2);
    player.Play(29);
    player.StartTrack(30);
    player.StartTrack(-1);
    EXPECT_EQ(player.stream, nullptr);
    player.StartTrack(0); // silence asked for: nothing to say
    const std::string unnamed = testing::internal::GetCapturedStderr();
    for (const char* line : {"no music track 29 in the MUSIC block", "no music track 30:", "no music track -1:"})
        EXPECT_NE(unnamed.find(line), std::string::npos) << line << "\n" << unnamed;
    EXPECT_EQ(std::count(unnamed.begin(), unnamed.end(), '\n'), 3) << unnamed;

    // Without a device the player never plays.
    CMusicPlayer mute;
    EXPECT_TRUE(mute.Init(nullptr));
    mute.tracks[1] = {"one.wav", 1.0f};
    mute.Play(1);
    mute.Update(5.0f);
    EXPECT_EQ(mute.stream, nullptr);
    EXPECT_EQ(mute.requestedTrack, 0);
}

// Asked again for the playing track while it fades out toward another, the player takes the
// track back as its target: when the fade ends that track starts again, not the other.
TEST_F(MusicTest, AskingAgainForTheFadingTrackDuringTheFadeBringsItBack)
{
    player.Play(1);
    player.Update(0.1f);
    ASSERT_NE(player.stream, nullptr);
    ASSERT_EQ(player.currentTrack, 1);
    player.Play(2);
    player.Update(0.5f);
    ASSERT_GT(player.fadeRemaining, 0.0f);
    player.Play(1);
    EXPECT_EQ(player.requestedTrack, 1);
    EXPECT_FLOAT_EQ(player.fadeRemaining, 1.5f) << "the fade runs on";
    player.Update(1.0f);
    EXPECT_EQ(player.currentTrack, 1);
    EXPECT_EQ(player.stream->m_volume, CMusicPlayer::LevelVolume(0.25f)) << "still fading";
    player.Update(0.6f);
    ASSERT_NE(player.stream, nullptr);
    Restarted();
    EXPECT_EQ(player.currentTrack, 1);
    EXPECT_FLOAT_EQ(player.fadeRemaining, 0.0f);
    EXPECT_EQ(player.stream->m_volume, 0) << "at full level again";
    const std::vector<int16_t> b = Block();
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(b[i], one[i]) << "sample " << i << ": the first track from its start";
}

// A track whose file is cut short plays as far as the file goes and is named once: at its
// start when the file says how long it should be, else when the stream first reaches the
// cut. Asked for again, or looping past the cut, it is not named again.
TEST_F(MusicTest, ATrackCutShortPlaysAsFarAsItGoesAndIsNamedOnce)
{
    const Bytes track = mp3test::ReadFile(testpaths::BinDir() + "/music/still_water.mp3");
    const std::vector<size_t> at = mp3test::FrameStarts(track);
    ASSERT_GT(at.size(), 100u) << "the shipped track";
    Put("music/halved.mp3", Bytes(track.begin(), track.begin() + long(track.size() / 2)));
    // About 1.5 s of frames without the information frame, cut inside the last: the reading
    // finds the cut only after the 0.75 s the stream primes.
    Put("music/bare.mp3", Bytes(track.begin() + long(at[1]), track.begin() + long(at[60]) + 200));
    player.tracks[4] = {"halved.mp3", 1.0f};
    player.tracks[5] = {"bare.mp3", 1.0f};
    player.fadeTime = 0.0f;
    auto loud = [](const std::vector<int16_t>& b) {
        return std::any_of(b.begin(), b.end(), [](int16_t s) { return std::abs(s) > 256; });
    };

    testing::internal::CaptureStderr();
    player.Play(4);
    ASSERT_NE(player.stream, nullptr) << "what there is of the track plays";
    Restarted();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrune: music/halved.mp3 is cut short (damaged); music track 4 plays as far as the file goes\n");
    bool heard = false;
    for (int i = 0; i < 20; ++i) {
        heard = loud(Block()) || heard;
        player.Update(0.05f);
    }
    EXPECT_TRUE(heard);

    testing::internal::CaptureStderr();
    player.Play(5);
    ASSERT_NE(player.stream, nullptr);
    Restarted();
    player.Update(0.0f);
    const std::string atStart = testing::internal::GetCapturedStderr();
    EXPECT_EQ(atStart, "") << "not yet read as far as the cut";
    testing::internal::CaptureStderr();
    heard = false;
    for (int i = 0; i < 80; ++i) { // 4 s: past the cut twice
        heard = loud(Block()) || heard;
        player.Update(0.05f);
    }
    player.Play(4);
    player.Play(5);
    player.Update(0.05f);
    EXPECT_TRUE(heard);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrune: music/bare.mp3 is cut short (damaged); music track 5 plays as far as the file goes\n");
}
