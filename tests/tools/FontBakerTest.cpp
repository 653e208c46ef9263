/*
 * Bakes a monospaced system font into an atlas and checks the glyph table, the atlas pixels and
 * the texture built from them against each other. Most tests share a fixture that bakes afresh at
 * 16 pixels before each one, so no test sees another's baker. Table entries are decoded from raw
 * bytes and scaled by the atlas size back to texels, where they can be compared with advances,
 * margins and ink. The code page mapping and the missing font need no installed font and run
 * without the fixture.
 */
#include "tools/ByteWriter.h"
#include "tools/FontBaker.h"
#include "tools/TexWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

const char* const kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Assembles the float low byte first, so the result does not depend on the machine's byte order or
// on alignment. It checks no bounds: four bytes must exist from `at` on.
float F32At(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is widened before the shift because a value of 128 or more shifted by 24 does
    // not fit a signed int.
    uint32_t v = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

class FontBakerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies
        // can use the baker without checking it.
        if (!std::filesystem::exists(kMono))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        FontOptions opt;
        opt.fontPath = kMono;
        opt.pixelSize = 16;
        std::string error;
        ASSERT_TRUE(baker.Bake(opt, error)) << error;
    }
    FontBaker baker;
};

} // namespace

TEST(FontBaker, Windows1252Mapping)
{
    // ASCII and the codes from 0xA0 up map to themselves, as 0xE9 does; 0x80 to 0x9F need a
    // lookup, as with the euro sign at 0x80.
    EXPECT_EQ(FontBaker::Cp1252ToUnicode('A'), 0x41u);
    EXPECT_EQ(FontBaker::Cp1252ToUnicode(0x80), 0x20ACu);
    EXPECT_EQ(FontBaker::Cp1252ToUnicode(0x8A), 0x160u);
    EXPECT_EQ(FontBaker::Cp1252ToUnicode(0x9F), 0x178u);
    EXPECT_EQ(FontBaker::Cp1252ToUnicode(0xE9), 0xE9u);
    // Zero means "no character": control codes, the five codes the page leaves unassigned, and
    // numbers outside 0..255 on either side.
    for (int c : {0, 0x0A, 0x1F, 0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 256, -1})
        EXPECT_EQ(FontBaker::Cp1252ToUnicode(c), 0u) << c;
}

TEST(FontBaker, MissingFontFails)
{
    FontBaker b;
    FontOptions opt;
    opt.fontPath = "/nonexistent/font.ttf";
    std::string error;
    EXPECT_FALSE(b.Bake(opt, error));
    EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos);
}

// The table is exactly 4355 bytes; a glyph's entry sits at 3 + 17c and spans its advance plus
// both margins across and the cell height plus both margins down, in texels of the atlas.
TEST_F(FontBakerTest, GlyphTableLayout)
{
    std::vector<uint8_t> table = baker.GlyphTable();
    // 3 header bytes plus 256 entries of 17 give 4355. The check is fatal because the reads below
    // index the table without bounds checks.
    ASSERT_EQ(table.size(), 4355u);
    int H = table[0], M = table[1];
    EXPECT_EQ(H, baker.CellHeight());
    EXPECT_GT(H, 12);
    EXPECT_EQ(table[2], M);
    const int W = baker.Atlas().Width(), T = baker.Atlas().Height();
    // An entry is one advance byte followed by four floats. For 'A' (65) it starts at 3 + 17 * 65
    // = 1108, with u0 at 1109.
    size_t a = 3 + 17 * 'A';
    int adv = table[a];
    EXPECT_GT(adv, 0);
    float u0 = F32At(table, a + 1), v0 = F32At(table, a + 5), u1 = F32At(table, a + 9), v1 = F32At(table, a + 13);
    EXPECT_FLOAT_EQ(u0, baker.GlyphOf('A').u0);
    EXPECT_FLOAT_EQ((u1 - u0) * W, static_cast<float>(adv + 2 * M));
    EXPECT_FLOAT_EQ((v1 - v0) * T, static_cast<float>(H + 2 * M));
    EXPECT_GE(u0, 0.0f);
    EXPECT_LE(u1, 1.0f);
    EXPECT_LE(v1, 1.0f);
    // The letter has ink inside its cell.
    int ink = 0;
    // Only pixels more than half opaque count, so faint edge smoothing alone cannot pass for a
    // letter.
    for (int y = static_cast<int>(v0 * T); y < static_cast<int>(v1 * T); ++y)
        for (int x = static_cast<int>(u0 * W); x < static_cast<int>(u1 * W); ++x)
            ink += baker.Atlas().At(x, y).a > 128;
    EXPECT_GT(ink, 10);
}

