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
    for (size_t i = 0; i < mails.size();) {
        UHistoryEvent* mail = mails[i];
        if (mail->IsExpired(date)) {
            mail->Expire();
            mails.erase(mails.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    RefreshList();
}

void GIMail::RemoveMails(bool all)
{
    for (size_t i = 0; i < mails.size();) {
        UHistoryEvent* mail = mails[i];
        if (all || !mail->sticky) {
            mail->Expire();
            mails.erase(mails.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    RefreshList();
    Hide();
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
