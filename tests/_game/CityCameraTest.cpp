// The city camera against the buildings, on the real game headless (Crownhaven from the command
// line): a camera that ends a frame inside a shown building is pushed back out to 1.2 of the
// building's half size from its middle (in its box space), keeping its view's direction; a
// hidden building stops nothing.

#include "_game/GVSpace.h"
#include "engine/DMath.h"
#include "engine/DModelNode.h"
#include "engine/DNode.h"
#include "support/GameRun.h"
#include "tactics/CCity.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gamerun;

namespace {

CCity* ShownCity() { return g_mainView ? g_mainView->cityScene : nullptr; }

// The camera's eye in a building's unit box space (its box mapped onto [-1, 1]), as a distance
// from the box's middle.
float UnitBoxDistance(const DModelNode* b, const PVector3& eye)
{
    PMatrix inverse;
    if (!PMatrixInverse(&inverse, nullptr, &b->world))
        return -1.0f;
    PVector3 p;
    TransformPoint(&p, eye, inverse);
    const PVector3 centre = VecScale(VecAdd(b->boxMin, b->boxMax), 0.5f);
    const PVector3 half = VecScale(VecSub(b->boxMax, b->boxMin), 0.5f);
    const PVector3 local = {(p.x - centre.x) / half.x, (p.y - centre.y) / half.y, (p.z - centre.z) / half.z};
    return VecLength(local);
}

// Moves the camera (eye and look-at point together) so that its eye stands at the point.
void PutCityEyeAt(CCity* city, const PVector3& at)
{
    const PVector3 shift = VecSub(at, city->camera.Eye());
    city->camera.target.Reset(VecAdd(city->camera.target.position, shift), {0, 0, 0}, {0, 0, 0});
    city->camera.target.goalPosition = city->camera.target.position;
    city->camera.Update(0.0f);
}

TEST(CityCamera, ACameraInsideABuildingIsPushedBackOut)
{
    Watchdog watchdog(120);
    GameRun game;
    ASSERT_TRUE(game.Start("Crownhaven")) << game.Failure();
    game.Frame();
    CCity* city = ShownCity();
    ASSERT_NE(city, nullptr);
    game.Run(0.5f);
    // A shown building whose middle stands at a height the camera may take and which, pushed
    // out sideways, leaves the camera within its circle.
    DModelNode* building = nullptr;
    PVector3 inside = {};
    for (int i = 1; i <= CCity::kBuildings && !building; ++i) {
        DModelNode* b = city->buildings[i];
        if (!b || !b->active)
            continue;
        const PVector3 centre = VecScale(VecAdd(b->boxMin, b->boxMax), 0.5f);
        const PVector3 half = VecScale(VecSub(b->boxMax, b->boxMin), 0.5f);
        PVector3 m, side;
        TransformPoint(&m, centre, b->world);
        TransformPoint(&side, VecAdd(centre, {1.2f * half.x, 0.0f, 0.0f}), b->world);
        if (m.y > CCity::kCameraLow + 5.0f && m.y < CCity::kCameraHigh - 5.0f &&
            std::hypot(side.x, side.z) < CCity::kCameraRadius - 5.0f && half.x > 1.0f && half.y > 1.0f && half.z > 1.0f) {
            building = b;
            // A third of the way from the middle toward that side, inside.
            TransformPoint(&inside, VecAdd(centre, {0.3f * half.x, 0.0f, 0.0f}), b->world);
        }
    }
    ASSERT_NE(building, nullptr) << "no building of the city stands within the camera's limits";

    // Inside: pushed out along the line from the middle to 1.2 in the building's box space.
    ASSERT_LT(UnitBoxDistance(building, inside), 1.0f);
    PutCityEyeAt(city, inside);
    const PVector3 look = VecSub(city->camera.target.position, city->camera.Eye());
    game.Frame();
    const PVector3 eye = city->camera.Eye();
    EXPECT_NEAR(UnitBoxDistance(building, eye), CCity::kBuildingClearance, 0.01f);
    EXPECT_LT(VecLength(VecSub(VecSub(city->camera.target.position, eye), look)), 0.01f) << "the view keeps its direction";
    EXPECT_LT(VecLength(VecSub(eye, city->cameraPosition)), 0.01f);

    // A building the city has not built stops nothing.
    building->active = false;
    PutCityEyeAt(city, inside);
    game.Frame();
    EXPECT_LT(UnitBoxDistance(building, city->camera.Eye()), 1.0f);
    building->active = true;
}

} // namespace