TEST_F(FontBakerTest, WhichCodesHaveGlyphs)
{
    for (int c : {0, 0x0D, 0x1F, 0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        // A zero advance is the mark of a code without a glyph; the overlap test relies on it to
        // leave such codes out.
        EXPECT_EQ(baker.GlyphOf(c).advance, 0) << c;
        EXPECT_EQ(baker.GlyphOf(c).u1, 0.0f) << c;
    }
    // A monospaced face: lower case measures like upper case, as the game's text width
    // (which folds letters to upper case) assumes.
    int adv = baker.GlyphOf('M').advance;
    for (int c = 0x20; c < 0x7F; ++c)
        EXPECT_EQ(baker.GlyphOf(c).advance, adv) << c;
    for (int c : {0x80, 0xA0, 0xAD, 0xC9, 0xE9, 0xFF})
        EXPECT_EQ(baker.GlyphOf(c).advance, adv) << c;
    // The space has a cell but no ink.
    const FontBaker::Glyph& sp = baker.GlyphOf(' ');
    const int W = baker.Atlas().Width(), T = baker.Atlas().Height();
    // The scan includes the margins, so ink spilling over from a neighbouring cell would show here
    // too.
    for (int y = static_cast<int>(sp.v0 * T); y < static_cast<int>(sp.v1 * T); ++y)
        for (int x = static_cast<int>(sp.u0 * W); x < static_cast<int>(sp.u1 * W); ++x)
            EXPECT_EQ(baker.Atlas().At(x, y).a, 0);
}

TEST_F(FontBakerTest, CellsDoNotOverlap)
{
    const int W = baker.Atlas().Width(), T = baker.Atlas().Height();
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (int c = 0; c < 256; ++c) {
        const FontBaker::Glyph& g = baker.GlyphOf(c);
        // Edges are rounded to the nearest texel: an edge that comes back as 19.9999 must become
        // 20, or truncation would make touching cells seem to overlap.
        if (g.advance)
            boxes.push_back({static_cast<int>(g.u0 * W + 0.5f), static_cast<int>(g.v0 * T + 0.5f),
                             static_cast<int>(g.u1 * W + 0.5f), static_cast<int>(g.v1 * T + 0.5f)});
    }
    // Taking 32 control codes, 0x7F and five unassigned codes from 256 leaves 218. The bound also
    // keeps the pair loop from passing on an empty list.
    EXPECT_GT(boxes.size(), 210u);
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box &a = boxes[i], &b = boxes[j];
            // Right and bottom edges are exclusive, so cells that merely touch are apart. Being
            // separate along one axis is enough.
            bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
            ASSERT_TRUE(apart) << i << " " << j;
        }
}

TEST_F(FontBakerTest, FontTextureCarriesTheTable)
{
    TexWriter w;
    w.SetImage(baker.Atlas());
    w.SetExtra(baker.GlyphTable());
    ByteWriter out;
    std::string error;
    ASSERT_TRUE(w.Build(out, error)) << error;
    TexReader r;
    ASSERT_TRUE(r.Parse(out.Data(), error)) << error;
    EXPECT_EQ(r.ExtraSize(), 4355u);
    EXPECT_EQ(r.Extra(), baker.GlyphTable());
    EXPECT_EQ(r.Format(kTexA8R8G8B8).levels, 1);
}

TEST_F(FontBakerTest, GlowWidensMarginsAndInk)
{
    FontBaker glow;
    FontOptions opt;
    opt.fontPath = kMono;
    opt.pixelSize = 16;
    opt.glowRadius = 2;
    std::string error;
    ASSERT_TRUE(glow.Bake(opt, error)) << error;
    EXPECT_GE(glow.Margin(), 4);
    // Counts any pixel that is not fully transparent, since a glow may be too faint for the
    // threshold of 128 used for letters.
    auto inked = [](const TexImage& img) {
        int n = 0;
        for (const TexPixel& p : img.Pixels())
            n += p.a > 0;
        return n;
    };
    // Compares pixel counts, not shares of the atlas, because the wider margins may change the
    // atlas size. With 1000 inked pixels in the plain atlas, the glow needs more than 1500.
    EXPECT_GT(inked(glow.Atlas()), inked(baker.Atlas()) * 3 / 2);
}
