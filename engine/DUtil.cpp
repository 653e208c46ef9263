/*
 * Collects small independent helpers for zeroed memory, C strings, rectangles and heap statistics.
 * They keep no state between calls. The string functions work on the caller's buffers without
 * knowing their size, except for FormatPadded, so the caller must provide enough room.
 */
#include "engine/DUtil.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void* AllocZeroed(size_t size)
{
    // calloc zero-fills in one step; a zero size still gives a block that free accepts.
    return std::calloc(1, size ? size : 1);
}

int Substring(char* dst, const char* src, int start, int count)
{
    dst[0] = 0;
    if (start < 0 || count < 0)
        return 0;
    int len = static_cast<int>(std::strlen(src));
    if (start >= len)
        return 0;
    // Takes the smaller of what is left and what was asked: "abcdef" from 4 with count 5 copies 2
    // characters, "ef". dst needs room for one more, the terminator.
    int n = len - start < count ? len - start : count;
    std::memcpy(dst, src + start, static_cast<size_t>(n));
    dst[n] = 0;
    return n;
}

char* CutExtension(char* name)
{
    char* dot = std::strchr(name, '.');
    if (dot)
        *dot = 0;
    return dot;
}

void AppendString(char** holder, const char* text)
{
    if (!text)
        return;
    size_t add = std::strlen(text);
    size_t old = *holder ? std::strlen(*holder) : 0;
    char* grown = static_cast<char*>(AllocZeroed(old + add + 1));
    // When memory runs out the old string stays in place, unchanged.
    if (!grown)
        return;
    if (*holder)
        std::memcpy(grown, *holder, old);
    std::memcpy(grown + old, text, add);
    // Freed only after both copies, so text may point into the old string.
    std::free(*holder);
    *holder = grown;
}

size_t HeapUsage()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks;
}

bool SetRect4(int* rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return false;
    rect[0] = left;
    rect[1] = top;
    rect[2] = right;
    rect[3] = bottom;
    return true;
}

bool RectFromSize(float* rect, float x, float y, float width, float height)
{
    if (!rect)
        return false;
    rect[0] = x;
    rect[1] = y;
    rect[2] = x + width;
    rect[3] = y + height;
    return true;
}

void FormatPadded(char* dst, size_t size, const char* prefix, int width, int value)
{
    if (!size)
        return;
    int zeros = width - value / 10 - 1;
    if (zeros < 0)
        zeros = 0;
    // Keeps the padding below the buffer size; snprintf then cuts the whole text to fit.
    if (static_cast<size_t>(zeros) >= size)
        zeros = static_cast<int>(size - 1);
    std::snprintf(dst, size, "%s%.*s%d", prefix ? prefix : "", zeros,
                  "0000000000000000000000000000000000000000000000000000000000000000", value);
}

int FileNameOf(char* dst, const char* path)
{
    // Only backslashes separate here, so a path written with "/" alone gives "".
    const char* slash = std::strrchr(path, '\\');
    if (!slash) {
        dst[0] = 0;
        return 0;
    }
    std::strcpy(dst, slash + 1);
    return static_cast<int>(std::strlen(dst));
}

void TrimDecimalZeros(char* text)
{
    char* out = text;
    // Works in place: out never gets ahead of p, so no unread character is overwritten. A number
    // without a point, such as 100, keeps its zeros.
    for (char* p = text; *p;) {
        if (*p != '.') {
            *out++ = *p++;
            continue;
        }
        // Copy the fraction, then drop the zeros at its end.
        *out++ = *p++;
        char* fractionStart = out;
        while (*p && *p != ' ')
            *out++ = *p++;
        while (out > fractionStart && out[-1] == '0')
            --out;
    }
    *out = 0;
}

void TrimRight(char* text)
{
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
}
