#pragma once
// Little-endian fields in byte strings, as the driver caches write them to disk and read them
// back: writers append, the reader takes fields from a bounded range and, once a read would
// pass its end, fails that read and every one after it.

#include <cstddef>
#include <cstdint>
#include <vector>

// A hexadecimal digit's value (either case), or -1 for any other character.
inline int PHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline void PPutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }

inline void PPutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void PPutU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

struct PByteReader {
    const uint8_t* p;
    size_t left;
    bool ok = true;

    // The next n bytes, or null (and failed) when fewer are left.
    const uint8_t* Take(size_t n)
    {
        if (!ok || left < n) {
            ok = false;
            return nullptr;
        }
        const uint8_t* at = p;
        p += n;
        left -= n;
        return at;
    }
    template <class T>
    T Field()
    {
        const uint8_t* b = Take(sizeof(T));
        T v = 0;
        if (b)
            for (size_t i = 0; i < sizeof(T); ++i)
                v |= T(b[i]) << (8 * i);
        return v;
    }
    uint8_t U8() { return Field<uint8_t>(); }
    uint32_t U32() { return Field<uint32_t>(); }
    uint64_t U64() { return Field<uint64_t>(); }
    // The same, for chains of reads that stop at the first failure.
    bool U32(uint32_t& v) { return v = U32(), ok; }
    bool U64(uint64_t& v) { return v = U64(), ok; }
    bool Bytes(size_t n, const uint8_t*& at) { return at = Take(n), ok; }
};
