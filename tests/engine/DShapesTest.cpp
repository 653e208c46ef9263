// 2D shapes on a null device: the joints' offsets and caps, the vertices and indices Build
// makes, what Render draws, and the stream image with its checks.

#include "support/RenderSpace.h"
#include "support/ShapeBytes.h"
#include "support/TestPaths.h"
#include "support/TexBytes.h"

#include "engine/DIndexBuffer.h"
#include "engine/DShapes.h"
#include "engine/DStream.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using rendertest::NullSpace;
using QuadVertex = DTexture::QuadVertex;
using Bytes = std::vector<uint8_t>;

namespace {

// gtest builds a new fixture for each test, so each one starts with its own null device, an
// initialised shape with nothing recorded and an empty temporary directory for stream images.
struct Shapes : ::testing::Test {
    // Declared before the shape, so it is destroyed after it: the shape was initialised with this
    // space and must not outlive it.
    NullSpace ns;
    DShapes shape;
    std::string dir;

    void SetUp() override
    {
        // The scale comes to 0.625, so positions in shape units and in pixels differ and a
        // forgotten conversion shows up in the vertex checks. The space has to be open before Init
        // is given it.
        ASSERT_TRUE(ns.Open(1, 640, 480)); // UI scale 480 / 768
        ASSERT_TRUE(shape.Init(S()));
        dir = testpaths::MakeTempDir("shapes");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    DSpace* S() { return ns.space.get(); }
    PGfxDevice* D() { return ns.Device(); }
    float Ui() { return S()->uiScale; }

    // Walks the shape's own list in recording order. The pointers are the shape's, so a test has
    // to fetch them again after Clear.
    std::vector<const DShapeJoint*> Joints(const DShapes& s) const
    {
        std::vector<const DShapeJoint*> out;
        for (const DShapeJoint* j = s.firstJoint; j; j = j->next)
            out.push_back(j);
        return out;
    }
    // What the last Build left in the buffers.
    std::vector<QuadVertex> Vertices(DShapes& s, int n)
    {
        // The data is copied while the lock is held, because the pointer is good only until
        // Unlock. The count n takes in line vertices first, four to a joint, and then the fill
        // points.
        auto* v = static_cast<QuadVertex*>(s.vertices->Lock(0, n));
        std::vector<QuadVertex> out(v, v + n);
        s.vertices->Unlock();
        return out;
    }
    std::vector<uint16_t> Indices(DShapes& s, int n)
    {
        uint16_t* ix = s.indices->Lock(0, n);
        std::vector<uint16_t> out(ix, ix + n);
        s.indices->Unlock();
        return out;
    }

    // Goes through a real file, and the bytes returned serve as a fingerprint of the recorded
    // state: tests compare two shapes, or one shape before and after a call, by them.
    Bytes Saved(const DShapes& s)
    {
        const std::string path = dir + "/saved.bin";
        {
            // The inner block ends the stream's life before the file is opened again for reading.
            DStream out;
            EXPECT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
            EXPECT_TRUE(s.Save(out));
        }
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // False means that either the file would not open or the shape refused it. A null space is
    // replaced by the fixture's, so loading without a renderer can't be tested through this
    // helper.
    bool Load(DShapes& s, const Bytes& bytes, DSpace* space = nullptr)
    {
        const std::string path = dir + "/load.bin";
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        DStream in;
        return in.OpenRead(path.c_str(), nullptr, false, false, false) && s.Load(in, space ? space : S());
    }
};

// An L of two segments and a separate single segment, in two colours.
void RecordSample(DShapes& s)
{
    // Gives five joints, three for the L and two for the single segment. The last line is left
    // without an EndLine, which the save test relies on to continue it after loading.
    s.lineWidth = 2.0f;
    s.edgeWidth = 1.5f;
    s.colour = {1, 0.5f, 0, 1};
    s.MoveTo(10, 10);
    s.LineTo(110, 10);
    s.LineTo(110, 60);
    s.colour = {0, 1, 1, 0.5f};
    s.MoveTo(200, 200, 0, 3); // heading down from the start
    s.LineTo(200, 250);
}

} // namespace

TEST_F(Shapes, InitSetsTheDefaults)
{
    EXPECT_EQ(shape.lineWidth, 0.5f);
    EXPECT_EQ(shape.edgeWidth, 1.0f);
    EXPECT_EQ(shape.colour.r, 1.0f);
    EXPECT_EQ(shape.colour.a, 1.0f);
    // The marker says that no segment has set a direction yet, so the first joint of a line has
    // nothing to be mitred against.
    EXPECT_EQ(shape.lastDirX, DShapes::NoDirection);
    EXPECT_NE(shape.vertices, nullptr);
    EXPECT_NE(shape.indices, nullptr);
    DShapes none;
    EXPECT_FALSE(none.Init(nullptr));
}

TEST_F(Shapes, ALoneMoveDrawsNothing)
{
    shape.MoveTo(100, 100);
    ASSERT_TRUE(shape.Build(0, 0, 1, DColors::White));
    // A single joint already takes its four vertices, but with no segment there are neither quads
    // nor caps, hence no indices and nothing to draw.
    EXPECT_EQ(shape.lineVertexCount, 4);
    EXPECT_EQ(shape.indexCount, 0);
    // The device's counters keep adding up, so the checks compare with this value and not with
    // zero.
    const uint64_t before = D()->GetStats().drawCalls;
    shape.Render();
    EXPECT_EQ(D()->GetStats().drawCalls, before);
    // Nothing at all recorded: Build succeeds and Render does nothing.
    DShapes empty;
    ASSERT_TRUE(empty.Init(S()));
    EXPECT_TRUE(empty.Build(0, 0, 1, DColors::White));
    empty.Render();
    EXPECT_EQ(D()->GetStats().drawCalls, before);
}

TEST_F(Shapes, RightAngleGetsAMitreAndTheEndsGetCaps)
{
    // The core reaches half the width, 1, from the path and the default edge of 1 adds the fringe,
    // so inner offsets are 1 and outer offsets 2.
    shape.lineWidth = 2.0f;
    shape.MoveTo(0, 0);
    shape.LineTo(100, 0);
    shape.LineTo(100, 100);
    shape.EndLine();
    const auto j = Joints(shape);
    ASSERT_EQ(j.size(), 3u);
    // Start: square across the first segment, the cap one edge width behind it.
    EXPECT_FLOAT_EQ(j[0]->innerX, 0.0f);
    EXPECT_FLOAT_EQ(j[0]->innerY, 1.0f);
    EXPECT_FLOAT_EQ(j[0]->outerY, 2.0f);
    EXPECT_FLOAT_EQ(j[0]->capX, -1.0f);
    EXPECT_FLOAT_EQ(j[0]->capY, 0.0f);
    // Corner: the mitre is sqrt(2) times the half width long and meets both sides.
    EXPECT_FLOAT_EQ(std::hypot(j[1]->innerX, j[1]->innerY), std::sqrt(2.0f));
    // The first segment runs along +x and has the normal (0, 1), the second runs along +y and has
    // (-1, 0). The joint offset that lies on both core edges is their sum, (-1, 1).
    EXPECT_FLOAT_EQ(j[1]->innerX, -1.0f);
    EXPECT_FLOAT_EQ(j[1]->innerY, 1.0f);
    EXPECT_FLOAT_EQ(std::hypot(j[1]->outerX, j[1]->outerY), 2.0f * std::sqrt(2.0f));
    EXPECT_FALSE(j[1]->HasCap());
    // End: square across the last segment, the cap one edge width past it.
    EXPECT_FLOAT_EQ(j[2]->innerX, -1.0f);
    EXPECT_FLOAT_EQ(j[2]->innerY, 0.0f);
    EXPECT_FLOAT_EQ(j[2]->capY, 1.0f);
    EXPECT_TRUE(j[0]->startsLine);
    EXPECT_TRUE(j[2]->endsLine);
    // A cap is one quad, 6 indices, and a segment is three quads, upper fringe, core and lower
    // fringe, 18 indices. Two caps and two segments make 48, over 3 joints of 4 vertices.
    EXPECT_EQ(shape.indexCount, 6 + 18 + 18 + 6);
    EXPECT_EQ(shape.lineVertexCount, 12);
}

TEST_F(Shapes, CollinearPointsHaveNoVisibleJoint)
{
    shape.MoveTo(0, 0);
    shape.LineTo(50, 0);
    shape.LineTo(100, 0);
    shape.EndLine();
    const auto j = Joints(shape);
    // With equal normals on both sides the mitre shrinks to the plain offset, so the middle joint
    // matches the ends: half of the default width 0.5 is 0.25, and the edge of 1 makes 1.25.
    for (const DShapeJoint* k : j) {
        EXPECT_FLOAT_EQ(k->innerX, 0.0f);
        EXPECT_FLOAT_EQ(k->innerY, 0.25f);
        EXPECT_FLOAT_EQ(k->outerY, 1.25f);
    }
}

TEST_F(Shapes, AStartDirectionMakesTheFirstJointAMitre)
{
    shape.edgeWidth = 0.0f; // and no caps without an edge
    // The direction has length 2 and must be normalised before use. Its normal (0, 1) and the
    // segment's (-1, 0) give (-1, 1), times the half width 0.25, just as if a segment had come
    // before.
    shape.MoveTo(0, 0, 2, 0);
    shape.LineTo(0, 10);
    shape.EndLine();
    const auto j = Joints(shape);
    EXPECT_FLOAT_EQ(j[0]->innerX, -0.25f);
    EXPECT_FLOAT_EQ(j[0]->innerY, 0.25f);
    EXPECT_FALSE(j[0]->HasCap());
    EXPECT_FALSE(j[1]->HasCap());
    EXPECT_EQ(shape.indexCount, 18); // the indices count only the caps there are
}

TEST_F(Shapes, LinesNeedAnOpenLine)
{
    // All three calls need a joint to start from. Without one they must leave the shape untouched,
    // the filled arc included, which would otherwise record a fan.
    shape.LineTo(10, 10); // no joint yet
    shape.ArcTo(10, 10, 0, 0, 4);
    shape.FillArcTo(10, 10, 0, 0, 4, DColors::Red, nullptr);
    EXPECT_EQ(shape.jointCount, 0);
    shape.MoveTo(0, 0);
    shape.LineTo(10, 0);
    shape.EndLine();
    shape.EndLine(); // twice changes nothing
    // Taken here so that the refused LineTo and ArcTo below can be seen to add no indices, in
    // addition to no joints.
    const int indices = shape.indexCount;
    shape.LineTo(20, 0); // past the end
    shape.ArcTo(20, 0, 10, 0, 4);
    EXPECT_EQ(shape.jointCount, 2);
    EXPECT_EQ(shape.indexCount, indices);
    EXPECT_EQ(shape.fills.count, 0);
}

TEST_F(Shapes, ArcsRunTowardsIncreasingAngle)
{
    // A quarter from straight up (screen y down: angle -90 degrees) to the right.
    shape.MoveTo(0, -10);
    // The arguments are the end point, the centre and the number of steps. Four steps add four
    // joints to the one from MoveTo, 22.5 degrees apart.
    shape.ArcTo(10, 0, 0, 0, 4);
    auto j = Joints(shape);
    ASSERT_EQ(j.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 8;
        EXPECT_NEAR(j[i]->x, 10 * std::cos(a), 1e-4) << i;
        EXPECT_NEAR(j[i]->y, 10 * std::sin(a), 1e-4) << i;
    }
    // From the right back to straight up goes the long way round, through the left.
    shape.Clear();
    shape.MoveTo(10, 0);
    // The angle may only grow, so this goes from 0 to 270 degrees in six steps of 45: joint 2 is
    // at 90 degrees, (0, 10), and joint 4 at 180, (-10, 0).
    shape.ArcTo(0, -10, 0, 0, 6);
    j = Joints(shape);
    ASSERT_EQ(j.size(), 7u);
    EXPECT_NEAR(j[2]->x, 0, 1e-4);
    EXPECT_NEAR(j[2]->y, 10, 1e-4);
    EXPECT_NEAR(j[4]->x, -10, 1e-4);
    // The radius moves evenly between the two ends.
    shape.Clear();
    shape.MoveTo(10, 0);
    // The ends lie 10 and 20 from the centre, so after one of two steps the radius is 15.
    shape.ArcTo(0, 20, 0, 0, 2);
    j = Joints(shape);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_NEAR(std::hypot(j[1]->x, j[1]->y), 15, 1e-4);
    // No steps: straight to the end.
    shape.Clear();
    shape.MoveTo(10, 0);
    // Zero steps must not be divided by; the arc becomes a single segment, one joint more than the
    // MoveTo.
    shape.ArcTo(0, 20, 0, 0, 0);
    EXPECT_EQ(shape.jointCount, 2);
}

TEST_F(Shapes, FilledArcsAndCircles)
{
    shape.FillCircle(100, 100, 50, 16, DColors::Green, nullptr);
    // The 16 steps are split into two arcs of 8, one for each fan. The outline is one line through
    // both: a starting joint and one joint for each step, the last back at the start.
    EXPECT_EQ(shape.jointCount, 1 + 8 + 8);
    ASSERT_EQ(shape.fills.count, 2);
    // Each half: the chord's midpoint (the centre), the start, seven arc points, the end.
    for (const DShapeFill* f = shape.fills.first; f; f = f->next) {
        ASSERT_EQ(f->points.count, 10);
        EXPECT_FLOAT_EQ(f->points.first->x, 100.0f);
        EXPECT_FLOAT_EQ(f->points.first->y, 100.0f);
        for (const DPointNode* p = f->points.first->next; p; p = p->next)
            EXPECT_NEAR(std::hypot(p->x - 100, p->y - 100), 50, 1e-3);
        EXPECT_EQ(f->colour.g, 1.0f);
    }
    EXPECT_EQ(shape.fillPointCount, 20);
    // The first half runs over the top (y below the centre).
    EXPECT_LT(shape.fills.first->points.first->next->next->next->y, 100.0f);

    // A segment fan's centre is the middle of its chord.
    shape.Clear();
    // The fan is centred on the chord, not on the arc's centre, so it covers the segment between
    // chord and arc and not a pie slice. From (10, 0) to (0, 10) the middle is (5, 5). Three steps
    // give that point, the start, two arc points and the end.
    shape.MoveTo(10, 0);
    shape.FillArcTo(0, 10, 0, 0, 3, DColors::Red, nullptr);
    ASSERT_EQ(shape.fills.count, 1);
    EXPECT_FLOAT_EQ(shape.fills.first->points.first->x, 5.0f);
    EXPECT_FLOAT_EQ(shape.fills.first->points.first->y, 5.0f);
    EXPECT_EQ(shape.fills.first->points.count, 5);
    EXPECT_EQ(shape.fillPointCount, 5);

    // The outline alone.
    shape.Clear();
    shape.Circle(0, 0, 10, 8);
    EXPECT_EQ(shape.jointCount, 9);
    EXPECT_EQ(shape.fills.count, 0);
}

TEST_F(Shapes, BuildPlacesScalesAndTintsTheVertices)
{
    shape.lineWidth = 2.0f;
    shape.edgeWidth = 1.0f;
    shape.colour = {1, 0.5f, 0.25f, 1};
    shape.MoveTo(0, 0);
    shape.LineTo(100, 0);
    // The scale of 2 moves the joints, (100, 0) going to 20 + 200 = 220, but leaves the line and
    // edge widths alone. No EndLine was called, and the open line still has its end cap in what
    // Build makes.
    ASSERT_TRUE(shape.Build(20, 30, 2, DColor{1, 1, 1, 0.5f}));
    const auto v = Vertices(shape, 8);
    // The conversion to pixels comes last and covers position and widths alike: vertex 4 has x =
    // (220 + 1) * 0.625 = 138.125.
    const float s = Ui();
    // Joint 0 at (20, 30): fringe up and back by the cap, core up, core down, fringe down.
    const float want[8][2] = {{20 - 1, 30 + 2}, {20, 30 + 1}, {20, 30 - 1}, {20 - 1, 30 - 2},
                              {220 + 1, 30 + 2}, {220, 30 + 1}, {220, 30 - 1}, {220 + 1, 30 - 2}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0] * s) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1] * s) << i;
        EXPECT_EQ(v[i].z, 0.0f);
        EXPECT_EQ(v[i].rhw, 1.0f);
    }
    // Channels are rounded to the nearest byte: 0.5 * 255 = 127.5 becomes 0x80 and 0.25 * 255 =
    // 63.75 becomes 0x40.
    const uint32_t core = 0x80FF8040u; // (1, 0.5, 0.25) at alpha 0.5
    for (int i : {1, 2, 5, 6})
        EXPECT_EQ(v[i].colour, core) << i;
    // The fringe keeps the core's red, green and blue and loses only its alpha, so it fades
    // without shifting towards another colour.
    for (int i : {0, 3, 4, 7})
        EXPECT_EQ(v[i].colour, core & 0x00FFFFFFu) << i; // the fringe fades out
    // Cap quads at both ends and the three quads between the joints.
    EXPECT_EQ(Indices(shape, 30), (std::vector<uint16_t>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6, 1, 0, 5, 5, 0, 4,
                                                         2, 1, 6, 6, 1, 5, 3, 2, 7, 7, 2, 6}));
}

