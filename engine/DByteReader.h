#pragma once
// A cursor over a block of little-endian bytes in memory, as the binary loaders read their
// files: every read checks the bytes left first, and a read that does not fit fails, leaves
// its output as it was and marks the reader as failed, so that a loader can read a whole
// record and test once.

#include <cstddef>
#include <cstdint>
#include <cstring>

class DByteReader {
public:
    DByteReader() = default;
    DByteReader(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}

    size_t Size() const { return m_size; }
    size_t Position() const { return m_pos; }
    size_t Left() const { return m_size - m_pos; }
    // False once any read or skip did not fit.
    bool Ok() const { return m_ok; }
    // Whether count records of size bytes each are still there (no overflow).
    bool Holds(uint64_t count, uint64_t size) const
    {
        return size == 0 || count <= uint64_t(Left()) / size;
    }

    bool Bytes(void* out, size_t count)
    {
        if (!Take(count))
            return false;
        if (count)
            std::memcpy(out, m_data + m_pos - count, count);
        return true;
    }
    bool Skip(size_t count) { return Take(count); }
    bool U8(uint8_t& out) { return Bytes(&out, 1); }
    bool U16(uint16_t& out)
    {
        uint8_t b[2];
        if (!Bytes(b, 2))
            return false;
        out = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool U32(uint32_t& out)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool F32(float& out)
    {
        uint32_t bits;
        if (!U32(bits))
            return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    // count floats in a row.
    bool Floats(float* out, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (!F32(out[i]))
                return false;
        return true;
    }
    // A NUL-terminated text in a fixed field of width bytes, copied into out (capacity at
    // least width). A field without its terminator fails.
    bool FixedString(char* out, size_t width)
    {
        if (width == 0 || !Holds(1, width)) {
            m_ok = false;
            return false;
        }
        const void* end = std::memchr(m_data + m_pos, 0, width);
        if (!end) {
            m_ok = false;
            return false;
        }
        const size_t length = size_t(static_cast<const uint8_t*>(end) - (m_data + m_pos));
        std::memcpy(out, m_data + m_pos, length + 1);
        m_pos += width;
        return true;
    }

private:
    bool Take(size_t count)
    {
        if (!m_ok || count > Left()) {
            m_ok = false;
            return false;
        }
        m_pos += count;
        return true;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_ok = true;
};
