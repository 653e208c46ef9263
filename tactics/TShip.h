#pragma once
// A tactical ship: one unit of the battle scene. Scripts, built-ins and the AI address its
// script-object part by id; behind it stands the universe ship entity it mirrors.
//
// A ship is one object of two parts: the script-object part, then its node part, the ship's
// visual node, which is what the scene's node list holds. Deleting the node part (its release,
// the scene) destroys the whole ship.
//
// So far the ship holds what the script engine's dispatcher uses: its entity (which gives
// its race), its own variables and its command rule set, an owned copy of a command
// template whose pool is the ship itself; and its scene-file record: the block (the ship's
// member data, kept as stored) and the links.

#include "engine/DShipNode.h"
#include "script/ScriptObject.h"
#include "tactics/ShipAlerts.h"
#include "tactics/TDevice.h"
#include "tactics/TShipEnergy.h"

#include <memory>

class ShipAI;
class TScene;
class TShot;
class UShip;
class UShipClass;
class VarTree;
class cRuleSet;
struct UManeuver;

// A mount slot of the hull (1..29): the fire frames of its weapon's turrets and the points
// where hits can strike its device, from the mesh's "slot" and "angle" dummies.
struct TMountSlot {
    static constexpr int kFrames = 4;
    static constexpr int kAims = 20;
    struct Aim {
        PVector3 point;
        PVector3 direction; // unit
    };
    int32_t frameCount = 0;
    int32_t aimCount = 0;
    PMatrix frames[kFrames] = {};
    Aim aims[kAims] = {};
};

// The ship's capability flags, set by its object type: index n is capability (n).
enum TShipCapability : int {
    CapPickable = 1, CapSelectable, CapTargetable, CapGroupMove, CapSolid, CapPowered, CapJump,
    CapEnergyShares, CapSenses, CapSensed, CapScanned, CapNeedsSlot, CapCount
};

class TShip : public ScriptObject, public DKeptBlock<DShipNode, 61067> {
public:
    TShip();
    // Queues the command rule set for deletion (it may be handling an event).
    ~TShip() override;

    // The entity's display name.
    const char* GetName() override;
    // Names the ship does not know as attributes live in its own variable tree.
    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    // The entity's race index, -1 without a race.
    int GetRace() override;
    // A tactical ship is its own tactical object.
    TShip* GetTacticalObject() override { return this; }

    // The node update of one scene sub-step; it starts with the command tactics.
    void Update(float dt) override;

    // Drops the current command: "ClearCommand" goes to the ship's race, the command rule
    // set is queued for deletion and "commandid" becomes 0.
    void ClearCommand();
    // Gives the ship a copy of the command template of that name (none found: the command
    // is cleared); with a caller pool "CommandInit" reaches this ship only. Nothing for a
    // ship without its race's ship AI.
    void SetCommand(const char* name, float commandId, VarTree* callerPool);

    // The universe ship entity (its script-object part); not owned.
    ScriptObject* entity = nullptr;
    // The ship's own race's ship AI, null for ships without AI.
    ShipAI* shipAI = nullptr;
    // 0 = none, else 1..29: the index under which the race AIs know the ship.
    int32_t sceneSlot = 0;
    // The command rule set, owned (through the deletion queue).
    cRuleSet* command = nullptr;

    // ---- Devices, energy and damage ----------------------------------------------------
    // (TShipDevices.cpp, TShipEnergy.cpp, TShipDamage.cpp)
    static constexpr int kMountSlots = 30; // 1..29 used

    // The universe ship entity and its class (null when the entity is not a ship).
    UShip* ShipEntity() const;
    const UShipClass* ShipClass() const;
    TScene* TacticalScene() const;
    bool Can(int capability) const { return capability > 0 && capability < CapCount && capability_[capability]; }

    // A new device of the entity's category (1 weapon, 2 shield, 3 engine, else a plain
    // device); null for an entity of another ship or a device that fails its Init. An entity
    // that is switched on comes out switched on through the class's own switch-on.
    TDevice* CreateDevice(UDevice* deviceEntity);
    // First match in list order; skipDamaged passes over devices not in damage state 0.
    TDevice* FindDeviceOfKind(int kind, bool skipDamaged);
    TDevice* FindDeviceOfType(int type, bool skipDamaged);
    TDevice* FindDeviceOfEntity(const UDevice* deviceEntity);

    // Energy (TShipEnergy.cpp): all of them do nothing without capability (6), powered.
    void InitEnergy(bool hasShield, bool hasEngine);
    void UpdateEnergy();
    void DistributeEnergy();
    void SetSystemLevel(int system, float delta, float value);
    void EqualizeSystemLevels();
    void ReduceEnergy(float crisis);
    void ResetEnergyTotals();
    void UpdateShields();
    void UpdateCrew();
    // Sets the entity's hull damage to the class's HPmax.
    void Terminate();
    // A jump engine needing that much energy can open the jump: not in movie mode, not at a
    // conduit, a jump destination chosen and the engine system holding the energy.
    bool CanJump(float energyNeeded) const;

