// Textures: the ".tex" loader (format choice, mip skipping, sizes, pools, the extra block,
// bad files), empty textures, screen quads and the renderer's texture cache, on a null device
// whose abilities each test chooses.

#include "support/RenderSpace.h"
#include "support/TestPaths.h"
#include "support/TexBytes.h"

#include "engine/DLoadFailure.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxPixels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using rendertest::NullSpace;

namespace {

// Format numbers, not PGfxFormat values: they index DTexture::Formats, the stored and supported
// arrays of ChooseFormat, and the chains of a texbytes::Tex.
constexpr int kArgb = DTexture::FormatA8R8G8B8;
constexpr int k565 = DTexture::FormatR5G6B5;
constexpr int k4444 = DTexture::FormatA4R4G4B4;
constexpr int k1555 = DTexture::FormatA1R5G5B5;
constexpr int kDxt1 = DTexture::FormatDXT1;

// Loads a ".tex" image held in memory. The result is null when the load fails; otherwise the
// caller deletes or releases it while the space still lives, or leaves it on the space's texture
// list for the renderer to delete.
DTexture* FromBytes(DSpace& space, const std::vector<uint8_t>& bytes, const char* name = "t",
                    uint32_t pool = PGFX_POOL_DEFAULT)
{
    return DTexture::CreateFromMemory(&space, name, bytes.data(), bytes.size(), pool);
}

// Compares device level `level` with the file's level `fileLevel` of a chain made by
// texbytes::Chain (every byte of a pixel is Fill(fileLevel, x, y)).
::testing::AssertionResult LevelHolds(DTexture* t, int level, int fileLevel, int w, int h)
{
    PGfxLockedRect lr;
    if (!t->texture->LockRect(uint32_t(level), lr, nullptr, PGFX_LOCK_READONLY))
        return ::testing::AssertionFailure() << "level " << level << " cannot be locked";
    // w and h are the file's picture size, which can be smaller than the device level. Bytes
    // beyond the picture are therefore not looked at here.
    const int bpp = texbytes::PixelBytes(t->format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * bpp; ++x) {
            // Rows are stepped by Pitch, not by w * bpp: a picture 100 pixels wide sits in a level
            // 128 wide, so its rows lie further apart than its own width. x counts bytes, so with
            // 4-byte pixels x = 9 belongs to pixel 2.
            uint8_t got = static_cast<const uint8_t*>(lr.pBits)[size_t(y) * lr.Pitch + x];
            uint8_t want = texbytes::Fill(fileLevel, x / bpp, y);
            if (got != want) {
                // The level is unlocked on this way out too, so a mismatch does not leave it
                // locked for the checks and the delete that follow.
                t->texture->UnlockRect(uint32_t(level));
                return ::testing::AssertionFailure()
                       << "level " << level << " byte (" << x << ", " << y << ") is " << int(got) << ", not " << int(want);
            }
        }
    t->texture->UnlockRect(uint32_t(level));
    return ::testing::AssertionSuccess();
}

} // namespace

// ChooseFormat is called directly with plain arrays, so the order of preference is tested without
// a device or a file.
TEST(TexFormatChoice, OrderOfTheTable)
{
    struct Case {
        const char* what;
        std::vector<int> stored, supported;
        bool display32;
        int quality;
        int want;
    };
    // Display depth and quality work together: with R5G6B5 and A8R8G8B8 both stored and supported,
    // 32-bit wins only in the case with a 32-bit display and quality 2. Otherwise A8R8G8B8 is the
    // fallback behind the 16-bit and compressed formats, and -1 means that nothing fits.
    const Case cases[] = {
        {"16-bit before 32-bit at quality 1", {k565, kArgb}, {k565, kArgb}, true, 1, k565},
        {"32-bit first on a 32-bit display at quality 2", {k565, kArgb}, {k565, kArgb}, true, 2, kArgb},
        {"no 32-bit preference on a 16-bit display", {k565, kArgb}, {k565, kArgb}, false, 2, k565},
        {"table order among 16-bit entries", {k1555, k4444}, {k1555, k4444}, true, 1, k4444},
        {"16-bit before compressed", {kDxt1, k1555}, {kDxt1, k1555}, true, 1, k1555},
        {"compressed before the 32-bit fallback", {kDxt1, kArgb}, {kDxt1, kArgb}, false, 0, kDxt1},
        {"only 32-bit stored: loads on a 16-bit display", {kArgb}, {k565, kArgb}, false, 0, kArgb},
        {"only 32-bit stored: loads at quality 1", {kArgb}, {kArgb}, true, 1, kArgb},
        {"a format the device lacks is passed over", {k565, k4444}, {k4444}, true, 2, k4444},
        {"8-bit first when the device has it", {DTexture::FormatP8, k565}, {DTexture::FormatP8, k565}, true, 2,
         DTexture::FormatP8},
        {"bump formats are never chosen", {DTexture::FormatV8U8}, {DTexture::FormatV8U8}, true, 2, -1},
        {"nothing stored that the device has", {k565}, {kArgb}, true, 2, -1},
    };
    for (const Case& c : cases) {
        // Both arrays are indexed by format number and start cleared for each case, so a format
        // marked by one case cannot leak into the next.
        uint8_t stored[16] = {};
        bool supported[16] = {};
        for (int f : c.stored)
            stored[f] = 1;
        for (int f : c.supported)
            supported[f] = true;
        EXPECT_EQ(DTexture::ChooseFormat(stored, supported, c.display32, c.quality), c.want) << c.what;
    }
}

