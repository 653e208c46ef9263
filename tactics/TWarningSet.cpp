/*
 * Decides which spoken report of a battle plays and when. A trigger marks a warning pending, the
 * set's Update starts the best pending one when no earlier report holds the channel, and the
 * warning's own Update later clears its flags. That cycle rests on three shared fields: pending,
 * played and timer. The derived classes change who may trigger, how long the silence lasts, or
 * pass the request to another warning, which they look up through the set. The set's constructor
 * builds all of them from one table.
 */
#include "tactics/TWarningSet.h"

#include "tactics/TViewRequests.h"
#include "tactics/TApplicationRequests.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cstdlib>
#include <strings.h>

namespace {

// Looked up afresh at each call, and null when the application, its effect system or the sound
// manager is absent.
CSoundManager* Sound()
{
    TApplicationRequests* app = TacticalApplication();
    DEfxBase* effects = app ? app->EffectSystem() : nullptr;
    return effects ? effects->soundManager : nullptr;
}

// The tactical interface is the main view's current screen.
bool InterfaceShown()
{
    TViewRequests* view = TacticalView();
    return view && view->TacticalInterfaceShown();
}

bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// "CantDockShieldUp": repeats every 10 s after each playback while the indicator holds it.
class CantDock : public TSpokenWarning {
public:
    using TSpokenWarning::TSpokenWarning;
    int TriggerEx(TShip* ship, TDevice*) override { return TriggerHeld(ship); }
    int TriggerHeld(TShip* ship) override
    {
        const int before = Trigger(ship);
        // A new request starts again with the first wording; later repeats raise the count to 2
        // and WavName switches to the second file.
        if (pending)
            count = 1;
        return before;
    }
    void Update(float dt) override
    {
        timer += dt;
        if (played) {
            if (timer > 10.0f) {
                // Only played is cleared. Since pending stays set, the set can choose the warning
                // again, which makes it repeat until it is cleared or waits longer than its wait
                // time for the channel.
                played = 0;
                timer = 0.0f;
                ++count;
            }
        } else if (timer > WaitTime()) {
            pending = played = 0;
        }
    }
    const char* WavName() override
    {
        return count < 2 ? "speech/cantdockshieldup.wav" : "speech/cantdockshieldup2.wav";
    }
};

// "EnemyAA" and "EnemyAA_Transport": every flak shot keeps them armed; they speak at most
// every 10 s.
class FlakWarning : public TSpokenWarning {
public:
    using TSpokenWarning::TSpokenWarning;
    int TriggerEx(TShip*, TDevice*) override
    {
        const int before = played;
        pending = 1;
        // Unlike Request, this restarts the timer even after playback. With shots at 0, 6 and 12
        // seconds the timer never passes 10, so a warning already spoken stays silent until more
        // than 10 seconds have gone by without a shot. No event is raised, so no handler can veto
        // it.
        timer = 0.0f;
        return before;
    }
    void Update(float dt) override
    {
        timer += dt;
        if (timer > 10.0f)
            pending = played = 0;
    }
};

// Detection reports: only while the tactical interface is on screen.
class DetectionWarning : public TSpokenWarning {
public:
    using TSpokenWarning::TSpokenWarning;
    // The ship is dropped on purpose of the call: with a null ship Allowed raises no event, so
    // these reports cannot be vetoed.
    int TriggerEx(TShip*, TDevice*) override { return InterfaceShown() ? Trigger(nullptr) : played; }
};

// "TransportDocked" / "TransportDestroyed": the last transport gives the "all" report.
class TransportWarning : public TSpokenWarning {
public:
    TransportWarning(TWarningSet* s, const char* n, std::vector<std::string> f, int p, float w, float r, int allMember)
        : TSpokenWarning(s, n, std::move(f), p, w, r), all(allMember)
    {
    }
    // Looks for another transport of the player's race that is not docked. If there is one, this
    // warning speaks; if not, the request goes to the "all" member instead and this warning stays
    // unrequested. The reported ship is left out of the search because it can still be in the
    // scene's list.
    int Trigger(TShip* ship) override
    {
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        bool another = false;
        if (set->scene)
            for (TShip* s = set->scene->firstShip; s && !another; s = s->nextShip)
                another = s != ship && s->RaceIndex() == player && s->boatKind == 6 && s->motionState != TShip::kDocked;
        if (another)
            return TSpokenWarning::Trigger(nullptr);
        // Looked up at trigger time rather than in the constructor, because the table creates this
        // warning before its "all" counterpart.
        TSpokenWarning* other = set->Member(all);
        return other ? other->Trigger(nullptr) : played;
    }

private:
    int all;
};

// "EnemyUndetected": a ship under a player command that loses its target says "targetlost".
class UndetectedWarning : public TSpokenWarning {
public:
    using TSpokenWarning::TSpokenWarning;
    // The argument is the ship that slipped away. If a player's ship under command still has it as
    // "TTarget", only "targetlost" is requested, whether or not the interface is shown, and the
    // value returned is that warning's played flag.
    int Trigger(TShip* ship) override
    {
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        if (ship && set->scene)
            for (TShip* s = set->scene->firstShip; s; s = s->nextShip) {
                float id = 0.0f;
                if (s->RaceIndex() == player && s->playerCommand && s->GetVar(&id, "TTarget") &&
                    id == ship->GetIdValue()) {
                    TSpokenWarning* lost = set->Find("targetlost");
                    return lost ? lost->Trigger(nullptr) : played;
                }
            }
        return InterfaceShown() ? TSpokenWarning::Trigger(nullptr) : played;
    }
};

std::vector<std::string> Files(std::initializer_list<const char*> names)
{
    std::vector<std::string> out;
    for (const char* n : names)
        out.push_back(std::string("speech/") + n + ".wav");
    return out;
}

} // namespace

