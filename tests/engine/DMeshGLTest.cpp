// A mesh of the demo data drawn on OpenGL (SDL's offscreen driver) under a camera, the frame
// read back: the ship shows where its box projects (nose up, as the camera says) and moves
// with its world matrix. Skips when no OpenGL context can be made.

#include "support/RenderSpace.h"

#include "engine/DFrameImage.h"
#include "engine/DMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

using rendertest::GLSpace;
using rendertest::LooseFiles;

namespace {

constexpr int kSize = 160;

struct Lit {
    int count = 0;
    int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1; // bounding box of the lit pixels
    double cx = 0, cy = 0;                         // their centroid
};

Lit LitPixels(const DFrameImage& img)
{
    Lit l;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.pixels[size_t(y) * img.width + x] & 0xFFFFFF) {
                ++l.count;
                l.x0 = std::min(l.x0, x), l.x1 = std::max(l.x1, x);
                l.y0 = std::min(l.y0, y), l.y1 = std::max(l.y1, y);
                l.cx += x, l.cy += y;
            }
    if (l.count) {
        l.cx /= l.count;
        l.cy /= l.count;
    }
    return l;
}

// Draws every frame's group of the mesh with the world matrix placing the mesh.
void DrawMesh(DSpace& s, DMesh* m, const PMatrix& place)
{
    s.BeginFrame();
    s.SetDepth(true, true);
    for (DMeshFrame* f = m->frames.first; f; f = f->next) {
        if (!f->group)
            continue;
        PMatrix world;
        PMatrixMultiply(&world, &f->absoluteRestMatrix, &place);
        s.SetWorld(world);
        f->group->Render(0.0f, 1.0f, true);
    }
    s.SetDepth(false, false);
    s.EndFrame();
}

// The screen rectangle the mesh box's corners project to.
void ProjectedBox(DSpace& s, DMesh* m, float& x0, float& y0, float& x1, float& y1)
{
    x0 = y0 = FLT_MAX;
    x1 = y1 = -FLT_MAX;
    for (int c = 0; c < 8; ++c) {
        const PVector3 p = {c & 1 ? m->boxMax.x : m->boxMin.x, c & 2 ? m->boxMax.y : m->boxMin.y,
                            c & 4 ? m->boxMax.z : m->boxMin.z};
        PVector3 screen;
        s.Project(p, &screen);
        x0 = std::min(x0, screen.x), x1 = std::max(x1, screen.x);
        y0 = std::min(y0, screen.y), y1 = std::max(y1, screen.y);
    }
}

} // namespace

TEST(MeshGL, ShipShowsWhereItsBoxProjects)
{
    LooseFiles files;
    GLSpace gl;
    if (!gl.Open(kSize, kSize))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    std::snprintf(s.meshPath, sizeof s.meshPath, "%s", "meshes\\");
    DMesh* m = s.GetMesh("ships\\corvette");
    ASSERT_NE(m, nullptr);

    // Looking straight down on the ship, the screen's up along its nose (+z).
    const PVector3 eye = {0, 150, 0}, at = {0, 0, 0}, up = {0, 0, 1};
    PMatrix view, proj, identity;
    PMatrixLookAtLH(&view, &eye, &at, &up);
    PMatrixPerspectiveFovLH(&proj, 1.0f, 1.0f, 1.0f, 1000.0f);
    PMatrixIdentity(&identity);
    s.SetView(view);
    s.SetProjection(proj);
    s.SetWorld(identity);
    float bx0, by0, bx1, by1;
    ProjectedBox(s, m, bx0, by0, bx1, by1);
    ASSERT_GT(bx0, 0.0f);
    ASSERT_LT(bx1, float(kSize));

    s.stats.Clear();
    DrawMesh(s, m, identity);
    uint32_t triangles = 0;
    for (DMeshPart* p = m->groups.first->MostDetailed()->parts.first; p; p = p->next)
        triangles += p->primitiveCount;
    EXPECT_EQ(s.stats[DRenderStats::Triangles], triangles) << "every face of the corvette";
    EXPECT_EQ(s.device->GetStats().rejectedDraws, 0u);
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));
    const Lit lit = LitPixels(img);
    ASSERT_GT(lit.count, 200);
    // Inside the projected box, and filling most of it along both axes.
    EXPECT_GE(lit.x0, int(std::floor(bx0)) - 1);
    EXPECT_LE(lit.x1, int(std::ceil(bx1)) + 1);
    EXPECT_GE(lit.y0, int(std::floor(by0)) - 1);
    EXPECT_LE(lit.y1, int(std::ceil(by1)) + 1);
    EXPECT_GT(lit.x1 - lit.x0, int(0.8f * (bx1 - bx0)));
    EXPECT_GT(lit.y1 - lit.y0, int(0.8f * (by1 - by0)));
    // The hull covers the middle of the screen, the corners stay empty.
    EXPECT_NE(img.pixels[size_t(kSize / 2) * kSize + kSize / 2] & 0xFFFFFF, 0u);
    EXPECT_EQ(img.pixels[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(img.pixels[size_t(kSize) * kSize - 1] & 0xFFFFFF, 0u);
    // The box is longer ahead of the origin than behind it: a ship turned round would stick
    // out of it at the bottom, so the containment above also holds the nose up.
    EXPECT_GT(m->boxMax.z, -m->boxMin.z + 2.0f);

    // Moved left by 20 units: the picture moves left by what that projects to.
    PMatrix left;
    PMatrixTranslation(&left, -20, 0, 0);
    DrawMesh(s, m, left);
    DFrameImage moved;
    ASSERT_TRUE(s.ReadBackBuffer(moved));
    const Lit lm = LitPixels(moved);
    PVector3 o, shifted;
    s.SetWorld(identity);
    s.Project({0, m->boxMax.y, 0}, &o);
    s.Project({-20, m->boxMax.y, 0}, &shifted);
    EXPECT_LT(shifted.x, o.x);
    EXPECT_NEAR(lm.cx - lit.cx, shifted.x - o.x, 3.0);
    EXPECT_NEAR(lm.cy, lit.cy, 1.0);
    m->Release();
}
