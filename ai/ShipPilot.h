#pragma once
// The pilot of one of a race's own ships. During the commander tick the analysis and the
// condition checks of the race's ship AIs fill it with requests, each with a priority:
// engage a ship at a range class, keep away from a ship, go to a point, give an energy
// system more power, give a weapon a target. At the end of the tick Plan turns the
// strongest requests into the ship's order list, switches weapons and shields, chooses and
// feeds the engine and shifts the ship's energy shares.
//
// Scripts steer the pilot through its parameter records (attitudes and system priorities,
// with locks and factors), its unit state, its forbid bits and its standing orders (move,
// fire-at, guard, territory, formation).

#include "ai/PilotFormation.h"

#include "platform/PMath.h"

#include <cstdint>

class DStream;
class RaceAI;
class ScriptObject;
class ShipAI;
class TScene;
class TShip;
class TWeapon;
struct TOrder;

// One of the pilot's three parameter records: attitudes 1..4 (indices 0..3: courage,
// aggression, publicity, separateness) and system priorities 1..3 (weapons, shields,
// engines), each with a lock and a factor.
struct PilotParams {
    uint8_t attitudeLocks[4] = {};
    float attitude[4] = {};
    float attitudeFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t systemLocks[5] = {};
    float system[5] = {};
    float systemFactor[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    // Takes the unlocked values from the source scaled by this record's factors (attitudes
    // capped at 2.0), then resets every factor to 1.
    void RefreshFrom(const PilotParams& source);
};

struct PilotRequest {
    enum Kind : int32_t { kEngage = 2, kKeepOut = 3, kAvoid = 4, kGoTo = 5 };
    // Where a request comes from.
    enum Source : int32_t { kOwn = 0, kCover = 1, kTerritory = 2, kRace = 3, kScript = 4 };
    bool used = false;
    int32_t kind = 0;
    TShip* object = nullptr;
    int32_t rangeClass = 0;
    PVector3 point = {};
    float priority = 0.0f;
    int32_t source = 0;
};

struct PilotWeaponTarget {
    bool used = false;
    TShip* target = nullptr;
    float priority = 0.0f;
};

// Where the pilot keeps its ship: a band around a centre object (a territory exists while it
// has a centre) and what the pilot does there: 0 nothing more than keeping to the band (the
// territory's own order takes the ship into it from outside and holds it there), 1 an
// area that makes it passive on arrival, 2 cover within the band, 3 patrol, 4 an area.
struct PilotTerritory {
    int32_t kind = 0;
    ScriptObject* centre = nullptr;
    float inner = 0.0f;
    float middle = 0.0f;
    float outer = 0.0f;
    float threshold = 0.0f;
    bool done = false;
    bool patrolChosen = false;
    float patrolCountdown = 0.0f;
    PVector3 patrolPoint = {};
};

struct PilotMoveOrder {
    bool active = false;
    ScriptObject* target = nullptr;
    int32_t rangeClass = 0;
    PVector3 point = {};
    bool waypoint = false;
    float priority = 0.0f;
    bool started = false;
    bool reached = false;
};

struct PilotFireAt {
    bool active = false;
    TShip* ship = nullptr;
    float priority = 0.0f;
};

struct PilotGuard {
    bool active = false;
    TShip* ship = nullptr;
    float radius = 0.0f;
    float threshold = 0.0f;
};

class ShipPilot {
public:
    static constexpr int kMaxRequests = 60;
    static constexpr int kMaxWeapons = 8;
    // Unit states.
    enum UnitState : int32_t { kPassive = 0, kDefensive = 1, kNormal = 2 };
    // Forbid bits.
    enum Forbid : int32_t {
        kNoEnergy = 0x1,
        kOnlyFireAt = 0x2,
        kOnlyPriority = 0x4,
        kNoBlast = 0x8,
        kNoBombers = 0x10,
        kOnlyAttackers = 0x20,
        kNoWeapons = 0x40,
        kNoShields = 0x80,
        kNoShieldChoice = 0x100,
        kNoOwnRequests = 0x200,
        kNoOwnEngage = 0x400,
        kNoOwnKeepOut = 0x800,
        kNoCoverRequests = 0x1000,
        kNoTerritory = 0x2000,
        kNoOrders = 0x4000,
        kNoEngineChoice = 0x8000,
        kNoAutoEngine = 0x10000,
        kNoAutoTarget = 0x20000,
        kFightAlways = 0x40000,
        kNoDominantSystem = 0x80000,
        kNoFocus = 0x100000,
    };
    // The bits a pilot of the player's race carries in player mode.
    static constexpr int32_t kPlayerModeBits = 0xEC0C1;

    // Joins the race AI's pilot list (at the end) with the race's attitudes, unit state 2,
    // no forbid bits and no orders; the ship's order list is emptied.
    bool Init(ShipAI* shipAI);
    // Leaves the race AI's pilot list.
    void Unlink();

