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
// The ship's save image (its own members, the references it holds as ids, its command rule
// set) is written and read in TShipSave.cpp.

#include "engine/DColor.h"
#include "engine/DMotion.h"
#include "engine/DShipNode.h"
#include "engine/DSteering.h"
#include "script/ScriptObject.h"
#include "tactics/ShipAlerts.h"
#include "tactics/TDevice.h"
#include "tactics/TShipEnergy.h"
#include "tactics/TShipLink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DEffectNode;
class DFireNode;
class SceneGate;
class TShipAI;
class TDevice;
class TFormation;
class TScene;
class TShot;
class TWeapon;
class UDevice;
class UEffect;
class UEntity;
struct UManeuver;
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

// A ship's mount slots, 0..29 (1..29 used): only the slots up to the highest one that the
// mesh's point sets (or a script) fill are made, so that a ship carries a few of them
// rather than all thirty (22 kB); a slot not made reads as empty.
class TMountTable {
public:
    static constexpr int kSlots = 30;

    // The slot n (0..29), read only; empty when not made.
    const TMountSlot& operator[](int n) const { return size_t(n) < m_slots.size() ? m_slots[size_t(n)] : kEmpty; }
    // The slot n (0..29) to fill: the slots up to it are made. The reference holds until a
    // higher slot is made.
    TMountSlot& Make(int n)
    {
        if (size_t(n) >= m_slots.size())
            m_slots.resize(size_t(n) + 1);
        return m_slots[size_t(n)];
    }
    // The slots made, from 0 on.
    const TMountSlot* begin() const { return m_slots.data(); }
    const TMountSlot* end() const { return m_slots.data() + m_slots.size(); }
    // Keeps the slots before n only.
    void Trim(int n)
    {
        if (size_t(n) < m_slots.size())
            m_slots.resize(size_t(n));
    }

private:
    static inline const TMountSlot kEmpty{};
    std::vector<TMountSlot> m_slots;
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

// What shots record on their target: the scene time of the last shot by each shooter's scene
// slot (1..29) with each device type (220 columns: higher type indices share the last), 0
// before any. Most ships of a large battle are never shot at by a slot's weapon, so that the
// table (26 kB) is only made at the first such shot; until then every entry reads 0.
class TShotTimes {
public:
    static constexpr int kSlots = 30;
    static constexpr int kTypes = 220;
    using Row = float[kTypes];

    // The times of one shooter slot (0..29), read only: the caller picks the column.
    const float* operator[](int slot) const { return m_table ? m_table[slot] : kNoShots; }
    // A shot at that time; records of time 0 make no table.
    void Record(int slot, int type, float time)
    {
        if (!m_table) {
            if (time == 0.0f)
                return;
            m_table = std::make_unique<Row[]>(kSlots);
        }
        m_table[slot][type] = time;
    }
    bool Made() const { return m_table != nullptr; }

private:
    static constexpr float kNoShots[kTypes] = {};
    std::unique_ptr<Row[]> m_table;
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

// The ship's capability flags, set by its object type: index n is capability (n).
enum TShipCapability : int {
    CapPickable = 1, CapSelectable, CapTargetable, CapGroupMove, CapSolid, CapPowered, CapJump,
    CapEnergyShares, CapSenses, CapSensed, CapScanned, CapNeedsSlot, CapCount
};

// Matrix helpers of the ship motion.
bool IsNearZeroVector(const PVector3& v);
// Left-handed look-at, then a roll about z when roll is not 0.
PMatrix* LookAtRoll(PMatrix* out, const PVector3& eye, const PVector3& target, const PVector3& up, float roll);
// m x translation(-point) x scale(1 - f) x translation(point), f capped at 0.99.
void MatrixShrinkToPoint(PMatrix* m, const PVector3& point, float f);
// Collapses m onto the line through point along direction by f (capped at 0.99).
void MatrixSqueezeToAxis(PMatrix* m, const PVector3& direction, const PVector3& point, float f);

// The hull's damage marks of a saved ship: the layer's texture offsets and, per overlay in
// part order, its level and which vertices show with their brightness.
struct TSavedDamageMarks {
    float offsets[2] = {};
    struct Overlay {
        float level = 0.0f;
        std::vector<uint8_t> revealed;
        std::vector<float> brightness;
    };
    std::vector<Overlay> overlays;
};

class DInscription;

class TShip : public ScriptObject, public DShipNode {
public:
    static constexpr int32_t kTypeCode = 100;
    static constexpr int kMountSlots = TMountTable::kSlots; // 1..29 used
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

