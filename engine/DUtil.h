#pragma once
// Small shared helpers of the engine: the zero-filling allocator and string functions.

#include <cstddef>

// The program's allocator: malloc of size bytes, every byte set to 0. Objects made with it
// go back with free. Null when the memory cannot be had.
void* AllocZeroed(size_t size);

// Copies up to count characters of src from index start into dst and terminates it; returns
// the length copied. A start at or past the end, or a negative start or count, gives "".
int Substring(char* dst, const char* src, int start, int count);
// Ends name at its first "." and returns where it was cut; null (name untouched) without one.
char* CutExtension(char* name);
// Grows the heap string *holder by text (a null holder gets a heap copy of text). The old
// block is freed.
void AppendString(char** holder, const char* text);

// Bytes in use on the runtime heap.
size_t HeapUsage();
// Integer rectangle from its edges; float rectangle from position and size (right = x +
// width, bottom = y + height). Both false for a null rectangle.
bool SetRect4(int* rect, int left, int top, int right, int bottom);
bool RectFromSize(float* rect, float x, float y, float width, float height);
// prefix, then (width - value / 10 - 1) zeros when that is positive, then value; cut to size.
void FormatPadded(char* dst, size_t size, const char* prefix, int width, int value);
// The part of path after its last backslash ("" when there is none); returns its length.
int FileNameOf(char* dst, const char* path);
// Removes the zeros that end each decimal fraction ("1.500 2.0" -> "1.5 2.").
void TrimDecimalZeros(char* text);
// Removes trailing blanks.
void TrimRight(char* text);
