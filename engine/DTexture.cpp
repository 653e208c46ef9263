/*
 * Turns ".tex" images into device textures and draws them as screen quads. Load and LoadFromMemory
 * wrap their input in a Source, so LoadFrom parses both the same way: it checks the header and
 * every stored chain, picks a format, creates the device texture and copies the levels in.
 * InitEmpty has nothing to parse and shares only the sizing and creation steps. The format index,
 * mipLevels and skippedLevels must be set before FitAndCreate, which may still change
 * skippedLevels before ReadLevels uses it. For drawing, SetQuad fills a four-vertex buffer and
 * DrawQuad submits it.
 */
#include "engine/DTexture.h"

#include "engine/DLoadingTick.h"
#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DLoadFailure.h"
#include "engine/DSpace.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxDevice.h"
#include "platform/PGfxPixels.h"

#include <algorithm>
#include <cstring>
#include <string>

// The position in this table is the index used in the file header, in stored[] and in
// formatSupported, so reordering entries would make existing files load with the wrong pixel
// format. Within one bit depth the earlier entry is preferred.
const DTextureFormat DTexture::Formats[FormatCount] = {
    {PGFX_FMT_R5G6B5, 16, false},   {PGFX_FMT_A4R4G4B4, 16, false}, {PGFX_FMT_A8R3G3B2, 16, false},
    {PGFX_FMT_A1R5G5B5, 16, false}, {PGFX_FMT_A8R8G8B8, 32, false}, {PGFX_FMT_P8, 8, false},
    {PGFX_FMT_DXT1, -1, false},     {PGFX_FMT_DXT2, -1, false},     {PGFX_FMT_DXT3, -1, false},
    {PGFX_FMT_DXT4, -1, false},     {PGFX_FMT_DXT5, -1, false},     {PGFX_FMT_V8U8, 16, true},
    {PGFX_FMT_L6V5U5, 16, true},    {PGFX_FMT_UNKNOWN, 0, false},   {PGFX_FMT_UNKNOWN, 0, false},
    {PGFX_FMT_UNKNOWN, 0, false},
};

const char DTexture::Magic[12] = "TEX1999C\r\n\x1a";

// Where a texture's bytes come from: a file of the file system or a block of memory. Reads
// and seeks never go past the end.
class DTexture::Source {
public:
    virtual ~Source() = default;
    virtual uint32_t Size() const = 0;
    virtual uint32_t Tell() const = 0;
    virtual bool Read(void* dst, uint32_t n) = 0;
    virtual bool Seek(uint32_t position) = 0;
    // The sum is taken in 64 bits because a level can claim up to 65535 x 65535 = 4294836225
    // bytes, which would wrap a 32-bit position and pass the size test.
    bool Skip(uint64_t n) { return Tell() + n <= Size() && Seek(uint32_t(Tell() + n)); }
};