    // ---- the save image (TShipSave.cpp) -----------------------------------------------------
    // The node block with the ship's own members after it, the node part's record, then the
    // script id and every reference as an id (nodes, script objects, entities). Loading fails
    // on a missing variable tree, command template, entity, shadow area, device, carrier or
    // fire, or a maneuver outside 0..9. A ship node in another scene than a battle (a scene
    // file's ship model) is saved and loaded as its node part alone.
    bool Save(DStream* stream) override;
    bool Load(DStream* stream) override;
    // The objects the loaded orders name (a ship of the scene, an area, a gate) by their
    // script ids, once every record of the scene has been read and every object has its id
    // again: an order may name a ship whose record comes later. False when an id names none.
    bool ResolveLoadedOrderObjects();
    // The ship's own members of the image, in one list for both directions.
    template <class Io> void ImageMembers(Io& io);
    // Once every node of a loaded scene has its record: the objects the orders name and the
    // hull's damage marks as saved.
    bool FinishLoad();
    // The damage marks read with the record, applied by FinishLoad.
    std::unique_ptr<TSavedDamageMarks> savedDamageMarks;
    // The ship's variable tree as a VARTREE block of the saved game's text part.
    void SaveShipVarTree(DStream* stream);

    // ---- script-object operations -----------------------------------------------------------
    const char* GetName() override;
    PVector3 GetPosition() override;
    // The ship's named attributes (TShipScript.cpp): 45 readable ones, 8 writable ones
    // ("race", "energylevel", "shieldenergy", "hpcur", "damage", "combustion", "target",
    // "selected"). Names the ship does not know as attributes live in its own variable tree.
    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    const void* AttributeList() const override;
    int AttributeIndex(const char* name) const override;
    float ReadAttribute(int index) override;
    // The readable attribute names in the order they are tested.
    static int AttributeCount();
    static const char* AttributeName(int index);
    // The class's HPmax (0 without a class).
    float HullMax() const;
    // Query 28 goes to the entity; query 33 answers with the ship itself.
    void HandleQuery(EntityQuery* query) override;
    int GetRace() override;
    UEntity* GetEntity() override;
    TShip* GetTacticalObject() override { return this; }

    // ---- node operations ---------------------------------------------------------------------
    bool Prepare() override;
    void Update(float dt) override;
    // The fields the update reads (its links, motion, orders, energy, damage and sensors; not
    // the sphere, dock, mount and shot tables beyond their first entries), then the entity.
    void AskAhead(int stage) const override;
    void PostTransform() override;

    // ---- display (TShipDisplay.cpp) ---------------------------------------------------------
    // Hidden in the mount-slot view and inside a hidden gate; otherwise the mesh node's cull,
    // and whether the screen box lies in the viewport being drawn.
    void Cull() override;
    // The name plate on the first draw, the star lights scaled to the light at the ship, the
    // shadow map for a ship large on screen, the plate in the mesh's texture slot 0, then the
    // mesh. In a shadow pass and in the city only the mesh.
    void Render() override;
    // The name plate baked once, outside the frame's device scene (paused around it when a
    // frame is begun): nothing when it was, or while the ship has no mesh.
    void PrepareInscription();
    // The mesh's "__inscription__" parts show a 256 x 64 plate with the ship's name and its
    // class serial; they go from the mesh where no plate can be drawn. False when the plate
    // texture cannot be made or drawn.
    bool BuildInscription();
    // Deletes the plate; the mesh (shared by every ship of its kind and by the screens'
    // previews) forgets it when this ship drew it last.
    void DropInscription();
    // The player sees ships of other races fade out while undetected and in again once
    // detected (0.3 per second); the surprise timers run down while each race has the ship
    // detected and not misidentified, and stand at SurpriseTime otherwise.
    void UpdateVisibilityFade(float dt);
    // Puffs of dust behind a thrusting ship near the camera while the scene has dust.
    void EmitExhaust(float dt);
    // The scene's environment map, and its shadow map for a ship with a race whose class is
    // not transparent (the mounted device models share it).
    void SetDrawingMaps();
    // On scene ticks, for a solid ship: whether its centre lies in each of the scene's 20
    // areas; a change raises "AreaEntered" or "AreaLeft" (with "location" and "area") while
    // the scene's events are enabled. An area not set clears the flag without an event.
    void UpdateAreas();
    uint8_t inArea[20] = {}; // the presence value "inArea" reads
    DInscription* inscription = nullptr; // owned
    uint8_t inscriptionBuilt = 0;
    uint8_t drawnIn[4] = {}; // the screen box lay in viewport 0..3 when last culled there
    uint8_t drawnNow = 0;    // the same for the viewport being drawn
    float exhaustCountdown = 0.0f;

