/*
 * Drives the decoder from a byte vector and collects its PCM, and supplies the material around
 * that. A test signal is synthesised, written as a WAV file and handed to outside programs through
 * the shell; their output comes back as bytes or as 16-bit samples, ready to be compared. The
 * decoding loop feeds the memory input just when the decoder asks for more, then marks the end.
 * Failures show up as empty vectors, zero counts or false, not as exceptions thrown here, so
 * callers have to check them.
 */
#include "Mp3TestSupport.h"

#include "effects/Mp3Decoder.h"
#include "effects/Mp3MemoryInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mp3test {

// The mask undoes the wrap of the ring's indices: write at 5 and read 3 bytes before the ring's
// end give 8 held bytes. This needs MP3_MEMORY_RING to be a power of two.
uint32_t HeldBytes(const void* instance)
{
    auto* m = static_cast<const Mp3MemoryInput*>(instance);
    return m && m->mode == 1 ? (m->ring->write - m->ring->read) & (MP3_MEMORY_RING - 1) : 0u;
}

// Each pass asks for one frame and acts on the status: feed, count an error, collect samples or
// stop. If the decoder can't be created, the result has 0 frames and last is 0, just as after a
// normal status, so check frames too.
Decoded DecodeBytes(const std::vector<uint8_t>& bytes, const Options& options)
{
    Decoded out;
    Mp3Decoder* dec = nullptr;
    if (Mp3DecoderNew(&dec) != 0)
        return out;
    Mp3InputModule mem;
    Mp3MemoryInputModule(&mem);
    Mp3DecoderRegisterInput(dec, &mem);
    Mp3DecoderOpenInput(dec, nullptr, -1);
    Mp3DecoderSetChannelMode(dec, options.channelMode);
    Mp3DecoderSetReduction(dec, options.reduction);
    Mp3DecoderStart(dec);
    size_t fed = 0;
    // Feeding passes and dropped frames count against maxCalls as well. When the limit ends the
    // loop, last stays 0.
    for (int calls = 0; calls < options.maxCalls; ++calls) {
        int32_t st = Mp3DecodeFrame(dec, nullptr);
        if (st == MP3_NEED_MORE) {
            if (fed >= bytes.size()) {
                if (!options.markEnd || Mp3MemoryInputEnd(dec->input.instance) != 0) {
                    out.last = st;
                    break;
                }
                if (options.markEnd) {
                    // Marked once; a further -103 would mean the decoder ignores the end.
                    st = Mp3DecodeFrame(dec, nullptr);
                    // Any other status goes on to the checks below, so a frame that comes out once
                    // the end is marked is collected like the others.
                    if (st == MP3_NEED_MORE) {
                        out.last = st;
                        break;
                    }
                }
            } else {
                // The last piece may be shorter: 10000 bytes in pieces of 4096 go in as 4096, 4096
                // and 1808.
                size_t n = std::min<size_t>(static_cast<size_t>(options.feedPiece), bytes.size() - fed);
                int32_t took = Mp3MemoryInputFeed(dec->input.instance, bytes.data() + fed, static_cast<int32_t>(n));
                // The input may take less than it was offered. Moving on by the accepted count
                // alone makes the next feed resume at the first byte not taken.
                if (took > 0)
                    fed += static_cast<size_t>(took);
                continue;
            }
        }
        // A damaged frame is counted and decoding goes on; other nonzero statuses end it.
        if (st == MP3_BITSTREAM_ERROR) {
            ++out.errors;
            continue;
        }
        if (st != 0) {
            out.last = st;
            break;
        }
        ++out.frames;
        out.channels = dec->output.stereo ? 2 : 1;
        out.sampleRate = dec->output.sampleRate;
        const auto* p = reinterpret_cast<const int16_t*>(dec->output.pcm);
        // The output size is in bytes, hence the halving for 16-bit samples.
        out.pcm.insert(out.pcm.end(), p, p + dec->output.bytes / 2);
    }
    Mp3DecoderCloseInput(dec);
    Mp3DecoderDelete(dec);
    return out;
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Joins the bytes low one first whatever the host's order: FE FF becomes 0xFFFE, which is -2. An
// odd last byte is dropped.
std::vector<int16_t> ReadPcm(const std::string& path)
{
    std::vector<uint8_t> b = ReadFile(path);
    std::vector<int16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(f);
}

Diff Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t offsetB)
{
    Diff d;
    // Without this check the unsigned subtraction below would wrap. The result then has compared =
    // 0 and rms = 0, which looks like a perfect match unless compared is checked.
    if (offsetB >= b.size())
        return d;
    d.compared = std::min(a.size(), b.size() - offsetB);
    double sum = 0.0;
    for (size_t i = 0; i < d.compared; ++i) {
        int e = int(a[i]) - int(b[i + offsetB]);
        // Squared as double, because a difference can reach 65535 and its square doesn't fit a
        // 32-bit int.
        sum += double(e) * e;
        d.maxAbs = std::max(d.maxAbs, std::abs(e));
    }
    d.rms = d.compared ? std::sqrt(sum / double(d.compared)) : 0.0;
    return d;
}

