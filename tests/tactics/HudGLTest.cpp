// The battle HUD on OpenGL (SDL's offscreen driver), read back: the screen primitives at
// their pixels, and the hovered ship's bracket standing on the corners of the box its
// bounding sphere projects to. Skips when no OpenGL context can be made.

#include "strategy/UniverseFixture.h"
#include "support/RenderSpace.h"

#include "engine/DFrameImage.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "script/AIScripts.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TArea.h"
#include "tactics/TScene.h"
#include "tactics/TSceneHud.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using rendertest::GLSpace;

namespace {

uint32_t Pixel(const DFrameImage& img, int x, int y) { return img.pixels[size_t(y) * img.width + x] & 0xFFFFFFu; }

// Some pixel within a pixel of (x, y) is lit.
bool LitNear(const DFrameImage& img, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < int(img.width) && py < int(img.height) && Pixel(img, px, py) != 0)
                return true;
        }
    return false;
}

} // namespace

TEST(HudGL, PrimitivesDrawWhereTheyAreAsked)
{
    GLSpace gl;
    if (!gl.Open(256, 192))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    s.BeginFrame();
    s.SetDepth(false, false);
    // A box 30 wide and 10 high with strokes of 20: the horizontal ones meet in the middle,
    // the vertical ones stop at half the height.
    DrawScreenBracket(&s, 20, 20, 50, 30, 20, {0, 1, 0, 1});
    DrawScreenTicks(&s, 100, 20, 140, 60, 5, {1, 0, 0, 1});
    DrawScreenTriangle(&s, 220, 100, 30, {0, 0, 1, 1});
    s.EndFrame();
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));

    EXPECT_TRUE(LitNear(img, 35, 20)) << "top strokes meet mid-way";
    EXPECT_TRUE(LitNear(img, 35, 30)) << "bottom strokes meet mid-way";
    EXPECT_TRUE(LitNear(img, 20, 24));
    EXPECT_EQ(Pixel(img, 35, 25), 0u) << "inside the box stays clear";
    EXPECT_TRUE(LitNear(img, 120, 22)) << "tick down from the top middle";
    EXPECT_EQ(Pixel(img, 120, 40), 0u) << "ticks stop short of the centre";
    EXPECT_TRUE(LitNear(img, 102, 40));
    EXPECT_EQ(Pixel(img, 212, 96), 0x0000FFu) << "inside the triangle";
    EXPECT_EQ(Pixel(img, 218, 85), 0x0000FFu) << "inside, near the upright side";
    EXPECT_EQ(Pixel(img, 195, 75), 0u) << "outside its hypotenuse";
    EXPECT_EQ(HudColour({0.5f, 2.0f, -1.0f, 1.0f}), 0xFF80FF00u);
}

class HudBattleGL : public UniverseFixture {
protected:
    void SetUp() override
    {
        UniverseFixture::SetUp();
        UseDemoData();
        FreeAIScripts();
        ASSERT_TRUE(LoadAIScripts());
        ASSERT_TRUE(universe->Init());
        universe->aiSystem.Inactive = 1;
    }
    void TearDown() override
    {
        scene.reset();
        gl.reset();
        universe.reset();
        FreeAIScripts();
        UniverseFixture::TearDown();
    }
    std::unique_ptr<GLSpace> gl = std::make_unique<GLSpace>();
    std::unique_ptr<TScene> scene;
};

TEST_F(HudBattleGL, TheHoveredShipsBracketStandsOnItsProjectedBox)
{
    if (!gl->Open(640, 480))
        GTEST_SKIP() << "no OpenGL context";
    std::snprintf(gl->space->meshPath, sizeof gl->space->meshPath, "%s", "meshes\\");
    UEntity* ashmere = universe->FindAnyByName("Ashmere");
    ASSERT_NE(ashmere, nullptr);
    scene = std::make_unique<TScene>();
    scene->space = gl->space.get();
    ASSERT_TRUE(scene->Init(nullptr, ashmere, false));
    TShip* ship = nullptr;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (std::strcmp(s->entity->Name(), "Dawnward") == 0)
            ship = s;
    ASSERT_NE(ship, nullptr);
    // Look at the ship from a few radii away so that its box is large on screen.
    const PVector3 c = ship->Centre();
    scene->camera.SetFromPositions(VecAdd(c, {0.0f, 0.0f, -6.0f * ship->Radius()}), c, 0.0f);
    scene->cameraPlaced = true;
    scene->focusShip = nullptr;
    scene->hoverShip = ship;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        s->Select(false);
    scene->UpdateView(0.0f);
    ASSERT_TRUE(ship->screenBoxValid[0]);
    const float l = ship->screenBox[0][0], t = ship->screenBox[0][1];
    const float r = ship->screenBox[0][2], b = ship->screenBox[0][3];
    ASSERT_GT(r - l, 40.0f);
    ASSERT_GT(b - t, 40.0f);
    ASSERT_GT(l, 0.0f);
    ASSERT_LT(r, 640.0f);

    DSpace& s = *gl->space;
    s.BeginFrame();
    scene->RenderHud();
    s.EndFrame();
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));

    // The four corners carry the bracket; the box's middle and the sides' centres do not.
    const int L = int(l + 0.5f), T = int(t + 0.5f), R = int(r - 0.5f), B = int(b - 0.5f);
    EXPECT_TRUE(LitNear(img, L + 2, T)) << L << "," << T;
    EXPECT_TRUE(LitNear(img, L, T + 2));
    EXPECT_TRUE(LitNear(img, R - 2, T));
    EXPECT_TRUE(LitNear(img, R, B - 2));
    EXPECT_TRUE(LitNear(img, L + 2, B));
    EXPECT_FALSE(LitNear(img, (L + R) / 2, T)) << "the top side's middle is open";
    EXPECT_FALSE(LitNear(img, (L + R) / 2, (T + B) / 2));
}

TEST(ScriptArea, ReportsItsPlaceAndForgetsAnObjectThatGoes)
{
    struct Marker : ScriptObject {
        PVector3 GetPosition() override { return {1.0f, 2.0f, 3.0f}; }
    };
    TArea area;
    EXPECT_STREQ(area.GetName(), "Area");
    EXPECT_EQ(area.GetPosition().x, 0.0f);
    auto marker = std::make_unique<Marker>();
    area.SetAround(marker.get(), 50.0f);
    EXPECT_EQ(area.GetPosition().y, 2.0f);
    EXPECT_TRUE(area.Contains({1.0f, 2.0f, 40.0f}));
    EXPECT_FALSE(area.Contains({1.0f, 2.0f, 60.0f}));
    area.Forget(marker.get());
    EXPECT_EQ(area.GetPosition().y, 0.0f) << "a lost reference reports the origin";
    EXPECT_FALSE(area.set);
    area.SetAt({5.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_EQ(area.GetPosition().x, 5.0f);
    area.Clear();
    EXPECT_EQ(area.GetPosition().x, 0.0f);
}
