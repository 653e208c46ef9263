#include "effects/CWaveFile.h"

#include "SoundTestSupport.h"
#include "Mp3TestSupport.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

using namespace soundtest;

namespace {

class WaveFileTest : public SoundFixture {
protected:
    // Everything the file delivers, read in pieces of `piece` bytes.
    Bytes ReadAll(CWaveFile& f, uint32_t piece = 1000)
    {
        Bytes all;
        std::vector<uint8_t> buf(piece);
        uint32_t n;
        while ((n = f.Read(buf.data(), piece)) > 0)
            all.insert(all.end(), buf.begin(), buf.begin() + n);
        return all;
    }
    Bytes AsBytes(const std::vector<int16_t>& s)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        return Bytes(p, p + s.size() * 2);
    }
};

} // namespace

TEST_F(WaveFileTest, ReadsPcmAroundOtherChunks)
{
    PWaveFormat stereo = Pcm(2, 44100);
    std::vector<int16_t> samples = Pattern(5000, 2);
    Chunk list{"LIST", Bytes(37, 'x')}; // odd size: skipped by exactly its stored size
    Chunk data = DataChunk(samples.data(), samples.size() * 2);
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        uint16_t cbSize;
    } cases[] = {
        {"plain.wav", {FmtChunk(stereo), data}, 0},
        {"list first.wav", {list, FmtChunk(stereo), data}, 0},
        {"list between.WAV", {FmtChunk(stereo), list, data}, 0},
        {"eighteen.wav", {FmtChunk(stereo, 18), data}, 0},
        {"longer fmt.wav", {FmtChunk(stereo, 24), data}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(std::string("sound/") + c.name, Riff(c.chunks));
        CWaveFile f;
        ASSERT_TRUE(f.Open((std::string("SOUND\\") + c.name).c_str()));
        EXPECT_EQ(f.m_format.channels, 2);
        EXPECT_EQ(f.m_format.samplesPerSec, 44100u);
        EXPECT_EQ(f.m_format.blockAlign, 4);
        EXPECT_EQ(f.m_format.cbSize, c.cbSize);
        EXPECT_EQ(f.m_dataSize, 20000u);
        EXPECT_EQ(ReadAll(f, 777), AsBytes(samples));
        EXPECT_EQ(f.Read(samples.data(), 10), 0u); // past the end: nothing

        // Rewind starts over at the first sample.
        ASSERT_TRUE(f.Rewind());
        uint8_t first[8];
        ASSERT_EQ(f.Read(first, 8), 8u);
        EXPECT_EQ(std::memcmp(first, samples.data(), 8), 0);
        f.Close();
        EXPECT_EQ(files.OpenFileCount(), 0);
    }

    // 8-bit mono plays too.
    PWaveFormat mono8 = Pcm(1, 22050, 8);
    Bytes bytes8(1001, 0x80);
    Put("mono8.wav", Riff({FmtChunk(mono8), DataChunk(bytes8.data(), bytes8.size())}));
    CWaveFile f;
    ASSERT_TRUE(f.Open("mono8.wav"));
    EXPECT_EQ(f.m_format.bitsPerSample, 8);
    EXPECT_EQ(ReadAll(f).size(), 1001u);
}