    // ---- creation (TShip.cpp) -----------------------------------------------------------------
    bool Init(TScene* scene, UShip* entity, bool deleteEntityWithShip, int sceneSlot);
    void CountInRace();
    int AssignGroupNumber(int race);
    bool EnterAI();
    void LeaveAI();
    // The ship drops out of the sight of a race (-1: of every race): the other ships' orders
    // at it and the race AIs let go of it. A ship that leaves the scene (leaving) clears the
    // orders that name it as their object in the same walk of the ships' orders, which the
    // scene's ForgetObject then leaves out.
    void ForgetBy(int race, bool leaving = false);
    void ForgetAsTarget();
    void SwitchOffDevices();
    void DeactivateWeapons();
    bool InheritState(TShip* other, const PVector3& offset);
    TDevice* FindDeviceOfManeuver(int maneuver, bool skipDamaged);
    // Pushes every device whose type names a maneuver onto the front of the array list.
    void CollectManeuverDevices(TDevice** list, int* count, int capacity);
    void UpdateCrewFactors();
    void ChangeOwnMoral(float delta);
    void ChangeEnemyMoral(float delta);
    // The entity is being deleted elsewhere: the ship forgets it (and never deletes it).
    void LoseEntity();

    // ---- orders, types, dock points, race (TShipOrders.cpp) ------------------------------------
    void SetObjectType(int type);
    void Capture(URace* race);
    bool MakeMainShip(const char* name);
    bool ChangeRace(int race);
    void Place(const PVector3& position, const PVector3& angles);
    void PlaceFromEntity();
    void Translate(const PVector3& offset);
    void Turn(const PVector3& deltas);
    // A close-in or a move order; the leader of a formation about to jump out through a gate
    // ignores both.
    void CloseOn(TShip* target, int rangeClass, int kind);
    void MoveTo(const PVector3& point);
    bool LeadsAJump() const;
    void ClearOrders();
    void CancelAll();
    void SetManeuver(const UManeuver* maneuver);
    void SelectEngine();
    void SelectManeuverEngine();
    bool HasArmedWeapon(bool longRangeOnly);
    // The boats of a race (any for null) under way to this ship: missiles, bombers on their
    // attack run, commandos.
    void CountIncomingBoats(URace* race, int* missiles, int* bombers, int* commandos);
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
    // The point the range behaviour aims at.
    PVector3 GetApproachPoint();
    // The engine that governs the motion: the previous engine if any, else the active one.
    TDevice* MotionEngine() const;

    // ---- per-frame update (TShipUpdate.cpp) ----------------------------------------------
    // True when the ship deleted itself.
    bool UpdateExplosion(float dt);
    void UpdateEnvironment();
    // The shadow areas move to the ship's centre plus their offsets.
    void PlaceShadowAreas();
    void UpdateHullFires(float dt);

    // Helpers of the parts above.
    // The node's bounding radius.
    float Radius() const { return radius; }
    PVector3 Centre();
    int ObjectTypeOf() const;
    int RaceIndex() const;
    // Local matrix = tilt rotation x orientation rotation x translation(position).
    void RebuildLocal(const PVector3& position, const PVector3& angles, const PVector3& tilt);

    // ---- 1. identity and links ----------------------------------------------------------
    // The battle (the node part's scene, as the tactical scene).
    TScene* tscene = nullptr;
    int32_t gridEntry[2] = {-1, -1}; // where the scene's two ship grids file the ship (-1 not filed)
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
    TShipAI* shipAI = nullptr;
    TFormation* formation = nullptr;
    TShip* prevInFormation = nullptr;
    TShip* nextInFormation = nullptr;
    uint8_t selected = 0;
    TShip* prevSelected = nullptr;
    TShip* nextSelected = nullptr;
    TShipLink lastAttacker{TShipLink::OfShip{this}};
    uint8_t inPresentList = 0;
    uint8_t madeInMovie = 0;
    float explosionClock = 0.0f; // seconds since the explosion began (explosionTimer long)

