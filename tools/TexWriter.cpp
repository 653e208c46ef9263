/*
 * Packs one picture into a texture file held in memory, and parses such a file back into pictures.
 * Build makes the mip chain once, writes a header with blank entries, then appends each chosen
 * format's levels and patches its entry with the place where they begin. Parse walks the same
 * layout with bounds checks, and Decode reverses EncodeLevel for a single level. Both directions
 * share the small format helpers, so a change to a pixel layout has to be made in the encoder and
 * the decoder together.
 */
#include "tools/TexWriter.h"

#include "tools/DxtCodec.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// The position is the format index written to the file, so the order must match TexFormat; an
// empty name marks an index without one.
const char* const kNames[kTexFormatCount] = {"r5g6b5", "a4r4g4b4", "a8r3g3b2", "a1r5g5b5", "a8r8g8b8", "p8",
                                             "dxt1",   "dxt2",     "dxt3",     "dxt4",     "dxt5",     "v8u8",
                                             "l6v5u5", "",         "",         ""};

// Clearing the lowest set bit leaves nothing of a power of two: 8 & 7 = 0, but 12 & 11 = 8.
bool IsPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Rounds to the nearest step: 128 on a 0..31 scale is (3968 + 127) / 255 = 16.
uint32_t Scale(uint8_t v, uint32_t maxv) { return (v * maxv + 127) / 255; }

// Whatever is neither DXT1 nor DXT3 comes out as Dxt5, so ask IsDxt first.
DxtCodec::Kind DxtKind(int format)
{
    return format == kTexDxt1 ? DxtCodec::Dxt1 : format == kTexDxt3 ? DxtCodec::Dxt3 : DxtCodec::Dxt5;
}

bool IsDxt(int format) { return format == kTexDxt1 || format == kTexDxt3 || format == kTexDxt5; }

int PixelBytes(int format) { return format == kTexA8R8G8B8 ? 4 : 2; }

// Level sizes of the chain: the picture, then halved down to 1x1, at most maxLevels.
int ChainLength(int w, int h, int maxLevels)
{
    // 8x2 gives 8x2, 4x1, 2x1 and 1x1, so 4 levels; the halving must agree with TexImage::Halved.
    int n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        ++n;
    }
    return maxLevels <= 0 ? n : std::min(n, maxLevels);
}

// Makes every texel's colour a unit vector again (0.5 + 0.5 n); a texel whose vector is
// next to nothing (opposite slopes averaged away) faces straight out.
void Renormalise(TexImage& image)
{
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            TexPixel& p = image.At(x, y);
            // Byte 0 maps to -1 and 255 to +1.
            float v[3] = {p.r / 127.5f - 1.0f, p.g / 127.5f - 1.0f, p.b / 127.5f - 1.0f};
            const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (len < 1e-3f)
                v[0] = v[1] = 0.0f, v[2] = 1.0f;
            else
                for (float& c : v)
                    c /= len;
            // Back to 0..255 with rounding: a component of 0 gives 127.5 and is stored as 128.
            // Alpha is left alone.
            p.r = static_cast<uint8_t>(std::lround((v[0] + 1.0f) * 127.5f));
            p.g = static_cast<uint8_t>(std::lround((v[1] + 1.0f) * 127.5f));
            p.b = static_cast<uint8_t>(std::lround((v[2] + 1.0f) * 127.5f));
        }
}

} // namespace

int TexWriter::FormatByName(const std::string& name)
{
    std::string lower;
    // The cast matters because tolower is undefined for negative char values.
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Skipping the unnamed entries keeps an empty name from matching one of them. A name found
    // here may still be refused by CanEncode, as "p8" is.
    for (int i = 0; i < kTexFormatCount; ++i)
        if (kNames[i][0] && lower == kNames[i])
            return i;
    return -1;
}

const char* TexWriter::FormatName(int format)
{
    return format >= 0 && format < kTexFormatCount ? kNames[format] : "";
}

