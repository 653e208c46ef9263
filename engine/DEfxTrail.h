#pragma once
// A trail: a camera-facing textured ribbon with a core colour on an inner ribbon and an outer
// colour on the full width. Two forms:
//  - a strip: one straight ribbon from start to end (beams, engine streaks, STRIP parts);
//  - a snake: a ribbon through a ring of nodes that its head drops behind it at a fixed
//    period while it moves; each node lives through its own attack, sustain and decay,
//    drifts with the velocity it was given, and widens towards the tail radius as it fades
//    (smoke and flame trails, SNAKE parts).
// Owners set head, end, radii, colours and flags every frame; the effect renderer ages and
// draws the trails. An owner that lets go of a snake sets orphan instead of releasing it: the
// tail fades out and the trail releases itself when its last node is gone.
//
// Saved games hold the record as 46 little-endian words (pointer words stored as 0, the node
// array's word 1 when there are nodes), then capacity x 21 words of nodes.

#include "engine/DColor.h"
#include "platform/PMath.h"

#include <cstdint>

class DEfxRenderer;
class DSpace;
class DStream;

// One node of a snake.
struct DEfxSnakeNode {
    static constexpr int Words = 21;
    PVector3 position = {};
    PVector3 velocity = {};
    float distance = 0.0f;   // to its older neighbour when it was dropped
    float headRadius = 0.0f;
    float tailRadius = 0.0f;
    DColor core = {};
    DColor outer = {};
    float v = 0.0f;          // texture v
    float age = 0.0f;        // seconds
    float level = 0.0f;      // 0..1
    float radius = 0.0f;     // current
};

struct DEfxTrail {
    static constexpr int Words = 46;
    // More nodes than this are refused (a period far below a node's life).
    static constexpr int MaxCapacity = 100000;

    // Links the trail at the end of the renderer's list: texture 11, visible, animation speed
    // 25, white core, blend preset 2, texture rectangle (0, 0, 1, 1).
    bool Init(DEfxRenderer* renderer);
    // Makes the trail a snake with a fresh node ring; false for a period below 0.01 (or a
    // ring too large).
    bool SetSnake(float period, float nodeAttack, float nodeSustain, float nodeDecay);
    void SetTexRect(float leftU, float topV, float rightU, float bottomV);
    // Unlinks the trail, frees its nodes, clears it and pools it.
    void Release();
    bool Save(DStream* stream) const;
    // A pooled record read from a stream and linked into the renderer's list; null (the
    // record back in the pool) on a short read or a node ring that does not fit its words.
    static DEfxTrail* Load(DStream* stream, DEfxRenderer* renderer);

    // The renderer's trail step: ages a snake by dt and adds the geometry of either form.
    // False when a batch cannot grow. A snake may release itself here.
    bool Step(DEfxRenderer& r, float dt);

    DSpace* space = nullptr;
    DEfxRenderer* renderer = nullptr;
    DEfxTrail* prev = nullptr;
    DEfxTrail* next = nullptr;
    bool visible = false;
    int32_t texture = 0;          // effect texture 11, 12, 13 or 15; others are not drawn
    int32_t animation = 0;        // kept and saved
    float animationSpeed = 0.0f;  // kept and saved
    float animationTime = 0.0f;   // kept and saved
    PVector3 start = {};          // strip start; snake head
    PVector3 end = {};            // strip end
    PVector3 direction = {};      // velocity a node takes when the next one is dropped
    float radius = 0.0f;          // strip half width; snake head radius
    float tailRadius = 0.0f;
    DColor core = {};
    DColor outer = {};
    float texScale = 0.0f;        // snake: v advances by distance / radius / texScale; 0: v 0.5
    bool crossSection = false;    // snake seen end-on shows discs
    int32_t blend = 0;            // 2 or 3
    bool orphan = false;
    float texRect[4] = {};        // left u, top v, right u, bottom v
    DEfxSnakeNode* nodes = nullptr; // owned; null for a strip
    int32_t capacity = 0;
    int32_t head = 0;             // index of the newest node
    int32_t count = 0;
    float period = 0.0f;
    float timer = 0.0f;
    float nodeAttack = 0.0f, nodeSustain = 0.0f, nodeDecay = 0.0f;
    float nodeLife = 0.0f;

private:
    bool StepStrip(DEfxRenderer& r, int batch);
    void KeepNodes(float dt);
    // Returns false when a batch cannot grow; *released when the trail released itself.
    bool WalkNodes(DEfxRenderer& r, int batch, float dt, bool* released);
    DEfxSnakeNode& Node(int k) { return nodes[(head + k) % capacity]; } // k = 0 newest
};

// out = a x b for 3-float vectors; out may be a or b.
float* Vec3Cross(float* out, const float* a, const float* b);
// out = a + b.
float* Vec3Add(const float* a, float* out, const float* b);
