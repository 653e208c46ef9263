// Text layers and overlays: fonts from the texture cache (glyph tables only), their
// references, and drawing what their buffers hold.

#include "support/RenderSpace.h"
#include "support/TexBytes.h"

#include "engine/DFrameImage.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "gui/DTextLayer.h"
#include "gui/DTextOverlay.h"

#include <gtest/gtest.h>

#include <cstring>

using rendertest::GLSpace;
using rendertest::LooseFiles;
using rendertest::NullSpace;

namespace {

// Lock hands out raw buffer memory that the tests cast to this struct, so the order and size of
// its fields must match the vertex format Flush sets. That is 0x144: a transformed position with
// rhw (0x004), a diffuse colour (0x040) and one pair of texture coordinates (0x100).
struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Puts a texture made from memory into the cache under a name (one reference, the cache's).
DTexture* Cached(DSpace& space, const char* name, const texbytes::Tex& file)
{
    const std::vector<uint8_t> bytes = file.Build();
    DTexture* t = DTexture::CreateFromMemory(&space, name, bytes.data(), bytes.size(), 0);
    // The count is set by hand so that a user who takes and drops a reference brings it back to 1
    // and the texture stays cached. A null result is passed on for the caller to assert.
    if (t)
        t->refCount = 1;
    return t;
}

// The six vertices of a glyph quad covering a screen rectangle and a texture rectangle.
void Glyph(DFontSlot& f, int index, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
           uint32_t colour)
{
    // Locks are counted in vertices, six to a glyph, so index 1 covers vertices 6 to 11. The
    // buffer stays locked here, since Flush unlocks it before drawing.
    auto* v = static_cast<Vertex*>(f.buffer->Lock(index * 6, 6));
    // In a helper ASSERT leaves only the helper, so the calling test goes on without this glyph.
    ASSERT_NE(v, nullptr);
    v[0] = {x0, y1, 0, 1, colour, u0, v1};
    v[1] = {x0, y0, 0, 1, colour, u0, v0};
    v[2] = {x1, y1, 0, 1, colour, u1, v1};
    // The second triangle repeats the diagonal from the bottom right to the top left corner, which
    // keeps both triangles clockwise on screen.
    v[3] = v[2];
    v[4] = v[1];
    v[5] = {x1, y0, 0, 1, colour, u1, v0};
}

} // namespace

TEST(TextLayer, InitTakesTheRenderersScale)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1, 1024, 384));
    DTextLayer layer;
    // Wrong values go in first, to prove that Init overwrites them.
    layer.scale = 3.0f;
    layer.clip[2] = 5.0f;
    EXPECT_TRUE(layer.Init(ns.space.get()));
    EXPECT_EQ(layer.space, ns.space.get());
    // The height decides here: 384 / 768 = 0.5, while the width of 1024 alone would give 1. The
    // clip rectangle stays 1024 by 768 all the same.
    EXPECT_FLOAT_EQ(layer.uiScale, 0.5f);
    EXPECT_FLOAT_EQ(layer.scale, 1.0f);
    EXPECT_FLOAT_EQ(layer.clip[2], 1024.0f);
    EXPECT_FLOAT_EQ(layer.clip[3], 768.0f);
    EXPECT_EQ(layer.fontCount, 0);
    EXPECT_EQ(layer.glyphs.count, 0);
}

