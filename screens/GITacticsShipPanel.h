#pragma once
// The own-ship list down the left edge of the tactical interface: up to ten panels, one
// ship each (class picture with a hull-damage overlay, the ship's number, a name that slides
// out under the mouse, the selection highlight). A click picks the ship; its number-pad
// hotkey picks it and brings the camera to it.

#include "screens/GITacticsPanel.h"

#include <string>

// The listener of a ship or target list panel; enterState is the way its name slides when
// the mouse comes in.
std::unique_ptr<GITacticsItem> MakeShipListItem(GITacticsPanel* panel, DAnimValue* nameAnim, int enterState);

class GITacticsShipPanel : public GITacticsPanel {
public:
    GITacticsShipPanel();
    ~GITacticsShipPanel() override;

    const char* GetName() override { return "Tactics_Ship"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void Tick(float dt) override;
    // The base Init, the controls, the name slide and the listener.
    using GITacticsPanel::Init;
    bool Init(GITactics* owner, float x, float y, int number);
    void Update(float dt) override;
    void UpdateBars() override;
    void Activate() override;
    void ActivateAlt() override;
    const char* GetTutorialName() override;

    DGuiButton* activateButton = nullptr;
    DGuiEditBox* indexBox = nullptr;
    DGuiEditBox* nameBox = nullptr;
    DGuiIcon* baseIcon = nullptr;
    DGuiIcon* classIcon = nullptr;
    DGuiIcon* overlayIcon = nullptr;
    DGuiIcon* indexBorder = nullptr;
    DGuiIcon* nameBorder = nullptr;
    DGuiIcon* baseBack = nullptr;
    std::unique_ptr<DAnimValue> nameAnim;
    float nameSlide = -110.0f;
    int32_t number = 0;
    float slideX = 0.0f;
    std::unique_ptr<GITacticsItem> listener;
    std::string picture; // the class picture the icons carry
};
