// The demo's explosions on OpenGL (SDL's offscreen driver), the frames read back: a ship that
// blows up close to the camera shows a bright blast with the view still around it (its flash,
// flare and fireballs never wash the whole screen), a blast far off still shows, and the glow
// of an explosion's flare fades out before the edge of its quad, so that no square band
// shows around it. Skips when no OpenGL context can be made.

#include "support/GLEffectScene.h"

#include "engine/DEffectDef.h"
#include "engine/DEffectNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using efxtest::Brightness;
using efxtest::GLEffectScene;

namespace {

constexpr int kW = 512, kH = 384;

// One frame of dt with everything a view draws of a scene: the scene, its effect layer and
// the screen flashes.
DFrameImage FullFrame(GLEffectScene& g, float dt)
{
    DSpace& s = g.S();
    g.scene.Update(dt);
    g.scene.AdvanceEffectTime(dt);
    s.BeginFrame();
    g.scene.Render();
    g.scene.RenderEffects();
    g.scene.DrawOverlays();
    s.EndFrame();
    DFrameImage img;
    EXPECT_TRUE(s.ReadBackBuffer(img));
    return img;
}

// The share of the screen brighter than a dim glow (red + green + blue above 150 of 765).
double Washed(const DFrameImage& img)
{
    size_t n = 0;
    for (uint32_t p : img.pixels)
        n += Brightness(p) > 150;
    return img.pixels.empty() ? 1.0 : double(n) / double(img.pixels.size());
}

} // namespace

TEST(ExplosionLook, ABlastNearTheCameraNeverWashesTheWholeScreen)
{
    // The ship explosion of the demo data at the scales the ship classes give it, from
    // close by: a carrier's next to the camera, a cruiser's a little further, a bomber's
    // right in front of the chase view; and a carrier's far off.
    struct Case {
        float scale, distance, mostWashed;
    };
    const Case cases[] = {{2.0f, 150.0f, 0.5f}, {1.0f, 60.0f, 0.5f}, {0.5f, 20.0f, 0.5f}, {2.0f, 3000.0f, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + " at " + std::to_string(c.distance));
        GLEffectScene g{kW, kH};
        if (!g.ok)
            GTEST_SKIP() << "no OpenGL context";
        const float at[3] = {0.0f, 0.0f, c.distance};
        ASSERT_NE(g.scene.SpawnEffectByNumber(117, c.scale, at), nullptr);
        double worst = 0.0;
        uint32_t heart = 0;
        for (float t = 0.0f; t < 2.0f; t += 0.05f) {
            const DFrameImage img = FullFrame(g, 0.05f);
            worst = std::max(worst, Washed(img));
            heart = std::max(heart, efxtest::PeakAround(img, kW / 2.0f, kH / 2.0f, 6));
        }
        EXPECT_LT(worst, c.mostWashed) << "the screen washed over";
        EXPECT_GT(heart, 600u) << "the blast itself shows bright";
    }
}

TEST(ExplosionLook, TheFlareGlowFadesOutBeforeTheEdgeOfItsQuad)
{
    GLEffectScene g{kW, kH};
    if (!g.ok)
        GTEST_SKIP() << "no OpenGL context";
    // The explosion's flare alone, held at full strength, large on the screen.
    DEffectDef d = DEffectDef::Zeroed();
    d.number = 250;
    d.flare = g.effects.definitions[117].flare;
    d.flare.envelope = {0.0f, 0.0f, 0.0f, -1.0f};
    const float at[3] = {0.0f, 0.0f, 150.0f};
    ASSERT_NE(g.scene.SpawnEffect(&d, 2.0f, at), nullptr);
    const DFrameImage img = FullFrame(g, 0.05f);
    ASSERT_GT(efxtest::PeakAround(img, kW / 2.0f, kH / 2.0f, 3), 600u);

    // Outward from the centre along rays between the star's spikes and the streak: in the dim
    // outskirts of the light (the bright heart may fall steeply) it falls off smoothly to
    // black. A glow quad whose texture is still lit at its edge shows a step there: a band
    // around the blast.
    for (float degrees : {25.0f, 65.0f, 115.0f, 205.0f, 335.0f}) {
        SCOPED_TRACE("ray at " + std::to_string(degrees) + " degrees");
        const float a = degrees * 3.14159265f / 180.0f;
        int steepest = 0, last = -1, where = 0;
        for (int r = 12; r < kH / 2 - 2; ++r) {
            const int x = kW / 2 + int(std::lround(r * std::cos(a)));
            const int y = kH / 2 - int(std::lround(r * std::sin(a)));
            const int b = int(Brightness(img.pixels[size_t(y) * kW + size_t(x)]));
            if (last >= 0 && last < 100 && last - b > steepest) {
                steepest = last - b;
                where = r;
            }
            last = b;
        }
        EXPECT_LT(steepest, 15) << "a step of " << steepest << " at " << where << " pixels out";
        EXPECT_LT(last, 20) << "the glow has not faded out at the screen's edge";
    }
}
