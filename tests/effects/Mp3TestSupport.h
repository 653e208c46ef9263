#pragma once
// Helpers for the MP3 decoder tests: decode a whole byte stream the way the wave reader
// does (streaming memory input fed in pieces), compare PCM, run the encoders of the system.

#include <cstdint>
#include <string>
#include <vector>

namespace mp3test {

struct Decoded {
    std::vector<int16_t> pcm;      // every frame's samples, interleaved as delivered
    int frames = 0;
    int errors = 0;                // frames dropped with -600
    int channels = 0;              // of the last frame
    int sampleRate = 0;            // of the last frame
    int32_t last = 0;              // the status that ended decoding
};

struct Options {
    int channelMode = 0;
    int reduction = 0;
    int feedPiece = 4096;          // bytes fed per -103
    bool markEnd = true;           // tell the input when the bytes are over
    int maxCalls = 1000000;        // guard against a decoder that never ends
};

// Bytes held by a streaming memory input (0 for a static one), read from its ring.
uint32_t HeldBytes(const void* instance);

Decoded DecodeBytes(const std::vector<uint8_t>& bytes, const Options& options = {});

std::vector<uint8_t> ReadFile(const std::string& path);
std::vector<int16_t> ReadPcm(const std::string& path);
bool WriteFile(const std::string& path, const void* data, size_t size);

struct Diff {
    size_t compared = 0;
    double rms = 0.0;
    int maxAbs = 0;
};
Diff Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t offsetB = 0);

// Where each frame of an MPEG-1 Layer III stream starts, walking from header to header from
// the first one: up to the first bytes that are no such header (a tag) or a frame the bytes
// end inside (not listed).
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& bytes);

// True when the program exists on PATH.
bool HaveTool(const char* name);
// Runs a shell command, true on exit status 0.
bool Run(const std::string& command);

// A loud test signal: a few sines and a sweep, with some silence, per channel (interleaved).
std::vector<int16_t> MakeSignal(int sampleRate, int channels, double seconds);
bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm, int sampleRate, int channels);

} // namespace mp3test
