#pragma once
// The tactical scene: the running battle or mission at one universe location. The main
// view creates it when a battle begins and deletes it when the battle ends; it owns the
// battle's ships and one race AI per race present.
//
// It derives from the engine's scene: the battle's nodes live in its node list.
//
// So far the scene holds what the script engine's dispatcher and rule-set ticks use: the
// race AI table and the rules-active switch.

#include "engine/DScene.h"

#include <cstdint>
#include <vector>

class RaceAI;
class ScriptObject;
class UEntity;

class TScene : public DScene {
public:
    static constexpr int kRaceCount = 50;

    TScene();
    ~TScene() override;
    TScene(const TScene&) = delete;
    TScene& operator=(const TScene&) = delete;

    // The per-frame update; dt in seconds of real time.
    void Update(float dt) override;
    // The rule-set ticks of one sub-step, while the rules are active: the current
    // mission's rule set, then the tactic rule set of every race AI in race order.
    void TickRuleSets(float step);
    // A random encounter begins at the scene's location (player arriving: the player's
    // ships have just come). So far it marks the battle as an encounter.
    void StartEncounter(bool playerArriving);

    // An object is being deleted: every reference the scene holds to it goes (so far the
    // location and the reserve). Nothing when the scene does not know it.
    void ForgetObject(ScriptObject* object);
    // A ship entity of a mission's dynamic tree waits in the reserve until it is brought
    // into the battle. So far the reserve only lists the entities; false for none or a
    // ship listed already.
    bool AddReserveShip(UEntity* ship);

    // Race AI table: one entry per race index, null where the race has no AI here.
    RaceAI* raceAIs[kRaceCount] = {};
    // Set by the main view when the battle proper begins; enables the rule-set ticks.
    bool rulesActive = false;
    // 1 from the end of Init until the destructor starts.
    bool sceneLive = false;
    // The universe entity the battle takes place at.
    UEntity* location = nullptr;
    // Set while the battle is a random encounter (its end repairs the ships).
    bool randomEncounter = false;
    // The ship entities kept in reserve, in the order they came.
    std::vector<UEntity*> reserve;
};
