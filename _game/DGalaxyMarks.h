#pragma once
// An invisible marker of one star system on the galaxy map (node type 50). The star map
// screen places its system icons at the markers' projected points and draws the links
// between neighbouring systems from them.

#include "engine/DNode.h"

class AGalaxy;
class DShapes;
class USystem;

class DGalaxyMarks : public DNode {
public:
    // Systems sit this far behind their stored map positions, inside the galaxy disc.
    static constexpr float kDepthOffset = 40000.0f;

    DGalaxyMarks() = default;
    // Leaves the galaxy's list (clearing its selection when it is this marker) and deletes
    // the line drawer.
    ~DGalaxyMarks() override;

    bool Init(AGalaxy* galaxy, USystem* system);
    // The node's position: the system's map position pushed back into the disc.
    void UpdatePosition();
    // Lines to the markers of the neighbours reached through open links, when this marker
    // and the neighbour's are both in view.
    void DrawLinks();

    void Update(float dt) override;
    // Projects the position with the scene's view and projection; visible when inside the
    // viewport in x, y and depth.
    void Cull() override;
    void Render() override;

    AGalaxy* galaxy = nullptr;
    DGalaxyMarks* nextMark = nullptr;
    USystem* system = nullptr;
    float roll = 0.0f;
    PVector3 screen = {};
    DShapes* shapes = nullptr; // owned
};
