#pragma once
// Event dispatch beyond one rule set: the frames of the rule walks in progress (the value
// "return" gives), the unit dispatcher through which battle objects raise their events, and
// the queue of rule sets that die while they may be handling an event.

#include <cstdarg>
#include <cstddef>

class ScriptObject;
class VarTree;
class cRuleSet;

// One rule walk in progress: the value "return" gave it, if any. A scope pushes a frame
// on the global frame stack and pops it again.
class EventFrameScope {
public:
    EventFrameScope();
    ~EventFrameScope();
    EventFrameScope(const EventFrameScope&) = delete;
    EventFrameScope& operator=(const EventFrameScope&) = delete;

    bool HasValue() const;
    float Value() const;

private:
    size_t m_index;
};

// Pushes an event's parameter pool as E for the length of a scope (nothing for no pool).
class EventPoolScope {
public:
    explicit EventPoolScope(ScriptObject* params);
    ~EventPoolScope();
    EventPoolScope(const EventPoolScope&) = delete;
    EventPoolScope& operator=(const EventPoolScope&) = delete;

private:
    ScriptObject* m_params;
};

// Formats an event name (at most 1023 characters) into name; an absent format gives "".
void FormatEventName(char (&name)[1024], const char* format, va_list args);

// Gives the innermost rule walk its result; nothing when no walk is in progress.
void SetEventResult(float value);
// Number of rule walks in progress.
size_t EventFrameDepth();

// Offers a battle event to the active mission's rule set, then race by race (only the
// given race when race >= 0) to the race's tactic rule set (its pool pushed as T) and to
// the command rule sets of that race's ships (only the given ship when one is given).
// The pool's "ship" becomes the unit's id. A mission handler that sets "off" ends the
// dispatch; a tactic that sets it withholds the event from its ships ("off" is then set
// back to 0). Without a tactical scene only the mission gets the event.
void SendUnitEvent(ScriptObject* unit, VarTree* params, const char* name, int race = -1, ScriptObject* only = nullptr);
// The same to all races and ships, with the name formatted (1024 bytes).
void SendUnitEventF(ScriptObject* unit, const char* format, VarTree* params, ...) __attribute__((format(printf, 2, 4)));

// A rule set that may be handling an event is never deleted directly: this sets its abort
// flag (its rule walks stop after the running rule) and queues it; the game's frame
// deletes the queued sets first thing in the next frame. A set is queued once.
void QueueRuleSetDeletion(cRuleSet* set);
// Deletes every queued set in queue order (sets queued meanwhile included).
void DeleteQueuedRuleSets();
size_t QueuedRuleSetCount();
bool IsQueuedForDeletion(const cRuleSet* set);
// Takes a set out of the queue without deleting it (its destructor does this).
void UnqueueRuleSet(cRuleSet* set);
