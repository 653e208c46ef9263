#pragma once
// A 16-byte device identifier, as the settings record stores it ("Sound_Driver").
// All zeros means "the default device".

#include <cstdint>
#include <cstring>

struct PGuid {
    uint8_t bytes[16];

    bool IsZero() const
    {
        for (uint8_t b : bytes)
            if (b)
                return false;
        return true;
    }
    bool operator==(const PGuid& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }
};
