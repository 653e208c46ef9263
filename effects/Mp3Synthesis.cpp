#include "effects/Mp3Synthesis.h"

#include "effects/Mp3Float4.h"
#include "effects/Mp3Tables.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#define MP3_INLINE inline __attribute__((always_inline))

using mp3simd::Float4;
using mp3simd::Load4;
using mp3simd::Reverse4;
using mp3simd::Store4;

typedef float Float8 __attribute__((vector_size(32)));

// Eight floats times eight floats, added to the sum (filled in place: a 256-bit vector passed
// by value would take another calling convention where the processor has no AVX).
MP3_INLINE void AddProducts8(Float8& sum, const float* a, const float* b)
{
    Float8 x, y;
    std::memcpy(&x, a, sizeof(x));
    std::memcpy(&y, b, sizeof(y));
    sum += x * y;
}

// DCT-II, X[j] = sum_k x[k] cos(j (2k+1) pi / 2N), by halving: the even outputs are the DCT of
// the folded sums, the odd outputs the neighbour sums of the DCT of the scaled differences.
// T is a float, or four floats for four slots at once.
template <int N> const float* DctFactors();
template <> const float* DctFactors<32>() { return mp3tab::kDct32; }
template <> const float* DctFactors<16>() { return mp3tab::kDct16; }
template <> const float* DctFactors<8>() { return mp3tab::kDct8; }
template <> const float* DctFactors<4>() { return mp3tab::kDct4; }
template <> const float* DctFactors<2>() { return mp3tab::kDct2; }

template <int N, class T> struct Dct2 {
    static MP3_INLINE void Run(T* x)
    {
        constexpr int H = N / 2;
        const float* f = DctFactors<N>();
        T a[H], b[H];
        for (int k = 0; k < H; ++k) {
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * f[k];
        }
        Dct2<H, T>::Run(a);
        Dct2<H, T>::Run(b);
        for (int m = 0; m < H - 1; ++m) {
            x[2 * m] = a[m];
            x[2 * m + 1] = b[m] + b[m + 1];
        }
        x[N - 2] = a[H - 1];
        x[N - 1] = b[H - 1];
    }
};
template <class T> struct Dct2<1, T> {
    static MP3_INLINE void Run(T*) {}
};