// ---- one warning -------------------------------------------------------------------------------

TSpokenWarning::TSpokenWarning(TWarningSet* s, const char* n, std::vector<std::string> f, int p, float w, float r)
    : priority(p), set(s), name(n), files(std::move(f)), wait(w), rearm(r)
{
}

// The pool is the channel to the script handlers: they can read "device" from it and set "off" in
// it. For "crewlow" the event is "Warning_crewlow", and any nonzero "off" refuses the report.
// Without a ship there is nobody to raise the event for, so the report is allowed.
bool TSpokenWarning::Allowed(TShip* ship, TDevice* device)
{
    if (!ship)
        return true;
    VarTree pool;
    if (device)
        pool.SetVar("device", device->GetIdValue());
    const std::string event = "Warning_" + name;
    SendUnitEvent(ship, &pool, event.c_str());
    float off = 0.0f;
    return !(pool.GetVar(&off, "off") && off != 0.0f);
}

void TSpokenWarning::Request()
{
    pending = 1;
    // During the re-arm time the timer must keep running, or repeated requests would prolong the
    // silence without end. Such a request is not saved up either: Update clears pending together
    // with played.
    if (!played)
        timer = 0.0f;
}

int TSpokenWarning::Trigger(TShip* ship)
{
    const int before = played;
    if (Allowed(ship, nullptr))
        Request();
    return before;
}

int TSpokenWarning::TriggerEx(TShip* ship, TDevice* device)
{
    const int before = played;
    if (Allowed(ship, device))
        Request();
    return before;
}

void TSpokenWarning::MarkPlayed()
{
    // Pending stays set, because the set advances only pending warnings and the re-arm time is
    // measured by that same timer.
    played = 1;
    timer = 0.0f;
}

void TSpokenWarning::Update(float dt)
{
    timer += dt;
    // One timer serves both phases. With wait 5 and re-arm 7, a request not played is dropped once
    // 5 seconds have passed; a played one starts again from zero and is free for new requests
    // after 7.
    if (!played ? timer > WaitTime() : timer > RearmTime())
        pending = played = 0;
}

void TSpokenWarning::PickFile()
{
    // The choice stays in pick until the next playback, so WavName gives the same file in between;
    // a single file needs no draw.
    if (files.size() > 1)
        pick = size_t(PSoundRand()) % files.size();
}

const char* TSpokenWarning::WavName()
{
    if (files.empty())
        return "";
    return files[pick < files.size() ? pick : 0].c_str();
}

// ---- the set -----------------------------------------------------------------------------------