// The same choice made through a real load: one file stores R5G6B5, A8R8G8B8 and DXT1, and only
// the display mode, the quality and the device's formats change which chain ends up in the
// texture.
TEST(TexFormatChoice, LoadsTakeTheChosenFormatOnTheDevice)
{
    struct Case {
        const char* what;
        int displayMode;
        int quality;
        std::vector<PGfxFormat> deviceFormats;
        int want;
    };
    // Display mode 1 acts as the 32-bit display and 0 as the 16-bit one. An empty format list does
    // not mean a device without formats: the first three cases load A8R8G8B8 or R5G6B5 with it.
    const Case cases[] = {
        {"32-bit display, quality 2", 1, 2, {}, kArgb},
        {"32-bit display, quality 1", 1, 1, {}, k565},
        {"16-bit display, quality 2", 0, 2, {}, k565},
        {"device without R5G6B5", 1, 1, {PGFX_FMT_A8R8G8B8, PGFX_FMT_DXT1}, kDxt1},
        {"device with A8R8G8B8 only", 0, 1, {PGFX_FMT_A8R8G8B8}, kArgb},
    };
    texbytes::Tex file = texbytes::Simple(k565, 16, 16, 1);
    file.chains[kArgb] = texbytes::Chain(kArgb, 16, 16, 1);
    file.chains[kDxt1] = texbytes::BlockChain(16, 16, 1);
    const std::vector<uint8_t> bytes = file.Build();
    for (const Case& c : cases) {
        NullSpace ns;
        ns.config.textureFormats = c.deviceFormats;
        // Quality and device formats are set before Open, so the renderer already has them when it
        // starts.
        g_Settings.texQuality = c.quality;
        ASSERT_TRUE(ns.Open(c.displayMode)) << c.what;
        DTexture* t = FromBytes(*ns.space, bytes);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(t->format, c.want) << c.what;
        // The format number and the device's own format are checked apart: the first could be
        // right while the texture was created with another one.
        EXPECT_EQ(t->texture->Format(), DTexture::Formats[c.want].format) << c.what;
        EXPECT_EQ(t->texture->Pool(), PGFX_POOL_DEFAULT) << c.what;
        // The DXT1 chain comes from BlockChain, not Chain, so it lacks the per-pixel pattern that
        // LevelHolds compares with.
        if (c.want != kDxt1) {
            EXPECT_TRUE(LevelHolds(t, 0, 0, 16, 16)) << c.what;
        }
        delete t;
    }
}