    // ---- requests (each refuses a priority not above 0 and what the forbid bits block, then
    // multiplies the priority by the leash factor and refuses a result not above 0) ----------
    bool Engage(TShip* target, int rangeClass, float priority, int source, bool radiationCheck);
    // Kind 3 (keep out of the class and every closer one) or 4 (avoid the class).
    bool KeepOut(TShip* target, int rangeClass, bool keepOut, float priority, int source);
    bool GoToPoint(const PVector3& point, float priority, int source, bool radiationCheck);
    // System request k (1..3): raised to value x the current system priority when larger.
    void SystemRequest(int system, float value);
    // A target request for the usable weapon at the index; the entry keeps the highest.
    void WeaponTarget(int weaponIndex, TShip* target, float priority);
    void FocusTarget(ShipAI* target, float value);

    // What the ship can stand of radiation for a request of that priority.
    float RadiationTolerance(float priority) const;
    // The product of the territory, guard and formation leashes for a request toward a point.
    float LeashFactor(const PVector3& point, float priority) const;
    // End of the ship AI's UpdateEnemies: the current record from the tactic record, and the
    // per-tick lists cleared.
    void TickReset();

    // Player mode: forbid bits 0xEC0C1, no orders, every usable weapon off without target.
    void EnterPlayerMode();
    void LeavePlayerMode();
    bool IsFollower() const { return !formation.leader && formation.leaderAI; }

    // ---- commander tick steps (ShipPilotOrders.cpp) -------------------------------------------
    // The engagement decision against another detected ship AI at a non-zero range class.
    void EngageStep(ShipAI* other, int rangeClass);
    void TerritoryStep();
    void MovementStep();
    // Cover for this ship against bombers with priority y.
    void CallForCover(float priority);
    // The cover point for a radiation tolerance (false when no cover object qualifies).
    bool FindCoverPoint(float tolerance, bool bandTest, bool byRadius, PVector3* out) const;

    // ---- planning (ShipPilotPlan.cpp) -----------------------------------------------------------
    void Plan();
    void UpdateWeaponTargets();
    float TargetBonus(TShip* target, float priority) const;

    // Attitude 1..4 and system priority 1..3 of the current record.
    float Attitude(int n) const { return current.attitude[n - 1]; }
    float SystemPriority(int k) const { return current.system[k]; }

    // ---- 1. links ------------------------------------------------------------------------------
    // ---- the saved game (AISave.cpp) --------------------------------------------------------
    // The record image, then its references: the territory centre and move target as script
    // ids, ships as node ids, ship AIs as scene slots resolved through the race AI's table.
    void Save(DStream* stream);
    bool Load(DStream* stream, ShipAI* owner);
    template <class Io> void ImageMembers(Io& io);

    TScene* scene = nullptr;
    RaceAI* raceAI = nullptr;
    int32_t race = -1;
    ShipPilot* prev = nullptr;
    ShipPilot* next = nullptr;
    ShipAI* shipAI = nullptr;
    int32_t slot = 0;
    TShip* ship = nullptr;

    // ---- 2. parameters ---------------------------------------------------------------------------
    PilotParams base;
    PilotParams tactic;
    PilotParams current;

    // ---- 3. to 6. ---------------------------------------------------------------------------------
    bool active = false;
    bool gone = false; // the pilot has left its race AI (kept until the running tick ends)
    int32_t unitState = kNormal;
    int32_t purpose = 0; // 0 none, 1 shields, 2 hull, 3 devices
    int32_t forbid = 0;

    // ---- 7. to 11. standing orders ------------------------------------------------------------
    PilotTerritory territory;
    PilotMoveOrder move;
    PilotFireAt fireAt;
    PilotGuard guard;
    int32_t shieldMode = 0;
    int32_t engineMode = 0;
    int32_t fireMode = 0; // kept for the scripts ("tFireMode"); the planning does not read it
    PilotFormation formation;

    // ---- 12. release chances -----------------------------------------------------------------
    float missileReleaseChance = 0.0f;
    float bomberReleaseChance = 0.0f;
    float bomberCallChance = 0.0f;
    float bomberCallLimit = 0.0f;

    // ---- 13. to 19. per-tick state -------------------------------------------------------------
    bool targetFilter[30] = {}; // true: may not attack that slot's ship
    ShipAI* focus = nullptr;
    float focusValue = 0.0f;
    int32_t requestCount = 0;
    PilotRequest requests[kMaxRequests];
    PilotWeaponTarget weaponTargets[kMaxWeapons];
    float systemRequests[4] = {};
    int32_t bomberCraft = 0;
    int32_t bomberCraftOut = 0;
    int32_t bomberAmmo = 0;
    int32_t craftComingHome = 0;
    int32_t craftAboard = 0;
    int32_t transportsArriving = 0;
    float incomingDamage = 0.0f;
    // Launchers of bombers: target mode (0 cover this ship, 1 attack) and target per usable
    // weapon index.
    int32_t launcherMode[kMaxWeapons] = {};
    TShip* launcherTarget[kMaxWeapons] = {};

private:
    // A direction drawn as for a patrol point: yaw in [-pi, pi), pitch in [-pi/2, pi/2).
    static PVector3 RandomDirection();
    bool Refused(int source, int kind) const;
    bool AddRequest(const PilotRequest& request);
    bool IsPlayerRace() const;
    void PlanWeapons();
    void PlanShields();
    void PlanOrders();
    void PlanEngines();
    void PlanEnergy();
    bool TerritoryOrder(TOrder* order);
    void UpdateDirectWeapon(int index);
    void UpdateBlastWeapon(int index);
    void UpdateBomberLauncher(int index);
};
