#pragma once
// The line that closes a saved game: "CHECKSUM ", the CRC-32 of every byte of the file before
// the line as eight hexadecimal digits, and a line end. A save is checked against it before
// anything of it is read into the game, so that a save damaged anywhere (a byte of its text
// or of the view's binary part) is refused whole. A save written before saves had the line
// has none and is read as it is.

#include <cstddef>
#include <cstdint>
#include <string>

class DStream;

class SaveChecksum {
public:
    static constexpr char kKeyword[] = "CHECKSUM ";
    static constexpr size_t kKeywordSize = sizeof kKeyword - 1;
    // Keyword, eight digits, "\r\n".
    static constexpr size_t kLineSize = kKeywordSize + 8 + 2;

    enum class Result {
        None, // no line: a save from before the line
        Matches, // the line is whole and the bytes before it are those it was written for
        Damaged, // the line or the bytes before it changed since it was written
    };

    // The line for a content of that CRC.
    static std::string Line(uint32_t crc);
    // Closes a save being written: the line for everything the stream was given so far.
    static void Write(DStream* stream);
    // The bytes of a whole save file. contentSize: the bytes before the line (all of them
    // when there is none), whatever the result. A line with one or two of its characters
    // changed is still the line, damaged: it never passes for a save without one.
    static Result Check(const char* bytes, size_t size, size_t* contentSize);
};
