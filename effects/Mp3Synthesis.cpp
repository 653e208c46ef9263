#include "effects/Mp3Synthesis.h"

#include "effects/Mp3Tables.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#define MP3_INLINE inline __attribute__((always_inline))

// Four floats processed together (the compilers map this onto the vector unit).
typedef float Float4 __attribute__((vector_size(16)));

MP3_INLINE Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

MP3_INLINE void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof(v)); }

MP3_INLINE Float4 Reverse4(Float4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

// DCT-II, X[j] = sum_k x[k] cos(j (2k+1) pi / 2N), by halving: the even outputs are the DCT of
// the folded sums, the odd outputs the neighbour sums of the DCT of the scaled differences.
template <int N> struct Dct2 {
    static const float* Factors();
    static MP3_INLINE void Run(float* x)
    {
        constexpr int H = N / 2;
        const float* f = Factors();
        float a[H], b[H];
        if constexpr (H % 4 == 0) {
            // Four at a time: the mirrored half is read backwards in whole vectors.
            for (int k = 0; k < H; k += 4) {
                Float4 lo = Load4(x + k);
                Float4 hi = Reverse4(Load4(x + N - 4 - k));
                Store4(a + k, lo + hi);
                Store4(b + k, (lo - hi) * Load4(f + k));
            }
        } else {
            for (int k = 0; k < H; ++k) {
                a[k] = x[k] + x[N - 1 - k];
                b[k] = (x[k] - x[N - 1 - k]) * f[k];
            }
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
    static MP3_INLINE void Run(float*) {}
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

#if defined(__SSE2__)
// Eight samples, clipped and rounded to nearest (the default rounding mode), as in ToPcm.
MP3_INLINE __m128i ToPcm8(Float4 a, Float4 b)
{
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    __m128i ia = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(__m128(a), lo), hi));
    __m128i ib = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(__m128(b), lo), hi));
    return _mm_packs_epi32(ia, ib);
}
#endif

// Matrixing and windowing of one slot: the 32 window sums (before rounding) into acc.
MP3_INLINE void Filter(Mp3SynthState& s, const float* subbands, Float4 acc[8])
{
    alignas(16) float x[32];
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
    // written from the DCT through its symmetries:
    // V[0..15] = x[16..31], V[16] = 0, V[17..31] = -x[31..17], V[32..47] = -x[16..1],
    // V[48..63] = -x[0..15].
    s.slot = (s.slot - 1) & 15;
    float* v = s.ring[s.slot];
    for (int m = 0; m < 16; m += 4) {
        Store4(v + m, Load4(x + 16 + m));
        Store4(v + 32 + m, -Reverse4(Load4(x + 13 - m)));
        Store4(v + 48 + m, -Load4(x + m));
    }
    for (int m = 0; m < 12; m += 4)
        Store4(v + 17 + m, -Reverse4(Load4(x + 28 - m)));
    v[16] = 0.0f;
    v[29] = -x[19];
    v[30] = -x[18];
    v[31] = -x[17];

    // Output j = sum over the 16 stored vectors t (newest first) of V_t[j + 32 (t & 1)] D[32 t + j].
    Float4 a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
    for (int t = 0; t < 16; ++t) {
        const float* vt = s.ring[(s.slot + t) & 15] + ((t & 1) << 5);
        const float* d = mp3tab::kSynthWindow + (t << 5);
        a0 += Load4(vt + 0) * Load4(d + 0);
        a1 += Load4(vt + 4) * Load4(d + 4);
        a2 += Load4(vt + 8) * Load4(d + 8);
        a3 += Load4(vt + 12) * Load4(d + 12);
        a4 += Load4(vt + 16) * Load4(d + 16);
        a5 += Load4(vt + 20) * Load4(d + 20);
        a6 += Load4(vt + 24) * Load4(d + 24);
        a7 += Load4(vt + 28) * Load4(d + 28);
    }
    acc[0] = a0;
    acc[1] = a1;
    acc[2] = a2;
    acc[3] = a3;
    acc[4] = a4;
    acc[5] = a5;
    acc[6] = a6;
    acc[7] = a7;
}

void WriteReduced(const Mp3SynthState& s, const Float4 acc[8], int16_t* out, int stride)
{
    alignas(16) float a[32];
    std::memcpy(a, acc, sizeof(a));
    const int step = 1 << s.shift;
    for (int j = 0, o = 0; j < 32; j += step, ++o)
        out[o * stride] = ToPcmTruncated(a[j]);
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
    Float4 acc[8];
    Filter(s, subbands, acc);
    if (s.shift) {
        WriteReduced(s, acc, out, stride);
        return;
    }
#if defined(__SSE2__)
    if (stride == 1) {
        for (int q = 0; q < 4; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * q), ToPcm8(acc[2 * q], acc[2 * q + 1]));
        return;
    }
#endif
    alignas(16) float a[32];
    std::memcpy(a, acc, sizeof(a));
    for (int j = 0; j < 32; ++j)
        out[j * stride] = ToPcm(a[j]);
}

void Mp3SynthesizeStereo(Mp3SynthState& left, Mp3SynthState& right, const float* l, const float* r, int16_t* out)
{
    Float4 al[8], ar[8];
    Filter(left, l, al);
    Filter(right, r, ar);
    if (left.shift) {
        WriteReduced(left, al, out, 2);
        WriteReduced(right, ar, out + 1, 2);
        return;
    }
#if defined(__SSE2__)
    for (int q = 0; q < 8; ++q) {
        Float4 lo = __builtin_shufflevector(al[q], ar[q], 0, 4, 1, 5);
        Float4 hi = __builtin_shufflevector(al[q], ar[q], 2, 6, 3, 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * q), ToPcm8(lo, hi));
    }
#else
    alignas(16) float a[32], b[32];
    std::memcpy(a, al, sizeof(a));
    std::memcpy(b, ar, sizeof(b));
    for (int j = 0; j < 32; ++j) {
        out[2 * j] = ToPcm(a[j]);
        out[2 * j + 1] = ToPcm(b[j]);
    }
#endif
}
