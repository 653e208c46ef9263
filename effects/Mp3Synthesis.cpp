#include "effects/Mp3Synthesis.h"

#include "effects/Mp3Tables.h"

#include <cstring>

namespace {

// DCT-II, X[j] = sum_k x[k] cos(j (2k+1) pi / 2N), by halving: the even outputs are the DCT of
// the folded sums, the odd outputs the neighbour sums of the DCT of the scaled differences.
template <int N> struct Dct2 {
    static const float* Factors();
    static inline void Run(float* x)
    {
        constexpr int H = N / 2;
        const float* f = Factors();
        float a[H], b[H];
        for (int k = 0; k < H; ++k) {
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * f[k];
        }
        Dct2<H>::Run(a);
        Dct2<H>::Run(b);
        for (int m = 0; m < H - 1; ++m) {
            x[2 * m] = a[m];
            x[2 * m + 1] = b[m] + b[m + 1];
        }
        x[N - 2] = a[H - 1];
        x[N - 1] = b[H - 1];
    }
};
template <> struct Dct2<1> {
    static inline void Run(float*) {}
};
template <> const float* Dct2<32>::Factors() { return mp3tab::kDct32; }
template <> const float* Dct2<16>::Factors() { return mp3tab::kDct16; }
template <> const float* Dct2<8>::Factors() { return mp3tab::kDct8; }
template <> const float* Dct2<4>::Factors() { return mp3tab::kDct4; }
template <> const float* Dct2<2>::Factors() { return mp3tab::kDct2; }

// Nearest integer (ties to even) of a value already clipped to the 16-bit range: adding
// 1.5 * 2^23 leaves the rounded integer in the low mantissa bits.
inline int16_t ToPcm(float v)
{
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32768.0f ? -32768.0f : v;
    float shifted = v + 12582912.0f;
    int32_t bits;
    std::memcpy(&bits, &shifted, sizeof(bits));
    return static_cast<int16_t>(bits - 0x4B400000);
}

inline int16_t ToPcmTruncated(float v)
{
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32768.0f ? -32768.0f : v;
    return static_cast<int16_t>(v);
}

// Four floats processed together (the compilers map this onto the vector unit).
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

} // namespace

void Mp3Dct32(float* x) { Dct2<32>::Run(x); }

void Mp3SynthReset(Mp3SynthState& s)
{
    std::memset(s.ring, 0, sizeof(s.ring));
    s.slot = 0;
}

void Mp3WriteSilence(int16_t* out, int count, int stride)
{
    for (int i = 0; i < count; ++i)
        out[i * stride] = 0;
}

void Mp3Synthesize(Mp3SynthState& s, const float* subbands, int16_t* out, int stride)
{
    float x[32];
    if (s.equalize) {
        for (int k = 0; k < 32; ++k)
            x[k] = subbands[k] * s.gains[k];
    } else {
        std::memcpy(x, subbands, sizeof(x));
    }
    if (s.shift) {
        for (int k = 32 >> s.shift; k < 32; ++k)
            x[k] = 0.0f;
    }
    Dct2<32>::Run(x);

    // The matrixed vector V[i] = sum_k S[k] cos((16 + i)(2k + 1) pi / 64), i = 0..63,
    // written from the DCT through its symmetries.
    s.slot = (s.slot - 1) & 15;
    float* v = s.ring[s.slot];
    for (int m = 0; m < 16; ++m)
        v[m] = x[16 + m];
    v[16] = 0.0f;
    for (int m = 1; m < 16; ++m)
        v[16 + m] = -x[32 - m];
    for (int m = 0; m < 16; ++m)
        v[32 + m] = -x[16 - m];
    for (int m = 0; m < 16; ++m)
        v[48 + m] = -x[m];

    // Output j = sum over the 16 stored vectors t (newest first) of V_t[j + 32 (t & 1)] D[32 t + j].
    Float4 sum[8] = {};
    for (int t = 0; t < 16; ++t) {
        const float* vt = s.ring[(s.slot + t) & 15] + ((t & 1) << 5);
        const float* d = mp3tab::kSynthWindow + (t << 5);
        for (int q = 0; q < 8; ++q)
            sum[q] += Load4(vt + 4 * q) * Load4(d + 4 * q);
    }
    float acc[32];
    std::memcpy(acc, sum, sizeof(acc));
    if (s.shift == 0) {
        for (int j = 0; j < 32; ++j)
            out[j * stride] = ToPcm(acc[j]);
    } else {
        int step = 1 << s.shift;
        for (int j = 0, o = 0; j < 32; j += step, ++o)
            out[o * stride] = ToPcmTruncated(acc[j]);
    }
}