TWarningSet::TWarningSet(TScene* s) : scene(s)
{
    struct Row {
        int member;
        const char* name;
        std::initializer_list<const char*> files;
        int priority;
        float wait, rearm;
        int kind; // 0 plain, 1 can't dock, 2 flak, 3 detection, 4 transport docked, 5 transport
                  // destroyed, 6 enemy undetected
    };
    // Row order matters: among equal priorities the earlier row plays first, and lookups by name
    // or file return the earlier match. Members 25 and 27 share a name, so Find reaches only 25,
    // and 27 needs its number. The member numbers must stay unique and within 1 to 58, as they
    // index the members array.
    static const Row kRows[] = {
        {5, "bomberdestroyed", {"bomberdestroyed"}, 0, 5, 7, 0},
        {7, "ebomberdestroyed", {"ebomberdestroyed"}, 0, 5, 7, 0},
        {2, "TransportDocked", {"transportdocked"}, 0, 5, 30, 4},
        {4, "TransportDestroyed", {"transportdestroyed"}, 0, 5, 20, 5},
        {9, "fight", {"fight"}, 0, 5, 7, 0},
        {10, "CantDockShieldUp", {"cantdockshieldup", "cantdockshieldup2"}, 0, 15, 10, 1},
        {11, "incomingbombers", {"incomingbombers"}, 0, 5, 7, 0},
        {12, "MissileWarning", {"missilewarning"}, 1, 15, 7, 0},
        {13, "crewlow", {"crewlow"}, 1, 5, 7, 0},
        {14, "crewverylow", {"crewverylow"}, 1, 5, 7, 0},
        {15, "supportlow", {"supportlow"}, 0, 5, 7, 0},
        {16, "evacuated", {"evacuated"}, 0, 5, 7, 0},
        {17, "enemyevacuated", {"enemyevacuated"}, 0, 5, 7, 0},
        {1, "alltransportsdocked", {"alltransportsdocked"}, 0, 5, 7, 0},
        {3, "AllTransportsDestroyed", {"alltransportsdestroyed"}, 0, 5, 20, 0},
        {18, "radiation", {"radiation"}, 0, 5, 7, 0},
        {19, "radiationleft", {"radiationleft"}, 0, 5, 7, 0},
        {20, "Hradiation", {"Hradiation"}, 0, 5, 7, 0},
        {21, "Hradiationleft", {"Hradiationleft"}, 0, 5, 7, 0},
        {22, "hulllow", {"hulllow"}, 0, 5, 7, 0},
        {23, "hullverylow", {"hullverylow"}, 0, 5, 7, 0},
        {24, "shieldcollapsed", {"shieldcollapsed"}, 0, 5, 7, 0},
        {25, "enemyshieldcollapsed", {"enemyshieldcollapsed"}, 0, 5, 7, 0},
        {26, "shielddisabled", {"shielddisabled"}, 0, 5, 7, 0},
        {27, "enemyshieldcollapsed", {"enemyshieldcollapsed"}, 0, 5, 7, 0},
        {28, "allshieldsdisabled", {"allshieldsdisabled"}, 0, 5, 7, 0},
        {29, "weapondestroyed", {"weapondestroyed"}, 0, 5, 7, 0},
        {30, "allweaponsdestroyed", {"allweaponsdestroyed"}, 0, 5, 7, 0},
        {31, "enginelost", {"enginelost"}, 0, 5, 7, 0},
        {32, "allengineslost", {"allengineslost"}, 0, 5, 7, 0},
        {33, "enemyallengineslost", {"enemyallengineslost"}, 0, 5, 7, 0},
        {6, "bsquadrondestroyed", {"bsquadrondestroyed"}, 0, 5, 7, 0},
        {8, "ebsquadrondestroyed", {"ebsquadrondestroyed"}, 0, 5, 7, 0},
        {34, "EnemyAA", {"enemyaa", "enemyaa2"}, 1, 10, 10, 2},
        {35, "EnemyAA_Transport", {"enemyaa_transport", "enemyaa_transport2"}, 1, 10, 10, 2},
        {36, "positionreached", {"positionreached"}, 1, 5, 7, 0},
        {37, "objectdetected", {"objectdetected"}, 0, 5, 7, 3},
        {38, "EnemyUndetected", {"enemyundetected"}, 0, 5, 7, 6},
        {39, "ShipUndetected", {"shipundetected"}, 0, 5, 7, 3},
        {40, "EnemyIdentified", {"enemyidentified"}, 0, 5, 7, 3},
        {41, "ShipIdentified", {"shipidentified"}, 0, 5, 7, 3},
        {42, "targetlost", {"targetlost"}, 0, 5, 7, 0},
        {43, "TargetDestroyed", {"targetdestroyed"}, 1, 5, 7, 0},
        {44, "NoWeapons", {"NoWeapons"}, 0, 5, 7, 0},
        {45, "AmmoDepleting", {"ammodepleting", "ammodepleting2"}, 0, 5, 7, 0},
        {46, "targetscanned", {"targetscanned"}, 0, 5, 7, 0},
        {47, "nomoresquad", {"nomoresquad"}, 0, 5, 7, 0},
        {48, "ShieldWeaponsOffline", {"Task_13"}, 0, 5, 7, 0},
        {49, "HullWeaponsOffline", {"Task_05"}, 0, 5, 7, 0},
        {50, "TacticalWeaponsOffline", {"Task_19"}, 0, 5, 7, 0},
        {51, "ArtilleryWeaponsOffline", {"Task_51"}, 0, 5, 7, 0},
        {52, "AllTargetedDevicesDisabled", {"Task_21"}, 0, 5, 7, 0},
        {53, "Task_41", {"Task_41"}, 1, 5, 7, 0},
        {54, "TaskCompleted", {"task_completed", "task_completed2", "task_completed3"}, 0, 5, 7, 0},
        {55, "TaskFailed", {"TaskFailed", "TaskFailed2", "TaskFailed3"}, 0, 5, 7, 0},
        {56, "CloakShieldDisabled", {"Task_26"}, 1, 5, 7, 0},
        {57, "StealthDriveDisabled", {"Task_27"}, 1, 5, 7, 0},
        {58, "ShipDetected", {"Task_26"}, 1, 5, 7, 0},
    };
    for (const Row& r : kRows) {
        std::unique_ptr<TSpokenWarning> w;
        auto files = Files(r.files);
        switch (r.kind) {
        case 1: w = std::make_unique<CantDock>(this, r.name, files, r.priority, r.wait, r.rearm); break;
        case 2: w = std::make_unique<FlakWarning>(this, r.name, files, r.priority, r.wait, r.rearm); break;
        case 3: w = std::make_unique<DetectionWarning>(this, r.name, files, r.priority, r.wait, r.rearm); break;
        // The last argument is the member that takes over for the last transport: 1 when docked, 3
        // when destroyed.
        case 4: w = std::make_unique<TransportWarning>(this, r.name, files, r.priority, r.wait, r.rearm, 1); break;
        case 5: w = std::make_unique<TransportWarning>(this, r.name, files, r.priority, r.wait, r.rearm, 3); break;
        case 6: w = std::make_unique<UndetectedWarning>(this, r.name, files, r.priority, r.wait, r.rearm); break;
        default: w = std::make_unique<TSpokenWarning>(this, r.name, files, r.priority, r.wait, r.rearm); break;
        }
        // The plain pointer is taken before the move empties w. It stays valid as the vector
        // grows, since only the owning pointers move, not the warnings.
        members[r.member] = w.get();
        warnings.push_back(std::move(w));
    }
}

