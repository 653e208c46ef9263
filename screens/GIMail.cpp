#include "screens/GIMail.h"

#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "strategy/UHistoryEvent.h"

#include <algorithm>

namespace {
float CurrentDate()
{
    float date = 0.0f;
    if (ScriptObject* pool = GetPool('U'))
        pool->GetVar(&date, "Date");
    return date;
}
} // namespace

void GIMail::AddMail(UHistoryEvent* event)
{
    if (!event || event->year < CurrentDate() - 5.0f)
        return;
    mails.insert(mails.begin(), event);
    Show();
    RefreshList();
}

void GIMail::ExpireMails()
{
    float date = CurrentDate();
    TakeOut([date](UHistoryEvent* mail) { return mail->IsExpired(date); });
}

void GIMail::RemoveMails(bool all)
{
    TakeOut([all](UHistoryEvent* mail) { return all || !mail->sticky; });
    Hide();
}

template <class Which> void GIMail::TakeOut(Which which)
{
    // The mails leave the list before they expire: expiring answers a proposal, and the
    // answer arrives as a new mail meanwhile.
    std::vector<UHistoryEvent*> gone;
    for (size_t i = 0; i < mails.size();) {
        if (which(mails[i])) {
            gone.push_back(mails[i]);
            mails.erase(mails.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    for (UHistoryEvent* mail : gone)
        mail->Expire();
    RefreshList();
}

void GIMail::ForgetMail(UHistoryEvent* event)
{
    mails.erase(std::remove(mails.begin(), mails.end(), event), mails.end());
    if (selected == event)
        selected = nullptr;
}

void GIMail::RefreshList()
{
    if (std::find(mails.begin(), mails.end(), selected) == mails.end())
        selected = nullptr;
    if (mails.empty())
        Hide();
}
