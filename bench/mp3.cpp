// Decoding speed of the MP3 decoder on a 3-minute 128 kbit/s joint stereo Layer III file made
// with lame from a synthesised signal, as a multiple of real time; the same file decoded by
// libmpg123 and libmad for comparison when they are present. At the end the decoder's time is
// printed as a ratio to each of the others' (medians when run with repetitions).

#include "effects/Mp3Decoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#if KESTRUNE_HAVE_MPG123
#include <mpg123.h>
#endif
#if KESTRUNE_HAVE_MAD
#include <mad.h>
#endif

namespace {

// Finish() divides the sample counts of the decoders by this rate, so it must stay the rate of the
// encoded file as well as of the WAV written here.
constexpr int kRate = 44100;
constexpr double kSeconds = 180.0;

// An empty `bytes` is the sign of failure, and `error` then holds the reason the benchmarks pass
// to SkipWithError.
struct TestFile {
    std::vector<uint8_t> bytes;
    std::string error;
};

// Writes 180 s of 16-bit stereo, 7,938,000 frames or 31,752,000 bytes of samples. The noise starts
// from a fixed seed, so repeated runs encode the same signal.
void WriteWav(const std::string& path)
{
    const size_t n = static_cast<size_t>(kRate * kSeconds);
    std::vector<int16_t> pcm(n * 2);
    const double pi = 3.14159265358979323846;
    uint32_t noise = 12345;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / kRate;
        // The envelope swings between 0.2 and 1.0 once in four seconds.
        double env = 0.6 + 0.4 * std::sin(2 * pi * 0.25 * t);
        for (int ch = 0; ch < 2; ++ch) {
            // The unsigned product wraps at 32 bits by definition. The generator steps once per
            // channel, so left and right get different hiss.
            noise = noise * 1664525u + 1013904223u;
            // The upper 16 bits, 0 to 65535, map to -1.0 up to just under 1.0, then shrink to 2%
            // of full scale.
            double hiss = (double(noise >> 16) / 32768.0 - 1.0) * 0.02;
            // The low tone is 110 Hz on the left and 165 Hz on the right, the 440 Hz tone is
            // shifted by one radian and the sweep is shared, so the channels are related but not
            // equal. The peak is at most 0.55 + 0.02 = 0.57, which leaves the clamp below as a
            // guard for louder settings.
            double v = env * (0.3 * std::sin(2 * pi * (110.0 + 55.0 * ch) * t) +
                              0.15 * std::sin(2 * pi * 440.0 * t + ch) +
                              0.1 * std::sin(2 * pi * (1000.0 + 800.0 * std::sin(0.1 * t)) * t)) + hiss;
            pcm[2 * i + ch] = static_cast<int16_t>(std::clamp(v * 32767.0, -32768.0, 32767.0));
        }
    }
    std::ofstream f(path, std::ios::binary);
    // The header fields go out byte by byte, lowest first, as RIFF wants whatever the host's byte
    // order.
    auto u32 = [&](uint32_t v) { f.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    auto u16 = [&](uint16_t v) { f.put(char(v)).put(char(v >> 8)); };
    uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(data);
    f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(data));
}

