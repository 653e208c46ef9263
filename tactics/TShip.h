#pragma once
// A tactical ship: one unit of the battle scene (a warship, a boat launched from a carrier, a
// captured ship, a wreck, an asteroid or a navigation point; its object type decides what it
// may do). Scripts, built-ins and the AI address its script-object part by id; behind it
// stands the universe ship entity it mirrors, whose position, orientation and damage it
// writes back.
//
// A ship is one object of two parts: the script-object part, then its node part, the ship's
// visual node, which is what the scene's node list holds. Deleting the node part (its release,
// the scene) destroys the whole ship. The ship's devices hang under it as child nodes.
//
// The ship's code is spread over several files: creation, activation and destruction
// (TShip.cpp), orders, object types, dock points and race changes (TShipOrders.cpp), motion,
// docking and gate jumps (TShipMotion.cpp), the per-frame update (TShipUpdate.cpp); devices,
// energy and damage have their own files.
//
// The scene-file block of the ship's own members is still kept as stored (the save image
// writes it back unchanged).

#include "engine/DMotion.h"
#include "engine/DShipNode.h"
#include "engine/DSteering.h"
#include "script/ScriptObject.h"
#include "tactics/TShipEnergy.h"

#include <cstdint>
#include <memory>

class DEffectNode;
class DFireNode;
class SceneGate;
class ShipAI;
class TDevice;
class TFormation;
class TScene;
class TShot;
class TWeapon;
class UDevice;
class UEffect;
class UEntity;
class UManeuver;
class UShip;
class UShipClass;
class URace;
class VarTree;
class cRuleSet;

// Query 33: the tactical object behind a script object.
struct TacticalObjectQuery : EntityQuery {
    static constexpr int32_t kCode = 33;
    ScriptObject* result = nullptr;
    TacticalObjectQuery() : EntityQuery(kCode) {}
};

// A weapon mount of the hull: fire frames (where shots leave) and aiming entries (where
// attackers aim at the mount).
struct TMountSlot {
    static constexpr int kFrames = 4;
    static constexpr int kAims = 20;
    int32_t frameCount = 0;
    int32_t aimCount = 0;
    PMatrix frames[kFrames] = {};
    struct Aim {
        PVector3 point;
        PVector3 direction;
    } aims[kAims] = {};
};

// A berth of a carrier: boats enter at the outer point and rest at the inner one.
struct TDockPoint {
    uint8_t kind = 0; // 1 dock, 0 breach
    PVector3 inner = {};
    PVector3 outer = {};
    PVector3 angles = {}; // pitch, heading, bank of inner -> outer
    char name[11] = {};
    uint8_t open = 0;
    class TShip* reservedBy = nullptr;
    uint8_t breachEffect = 0;
};

// One entry of a ship's order list; the motion turns it into influence spheres.
struct TOrder {
    enum Kind : int32_t {
        kNone = 0,
        kStayNear = 1,
        kEngage = 2,
        kKeepOut = 3,
        kAvoid = 4,
        kGoTo = 5,
        kKeepAway = 6,
    };
    int32_t kind = 0;
    float priority = 0.0f;
    class TShip* target = nullptr;
    int32_t rangeClass = 0;
    ScriptObject* object = nullptr;
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    PVector3 point = {};
    int32_t source = 0;
};

// A ship's 20 alert levels (0..3) with mute bytes and the summary level.
struct ShipAlerts {
    static constexpr int kCount = 20;
    uint8_t enabled = 0;
    int32_t summary = 0;
    int32_t levels[kCount] = {};
    uint8_t muted[kCount] = {};

    // index -1 only recomputes the summary. A disabled block changes nothing.
    void Set(int index, int level, int mute);
    // Mutes every alert at level 2, then recomputes.
    void Acknowledge();
    // Every alert and the summary back to 0, the block disabled.
    void Clear();
};

// The attack path around an engaged target (the class's "RangeBehav").
struct TRangeBehaviour {
    int32_t number = 0;
    class TShip* target = nullptr;
    int32_t rangeClass = 0;
    PVector3 aimOffset = {};
    float bankAngle = 0.0f;
    float countdown = 0.0f;
    int32_t counter = 0;
};

// Matrix helpers of the ship motion.
bool IsNearZeroVector(const PVector3& v);
// Left-handed look-at, then a roll about z when roll is not 0.
PMatrix* LookAtRoll(PMatrix* out, const PVector3& eye, const PVector3& target, const PVector3& up, float roll);
// m x translation(-point) x scale(1 - f) x translation(point), f capped at 0.99.
void MatrixShrinkToPoint(PMatrix* m, const PVector3& point, float f);
// Collapses m onto the line through point along direction by f (capped at 0.99).
void MatrixSqueezeToAxis(PMatrix* m, const PVector3& direction, const PVector3& point, float f);