TEST_F(Shapes, FillsKeepTheirPlaceAndColourAndTileTheirTexture)
{
    const Bytes file = texbytes::Simple(DTexture::FormatA8R8G8B8, 32, 16, 1).Build();
    DTexture* tex = DTexture::CreateFromMemory(S(), "fillpattern", file.data(), file.size(), 0);
    ASSERT_NE(tex, nullptr);
    shape.MoveTo(64, 0);
    shape.FillArcTo(0, 64, 0, 0, 2, DColor{0, 0, 1, 0.5f}, tex);
    // A tint with alpha 0 would make the fill vanish, and the offset would move it far away, if
    // either were applied to it by mistake.
    ASSERT_TRUE(shape.Build(500, 500, 3, DColor{0, 0, 0, 0})); // offset, scale and tint leave fills alone
    // Two arc steps after the MoveTo make three joints, so the fill's points start at vertex 12 of
    // the shared buffer.
    EXPECT_EQ(shape.lineVertexCount, 12);
    const auto v = Vertices(shape, 12 + 4);
    const float s = Ui();
    // First the middle of the chord from (64, 0) to (0, 64), then the start, the one arc point at
    // 45 degrees and the end.
    const float pts[4][2] = {{32, 32}, {64, 0}, {float(64 * std::cos(M_PI / 4)), float(64 * std::sin(M_PI / 4))}, {0, 64}};
    for (int i = 0; i < 4; ++i) {
        const QuadVertex& f = v[12 + i];
        EXPECT_NEAR(f.x, pts[i][0] * s, 1e-3) << i;
        EXPECT_NEAR(f.y, pts[i][1] * s, 1e-3) << i;
        EXPECT_EQ(f.colour, 0x800000FFu);
        // Texture coordinates come from the final pixel position over the texture's size, so one
        // texel covers one pixel at every UI scale. The first point has x = 32 * 0.625 = 20 and u
        // = 20 / 32 = 0.625.
        EXPECT_FLOAT_EQ(f.u, f.x / 32.0f);
        EXPECT_FLOAT_EQ(f.v, f.y / 16.0f);
    }
    delete tex;
}

