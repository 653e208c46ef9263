#pragma once
// The environment cube map: a scene rendered into the six faces of a 256-pixel cube texture,
// which reflective meshes in high detail and the gate's ring disc sample as their
// surroundings. One instance serves the whole program (the tactical scene and the ship
// browser share it) through a reference count: Acquire makes it on first use, Release by the
// last holder destroys it, and a later Acquire makes a fresh one.
//
// Every operation changes the device's render target, so it runs outside a begun device
// scene: the owner pauses its frame around Render (DSpace::PauseFrame / ResumeFrame), as
// RenderForView does.

#include "engine/DSharedTarget.h"
#include "platform/PGfxDevice.h"
#include "platform/PMath.h"

#include <cstdint>

class DScene;
class DSpace;

class DEnvCubeMap : public DSharedTarget<DEnvCubeMap> {
public:
    static constexpr int32_t kSize = 256;

    DEnvCubeMap() = default;
    ~DEnvCubeMap() { Destroy(); }
    DEnvCubeMap(const DEnvCubeMap&) = delete;
    DEnvCubeMap& operator=(const DEnvCubeMap&) = delete;

    // Acquire, Shared and Release: DSharedTarget.
    // Stores the renderer and the size; creates the cube texture (one level, render target,
    // A8R8G8B8), then the depth surface. False when the device refuses either.
    bool Init(DSpace* space, int32_t size);
    // Renders the scene into the six faces (+X, -X, +Y, -Y, +Z, -Z) with the own projection
    // and the centre transform in front of each face's look-at matrix; the scene's view,
    // projection and environment-pass flag, the render target and the viewport are as before
    // afterwards. Nothing without a scene.
    void Render();
    void ReleaseDepthSurface();
    // Releases the depth surface and the cube texture; the shared pointer forgets this map.
    void Destroy();

    // The owning view's step before it draws its own scene each frame: when something drew
    // with the map (the renderer's environment-map-used flag), on monitor 0 or 1, and the
    // view's one render is not done yet: mirror the scene from its camera (90 degree faces,
    // near 1, far farPlane). With the renderer's cube-map-without-shaders switch the cube is
    // built around the owner's view each time (viewTransform: the owner's view matrix, with
    // any offset of its own in front); without it, once, around the mirrored scene's camera
    // position, after which the depth surface goes and *renderedOnce is set. The flag is
    // cleared in every case.
    void RenderForView(DScene* mirrored, float farPlane, const PMatrix& viewTransform, bool* renderedOnce);
    // The faces drawn once around the mirrored scene's camera, as RenderForView's first render
    // draws them, the depth surface kept and nothing marked: while a scene loads, so that the
    // renderer builds its code for drawing into the faces then. Nothing without a depth
    // surface or a scene.
    void RenderAhead(DScene* mirrored, float farPlane);
    // One face (0-5, in the device's face order) drawn around the mirrored scene's camera as
    // RenderForView's render draws it, the depth surface kept and nothing marked: an owner
    // whose mirrored camera stands still draws the faces one a frame before anything draws
    // with the map, and then counts the map as rendered once. Nothing without a depth surface
    // or a scene, or for another number.
    void RenderFaceAhead(DScene* mirrored, float farPlane, uint32_t face);

private:
    // Renders the faces first .. first + count - 1 around the mirrored scene: centred on the
    // given transform, or on the scene's camera when there is none. The frame is paused while
    // the faces draw.
    void RenderAround(DScene* mirrored, float farPlane, const PMatrix* centre, uint32_t first = 0,
                      uint32_t count = 6);
    void RenderFaces(uint32_t first, uint32_t count);

public:
    DSpace* space = nullptr;
    DScene* scene = nullptr; // drawn into the faces; set by the owner before each render
    int32_t size = 0;
    PGfxCubeTexture* cubeTexture = nullptr;
    PMatrix projection = {};
    PMatrix centreTransform = {};
    PGfxSurface* depthSurface = nullptr;
};
