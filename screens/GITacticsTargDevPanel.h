#pragma once
// The target's device list under the target status box: up to five rows of four panels, two
// under the box's left wing and two under its right wing per row, listing the devices of the
// current target that the player's race has scanned. Each panel shows the device's name
// (only its energy system while the scan is incomplete), a damage bar and whether the player
// marked the device as a target; a click toggles the mark. The panels hang in the first top
// group, whose slide stops just low enough to show the rows in use.

#include "screens/GITacticsPanel.h"

class GITacticsTargDevLPanel : public GITacticsPanel {
public:
    const char* GetName() override { return "Tactics_TargDev_L"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    using GITacticsPanel::Init;
    bool Init(GITactics* owner, float x, float y, int index);
    void Update(float dt) override;
    // Toggles the device's target mark for the player's race (not for "notarget" types).
    void Activate() override;
    const char* GetTutorialName() override;
    void ForgetBattle() override;
    void ForgetShip(TShip* gone) override;

    TDevice* device = nullptr;
    int32_t index = 0;
    DGuiEditBox* nameBox = nullptr;
    DGuiButton* activateButton = nullptr;
    DGuiIcon* backIcon = nullptr;
    DGuiIcon* damageBar = nullptr;

protected:
    // The left kind's damage bar grows from the right edge, the right kind's from the left.
    virtual bool RightKind() const { return false; }
};

class GITacticsTargDevRPanel : public GITacticsTargDevLPanel {
public:
    const char* GetName() override { return "Tactics_TargDev_R"; }

protected:
    bool RightKind() const override { return true; }
};
