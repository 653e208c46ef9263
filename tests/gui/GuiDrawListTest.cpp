// The GUI frame's draw list: strips opened into lists, batches joining earlier groups of the
// same state only past groups they do not overlap (read back on OpenGL: overlapping pictures
// keep their order), the device's state handed back as the flush found it, and draws of
// others between a batch and its flush counted as order faults.

#include "GuiRig.h"

#include "engine/DSpace.h"
#include "gui/DGuiDrawList.h"
#include "platform/PGfxDevice.h"

#include <gtest/gtest.h>

#include <vector>

using namespace guitest;

namespace {

// The vertices a test hands to the list: each remembers its place in x.
std::vector<DGuiVertex> Numbered(int n)
{
    std::vector<DGuiVertex> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = {float(i), 0, 0, 1, 0xFFFFFFFFu, 0, 0};
    return v;
}

TEST(GuiDrawList, StripsOpenIntoListsOfTheSameShapes)
{
    struct Case {
        int type;
        uint32_t count;
        int listType;
        std::vector<int> order; // the source vertices written, in order
    };
    const Case cases[] = {
        // Every second triangle of a strip swaps its first two corners: the winding stays.
        {PGFX_PT_TRIANGLESTRIP, 4, PGFX_PT_TRIANGLELIST, {0, 1, 2, 2, 1, 3}},
        {PGFX_PT_TRIANGLESTRIP, 5, PGFX_PT_TRIANGLELIST, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {PGFX_PT_TRIANGLESTRIP, 2, PGFX_PT_TRIANGLELIST, {}},
        {PGFX_PT_LINESTRIP, 4, PGFX_PT_LINELIST, {0, 1, 1, 2, 2, 3}},
        {PGFX_PT_LINESTRIP, 1, PGFX_PT_LINELIST, {}},
        // Lists pass as they are, a left-over vertex dropped as drawing drops it.
        {PGFX_PT_TRIANGLELIST, 7, PGFX_PT_TRIANGLELIST, {0, 1, 2, 3, 4, 5}},
        {PGFX_PT_LINELIST, 5, PGFX_PT_LINELIST, {0, 1, 2, 3}},
        {PGFX_PT_POINTLIST, 3, PGFX_PT_POINTLIST, {0, 1, 2}},
        {0, 3, 0, {}},
        {6, 5, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.count << " vertices");
        EXPECT_EQ(DGuiDrawList::ListType(c.type), c.listType);
        const uint32_t n = DGuiDrawList::ListCount(c.type, c.count);
        ASSERT_EQ(n, c.order.size());
        const std::vector<DGuiVertex> in = Numbered(int(c.count));
        std::vector<DGuiVertex> out(n + 1, DGuiVertex{-1, 0, 0, 1, 0, 0, 0});
        DGuiDrawList::WriteAsList(c.type, in.data(), c.count, out.data());
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(out[i].x, float(c.order[i])) << "vertex " << i;
        EXPECT_EQ(out[n].x, -1.0f) << "written beyond the list";
    }
}

// Quads as 4-vertex strips, at pixel rectangles.
struct Quads {
    std::vector<DGuiVertex> v;
    uint32_t Add(float x0, float y0, float x1, float y1, uint32_t argb)
    {
        const uint32_t first = uint32_t(v.size());
        v.push_back({x0, y0, 0, 1, argb, 0, 0});
        v.push_back({x1, y0, 0, 1, argb, 0, 0});
        v.push_back({x0, y1, 0, 1, argb, 0, 0});
        v.push_back({x1, y1, 0, 1, argb, 0, 0});
        return first;
    }
};

DGuiDrawList::State Blend(int mode)
{
    DGuiDrawList::State s;
    s.blend = mode;
    return s;
}

TEST(GuiDrawList, BatchesJoinOnlyPastGroupsTheyDoNotOverlap)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    // a, b, c overlap in a row; d and e stand apart; f lies under b.
    Quads q;
    const uint32_t a = q.Add(10, 10, 40, 40, 0xFFFF0000u), b = q.Add(30, 10, 60, 40, 0xFF00FF00u),
                   c = q.Add(50, 10, 80, 40, 0xFF0000FFu), d = q.Add(100, 10, 130, 40, 0xFFFFFF00u),
                   e = q.Add(200, 10, 230, 40, 0xFF00FFFFu), f = q.Add(45, 20, 50, 30, 0xFFFFFFFFu);
    struct Step {
        int blend;
        uint32_t first;
        size_t groups; // after it
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"apart: the third joins the first", {{0, a, 1}, {1, e, 2}, {0, d, 2}}},
        {"over what came between: a group of its own", {{0, a, 1}, {1, b, 2}, {0, c, 3}}},
        {"onto the latest group of its state", {{0, a, 1}, {1, e, 2}, {0, d, 2}, {1, c, 2}}},
        {"the same state in a row", {{0, a, 1}, {0, b, 1}, {0, c, 1}}},
        {"stopped by the group just before, not by one further back", {{0, d, 1}, {1, b, 2}, {0, f, 3}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DGuiDrawList list;
        list.Begin(rig.space, q.v.data(), uint32_t(q.v.size()));
        for (const Step& s : k.steps) {
            ASSERT_TRUE(list.Add(Blend(s.blend), PGFX_PT_TRIANGLESTRIP, s.first, 4));
            EXPECT_EQ(list.GroupCount(), s.groups);
        }
        const uint64_t before = rig.space->device->GetStats().drawCalls;
        list.End();
        EXPECT_EQ(rig.space->device->GetStats().drawCalls - before, k.steps.back().groups);
        EXPECT_EQ(list.drawCalls, k.steps.back().groups);
        EXPECT_EQ(list.orderFaults, 0u);
    }
}

TEST(GuiDrawList, RunsOutsideThePoolAndAnInactiveListHoldNothing)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    Quads q;
    q.Add(0, 0, 10, 10, 0xFFFFFFFFu);
    DGuiDrawList list;
    EXPECT_FALSE(list.Add(Blend(0), PGFX_PT_TRIANGLESTRIP, 0, 4)); // before Begin
    list.Begin(rig.space, q.v.data(), 4);
    EXPECT_FALSE(list.Add(Blend(0), PGFX_PT_TRIANGLESTRIP, 1, 4));
    EXPECT_FALSE(list.Add(Blend(0), PGFX_PT_TRIANGLESTRIP, 0xFFFFFFFFu, 2));
    EXPECT_TRUE(list.Add(Blend(0), PGFX_PT_TRIANGLESTRIP, 0, 2)); // no triangle: nothing held
    EXPECT_EQ(list.GroupCount(), 0u);
    list.End();

    // Wholly off the screen, or outside its clip: taken, and nothing held. A quad whose edge
    // only touches the screen's edge lights no pixel either; a line beside it may.
    Quads off;
    const uint32_t left = off.Add(-100, 0, -78, 22, 0xFFFFFFFFu), below = off.Add(10, 768, 40, 800, 0xFFFFFFFFu),
                   touching = off.Add(-30, 10, 0, 40, 0xFFFFFFFFu), inside = off.Add(200, 200, 220, 220, 0xFFFFFFFFu);
    list.Begin(rig.space, off.v.data(), uint32_t(off.v.size()));
    for (uint32_t first : {left, below, touching})
        EXPECT_TRUE(list.Add(Blend(0), PGFX_PT_TRIANGLESTRIP, first, 4));
    EXPECT_EQ(list.GroupCount(), 0u);
    EXPECT_TRUE(list.Add(Blend(0), PGFX_PT_LINESTRIP, touching, 4));
    EXPECT_EQ(list.GroupCount(), 1u);
    DGuiDrawList::State clipped = Blend(0);
    clipped.clipped = true;
    clipped.clip = {0, 0, 100, 100, 0.0f, 1.0f};
    EXPECT_TRUE(list.Add(clipped, PGFX_PT_TRIANGLESTRIP, inside, 4));
    EXPECT_EQ(list.GroupCount(), 1u);
    clipped.clip = {150, 150, 100, 100, 0.0f, 1.0f};
    EXPECT_TRUE(list.Add(clipped, PGFX_PT_TRIANGLESTRIP, inside, 4));
    EXPECT_EQ(list.GroupCount(), 2u);
    EXPECT_EQ(list.batches, 6u);
    list.End();
    EXPECT_EQ(list.drawCalls, 2u);
    EXPECT_FALSE(list.Add(Blend(0), PGFX_PT_TRIANGLESTRIP, 0, 4)); // after End
}

TEST(GuiDrawList, TheFlushHandsTheStateBackAndCountsOthersThatDrewBeforeIt)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    PGfxDevice* dev = rig.space->device;
    Quads q;
    q.Add(0, 0, 10, 10, 0xFFFFFFFFu);
    q.Add(20, 0, 30, 10, 0xFFFFFFFFu);
    // The state someone set up to draw next.
    rig.space->SetBlendMode(0);
    rig.space->DisableStage(0);
    rig.space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
    dev->SetTextureStageState(0, PGFX_TSS_MAGFILTER, PGFX_TEXF_LINEAR);
    dev->SetVertexShader(0x142);

