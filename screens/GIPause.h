#pragma once
// The mission status screen of a tactical mission ("pause"). Opening it pauses the battle.
// Three pages: the message log (every line the characters said in this battle, newest
// first, with the speaker's picture), the mission objectives, and the briefing messages,
// which replay with their voice. Closing it with OK tells the mission script that the
// player has read the status ("MissionStatusClosed").

#include "gui/GIInterface.h"

class DGuiBounder;
class DGuiButton;
class DGuiEditBox;
class DGuiComponent;
class DGuiContainer;
class DGuiListBox;
class DGuiNpc;
class UMission;

class GIPause : public GIInterface {
public:
    static constexpr int kNpcButtons = 4;
    enum Page : int32_t { PageLog = 0, PageObjectives = 1, PageBriefing = 2 };

    const char* GetName() override { return "pause"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnShow() override;
    void Tick(float dt) override;

    // The window and its controls; false when the window or a control is missing.
    bool Init();
    // Shows the screen on a page and pauses the tactical scene (its pause flag is kept to
    // be put back by Close).
    void Open(int page);
    // Hides the screen, puts the scene's pause flag back and shows the covered screens.
    void Close();
    void SetPage(int page);
    // The briefing message of a slot, with its voice.
    void ShowNpcMessage(int slot);

    DGuiBounder* frame = nullptr;
    bool savedPause = false;
    DGuiButton* okButton = nullptr;
    DGuiButton* logButton = nullptr;
    DGuiButton* objectivesButton = nullptr;
    DGuiListBox* logList = nullptr;
    DGuiListBox* text = nullptr;
    DGuiListBox* objectivesList = nullptr;
    DGuiNpc* npc = nullptr;
    DGuiButton* npcButtons[kNpcButtons] = {};
    DGuiBounder* titleFrame = nullptr;
    DGuiBounder* npcBorders[kNpcButtons] = {};
    DGuiContainer* npcContainer = nullptr;
    int32_t page = PageLog;
    UMission* mission = nullptr;
    bool voicePlaying = false;
    bool talkPending = false;
    int32_t shownSlot = -1;

private:
    void FillLog();
    // A log row's text in its "text" line, or over "text" and "text2" when the row has both.
    static void FillLogText(DGuiEditBox* line, DGuiEditBox* more, const char* text);
    void CutVoice();
};