bool TexWriter::CanEncode(int format)
{
    return format == kTexR5G6B5 || format == kTexA4R4G4B4 || format == kTexA8R3G3B2 || format == kTexA1R5G5B5 ||
           format == kTexA8R8G8B8 || IsDxt(format);
}

// Check the format with CanEncode first, as AddFormat does for Build: the fallback case packs
// zeros.
TexWriter::Level TexWriter::EncodeLevel(int format, const TexImage& image)
{
    Level level;
    int w = image.Width(), h = image.Height();
    if (IsDxt(format)) {
        DxtCodec::Kind kind = DxtKind(format);
        // Rows and row bytes count 4x4 blocks, rounded up, so a 2x2 or 1x1 level still takes one
        // whole block.
        level.rows = (h + 3) / 4;
        level.bytesPerRow = (w + 3) / 4 * DxtCodec::BlockBytes(kind);
        level.bytes = DxtCodec::Encode(kind, image);
        return level;
    }
    level.rows = h;
    level.bytesPerRow = w * PixelBytes(format);
    level.bytes.reserve(static_cast<size_t>(level.rows) * level.bytesPerRow);
    for (const TexPixel& p : image.Pixels()) {
        uint32_t v = 0;
        switch (format) {
        case kTexA8R8G8B8:
            // Direct3D keeps A8R8G8B8 as a little-endian 32-bit word: bytes B, G, R, A.
            level.bytes.push_back(p.b);
            level.bytes.push_back(p.g);
            level.bytes.push_back(p.r);
            level.bytes.push_back(p.a);
            // Continues the pixel loop, passing over the two-byte store that the 16-bit formats
            // share.
            continue;
        case kTexR5G6B5:
            // Colour (255, 128, 0) scales to 31, 32 and 0, giving 0xFC00, stored as bytes 00 FC.
            v = (Scale(p.r, 31) << 11) | (Scale(p.g, 63) << 5) | Scale(p.b, 31);
            break;
        case kTexA4R4G4B4:
            v = (Scale(p.a, 15) << 12) | (Scale(p.r, 15) << 8) | (Scale(p.g, 15) << 4) | Scale(p.b, 15);
            break;
        case kTexA8R3G3B2:
            v = (static_cast<uint32_t>(p.a) << 8) | (Scale(p.r, 7) << 5) | (Scale(p.g, 7) << 2) | Scale(p.b, 3);
            break;
        case kTexA1R5G5B5:
            // One bit of alpha: 128 and above is opaque, anything lower transparent.
            v = ((p.a >= 128 ? 1u : 0u) << 15) | (Scale(p.r, 31) << 10) | (Scale(p.g, 31) << 5) | Scale(p.b, 31);
            break;
        default:
            break;
        }
        level.bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        level.bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return level;
}

bool TexWriter::AddFormat(int format, std::string& error)
{
    // This also keeps an out-of-range index away from the array below; FormatName answers such an
    // index with an empty string.
    if (!CanEncode(format)) {
        error = std::string("the format \"") + FormatName(format) + "\" cannot be written";
        return false;
    }
    formats_[format] = true;
    return true;
}

bool TexWriter::Build(ByteWriter& out, std::string& error) const
{
    int w = image_.Width(), h = image_.Height();
    if (!IsPow2(w) || !IsPow2(h) || w < 4 || h < 4) {
        error = "texture sides must be powers of two of at least 4, not " + std::to_string(w) + "x" +
                std::to_string(h);
        return false;
    }
    // At 4096 the widest row is 4096 * 4 = 16384 bytes, which fits the 16-bit row fields.
    if (w > 4096 || h > 4096) {
        error = "texture sides above 4096 are not stored";
        return false;
    }
    // Works on a copy, so the formats chosen by the caller survive a build.
    std::array<bool, kTexFormatCount> stored = formats_;
    if (compressedOnly_) {
        bool any = false;
        for (int f = 0; f < kTexFormatCount; ++f) {
            // Uncompressed formats that were added are dropped here without an error; only a lack
            // of DXT formats fails.
            stored[f] = stored[f] && IsDxt(f);
            any = any || stored[f];
        }
        if (!any) {
            error = "a picture stored compressed only needs a DXT format";
            return false;
        }
    } else {
        stored[kTexA8R8G8B8] = true;
    }

    // The chain of pictures, shared by every format.
    std::vector<TexImage> chain{image_};
    int levels = ChainLength(w, h, maxLevels_);
    while (static_cast<int>(chain.size()) < levels) {
        // Each level is made from the one before it, already renormalised for a normal map; the
        // full-size picture is stored as it was given.
        chain.push_back(chain.back().Halved());
        if (normalMap_)
            Renormalise(chain.back());
    }

    // Starts from an empty writer because the stored offsets are counted from the start of the
    // file.
    out = ByteWriter();
    out.Bytes(kTexMagic, kTexMagicSize);
    out.U16(static_cast<uint32_t>(w));
    out.U16(static_cast<uint32_t>(h));
    size_t entries = out.Size();
    // Five bytes per format, left zero for those not stored; a level count of 0 is how Parse
    // recognises them.
    out.Zeros(5 * kTexFormatCount);
    size_t extraField = out.Size();
    out.U32(0);
    out.U32(static_cast<uint32_t>(extra_.size()));

    for (int f = 0; f < kTexFormatCount; ++f) {
        if (!stored[f])
            continue;
        // The offset must be taken before the levels are appended. For format 4 it lands at 15 +
        // 20 = 35 and the level count at 39; a 4096 side gives at most 13 levels, well within a
        // byte.
        out.PatchU32(entries + 5 * f, static_cast<uint32_t>(out.Size()));
        out.Data()[entries + 5 * f + 4] = static_cast<uint8_t>(levels);
        for (const TexImage& pic : chain) {
            Level level = EncodeLevel(f, pic);
            out.U16(static_cast<uint32_t>(level.rows));
            out.U16(static_cast<uint32_t>(level.bytesPerRow));
            out.Bytes(level.bytes);
        }
    }
    // Without an extra block the offset field stays 0, which Parse reads as none.
    if (!extra_.empty()) {
        out.PatchU32(extraField, static_cast<uint32_t>(out.Size()));
        out.Bytes(extra_);
    }
    return true;
}

bool TexWriter::Write(const std::string& path, std::string& error) const
{
    ByteWriter out;
    // Save runs only after a successful build, so a refused picture writes nothing.
    return Build(out, error) && out.Save(path, error);
}

// Members are filled in as the parsing goes, so use their contents only after a true result.
bool TexReader::Parse(const std::vector<uint8_t>& file, std::string& error)
{
    ByteReader in(file);
    // The size test comes first so that neither the magic comparison nor the header reads can pass
    // the end.
    if (file.size() < kTexHeaderSize || !std::equal(kTexMagic, kTexMagic + kTexMagicSize, file.begin())) {
        error = "not a texture file (wrong magic or too short)";
        return false;
    }
    in.Skip(kTexMagicSize);
    width_ = static_cast<int>(in.U16());
    height_ = static_cast<int>(in.U16());
    for (Entry& e : entries_) {
        e.offset = in.U32();
        e.levels = static_cast<int>(in.U8());
    }
    extraOffset_ = in.U32();
    extraSize_ = in.U32();
    for (int f = 0; f < kTexFormatCount; ++f) {
        // Cleared even for formats not stored, so a reader used twice keeps no levels of the
        // previous file.
        levels_[f].clear();
        if (entries_[f].levels == 0)
            continue;
        if (!in.Seek(entries_[f].offset)) {
            error = std::string("format ") + TexWriter::FormatName(f) + ": mip chain offset outside the file";
            return false;
        }
        for (int l = 0; l < entries_[f].levels; ++l) {
            TexWriter::Level level;
            level.rows = static_cast<int>(in.U16());
            level.bytesPerRow = static_cast<int>(in.U16());
            // Levels carry no offsets of their own: each one starts where the last ended, so this
            // size also locates the next. It is checked against the bytes left before anything is
            // copied.
            size_t n = static_cast<size_t>(level.rows) * level.bytesPerRow;
            if (in.Failed() || n > in.Left()) {
                error = std::string("format ") + TexWriter::FormatName(f) + ": level " + std::to_string(l) +
                        " runs past the end of the file";
                return false;
            }
            level.bytes.assign(in.Here(), in.Here() + n);
            in.Skip(n);
            levels_[f].push_back(std::move(level));
        }
    }
    extra_.clear();
    if (extraOffset_ != 0) {
        // Compares the size with what remains after the offset, because adding the two 32-bit
        // values could wrap around. The first test keeps the subtraction from going below zero.
        if (extraOffset_ > file.size() || extraSize_ > file.size() - extraOffset_) {
            error = "extra block outside the file";
            return false;
        }
        extra_.assign(file.begin() + extraOffset_, file.begin() + extraOffset_ + extraSize_);
    }
    return true;
}

TexImage TexReader::Decode(int format, int level) const
{
    // A format that is not stored has no levels, so the last test covers it too.
    if (format < 0 || format >= kTexFormatCount || level < 0 || level >= static_cast<int>(levels_[format].size()))
        return {};
    int w = std::max(1, width_ >> level), h = std::max(1, height_ >> level);
    const TexWriter::Level& lv = levels_[format][level];
    if (IsDxt(format)) {
        // The decoder gets a bare pointer without a length, so enough bytes for all the blocks
        // must be there beforehand.
        if (lv.bytes.size() < static_cast<size_t>((w + 3) / 4) * ((h + 3) / 4) * DxtCodec::BlockBytes(DxtKind(format)))
            return {};
        return DxtCodec::Decode(DxtKind(format), lv.bytes.data(), w, h);
    }
    // Rows and row bytes must match the picture's size exactly, since the pixel addresses below
    // rely on them.
    if (!TexWriter::CanEncode(format) || lv.rows != h || lv.bytesPerRow != w * PixelBytes(format))
        return {};
    TexImage out(w, h);
    // Stretches 0..maxv to 0..255 with rounding, so both ends are exact; 16 of 31 gives (4080 +
    // 15) / 31 = 132, where the encoder may have started from 128.
    auto expand = [](uint32_t v, uint32_t maxv) { return static_cast<uint8_t>((v * 255 + maxv / 2) / maxv); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &lv.bytes[static_cast<size_t>(y) * lv.bytesPerRow + x * PixelBytes(format)];
            TexPixel& o = out.At(x, y);
            if (format == kTexA8R8G8B8) {
                // Stored as B, G, R, A, so red and blue trade places.
                o = {p[2], p[1], p[0], p[3]};
                continue;
            }
            uint32_t v = p[0] | (p[1] << 8);
            switch (format) {
            case kTexR5G6B5:
                // No alpha is stored in this format, so every texel comes back opaque.
                o = {expand(v >> 11, 31), expand((v >> 5) & 63, 63), expand(v & 31, 31), 255};
                break;
            case kTexA4R4G4B4:
                o = {expand((v >> 8) & 15, 15), expand((v >> 4) & 15, 15), expand(v & 15, 15), expand(v >> 12, 15)};
                break;
            case kTexA8R3G3B2:
                o = {expand((v >> 5) & 7, 7), expand((v >> 2) & 7, 7), expand(v & 3, 3), static_cast<uint8_t>(v >> 8)};
                break;
            case kTexA1R5G5B5:
                o = {expand((v >> 10) & 31, 31), expand((v >> 5) & 31, 31), expand(v & 31, 31),
                     static_cast<uint8_t>(v >> 15 ? 255 : 0)};
                break;
            default:
                break;
            }
        }
    }
    return out;
}