// 4 x 4 transpose: rows in, columns out.
MP3_INLINE void Transpose4(Float4& r0, Float4& r1, Float4& r2, Float4& r3)
{
    Float4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    Float4 t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    Float4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    Float4 t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    r1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    r2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// The DCT of count slots, four at a time (one slot per lane), with the equalizer and the
// reduction's band limit applied first.
MP3_INLINE void DctSlots(const Mp3SynthState& s, const float (*in)[32], int count, float (*out)[32])
{
    for (int t0 = 0; t0 < count; t0 += 4) {
        const int n = count - t0 < 4 ? count - t0 : 4;
        const float* r[4];
        for (int j = 0; j < 4; ++j)
            r[j] = in[t0 + (j < n ? j : n - 1)];
        Float4 x[32];
        for (int k = 0; k < 32; k += 4) {
            x[k] = Load4(r[0] + k);
            x[k + 1] = Load4(r[1] + k);
            x[k + 2] = Load4(r[2] + k);
            x[k + 3] = Load4(r[3] + k);
            Transpose4(x[k], x[k + 1], x[k + 2], x[k + 3]);
        }
        if (s.equalize) {
            for (int k = 0; k < 32; ++k)
                x[k] *= s.gains[k];
        }
        if (s.shift) {
            for (int k = 32 >> s.shift; k < 32; ++k)
                x[k] = Float4{};
        }
        Dct2<32, Float4>::Run(x);
        alignas(16) float tmp[4][32];
        for (int k = 0; k < 32; k += 4) {
            Float4 c0 = x[k], c1 = x[k + 1], c2 = x[k + 2], c3 = x[k + 3];
            Transpose4(c0, c1, c2, c3);
            Store4(tmp[0] + k, c0);
            Store4(tmp[1] + k, c1);
            Store4(tmp[2] + k, c2);
            Store4(tmp[3] + k, c3);
        }
        std::memcpy(out[t0], tmp, sizeof(float) * 32 * static_cast<size_t>(n));
    }
}

#if !defined(__SSE2__)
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
#endif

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

// Windowing of one slot whose DCT is x: the 32 window sums (before rounding) into acc.
MP3_INLINE void Filter(Mp3SynthState& s, const float* x, Float4 acc[8])
{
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

    // Output j = sum over the 16 stored vectors t (newest first) of V_t[j + 32 (t & 1)] D[32 t + j],
    // eight outputs to a vector: where the processor has 256-bit vectors (the AVX2 forms of
    // the synthesis below) each is one register, elsewhere the compiler splits it in two.
    // Every output adds its products in the same order either way: the samples are the same.
    Float8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
    for (int t = 0; t < 16; ++t) {
        const float* vt = s.ring[(s.slot + t) & 15] + ((t & 1) << 5);
        const float* d = mp3tab::kSynthWindow + (t << 5);
        AddProducts8(a0, vt + 0, d + 0);
        AddProducts8(a1, vt + 8, d + 8);
        AddProducts8(a2, vt + 16, d + 16);
        AddProducts8(a3, vt + 24, d + 24);
    }
    std::memcpy(acc + 0, &a0, sizeof(a0));
    std::memcpy(acc + 2, &a1, sizeof(a1));
    std::memcpy(acc + 4, &a2, sizeof(a2));
    std::memcpy(acc + 6, &a3, sizeof(a3));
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

void Mp3SynthReset(Mp3SynthState& s)
{
    std::memset(s.ring, 0, sizeof(s.ring));
    s.slot = 0;
}

namespace {

MP3_INLINE void SynthesizeMono(Mp3SynthState& s, const float (*subbands)[32], int count, int16_t* out)
{
    alignas(16) float dct[MP3_SYNTH_MAX_SLOTS][32];
    count = count < MP3_SYNTH_MAX_SLOTS ? count : MP3_SYNTH_MAX_SLOTS;
    DctSlots(s, subbands, count, dct);
    const int n = 32 >> s.shift;
    for (int t = 0; t < count; ++t) {
        Float4 acc[8];
        Filter(s, dct[t], acc);
        int16_t* o = out + t * n;
        if (s.shift) {
            WriteReduced(s, acc, o, 1);
            continue;
        }
#if defined(__SSE2__)
        for (int q = 0; q < 4; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8 * q), ToPcm8(acc[2 * q], acc[2 * q + 1]));
#else
        alignas(16) float a[32];
        std::memcpy(a, acc, sizeof(a));
        for (int j = 0; j < 32; ++j)
            o[j] = ToPcm(a[j]);
#endif
    }
}

MP3_INLINE void SynthesizeStereo(Mp3SynthState& left, Mp3SynthState& right, const float (*l)[32], const float (*r)[32],
                                 int count, int16_t* out)
{
    alignas(16) float dl[MP3_SYNTH_MAX_SLOTS][32], dr[MP3_SYNTH_MAX_SLOTS][32];
    count = count < MP3_SYNTH_MAX_SLOTS ? count : MP3_SYNTH_MAX_SLOTS;
    DctSlots(left, l, count, dl);
    DctSlots(right, r, count, dr);
    const int n = 32 >> left.shift;
    for (int t = 0; t < count; ++t) {
        Float4 al[8], ar[8];
        Filter(left, dl[t], al);
        Filter(right, dr[t], ar);
        int16_t* o = out + t * n * 2;
        if (left.shift) {
            WriteReduced(left, al, o, 2);
            WriteReduced(right, ar, o + 1, 2);
            continue;
        }
#if defined(__SSE2__)
        for (int q = 0; q < 8; ++q) {
            Float4 lo = __builtin_shufflevector(al[q], ar[q], 0, 4, 1, 5);
            Float4 hi = __builtin_shufflevector(al[q], ar[q], 2, 6, 3, 7);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8 * q), ToPcm8(lo, hi));
        }
#else
        alignas(16) float a[32], b[32];
        std::memcpy(a, al, sizeof(a));
        std::memcpy(b, ar, sizeof(b));
        for (int j = 0; j < 32; ++j) {
            o[2 * j] = ToPcm(a[j]);
            o[2 * j + 1] = ToPcm(b[j]);
        }
#endif
    }
}

// The synthesis as the processor runs it best: the same code compiled for the AVX2 vector
// unit where the processor has one (decided once), else for the baseline one.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define MP3_AVX2_FORMS 1
__attribute__((target("avx2"))) void SynthesizeMonoAvx2(Mp3SynthState& s, const float (*subbands)[32], int count,
                                                        int16_t* out)
{
    SynthesizeMono(s, subbands, count, out);
}
__attribute__((target("avx2"))) void SynthesizeStereoAvx2(Mp3SynthState& left, Mp3SynthState& right,
                                                          const float (*l)[32], const float (*r)[32], int count,
                                                          int16_t* out)
{
    SynthesizeStereo(left, right, l, r, count, out);
}
bool HasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

bool g_baselineOnly = false;

} // namespace

void Mp3SetSynthForm(Mp3SynthForm form) { g_baselineOnly = form == Mp3SynthForm::Baseline; }

void Mp3SynthesizeSlots(Mp3SynthState& s, const float (*subbands)[32], int count, int16_t* out)
{
#if MP3_AVX2_FORMS
    if (!g_baselineOnly && HasAvx2())
        return SynthesizeMonoAvx2(s, subbands, count, out);
#endif
    SynthesizeMono(s, subbands, count, out);
}

void Mp3SynthesizeSlotsStereo(Mp3SynthState& left, Mp3SynthState& right, const float (*l)[32],
                              const float (*r)[32], int count, int16_t* out)
{
#if MP3_AVX2_FORMS
    if (!g_baselineOnly && HasAvx2())
        return SynthesizeStereoAvx2(left, right, l, r, count, out);
#endif
    SynthesizeStereo(left, right, l, r, count, out);
}
