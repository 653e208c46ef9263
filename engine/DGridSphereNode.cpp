/*
 * Shapes a tube of rings from its owner's motion, rewriting the vertices as the ship moves, and
 * places a flare on its axis. Update sets the level, world matrix, flare and vertices;
 * flare->visible carries its verdict to Render, which draws nothing while it is false. InitRing
 * supplies new rings as old ones scroll off, and BuildMesh makes the buffers for both Init and
 * Load. Ship and funnel point at each other, so Init, Load and the destructor handle both ends of
 * that link.
 */
#include "engine/DGridSphereNode.h"

#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DConstants.h"
#include "engine/DMath.h"
#include "engine/DNodeDraw.h"
#include "engine/DShipNode.h"
#include "engine/DSpace.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int32_t kTriangles = 2 * DGridSphereNode::Columns * (DGridSphereNode::Rings - 1);
constexpr int32_t kVertices = DGridSphereNode::Columns * DGridSphereNode::Rings;
} // namespace

DGridSphereNode::~DGridSphereNode()
{
    ReleaseBuffer(vertexBuffer);
    ReleaseBuffer(indexBuffer);
    if (flare)
        flare->Release();
    flare = nullptr;
    if (owner && owner->driveFunnel == this)
        owner->driveFunnel = nullptr;
    owner = nullptr;
}

bool DGridSphereNode::Init(DShipNode* ship)
{
    if (!ship || !Attach(ship->scene, nullptr, TypeCode))
        return false;
    opacity = 0.5f;
    // The old funnel must go before the field is overwritten, since the ship's pointer is how it
    // is found here.
    if (ship->driveFunnel && ship->driveFunnel != this)
        delete ship->driveFunnel;
    owner = ship;
    ship->driveFunnel = this;
    DEfxRenderer* layer = scene ? scene->effectLayer : nullptr;
    if (!layer || !(flare = layer->NewFlare()))
        return false;
    flare->SetPreset(3, true);
    spin = float(PLookRand()) * 2 * kPi / 32768.0f - kPi;
    return BuildMesh();
}

bool DGridSphereNode::BuildMesh()
{
    ReleaseBuffer(vertexBuffer);
    ReleaseBuffer(indexBuffer);
    vertexCount = kVertices;
    triangleCount = kTriangles;
    vertexBuffer = MakeDynamicVertices(space, DColourVertex::Fvf, DColourVertex::Stride, uint32_t(kVertices));
    std::vector<uint16_t> indices;
    indices.reserve(size_t(3 * kTriangles));
    for (int32_t i = 0; i < Rings - 1; ++i)
        for (int32_t c = 0; c < Columns; ++c) {
            // Wraps the last column to the first to close the tube: for i = 0, c = 19 the quad
            // uses vertices 19, 39, 0 and 20.
            const int32_t c1 = (c + 1) % Columns;
            for (int32_t v : {i * Columns + c, (i + 1) * Columns + c, i * Columns + c1, i * Columns + c1,
                              (i + 1) * Columns + c, (i + 1) * Columns + c1})
                indices.push_back(uint16_t(v));
        }
    indexBuffer = MakeIndices(space, indices.data(), uint32_t(indices.size()));
    for (int32_t r = 0; r < Rings; ++r)
        InitRing(r);
    return vertexBuffer && indexBuffer;
}

void DGridSphereNode::InitRing(int32_t ring)
{
    for (int32_t c = 0; c < Columns; ++c) {
        // Offset by the spin at the time of the call, so rings made at different spins are twisted
        // against each other.
        const float angle = -spin + float(c) * 2 * kPi / float(Columns);
        directions[ring][c][0] = std::cos(angle);
        directions[ring][c][1] = std::sin(angle);
        const float r = LookFraction();
        colours[ring][c] = {0.5f * r, 0.7f * r, 1.0f - 0.1f * r, 1.0f};
    }
}

