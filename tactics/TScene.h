#pragma once
// The tactical scene: the running battle or mission at one universe location (the
// surroundings of a celestial body, or a conduit). The main view creates it when a battle
// begins and deletes it when the battle ends; it owns the battle's ships (in its ship list or
// its reserve list) and one race AI per race present.
//
// It derives from the engine's scene: the battle's nodes live in its node list. Each frame is
// cut into sub-steps of at most one universe tick at speed 1.0: the nodes update, then the
// scene-tick work, the AI ticks, the rule-set ticks, the area bursts, the conduit effects,
// effect time and sound, and last the ships flagged dead are deleted.
//
// The background space scene of the location (the star system or conduit scene the main
// view shows) is optional: without one the scene runs with no star light and draws no
// background.

#include "engine/DCameraController.h"
#include "engine/DScene.h"
#include "script/ScriptBattle.h"
#include "strategy/UBattleRequests.h"
#include "tactics/TShipGrid.h"
#include "tactics/TShot.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TBackground;
class TRaceAI;
class SceneGate;
class ScriptObject;
class DFader;
class DEnvCubeMap;
class DLight;
class DShadowMap;
class DTexture;
class TSceneDust;
class DShapes;
class TArea;
class TFormation;
class TTraffic;
class TShip;
class TDevice;
class TShot;
class TWeapon;
class UEffect;
class UEntity;
class UShip;
class UShipClass;
class URace;
class DMesh;
struct ConduitGate;
struct FleetEntry;

// The scene's present-object list: script objects present in the scene.
struct TPresentNode {
    TPresentNode* prev = nullptr;
    TPresentNode* next = nullptr;
    ScriptObject* object = nullptr;
};

class TWarningSet;

