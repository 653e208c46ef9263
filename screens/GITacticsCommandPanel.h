#pragma once
// The tactic buttons of the command page: nine panels, one per player command ("Close",
// "Runaway", "Recon", "Bombers", "Stealth", "Artillery", "DrainShield", "DestroyHull",
// "AttackDevice"). Each button is coloured by how well the selected ships can carry its
// command out (the lowest of their ratings), framed while the command runs on one of them,
// and greyed while it cannot be given. A click gives the command to every selected ship
// against the scene's target, or cancels it when it already runs against that target;
// hovering names the command on the status panel.

#include "screens/GITacticsPanel.h"

class PlayerCommand;

class GITacticsCommandPanel : public GITacticsPanel {
public:
    ~GITacticsCommandPanel() override;
    const char* GetName() override { return "Tactics_Command"; }
    // Clicks come through the listener.
    bool OnCommand(int, const char*, uint32_t) override { return false; }
    using GITacticsPanel::Init;
    // The base Init, the button and border, the listener, the command "Player_<name>" and
    // the button's pictures "icons\command_<name>".
    bool Init(GITactics* owner, float x, float y, const char* name);
    void Update(float dt) override;
    // Gives the command to the selected ships, or cancels it.
    void Activate() override;
    // The pending fire-at launcher toggle.
    void ActivateAlt() override;

    PlayerCommand* command = nullptr;
    DGuiButton* activateButton = nullptr;
    DGuiIcon* border = nullptr;
    std::unique_ptr<GITacticsItem> listener;
    bool running = false; // the command runs on a selected ship
    float rating = 0.0f;  // the lowest rating among the selected ships
};

// The name of the command rule set the ship runs, or null.
const char* RunningCommandName(TShip* ship);
// The tactical object of the ship's command target (its script variable "ttarget"), or null.
TShip* CommandTarget(TShip* ship);