std::vector<size_t> FrameStarts(const std::vector<uint8_t>& bytes)
{
    static const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    std::vector<size_t> starts;
    size_t at = 0;
    // Masking the lowest bit accepts both FA and FB, so frames with and without a checksum count.
    while (at + 4 <= bytes.size() && !(bytes[at] == 0xFF && (bytes[at + 1] & 0xFE) == 0xFA))
        ++at;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && (bytes[at + 1] & 0xFE) == 0xFA) {
        const int rate = rates[(bytes[at + 2] >> 2) & 3], bitRate = kbps[bytes[at + 2] >> 4];
        if (!rate || !bitRate)
            break;
        // At 128 kbps and 44100 Hz this is 18432000 / 44100 = 417 bytes, or 418 with the padding
        // bit set. The division must round down, or the walk misses the next header.
        const size_t length = size_t(144000 * bitRate / rate + ((bytes[at + 2] >> 1) & 1));
        if (at + length > bytes.size())
            break;
        starts.push_back(at);
        at += length;
    }
    return starts;
}

bool HaveTool(const char* name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<int16_t> MakeSignal(int sampleRate, int channels, double seconds)
{
    const size_t n = static_cast<size_t>(sampleRate * seconds);
    std::vector<int16_t> pcm(n * static_cast<size_t>(channels));
    const double pi = 3.14159265358979323846;
    const double nyq = sampleRate / 2.0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / sampleRate;
        for (int ch = 0; ch < channels; ++ch) {
            // The cap keeps the second tone below half the sample rate: at 8000 Hz it drops from
            // 3150 to 2400 Hz.
            double f1 = 220.0 * (ch + 1), f2 = std::min(3150.0 + 500.0 * ch, nyq * 0.6);
            // Since sweep itself grows with t, the 0.5 in the phase makes the pitch end near 0.8
            // of nyq; without it the tone would pass nyq and fold back.
            double sweep = 100.0 + (nyq * 0.8 - 100.0) * (t / seconds);
            double v = 0.35 * std::sin(2 * pi * f1 * t) + 0.2 * std::sin(2 * pi * f2 * t + ch) +
                       0.2 * std::sin(2 * pi * sweep * t * 0.5);
            // A short pause and an attack in the middle exercise the block switching.
            double pos = t / seconds;
            if (pos > 0.45 && pos < 0.5)
                v = 0.0;
            else if (pos >= 0.5 && pos < 0.52)
                v *= 1.4 * std::exp(-(pos - 0.5) * 200.0) + 0.6;
            // The sines sum to at most 0.75, but the attack starts at twice the level, up to
            // 45000, so the clamp is needed before the cast.
            pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                static_cast<int16_t>(std::clamp(v * 30000.0, -32768.0, 32767.0));
        }
    }
    return pcm;
}

// Writes a 44-byte header and the samples byte by byte, low byte first, so the host's byte order
// doesn't matter.
bool WriteWav(const std::string& path, const std::vector<int16_t>& pcm, int sampleRate, int channels)
{
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    auto u16 = [&](uint16_t v) { f.put(char(v)).put(char(v >> 8)); };
    uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 352800 bytes of samples give 352836.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(sampleRate));
    u32(static_cast<uint32_t>(sampleRate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(data);
    for (int16_t s : pcm)
        u16(static_cast<uint16_t>(s));
    return static_cast<bool>(f);
}

} // namespace mp3test
