#pragma once
// A persistent block of a scene file: a fixed number of bytes holding an object's stored
// fields at fixed offsets, little-endian, floats as IEEE single, flags as one byte. Nodes and
// scenes fill one field by field for saving and read theirs back the same way; bytes no field
// claims (padding, reserved words) are written as zeros and ignored when read.
//
// Also the little-endian scalar reads and writes of the scene file's records.

#include "platform/PMath.h"

#include <cstdint>
#include <vector>

class DStream;
struct DColor;

class DBlock {
public:
    explicit DBlock(uint32_t size) : m_bytes(size, 0) {}

    uint32_t Size() const { return uint32_t(m_bytes.size()); }
    uint8_t* Data() { return m_bytes.data(); }
    const uint8_t* Data() const { return m_bytes.data(); }

    // The whole block from or to a stream; false on a short read.
    bool Read(DStream* stream);
    void Write(DStream* stream) const;

    // Field readers at a byte offset.
    bool Flag(uint32_t at) const { return m_bytes[at] != 0; }
    int32_t I32(uint32_t at) const { return int32_t(U32(at)); }
    uint32_t U32(uint32_t at) const;
    float F32(uint32_t at) const;
    PVector3 Vec3(uint32_t at) const;
    PMatrix Matrix(uint32_t at) const;
    DColor Color(uint32_t at) const;

    // Field writers at a byte offset.
    void PutFlag(uint32_t at, bool v) { m_bytes[at] = v ? 1 : 0; }
    void PutI32(uint32_t at, int32_t v) { PutU32(at, uint32_t(v)); }
    void PutU32(uint32_t at, uint32_t v);
    void PutF32(uint32_t at, float v);
    void PutVec3(uint32_t at, const PVector3& v);
    void PutMatrix(uint32_t at, const PMatrix& m);
    void PutColor(uint32_t at, const DColor& c);

private:
    std::vector<uint8_t> m_bytes;
};

// Little-endian scalars of the scene file's records. The readers return false on a short read
// (the value is then 0).
bool ReadU8(DStream* stream, uint8_t* out);
bool ReadU32(DStream* stream, uint32_t* out);
bool ReadI32(DStream* stream, int32_t* out);
void WriteU8(DStream* stream, uint8_t value);
void WriteU32(DStream* stream, uint32_t value);
void WriteI32(DStream* stream, int32_t value);