TEST(TextLayer, FontsAreGlyphTableTexturesAtMostTen)
{
    LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DSpace& s = *ns.space;
    {
        DTextLayer layer;
        ASSERT_TRUE(layer.Init(&s));
        ASSERT_TRUE(layer.AddFont("fonts\\ocr"));
        DTexture* ocr = layer.fonts[0].texture;
        ASSERT_NE(ocr, nullptr);
        // The slot points into the texture's own extra data, so the table is valid only while the
        // slot keeps its reference.
        EXPECT_EQ(layer.fonts[0].glyphs, ocr->extra);
        EXPECT_FALSE(layer.fonts[0].buffer->writeOnly);
        EXPECT_EQ(layer.fonts[0].freeHead, -1);

        // Not a font: the texture's reference is dropped again (and with it the texture).
        EXPECT_FALSE(layer.AddFont("misc\\cursors"));
        EXPECT_EQ(s.textures.Find("misc\\cursors"), nullptr);
        EXPECT_FALSE(layer.AddFont("fonts\\no such font"));
        // A glyph table of the wrong size is no font either.
        for (size_t size : {size_t(4354), size_t(4356), size_t(0)}) {
            // A table has 3 leading bytes and 17 for each of 256 characters: 3 + 256 * 17 = 4355.
            // The sizes tried are one below, one above and empty.
            texbytes::Tex file = texbytes::Simple(DTexture::FormatA8R8G8B8, 8, 8, 1);
            file.hasExtra = true;
            file.extra.assign(size, 1);
            DTexture* bad = Cached(s, "fonts\\bad", file);
            ASSERT_NE(bad, nullptr);
            EXPECT_FALSE(layer.AddFont("fonts\\bad")) << size;
            EXPECT_EQ(s.textures.Find("fonts\\bad"), bad); // still the cache's
            EXPECT_EQ(bad->refCount, 1);
            // Dropping the cache's reference frees the name for the next size in the loop.
            bad->Release();
        }
        EXPECT_EQ(layer.fontCount, 1);
        // One font is already in, so nine more fill the table. Each slot takes its own reference
        // even to the same texture, hence the count of 10.
        for (int i = 1; i < DTextLayer::MaxFonts; ++i)
            ASSERT_TRUE(layer.AddFont("fonts\\ocr")) << i;
        EXPECT_EQ(layer.fontCount, 10);
        EXPECT_EQ(ocr->refCount, 10);
        EXPECT_FALSE(layer.AddFont("fonts\\aero_1glow")); // ten is the most
        EXPECT_EQ(s.textures.Find("fonts\\aero_1glow"), nullptr);
    }
    // The destructor dropped every reference: the font is gone.
    EXPECT_EQ(s.textures.count, 0);
}

TEST(TextLayer, FlushDrawsOneListPerFontWithGlyphs)
{
    LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DSpace& s = *ns.space;
    DTextLayer layer;
    ASSERT_TRUE(layer.Init(&s));
    ASSERT_TRUE(layer.AddFont("fonts\\ocr"));
    ASSERT_TRUE(layer.AddFont("fonts\\aero_1glow"));
    ASSERT_TRUE(layer.AddFont("fonts\\ocr"));
    Glyph(layer.fonts[0], 0, 10, 10, 20, 20, 0, 0, 0.1f, 0.1f, 0xFFFFFFFF);
    Glyph(layer.fonts[0], 1, 30, 10, 40, 20, 0, 0, 0.1f, 0.1f, 0xFFFFFFFF);
    Glyph(layer.fonts[2], 0, 30, 10, 40, 20, 0, 0, 0.1f, 0.1f, 0xFFFFFFFF);
    PGfxDevice* d = ns.Device();
    d->ResetStats();
    s.stats.Clear();
    layer.Flush();
    // Fonts 0 and 2 share a texture but still draw separately, as lists go by slot. Three glyphs
    // of two triangles give the 6 primitives.
    EXPECT_EQ(d->GetStats().drawCalls, 2u); // the second font holds nothing
    EXPECT_EQ(d->GetStats().primitives, 6u);
    EXPECT_EQ(s.stats[DRenderStats::Triangles], 6u);
    EXPECT_FALSE(layer.fonts[0].buffer->buffer->IsLocked()); // unlocked for drawing
    EXPECT_EQ(d->GetRenderState(PGFX_RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_MODULATE));
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_ALPHAOP), uint32_t(PGFX_TOP_MODULATE));
    EXPECT_EQ(d->GetVertexShader(), 0x144u);
    PGfxBaseTexture* bound = d->GetTexture(0);
    EXPECT_EQ(bound, layer.fonts[2].texture->texture);
    // GetTexture adds a reference for the caller, which has to be given back.
    if (bound)
        bound->Release();
}

TEST(TextLayer, TheThirdFontSpansAllMonitorsWithTripleHead)
{
    LooseFiles files;
    NullSpace ns;
    // The setting must be in place before the space opens, which takes it over.
    g_Settings.tripleHead = 2;
    ASSERT_TRUE(ns.Open(2, 3072, 768));
    DSpace& s = *ns.space;
    ASSERT_EQ(s.tripleHead, 2);
    s.SetMonitor(2);
    DTextLayer layer;
    ASSERT_TRUE(layer.Init(&s));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(layer.AddFont("fonts\\ocr"));
    // The glyph goes into slot 2 because a font without glyphs is not drawn.
    Glyph(layer.fonts[2], 0, 0, 0, 8, 8, 0, 0, 0.1f, 0.1f, 0xFFFFFFFF);
    layer.Flush();
    EXPECT_EQ(s.monitor, 2); // back on the middle monitor afterwards
}

