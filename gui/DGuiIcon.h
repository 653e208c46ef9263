#pragma once
// Three small picture components:
// - ICON (kind 1004): a picture with up to 32 states; the current state chooses the picture,
//   its colour, its size rule, rotation and mirroring. An icon's position is the centre of
//   its picture. BUTTON keeps its state pictures in one.
// - EDENY (kind 1014): a vertical bar gauge, the bar picture shown from the bottom up to
//   BarFill with a marker at MarkerLevel; its owner writes both and calls Invalidate.
// - SLIDER (kind 1012): a horizontal slider with a knob, continuous or in steps with tick
//   marks, reporting 4000 | value << 16 while dragged; or a plain vertical line.
// ICON and EDENY never take input; SLIDER does.

#include "gui/DGuiComponent.h"
#include "gui/DGuiVertexPool.h"

#include <vector>

class DShapeFile;

struct DGuiIconState {
    DShapeFile* shape = nullptr;
    char shapeName[128] = {};
    int32_t direction = 0;
    int32_t loopMode = 0;
    int32_t holdEnds = 0;
    DTexture* picture = nullptr; // a reference of the renderer's cache
    DColor colour = {1, 1, 1, 1};
    bool forceSize = false;
    int32_t mirror = 0;
    bool subRect = false;
    int32_t sub[4] = {};
    float angle = 0;
};

class DGuiIcon : public DGuiComponent {
public:
    static constexpr int MaxStates = 32;

    explicit DGuiIcon(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiIcon() override;

    // Base Init, stop flag off; the states are added afterwards.
    bool Init(const char* name, const DGuiComponentDef& def);
    static DGuiIcon* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float, float, uint32_t, bool) override { return false; }
    DGuiComponent* Clone() override;

    void SetState(int index);
    void SetStateColor(int index, const DColor& c);
    void SetStatePicture(int index, const char* name);
    void SetStateTexture(int index, DTexture* texture);
    // Appends a state (picture from the cache, none for an empty name); false at 32 states.
    bool AddState(DShapeFile* shape, int direction, int loopMode, const char* picture, const DColor& colour);

    int32_t stateCount = 0;
    std::vector<DGuiIconState> states; // stateCount of them (at most MaxStates)
    int32_t redSize = 0;
    int32_t current = 0;
    float frame = 0;
};

class DGuiEdeny : public DGuiComponent {
public:
    explicit DGuiEdeny(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiEdeny() override;
    // Base Init, stop flag off, the two pictures (false when one is missing).
    bool Init(const char* name, const DGuiComponentDef& def);
    static DGuiEdeny* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float, float, uint32_t, bool) override { return false; }

    DColor borderColor = {0, 0, 0, 0}, barColor = {0, 0, 0, 0}, lineColor = {0, 0, 0, 0};
    bool shadow = false;
    float MarkerLevel = 0;
    float BarFill = 0;
    DTexture* marker = nullptr;
    DTexture* bar = nullptr;

private:
    DGuiVertex m_quads[2][4] = {};
    bool m_barVisible = false, m_markerVisible = false;
};

class DGuiSlider : public DGuiComponent {
public:
    explicit DGuiSlider(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiSlider() override;
    bool Init(const char* name, const DGuiComponentDef& def);
    static DGuiSlider* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float x, float y, uint32_t msg, bool dbl) override;
    DGuiComponent* Clone() override;

    void SetValue(float fraction)
    {
        if (value != fraction) {
            value = fraction;
            dirty = true;
        }
    }
    // The event value: the value x 65535 (continuous) or the step index (stepped).
    uint32_t EventValue() const;

    int32_t orientation = 0; // 0 horizontal, 1 vertical
    bool continuous = true;
    int32_t steps = 0;
    DColor lineColor = {0, 0, 0, 0}, sliderColor = {0, 0, 0, 0}, scaleColor = {0, 0, 0, 0};
    float value = 0;
    DTexture* knob = nullptr;
};
