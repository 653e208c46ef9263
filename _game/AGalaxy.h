#pragma once
// The 3D scene of the galaxy map: the galaxy disc (DGalaxyCloud) seen from outside, with one
// invisible marker (DGalaxyMarks) per star system shown on the star map. The main view updates
// and renders it in its galaxy states, selects a system's marker and flies the camera into it
// (the fly-in ends with a magnification of the picture that hands over to the mist passes) or
// back out; the star map screen turns the camera within narrow limits and zooms between two
// distances. Not saved.
//
// The zoom frame: 0 while a flight has more than 0.7 s to go, then from 1 down to 0.02 at its
// end; during the magnification from 0.02 up to 1.0 at 50 times.

#include "engine/DColor.h"
#include "engine/DMotion.h"
#include "engine/DScene.h"

class DEfxBase;
class DGalaxyCloud;
class DGalaxyMarks;
class USystem;

class AGalaxy : public DScene {
public:
    // The lens at rest: no magnification, 110 degrees of vertical view.
    static constexpr float kLensFov = 1.9198622f;
    static constexpr float kWideFov = 3.141575f;
    static constexpr float kNearDistance = -10000.0f;
    static constexpr float kFarDistance = -20000.0f;
    // The colour of the lines between linked systems.
    static constexpr DColor kLinkTint = {0.45f, 0.75f, 1.0f, 0.7f};

    AGalaxy();
    ~AGalaxy() override;

    bool Init(DEfxBase* effects);
    void Update(float dt) override;
    void Render() override;

    // Rebuilds every marker from the systems shown on the star map; false when one fails
    // (the markers made so far stay).
    bool BuildMarks();
    // Deletes every marker (a loaded game brings new systems; the star map builds them anew).
    void ClearMarks();
    DGalaxyMarks* FindMark(const USystem* system) const;
    // The system's marker becomes the selection; without one the selection stays and the
    // result is null.
    DGalaxyMarks* SelectMark(const USystem* system);
    // (pitch change, yaw change, zoom steps): the view turns within 10 degrees of pitch and
    // 20 of yaw, the distance stays between 10000 and 20000.
    void MoveCamera(const float delta[3]);
    void ZoomIn(bool instant);
    void ZoomOut(bool instant);
    void ZoomScale();
    void WidenLens(bool instant);
    void ResetLens();

    // The marker list, kept by the markers themselves.
    void AddMark(DGalaxyMarks* mark);
    void RemoveMark(DGalaxyMarks* mark);

    // The viewing distance shared by the whole program (the star map's zoom changes it and
    // every zoom-out returns to it); the default eye is (0, 0, viewDistance).
    static float viewDistance;
    static PVector3 DefaultEye() { return {0.0f, 0.0f, viewDistance}; }

    DGalaxyMarks* firstMark = nullptr;
    DGalaxyMarks* lastMark = nullptr;
    int32_t markCount = 0;
    DGalaxyMarks* selectedMark = nullptr;
    float zoomFrame = 0.0f;
    DMotion eye;
    DMotion target;
    DMotion roll;
    DMotion lens; // x magnification, y vertical field of view
    DGalaxyCloud* cloud = nullptr;
};
