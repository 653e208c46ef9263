/*
 * Draws a scene into the six faces of a cube texture. RenderForView, RenderAhead and
 * RenderFaceAhead check their conditions and go through RenderAround, which sets projection and
 * centre, pauses the frame and hands a range of faces to RenderFaces. Render calls RenderFaces
 * directly, with the scene, projection and centre set before. The depth surface also serves as
 * state: once RenderForView has given it up, the two ahead calls do nothing.
 */
#include "engine/DEnvCubeMap.h"

#include "engine/DMath.h"
#include "engine/DScene.h"
#include "engine/DSpace.h"

namespace {

// A quarter turn: with an aspect of 1, six such views meet at their edges and cover every
// direction.
constexpr float kHalfPi = 1.57079632679f;

// The look direction and up of each face, in the device's face order.
struct Face {
    PVector3 at, up;
};
constexpr Face kFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
    {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
};

} // namespace

bool DEnvCubeMap::Init(DSpace* s, int32_t edge)
{
    space = s;
    size = edge;
    PGfxDevice* device = s ? s->device : nullptr;
    if (!device || edge <= 0)
        return false;
    cubeTexture = device->CreateCubeTexture(uint32_t(edge), 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8,
                                            PGFX_POOL_DEFAULT);
    if (!cubeTexture)
        return false;
    depthSurface = device->CreateDepthStencilSurface(uint32_t(edge), uint32_t(edge), s->depthFormat);
    return depthSurface != nullptr;
}

void DEnvCubeMap::ReleaseDepthSurface()
{
    if (depthSurface)
        depthSurface->Release();
    depthSurface = nullptr;
}

// Both pointers go back to null, so the destructor's call after an explicit Destroy releases
// nothing twice.
void DEnvCubeMap::Destroy()
{
    ReleaseDepthSurface();
    if (cubeTexture)
        cubeTexture->Release();
    cubeTexture = nullptr;
    Forget();
}

void DEnvCubeMap::Render() { RenderFaces(0, 6); }

void DEnvCubeMap::RenderFaces(uint32_t first, uint32_t count)
{
    if (!scene || !space || !space->device || !cubeTexture)
        return;
    PGfxDevice* device = space->device;
    const PMatrix keptProjection = scene->projection, keptView = scene->view;
    const PGfxViewport keptViewport = space->viewport;
    scene->projection = projection;
    scene->envPass = true;
    const PVector3 origin = {0, 0, 0};
    for (uint32_t f = first; f < first + count && f < 6; ++f) {
        PGfxSurface* target = cubeTexture->GetCubeMapSurface(PGfxCubeFace(f), 0);
        const bool set = target && device->SetRenderTarget(target, depthSurface);
        if (target)
            target->Release();
        // A face that cannot be bound is skipped, since drawing on would not reach that face.
        if (!set)
            continue;
        // The renderer's own viewport is what the scene culls against.
        space->SetViewport({0, 0, uint32_t(size), uint32_t(size), 0.0f, 1.0f});
        PMatrix look;
        PMatrixLookAtLH(&look, &origin, &kFaces[f].at, &kFaces[f].up);
        // The centre goes first: for a camera at (10, 0, 5) the world moves by (-10, 0, -5) and
        // then turns towards the face, which is why the look-at eye is the origin.
        PMatrixMultiply(&scene->view, &centreTransform, &look);
        space->BeginFrame();
        scene->Render();
        space->EndFrame();
    }
    scene->envPass = false;
    scene->view = keptView;
    scene->projection = keptProjection;
    device->SetRenderTarget(space->backBuffer, space->depthSurface);
    space->SetViewport(keptViewport);
}

void DEnvCubeMap::RenderForView(DScene* mirrored, float farPlane, const PMatrix& viewTransform, bool* renderedOnce)
{
    if (!space)
        return;
    if ((space->monitor == 0 || space->monitor == 1) && !(renderedOnce && *renderedOnce) && space->envMapUsed &&
        mirrored) {
        RenderAround(mirrored, farPlane, space->cubeMapWithoutShaders ? &viewTransform : nullptr);
        if (!space->cubeMapWithoutShaders) {
            // Without the depth surface, RenderAhead and RenderFaceAhead return early from here
            // on.
            ReleaseDepthSurface();
            if (renderedOnce)
                *renderedOnce = true;
        }
    }
    // Something must draw with the map again before the next call renders.
    space->envMapUsed = false;
}

void DEnvCubeMap::RenderAhead(DScene* mirrored, float farPlane)
{
    if (!space || !mirrored || !depthSurface)
        return;
    RenderAround(mirrored, farPlane, nullptr);
}

void DEnvCubeMap::RenderFaceAhead(DScene* mirrored, float farPlane, uint32_t face)
{
    if (!space || !mirrored || !depthSurface || face >= 6)
        return;
    RenderAround(mirrored, farPlane, nullptr, face, 1);
}

void DEnvCubeMap::RenderAround(DScene* mirrored, float farPlane, const PMatrix* centre, uint32_t first,
                               uint32_t count)
{
    scene = mirrored;
    PMatrixPerspectiveFovLH(&projection, kHalfPi, 1.0f, 1.0f, farPlane);
    if (centre) {
        centreTransform = *centre;
    } else {
        const PVector3& eye = mirrored->cameraPosition;
        PMatrixTranslation(&centreTransform, -eye.x, -eye.y, -eye.z);
    }
    // Resumed below only when PauseFrame reports a pause, so a call made outside a frame does not
    // start one.
    const bool paused = space->PauseFrame();
    RenderFaces(first, count);
    if (paused)
        space->ResumeFrame();
}
