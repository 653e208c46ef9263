// The component base and its draw batches on the null device: batch and pool limits, the
// drawing primitives' vertices, colour packing, hit tests, final colours, message
// transparency, blinking and slides that wait for their parent's intro.

#include "GuiRig.h"

#include "gui/DGuiVertexPool.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace guitest;

namespace {

// A component in a shown window of its own, building inside a locked pool.
struct Built {
    Rig rig;
    Screen screen;
    Probe* c = nullptr;
    bool Open(int width = 1024, int height = 768)
    {
        if (!rig.OpenNull(width, height))
            return false;
        DGuiWindow* w = MakeWindow(rig.manager.get(), &screen, "W", 0, 0, 1024, 768);
        c = new Probe(rig.manager.get());
        c->Init("c", Rect(10, 10, 100, 50));
        w->AddComponent(c);
        w->Show();
        return true;
    }
    // Starts a build of the component (as the manager's frame does).
    void Begin()
    {
        rig.manager->pool.Reset();
        rig.manager->lockedVertices = rig.manager->pool.Lock();
        rig.manager->usedVertices = 0;
        c->Build(0, 0, 0.0f, nullptr);
    }
    void End()
    {
        rig.manager->pool.Unlock();
        rig.manager->lockedVertices = nullptr;
    }
    const DGuiVertex* V(int batch) const { return rig.manager->lockedVertices + c->batches[batch].first; }
};

TEST(GuiBatches, LimitsOf128BatchesAndThePool)
{
    Built b;
    ASSERT_TRUE(b.Open());
    b.Begin();
    for (int i = 0; i < 128; ++i)
        ASSERT_NE(b.c->AllocBatch(4, 5, nullptr, false, 1), nullptr) << i;
    EXPECT_EQ(b.c->AllocBatch(4, 5, nullptr, false, 1), nullptr); // the 129th
    EXPECT_EQ(b.c->batchCount, 128);
    EXPECT_EQ(b.rig.manager->usedVertices, 512);
    // Another component is stopped by the pool's 32000 vertices.
    b.c->batchCount = 0;
    EXPECT_NE(b.c->AllocBatch(32000 - 512, 4, nullptr, false, 1), nullptr);
    EXPECT_EQ(b.c->AllocBatch(1, 4, nullptr, false, 1), nullptr);
    b.End();
    // Outside the build phase nothing is handed out.
    b.c->batchCount = 0;
    EXPECT_EQ(b.c->AllocBatch(4, 5, nullptr, false, 1), nullptr);
}

TEST(GuiBatches, AComponentDrawnOnItsOwnDrawsItsRunsFromThePoolsDeviceBuffer)
{
    Built b;
    ASSERT_TRUE(b.Open());
    EXPECT_EQ(b.rig.manager->pool.buffer, nullptr) << "no device buffer until one is needed";
    b.Begin();
    b.c->AllocBatch(6, 4, nullptr, false, 1); // runs of other components before this one's
    b.c->batchCount = 0;
    b.c->DrawRect(10, 10, 20, 20, DColors::White, nullptr, true);
    b.c->DrawRect(40, 10, 20, 20, DColors::Red, nullptr, true);
    b.End();
    ASSERT_EQ(b.c->batchCount, 2);
    const uint32_t first = b.c->batches[0].first;
    EXPECT_EQ(first, 6u);

    PGfxDevice* d = b.rig.space->device;
    d->ResetStats();
    b.c->DrawBatches(nullptr);
    EXPECT_EQ(d->GetStats().drawCalls, 2u);
    PGfxVertexBuffer* buffer = b.rig.manager->pool.buffer;
    ASSERT_NE(buffer, nullptr);
    uint32_t stride = 0;
    EXPECT_EQ(d->GetStreamSource(0, stride), buffer);
    buffer->Release(); // the reference GetStreamSource gave
    EXPECT_EQ(stride, uint32_t(DGuiVertexPool::Stride));
    // The two runs sit in the device buffer where they sit in the pool.
    void* p = nullptr;
    ASSERT_TRUE(buffer->Lock(0, 0, &p, PGFX_LOCK_READONLY));
    const auto* v = static_cast<const DGuiVertex*>(p);
    for (uint32_t i = first; i < first + 8; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, b.rig.manager->pool.vertices[i].x) << i;
        EXPECT_EQ(v[i].colour, b.rig.manager->pool.vertices[i].colour) << i;
    }
    EXPECT_EQ(v[first + 4].colour, 0xFFFF0000u);
    buffer->Unlock();
}

