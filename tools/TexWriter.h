#pragma once
// Writer of the game's ".tex" texture files: one picture stored in one or more pixel
// formats, each with its own mip chain, plus an optional extra block (a font's glyph table).
//
// File layout (little-endian):
//   0   11 bytes  "TEX1999C\r\n\x1a"
//   11  u16       picture width      13  u16  picture height
//   15  16 x {u32 offset of the format's mip chain, u8 stored level count (0: not stored)},
//       in the order of the pixel-format table
//   95  u32       offset of the extra block (0: none)    99  u32  its size
//   103 data: per stored format its levels, largest first, each
//       u16 row count, u16 bytes per row, then the rows in Direct3D byte order
//       (compressed formats: a row is one row of 4x4 blocks); then the extra block.

#include "tools/ByteWriter.h"
#include "tools/TexImage.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Indices of the pixel-format table.
enum TexFormat : int {
    kTexR5G6B5 = 0,
    kTexA4R4G4B4 = 1,
    kTexA8R3G3B2 = 2,
    kTexA1R5G5B5 = 3,
    kTexA8R8G8B8 = 4,
    kTexP8 = 5,
    kTexDxt1 = 6,
    kTexDxt2 = 7,
    kTexDxt3 = 8,
    kTexDxt4 = 9,
    kTexDxt5 = 10,
    kTexFormatCount = 16,
};

inline constexpr char kTexMagic[12] = "TEX1999C\r\n\x1a";
inline constexpr size_t kTexMagicSize = 11;
inline constexpr size_t kTexHeaderSize = 103;

class TexWriter {
public:
    // One stored mip level of one format.
    struct Level {
        int rows = 0;
        int bytesPerRow = 0;
        std::vector<uint8_t> bytes;
    };

    // "a8r8g8b8", "r5g6b5", "a4r4g4b4", "a8r3g3b2", "a1r5g5b5", "dxt1", "dxt3", "dxt5"
    // (any case) -> the format index, or -1.
    static int FormatByName(const std::string& name);
    static const char* FormatName(int format);
    // Formats this writer can encode.
    static bool CanEncode(int format);

    // The level in the Direct3D layout of the format.
    static Level EncodeLevel(int format, const TexImage& image);

    void SetImage(TexImage image) { image_ = std::move(image); }
    // Adds a format to store; A8R8G8B8 is stored too unless the picture is compressed only.
    bool AddFormat(int format, std::string& error);
    // Stores the picture in its DXT formats alone, without the A8R8G8B8 chain: the game then
    // loads the blocks whatever its texture quality (Build fails when no DXT format is added).
    void SetCompressedOnly(bool only) { compressedOnly_ = only; }
    // 1: one level (the default); 0: the whole chain down to 1x1; n: at most n levels.
    void SetMaxLevels(int levels) { maxLevels_ = levels; }
    // The picture is a normal map (0.5 + 0.5 n in its colour): every smaller level's texels
    // are made unit vectors again, so that the box average of a rough patch does not come out
    // short and light it darker from afar.
    void SetNormalMap(bool normals) { normalMap_ = normals; }
    void SetExtra(std::vector<uint8_t> extra) { extra_ = std::move(extra); }

    // The whole file; false with a message when the picture cannot be stored.
    bool Build(ByteWriter& out, std::string& error) const;
    bool Write(const std::string& path, std::string& error) const;

private:
    TexImage image_;
    std::array<bool, kTexFormatCount> formats_{};
    int maxLevels_ = 1;
    bool compressedOnly_ = false;
    bool normalMap_ = false;
    std::vector<uint8_t> extra_;
};

// Reads back a ".tex" file (the tools' own check and the "--info" listing). Every offset
// and size is checked against the file.
class TexReader {
public:
    struct Entry {
        uint32_t offset = 0;
        int levels = 0;
    };

    bool Parse(const std::vector<uint8_t>& file, std::string& error);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const Entry& Format(int index) const { return entries_[index]; }
    uint32_t ExtraOffset() const { return extraOffset_; }
    uint32_t ExtraSize() const { return extraSize_; }
    const std::vector<uint8_t>& Extra() const { return extra_; }
    // The levels of a stored format, largest first.
    const std::vector<TexWriter::Level>& Levels(int format) const { return levels_[format]; }
    // A stored level decoded to RGBA (uncompressed and DXT formats); empty when not stored.
    TexImage Decode(int format, int level) const;

private:
    int width_ = 0, height_ = 0;
    std::array<Entry, kTexFormatCount> entries_{};
    std::array<std::vector<TexWriter::Level>, kTexFormatCount> levels_{};
    uint32_t extraOffset_ = 0, extraSize_ = 0;
    std::vector<uint8_t> extra_;
};