    DGuiDrawList list;
    list.Begin(rig.space, q.v.data(), uint32_t(q.v.size()));
    DGuiDrawList::State s = Blend(3);
    s.addressU = s.addressV = PGFX_TADDRESS_WRAP;
    s.magFilter = s.minFilter = PGFX_TEXF_POINT;
    ASSERT_TRUE(list.Add(s, PGFX_PT_TRIANGLESTRIP, 0, 4));
    list.Flush();
    EXPECT_EQ(list.drawCalls, 1u);
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(dev->GetTextureStageState(0, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_CLAMP));
    EXPECT_EQ(dev->GetTextureStageState(0, PGFX_TSS_MAGFILTER), uint32_t(PGFX_TEXF_LINEAR));
    EXPECT_EQ(dev->GetTextureStageState(0, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_DISABLE));
    EXPECT_EQ(dev->GetVertexShader(), 0x142u);
    EXPECT_EQ(list.orderFaults, 0u);

    // Someone draws while a batch waits: it lands below the batch.
    ASSERT_TRUE(list.Add(s, PGFX_PT_TRIANGLESTRIP, 4, 4));
    dev->SetVertexShader(DGuiVertexPool::Fvf);
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q.v.data(), sizeof(DGuiVertex)));
    list.Flush();
    EXPECT_EQ(list.orderFaults, 1u);
    // A flush with nothing held draws nothing and finds no fault.
    dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q.v.data(), sizeof(DGuiVertex));
    list.End();
    EXPECT_EQ(list.orderFaults, 1u);
    EXPECT_EQ(list.drawCalls, 2u);
}

