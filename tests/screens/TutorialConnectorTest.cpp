// The tutorial box's connector: which edge middles of the box and of the target a line may
// join, with its 45-degree leg at either end, and the candidates in the order they are tried.

#include "screens/GITutorial.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
using Rect = GITutorial::Rect;
using Connector = GITutorial::Connector;
} // namespace

TEST(TutorialConnector, TheAnchorsAreTheEdgeMiddlesFacingOut)
{
    GITutorial::Anchor a[4];
    GITutorial::Anchors(Rect{100, 200, 40, 20}, a);
    const float expected[4][4] = {{140, 210, 1, 0}, {100, 210, -1, 0}, {120, 220, 0, 1}, {120, 200, 0, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i].x, expected[i][0]) << i;
        EXPECT_EQ(a[i].y, expected[i][1]) << i;
        EXPECT_EQ(a[i].nx, expected[i][2]) << i;
        EXPECT_EQ(a[i].ny, expected[i][3]) << i;
    }
}

TEST(TutorialConnector, CandidatesForTargetsAroundTheBox)
{
    const Rect box{400, 300, 200, 100};
    struct Case {
        const char* what;
        Rect target;
        size_t count;
        Connector first;
    } const cases[] = {
        // Level with the box's right middle: that pair has no leg (a zero leg leaves no
        // anchor forward), and no other edge faces the point.
        {"level to the right", {800, 350, 0, 0}, 0, {}},
        // Down and to the right: the right middle leaves with its diagonal, then runs level.
        {"down right", {800, 500, 0, 0}, 4, {600, 350, 750, 500, 800, 500}},
        {"up left", {100, 100, 0, 0}, 4, {400, 350, 150, 100, 100, 100}},
        // Inside the frame nothing faces it.
        {"inside", {450, 320, 0, 0}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Connector> found = GITutorial::Connectors(box, c.target);
        ASSERT_EQ(found.size(), c.count);
        if (!c.count)
            continue;
        const Connector& f = found[0];
        EXPECT_EQ(f.ax, c.first.ax);
        EXPECT_EQ(f.ay, c.first.ay);
        EXPECT_EQ(f.ex, c.first.ex);
        EXPECT_EQ(f.ey, c.first.ey);
        EXPECT_EQ(f.bx, c.first.bx);
        EXPECT_EQ(f.by, c.first.by);
        for (const Connector& k : found) {
            // Every candidate's first leg and last leg: one of them is a 45-degree diagonal.
            const float l1x = k.ex - k.ax, l1y = k.ey - k.ay, l2x = k.bx - k.ex, l2y = k.by - k.ey;
            const bool diagonal1 = std::fabs(std::fabs(l1x) - std::fabs(l1y)) < 1e-3f;
            const bool diagonal2 = std::fabs(std::fabs(l2x) - std::fabs(l2y)) < 1e-3f;
            EXPECT_TRUE(diagonal1 || diagonal2);
        }
    }
}

TEST(TutorialConnector, PanelsBesideTheBoxJoinEdgeToEdge)
{
    // A panel to the right and lower: right middle to left middle, leg first, then leg last.
    const std::vector<Connector> found = GITutorial::Connectors(Rect{100, 100, 100, 50}, Rect{400, 300, 80, 40});
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0].ax, 200.0f);
    EXPECT_EQ(found[0].ay, 125.0f);
    EXPECT_EQ(found[0].bx, 400.0f);
    EXPECT_EQ(found[0].by, 320.0f);
    // |dx| 200 > |dy| 195: the leg at the box is (195, 195), then level to the panel.
    EXPECT_EQ(found[0].ex, 395.0f);
    EXPECT_EQ(found[0].ey, 320.0f);
    // The second candidate puts the leg at the panel's end.
    EXPECT_EQ(found[1].ex, 205.0f);
    EXPECT_EQ(found[1].ey, 125.0f);
}
