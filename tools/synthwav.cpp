// kestrune_synthwav: writes the demo's sounds and music, synthesised from scratch, as PCM wave
// files.
//
//   kestrune_synthwav <program folder>
//   kestrune_synthwav --music <piece> <file.wav> [--mono-half-rate]
//
// The first form writes sound/communication/{static_noise_04,comm_start,comm out,radioswitch}.wav,
// sound/interface/{beep,click}.wav, the weapon, shield, engine, impact, explosion and jump
// sounds of sound/effects/ (mono: they are placed in 3D), the wormhole travel sound, the
// characters' voiced lines sound/dialogs/<text key>.wav and the battle computer's spoken
// reports sound/speech/<name>.wav below the folder. Most are 16-bit at 44.1 kHz; the small
// ones that need no more are stored as the mixer takes them best: the radio's chirps, switch
// and static as 8-bit mono at the rate its narrow band needs, the interface's click as 8-bit
// stereo, its beep as 16-bit stereo at 22.05 kHz, the wormhole's noise rush as 8-bit stereo at
// 22.05 kHz.
// The second renders one piece of the score (tools/SynthScore.cpp: menu, starmap, battle,
// city) as a stereo wave file at 44.1 kHz, one loop long; with --mono-half-rate as a mono
// one at 22.05 kHz (still one seamless loop). The build encodes it to MP3.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/ReplacedFile.h"
#include "tools/SynthScore.h"

namespace {

constexpr int Rate = 44100;
constexpr double Pi = 3.14159265358979323846;

// Deterministic noise: the same files on every build.
struct Noise {
    uint32_t state = 0x12345678u;
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        return double(int32_t(state)) / 2147483648.0;
    }
};

struct Sound {
    int channels = 1;
    int rate = Rate;  // samples per second as stored
    int bits = 16;    // 16, or 8 for unsigned 8-bit samples
    std::vector<double> samples; // interleaved, -1..1, at Rate until Stored() reduces them

    size_t Frames() const { return samples.size() / size_t(channels); }
};

bool Put16(FILE* f, uint16_t v) { return std::fputc(v & 0xFF, f) != EOF && std::fputc(v >> 8, f) != EOF; }
bool Put32(FILE* f, uint32_t v) { return Put16(f, uint16_t(v & 0xFFFF)) && Put16(f, uint16_t(v >> 16)); }

