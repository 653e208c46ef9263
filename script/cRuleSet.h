#pragma once
// A rule set: named rules reacting to events, state machines, and the variable pool
// (a ScriptObject) against which all its expressions run. The pool points back to its set
// (ScriptObject::AttachRuleSet keeps both sides in step).
//
// The game has one global strategy rule set, one rule set per mission, and in battle one
// tactic rule set per race and one command rule set per ship. Templates are read from rule
// files; an instance (the copy constructor) shares its template's rules and copies its
// machines as copies that share the template machines' states.

#include "script/NameKey.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DFile;
class DStream;
class ExprNode;
class ScriptObject;
class StateMachine;
class VarTree;

// One rule: an event (or none), a condition, an action and an else branch.
class Rule {
public:
    Rule();
    ~Rule();
    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;

    // The action when the condition is absent or holds, else the else branch (0 when the
    // branch is absent). context is the set's pool.
    float Fire(ScriptObject* context);


    std::string event;
    std::string name;
    bool hasEvent = false;
    bool hasName = false;
    bool enabled = true;
    bool defaultEnabled = true;
    std::unique_ptr<ExprNode> condition;
    std::unique_ptr<ExprNode> action;
    std::unique_ptr<ExprNode> elseAction;
};

class cRuleSet {
public:
    cRuleSet();
    // An instance of a template: shares its rules, copies its machines as copies, takes its
    // name; no pool and no current machine.
    cRuleSet(const cRuleSet& from);
    cRuleSet& operator=(const cRuleSet&) = delete;
    // Deletes the pool when the set owns it, otherwise detaches it. A set that may be
    // handling an event goes through the deletion queue instead (QueueRuleSetDeletion).
    ~cRuleSet();

