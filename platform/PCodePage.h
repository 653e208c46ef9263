#pragma once
// The game's text is single-byte Windows-1252 (its fonts index glyphs by byte). The desktop
// speaks UTF-8: typed text is converted on the way in, titles and message boxes on the way out.

#include <cstdint>
#include <string>

namespace PCodePage {

// Windows-1252 byte of a Unicode code point, or 0 when the character has none
// (the five unassigned bytes stand for the code points of the same value).
uint8_t FromUnicode(uint32_t codePoint);
// Unicode code point of a Windows-1252 byte (the five unassigned bytes map to themselves).
uint32_t ToUnicode(uint8_t byte);

// UTF-8 to Windows-1252. Characters without a Windows-1252 byte and malformed sequences
// are left out.
std::string Utf8ToCp1252(const char* utf8);
std::string Cp1252ToUtf8(const char* text);

} // namespace PCodePage
