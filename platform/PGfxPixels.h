#pragma once
// Pixel formats of textures and surfaces: sizes, row layout and conversion to and from
// 32-bit ARGB (0xAARRGGBB), plus the block decoder for the compressed formats. Every image
// is kept in the byte layout the drawing code writes (A8R8G8B8 is B, G, R, A in memory).

#include "platform/PGfxTypes.h"

#include <cstdint>

namespace PGfxPixels {

struct Info {
    PGfxFormat format;
    uint32_t bytesPerPixel; // 0 for block-compressed formats
    uint32_t blockBytes;    // bytes per 4 x 4 block (compressed formats), else 0
    bool hasAlpha;
    bool depth;
    bool bump;     // signed bump-map formats (no ARGB conversion)
};

// Null for formats the device does not know.
const Info* Find(PGfxFormat format);
bool IsCompressed(PGfxFormat format);
bool IsDepth(PGfxFormat format);
// Bytes per row (for compressed formats: per row of 4 x 4 blocks) and row count of an image.
uint32_t Pitch(PGfxFormat format, uint32_t width);
uint32_t Rows(PGfxFormat format, uint32_t height);
// Number of levels of a full mip chain down to 1 x 1.
uint32_t FullChain(uint32_t width, uint32_t height);
// Size of mip level `level` of a side.
inline uint32_t LevelSide(uint32_t side, uint32_t level)
{
    uint32_t s = level < 32 ? side >> level : 0;
    return s ? s : 1;
}

// Row conversion between a format and ARGB. False for formats without a colour meaning
// (depth, bump, palette, compressed).
bool CanConvert(PGfxFormat format);
bool ToArgb(PGfxFormat format, const uint8_t* src, uint32_t* dst, uint32_t count);
bool FromArgb(PGfxFormat format, const uint32_t* src, uint8_t* dst, uint32_t count);

// Decodes the blocks of a DXT1..DXT5 image of width x height pixels (rows of blocks `pitch`
// bytes apart) into ARGB pixels `dstPitch` pixels apart. DXT2 and DXT4 hold colours already
// multiplied by alpha; they decode as stored, like DXT3 and DXT5.
bool DecodeBlocks(PGfxFormat format, const uint8_t* src, uint32_t pitch, uint32_t width, uint32_t height,
                  uint32_t* dst, uint32_t dstPitch);

// Reads a whole image of the format into ARGB (compressed formats decoded). dst holds
// width x height pixels.
bool ImageToArgb(PGfxFormat format, const uint8_t* src, uint32_t pitch, uint32_t width, uint32_t height,
                 uint32_t* dst);

} // namespace PGfxPixels