class TShip : public ScriptObject, public DKeptBlock<DShipNode, 61067> {
public:
    static constexpr int32_t kTypeCode = 100;
    static constexpr int kMountSlots = 30;   // 1..29 used
    static constexpr int kMaxDockPoints = 30;
    static constexpr int kMaxOrders = 50;
    static constexpr int kRaces = 50;
    static constexpr int kMaxHullFires = 5;
    static constexpr int kMaxShadowAreas = 8;

    // The removal events by reason.
    enum RemovalReason : int32_t {
        kRemovedCollapsed = -1,
        kRemovedDeleted = 0,
        kRemovedJumpedOut = 1,
        kRemovedSplit = 2,
        kRemovedUnited = 3,
    };
    // Capability flags (set by the object type).
    enum Capability : int {
        kPickable = 0,
        kSelectable,
        kTargetable,
        kGroupMovable,
        kSolid,
        kPowered,
        kMayJump,
        kSharesAdjustable,
        kSenses,
        kSensable,
        kScannable,
        kNeedsSlot,
        kCapabilityCount
    };
    // Object types (the entity's "Behaviour").
    enum ObjectType : int32_t {
        kShip = 0,
        kCaptured = 1,
        kWreck = 2,
        kStatic = 3,
        kAsteroid = 4,
        kNavPoint = 5,
    };
    // Motion states.
    enum MotionState : int32_t {
        kFree = 0,
        kApproaching = 1,
        kEntering = 2,
        kAtDock = 3,
        kDocked = 4,
        kLaunching = 5,
    };

    TShip();
    // Runs the ship's destruction (events, forgetting, devices, the entity); tolerates a
    // half-built ship.
    ~TShip() override;

    // ---- script-object operations -----------------------------------------------------------
    const char* GetName() override;
    PVector3 GetPosition() override;
    // Names the ship does not know as attributes live in its own variable tree.
    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    // Query 28 goes to the entity; query 33 answers with the ship itself.
    void HandleQuery(EntityQuery* query) override;
    int GetRace() override;
    UEntity* GetEntity() override;
    TShip* GetTacticalObject() override { return this; }

    // ---- node operations ---------------------------------------------------------------------
    bool Prepare() override;
    void Update(float dt) override;
    void PostTransform() override;

    // ---- creation (TShip.cpp) -----------------------------------------------------------------
    bool Init(TScene* scene, UShip* entity, bool deleteEntityWithShip, int sceneSlot);
    TDevice* CreateDevice(UDevice* deviceEntity);
    void CountInRace();
    int AssignGroupNumber(int race);
    bool EnterAI();
    void LeaveAI();
    void ForgetBy(int race);
    void ForgetAsTarget();
    void ForgetShots(bool all);
    void SwitchOffDevices();
    void DeactivateWeapons();
    bool InheritState(TShip* other, const PVector3& offset);
    TDevice* FindDeviceOfKind(int kind, bool skipDamaged);
    TDevice* FindDeviceOfEntity(UDevice* entity);
    TDevice* FindDeviceOfType(int type, bool skipDamaged);
    TDevice* FindDeviceOfManeuver(int maneuver, bool skipDamaged);
    // Pushes every device whose type names a maneuver onto the front of the array list.
    void CollectManeuverDevices(TDevice** list, int* count, int capacity);
    void UpdateCrewFactors();
    bool IsHostileTo(TShip* other);
    void ChangeOwnMoral(float delta);
    void ChangeEnemyMoral(float delta);
    void Terminate();
    // The entity is being deleted elsewhere: the ship forgets it (and never deletes it).
    void LoseEntity();
    // The device list: appends or removes a device (the devices carry their own links).
    void AppendDevice(TDevice* device);
    void RemoveDevice(TDevice* device);

