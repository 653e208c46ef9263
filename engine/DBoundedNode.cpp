/*
 * Maintains a node's box matrices and decides each frame how the node appears on screen. Prepare
 * turns the local box into a matrix from the unit cube; Update marks the world-dependent matrices
 * stale, and the getters rebuild them on first use. Cull draws on that cache, or copies its
 * parent's results when it follows the parent, so a parent has to be culled before its children
 * for them to see current values.
 */
#include "engine/DBoundedNode.h"

#include "engine/DRenderStats.h"
#include "engine/DScene.h"
#include "engine/DSpace.h"

#include <algorithm>

namespace {
constexpr PVector3 kCorner = {1.0f, 1.0f, 1.0f};

float Distance(const PVector3& a, const PVector3& b) { return VectorLength({a.x - b.x, a.y - b.y, a.z - b.z}); }
} // namespace

bool DBoundedNode::Prepare()
{
    const PVector3 half = {(boxMax.x - boxMin.x) * 0.5f, (boxMax.y - boxMin.y) * 0.5f, (boxMax.z - boxMin.z) * 0.5f};
    // Shifts the cube to 0..2, scales by the half size, then moves to boxMin. For x from 2 to 6
    // the half size is 2, so -1 maps to 2, 0 to 4 and 1 to 6.
    boxMatrix = MatrixMultiply(MatrixMultiply(MatrixTranslation(1, 1, 1), MatrixScaling(half)),
                               MatrixTranslation(boxMin.x, boxMin.y, boxMin.z));
    PMatrixInverse(&inverseBoxMatrix, nullptr, &boxMatrix); // a flat box keeps the old inverse
    PVector3 corner;
    radius = VectorLength(*TransformPoint(&corner, kCorner, boxMatrix));
    return true;
}

void DBoundedNode::Update(float dt)
{
    DNode::Update(dt);
    // Must follow DNode::Update, so that a world matrix changed in this update is noticed. Only
    // the flags are cleared; nothing is recomputed until asked for.
    if (worldChanged)
        inverseWorldValid = boxWorldValid = inverseBoxWorldValid = false;
}

const PMatrix& DBoundedNode::GetInverseWorld()
{
    if (!inverseWorldValid) {
        PMatrixInverse(&inverseWorld, nullptr, &world);
        inverseWorldValid = true;
    }
    return inverseWorld;
}

const PMatrix& DBoundedNode::GetBoxWorld()
{
    if (!boxWorldValid) {
        boxWorld = MatrixMultiply(boxMatrix, world);
        // The cube's origin maps to the box centre, so the translation row of the product is that
        // centre in world space.
        worldBoxCenter = {boxWorld._41, boxWorld._42, boxWorld._43};
        boxWorldValid = true;
    }
    return boxWorld;
}

const PMatrix& DBoundedNode::GetInverseBoxWorld()
{
    if (!inverseBoxWorldValid) {
        // The inverse of a product takes the inverses in reverse order: world first, then box.
        inverseBoxWorld = MatrixMultiply(GetInverseWorld(), inverseBoxMatrix);
        inverseBoxWorldValid = true;
    }
    return inverseBoxWorld;
}

PVector3 DBoundedNode::GetCenter()
{
    // Called for its side effect of refreshing worldBoxCenter.
    GetBoxWorld();
    return worldBoxCenter;
}

void DBoundedNode::ExtendBoxByPoint(const PVector3& p)
{
    // The box matrix and radius are not touched; they follow at the next Prepare. A box still at
    // its zero default keeps the origin inside it.
    boxMin = {std::min(boxMin.x, p.x), std::min(boxMin.y, p.y), std::min(boxMin.z, p.z)};
    boxMax = {std::max(boxMax.x, p.x), std::max(boxMax.y, p.y), std::max(boxMax.z, p.z)};
}

void DBoundedNode::ExtendBoxByCube(const PMatrix& matrix)
{
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick the signs: i = 5 gives (1, -1, 1).
        const PVector3 corner = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
        PVector3 p;
        ExtendBoxByPoint(*TransformPoint(&p, corner, matrix));
    }
}

void DBoundedNode::Cull()
{
    if (inheritOpacity)
        opacity = parent ? parent->opacity : 1.0f;
    // A following node skips projection, so its screen box and the cull count stay unchanged.
    if (followParent) {
        if (!parent) {
            visible = true;
            return;
        }
        cameraDistance = parent->cameraDistance;
        apparentSize = parent->apparentSize * sizeFactor;
        visible = parent->active && parent->visible;
        drawnAsPoint = parent->drawnAsPoint;
        return;
    }
    if (!scene)
        return;
    // The distance is taken from the node's position, while the size below is measured from the
    // box centre.
    cameraDistance = Distance(worldPosition, scene->cameraPosition);
    const PMatrix& bw = GetBoxWorld();
    if (cameraDistance > 0.0f) {
        PVector3 corner;
        TransformPoint(&corner, kCorner, bw);
        // Half the box diagonal over the distance: 10 units at distance 200 with factor 1 gives
        // 0.05. worldBoxCenter is current because GetBoxWorld has just run.
        apparentSize = Distance(corner, worldBoxCenter) * sizeFactor / cameraDistance;
    } else {
        // At distance zero the division is avoided and the factor stands in for the size.
        apparentSize = sizeFactor;
    }
    if (opacity > 0.0f) {
        const PMatrix m = cameraRelative ? MatrixMultiply(bw, scene->cameraTranslation) : bw;
        visible = scene->ProjectBox(m, &screenMin, &screenMax);
    } else {
        visible = false;
    }
    // A hidden node keeps its previous extent and point flag.
    if (visible) {
        screenExtent = std::max(screenMax.x - screenMin.x, screenMax.y - screenMin.y);
        drawnAsPoint = screenExtent < DScene::kPointExtent;
    }
    if (space)
        ++space->stats[DRenderStats::NodesCulled];
}

void DBoundedNode::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    boxMin = b.Vec3(267);
    boxMax = b.Vec3(279);
    boxMatrix = b.Matrix(291);
    inverseBoxMatrix = b.Matrix(355);
    radius = b.F32(419);
    screenMin = b.Vec3(423);
    screenMax = b.Vec3(435);
    screenExtent = b.F32(447);
    // The flags are restored along with the matrices they describe, so a cache saved as valid
    // needs no rebuilding.
    inverseWorldValid = b.Flag(451);
    boxWorldValid = b.Flag(452);
    inverseBoxWorldValid = b.Flag(453);
    inverseWorld = b.Matrix(455);
    boxWorld = b.Matrix(519);
    inverseBoxWorld = b.Matrix(583);
    worldBoxCenter = b.Vec3(647);
}

void DBoundedNode::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutVec3(267, boxMin);
    b.PutVec3(279, boxMax);
    b.PutMatrix(291, boxMatrix);
    b.PutMatrix(355, inverseBoxMatrix);
    b.PutF32(419, radius);
    b.PutVec3(423, screenMin);
    b.PutVec3(435, screenMax);
    b.PutF32(447, screenExtent);
    b.PutFlag(451, inverseWorldValid);
    b.PutFlag(452, boxWorldValid);
    b.PutFlag(453, inverseBoxWorldValid);
    b.PutMatrix(455, inverseWorld);
    b.PutMatrix(519, boxWorld);
    b.PutMatrix(583, inverseBoxWorld);
    b.PutVec3(647, worldBoxCenter);
}
