#include "tools/SynthScore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>

namespace score {
namespace {

constexpr double Pi = 3.14159265358979323846;

// Deterministic noise: the same music on every build.
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    float Next() // -1..1
    {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state)) / 2147483648.0f;
    }
    float Unit() { return 0.5f + 0.5f * Next(); }
};

double Hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// ---- Wavetables ----------------------------------------------------------------------------
// One cycle of 4096 points (plus a guard point), built from harmonics; read with linear
// interpolation through a 32-bit phase.
constexpr int TableBits = 12;
constexpr int TableSize = 1 << TableBits;
using Table = std::array<float, TableSize + 1>;

Table MakeTable(const std::function<double(int)>& amplitude, int harmonics)
{
    Table t{};
    double peak = 1e-9;
    std::vector<double> v(TableSize);
    for (int i = 0; i < TableSize; ++i) {
        double x = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            x += amplitude(h) * std::sin(2 * Pi * h * i / TableSize);
        v[size_t(i)] = x;
        peak = std::max(peak, std::fabs(x));
    }
    for (int i = 0; i < TableSize; ++i)
        t[size_t(i)] = float(v[size_t(i)] / peak);
    t[TableSize] = t[0];
    return t;
}

struct Tables {
    Table sine = MakeTable([](int h) { return h == 1 ? 1.0 : 0.0; }, 1);
    // Soft, round: the pads and the flute.
    Table warm = MakeTable([](int h) { return std::pow(double(h), -1.8); }, 10);
    // Bright and buzzing: brass and the battle's lead.
    Table saw = MakeTable([](int h) { return 1.0 / h; }, 18);
    // Hollow: odd harmonics.
    Table hollow = MakeTable([](int h) { return h % 2 ? 1.0 / h : 0.0; }, 15);
    // The bass: a fundamental with a few low partials.
    Table bass = MakeTable([](int h) { return h == 1 ? 1.0 : h <= 5 ? 0.45 / h : 0.0; }, 5);
    // An organ-like set of octaves and fifths for the pads of the city.
    Table organ = MakeTable([](int h) { return h == 1 ? 1.0 : h == 2 ? 0.5 : h == 3 ? 0.25 : h == 4 ? 0.2 : h == 6 ? 0.08 : 0.0; }, 6);
};

const Tables& T()
{
    static const Tables tables;
    return tables;
}

inline float Lookup(const Table& t, uint32_t phase)
{
    const uint32_t i = phase >> (32 - TableBits);
    const float f = float(phase & ((1u << (32 - TableBits)) - 1)) * (1.0f / float(1u << (32 - TableBits)));
    return t[i] + (t[i + 1] - t[i]) * f;
}

inline uint32_t Step(double hz) { return uint32_t(hz / Rate * 4294967296.0); }

// ---- Instruments ------------------------------------------------------------------------------

struct Instrument {
    const Table* table = nullptr;
    const Table* bright = nullptr; // mixed in at the start of the note and fading (brass, plucks)
    float brightDecay = 0.0f;      // per second
    float attack = 0.01f, decay = 0.3f, sustain = 0.7f, release = 0.3f; // seconds, level
    int voices = 1;                // detuned copies
    float detuneCents = 0.0f;
    float vibratoDepth = 0.0f;     // fraction of the frequency
    float vibratoRate = 5.0f;
    float vibratoDelay = 0.3f;
    float tremolo = 0.0f;          // amplitude wobble (the vibraphone)
    float partial = 0.0f;          // an inharmonic partial (bells), its ratio
    float partialLevel = 0.0f;
    float partialDecay = 0.0f;
    float gain = 1.0f;
    float reverb = 0.2f;           // sends
    float echo = 0.0f;
};

// The mix a piece is rendered into: a dry pair and two send pairs, each `loop + tail` frames.
struct Mix {
    size_t loop = 0, total = 0;
    std::vector<float> dry[2], rev[2], dly[2];
    Noise jitter{0x51A7E5u};

    explicit Mix(double seconds, double tailSeconds = 12.0)
    {
        loop = size_t(std::lround(seconds * Rate));
        total = loop + size_t(tailSeconds * Rate);
        for (int c = 0; c < 2; ++c) {
            dry[c].assign(total, 0.0f);
            rev[c].assign(total, 0.0f);
            dly[c].assign(total, 0.0f);
        }
    }

