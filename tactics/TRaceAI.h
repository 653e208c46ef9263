#pragma once
// What the tactical scene asks of one race's AI in a battle (the race AI itself stands above
// the battle and derives from this): join and leave the scene, keep track of the ships that
// come and go, run its three layers when their periods run out, and save and load itself.
// The scene holds one per race in its race AI table and reads the race's relation codes and
// its tactic rule set.
//
// The scene makes race AIs with the maker the AI registers at start-up; while none is
// registered a battle runs without race AIs (the universe's relations decide who is hostile).

#include <cstdint>

class DStream;
class ScriptObject;
class TScene;
class TShip;
class URaceAI;
class cRuleSet;

class TRaceAI {
public:
    static constexpr int kRaces = 50;

    virtual ~TRaceAI() = default;

    // Joins the scene under the descriptor's race (into the scene's table) with every
    // slotted ship of the scene; false when it cannot.
    virtual bool Init(TScene* scene, URaceAI* descriptor) = 0;
    // Leaves the scene's table with everything it made.
    virtual void Destroy() = 0;
    virtual bool AddShip(TShip* ship) = 0;
    virtual void RemoveShip(TShip* ship) = 0;
    virtual void ForgetShip(TShip* ship, bool removed) = 0;
    virtual void ForgetObject(ScriptObject* object) = 0;
    virtual bool HasShip(const TShip* ship) const = 0;
    // The places of the race's own ship AIs, and the ship at one (null for an empty place).
    virtual int ShipPlaces() const = 0;
    virtual TShip* ShipAt(int place) const = 0;

    // The three layers (TScene::AITick).
    virtual void StrategyTick() = 0;
    virtual void TacticTick() = 0;
    virtual void CommanderTick() = 0;

    // The saved game; loading binds the AI into the scene's table.
    virtual bool Save(DStream* stream) = 0;
    virtual bool Load(DStream* stream, TScene* owner, URaceAI* raceDescriptor) = 0;
    virtual void SaveVarTrees(DStream* stream) = 0;

    int32_t race = 0;
    // Relation code toward every race: 0 self, 1 ally, 2 hostile, 3 neutral.
    uint8_t relations[kRaces] = {};
    // The race's tactic rule set, or null.
    cRuleSet* tactic = nullptr;
};

using RaceAIMaker = TRaceAI* (*)();
// The AI registers its maker at start-up (and a test that builds battles with race AIs).
void SetRaceAIMaker(RaceAIMaker maker);
// A new race AI, not yet joined to a scene; null while no maker is registered.
TRaceAI* MakeRaceAI();
