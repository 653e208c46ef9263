#pragma once
// BUTTON (kind 1000): the clickable component of every screen. Its look is an inner ICON
// showing one picture and colour per state (up to four), plus an optional border,
// background, title text and hover highlight. A press toggles it between states 0 and 1 (a
// button of a radio group only switches on), plays its click sound and reports the press
// with the new state: 1000 | state << 16 (left), 1002 | state << 16 (right), 1001 and 1003
// for double clicks, 1004 and 1005 when the mouse comes over it and leaves it.
//
// CLOSING (kind 1015): a passive range gauge, a vertical bar with three circular markers and
// four curved scale lines that scroll downwards as the distance a screen feeds it grows.

#include "engine/DShapes.h"
#include "gui/DGuiComponent.h"

#include <memory>
#include <string>
#include <vector>

class DGuiEditBox;
class DGuiIcon;
class DShapeFile;

struct DGuiButtonState {
    DColor colour = {1, 1, 1, 1};
    char picture[128] = {};
    bool defined = false;
};

struct DGuiButtonDef {
    bool radialHit = false;
    DShapeFile* pickShape = nullptr;
    DShapeFile* clickShape = nullptr;
    bool border = false, background = false;
    DColor borderColor = {0, 0, 0, 0}, backgroundColor = {0, 0, 0, 0};
    bool title = false;
    DColor titleColor = {0, 0, 0, 1};
    int32_t titleFont = 1;
    int32_t titleSize = 11;
    int32_t clickSound = 0;
    bool pickReturn = true;
    float titleX = 0, titleY = 0;
    int32_t hoverEffect = 0;
    DColor hoverEffectColor = {0, 0, 0, 0};
    DColor glowColor = {0, 0, 0, 0};
    DGuiButtonState states[4];
};

class DGuiButton : public DGuiComponent {
public:
    explicit DGuiButton(DGuiManager* manager);
    ~DGuiButton() override;

    bool Init(const char* name, const DGuiComponentDef& def, const DGuiButtonDef& button);
    static DGuiButton* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool HitTest(float x, float y) override;
    bool OnMessage(float x, float y, uint32_t msg, bool dbl) override;
    void Show() override;
    void Hide() override;
    void Enable() override;
    void Disable() override;
    void SetUseWindowColor(bool on) override;
    void SetAddWindowColor(bool on) override;
    void SetFilter(const DColor& c) override;
    void SetAddColor(const DColor& c) override;
    bool MoveBy(float dx, float dy) override;
    DGuiComponent* Clone() override;
    void SetHandler(DGuiWindow* window) override;
    void ClearHandler() override;
    void Invalidate() override;

    void SetState(int index);
    int State() const { return state; }
    void SetHitRadius(float r) { hitRadius = r; }
    void SetStatePicture(const char* texture, int state);
    void SetStateTexture(DTexture* texture, int state);
    void SetStateColor(int state, const DColor& c);

    DGuiButtonDef button;
    float hitX = 0, hitY = 0;
    int32_t hitW = 0, hitH = 0;
    std::vector<DGuiButton*> radioGroup;
    int32_t state = 0;
    float hitRadius = 0;
    float hitCentreX = 0, hitCentreY = 0;
    float pulse = 0, flash = 0;
    DAnimValue pulseAnim{&pulse};
    DAnimValue flashAnim{&flash};
    DGuiEditBox* title = nullptr;
    DGuiIcon* icon = nullptr;

private:
    // A title text wider than the button is drawn smaller, and a title that sticks out at one
    // side is moved in, so that the text stays on the button; once for each text and width.
    void FitTitle();
    std::string fittedText;
    int32_t fittedWidth = -1;
};

struct DGuiClosingDef {
    DColor arcColor = {0, 0, 0, 0};
    DColor lineColor = {0, 0, 0, 0};
};

class DGuiClosing : public DGuiComponent {
public:
    explicit DGuiClosing(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiClosing() override;

    bool Init(const char* name, const DGuiComponentDef& def, const DGuiClosingDef& closing);
    static DGuiClosing* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float, float, uint32_t, bool) override { return false; }

    // offset = 25 - (t - 10 trunc(trunc(t) / 10)) x 2.5 with t = distance x 0.1.
    void SetDistance(int distance);

    DGuiClosingDef closing;
    std::unique_ptr<DShapes> lines[5];
    std::unique_ptr<DShapes> markers[3];
    float offset = 0;
    // The range-class marks 2, 3 and 4 (the screen writes them directly): a set mark draws
    // its marker larger and in the arc colour.
    uint8_t marks[3] = {};
};
