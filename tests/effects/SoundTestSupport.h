#pragma once
// Helpers for the sound tests: wave files built chunk by chunk, and a fixture that makes a
// temporary folder the program folder (loose files through the virtual file system) and
// opens the sound device on the memory output, so that mixing is pulled by the test.

#include "effects/CWaveIO.h"
#include "engine/DFileSystem.h"
#include "platform/PAudioOut.h"
#include "platform/PSoundDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

using Bytes = std::vector<uint8_t>;

struct Chunk {
    std::string id;          // 4 characters
    Bytes body;
    int64_t storedSize = -1; // the size written in the header; -1: the body's size
};

PWaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits = 16);
// The "fmt " chunk of a format: 16 bytes, or 18 with the extra size field.
Chunk FmtChunk(const PWaveFormat& f, uint32_t bytes = 16);
Chunk DataChunk(const void* data, size_t bytes);
// RIFF file of chunks; riffSize -1: the true size of what follows.
Bytes Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE", int64_t riffSize = -1);
// A plain wave file: format, then the samples.
Bytes Wav(const PWaveFormat& f, const std::vector<int16_t>& samples);

// A pattern that hardly repeats within 65536 frames (values within +-32000, the range the
// mixer passes unchanged): left and right differ, so any gap, repeat or swap shows.
std::vector<int16_t> Pattern(size_t frames, int channels, uint32_t seed = 1);

class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the temporary program folder.
    void Put(const std::string& rel, const Bytes& bytes);
    // Mixes the next frames on the memory output.
    const std::vector<int16_t>& Pull(uint32_t frames);

    std::string root;
    std::string oldCwd;
    DFileSystem files;
    CWaveIO* waveIO = nullptr;
    PMemoryAudioOut* out = nullptr;
};

} // namespace soundtest