    // ---- 3. and 4. mounts and dock points (the tables stand at the end) -------------------
    int32_t dockPointCount = 0;
    // The dock points [0, n) that the last door update found all open with no hatch of their
    // own, none of which it will touch again: with n = dockPointCount the update reads none.
    // Points added (or read from a save) since count as unsettled.
    int32_t doorsSettled = 0;
    // The dock points [0, n) that the last look found held by no boat: with n = dockPointCount
    // the shields and the boarding checks read none of them. A point reserved (or read from a
    // save) since, or added, counts as held until looked at again.
    int32_t docksFree = 0;
    // Whether a boat holds one of the dock points (those of the kind only, 0 breach or 1 dock,
    // when kind >= 0).
    bool DockPointHeld(int kind = -1);

    // ---- 7. crew ------------------------------------------------------------------------------
    int32_t crewCount = 0;

    // ---- 9. the explosion and per-frame values -----------------------------------------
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
    // (the steering, with its table of spheres, stands with the large tables at the end)
    DMotion positionMover;
    DMotion orientationMover;
    DMotion tiltMover;
    TShipLink carrier{TShipLink::OfShip{this}};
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
    // (the order list stands with the large tables at the end)
    int32_t orderCount = 0;
    uint8_t ordersDirty = 0;
    TRangeBehaviour rangeBehaviour;
    uint8_t arrived = 0; // the arrival of the current move order is reported

    // ---- 13. knowledge per race (the sensors keep the rest) ---------------------------
    float fade = 0.0f;

    // ---- 14. display -----------------------------------------------------------------------
    DNode* beamCage = nullptr; // owned, the class's "Ufo"
    DEffectNode* redAlertMarker = nullptr;
    DEffectNode* attackedSound = nullptr;
    int32_t hullFireCount = 0;
    float firesArrangedAt = 0.0f;
    DEffectNode* chargeBeams[2] = {};
    int32_t shadowAreaCount = 0;
    // Screen box per viewport: left, top, right, bottom (pixels) and a valid flag.
    float screenBox[4][4] = {};
    uint8_t screenBoxValid[4] = {};
    PVector3 groupOffset = {};
    // The hull lights (blink lights); named dock doors move only while they are on.
    uint8_t lightsOn = 1;

    // ---- 15. script ----------------------------------------------------------------------------
    cRuleSet* command = nullptr;

    // ---- 16. interface ---------------------------------------------------------------------
    int32_t interfaceMode = 0;
    // The tactical interface's page for the ship: 0 weapons, 1 repair, 2 commands (written
    // only by its page switch buttons).
    int32_t statusPage = 0;
    // The list panel that shows the ship this frame (the own-ship and target lists write it).
    class GITacticsPanel* listPanel = nullptr;
    // The current command was given by the player.
    bool playerCommand = false;
    // The warning indicators beside the ship's HUD box (TShipIndicators.cpp), owned, in list
    // order (the shown ones first), and those in state 1 or 2, which the indicators add and
    // remove themselves: the status panel shows their captions as the ship's messages.
    std::vector<class TShipIndicator*> indicators;
    std::vector<class TacticalWarning*> activeIndicators;
    // Once a frame: arms and ticks the indicators and lines the shown ones up beside the
    // screen box (all hidden while the ship has none).
    void UpdateIndicators(float dt);
    // The ship has no screen box and every icon was put away since one was last shown (by
    // the indicator coming up, or by the tactical window showing all its parts anew): the
    // icons need not be looked at again until then.
    uint8_t indicatorIconsAway = 0;
    void DeleteIndicators();
    // The scripts' hold on the indicators, each by the first indicator whose name equals
    // the given one ignoring case (nothing when none does): show it, fade it out, or skip
    // its next two condition checks; and fade out every indicator of an event (those with
    // a clear group).
    void SetIndicator(const char* name);
    void ClearIndicator(const char* name);
    void DisableIndicator(const char* name);
    void ClearAllIndicators();
    // What a race sees of the ship (TShipNames.cpp): its group letter ("-" without one; the
    // one-argument form keeps the text in the ship), its name (the stored name for its own
    // race; for others "UNKNOWN OBJECT" until identified, an asteroid or a misidentified ship
    // reads "asteroid", a wreck "WRECK", all through the text list, else the stored name),
    // the ship's race record (for
    // its own race, or once the race has detected and identified the ship; else null), that
    // race's name ("" otherwise) and its colour (the ship's own colour when it has one, else
    // the race's interface colour as RaceAsSeenBy gives the race, else grey).
    void GetGroupLetter(int race, std::string& out) const;
    const char* GetGroupLetter(int race);
    const char* DisplayNameFor(int race);
    const URace* RaceAsSeenBy(int race);
    const char* RaceNameFor(int race);
    DColor ColourFor(int race);
    // The ship's HUD marks (TSceneHud.cpp): corner ticks around a small ship, a bracket when
    // hovered, a triangle when selected or the player's target, marker circles in group-move
    // mode; only for ships of the player's race or detected by it.
    void DrawHud();
    // The ship's screen box in a viewport, each side widened around its centre to at least
    // 20 interface units: the box its marks frame and the mouse picks. Bit 1: the width was
    // widened, bit 2: the height.
    int MarkBox(int viewport, float out[4]) const;
    // The race knows the ship: its own, or identified by it (as its true race or not).
    bool KnownTo(int race) const;

