#include "engine/DCrc32.h"

#include <array>
#include <bit>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define CRC_CLMUL_FORM 1
#include <immintrin.h>
#endif

namespace {

// Eight tables: table 0 is the byte-wise one; table k continues a byte by k more zero bytes,
// so that eight bytes fold into the CRC with eight lookups at once (the data files are
// checked as the game reads them, a few megabytes at start-up).
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = MakeTables();

#if CRC_CLMUL_FORM
// With the processor's carry-less multiply the CRC folds 64 bytes a step: four 128-bit lanes,
// each multiplied by x^512 mod P and added to the next 64 bytes; the lanes then fold into one
// (x^128 mod P), 16 bytes a step, and the last 128 bits come down to 32 by two more folds and
// a Barrett reduction. Every constant is a power of x mod P, bit-reflected as the CRC is.
// Takes the whole 16-byte blocks of at least 64 bytes and says how many bytes it took.
__attribute__((target("pclmul,sse2"))) inline __m128i Load16(const uint8_t* q)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x times the two halves of k (x^(n+64) and x^n mod P), added to the next 128 bits.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold16(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse2"))) size_t FoldClmul(uint32_t& crc, const uint8_t* p, size_t size)
{
    if (size < 64)
        return 0;
    const __m128i k512 = _mm_set_epi64x(0x1c6e41596ll, 0x154442bd4ll);
    const __m128i k128 = _mm_set_epi64x(0x0ccaa009ell, 0x1751997d0ll);
    const __m128i k64 = _mm_set_epi64x(0, 0x163cd6124ll);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641ll, 0x1db710641ll);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

    const size_t taken = size & ~size_t(15);
    size_t left = taken - 64;
    __m128i x0 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = Load16(p + 16), x2 = Load16(p + 32), x3 = Load16(p + 48);
    p += 64;
    for (; left >= 64; left -= 64, p += 64) {
        x0 = Fold16(x0, k512, Load16(p));
        x1 = Fold16(x1, k512, Load16(p + 16));
        x2 = Fold16(x2, k512, Load16(p + 32));
        x3 = Fold16(x3, k512, Load16(p + 48));
    }
    x0 = Fold16(x0, k128, x1);
    x0 = Fold16(x0, k128, x2);
    x0 = Fold16(x0, k128, x3);
    for (; left >= 16; left -= 16, p += 16)
        x0 = Fold16(x0, k128, Load16(p));

    // 128 bits to 64, to 32, then the remainder.
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(x0, k128, 0x10), _mm_srli_si128(x0, 8));
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), k64, 0x00), _mm_srli_si128(x0, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    x0 = _mm_xor_si128(x0, t);
    crc = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x0, 4)));
    return taken;
}

bool HasClmul()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse2") != 0;
    }();
    return has;
}
#endif

} // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t previous)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~previous;
    if (!p)
        return previous;
#if CRC_CLMUL_FORM
    if (HasClmul()) {
        const size_t taken = FoldClmul(c, p, size);
        p += taken;
        size -= taken;
    }
#endif
    while (size >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= c;
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size--)
        c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}