bool WriteWav(const std::filesystem::path& path, const Sound& s)
{
    if (!path.parent_path().empty()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    ReplacedFile file(path.string());
    FILE* f = std::fopen(file.Path().c_str(), "wb");
    if (!f)
        return false;
    const uint32_t bytes = uint32_t(s.bits / 8);
    uint32_t data = uint32_t(s.samples.size() * bytes);
    uint16_t align = uint16_t(s.channels * bytes);
    bool ok = std::fwrite("RIFF", 1, 4, f) == 4 && Put32(f, 36 + data + (data & 1)) &&
              std::fwrite("WAVEfmt ", 1, 8, f) == 8 && Put32(f, 16) && Put16(f, 1) &&
              Put16(f, uint16_t(s.channels)) && Put32(f, uint32_t(s.rate)) && Put32(f, uint32_t(s.rate) * align) &&
              Put16(f, align) && Put16(f, uint16_t(s.bits)) && std::fwrite("data", 1, 4, f) == 4 && Put32(f, data);
    // 8-bit samples get a triangular dither of one step, so that quiet passages turn into a
    // faint even hiss instead of a gritty distortion; deterministic, like everything here.
    uint32_t dither = 0x2468ACE1u;
    auto uniform = [&dither] {
        dither = dither * 1664525u + 1013904223u;
        return double(dither >> 8) / 16777216.0;
    };
    for (size_t i = 0; ok && i < s.samples.size(); ++i) {
        const double x = std::fmax(-1.0, std::fmin(1.0, s.samples[i]));
        if (s.bits == 8) {
            const double v = std::round(x * 127.0 + uniform() - uniform());
            ok = std::fputc(int(std::fmax(0.0, std::fmin(255.0, v + 128.0))), f) != EOF;
        } else {
            ok = Put16(f, uint16_t(int16_t(std::round(x * 32767.0))));
        }
    }
    if (ok && (data & 1)) // chunks are padded to an even size
        ok = std::fputc(0, f) != EOF;
    std::string error;
    return std::fclose(f) == 0 && ok && file.Commit(error);
}

Sound Mono(double seconds)
{
    Sound s;
    s.samples.assign(size_t(seconds * Rate), 0.0);
    return s;
}

// Interleaved samples at Rate reduced to Rate / factor: a windowed-sinc low-pass below the new
// band's edge, then every factor-th frame. A looping sound is filtered around its loop, so
// that it still loops without a seam; any other has silence before and after it.
std::vector<double> Decimate(const std::vector<double>& in, int channels, int factor, bool looping)
{
    const size_t frames = in.size() / size_t(channels);
    if (factor <= 1 || frames == 0)
        return in;
    constexpr int Half = 48;
    const double cutoff = 0.45 / factor; // of the old rate
    double taps[2 * Half + 1], sum = 0.0;
    for (int k = -Half; k <= Half; ++k) {
        const double x = 2 * Pi * cutoff * k;
        const double sinc = k == 0 ? 1.0 : std::sin(x) / x;
        const double window = 0.42 + 0.5 * std::cos(Pi * k / (Half + 1)) + 0.08 * std::cos(2 * Pi * k / (Half + 1));
        taps[k + Half] = sinc * window;
        sum += taps[k + Half];
    }
    const size_t outFrames = (frames + size_t(factor) - 1) / size_t(factor);
    std::vector<double> out(outFrames * size_t(channels), 0.0);
    for (size_t o = 0; o < outFrames; ++o) {
        const long centre = long(o) * factor;
        for (int c = 0; c < channels; ++c) {
            double v = 0.0;
            for (int k = -Half; k <= Half; ++k) {
                long at = centre + k;
                if (looping)
                    at = ((at % long(frames)) + long(frames)) % long(frames);
                else if (at < 0 || at >= long(frames))
                    continue;
                v += taps[k + Half] * in[size_t(at) * size_t(channels) + size_t(c)];
            }
            out[o * size_t(channels) + size_t(c)] = v / sum;
        }
    }
    return out;
}

// The sound as it is stored: at `rate` (Rate divided by a whole number) with `bits` bits.
Sound Stored(Sound s, int rate, int bits, bool looping = false)
{
    s.samples = Decimate(s.samples, s.channels, Rate / rate, looping);
    s.rate = rate;
    s.bits = bits;
    return s;
}

// A one-pole low-pass and high-pass pair: a crude band-pass for radio colour.
struct Band {
    double lp = 0, hpIn = 0, hpOut = 0, a, b;
    Band(double low, double high) : a(1.0 - std::exp(-2 * Pi * high / Rate)), b(std::exp(-2 * Pi * low / Rate)) {}
    double operator()(double x)
    {
        lp += a * (x - lp);
        hpOut = b * (hpOut + lp - hpIn);
        hpIn = lp;
        return hpOut;
    }
};

// Radio static: band-limited hiss with a slow flutter and sparse crackles. Loops cleanly
// (noise has no phase to match), so the radio can hold it as long as a message lasts.
Sound StaticNoise()
{
    Sound s = Mono(2.0);
    Noise n;
    Band band(300, 3400);
    for (size_t i = 0; i < s.samples.size(); ++i) {
        double t = double(i) / Rate;
        double flutter = 0.75 + 0.25 * std::sin(2 * Pi * 3.0 * t) * std::sin(2 * Pi * 0.5 * t);
        double v = band(n.Next()) * 1.6 * flutter;
        if (n.Next() > 0.9993)
            v += n.Next() * 0.6; // a crackle
        s.samples[i] = v * 0.5;
    }
    return s;
}

// Adds a tone from `start` for `length` seconds with short fades, at `amp`.
void Tone(Sound& s, double start, double length, double hz, double amp)
{
    size_t a = size_t(start * Rate), n = size_t(length * Rate), fade = size_t(0.004 * Rate);
    for (size_t i = 0; i < n && a + i < s.samples.size(); ++i) {
        double env = std::fmin(1.0, std::fmin(double(i) / fade, double(n - i) / fade));
        s.samples[a + i] += amp * env * std::sin(2 * Pi * hz * double(i) / Rate);
    }
}

void Hiss(Sound& s, double start, double length, double amp, uint32_t seed)
{
    Noise n;
    n.state = seed;
    Band band(500, 4000);
    size_t a = size_t(start * Rate), len = size_t(length * Rate);
    for (size_t i = 0; i < len && a + i < s.samples.size(); ++i) {
        double env = 1.0 - double(i) / double(len);
        s.samples[a + i] += band(n.Next()) * amp * env * env;
    }
}

// The channel opens: a rising two-tone chirp over a burst of static.
Sound CommStart()
{
    Sound s = Mono(0.26);
    Hiss(s, 0.0, 0.08, 0.9, 7);
    Tone(s, 0.05, 0.07, 1250, 0.35);
    Tone(s, 0.13, 0.09, 1870, 0.35);
    return s;
}

// The channel closes: a falling chirp and the squelch tail.
Sound CommOut()
{
    Sound s = Mono(0.34);
    Tone(s, 0.0, 0.08, 1870, 0.32);
    Tone(s, 0.08, 0.1, 1250, 0.32);
    Hiss(s, 0.17, 0.17, 0.6, 11);
    return s;
}

// The radio's switch: a sharp click with a short ring.
Sound RadioSwitch()
{
    Sound s = Mono(0.05);
    for (size_t i = 0; i < s.samples.size(); ++i) {
        double t = double(i) / Rate;
        s.samples[i] = 0.8 * std::exp(-t * 320.0) * std::sin(2 * Pi * 2300 * t) + (i < 12 ? 0.15 : 0.0);
    }
    return s;
}

// Two mono sounds of one length as the left and right channel of a stereo one.
Sound Stereo(const Sound& left, const Sound& right)
{
    Sound s;
    s.channels = 2;
    s.samples.resize(left.samples.size() * 2);
    for (size_t i = 0; i < left.samples.size(); ++i) {
        s.samples[2 * i] = left.samples[i];
        s.samples[2 * i + 1] = i < right.samples.size() ? right.samples[i] : 0.0;
    }
    return s;
}

// The console's beep: two voices a quarter percent apart, one on each side, so that the tone
// has a little width and a slow shimmer.
Sound Beep()
{
    Sound l = Mono(0.18), r = Mono(0.18);
    Tone(l, 0.0, 0.18, 880, 0.3);
    Tone(l, 0.0, 0.18, 1760, 0.08);
    Tone(r, 0.0, 0.18, 882.2, 0.3);
    Tone(r, 0.0, 0.18, 1764.4, 0.08);
    return Stereo(l, r);
}

// A button's click, heard a little to the left as from a panel beside the player: the right
// channel a quarter of a millisecond later and softer.
Sound Click()
{
    Sound l = Mono(0.03), r = Mono(0.03);
    const size_t lag = size_t(0.00025 * Rate);
    for (size_t i = 0; i < l.samples.size(); ++i) {
        double t = double(i) / Rate;
        l.samples[i] = 0.7 * std::exp(-t * 600.0) * std::sin(2 * Pi * 1500 * t);
        if (i >= lag)
            r.samples[i] = 0.85 * l.samples[i - lag];
    }
    return Stereo(l, r);
}

// ---- Effect sounds: mono, since the sound manager places them in 3D -----------------------

// A sine whose frequency glides exponentially from `from` to `to` over the sound, with an
// exponential decay of `decay` per second.
void Sweep(Sound& s, double start, double length, double from, double to, double amp, double decay)
{
    size_t a = size_t(start * Rate), n = size_t(length * Rate), fade = size_t(0.003 * Rate);
    double phase = 0.0;
    for (size_t i = 0; i < n && a + i < s.samples.size(); ++i) {
        double t = double(i) / Rate;
        double hz = from * std::pow(to / from, t / length);
        phase += 2 * Pi * hz / Rate;
        double env = std::fmin(1.0, double(i) / fade) * std::exp(-t * decay) * std::fmin(1.0, double(n - i) / fade);
        s.samples[a + i] += amp * env * std::sin(phase);
    }
}

// Low-passed noise with an exponential decay: rumble, thuds, blasts.
void Rumble(Sound& s, double start, double length, double cutoff, double amp, double decay, uint32_t seed)
{
    Noise n;
    n.state = seed;
    double a = 1.0 - std::exp(-2 * Pi * cutoff / Rate), lp1 = 0, lp2 = 0;
    size_t at = size_t(start * Rate), len = size_t(length * Rate);
    for (size_t i = 0; i < len && at + i < s.samples.size(); ++i) {
        double t = double(i) / Rate;
        lp1 += a * (n.Next() - lp1);
        lp2 += a * (lp1 - lp2);
        double env = std::fmin(1.0, t / 0.004) * std::exp(-t * decay) * std::fmin(1.0, double(len - i) / 200.0);
        s.samples[at + i] += lp2 * amp * env;
    }
}

// A beam weapon: a bright falling zap.
Sound Laser()
{
    Sound s = Mono(0.35);
    Sweep(s, 0.0, 0.35, 2600, 480, 0.45, 9.0);
    Sweep(s, 0.0, 0.35, 3900, 700, 0.15, 12.0);
    Hiss(s, 0.0, 0.05, 0.25, 3);
    return s;
}

// A plasma bolt leaving its cannon: a heavy low whump.
Sound Plasma()
{
    Sound s = Mono(0.5);
    Sweep(s, 0.0, 0.5, 320, 70, 0.6, 6.0);
    Rumble(s, 0.0, 0.45, 900, 1.7, 8.0, 21);
    return s;
}

// A spike driver: a metallic clank of inharmonic partials.
Sound Spike()
{
    Sound s = Mono(0.3);
    const double partials[4][2] = {{820, 0.3}, {1393, 0.22}, {2210, 0.16}, {3170, 0.1}};
    for (const auto& p : partials)
        Sweep(s, 0.0, 0.3, p[0], p[0] * 0.97, p[1], 14.0);
    Hiss(s, 0.0, 0.02, 0.5, 5);
    return s;
}

// The ion lash: a buzzing, crackling discharge.
Sound IonLash()
{
    Sound s = Mono(0.8);
    Noise n;
    n.state = 99;
    double phase = 0.0;
    for (size_t i = 0; i < s.samples.size(); ++i) {
        double t = double(i) / Rate;
        phase += 110.0 * (1.0 + 0.05 * std::sin(2 * Pi * 7.0 * t)) / Rate;
        double saw = 2.0 * (phase - std::floor(phase)) - 1.0;
        double env = std::fmin(1.0, t / 0.02) * std::fmin(1.0, (0.8 - t) / 0.15);
        double crackle = n.Next() > 0.995 ? n.Next() * 0.8 : 0.0;
        s.samples[i] = env * (0.3 * saw * (0.7 + 0.3 * std::sin(2 * Pi * 31.0 * t)) + crackle);
    }
    return s;
}

// A shield rising: a shimmering upward glide.
Sound ShieldUp()
{
    Sound s = Mono(0.9);
    Sweep(s, 0.0, 0.9, 300, 1250, 0.3, 1.5);
    Sweep(s, 0.0, 0.9, 306, 1270, 0.25, 1.5);
    return s;
}

// A shield failing: a falling glide that breaks up into static.
Sound ShieldDown()
{
    Sound s = Mono(0.9);
    Sweep(s, 0.0, 0.9, 1250, 180, 0.35, 2.0);
    Sweep(s, 0.0, 0.9, 1240, 176, 0.25, 2.0);
    Hiss(s, 0.3, 0.6, 0.4, 17);
    return s;
}

// An engine's drone, two seconds that loop without a seam: every partial and the swell
// complete whole cycles.
Sound EngineHum()
{
    Sound s = Mono(2.0);
    const double partials[3][2] = {{55.0, 0.35}, {110.0, 0.2}, {165.5, 0.08}};
    for (size_t i = 0; i < s.samples.size(); ++i) {
        double t = double(i) / Rate;
        double v = 0.0;
        for (const auto& p : partials)
            v += p[1] * std::sin(2 * Pi * p[0] * t);
        s.samples[i] = v * (0.8 + 0.2 * std::sin(2 * Pi * 2.0 * t));
    }
    return s;
}

// A hit on a hull: a thud with a short scrape.
Sound HullHit()
{
    Sound s = Mono(0.6);
    Sweep(s, 0.0, 0.6, 140, 55, 0.5, 9.0);
    Rumble(s, 0.0, 0.6, 1800, 2.0, 10.0, 31);
    return s;
}

// Two explosions: a roaring blast with a long low tail, and a sharper one that crackles.
Sound ExplosionA()
{
    Sound s = Mono(2.0);
    Rumble(s, 0.0, 2.0, 600, 2.2, 2.2, 41);
    Sweep(s, 0.0, 1.5, 90, 30, 0.4, 2.5);
    return s;
}

Sound ExplosionB()
{
    Sound s = Mono(2.4);
    Rumble(s, 0.0, 2.4, 1100, 2.0, 2.8, 53);
    Sweep(s, 0.0, 1.2, 120, 35, 0.45, 3.0);
    Noise n;
    n.state = 61;
    for (size_t i = 0; i < s.samples.size(); ++i)
        if (n.Next() > 0.9985)
            s.samples[i] += n.Next() * 0.6 * std::exp(-double(i) / Rate * 1.5);
    return s;
}

// A jump drive charging: a rising whine that swells and trembles faster.
Sound JumpCharge()
{
    Sound s = Mono(2.0);
    double phase = 0.0;
    for (size_t i = 0; i < s.samples.size(); ++i) {
        double t = double(i) / Rate;
        double hz = 100.0 * std::pow(9.0, t / 2.0);
        phase += 2 * Pi * hz / Rate;
        double tremolo = 0.6 + 0.4 * std::sin(2 * Pi * (4.0 + 10.0 * t) * t);
        double env = std::fmin(1.0, t / 0.3) * std::fmin(1.0, (2.0 - t) / 0.05);
        s.samples[i] = 0.4 * env * tremolo * (std::sin(phase) + 0.3 * std::sin(2 * phase));
    }
    Hiss(s, 1.2, 0.8, 0.2, 71);
    return s;
}

// The wormhole travel: five seconds of stereo rush, a low drone that climbs and two noise
// bands sweeping through the field in opposite directions, swelling towards the end.
Sound WormholeTravel()
{
    Sound s;
    s.channels = 2;
    const double seconds = 5.0;
    const size_t frames = size_t(seconds * Rate);
    s.samples.assign(frames * 2, 0.0);
    Noise noise;
    noise.state = 0x5EEDF00Du;
    double phase = 0.0, lowL = 0.0, lowR = 0.0, bandL = 0.0, bandR = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / Rate;
        const double hz = 45.0 * std::pow(2.5, t / seconds);
        phase += 2 * Pi * hz / Rate;
        const double env = std::fmin(1.0, t / 0.4) * std::fmin(1.0, (seconds - t) / 0.3) * (0.6 + 0.4 * t / seconds);
        // One-pole filters of white noise at a cut-off that sweeps up and down.
        const double sweep = 0.02 + 0.08 * (0.5 + 0.5 * std::sin(2 * Pi * 0.7 * t));
        lowL += sweep * (noise.Next() - lowL);
        lowR += (0.12 - sweep) * (noise.Next() - lowR);
        bandL += 0.3 * (lowL - bandL);
        bandR += 0.3 * (lowR - bandR);
        const double pan = 0.5 + 0.5 * std::sin(2 * Pi * 0.35 * t);
        const double drone = 0.35 * (std::sin(phase) + 0.4 * std::sin(2.01 * phase));
        s.samples[2 * i] = env * (drone + 1.6 * (lowL - bandL) * pan);
        s.samples[2 * i + 1] = env * (drone + 1.6 * (lowR - bandR) * (1.0 - pan));
    }
    return s;
}