    void Note(const Instrument& in, double start, double length, double midi, float velocity, float pan)
    {
        // A touch of human timing and touch.
        start += 0.004 * jitter.Next();
        velocity *= 1.0f + 0.08f * jitter.Next();
        const size_t a = size_t(std::max(0.0, start) * Rate);
        if (a >= loop)
            return; // only notes that start inside the loop; their tails fold round
        const size_t held = size_t(std::max(0.0, length) * Rate);
        const size_t n = std::min(held + size_t(in.release * 6.0f * Rate), total - a);
        const float gl = in.gain * velocity * std::sqrt(0.5f * (1.0f - pan));
        const float gr = in.gain * velocity * std::sqrt(0.5f * (1.0f + pan));
        const double hz = Hz(midi);
        uint32_t phase[4] = {0u, 0x40000000u, 0x80000000u, 0xC0000000u};
        uint32_t step[4];
        const int voices = std::clamp(in.voices, 1, 4);
        for (int v = 0; v < voices; ++v) {
            const double cents = voices == 1 ? 0.0 : in.detuneCents * (2.0 * v / (voices - 1) - 1.0);
            step[v] = Step(hz * std::pow(2.0, cents / 1200.0));
        }
        uint32_t partialPhase = 0;
        const uint32_t partialStep = in.partial > 0.0f ? Step(hz * in.partial) : 0;
        const uint32_t vibStep = Step(in.vibratoRate);
        uint32_t vibPhase = 0;
        const float attack = std::max(0.002f, in.attack) * Rate;
        const float decayMul = std::exp(-1.0f / (std::max(0.01f, in.decay) * Rate));
        const float releaseMul = std::exp(-1.0f / (std::max(0.01f, in.release) * Rate));
        const float brightMul = in.bright ? std::exp(-in.brightDecay / Rate) : 0.0f;
        const float partialMul = in.partial > 0.0f ? std::exp(-in.partialDecay / Rate) : 0.0f;
        const float norm = 1.0f / float(voices);
        float env = 0.0f, level = 0.0f, bright = 1.0f, partialEnv = in.partialLevel;
        const size_t vibDelay = size_t(in.vibratoDelay * Rate);
        for (size_t i = 0; i < n; ++i) {
            if (i < size_t(attack))
                env = float(i) / attack;
            else if (i < held)
                env = in.sustain + (env - in.sustain) * decayMul;
            else
                env *= releaseMul;
            // A short fade at the very end of what is rendered.
            if (n - i < 64)
                env *= float(n - i) / 64.0f;
            level = env;
            float vib = 0.0f;
            if (in.vibratoDepth > 0.0f && i > vibDelay) {
                const float ramp = std::min(1.0f, float(i - vibDelay) / (0.4f * Rate));
                vib = in.vibratoDepth * ramp * Lookup(T().sine, vibPhase);
                vibPhase += vibStep;
            }
            float x = 0.0f;
            for (int v = 0; v < voices; ++v) {
                x += Lookup(*in.table, phase[v]) * (1.0f - (in.bright ? bright : 0.0f));
                if (in.bright)
                    x += Lookup(*in.bright, phase[v]) * bright;
                phase[v] += vib == 0.0f ? step[v] : uint32_t(double(step[v]) * (1.0 + vib));
            }
            x *= norm;
            if (partialStep) {
                x += partialEnv * Lookup(T().sine, partialPhase);
                partialPhase += partialStep;
                partialEnv *= partialMul;
            }
            if (in.tremolo > 0.0f)
                x *= 1.0f - in.tremolo * (0.5f + 0.5f * Lookup(T().sine, vibPhase += vibStep));
            bright *= brightMul;
            const float l = x * level * gl, r = x * level * gr;
            const size_t at = a + i;
            dry[0][at] += l;
            dry[1][at] += r;
            rev[0][at] += l * in.reverb;
            rev[1][at] += r * in.reverb;
            dly[0][at] += l * in.echo;
            dly[1][at] += r * in.echo;
        }
    }

    // A sampled one-shot (drums), mono, placed in the field.
    void Hit(const std::vector<float>& sample, double start, float velocity, float pan, float reverb)
    {
        start += 0.002 * jitter.Next();
        const size_t a = size_t(std::max(0.0, start) * Rate);
        if (a >= loop)
            return;
        const float gl = velocity * std::sqrt(0.5f * (1.0f - pan)), gr = velocity * std::sqrt(0.5f * (1.0f + pan));
        for (size_t i = 0; i < sample.size() && a + i < total; ++i) {
            const size_t at = a + i;
            dry[0][at] += sample[i] * gl;
            dry[1][at] += sample[i] * gr;
            rev[0][at] += sample[i] * gl * reverb;
            rev[1][at] += sample[i] * gr * reverb;
        }
    }

    // Runs the sends through their effects, adds everything up, folds what rings past the
    // loop back onto its start and scales the whole to `peak`.
    Piece Finish(double echoSeconds, float echoFeedback, float roomSize, float peak)
    {
        Reverb(roomSize);
        Echo(echoSeconds, echoFeedback);
        Piece p;
        p.samples.assign(loop * 2, 0.0f);
        for (size_t i = 0; i < total; ++i) {
            const size_t at = i % loop;
            for (int c = 0; c < 2; ++c)
                p.samples[at * 2 + size_t(c)] += dry[c][i] + rev[c][i] + dly[c][i];
        }
        // A high-pass at 25 Hz keeps the speakers from pushing air for nothing; run it twice
        // round the loop so that it starts in its steady state.
        for (int c = 0; c < 2; ++c) {
            const float k = float(std::exp(-2 * Pi * 25.0 / Rate));
            float in = 0.0f, out = 0.0f;
            for (int pass = 0; pass < 2; ++pass)
                for (size_t i = 0; i < loop; ++i) {
                    float& s = p.samples[i * 2 + size_t(c)];
                    out = k * (out + s - in);
                    in = s;
                    if (pass == 1)
                        s = out;
                }
        }
        float high = 1e-9f;
        for (float s : p.samples)
            high = std::max(high, std::fabs(s));
        for (float& s : p.samples)
            s *= peak / high;
        return p;
    }

private:
    // A small room: four damped combs and two all-passes per side (the right side's delays a
    // little longer, for width).
    void Reverb(float room)
    {
        static const int combs[4] = {1116, 1188, 1277, 1356};
        static const int passes[2] = {556, 441};
        for (int c = 0; c < 2; ++c) {
            std::vector<float> out(total, 0.0f);
            for (int k = 0; k < 4; ++k) {
                const size_t len = size_t(combs[k] + c * 23);
                std::vector<float> buf(len, 0.0f);
                float damp = 0.0f;
                size_t at = 0;
                for (size_t i = 0; i < total; ++i) {
                    const float y = buf[at];
                    damp = y * 0.6f + damp * 0.4f;
                    buf[at] = rev[c][i] + damp * room;
                    out[i] += y;
                    if (++at == len)
                        at = 0;
                }
            }
            for (int k = 0; k < 2; ++k) {
                const size_t len = size_t(passes[k] + c * 23);
                std::vector<float> buf(len, 0.0f);
                size_t at = 0;
                for (size_t i = 0; i < total; ++i) {
                    const float b = buf[at];
                    const float x = out[i];
                    buf[at] = x + b * 0.5f;
                    out[i] = b - x;
                    if (++at == len)
                        at = 0;
                }
            }
            for (size_t i = 0; i < total; ++i)
                rev[c][i] = out[i] * 0.12f;
        }
    }

