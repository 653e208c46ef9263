/*
 * Converts fields to and from little-endian bytes by shifting, so the stored layout does not
 * depend on the host's byte order. Multi-byte block fields all pass through U32 and PutU32, with
 * floats carried as their bit patterns. Offsets are the caller's duty: the offset plus the field's
 * width has to stay within the block's size.
 */
#include "engine/DBlock.h"

#include "engine/DColor.h"
#include "engine/DStream.h"

#include <bit>

bool DBlock::Read(DStream* stream)
{
    return stream && stream->Read(m_bytes.data(), Size()) == Size();
}

void DBlock::Write(DStream* stream) const
{
    if (stream)
        stream->Write(m_bytes.data(), Size());
}

// The lowest byte comes first: 78 56 34 12 in hex reads as 0x12345678.
uint32_t DBlock::U32(uint32_t at) const
{
    const uint8_t* p = &m_bytes[at];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float DBlock::F32(uint32_t at) const { return std::bit_cast<float>(U32(at)); }

PVector3 DBlock::Vec3(uint32_t at) const { return {F32(at), F32(at + 4), F32(at + 8)}; }

PMatrix DBlock::Matrix(uint32_t at) const
{
    PMatrix m;
    // Sixteen floats, row by row: i = 6 is row 1, column 2, at 24 bytes past the start.
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = F32(at + 4 * i);
    return m;
}

DColor DBlock::Color(uint32_t at) const { return {F32(at), F32(at + 4), F32(at + 8), F32(at + 12)}; }

void DBlock::PutU32(uint32_t at, uint32_t v)
{
    uint8_t* p = &m_bytes[at];
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void DBlock::PutF32(uint32_t at, float v) { PutU32(at, std::bit_cast<uint32_t>(v)); }

void DBlock::PutVec3(uint32_t at, const PVector3& v)
{
    PutF32(at, v.x);
    PutF32(at + 4, v.y);
    PutF32(at + 8, v.z);
}

void DBlock::PutMatrix(uint32_t at, const PMatrix& m)
{
    for (int i = 0; i < 16; ++i)
        PutF32(at + 4 * i, m.m[i / 4][i % 4]);
}

void DBlock::PutColor(uint32_t at, const DColor& c)
{
    PutF32(at, c.r);
    PutF32(at + 4, c.g);
    PutF32(at + 8, c.b);
    PutF32(at + 12, c.a);
}

bool ReadU8(DStream* stream, uint8_t* out)
{
    *out = 0;
    return stream && stream->Read(out, 1) == 1;
}

bool ReadU32(DStream* stream, uint32_t* out)
{
    // Reading into a local buffer keeps a partial read out of the result, which stays 0.
    uint8_t b[4];
    *out = 0;
    if (!stream || stream->Read(b, 4) != 4)
        return false;
    *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool ReadI32(DStream* stream, int32_t* out)
{
    // Needs no initial value, since ReadU32 sets it to 0 even when it fails.
    uint32_t v;
    bool ok = ReadU32(stream, &v);
    *out = int32_t(v);
    return ok;
}

void WriteU8(DStream* stream, uint8_t value)
{
    if (stream)
        stream->Write(&value, 1);
}

void WriteU32(DStream* stream, uint32_t value)
{
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    if (stream)
        stream->Write(b, 4);
}

void WriteI32(DStream* stream, int32_t value) { WriteU32(stream, uint32_t(value)); }
