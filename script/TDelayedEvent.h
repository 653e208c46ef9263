#pragma once
// A script timer: a named event with its own parameter pool that is raised on the rule
// set of the object holding it when its time runs out. Held, in creation order, by the
// timers list of one ScriptObject, and written and read inside that object's VARTREE body.

#include <memory>
#include <string>

class DFile;
class DStream;
class VarTree;

class TDelayedEvent {
public:
    TDelayedEvent();
    // Copies the name and takes the parameter pool (which may be null).
    TDelayedEvent(float time, const char* name, std::unique_ptr<VarTree> parameters);
    ~TDelayedEvent();
    TDelayedEvent(const TDelayedEvent&) = delete;
    TDelayedEvent& operator=(const TDelayedEvent&) = delete;

    // The text form: name, time, the pool's VARTREE body, "end", each line at indent.
    void Save(DStream* stream, std::string& indent) const;
    bool Load(DFile* file);

    bool done = false;
    std::string name;
    float time = 0.0f;
    std::unique_ptr<VarTree> parameters;
};
