#pragma once
// The galaxy's scene as the star map screen sees it: a marker for every system the map shows,
// where each marker stands on the screen, the chosen marker with its links, and the camera
// the mouse turns and zooms. The scene of the main view (AGalaxy) is one.

class USystem;

class GalaxySceneView {
public:
    virtual ~GalaxySceneView() = default;

    // Rebuilds every marker from the systems shown on the star map; false when one fails.
    virtual bool BuildMarks() = 0;
    // Whether the system has a marker; x and y are then where the scene last drew it, in
    // back-buffer pixels (not finite before it was first drawn).
    virtual bool MarkOnScreen(const USystem* system, float& x, float& y) const = 0;
    // The system's marker becomes the chosen one (true); without a marker the choice stays.
    virtual bool ChooseMark(const USystem* system) = 0;
    // No marker is chosen any more.
    virtual void ClearChosenMark() = 0;
    // Whether a marker is chosen; x and y as for MarkOnScreen.
    virtual bool ChosenMarkOnScreen(float& x, float& y) const = 0;
    // The system of the chosen marker, or null.
    virtual USystem* ChosenSystem() const = 0;
    // The lines from the chosen marker to its neighbours' (nothing without one).
    virtual void DrawChosenLinks() = 0;
    // (pitch change, yaw change, zoom steps) within the map's limits.
    virtual void MoveCamera(const float delta[3]) = 0;
};
