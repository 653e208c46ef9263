#pragma once
// The briefing of a story mission offered at a place on the strategy map ("briefing"): the
// texts of up to four briefing characters, each with the speaker's animated portrait, the
// mission's objectives on request, and the choice to accept the mission (the player's fleet
// moves there and the view flies in) or to let it wait.

#include "gui/GIInterface.h"

class DGuiButton;
class DGuiListBox;
class DGuiNpc;
class UEntity;
class UMission;

class GIBriefing : public GIInterface {
public:
    static constexpr int kNpcButtons = 4;

    const char* GetName() override { return "briefing"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnShow() override;
    void OnHide() override;

    // The window and its controls; false when the window or a control is missing.
    bool Init();
    // The text and portrait of a briefing slot.
    void ShowNpc(int slot);
    // The mission's objectives in the text list, one after the other.
    void ShowObjectives();

    UEntity* location = nullptr; // set by the caller before showing
    DGuiButton* npcButtons[kNpcButtons] = {};
    DGuiListBox* text = nullptr;
    DGuiButton* acceptButton = nullptr;
    DGuiButton* cancelButton = nullptr;
    DGuiNpc* npc = nullptr;
    UMission* mission = nullptr;

private:
    void Accept();
    int textRows = 0; // the text list's rows as its layout gives them
};

// The universe's record of a mission number (1..99), or null when there is none.
UMission* MissionRecord(int number);
