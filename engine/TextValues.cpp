/*
 * Reads words, numbers, choices and texts from a DFile or a stdio stream, writes values back, and
 * converts key names and letter case. Most value readers fetch one word through ReadToken or Token
 * and convert it; a word that starts with "#" names a constant, which is asked of the function set
 * with SetConstantLookup. ReadLine, ReadQuotedString and ReadString instead go byte by byte
 * through Get, Unget and CountLine, which keep the file's line number in step. SkipBlanks works on
 * the file's text in memory and writes position and line back at the end. Failure is reported as
 * false, and the word or bytes already read stay consumed.
 */
#include "engine/TextValues.h"

#include "engine/DFile.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

// Null until SetConstantLookup is called; until then every constant reads as 0.
std::atomic<DConstantLookup> g_lookup{nullptr};

// Upper and lower letters of the accented single-byte pairs.
const uint8_t CasePairs[28][2] = {
    {0x8A, 0x9A}, {0xC0, 0xE0}, {0xC1, 0xE1}, {0xC2, 0xE2}, {0xC3, 0xE3}, {0xC4, 0xE4}, {0xC5, 0xE5},
    {0xC7, 0xE7}, {0xC8, 0xE8}, {0xC9, 0xE9}, {0xCA, 0xEA}, {0xCB, 0xEB}, {0xCC, 0xEC}, {0xCD, 0xED},
    {0xCE, 0xEE}, {0xCF, 0xEF}, {0xD1, 0xF1}, {0xD2, 0xF2}, {0xD3, 0xF3}, {0xD4, 0xF4}, {0xD5, 0xF5},
    {0xD6, 0xF6}, {0xD9, 0xF9}, {0xDA, 0xFA}, {0xDB, 0xFB}, {0xDC, 0xFC}, {0xDD, 0xFD}, {0x9F, 0xFF},
};

// One entry for each byte value, so changing case is a single array read. Bytes without a partner
// map to themselves.
struct CaseTables {
    uint8_t upper[256];
    uint8_t lower[256];
    CaseTables()
    {
        for (int i = 0; i < 256; ++i) {
            upper[i] = static_cast<uint8_t>((i >= 'a' && i <= 'z') ? i - 32 : i);
            lower[i] = static_cast<uint8_t>((i >= 'A' && i <= 'Z') ? i + 32 : i);
        }
        // Runs after the loop above, because the pairs overwrite the identity entries it has put
        // there.
        for (const auto& pair : CasePairs) {
            upper[pair[1]] = pair[0];
            lower[pair[0]] = pair[1];
        }
    }
};
const CaseTables g_case;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One byte of the source, or -1 at the end.
int Get(const DTextSource& src)
{
    if (src.file) {
        char c;
        // The cast keeps byte 0xFF at 255; as a signed char it would come out as -1 and look like
        // the end.
        return src.file->Read(&c, 1) == 1 ? static_cast<uint8_t>(c) : -1;
    }
    return src.stream ? std::fgetc(src.stream) : -1;
}

// Steps back one byte and ignores the end marker -1. The line number is not touched, so a byte
// must be put back before CountLine has seen it.
void Unget(const DTextSource& src, int c)
{
    if (c < 0)
        return;
    if (src.file)
        src.file->Seek(src.file->Tell() - 1);
    else if (src.stream)
        std::ungetc(c, src.stream);
}

void CountLine(const DTextSource& src, int c)
{
    if (c == '\n' && src.file)
        src.file->SetLine(src.file->Line() + 1);
}

// A constant's value as an int: truncated toward zero and clamped to the int range.
int Truncate(float v)
{
    // Only NaN differs from itself; it becomes 0.
    if (!(v == v))
        return 0;
    // Both limits are tested before the cast, since casting a float outside the int range is
    // undefined. As a float this literal is 2147483648, so equality must clamp as well.
    if (v >= 2147483647.0f)
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(v);
}

