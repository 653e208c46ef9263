#pragma once
// The per-scene drawer of screen-space and camera-facing effects: flares, animated explosion
// sprites and trails. A scene made with effects owns exactly one; effect instances and other
// nodes take their records from its pools and the scene draws it once per rendered pass.
//
// So far the scene makes, keeps and frees it and feeds its clock and camera position; the
// pools and the drawing come with the effect renderer proper.

#include "platform/PMath.h"

class DSpace;

class DEfxRenderer {
public:
    DEfxRenderer() = default;
    DEfxRenderer(const DEfxRenderer&) = delete;
    DEfxRenderer& operator=(const DEfxRenderer&) = delete;

    // Takes the renderer; false without one.
    bool Init(DSpace* renderer);
    // Frees what the layer holds; the scene frees the layer itself afterwards.
    void Done();
    // Draws the layer's effects (once per rendered pass of its scene).
    void Render();

    DSpace* space = nullptr;
    PVector3 cameraPosition = {}; // the scene's, set before every Render
    float clock = 0.0f;           // seconds added by the scene since the last draw
};
