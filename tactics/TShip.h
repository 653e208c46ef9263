#pragma once
// A tactical ship: one unit of the battle scene. Scripts, built-ins and the AI address its
// script-object part by id; behind it stands the universe ship entity it mirrors.
//
// A ship is one object of two parts: the script-object part, then its node part, the ship's
// visual node, which is what the scene's node list holds. Deleting the node part (its release,
// the scene) destroys the whole ship.
//
// So far the ship holds what the script engine's dispatcher uses: its entity (which gives
// its race), its own variables and its command rule set, an owned copy of a command
// template whose pool is the ship itself; and its scene-file record: the block (the ship's
// member data, kept as stored) and the links.

#include "engine/DShipNode.h"
#include "script/ScriptObject.h"

#include <memory>

class ShipAI;
class VarTree;
class cRuleSet;

class TShip : public ScriptObject, public DKeptBlock<DShipNode, 61067> {
public:
    TShip();
    // Queues the command rule set for deletion (it may be handling an event).
    ~TShip() override;

    // The entity's display name.
    const char* GetName() override;
    // Names the ship does not know as attributes live in its own variable tree.
    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    // The entity's race index, -1 without a race.
    int GetRace() override;
    // A tactical ship is its own tactical object.
    TShip* GetTacticalObject() override { return this; }

    // The node update of one scene sub-step; it starts with the command tactics.
    void Update(float dt) override;

    // Drops the current command: "ClearCommand" goes to the ship's race, the command rule
    // set is queued for deletion and "commandid" becomes 0.
    void ClearCommand();
    // Gives the ship a copy of the command template of that name (none found: the command
    // is cleared); with a caller pool "CommandInit" reaches this ship only. Nothing for a
    // ship without its race's ship AI.
    void SetCommand(const char* name, float commandId, VarTree* callerPool);

    // The universe ship entity (its script-object part); not owned.
    ScriptObject* entity = nullptr;
    // The ship's own race's ship AI, null for ships without AI.
    ShipAI* shipAI = nullptr;
    // 0 = none, else 1..29: the index under which the race AIs know the ship.
    int32_t sceneSlot = 0;
    // The command rule set, owned (through the deletion queue).
    cRuleSet* command = nullptr;

private:
    std::unique_ptr<VarTree> m_vars;
};
