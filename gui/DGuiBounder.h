#pragma once
// BOUNDER (kind 1006): the decorated frame that groups the other components of a window. It
// draws a border and a background in one of six styles (0 plain rectangle, 1 nothing, 2 arc
// corners with a title tab, 3 textured pieces with a header, 4 textured pieces, 5 lines
// around a title), may carry a title, a scroll bar or two scroll buttons, and owns an inner
// CONTAINER holding the components of its "Contains" block. Components of the window lying
// inside a frame take it as their parent; while its intro runs they are not drawn. Frame Z
// is -500 unless the definition says otherwise.
//
// ARROWBOX (kind 1013): a small marker, an upward arrow with an optional drop shadow (type
// 2), or one of four marker pictures selected by its type.

#include "engine/DShapes.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiVertexPool.h"

#include <memory>

class DGuiButton;
class DGuiContainer;
class DGuiEditBox;

struct DGuiBounderDef {
    int32_t titleFont = 1;
    int32_t titleFontSize = 11;
    int32_t titleAlign = 0;
    int32_t headHeight = 16;
    bool cut = true;
    int32_t scrollStyle = 0; // 0 none, 1 scroll buttons, 2 scroll bar
    char titleKey[256] = {};
    int32_t style = 0;
    int32_t effect = 0;
    bool hasTitle = false;
    bool sizeFit = false;
    DColor backgroundColor = {0, 0, 0, 0};
    DColor borderColor = {0, 0, 0, 0};
    DColor titleTextColor = {0, 0, 0, 1};
    DColor scrollColor = {0, 0, 0, 0};
    DColor titleBackColor = {0, 0, 0, 0};
    int32_t backgroundType = 0; // 0 none, 1 textured, 2 noise, 3 gradient, 4 plain
    DColor gradient[3] = {};
};

class DGuiBounder : public DGuiComponent {
public:
    static constexpr int PieceCount = 11;

    explicit DGuiBounder(DGuiManager* manager);
    ~DGuiBounder() override;

    bool Init(const char* name, const DGuiComponentDef& def, const DGuiBounderDef& frame);
    static DGuiBounder* Load(DGuiManager* manager, const char* name, DFile* file);
    // A frame from "gui\<name>.frame" (the header and keywords of a BOUNDER definition).
    static DGuiBounder* LoadFile(DGuiManager* manager, const char* name);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float x, float y, uint32_t msg, bool dbl) override;
    void Show() override;
    void Hide() override;
    bool MoveBy(float dx, float dy) override;
    DGuiComponent* Clone() override;
    void SetHandler(DGuiWindow* window) override;
    void ClearHandler() override;
    void Invalidate() override { dirty = true; }

    DGuiComponent* FindChild(const char* name) const;
    void AddChild(DGuiComponent* c);
    void LayoutContent();
    void FitToContent();
    void SetTitle(const char* text);

    DGuiBounderDef frame;
    DGuiContainer* inner = nullptr;
    DGuiEditBox* title = nullptr;
    DGuiButton* scrollDown = nullptr;
    DGuiButton* scrollUp = nullptr;
    DTexture* background = nullptr;
    DTexture* pieces[PieceCount] = {};
    DTexture* arrowUp = nullptr;
    DTexture* arrowDown = nullptr;
    DTexture* noise = nullptr;
    DGuiVertex quads[PieceCount][4] = {};
    bool quadVisible[PieceCount] = {};
    std::unique_ptr<DShapes> outline;
    float thumb[4] = {};
    float thumbLength = 0;
    bool scrollBarNeeded = false;
    bool dragging = false;
    float pressX = 0, pressY = 0, pressScroll = 0;
    float introTime = 0;

private:
    void PrepareQuads(float X, float Y, const PGfxViewport* clip, bool header);
    void BuildScrollBar(float X, float Y);
};

struct DGuiArrowBoxDef {
    DColor colour = {0, 0, 0, 0};
    int32_t align = 0;
    int32_t type = 0;
    bool shadow = false;
    float ySizeFactor = 1.0f;
};

class DGuiArrowBox : public DGuiComponent {
public:
    explicit DGuiArrowBox(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiArrowBox() override;
    bool Init(const char* name, const DGuiComponentDef& def, const DGuiArrowBoxDef& box);
    static DGuiArrowBox* Load(DGuiManager* manager, const char* name, DFile* file);
    // An arrow box from "gui\<name>.icon".
    static DGuiArrowBox* LoadFile(DGuiManager* manager, const char* name);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float, float, uint32_t, bool) override { return false; }
    DGuiComponent* Clone() override;

    DGuiArrowBoxDef box;
    DTexture* marker = nullptr;
};
