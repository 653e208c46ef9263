#include "_game/SaveChecksum.h"

#include "engine/DCrc32.h"
#include "engine/DStream.h"
#include "platform/PByteFields.h"

#include <cstdio>

std::string SaveChecksum::Line(uint32_t crc)
{
    char line[kLineSize + 1];
    std::snprintf(line, sizeof line, "%s%08x\r\n", kKeyword, crc);
    return line;
}

void SaveChecksum::Write(DStream* stream)
{
    if (!stream)
        return;
    const std::string line = Line(stream->WrittenCrc());
    stream->Write(line.data(), static_cast<uint32_t>(line.size()));
}

SaveChecksum::Result SaveChecksum::Check(const char* bytes, size_t size, size_t* contentSize)
{
    if (contentSize)
        *contentSize = size;
    if (!bytes || size < kLineSize)
        return Result::None;
    const char* line = bytes + size - kLineSize;
    // How far the last bytes are from a line: characters of the keyword or the line end that
    // differ, digits that are none.
    int off = 0;
    uint32_t written = 0;
    for (size_t i = 0; i < kKeywordSize; ++i)
        off += line[i] != kKeyword[i];
    for (size_t i = 0; i < 8; ++i) {
        const int digit = PHexDigit(line[kKeywordSize + i]);
        off += digit < 0;
        written = written << 4 | uint32_t(digit < 0 ? 0 : digit);
    }
    off += line[kLineSize - 2] != '\r';
    off += line[kLineSize - 1] != '\n';
    // Any other end of a save (the view's binary part, or "END" and a blank line) is far
    // from it.
    constexpr int kStillTheLine = 2;
    if (off > kStillTheLine)
        return Result::None;
    if (contentSize)
        *contentSize = size - kLineSize;
    if (off > 0)
        return Result::Damaged;
    return Crc32(bytes, size - kLineSize) == written ? Result::Matches : Result::Damaged;
}