    // ---- Devices, energy and damage -------------------------------------------------------
    // (TShipDevices.cpp, TShipEnergy.cpp, TShipDamage.cpp, TShipSensors.cpp)

    // The universe ship entity and its class.
    UShip* ShipEntity() const { return entity; }
    const UShipClass* ShipClass() const;
    // The scene the ship was built in, else the scene its node part joined.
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
    // The jump engine can jump the ship: not in movie mode, not at a conduit, the ship
    // moving (its motion gives the destination), a Jump type, and the engine system holding
    // the type's EnergyIn.
    bool CanJump(TDevice* engine);
    // The jump engine's short jump: the ship vanishes into a small gate at the edge of its
    // shield toward where its steering takes it and comes out of a second one 1000 seconds
    // of flight ahead. Nothing when the ship may not jump or a gate cannot be made.
    void ShortJump();
    float DockMoveTime(const UShipClass* shipClass) const;
    // The jump-charge beams: once a member of a shield or gate maneuver has charged, a beam
    // runs from it to the gate (the leader) or to the leader (the others).
    void UpdateChannelEffects(float dt);
    void ReleaseChannelEffects();
    // The device attack (range behaviour 10): with one of this ship's device-hunting weapons
    // aimed at the target, the target's devices this ship's race has focused, each with the
    // aiming entries of its mount. Empty when there is no such attack.
    // The target of the formation's weapon when this ship leads a formation whose maneuver
    // device is a weapon with one; null otherwise.
    TShip* ManeuverWeaponTarget() const;
    void DeviceAttackAims(TShip* target, std::vector<std::pair<TDevice*, int>>* out);

    // Bridges to the rest of the ship, kept small: the detection flags of the sensors, the
    // hostility of the two races, the range class of the pair, the attack order's target.
    bool DetectedBy(int race) const;
    bool IsHostileTo(const TShip* other) const;
    int RangeClassTo(const TShip* other) const;
    // The target of the ship's current attack order: its engage order of highest priority
    // (the first on ties).
    TShip* AttackOrderTarget() const;
    bool IsBoat() const { return boatKind != 0; }
    // The motion's current velocity and speed (the entity's constant motion for a ship in
    // simple motion).
    PVector3 CurrentVelocity();
    float CurrentSpeed();
    bool BoatLeavingCarrier() const;
    // Every shot that names this ship forgets it as target or craft, and as shooter unless
    // it flies a boat and all is false.
    void ForgetShots(bool all);
    // The ship leaves: the other ships' weapons, attackers, orders and carried boats and the
    // scene's slot table let go of it.
    void ForgetInShipSystems();
    // The links that name this ship, newest first (TShipLink::Next walks on).
    const TShipLink* FirstLink() const { return m_linkedBy; }

