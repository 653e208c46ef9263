#pragma once
// Constant tables of the MPEG audio decoder (generated into Mp3Tables*.cpp by
// tools/gen_mp3_tables.py from the standards' tables).

#include <cstdint>

namespace mp3tab {

// Header: [version 0 MPEG-1, 1 MPEG-2, 2 MPEG 2.5][layer I, II, III][bit-rate index 0..14].
extern const uint16_t kBitRate[3][3][15];
extern const int32_t kSampleRate[3][3];

// Layer I and II.
extern const float kScaleFactor[64];
extern const float kLayer1Factor[15];
extern const float kLayer1Offset[15];

struct QuantClass {
    uint16_t steps;
    uint8_t grouped;
    uint8_t bits;           // per codeword (grouped) or per sample
    float factor;           // sample = (code + offset) * factor * scale factor
    float offset;
};
extern const QuantClass kQuantClass[17];

struct AllocTable {
    int32_t sblimit;
    uint8_t nbal[32];
    int8_t quantClass[32][16]; // -1: no samples
};
// 0..3: MPEG-1 tables B.2a..B.2d, 4: the MPEG-2 lower sampling frequency table.
extern const AllocTable kAllocTable[5];
extern const uint16_t kAllocSelectRate[11];
extern const int8_t kAllocSelect[3][11];

// Layer III.
extern const uint16_t kSfbLong[3][3][23];
extern const uint8_t kSfbShort[3][3][14];
extern const uint8_t kSlen[2][16];
extern const uint8_t kPretab[22];
extern const uint8_t kNrOfSfb[6][3][4];
extern const uint8_t kLsfCompress[512][6];
extern const uint8_t kLsfCompressIntensity[256][6];

// Huffman lookup: entries of a code's table start at kHuffLookup[start]. Peek `root` bits,
// entry e: bit 15 clear: a leaf, (e >> 8) & 31 bits used at this level, symbol e & 0xFF
// (big values: x << 4 | y; count1: v << 3 | w << 2 | x << 1 | y). Bit 15 set: skip the bits of
// this level, peek ((e >> 12) & 7) + 1 bits and continue at start + (e & 0xFFF).
struct HuffTable {
    uint8_t linbits;
    uint8_t root;           // 0: table codes nothing
    int16_t start;
};
extern const uint16_t kHuffLookup[];
extern const HuffTable kHuffTable[32];
extern const uint16_t kCount1A[64];
extern const uint16_t kCount1B[16];

extern const float kAliasCs[8];
extern const float kAliasCa[8];
extern const float kIsLeft[7];
extern const float kIsRight[7];
extern const float kIsLsf[2][16];
extern const float kImdctWindow[4][36];
extern const float kSynthWindow[512];

// Fast transform factors.
extern const float kDct32[16];
extern const float kDct16[8];
extern const float kDct8[4];
extern const float kDct4[2];
extern const float kDct2[1];
extern const float kDct18[9];
extern const float kDct6[3];
extern const float kDct4Pre18[18];
extern const float kDct4Pre6[6];

} // namespace mp3tab
