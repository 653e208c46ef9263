/*
 * Turns corner points into textured tube meshes that share one vertex and one index buffer.
 * StartPath prepares a circle template, AddPoint lays the run and bend up to the previous corner,
 * and EndPath lays the last run; these go through FillTo, which spaces the rings, to EmitRing,
 * which writes them and joins them to the ring before. A corner stays pending until the next point
 * arrives, because its bend depends on the outgoing direction. Finish must come before Render,
 * which draws nothing until then.
 */
#include "tactics/CityTubeNet.h"

#include "engine/DIndexBuffer.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxDevice.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Looking from the origin makes this a pure rotation that takes direction to +z. The up vector
// must not be parallel to direction.
PMatrix LookAlong(const PVector3& direction, const PVector3& up)
{
    const PVector3 origin = {0, 0, 0};
    PMatrix m;
    PMatrixLookAtLH(&m, &origin, &direction, &up);
    return m;
}

// Falls back to the identity when the matrix has no inverse.
PMatrix Inverse(const PMatrix& m)
{
    PMatrix out;
    if (!PMatrixInverse(&out, nullptr, &m))
        PMatrixIdentity(&out);
    return out;
}

} // namespace

CityTubeNet::~CityTubeNet()
{
    delete vertices;
    delete indices;
    if (texture)
        texture->Release();
}

bool CityTubeNet::Init(DScene* owner)
{
    if (!owner || !Attach(owner, nullptr, kTypeCode))
        return false;
    opacity = 0.999f;
    if (!space)
        return false;
    vertices = DVertexBuffer::Create(space, 100, PGFX_FVF_XYZ | PGFX_FVF_NORMAL | PGFX_FVF_TEX1, sizeof(Vertex), false);
    indices = DIndexBuffer::Create(space, 600, false);
    if (!vertices || !indices)
        return false;
    texture = space->GetTexture("meshes\\tube");
    if (!texture)
        return false;
    material = {};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    material.Specular = {0.4f, 0.4f, 0.4f, 1.0f};
    material.Power = 30.0f;
    ringDistance = kRingDistance;
    bendSteps = 3;
    PMatrixIdentity(&orientation);
    return true;
}

bool CityTubeNet::StartPath(const PVector3& point, int sideCount)
{
    if (finished || sideCount < 3)
        return false;
    EndPath();
    sides = sideCount;
    ring.clear();
    // One point more than there are sides: the last repeats the first position but has u = 1
    // instead of 0, so the texture closes at the seam. Four sides give u = 0, 0.25, 0.5, 0.75 and
    // 1.
    for (int i = 0; i <= sides; ++i) {
        const float a = float(i) * kTwoPi / float(sides);
        ring.push_back(std::cos(a));
        ring.push_back(std::sin(a));
        ring.push_back(float(i) / float(sides));
    }
    // Moving lastCentre here keeps the gap between two paths out of the texture's v.
    segmentStart = fillPoint = lastCentre = point;
    // Recomputed for each path, so set tubeRadius before StartPath and any different bend radius
    // after it.
    bendRadius = 2.0f * tubeRadius;
    pathOpen = true;
    firstPending = true;
    firstRing = true;
    return true;
}

bool CityTubeNet::AddPoint(const PVector3& next)
{
    if (!pathOpen || finished)
        return false;
    // The first point just fixes the direction and the opening ring. A vertical run takes x as its
    // up vector, since y would be parallel to it.
    if (firstPending) {
        const PVector3 direction = VecSub(next, segmentStart);
        const PVector3 n = VecUnit(direction);
        const bool vertical = std::fabs(n.x) < 0.0001f && std::fabs(n.z) < 0.0001f &&
                              (std::fabs(n.y - 1.0f) < 0.0001f || std::fabs(n.y + 1.0f) < 0.0001f);
        orientation = Inverse(LookAlong(direction, vertical ? PVector3{1, 0, 0} : PVector3{0, 1, 0}));
        EmitRing(segmentStart);
        corner = next;
        firstPending = false;
        return true;
    }
    const PVector3 in = VecSub(corner, segmentStart);
    const PVector3 out = VecSub(next, corner);
    // The cross product is the axis of the turn and vanishes when the path goes straight on; the
    // corner then gets a plain ring.
    const PVector3 k = VecCross(out, in);
    const bool bends = std::fabs(k.x) >= 0.0001f || std::fabs(k.y) >= 0.0001f || std::fabs(k.z) >= 0.0001f;
    if (bendRadius >= tubeRadius && bendSteps >= 2 && bends) {
        // In this frame the incoming run points along +z and the turn lies in the x-z plane, so
        // the bend can be worked out in two dimensions.
        const PMatrix V = LookAlong(in, k);
        PVector3 b;
        PVec3TransformCoord(&b, &out, &V);
        if (b.z < 0.0f)
            return false; // a turn of more than 90 degrees
        const float theta = std::atan2(b.x, b.z);
        const float q = std::fabs(b.z / b.x);
        // The distance from the corner at which the arc begins and ends, equal to bendRadius *
        // tan(theta / 2). A 90 degree turn has q = 0 and t = bendRadius; at 45 degrees q is 1 and
        // t is 0.414 * bendRadius.
        const float t = bendRadius * (std::sqrt(q * q + 1.0f) - q);
        const float s = theta < 0.0f ? -1.0f : 1.0f;
        const PMatrix O = orientation;
        const PMatrix inverseV = Inverse(V);
        const PMatrix OV = MatrixMultiply(O, V);
        for (int i = 0; i < bendSteps; ++i) {
            // Three steps give angles of 0, theta / 2 and theta. Dividing by bendSteps - 1 is why
            // the bend needs at least two.
            const float phi = float(i) * theta / float(bendSteps - 1);
            PMatrix turn;
            PMatrixRotationY(&turn, phi);
            // Each ring turns from the saved orientation O, so no error builds up, and the last
            // one leaves the orientation for the next straight run.
            orientation = MatrixMultiply(MatrixMultiply(OV, turn), inverseV);
            const PVector3 local = {s * bendRadius * (1.0f - std::cos(phi)), 0.0f,
                                    -t + bendRadius * std::sin(std::fabs(phi))};
            PVector3 world;
            PVec3TransformCoord(&world, &local, &inverseV);
            // The first step also lays the straight run up to the start of the arc.
            FillTo(VecAdd(corner, world));
        }
    } else {
        FillTo(corner);
    }
    segmentStart = corner;
    corner = next;
    return true;
}

