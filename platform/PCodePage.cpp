/*
 * Converts text between UTF-8 and single-byte Windows-1252 by way of Unicode code points. One
 * direction decodes a sequence and looks up its byte, the other looks up a byte's code point and
 * encodes it. Both lookups share the table for 0x80..0x9F, so a change there alters both
 * directions together. A null pointer gives an empty string.
 */
#include "platform/PCodePage.h"

namespace {

// Code points of the bytes 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves unassigned.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Decodes one UTF-8 sequence at s; returns its length (0 at the end, -1 for a bad sequence,
// which skips one byte).
int DecodeUtf8(const unsigned char* s, uint32_t& cp)
{
    unsigned char c = s[0];
    if (c == 0)
        return 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int len;
    // The smallest value that needs this length; a smaller one is an overlong form. C0 80 decodes
    // to 0, below 0x80, and is refused.
    uint32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return -1; // also stops at a terminating zero
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    return len;
}

// Three bytes suffice: the callers' largest code point is the table's 0x2122 (byte 0x99), written
// E2 84 A2.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

namespace PCodePage {

uint8_t FromUnicode(uint32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<uint8_t>(cp);
    // Code point 0x81 matches the empty entry 1 and gives 0x81; 0x20AC matches entry 0 and gives
    // 0x80, while code point 0x80 matches nothing.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == 0 ? cp == 0x80u + i : kHigh[i] == cp)
            return static_cast<uint8_t>(0x80 + i);
    return 0;
}

uint32_t ToUnicode(uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0 && kHigh[byte - 0x80] != 0)
        return kHigh[byte - 0x80];
    return byte;
}

std::string Utf8ToCp1252(const char* utf8)
{
    std::string out;
    if (!utf8)
        return out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    for (;;) {
        uint32_t cp = 0;
        int len = DecodeUtf8(s, cp);
        if (len == 0)
            break;
        if (len < 0) {
            // Continuation bytes left over from a bad sequence are no lead bytes, so they drop out
            // here one by one.
            ++s;
            continue;
        }
        s += len;
        if (uint8_t b = FromUnicode(cp))
            out += static_cast<char>(b);
    }
    return out;
}

std::string Cp1252ToUtf8(const char* text)
{
    std::string out;
    if (!text)
        return out;
    for (const auto* s = reinterpret_cast<const unsigned char*>(text); *s; ++s)
        AppendUtf8(out, ToUnicode(*s));
    return out;
}

} // namespace PCodePage
