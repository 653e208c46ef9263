#include "engine/DImage.h"

#include "engine/Log.h"
#include "engine/DStream.h"

#include <bit>

// The images copy scalars as they lie in memory; the files are little-endian.
static_assert(std::endian::native == std::endian::little, "saved images are little-endian");

void DImageWriteBytes(DStream* stream, const void* data, uint32_t count)
{
    if (stream)
        stream->Write(data, count);
}

bool DImageReadBytes(DStream* stream, void* data, uint32_t count)
{
    return stream && stream->Read(data, count) == count;
}

bool SaveRefused(const char* file, int line)
{
    LogPrint("ERROR : saved game record refused by %s, line %d", file ? file : "?", line);
    return false;
}