TEST_F(WaveFileTest, BadFilesFailCleanly)
{
    PWaveFormat good = Pcm(2, 44100);
    std::vector<int16_t> samples = Pattern(100, 2);
    Chunk data = DataChunk(samples.data(), samples.size() * 2);
    auto withFormat = [&](PWaveFormat f) { return Riff({FmtChunk(f), data}); };
    PWaveFormat f;

    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"only RIFF", Bytes{'R', 'I', 'F', 'F'}});
    cases.push_back({"not RIFF", [&] { Bytes b = withFormat(good); b[0] = 'X'; return b; }()});
    cases.push_back({"not WAVE", Riff({FmtChunk(good), data}, "AVI ")});
    cases.push_back({"no fmt", Riff({data})});
    cases.push_back({"no data", Riff({FmtChunk(good)})});
    cases.push_back({"data before fmt", Riff({data, FmtChunk(good)})});
    cases.push_back({"fmt too short", Riff({FmtChunk(good, 14), data})});
    cases.push_back({"riff size too small for data", Riff({FmtChunk(good), data}, "WAVE", 40)});
    cases.push_back({"chunk size past the riff", Riff({Chunk{"LIST", Bytes(4), 0x7FFFFFF0}, FmtChunk(good), data})});
    cases.push_back({"fmt size huge", Riff({Chunk{"fmt ", FmtChunk(good).body, 0xFFFFFFFF}, data})});
    cases.push_back({"data truncated", [&] { Bytes b = withFormat(good); b.resize(b.size() - 3); return b; }()});
    cases.push_back({"data size past the file", Riff({FmtChunk(good), Chunk{"data", data.body, 999999}}, "WAVE",
                                                     int64_t(4 + 24 + 8 + 999999))});
    cases.push_back({"header cut", [&] { Bytes b = withFormat(good); b.resize(30); return b; }()});
    f = good, f.formatTag = 3;
    cases.push_back({"float samples", withFormat(f)});
    f = good, f.formatTag = 0xFFFE;
    cases.push_back({"extensible", Riff({FmtChunk(f, 40), data})});
    cases.push_back({"24-bit", withFormat(Pcm(2, 44100, 24))});
    cases.push_back({"4 channels", withFormat(Pcm(4, 44100))});
    cases.push_back({"0 channels", withFormat(Pcm(0, 44100))});
    cases.push_back({"rate 0", withFormat(Pcm(2, 0))});
    cases.push_back({"rate 1 MHz", withFormat(Pcm(2, 1000000))});
    f = good, f.blockAlign = 3;
    cases.push_back({"block align wrong", withFormat(f)});
    f = good, f.avgBytesPerSec = 0xFFFFFFFF;
    cases.push_back({"byte rate wrong", withFormat(f)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("bad.wav", c.bytes);
        CWaveFile w;
        EXPECT_FALSE(w.Open("bad.wav"));
        uint8_t buf[16];
        EXPECT_EQ(w.Read(buf, 16), 0u);
        w.Close();
        EXPECT_EQ(files.OpenFileCount(), 0);
    }
    // A RIFF size beyond the file's end is harmless as long as the samples are all there.
    Put("long riff.wav", Riff({FmtChunk(good), data}, "WAVE", 1000000));
    CWaveFile longRiff;
    EXPECT_TRUE(longRiff.Open("long riff.wav"));

    CWaveFile missing;
    EXPECT_FALSE(missing.Open("no such.wav"));
    EXPECT_FALSE(missing.Open(std::string(300, 'a').c_str()));
    EXPECT_FALSE(missing.Open(nullptr));
}

TEST_F(WaveFileTest, ChoosesTheDecoderByTheLastFourCharacters)
{
    // A wave file under a name ending in ".mp3" (any case) goes to the MP3 decoder, which
    // finds no frame in it; ".mp3" followed by more is a wave file.
    Bytes wav = Wav(Pcm(1, 44100), Pattern(100, 1));
    for (const char* name : {"a.mp3", "b.MP3", "c.Mp3"}) {
        Put(name, wav);
        CWaveFile f;
        EXPECT_FALSE(f.Open(name)) << name;
    }
    Put("d.mp3.wav", wav);
    CWaveFile f;
    EXPECT_TRUE(f.Open("d.mp3.wav"));
    Put("mp3", wav);
    CWaveFile shortName;
    EXPECT_TRUE(shortName.Open("mp3"));

    // One object opening an MP3, then a wave file: the wave is read as a wave, not taken for
    // the MP3 rewound (and the MP3's decoder goes).
    const Bytes track = mp3test::ReadFile(testpaths::BinDir() + "/music/still_water.mp3");
    ASSERT_FALSE(track.empty());
    Put("music/track.mp3", track);
    Put("tone.wav", Wav(Pcm(1, 22050), Pattern(100, 1)));
    CWaveFile both;
    ASSERT_TRUE(both.Open("music\\track.mp3"));
    EXPECT_EQ(both.m_format.channels, 2);
    ASSERT_TRUE(both.Open("tone.wav"));
    EXPECT_EQ(both.m_format.channels, 1);
    EXPECT_EQ(both.m_format.samplesPerSec, 22050u);
}

namespace wavefile_test {
// A short stereo tone encoded by the system's MP3 encoder (with `options`); empty when there is
// none. The source samples go to `source` when asked for.
Bytes EncodeMp3(const std::string& folder, double seconds, const std::string& options = "-b 128",
                std::vector<int16_t>* source = nullptr)
{
    if (!mp3test::HaveTool("lame"))
        return {};
    std::string wav = folder + "enc.wav", mp3 = folder + "enc.mp3";
    std::vector<int16_t> signal = mp3test::MakeSignal(44100, 2, seconds);
    if (source)
        *source = signal;
    if (!mp3test::WriteWav(wav, signal, 44100, 2))
        return {};
    if (!mp3test::Run("lame --quiet " + options + " '" + wav + "' '" + mp3 + "'"))
        return {};
    return mp3test::ReadFile(mp3);
}

// Normalised correlation of the left channels of two interleaved stereo signals over n frames,
// b shifted by `shift` frames.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t n, long shift)
{
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < n; ++i) {
        const long j = long(i) + shift;
        if (j < 0 || size_t(j) * 2 >= b.size() || i * 2 >= a.size())
            continue;
        const double x = a[i * 2], y = b[size_t(j) * 2];
        xy += x * y, xx += x * x, yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}
} // namespace wavefile_test

