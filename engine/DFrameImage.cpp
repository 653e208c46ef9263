/*
 * Packs 32-bit pixels into an in-memory 24-bit bitmap and puts it on disk. WriteBmp takes an empty
 * vector from EncodeBmp as failure and then leaves the disk untouched.
 */
#include "engine/DFrameImage.h"

#include "platform/PFile.h"
#include "platform/PPath.h"
#include "platform/PProcess.h"

#include <cstddef>
#include <string>

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Stores the low byte first on any host: 54 becomes 36 00 00 00 in hex.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

std::vector<uint8_t> DFrameImage::EncodeBmp() const
{
    std::vector<uint8_t> out;
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return out;
    // Rounds up to a multiple of 4: width 5 needs 15 bytes and gets 16.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
    const uint64_t fileSize = 54 + rowBytes * static_cast<uint64_t>(height);
    if (fileSize > 0xFFFFFFFFu)
        return out;
    // The zero fill supplies the row padding and the header fields not set below.
    out.assign(static_cast<size_t>(fileSize), 0);

    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<uint32_t>(fileSize));
    Put32(out, 10, 54);
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<uint32_t>(width));
    // A positive height marks the rows as stored bottom up, matching the loop below.
    Put32(out, 22, static_cast<uint32_t>(height));
    Put16(out, 26, 1);
    Put16(out, 28, 24);

    size_t at = 54;
    for (int y = height - 1; y >= 0; --y) {
        const uint32_t* row = pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            out[at + 3 * x] = static_cast<uint8_t>(row[x]);
            out[at + 3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
            out[at + 3 * x + 2] = static_cast<uint8_t>(row[x] >> 16);
        }
        at += rowBytes;
    }
    return out;
}

bool DFrameImage::WriteBmp(const char* path, bool durable) const
{
    if (!path || !*path)
        return false;
    std::vector<uint8_t> bytes = EncodeBmp();
    if (bytes.empty())
        return false;
    const std::string temporary = std::string(path) + "." + std::to_string(PProcess::CurrentId()) + ".tmp";
    PFile file;
    if (!file.CreateWrite(temporary.c_str()))
        return false;
    // EncodeBmp caps the size at 32 bits, so the cast loses nothing.
    bool ok = file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
    // Closed first, since Windows can refuse to rename or delete an open file.
    file.Close();
    ok = ok && PPath::ReplaceFile(temporary.c_str(), path, durable);
    if (!ok)
        PPath::RemoveFile(temporary.c_str());
    return ok;
}
