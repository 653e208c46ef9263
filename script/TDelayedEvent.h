#pragma once
// A script timer: a named event with its own parameter pool that is raised on the rule
// set of the object holding it when its time runs out. Held, in creation order, by the
// timers list of one ScriptObject, and written and read inside that object's VARTREE body.

#include <memory>
#include <string>

class DFile;
class DStream;
class ScriptObject;
class VarTree;
class cRuleSet;

class TDelayedEvent {
public:
    TDelayedEvent();
    // Copies the name and takes the parameter pool (which may be null).
    TDelayedEvent(float time, const char* name, std::unique_ptr<VarTree> parameters);
    ~TDelayedEvent();
    TDelayedEvent(const TDelayedEvent&) = delete;
    TDelayedEvent& operator=(const TDelayedEvent&) = delete;

    // What a tick does to the timer.
    enum class Step { Keep, Drop, Fire };
    // Counts the timer down: Drop when it was cleared, Keep while its time lasts (or dt is
    // not above 0), Fire when the time has run out.
    Step Advance(float dt);
    // Raises the timer's name on the rule set with the timer's pool as parameters.
    void Fire(cRuleSet* ruleSet);
    // Advance, and Fire on the owner's rule set when the time ran out; true: remove the timer.
    bool Tick(float dt, ScriptObject* owner, cRuleSet* ruleSet);

    // The text form: name, time, the pool's VARTREE body, "end", each line at indent.
    void Save(DStream* stream, std::string& indent) const;
    bool Load(DFile* file);

    bool done = false;
    std::string name;
    float time = 0.0f;
    std::unique_ptr<VarTree> parameters;
};