TSpokenWarning* TWarningSet::Of(const TScene* s, int n)
{
    return s && s->warnings ? s->warnings->Member(n) : nullptr;
}

bool TWarningSet::IsPlayers(const TShip* ship)
{
    // A negative race index belongs to nobody, so it is refused even if the player's race were
    // negative too.
    return ship && g_universe && ship->RaceIndex() >= 0 && ship->RaceIndex() == g_universe->PlayersRace();
}

TSpokenWarning* TWarningSet::Find(const char* name) const
{
    for (const auto& w : warnings)
        if (Same(w->GetName(), name))
            return w.get();
    return nullptr;
}

bool TWarningSet::TriggerByFile(const char* name)
{
    if (!name)
        return false;
    const std::string file = std::string("speech/") + name + ".wav";
    // The prefix takes 7 characters and the suffix 4, so names longer than 116 are refused.
    if (file.size() > 127)
        return false;
    // Compares with the file currently picked, not with all alternatives: "ammodepleting2" matches
    // only while that file is the chosen one. "Task_26" belongs to two rows and reaches the first,
    // "CloakShieldDisabled".
    for (const auto& w : warnings)
        if (Same(w->WavName(), file.c_str())) {
            w->Trigger(nullptr);
            return true;
        }
    return false;
}

void TWarningSet::Update(float dt)
{
    CSoundManager* sound = Sound();
    // The current report ends when voice buffer 1 is empty. Without a sound manager it ends at the
    // next update, so the warnings still run through their states in silence.
    if (current && !(sound && sound->voiceBuffer[1]))
        current = nullptr;
    if (!current) {
        TSpokenWarning* best = nullptr;
        // The strict comparison keeps the first of equal priority. Played warnings are skipped
        // although still pending, as they are serving their re-arm time.
        for (const auto& w : warnings)
            if (w->pending && !w->played && (!best || w->priority > best->priority))
                best = w.get();
        if (best) {
            current = best;
            // The file must be picked before WavName is asked for it below.
            best->PickFile();
            best->MarkPlayed();
            ++best->playbacks;
            if (sound)
                sound->PlayVoice(1, best->WavName(), 1.0f, 2);
        }
    }
    // Timers also run while another report is speaking, so a request with a wait of 5 seconds is
    // lost behind a longer one. Idle warnings are skipped, and their next request resets the
    // timer.
    for (const auto& w : warnings)
        if (w->pending)
            w->Update(dt);
}
