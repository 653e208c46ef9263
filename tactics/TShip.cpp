#include "tactics/TShip.h"

#include "_game/Log.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

TShip::TShip() : m_vars(std::make_unique<VarTree>()) {}

TShip::~TShip()
{
    // The devices go first, each leaving the device list; the shots forget the ship.
    while (TDevice* d = devices.first)
        delete d;
    ForgetShots(true);
    ForgetInShipSystems();
    if (cRuleSet* set = command) {
        command = nullptr;
        if (GetRuleSet() == set)
            AttachRuleSet(nullptr);
        QueueRuleSetDeletion(set);
    }
}

const char* TShip::GetName() { return entity ? entity->GetName() : ScriptObject::GetName(); }

void TShip::SetVar(const char* name, float value) { m_vars->SetVar(name, value); }

bool TShip::GetVar(float* out, const char* name) { return m_vars->GetVar(out, name); }

int TShip::GetRace() { return entity ? entity->GetRace() : -1; }

void TShip::Update(float dt)
{
    if (command)
        command->Tick(dt);
    DShipNode::Update(dt);
}

void TShip::ClearCommand()
{
    cRuleSet* set = command;
    if (!set)
        return;
    {
        VarTree params;
        int race = GetRace();
        SendUnitEvent(this, &params, "ClearCommand", race >= 0 ? race : -1, nullptr);
    }
    QueueRuleSetDeletion(set);
    if (GetRuleSet() == set)
        AttachRuleSet(nullptr);
    // A handler of "ClearCommand" may have given the ship its next command already.
    if (command == set) {
        SetVar("commandid", 0.0f);
        command = nullptr;
    }
}

void TShip::SetCommand(const char* name, float commandId, VarTree* callerPool)
{
    if (!shipAI)
        return;
    cRuleSet* found = FindCommandTemplate(name);
    if (!found) {
        ClearCommand();
        DebugPrint("No command tactics %s for ship %s", name ? name : "", GetName());
        return;
    }
    ClearCommand();
    command = new cRuleSet(*found);
    if (GetRuleSet() != command)
        AttachRuleSet(command);
    SetVar("commandid", commandId);
    if (callerPool) {
        int race = GetRace();
        SendUnitEvent(this, callerPool, "CommandInit", race >= 0 ? race : -1, this);
    }
}
