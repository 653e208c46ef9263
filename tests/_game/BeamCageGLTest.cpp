// The Omsuri wisp of the Sill battle on the real game, headless on OpenGL, read back from the
// picture: its cage of beams stands around it and glows with the ship's energy, and its
// graviton drive trails a funnel behind it. Each part is found by drawing the same still
// frame with and without it.

#include "_game/GVSpace.h"
#include "engine/DEfxFlare.h"
#include "engine/DBeamCageNode.h"
#include "engine/DEffectNode.h"
#include "engine/DGridSphereNode.h"
#include "engine/DMath.h"
#include "strategy/UShip.h"
#include "support/BattleView.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace cagelooks {

using gamerun::Brightness;
using gamerun::PixelAt;

// The pixels of a rectangle whose brightness differs by more than 24 between two pictures of
// the same frame: how many, their centre, and how many lie on each side of a point.
struct Changed {
    int count = 0;
    double x = 0.0, y = 0.0;
    int left = 0, right = 0, above = 0, below = 0;
};

Changed Compare(const DFrameImage& a, const DFrameImage& b, int cx, int cy, int half)
{
    Changed d;
    for (int y = std::max(0, cy - half); y < std::min(a.height, cy + half); ++y)
        for (int x = std::max(0, cx - half); x < std::min(a.width, cx + half); ++x) {
            if (std::abs(Brightness(PixelAt(a, x, y)) - Brightness(PixelAt(b, x, y))) <= 24)
                continue;
            ++d.count;
            d.x += x;
            d.y += y;
            d.left += x < cx;
            d.right += x > cx;
            d.above += y < cy;
            d.below += y > cy;
        }
    if (d.count) {
        d.x /= d.count;
        d.y /= d.count;
    }
    return d;
}


class WispLooks : public battleview::BattleView {
protected:
    void SetUp() override
    {
        StartAt("Sill");
        wisp = battleview::ShipNamed(scene, "Wisp");
        ASSERT_NE(wisp, nullptr) << "the Omsuri wisp drifts past the relay";
        cage = dynamic_cast<DBeamCageNode*>(wisp->beamCage);
        ASSERT_NE(cage, nullptr) << "a class with a Ufo size carries a beam cage";
    }
    // Where a point of the battle lands on the screen, through the camera of the last frame.
    PVector3 OnScreen(const PVector3& p) const
    {
        const PMatrix m = MatrixMultiply(scene->view, scene->projection);
        const float x = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
        const float y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
        const float w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
        if (w <= 0.0f)
            return {-1.0f, -1.0f, -1.0f};
        return {(x / w + 1.0f) * 0.5f * 1024.0f, (1.0f - y / w) * 0.5f * 768.0f, w};
    }
    // The cage draws nothing itself: its beams are effects of the scene. Held still, they
    // all go dark; let go, the cage shows them again.
    void ShowCage(bool on)
    {
        cage->active = on;
        if (!on)
            for (DCageBeam& b : cage->beams)
                if (b.effect)
                    b.effect->SetActive(false);
    }
    // The wisp sent on past the relay, as its mission sends it, for a few seconds.
    void UnderWay()
    {
        wisp->MoveTo(VecAdd(wisp->Centre(), {-7000.0f, 0.0f, 8000.0f}));
        scene->paused = false;
        ASSERT_TRUE(game.Run(3.0f));
    }

    TShip* wisp = nullptr;
    DBeamCageNode* cage = nullptr;
};

TEST_F(WispLooks, TheBeamCageStandsAroundTheWispAndGlowsWithItsEnergy)
{
    UnderWay();
    const PVector3 c = wisp->Centre();
    Look(VecAdd(c, {0.0f, 2.0f * wisp->Radius(), -8.0f * wisp->Radius()}), c);
    EXPECT_LT(VecLength(VecSub(cage->worldPosition, wisp->worldPosition)), 1e-2f) << "the cage sits on the wisp";
    const PVector3 centre = OnScreen(c);
    ASSERT_GT(centre.z, 0.0f);
    const int x = int(centre.x), y = int(centre.y);
    const DFrameImage all = Still();
    ShowCage(false);
    const DFrameImage without = Still();
    ShowCage(true);
    const Changed d = Compare(all, without, x, y, 300);
    EXPECT_GT(d.count, 100) << "the beams leave their pixels";
    // All round the wisp, not beside it.
    for (int side : {d.left, d.right, d.above, d.below})
        EXPECT_GT(side, d.count / 8);

    // A wisp out of energy keeps its cage dark.
    wisp->energy.level = 0.0f;
    const DFrameImage drained = Still();
    EXPECT_EQ(cage->visibility, 0.0f);
    EXPECT_LT(Compare(drained, without, x, y, 300).count, d.count / 10) << "nothing left of the beams";
}

TEST_F(WispLooks, TheGravitonDriveTrailsItsFunnelBehindTheWisp)
{
    UnderWay();
    DGridSphereNode* funnel = wisp->driveFunnel;
    ASSERT_NE(funnel, nullptr) << "its graviton drive keeps a funnel";
    EXPECT_GT(funnel->level, 0.0f) << "under way";
    const PVector3 c = wisp->Centre();
    const PVector3 velocity = wisp->positionMover.GetVelocity();
    ASSERT_GT(VecLength(velocity), 1.0f);
    // From the side and far enough for the whole funnel, so that the wisp crosses the screen.
    const PVector3 side = VecUnit(VecCross({0.0f, 1.0f, 0.0f}, velocity));
    Look(VecAdd(c, VecAdd(VecScale(side, 20.0f * wisp->Radius()), {0.0f, 2.0f * wisp->Radius(), 0.0f})), c);
    ASSERT_NE(funnel->flare, nullptr);
    const PVector3 tail = funnel->flare->position;
    EXPECT_LT(VecDot(VecSub(tail, c), velocity), 0.0f) << "the funnel's tail lies behind the wisp";
    const PVector3 centre = OnScreen(c), tailOnScreen = OnScreen(tail);
    ASSERT_GT(centre.z, 0.0f);
    ASSERT_GT(tailOnScreen.z, 0.0f);
    const int x = int(centre.x), y = int(centre.y);
    // The cage's beams pulse from one frame to the next and shine right across the screen:
    // held dark, they leave the funnel alone in the difference of two frames.
    ShowCage(false);
    const DFrameImage all = Still();
    ASSERT_LT(Compare(all, Still(), x, y, 1024).count, 100) << "two frames of the battle held still look the same";
    battleview::SetTreeActive(funnel, false);
    const DFrameImage without = Still();
    battleview::SetTreeActive(funnel, true);
    const Changed d = Compare(all, without, x, y, 1024);
    EXPECT_GT(d.count, 100) << "the funnel leaves its pixels";
    // Most of them toward its tail: the tube is brightest where it narrows to the flare, and
    // their centre lies more than half way from the wisp to the tail.
    const double tx = tailOnScreen.x - centre.x, ty = tailOnScreen.y - centre.y;
    const double along = (d.x - centre.x) * tx + (d.y - centre.y) * ty;
    EXPECT_GT(along, 0.5 * (tx * tx + ty * ty)) << "drawn behind the wisp";
}

} // namespace cagelooks
