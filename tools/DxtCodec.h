#pragma once
// Block compression of 4x4 texel blocks in the three DXT layouts the texture files may
// store (DXT1 with one-bit alpha, DXT3 with explicit alpha, DXT5 with interpolated alpha),
// and the matching decoder, which the tools use to check what they wrote.

#include "tools/TexImage.h"

#include <array>
#include <cstdint>
#include <vector>

class DxtCodec {
public:
    enum Kind { Dxt1 = 1, Dxt3 = 3, Dxt5 = 5 };

    static int BlockBytes(Kind kind) { return kind == Dxt1 ? 8 : 16; }

    // Compresses one block of 16 texels (row by row) into BlockBytes(kind) bytes at out.
    // DXT1 keys texels with alpha below 128 out as transparent.
    static void EncodeBlock(Kind kind, const std::array<TexPixel, 16>& texels, uint8_t* out);
    // Decodes one block back into 16 texels.
    static void DecodeBlock(Kind kind, const uint8_t* in, std::array<TexPixel, 16>& texels);

    // A whole picture: blocks row by row, left to right; sides that are not a multiple
    // of 4 repeat their last texels into the padding.
    static std::vector<uint8_t> Encode(Kind kind, const TexImage& image);
    static TexImage Decode(Kind kind, const uint8_t* data, int width, int height);
};