    // A ping-pong echo: each repeat crosses to the other side.
    void Echo(double seconds, float feedback)
    {
        if (seconds <= 0.0)
            return;
        const size_t d = size_t(seconds * Rate);
        std::vector<float> l(total, 0.0f), r(total, 0.0f);
        for (size_t i = 0; i < total; ++i) {
            const float fromR = i >= d ? r[i - d] : 0.0f, fromL = i >= d ? l[i - d] : 0.0f;
            l[i] = dly[0][i] * 0.5f + dly[1][i] * 0.5f + fromR * feedback;
            r[i] = fromL * feedback;
        }
        for (size_t i = 0; i < total; ++i) {
            dly[0][i] = i >= d ? l[i - d] : 0.0f;
            dly[1][i] = r[i];
        }
    }
};

// ---- Drums ------------------------------------------------------------------------------------

struct Kit {
    std::vector<float> kick, snare, hat, openHat, shaker, tom, crash, rim;
};

std::vector<float> Render(double seconds, const std::function<float(double t, Noise& n)>& f, uint32_t seed)
{
    std::vector<float> s(size_t(seconds * Rate));
    Noise n(seed);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = f(double(i) / Rate, n);
    return s;
}

const Kit& Drums()
{
    static const Kit kit = [] {
        Kit k;
        double ph = 0.0;
        k.kick = Render(0.45, [&ph](double t, Noise&) {
            ph += 2 * Pi * (48.0 + 110.0 * std::exp(-t * 28.0)) / Rate;
            return float(std::sin(ph) * std::exp(-t * 7.5) * std::min(1.0, t * 2000.0));
        }, 1);
        float lp = 0.0f, hp = 0.0f, prev = 0.0f;
        k.snare = Render(0.3, [&](double t, Noise& n) {
            const float noise = n.Next();
            lp += 0.45f * (noise - lp);
            const float body = float(std::sin(2 * Pi * 185.0 * t) * std::exp(-t * 22.0));
            return float(0.55f * body + 0.7f * lp * float(std::exp(-t * 14.0)));
        }, 2);
        auto hiss = [&](double decay, float gain) {
            return [&, decay, gain](double t, Noise& n) {
                const float x = n.Next();
                hp = 0.7f * (hp + x - prev); // a crude high-pass
                prev = x;
                return float(gain * hp * std::exp(-t * decay));
            };
        };
        k.hat = Render(0.08, hiss(60.0, 0.45f), 3);
        hp = prev = 0.0f;
        k.openHat = Render(0.35, hiss(9.0, 0.35f), 4);
        hp = prev = 0.0f;
        k.shaker = Render(0.07, [&](double t, Noise& n) {
            const float x = n.Next();
            hp = 0.6f * (hp + x - prev);
            prev = x;
            return float(0.3f * hp * std::sin(Pi * std::min(1.0, t / 0.07)));
        }, 5);
        ph = 0.0;
        k.tom = Render(0.5, [&ph](double t, Noise& n) {
            ph += 2 * Pi * (95.0 + 60.0 * std::exp(-t * 12.0)) / Rate;
            return float((std::sin(ph) + 0.15 * n.Next() * std::exp(-t * 40.0)) * std::exp(-t * 6.0));
        }, 6);
        lp = 0.0f;
        hp = prev = 0.0f;
        k.crash = Render(2.2, [&](double t, Noise& n) {
            const float x = n.Next();
            hp = 0.8f * (hp + x - prev);
            prev = x;
            return float(0.4f * hp * std::exp(-t * 1.9) * std::min(1.0, t * 400.0));
        }, 7);
        k.rim = Render(0.05, [](double t, Noise&) {
            return float(0.5 * std::sin(2 * Pi * 1700.0 * t) * std::exp(-t * 120.0));
        }, 8);
        return k;
    }();
    return kit;
}

// ---- Writing notes ------------------------------------------------------------------------------

// A melody note: start beat within its bar, length in beats, midi key (0: rest).
struct N {
    double beat, length;
    int key;
};

// A chord: its notes as midi keys, root first.
struct Chord {
    std::vector<int> keys;
};

struct Song {
    Mix mix;
    double bpm;
    explicit Song(double bpmIn, int bars) : mix(bars * 4 * 60.0 / bpmIn), bpm(bpmIn) {}
    double Beat(int bar, double beat) const { return (bar * 4 + beat) * 60.0 / bpm; }
    double Beats(double n) const { return n * 60.0 / bpm; }

