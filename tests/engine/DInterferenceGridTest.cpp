// The interference grid on a null device: its strips and outline, the layout in a rectangle,
// the quiet picture without interference, bursts of noise, and what it draws.

#include "support/RenderSpace.h"

#include "engine/DIndexBuffer.h"
#include "engine/DInterferenceGrid.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using rendertest::NullSpace;
using Vertex = DInterferenceGrid::Vertex;

namespace {

// Each test gets its own null space, and a failed Open skips the test body. Tests hold their grids
// in locals, so a grid is gone before the fixture's space is.
struct Grid : ::testing::Test {
    NullSpace ns;
    void SetUp() override { ASSERT_TRUE(ns.Open()); }
    DSpace* S() { return ns.space.get(); }
    // The pointer reaches past the strip vertices: the outline fan follows them, starting at
    // vertexCount.
    static const Vertex* Vertices(DInterferenceGrid& g)
    {
        return reinterpret_cast<const Vertex*>(g.vertices->Lock(0, 1));
    }
};

} // namespace

TEST_F(Grid, SizesAndStrips)
{
    std::unique_ptr<DInterferenceGrid> g(DInterferenceGrid::Create(S(), true, 4, 3));
    ASSERT_TRUE(g);
    // Four segments have five rows of ends, and each of the three layers keeps a left and a right
    // vertex per row: 30 vertices.
    EXPECT_EQ(g->vertexCount, 2 * 3 * 5);
    EXPECT_EQ(g->indexCount, 6 * 4 * 3);
    EXPECT_EQ(g->triangleCount, 2 * 4 * 3);
    // The extra 12 vertices are the outline fan: its centre, five left ends, five right ends and a
    // repeat of the first left end.
    EXPECT_EQ(g->vertices->capacity, 30 + 2 * 4 + 4);
    EXPECT_EQ(g->strength, 1.0f);
    EXPECT_FLOAT_EQ(g->layerColour[0][0], 1.0f);
    EXPECT_FLOAT_EQ(g->layerColour[1][1], 1.0f);
    EXPECT_FLOAT_EQ(g->layerColour[2][2], 1.0f);
    EXPECT_FLOAT_EQ(g->layerColour[2][0], 0.1f);
    EXPECT_EQ(g->layerColour[3][3], 0.0f);
    // The round shape is a circle of diameter 1: row i has half width sqrt(0.25 - (i / 4 -
    // 0.5)^2), so row 1 gives sqrt(0.1875) = 0.4330127.
    const float round[5] = {0, 0.4330127f, 0.5f, 0.4330127f, 0};
    for (int i = 0; i <= 4; ++i)
        EXPECT_NEAR(g->halfWidths[i], round[i], 1e-6) << i;
    g->SetShape(false);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(g->halfWidths[i], 0.5f);

    // Each layer is its own strip of quads from row to row.
    const uint16_t* ix = g->indices->Lock(0, 1);
    ASSERT_NE(ix, nullptr);
    const int L = 3;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < L; ++j) {
            // k is the left vertex of layer j in row i, and the same layer's next row lies 2 * L
            // further on. For i = 0, j = 1 that is k = 2 and the indices 8, 2, 9, 9, 2, 3.
            const int k = 2 * (i * L + j);
            const int want[6] = {k + 2 * L, k, k + 2 * L + 1, k + 2 * L + 1, k, k + 1};
            for (int q = 0; q < 6; ++q)
                ASSERT_EQ(ix[(i * L + j) * 6 + q], want[q]) << i << " " << j;
        }
    g->indices->Unlock();

    EXPECT_EQ(DInterferenceGrid::Create(S(), false, 0, 3), nullptr);
    EXPECT_EQ(DInterferenceGrid::Create(S(), false, 4, 0), nullptr);
    EXPECT_EQ(DInterferenceGrid::Create(S(), false, 4, 11), nullptr);
    // One layer of 40000 segments would need 80002 vertices, more than a 16-bit index can reach.
    EXPECT_EQ(DInterferenceGrid::Create(S(), false, 40000, 1), nullptr);
    EXPECT_EQ(DInterferenceGrid::Create(nullptr, false, 4, 1), nullptr);
}

TEST_F(Grid, LayoutInTheRectangle)
{
    std::unique_ptr<DInterferenceGrid> g(DInterferenceGrid::Create(S(), true, 4, 2));
    // The rectangle's centre is (140, 70) and its rows are 10 apart. Half widths are fractions of
    // the full width 80, so row 1 starts at 140 - 34.64 = 105.36.
    g->SetRect(100, 50, 80, 40);
    const Vertex* v = Vertices(*g);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j < 2; ++j) {
            const Vertex& l = v[2 * (i * 2 + j)];
            const Vertex& r = v[2 * (i * 2 + j) + 1];
            EXPECT_FLOAT_EQ(l.y, 50 + i * 10.0f);
            EXPECT_FLOAT_EQ(r.y, l.y);
            EXPECT_FLOAT_EQ(l.x, 140 - 80 * g->halfWidths[i]);
            EXPECT_FLOAT_EQ(r.x, 140 + 80 * g->halfWidths[i]);
            EXPECT_EQ(l.rhw, 1.0f);
        }
    // The outline fan: centre, left ends down, right ends up, back to the top left.
    const Vertex* fan = v + g->vertexCount;
    EXPECT_FLOAT_EQ(fan[0].x, 140);
    EXPECT_FLOAT_EQ(fan[0].y, 70);
    for (int i = 0; i <= 4; ++i) {
        EXPECT_FLOAT_EQ(fan[1 + i].x, 140 - 80 * g->halfWidths[i]);
        EXPECT_FLOAT_EQ(fan[1 + i].y, 50 + i * 10.0f);
        // Right ends are stored from the bottom row up, hence the reversed index 4 - i; the fan
        // then runs round the outline without crossing itself.
        EXPECT_FLOAT_EQ(fan[6 + i].x, 140 + 80 * g->halfWidths[4 - i]);
        EXPECT_FLOAT_EQ(fan[6 + i].y, 90 - i * 10.0f);
    }
    EXPECT_FLOAT_EQ(fan[11].x, fan[1].x);
    EXPECT_FLOAT_EQ(fan[11].y, 50);
    EXPECT_EQ(fan[11].colour, 0u) << "the outline keeps the zero colour";
}

