#pragma once
// The short transition scenes between the galaxy map and a star system. The main view keeps
// two for the system being entered or left: the outer mist (small nebula patches and glow
// flares seen while leaving the galaxy) and the inner mist (the system's own sky with a deep
// box of stars, seen just before the system comes into view). Each pass is a straight camera
// flight along +z followed by a magnification of the picture that hands over to the next
// scene; on the way out the same passes are flown backwards. Both are built from the system's
// eight cloud parameters, so every system has its own colours. Not saved.

#include "engine/DMotion.h"
#include "engine/DScene.h"

class DEfxBase;
class USystem;

class AMist : public DScene {
public:
    static constexpr float kOuterLength = 40000.0f;
    static constexpr float kInnerLength = 80000.0f;

    AMist();
    bool Init(DEfxBase* effects, USystem* system, bool inner);
    void Update(float dt) override;
    void Render() override;

    // The eye flies to the far end of the pass in 2.5 s (instant: it is there at once).
    void FlyThrough(bool instant);
    // The picture is magnified 50 times in 0.3 s.
    void ZoomScale();
    // The eye flies back to the start in 1 s, the picture unmagnified.
    void FlyBack();

    USystem* system = nullptr;
    bool inner = false;
    float zoomFrame = 0.0f;
    PMatrix baseProjection = {};
    DMotion eye;
    DMotion scale;
};
