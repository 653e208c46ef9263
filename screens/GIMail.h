#pragma once
// The player's inbox on the strategy map ("mail"): the unread history events of the
// universe, newest first. The universe adds, expires and clears mails through it; the
// screen does not own the events.

#include "gui/GIInterface.h"

#include <vector>

class UHistoryEvent;

class GIMail : public GIInterface {
public:
    const char* GetName() override { return "mail"; }

    // Puts the event at the front of the list and shows the screen, unless the event is
    // more than 5 years older than the universe's "Date".
    void AddMail(UHistoryEvent* event);
    // Expires and removes every mail whose time has run out at the current "Date".
    void ExpireMails();
    // Expires and removes every mail (all) or every mail that is not sticky; hides the screen.
    void RemoveMails(bool all);
    // Forgets a mail without expiring it (the event is being deleted).
    void ForgetMail(UHistoryEvent* event);

    const std::vector<UHistoryEvent*>& Mails() const { return mails; }

    UHistoryEvent* selected = nullptr;
    std::vector<UHistoryEvent*> mails;

private:
    void RefreshList();
    // Takes the mails that which(mail) picks out of the list, then expires them.
    template <class Which> void TakeOut(Which which);
};