void DGridSphereNode::Update(float dt)
{
    if (flare)
        flare->visible = false;
    DShipNode* o = owner;
    if (!o || !o->active || o->referenceSpeed <= 0.0f)
        return;
    const PVector3 v = VecAdd(VecScale(o->velocity, 0.1f), o->acceleration);
    // With a velocity of length 100, no acceleration and referenceSpeed 50, e is 0.2.
    const float e = VecLength(v) / o->referenceSpeed;
    if (!(e >= 0.001f))
        return; // at rest: the level keeps its value
    level = std::min(e, 1.0f);
    const float length = (2.0f * level + 1.0f) * o->shieldRadius;

    // The funnel's axis in the owner's unit-box space.
    PVector3 origin, tip;
    const PMatrix& inverse = o->GetInverseBoxWorld();
    TransformPoint(&origin, ZeroVector, inverse);
    TransformPoint(&tip, v, inverse);
    const PVector3 d = VecUnit(VecSub(tip, origin));
    // Rounding can push d.y just past 1, where asin would give NaN.
    const PVector3 angles = {std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), spin};
    PMatrix rotation;
    MatrixFromAngles(&rotation, &ZeroVector, &angles);
    world = MatrixMultiply(rotation, o->GetBoxWorld());
    worldPosition = {world._41, world._42, world._43};
    worldChanged = true;

    if (flare) {
        flare->visible = true;
        TransformPoint(&flare->position, {0.0f, 0.0f, -length}, world);
        flare->size = level * o->radius * 6.0f;
        const float a = o->opacity;
        flare->color = {a, a, a, a};
        flare->colorB = {0.2f * a, 0.5f * a, 1.0f * a, 1.0f};
    }

    void* p = nullptr;
    if (!vertexBuffer || !vertexBuffer->Lock(0, 0, &p) || !p)
        return;
    const float pace = (0.8f * level + 0.2f) * dt;
    spin = std::remainder(spin + pace * 4.363323f, 2 * kPi);
    scroll += 7.0f * pace;
    // Stops after Rings steps, when each ring is already new, so a huge dt cannot hold the loop.
    for (int32_t n = 0; scroll >= 1.0f && n < Rings; ++n) {
        scroll -= 1.0f;
        // Moves rings 1 to 19 down one place. Ring 1 at scroll 1 has u = -2, as ring 0 has at
        // scroll 0, so nothing jumps.
        std::copy(&directions[1][0][0], &directions[0][0][0] + sizeof directions / sizeof(float), &directions[0][0][0]);
        std::copy(&colours[1][0], &colours[0][0] + Rings * Columns, &colours[0][0]);
        InitRing(Rings - 1);
    }
    // Takes what the capped loop left: 25.3 falls to 5.3 there and to 0.3 here; NaN or infinity
    // becomes 0.
    if (!(scroll < 1.0f))
        scroll = std::isfinite(scroll) ? std::fmod(scroll, 1.0f) : 0.0f;

    auto* out = static_cast<DColourVertex*>(p);
    const float step = 2.5f / 19.0f;
    for (int32_t i = 0; i < Rings; ++i) {
        const float u = -2.0f - step * scroll + float(i) * step;
        // Zero at u = -1, where z is -length and the flare sits; 3.3 shield radii at u = -2.
        // Beyond -1, up to 0.5, the factor is negative, which puts vertices on the opposite side
        // of the axis.
        const float radius = (u * u - 1.0f) * o->shieldRadius * 1.1f;
        // Peaks at u = -1 and reaches zero at -2 + step and 0.5 - step. The first and last rings
        // stay beyond those points, so rings enter and leave at zero brightness.
        const float y = u < -1.0f ? 1.0f - (-1.0f - u) / (1.0f - step) : 1.0f - (u + 1.0f) / (1.5f - step);
        const float z = y > 0.0f ? 0.5f * level * y * y * o->opacity : 0.0f;
        for (int32_t c = 0; c < Columns; ++c, ++out) {
            const DColor& base = colours[i][c];
            const DColor colour = {z * base.r, z * base.g, z * base.b, base.a};
            *out = {radius * directions[i][c][0], radius * directions[i][c][1], u * length, colour.ToARGB()};
        }
    }
    vertexBuffer->Unlock();
}

void DGridSphereNode::Render()
{
    if (!flare || !flare->visible || !space || !space->device)
        return;
    space->SetWorld(world);
    const DFogState fog(space->device);
    fog.Black();
    space->SetDepth(true, false);
    space->DisableStage(0);
    space->SetBlendMode(2);
    DrawIndexedTriangles(space, vertexBuffer, DColourVertex::Stride, DColourVertex::Fvf, indexBuffer,
                         uint32_t(vertexCount), uint32_t(triangleCount));
    space->SetBlendMode(0);
    space->SetDepth(false, false);
    fog.Restore();
}

bool DGridSphereNode::ClaimOwner(DShipNode* ship)
{
    // Before this node's record is read, a ship is accepted if no other owner is set; Load then
    // checks its record against that claim.
    if ((m_recordRead && m_loadedOwner != ship->id) || (owner && owner != ship))
        return false;
    owner = ship;
    return true;
}

void DGridSphereNode::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    level = b.F32(271);
    m_hasFlare = b.U32(275) != 0;
    // Load uses this only as a built flag; BuildMesh replaces it with its own count.
    vertexCount = b.I32(287);
    spin = b.F32(311);
    scroll = b.F32(315);
}

void DGridSphereNode::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    const bool built = vertexCount > 0;
    b.PutF32(271, level);
    b.PutU32(275, flare ? 1 : 0);
    b.PutI32(279, built ? Columns : 0);
    b.PutI32(283, built ? Rings : 0);
    b.PutI32(287, vertexCount);
    b.PutI32(291, triangleCount);
    b.PutF32(311, spin);
    b.PutF32(315, scroll);
}

bool DGridSphereNode::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    DShipNode* ship = nullptr;
    if (!ReadNodeOf(stream, scene, &ship))
        return false;
    if (owner && owner != ship)
        return false;
    // Refuses a ship that holds another funnel, and one whose record was read without naming this
    // node.
    if (ship && ((ship->driveFunnel && ship->driveFunnel != this) || (ship->ShipRecordRead() && ship->driveFunnel != this)))
        return false;
    owner = ship;
    if (ship)
        ship->driveFunnel = this;
    m_loadedOwner = ship ? ship->id : 0;
    m_recordRead = true;
    if (m_hasFlare) {
        if (flare)
            flare->Release();
        if (!(flare = DEfxFlare::Load(stream, scene ? scene->effectLayer : nullptr)))
            return false;
    }
    if (vertexCount != 0) {
        if (!BuildMesh())
            return false;
    } else {
        triangleCount = 0;
    }
    // A non-finite spin would spread into the world matrix and the angles of new rings.
    return std::isfinite(spin) && std::isfinite(scroll);
}

bool DGridSphereNode::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    // Owner first, then the flare, the order Load reads; without a flare nothing follows, and
    // PutBlock records that.
    WriteNodeRef(stream, owner);
    return !flare || flare->Save(stream);
}
