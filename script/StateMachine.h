#pragma once
// State machines of a rule set. A machine is in one of its named states at a time, runs
// expressions when it enters ("in"), leaves ("out") and stays in a state ("proc", every
// "tick" time units), and changes state when an event arrives for which the current state
// has a transfer, choosing among the transfer's branches at random by weight. Every state
// change raises "StateChange" on the machine's rule set.
//
// Machines are declared in rule files or read on their own from ".machine" files as
// templates. A copy (for a rule-set instance or "AddMachine") shares its template's states.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DFile;
class ExprNode;
class VarTree;
class cRuleSet;

struct TransferBranch {
    TransferBranch();
    ~TransferBranch();
    std::unique_ptr<ExprNode> weight;  // null: 1
    std::unique_ptr<ExprNode> action;
};

struct StateTransfer {
    StateTransfer();
    ~StateTransfer();
    std::string event;
    bool hasEvent = false;  // false: the transfer of an eventless state
    std::unique_ptr<ExprNode> condition;
    std::vector<std::unique_ptr<TransferBranch>> branches;

    // Weighs the branches and runs the chosen one's action; false when every weight is 0.
    bool ChooseBranch(const char* event, const char* stateName, cRuleSet* set);
};

class MachineState {
public:
    MachineState();
    ~MachineState();
    MachineState(const MachineState&) = delete;
    MachineState& operator=(const MachineState&) = delete;

    // Takes the first transfer of that event whose condition holds and runs its branch
    // choice; false when the state has none (an eventless state takes no events).
    bool OnEvent(const char* event, VarTree* params, cRuleSet* set);

    std::string name;
    bool hasName = false;
    std::unique_ptr<ExprNode> in;
    std::unique_ptr<ExprNode> out;
    std::unique_ptr<ExprNode> proc;
    float tick = 0.0f;
    std::vector<std::unique_ptr<StateTransfer>> transfers;
    bool eventless = false;
};

class StateMachine {
public:
    using StateList = std::vector<std::unique_ptr<MachineState>>;

    StateMachine();
    // A copy: shares the template's states, copies its declared names and name.
    StateMachine(const StateMachine& from);
    StateMachine& operator=(const StateMachine&) = delete;
    ~StateMachine();
    // A machine like this one when it was made: the same states, name, index and origin
    // (copy or not), in no state.
    std::unique_ptr<StateMachine> Fresh() const;

    // Reads a machine block up to its "end": "ID", "Name", "States", "Statedef". context is
    // the rule set being loaded (null for a ".machine" file read on its own).
    bool Load(DFile* file, cRuleSet* context);

    // The state change: "out" of the old state, "StateChange" on the set, "in" of the new
    // one with params as E, then the eventless transfer of the new state when it has one.
    // No name leaves the current state (Leave).
    void SetState(const char* name, VarTree* params, cRuleSet* set);
    // Leaves the current state for none: its "out" runs, "StateChange" is raised with
    // ActState -1, and the machine takes no events and runs no "proc" until a state is set.
    // Nothing without a current state.
    void Leave(cRuleSet* set);
    // Makes the named state current and previous without running anything; false (and
    // no state) when the name is unknown.
    bool SetStateQuiet(const char* name);

    MachineState* FindState(const char* name) const;
    // The state's position in the state list, -1 for none.
    int StatePosition(const MachineState* state) const;
    MachineState* StateAt(int position) const;
    size_t StateCount() const { return m_states->size(); }
    // Whether "States" declares the name.
    bool DeclaresState(const char* name) const;

    const char* GetName() const { return hasName ? name.c_str() : nullptr; }
    void SetName(const std::string& text)
    {
        name = text;
        hasName = true;
    }
    bool IsCopy() const { return copy; }

    int32_t index = 0;
    std::string name;
    bool hasName = false;
    std::vector<std::string> declared;
    MachineState* current = nullptr;
    MachineState* previous = nullptr;
    float period = 0.0f;
    float countdown = 0.0f;
    bool copy = false;
    // Set when the machine has been killed while its set was running a script; a killed
    // machine takes no more events and runs no more "proc".
    bool killed = false;

private:
    bool LoadState(DFile* file, cRuleSet* context);
    bool LoadTransfer(DFile* file, cRuleSet* context, MachineState* state);

    std::shared_ptr<StateList> m_states;
    // Depth of eventless states entered one from another.
    int m_eventlessDepth = 0;
};
