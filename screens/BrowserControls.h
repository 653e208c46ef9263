#pragma once
// What the art file browser's screen (GIBrowser) steers in the browser view: the file shown,
// the model's lights, engines, shield, animations and the camera. The browser view (GVBrowser)
// is one; deleting it through this base closes the browser.

class BrowserControls {
public:
    virtual ~BrowserControls() = default;

    // The files listed and the one shown (-1 for an empty list).
    virtual int EntryCount() const = 0;
    virtual int CurrentEntry() const = 0;
    // Moves to entry index (nothing when it is outside the list or already current).
    virtual void Select(int index) = 0;
    virtual void ToggleEngines() = 0;
    virtual void ToggleLights() = 0;
    virtual void ToggleShield() = 0;
    virtual void CycleBlending() = 0;
    virtual void TryExplosion() = 0;
    // Animation 0..8 of the model, once, forward or backward.
    virtual void PlayAnimation(int index, bool backward) = 0;
    // Texture: pans and zooms; model: orbits the camera by delta, or turns the model.
    virtual void MoveCamera(const float delta[3], bool turnObject) = 0;
};