    // Damage (TShipDamage.cpp)
    void UpdateDamage();
    void AbsorbShot(TShot* shot, const PVector3* position);
    // Where a shot flying from `from` toward `to` passes into the shield sphere (the sphere of
    // the shield scale in the box's space); the point of the line nearest the centre when it
    // misses the sphere, `from` when it starts inside.
    PVector3 ShieldCrossing(const PVector3& from, const PVector3& to);
    void TakeShotDamage(TShot* shot, const PVector3* position);
    void ApplyHit(float hull, TDevice* device, float deviceDamage, const PVector3* position, float effectScale);
    void InternalDamage(float amount);
    // A boat's hull is gone: the spoken report of the lost bomber or transport.
    void ReportBoatLost();
    void TickEffects();
    void CheckDevices();
    void Evacuate(TShip* rescue);
    // Every dock point shows the class's impact effect flying out and its hatch posed open.
    void BlowHatches();
    // After each commander tick: alert 14 for a recorded first attacker (muted), 15 to 17 for
    // missiles, attacking bombers and commandos on their way to the ship.
    void UpdateAlerts();
    TShip* PickFriendlyShip(TShip* given, int deviceType, bool onlyWithDevice);
    // A boat docked at this carrier: its characters come aboard and its cargo goes into the
    // matching devices (a launcher's into the carrier's cargo).
    void UnloadBoat(TShip* boat);
    // A transport of the class (0: a random transport class of the race) from this ship to
    // the destination, or from beyond the scene to this ship without one; its shot or null.
    TShot* LaunchTransport(TShip* destination, int shipClass);
    // A transport of a default class carries the character (an entity aboard this ship) to
    // the target; the transport, or null when none could be launched.
    TShip* SendNPC(TShip* target, UEntity* npc);
    // The evacuation's boats: the characters and a share of the crew to friendly ships, the
    // bays' commandos and bombers as cargo to ships with the same bays.
    void LaunchEscapeTransports(int count, TShip* rescue);

    // Sensors and combat factors (TShipSensors.cpp)
    void Blind(float amount);
    void MakeFullyKnown();
    // The detection tick: sensor values, one observer against one target (a race identifies
    // at most one ship a tick: identifyTable[race] is used up), then the events of the
    // changes. TScene::DetectionTick runs them in order.
    void ResetSensors();
    // knownBy: bit r set when every device of the target is known to race r (the detection
    // pass works it out once per target; the scan then needs no walk of the devices).
    void SenseTarget(TShip* target, uint8_t identifyTable[50], uint64_t knownBy = 0);
    // Bit r set when every device of the ship is known to race r (0..49).
    uint64_t DevicesKnownBy() const;
    void RaiseDetectionEvents();
    // The player's race has just detected (identified or not) this ship of another race:
    // the spoken report of it.
    void ReportSighting(bool identified);
    // Has sensors (9) or can be sensed (10): takes part in detection.
    bool HasSensors() const { return Can(CapSenses); }
    bool Detectable() const { return Can(CapSensed); }
    void UpdateCombatFactors();
    bool CanManoeuvre() const;
    // The ship's ambient life on scene ticks: the hull lights, the "def" animation and the
    // class's glow effect while powered and not docked, the "attacked" animations, then the
    // dock doors.
    void UpdateAmbience();
    // The boarding fight of the commandos docked at the ship's breach points: one cycle every
    // CommandoPeriod seconds; a crewless or undermanned ship is captured.
    void UpdateBoarding(float dt);
    // Whether commandos of another race hold one of the ship's breach points.
    bool BoardedByEnemy();
    // Sabotage and raiding commandos docked at the breach points: internal damage and a
    // wounded crew.
    void UpdateDockedCommandos();

