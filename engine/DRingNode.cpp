/*
 * Draws a camera-facing disc of concentric rings that shows an environment cube map through bent
 * and twisted lookups, strongest at the centre and fading out at the rim. Build makes the fixed
 * indices and the unit circle; Render rewrites the vertices on each draw from that circle, level
 * and one wobble per ring. Update moves the wobbles, and Cull sets the world matrix that Render
 * uses, so it has to run first. Without an envMap, all three do no work beyond hiding the node.
 */
#include "engine/DRingNode.h"

#include "engine/DEnvCubeMap.h"
#include "engine/DMath.h"
#include "engine/DNodeDraw.h"
#include "engine/DSpace.h"

#include <algorithm>
#include <cmath>

// Steps value towards target and snaps onto it on reaching or passing it, then picks a new target
// and speed. A speed of zero skips the walk and picks at once, which is how a freshly built ring
// starts. Speed scales with the range: for 0 to 1 and a drawn speed of 0.1, a full crossing takes
// 10 units of dt.
void RandomWalk(float dt, float* value, float* target, float* speed, float low, float high, float minSpeed,
                float maxSpeed)
{
    if (*speed != 0.0f) {
        const float step = dt * *speed;
        if (*value >= *target) {
            *value -= step;
            if (*value > *target)
                return;
        } else {
            *value += step;
            if (*value < *target)
                return;
        }
        *value = *target;
    }
    const float r = LookFraction();
    const float r2 = LookFraction();
    *target = low + r * (high - low);
    *speed = (high - low) * (minSpeed + r2 * (maxSpeed - minSpeed));
}

DRingNode::~DRingNode()
{
    ReleaseBuffer(vertexBuffer);
    ReleaseBuffer(indexBuffer);
}

bool DRingNode::Init(DScene* s, int32_t a, int32_t b)
{
    if (!Attach(s, nullptr, TypeCode))
        return false;
    segments = a;
    rings = b;
    if (!Build())
        return false;
    boxMin = {-1, -1, -0.001f};
    boxMax = {1, 1, 0};
    opacity = 0.5f;
    return true;
}

bool DRingNode::Build()
{
    ReleaseBuffer(vertexBuffer);
    ReleaseBuffer(indexBuffer);
    const int32_t a = segments, b = rings;
    // Both counts are divisors less one (here and in Render), so each needs at least 2. The
    // product is taken in 64 bits so that large loaded values can't overflow before the test.
    if (a < 2 || b < 2 || int64_t(a) * b > MaxVertices)
        return false;
    vertexCount = a * b;
    indexCount = 6 * (a - 1) * (b - 1);
    directions.assign(size_t(3 * a), 0.0f);
    for (int32_t j = 0; j < a; ++j) {
        // The last column repeats the first: 5 segments give 0, 90, 180, 270 and 360 degrees, so
        // the indices need no wrap-around.
        const float angle = float(j) * 2 * 3.14159265f / float(a - 1);
        directions[size_t(3 * j)] = std::cos(angle);
        directions[size_t(3 * j + 1)] = std::sin(angle);
    }
    vertexBuffer = MakeDynamicVertices(space, DCubeVertex::Fvf, DCubeVertex::Stride, uint32_t(vertexCount));
    std::vector<uint16_t> indices;
    indices.reserve(size_t(indexCount));
    for (int32_t i = 0; i < b - 1; ++i)
        for (int32_t j = 0; j < a - 1; ++j) {
            const int32_t n = i * a + j;
            // Two triangles join ring i to the next one out. With a = 5, the first cell is 5, 0, 6
            // and 6, 0, 1.
            for (int32_t v : {n + a, n, n + a + 1, n + a + 1, n, n + 1})
                indices.push_back(uint16_t(v));
        }
    indexBuffer = MakeIndices(space, indices.data(), uint32_t(indices.size()));
    wobble.assign(size_t(b), 0.0f);
    wobbleTarget.assign(size_t(b), 0.0f);
    wobbleSpeed.assign(size_t(b), 0.0f);
    return vertexBuffer && indexBuffer;
}

void DRingNode::Update(float dt)
{
    if (!envMap)
        return;
    for (size_t i = 0; i < wobble.size(); ++i)
        RandomWalk(dt, &wobble[i], &wobbleTarget[i], &wobbleSpeed[i], 0.0f, 1.0f, 0.1f, 0.2f);
}

void DRingNode::Cull()
{
    if (!envMap || level == 0.0f || !scene) {
        visible = false;
        return;
    }
    const PVector3 d = VecUnit(VecSub(worldPosition, scene->cameraPosition));
    // The clamp keeps rounding in the unit vector from giving asin a value outside its domain, and
    // so a NaN matrix.
    const PVector3 angles = {std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), 0.0f};
    PMatrix facing;
    MatrixFromAngles(&facing, &worldPosition, &angles);
    world = MatrixMultiply(MatrixScaling({radius, radius, radius}), facing);
    // The world matrix was just replaced, so what was derived from it is marked stale before the
    // base class culls.
    inverseWorldValid = boxWorldValid = inverseBoxWorldValid = false;
    DBoundedNode::Cull();
}