TEST(GuiBatches, PrimitiveVertices)
{
    Built b;
    ASSERT_TRUE(b.Open(1536, 1152)); // UI scale 1.5
    b.Begin();
    b.c->DrawRect(10, 10, 20, 20, DColors::White, nullptr, true);
    const DGuiVertex* r = b.V(0);
    EXPECT_FLOAT_EQ(r[0].x, 15.0f);
    EXPECT_FLOAT_EQ(r[0].y, 15.0f);
    EXPECT_FLOAT_EQ(r[3].x, 30.5f);
    EXPECT_FLOAT_EQ(r[3].y, 30.5f);
    EXPECT_EQ(b.c->batches[0].type, 5);
    // Without the snap flag: pixel coordinates as given.
    b.c->DrawRect(10, 10, 20, 20, DColors::White, nullptr, false);
    EXPECT_FLOAT_EQ(b.V(1)[3].x, 20.0f);
    // An empty checked rectangle draws nothing.
    b.c->FillRectChecked(10, 10, 10, 20, DColors::White);
    b.c->FillRectChecked(10, 10, 20, 5, DColors::White);
    EXPECT_EQ(b.c->batchCount, 2);
    // A grid of 4 columns and 2 rows: 5 vertical and 3 horizontal lines.
    b.c->DrawGrid(0, 0, 40, 20, 4, 2, DColors::White);
    EXPECT_EQ(b.c->batches[2].count, 16);
    EXPECT_EQ(b.c->batches[2].type, 2);
    EXPECT_FLOAT_EQ(b.V(2)[8].x, 60.0f); // the last vertical line on the right edge
    // Cut rectangles take one more vertex per cut corner.
    b.c->DrawCutRect(0, 0, 40, 20, true, false, true, false, 5, DColors::White, nullptr);
    EXPECT_EQ(b.c->batches[3].count, 6);
    b.c->DrawFrame(0, 0, 10, 10, DColors::White);
    EXPECT_EQ(b.c->batches[4].count, 5);
    EXPECT_EQ(b.c->batches[4].type, 3);
    b.End();
}

TEST(GuiBatches, ColoursPackChannelByChannel)
{
    struct Case {
        DColor c;
        uint32_t packed;
    };
    const Case cases[] = {{{1.5f, -0.2f, 0.5f, 1.0f}, 0xFFFF0080u},
                          {{0, 0, 0, 0}, 0u},
                          {{0.2f, 0.4f, 0.6f, 0.8f}, 0xCC336699u}};
    for (const Case& c : cases)
        EXPECT_EQ(c.c.ToARGB(), c.packed);
}

TEST(GuiBatches, ImageQuadsOutsideTheirClipStayEmpty)
{
    DGuiVertex v[4];
    const PGfxViewport clip = {100, 100, 50, 50, 0, 1};
    EXPECT_FALSE(DGuiComponent::FillRotatedImageQuad(v, nullptr, 0, 0, 20, 20, 0xFFFFFFFF, &clip, false, 0.7f));
    for (const DGuiVertex& x : v)
        EXPECT_EQ(x.colour, 0u);
    // Half inside: cut at the edge with the texture cut in proportion.
    EXPECT_TRUE(DGuiComponent::FillImageQuad(v, nullptr, 80, 100, 120, 140, 0xFFFFFFFF, &clip, false));
    EXPECT_FLOAT_EQ(v[1].x, 100.0f);
    EXPECT_FLOAT_EQ(v[1].u, 0.5f);
    // A quarter turn about the centre.
    EXPECT_TRUE(DGuiComponent::FillRotatedImageQuad(v, nullptr, 0, 0, 20, 10, 1, nullptr, false, 1.5707964f));
    EXPECT_NEAR(v[1].x, 5.0f, 1e-4); // (0, 0) turns to (5, 15)
    EXPECT_NEAR(v[1].y, 15.0f, 1e-4);
}

