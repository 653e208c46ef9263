// Laying text out: glyphs of the text layer (pen movement, alignment, clipping with the
// texture cut alike, removal and reuse of quads, measuring in upper case) and the text
// overlay's timed queue (delays adding up, removals now and later, fades, flashes, boxes).

#include "support/RenderSpace.h"

#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "gui/DTextLayer.h"
#include "gui/DTextOverlay.h"

#include <gtest/gtest.h>

using rendertest::LooseFiles;
using rendertest::NullSpace;

namespace {

struct GlyphVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

const GlyphVertex* Quad(const DFontSlot& f, int firstVertex)
{
    return reinterpret_cast<const GlyphVertex*>(f.buffer->lockPtr) + firstVertex;
}

struct Layer {
    LooseFiles files;
    NullSpace ns;
    DTextLayer layer;
    bool Open()
    {
        if (!ns.Open(1, 1024, 768))
            return false;
        layer.Init(ns.space.get());
        if (!layer.AddFont("fonts\\ocr"))
            return false;
        layer.size = 16;
        layer.colour = {1, 1, 1, 1};
        return true;
    }
    const DFontSlot& Font() const { return layer.fonts[0]; }
};

TEST(TextLayerGlyphs, ThePenMovesByTheAdvanceAndGlyphsCoverTheirMargins)
{
    Layer t;
    ASSERT_TRUE(t.Open());
    const DFontSlot& f = t.Font();
    const float k = 16.0f / float(f.CellHeight());
    const float adv = float(f.Advance('K')) * k;
    t.layer.x = 100;
    t.layer.y = 50;
    t.layer.DrawChar('K');
    EXPECT_FLOAT_EQ(t.layer.x, 100 + adv);
    ASSERT_EQ(t.layer.glyphs.count, 1);
    const GlyphVertex* q = Quad(f, 0);
    EXPECT_FLOAT_EQ(q[1].x, 100 - float(f.MarginH()) * k); // left-top
    EXPECT_FLOAT_EQ(q[1].y, 50 - float(f.MarginV()) * k);
    EXPECT_FLOAT_EQ(q[5].x, 100 + adv + float(f.MarginH()) * k);
    EXPECT_FLOAT_EQ(q[0].y, 50 + 16 + float(f.MarginV()) * k);
    // No glyph: nothing drawn and the pen stays.
    const float x = t.layer.x;
    t.layer.DrawChar(1);
    t.layer.DrawChar(300);
    EXPECT_EQ(t.layer.glyphs.count, 1);
    EXPECT_FLOAT_EQ(t.layer.x, x);
    // Centred both ways: the text's middle on the pen.
    t.layer.x = 500;
    t.layer.y = 300;
    t.layer.flags = 1 | 4;
    const float w = t.layer.TextWidth("ORBIT");
    t.layer.DrawString("ORBIT");
    EXPECT_FLOAT_EQ(t.layer.x, 500 + w / 2);
    const GlyphVertex* o = Quad(f, 6);
    EXPECT_FLOAT_EQ(o[1].x, 500 - w / 2 - float(f.MarginH()) * k);
    EXPECT_FLOAT_EQ(o[1].y, 300 - 8 - float(f.MarginV()) * k);
}

TEST(TextLayerGlyphs, ClippingCutsTheQuadAndItsTexture)
{
    Layer t;
    ASSERT_TRUE(t.Open());
    const DFontSlot& f = t.Font();
    float uv[4];
    f.Coords('M', uv);
    t.layer.x = 100;
    t.layer.y = 50;
    t.layer.clip[0] = 104;
    t.layer.DrawChar('M');
    const GlyphVertex* q = Quad(f, 0);
    EXPECT_FLOAT_EQ(q[1].x, 104);
    const float k = 16.0f / float(f.CellHeight());
    const float left = 100 - float(f.MarginH()) * k;
    const float right = 100 + float(f.Advance('M') + f.MarginH()) * k;
    EXPECT_NEAR(q[1].u, uv[0] + (uv[2] - uv[0]) * (104 - left) / (right - left), 1e-6);
    EXPECT_FLOAT_EQ(q[5].u, uv[2]);
    // Wholly right of the clip: nothing drawn, the pen still moves the whole width.
    t.layer.clip[2] = 150;
    t.layer.x = 200;
    const float w = t.layer.TextWidth("RIGHT");
    t.layer.DrawString("RIGHT");
    EXPECT_EQ(t.layer.glyphs.count, 1);
    EXPECT_FLOAT_EQ(t.layer.x, 200 + w);
}

TEST(TextLayerGlyphs, RemovedQuadsAreReusedInReverseOrderBeforeTheBufferGrows)
{
    Layer t;
    ASSERT_TRUE(t.Open());
    const DFontSlot& f = t.Font();
    t.layer.key = 7;
    t.layer.DrawString("ABC");
    t.layer.key = 8;
    t.layer.DrawString("D");
    EXPECT_EQ(f.buffer->count, 24);
    t.layer.RemoveByKey(7);
    EXPECT_EQ(t.layer.glyphs.count, 1);
    EXPECT_FLOAT_EQ(Quad(f, 0)[0].x, -1000.0f);
    EXPECT_EQ(f.freeHead, 12); // the last removed first
    t.layer.RemoveByKey(-10000);
    EXPECT_EQ(t.layer.glyphs.count, 0);
    t.layer.key = 9;
    t.layer.x = 0;
    t.layer.DrawString("WXYZ");
    EXPECT_EQ(f.buffer->count, 24); // no growth
    const DTextLayer::Glyph* g = t.layer.glyphs.first;
    std::vector<int> order;
    for (; g; g = g->next)
        order.push_back(g->firstVertex);
    EXPECT_EQ(order, (std::vector<int>{18, 12, 6, 0}));
}

TEST(TextLayerGlyphs, WidthsAreMeasuredInUpperCase)
{
    Layer t;
    ASSERT_TRUE(t.Open());
    EXPECT_FLOAT_EQ(t.layer.TextWidth("kestrune orbit"), t.layer.TextWidth("KESTRUNE ORBIT"));
    EXPECT_GT(t.layer.TextWidth("A"), 0.0f);
    t.layer.scale = 2.0f;
    EXPECT_FLOAT_EQ(t.layer.TextWidth("AB"), 2 * t.layer.TextWidthRange("AB", nullptr) / 2);
    EXPECT_FLOAT_EQ(t.layer.TextWidthRange("ABCD", nullptr) / 2, t.layer.TextWidthRange("ABCDEF", nullptr) / 3);
}

struct Overlay {
    LooseFiles files;
    NullSpace ns;
    DTextOverlay overlay;
    bool Open()
    {
        if (!ns.Open(1, 1024, 768) || !overlay.Init(ns.space.get()) || !overlay.AddFont("fonts\\ocr"))
            return false;
        overlay.size = 16;
        overlay.colour = {1, 1, 1, 1};
        return true;
    }
    // The six vertices of a glyph (locking its buffer again: a frame's drawing unlocks it).
    const GlyphVertex* Vertices(const DTextOverlay::Glyph* g)
    {
        DVertexBuffer* b = g->font == DTextOverlay::MaxFonts ? overlay.boxBuffer : overlay.fonts[g->font].buffer;
        return static_cast<const GlyphVertex*>(b->Lock(g->firstVertex, 6));
    }
    uint32_t Alpha(const DTextOverlay::Glyph* g) { return Vertices(g)[0].colour >> 24; }
};

TEST(TextOverlayQueue, DelaysAddUpAlongTheQueue)
{
    Overlay t;
    ASSERT_TRUE(t.Open());
    t.overlay.key = 3;
    t.overlay.delay = 0.1f;
    t.overlay.Print("AB");
    t.overlay.Frame(0.05f);
    EXPECT_EQ(t.overlay.visible.count, 0);
    t.overlay.Frame(0.06f);
    EXPECT_EQ(t.overlay.visible.count, 1);
    EXPECT_EQ(t.Alpha(t.overlay.visible.first), 255u);
    // Removing the key now drops the waiting character too.
    EXPECT_TRUE(t.overlay.Remove(3, 0, 0, true));
    EXPECT_EQ(t.overlay.visible.count, 0);
    EXPECT_EQ(t.overlay.queue.count, 0);
    t.overlay.Frame(0.5f);
    EXPECT_EQ(t.overlay.visible.count, 0);
}

TEST(TextOverlayQueue, RemovalsLaterFadesFlashesAndBoxes)
{
    Overlay t;
    ASSERT_TRUE(t.Open());
    // A queued removal runs after the commands before it.
    t.overlay.key = 1;
    t.overlay.Print("X");
    t.overlay.delay = 0.2f;
    t.overlay.Remove(1, 0, 0, false);
    t.overlay.Frame(0.1f);
    EXPECT_EQ(t.overlay.visible.count, 1);
    t.overlay.Frame(0.11f);
    EXPECT_EQ(t.overlay.visible.count, 0);

    // A glyph with a fade time fades over it when removed.
    t.overlay.delay = 0;
    t.overlay.fadeTime = 0.5f;
    t.overlay.Print("Y");
    t.overlay.Frame(0.01f);
    t.overlay.Remove(-10000, 0, 0, true);
    ASSERT_EQ(t.overlay.visible.count, 1);
    t.overlay.Frame(0.25f);
    EXPECT_NEAR(double(t.Alpha(t.overlay.visible.first)), 127.5, 1.5);
    t.overlay.Frame(0.26f);
    EXPECT_EQ(t.overlay.visible.count, 0);

    // A flash time brings two white copies that are gone after it.
    t.overlay.fadeTime = 0;
    t.overlay.flashTime = 0.3f;
    t.overlay.colour = {1, 0, 0, 1};
    t.overlay.Print("Z");
    t.overlay.Frame(0.01f);
    EXPECT_EQ(t.overlay.visible.count, 3);
    t.overlay.Frame(0.3f);
    EXPECT_EQ(t.overlay.visible.count, 1);

    // Boxes keep alpha only at the corners of their mask.
    t.overlay.flashTime = 0;
    t.overlay.colour = {0, 0, 1, 1};
    t.overlay.DrawBox(10, 10, 50, 50, 5); // top-left and bottom-left
    t.overlay.Frame(0.01f);
    const DTextOverlay::Glyph* box = t.overlay.visible.last;
    ASSERT_EQ(box->font, DTextOverlay::MaxFonts);
    const GlyphVertex* v = t.Vertices(box);
    EXPECT_EQ(v[1].colour >> 24, 255u); // left-top
    EXPECT_EQ(v[0].colour >> 24, 255u); // left-bottom
    EXPECT_EQ(v[5].colour >> 24, 0u);   // right-top
    EXPECT_EQ(v[2].colour >> 24, 0u);   // right-bottom

    // A character outside the clip takes a quad off screen and still moves the pen.
    t.overlay.clip[2] = 100;
    t.overlay.x = 500;
    t.overlay.PutChar('Q');
    EXPECT_GT(t.overlay.x, 500.0f);
    t.overlay.Frame(0.01f);
    const DTextOverlay::Glyph* q = t.overlay.visible.last;
    EXPECT_FLOAT_EQ(t.Vertices(q)[0].x, -1000.0f);
    EXPECT_FALSE(t.overlay.PutChar(256));
}

} // namespace
