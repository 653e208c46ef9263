/*
 * Reads values from a text file for the loaders; the bool results let callers chain reads and stop
 * at the first failure. Beside the readers, one note shared by the whole program tells why a load
 * stopped and, for something missing, where. It stays until the next note or ClearCut, and the
 * pointers handed out for it hold only until then.
 */
#include "strategy/UReader.h"

#include "engine/DFile.h"
#include "engine/TextValues.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace ureader {

bool IsWord(const char* word, const char* keyword) { return strcasecmp(word, keyword) == 0; }

bool Word(DFile* file, char* out, size_t cap) { return file && file->NextToken(out, cap); }

namespace {
std::string& Cut()
{
    static std::string note;
    return note;
}
std::string& Place()
{
    static std::string place;
    return place;
}
} // namespace

void NoteCut(const char* closer)
{
    // A null or empty closer is named "end". The place is emptied so that one left by NoteMissing
    // does not go with this note.
    Cut() = std::string("the file ends before the ") + (closer && *closer ? closer : "end") + " that closes its block";
    Place().clear();
}

void NoteMissing(const char* place, const std::string& what)
{
    Cut() = what;
    Place() = place ? place : "";
}

const char* CutNote() { return Cut().c_str(); }
const char* MissingPlace() { return Place().c_str(); }

void ClearCut()
{
    Cut().clear();
    Place().clear();
}

bool Text(DFile* file, char* out, size_t cap)
{
    if (!SkipBlanks(file))
        return false;
    return ReadString(file, out, true, cap);
}

bool Quoted(DFile* file, char* out, size_t cap)
{
    if (!SkipBlanks(file))
        return false;
    return ReadQuotedString(file, out, true, cap);
}

bool Int(DFile* file, int* out)
{
    // A whole number or a named constant ("#name"); a word that is no number fails.
    char text[kWordSize];
    if (!SkipBlanks(file) || !ReadToken(file, text, true, sizeof text))
        return false;
    if (text[0] != '#') {
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        // The whole word must be a decimal number: "12x" stops at the x and fails, as does a value
        // outside 32 bits.
        if (end == text || *end || v < INT32_MIN || v > INT32_MAX)
            return false;
    }
    *out = ParseInt(text);
    return true;
}

bool Index(DFile* file, int lo, int hi, int* out)
{
    int v;
    // Both bounds are allowed, and out keeps its old value on failure.
    if (!Int(file, &v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool Float(DFile* file, float* out) { return ReadFloat(file, out); }

bool Floats(DFile* file, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        if (!ReadFloat(file, &out[i]))
            return false;
    return true;
}

bool Percent(DFile* file, float* out) { return ReadPercent(file, out); }

// Looks for the percentage that gives exactly this fraction when multiplied by 0.01f: 0.5 gives 50
// at once, other fractions may need a neighbouring float. After eight steps each way without a
// match, the plain product is returned.
float PercentToSave(float fraction)
{
    const float plain = fraction * 100.0f;
    if (!std::isfinite(plain) || plain * 0.01f == fraction)
        return plain;
    // The neighbours of the plain product, nearest first.
    float below = plain, above = plain;
    for (int step = 0; step < 8; ++step) {
        below = std::nextafter(below, -INFINITY);
        above = std::nextafter(above, INFINITY);
        if (above * 0.01f == fraction)
            return above;
        if (below * 0.01f == fraction)
            return below;
    }
    return plain;
}

bool Angle(DFile* file, float* out) { return ReadAngle(file, out); }

bool Rotation(DFile* file, float out[3]) { return ReadRotation(file, out); }

bool ColorRGBA(DFile* file, float out[4]) { return Floats(file, out, 4); }

bool ColorRGB(DFile* file, float out[4])
{
    if (!Floats(file, out, 3))
        return false;
    out[3] = 1.0f;
    return true;
}

void Copy(char* dst, size_t cap, const char* src)
{
    if (!cap)
        return;
    size_t n = src ? std::strlen(src) : 0;
    // Cuts the text to leave room for the closing zero: with cap 4, "abcdef" becomes "abc". A null
    // src gives an empty string.
    if (n >= cap)
        n = cap - 1;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace ureader