TEST_F(WaveFileTest, DecodesMp3FramesAndRewinds)
{
    Bytes mp3 = wavefile_test::EncodeMp3(root, 1.0);
    if (mp3.empty())
        GTEST_SKIP() << "no MP3 encoder";
    Put("music/Track.MP3", mp3);
    CWaveFile f;
    ASSERT_TRUE(f.Open("music\\track.mp3"));
    EXPECT_EQ(f.m_format.channels, 2);
    EXPECT_EQ(f.m_format.samplesPerSec, 44100u);
    EXPECT_EQ(f.m_format.bitsPerSample, 16);
    EXPECT_EQ(f.m_format.blockAlign, 4);
    EXPECT_EQ(f.m_dataSize, 0u);
    Bytes all = ReadAll(f, 1000);
    // Exactly the second that was encoded: the encoder's delay and padding are cut off.
    EXPECT_EQ(all.size(), 44100u * 4);

    // Rewinding delivers the first frame again; the whole file decodes the same.
    ASSERT_TRUE(f.Rewind());
    EXPECT_EQ(ReadAll(f, 4096), all);

    // Garbage before the first frame: decoding starts at the first valid frame.
    Bytes junk(3000);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = uint8_t(i * 37 + 11) & 0x7F; // never a frame sync
    junk.insert(junk.end(), mp3.begin(), mp3.end());
    Put("junk.mp3", junk);
    CWaveFile g;
    ASSERT_TRUE(g.Open("junk.mp3"));
    EXPECT_EQ(ReadAll(g), all);

    // Empty or cut before the first frame ends: no format, no file.
    for (size_t keep : {size_t(0), size_t(50)}) {
        Put("cut.mp3", Bytes(mp3.begin(), mp3.begin() + keep));
        CWaveFile c;
        EXPECT_FALSE(c.Open("cut.mp3")) << keep;
        c.Close();
    }
    EXPECT_EQ(files.OpenFileCount(), 2); // f and g still open
}

// The encoder's record of its delay and padding: with it the file delivers exactly the encoded
// samples, in place (no shift against the source); without it (a file written without the
// information frame, or one whose record cannot be true) every decoded frame is delivered.
TEST_F(WaveFileTest, Mp3PlaysExactlyTheEncodedSamplesWhenTheEncoderSaysWhere)
{
    std::vector<int16_t> source;
    Bytes tagged = wavefile_test::EncodeMp3(root, 0.7, "-b 160", &source);
    if (tagged.empty())
        GTEST_SKIP() << "no MP3 encoder";
    Bytes untagged = wavefile_test::EncodeMp3(root, 0.7, "-b 160 -t");
    ASSERT_FALSE(untagged.empty());
    // A record whose delay and padding (bytes 21..23 after "LAME") add up to more than the
    // frame count (the word after the flags of "Info") says the file holds.
    Bytes impossible = tagged;
    const auto lame = std::search(impossible.begin(), impossible.end(), std::begin("LAME"), std::end("LAME") - 1);
    const auto info = std::search(impossible.begin(), impossible.end(), std::begin("Info"), std::end("Info") - 1);
    ASSERT_NE(lame, impossible.end());
    ASSERT_NE(info, impossible.end());
    ASSERT_TRUE(info[7] & 1) << "the frame count is there";
    info[8] = 0, info[9] = 0, info[10] = 0, info[11] = 2;
    lame[21] = 0xFF, lame[22] = 0xFF, lame[23] = 0xFF;

    const size_t frames = source.size() / 2;
    struct Case {
        const char* name;
        const Bytes* bytes;
        bool trimmed;
    } cases[] = {{"tagged.mp3", &tagged, true}, {"untagged.mp3", &untagged, false}, {"impossible.mp3", &impossible, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.name, *c.bytes);
        CWaveFile f;
        ASSERT_TRUE(f.Open(c.name));
        Bytes first = ReadAll(f, 777);
        ASSERT_TRUE(f.Rewind());
        Bytes again = ReadAll(f, 4096);
        EXPECT_EQ(first, again) << "a rewind trims the same way";
        std::vector<int16_t> pcm(first.size() / 2);
        std::memcpy(pcm.data(), first.data(), pcm.size() * 2);
        if (c.trimmed) {
            EXPECT_EQ(pcm.size(), source.size());
            // The sound lines up with the source exactly: one sample either way is worse.
            const double here = wavefile_test::Correlation(source, pcm, frames, 0);
            EXPECT_GT(here, 0.98);
            EXPECT_GT(here, wavefile_test::Correlation(source, pcm, frames, 1));
            EXPECT_GT(here, wavefile_test::Correlation(source, pcm, frames, -1));
        } else {
            EXPECT_EQ(pcm.size() % (1152 * 2), 0u) << "whole frames";
            EXPECT_GT(pcm.size(), source.size());
        }
    }
}