TEST(TexMipSkipping, LevelsDroppedByQualityAndSize)
{
    struct Case {
        const char* what;
        int w, h, levels, quality;
        uint32_t maxSize;
        int wantSkipped;
        uint32_t wantW, wantH, wantLevels;
    };
    // The expected values hang together: wantW is w >> wantSkipped, wantH is h >> wantSkipped and
    // wantLevels is levels - wantSkipped. In the last case 512 must shrink to 64, so three of four
    // levels go: 512 >> 3 = 64, with one level left. In the thin case a second drop would turn 32
    // x 4 into 16 x 2, below the 4-pixel limit.
    const Case cases[] = {
        {"quality 2 keeps every level", 64, 64, 5, 2, 2048, 0, 64, 64, 5},
        {"quality 0 drops two of five", 64, 64, 5, 0, 2048, 2, 16, 16, 3},
        {"quality 0 drops one of two", 64, 64, 2, 0, 2048, 1, 32, 32, 1},
        {"quality 0 keeps a single level", 64, 64, 1, 0, 2048, 0, 64, 64, 1},
        {"no level smaller than 4 pixels", 8, 8, 4, 0, 2048, 1, 4, 4, 3},
        {"a thin picture keeps its 4-pixel side", 64, 8, 4, 0, 2048, 1, 32, 4, 3},
        {"a 512 texture on a 256 device drops one more", 512, 512, 2, 2, 256, 1, 256, 256, 1},
        {"quality and size together", 512, 512, 4, 0, 64, 3, 64, 64, 1},
    };
    for (const Case& c : cases) {
        NullSpace ns;
        ns.config.caps.MaxTextureWidth = ns.config.caps.MaxTextureHeight = c.maxSize;
        g_Settings.texQuality = c.quality;
        ASSERT_TRUE(ns.Open()) << c.what;
        DTexture* t = FromBytes(*ns.space, texbytes::Simple(kArgb, c.w, c.h, c.levels).Build());
        ASSERT_NE(t, nullptr) << c.what;
        // mipLevels keeps the file's count even when levels were dropped; the device texture has
        // mipLevels - skippedLevels of them.
        EXPECT_EQ(t->mipLevels, c.levels) << c.what;
        EXPECT_EQ(t->skippedLevels, c.wantSkipped) << c.what;
        EXPECT_EQ(t->texture->Width(), c.wantW) << c.what;
        EXPECT_EQ(t->texture->Height(), c.wantH) << c.what;
        // An ASSERT, because the loop below locks this many levels and must not ask for one that
        // does not exist.
        ASSERT_EQ(t->texture->GetLevelCount(), c.wantLevels) << c.what;
        // Device level i holds file level i + skipped, row for row.
        for (uint32_t l = 0; l < c.wantLevels; ++l) {
            // With one level skipped, device level 2 is file level 3; for the 64 x 8 picture that
            // is 8 x 1. The max keeps a side from reaching 0 once the shift runs past its last
            // pixel.
            int fl = int(l) + c.wantSkipped;
            int lw = std::max(1, c.w >> fl), lh = std::max(1, c.h >> fl);
            EXPECT_TRUE(LevelHolds(t, int(l), fl, lw, lh)) << c.what;
        }
        delete t;
    }
}

// Levels are dropped to fit the device, but the last one has to stay. A 512 x 512 picture with a
// single level thus cannot reach 256, and the failed load must not leave an entry on the texture
// list.
TEST(TexMipSkipping, TooLargeWithoutLevelsToDropFails)
{
    NullSpace ns;
    ns.config.caps.MaxTextureWidth = ns.config.caps.MaxTextureHeight = 256;
    ASSERT_TRUE(ns.Open());
    EXPECT_EQ(FromBytes(*ns.space, texbytes::Simple(kArgb, 512, 512, 1).Build()), nullptr);
    EXPECT_EQ(ns.space->textures.count, 0);
}

TEST(TexSizes, PowersOfTwoSquaresAndQuadCoordinates)
{
    {
        NullSpace ns;
        ASSERT_TRUE(ns.Open());
        DTexture* t = FromBytes(*ns.space, texbytes::Simple(kArgb, 100, 60, 1).Build());
        ASSERT_NE(t, nullptr);
        // Each side is rounded up on its own to a power of two: 100 gives 128 and 60 gives 64.
        EXPECT_EQ(t->allocWidth, 128);
        EXPECT_EQ(t->allocHeight, 64);
        EXPECT_TRUE(LevelHolds(t, 0, 0, 100, 60)); // rows land at the start of each longer row
        // The texture width and height of -1 stand for the whole picture. The coordinates must end
        // at the picture's edge inside the larger texture, 100/128 across and 60/64 down, or the
        // empty margin would be drawn as well.
        t->SetQuad(0, 0, 100, 60, 0xFFFFFFFF, nullptr, 0, 0, -1, -1, nullptr);
        // The buffer is still locked after SetQuad, which lets the test read the vertices through
        // lockPtr. Vertex 0 is bottom left, vertex 1 top left, and vertex 3 lies on the right
        // edge.
        auto* q = reinterpret_cast<DTexture::QuadVertex*>(t->quadBuffer->lockPtr);
        ASSERT_NE(q, nullptr);
        EXPECT_FLOAT_EQ(q[3].u, 100.0f / 128.0f);
        EXPECT_FLOAT_EQ(q[0].v, 60.0f / 64.0f);
        EXPECT_FLOAT_EQ(q[1].u, 0.0f);
        delete t;
    }
    {
        NullSpace ns;
        // On a device that takes only squares, both sides grow to the larger power of two, so 128
        // x 64 becomes 128 x 128.
        ns.config.caps.TextureCaps |= PGFX_PTEXTURECAPS_SQUAREONLY;
        ASSERT_TRUE(ns.Open());
        DTexture* t = FromBytes(*ns.space, texbytes::Simple(kArgb, 100, 60, 1).Build());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->texture->Width(), 128u);
        EXPECT_EQ(t->texture->Height(), 128u);
        delete t;
    }
    // Results never go below 4, a value that is already a power of two stays as it is, and the
    // largest 16-bit side needs a result wider than 16 bits.
    EXPECT_EQ(NextPow2(0), 4);
    EXPECT_EQ(NextPow2(4), 4);
    EXPECT_EQ(NextPow2(5), 8);
    EXPECT_EQ(NextPow2(1024), 1024);
    EXPECT_EQ(NextPow2(65535), 65536);
}