TEST(GuiBatches, ViewportsIntersectAndStayOnScreen)
{
    PGfxViewport out;
    const PGfxViewport a = {10, 10, 100, 100, 0.2f, 0.8f}, b = {50, 0, 100, 30, 0, 1};
    DGuiComponent::IntersectViewports(out, &a, &b);
    EXPECT_EQ(out.X, 50u);
    EXPECT_EQ(out.Y, 10u);
    EXPECT_EQ(out.Width, 60u);
    EXPECT_EQ(out.Height, 20u);
    EXPECT_FLOAT_EQ(out.MinZ, 0.2f);
    const PGfxViewport far = {500, 500, 10, 10, 0, 1};
    DGuiComponent::IntersectViewports(out, &a, &far);
    EXPECT_EQ(out.Width, 0u);
    DGuiComponent::IntersectViewports(out, nullptr, &b);
    EXPECT_EQ(out.X, 50u);
    Rig rig;
    ASSERT_TRUE(rig.OpenNull(640, 480));
    PGfxViewport off = {700, 10, 20, 20, 0, 1};
    DGuiComponent::ClipViewportToScreen(off, rig.space);
    EXPECT_EQ(off.Width, 1u);
    EXPECT_EQ(off.X, 0u);
    PGfxViewport edge = {600, 470, 100, 100, 0, 1};
    DGuiComponent::ClipViewportToScreen(edge, rig.space);
    EXPECT_EQ(edge.Width, 40u);
    EXPECT_EQ(edge.Height, 10u);
}

TEST(GuiComponentBase, HitTestIncludesTheRightAndBottomEdges)
{
    Built b;
    ASSERT_TRUE(b.Open());
    for (auto [x, y, in] : {std::tuple{10.0f, 10.0f, true}, {110.0f, 60.0f, true}, {110.5f, 60.0f, false},
                            {9.0f, 30.0f, false}, {50.0f, 61.0f, false}})
        EXPECT_EQ(b.c->HitTest(x, y), in) << x << ", " << y;
}

TEST(GuiComponentBase, FinalColourOfDisabledComponentsAndWindows)
{
    Built b;
    ASSERT_TRUE(b.Open());
    DGuiWindow* w = b.screen.window;
    w->SetColor({0.5f, 1.0f, 1.0f, 0.5f});
    b.c->SetFilter({1.0f, 0.5f, 1.0f, 1.0f});
    const DColor base = {0.8f, 0.8f, 0.4f, 1.0f};
    DColor c = b.c->FinalColor(base);
    EXPECT_FLOAT_EQ(c.r, 0.4f);
    EXPECT_FLOAT_EQ(c.g, 0.4f);
    EXPECT_FLOAT_EQ(c.a, 0.5f);
    b.c->Disable();
    c = b.c->FinalColor(base);
    EXPECT_FLOAT_EQ(c.r, 0.2f); // half the RGB, alpha unchanged
    EXPECT_FLOAT_EQ(c.b, 0.2f);
    EXPECT_FLOAT_EQ(c.a, 0.5f);
    b.c->Enable();
    w->Disable();
    EXPECT_FLOAT_EQ(b.c->FinalColor(base).g, 0.2f);
    w->Enable();
    // The additive colours, then the override that replaces everything.
    w->SetAddColor({0.1f, 0, 0, 0});
    b.c->SetAddColor({0, 0, 0.1f, 0});
    c = b.c->FinalColor(base);
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.b, 0.5f);
    b.c->SetOverrideColor({0.3f, 0.3f, 0.3f, 0.3f});
    b.c->UseOverrideColor(true);
    EXPECT_FLOAT_EQ(b.c->FinalColor(base).r, 0.3f);
}

