#pragma once
// The star system's scene as the system and equipment screens see it: its bodies, the body
// chosen in it, where a body stands on the screen, the orbit camera the mouse turns, the
// orbit lines the screen draws over it and the quick flight of a camera move. The scene of
// the main view (ASystem) is one.

#include <vector>

class DCameraController;
class UCelestial;
class UEntity;

class SystemSceneView {
public:
    virtual ~SystemSceneView() = default;

    // Where a body stands on the screen with the scene's camera: whether the scene has a node
    // for it, whether it is in the view, its centre in back-buffer pixels, its depth (0..1)
    // and its radius in pixels.
    struct BodyOnScreen {
        bool found = false;
        bool shown = false;
        float x = 0.0f, y = 0.0f, depth = 0.0f, radius = 0.0f;
    };

    // The system (or conduit) the scene shows.
    virtual UEntity* ShownSystem() const = 0;
    // The bodies of the scene's planet nodes in their order (null for a node without one).
    virtual std::vector<UCelestial*> Bodies() const = 0;
    // The body of the chosen planet node, or null.
    virtual UCelestial* SelectedBody() const = 0;
    // Chooses the node of the body (none for null or a body without a node); true when the
    // body has a node.
    virtual bool SelectBody(UEntity* body) = 0;
    // The camera flies to the chosen node in the given seconds (nothing without one).
    virtual void FlyCameraToSelected(float seconds) = 0;
    virtual BodyOnScreen ProjectBody(UEntity* body) const = 0;
    // The planet under the back-buffer pixel (x, y) lights up; x < 0 clears it.
    virtual void PickPlanet(float x, float y) = 0;
    virtual void RenderOrbits() = 0;
    virtual DCameraController& Camera() = 0;
    // The next camera flight is the quick one.
    virtual void SetQuickFlight() = 0;
};
