#pragma once
// The start screen ("Startscrn"): the game's front end and in-game menu. It plays the
// opening slides (studio logos and the title picture) and the closing slides (three pictures
// shown when the player quits), shows the main menu over the title picture or the pause menu
// over a running game, switches to the option screen, and holds the load/save panel over the
// saved games in "save\*.sav".
//
// The slides are one sequence on one time line: first the three closing pictures, then the
// opening logos and the title, so that closing slides left to run flow into the opening.

#include "gui/GIInterface.h"

#include <memory>
#include <string>
#include <vector>

class DGuiBounder;
class DGuiButton;
class DGuiComponent;
class DGuiEditBox;
class DGuiListBox;
class DSlides;

class GIStartScrn : public GIInterface {
public:
    // What the screen shows.
    enum Kind : int32_t {
        KindClosing = -2, // closing slides
        KindOpening = -1, // opening slides
        KindMenu = 0,
        KindLoad = 1,
        KindSave = 2,
        KindOptions = 3,
    };
    // The database's missions the menu plays: the film and the demo.
    static constexpr int kMovieMission = 50;
    static constexpr int kDemoMission = 51;
    static constexpr int kMenuRows = 20;

    using Action = void (GIStartScrn::*)();

    GIStartScrn();
    ~GIStartScrn() override;

    const char* GetName() override { return "Startscrn"; }
    // Hides and shows the screen again, so OnShow runs anew.
    void Refresh() override;
    void RenderOverlay() override;
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnHide() override;
    void Tick(float dt) override;

    // The window and its seven controls; false when one is missing.
    bool Init();

    // Opens the screen over whatever is shown (which is suspended) with the given content.
    void Open(int kind);
    // The same, straight onto the load (1) or save (2) panel: leaving the panel closes the
    // screen instead of going back to the menu.
    void OpenPanel(int kind);
    // Closes the screen: the suspended screens come back and the battle goes on, also one the
    // player had paused, unless the mission status screen comes back over it.
    void Close();
    void SetKind(int kind);
    // Row text and action; false for a row above 19.
    bool AddMenuItem(int row, Action action, const char* text);
    void PrepareLoad();
    void PrepareSave();
    void FillSaveList();
    // A click during the closing slides: on to the next stop, or quit after the last.
    void SkipSlides();
    // Builds the slide sequence when it is not built; the time marks follow from it.
    void BuildSlides();

    // The menu's actions.
    void ActionResume();
    void ActionMovieMode();
    void ActionDemoMission();
    void ActionSaveGame();
    void ActionLoadGame();
    void ActionOptions();
    void ActionMainMenu();
    void ActionQuit();
    // Starts the mission from the start screen, or opens the menu again when it cannot start
    // (with a message to the player when the player chose it).
    void StartOrMenu(int mission, bool enterNow, bool chosen);

    std::unique_ptr<DSlides> slides;
    bool skipped = false;
    DGuiListBox* menu = nullptr;
    DGuiListBox* saveList = nullptr;
    DGuiEditBox* nameBox = nullptr;
    DGuiButton* actionButt = nullptr;
    DGuiButton* cancelButt = nullptr;
    DGuiBounder* border = nullptr;
    DGuiComponent* panel = nullptr; // the "loadsave" container
    Action actions[kMenuRows] = {};
    // The file name of each row of the save list as the disk spells it: the list and the
    // name box show it in capitals, which do not always lead back to the file.
    std::vector<std::string> listedSaves;
    bool isLoad = false;
    int32_t kind = KindMenu;
    bool direct = false;
    // Marks on the slide time line (seconds).
    float openingStart = 0, closingStart = 0, closingStop1 = 0, closingStop2 = 0, closingEnd = 0;
    float titleStart = 0, openingEnd = 0;

private:
    void Back();
    void SaveAndBack(const char* name);
    void LoadAndClose(const char* name);
    // The listed save the name box shows (the row chosen last first), else the box's text.
    std::string ListedSave(const char* shown) const;
    // The panel left by a click brings the menu back under the pointer: the presses that
    // follow at once in the same place (the rest of a double or triple click) belong to the
    // button that was clicked, and choose no menu row. The hold ends once the pointer moves
    // off the place or the double-click time has passed.
    void HoldMenuUnderPointer();
    bool MenuHeld() const;
    int chosenRow = -1;
    bool menuHeld = false;
    bool menuHeldTicked = false;
    int menuHeldX = 0, menuHeldY = 0;
    float menuHeldTime = 0.0f;
};