// The first caller pays for synthesis and encoding; later ones get the same object, which lives
// until the program ends. The benchmarks call this before their timing loops, so that cost stays
// out of the figures.
const TestFile& File()
{
    static const TestFile file = [] {
        TestFile t;
        if (std::system("command -v lame >/dev/null 2>&1") != 0) {
            t.error = "lame is not installed";
            return t;
        }
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char dir[] = "/tmp/kestrune-bench-mp3-XXXXXX";
        if (!mkdtemp(dir)) {
            t.error = "no temporary folder";
            return t;
        }
        std::string wav = std::string(dir) + "/in.wav", mp3 = std::string(dir) + "/out.mp3";
        WriteWav(wav);
        std::string cmd = "lame --quiet -b 128 -m j '" + wav + "' '" + mp3 + "'";
        // If lame fails, `bytes` stays empty and control still runs through the clean-up; the
        // check after it also catches an empty output file.
        if (std::system(cmd.c_str()) == 0) {
            std::ifstream f(mp3, std::ios::binary);
            t.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        // Both files must go first, because rmdir removes only an empty folder.
        std::remove(wav.c_str());
        std::remove(mp3.c_str());
        rmdir(dir);
        if (t.bytes.empty())
            t.error = "lame failed";
        return t;
    }();
    return file;
}

// Takes the samples of one pass, not the total over the iterations. 7,938,000 samples are 180 s of
// audio; ten passes in one second of wall time give x_realtime = 1800.
void Finish(benchmark::State& state, size_t samplesPerChannel)
{
    double audio = double(samplesPerChannel) / kRate;
    state.counters["x_realtime"] = benchmark::Counter(audio * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["seconds_of_audio"] = audio;
}

// Pulls frames and feeds the decoder 4096 bytes whenever it asks for more. Creating and deleting
// the decoder happens inside the timed loop, so both count towards the result.
void BM_Mp3Decoder(benchmark::State& state)
{
    const TestFile& file = File();
    if (file.bytes.empty()) {
        state.SkipWithError(file.error.c_str());
        return;
    }
    size_t samples = 0;
    for (auto _ : state) {
        Mp3Decoder* dec = nullptr;
        Mp3DecoderNew(&dec);
        Mp3InputModule mem;
        Mp3MemoryInputModule(&mem);
        Mp3DecoderRegisterInput(dec, &mem);
        Mp3DecoderOpenInput(dec, nullptr, -1);
        Mp3DecoderStart(dec);
        size_t fed = 0;
        samples = 0;
        for (;;) {
            int32_t st = Mp3DecodeFrame(dec, nullptr);
            if (st == MP3_NEED_MORE) {
                if (fed >= file.bytes.size()) {
                    // With the whole file fed, the end is signalled and the decoder asked once
                    // more: a zero result is a frame that is counted below, and anything else ends
                    // the pass.
                    Mp3MemoryInputEnd(dec->input.instance);
                    if (Mp3DecodeFrame(dec, nullptr) != 0)
                        break;
                } else {
                    size_t n = std::min<size_t>(4096, file.bytes.size() - fed);
                    // `fed` advances by what the decoder accepted, not by what was offered, so a
                    // remainder is offered again next time.
                    fed += static_cast<size_t>(Mp3MemoryInputFeed(dec->input.instance, file.bytes.data() + fed, int32_t(n)));
                    continue;
                }
            } else if (st == MP3_BITSTREAM_ERROR) {
                continue;
            } else if (st != 0) {
                break;
            }
            // Four bytes are one 16-bit sample for each of two channels, so 4608 bytes count as
            // 1152 samples.
            samples += static_cast<size_t>(dec->output.bytes / 4);
            benchmark::DoNotOptimize(dec->output.pcm);
        }
        Mp3DecoderDelete(dec);
    }
    Finish(state, samples);
}
BENCHMARK(BM_Mp3Decoder)->Unit(benchmark::kMillisecond)->UseRealTime();

#if KESTRUNE_HAVE_MPG123
// Hands the library the whole file at once and reads up to 65536 bytes, 16384 stereo samples, per
// call.
void BM_Libmpg123(benchmark::State& state)
{
    const TestFile& file = File();
    if (file.bytes.empty()) {
        state.SkipWithError(file.error.c_str());
        return;
    }
    mpg123_init();
    size_t samples = 0;
    std::vector<unsigned char> out(1 << 16);
    for (auto _ : state) {
        int err = 0;
        mpg123_handle* h = mpg123_new(nullptr, &err);
        // Gapless decoding trims the encoder's padding where the file describes it, so the sample
        // count may differ slightly from the other decoders'.
        mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
        // Clearing the format table and then allowing one entry pins the output to 16-bit stereo,
        // which the division by 4 below relies on.
        mpg123_format_none(h);
        mpg123_format(h, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(h);
        mpg123_feed(h, file.bytes.data(), file.bytes.size());
        samples = 0;
        for (;;) {
            size_t done = 0;
            int r = mpg123_read(h, out.data(), out.size(), &done);
            // Counted before the result is tested, since the call that reports the end of the data
            // may still deliver samples.
            samples += done / 4;
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_delete(h);
    }
    Finish(state, samples);
}
BENCHMARK(BM_Libmpg123)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if KESTRUNE_HAVE_MAD
// Rounds, clips, then drops the extra fraction bits. With 28 fraction bits, 0.5 is 2^27; adding
// 4096 and shifting by 13 gives 16384. Clipping after the rounding keeps 1.0 at 32767 instead of
// wrapping to a negative sample.
inline int16_t MadToPcm(mad_fixed_t v)
{
    v += 1L << (MAD_F_FRACBITS - 16);
    if (v >= MAD_F_ONE)
        v = MAD_F_ONE - 1;
    else if (v < -MAD_F_ONE)
        v = -MAD_F_ONE;
    return static_cast<int16_t>(v >> (MAD_F_FRACBITS + 1 - 16));
}

void BM_Libmad(benchmark::State& state)
{
    const TestFile& file = File();
    if (file.bytes.empty()) {
        state.SkipWithError(file.error.c_str());
        return;
    }
    size_t samples = 0;
    std::vector<unsigned char> padded(file.bytes);
    // libmad reads past the end of a frame and needs these guard bytes to decode the last one.
    padded.resize(padded.size() + MAD_BUFFER_GUARD, 0);
    std::vector<int16_t> pcm(1152 * 2);
    for (auto _ : state) {
        mad_stream stream;
        mad_frame frame;
        mad_synth synth;
        mad_stream_init(&stream);
        mad_frame_init(&frame);
        mad_synth_init(&synth);
        mad_stream_buffer(&stream, padded.data(), padded.size());
        samples = 0;
        for (;;) {
            if (mad_frame_decode(&frame, &stream)) {
                // A recoverable error loses one frame and decoding goes on; running out of buffer
                // is not recoverable, and that is how a normal pass ends.
                if (MAD_RECOVERABLE(stream.error))
                    continue;
                break;
            }
            mad_synth_frame(&synth, &frame);
            for (unsigned i = 0; i < synth.pcm.length; ++i) {
                pcm[2 * i] = MadToPcm(synth.pcm.samples[0][i]);
                // For stereo this index is 1; for mono it is 0, which copies the single channel to
                // both sides.
                pcm[2 * i + 1] = MadToPcm(synth.pcm.samples[synth.pcm.channels - 1][i]);
            }
            benchmark::DoNotOptimize(pcm.data());
            samples += synth.pcm.length;
        }
        mad_synth_finish(&synth);
        mad_frame_finish(&frame);
        mad_stream_finish(&stream);
    }
    Finish(state, samples);
}
BENCHMARK(BM_Libmad)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The console output, followed by the decoder's time as a multiple of the other decoders' times.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            // The function name carries no "/real_time" suffix, so the keys match the plain names
            // looked up in Finalize().
            Times& t = m_times[r.run_name.function_name];
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") {
                    // The median replaces the running mean, and the flag keeps later single runs
                    // from changing it. Times are in the benchmark's own unit, so the ratios need
                    // the same unit for the three decoders.
                    t.real = r.GetAdjustedRealTime();
                    t.cpu = r.GetAdjustedCPUTime();
                    t.median = true;
                }
            } else if (!t.median) {
                // Without repetitions: the mean of the runs seen.
                t.real = (t.real * t.count + r.GetAdjustedRealTime()) / (t.count + 1);
                t.cpu = (t.cpu * t.count + r.GetAdjustedCPUTime()) / (t.count + 1);
                ++t.count;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto own = m_times.find("BM_Mp3Decoder");
        if (own == m_times.end() || own->second.real <= 0.0)
            return;
        for (const char* peer : {"BM_Libmpg123", "BM_Libmad"}) {
            auto other = m_times.find(peer);
            // A peer that was not built, filtered out or skipped has no usable time and gets no
            // line, which also avoids dividing by zero.
            if (other == m_times.end() || other->second.real <= 0.0 || other->second.cpu <= 0.0)
                continue;
            // Below 1 means Mp3Decoder is faster: 450 ms against 900 ms prints 0.500.
            std::printf("ratio BM_Mp3Decoder / %s (%s): real time %.3f, cpu time %.3f\n", peer,
                        own->second.median && other->second.median ? "medians" : "means",
                        own->second.real / other->second.real, own->second.cpu / other->second.cpu);
        }
        std::fflush(stdout);
    }

private:
    struct Times {
        double real = 0.0;
        double cpu = 0.0;
        int count = 0;
        bool median = false;
    };
    std::map<std::string, Times> m_times;
};

} // namespace

// Written out instead of BENCHMARK_MAIN so that the ratio reporter can be passed in.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
