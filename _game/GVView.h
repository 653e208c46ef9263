#pragma once
// Base of the game's views: the application draws exactly one view each frame. A view
// registers itself as the application's current view in Init; deleting the current view
// leaves none, and the next frame ends the program.

class DSpace;
class CWaveIO;
class DTextOverlay;

class GVView {
public:
    GVView() = default;
    virtual ~GVView();
    GVView(const GVView&) = delete;
    GVView& operator=(const GVView&) = delete;

    virtual void Update(float dt);
    virtual void Render();

    // Takes the renderer, sound device and text overlay from the application and becomes its
    // current view (the previous view is replaced, not deleted).
    bool Init();

    DSpace* space = nullptr;
    CWaveIO* waveIO = nullptr;
    DTextOverlay* mainOverlay = nullptr;
};
