#pragma once
// STATUS (kind 1003): the GUI's value bar, horizontal or vertical, filled to a fraction in
// one of several drawing styles, optionally with a title above it and a number (a percentage
// or an integer) beside it; title and number are two child edit boxes. Screens set its
// values every frame; list boxes use it as a cell template.
//
// Styles: "lhor" 0, "lhor_num" 1, "lhor_title_num" 2, "ver" 6, "ver_txt" 7,
// "hor_texturetiled" 8, "hor_lace" 9, "hor_triup" 10, "hor_tridown" 11; other names 0.

#include "gui/DGuiComponent.h"

class DGuiEditBox;

struct DGuiStatusDef {
    int32_t style = 2;
    int32_t fontSize = 11;
    DColor titleColor = {0, 0, 0, 0}, numColor = {0, 0, 0, 0}, barColor = {0, 0, 0, 0}, barColor2 = {0, 0, 0, 0};
    uint8_t solid = 1;
    uint8_t hasBackground = 0;
    DColor backgroundColor = {0, 0, 0, 0};
    DColor borderColor = {0, 0, 0, 0};
    uint8_t numeric = 0;
    float tileStep = 0, tileUnused = 0;
    char tileTexture[256] = {};
    DColor tileColors[3] = {};
    int32_t rightAligned = 0;
    char title[384] = {};
};

class DGuiStatus : public DGuiComponent {
public:
    explicit DGuiStatus(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiStatus() override;

    static int StyleCode(const char* name);
    bool Init(const char* name, const DGuiComponentDef& def, const DGuiStatusDef& status);
    static DGuiStatus* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    void Show() override;
    void Hide() override;
    void Enable() override;
    void Disable() override;
    void SetOverrideColor(const DColor& c) override;
    void UseOverrideColor(bool on) override;
    void SetClipParent(DGuiComponent* p) override;
    bool MoveBy(float dx, float dy) override;
    DGuiComponent* Clone() override;
    void SetHandler(DGuiWindow* window) override;
    void ClearHandler() override;
    void Invalidate() override;

    void SetValues(float value, float second);
    void SetValuesPercent(float value, float second, float percent);
    void SetValueNumber(float value, int number);
    void GetValue(float* out) const { *out = value; }
    void SetTitle(const char* text);
    void GetTitle(char* buffer, size_t size) const;
    void SetBarMargin(float inset) { barInset = inset; }

    DGuiStatusDef status;
    float value = 0, second = 0, percent = 0;
    int32_t number = 0;
    float barInset = 4.0f;
    DGuiEditBox* titleBox = nullptr;
    DGuiEditBox* numberBox = nullptr;
    DTexture* tileTexture = nullptr;

private:
    void Segments(float X, float Y, float w, float h);
};