    void Melody(const Instrument& in, int bar, const std::vector<std::vector<N>>& bars, int transpose, float velocity, float pan)
    {
        for (size_t b = 0; b < bars.size(); ++b)
            for (const N& n : bars[b])
                if (n.key)
                    mix.Note(in, Beat(bar + int(b), n.beat), Beats(n.length) * 0.95, n.key + transpose, velocity, pan);
    }
    void Pad(const Instrument& in, int bar, const Chord& c, int bars, float velocity)
    {
        for (size_t k = 0; k < c.keys.size(); ++k)
            mix.Note(in, Beat(bar, 0), Beats(4.0 * bars) - 0.05, c.keys[k], velocity,
                     c.keys.size() > 1 ? -0.6f + 1.2f * float(k) / float(c.keys.size() - 1) : 0.0f);
    }
};

// ---- The pieces ---------------------------------------------------------------------------------

// The start screen: slow and wide, D minor, 70 a minute. A bell answers a flute over
// long pads; in the second half the tune climbs and a harp ripples under it.
Piece Menu()
{
    const int bars = 32;
    Song s(70.0, bars);
    Instrument pad{&T().warm};
    pad.attack = 1.4f, pad.decay = 2.0f, pad.sustain = 0.85f, pad.release = 2.2f;
    pad.voices = 3, pad.detuneCents = 9.0f, pad.gain = 0.16f, pad.reverb = 0.6f;
    Instrument flute{&T().warm};
    flute.attack = 0.09f, flute.decay = 0.8f, flute.sustain = 0.8f, flute.release = 0.5f;
    flute.vibratoDepth = 0.004f, flute.vibratoRate = 5.2f, flute.vibratoDelay = 0.35f;
    flute.gain = 0.3f, flute.reverb = 0.5f, flute.echo = 0.25f;
    Instrument bell{&T().sine};
    bell.attack = 0.003f, bell.decay = 1.6f, bell.sustain = 0.0f, bell.release = 1.6f;
    bell.partial = 2.76f, bell.partialLevel = 0.5f, bell.partialDecay = 3.0f;
    bell.gain = 0.2f, bell.reverb = 0.7f, bell.echo = 0.35f;
    Instrument harp{&T().hollow, &T().saw, 9.0f};
    harp.attack = 0.004f, harp.decay = 0.7f, harp.sustain = 0.0f, harp.release = 0.8f;
    harp.gain = 0.12f, harp.reverb = 0.5f, harp.echo = 0.2f;
    Instrument bass{&T().bass};
    bass.attack = 0.05f, bass.decay = 1.5f, bass.sustain = 0.7f, bass.release = 0.6f;
    bass.gain = 0.32f, bass.reverb = 0.1f;

    const Chord a[8] = {{{50, 57, 62, 65}}, {{46, 53, 58, 62}}, {{53, 57, 60, 65}}, {{48, 55, 60, 64}},
                        {{50, 57, 62, 65}}, {{46, 53, 58, 62}}, {{43, 50, 55, 58}}, {{45, 52, 57, 61}}};
    const Chord b[8] = {{{43, 50, 55, 58}}, {{50, 57, 62, 65}}, {{46, 53, 58, 62}}, {{53, 57, 60, 65}},
                        {{43, 50, 55, 58}}, {{46, 53, 58, 62}}, {{48, 55, 60, 64}}, {{45, 52, 57, 61}}};
    const std::vector<std::vector<N>> tuneA = {
        {{0, 2, 69}, {2, 1, 65}, {3, 1, 67}}, {{0, 3, 65}, {3, 1, 62}},
        {{0, 2, 72}, {2, 1, 69}, {3, 1, 72}}, {{0, 4, 67}},
        {{0, 2, 69}, {2, 2, 74}},             {{0, 1, 72}, {1, 1, 70}, {2, 2, 69}},
        {{0, 1.5, 67}, {1.5, 0.5, 69}, {2, 2, 70}}, {{0, 4, 69}}};
    const std::vector<std::vector<N>> tuneB = {
        {{0, 2, 74}, {2, 2, 70}},             {{0, 1, 69}, {1, 3, 77}},
        {{0, 1, 77}, {1, 1, 74}, {2, 1, 77}, {3, 1, 79}}, {{0, 2, 77}, {2, 2, 72}},
        {{0, 1, 70}, {1, 1, 74}, {2, 2, 79}}, {{0, 2, 77}, {2, 2, 74}},
        {{0, 2, 76}, {2, 2, 79}},             {{0, 2, 76}, {2, 2, 73}}};
    // Bars: 0-3 pads and bells, 4-11 the tune, 12-19 it climbs, 20-27 the tune again with the
    // bell answering, 28-31 pads alone, which lead back to the start.
    for (int bar = 0; bar < bars; ++bar) {
        const bool climb = bar >= 12 && bar < 20;
        const Chord& c = climb ? b[(bar - 12) % 8] : a[bar % 8];
        s.Pad(pad, bar, c, 1, 1.0f);
        if (bar >= 4 && bar < 28) {
            s.mix.Note(bass, s.Beat(bar, 0), s.Beats(2.5), c.keys[0] - 12, 1.0f, 0.0f);
            s.mix.Note(bass, s.Beat(bar, 3), s.Beats(0.9), c.keys[0] - 12 + 7, 0.6f, 0.0f);
        }
        if (bar < 4 || bar >= 28) {
            // Slow bell tolls on the chord's top.
            s.mix.Note(bell, s.Beat(bar, 0), s.Beats(1), c.keys[3] + 12, 0.8f, 0.3f);
            s.mix.Note(bell, s.Beat(bar, 2.5), s.Beats(1), c.keys[2] + 12, 0.55f, -0.3f);
        }
        if (climb) {
            // The harp rises through the chord in triplets.
            for (int k = 0; k < 12; ++k) {
                const int key = c.keys[size_t(k % 4)] + 12 * (1 + k / 4 % 2);
                s.mix.Note(harp, s.Beat(bar, k / 3.0), s.Beats(0.5), key, k % 3 ? 0.6f : 0.9f, -0.4f + 0.07f * k);
            }
        }
    }
    s.Melody(flute, 4, tuneA, 0, 1.0f, -0.15f);
    s.Melody(flute, 12, tuneB, 0, 1.0f, -0.1f);
    s.Melody(flute, 20, tuneA, 0, 0.9f, -0.15f);
    // The bell echoes the tune's phrase ends an octave up in the last pass.
    for (int k = 0; k < 8; k += 2)
        s.mix.Note(bell, s.Beat(20 + k + 1, 2), s.Beats(1), tuneA[size_t(k)][0].key + 12, 0.7f, 0.5f);
    return s.mix.Finish(s.Beats(0.75), 0.35f, 0.84f, 0.8f);
}