void CityTubeNet::EndPath()
{
    // Has to come before ring.clear, because EmitRing reads the template. A path that never got a
    // second point has no mesh to close.
    if (pathOpen && !firstPending)
        FillTo(corner);
    ring.clear();
    pathOpen = false;
}

void CityTubeNet::Finish()
{
    EndPath();
    // EmitRing leaves its locks open while the mesh grows; they are closed here so that the
    // buffers can be drawn.
    if (vertices)
        vertices->Unlock();
    if (indices)
        indices->Unlock();
    finished = true;
}

// Puts rings at ringDistance intervals and one exactly on the point: a run of 450 gets rings at
// 200, 400 and 450. A run of zero length gets none.
void CityTubeNet::FillTo(const PVector3& point)
{
    float g = VecLength(VecSub(point, fillPoint));
    while (g > 0.0f) {
        PVector3 centre = point;
        if (g > ringDistance)
            centre = VecAdd(lastCentre, VecScale(VecUnit(VecSub(point, lastCentre)), ringDistance));
        EmitRing(centre);
        g -= ringDistance;
    }
    fillPoint = point;
}

void CityTubeNet::EmitRing(const PVector3& centre)
{
    if (tubeRadius > 0.01f)
        v += VecLength(VecSub(centre, lastCentre)) / (kTwoPi * tubeRadius);
    const int n = sides + 1;
    auto* out = failed || !vertices ? nullptr : static_cast<Vertex*>(vertices->Lock(vertexCount, n));
    const bool joins = !firstRing;
    const int indexNeed = joins ? 6 * sides : 0;
    uint16_t* ix = out && indexNeed ? indices->Lock(indexCount, indexNeed) : nullptr;
    // Indices have 16 bits, so the buffer stops at 65536 vertices. After a failure no more rings
    // are written, but lastCentre still advances because FillTo measures from it.
    if (!out || (indexNeed && !ix) || vertexCount + n > 65536) {
        failed = true;
        lastCentre = centre;
        return;
    }
    for (int i = 0; i < n; ++i) {
        const PVector3 t = {ring[size_t(3 * i)], ring[size_t(3 * i + 1)], 0.0f};
        PVector3 d;
        PVec3TransformCoord(&d, &t, &orientation);
        // The template has radius 1, so the rotated offset d serves as the normal too.
        out[i] = {VecAdd(centre, VecScale(d, tubeRadius)), d, ring[size_t(3 * i + 2)], v};
    }
    // A path's first ring has nothing to join, which keeps separate paths unconnected. Later rings
    // connect to the n vertices just before them, two triangles per side.
    if (joins) {
        const int prev = vertexCount - n;
        for (int i = 0; i < sides; ++i) {
            const auto p0 = uint16_t(prev + i), p1 = uint16_t(prev + i + 1);
            const auto c0 = uint16_t(vertexCount + i), c1 = uint16_t(vertexCount + i + 1);
            uint16_t* q = ix + 6 * i;
            q[0] = p0, q[1] = p1, q[2] = c0;
            q[3] = c0, q[4] = p1, q[5] = c1;
        }
        indexCount += indexNeed;
    }
    // The counts advance after the ring is complete, so they never cover unwritten data.
    vertexCount += n;
    firstRing = false;
    lastCentre = centre;
}

void CityTubeNet::Render()
{
    if (!finished || !space || !space->device || indexCount <= 0 || !vertices || !indices)
        return;
    PGfxDevice* device = space->device;
    space->SetWorld(IdentityMatrix);
    if (texture)
        texture->Bind(0);
    device->SetMaterial(material);
    space->SetDepth(true, true);
    device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_CCW);
    device->SetRenderState(PGFX_RS_LIGHTING, 1);
    device->SetRenderState(PGFX_RS_SPECULARENABLE, 1);
    // v keeps growing along the paths and far exceeds 1, so the texture has to repeat.
    space->SetAddressMode(0, PGFX_TADDRESS_WRAP);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_SELECTARG1, PGFX_TA_TEXTURE);
    space->SetBlendMode(0);
    if (vertices->Select() && indices->Select())
        device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, uint32_t(vertexCount), 0, uint32_t(indexCount / 3));
    space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
    device->SetRenderState(PGFX_RS_SPECULARENABLE, 0);
    device->SetRenderState(PGFX_RS_LIGHTING, 0);
    device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
    space->SetDepth(false, false);
}
