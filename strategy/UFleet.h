#pragma once
// Fleets: race-owned groups of ships standing at one place of the map (under a celestial
// body, under a location, or inside a conduit while travelling). Moving a fleet is where
// the strategic layer notices arrivals: the strategy rules hear "FleetMoves", the fleets
// of the system hear "onFleetEnters", the conduit clock starts, the player's star map
// learns systems, and a hostile fleet reaching the player's ships opens a battle or posts
// a warning. Once a year a fleet of the player follows its travel plan; any other fleet
// runs a small task machine (decide, attack, retreat, travel) steered by its script and
// its race's strategy logic.

#include "strategy/URaceUnit.h"
#include "strategy/UTravel.h"

#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class UCelestial;
class UConduit;
class USystem;
class VarTree;
class cRuleSet;
struct ConduitGate;
struct RaceForce;
struct UStrategyUnit;

// Commands 14 and 15: add a ship to the fleet, leave it at the fleet's body.
struct FleetShipCommand : EntityCommand {
    UEntity* ship = nullptr;
    FleetShipCommand(int32_t code, UEntity* s) : EntityCommand(code), ship(s) {}
};
// Command 16: the fleet enters a conduit.
struct EnterConduitCommand : EntityCommand {
    UConduit* conduit = nullptr;
    explicit EnterConduitCommand(UConduit* c) : EntityCommand(CMD_ENTER_CONDUIT), conduit(c) {}
};
// Command 17: travel to a gate (its celestial body).
struct TravelToGateCommand : EntityCommand {
    ConduitGate* gate = nullptr;
    explicit TravelToGateCommand(ConduitGate* g) : EntityCommand(CMD_TRAVEL_TO_GATE), gate(g) {}
};

// The device type whose research lets the player's fleets chart a conduit they enter.
constexpr int kConduitMapperDevice = 250;

class UFleet : public URaceUnit {
public:
    enum Tasks : int32_t { TASK_DECIDE = 0, TASK_ATTACK = 1, TASK_RETREAT = 2, TASK_TRAVEL = 3 };

