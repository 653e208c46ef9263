#pragma once
// Script names (variables, events, rules, states, machines, built-ins, constants) are
// compared without regard to case, folding only the letters A to Z, and are ordered the
// way the C library's case-insensitive comparison orders them (both sides lower-cased,
// bytes compared unsigned). Money and money are one variable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline unsigned char NameFold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Below, equal to or above 0, like strcasecmp in the C locale.
inline int NameCompare(const char* a, const char* b)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (;; ++p, ++q) {
        // Bytes that are the same fold the same: only where they differ are the cases asked.
        if (*p == *q) {
            if (*p == 0)
                return 0;
            continue;
        }
        int d = NameFold(*p) - NameFold(*q);
        if (d != 0 || *p == 0)
            return d;
    }
}
// The same over at most n characters (strncasecmp).
int NameCompareN(const char* a, const char* b, size_t n);
inline bool NameEquals(const char* a, const char* b) { return NameCompare(a, b) == 0; }
// Equal when both have the same length and fold to the same letters.
bool NameEquals(std::string_view a, std::string_view b);

// The first four folded bytes of a name packed big-endian (missing bytes are 0). Two
// heads compare like the names' first four characters, so a sorted table can settle most
// comparisons on one integer.
inline uint32_t NameHead(const char* name)
{
    uint32_t head = 0;
    int i = 0;
    for (; i < 4 && name[i]; ++i)
        head = (head << 8) | NameFold(static_cast<unsigned char>(name[i]));
    return i == 0 ? 0 : head << (8 * (4 - i));
}

// A hash of the folded name (FNV-1a), equal for names that compare equal.
inline uint32_t NameHash(const char* name)
{
    uint32_t h = 2166136261u;
    for (; *name; ++name)
        h = (h ^ NameFold(static_cast<unsigned char>(*name))) * 16777619u;
    return h;
}

// Ordering for maps keyed by script names (std::string keys, lookups by any text).
struct NameKeyLess {
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const { return NameCompare(a.c_str(), b.c_str()) < 0; }
    bool operator()(const std::string& a, const char* b) const { return NameCompare(a.c_str(), b) < 0; }
    bool operator()(const char* a, const std::string& b) const { return NameCompare(a, b.c_str()) < 0; }
};