// The pool changes where the pixels are kept, not what they are: the same three levels must read
// back alike from each of the three pools.
TEST(TexPools, EveryPoolHoldsTheFilesLevels)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    const std::vector<uint8_t> bytes = texbytes::Simple(kArgb, 32, 32, 3).Build();
    for (uint32_t pool : {PGFX_POOL_DEFAULT, PGFX_POOL_MANAGED, PGFX_POOL_SYSTEMMEM}) {
        DTexture* t = FromBytes(*ns.space, bytes, "t", pool);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->texture->Pool(), PGfxPool(pool));
        for (int l = 0; l < 3; ++l)
            EXPECT_TRUE(LevelHolds(t, l, l, 32 >> l, 32 >> l)) << "pool " << pool;
        // One reference means that nothing from the load still holds the device texture, so the
        // delete below can free it.
        EXPECT_EQ(t->texture->RefCount(), 1u);
        delete t;
    }
}

// On OpenGL a managed texture's rows go to the card as a device texture's do: it keeps no
// memory copy after the load, yet locking it later gives the file's pixels back.
TEST(TexPools, AManagedTextureOnOpenGLKeepsNoCopyAndLocksToItsPixels)
{
    rendertest::GLSpace gl;
    // A machine without OpenGL skips the test instead of failing it.
    if (!gl.Open(64, 64))
        GTEST_SKIP() << "no OpenGL context";
    for (int format : {kArgb, k565}) {
        DTexture* t = FromBytes(*gl.space, texbytes::Simple(format, 32, 32, 3).Build(), "t", PGFX_POOL_MANAGED);
        ASSERT_NE(t, nullptr) << format;
        ASSERT_EQ(t->format, format);
        for (uint32_t l = 0; l < 3; ++l) {
            // Looked at before any LockRect: a lock has to make the pixels readable again, so
            // checking afterwards would not show what the load itself left in memory.
            EXPECT_FALSE(t->texture->Image(0, l).cpuValid) << "format " << format << " level " << l;
            EXPECT_TRUE(t->texture->Image(0, l).bytes.empty()) << "format " << format << " level " << l;
        }
        for (int l = 0; l < 3; ++l)
            EXPECT_TRUE(LevelHolds(t, l, l, 32 >> l, 32 >> l)) << "format " << format;
        delete t;
    }
}

// A device texture's levels are read into the renderer's load buffer, kept from load to load:
// whatever an earlier load left there never shows where the file has no bytes (the ends of
// rows shorter than the level's, the rows below the file's).
TEST(TexPools, WhatTheFileLeavesOutIsZeroWhateverTheLoadBufferHeld)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    // Fills 65536 bytes with a value that is easy to spot. Level 0 needs 128 * 64 * 4 = 32768
    // bytes and level 1 a quarter of that, so both fit inside the dirty area.
    ns.space->textureLoadBuffer.assign(size_t(1) << 16, 0xAB);
    DTexture* t = FromBytes(*ns.space, texbytes::Simple(kArgb, 100, 60, 2).Build());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->texture->Pool(), PGFX_POOL_DEFAULT);
    EXPECT_TRUE(LevelHolds(t, 0, 0, 100, 60));
    EXPECT_TRUE(LevelHolds(t, 1, 1, 50, 30));
    for (uint32_t level : {0u, 1u}) {
        PGfxLockedRect lr;
        ASSERT_TRUE(t->texture->LockRect(level, lr, nullptr, PGFX_LOCK_READONLY));
        const auto* px = static_cast<const uint8_t*>(lr.pBits);
        // w and h are the device level's size, fw and fh the file's. At level 0 the loop checks
        // bytes 400 to 511 of rows 0 to 59, then the whole of rows 60 to 63.
        const int w = 128 >> level, h = 64 >> level, fw = 100 >> level, fh = 60 >> level;
        // Stray bytes are counted and judged after the unlock, which gives one message per level
        // instead of one for each byte.
        int stale = 0;
        for (int y = 0; y < h; ++y)
            for (int x = (y < fh ? fw : 0) * 4; x < w * 4; ++x)
                stale += px[size_t(y) * lr.Pitch + x] != 0;
        t->texture->UnlockRect(level);
        EXPECT_EQ(stale, 0) << "level " << level;
    }
    delete t;
}