TEST_F(Shapes, RenderDrawsFansThenTheLines)
{
    shape.FillCircle(100, 100, 50, 16, DColors::Green, nullptr);
    ASSERT_TRUE(shape.Build(0, 0, 1, DColors::White));
    // Two caps and 16 segments make 300 indices, which are the 100 triangles counted below. A fan
    // of 10 points adds 8 triangles.
    EXPECT_EQ(shape.indexCount, 6 + 16 * 18 + 6);
    D()->ResetStats();
    // The space counts separately from the device, so both are cleared and both must arrive at 116
    // triangles.
    S()->stats.Clear();
    shape.Render();
    const PGfxDeviceStats& st = D()->GetStats();
    EXPECT_EQ(st.drawCalls, 3u); // two fans and one indexed list
    EXPECT_EQ(st.rejectedDraws, 0u);
    EXPECT_EQ(st.primitives, 8u + 8u + 100u);
    EXPECT_EQ(S()->stats[DRenderStats::Triangles], 116u);
    // Render has to switch blending off again and leave the first texture stage disabled, or the
    // state would leak into whatever is drawn next.
    EXPECT_EQ(D()->GetRenderState(PGFX_RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(D()->GetTextureStageState(0, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_DISABLE));
}

TEST_F(Shapes, TexturedFillsRestoreTheStage)
{
    const Bytes file = texbytes::Simple(DTexture::FormatA8R8G8B8, 8, 8, 1).Build();
    DTexture* tex = DTexture::CreateFromMemory(S(), "dots", file.data(), file.size(), 0);
    ASSERT_NE(tex, nullptr);
    shape.FillCircle(50, 50, 20, 8, DColors::White, tex);
    ASSERT_TRUE(shape.Build(0, 0, 1, DColors::White));
    D()->ResetStats();
    shape.Render();
    EXPECT_EQ(D()->GetStats().drawCalls, 3u);
    // Tiling a fill needs coordinates past 1 to wrap, so this checks that the stage is back at
    // clamping after the textured fans.
    EXPECT_EQ(D()->GetTextureStageState(0, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_CLAMP));
    EXPECT_EQ(D()->GetTextureStageState(0, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_DISABLE));
    delete tex;
}

TEST_F(Shapes, ARebuiltShapeGetsTheIndicesOfItsNewStructure)
{
    shape.MoveTo(0, 0);
    shape.LineTo(10, 0);
    shape.LineTo(20, 0);
    // Builds 48 indices, more than the second structure needs, so a Build that only refilled the
    // buffer when it had to grow would keep these old ones.
    ASSERT_TRUE(shape.Build(0, 0, 1, DColors::White));
    EXPECT_EQ(Indices(shape, 6), (std::vector<uint16_t>{0, 1, 3, 3, 1, 2}));
    // Fewer indices than the buffer holds, in another pattern: a lone point, then a line.
    shape.Clear();
    shape.MoveTo(0, 0);
    shape.MoveTo(5, 5);
    shape.LineTo(10, 5);
    ASSERT_TRUE(shape.Build(0, 0, 1, DColors::White));
    EXPECT_EQ(shape.indexCount, 30);
    // The lone point keeps vertices 0 to 3 though no index uses them, so the line's two caps begin
    // at 4 and 8.
    EXPECT_EQ(Indices(shape, 12), (std::vector<uint16_t>{4, 5, 7, 7, 5, 6, 8, 9, 11, 11, 9, 10}));
}

TEST_F(Shapes, ClearedShapesDrawNothingUntilBuiltAgain)
{
    RecordSample(shape);
    ASSERT_TRUE(shape.Build(0, 0, 1, DColors::White));
    shape.Clear();
    EXPECT_EQ(shape.lineVertexCount, 0);
    EXPECT_EQ(shape.indexCount, 0);
    EXPECT_EQ(shape.fillPointCount, 0);
    D()->ResetStats();
    shape.Render();
    EXPECT_EQ(D()->GetStats().drawCalls, 0u);
    // Recording after a Build draws the built state until the next Build.
    RecordSample(shape);
    ASSERT_TRUE(shape.Build(0, 0, 1, DColors::White));
    // Neither the new joint nor the two new fans may reach Render before a Build: their vertices
    // are not in the buffer. One call, the line list, is all that is drawn.
    shape.MoveTo(0, 0);
    shape.FillCircle(10, 10, 5, 8, DColors::Red, nullptr);
    shape.Render();
    EXPECT_EQ(D()->GetStats().drawCalls, 1u);
    EXPECT_EQ(D()->GetStats().rejectedDraws, 0u);
}

TEST_F(Shapes, JointsStopAtWhatSixteenBitIndicesReach)
{
    shape.MoveTo(0, 0);
    // Each joint takes four vertices and a 16-bit index reaches 65536, so more than 16384 joints
    // could never be addressed. The points run along rows of 500, which keeps neighbours apart and
    // avoids segments of no length.
    for (int i = 1; i < DShapes::MaxJoints + 100; ++i)
        shape.LineTo(float(i % 500), float(i / 500));
    EXPECT_EQ(shape.jointCount, DShapes::MaxJoints);
    ASSERT_TRUE(shape.Build(0, 0, 1, DColors::White));
    D()->ResetStats();
    shape.Render();
    EXPECT_EQ(D()->GetStats().drawCalls, 1u);
    EXPECT_EQ(D()->GetStats().rejectedDraws, 0u);
    // The loop over the steps has to stop at the joint limit as well; running through a billion
    // steps would hang the test.
    shape.ArcTo(1, 1, 0, 0, 1 << 30); // an absurd step count ends at the limit too
    EXPECT_EQ(shape.jointCount, DShapes::MaxJoints);
}

TEST_F(Shapes, SaveAndLoadGiveTheSameBytesAndTheSameDrawing)
{
    RecordSample(shape); // saved with its last line open
    const Bytes saved = Saved(shape);
    // The image is the fixed record, a four-byte joint count and then the five joints.
    ASSERT_EQ(saved.size(), DShapes::RecordSize + 4 + 5 * DShapes::JointSize);
    DShapes loaded;
    ASSERT_TRUE(Load(loaded, saved));
    EXPECT_EQ(loaded.space, S());
    EXPECT_EQ(Saved(loaded), saved);
    EXPECT_EQ(loaded.lineWidth, 2.0f);
    EXPECT_EQ(loaded.edgeWidth, 1.5f);
    EXPECT_EQ(loaded.colour.g, 1.0f);
    EXPECT_TRUE(loaded.HasOpenLine());
    // Both continue and draw alike.
    for (DShapes* s : {&shape, &loaded}) {
        // The new segment is mitred against the one before it, so the loaded shape must have
        // recovered the last direction for the joint they share to come out the same.
        s->LineTo(260, 300);
        ASSERT_TRUE(s->Build(5, 5, 1.5f, DColors::White));
    }
    ASSERT_EQ(loaded.lineVertexCount, shape.lineVertexCount);
    ASSERT_EQ(loaded.indexCount, shape.indexCount);
    const auto a = Vertices(shape, shape.lineVertexCount), b = Vertices(loaded, loaded.lineVertexCount);
    for (size_t i = 0; i < a.size(); ++i) {
        // Exact equality is meant here: the stream keeps the floats bit for bit, and both shapes
        // go through the same arithmetic.
        EXPECT_EQ(a[i].x, b[i].x) << i;
        EXPECT_EQ(a[i].y, b[i].y) << i;
        EXPECT_EQ(a[i].colour, b[i].colour) << i;
    }
    EXPECT_EQ(Indices(shape, shape.indexCount), Indices(loaded, loaded.indexCount));
    EXPECT_EQ(Saved(loaded), Saved(shape));
}

TEST_F(Shapes, TheStreamCarriesNoFills)
{
    shape.FillCircle(100, 100, 50, 16, DColors::Green, nullptr);
    const Bytes saved = Saved(shape);
    DShapes loaded;
    ASSERT_TRUE(Load(loaded, saved));
    EXPECT_EQ(loaded.fills.count, 0);
    EXPECT_EQ(loaded.fillPointCount, 0);
    EXPECT_EQ(loaded.jointCount, shape.jointCount);
    // The original still holds two fans and the loaded shape none, so equal bytes show that Save
    // writes the fill fields as empty whatever the shape holds.
    EXPECT_EQ(Saved(loaded), saved);
    ASSERT_TRUE(loaded.Build(0, 0, 1, DColors::White));
    D()->ResetStats();
    loaded.Render();
    EXPECT_EQ(D()->GetStats().drawCalls, 1u);
}

TEST_F(Shapes, TheWriterAndSaveAgree)
{
    // The same line through the test writer and through the shape itself.
    shapebytes::Shape w = shapebytes::Polyline({{0, 0}, {0, 40}}, 1.0f, 2.0f);
    // The colour is stored in the record and again in each joint, so both places have to be
    // changed to match the recorded line.
    w.colour[1] = 0.25f;
    for (auto& j : w.joints)
        j.colour[1] = 0.25f;
    shape.lineWidth = 1.0f;
    shape.edgeWidth = 2.0f;
    shape.colour = {1, 0.25f, 1, 1};
    shape.MoveTo(0, 0);
    shape.LineTo(0, 40);
    shape.EndLine();
    // Checks the layout against a second writer; a mistake made alike in Save and Load would pass
    // the round-trip test.
    EXPECT_EQ(Saved(shape), w.Bytes());
}

TEST_F(Shapes, BadImagesFailAndLeaveTheShapeAsItWas)
{
    RecordSample(shape);
    const Bytes before = Saved(shape);
    // Three joints, so 12 line vertices and 48 indices: the cases below go just past these numbers
    // or below zero.
    const shapebytes::Shape good = shapebytes::Polyline({{0, 0}, {50, 0}, {50, 50}}, 1, 1);
    {
        DShapes probe;
        ASSERT_TRUE(Load(probe, good.Bytes())) << "the writer's image itself loads";
    }
    struct Bad {
        const char* what;
        shapebytes::Shape s;
    };
    std::vector<Bad> cases;
    // Each case starts from a fresh copy of the good image, so a refusal can only come from the
    // change named.
    auto add = [&](const char* what, auto change) {
        shapebytes::Shape s = good;
        change(s);
        cases.push_back({what, s});
    };
    add("joints past the data", [](auto& s) { s.storedJoints = 4; });
    // Both copies of the count are set to -1, so that the check that they agree can't be what
    // refuses the image.
    add("a negative joint count", [](auto& s) { s.storedJoints = 0xFFFFFFFFu; s.jointCount = -1; });
    add("an absurd joint count", [](auto& s) { s.storedJoints = 0x7FFFFFFFu; });
    add("more joints than indices reach", [](auto& s) { s.storedJoints = DShapes::MaxJoints + 1; });
    add("the record's joint count differs", [](auto& s) { s.jointCount = 2; });
    add("a negative line vertex count", [](auto& s) { s.lineVertexCount = -12; });
    add("a line vertex count past the joints", [](auto& s) { s.lineVertexCount = 16; });
    add("an index count past the joints", [](auto& s) { s.indexCount = 48 + 6; });
    add("a negative index count", [](auto& s) { s.indexCount = -6; });
    add("an absurd index count", [](auto& s) { s.indexCount = 0x7FFFFFFF; });
    add("a flag that is neither 0 nor 1", [](auto& s) { s.joints[1].ends = 2; });
    add("a joint that starts and ends", [](auto& s) { s.joints[0].ends = 1; });
    add("a first joint that continues a line", [](auto& s) { s.joints[0].starts = 0; });
    // Joint 1 now ends the line, and joint 2 follows without starting a new one.
    add("a line continued past its end", [](auto& s) {
        s.joints[1].ends = 1;
        s.joints[2].ends = 0;
    });
    for (const Bad& b : cases) {
        EXPECT_FALSE(Load(shape, b.s.Bytes())) << b.what;
        // Comparing the saved bytes covers joints, colours, widths and counts at once: a failed
        // Load must not have changed them part of the way.
        EXPECT_EQ(Saved(shape), before) << b.what;
    }
    // Every truncation.
    const Bytes full = good.Bytes();
    // Cuts after every byte, from an empty file to one byte short, so the end of data falls inside
    // each field in turn.
    for (size_t n = 0; n < full.size(); ++n) {
        EXPECT_FALSE(Load(shape, Bytes(full.begin(), full.begin() + long(n)))) << n << " bytes";
        EXPECT_EQ(shape.jointCount, 5) << n << " bytes";
    }
    // No renderer: no buffers.
    DShapes orphan;
    const std::string path = dir + "/orphan.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(full.data()), std::streamsize(full.size()));
    }
    DStream in;
    // Opened by hand, since the Load helper would put the fixture's space in place of the null
    // one.
    ASSERT_TRUE(in.OpenRead(path.c_str(), nullptr, false, false, false));
    EXPECT_FALSE(orphan.Load(in, nullptr));
    EXPECT_EQ(orphan.jointCount, 0);
    EXPECT_EQ(Saved(shape), before);
}

TEST_F(Shapes, PointersAndFillFieldsAreIgnoredWhenRead)
{
    shapebytes::Shape s = shapebytes::Polyline({{0, 0}, {50, 0}}, 1, 1);
    s.renderer = 0xDEADBEEF;
    s.jointFirst = s.jointLast = 0x12345678;
    s.fillCount = 3;
    s.fillFirst = s.fillLast = 0x1000;
    s.fillPointCount = 30;
    s.vertexBuffer = s.indexBuffer = 0x2000;
    s.joints[0].next = 0x3000;
    DShapes loaded;
    ASSERT_TRUE(Load(loaded, s.Bytes()));
    EXPECT_EQ(loaded.fills.count, 0);
    EXPECT_EQ(loaded.fillPointCount, 0);
    // The link is rebuilt from the order of the joints in the stream, not taken from the stored
    // value.
    EXPECT_EQ(loaded.firstJoint->next, loaded.lastJoint);
    // Saving gives the writer's plain image, so none of the made-up pointers and fill counts was
    // kept in the loaded shape.
    EXPECT_EQ(Saved(loaded), shapebytes::Polyline({{0, 0}, {50, 0}}, 1, 1).Bytes());
}

TEST_F(Shapes, TheFuzzSeedsLoadAndSaveAlike)
{
    namespace fs = std::filesystem;
    const fs::path seeds = fs::path(testpaths::SourceDir()) / "tests/fuzz/corpus/shape";
    ASSERT_TRUE(fs::is_directory(seeds));
    int n = 0;
    for (const auto& e : fs::directory_iterator(seeds)) {
        std::ifstream in(e.path(), std::ios::binary);
        const Bytes bytes(std::istreambuf_iterator<char>(in), {});
        // The corpus also keeps what fuzzing found reaching new code (refused inputs, and
        // inputs with a negative zero or spare bytes that are written back plainly): the seeds
        // written by hand (named, not hashed) write back as they were read, and every seed that
        // loads writes a form that reads back to itself.
        DShapes s;
        // Only the length of the file name tells the two kinds apart: a seed added by hand needs a
        // name under 40 characters, extension included, or its exact round trip goes unchecked.
        const bool byHand = e.path().filename().string().size() < 40;
        if (!Load(s, bytes)) {
            EXPECT_FALSE(byHand) << e.path();
            continue;
        }
        const Bytes once = Saved(s);
        if (byHand) {
            EXPECT_EQ(once, bytes) << e.path();
            ++n;
        }
        DShapes again;
        // What Save writes must itself be loadable and stable, even when the seed's own bytes were
        // not in that form.
        ASSERT_TRUE(Load(again, once)) << e.path();
        EXPECT_EQ(Saved(again), once) << e.path();
    }
    // Keeps the test from passing on an empty directory or one that has lost its hand-written
    // seeds, where the loop would check little or nothing.
    EXPECT_GE(n, 3);
}
