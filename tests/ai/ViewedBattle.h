#pragma once
// A main view for the AI tests that shows one battle and nothing else: the battle is the one
// the script's events, the tactical ships and the universe find in the view, as in the game
// while a battle is on screen. It has no screens, no location mission, no mail and no
// evaluation, and it does not show the tactical interface.

#include "script/ScriptBattle.h"
#include "strategy/UViewRequests.h"
#include "tactics/TScene.h"
#include "strategy/UEntity.h"
#include "tactics/TViewRequests.h"

class ViewedBattle : public TViewRequests, public ScriptView, public UViewRequests {
public:
    // The battle shown (null shows none).
    TScene* tactical = nullptr;

    ViewedBattle()
    {
        RegisterTacticalView(this);
        SetScriptView(this);
        SetViewRequests(this);
    }
    ~ViewedBattle() override
    {
        UnregisterTacticalView(this);
        if (GetScriptView() == this)
            SetScriptView(nullptr);
        if (ViewRequests() == this)
            SetViewRequests(nullptr);
    }
    ViewedBattle(const ViewedBattle&) = delete;
    ViewedBattle& operator=(const ViewedBattle&) = delete;

    // ---- the battle's requests ----
    TScene* ShownTacticalScene() const override { return tactical; }
    bool TacticalInterfaceShown() const override { return false; }
    void ClearDialogs() override {}
    bool ActivateLocationMission() override { return true; }
    void OnUnitDeleted(TShip*) override {}

    // ---- the script's ----
    ScriptBattle* RunningBattle() override { return tactical; }

    // ---- the universe's ----
    void RequestScene(UEntity* where) override
    {
        if (tactical && where && tactical->location == where)
            tactical->StartEncounter(false);
    }
    void ForgetObject(UEntity* entity) override
    {
        if (tactical && entity)
            tactical->ForgetObject(entity);
    }
    void ForgetTarget() override {}
    UBattleRequests* TacticalScene() override { return tactical; }
    GVInterfaceFlags& InterfaceFlags() override { return flags; }
    void AddMail(UHistoryEvent*) override {}
    void ForgetMail(UHistoryEvent*) override {}
    void ExpireMails() override {}
    void RemoveMails(bool) override {}
    void ShowMail() override {}
    bool HasEvaluation() override { return false; }
    void AddConsequence(const char*) override {}
    void AddConclusion(const char*) override {}
    void ClearEvaluation() override {}

private:
    GVInterfaceFlags flags;
};