TEST(TexExtraBlock, KeptAsItIs)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    texbytes::Tex file = texbytes::Simple(kArgb, 8, 8, 1);
    file.hasExtra = true;
    // 300 bytes, so the size does not fit in a single byte and a length cut to 8 bits would show.
    for (int i = 0; i < 300; ++i)
        file.extra.push_back(uint8_t(i * 7));
    DTexture* t = FromBytes(*ns.space, file.Build());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->extraSize, 300u);
    EXPECT_EQ(std::memcmp(t->extra, file.extra.data(), 300), 0);
    delete t;
    DTexture* plain = FromBytes(*ns.space, texbytes::Simple(kArgb, 8, 8, 1).Build());
    ASSERT_NE(plain, nullptr);
    // Without an extra block the pointer is null and the size 0, so either can be tested for its
    // absence.
    EXPECT_EQ(plain->extra, nullptr);
    EXPECT_EQ(plain->extraSize, 0u);
    delete plain;
}

// Every damaged file fails cleanly and leaves nothing behind (the sanitizer build checks
// that nothing leaks and nothing is read out of bounds).
TEST(TexBadInput, DamagedFilesFailCleanly)
{
    NullSpace ns;
    ns.config.caps.MaxTextureWidth = ns.config.caps.MaxTextureHeight = 2048;
    ASSERT_TRUE(ns.Open());
    texbytes::Tex good = texbytes::Simple(kArgb, 16, 8, 3);
    good.hasExtra = true;
    good.extra.assign(40, 9);
    const std::vector<uint8_t> base = good.Build();
    // This texture is deliberately left on the list. The count of 1 is the mark for the cases
    // below: a failed load may neither add an entry nor remove this one.
    ASSERT_NE(FromBytes(*ns.space, base, "good"), nullptr);
    ASSERT_EQ(ns.space->textures.count, 1);
    // Where the first chain starts, right after the header. The patches below rely on this layout:
    // width at 11, height at 13, then from 15 five bytes per format (a 4-byte offset and a level
    // count), and the extra block's offset at 95 and size at 99. Each level opens with two 16-bit
    // numbers, its rows and the bytes per row, low byte first.
    const size_t chain = 103;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Overwrites bytes in a copy of the good file without changing its length, so each case has
    // just the one fault it names.
    auto patched = [&](const char* what, size_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> b = base;
        for (size_t i = 0; i < with.size(); ++i)
            b[at + i] = with[i];
        cases.push_back({what, b});
    };
    // Keeps only the first size bytes of the good file.
    auto cut = [&](const char* what, size_t size) { cases.push_back({what, {base.begin(), base.begin() + size}}); };
    cases.push_back({"empty file", {}});
    patched("wrong magic", 0, {'X'});
    patched("magic without its end byte", 10, {0});
    cut("header cut short", 60);
    cut("header only", 103);
    cut("first level header cut", chain + 2);
    cut("first level rows cut", chain + 4 + 30);
    // The extra block takes the last 40 bytes; going 3 further back reaches into the rows of the
    // smallest level.
    cut("last level cut", base.size() - 40 - 3);
    cut("extra block cut", base.size() - 1);
    patched("zero width", 11, {0, 0});
    patched("zero height", 13, {0, 0});
    patched("absurd size: 65535 x 65535 with few levels", 11, {0xFF, 0xFF, 0xFF, 0xFF});
    patched("more rows than the level has", chain, {200, 0});
    patched("rows longer than the level", chain + 2, {0xFF, 0x7F});
    patched("huge level header", chain, {0xFF, 0xFF, 0xFF, 0xFF});
    // Low byte first this is 0x7FFFFFF0, just under the signed 32-bit limit, so a bounds check
    // that adds to it in 32 bits could overflow.
    patched("chain offset past the end", 15 + 5 * kArgb, {0xF0, 0xFF, 0xFF, 0x7F});
    patched("more levels stored than the picture has", 15 + 5 * kArgb + 4, {200});
    patched("extra block past the end", 99, {0xFF, 0xFF, 0xFF, 0x0F});
    // An offset of 0xFFFFFFFF plus the size of 40 wraps to 39 in 32 bits, which would look like a
    // place inside the file.
    patched("extra block offset past the end", 95, {0xFF, 0xFF, 0xFF, 0xFF});
    patched("no format stored", 15 + 5 * kArgb + 4, {0});
    {
        // At quality 0 two of the five levels are dropped, the first among them. Its header must
        // be checked all the same, since the loader has to get past it to reach the levels it
        // keeps: 65535 rows of 256 bytes are far more than the file holds.
        texbytes::Tex skipped = texbytes::Simple(kArgb, 64, 64, 5);
        std::vector<uint8_t> b = skipped.Build();
        b[chain] = 0xFF; // a skipped level claiming more bytes than the file has
        b[chain + 1] = 0xFF;
        cases.push_back({"a skipped level larger than the file (quality 0)", b});
    }
    {
        // Files that really hold the rows their level header claims: only the check of the
        // header against the level's size stops them from being written past the level.
        texbytes::Tex one = texbytes::Simple(kArgb, 16, 8, 1);
        const std::vector<uint8_t> plain = one.Build();
        // Pins the layout that the two cases below build on: 4 bytes of level header, then 8 rows
        // of 16 pixels at 4 bytes each. If the builder changed, the patches would hit other bytes.
        ASSERT_EQ(plain.size(), chain + 4 + 8 * 64);
        std::vector<uint8_t> taller = plain;
        taller[chain] = 16; // 16 rows of 64 bytes, all there
        // 16 * 64 = 1024 bytes of rows for a level of 8 * 64 = 512. The file is long enough, so a
        // check against the file's size alone would let it through.
        taller.resize(chain + 4 + 16 * 64, 0xAB);
        cases.push_back({"more rows than the level has, all in the file", taller});
        std::vector<uint8_t> wider = plain;
        wider[chain + 2] = 128; // 8 rows of 128 bytes, all there
        wider.resize(chain + 4 + 8 * 128, 0xCD);
        cases.push_back({"rows longer than the level, all in the file", wider});
    }
    {
        // A second chain that this device never loads (bump maps are never chosen), cut short:
        // the picture it would show is whole, but the file is not.
        texbytes::Tex two = texbytes::Simple(kArgb, 16, 8, 3);
        two.chains[DTexture::FormatV8U8] = texbytes::Chain(DTexture::FormatV8U8, 16, 8, 3);
        std::vector<uint8_t> b = two.Build();
        ns.space->textureQuality = 2;
        // Proves first that the uncut file loads, so the later failure can only come from the
        // missing bytes. Release drops the sole reference and brings the count back to 1.
        DTexture* whole = FromBytes(*ns.space, b, "two chains");
        ASSERT_NE(whole, nullptr) << "the uncut file of two chains loads";
        whole->Release();
        ASSERT_EQ(ns.space->textures.count, 1);
        b.resize(b.size() - 3);
        cases.push_back({"a chain the device does not load, cut short", b});
    }
    for (const Case& c : cases) {
        // The quality is picked by the case's text: a new case that needs levels dropped must have
        // "quality 0" in its name, or it runs at quality 2.
        ns.space->textureQuality = std::strstr(c.what, "quality 0") ? 0 : 2;
        EXPECT_EQ(FromBytes(*ns.space, c.bytes, "bad"), nullptr) << c.what;
        EXPECT_EQ(ns.space->textures.count, 1) << c.what;
    }
    // A null pointer with size 0 is tried apart from the empty vector above, whose data pointer
    // may or may not be null.
    EXPECT_EQ(DTexture::CreateFromMemory(ns.space.get(), "bad", nullptr, 0, 0), nullptr);
}

