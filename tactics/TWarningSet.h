#pragma once
// The battle's spoken reports: one TSpokenWarning per kind of report (a transport docked, a
// shield collapsed, a task failed ...). Code all over the battle, and the tactical
// interface's per-ship indicators, ask a warning to speak; the warning becomes pending, and
// once per scene update the set plays the pending warning of highest priority on speech
// channel 1, one at a time. A warning then stays silent for its re-arm time; a pending one
// that is not played within its wait time is dropped. With a ship, a request first raises
// "Warning_<name>" for the ship, and a handler that sets "off" vetoes it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDevice;
class TScene;
class TShip;
class TWarningSet;

class TSpokenWarning {
public:
    // name, its sound files (alternatives picked at random at each playback), priority,
    // wait and re-arm times in seconds (a negative re-arm time: the class decides).
    TSpokenWarning(TWarningSet* set, const char* name, std::vector<std::string> files, int priority, float wait,
                   float rearm);
    virtual ~TSpokenWarning() = default;

    virtual void Update(float dt);
    // Requests the report; with a ship, "Warning_<name>" may veto it. Returns the played
    // flag before the call.
    virtual int Trigger(TShip* ship);
    virtual void MarkPlayed();
    virtual float WaitTime() { return wait; }
    virtual float RearmTime() { return rearm; }
    // The file of this playback ("speech/<name>.wav" for most).
    virtual const char* WavName();
    const char* GetName() const { return name.c_str(); }
    // The second way to trigger: with a ship and a device (the device's id goes into the
    // event as "device"); the classes that need more override it.
    virtual int TriggerEx(TShip* ship, TDevice* device);
    // The held request of "CantDockShieldUp"; others: Trigger(ship).
    virtual int TriggerHeld(TShip* ship) { return Trigger(ship); }
    // Chooses the file of the next playback among the alternatives.
    void PickFile();
    // Drops the request at once (pending and played cleared).
    void Clear() { pending = played = 0; }

    int32_t pending = 0;
    int32_t played = 0;
    int32_t priority = 0;
    float timer = 0.0f;
    int32_t count = 0;
    int32_t playbacks = 0; // how often the set has started the warning

protected:
    // Raises the event for the ship; false when a handler vetoed the report.
    bool Allowed(TShip* ship, TDevice* device);
    void Request();

    TWarningSet* set;
    std::string name;
    std::vector<std::string> files;
    size_t pick = 0;
    float wait, rearm;
};

class TWarningSet {
public:
    static constexpr int kMembers = 58;
    // The member positions by which the battle's code addresses the reports it raises.
    enum Member : int {
        kAllTransportsDocked = 1,
        kTransportDocked = 2,
        kAllTransportsDestroyed = 3,
        kTransportDestroyed = 4,
        kBomberDestroyed = 5,
        kSquadronDestroyed = 6,
        kEnemyBomberDestroyed = 7,
        kEnemySquadronDestroyed = 8,
        kIncomingBombers = 11,
        kMissileWarning = 12,
        kHullLow = 22,
        kHullVeryLow = 23,
        kEnemyAA = 34,
        kEnemyAATransport = 35,
        kObjectDetected = 37,
        kEnemyUndetected = 38,
        kShipUndetected = 39,
        kEnemyIdentified = 40,
        kShipIdentified = 41,
    };

    explicit TWarningSet(TScene* scene);
    TWarningSet(const TWarningSet&) = delete;
    TWarningSet& operator=(const TWarningSet&) = delete;

    // Plays the pending warning of highest priority when the speech channel is free, then
    // advances the pending warnings' timers.
    void Update(float dt);
    // The warning of that name (the first of the name, ignoring case), or null.
    TSpokenWarning* Find(const char* name) const;
    // The warning of a member position 1..58, or null.
    TSpokenWarning* Member(int n) const { return n >= 1 && n <= kMembers ? members[n] : nullptr; }
    // The warning of a member position in the scene's set, null without a scene or set.
    static TSpokenWarning* Of(const TScene* scene, int n);
    // The ship belongs to the player's race (the reports are about the player's ships).
    static bool IsPlayers(const TShip* ship);
    // "Warningsound": the first warning whose file of this playback is the name's file.
    bool TriggerByFile(const char* name);

    TScene* scene = nullptr;
    TSpokenWarning* current = nullptr;
    TSpokenWarning* members[kMembers + 1] = {};
    std::vector<std::unique_ptr<TSpokenWarning>> warnings; // construction order
};