    // ---- orders, types, dock points, race (TShipOrders.cpp) ------------------------------------
    void SetObjectType(int type);
    void Capture(URace* race);
    bool MakeMainShip(const char* name);
    bool ChangeRace(int race);
    void Place(const PVector3& position, const PVector3& angles);
    void PlaceFromEntity();
    void Translate(const PVector3& offset);
    void Turn(const PVector3& deltas);
    void CloseOn(TShip* target, int rangeClass, int kind);
    void MoveTo(const PVector3& point);
    void ClearOrders();
    void CancelAll();
    void SetManeuver(UManeuver* maneuver);
    void SelectEngine();
    void SelectManeuverEngine();
    bool HasArmedWeapon(bool longRangeOnly);
    int RangeClassTo(TShip* other);
    void Select(bool on);
    TDockPoint* AddDockPoint(int kind, const PVector3& inner, const PVector3& outer);
    int CountDockPoints(int kind, bool freeOnly, int race);
    TDockPoint* ReserveDockPoint(TShip* boat, int kind);
    // Adds an order entry (false when 50 are in use); orders dirty.
    bool AddOrder(const TOrder& order);
    // The named dock points' doors on a scene tick.
    void UpdateDockDoors();

    // ---- motion (TShipMotion.cpp) -----------------------------------------------------------
    void UpdateMotion(float dt);
    void ApproachDock(TShip* carrier);
    void EnterCarrier();
    TDevice* ParkIn(TShip* carrier);
    TDockPoint* Undock();
    void SetDrifting(bool on);
    bool CanJump(TDevice* engine);
    // The point the range behaviour aims at.
    PVector3 GetApproachPoint();
    // The engine that governs the motion: the previous engine if any, else the active one.
    TDevice* MotionEngine() const;

    // ---- per-frame update (TShipUpdate.cpp) ----------------------------------------------
    // True when the ship deleted itself.
    bool UpdateExplosion(float dt);
    void UpdateEnvironment();
    void UpdateHullFires(float dt);

    // Helpers of the parts above.
    UShipClass* ShipClass() const;
    // The node's bounding radius.
    float Radius() const { return radius; }
    PVector3 Centre();
    bool Has(Capability c) const { return capability[c] != 0; }
    int ObjectTypeOf() const;
    int RaceIndex() const;
    // Local matrix = tilt rotation x orientation rotation x translation(position).
    void RebuildLocal(const PVector3& position, const PVector3& angles, const PVector3& tilt);

    // ---- 1. identity and links ----------------------------------------------------------
    // The battle (the node part's scene, as the tactical scene).
    TScene* tscene = nullptr;
    TShip* prevShip = nullptr;
    TShip* nextShip = nullptr;
    uint8_t reserve = 0;
    uint8_t dying = 0;
    uint8_t dead = 0;
    uint8_t removed = 0;
    uint8_t keep = 0;
    int32_t removalReason = kRemovedDeleted;
    UShip* entity = nullptr;
    UEntity* fleet = nullptr;
    uint8_t ownsEntity = 0;
    int32_t sceneSlot = 0;
    int32_t serial = 0;
    int32_t groupNumbers[kRaces] = {};
    ShipAI* shipAI = nullptr;
    TShot* boat = nullptr;
    int32_t boatKind = 0;
    TFormation* formation = nullptr;
    TShip* prevInFormation = nullptr;
    TShip* nextInFormation = nullptr;
    uint8_t selected = 0;
    TShip* prevSelected = nullptr;
    TShip* nextSelected = nullptr;
    TShip* lastAttacker = nullptr;
    uint8_t inPresentList = 0;
    uint8_t madeInMovie = 0;

    // ---- 2. capability flags ---------------------------------------------------------------
    uint8_t capability[kCapabilityCount] = {};

    // ---- 3. and 4. mounts and dock points ------------------------------------------------
    TMountSlot mounts[kMountSlots];
    TDockPoint dockPoints[kMaxDockPoints];
    int32_t dockPointCount = 0;

    // ---- 5. devices -----------------------------------------------------------------------
    TDevice* firstDevice = nullptr;
    TDevice* lastDevice = nullptr;
    int32_t deviceCount = 0;
    TDevice* activeEngine = nullptr;
    TDevice* previousEngine = nullptr;

    // ---- 6. energy --------------------------------------------------------------------------
    TEnergyRecord energy;

    // ---- 7. crew ------------------------------------------------------------------------------
    int32_t crewCount = 0;
    float crewFactors[4] = {};

    // ---- 8. participation and script switches ----------------------------------------------
    uint8_t participation[5] = {};
    uint8_t visualAnimation = 0;
    uint8_t undamageable = 0;

