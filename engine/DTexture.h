#pragma once
// The texture resource of the renderer. Textures are read from ".tex" files, which store one
// picture in several pixel formats, each with its whole mip chain, so that loading picks the
// best format the device supports and drops top levels for lower quality without converting
// pixels. Textures are shared through the renderer's texture cache (DSpace::GetTexture) by
// name with a reference count. A texture can also be made empty (render targets, generated
// pictures), and every texture draws itself as a screen quad, the basis of all 2D drawing.
//
// ".tex" file (little-endian):
//   0   11 bytes "TEX1999C\r\n\x1a"
//   11  u16 picture width     13  u16 picture height
//   15  16 x {u32 offset of that format's mip chain, u8 stored levels (0: not stored)}, in
//       the order of the texture format table
//   95  u32 offset of the extra block (0: none)     99  u32 its size
//   103 data. A mip chain is its levels from the largest, each u16 row count, u16 bytes per
//       row, then the rows in the device layout of the format (compressed formats: rows of
//       4 x 4 blocks). The extra block (a font's glyph table) is kept as it is.

#include "engine/DSharedResource.h"
#include "platform/PGfxTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class DVertexBuffer;
class PGfxTexture;

// One entry of the texture format table.
struct DTextureFormat {
    PGfxFormat format; // UNKNOWN for the empty entries
    int bits;          // bits per pixel; -1 compressed, 0 empty entry
    bool bump;
};

class DTexture : public DSharedResource {
public:
    static constexpr int FormatCount = 16;
    static const DTextureFormat Formats[FormatCount];
    enum : int { FormatR5G6B5 = 0, FormatA4R4G4B4 = 1, FormatA8R3G3B2 = 2, FormatA1R5G5B5 = 3, FormatA8R8G8B8 = 4,
                 FormatP8 = 5, FormatDXT1 = 6, FormatDXT5 = 10, FormatV8U8 = 11, FormatL6V5U5 = 12 };
    static constexpr size_t HeaderSize = 103;
    // A level on the card that keeps no memory copy is read from its file this many bytes of
    // rows at a time (at least one row).
    static constexpr uint32_t LoadBand = 256 * 1024;
    static const char Magic[12]; // 11 bytes and a terminator

    // The vertex of a screen quad (format 0x144).
    struct QuadVertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    static constexpr uint32_t QuadFvf = 0x144;

    DTexture() = default;
    // Releases the quad buffer and the device texture, frees the extra block and unlinks the
    // texture from the renderer's list.
    ~DTexture();

    // A new texture loaded from name + ".tex"; null (nothing left behind) on failure.
    static DTexture* CreateFromFile(DSpace* space, const char* name, uint32_t pool);
    // The same from a ".tex" image in memory, cached under the name (may be empty).
    static DTexture* CreateFromMemory(DSpace* space, const char* name, const void* data, size_t size, uint32_t pool);
    // An empty texture (format index of the table) linked into the renderer's list;
    // mipmapped: a full chain made by the device, else one level.
    static DTexture* CreateEmpty(DSpace* space, int width, int height, int format, uint32_t pool, uint32_t usage,
                                 bool mipmapped);

    // Notes the load failure of a texture file that is not there (engine/DLoadFailure.h),
    // under its staged path when the list of the data names one.
    static void NoteMissing(DSpace* s, const std::string& fileName);
    // The picture size of a texture without loading its pixels: the cached texture's, else
    // read from the header of name + ".tex"; false when there is no such texture.
    static bool PictureSize(DSpace* space, const char* name, int32_t& width, int32_t& height);

    bool Load(DSpace* space, const char* name, uint32_t pool);
    bool LoadFromMemory(DSpace* space, const char* name, const void* data, size_t size, uint32_t pool);
    bool InitEmpty(DSpace* space, int width, int height, int format, uint32_t pool, uint32_t usage, bool mipmapped);

    // Drops one reference; the texture is destroyed when none is left. Returns what is left.
    int32_t Release();

    // The format a file's textures take: stored[i] is the level count stored for table
    // entry i, supported[i] whether the device can make it. 8-bit entries first; then, on a
    // 32-bit display at texture quality 2, 32-bit ones; then 16-bit, then compressed; a file
    // that stores nothing else falls back to its 32-bit entries last. -1 for no match.
    static int ChooseFormat(const uint8_t stored[FormatCount], const bool supported[FormatCount], bool display32,
                            int quality);

    // Sizes the device texture (power of two, square where the device demands it, levels
    // dropped while larger than the device allows) and creates it.
    bool FitAndCreate(uint32_t pool, uint32_t usage);
    bool CreateDeviceTexture(uint32_t pool, uint32_t usage);
    void Bind(int stage);

    // The screen quad (pixels; texture coordinates in texels, a negative u1 or v1 meaning the
    // picture's width or height). clip (left, top, right, bottom) or null; a quad wholly
    // outside it keeps the previous one. z null: no depth.
    void SetQuad(float x0, float y0, float x1, float y1, uint32_t colour, const float* clip, float u0, float v0,
                 float u1, float v1, const float* z);
    void SetQuadScaled(float cx, float cy, float scale, uint32_t colour, const float* clip, const float* z);
    // Draws the quad: texture x vertex colour on stage 0 (the blend mode is the caller's).
    void DrawQuad();

    int32_t width = 0, height = 0; // the picture
    int32_t format = -1;           // index of the format table; -1 while none is chosen
    int32_t mipLevels = 0;         // levels of the stored chain (0: full chain by the device)
    int32_t skippedLevels = 0;
    uint8_t* extra = nullptr;      // the opaque extra block (font glyph table)
    uint32_t extraSize = 0;
    int32_t allocWidth = 0, allocHeight = 0; // power-of-two size of level 0 before skipping
    PGfxTexture* texture = nullptr;
    bool quadWithDepth = false;
    DVertexBuffer* quadBuffer = nullptr;

    // Where a texture's bytes come from (a file or memory).
    class Source;

private:
    bool Begin(DSpace* space, const char* name);
    bool LoadFrom(Source& src, uint32_t pool);
    bool ReadLevels(Source& src, uint32_t chainOffset);
    // Reads a level of `rows` rows of `rowBytes` from the file into a device level of
    // levelRows rows levelPitch apart, band by band.
    bool ReadRowsInBands(Source& src, uint32_t deviceLevel, uint32_t rows, uint32_t rowBytes, uint32_t levelPitch,
                         uint32_t levelRows);
};

// The smallest power of two that is at least n and at least 4.
int32_t NextPow2(int32_t n);
