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

// The face the own-ship list and the target list share, one ship a row: the activate
// button with its mouse listener, the number (or group letter) in its border, the class
// picture with its hull-damage overlay on a base, and the name in its border, which slides
// out while the mouse is over the row.
class GITacticsShipRow : public GITacticsPanel {
public:
    // How a row's name slides: between min and max at 800 units a second, resting at rest;
    // enterState is the way it moves when the mouse comes in.
    struct NameSlide {
        float min = 0.0f;
        float max = 0.0f;
        float rest = 0.0f;
        int enterState = 0;
    };

    ~GITacticsShipRow() override;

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
    float nameSlide = 0.0f;
    float slideX = 0.0f;
    int32_t number = 0;
    std::string picture; // the class picture the icons carry
    std::unique_ptr<GITacticsItem> listener;

protected:
    // The base Init at (x, y), the row's controls, the name slide and the listener on the
    // activate button; the overlay's clip rectangle is its size, widened by overlayExtra.
    // False when a control is missing.
    bool InitRow(GITactics* owner, float x, float y, int n, const NameSlide& slide, int overlayExtra);
    // The row's ship: the next one of the owner's list (the cursor moves on), or none once
    // the list is used up (or without a list); the window shows while there is a ship, and
    // the name slides on.
    void TakeShip(TShip* const* list, int32_t count, int32_t* cursor, float dt);
    // The highlight of the row's ship (selected or targeted).
    void ShowHighlight(bool on);
    // The class picture in the colour of the ship's hull damage.
    void ShowDamageColour();
    // Both class icons show the picture (loaded only when it changes).
    void ShowPicture(const std::string& wanted);
};

class GITacticsShipPanel : public GITacticsShipRow {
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
};