// ---- Voices: the characters' radio lines --------------------------------------------------

// A two-pole resonator: one formant of the vocal tract.
struct Resonator {
    double b1, b2, gain, y1 = 0, y2 = 0;
    Resonator(double hz, double bandwidth)
    {
        const double r = std::exp(-Pi * bandwidth / Rate);
        b1 = 2 * r * std::cos(2 * Pi * hz / Rate);
        b2 = -r * r;
        gain = 1 - r;
    }
    double operator()(double x)
    {
        const double y = gain * x + b1 * y1 + b2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A line spoken over the radio in no language at all: words of one to four syllables, each a
// short hiss of a consonant now and then and a voiced vowel (a pulse train at the speaker's
// pitch through two formants), the pitch falling gently over the line; then the radio's
// narrow band.
Sound Voice(double pitch, double seconds, uint32_t seed)
{
    static const double kVowels[7][2] = {{730, 1090}, {270, 2290}, {530, 1840}, {570, 840},
                                         {440, 1020}, {300, 870},  {660, 1720}};
    Sound s = Mono(seconds + 0.15);
    Noise n;
    n.state = seed;
    auto uniform = [&n] { return 0.5 + 0.5 * n.Next(); };
    double t = 0.05, phase = 0.0;
    while (t < seconds - 0.2) {
        const int syllables = 1 + int(uniform() * 3.99);
        for (int k = 0; k < syllables && t < seconds - 0.2; ++k) {
            if (uniform() < 0.7) {
                const double burst = 0.025 + 0.03 * uniform();
                Band band(1800, 5200);
                const size_t a = size_t(t * Rate), len = size_t(burst * Rate);
                for (size_t i = 0; i < len && a + i < s.samples.size(); ++i)
                    s.samples[a + i] += band(n.Next()) * 0.9 * std::sin(Pi * double(i) / double(len));
                t += burst;
            }
            const double* f = kVowels[size_t(uniform() * 6.99)];
            const double length = 0.09 + 0.09 * uniform();
            const double lift = 1.0 + 0.12 * n.Next();
            Resonator f1(f[0], 90), f2(f[1], 120);
            const size_t a = size_t(t * Rate), len = size_t(length * Rate);
            for (size_t i = 0; i < len && a + i < s.samples.size(); ++i) {
                const double at = t + double(i) / Rate;
                const double hz = pitch * lift * (1.0 - 0.12 * at / seconds) * (1.0 + 0.03 * std::sin(2 * Pi * 5.0 * at));
                phase += hz / Rate;
                phase -= std::floor(phase);
                const double source = 1.0 - 2.0 * phase; // the glottal pulses, as a falling saw
                const double env = std::fmin(1.0, std::fmin(double(i) / (0.015 * Rate), double(len - i) / (0.03 * Rate)));
                s.samples[a + i] += (f1(source) * 1.0 + f2(source) * 0.6) * env;
            }
            t += length;
        }
        t += 0.05 + 0.1 * uniform(); // between words
    }
    Band radio(300, 3400);
    double peak = 1e-9;
    for (double& v : s.samples) {
        v = radio(v);
        peak = std::fmax(peak, std::fabs(v));
    }
    for (double& v : s.samples)
        v *= 0.7 / peak;
    return s;
}

// The voiced lines: the text key (the file's name), the speaker's pitch and the length.
struct VoiceLine {
    const char* key;
    double pitch;
    double seconds;
};
constexpr double kCorin = 104, kSabine = 205, kIdris = 132, kWingLeader = 118, kGuildMaster = 150, kOriel = 188,
                 kKeepCaptain = 172;
// Every line here is also listed among the synthesised sounds in data/CMakeLists.txt: a build
// that copies another build's data (the sanitizer build) copies only the files listed there.
const VoiceLine kVoiceLines[] = {
    {"DLG_Ashmere_Hail", kCorin, 6.4},     {"DLG_Ashmere_Breach", kIdris, 4.1},
    {"DLG_Ashmere_Pattern", kSabine, 4.4}, {"DLG_Ashmere_Defiance", kCorin, 4.7},
    {"DLG_Ashmere_Stall", kCorin, 4.2},    {"DLG_Sill_Relay", kSabine, 4.5}, {"MSG_Sill_Stripped", kSabine, 5.4},
    {"DLG_Sill_Calls", kCorin, 4.5},       {"DLG_Sill_Salvage", kIdris, 5.9},
    {"DLG_Sill_Scattered", kCorin, 3.8},   {"BR_Sill_Opening", kCorin, 6.6},
    {"BR_Sill_Relay", kSabine, 6.0},       {"BR_Sill_Pack", kCorin, 7.2},
    {"BR_Ashmere_Opening", kCorin, 5.3},   {"BR_Ashmere_Claw", kSabine, 5.3},
    {"BR_Ashmere_Flagship", kIdris, 4.8},  {"DLG_BattleAlert", kCorin, 5.0},
    {"DLG_ShieldsFailing", kIdris, 5.6},   {"DLG_EnemyDestroyed", kCorin, 2.4},
    {"DLG_DrosskAnalysis", kSabine, 5.8},  {"MSG_Ashmere_Wing", kWingLeader, 5.0},
    {"MSG_Ashmere_BreakOff", kWingLeader, 4.6}, {"MSG_Ashmere_NoWatch", kWingLeader, 5.2},
    {"MSG_Ashmere_Reserve", kWingLeader, 5.0}, {"MSG_Sill_Darts", kCorin, 3.4},
    {"MSG_Sill_ReaverSeen", kSabine, 4.2}, {"MSG_Ashmere_WatchLoss", kWingLeader, 3.6},
    // The Glimmer Toll: the captain, and the guild barge's master on the radio.
    {"DLG_Glimmer_OddsGood", kCorin, 4.6},   {"DLG_Glimmer_OddsPoor", kCorin, 4.2},
    {"DLG_Glimmer_Thanks", kCorin, 4.0},     {"DLG_Glimmer_Plunder", kCorin, 4.0},
    {"DLG_Glimmer_Failed", kCorin, 3.2},     {"MSG_Glimmer_Caravan", kGuildMaster, 6.8},
    {"MSG_Glimmer_Betrayed", kCorin, 3.8},   {"BR_Glimmer_Caravan", kSabine, 6.4},
    {"BR_Glimmer_Fangs", kCorin, 6.6},
    // The Kiln Chorus: the captain and the cartographer Oriel Vance.
    {"DLG_Kiln_OddsGood", kCorin, 3.8},      {"DLG_Kiln_OddsPoor", kCorin, 3.4},
    {"DLG_Kiln_SongRises", kOriel, 6.0},     {"DLG_Kiln_Recorded", kOriel, 4.2},
    {"DLG_Kiln_Aboard", kCorin, 3.6},        {"DLG_Kiln_Lost", kCorin, 4.0},
    {"MSG_Kiln_Listen", kOriel, 5.4},        {"MSG_Kiln_Silenced", kCorin, 3.8},
    {"BR_Kiln_Song", kSabine, 9.4},          {"BR_Kiln_Quillon", kCorin, 5.0},
    {"MSG_Glimmer_Watch", kGuildMaster, 5.0}, {"MSG_Kiln_Withdraw", kCorin, 4.2},
    {"DLG_DrosskThroughGate", kCorin, 3.8},
    // The Tallow Keep: the captain, the engineer, the scientist, and the carrier's captain.
    {"DLG_Keep_Pods", kCorin, 3.4},          {"DLG_Keep_Saved", kCorin, 4.0},
    {"DLG_Keep_Taken", kCorin, 4.2},         {"DLG_Keep_Abandon", kKeepCaptain, 6.0},
    {"MSG_Keep_Mayday", kKeepCaptain, 6.4},  {"MSG_Keep_Boarded", kKeepCaptain, 4.8},
    {"MSG_Keep_Party", kKeepCaptain, 3.2},   {"MSG_Keep_Abandoned", kKeepCaptain, 3.8},
    {"MSG_Keep_Wasps", kKeepCaptain, 3.6},   {"MSG_Keep_Home", kKeepCaptain, 3.8},
    {"MSG_Keep_Adrift", kKeepCaptain, 6.2},  {"BR_Keep_Opening", kCorin, 6.4},
    {"BR_Keep_Marines", kIdris, 9.2},
    {"BR_Keep_Carrier", kSabine, 4.6},
    // The Tirn Shadow: the captain, the scientist and the engineer.
    {"BR_Tirn_Opening", kCorin, 6.2},        {"BR_Tirn_Sensors", kSabine, 8.4},
    {"DLG_Tirn_Contact", kCorin, 3.8},       {"DLG_Tirn_Gnats", kIdris, 3.6},
    {"DLG_Tirn_Beaten", kCorin, 3.6},        {"MSG_Tirn_Scanned", kSabine, 3.8},
    {"MSG_Tirn_Darts", kCorin, 3.0},         {"MSG_Tirn_Beaten", kCorin, 3.4},
    {"MSG_Tirn_GiveUp", kCorin, 3.8},        {"MSG_Tirn_Barge", kCorin, 4.2},
    {"MSG_Tirn_Unmasked", kSabine, 4.4},
    // ... and Halvar's traffic control on the radio.
    {"MSG_Tirn_Hauler", kCorin, 7.4},        {"MSG_Tirn_Cutter", kWingLeader, 6.2},
    {"MSG_Tirn_WispSplits", kSabine, 5.6},   {"MSG_Tirn_WispWhole", kSabine, 4.2},
};

// The battle computer's spoken reports, sound/speech/<name>.wav: a two-note chime (rising
// for the urgent ones, falling for news), then the report in the computer's level voice, its
// length following the name's.
struct SpeechLine {
    const char* name;
    bool urgent;
};
const SpeechLine kSpeechLines[] = {
    {"bomberdestroyed", false},     {"ebomberdestroyed", false},      {"transportdocked", false},
    {"transportdestroyed", true},   {"fight", true},                  {"cantdockshieldup", false},
    {"cantdockshieldup2", false},   {"incomingbombers", true},        {"missilewarning", true},
    {"crewlow", true},              {"crewverylow", true},            {"supportlow", true},
    {"evacuated", true},            {"enemyevacuated", false},        {"alltransportsdocked", false},
    {"alltransportsdestroyed", true}, {"radiation", true},            {"radiationleft", false},
    {"Hradiation", true},           {"Hradiationleft", false},        {"hulllow", true},
    {"hullverylow", true},          {"shieldcollapsed", true},        {"enemyshieldcollapsed", false},
    {"shielddisabled", true},       {"allshieldsdisabled", true},     {"weapondestroyed", true},
    {"allweaponsdestroyed", true},  {"enginelost", true},             {"allengineslost", true},
    {"enemyallengineslost", false}, {"bsquadrondestroyed", true},     {"ebsquadrondestroyed", false},
    {"enemyaa", true},              {"enemyaa2", true},               {"enemyaa_transport", true},
    {"enemyaa_transport2", true},   {"positionreached", false},       {"objectdetected", false},
    {"enemyundetected", false},     {"shipundetected", false},        {"enemyidentified", true},
    {"shipidentified", false},      {"targetlost", false},            {"targetdestroyed", false},
    {"NoWeapons", true},            {"ammodepleting", true},          {"ammodepleting2", true},
    {"targetscanned", false},       {"nomoresquad", true},            {"Task_13", true},
    {"Task_05", true},              {"Task_19", true},                {"Task_51", true},
    {"Task_21", false},             {"Task_41", false},               {"task_completed", false},
    {"task_completed2", false},     {"task_completed3", false},       {"TaskFailed", true},
    {"TaskFailed2", true},          {"TaskFailed3", true},            {"Task_26", true},
    {"Task_27", true},
};

Sound Speech(const SpeechLine& line, uint32_t seed)
{
    const double words = 0.9 + 0.045 * double(std::string(line.name).size());
    Sound voice = Voice(150.0, words, seed);
    Sound s = Mono(0.3 + words + 0.15);
    const double first = line.urgent ? 660.0 : 990.0, second = line.urgent ? 990.0 : 660.0;
    Tone(s, 0.0, 0.11, first, 0.35);
    Tone(s, 0.12, 0.14, second, 0.35);
    for (size_t i = 0; i < voice.samples.size() && i + size_t(0.3 * Rate) < s.samples.size(); ++i)
        s.samples[i + size_t(0.3 * Rate)] += voice.samples[i];
    return s;
}

// One piece of the score as a stereo wave file at 44.1 kHz, or as a mono one at 22.05 kHz (the
// build encodes it to MP3).
int WriteMusic(const std::string& name, const std::filesystem::path& path, bool monoHalfRate)
{
    score::Piece piece;
    if (!score::Render(name, piece)) {
        std::fprintf(stderr, "kestrune_synthwav: no piece of music is called %s\n", name.c_str());
        return 2;
    }
    Sound s;
    s.channels = 2;
    s.samples.assign(piece.samples.begin(), piece.samples.end());
    if (monoHalfRate) {
        s = Stored(std::move(s), Rate / 2, 16, true);
        std::vector<double> mono(s.samples.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = 0.5 * (s.samples[2 * i] + s.samples[2 * i + 1]);
        s.samples = std::move(mono);
        s.channels = 1;
    }
    if (!WriteWav(path, s)) {
        std::fprintf(stderr, "kestrune_synthwav: cannot write %s\n", path.string().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 4 || (argc == 5 && std::string(argv[4]) == "--mono-half-rate")) && std::string(argv[1]) == "--music")
        return WriteMusic(argv[2], argv[3], argc == 5);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrune_synthwav <program folder>\n"
                             "       kestrune_synthwav --music <piece> <file.wav> [--mono-half-rate]\n");
        return 2;
    }
    std::filesystem::path root = argv[1];
    struct Out {
        const char* path;
        Sound (*make)();
    } outs[] = {
        // The radio's band ends at 3.4 kHz: its static needs no more than 11 kHz of samples;
        // the chirps and the switch ring higher and keep 22 kHz. Eight bits suit them all.
        {"sound/communication/static_noise_04.wav", [] { return Stored(StaticNoise(), Rate / 4, 8, true); }},
        {"sound/communication/comm_start.wav", [] { return Stored(CommStart(), Rate / 2, 8); }},
        {"sound/communication/comm out.wav", [] { return Stored(CommOut(), Rate / 2, 8); }},
        {"sound/communication/radioswitch.wav", [] { return Stored(RadioSwitch(), Rate / 2, 8); }},
        // The console's beep: a pure tone would show the hiss of 8 bits, so it keeps 16, at
        // 22 kHz. The buttons' click: 8-bit, at the full rate to keep its sharp edge. Both are
        // stereo (they are not placed in 3D).
        {"sound/interface/beep.wav", [] { return Stored(Beep(), Rate / 2, 16); }},
        {"sound/interface/click.wav", [] { return Stored(Click(), Rate, 8); }},
        {"sound/effects/laser.wav", Laser},
        {"sound/effects/plasma.wav", Plasma},
        {"sound/effects/spike.wav", Spike},
        {"sound/effects/ionlash.wav", IonLash},
        {"sound/effects/shield_up.wav", ShieldUp},
        {"sound/effects/shield_down.wav", ShieldDown},
        {"sound/effects/engine_hum.wav", EngineHum},
        {"sound/effects/hull_hit.wav", HullHit},
        {"sound/effects/explosion_a.wav", ExplosionA},
        {"sound/effects/explosion_b.wav", ExplosionB},
        {"sound/effects/jump_charge.wav", JumpCharge},
        // A rush of filtered noise: eight bits and 22 kHz lose nothing of it, at a quarter of
        // the size.
        {"sound/wormhole_travell_01_surround.wav", [] { return Stored(WormholeTravel(), Rate / 2, 8); }},
        // The silent message that the dialog and pause screens play to cut the radio short.
        {"sound/dialogs/NA.wav", [] { return Mono(0.1); }},
    };
    for (const Out& o : outs) {
        if (!WriteWav(root / o.path, o.make())) {
            std::fprintf(stderr, "kestrune_synthwav: cannot write %s\n", (root / o.path).string().c_str());
            return 1;
        }
    }
    uint32_t seed = 0x5EED0001u;
    for (const VoiceLine& line : kVoiceLines) {
        const std::filesystem::path path = root / "sound" / "dialogs" / (std::string(line.key) + ".wav");
        if (!WriteWav(path, Voice(line.pitch, line.seconds, seed++))) {
            std::fprintf(stderr, "kestrune_synthwav: cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    seed = 0x5EED1001u;
    for (const SpeechLine& line : kSpeechLines) {
        const std::filesystem::path path = root / "sound" / "speech" / (std::string(line.name) + ".wav");
        if (!WriteWav(path, Speech(line, seed++))) {
            std::fprintf(stderr, "kestrune_synthwav: cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}