// A track cut short (a copy halved, or cut between two frames) is known as such: at the open
// when its information frame gives the stream's bytes, else once the reading reaches the cut.
// What there is of it still plays, and plays again after a rewind; whole streams, also one
// that ends in a tag, are never taken for cut ones.
TEST_F(WaveFileTest, AnMp3CutShortIsKnownAndPlaysAsFarAsItGoes)
{
    const Bytes track = mp3test::ReadFile(testpaths::BinDir() + "/music/still_water.mp3");
    const std::vector<size_t> at = mp3test::FrameStarts(track);
    ASSERT_GT(at.size(), 200u) << "the shipped track";
    const auto info = std::search(track.begin(), track.begin() + long(at[1]), std::begin("Info"), std::end("Info") - 1);
    ASSERT_NE(info, track.begin() + long(at[1])) << "the track's first frame is its information frame";
    ASSERT_EQ(info[7] & 3, 3) << "it gives the frames and the bytes";
    const size_t field = size_t(info - track.begin()) + 8; // the frame count, then the byte count

    auto head = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
    auto put32 = [](Bytes& b, size_t p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[p + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    // The first 120 frames with an information frame that announces them: a short whole track.
    Bytes whole = head(track, at[120]);
    put32(whole, field, 119);
    put32(whole, field + 4, uint32_t(at[120]));
    Bytes noByteCount = whole;
    put32(noByteCount, field + 4, 0);
    // Without the information frame the stream says nothing of its length.
    const Bytes bare(track.begin() + long(at[1]), track.begin() + long(at[101]));
    const size_t frame = at[2] - at[1];
    Bytes tagged = bare;
    tagged.insert(tagged.end(), {'T', 'A', 'G'});
    tagged.resize(tagged.size() + 125, ' ');

    struct Case {
        const char* name;
        Bytes bytes;
        bool atOpen;   // known cut at the open
        bool atEnd;    // known cut once read to the end
    } cases[] = {
        {"halved.mp3", head(track, track.size() / 2), true, true},
        {"whole.mp3", whole, false, false},
        {"cut between frames.mp3", head(whole, at[100]), true, true},
        {"cut between frames, no byte count.mp3", head(noByteCount, at[100]), false, true},
        {"one frame short.mp3", head(whole, at[119]), true, true},
        {"one frame short, no byte count.mp3", head(noByteCount, at[119]), false, true},
        {"whole, no byte count.mp3", noByteCount, false, false},
        {"bare, cut inside a frame.mp3", head(bare, bare.size() - frame / 2), false, true},
        {"bare, cut inside a header.mp3", head(bare, bare.size() - frame + 2), false, true},
        {"bare, whole.mp3", bare, false, false},
        {"bare, a tag after the last frame.mp3", tagged, false, false},
    };
    Put("music/whole.mp3", whole); // opened after each case
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(std::string("music/") + c.name, c.bytes);
        CWaveFile f;
        ASSERT_TRUE(f.Open((std::string("music\\") + c.name).c_str()));
        EXPECT_EQ(f.CutShort(), c.atOpen);
        const Bytes first = ReadAll(f, 4096);
        EXPECT_EQ(f.CutShort(), c.atEnd);
        // Every whole frame before the cut plays (less the encoder's delay at the start).
        const size_t frames = size_t(std::upper_bound(at.begin(), at.end(), c.bytes.size() - frame) - at.begin()) - 1;
        EXPECT_GE(first.size(), (frames - 2) * 1152 * 4);
        EXPECT_LE(first.size(), (frames + 1) * 1152 * 4);
        ASSERT_TRUE(f.Rewind());
        EXPECT_EQ(ReadAll(f, 4096), first) << "a rewind plays the same again";
        EXPECT_EQ(f.CutShort(), c.atEnd);
        // The same object opening a whole track knows nothing of the cut one.
        ASSERT_TRUE(f.Open("music\\whole.mp3"));
        ReadAll(f, 4096);
        EXPECT_FALSE(f.CutShort());
    }
}
