// What the script and the universe ask of the main view: the battle it runs, its target and
// interface switches, the mail screen's inbox and the mission evaluation screen.

#include "_game/GVSpace.h"

#include "screens/GIDate.h"
#include "screens/GIEvaluation.h"
#include "screens/GIMail.h"
#include "tactics/TScene.h"

ScriptBattle* GVSpace::RunningBattle() { return tactical; }

void GVSpace::ForgetTarget()
{
    target = nullptr;
    requestedScene = nullptr;
}

UBattleRequests* GVSpace::TacticalScene() { return tactical; }

GVInterfaceFlags& GVSpace::InterfaceFlags() { return interfaceFlags; }

void GVSpace::AddMail(UHistoryEvent* event)
{
    if (mail)
        mail->AddMail(event);
}

void GVSpace::ForgetMail(UHistoryEvent* event)
{
    if (mail)
        mail->ForgetMail(event);
}

void GVSpace::ExpireMails()
{
    if (mail)
        mail->ExpireMails();
}

void GVSpace::RemoveMails(bool all)
{
    if (mail)
        mail->RemoveMails(all);
}

void GVSpace::ShowMail() { GIDate::ShowMail(); }

bool GVSpace::HasEvaluation() { return evaluation != nullptr; }

void GVSpace::AddConsequence(const char* key)
{
    if (evaluation)
        evaluation->AddConsequence(key);
}

void GVSpace::AddConclusion(const char* key)
{
    if (evaluation)
        evaluation->AddConclusion(key);
}

void GVSpace::ClearEvaluation()
{
    if (evaluation)
        evaluation->Clear();
}
