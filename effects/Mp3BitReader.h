#pragma once
// Big-endian bit reader over a byte buffer. It never reads outside the buffer: past the end it
// delivers zero bits, and Overrun() tells afterwards whether more bits were taken than the
// limit allows. Bits are kept left-aligned in a 64-bit cache.

#include <cstddef>
#include <cstdint>

class Mp3BitReader {
public:
    // data: size bytes; reading starts at startBit; limitBits: bits that may be consumed in all.
    void Init(const uint8_t* data, size_t size, size_t startBit, size_t limitBits)
    {
        m_data = data;
        m_size = size;
        m_limit = limitBits;
        Seek(startBit);
    }

    void Seek(size_t bit)
    {
        m_next = bit >> 3;
        m_cache = 0;
        m_avail = 0;
        Refill();
        Skip(static_cast<int>(bit & 7));
    }

    // Bits consumed from the start of the buffer.
    size_t Position() const { return m_next * 8 - static_cast<size_t>(m_avail); }
    bool Overrun() const { return Position() > m_limit; }

    // Makes at least 57 bits available. Away from the buffer's end it reads eight bytes
    // whatever the count held, without a branch on it: the bytes it does not count stay
    // below the counted bits, where the next read puts the same bytes again.
    void Refill()
    {
        if (m_next + 8 <= m_size) {
            const uint8_t* p = m_data + m_next;
            uint64_t w = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                         (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                         (uint64_t(p[6]) << 8) | uint64_t(p[7]);
            m_cache |= w >> m_avail;
            int bytes = (63 - m_avail) >> 3;
            m_next += static_cast<size_t>(bytes);
            m_avail += bytes * 8;
        } else {
            while (m_avail <= 56) {
                uint64_t b = m_next < m_size ? m_data[m_next] : 0;
                m_cache |= b << (56 - m_avail);
                ++m_next;
                m_avail += 8;
            }
        }
    }

    // n in 1..32; needs n available bits (call Refill first).
    uint32_t Peek(int n) const { return static_cast<uint32_t>(m_cache >> (64 - n)); }
    void Skip(int n)
    {
        m_cache <<= n;
        m_avail -= n;
    }
    uint64_t Cache() const { return m_cache; }

    // n in 0..32.
    uint32_t Get(int n)
    {
        if (n <= 0)
            return 0;
        if (m_avail < n)
            Refill();
        uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    uint32_t Bit() { return Get(1); }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_limit = 0;
    size_t m_next = 0;
    uint64_t m_cache = 0;
    int m_avail = 0;
};
