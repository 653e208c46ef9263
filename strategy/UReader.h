#pragma once
// Small readers shared by the universe database sections and the entity blocks. They sit
// on the typed text values and add what every section needs: a word or quoted text after
// blanks and comments, ranged indices, flags of percentages and lists closed by ";".

#include "engine/TextValues.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

class DFile;

namespace ureader {

constexpr size_t kWordSize = 256;

// Skips blanks and "//" and "/* */" comments, counting lines; false at the end of the text.
using ::SkipBlanks;
// The next token (comments skipped); false at the end of the file.
bool Word(DFile* file, char* out, size_t cap = kWordSize);
// A word or a double-quoted text (blanks inside kept), after blanks and comments.
bool Text(DFile* file, char* out, size_t cap);
// A quoted text (the typed reader's rules), after blanks and comments.
bool Quoted(DFile* file, char* out, size_t cap);
// An int (named constants allowed); with a range, a value outside lo..hi fails.
bool Int(DFile* file, int* out);
bool Index(DFile* file, int lo, int hi, int* out);
bool Float(DFile* file, float* out);
bool Floats(DFile* file, float* out, int count);
bool Percent(DFile* file, float* out);
// The percentage to write for a fraction, chosen so that Percent reads the same fraction
// back (the plain product may come back one step off, and a saved game would drift).
float PercentToSave(float fraction);
// Degrees in, radians out.
bool Angle(DFile* file, float* out);
// A rotation: three angles a b c give (b, -a, -c) in radians.
bool Rotation(DFile* file, float out[3]);
// Four floats r g b a.
bool ColorRGBA(DFile* file, float out[4]);
// Three floats r g b, alpha 1.
bool ColorRGB(DFile* file, float out[4]);
// Copies a text into a fixed field, cut to fit.
void Copy(char* dst, size_t cap, const char* src);
template <size_t N> void Copy(char (&dst)[N], const char* src) { Copy(dst, N, src); }
// Ints in lo..hi up to ";" (consumed); calls add for each; false on a bad value, on more
// than max values (max < 0: no limit) or when the file ends first.
template <class Add> bool IntList(DFile* file, int lo, int hi, int max, Add add);
bool IsWord(const char* word, const char* keyword);
// Reads words until one of the closers (consumed), handing every other word to
// handle(word) -> bool; false at the first refused word, and false when the file ends
// before a closer: a file cut inside a block is damaged, not closed by its end (the cut is
// noted for CutNote).
template <class Handle> bool Section(DFile* file, std::initializer_list<const char*> closers, Handle handle);
// Notes that the file ended inside a block that closer closes.
void NoteCut(const char* closer);
// Notes that what the file names is not where it belongs: place is the file or folder at
// fault (a system, a script missing from its folder), what says what is not there.
void NoteMissing(const char* place, const std::string& what);
// What the last note says ("the file ends before the END of its block", "no system holds
// ..."), empty when nothing was noted since the last ClearCut; MissingPlace is the place
// at fault of a NoteMissing, empty for a cut.
const char* CutNote();
const char* MissingPlace();
void ClearCut();

} // namespace ureader

// ---- implementation of the template ----
#include "engine/TextValues.h"
#include <strings.h>

template <class Add> bool ureader::IntList(DFile* file, int lo, int hi, int max, Add add)
{
    char word[kWordSize];
    int n = 0;
    while (Word(file, word, sizeof word)) {
        if (word[0] == ';' && word[1] == 0)
            return true;
        int v = ParseInt(word);
        if (v < lo || v > hi || (max >= 0 && n >= max))
            return false;
        if (!add(v))
            return false;
        ++n;
    }
    return false;
}

template <class Handle>
bool ureader::Section(DFile* file, std::initializer_list<const char*> closers, Handle handle)
{
    char word[kWordSize];
    while (Word(file, word, sizeof word)) {
        for (const char* closer : closers)
            if (strcasecmp(word, closer) == 0)
                return true;
        if (!handle(static_cast<const char*>(word)))
            return false;
    }
    NoteCut(closers.size() ? *closers.begin() : "");
    return false;
}