TEST(GuiDrawList, OverlappingPicturesKeepTheirOrderOnScreen)
{
    Rig rig;
    if (!rig.OpenGL(320, 240))
        GTEST_SKIP() << "no OpenGL context";
    // Red, then green over its right part (another blend mode), then blue over green's right
    // part in red's state, then yellow apart in red's state; many frames' worth of groups
    // also grow the list's vertex buffer.
    Quads q;
    const uint32_t red = q.Add(10, 10, 40, 40, 0xFFFF0000u), green = q.Add(30, 10, 60, 40, 0xFF00FF00u),
                   blue = q.Add(50, 10, 80, 40, 0xFF0000FFu), yellow = q.Add(100, 10, 130, 40, 0xFFFFFF00u);
    std::vector<uint32_t> rows;
    for (int i = 0; i < 1500; ++i)
        rows.push_back(q.Add(10, 60 + float(i % 100), 300, 61 + float(i % 100), 0xFF808080u));
    const uint32_t over = q.Add(150, 150, 200, 200, 0xFFFF00FFu);
    DGuiDrawList list;
    rig.space->BeginFrame();
    list.Begin(rig.space, q.v.data(), uint32_t(q.v.size()));
    ASSERT_TRUE(list.Add(Blend(0), PGFX_PT_TRIANGLESTRIP, red, 4));
    ASSERT_TRUE(list.Add(Blend(1), PGFX_PT_TRIANGLESTRIP, green, 4));
    ASSERT_TRUE(list.Add(Blend(0), PGFX_PT_TRIANGLESTRIP, blue, 4));
    ASSERT_TRUE(list.Add(Blend(0), PGFX_PT_TRIANGLESTRIP, yellow, 4));
    EXPECT_EQ(list.GroupCount(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) // alternating states, all in a row of groups
        ASSERT_TRUE(list.Add(Blend(i % 2 ? 0 : 1), PGFX_PT_TRIANGLESTRIP, rows[i], 4));
    list.Flush();
    ASSERT_TRUE(list.Add(Blend(1), PGFX_PT_TRIANGLESTRIP, over, 4));
    list.End();
    rig.space->EndFrame();
    const DFrameImage img = rig.Read();
    EXPECT_EQ(Pixel(img, 20, 25), 0xFF0000u);
    EXPECT_EQ(Pixel(img, 35, 25), 0x00FF00u); // green over red
    EXPECT_EQ(Pixel(img, 55, 25), 0x0000FFu); // blue over green
    EXPECT_EQ(Pixel(img, 70, 25), 0x0000FFu);
    EXPECT_EQ(Pixel(img, 115, 25), 0xFFFF00u);
    EXPECT_EQ(Pixel(img, 100, 100), 0x808080u);
    EXPECT_EQ(Pixel(img, 175, 175), 0xFF00FFu);
    EXPECT_EQ(list.orderFaults, 0u);
}

} // namespace