// atoi without its overflow: the leading number, clamped.
int LeadingInt(const char* text)
{
    // Text without a leading number gives 0, and strtoll itself stops at the long long limits, so
    // the clamping below also holds for very long numbers.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

bool EqualNoCaseAscii(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

struct KeyName {
    const char* name;
    int code;
};
const KeyName KeyNames[] = {
    {"Esc", 0x1B}, {"Space", 0x20}, {"Enter", 0x0D}, {"Tab", 0x09}, {"Back", 0x08}, {"Ins", 0x2D},
    {"Del", 0x2E}, {"Home", 0x24},  {"End", 0x23},   {"PgUp", 0x21}, {"PgDn", 0x22},
};

// The next token of a DFile-only reader into a local buffer.
bool Token(DFile* file, char (&buf)[TokenSize]) { return file && file->NextToken(buf, sizeof(buf)); }

// n floats in a row; the first that fails stops the read and leaves out unchanged.
bool ReadFloatValues(DFile* file, float* out, int n)
{
    // Room for four values, the count ReadRect asks for; a larger n would write past the array.
    float v[4];
    for (int i = 0; i < n; ++i)
        if (!ReadFloat(file, &v[i]))
            return false;
    std::memcpy(out, v, sizeof(float) * static_cast<size_t>(n));
    return true;
}

struct Choice {
    const char* word;
    int value;
};

// One word out of a few (compared without case); any other word gives otherwise.
bool ReadChoice(DFile* file, std::initializer_list<Choice> choices, int otherwise, int* out)
{
    char buf[TokenSize];
    if (!Token(file, buf))
        return false;
    // The fallback is a success too: the function fails only when there is no word to read.
    int value = otherwise;
    for (const Choice& c : choices) {
        if (EqualNoCaseAscii(buf, c.word)) {
            value = c.value;
            break;
        }
    }
    *out = value;
    return true;
}

} // namespace

// ---- Named constants ----

void SetConstantLookup(DConstantLookup lookup) { g_lookup.store(lookup); }

float LookupConstant(const char* name)
{
    DConstantLookup lookup = g_lookup.load();
    return lookup ? lookup(name) : 0.0f;
}

// ---- Token readers ----

bool ReadToken(DTextSource src, char* out, bool, size_t cap)
{
    if (!out || !cap)
        return false;
    if (src.file)
        return src.file->NextToken(out, cap);
    if (!src.stream)
        return false;
    // A stdio word: blanks skipped, then everything up to the next blank.
    int c;
    do
        c = std::fgetc(src.stream);
    while (c >= 0 && IsBlank(c));
    if (c < 0)
        return false;
    size_t n = 0;
    while (c >= 0 && !IsBlank(c)) {
        // A word too long for out is cut, but it is still read to its end, so the next call starts
        // at the next word.
        if (n + 1 < cap)
            out[n++] = static_cast<char>(c);
        c = std::fgetc(src.stream);
    }
    out[n] = 0;
    return true;
}

// Accepts "true" and "false" in any case. Another word gives false and leaves out as it was.
bool ReadBool(DTextSource src, bool* out, bool fromFile)
{
    char buf[TokenSize];
    if (!ReadToken(src, buf, fromFile))
        return false;
    if (EqualNoCaseAscii(buf, "true"))
        *out = true;
    else if (EqualNoCaseAscii(buf, "false"))
        *out = false;
    else
        return false;
    return true;
}

// "#name" takes the constant's value cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A word
// that is no number gives 0, which ReadInt reports as a success.
int ParseInt(const char* text)
{
    if (text[0] == '#')
        return Truncate(LookupConstant(text + 1));
    return LeadingInt(text);
}

bool ReadInt(DTextSource src, int* out, bool fromFile)
{
    char buf[TokenSize];
    if (!ReadToken(src, buf, fromFile))
        return false;
    *out = ParseInt(buf);
    return true;
}

bool ReadUnsigned(DTextSource src, unsigned* out, bool fromFile)
{
    char buf[TokenSize];
    if (!ReadToken(src, buf, fromFile))
        return false;
    if (buf[0] == '#') {
        // The value goes through int first, so a negative constant wraps: -1 becomes 4294967295.
        float v = LookupConstant(buf + 1);
        *out = static_cast<unsigned>(Truncate(v));
        return true;
    }
    unsigned v;
    // Unlike ReadInt, a word that does not start with a number is a failure here.
    if (std::sscanf(buf, "%u", &v) != 1)
        return false;
    *out = v;
    return true;
}

bool ReadFloat(DTextSource src, float* out, bool fromFile)
{
    char buf[TokenSize];
    if (!ReadToken(src, buf, fromFile))
        return false;
    if (buf[0] == '#') {
        *out = LookupConstant(buf + 1);
        return true;
    }
    float v;
    if (std::sscanf(buf, "%f", &v) != 1)
        return false;
    *out = v;
    return true;
}

// The file holds percent and the caller gets a fraction: 50 gives 0.5.
bool ReadPercent(DFile* file, float* out)
{
    float v;
    if (!ReadFloat(file, &v))
        return false;
    *out = v * 0.01f;
    return true;
}

// The file holds degrees and the caller gets radians: 180 gives about 3.14159. A "#" constant is
// converted in the same way.
bool ReadAngle(DFile* file, float* out)
{
    float v;
    if (!ReadFloat(file, &v))
        return false;
    *out = v * 0.017453292f;
    return true;
}

bool ReadKeyBinding(DFile* file, int* out)
{
    char buf[24];
    if (!file || !file->NextToken(buf, sizeof(buf)))
        return false;
    *out = ParseKeyName(buf);
    return true;
}

bool ReadVector(DFile* file, float out[3]) { return ReadFloatValues(file, out, 3); }

// Reorders the angles and turns two signs: 10 20 30 in the file gives 20, -10, -30, each in
// radians. Nothing is written to out until all three have been read.
bool ReadRotation(DFile* file, float out[3])
{
    float a[3];
    for (float& c : a)
        if (!ReadAngle(file, &c))
            return false;
    out[1] = -a[0];
    out[0] = a[1];
    out[2] = -a[2];
    return true;
}

bool ReadColor(DFile* file, DColor* out)
{
    float v[3];
    if (!ReadFloatValues(file, v, 3))
        return false;
    // The file gives three components; the fourth is always 1.
    out->Set(v[0], v[1], v[2], 1.0f);
    return true;
}

bool ReadRect(DFile* file, float out[4]) { return ReadFloatValues(file, out, 4); }

// "#12" gives 12. A missing word and a word without "#" both give -1, and such a word is consumed
// all the same.
int ReadTableIndex(DFile* file)
{
    char buf[TokenSize];
    if (!Token(file, buf) || buf[0] != '#')
        return -1;
    return LeadingInt(buf + 1);
}

bool ReadOrientation(DFile* file, int* out) { return ReadChoice(file, {{"vertical", 1}}, 0, out); }

bool ReadHAlign(DFile* file, int* out) { return ReadChoice(file, {{"right", 2}, {"center", 1}}, 0, out); }

// These values use other bits than those of ReadHAlign (1 and 2), so the two results can be joined
// without a clash: right and bottom make 10.
bool ReadVAlign(DFile* file, int* out) { return ReadChoice(file, {{"bottom", 8}, {"center", 4}}, 0, out); }

// Any word but "stop" and "forward" gives 2.
bool ReadDirection(DFile* file, int* out) { return ReadChoice(file, {{"stop", 0}, {"forward", 1}}, 2, out); }

// The old value of out is passed as the fallback, so the caller must have set it before the call.
bool ReadLoopMode(DFile* file, int* out)
{
    // Another word keeps the mode as it was.
    return ReadChoice(file, {{"none", 0}, {"direction", 1}, {"pingpong", 2}}, *out, out);
}

// ---- Character readers ----

bool ReadLine(DTextSource src, char* out, bool, size_t cap)
{
    if (!out || !cap)
        return false;
    // Reads one line with comments removed, tabs turned to spaces, and blanks at both ends
    // dropped. Bytes beyond cap - 1 are read but not stored.
    size_t n = 0;
    bool atStart = true;
    auto Put = [&](int c) {
        if (n + 1 < cap)
            out[n++] = static_cast<char>(c);
        atStart = false;
    };
    auto Finish = [&] {
        while (n > 0 && out[n - 1] == ' ')
            --n;
        out[n] = 0;
        return true;
    };
    for (;;) {
        int c = Get(src);
        if (c < 0) {
            // A last line without a line feed gives false, yet its text is left in out, without
            // the trimming that Finish does.
            out[n] = 0;
            return false;
        }
        // Dropped everywhere, so lines ending in CR LF and in LF read alike.
        if (c == '\r')
            continue;
        if (c == '\n') {
            CountLine(src, c);
            return Finish();
        }
        if (c == '\t')
            c = ' ';
        if (c == ' ' && atStart)
            continue;
        if (c == '/') {
            int d = Get(src);
            if (d == '/') {
                while ((d = Get(src)) >= 0 && d != '\n') {
                }
                if (d < 0) {
                    out[n] = 0;
                    return false;
                }
                CountLine(src, d);
                // A "//" comment takes the line feed with it, so the line ends here.
                return Finish();
            }
            if (d == '*') {
                int prev = 0;
                for (;;) {
                    d = Get(src);
                    if (d < 0) {
                        out[n] = 0;
                        return false;
                    }
                    CountLine(src, d);
                    if (prev == '*' && d == '/')
                        break;
                    prev = d;
                }
                atStart = true; // the text after the comment continues the line
                continue;
            }
            // The byte after a lone "/" may be a line feed or a "*", so it goes back to be handled
            // by the main loop.
            Unget(src, d);
            Put('/');
            continue;
        }
        if (c == '*') {
            int d = Get(src);
            if (d != '/')
                Unget(src, d);
            Put('*');
            continue;
        }
        Put(c);
    }
}

// Finds the next quoted text and returns it without its quotes. Out is a finished string only when
// the result is true, because the failing paths return before the closing zero is written.
bool ReadQuotedString(DTextSource src, char* out, bool, size_t cap)
{
    if (!out || !cap)
        return false;
    int c;
    bool opened = false;
    while (!opened) {
        do {
            c = Get(src);
            CountLine(src, c);
        } while (c == ' ' || c == '\r' || c == '\n');
        // Outside the quotes: a quote opens the text, "*" a comment to the end of the line.
        for (;;) {
            // Other bytes may stand directly before the quote, but a space after them ends the
            // search: abc"x" gives x, while abc "x" fails.
            if (c < 0 || c == ' ')
                return false;
            if (c == '"') {
                opened = true;
                break;
            }
            if (c == '*') {
                while ((c = Get(src)) >= 0 && c != '\r' && c != '\n') {
                }
                if (c < 0)
                    return false;
                CountLine(src, c);
                break;
            }
            c = Get(src);
            CountLine(src, c);
        }
    }
    size_t n = 0;
    for (;;) {
        c = Get(src);
        if (c < 0)
            return false;
        if (c == '"')
            break;
        CountLine(src, c);
        // A text may run over several lines; each CR and each LF becomes a space, so a CR LF pair
        // gives two.
        if (c == '\r' || c == '\n')
            c = ' ';
        if (n + 1 < cap)
            out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
    return true;
}

// Reads a quoted text or a plain word. Unlike ReadQuotedString it keeps line breaks inside quotes
// as they are. Comments are not recognised here, so a caller that allows them calls SkipBlanks
// first, as TextList does.
bool ReadString(DTextSource src, char* out, bool, size_t cap)
{
    if (!out || !cap)
        return false;
    int c;
    do {
        c = Get(src);
        CountLine(src, c);
    } while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    if (c < 0)
        return false;
    size_t n = 0;
    if (c == '"') {
        for (;;) {
            c = Get(src);
            if (c < 0)
                return false;
            if (c == '"')
                break;
            CountLine(src, c);
            if (n + 1 < cap)
                out[n++] = static_cast<char>(c);
        }
        out[n] = 0;
        return true;
    }
    for (;;) {
        // A plain word has to be followed by a blank; one that touches the end of the file gives
        // false.
        if (c < 0)
            return false;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // The blank that ends the word is consumed, so its line feed must be counted now.
            CountLine(src, c);
            break;
        }
        // A quote inside a plain word is an error and does not start a new text.
        if (c == '"')
            return false;
        if (n + 1 < cap)
            out[n++] = static_cast<char>(c);
        c = Get(src);
    }
    out[n] = 0;
    return true;
}

bool ReadChar(DTextSource src, char* out, bool)
{
    int c = Get(src);
    if (c < 0)
        return false;
    *out = static_cast<char>(c);
    return true;
}

// ---- Writers ----

void WriteBool(std::FILE* f, bool value, bool newline) { std::fprintf(f, newline ? "%s\n" : "%s", value ? "true" : "false"); }
void WriteInt(std::FILE* f, int value, bool newline) { std::fprintf(f, newline ? "%d\n" : "%d", value); }
// "%f" writes six decimals, so 0.1234567 is stored as 0.123457.
void WriteFloat(std::FILE* f, float value, bool newline) { std::fprintf(f, newline ? "%f\n" : "%f", value); }
void WriteString(std::FILE* f, const char* text, bool newline) { std::fprintf(f, newline ? "%s\n" : "%s", text); }
// Nothing is escaped, and the readers above end a text at the first quote, so text must not
// contain one if it is to be read back whole.
void WriteQuotedString(std::FILE* f, const char* text, bool newline)
{
    std::fprintf(f, newline ? "\"%s\"\n" : "\"%s\"", text);
}

// ---- Key names ----

int ParseKeyName(const char* text)
{
    // "-" stands for no key; FormatKeyName turns that 0 into an empty string.
    if (std::strcmp(text, "-") == 0)
        return 0;
    int code = 0;
    const char* p = text;
    // The marks may come in any order and number before the key: "^~F5" sets both bits and leaves
    // "F5" for the steps below.
    for (; *p == '^' || *p == '~'; ++p)
        code |= *p == '^' ? KeyCtrl : KeyShift;
    // Whole names are tried before the single letter, or "Space" would end up as the letter S.
    for (const KeyName& k : KeyNames)
        if (EqualNoCaseAscii(p, k.name))
            return code | k.code;
    // "F5" gives 5 + 111 = 116 (0x74). A lone "F" falls through to the letter.
    if (p[0] == 'F' && p[1])
        return code | (LeadingInt(p + 1) + 111);
    // "n5" gives 53 (the character 5) + 48 = 101 (0x65), in the range that FormatKeyName writes
    // with "n". Only a small n counts here.
    if (p[0] == 'n' && p[1])
        return code | (static_cast<uint8_t>(p[1]) + 48);
    char first = p[0];
    ToUpperChar(&first);
    // An empty rest adds 0, so only the mark bits are returned.
    return code | static_cast<uint8_t>(first);
}

// The reverse of ParseKeyName: the Ctrl bit with 0x74 gives "^F5", or "Ctrl_F5" in the long form.
// ParseKeyName understands the short form only.
char* FormatKeyName(char* buffer, int code, bool longForm, size_t size)
{
    if (!buffer || !size)
        return nullptr;
    buffer[0] = 0;
    if (code == 0)
        return buffer;
    // The longest prefix, "Ctrl_Shift_", takes 11 characters and its closing zero.
    char prefix[16] = "";
    if (code & KeyCtrl)
        std::strcat(prefix, longForm ? "Ctrl_" : "^");
    if (code & KeyShift)
        std::strcat(prefix, longForm ? "Shift_" : "~");
    // A key that has no name below gives null, and the buffer is then left with just this prefix.
    std::snprintf(buffer, size, "%s", prefix);
    // The key is in the low eight bits; the name search and the ranges below look at nothing else.
    int key = code & 0xFF;
    const char* name = nullptr;
    for (const KeyName& k : KeyNames)
        if (k.code == key)
            name = k.name;
    if (name)
        std::snprintf(buffer, size, "%s%s", prefix, name);
    else if ((key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A))
        std::snprintf(buffer, size, "%s%c", prefix, key);
    else if (key >= 0x60 && key <= 0x69)
        std::snprintf(buffer, size, "%sn%c", prefix, key - 0x60 + '0');
    else if (key >= 0x70 && key <= 0x7B)
        std::snprintf(buffer, size, "%sF%u", prefix, static_cast<unsigned>(key - 111));
    else
        return nullptr;
    return buffer;
}

// ---- Case ----

void ToUpperChar(char* c) { *c = static_cast<char>(g_case.upper[static_cast<uint8_t>(*c)]); }

char* ToUpperString(char* text)
{
    for (char* p = text; *p; ++p)
        ToUpperChar(p);
    return text;
}

char* ToLowerString(char* text)
{
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(g_case.lower[static_cast<uint8_t>(*p)]);
    return text;
}

int CompareNoCase(const char* a, const char* b)
{
    // Texts that agree in their first 503 bytes count as equal, whatever follows.
    constexpr size_t Limit = 503;
    for (size_t i = 0; i < Limit; ++i) {
        // Upper-cased with the accented pairs, then compared as the runtime does: ASCII
        // letters folded to lower case, bytes unsigned.
        uint8_t x = g_case.upper[static_cast<uint8_t>(a[i])];
        uint8_t y = g_case.upper[static_cast<uint8_t>(b[i])];
        // Folding to lower case decides the order against the signs between Z and a: "_" (0x5F)
        // sorts before "A", which counts as 0x61.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<uint8_t>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<uint8_t>(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
        // The bytes are equal here, so a zero means that both texts end together.
        if (!x)
            return 0;
    }
    return 0;
}

namespace {
bool BlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
} // namespace

// Moves past blanks and both kinds of comment, and returns true when something is left to read. A
// "/" that opens no comment stops it.
bool SkipBlanks(DFile* file)
{
    const char* text = file ? file->Text() : nullptr;
    if (!text)
        return false;
    uint32_t pos = file->TextPosition();
    uint32_t size = file->Size();
    uint32_t line = file->Line();
    for (;;) {
        while (pos < size && BlankByte(text[pos])) {
            if (text[pos] == '\n')
                ++line;
            ++pos;
        }
        if (pos + 1 < size && text[pos] == '/' && text[pos + 1] == '/') {
            // Stops before the line break, so that the blank loop above counts the line.
            while (pos < size && text[pos] != '\r' && text[pos] != '\n')
                ++pos;
            continue;
        }
        if (pos + 1 < size && text[pos] == '/' && text[pos + 1] == '*') {
            pos += 2;
            while (pos < size && !(pos + 1 < size && text[pos] == '*' && text[pos + 1] == '/')) {
                if (text[pos] == '\n')
                    ++line;
                ++pos;
            }
            // A comment that never closes ends at the end of the file; the limit keeps the
            // position from passing it.
            pos = pos + 2 <= size ? pos + 2 : size;
            continue;
        }
        break;
    }
    file->SetTextPosition(pos);
    file->SetLine(line);
    return pos < size;
}
