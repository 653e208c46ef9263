#pragma once
// A rule set: named rules reacting to events, state machines, and the variable pool
// (a ScriptObject) against which all its expressions run. The pool points back to its set
// (ScriptObject::AttachRuleSet keeps both sides in step).

class ScriptObject;

class cRuleSet {
public:
    cRuleSet() = default;
    cRuleSet(const cRuleSet&) = delete;
    cRuleSet& operator=(const cRuleSet&) = delete;

    ScriptObject* GetPool() const { return m_pool; }

private:
    friend class ScriptObject;
    ScriptObject* m_pool = nullptr;
};
