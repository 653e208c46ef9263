#pragma once
// A scene with an effect layer on OpenGL (SDL's offscreen driver) for the tests that read
// back real pixels: the effect system on the staged data, the camera of the effect scenes
// (at the origin, looking along +z), frames run the way a view runs them, and helpers that
// measure what was drawn. Tests skip when no OpenGL context can be made (gl.space is null).

#include "support/EffectScene.h"

#include "engine/DFrameImage.h"

#include <cstdio>

namespace efxtest {

struct GLEffectScene {
    rendertest::LooseFiles files;
    rendertest::GLSpace gl;
    DEfxBase effects;
    DScene scene;
    bool ok = false;
    int width, height;

    GLEffectScene(int w, int h) : width(w), height(h)
    {
        FirstRandomNumbers();
        if (!gl.Open(w, h))
            return;
        std::snprintf(gl.space->meshPath, sizeof gl.space->meshPath, "%s", "meshes\\");
        ok = effects.Init(nullptr, gl.space.get(), nullptr) && scene.Init(&effects, gl.space.get(), true);
        LookAlongZ(scene, float(w) / float(h));
    }
    ~GLEffectScene() { g_Settings.SetDefaults(); }
    DSpace& S() { return *gl.space; }

    // One frame of dt: update, render, effect layer; the picture read back.
    DFrameImage Frame(float dt)
    {
        DSpace& s = S();
        scene.Update(dt);
        scene.AdvanceEffectTime(dt);
        s.BeginFrame();
        scene.Render();
        scene.RenderEffects();
        s.EndFrame();
        DFrameImage img;
        s.ReadBackBuffer(img);
        return img;
    }
    // Frames of dt until the time has passed; the last picture.
    DFrameImage Run(float seconds, float dt = 0.05f)
    {
        DFrameImage last;
        for (float t = 0; t < seconds - 1e-6f; t += dt)
            last = Frame(dt);
        return last;
    }
    // The screen point of a world point under the scene's camera.
    PVector3 Projected(const PVector3& p)
    {
        S().SetView(scene.view);
        S().SetProjection(scene.projection);
        PVector3 out;
        S().Project(p, &out, &S().GetViewProjection());
        return out;
    }
};

// Sum of red, green and blue of a pixel.
inline uint32_t Brightness(uint32_t px) { return ((px >> 16) & 255) + ((px >> 8) & 255) + (px & 255); }

// The brightest pixel within a square of radius r around (x, y).
inline uint32_t PeakAround(const DFrameImage& img, float x, float y, int r)
{
    uint32_t best = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int px = int(x) + dx, py = int(y) + dy;
            if (px >= 0 && py >= 0 && px < img.width && py < img.height) {
                const uint32_t b = Brightness(img.pixels[size_t(py) * size_t(img.width) + size_t(px)]);
                best = b > best ? b : best;
            }
        }
    return best;
}

// Pixels brighter than a floor within the rectangle [x0, x1) x [y0, y1) (clipped).
inline int LitIn(const DFrameImage& img, int x0, int y0, int x1, int y1, uint32_t floor = 30)
{
    int n = 0;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < img.height; ++y)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < img.width; ++x)
            n += Brightness(img.pixels[size_t(y) * size_t(img.width) + size_t(x)]) > floor;
    return n;
}

} // namespace efxtest