TEST(TexBadInput, MissingFilesAndNames)
{
    rendertest::LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    EXPECT_EQ(DTexture::CreateFromFile(ns.space.get(), "misc\\no such picture", 0), nullptr);
    EXPECT_EQ(DTexture::CreateFromFile(ns.space.get(), "", 0), nullptr);
    EXPECT_EQ(DTexture::CreateFromFile(ns.space.get(), std::string(300, 'a').c_str(), 0), nullptr);
    // The cache lookup turns down a null or empty name, and none of these failures may leave a
    // half-made entry on the list.
    EXPECT_EQ(ns.space->GetTexture(nullptr), nullptr);
    EXPECT_EQ(ns.space->GetTexture(""), nullptr);
    EXPECT_EQ(ns.space->textures.count, 0);
}

// A texture that does not load is noted with its file, so that the start-up step that needed
// it can name it.
TEST(TexBadInput, AFileThatDoesNotLoadIsNamed)
{
    rendertest::LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    const std::string dir = testpaths::MakeTempDir("texnote");
    std::vector<uint8_t> cut = texbytes::Simple(kArgb, 16, 8, 3).Build();
    // Half of the file ends within the rows of the first level, so the header is whole and the
    // fault is found only while the levels are read.
    cut.resize(cut.size() / 2);
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // load below opens the file.
    std::ofstream(dir + "/cut.tex", std::ios::binary).write(reinterpret_cast<const char*>(cut.data()),
                                                             std::streamsize(cut.size()));
    // The renderer is pointed at the temporary folder. The path needs its trailing slash because
    // the texture name and ".tex" are put after it.
    std::snprintf(ns.space->texturePath, sizeof ns.space->texturePath, "%s/", dir.c_str());

    // Cleared before each load, so that a note from an earlier failure cannot satisfy the checks.
    ClearLoadFailure();
    EXPECT_EQ(DTexture::CreateFromFile(ns.space.get(), "cut", 0), nullptr);
    EXPECT_NE(LastLoadFailure().file.find("cut.tex"), std::string::npos) << LastLoadFailure().Text();
    EXPECT_NE(LastLoadFailure().what.find("damaged"), std::string::npos) << LastLoadFailure().Text();

    ClearLoadFailure();
    EXPECT_EQ(DTexture::CreateFromFile(ns.space.get(), "gone", 0), nullptr);
    // For a file that was not found the note holds the bare name, and the folders searched go into
    // the reason.
    EXPECT_EQ(LastLoadFailure().file, "gone.tex");
    EXPECT_NE(LastLoadFailure().what.find("file not found"), std::string::npos) << LastLoadFailure().Text();
    EXPECT_NE(LastLoadFailure().what.find(dir), std::string::npos) << "the folders searched";
    // The note outlives this space, so it is cleared once more for the tests that come after.
    ClearLoadFailure();
    std::filesystem::remove_all(dir);
}