void DRingNode::Render()
{
    if (!envMap || !vertexBuffer || !indexBuffer || !space || !space->device)
        return;
    space->envMapUsed = true;
    space->SetWorld(world);
    void* p = nullptr;
    if (!vertexBuffer->Lock(0, 0, &p) || !p)
        return;
    auto* v = static_cast<DCubeVertex*>(p);
    const PMatrix& toCamera = space->GetWorldView();
    const PVector3 eye = scene ? scene->cameraPosition : ZeroVector;
    for (int32_t i = 0; i < rings; ++i) {
        const float s = float(i) / float(rings - 1);
        // s runs from 0 at the centre to 1 at the rim. With level 1, wobble 0.5 and s 0.5, g is
        // 0.5 and q 0.25: grey 0.75, a twist of about 1.31 radians and a push of -1.25 along z. At
        // the rim q is 0, so the lookup there is unbent.
        const float g = (wobble[size_t(i)] * 0.2f + 0.9f) * (1.0f - s) * level;
        const float q = g * g;
        const float grey = 1.0f - q;
        const float alpha = i == rings - 1 ? 0.0f : 1.0f;
        const float twist = q * 5.2359877f;
        const float ct = std::cos(twist), st = std::sin(twist);
        const uint32_t colour = DColor{grey, grey, grey, alpha}.ToARGB();
        for (int32_t j = 0; j < segments; ++j, ++v) {
            const float dx = directions[size_t(3 * j)], dy = directions[size_t(3 * j + 1)];
            const PVector3 bent = {s * (ct * dx + st * dy), s * (ct * dy - st * dx), -5.0f * q};
            PVector3 look;
            if (space->cubeMapWithoutShaders) {
                TransformPoint(&look, bent, toCamera);
            } else {
                TransformPoint(&look, bent, world);
                look = VecSub(look, eye);
            }
            // Only the lookup is bent; the vertex itself stays on the flat disc.
            look = VecUnit(look);
            *v = {s * dx, s * dy, 0.0f, colour, look.x, look.y, look.z};
        }
    }
    vertexBuffer->Unlock();
    if (envMap->cubeTexture)
        space->device->SetTexture(0, envMap->cubeTexture);
    space->SetDepth(true, false);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    // Alpha comes from the vertices alone, so the outermost band fades to nothing whatever alpha
    // the cube map holds.
    space->SetAlphaOp(0, PGFX_TOP_SELECTARG1, PGFX_TA_DIFFUSE);
    space->SetBlendMode(1);
    DrawIndexedTriangles(space, vertexBuffer, DCubeVertex::Stride, DCubeVertex::Fvf, indexBuffer,
                         uint32_t(vertexCount), uint32_t(indexCount / 3));
    space->SetBlendMode(0);
    space->SetDepth(false, false);
    space->UnbindTexture(0);
}

void DRingNode::GetBlock(const DBlock& b)
{
    DBoundedNode::GetBlock(b);
    segments = b.I32(659);
    rings = b.I32(663);
    level = b.F32(671);
}

void DRingNode::PutBlock(DBlock& b) const
{
    DBoundedNode::PutBlock(b);
    b.PutI32(659, segments);
    b.PutI32(663, rings);
    b.PutF32(671, level);
    // GetBlock doesn't read these two counts back; Build works them out again from segments and
    // rings.
    b.PutI32(679, vertexCount);
    b.PutI32(683, indexCount);
}

bool DRingNode::Load(DStream* stream)
{
    if (!DBoundedNode::Load(stream))
        return false;
    if (segments == 0 && rings == 0) { // never set up
        vertexCount = indexCount = 0;
        return true;
    }
    return Build();
}

bool DRingNode::Save(DStream* stream) { return DBoundedNode::Save(stream); }

void DRingNode::SaveWobbles(DStream* stream) const
{
    WriteI32(stream, int32_t(wobble.size()));
    for (size_t i = 0; i < wobble.size(); ++i) {
        const float values[3] = {wobble[i], wobbleTarget[i], wobbleSpeed[i]};
        stream->Write(values, sizeof values);
    }
}

bool DRingNode::LoadWobbles(DStream* stream)
{
    int32_t count = 0;
    // The count must match the rings already built, so this has to follow Build. If a later value
    // fails to read or isn't finite, the rings before it keep what was loaded.
    if (!ReadI32(stream, &count) || count != int32_t(wobble.size()))
        return false;
    for (size_t i = 0; i < wobble.size(); ++i) {
        float values[3] = {};
        for (float& v : values)
            if (stream->Read(&v, 4) != 4 || !std::isfinite(v))
                return false;
        wobble[i] = values[0];
        wobbleTarget[i] = values[1];
        wobbleSpeed[i] = values[2];
    }
    return true;
}