TEST(GuiComponentBase, MessageTransparentComponentsNeverTakeInput)
{
    Built b;
    ASSERT_TRUE(b.Open());
    b.c->def.msgTransparent = true;
    b.rig.manager->OnInput(512, 0, PMakePoint(50, 30));
    b.rig.manager->OnInput(513, 0, PMakePoint(50, 30));
    EXPECT_FALSE(b.c->hovered);
    EXPECT_TRUE(b.c->msgs.empty());
    EXPECT_TRUE(b.screen.Of("c").empty());
}

TEST(GuiComponentBase, BlinkShowsForFourTenthsAndHidesForFourTenths)
{
    Built b;
    ASSERT_TRUE(b.Open());
    b.c->SetBlink(true);
    // 0.01 s a frame: runs of 40 frames shown and 40 hidden, over and over.
    std::vector<int> runs;
    bool last = false;
    for (int i = 0; i < 400; ++i) {
        b.c->Build(0, 0, 0.01f, nullptr);
        const bool drawn = b.c->Render(nullptr);
        if (runs.empty() || drawn != last)
            runs.push_back(0);
        ++runs.back();
        last = drawn;
    }
    ASSERT_GE(runs.size(), 8u);
    for (size_t i = 1; i + 1 < runs.size(); ++i) // the first and last runs are cut
        EXPECT_NEAR(runs[i], 40, 1) << i;
}

TEST(GuiComponentBase, ASlideWaitsForItsParentsIntro)
{
    Built b;
    ASSERT_TRUE(b.Open());
    auto* parent = new Probe(b.rig.manager.get());
    parent->Init("p", Rect(0, 0, 500, 500));
    parent->kind = GuiKindBounder;
    b.screen.window->AddComponent(parent);
    parent->Show();
    DGuiComponentDef d = Rect(0, 10, 20, 20);
    d.slideKind = 2;
    d.slideStart = -100;
    d.slideEnd = 40;
    d.slideDuration = 0.3f;
    auto* child = new Probe(b.rig.manager.get());
    child->Init("child", d);
    b.screen.window->AddComponent(child);
    child->SetParent(parent);
    child->Show();
    parent->intro = true;
    for (int i = 0; i < 10; ++i)
        child->Build(0, 0, 0.1f, nullptr);
    EXPECT_FALSE(child->Render(nullptr)); // the parent's intro hides it
    EXPECT_FLOAT_EQ(child->def.x, -100.0f); // and it has not moved
    parent->intro = false;
    child->Build(0, 0, 0.15f, nullptr);
    EXPECT_NEAR(child->def.x, -30.0f, 0.01f); // half way
    child->Build(0, 0, 0.3f, nullptr);
    EXPECT_FLOAT_EQ(child->def.x, 40.0f);
    EXPECT_FALSE(child->sliding);
}

TEST(GuiComponentBase, IdsComeFromTheManagersSlots)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    DGuiManager& m = *rig.manager;
    const int before = m.idCount;
    const int32_t a = m.NewComponentId(), b = m.NewComponentId();
    EXPECT_NE(a, b);
    m.FreeComponentId(a);
    EXPECT_EQ(m.NewComponentId(), a); // the first free slot again
    m.FreeComponentId(-3);            // ignored
    m.FreeComponentId(10000);
    EXPECT_EQ(m.idCount, before + 2);
    {
        Probe p(&m);
        p.Init("x", Rect(0, 0, 1, 1));
        EXPECT_EQ(m.idCount, before + 3);
    }
    EXPECT_EQ(m.idCount, before + 2); // given back at destruction
}

} // namespace
