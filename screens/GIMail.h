#pragma once
// The player's inbox on the strategy map ("mail"): the unread history events of the
// universe, newest first, with the selected one's text and its sender's portrait. A message
// with options is answered from the options list; one about a place can be flown to; the
// others are dismissed one by one or all at once. The universe adds, expires and clears
// mails through it; the screen does not own the events.

#include "gui/GIInterface.h"

#include <vector>

class DGuiBounder;
class DGuiButton;
class DGuiComponent;
class DGuiListBox;
class DGuiNpc;
class UHistoryEvent;

class GIMail : public GIInterface {
public:
    const char* GetName() override { return "mail"; }
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnShow() override;
    void OnHide() override;

    // The window and its controls; false when one of "msglist", "msgtext", "ok", "view",
    // "npc", "options" or "close" is missing.
    bool Init();

    // Puts the event at the front of the list and shows the screen, unless the event is
    // more than 5 years older than the universe's "Date".
    void AddMail(UHistoryEvent* event);
    // Shows the screen; while the in-game menu (or the option page it opened) is over the
    // game, the screen waits and comes up when the menu closes.
    void Present();
    // Expires and removes every mail whose time has run out at the current "Date".
    void ExpireMails();
    // Expires and removes every mail (all) or every mail that is not sticky; hides the screen.
    void RemoveMails(bool all);
    // Forgets a mail without expiring it (the event is being deleted).
    void ForgetMail(UHistoryEvent* event);

    // Shows the mail of a row; false (nothing selected) for a row outside the list.
    bool Select(int row);
    // The selected mail goes unless it waits for an answer; the row above it is selected.
    void Dismiss();
    // Flies the view to the place the selected mail is about, and dismisses it.
    void View();
    // Answers the selected mail with an option and dismisses it.
    void Answer(int option);

    const std::vector<UHistoryEvent*>& Mails() const { return mails; }

    UHistoryEvent* selected = nullptr;
    std::vector<UHistoryEvent*> mails;
    DGuiListBox* msglist = nullptr;
    DGuiBounder* listFrame = nullptr; // the frame the message list scrolls in (when the layout has one)
    DGuiListBox* msgtext = nullptr;
    DGuiListBox* optionList = nullptr;
    DGuiButton* okButton = nullptr;
    DGuiButton* viewButton = nullptr;
    DGuiNpc* npc = nullptr;

private:
    void RefreshList();
    // Scrolls the list's frame so that the lit row stands inside it.
    void ScrollToRow(int row);
    // Takes the mails that which(mail) picks out of the list, then expires them.
    template <class Which> void TakeOut(Which which);
    void ShowNamed(const char* name, bool show);
};
