#pragma once
// The other side of the battle: the target list down the right edge (one ship a panel, with
// group letter, distance, name and class picture), the target status box in the top groups
// (name, class, race, hull and shield of the current target) and the target caption that
// follows the target on screen and types out what is known of it.

#include "screens/GITacticsShipPanel.h"

#include <string>

class DGuiListBox;

class GITacticsTargetPanel : public GITacticsShipRow {
public:
    GITacticsTargetPanel();
    ~GITacticsTargetPanel() override;

    const char* GetName() override { return "Tactics_Target"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void Tick(float dt) override;
    using GITacticsPanel::Init;
    bool Init(GITactics* owner, float x, float y, int number);
    void Update(float dt) override;
    void UpdateBars() override;

    DGuiEditBox* distanceBox = nullptr;
};

class GITacticsTargStatPanel : public GITacticsPanel {
public:
    // The controls of the owner's window; the side panels join the first top group, the
    // centre the second.
    using GITacticsPanel::Init;
    bool Init(GITactics* owner);
    void Update(float dt) override;
    void UpdateBars() override;

    DGuiComponent* leftPanel = nullptr;
    DGuiComponent* rightPanel = nullptr;
    DGuiComponent* centerPanel = nullptr;
    DGuiEditBox* nameBox = nullptr;
    DGuiEditBox* classBox = nullptr;
    DGuiEditBox* raceBox = nullptr;
    DGuiIcon* classIcon = nullptr;
    DGuiIcon* overlayIcon = nullptr;
    DGuiIcon* shieldBar = nullptr;
    std::string picture;
};

class GITacticsTargetInfoPanel : public GITacticsPanel {
public:
    bool Init(GITactics* owner, float x, float y) override;
    bool OnCommand(int, const char*, uint32_t) override { return false; }
    void Update(float dt) override;

    DGuiListBox* infoList = nullptr;
    bool refresh = false;
};

// The class's name as the text list gives it.
const char* ShipClassText(TShip* ship);
// Distance between the bounding centres of two ships in thousands, to the nearest integer.
int ShipDistanceK(TShip* a, TShip* b);
