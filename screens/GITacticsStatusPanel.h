#pragma once
// The framework of the tactical interface's bottom group (GITacticsStatusPanel): the first
// selected ship's name and class, crew and hull bars, the column frames and titles, the
// close-on display and the two other pages (the repair frame, the command centre). The page
// switch buttons (GITacticsSwitchPanel) choose the page or open the mission status screen;
// the environment panel (GITacticsEnvPanel) shows the area effects around the selected ship.

#include "screens/GITacticsPanel.h"

#include <string>
#include <vector>

class DGuiButton;
class DGuiClosing;
class GITacticsCommandPanel;
class DGuiListBox;
class DGuiStatus;
class ScriptObject;

class GITacticsStatusPanel : public GITacticsPanel {
public:
    using GITacticsPanel::Init;
    bool Init(GITactics* owner);
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void Update(float dt) override;
    void UpdateBars() override;
    void ForgetBattle() override;
    void ForgetShip(TShip* gone) override;

    DGuiComponent* commcenterBack = nullptr;
    DGuiComponent* closingBorder = nullptr;
    DGuiComponent* weaponFrame = nullptr;
    DGuiComponent* shieldFrame = nullptr;
    DGuiComponent* engineFrame = nullptr;
    DGuiComponent* supportFrame = nullptr;
    DGuiIcon* crewBar = nullptr;
    DGuiIcon* hullBar = nullptr;
    DGuiComponent* screen = nullptr;
    DGuiComponent* commandFrame = nullptr;
    DGuiEditBox* closingTarget = nullptr;
    DGuiEditBox* nameBox = nullptr;
    DGuiEditBox* classBox = nullptr;
    DGuiComponent* shieldCaption = nullptr;
    DGuiClosing* closing = nullptr;
    DGuiComponent* weaponTitle = nullptr;
    DGuiComponent* shieldTitle = nullptr;
    DGuiComponent* supportTitle = nullptr;
    DGuiComponent* engineTitle = nullptr;
    DGuiComponent* crewHull = nullptr;
    DGuiComponent* back = nullptr;
    DGuiIcon* commandShipIcon1 = nullptr;
    DGuiIcon* commandShipIcon2 = nullptr;
    DGuiIcon* commandShield = nullptr;
    DGuiEditBox* targetLetter = nullptr;
    DGuiEditBox* commandName = nullptr;
    DGuiEditBox* name2 = nullptr;
    DGuiListBox* messageList = nullptr;
    DGuiListBox* messageList2 = nullptr;
    DGuiComponent* commandTarget = nullptr;
    DGuiComponent* commandShieldFrame = nullptr;
    DGuiComponent* repairFrame = nullptr;
    // "Status_Leader": makes the ship its formation's preferred leader.
    DGuiComponent* leaderButton = nullptr;
    // "TargetLetter": the ship's group letter beside its name.
    DGuiButton* letterButton = nullptr;
    const void* lastMessage = nullptr;
    GITacticsCommandPanel* hoveredCommand = nullptr;
    float messageTimer = 0.0f;
    float messagePeriod = 0.0f;
    TShip* commandTargetObject = nullptr;
    // The ship shown last and the page it was shown on: a ship taken in command after it keeps
    // that page unless the player chose one for it.
    TShip* shownShip = nullptr;
    int32_t shownPage = 0;
    // The ships whose page the player chose with the switch buttons (compared, never used).
    std::vector<const TShip*> pageChosen;
    std::string picture;

private:
    void ShowCommandPage(bool on);
    // The caption of the ship's message that is due now into the list.
    void ShowMessages(DGuiListBox* list);
};

class GITacticsSwitchPanel : public GITacticsPanel {
public:
    ~GITacticsSwitchPanel() override;
    const char* GetName() override { return "Tactics_SwitchButt"; }
    using GITacticsPanel::Init;
    bool Init(GITactics* owner, float x, float y, int index);
    void Update(float dt) override;
    // The click: buttons 0..2 choose the ship's page, button 3 opens the mission status.
    void Click();

    int32_t buttonIndex = 0;
    DGuiButton* activateButton = nullptr;
    DGuiIcon* icon = nullptr;
    std::unique_ptr<GITacticsItem> listener;
};

class GITacticsEnvPanel : public GITacticsPanel {
public:
    using GITacticsPanel::Init;
    bool Init(GITactics* owner);
    void Update(float dt) override;
    void Hide() override;
    void Show() override;

    DGuiStatus* effectBar1 = nullptr;
    DGuiStatus* effectBar2 = nullptr;

private:
    void ShowControls(bool on);
};
