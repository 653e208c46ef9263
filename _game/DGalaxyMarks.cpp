/*
 * Places one star system's marker in the galaxy scene and draws the lines to its neighbours. Init
 * joins the galaxy's list and asks the system for its map values. Cull projects the fixed
 * position, and DrawLinks reads the projected points of both ends of a link, so the markers have
 * to be culled before links are drawn.
 */
#include "_game/DGalaxyMarks.h"

#include "_game/AGalaxy.h"
#include "engine/DNodeFactory.h"
#include "engine/DShapes.h"
#include "engine/DSpace.h"
#include "strategy/UStarmapQuery.h"
#include "strategy/USystem.h"

DGalaxyMarks::~DGalaxyMarks()
{
    // galaxy is set only in Init, so a marker that was never initialised has no list to leave.
    if (galaxy)
        galaxy->RemoveMark(this);
    delete shapes;
}

bool DGalaxyMarks::Init(AGalaxy* owner, USystem* s)
{
    Attach(owner, nullptr, NodeGalaxyMarks);
    galaxy = owner;
    owner->AddMark(this);
    shapes = new DShapes();
    if (!shapes->Init(space))
        return false;
    // Links read as thin lines of light on any screen size.
    shapes->lineWidth = 1.5f;
    shapes->edgeWidth = 1.5f;
    system = s;
    StarmapQuery rollQuery(21);
    s->HandleQuery(&rollQuery);
    roll = rollQuery.values[0];
    UpdatePosition();
    return true;
}

void DGalaxyMarks::UpdatePosition()
{
    if (!system)
        return;
    StarmapQuery position(22);
    system->HandleQuery(&position);
    // The marker never updates its matrices: its position is set here, once.
    worldPosition = {position.values[0], position.values[1], position.values[2] + kDepthOffset};
    local = world = MatrixTranslation(worldPosition.x, worldPosition.y, worldPosition.z);
}

// The marker keeps its world position from its map position.
void DGalaxyMarks::Update(float dt) { DNode::Update(dt); }

void DGalaxyMarks::Cull()
{
    if (!scene || !space)
        return;
    const PMatrix vp = MatrixMultiply(scene->view, scene->projection);
    visible = space->Project(worldPosition, &screen, &vp) == 7;
}

void DGalaxyMarks::Render() {}

void DGalaxyMarks::DrawLinks()
{
    if (!visible || !system || !shapes || !galaxy)
        return;
    shapes->Clear();
    // Projected points are divided by the interface scale: with uiScale 2, x = 800 becomes 400. A
    // scale of zero or below counts as 1, which avoids the division.
    const float k = space->uiScale > 0.0f ? 1.0f / space->uiScale : 1.0f;
    for (const auto& link : system->links) {
        if (!link || !link->to || !link->IsOpen())
            continue;
        DGalaxyMarks* other = galaxy->FindMark(link->to);
        if (!other || !other->visible)
            continue;
        shapes->MoveTo(screen.x * k, screen.y * k);
        shapes->LineTo(other->screen.x * k, other->screen.y * k);
    }
    if (shapes->Build(0.0f, 0.0f, 1.0f, AGalaxy::kLinkTint))
        shapes->Render();
}