    // ---- 9. damage and per-frame values ----------------------------------------------------
    float damageRatio = 0.0f;
    float previousDamageRatio = 0.0f;
    int32_t damageStage = 0;
    float combustion = 0.0f;
    float crewLevel = 0.0f;
    float explosionClock = 0.0f;
    float explosionDuration = 0.0f;
    float nextSmallExplosion = 0.0f;
    float controlLevel = 1.0f;
    float shakeAmplitude = 0.0f;
    float attackCountdown = 0.0f;
    uint8_t shotUnderWay = 0;
    float deviceAccumulator = 0.0f;
    float lightLevel = 0.0f;
    float radiationLevel = 0.0f;
    float radiationDose = 0.0f;
    PVector3 conduitPull = {};

    // ---- 10. motion --------------------------------------------------------------------------
    DSteering steering;
    DMotion positionMover;
    DMotion orientationMover;
    DMotion tiltMover;
    int32_t motionState = kFree;
    TShip* carrier = nullptr;
    TDockPoint* dockPoint = nullptr;
    uint8_t phase = 0;
    uint8_t followLauncher = 0;
    uint8_t inPosition = 0;
    uint8_t simpleMotion = 0;
    uint8_t dodgeEnabled = 0;
    uint8_t dodgeToggle = 0;
    float dodgeCountdown = 0.0f;
    uint8_t forcedOrientation = 0;
    PVector3 forcedAngles = {};
    uint8_t aiOrientation = 0;
    PVector3 aiAngles = {};
    uint8_t tiltHold = 0;
    SceneGate* jumpGate = nullptr;
    float jumpProgress = 0.0f;
    float chargeDelay = 0.0f;
    float cruiseSpeed = 0.0f;
    float boosterReferenceSpeed = 0.0f;
    float tiltRunTime = 0.0f;

    // ---- 11. orders ------------------------------------------------------------------------
    int32_t orderCount = 0;
    TOrder orders[kMaxOrders];
    uint8_t ordersDirty = 0;
    UManeuver* maneuver = nullptr;
    TRangeBehaviour rangeBehaviour;
    uint8_t arrived = 0; // the arrival of the current move order is reported

    // ---- 12. alerts --------------------------------------------------------------------------
    ShipAlerts alerts;

    // ---- 13. knowledge per race -----------------------------------------------------------
    uint8_t detected[kRaces] = {};
    int8_t identified[kRaces] = {};
    uint8_t scanned[kRaces] = {};
    uint8_t located[kRaces] = {};
    uint8_t focused[kRaces] = {};
    uint8_t contact[kRaces] = {};
    float lastAttackTime[kRaces] = {};
    float fade = 0.0f;
    float surpriseTimers[kRaces] = {};

    // ---- 14. display -----------------------------------------------------------------------
    float raceColors[8] = {};
    DNode* beamCage = nullptr; // owned, the class's "Ufo"
    DEffectNode* redAlertMarker = nullptr;
    DEffectNode* attackedSound = nullptr;
    DFireNode* hullFires[kMaxHullFires] = {};
    PVector3 hullFirePoints[kMaxHullFires] = {};
    float hullFireSizes[kMaxHullFires] = {};
    int32_t hullFireCount = 0;
    float firesArrangedAt = 0.0f;
    DEffectNode* chargeBeams[2] = {};
    int32_t shadowAreaCount = 0;
    UEffect* shadowAreas[kMaxShadowAreas] = {};
    PVector3 shadowOffsets[kMaxShadowAreas] = {};
    // Screen box per viewport: left, top, right, bottom (pixels) and a valid flag.
    float screenBox[4][4] = {};
    uint8_t screenBoxValid[4] = {};
    float shieldScale = 0.0f;
    DNode* shieldBubble = nullptr;
    PVector3 groupOffset = {};
    // The hull lights (blink lights); named dock doors move only while they are on.
    uint8_t lightsOn = 1;

    // ---- 15. script ----------------------------------------------------------------------------
    cRuleSet* command = nullptr;

    // ---- 16. interface ---------------------------------------------------------------------
    int32_t interfaceMode = 0;

    // ---- the script-side command code (TShip.cpp) -------------------------------------------
    // Drops the current command: "ClearCommand" goes to the ship's race, the command rule
    // set is queued for deletion and "commandid" becomes 0.
    void ClearCommand();
    // Gives the ship a copy of the command template of that name (none found: the command
    // is cleared); with a caller pool "CommandInit" reaches this ship only. Nothing for a
    // ship without its race's ship AI.
    void SetCommand(const char* name, float commandId, VarTree* callerPool);

private:
    bool ReadMeshDummies();
    void DestroyParts();
    void FreeSceneSlot();
    void UndockDependants();

    std::unique_ptr<VarTree> m_vars;
    uint8_t m_deleteEntity = 0;
};