// The galaxy and the system views: calm and moving, C major with a raised fourth, 84 a
// minute. A plucked arpeggio keeps going, a flute-like lead sings over it, bells glint.
Piece Starmap()
{
    const int bars = 40;
    Song s(84.0, bars);
    Instrument pluck{&T().warm, &T().saw, 7.0f};
    pluck.attack = 0.004f, pluck.decay = 0.5f, pluck.sustain = 0.0f, pluck.release = 0.45f;
    pluck.gain = 0.14f, pluck.reverb = 0.35f, pluck.echo = 0.3f;
    Instrument pad{&T().warm};
    pad.attack = 1.0f, pad.decay = 2.0f, pad.sustain = 0.8f, pad.release = 1.8f;
    pad.voices = 3, pad.detuneCents = 7.0f, pad.gain = 0.11f, pad.reverb = 0.55f;
    Instrument lead{&T().warm};
    lead.attack = 0.06f, lead.decay = 0.6f, lead.sustain = 0.75f, lead.release = 0.4f;
    lead.vibratoDepth = 0.005f, lead.vibratoRate = 5.5f, lead.vibratoDelay = 0.25f;
    lead.gain = 0.26f, lead.reverb = 0.45f, lead.echo = 0.2f;
    Instrument bell{&T().sine};
    bell.attack = 0.002f, bell.decay = 1.2f, bell.sustain = 0.0f, bell.release = 1.2f;
    bell.partial = 3.01f, bell.partialLevel = 0.35f, bell.partialDecay = 4.0f;
    bell.gain = 0.15f, bell.reverb = 0.6f, bell.echo = 0.4f;
    Instrument bass{&T().bass};
    bass.attack = 0.03f, bass.decay = 0.8f, bass.sustain = 0.6f, bass.release = 0.4f;
    bass.gain = 0.3f, bass.reverb = 0.08f;

    // Cmaj7, D/C, Em7, Am7, Fmaj7, G6, Em7, Am7: root, third, fifth, seventh.
    const Chord c[8] = {{{48, 52, 55, 59}}, {{50, 54, 57, 60}}, {{52, 55, 59, 62}}, {{45, 48, 52, 55}},
                        {{41, 45, 48, 52}}, {{43, 47, 50, 52}}, {{52, 55, 59, 62}}, {{45, 48, 52, 55}}};
    const std::vector<std::vector<N>> tuneA = {
        {{0, 1.5, 76}, {1.5, 0.5, 74}, {2, 1, 72}, {3, 1, 67}}, {{0, 2, 78}, {2, 1, 76}, {3, 1, 74}},
        {{0, 1.5, 71}, {1.5, 0.5, 74}, {2, 2, 76}},             {{0, 3, 72}},
        {{0, 1, 69}, {1, 1, 72}, {2, 1, 76}, {3, 1, 79}},       {{0, 2, 74}, {2, 1, 71}, {3, 1, 74}},
        {{0, 1.5, 79}, {1.5, 0.5, 76}, {2, 1, 74}, {3, 1, 71}}, {{0, 3, 69}}};
    const std::vector<std::vector<N>> tuneB = {
        {{0, 2, 79}, {2, 1, 76}, {3, 1, 72}},                   {{0, 1.5, 81}, {1.5, 0.5, 78}, {2, 2, 76}},
        {{0, 1, 79}, {1, 1, 78}, {2, 1, 76}, {3, 1, 71}},       {{0, 2, 72}, {2, 2, 76}},
        {{0, 1, 81}, {1, 1, 79}, {2, 1, 76}, {3, 1, 72}},       {{0, 1.5, 74}, {1.5, 0.5, 76}, {2, 1, 74}, {3, 1, 71}},
        {{0, 1, 76}, {1, 1, 79}, {2, 1, 83}, {3, 1, 79}},       {{0, 2, 81}, {2, 2, 76}}};
    // The arpeggio's order through root, fifth, octave and the chord's upper notes.
    const int order[8][2] = {{0, 0}, {2, 0}, {0, 12}, {1, 12}, {2, 12}, {3, 12}, {2, 0}, {1, 12}};
    // Bars: 0-3 arpeggio and pad, 4-11 the bass joins, 12-19 the tune, 20-27 its second
    // strain with bells, 28-35 the tune again, lower in the mix, 36-39 the arpeggio alone.
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& ch = c[bar % 8];
        s.Pad(pad, bar, ch, 1, bar < 4 || bar >= 36 ? 0.8f : 1.0f);
        for (int k = 0; k < 8; ++k) {
            const int key = ch.keys[size_t(order[k][0])] + order[k][1] + 12;
            s.mix.Note(pluck, s.Beat(bar, k * 0.5), s.Beats(0.45), key, k == 0 ? 1.0f : 0.75f, k % 2 ? 0.35f : -0.35f);
        }
        if (bar >= 4 && bar < 36) {
            s.mix.Note(bass, s.Beat(bar, 0), s.Beats(1.5), ch.keys[0] - 12, 1.0f, 0.0f);
            s.mix.Note(bass, s.Beat(bar, 1.5), s.Beats(1.0), ch.keys[0] - 12, 0.6f, 0.0f);
            s.mix.Note(bass, s.Beat(bar, 3), s.Beats(0.9), ch.keys[2] - 12, 0.7f, 0.0f);
        }
        if (bar >= 20 && bar < 28) {
            s.mix.Note(bell, s.Beat(bar, 0.5), s.Beats(1), ch.keys[3] + 24, 0.7f, 0.6f);
            s.mix.Note(bell, s.Beat(bar, 2.5), s.Beats(1), ch.keys[1] + 24, 0.5f, -0.6f);
        }
    }
    s.Melody(lead, 12, tuneA, 0, 1.0f, 0.1f);
    s.Melody(lead, 20, tuneB, 0, 1.0f, 0.1f);
    s.Melody(lead, 28, tuneA, 0, 0.75f, 0.1f);
    return s.mix.Finish(s.Beats(0.75), 0.3f, 0.8f, 0.8f);
}