    // Bridges to the rest of the ship, kept small: the detection flags of the sensors, the
    // hostility of the two races, the range class of the pair, the attack order's target.
    bool DetectedBy(int race) const;
    bool IsHostileTo(const TShip* other) const;
    int RangeClassTo(const TShip* other) const;
    TShip* AttackOrderTarget() const { return attackOrderTarget; }
    bool IsBoat() const { return boatKind != 0; }
    bool BoatLeavingCarrier() const;
    // Every shot of the scene forgets this ship as target, and as shooter unless it flies a
    // boat and all is false.
    void ForgetShots(bool all);
    // The ship leaves: the other ships' weapons, attackers and orders and the scene's slot
    // table let go of it.
    void ForgetInShipSystems();

    // Damage (TShipDamage.cpp)
    void UpdateDamage();
    void AbsorbShot(TShot* shot, const PVector3* position);
    void TakeShotDamage(TShot* shot, const PVector3* position);
    void ApplyHit(float hull, TDevice* device, float deviceDamage, const PVector3* position, float effectScale);
    void InternalDamage(float amount);
    void TickEffects();
    void CheckDevices();
    void Evacuate(TShip* rescue);
    TShip* PickFriendlyShip(TShip* given, int deviceType, bool onlyWithDevice);

    // Sensors and combat factors (TShipSensors.cpp)
    void Blind(float amount);
    void MakeFullyKnown();
    // The detection tick: sensor values, one observer against one target (a race identifies
    // at most one ship a tick: identifyTable[race] is used up), then the events of the
    // changes. TScene::DetectionTick runs them in order.
    void ResetSensors();
    void SenseTarget(TShip* target, uint8_t identifyTable[50]);
    void RaiseDetectionEvents();
    // Has sensors (9) or can be sensed (10): takes part in detection.
    bool HasSensors() const { return Can(CapSenses); }
    bool Detectable() const { return Can(CapSensed); }
    void UpdateCombatFactors();
    bool CanManoeuvre() const;

    uint8_t capability_[CapCount] = {};
    TMountSlot mounts[kMountSlots];
    TDeviceList devices;
    TDevice* activeEngine = nullptr;
    TDevice* previousEngine = nullptr;
    const UManeuver* maneuver = nullptr; // the current maneuver of the ship's orders
    float crewFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ShipAlerts alerts;
    TShipEnergy energy;
    bool visualAnimation = true;   // script "animateShip"
    bool undamageable = false;     // script "setUndamageable"
    float speed = 0.0f;            // the motion's current speed
    bool motionDirty = false;      // the drive changed: the motion recomputes its limits
    bool jumpDestinationSet = false; // the motion has a jump destination
    bool jumpRequested = false;    // a jump engine asks the motion to open the jump gate
    int32_t motionState = 0;       // 0 free, 1 launching, ... 4 docked
    // Damage
    float damageRatio = 0.0f;
    float prevDamageRatio = 0.0f;
    int32_t damageStage = 0;       // 0 intact, 1 damaged, 2 wreck, 3 exploding
    float combustion = 0.0f;
    uint8_t workingDevices[5] = {}; // per kind 0..4: a device of that kind is in state 0
    float explosionTimer = 0.0f;
    bool formationCover = false;
    float ionization = 0.0f;
    bool deviceDestroyed = false;
    bool abandoned = false;        // the crew has left (evacuation ran)
    bool wreck = false;            // the ship became a wreck (its object type follows)
    float shieldScale = 1.0f;      // the shield sphere's radius in box space
    PVector3 velocity = {};
    float impactScaleLast = 0.0f;  // the scale of the last impact effect (0 without one)
    int32_t escapeTransports = 0;  // transports the last evacuation asked for
    bool attachedParts = false;    // a multi-part object
    TShip* attackOrderTarget = nullptr;
    int32_t boatKind = 0;          // 0 none, 3 missile, 4/8/9 commando, 5 bomber, 6 transport
    TShot* boatShot = nullptr;     // the shot that flies this boat
    // What shots record on their target
    TShip* firstAttacker = nullptr;
    int32_t incomingShots = 0;
    float lastAttackByRace[50] = {};
    float lastShotBySlot[30] = {};
    float lastShotBySlotType[30][220] = {};
    bool fired = false;            // participation: the ship fired
    bool shotAt = false;           // participation: the ship was shot at
    // Sensors and combat factors
    float attackFactor[6] = {};    // by range class 1..5
    float defenceFactor[6] = {};
    float surprise[50] = {};       // seconds of surprise held against each race
    uint8_t detectedBy[50] = {};
    int8_t identifiedBy[50] = {};  // 1 identified, -1 misidentified
    uint8_t scannedBy[50] = {};
    uint8_t frozen = 0;
    uint8_t frozenFor[50] = {};
    float blindness[3] = {};       // detection, identification, scanning
    uint8_t misidentify = 0;       // script "setMisidentified"
    float entrenchment = 0.0f;
    float radiationLevel = 0.0f;   // radiation areas at the ship
    float detector = 0.0f, stealth = 0.0f, identFactor = 0.0f, scanner = 0.0f, scanResistance = 0.0f;
    float prevStealth = 0.0f;
    uint8_t seenThisTick[50] = {};
    uint8_t prevDetectedBy[50] = {};
    int32_t detectionCount[50] = {};
    int8_t prevIdentifiedBy[50] = {};
    uint8_t prevScannedBy[50] = {};

private:
    std::unique_ptr<VarTree> m_vars;
};
