#pragma once
// The energy panels of the tactical interface's bottom group: one gauge per energy system of
// the first selected ship (1 weapons, 2 shields, 3 engines, 4 support) above its device
// column, on the weapon page. A click on a gauge sets the system's share from the click
// height, a double click sets it to nothing or to the normal share, and the system's hotkey
// raises it by a twentieth; the support system's hotkey instead puts the other three back
// to the normal share.

#include "screens/GITacticsPanel.h"

class DGuiEdeny;

class GITacticsEnergyPanel : public GITacticsPanel {
public:
    const char* GetName() override { return "Tactics_Energy"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    using GITacticsPanel::Init;
    bool Init(GITactics* owner, float x, float y, int system);
    void Update(float dt) override;
    void Activate() override;
    const char* GetTutorialName() override;

    int32_t system = 0;
    DGuiButton* levelButton = nullptr;
    DGuiEdeny* gauge = nullptr;

private:
    // The mouse height over the level button: 0 at its bottom, 1 at its top.
    float ClickHeight() const;
};
