// The battle view: the scene's camera turned into camera slot 0 and the projection, and
// the ships' screen boxes that picking, band selection and the interface's markers read.

#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>

namespace {

// Where the camera first stands: behind and above the player's first ship (the scene's
// first ship without one), far enough to see the ships around it.
void PlaceCamera(TScene& scene)
{
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    TShip* lead = nullptr;
    for (TShip* s = scene.firstShip; s; s = s->nextShip)
        if (!lead || (s->RaceIndex() == player && lead->RaceIndex() != player))
            lead = s;
    const PVector3 at = lead ? lead->Centre() : PVector3{0, 0, 0};
    const float d = std::max(3000.0f, lead ? 12.0f * lead->Radius() : 0.0f);
    scene.camera.minDistance = 100.0f;
    scene.camera.maxDistance = std::max(200000.0f, scene.farDistance);
    scene.camera.SetFromPositions(VecAdd(at, {0.0f, 0.35f * d, -d}), at, 0.0f);
}

} // namespace

void TScene::UpdateView(float dt)
{
    if (!cameraPlaced && firstShip) {
        PlaceCamera(*this);
        cameraPlaced = true;
    }
    camera.Update(dt);
    slotEye[0] = camera.Eye();
    camera.GetViewMatrix(&slotView[0]);
    cameraPosition = slotEye[0];
    view = slotView[0];
    if (!space)
        return;
    const float aspect = space->height > 0 ? float(space->width) / float(space->height) : 4.0f / 3.0f;
    PMatrixPerspectiveFovLH(&projection, fieldOfView, aspect, 10.0f, std::max(1000.0f, farDistance));

    // The screen boxes of viewport 0: the ship's bounding sphere as the camera sees it.
    space->SetProjection(projection);
    space->SetView(view);
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        const PVector3 c = ship->Centre();
        const float r = std::max(ship->Radius(), 1.0f);
        PMatrix m;
        PMatrixScaling(&m, r, r, r);
        m._41 = c.x;
        m._42 = c.y;
        m._43 = c.z;
        PVector3 lo, hi;
        const bool seen = ProjectSphere(m, &lo, &hi);
        ship->screenBoxValid[0] = seen ? 1 : 0;
        if (seen) {
            ship->screenBox[0][0] = lo.x;
            ship->screenBox[0][1] = lo.y;
            ship->screenBox[0][2] = hi.x;
            ship->screenBox[0][3] = hi.y;
        }
    }
}

void TScene::FocusCamera(TShip* ship, bool close, float T)
{
    focusShip = ship;
    if (!ship)
        return;
    camera.MoveTargetTo(T, ship->Centre());
    if (close) {
        const PVector3 goal = camera.orbit.goalPosition;
        camera.orbit.MoveTo(T, {goal.x, goal.y, std::max(camera.minDistance, 4.0f * ship->Radius())}, {0, 0, 0},
                            {0, 0, 0});
    }
}

void TScene::CameraTurnTo(const PVector3& point, float T) { camera.MoveTargetTo(T, point); }