    UFleet();
    ~UFleet() override;

    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    void HandleCommand(EntityCommand* command) override;
    bool HasTravelTarget() override { return travel != nullptr; }
    bool SetTravelTarget(UEntity* target) override;
    bool Travel() override;
    float Chance(UEntity* other) override;
    float ChanceSystem(UEntity** target) override;
    float GetDamage() override;
    bool CanBeRepaired() override;
    int GetStrategyState(int race) override;
    void FleetAttack() override { Task = TASK_ATTACK; }
    bool IsKind(int kind) override;
    bool ActsBeforeTurn() final { return false; }
    void PreTurn(float) final {}
    bool Init() override;
    bool ResolveLinks() override;
    // The places the fleet's block named by id (where it came from) and its plan's steps, as
    // entities; false when a step names nothing. Done already is nothing more to do.
    bool ResolveLoadedIds();
    void TurnUpdate(float dt) override;
    bool SetParent(UEntity* parent, int index) override;
    const char* GetKeyword() override { return "FLEET"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;
    // Asks the owning race's strategy logic for its device demand on this fleet.
    virtual void BrokerDemand();

    void SetRetreat() { Task = TASK_RETREAT; }

    // Where the fleet stands on the map: its celestial body, else its conduit; null when
    // it is lost in space.
    UEntity* MapPlace() const;
    USystem* System() const;
    // Whether the fleet has just come in (from a conduit or from another body), and the
    // gate it came through; the tactical scene jumps such a fleet in.
    bool IsEntering();
    ConduitGate* GetEntryGate();
    // The jump of the system screen: into a conduit toward a linked system whose gate here
    // is not held by enemies.
    bool CanJumpToSystem(USystem* target);
    bool JumpToSystem(USystem* target);
    // The player's order of the galaxy map: the jump, and on from the gate to where the
    // fleet is needed in that system: a body where enemies face the player's ships or colony,
    // else the body of the player's colony; with neither the fleet stops at the gate.
    bool SendToSystem(USystem* target);
    // That place (null: the gate).
    UCelestial* PlaceNeededIn(USystem* system);
    // What the interface tells the player when every gate toward the system is held by
    // enemies, and how many seconds it shows (0.05 a character).
    static const char* BlockedGateText(float* seconds);

    // The fleet's own ".script" rule set, with the fleet as its pool.
    bool AttachScript(const char* name, VarTree* params, bool sendInit);
    void DetachScript();
    cRuleSet* Script() const { return script; }
    // After a battle the tactical scene lets the fleet's script and race logic react.
    void OnBattleOver();

    // Installs count devices of the type, ship by ship, as far as each ship takes them.
    void GiveDevices(int deviceType, int count);
    // Shifts every ship so that the flagship (or else the first ship) stands at the point.
    void PlaceShips(float x, float y, float z);
    // Some conduit has an open gate at the fleet's body and one at the body.
    bool CanReach(UCelestial* body);
    // The destination and the years the rest of the plan takes; false without a plan.
    bool GetTravelInfo(UEntity** dest, float* years);

    // The turn's parts: the decision, the retreat to the place the race logic names, and
    // the travel along the plan (all steps the travel hook allows, in one turn).
    void Decide();
    bool Retreat();
    void FollowPlan(float dt);
    // The journey of a turn for a fleet of the player's race, taken once in the turn of that
    // date: the universe moves the player's fleets before the turn's battles open (a turn
    // that a battle interrupts runs again, and the fleet does not travel twice for it).
    void TravelForTurn(float dt, float date);

    // The hull points and weapon charge of the ships under an entity, per race; own: only
    // the ships of this fleet's race.
    static void AddForces(UEntity* holder, RaceForce* table, int onlyRace);

    // Every fleet alive, in no particular order: the universe finds the player's fleets here
    // before a turn instead of walking its whole tree for them.
    static const std::vector<UFleet*>& Alive() { return AliveList(); }

    std::unique_ptr<VarTree> innerVars;
    cRuleSet* script = nullptr;
    int32_t Task = TASK_DECIDE;
    std::unique_ptr<UTravel> travel;
    float ConduitTime = 0.0f;
    // The fleet's ConduitTime was read from its saved form: its first placement in the tree
    // (inside the conduit it travels) keeps it rather than starting the conduit anew.
    bool conduitTimeRead = false;
    // The date of the turn whose journey the fleet made last (NaN: none since its order).
    float journeyDate = std::numeric_limits<float>::quiet_NaN();
    // Where the fleet was before its last move: its conduit (or none), and its named location
    // or else its celestial body. Held by object id, so that a place that goes meanwhile (a
    // location marker released after its battle) is no longer named rather than pointed at
    // after its end: the fleet then came from nowhere the map still holds.
    UEntity* FromConduit() const { return EntityById(fromConduitId); }
    UEntity* FromCelestial() const { return EntityById(fromCelestialId); }
    uint32_t fromConduitId = 0;
    uint32_t fromCelestialId = 0;
    // The origin a saved fleet names, kept apart until the links resolve (the fleet's moves
    // while it is read into the tree set an origin of their own).
    uint32_t loadedFromConduit = 0;
    uint32_t loadedFromCelestial = 0;
    // The unit of the race's strategy whose fleet this is (or none); it forgets the fleet
    // when the fleet goes.
    UStrategyUnit* aiUnit = nullptr;

protected:
    // The script hooks: each raises its event with a fresh parameter pool and reads the
    // reply from it; the race logic is consulted unless the reply stops it.
    bool TravelHook(UEntity* step, UEntity* next);
    void ArrivalHook(UEntity* place);
    // Raises an event on the script (when one is attached) with the parameters; writes the
    // reply variable's value (0 when unset) and answers whether a script ran.
    bool RaiseOnScript(const char* event, std::initializer_list<std::pair<const char*, float>> params,
                       const char* reply, float* answer);

private:
    void Encounter();
    static std::vector<UFleet*>& AliveList();
    // The fleet's place in AliveList().
    size_t m_aliveAt = 0;
};