namespace {

class FileSource : public DTexture::Source {
public:
    explicit FileSource(DFile* file) : m_file(file), m_size(file->Size()) {}
    uint32_t Size() const override { return m_size; }
    uint32_t Tell() const override { return m_pos; }
    bool Read(void* dst, uint32_t n) override
    {
        // Tested before the file is touched, so a refused read leaves the position where it was.
        if (uint64_t(m_pos) + n > m_size)
            return false;
        uint32_t got = m_file->Read(dst, n);
        // On a short read the position still follows the bytes really taken, keeping m_pos in step
        // with the file.
        m_pos += got;
        return got == n;
    }
    bool Seek(uint32_t position) override
    {
        if (position > m_size)
            return false;
        m_file->Seek(position);
        m_pos = position;
        return true;
    }

private:
    DFile* m_file;
    uint32_t m_size;
    uint32_t m_pos = 0;
};

class MemorySource : public DTexture::Source {
public:
    // Positions are 32-bit, so a larger block is treated as ending at 0xFFFFFFFF bytes. The block
    // is borrowed and must outlive the source.
    MemorySource(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size))
    {
    }
    uint32_t Size() const override { return m_size; }
    uint32_t Tell() const override { return m_pos; }
    bool Read(void* dst, uint32_t n) override
    {
        if (uint64_t(m_pos) + n > m_size)
            return false;
        if (n)
            std::memcpy(dst, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool Seek(uint32_t position) override
    {
        if (position > m_size)
            return false;
        m_pos = position;
        return true;
    }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_pos = 0;
};

// Built byte by byte, so neither the host's byte order nor alignment matters; the header has
// fields at odd offsets such as 11 and 13. Bytes 0x80 0x02 give 0x0280 = 640.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

} // namespace

// Doubles from 4 until n is reached: 3 gives 4, 640 gives 1024, 1024 stays 1024. Stopping at 1 <<
// 30 keeps the shift from overflowing, so a larger n gets 1 << 30.
int32_t NextPow2(int32_t n)
{
    int32_t p = 4;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

DTexture::~DTexture()
{
    delete quadBuffer;
    quadBuffer = nullptr;
    if (texture)
        texture->Release();
    texture = nullptr;
    delete[] extra;
    extra = nullptr;
}

int32_t DTexture::Release()
{
    // The count is kept in a local because the member is gone once the object deletes itself.
    int32_t left = --refCount;
    if (left <= 0)
        delete this;
    return left < 0 ? 0 : left;
}

DTexture* DTexture::CreateFromFile(DSpace* space, const char* name, uint32_t pool)
{
    auto* t = new DTexture();
    // Load may fail halfway, with the texture already linked into the cache or its device texture
    // made. Deleting it is enough, because the pointers start null and the destructor releases
    // whatever was reached.
    if (!t->Load(space, name, pool)) {
        delete t;
        return nullptr;
    }
    return t;
}

DTexture* DTexture::CreateFromMemory(DSpace* space, const char* name, const void* data, size_t size, uint32_t pool)
{
    auto* t = new DTexture();
    if (!t->LoadFromMemory(space, name, data, size, pool)) {
        delete t;
        return nullptr;
    }
    return t;
}

DTexture* DTexture::CreateEmpty(DSpace* space, int w, int h, int fmt, uint32_t pool, uint32_t usage, bool mipmapped)
{
    auto* t = new DTexture();
    if (!t->InitEmpty(space, w, h, fmt, pool, usage, mipmapped)) {
        delete t;
        return nullptr;
    }
    return t;
}

int DTexture::ChooseFormat(const uint8_t stored[FormatCount], const bool supported[FormatCount], bool display32,
                           int quality)
{
    // Finds the lowest table index of the given depth that is both stored and supported. Bump
    // entries are passed over, so a file holding only those gives -1.
    auto first = [&](int bits) {
        for (int i = 0; i < FormatCount; ++i)
            if (Formats[i].bits == bits && !Formats[i].bump && stored[i] && supported[i])
                return i;
        return -1;
    };
    // The order of these steps is the preference. A file with R5G6B5, A8R8G8B8 and DXT1, all
    // supported, gives index 4 on a 32-bit display at quality 2, but index 0 at quality 1 or on a
    // 16-bit display.
    int f = first(8);
    if (f < 0 && display32 && quality == 2)
        f = first(32);
    if (f < 0)
        f = first(16);
    if (f < 0)
        f = first(-1);
    if (f < 0)
        f = first(32); // a file storing only 32-bit pixels still loads
    return f;
}

bool DTexture::Begin(DSpace* s, const char* textureName)
{
    if (!s || !s->device || !textureName)
        return false;
    space = s;
    // The texture is linked before it is named or loaded, so every failure from here on must end
    // in its deletion, as the Create functions do.
    LinkInto(s->textures);
    if (!SetName(textureName))
        return false;
    LogPrint("loading texture \"%s\"", name);
    return true;
}

void DTexture::NoteMissing(DSpace* s, const std::string& fileName)
{
    // Named as the build staged it, when it did.
    const std::string staged = g_FileSystem ? g_FileSystem->ListedCandidate(fileName.c_str(), s->texturePath) : "";
    if (!staged.empty())
        NoteLoadFailure(staged, 0, "file not found");
    else
        NoteLoadFailure(fileName, 0, std::string("file not found (searched ") + s->texturePath + ")");
}

bool DTexture::Load(DSpace* s, const char* textureName, uint32_t pool)
{
    if (!textureName || !*textureName || !Begin(s, textureName) || !g_FileSystem)
        return false;
    std::string fileName = std::string(name) + ".tex";
    DFilePtr file(g_FileSystem->Open(fileName.c_str(), s->texturePath, false, false, nullptr, false));
    if (!file) {
        NoteMissing(s, fileName);
        return false;
    }
    // The source only borrows the file; the DFilePtr keeps it open until Load returns, by which
    // time all bytes have been copied.
    FileSource src(file.get());
    if (LoadFrom(src, pool))
        return true;
    // LoadFrom only answers true or false and knows no path, so the failure is noted here.
    // LoadFromMemory has no file to name and notes nothing.
    NoteLoadFailure(file->Path(), 0, "not a texture this device can use (cut short or damaged)");
    LogPrint("***** %s", LastLoadFailure().Text().c_str());
    return false;
}

bool DTexture::PictureSize(DSpace* s, const char* textureName, int32_t& w, int32_t& h)
{
    if (!s || !textureName || !*textureName)
        return false;
    // A cached texture answers without any file access. Otherwise only the header is read, and the
    // mip chains are not checked, so a size can be returned for a file that Load would refuse.
    if (auto* t = static_cast<DTexture*>(s->textures.Find(textureName))) {
        w = t->width;
        h = t->height;
        return w > 0 && h > 0;
    }
    if (!g_FileSystem)
        return false;
    const std::string fileName = std::string(textureName) + ".tex";
    DFilePtr file(g_FileSystem->Open(fileName.c_str(), s->texturePath, false, false, nullptr, false));
    if (!file) {
        NoteMissing(s, fileName);
        return false;
    }
    uint8_t header[HeaderSize];
    if (file->Size() < HeaderSize || file->Read(header, HeaderSize) != HeaderSize ||
        std::memcmp(header, Magic, 11) != 0) {
        NoteLoadFailure(file->Path(), 0, "not a texture this device can use (cut short or damaged)");
        return false;
    }
    w = Get16(header + 11);
    h = Get16(header + 13);
    return w > 0 && h > 0;
}

bool DTexture::LoadFromMemory(DSpace* s, const char* textureName, const void* data, size_t size, uint32_t pool)
{
    if (!data || !Begin(s, textureName ? textureName : ""))
        return false;
    MemorySource src(data, size);
    return LoadFrom(src, pool);
}

bool DTexture::LoadFrom(Source& src, uint32_t pool)
{
    uint8_t header[HeaderSize];
    // Only 11 bytes are compared: the twelfth in Magic is its terminator, while in the header that
    // place already holds the low byte of the width.
    if (!src.Read(header, HeaderSize) || std::memcmp(header, Magic, 11) != 0)
        return false;
    width = Get16(header + 11);
    height = Get16(header + 13);
    if (width <= 0 || height <= 0)
        return false;
    uint8_t stored[FormatCount];
    uint32_t offsets[FormatCount];
    for (int i = 0; i < FormatCount; ++i) {
        // Entries are 5 bytes apart: index 4 has its offset at 15 + 20 = 35 and its level count at
        // 39. Sixteen of them end at 95, where the extra block's fields begin.
        offsets[i] = Get32(header + 15 + 5 * i);
        stored[i] = header[15 + 5 * i + 4];
    }
    const uint32_t extraOffset = Get32(header + 95);
    const uint32_t extraBytes = Get32(header + 99);

    // A file cut short is damaged wherever the cut falls, also inside a chain this device
    // never loads: every stored chain must stand whole in the file.
    for (int i = 0; i < FormatCount; ++i) {
        if (!stored[i])
            continue;
        if (!src.Seek(offsets[i]))
            return false;
        // Each level header tells where the next one starts. A level of 64 rows of 128 bytes puts
        // the next header 4 + 8192 = 8196 bytes further on.
        for (int level = 0; level < stored[i]; ++level) {
            uint8_t lh[4];
            if (!src.Read(lh, 4) || !src.Skip(uint64_t(Get16(lh)) * Get16(lh + 2)))
                return false;
        }
    }

    // Quality 0 drops the two largest levels, so a 256 x 256 picture starts at 64 x 64 on the
    // device.
    skippedLevels = space->textureQuality == 0 ? 2 : 0;
    format = ChooseFormat(stored, space->formatSupported, space->is32Bit, space->textureQuality);
    if (format < 0)
        return false;
    mipLevels = stored[format];
    // At least one level must remain: a chain of one level skips none, a chain of two skips at
    // most one.
    skippedLevels = std::min(skippedLevels, mipLevels - 1);

    // The order matters: FitAndCreate settles the final skippedLevels and creates the texture, and
    // ReadLevels needs both to match file levels to device levels.
    if (!FitAndCreate(pool, 0) || !ReadLevels(src, offsets[format]))
        return false;

    if (extraOffset != 0) {
        // Checked before the allocation, so a damaged size cannot ask for more memory than the
        // file itself holds.
        if (uint64_t(extraOffset) + extraBytes > src.Size() || !src.Seek(extraOffset))
            return false;
        // An extra block of size zero still gets one byte, so extra is non-null whenever the file
        // names a block. If the read below fails, the destructor frees it.
        extra = new uint8_t[extraBytes ? extraBytes : 1];
        extraSize = extraBytes;
        if (!src.Read(extra, extraBytes))
            return false;
    }

    // The load's duration is not frame time.
    space->clockReset = true;
    TickLoadingAnimation();
    return true;
}

bool DTexture::ReadLevels(Source& src, uint32_t chainOffset)
{
    if (!src.Seek(chainOffset))
        return false;
    const PGfxFormat fmt = Formats[format].format;
    // A device texture cannot be locked: each level is read into the renderer's load buffer
    // and handed to the device whole (the device keeps no copy in memory).
    const bool direct = texture->Pool() == PGFX_POOL_DEFAULT;
    for (int level = 0; level < mipLevels; ++level) {
        uint8_t lh[4];
        if (!src.Read(lh, 4))
            return false;
        const uint32_t rows = Get16(lh), rowBytes = Get16(lh + 2);
        // Skipped levels still have to be walked, since the chain has no index and the next level
        // is found only through this one's header.
        if (level < skippedLevels) {
            if (!src.Skip(uint64_t(rows) * rowBytes))
                return false;
            continue;
        }
        // With skippedLevels 2, file level 2 fills device level 0 and file level 3 fills device
        // level 1.
        const uint32_t deviceLevel = uint32_t(level - skippedLevels);
        PGfxSurfaceDesc desc;
        if (!texture->GetLevelDesc(deviceLevel, desc))
            return false;
        // Rows longer or more numerous than the level holds cannot be right.
        const uint32_t levelPitch = PGfxPixels::Pitch(fmt, desc.Width), levelRows = PGfxPixels::Rows(fmt, desc.Height);
        // The copies below rely on this test: without it rows could run past the buffer, and the
        // unsigned differences levelPitch - rowBytes and levelRows - rows would wrap to huge clear
        // sizes.
        if (rowBytes > levelPitch || rows > levelRows)
            return false;
        // Where the device takes rows (not for memory pools), a managed texture goes the same
        // way as a device texture: locking it would make the device read back the blank level,
        // convert it and keep a memory copy that nothing needs, since a later lock reads the
        // pixels back.
        if (space->device->CanWriteRows(texture, 0, deviceLevel)) {
            if (!ReadRowsInBands(src, deviceLevel, rows, rowBytes, levelPitch, levelRows))
                return false;
            continue;
        }
        if (direct) {
            // What the file leaves out of the level is zero, as in a new texture.
            std::vector<uint8_t>& bytes = space->textureLoadBuffer;
            // The buffer is shared by all loads of this renderer and resize does not clear old
            // contents, so the gaps must be zeroed by hand or pixels of an earlier texture would
            // show.
            bytes.resize(size_t(levelPitch) * levelRows);
            bool ok = true;
            if (levelPitch == rowBytes) {
                ok = src.Read(bytes.data(), rows * rowBytes);
            } else {
                for (uint32_t r = 0; r < rows && ok; ++r) {
                    ok = src.Read(bytes.data() + size_t(r) * levelPitch, rowBytes);
                    std::memset(bytes.data() + size_t(r) * levelPitch + rowBytes, 0, levelPitch - rowBytes);
                }
            }
            std::memset(bytes.data() + size_t(rows) * levelPitch, 0, size_t(levelRows - rows) * levelPitch);
            if (!ok || !space->device->WriteLevel(texture, 0, deviceLevel, bytes))
                return false;
            continue;
        }
        PGfxLockedRect locked;
        if (!texture->LockRect(deviceLevel, locked, nullptr, 0))
            return false;
        auto* dst = static_cast<uint8_t*>(locked.pBits);
        bool ok = true;
        // The driver chooses the pitch of a locked level, so it is compared afresh here. Only when
        // it equals the file's row size can the level be read in one piece.
        if (uint32_t(locked.Pitch) == rowBytes) {
            ok = src.Read(dst, rows * rowBytes);
        } else {
            for (uint32_t r = 0; r < rows && ok; ++r)
                ok = src.Read(dst + size_t(r) * uint32_t(locked.Pitch), rowBytes);
        }
        // Unlocked before the result is looked at, so that a failed read does not leave the level
        // locked.
        texture->UnlockRect(deviceLevel);
        if (!ok)
            return false;
    }
    return true;
}

bool DTexture::ReadRowsInBands(Source& src, uint32_t deviceLevel, uint32_t rows, uint32_t rowBytes,
                               uint32_t levelPitch, uint32_t levelRows)
{
    // A band of rows at a time through the renderer's load buffer, which so stays small: a
    // large picture needs no memory of its size beside the driver's, memory that a new
    // process touches for the first time at some cost. What the file leaves out of the level
    // is zero, as in a new texture.
    const uint32_t band = std::max<uint32_t>(1, LoadBand / levelPitch);
    std::vector<uint8_t>& bytes = space->textureLoadBuffer;
    // The buffer only grows here, up to one band. A level lower than a band needs no more than its
    // own rows.
    if (bytes.size() < size_t(std::min(band, levelRows)) * levelPitch)
        bytes.resize(size_t(std::min(band, levelRows)) * levelPitch);
    for (uint32_t first = 0; first < levelRows; first += band) {
        const uint32_t count = std::min(band, levelRows - first);
        // Counts the rows of this band that the file has. With a pitch of 4096 a band is 262144 /
        // 4096 = 64 rows; a level of 100 rows with 80 in the file takes 64 rows, then 16 more
        // followed by 20 zero rows. The test against rows keeps the unsigned subtraction from
        // wrapping.
        const uint32_t fromFile = first < rows ? std::min(count, rows - first) : 0;
        bool ok = true;
        if (levelPitch == rowBytes) {
            ok = src.Read(bytes.data(), fromFile * rowBytes);
        } else {
            for (uint32_t r = 0; r < fromFile && ok; ++r) {
                ok = src.Read(bytes.data() + size_t(r) * levelPitch, rowBytes);
                std::memset(bytes.data() + size_t(r) * levelPitch + rowBytes, 0, levelPitch - rowBytes);
            }
        }
        std::memset(bytes.data() + size_t(fromFile) * levelPitch, 0, size_t(count - fromFile) * levelPitch);
        if (!ok || !space->device->WriteRows(texture, 0, deviceLevel, first, count, bytes.data()))
            return false;
    }
    return true;
}

bool DTexture::InitEmpty(DSpace* s, int w, int h, int fmt, uint32_t pool, uint32_t usage, bool mipmapped)
{
    if (!s || !s->device || w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF || fmt < 0 || fmt >= FormatCount)
        return false;
    space = s;
    LinkInto(s->textures);
    width = w;
    height = h;
    format = fmt;
    // With 0 or 1 here, FitAndCreate has no stored levels to drop, so an empty texture larger than
    // the device allows fails instead of shrinking.
    mipLevels = mipmapped ? 0 : 1;
    skippedLevels = 0;
    return FitAndCreate(pool, usage);
}

bool DTexture::FitAndCreate(uint32_t pool, uint32_t usage)
{
    if (!space || format < 0 || format >= FormatCount || !space->formatSupported[format])
        return false;
    // A 640 x 480 picture gets 1024 x 512, or 1024 x 1024 where textures must be square. width and
    // height keep the picture's own size.
    allocWidth = NextPow2(width);
    allocHeight = NextPow2(height);
    if (space->squareOnly)
        allocWidth = allocHeight = std::max(allocWidth, allocHeight);
    if (skippedLevels < 0 || skippedLevels > 30)
        return false;
    int32_t w = allocWidth >> skippedLevels, h = allocHeight >> skippedLevels;
    // Takes back skipping that would leave a side under 4 texels. A size of 256 x 8 with two
    // levels skipped would be 64 x 2, so one is restored and it becomes 128 x 4.
    while (skippedLevels > 0 && (w < 4 || h < 4)) {
        --skippedLevels;
        w *= 2;
        h *= 2;
    }
    // Each halving uses up one stored level: 4096 against a limit of 2048 skips one. When no
    // stored level is small enough, creation fails.
    while (uint32_t(w) > space->maxTextureWidth || uint32_t(h) > space->maxTextureHeight) {
        if (++skippedLevels >= mipLevels)
            return false;
        w /= 2;
        h /= 2;
    }
    return CreateDeviceTexture(pool, usage);
}

bool DTexture::CreateDeviceTexture(uint32_t pool, uint32_t usage)
{
    if (!space || !space->device || format < 0 || format >= FormatCount)
        return false;
    const int32_t w = std::max(1, allocWidth >> skippedLevels), h = std::max(1, allocHeight >> skippedLevels);
    // Zero is passed on as it is, asking the device for a full chain. Otherwise 9 stored levels
    // with 2 skipped make 7.
    const int32_t levels = mipLevels == 0 ? 0 : mipLevels - skippedLevels;
    if (levels < 0)
        return false;
    texture = space->device->CreateTexture(uint32_t(w), uint32_t(h), uint32_t(levels), usage, Formats[format].format,
                                           PGfxPool(pool));
    return texture != nullptr;
}

void DTexture::Bind(int stage)
{
    if (space && space->device)
        space->device->SetTexture(uint32_t(stage), texture);
}

void DTexture::SetQuad(float x0, float y0, float x1, float y1, uint32_t colour, const float* clip, float u0,
                       float v0, float u1, float v1, const float* z)
{
    quadWithDepth = z != nullptr;
    if (u1 < 0)
        u1 = float(width);
    if (v1 < 0)
        v1 = float(height);
    if (clip) {
        const float left = clip[0], top = clip[1], right = clip[2], bottom = clip[3];
        // The right and bottom edges are exclusive: a quad starting exactly at right is outside.
        if (x1 < left || x0 >= right || y1 < top || y0 >= bottom)
            return;
        // Each clipped side takes the texture coordinate at the same place of the unclipped quad.
        const float cu0 = u0, cu1 = u1, cv0 = v0, cv1 = v1, cx0 = x0, cx1 = x1, cy0 = y0, cy1 = y1;
        // For a quad from x 0 to 100 with u 0 to 50, a left edge of 20 gives u0 = 50 * 20 / 100 =
        // 10, so the picture is cut and not squeezed.
        if (cx0 < left) {
            u0 = cu0 + (cu1 - cu0) * (left - cx0) / (cx1 - cx0);
            x0 = left;
        }
        if (cx1 >= right) {
            u1 = cu0 + (cu1 - cu0) * (right - cx0) / (cx1 - cx0);
            x1 = right;
        }
        if (cy0 < top) {
            v0 = cv0 + (cv1 - cv0) * (top - cy0) / (cy1 - cy0);
            y0 = top;
        }
        if (cy1 >= bottom) {
            v1 = cv0 + (cv1 - cv0) * (bottom - cy0) / (cy1 - cy0);
            y1 = bottom;
        }
    }
    if (!quadBuffer) {
        quadBuffer = DVertexBuffer::Create(space, 4, QuadFvf, sizeof(QuadVertex), true);
        if (!quadBuffer)
            return;
    }
    // There is no Unlock here; DVertexBuffer::Select does it when DrawQuad runs.
    auto* q = static_cast<QuadVertex*>(quadBuffer->Lock(0, 4));
    if (!q)
        return;
    const float depth = z ? *z : 0.0f;
    // Texels are divided by the size before skipping, so dropped levels do not change the
    // coordinates. The right edge of a 640 wide picture in a 1024 wide texture lies at 0.625.
    const float su = allocWidth > 0 ? 1.0f / float(allocWidth) : 0.0f;
    const float sv = allocHeight > 0 ? 1.0f / float(allocHeight) : 0.0f;
    // The order bottom left, top left, bottom right, top right makes two triangles as a strip,
    // which is how DrawQuad submits them.
    q[0] = {x0, y1, depth, 1.0f, colour, u0 * su, v1 * sv};
    q[1] = {x0, y0, depth, 1.0f, colour, u0 * su, v0 * sv};
    q[2] = {x1, y1, depth, 1.0f, colour, u1 * su, v1 * sv};
    q[3] = {x1, y0, depth, 1.0f, colour, u1 * su, v0 * sv};
}

void DTexture::SetQuadScaled(float cx, float cy, float scale, uint32_t colour, const float* clip, const float* z)
{
    // Half sizes around the centre: width 64 at scale 2 and cx 100 covers x from 36 to 164.
    const float hw = float(width) * scale * 0.5f, hh = float(height) * scale * 0.5f;
    SetQuad(cx - hw, cy - hh, cx + hw, cy + hh, colour, clip, 0.0f, 0.0f, -1.0f, -1.0f, z);
}

void DTexture::DrawQuad()
{
    if (!quadBuffer || !quadBuffer->buffer || !space || !space->device)
        return;
    Bind(0);
    if (quadWithDepth)
        space->SetDepth(true, true);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    // Select must come before the draw because it ends the lock left by SetQuad. Triangles are
    // counted only when the draw succeeds.
    if (quadBuffer->Select() && space->device->DrawPrimitive(PGFX_PT_TRIANGLESTRIP, 0, 2))
        space->CountTriangles(2);
    // Depth is switched off here, not put back to what the caller had set.
    if (quadWithDepth)
        space->SetDepth(false, false);
    space->DisableStage(0);
}