class TScene : public DScene,
               // what the script and the universe ask of the battle (TSceneRequests.cpp)
               public ScriptBattle,
               public UBattleRequests {
public:
    static constexpr int kRaceCount = 50;
    static constexpr int kSlots = 30;          // scene slots 1..29
    // The battles made in this run of the program, counted from 1 (a loaded one is a new
    // battle): tells a battle from the next, which may be made at the same address.
    const uint32_t serial;
    static constexpr int kMaxAreaEffects = 64;
    static constexpr int kMaxMeshRefs = 256;

    TScene();
    ~TScene() override;
    TScene(const TScene&) = delete;
    TScene& operator=(const TScene&) = delete;

    // Builds the scene at the location (TScene.cpp). background may be null. A false result
    // leaves a partly built scene that the caller deletes.
    bool Init(TBackground* background, UEntity* location, bool movieMode);

    // The per-frame update; dt in seconds of real time.
    void Update(float dt) override;
    void Render() override;
    // A colour as the device's ARGB word for the fog and ambient states.
    static uint32_t FogColourBits(const DColor& c);

    // ---- the saved game (TSceneSave.cpp) ---------------------------------------------------
    // The scene's section: its image (the base scene's block and the scene's own members),
    // the areas, the node list with every node's record, then the lists and references as
    // ids, the race AIs, the area effects, the meshes, the screen filter, the star light.
    bool Save(DStream* stream) override;
    // Reads a section into a new scene over the background scene: every node exists before
    // any record is read. False at the first unresolved reference or failing record.
    bool Load(DStream* stream, TBackground* background);
    // The VARTREE blocks of the ships' and the race AIs' variable sets (text part of the
    // saved game), read back before the binary part. True.
    bool SaveVarTrees(DStream* stream);
    template <class Io> void ImageMembers(Io& io);
    // The pause flag of the image, with the mission status screen that may stand over it.
    template <class Io> void ImagePause(Io& io);
    // The leave request of the image, with the gate the view is to follow the player's ships
    // through (pendingJumpGate) once the last of them on their way to a gate are through.
    template <class Io> void ImageLeave(Io& io);
    // The place among the scene's gate nodes (in node order, from 1; 0 none) of the gate the
    // view is to follow, read with the image and taken once the nodes exist.
    int32_t loadedJumpGate = 0;
    // The rule-set ticks of one sub-step, while the rules are active: the current
    // mission's rule set, then the tactic rule set of every race AI in race order.
    void TickRuleSets(float step);
    // ---- detection, battle end and race chances (TSceneBattle.cpp) -----------------------
    // A random encounter begins at the scene's location (player arriving: the player's
    // ships have just come): the fleets entering the location jump in through their gates,
    // the race chances are computed and "RandomEncounter" is raised.
    void StartEncounter(bool playerArriving);
    // After a random encounter (from the destructor): the ships run their after-battle
    // repairs; player ships left damaged bring the repair message.
    void EndEncounter();
    // Right after a commander tick: clear sky (and the result) when quitting is allowed
    // and no ship of another race than the player's still fights; otherwise false.
    bool CheckBattleOver(float step);
    // Right after a commander tick, in a battle no mission holds: the ships of races at war
    // with the player's that have kept out of the fight for kHoldOffSeconds while their race
    // saw the player's ships (no attack order of their own, no shot fired or taken; a raider
    // too weak to fight that outruns its chasers) give up the field and jump out where they
    // stand, with their fleet. A battle that nobody fights thus ends, and the place is free
    // of them on the next turn.
    void SendAwayHoldouts();
    // Whether a ship of the scene is still blowing up (its explosion deletes it, or turns it
    // into its hulk, when its time is over).
    bool ExplosionsUnderWay() const;
    // The detection countdown; the pass runs when it expires, detection is enabled and no
    // camera intro runs.
    void UpdateDetection(float step);
    // The battle chance of every race present from the hull and weapons of its ships.
    void ComputeStrategyChances();
    uint8_t enemyThreat = 1;
    uint8_t noMission = 0;

    // The sum of the area-effect strengths of a category at a position.
    float EnvironmentLevel(const PVector3& position, int category);
    // The conduit radiation at a position and its pull (0 outside a conduit).
    float StarRadiation(const PVector3& position, PVector3* pull);
    // Area effects: the location's effects and the star light.
    void AddAreaEffect(UEffect* effect);
    void RemoveAreaEffect(UEffect* effect);

    // The range class 1..5 between the ships in two scene slots (0 when either is empty).
    int RangeClass(int slotA, int slotB) const;
    // The AI's periods: counts the strategy, tactic and commander countdowns down by the
    // step and runs each layer of every race AI whose period expired (TSceneAITick.cpp).
    void AITick(float step);

    // ---- population and selection (TScenePopulation.cpp) ------------------------------------
    TShip* AppearShip(UShip* entity, int slot);
    bool AddReserveShip(UShip* entity);
    bool AddReserveShips(UEntity* entity);
    bool AppearAllShips(UEntity* entity);
    TShip* CreateShip(int shipClass, int race, UEntity* parent, bool equip);
    bool RemoveShip(UShip* entity);
    bool SplitShip(TShip* ship, int count, int shipClass, TShip** outList, int* outCount);
    TShip* UniteShips(TShip* const* list, int count, int shipClass);
    TShip* FindShip(UShip* entity);
    int CollectFleetShips(UEntity* fleet, TShip** out, int capacity);
    bool IsPresent(ScriptObject* object);
    void AddPresent(ScriptObject* object);
    void RemovePresent(ScriptObject* object);
    // Everything of the scene lets go of an object that goes: the ships' orders that name it
    // (unless ordersCleared: a ship that leaves clears them in its ForgetBy), the areas, the
    // race AIs and the present list.
    void ForgetObject(ScriptObject* object, bool ordersCleared = false);
    // A ship entity is being deleted: its tactical ship (in the ship or the reserve list)
    // goes now, or, while the scene's nodes are updating, loses its entity at once and goes
    // at the end of the sub-step.
    void ForgetEntity(UShip* entity);
    // The entity that a going ship deletes with itself, while it does: no other ship of the
    // scene has it, so ForgetEntity does not look for one.
    UShip* entityGoingWithShip = nullptr;
    bool BeginShipRefit(UShip* entity);
    bool EndShipRefit();
    bool PreloadClassMesh(const UShipClass* shipClass);
    void ChangeMoral(int race, float delta);
    int CountPlayerShips();
    void PickShipAt(float x, float y);
    // The hover gate: the gate whose screen box holds the point (the smallest of several);
    // negative coordinates clear it.
    void PickGateAt(float x, float y);
    // The camera slot a screen column falls in: 0 the single view, 1-3 the thirds of the
    // three-view display; -1 off the screen.
    int ViewportAt(float x) const;
    // The first formation that holds every selected ship; null without a selection.
    TFormation* FindSelectedFormation();
    void SelectInRect(float x0, float y0, float x1, float y1);
    void DeselectAll();
    bool BeginGroupMove();
    void EndGroupMove(bool commit);
    // The lowest free scene slot 1..29, 0 when all are taken.
    int FreeSlot() const;
    // Hostile races: either has a race AI whose relation code toward the other is 2; when
    // neither has a race AI, a universe relation below 0 either way.
    bool AreHostile(int raceA, int raceB) const;
    // The detection pass over the ships: sensor values, every observer against every
    // detectable target of another race, then the detection events.
    void DetectionTick();
    // Multi-part objects that hide what lies behind them from sensors, gathered by each
    // detection pass.
    std::vector<TShip*> sensorOccluders;
    // Every ship node of the scene by place (those above the entrenchment radius,
    // EntrenchMinRad: the large ships a small one may shelter behind), in node order.
    TShipGrid shipNodes{0, TShipGrid::kNodes};
    // The solid ships of the ship list by place (the ships a steering ship keeps clear of), in
    // list order.
    TShipGrid shipList{1, TShipGrid::kSolidShips};
    // A ship came or went (or changed lists): both grids file the ships anew.
    void ShipsChanged()
    {
        shipNodes.Invalidate();
        shipList.Invalidate();
    }

    // Ship list operations (the ships carry their links).
    void LinkShip(TShip* ship);
    void UnlinkShip(TShip* ship);
    void LinkReserve(TShip* ship);
    void UnlinkReserve(TShip* ship);
    void LinkSelected(TShip* ship);
    void UnlinkSelected(TShip* ship);
    // Deletes every ship of the ship list whose dead flag is set.
    void DeleteDeadShips();

    // ---- location and surroundings ------------------------------------------------------
    TBackground* background = nullptr; // not owned
    UEntity* location = nullptr;
    // The city entity of a city scene (CCity); null in a battle. Non-null marks the city: its
    // traffic launches more often and its transports take the city's classes.
    UEntity* city = nullptr;
    UEntity* conduit = nullptr; // the location when it is a conduit
    URace* playerRace = nullptr;
    UEffect* starLight = nullptr; // owned
    UEffect* areaEffects[kMaxAreaEffects] = {};
    int32_t areaEffectCount = 0;
    TPresentNode* firstPresent = nullptr;
    TPresentNode* lastPresent = nullptr;
    int32_t presentCount = 0;
    // Each present object's entry of the list, so that an object is found, added or taken
    // out without walking the list.
    std::unordered_map<const ScriptObject*, TPresentNode*> presentIndex;
    bool randomEncounter = false;
    uint8_t encounterRaces[kRaceCount] = {};
    float raceChances[kRaceCount] = {};
    // Per race efficiency: the ships multiply it into their crew factors (1 unless a script
    // changes it).
    float crewFactor[kRaceCount];

    // ---- objects --------------------------------------------------------------------------
    TShip* firstShip = nullptr;
    TShip* lastShip = nullptr;
    int32_t shipCount = 0;
    TShip* firstReserve = nullptr;
    TShip* lastReserve = nullptr;
    int32_t reserveCount = 0;
    uint8_t slotUsed[kSlots] = {};
    int32_t raceShipCount[kRaceCount] = {};
    int32_t raceGroupCounter[kRaceCount] = {};
    TShip* firstSelected = nullptr;
    TShip* lastSelected = nullptr;
    int32_t selectedCount = 0;
    // The jump gates of the scene (their nodes live in the node list), in gate order.
    static constexpr int kMaxGates = 32;
    SceneGate* gates[kMaxGates] = {};
    int32_t gateCount = 0;
    SceneGate* hoverGate = nullptr;
    SceneGate* arrivalGate = nullptr;
    // The gate the player's ships have just left through toward another location: the view
    // takes the camera into it and travels, once no more of the player's ships are on their
    // way out through a gate (saved with the leave request, below).
    SceneGate* pendingJumpGate = nullptr;
    // Ships ordered out through a gate: the selected formation of the player's ships (a new
    // one of the selected ships when they are not one) jumps out through it. False when no
    // ship of the player is selected or no formation can be made.
    bool OrderJumpThrough(SceneGate* gate);
    // Some of the player's ships are still on their way out through the gate (a formation of
    // theirs bound for it has not gone through yet); with no gate given, through any gate.
    bool PlayersShipsBoundFor(const SceneGate* gate) const;
    ShotPool shotPool; // finished shots kept for reuse
    // The ship in each scene slot, and the range class of every pair of slots.
    TShip* slotShips[kSlots] = {};
    uint8_t rangeClasses[kSlots][kSlots] = {};
    // Race AI table: one entry per race index, null where the race has no AI here.
    TRaceAI* raceAIs[kRaceCount] = {};
    // The AI's three periods (TSceneAITick.cpp): the strategy, tactic and commander
    // countdowns (seconds of scene time) and their expired flags; the commander's is the
    // scene's CO-tick flag (coTick) for the rest of the sub-step.
    enum AIPeriod : int { kStrategyPeriod = 0, kTacticPeriod = 1, kCommanderPeriod = 2 };
    float aiCountdowns[3] = {};
    uint8_t aiExpired[3] = {};
    uint8_t coTick = 0;
    // The distance between the bounding centres of the ships in two scene slots, rebuilt on
    // every commander tick with the range classes.
    float shipDistances[kSlots][kSlots] = {};
    // The commander tick's list of the slotted ships and their centres, kept for its room.
    struct SlottedCentre {
        int slot;
        PVector3 centre;
    };
    std::vector<SlottedCentre> slottedCentres;
    DMesh* meshRefs[kMaxMeshRefs] = {};
    int32_t meshRefCount = 0;

    // ---- camera targets the ships clear when they go ------------------------------------
    TShip* focusShip = nullptr;
    TShip* hoverShip = nullptr;
    TShip* chaseShip = nullptr;
    TShip* chaseTarget = nullptr;
    TShip* playerTarget = nullptr;
    ScriptObject* targetViewObject = nullptr;
    float farDistance = 100000.0f;

    // ---- time and modes -----------------------------------------------------------------
    float speed = 1.0f;
    bool movieMode = false;
    bool atConduit = false; // the location is a conduit
    // 1 from the end of Init until the destructor starts.
    bool sceneLive = false;
    bool frozen = false;
    bool paused = false;
    // The mission status screen standing over the scene in a saved game: the page it stands at
    // (-1: none) and the pause it puts back when it closes. The main view sets them before the
    // scene is saved and opens the screen again from them once a game is loaded.
    static constexpr int32_t kStatusPages = 3;
    int32_t statusPage = -1;
    bool statusPause = false;
    bool groupMove = false;
    PVector3 groupTarget = {};
    // Set by the main view when the battle proper begins; enables the rule-set ticks.
    bool rulesActive = false;
    // Set by the main view for every battle it runs (opened or loaded): the rules give each
    // race its start (AIInit) only once the battle proper has begun, after the battle's first
    // update, the mission's SceneInit and the camera's flight in; until a race has heard it, its
    // pilots send out no craft (a pack told to lie still launches none while the camera flies
    // in). A race AI holds whether it has heard it; rigs without the view leave this clear.
    bool awaitsAIInit = false;
    float time = 0.0f; // the scene clock: seconds of scaled scene time, 1000 after Init
    float tickCountdown = 0.0f;
    bool tick = false; // this sub-step is a scene tick
    float detectionCountdown = 0.0f;
    float areaBurstCountdown = 0.0f;
    float conduitEffectCountdown = 0.0f;
    float dustTarget = -0.2f;
    float dustLevel = -0.2f;
    float dustClamped = 0.0f;
    // The dust's tint, the colour of the fog ("setFogColor"); white after Init.
    DColor fogColor = {1.0f, 1.0f, 1.0f, 1.0f};
    float blinkPhase = 1.0f;
    bool updating = false; // inside the sub-steps
    float lastStepDt = 0.0f; // real dt of the last sub-step
    int32_t lastSubSteps = 0;
    UShip* refitEntity = nullptr;
    int32_t refitSlot = 0;
    DMesh* refitMesh = nullptr;

    // ---- switches ----------------------------------------------------------------------------
    uint8_t guiEnable[2] = {};
    uint8_t guiDefaults[10] = {};
    // The HUD pass draws the ships' and gates' marks: the battle's interface clears it while
    // it is hidden under a screen over the battle (the menu, the save panel, the mission
    // status) and sets it again when it comes back. Not saved.
    bool hudMarksShown = true;
    uint8_t quitForbidden = 0;
    uint8_t quitAllowed = 0;
    uint8_t clearSky = 0;
    uint8_t immediateJump = 0;
    uint8_t detectionEnabled = 0;
    // The battle's own events for the scripts (detection, harm, shots, areas): on from Init.
    bool eventsEnabled = true;
    // The interface's selection events ("Selected", "Deselected", "EnemySelected"): the
    // script's "enableGUIEvents" turns them off while a mission lets the player click about
    // freely; the battle's own events go on. On after Init; saved with the battle.
    bool guiEventsEnabled = true;
    uint8_t shipsChanged = 0;
    bool devicesChanged = false;
    float healthEffect = 1.0f; // how hard radiation and overload hit the crews

    // ---- the camera (TSceneCamera.cpp) ---------------------------------------------------
    // The camera of the battle view. UpdateView, once per frame, follows the focus ship,
    // advances the controller, runs the target and weapon views, fills the camera slots
    // (eye and view matrix; the thirds of the three-view display), keeps the eye out of the
    // ships, sets the projection and projects every ship's bounding sphere into its screen
    // box of viewport 0, which picking, band selection and the HUD read.
    DCameraController camera;
    float fieldOfView = 0.9f; // vertical, radians, when the effect settings give none
    bool cameraPlaced = false;
    void UpdateView(float dt);
    void UpdateScreenBoxes();
    // The camera's look-at point moves to the ship in T seconds (unless it already is the
    // focus) and the orbit to radius x 1.1 (close) or x 2.5; none drops the focus. The
    // target, weapon and chase views end.
    void FocusCamera(TShip* ship, bool close, float T);
    // The orbit turns, keeping its distance, to look across the target toward the point.
    void CameraTurnTo(const PVector3& point, float T);
    // Scripted moves: they keep the camera where they put it when the view reopens.
    void CameraMoveTo(const PVector3& eye, const PVector3& lookAt, float roll, float T);
    void CameraMoveToShip(const PVector3& eye, TShip* ship, float roll, float T);
    void CameraMoveAndTurn(TShip* ship, float distance, const PVector3& from, float roll, float T);
    // The eye at distance in the direction (pitch, yaw) of the ship's own axes (absolute:
    // the world's axes).
    void CameraOrient(TShip* ship, float pitch, float yaw, float distance, float roll, float T, bool absolute);
    // The placement when the battle view opens: the background's camera, then a scripted
    // camera that is kept, a fly-in toward the focus ship, or a view of the arrival gate.
    void PlaceCamera();
    void CameraToOverview();
    // The arrival camera: the gate of the record (none in the scene: false, no camera
    // moves) or a new temporary gate at the position opens at once, closes 3 s later, and
    // the camera flies out of it with a flash and a widened view.
    bool ArriveThroughGate(const ConduitGate* record, const PVector3& at, const PVector3& direction);
    // Leaving through a gate (the pending jump gate, else the arrival gate): the camera flies
    // in front of it and then into it with a white flash.
    void CameraToGate();
    // The intro states of arrival (10, 11) and departure (1, 2).
    void UpdateCameraIntro(float step);
    // The projection of a field of view widened by the intro.
    void UpdateProjection(float fov);
    // The field of view of the display: one per triple-head mode from the effect settings
    // (the view-per-third display framing every ship takes the single view's).
    float DisplayFieldOfView(bool singleView = false) const;
    // Pushes the eye out of the ships the go-round mode names (0 none, 1 the focus ship,
    // 2 every ship); the view moves with it.
    void ApplyClearance(PVector3* eye, PMatrix* viewMatrix);
    // How far out of a ship the camera is kept, in the ship's box space (its shield scale).
    static float ClearanceFactor(TShip* ship);
    // Moves the view so that every ship the player knows fits a field of view (camera
    // triple mode 1, the left third).
    void FrameKnownShips(PMatrix* viewMatrix, float fov);
    static PVector3 EyeOfView(const PMatrix& viewMatrix);
    // The launcher's chase view: the first craft under way and its target.
    void UpdateWeaponView();
    void ClearCameraViews();
    // The mount-slot view of the equipment screen.
    bool BeginSlotView();
    void FocusMountSlot(int slot);
    void EndSlotView();
    void UpdateSlotView(float realDt);
    // The slot view's picture over the scene: the selected ship in plain colours under two
    // lights of its own, the devices of the chosen slot (or the slot's empty mounts)
    // blinking, a lace over it all. Outside the view only its lights go off.
    void RenderSlotView();
    bool MakeSlotViewParts();
    void ReleaseSlotViewParts();
    class DLight* slotLights[2] = {};
    DFader* laceOverlay = nullptr; // owned
    DMesh* slotMarker = nullptr;   // one reference held
    TWeapon* watchedWeapon = nullptr;
    DNode* turretBarrel = nullptr;
    uint8_t keepCamera = 0;
    PVector3 overviewPoint = {};
    int32_t cameraIntro = 0;
    float widening = 0.0f;
    float lastFieldOfView = 0.0f;
    bool projectionDirty = true;
    float flashLevel = 0.0f;
    int32_t goRound = 2;
    bool slotViewRequested = false;
    bool slotViewActive = false;
    bool slotViewBlinking = false;
    float slotViewBlinkTime = 0.0f;
    int32_t slotViewSlot = 0;
    PVector3 slotViewPosition = {};
    int32_t fixedViewport = 0;            // "camTripleMode"; TripleMode toggles it
    TDevice* pendingFireDevice = nullptr; // the weapon the next pick in the view aims
    float pendingPicks[2] = {};
    bool movePointSet = false;
    PVector3 movePoint = {};
    bool battleOver = false;
    // A battle the player can no longer fight may be left as well (and a lost one ends):
    // the player's ships were here and none of them fights any more, outside a mission none
    // of them carries a gun that may still fire (`disarmed`), or no ship has harmed (hull or
    // device) a ship of another race for kStallSeconds: shots that miss or that a shield takes
    // hold no one (in a mission's battle only once it has lasted
    // kLongestBattleSeconds; while an enemy ship's hold-off is under way, once it has given up
    // the field or two hold-offs more have passed). Refreshed with battleOver.
    static constexpr float kStallSeconds = 120.0f;
    // A battle that has lasted this long and stands stalled may be left even when a mission's
    // script forbids leaving it: a battle that nobody can win or lose does not hold the player
    // for ever.
    static constexpr float kLongestBattleSeconds = 600.0f;
    // The scene clock when a battle begins.
    static constexpr float kStartTime = 1000.0f;
    static constexpr float kHoldOffSeconds = 30.0f;
    bool playerWasPresent = false;
    bool playerDefeated = false;
    float defeatTime = 0.0f;   // scene clock when the last of the player's ships fell
    float lastAttackTime = 0.0f; // scene clock of the last harm done to a ship by another race
    // The quiet spell as the ships tell it: the latest time a ship was shot at by another race
    // (which is no earlier than the last harm), the battle's start before any shot. A loaded
    // battle takes it when its save kept no spell of its own.
    float QuietSpellFromShips() const;
    // Whether the ships do not tell the spell as it stands: a shot that did no harm came after
    // the last harm, or a ship of the enemy's holds off (the ships' records keep neither).
    bool QuietSpellUntold() const;
    // The spell as it stands: the time of the last harm, then the count of the ship list and
    // the time each ship of it has held off since (below 0: it does not). A saved game keeps
    // it after the battle when the ships do not tell it, so that a load changes nothing of
    // when a stalled battle may be left.
    void SaveQuietSpell(DStream* stream) const;
    // Reads it back into the loaded battle: false, and nothing changes, for a count that is
    // not the ship list's, or a time after the scene clock or below 0.
    bool LoadQuietSpell(DStream* stream);
    bool stalled = false;
    bool disarmed = false; // no ship of the player's here has a gun that may still fire
    SceneGate* selectedGate = nullptr;
    // The spoken reports of the battle, played one at a time after the sub-steps.
    std::unique_ptr<TWarningSet> warnings;

    // ---- jump gates and formations (SceneGate.cpp, TFormation.cpp) ------------------------
    // The gates of the location: one per gate record of a conduit that touches it (every
    // gate of the conduit at a conduit location). False when a gate cannot be made.
    bool CreateGates();
    SceneGate* FindGate(const ConduitGate* record);
    // The first gate whose linked entity has the name (any case).
    SceneGate* FindGateByName(const char* name);
    // The ships arrive through a gate together as a formation: the named gate of the jump
    // point, else a new temporary gate at the jump point or 80000 units out in a random
    // direction. The gate, or null when none could be had or when it is gone already (a lone
    // ship's formation lets it go at once, and the jump point made for it with it); `taken`,
    // when given, tells whether the ships were brought in (also a lone ship, placed without
    // its gate).
    SceneGate* JumpInShips(TShip* const* ships, int count, const FleetEntry* point, float delay,
                           bool* taken = nullptr);
    // The player's fleet (the first player ship with a fleet) arrives through its entry gate.
    SceneGate* JumpInPlayerFleet(const FleetEntry* point);
    // ---- the HUD and the script areas (TSceneHud.cpp) --------------------------------------
    // The head-up marks after the 3D picture: radiation markers in group-move mode, every
    // ship's marks, every gate's marks.
    void RenderHud();
    // The cross-hair shape at a world point (size 300000 / distance); nothing behind the
    // camera; blinking near the group target when asked.
    void DrawMarkerCircle(const PVector3& point, const DColor& colour, bool blinkAtGroupTarget);
    bool BuildCrossHair();
    // The screen filter (a fader at level 1) on or off; false when it cannot be made.
    bool SetScreenFilter(bool on);
    void CreateAreas();
    void DeleteAreas();
    // Area 0..19, null for another index.
    TArea* Area(int index);
    void ForgetAreaObject(ScriptObject* object);
    DShapes* crossHair = nullptr;  // owned
    DFader* screenFilter = nullptr; // owned
    // The dust's screen tint: its level follows the dust level, its colour is worked out at
    // every draw from the fog colour and the background's.
    DFader* dustFader = nullptr;    // owned
    // The white flash of a gate passage, drawn at the intro's flash level.
    DFader* flashFader = nullptr; // owned
    void MakeFlashFader();
    TSceneDust* dustNode = nullptr; // a node of the scene while the dust level is above 0
    TArea* areas[20] = {};          // owned

    TFormation* firstFormation = nullptr;
    TFormation* lastFormation = nullptr;
    int32_t formationCount = 0;
    uint8_t formationIndexUsed[4] = {};
    // A jump out of the player's ships asks the view to end the battle.
    uint8_t leaveRequested = 0;

    // ---- small-craft traffic (TTraffic.cpp) ----------------------------------------------------
    TTraffic* firstTraffic = nullptr;
    TTraffic* lastTraffic = nullptr;
    int32_t trafficCount = 0;

    // ---- drawing resources (TSceneDraw.cpp) ------------------------------------------------------
    // The shared environment cube map and shadow map (one reference each, only where the
    // renderer's quality switches ask for them), the group-move fader, the inscription
    // textures held for the battle's name plates. False when one of them cannot be had.
    bool AcquireDrawingResources();
    void ReleaseDrawingResources();
    // Before the background is drawn: the cube map, once, when something drew with it. While
    // nothing has yet and the background's eye stands still, one face a frame is drawn ahead;
    // with all six drawn from where the eye still stands, the first use takes them as they are.
    void RenderEnvironmentMap();
    // While the battle loads: the cube map's faces drawn once and thrown away, so that the
    // renderer's code for them is built during the load (nothing when the map is made around
    // each view, or already made).
    void PrepareEnvironmentMap();
    // While the battle loads: the name plates of its ships, those in the battle and those held
    // back to come later, so that no frame of play bakes one (a ship that comes from
    // elsewhere bakes its own on its first draw). Nothing in the city or a movie.
    void PrepareNamePlates();
    // After the overlays: the flash fader, then the screen filter in its three colours.
    void RenderScreenFaders();
    // The HUD sphere (made on first use) in wire frame at the world matrix: lit by its
    // emissive colour alone, added to the picture, depth-tested without depth writes.
    void DrawSphere(const PMatrix& worldMatrix, const DColor& colour);
    DMesh* hudSphere = nullptr; // one reference
    DEnvCubeMap* envMap = nullptr;   // shared
    DShadowMap* shadowMap = nullptr; // shared
    bool envMapRendered = false;
    uint32_t envFacesAhead = 0;    // faces drawn ahead (RenderEnvironmentMap)...
    PVector3 envFacesEye = {};     // ...around the background's eye as it stood then
    PVector3 envLastEye = {};      // the background's eye in the frame before
    DFader* groupMoveFader = nullptr; // owned
    static constexpr int kMaxTextureRefs = 4;
    DTexture* textureRefs[kMaxTextureRefs] = {};
    int32_t textureRefCount = 0;

private:
    // The passes over every ship outside the node walk (the screen boxes, the indicators, the
    // hull's crackle, the dead-ship sweep) follow the ship list: in a large battle each ship
    // is a trip to memory, and the next ship is known only once the line that links it has
    // come. The order of the last pass tells which ships come a few places further on, and
    // where the lines lie that the passes read of each (noted while the ship was there to be
    // read), so that a pass asks for them ahead of its visits: a hint only, never read
    // through (a ship gone since leaves addresses that are asked for and nothing else).
    enum ShipPassLine : uint32_t {
        kLineList = 1u << 0,       // the link to the next ship, the dead flag
        kLineBounds = 1u << 1,     // the radius and the box's place in the world
        kLineCentre = 1u << 2,
        kLineScreenBox = 1u << 3,  // the screen box of viewport 0 and its flag
        kLineBoxFlag = 1u << 4,
        kLineIndicators = 1u << 5, // the indicators, the capabilities
        kLineAlerts = 1u << 6,     // the alert levels the indicators answer
        kLineArrival = 1u << 7,
        kLineIonization = 1u << 8,
    };
    static constexpr int kShipPassLines = 9;
    static constexpr size_t kShipsAhead = 8;
    struct ShipPassLines {
        const void* at[kShipPassLines];
    };
    // At a pass's place-th ship: notes where its lines lie and asks for the lines (of those
    // in the mask) of the ship kShipsAhead places further on in the last pass.
    void AskShipsAhead(size_t place, TShip* ship, uint32_t lines);
    std::vector<ShipPassLines> m_shipPassLines;

    void SubStep(float step, float realDt);
    void AreaBursts(float step);
    void ConduitEffects(float realDt);
    void FreePresentList();
    void ReleaseMeshRefs();
    // The star light's strength from the background's stars (nothing without a background).
    void RefreshStarLight();

public:
    // ---- what the script and the universe ask of the battle (TSceneRequests.cpp) ----------
    bool HasRaceAI(int race) override;
    cRuleSet* RaceTactic(int race) override;
    int RaceShipPlaces(int race) override;
    ScriptObject* RaceShip(int race, int place) override;
    cRuleSet* ShipCommand(ScriptObject* ship) override;
    void ClearShipCommand(ScriptObject* ship) override;
    void ForgetUniverseObject(ScriptObject* object) override;
    void ForgetShipEntity(UShip* entity) override;
    UEntity* SceneLocation() override;
    bool HasTacticalShip(UShip* entity) override;
    void BringInShip(UShip* entity) override;
    bool AddReserve(UEntity* entity) override;
};

// The running battle's scene (the main view's), null outside a battle.
TScene* CurrentTacticalScene();
