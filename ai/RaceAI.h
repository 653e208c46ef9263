#pragma once
// One race's commander in a battle, held in the tactical scene's race AI table under its
// race. It keeps the race's relation codes toward the other races, one ship AI per scene
// slot (its own ships and everybody else's), the pilots of its own ships, the three race
// events and the race's tactic rule set, an instance of a ".tactic" template whose pool
// (letter T) holds "race".
//
// The scene runs it on three periods (TScene::AITick): the strategy tick copies the race's
// standing attitudes into its pilots, the tactic tick measures the forces, ranks weapons and
// sorts ships into unit types, the commander tick updates relations, analyses every ship,
// raises the commander events and lets every pilot plan.

#include "ai/AIEvent.h"
#include "tactics/TRaceAI.h"

#include <cstdint>
#include <vector>

class DStream;
class ScriptObject;
class ShipAI;
class ShipPilot;
class TScene;
class VarTree;
class TShip;
class URaceAI;
class cRuleSet;

class RaceAI : public TRaceAI {
public:
    // Scene slots 1..29; slot 0 stays empty.
    static constexpr int kSlotCount = 30;
    // SearchUnit criteria: hull, 1 / hull, velocity, 1 / velocity, firepower (mean attack
    // value x power x damage), vulnerability (1 / (mean target value x hull x shield factor)),
    // flak, 1 / mean target value, mean attack value. The means are over range classes 2
    // and 3.
    enum Criterion : int {
        kByHull = 0,
        kByWeakness = 1,
        kByVelocity = 2,
        kBySlowness = 3,
        kByFirepower = 4,
        kByVulnerability = 5,
        kByFlak = 6,
        kByExposure = 7,
        kByAttack = 8,
        kCriterionCount = 9
    };

    RaceAI();
    ~RaceAI() override;
    RaceAI(const RaceAI&) = delete;
    RaceAI& operator=(const RaceAI&) = delete;

    // Every race AI of a battle is one of these.
    static RaceAI* Of(TRaceAI* ai) { return static_cast<RaceAI*>(ai); }
    // Lets the tactical scenes make race AIs (the game's start-up, and a test that builds
    // battles with them).
    static void Register();

    // Joins the scene under the descriptor's race: the race events, the relation codes
    // toward every race (0 self, 1 ally above 50, 2 hostile below 0, 3 neutral) and a ship
    // AI for every slotted ship of the scene. False without a scene or a race, or when a
    // ship cannot be added.
    bool Init(TScene* scene, URaceAI* descriptor) override;
    // A ship AI for the ship's scene slot (replacing one there), with its weapons ranked; a
    // ship without a slot is ignored with success.
    bool AddShip(TShip* ship) override;
    // The ship leaves: the others forget it, its ship AI goes.
    void RemoveShip(TShip* ship) override;
    // Every other ship AI's pilot forgets the ship (focus, formation, requests, weapon
    // targets, orders); removed: it is leaving the scene, not just out of sight.
    void ForgetShip(TShip* ship, bool removed) override;
    // Every pilot whose move target or territory centre is the object loses it.
    void ForgetObject(ScriptObject* object) override;
    // Whether the ship's slot holds a ship AI for this ship.
    bool HasShip(const TShip* ship) const override;
    int ShipPlaces() const override { return kSlotCount; }
    TShip* ShipAt(int place) const override;
    // Stores a relation code (false for a race outside 0..49 or the own race) and, when a
    // mission runs in a scene that has finished its set-up, raises "RelationChanged".
    bool SetRelation(int race, int code);

    // Makes the race's tactic a copy of the tactic template of that name (case-insensitive)
    // with a new T pool; with caller variables "TacticInit" goes to the race. A name no
    // template has clears the tactic.
    void SetTactic(const char* name, VarTree* callerVariables);
    // Drops the tactic: the ships' commands and orders are cleared and the tactic set (with
    // its pool) goes to the deletion queue.
    void ClearTactic();
    // The first valid ship AI with the greatest non-zero value of the criterion, on the own
    // side (filter 0), the hostile side (1) or any side; null when none.
    ShipAI* SearchUnit(int criterion, int sideFilter) const;
    // How well the slot's ship fits a unit type, 0..1.
    float UnitTypeFitness(int slot, int unitType) const;
    // Destroys the ship AIs, the race events and the tactic and leaves the scene's table.
    void Destroy() override;

    // The three layers.
    void StrategyTick() override;
    void TacticTick() override;
    void CommanderTick() override;
    void MeasureForces();
    void EvaluateWeapons();
    void AssignUnitTypes();
    void CheckClearSky();

    // The pilot list.
    void LinkPilot(ShipPilot* pilot);
    void UnlinkPilot(ShipPilot* pilot);

    // While a tick runs, scripts reached by its events may make ships leave the scene: the
    // ship AIs and pilots that go meanwhile are kept (unlinked, marked gone) until the tick
    // ends, so that nothing the tick still holds is freed under it.
    bool Busy() const { return m_busy > 0; }

    // The small craft of the scene (ships with a boat record), gathered at the start of a
    // commander tick for the ship AIs' craft counts and valid until its end (craftListed);
    // outside the tick, or with more craft than the list holds, the counts walk the scene's
    // ship list.
    // ---- the saved game (AISave.cpp) --------------------------------------------------------
    // The record image, the three race events, the tactic (name and rule states) when one is
    // bound, the tactic pool's id, then per ship AI slot in use the ship's node id and the
    // ship AI. Loading binds the race AI into the scene's table; false at the first record
    // that does not read or reference that does not resolve.
    bool Save(DStream* stream) override;
    bool Load(DStream* stream, TScene* owner, URaceAI* raceDescriptor) override;
    // The VARTREE blocks of the race events' pools, the tactic pool and every ship AI's
    // event pools.
    void SaveVarTrees(DStream* stream) override;
    template <class Io> void ImageMembers(Io& io);

    static constexpr int kMaxCraft = 128;
    TShip* craft[kMaxCraft] = {};
    int32_t craftCount = 0;
    bool craftListed = false;
    void Bury(ShipAI* shipAI);
    void Bury(ShipPilot* pilot);

    TScene* scene = nullptr;
    bool aiInitPending = false;
    int32_t tpTickCount = 0;
    int32_t coTickCount = 0;
    URaceAI* descriptor = nullptr;
    float initialOwnHull = 0.0f;
    float fireRatio = 1.0f;
    float hullRatio = 1.0f;
    float energyRatio = 1.0f;
    float forceValue = 1.0f;
    float helpLimit = 0.0f;
    float retreatLimit = 0.0f;
    TP_HelpLimit helpLimitEvent;
    TP_RetreatLimit retreatLimitEvent;
    CO_ClearSky clearSkyEvent;
    VarTree* tacticVariables = nullptr;  // the tactic's pool, owned by the tactic set
    ShipAI* shipAIs[kSlotCount] = {};    // owned
    ShipPilot* firstPilot = nullptr;
    ShipPilot* lastPilot = nullptr;
    int32_t pilotCount = 0;

private:
    friend class RaceAITickScope;
    void DestroyShipAI(int slot);
    void FreeBuried();

    int32_t m_busy = 0;
    std::vector<ShipAI*> m_buriedShipAIs;
    std::vector<ShipPilot*> m_buriedPilots;
};
