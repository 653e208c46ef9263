#pragma once
// The memory input module of the MP3 decoder. Two modes:
//   static ("size@address", two hexadecimal numbers): reads from memory the caller owns;
//   streaming (empty name): a ring of 65536 bytes that the caller fills with Mp3MemoryInputFeed
//   as the decoder asks for more (it holds at most 65535 bytes at a time).
// The module table comes from Mp3MemoryInputModule (Mp3Decoder.h).

#include <cstdint>

constexpr uint32_t MP3_MEMORY_RING = 65536;

struct Mp3MemoryStatic {
    uint32_t position;
    const uint8_t* address;
    uint32_t size;
};

struct Mp3MemoryRing {
    uint32_t start;     // always 0: the ring's first byte
    uint32_t end;       // MP3_MEMORY_RING
    uint32_t write;
    uint32_t read;
    bool ended;         // no more bytes will come (Mp3MemoryInputEnd)
    uint8_t bytes[MP3_MEMORY_RING];
};

struct Mp3MemoryInput {
    uint32_t capacity;  // ring capacity, or the static size
    const uint8_t* address;
    int32_t mode;       // 0 static buffer, 1 streaming buffer
    Mp3MemoryStatic* fixed;
    Mp3MemoryRing* ring;
};