    uint8_t capability_[CapCount] = {};
    TDeviceList devices;
    // What the next update reads of the devices (their fields and entities), as the last
    // update found it: the scene's walk asks for it ahead of the ship (AskAhead). Only a
    // hint: a device gone since leaves an address that is asked for and never read.
    struct AheadHint {
        const void* at = nullptr;
        uint32_t bytes = 0;
    };
    static constexpr int kAheadHints = 24;
    AheadHint aheadHints[kAheadHints];
    int32_t aheadHintCount = 0;
    void NoteAheadHints();
    TDevice* activeEngine = nullptr;
    TDevice* previousEngine = nullptr;
    const UManeuver* maneuver = nullptr; // the current maneuver of the ship's orders
    float crewFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ShipAlerts alerts;
    TShipEnergy energy;
    bool visualAnimation = true;   // script "animateShip"
    bool undamageable = false;     // script "setUndamageable"
    bool motionDirty = false;      // the drive changed: the motion recomputes its limits
    bool jumpRequested = false;    // a jump engine asks the motion for its short jump
    int32_t motionState = kFree;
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
    float shieldScale = 1.0f;      // the shield sphere's radius in box space
    float impactScaleLast = 0.0f;  // the scale of the last impact effect (0 without one)
    int32_t escapeTransports = 0;  // transports the last evacuation asked for
    float boardingTimer = 0.0f;
    float boardingStrength = 0.0f;
    float sabotageLevel = 0.0f;
    DEffectNode* ambienceEffect = nullptr; // the class's glow (one reference held)
    bool ambienceAnimating = false;
    int8_t attackedAnimation = 0;  // 1 forward, -1 backward, 0 stopped
    bool attachedParts = false;    // a multi-part object
    TShipLink attackOrderTarget;
    int32_t boatKind = 0;          // 0 none, 3 missile, 4/8/9 commando, 5 bomber, 6 transport
    TShot* boatShot = nullptr;     // the shot that flies this boat
    // What shots record on their target
    TShipLink firstAttacker;
    int32_t incomingShots = 0;
    bool fired = false;            // participation: the ship fired
    bool shotAt = false;           // participation: the ship was shot at
    // The scene clock since when a ship at war with the player's race has kept out of the
    // fight (no attack order of its own, no shot fired or taken); -1 when it fights or has not
    // been looked at yet. Not part of the ship's saved image: the battle's quiet spell keeps
    // it (TScene::SaveQuietSpell).
    float holdingOffSince = -1.0f;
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
    float detector = 0.0f, stealth = 0.0f, identFactor = 0.0f, scanner = 0.0f, scanResistance = 0.0f;
    float prevStealth = 0.0f;
    uint8_t seenThisTick[50] = {};
    uint8_t prevDetectedBy[50] = {};
    int32_t detectionCount[50] = {};
    int8_t prevIdentifiedBy[50] = {};
    uint8_t prevScannedBy[50] = {};
    // The large tables come last, so that the fields a ship's update reads lie close together
    // in a few pages. First those whose first entries the update reads (the steering's state
    // and first spheres, the first orders, the first dock points), then what the tick seldom
    // or never reads.
    DSteering steering;
    TOrder orders[kMaxOrders];
    TDockPoint dockPoints[kMaxDockPoints];
    int32_t groupNumbers[kRaces] = {};
    float lastAttackByRace[50] = {}; // what shots record on their target
    float lastShotBySlot[30] = {};
    float raceColors[8] = {};
    DFireNode* hullFires[kMaxHullFires] = {};
    PVector3 hullFirePoints[kMaxHullFires] = {};
    float hullFireSizes[kMaxHullFires] = {};
    UEffect* shadowAreas[kMaxShadowAreas] = {};
    PVector3 shadowOffsets[kMaxShadowAreas] = {};
    TMountTable mounts;
    // What shots record on their target, by the shooter's scene slot and device type.
    TShotTimes lastShotBySlotType;

    // ---- the script-side command code (TShip.cpp) -------------------------------------------
    // Drops the current command: "ClearCommand" goes to the ship's race, the command rule
    // set is queued for deletion and "commandid" becomes 0.
    void ClearCommand();
    // Gives the ship a copy of the command template of that name (none found: the command
    // is cleared); with a caller pool "CommandInit" reaches this ship only. Nothing for a
    // ship without its race's ship AI.
    void SetCommand(const char* name, float commandId, VarTree* callerPool);

    // The mount slots and dock points from the mesh's point sets ("slot", "angle", "dock",
    // "breach"); a ship without a "dock" set gets one dock point from (0, 0, 0) to
    // (100, 0, 0). False for a mount index outside 1..29, a fifth fire frame, a twenty-first
    // aiming entry or a thirty-first dock point.
    bool ReadMeshDummies();

private:
    // The shadow areas of a large hull, one per star of the background.
    void MakeShadowAreas();
    void DestroyParts();
    void FreeSceneSlot();
    void UndockDependants();
    // The weapons of the battle's other ships (of that race; any for -1) let go of the ship as
    // their designated and current target.
    void DropAimingWeapons(int race);

    friend class TShipLink;
    // The links that name this ship (TShipLink), newest first.
    TShipLink* m_linkedBy = nullptr;
    std::unique_ptr<VarTree> m_vars;
    uint8_t m_deleteEntity = 0;
    // The loaded orders' objects by order index and script id, until ResolveLoadedOrderObjects.
    std::vector<std::pair<int32_t, uint32_t>> m_loadedOrderObjects;
    char m_letter[4] = {};
};

// A class's serial format ("Serial", from the data) applied to a number: one integer
// conversion with its flags, width and precision; any other "%" is kept as written.
std::string FormatShipSerial(const std::string& format, int number);