// Battles: driving, E minor, 136 a minute. Drums and a pulsing bass from the first bar,
// brass stabs on the changes, a buzzing lead with two strains and a break that builds back.
Piece Battle()
{
    const int bars = 52;
    Song s(136.0, bars);
    const Kit& k = Drums();
    Instrument bass{&T().bass, &T().saw, 14.0f};
    bass.attack = 0.004f, bass.decay = 0.18f, bass.sustain = 0.55f, bass.release = 0.08f;
    bass.gain = 0.3f, bass.reverb = 0.03f;
    Instrument brass{&T().warm, &T().saw, 5.0f};
    brass.attack = 0.03f, brass.decay = 0.25f, brass.sustain = 0.5f, brass.release = 0.2f;
    brass.voices = 2, brass.detuneCents = 8.0f, brass.gain = 0.11f, brass.reverb = 0.35f;
    Instrument lead{&T().hollow, &T().saw, 3.0f};
    lead.attack = 0.015f, lead.decay = 0.4f, lead.sustain = 0.8f, lead.release = 0.18f;
    lead.vibratoDepth = 0.006f, lead.vibratoRate = 6.0f, lead.vibratoDelay = 0.2f;
    lead.voices = 2, lead.detuneCents = 6.0f, lead.gain = 0.17f, lead.reverb = 0.3f, lead.echo = 0.22f;
    Instrument pad{&T().warm};
    pad.attack = 0.8f, pad.decay = 1.0f, pad.sustain = 0.8f, pad.release = 1.0f;
    pad.voices = 3, pad.detuneCents = 10.0f, pad.gain = 0.09f, pad.reverb = 0.5f;

    // Em, Em, C, C, D, D, B, B; the second strain Am, Em, C, D, Am, Em, B, B.
    const Chord e{{40, 47, 52, 55}}, cM{{36, 43, 48, 52}}, d{{38, 45, 50, 54}}, bM{{35, 42, 47, 51}}, am{{33, 40, 45, 48}};
    const Chord* a[8] = {&e, &e, &cM, &cM, &d, &d, &bM, &bM};
    const Chord* b[8] = {&am, &e, &cM, &d, &am, &e, &bM, &bM};
    const std::vector<std::vector<N>> tuneA = {
        {{0, 1.5, 76}, {1.5, 0.5, 74}, {2, 1, 71}, {3, 1, 67}}, {{0, 2, 71}, {2.5, 0.5, 69}, {3, 1, 71}},
        {{0, 1.5, 72}, {1.5, 0.5, 71}, {2, 1, 67}, {3, 1, 64}}, {{0, 3, 67}, {3, 1, 69}},
        {{0, 1, 66}, {1, 1, 69}, {2, 1.5, 74}, {3.5, 0.5, 72}}, {{0, 3, 69}, {3, 1, 71}},
        {{0, 1.5, 75}, {1.5, 0.5, 76}, {2, 1, 78}, {3, 1, 75}}, {{0, 4, 71}}};
    const std::vector<std::vector<N>> tuneB = {
        {{0, 1.5, 81}, {1.5, 0.5, 79}, {2, 2, 76}},             {{0, 1, 79}, {1, 1, 78}, {2, 1, 76}, {3, 1, 71}},
        {{0, 1, 72}, {1, 1, 76}, {2, 1.5, 79}, {3.5, 0.5, 78}}, {{0, 2, 78}, {2, 2, 74}},
        {{0, 1.5, 76}, {1.5, 0.5, 81}, {2, 1, 79}, {3, 1, 76}}, {{0, 1, 83}, {1, 1, 79}, {2, 2, 76}},
        {{0, 1.5, 78}, {1.5, 0.5, 81}, {2, 1, 78}, {3, 1, 75}}, {{0, 2, 71}, {2, 2, 78}}};
    const int ostinato[8] = {0, 0, 12, 0, 7, 0, 12, 7};
    // Bars: 0-3 drums and bass, 4-11 the stabs join, 12-19 the tune, 20-27 the second strain,
    // 28-31 the break (no kick; pads and toms that build), 32-39 the tune, 40-47 the second
    // strain, 48-51 drums and bass again, which run on into the start.
    for (int bar = 0; bar < bars; ++bar) {
        const bool second = (bar >= 20 && bar < 28) || (bar >= 40 && bar < 48);
        const bool brk = bar >= 28 && bar < 32;
        const Chord& ch = second ? *b[bar % 8] : *a[bar % 8];
        // Drums.
        for (int q = 0; q < 8; ++q) {
            const double at = s.Beat(bar, q * 0.5);
            if (!brk) {
                if (q == 0 || q == 4 || (q == 5 && bar % 2))
                    s.mix.Hit(k.kick, at, 0.95f, 0.0f, 0.05f);
                if (q == 2 || q == 6)
                    s.mix.Hit(k.snare, at, 0.75f, 0.1f, 0.25f);
                s.mix.Hit(q == 7 && bar % 4 == 3 ? k.openHat : k.hat, at, q % 2 ? 0.5f : 0.7f, -0.3f, 0.1f);
            } else {
                s.mix.Hit(k.hat, at, 0.35f, -0.3f, 0.2f);
                if (bar == 31)
                    s.mix.Hit(k.tom, at, 0.45f + 0.07f * q, 0.5f - 0.12f * q, 0.3f);
            }
        }
        if (bar % 8 == 4 && !brk && bar > 4)
            s.mix.Hit(k.crash, s.Beat(bar, 0), 0.55f, 0.4f, 0.3f);
        if (bar == 32)
            s.mix.Hit(k.crash, s.Beat(bar, 0), 0.7f, -0.4f, 0.3f);
        // Bass: eighths on the ostinato, held notes in the break.
        if (!brk)
            for (int q = 0; q < 8; ++q)
                s.mix.Note(bass, s.Beat(bar, q * 0.5), s.Beats(0.4), ch.keys[0] + ostinato[q], q % 2 ? 0.7f : 1.0f, 0.0f);
        else
            s.mix.Note(bass, s.Beat(bar, 0), s.Beats(3.8), ch.keys[0], 0.8f, 0.0f);
        // Stabs: on the one and the and of two.
        if (bar >= 4 && bar < 48 && !brk)
            for (double at : {0.0, 1.5})
                for (size_t n = 1; n < 4; ++n)
                    s.mix.Note(brass, s.Beat(bar, at), s.Beats(0.6), ch.keys[n] + 12, 0.9f, -0.5f + 0.5f * float(n - 1));
        if (brk || bar >= 12)
            s.Pad(pad, bar, ch, 1, brk ? 1.0f : 0.6f);
    }
    s.Melody(lead, 12, tuneA, 0, 1.0f, 0.15f);
    s.Melody(lead, 20, tuneB, 0, 1.0f, 0.15f);
    s.Melody(lead, 32, tuneA, 0, 1.0f, 0.15f);
    s.Melody(lead, 40, tuneB, 0, 1.0f, 0.15f);
    // In the break the brass says the tune's head, slowly.
    s.mix.Note(brass, s.Beat(28, 0), s.Beats(3.5), 64, 0.9f, -0.2f);
    s.mix.Note(brass, s.Beat(29, 0), s.Beats(3.5), 67, 0.9f, 0.2f);
    s.mix.Note(brass, s.Beat(30, 0), s.Beats(3.5), 71, 0.9f, -0.2f);
    s.mix.Note(brass, s.Beat(31, 0), s.Beats(3.5), 74, 1.0f, 0.2f);
    return s.mix.Finish(s.Beats(0.75), 0.25f, 0.7f, 0.8f);
}

