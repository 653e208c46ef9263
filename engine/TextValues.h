#pragma once
// Typed values of the text formats: every reader of an .ini, script, rule or GUI file takes
// its values through these functions. Each reads the next token (DFile::NextToken) or the
// next characters and converts them; on failure it returns false and leaves its output
// unchanged, and the caller reports (DFile::ReportError) and gives up.
//
// Sources: a DFile opened with whole text, or a C stdio stream. The trailing "from file"
// flag of the file readers' call convention is accepted; the source itself says which it is.
//
// Integers and floats may name a constant as "#name": its value comes from the constant
// table of the script engine, reached through the lookup installed with SetConstantLookup
// (an unknown name reads 0 and does not fail; without a lookup every constant reads 0).

#include "engine/DColor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class DFile;

struct DTextSource {
    DTextSource(DFile* f) : file(f) {}
    DTextSource(std::FILE* s) : stream(s) {}
    DFile* file = nullptr;
    std::FILE* stream = nullptr;
};

// ---- Named constants ----
using DConstantLookup = float (*)(const char* name);
// Installs the lookup of "#name" values (the script engine's constant table); null removes it.
void SetConstantLookup(DConstantLookup lookup);
// The value of a named constant through the installed lookup; 0 without one.
float LookupConstant(const char* name);

// ---- Token readers ----
constexpr size_t TokenSize = 256;

// The next token (cut to cap - 1 characters); false at the end of input.
bool ReadToken(DTextSource src, char* out, bool fromFile = true, size_t cap = TokenSize);
// "true" or "false", compared without case; any other word fails.
bool ReadBool(DTextSource src, bool* out, bool fromFile = true);
// "#name": the constant truncated toward zero; else the leading number of the token (0 for
// a word: never fails on text).
bool ReadInt(DTextSource src, int* out, bool fromFile = true);
// "#name": the constant truncated; else an unsigned number, failing when none converts.
bool ReadUnsigned(DTextSource src, unsigned* out, bool fromFile = true);
// "#name": the constant; else a float, failing when none converts.
bool ReadFloat(DTextSource src, float* out, bool fromFile = true);
// "#name": the constant truncated; else the leading number of text.
int ParseInt(const char* text);

bool ReadPercent(DFile* file, float* out); // the value x 0.01
bool ReadAngle(DFile* file, float* out);   // degrees in, radians out
bool ReadKeyBinding(DFile* file, int* out); // ParseKeyName of the token
bool ReadVector(DFile* file, float out[3]);
// Three angles a b c give (b, -a, -c) in radians.
bool ReadRotation(DFile* file, float out[3]);
// r g b, alpha 1.
bool ReadColor(DFile* file, DColor* out);
bool ReadRect(DFile* file, float out[4]);
// "#n" gives n; anything else, or no token, -1 (colour-table references of the GUI files).
int ReadTableIndex(DFile* file);
// Keyword enumerations: any other word gives the last choice; false only without a token.
bool ReadOrientation(DFile* file, int* out); // "vertical" 1, else 0
bool ReadHAlign(DFile* file, int* out);      // "right" 2, "center" 1, else 0
bool ReadVAlign(DFile* file, int* out);      // "bottom" 8, "center" 4, else 0
bool ReadDirection(DFile* file, int* out);   // "stop" 0, "forward" 1, else 2
// "none" 0, "direction" 1, "pingpong" 2; another word leaves out unchanged and succeeds.
bool ReadLoopMode(DFile* file, int* out);

// ---- Character readers ----
// One clean line: comments dropped, tabs as blanks, leading and trailing blanks cut; a
// "/* */" comment may join lines. False at the end of input before the line feed.
// Skips blanks and "//" and "/* */" comments of a file's text, counting its lines; false at
// the end of the text.
bool SkipBlanks(DFile* file);
bool ReadLine(DTextSource src, char* out, bool fromFile = true, size_t cap = 512);
// The text between double quotes (line breaks inside become blanks); outside them "*" starts
// a comment to the end of the line and a blank fails.
bool ReadQuotedString(DTextSource src, char* out, bool fromFile = true, size_t cap = TokenSize);
// A word (ended by a blank or line break) or a quoted text; false at the end of input.
bool ReadString(DTextSource src, char* out, bool fromFile = true, size_t cap = TokenSize);
bool ReadChar(DTextSource src, char* out, bool fromFile = true);

// ---- Writers (stdio) ----
void WriteBool(std::FILE* f, bool value, bool newline);
void WriteInt(std::FILE* f, int value, bool newline);
void WriteFloat(std::FILE* f, float value, bool newline);
void WriteString(std::FILE* f, const char* text, bool newline);
void WriteQuotedString(std::FILE* f, const char* text, bool newline);

// ---- Key names ----
// Key codes: the virtual-key code in the low byte, OR 0x10000 for Shift and 0x20000 for Ctrl.
constexpr int KeyShift = 0x10000;
constexpr int KeyCtrl = 0x20000;
// "-" is no key (0); leading "^" add Ctrl and "~" add Shift; then a name ("Esc", "Space",
// "Enter", "Tab", "Back", "Ins", "Del", "Home", "End", "PgUp", "PgDn"), "F<n>", "n<digit>"
// (number pad), or the upper-cased first character.
int ParseKeyName(const char* text);
// The name of a key code: "Ctrl_" and "Shift_" (long form) or "^" and "~" first. Code 0 gives
// "". Null for a key without a name (the buffer then holds only the prefixes).
char* FormatKeyName(char* buffer, int code, bool longForm, size_t size = 32);

// ---- Case ----
// Upper-cases 'a'..'z' and the lower letters of the 28 accented single-byte letter pairs.
void ToUpperChar(char* c);
char* ToUpperString(char* text);
char* ToLowerString(char* text);
// Both strings upper-cased with the accented pairs, then compared without case (negative,
// zero or positive). Strings are compared on their first 503 characters.
int CompareNoCase(const char* a, const char* b);
