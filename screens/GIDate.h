#pragma once
// The Date bar of the strategy screens ("Date"): the game date, the end-of-turn button, the
// back and mail buttons and six list buttons. Pressing the turn button is the only way the
// universe's turn advances. A list button opens a list page: the main view's current screen
// and the bar's own date, turn and back controls hide until the next left press, and a
// frame of the page's rows (GIDateList) stands in their place.

#include "gui/GIInterface.h"

class DGuiComponent;
class GIDateList;

// The part bound to the "DateBox" edit box: it shows the year of the strategy variable
// "Date".
class GIDateBox : public GIPart {
public:
    const char* GetName() override { return "DateBox"; }
    void Attach(GIInterface* screen) override;
    // The "Date" of the strategy pool (0 without one) as "%.0f" in the edit box.
    virtual void UpdateText();
};

class GIDate : public GIInterface {
public:
    // Pages 1..6 of the list buttons, in this order.
    static constexpr const char* kListButtons[6] = {"Events", "Theories", "Technologies", "Crafts", "NPCs", "Colonies"};

    ~GIDate() override;
    const char* GetName() override { return "Date"; }
    void Refresh() override;
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void Reset() override;
    void OnShow() override { ApplyPage(); }
    // A list page does not outlive the bar: it closes with it.
    void OnHide() override;
    void Tick(float dt) override;

    // The window and its controls; false when "backButt", "turnButt", "mailButt" or
    // "DateBox" is missing.
    bool Init();

    // Shows the main view's mail screen when it is hidden.
    static void ShowMail();
    void HideListButtons();
    void ShowListButtons();
    void HideTurnControls();
    void ShowTurnControls();
    // A list page (1..6) hides the main view's current screen; page 0 shows it again.
    void SetPage(int page);
    void ApplyPage();
    // The inbox and the briefing cover the main view's current screen and the bar's
    // controls while they show. Uncovered, the view comes back as the bar's page has it: an
    // open list page keeps the main screen, the turn controls and the back button hidden.
    // Hidden together with the other screens (GIInterface::HidingAll), they bring back no
    // main screen.
    static void CoverView(bool cover);

    int32_t page = 0;
    DGuiComponent* turnButt = nullptr;
    DGuiComponent* backButt = nullptr;
    DGuiComponent* mailButt = nullptr;
    GIDateBox* dateBox = nullptr;
    // The frame that shows the rows of a list page; owned.
    GIDateList* lists = nullptr;
    bool listButtonsEnabled = true;
    bool turnEnabled = true;

private:
    void ListButtons(bool show);
};