// The city: warm and unhurried, F major, 100 a minute. A marimba pattern, a walking bass,
// brushed percussion and a vibraphone tune.
Piece City()
{
    const int bars = 40;
    Song s(100.0, bars);
    const Kit& k = Drums();
    Instrument marimba{&T().sine};
    marimba.attack = 0.002f, marimba.decay = 0.35f, marimba.sustain = 0.0f, marimba.release = 0.3f;
    marimba.partial = 4.0f, marimba.partialLevel = 0.35f, marimba.partialDecay = 25.0f;
    marimba.gain = 0.2f, marimba.reverb = 0.3f, marimba.echo = 0.12f;
    Instrument vibe{&T().sine};
    vibe.attack = 0.003f, vibe.decay = 1.4f, vibe.sustain = 0.25f, vibe.release = 0.9f;
    vibe.partial = 3.0f, vibe.partialLevel = 0.2f, vibe.partialDecay = 6.0f;
    vibe.tremolo = 0.3f, vibe.vibratoRate = 5.0f, vibe.gain = 0.3f, vibe.reverb = 0.45f, vibe.echo = 0.18f;
    Instrument organ{&T().organ};
    organ.attack = 0.25f, organ.decay = 1.0f, organ.sustain = 0.7f, organ.release = 0.8f;
    organ.voices = 2, organ.detuneCents = 5.0f, organ.gain = 0.075f, organ.reverb = 0.45f;
    Instrument bass{&T().bass};
    bass.attack = 0.01f, bass.decay = 0.5f, bass.sustain = 0.45f, bass.release = 0.15f;
    bass.gain = 0.33f, bass.reverb = 0.05f;

    // Fmaj7, Dm7, Gm7, C7, Fmaj7, Bbmaj7, Gm7, C7; the second strain Bbmaj7, Am7, Gm7, C7,
    // Dm7, Bbmaj7, Gm7, C7.
    const Chord f{{41, 45, 48, 52}}, dm{{38, 41, 45, 48}}, gm{{43, 46, 50, 53}}, c7{{36, 40, 43, 46}},
        bb{{46, 50, 53, 57}}, am{{45, 48, 52, 55}};
    const Chord* a[8] = {&f, &dm, &gm, &c7, &f, &bb, &gm, &c7};
    const Chord* b[8] = {&bb, &am, &gm, &c7, &dm, &bb, &gm, &c7};
    const std::vector<std::vector<N>> tuneA = {
        {{0, 1, 69}, {1, 1, 72}, {2, 1.5, 76}, {3.5, 0.5, 74}}, {{0, 2, 72}, {2, 2, 69}},
        {{0, 1, 70}, {1, 1, 74}, {2, 1, 77}, {3, 1, 76}},       {{0, 1, 67}, {1, 1, 70}, {2, 2, 72}},
        {{0, 1.5, 69}, {1.5, 0.5, 67}, {2, 1, 69}, {3, 1, 72}}, {{0, 2, 74}, {2, 2, 77}},
        {{0, 1, 74}, {1, 1, 70}, {2, 1, 67}, {3, 1, 69}},       {{0, 4, 67}}};
    const std::vector<std::vector<N>> tuneB = {
        {{0, 1, 77}, {1, 1, 74}, {2, 2, 69}},                   {{0, 1, 72}, {1, 1, 76}, {2, 2, 79}},
        {{0, 1.5, 77}, {1.5, 0.5, 74}, {2, 2, 70}},             {{0, 2, 76}, {2, 2, 72}},
        {{0, 1, 77}, {1, 1, 81}, {2, 1, 79}, {3, 1, 77}},       {{0, 2, 74}, {2, 2, 77}},
        {{0, 1, 79}, {1, 1, 77}, {2, 1, 74}, {3, 1, 70}},       {{0, 4, 72}}};
    // The marimba's figure: chord members (index, octave) on eighths, the fourth and eighth
    // left out for air.
    const int figure[8][2] = {{0, 24}, {2, 12}, {1, 24}, {-1, 0}, {3, 12}, {2, 24}, {1, 24}, {-1, 0}};
    // Bars: 0-3 marimba and organ, 4-11 the bass and brushes join, 12-19 the tune, 20-27 the
    // second strain, 28-35 the tune again with the marimba answering, 36-39 marimba and organ.
    for (int bar = 0; bar < bars; ++bar) {
        const bool second = bar >= 20 && bar < 28;
        const Chord& ch = second ? *b[bar % 8] : *a[bar % 8];
        const Chord& next = second ? *b[(bar + 1) % 8] : *a[(bar + 1) % 8];
        s.Pad(organ, bar, ch, 1, 1.0f);
        for (int q = 0; q < 8; ++q)
            if (figure[q][0] >= 0)
                s.mix.Note(marimba, s.Beat(bar, q * 0.5), s.Beats(0.4), ch.keys[size_t(figure[q][0])] + figure[q][1],
                           q == 0 ? 1.0f : 0.7f, q % 2 ? 0.45f : -0.25f);
        if (bar >= 4 && bar < 36) {
            // Walking: root, third, fifth, and a step into the next chord.
            const int walk[4] = {ch.keys[0], ch.keys[1], ch.keys[2], next.keys[0] + (next.keys[0] > ch.keys[0] ? -1 : 1)};
            for (int q = 0; q < 4; ++q)
                s.mix.Note(bass, s.Beat(bar, q), s.Beats(0.85), walk[q] - 12 + (walk[q] < 40 ? 12 : 0), q ? 0.75f : 1.0f, 0.0f);
            for (int q = 0; q < 16; ++q)
                s.mix.Hit(k.shaker, s.Beat(bar, q * 0.25), q % 4 == 0 ? 0.8f : q % 2 ? 0.4f : 0.6f, 0.4f, 0.15f);
            s.mix.Hit(k.rim, s.Beat(bar, 1), 0.5f, -0.2f, 0.3f);
            s.mix.Hit(k.rim, s.Beat(bar, 3), 0.55f, -0.2f, 0.3f);
            s.mix.Hit(k.kick, s.Beat(bar, 0), 0.45f, 0.0f, 0.05f);
            s.mix.Hit(k.kick, s.Beat(bar, 2.5), 0.3f, 0.0f, 0.05f);
        }
    }
    s.Melody(vibe, 12, tuneA, 0, 1.0f, -0.1f);
    s.Melody(vibe, 20, tuneB, 0, 1.0f, -0.1f);
    s.Melody(vibe, 28, tuneA, 0, 0.9f, -0.1f);
    // The marimba answers each phrase of the last pass, an octave up.
    for (int q = 1; q < 8; q += 2)
        s.mix.Note(marimba, s.Beat(28 + q, 2), s.Beats(1), tuneA[size_t(q)].back().key + 12, 0.8f, 0.5f);
    return s.mix.Finish(s.Beats(0.75), 0.3f, 0.78f, 0.8f);
}

} // namespace

const std::vector<std::string>& PieceNames()
{
    static const std::vector<std::string> names = {"menu", "starmap", "battle", "city"};
    return names;
}

bool Render(const std::string& name, Piece& out)
{
    if (name == "menu")
        out = Menu();
    else if (name == "starmap")
        out = Starmap();
    else if (name == "battle")
        out = Battle();
    else if (name == "city")
        out = City();
    else
        return false;
    return true;
}

} // namespace score
