#include "effects/CSoundStream.h"
#include "effects/CWaveFile.h"
#include "effects/CWaveIO.h"

#include "SoundTestSupport.h"
#include "platform/PSoundBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace soundtest;

namespace {

class StreamTest : public SoundFixture {
protected:
    // Waits until the worker has served `count` notifications (a stuck worker fails the test).
    bool WaitServed(const CSoundStream& s, uint32_t count)
    {
        for (int i = 0; i < 5000; ++i) {
            if (s.NotificationsServed() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Pulls one block of output frames and waits for the worker to refill the ring.
    void PullBlock(const CSoundStream& s, uint32_t frames, std::vector<int16_t>& got, uint32_t& served)
    {
        const auto& block = Pull(frames);
        got.insert(got.end(), block.begin(), block.end());
        ++served;
        ASSERT_TRUE(WaitServed(s, served)) << "worker stuck at " << s.NotificationsServed();
    }
};

// The output of a stereo stream at full volume is the file's samples themselves.
void ExpectSame(const std::vector<int16_t>& got, size_t gotFrom, const std::vector<int16_t>& want, size_t wantFrom,
                size_t count, const char* what)
{
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < count; ++i)
        if (got[gotFrom + i] != want[wantFrom + i] && bad++ == 0)
            first = i;
    EXPECT_EQ(bad, 0u) << what << ": first difference at sample " << first;
}

} // namespace

TEST_F(StreamTest, PlaysTheFileOnceExactlyThenSilence)
{
    const size_t frames = 44100 * 2 + 1234; // not a whole number of blocks
    std::vector<int16_t> file = Pattern(frames, 2);
    Put("music/long.wav", Wav(Pcm(2, 44100), file));
    CSoundStream s;
    ASSERT_TRUE(s.Open(waveIO, "music/long.wav", false, 0));
    EXPECT_EQ(s.m_blockBytes, 8820u);
    EXPECT_EQ(s.m_bufferBytes, 16u * 8820);
    EXPECT_EQ(s.m_flags & 0x108u, 0x108u);
    EXPECT_FALSE(s.IsPlaying()); // primed, stopped
    EXPECT_EQ(s.m_group, 0);

    ASSERT_TRUE(s.Play());
    std::vector<int16_t> got;
    uint32_t served = 0;
    const int blocks = int(frames / 2205) + 20;
    for (int i = 0; i < blocks; ++i)
        ASSERT_NO_FATAL_FAILURE(PullBlock(s, 2205, got, served));
    ExpectSame(got, 0, file, 0, file.size(), "file");
    size_t loud = 0;
    for (size_t i = file.size(); i < got.size(); ++i)
        loud += got[i] != 0;
    EXPECT_EQ(loud, 0u) << "silence after the end";
    EXPECT_TRUE(s.IsPlaying()); // until stopped
}

TEST_F(StreamTest, LoopingGoesOnWithTheFirstSamplesWithinTheBlock)
{
    const size_t frames = 3000; // shorter than one ring
    std::vector<int16_t> file = Pattern(frames, 2, 5);
    Put("loop.wav", Wav(Pcm(2, 44100), file));
    CSoundStream s;
    ASSERT_TRUE(s.Open(waveIO, "loop.wav", true, 0));
    ASSERT_TRUE(s.Play());
    std::vector<int16_t> got;
    uint32_t served = 0;
    for (int i = 0; i < 40; ++i)
        ASSERT_NO_FATAL_FAILURE(PullBlock(s, 2205, got, served));
    std::vector<int16_t> want;
    while (want.size() < got.size())
        want.insert(want.end(), file.begin(), file.end());
    ExpectSame(got, 0, want, 0, got.size(), "looped");
}

TEST_F(StreamTest, BlocksOfOddBytesKeepTheRingContinuous)
{
    // 22050 Hz mono: a 50 ms block is 2205 bytes, so blocks split samples.
    const size_t frames = 22050 + 777;
    std::vector<int16_t> file = Pattern(frames, 1, 9);
    Put("mono.wav", Wav(Pcm(1, 22050), file));
    CSoundStream s;
    ASSERT_TRUE(s.Open(waveIO, "mono.wav", false, 0));
    EXPECT_EQ(s.m_blockBytes, 2205u);
    ASSERT_TRUE(s.Play());
    std::vector<int16_t> got;
    uint32_t served = 0;
    // Two output frames per file frame; a block of the ring lasts 2205 output frames, which
    // pulls of 2206 and 2204 frames in turn cross one notification at a time.
    for (int i = 0; i < int(2 * frames / 2205) + 3; ++i)
        ASSERT_NO_FATAL_FAILURE(PullBlock(s, i % 2 ? 2204 : 2206, got, served));
    size_t bad = 0;
    for (size_t i = 0; i < frames; ++i) {
        // Every second output frame lies on a file sample, on both channels.
        bad += got[4 * i] != file[i];
        bad += got[4 * i + 1] != file[i];
    }
    EXPECT_EQ(bad, 0u);
}

TEST_F(StreamTest, VolumeChangesAndRestartsKeepTheSamplesInOrder)
{
    const size_t frames = 44100 * 2;
    std::vector<int16_t> file = Pattern(frames, 2, 3);
    Put("music/theme.wav", Wav(Pcm(2, 44100), file));
    CSoundStream s;
    ASSERT_TRUE(s.Open(waveIO, "music/theme.wav", true, 0));
    s.SetGroup(3);
    ASSERT_TRUE(s.Play());
    std::vector<int16_t> got;
    uint32_t served = 0;
    const size_t block = 2205 * 2;

    for (int i = 0; i < 10; ++i)
        ASSERT_NO_FATAL_FAILURE(PullBlock(s, 2205, got, served));
    ExpectSame(got, 0, file, 0, 10 * block, "start");

    // Quieter through the music group for five blocks, then back.
    waveIO->SetGroupVolume(-600, 3);
    for (int i = 0; i < 5; ++i)
        ASSERT_NO_FATAL_FAILURE(PullBlock(s, 2205, got, served));
    const float gain = PVolumeToGain(-600);
    size_t off = 0;
    for (size_t i = 10 * block; i < 15 * block; ++i)
        off += std::abs(got[i] - std::lround(file[i] * gain)) > 1;
    EXPECT_EQ(off, 0u);
    waveIO->SetGroupVolume(0, 3);
    for (int i = 0; i < 5; ++i)
        ASSERT_NO_FATAL_FAILURE(PullBlock(s, 2205, got, served));
    ExpectSame(got, 15 * block, file, 15 * block, 5 * block, "volume back");

    // Restart right after a notification, while the worker may be filling: the stream
    // starts over at the file's first sample.
    for (int round = 0; round < 3; ++round) {
        const auto& b = Pull(2205);
        got.insert(got.end(), b.begin(), b.end());
        ++served;
        ASSERT_TRUE(s.Prime());
        ASSERT_TRUE(s.Play());
        ASSERT_TRUE(WaitServed(s, served));
        size_t from = got.size();
        for (int i = 0; i < 20; ++i)
            ASSERT_NO_FATAL_FAILURE(PullBlock(s, 2205, got, served));
        ExpectSame(got, from, file, 0, 20 * block, "after restart");
    }
}

TEST_F(StreamTest, OpenFailsBeforeMakingABufferWithoutAFile)
{
    CSoundStream missing;
    EXPECT_FALSE(missing.Open(waveIO, "none.wav", true, 0));
    EXPECT_EQ(missing.m_buffer, nullptr);
    EXPECT_EQ(waveIO->m_buffers->count, 0);

    Put("bad.wav", Riff({FmtChunk(Pcm(2, 44100, 24))}));
    CSoundStream bad;
    EXPECT_FALSE(bad.Open(waveIO, "bad.wav", true, 0));
    EXPECT_EQ(waveIO->m_buffers->count, 0);

    // A format whose blocks would not fit a buffer is refused, not wrapped round.
    CSoundStream huge;
    PWaveFormat f = Pcm(2, 44100);
    EXPECT_FALSE(huge.Create(waveIO, &f, 1e6f, 0, 0));
}

TEST_F(StreamTest, DestroyingAPlayingStreamEndsItsWorkerAndClosesTheFile)
{
    Put("a.wav", Wav(Pcm(2, 44100), Pattern(44100, 2)));
    auto* s = new CSoundStream;
    ASSERT_TRUE(s->Open(waveIO, "a.wav", true, 0));
    ASSERT_TRUE(s->Play());
    Pull(5000);
    EXPECT_EQ(files.OpenFileCount(), 1);
    EXPECT_EQ(waveIO->m_buffers->count, 1);
    delete s;
    EXPECT_EQ(files.OpenFileCount(), 0);
    EXPECT_EQ(waveIO->m_buffers->count, 0);
}

TEST_F(StreamTest, MainWorkerAndAudioThreadsShareTheStream)
{
    // The audio callback pulls on a thread of its own while the main thread changes volume,
    // frequency and group, restarts and stops the stream; the worker refills throughout.
    // The sanitizer build with threads checks that nothing races.
    Put("music/a.wav", Wav(Pcm(2, 44100), Pattern(30000, 2)));
    CSoundStream s;
    ASSERT_TRUE(s.Open(waveIO, "music/a.wav", true, PSBCAPS_CTRLFREQUENCY));
    s.SetGroup(3);
    ASSERT_TRUE(s.Play());
    std::atomic<bool> done{false};
    std::atomic<uint64_t> pulled{0};
    std::thread audio([&] {
        while (!done) {
            out->Advance(512);
            pulled += 512;
        }
    });
    for (int i = 0; i < 300; ++i) {
        s.SetVolume(-(i % 7) * 300);
        waveIO->SetGroupVolume(-(i % 3) * 1000, 3);
        s.SetFrequency(i % 2 ? 44100 : 48000);
        (void)s.IsPlaying();
        (void)s.GetPlayTime();
        if (i % 50 == 25) {
            ASSERT_TRUE(s.Prime());
            ASSERT_TRUE(s.Play());
        }
        if (i % 100 == 99)
            s.Stop(), s.Play();
        std::this_thread::yield();
    }
    // Let the ring go round a few times.
    // On a loaded machine the worker may not have been scheduled yet: keep pulling until it
    // has served a block (bounded, so a stuck worker fails instead of hanging).
    uint64_t until = pulled + 16 * 2205 * 3;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((pulled < until || s.NotificationsServed() == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_GT(s.NotificationsServed(), 0u);
}