TEST_F(Grid, WithoutStrengthThePictureStaysCentredAndBright)
{
    std::unique_ptr<DInterferenceGrid> g(DInterferenceGrid::Create(S(), true, 4, 3));
    g->strength = 0.0f;
    // Noise left from an earlier burst must be cleared by Update once strength is zero.
    g->noise = 0.7f;
    PSrand(3);
    g->Update(0.05f);
    EXPECT_EQ(g->noise, 0.0f);
    const Vertex* v = Vertices(*g);
    // A layer's weak channels are 0.1 of full brightness: 25.5 of 255, stored as 0x1A.
    const uint32_t colours[3] = {0xFFFF1A1Au, 0xFF1AFF1Au, 0xFF1A1AFFu};
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j < 3; ++j) {
            const Vertex* pair = v + 2 * (i * 3 + j);
            // Texture coordinates narrow together with the row, so the round shape cuts the
            // picture off at its edges instead of squeezing it.
            EXPECT_FLOAT_EQ(pair[0].u, 0.5f - g->halfWidths[i]);
            EXPECT_FLOAT_EQ(pair[1].u, 0.5f + g->halfWidths[i]);
            // Row 4 would have v = 1, which wraps to 0.
            EXPECT_NEAR(pair[0].v, std::fmod(i * 0.25f, 1.0f), 1e-6);
            EXPECT_EQ(pair[0].colour, colours[j]);
            EXPECT_EQ(pair[1].colour, colours[j]);
        }
}

TEST_F(Grid, NoiseBurstsStayInRange)
{
    std::unique_ptr<DInterferenceGrid> g(DInterferenceGrid::Create(S(), false, 8, 3));
    // A fixed seed makes the bursts the same in every run.
    PSrand(11);
    g->Update(0.01f); // the first update starts a burst
    EXPECT_GE(g->noise, 0.5f);
    EXPECT_LT(g->noise, 1.0f);
    EXPECT_GE(g->noiseFloor, 0.5f * g->noise);
    EXPECT_LT(g->noiseFloor, g->noise);
    bool varied = false;
    for (int step = 0; step < 200; ++step) {
        g->Update(0.05f);
        EXPECT_GE(g->phase, 0.0f);
        EXPECT_LT(g->phase, 1.0f);
        EXPECT_GE(g->uOffset, 0.0f);
        EXPECT_LT(g->uOffset, 1.0f);
        // Fetched again after each Update, so the checks read the vertices of this step.
        const Vertex* v = Vertices(*g);
        for (int k = 0; k < g->vertexCount; ++k) {
            ASSERT_TRUE(std::isfinite(v[k].u) && std::isfinite(v[k].v));
            ASSERT_EQ(v[k].colour >> 24, 0xFFu);
            // With three layers a row has six vertices, so k % 6 is the vertex of the same layer
            // and side in the first row. A difference is therefore flicker, not the layer's own
            // colour.
            varied = varied || v[k].colour != v[k % 6].colour;
        }
    }
    EXPECT_TRUE(varied) << "brightness flickers while the noise lasts";
}

TEST_F(Grid, DrawsTheOutlineThenTheStripsAdditively)
{
    std::unique_ptr<DInterferenceGrid> g(DInterferenceGrid::Create(S(), true, 4, 3));
    PGfxDevice* d = ns.Device();
    d->ResetStats();
    g->Render();
    EXPECT_EQ(d->GetStats().drawCalls, 0u) << "nothing without a texture";

    DTexture* t = DTexture::CreateEmpty(S(), 16, 16, DTexture::FormatA8R8G8B8, PGFX_POOL_MANAGED, 0, false);
    ASSERT_TRUE(t);
    // The test keeps ownership of the texture and deletes it after the last render.
    g->texture = t;
    g->SetRect(0, 0, 64, 64);
    g->Update(0.1f);
    S()->stats.Clear();
    g->Render();
    EXPECT_EQ(d->GetStats().drawCalls, 2u);
    // The 12-vertex fan gives 10 triangles and the strips 24. The device counters were last reset
    // before the render without a texture, which added nothing.
    EXPECT_EQ(d->GetStats().primitives, uint64_t(2 * 4 + 2 + 2 * 4 * 3));
    EXPECT_EQ(d->GetStats().rejectedDraws, 0u);
    EXPECT_EQ(S()->stats[DRenderStats::Triangles], uint32_t(10 + 24));
    EXPECT_FALSE(g->vertices->buffer->IsLocked());
    // Blending, wrapping and addressing are read after Render, since states left behind would
    // affect whatever is drawn next.
    EXPECT_EQ(d->GetRenderState(PGFX_RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(PGFX_RS_WRAP0), 0u);
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_CLAMP));
    delete t;
}