    // --- loading ---
    // Opens the file through the virtual file system and reads it (Load).
    bool LoadFile(const char* path);
    // Reads a rule file: "Rule", "name", "machine" and "const" blocks until "end" or the end
    // of the file. On failure the set keeps what was read (its owner drops it) and
    // LastLoadError says where the file went wrong.
    bool Load(DFile* file);
    // Whether the last Load stopped at its "end" rather than at the end of the file: a block
    // of rules inside another file (a mission's) that runs into the end of the file was cut.
    bool ClosedByEnd() const { return m_closedByEnd; }
    // The last load failure of any rule file, machine file or AI script as
    // "<file>, line <n>: <what>"; empty when the last load succeeded.
    static const std::string& LastLoadError();
    // The same failure in parts: its line (0 when the failure names no file) and what went
    // wrong, without the file.
    static uint32_t LastLoadErrorLine();
    static const std::string& LastLoadErrorWhat();
    static void ClearLoadError();
    static void SetLoadError(DFile* file, uint32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Back to an empty set (no name, rules, machines); the pool stays.
    void Clear();

    // --- rules ---
    // Takes the rule over and lists it (with its event in the event index).
    void AddRule(Rule* rule);
    bool HasRuleForEvent(const char* event) const;
    void EnableRule(const char* name);
    void DisableRule(const char* name);
    size_t RuleCount() const { return m_rulesWithEvent.size() + m_rulesWithoutEvent.size(); }
    const std::vector<Rule*>& RulesWithEvent() const { return m_rulesWithEvent; }
    const std::vector<Rule*>& RulesWithoutEvent() const { return m_rulesWithoutEvent; }

    // --- events ---
    // Offers the event to the machines (each machine's current state), and when none took
    // it runs the rules of that event. 1 when a machine took it; else the last fired rule's
    // value, the value given to "return", or 0.
    float Event(VarTree* params, const char* name);
    float EventF(const char* format, VarTree* params, ...) __attribute__((format(printf, 2, 4)));
    // The rule walk over the rules of one event.
    float FireRules(VarTree* params, const char* name);

    // Machine "proc"s whose period ran out, then the pool's timers (seconds in battle,
    // years on the strategic layer).
    void Tick(float dt);

    // --- machines ---
    size_t MachineCount() const { return m_machines.size(); }
    StateMachine* MachineAt(size_t position) const
    {
        return position < m_machines.size() ? m_machines[position].get() : nullptr;
    }
    // The machine's position in the list, -1 when it is not there.
    int PositionOfMachine(const StateMachine* machine) const;
    // The position of the machine whose script runs now, -1 for none.
    int CurrentMachine() const { return m_currentMachine; }
    void SetCurrentMachine(int position) { m_currentMachine = position; }
    // The machine a two-argument "ChangeState" addresses: the current one, else the only
    // one; null otherwise.
    StateMachine* ImpliedMachine() const;

    void ChangeState(const char* state, VarTree* params);
    void ChangeStateOf(int position, const char* state, VarTree* params);
    bool IsInState(const char* state);
    bool IsInStateOf(int position, const char* state);
    // The machine with that name, searched from the last to the first; null when none.
    StateMachine* FindMachine(const char* name) const;
    // Appends a copy of the template in the given state (quietly) and returns its index;
    // 0 when a machine of that name is already there.
    int AddMachine(StateMachine* machineTemplate, const char* initialState, VarTree* params);
    bool KillMachine(const char* name);

    // --- saved games ---
    // The body of a saved game's RULES section: every named rule whose enabled flag differs
    // from its default, as "\"name\" true|false" lines (the rules without event, then those
    // with event, each in load order), then, when the set has machines, a "Machines" block
    // with each machine's state ("name" first for a machine added at run time).
    void SaveToSaveFile(DStream* stream) const;
    // Reads a RULES body up to and including its closing "end". On success the set's
    // switches and machines are the saved ones: every rule back to its default with the
    // saved switches applied, and the machines of the rule file followed by the added ones,
    // each in its saved state. On any failure (a section cut short, an unknown word, a bad
    // number, a rule, machine or state that does not exist) false, and the set is left as
    // it was before the call.
    bool LoadFromSaveFile(DFile* file);
    // The binary form inside the battle objects' records: one entry per named rule without
    // event whose enabled flag differs from its default (16-bit length, the name, an
    // enabled byte), then, when the set has machines, the machines entry (a length of -1,
    // the 16-bit count, each machine's name, 32-bit index and state name, a name being a
    // 16-bit length and its bytes, 0 for none), ended by a length of 0.
    void SaveBinToSaveFile(DStream* stream) const;
    // Reads the binary form: the rules without event go back to their defaults and take
    // the saved switches; with a machines entry the machines are the saved ones, each put
    // in its saved state quietly (a list without the entry, as written before it existed,
    // leaves the machines as they are). On failure (data cut short, a bad length or flag,
    // an unknown rule, machine or state) false, with nothing changed.
    bool LoadBinFromSaveFile(DStream* stream);
    // Every rule's enabled flag back to its default (before a saved game is read).
    void ResetRuleEnables();
    // The machines back to those of the rule file, in no state: machines added at run time
    // go, killed ones come back.
    void ResetMachines();

    // --- identity and pool ---
    // The set's name, null when it has none.
    const char* GetName() const { return m_hasName ? m_name.c_str() : nullptr; }
    // The name for log lines ("" when none).
    const char* LogName() const { return m_name.c_str(); }
    void SetName(const char* name);
    ScriptObject* GetPool() const { return m_pool; }
    // Makes pool the set's pool (ScriptObject::AttachRuleSet); a pool the set owned before
    // is deleted. owns: the set deletes the new pool when it dies.
    void SetPool(ScriptObject* pool, bool owns);
    bool IsInstance() const { return m_instance; }
    bool IsAborted() const { return m_abort; }
    void SetAbort(bool abort) { m_abort = abort; }
    void SetOwnsPool(bool owns) { m_ownsPool = owns; }

    // Keeps the set's machines alive while any of its scripts runs: a machine killed
    // meanwhile is destroyed when the outermost run ends.
    class Busy {
    public:
        explicit Busy(cRuleSet* set);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        cRuleSet* m_set;
    };

private:
    friend class ScriptObject;
    friend void QueueRuleSetDeletion(cRuleSet* set);
    friend void DeleteQueuedRuleSets();
    friend void UnqueueRuleSet(cRuleSet* set);

    bool LoadRule(DFile* file);
    bool LoadMachine(DFile* file);
    std::unique_ptr<StateMachine> TakeMachine(size_t position);
    // Fresh copies of the machines the set started with, in no state.
    std::vector<std::unique_ptr<StateMachine>> InitialMachines() const;
    // Makes the list the set's machines (the old ones wait for a running script to end).
    void ReplaceMachines(std::vector<std::unique_ptr<StateMachine>> machines);
    // The rules in the order the save forms look names up: without event, then with.
    std::vector<Rule*> RulesInSaveOrder() const;

    using RuleStore = std::vector<std::unique_ptr<Rule>>;

    std::string m_name;
    bool m_hasName = false;
    bool m_closedByEnd = false;
    std::vector<std::unique_ptr<StateMachine>> m_machines;
    // The machines the set started with (its rule file's, or an instance's first copies),
    // in no state: what a saved game's machine states apply to.
    std::vector<std::unique_ptr<StateMachine>> m_initialMachines;
    int m_currentMachine = -1;
    ScriptObject* m_pool = nullptr;
    bool m_instance = false;
    bool m_abort = false;
    bool m_ownsPool = false;
    bool m_queued = false;  // in the deletion queue
    // The rules themselves, shared by a template and its instances.
    std::shared_ptr<RuleStore> m_rules;
    using EventIndex = std::multimap<std::string, Rule*, NameKeyLess>;
    EventIndex m_eventIndex;
    // Where the rules of an event begin in the index and how many there are, by the hash of
    // the event's name, for the events raised so far: an event raised every turn or frame
    // is not looked up by halving the index anew each time. Emptied whenever the index
    // changes; indexChanges counts the changes, so that a rule added while the event's rules
    // run is met as the index's own walk meets it. A table of open addressing (a power of
    // two of places, at most half of them taken): a lookup masks the hash and mostly reads
    // one place.
    struct EventRules {
        uint32_t hash = 0;
        bool used = false;
        std::string name;
        EventIndex::iterator first;
        size_t count = 0;
    };
    std::vector<EventRules> m_eventRules;
    size_t m_eventRulesUsed = 0;
    void ForgetEventRules()
    {
        m_eventRules.clear();
        m_eventRulesUsed = 0;
    }
    uint64_t m_indexChanges = 0;
    // The first rule of the event in the index and how many follow it (null count: none).
    EventIndex::iterator FindEventRules(const char* name, size_t* count);
    std::vector<Rule*> m_rulesWithoutEvent;
    std::vector<Rule*> m_rulesWithEvent;
    // Machines killed while a script of the set ran; destroyed when the run ends.
    std::vector<std::unique_ptr<StateMachine>> m_killed;
    int m_busy = 0;
};

// The global strategy rule set: "universe\strategy\rules.ini" with the universe pool.
extern cRuleSet g_strategyRuleSet;
// The active mission's rule set (set by the universe), null when no mission is active.
extern cRuleSet* g_missionRuleSet;
