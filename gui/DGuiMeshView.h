#pragma once
// One 3D mesh turning slowly about its vertical axis inside a rectangle of the screen, with
// its own small scene, camera and light: the MESH component's picture.

#include "platform/PMath.h"
#include "platform/PGfxTypes.h"

#include <cstdint>

class DLight;
class DMeshNode;
class DScene;
class DSpace;

class DGuiMeshView {
public:
    DGuiMeshView() = default;
    ~DGuiMeshView() { Free(); }
    DGuiMeshView(const DGuiMeshView&) = delete;
    DGuiMeshView& operator=(const DGuiMeshView&) = delete;

    // The light (directional, white, ambient the GUI colour table's entry 2) and a plain
    // scene; false when either cannot be made.
    bool Init(DSpace* space);
    // Replaces the shown mesh; false (and no mesh at all) when it cannot be loaded.
    bool LoadMesh(const char* name);
    // Advances the spin and sets the camera and projection for the view rectangle (cut to
    // the clip viewport, in pixels, when one is given).
    void Update(float dt, const PGfxViewport* clip);
    // Draws the scene into the view rectangle (nothing without a mesh or with an empty one).
    void Render(const PGfxViewport* clip);
    void Free();

    DSpace* space = nullptr;
    float x = 0, y = 0, w = 0, h = 0; // pixels
    float spinSpeed = 30.0f;          // degrees per second
    float lightDirection[3] = {-1.0f, -0.5f, 1.0f};
    float cameraDistance = 4.0f;
    float cameraDirection[3] = {0.0f, 0.5f, -1.0f};
    int32_t wireframe = 0;
    DLight* light = nullptr;
    DScene* scene = nullptr;
    DMeshNode* mesh = nullptr;
    PMatrix centring = {};
    PMatrix spin = {};
};