TEST(TexEmpty, SizesFormatsAndLevels)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DTexture* rt = DTexture::CreateEmpty(ns.space.get(), 256, 64, kArgb, PGFX_POOL_DEFAULT, PGFX_USAGE_RENDERTARGET,
                                         false);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->texture->GetLevelCount(), 1u);
    EXPECT_EQ(rt->texture->Usage(), uint32_t(PGFX_USAGE_RENDERTARGET));
    DTexture* mipped = DTexture::CreateEmpty(ns.space.get(), 100, 30, k565, PGFX_POOL_MANAGED, 0, true);
    ASSERT_NE(mipped, nullptr);
    EXPECT_EQ(mipped->texture->Width(), 128u);
    EXPECT_EQ(mipped->texture->Height(), 32u);
    // 128 x 32 halves through 64, 32, 16, 8, 4 and 2 down to 1 on its longer side, which makes 8
    // levels. The render target above was made without mips and has one.
    EXPECT_EQ(mipped->texture->GetLevelCount(), 8u); // the full chain
    EXPECT_EQ(ns.space->textures.count, 2);
    EXPECT_EQ(DTexture::CreateEmpty(ns.space.get(), 4096, 4096, kArgb, 0, 0, true), nullptr); // beyond the device
    EXPECT_EQ(DTexture::CreateEmpty(ns.space.get(), 64, 64, DTexture::FormatP8, 0, 0, false), nullptr);
    EXPECT_EQ(DTexture::CreateEmpty(ns.space.get(), 64, 64, 15, 0, 0, false), nullptr);
    // The three refused requests leave the list as it was; deleting a texture is what takes it
    // off.
    EXPECT_EQ(ns.space->textures.count, 2);
    delete rt;
    delete mipped;
    EXPECT_EQ(ns.space->textures.count, 0);
}

