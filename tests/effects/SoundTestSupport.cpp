/*
 * Builds wave files in memory and runs sound tests against a temporary folder. Format and sample
 * chunks are joined by Riff, whose size fields can be overridden to disagree with the bytes that
 * follow. The fixture makes its folder the working directory and opens the device on the memory
 * output, so Put supplies files and Pull advances the mixing. TearDown undoes the global state
 * that SetUp changed.
 */
#include "SoundTestSupport.h"

#include "platform/PPath.h"
#include "support/TestPaths.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace soundtest {

namespace {
void Put32(Bytes& b, uint32_t v)
{
    // Lowest byte first, as RIFF stores numbers: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
} // namespace

PWaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits)
{
    // Bytes per frame: 2 channels of 16 bits give 4, so 44100 Hz gives 176400 bytes per second.
    uint16_t align = uint16_t(channels * bits / 8);
    return PWaveFormat{PWAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

Chunk FmtChunk(const PWaveFormat& f, uint32_t bytes)
{
    Chunk c{"fmt ", {}};
    Put16(c.body, f.formatTag);
    Put16(c.body, f.channels);
    Put32(c.body, f.samplesPerSec);
    Put32(c.body, f.avgBytesPerSec);
    Put16(c.body, f.blockAlign);
    Put16(c.body, f.bitsPerSample);
    if (bytes >= 18)
        Put16(c.body, f.cbSize);
    // Cuts or zero-fills to the requested length, so sizes other than 16 and 18 work too.
    c.body.resize(bytes, 0);
    return c;
}

Chunk DataChunk(const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return Chunk{"data", Bytes(p, p + bytes)};
}

Bytes Riff(const std::vector<Chunk>& chunks, const char* form, int64_t riffSize)
{
    Bytes body(form, form + 4);
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        Put32(body, uint32_t(c.storedSize >= 0 ? c.storedSize : int64_t(c.body.size())));
        body.insert(body.end(), c.body.begin(), c.body.end());
    }
    Bytes file{'R', 'I', 'F', 'F'};
    // The true size counts the form id but not these first 8 bytes: 16 format and 8 data bytes
    // give 4 + 24 + 16 = 44.
    Put32(file, uint32_t(riffSize >= 0 ? riffSize : int64_t(body.size())));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes Wav(const PWaveFormat& f, const std::vector<int16_t>& samples)
{
    return Riff({FmtChunk(f), DataChunk(samples.data(), samples.size() * 2)});
}

std::vector<int16_t> Pattern(size_t frames, int channels, uint32_t seed)
{
    std::vector<int16_t> s(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        // Within +-32000, where the mixer's limiter leaves the samples as they are.
        uint32_t v = uint32_t(i * 40503u + seed * 7919u) & 0xFFFF;
        // Seed 1, frame 0: v is 7919, so left is -24081 and right, from 17589, is -14411.
        s[i * channels] = int16_t(int32_t(v % 64000u) - 32000);
        if (channels == 2)
            s[i * channels + 1] = int16_t(int32_t((v ^ 0x5A5A) % 64000u) - 32000);
    }
    return s;
}

void SoundFixture::SetUp()
{
    root = testpaths::MakeTempDir("sound") + "/";
    oldCwd = PPath::GetCwd();
    ASSERT_TRUE(PPath::SetCwd(root.c_str()));
    ASSERT_TRUE(files.Init(nullptr, nullptr));
    g_FileSystem = &files;

    waveIO = new CWaveIO;
    PWaveFormat primary;
    MakePcmFormat(&primary, 2, 44100, 16);
    ASSERT_TRUE(waveIO->Init(nullptr, &P_SOUND_DRIVER_MEMORY, &primary, true));
    out = static_cast<PMemoryAudioOut*>(waveIO->m_device->Output());
}

void SoundFixture::TearDown()
{
    // GoogleTest calls TearDown even after a failed assertion in SetUp, so the device may not
    // exist yet.
    if (waveIO) {
        waveIO->Done();
        delete waveIO;
    }
    g_FileSystem = nullptr;
    // Leave the folder before deleting it, since some platforms refuse to remove the current
    // directory.
    PPath::SetCwd(oldCwd.c_str());
    std::filesystem::remove_all(root);
    PPath::InvalidateCache();
}

void SoundFixture::Put(const std::string& rel, const Bytes& bytes)
{
    std::filesystem::path p = root + rel;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the test opens the file.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    PPath::InvalidateCache();
}

const std::vector<int16_t>& SoundFixture::Pull(uint32_t frames)
{
    out->Advance(frames);
    return out->Samples();
}

} // namespace soundtest