TEST(TextLayer, GlyphsShowOnOpenGL)
{
    LooseFiles files;
    GLSpace gl;
    if (!gl.Open(64, 32))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    DTextLayer layer;
    ASSERT_TRUE(layer.Init(&s));
    ASSERT_TRUE(layer.AddFont("fonts\\ocr"));
    // Find a glyph in the table and draw it big; its cell must hold some lit texels.
    const uint8_t* table = layer.fonts[0].glyphs;
    float uv[4];
    // The entry for 'W' (87) starts at 3 + 17 * 87 = 1482: one byte, then four floats in the order
    // u0, v0, u1, v1. The floats start at 1483, which is not aligned, so they are copied out.
    std::memcpy(uv, table + 4 + 17 * 'W', 16);
    ASSERT_GT(table[3 + 17 * 'W'], 0);
    Glyph(layer.fonts[0], 0, 0, 0, 32, 32, uv[0], uv[1], uv[2], uv[3], 0xFFFF8000u);
    s.BeginFrame();
    layer.Flush();
    s.EndFrame();
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));
    int lit = 0, outside = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = img.pixels[size_t(y) * 64 + x];
            // The glyph fills the left 32 columns only. Pixels are read back as 0x00RRGGBB, so the
            // shift by 16 leaves red alone, and the right half must still be black.
            if (x < 32)
                lit += (p >> 16) > 0x40; // the vertex colour's red, where the glyph is
            else
                outside += p != 0;
        }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(outside, 0);
}

TEST(TextOverlay, InitFontsPulseAndDrawing)
{
    LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DSpace& s = *ns.space;
    {
        // The inner scope runs the overlay's destructor before the texture count is checked.
        DTextOverlay overlay;
        ASSERT_TRUE(overlay.Init(&s));
        EXPECT_NE(overlay.boxBuffer, nullptr);
        EXPECT_FALSE(overlay.boxBuffer->writeOnly);
        EXPECT_EQ(overlay.boxFreeHead, -1);
        EXPECT_FLOAT_EQ(overlay.pulseValue, 1.0f);
        EXPECT_FLOAT_EQ(overlay.scale, 1.0f);
        EXPECT_EQ(overlay.pulseRate, 1);
        EXPECT_FLOAT_EQ(overlay.clip[2], 1024.0f);
        ASSERT_TRUE(overlay.AddFont("fonts\\ocr"));
        EXPECT_FALSE(overlay.AddFont("misc\\cursors"));
        EXPECT_EQ(overlay.fontCount, 1);

        overlay.Frame(0.5f);
        // A step of 0.5 takes off 0.7, so 1 becomes 0.3. The next would reach -0.4, and the pulse
        // restarts at exactly 1 without carrying the remainder over.
        EXPECT_NEAR(overlay.pulseValue, 0.3f, 1e-6);
        overlay.Frame(0.5f); // below 0: back to 1
        EXPECT_FLOAT_EQ(overlay.pulseValue, 1.0f);

        // A box and a glyph: the box first, untextured, then the font.
        auto* box = static_cast<Vertex*>(overlay.boxBuffer->Lock(0, 6));
        ASSERT_NE(box, nullptr);
        // Zeroed vertices are enough, since the test counts triangles and not pixels: two for the
        // box and two for the glyph.
        std::memset(box, 0, 6 * sizeof(Vertex));
        Glyph(overlay.fonts[0], 0, 10, 10, 20, 20, 0, 0, 0.1f, 0.1f, 0xFFFFFFFF);
        PGfxDevice* d = ns.Device();
        d->ResetStats();
        s.stats.Clear();
        // A step of zero draws without moving the pulse.
        overlay.Frame(0.0f);
        EXPECT_EQ(d->GetStats().drawCalls, 2u);
        EXPECT_EQ(s.stats[DRenderStats::Triangles], 4u);
        EXPECT_EQ(d->GetRenderState(PGFX_RS_ALPHABLENDENABLE), 0u);
    }
    EXPECT_EQ(s.textures.count, 0);
}