TEST(TexQuad, ClippingMovesTheTextureWithTheEdge)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DTexture* t = FromBytes(*ns.space, texbytes::Simple(kArgb, 64, 64, 1).Build());
    ASSERT_NE(t, nullptr);
    // Left, top, right and bottom in screen pixels. The quad runs from x = 0 to 100, so cutting at
    // 50 removes half of it and the left u moves from 0 to 0.5. Without that shift the picture
    // would be squeezed instead of cut.
    const float clip[4] = {50, 0, 200, 200};
    t->SetQuad(0, 10, 100, 110, 0xFF00FF00, clip, 0, 0, 64, 64, nullptr);
    auto* q = reinterpret_cast<DTexture::QuadVertex*>(t->quadBuffer->lockPtr);
    ASSERT_NE(q, nullptr);
    EXPECT_FLOAT_EQ(q[0].x, 50.0f); // the left half is cut away...
    EXPECT_FLOAT_EQ(q[0].u, 0.5f);  // ...and shows the right half of the picture
    EXPECT_FLOAT_EQ(q[3].x, 100.0f);
    EXPECT_FLOAT_EQ(q[3].u, 1.0f);
    EXPECT_FLOAT_EQ(q[1].y, 10.0f);
    EXPECT_EQ(q[2].colour, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(q[0].rhw, 1.0f);

    // Wholly outside: the previous quad stays.
    t->SetQuad(300, 300, 400, 400, 0xFFFFFFFF, clip, 0, 0, 64, 64, nullptr);
    // Read through the same pointer: a quad that lies wholly outside the clip writes no vertices.
    EXPECT_FLOAT_EQ(q[0].x, 50.0f);
    // Right and bottom edges, with depth.
    const float z = 0.25f;
    // Keeps 32 of 64 pixels across and 48 of 64 down, so the right u is 32/64 = 0.5 and the bottom
    // v is 48/64 = 0.75.
    const float box[4] = {0, 0, 32, 48};
    t->SetQuad(0, 0, 64, 64, 0xFFFFFFFF, box, 0, 0, 64, 64, &z);
    EXPECT_TRUE(t->quadWithDepth);
    EXPECT_FLOAT_EQ(q[3].u, 0.5f);
    EXPECT_FLOAT_EQ(q[0].v, 0.75f);
    EXPECT_FLOAT_EQ(q[0].z, 0.25f);
    // Centred at a scale.
    t->SetQuadScaled(100, 100, 0.5f, 0xFFFFFFFF, nullptr, nullptr);
    // A 64-pixel picture at scale 0.5 is 32 wide, 16 to each side of the centre: 100 - 16 = 84 and
    // 100 + 16 = 116.
    EXPECT_FLOAT_EQ(q[1].x, 84.0f);
    EXPECT_FLOAT_EQ(q[3].x, 116.0f);

    // The device's counter keeps running, so the test compares with its value before the draw; the
    // renderer's own counters are cleared instead.
    const uint64_t before = ns.Device()->GetStats().drawCalls;
    ns.space->stats.Clear();
    t->DrawQuad();
    EXPECT_EQ(ns.Device()->GetStats().drawCalls, before + 1);
    EXPECT_EQ(ns.space->stats[DRenderStats::Triangles], 2u);
    // After the draw, stage 0 is switched off and no texture is bound, so later drawing does not
    // pick up this picture and the device does not point at it once it is deleted.
    EXPECT_EQ(ns.Device()->GetTextureStageState(0, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_DISABLE));
    EXPECT_EQ(ns.Device()->GetTexture(0), nullptr);
    delete t;
}

TEST(TexCache, SharedByNameWithReferenceCounts)
{
    rendertest::LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    // Cleared first, so that finding it set afterwards can only be the work of the load.
    ns.space->clockReset = false;
    DTexture* a = ns.space->GetTexture("misc\\cursors");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(ns.space->clockReset); // a load is not frame time
    EXPECT_STREQ(a->name, "misc\\cursors");
    // Names are compared without regard to case. The second request returns the same object with
    // one more reference and reads no second copy.
    DTexture* b = ns.space->GetTexture("MISC\\Cursors");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(ns.space->textures.count, 1);
    DTexture* font = ns.space->GetTexture("fonts\\ocr");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->extraSize, 4355u);
    EXPECT_EQ(ns.space->textures.count, 2);

    // Release returns the references that remain. a and b are one object, so the second call
    // deletes it and neither pointer may be used from then on.
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(ns.space->textures.count, 2);
    EXPECT_EQ(b->Release(), 0); // gone
    EXPECT_EQ(ns.space->textures.count, 1);
    // The font was loaded second; as the only texture left it must now head the list, which shows
    // that the list was joined up correctly after the removal.
    EXPECT_EQ(ns.space->textures.first, font);
    DTexture* again = ns.space->GetTexture("misc\\cursors"); // loaded anew
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->refCount, 1);
    // The renderer deletes whatever is still listed.
    ns.space->Destroy();
    // font and again were never released, yet Destroy removes both; references still held do not
    // keep a texture alive past its renderer.
    EXPECT_EQ(ns.space->textures.count, 0);
}
