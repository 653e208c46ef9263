#pragma once
// The main game view: the galaxy map, the mist passes, the star systems, the locations with
// their tactical or city scenes, wormhole travel, cut-scene movies and the start screen, and
// the game's screens. One exists while the game runs; g_mainView names it, and screens,
// built-ins and the universe reach it through that pointer. They read its state, mode and
// screens and steer it through its target and its operations; its update is a state machine
// over the game modes that flies the camera where the target asks.

#include "_game/GVView.h"
#include "screens/ScreenView.h"
#include "scriptlib/LibraryView.h"
#include "script/ScriptBattle.h"
#include "strategy/UViewRequests.h"
#include "tactics/TViewRequests.h"

#include <cstdint>
#include <string>

class AGalaxy;
class AMist;
class ASystem;
class AWormhole;
class CCity;
class DFader;
class DShapes;
class DStream;
class MovieSequence;
class TScene;
class TShip;
class UEntity;
struct ConduitGate;

class GVSpace : public GVView,
                // what the screens, the battle, the script and the universe ask of the main
                // view (GVSpaceRequests.cpp)
                public ScreenView,
                public TViewRequests,
                public ScriptView,
                public UViewRequests,
                public LibraryView {
public:
    // States of the update (what the view is doing, and which scene it shows).
    enum State : int32_t {
        StateGalaxy = 1,          // galaxy map, idle
        StateGalaxyFlight = 2,    // the galaxy camera flies to the chosen system
        StateGalaxyLens = 3,      // the galaxy lens zooms in
        StateOuterMist = 4,       // through the outer mist
        StateOuterMistLens = 5,
        StateInnerMist = 6,       // through the inner mist
        StateInnerMistLens = 7,
        StateArrival = 8,         // arrival flight into the star system
        StateSystem = 9,          // system view, idle
        StatePlanetFlight = 10,   // flight toward a planet
        StateApproach2 = 11,
        StateApproach3 = 12,
        StateFlyIn = 13,          // the tactical scene's camera fly-in
        StateLocation = 14,       // in the location
        StateAfterWormhole = 15,
        StateStartScreen = 16,    // start screen: music only
        StateConduitLens = 17,    // the galaxy lens widens toward a conduit
        StateCity = 22,
        StateWormhole = 25,
        StateJump = 30,           // jump through a gate
        StateLeaving = 31,        // leaving the location
        StateSystemFlyOut = 32,
        StateInnerMistBack = 33,
        StateOuterMistBack = 34,
        StateGalaxyBack = 35,
        StateMovie = 50,
    };
    // Registers the view with the screens, the battle, the script and the universe for as long
    // as it exists.
    GVSpace();
    // Deletes the scenes, the screens, the galaxy, the wormhole, the fader and the zoom frame;
    // clears the global pointer.
    ~GVSpace() override;

    // Becomes the main view; makes the galaxy scene, the tooltip and the screens, starts
    // music track 1, then opens the galaxy map or, with a location, the scene there. False on
    // the first step that fails.
    bool Init(UEntity* location);

    void Update(float dt) override;
    void Render() override;

    // ---- screen modes ----
    // Hides every shown screen, then shows the screens of the mode (table in the source).
    void SetMode(int mode) override;
    // Back to the tactical screen's mode inside a scene, or to the return mode.
    void SetReturnMode() override;
    // Reset of the date bar and the system screen.
    void ResetScreens();

    // ---- music (tracks of sound.ini) ----
    static constexpr int kViewTrack = 1;   // the galaxy and system views
    static constexpr int kBattleTrack = 3; // a scene (the strategy rules ask for it at its start)
    static constexpr int kMenuTrack = 4;   // the start screen
    void PlayMusic(int track);

    // ---- where the view goes ----
    bool GoToStartScreen(int menuKind) override;
    void GoToGalaxy();
    bool OpenLocation(UEntity* location);
    // The city view ends: the view goes back to the city's star system.
    void LeaveCity() override;
    bool StartMission(int mission, UEntity* location, bool enterNow) override;
    // The turn asks for a battle at a location: a new encounter when the running battle is
    // there already, otherwise the location becomes the target.
    void RequestScene(UEntity* location) override;
    // The target cannot be reached (its system has no mark on the map, its body no planet in
    // the system scene): it is dropped rather than tried for ever. A battle the turn asked
    // for there is given up for the year (the place counts as having had its battle), so
    // that the turn runs on past it instead of asking for it again at every press.
    void DropTarget();
    void PlayMovie(const char* name, const char* eventName) override;
    // ---- what the script library asks of the view (LibraryView) ----
    void SetReady(bool on) override { ready = on; }
    bool InSceneInit() const override { return inSceneInit; }
    // Esc during a game: the start screen's main menu.
    void OpenMainMenu();
    // Holds the running battle still while the start screen covers it, and lets it go on
    // (the player's own pause stays as the player left it).
    void FreezeTactical(bool freeze) override;

    // ---- what the tactical scene asks of the view ----
    TScene* ShownTacticalScene() const override { return tactical; }
    bool TacticalInterfaceShown() const override { return mode == ModeTactics; }
    void ClearDialogs() override;

    // ---- things going away ----
    void ForgetObject(UEntity* entity) override;
    void OnUnitDeleted(TShip* ship) override;
    // False while flying into or out of a location.
    bool IsNotInTransition() const override;
    // Before a saved game is read.
    void ClearForLoad();

    // ---- the state machine ----
    bool ZoomIn() override;
    void ZoomOut() override;

    // ---- scene entry and exit ----
    bool ActivateLocationMission() override;
    // Whether the place the view is taken down to holds a story mission that waits for the
    // player's ships: none of them is there, and the mission was not chosen to begin there.
    bool MissionWaitsForFleet() const;
    bool EnterLocation(UEntity* location);
    bool StartScene();
    void EndScene();
    // The groups of draws (PGfxDevice::PrepareDraws): what the program draws before any
    // scene (the loading picture, the start screen's slides and menu), what a battle draws,
    // and what the flight into a star system, its view and the locations around it draw
    // before a battle. The kinds earlier runs drew in a group are drawn once, off screen,
    // while its scene loads; the draws that follow belong to that group.
    static constexpr uint32_t kStartDraws = 0;
    static constexpr uint32_t kBattleDraws = 1;
    static constexpr uint32_t kSystemDraws = 2;
    void PrepareDraws(uint32_t group);
    // A group whose kinds wait for the first frame that shows a scene (the program started in
    // it): a few are drawn ahead in each frame after it.
    void DrawAheadWaiting();
    bool waitingDraws = false;
    uint32_t waitingDrawGroup = 0;
    std::string waitingDrawPlace; // the battle's place (PGfxDevice::PrepareDraws)
    bool sceneShown = false; // a frame drew the view's scene (the fader did not cover it whole)
    // The start screen's group, drawn ahead at once (its first frame is the program's first).
    void PrepareStartDraws();
    // The battle's group, then the battle's environment cube map drawn once ahead of its
    // first use.
    void PrepareBattleDraws();
    // The city scene, the tactical scene (EndScene), the system scene and both mists go;
    // location, system, conduit and city are cleared.
    void DeleteScenes();

    // The camera of the system scene is flying (orbit, target or roll moves running); the
    // planet flight also waits for the orbits to settle and the camera to refocus.
    bool SystemCameraFlying() const;
    bool SystemPlanetFlying() const;

    // ---- the saved game (GVSpaceSave.cpp) ----
    // The VARTREE sections of the running battle's variable sets (none outside a battle):
    // the ships' pools, the race AIs' event and tactic pools. True.
    bool SaveVarTrees(DStream* stream);
    // Saving is possible on the galaxy map, in a system view and in a running battle.
    bool CanSave() const override;
    // The binary tail of the saved game: the view's state, its references, the system scene
    // and the tactical scene. False (nothing written) outside the states CanSave allows.
    bool SaveState(DStream* stream);
    // Reads the tail into a view cleared for the load; false on a short or damaged tail or a
    // scene that does not load (the scenes read so far are deleted again).
    bool LoadState(DStream* stream);

    // ---- what the screens read of the view (ScreenView) ----
    UEntity* Target() const override { return target; }
    void SetTarget(UEntity* entity) override { target = entity; }
    UEntity* CurrentSystem() const override { return system; }
    TScene* Tactical() const override { return tactical; }
    CCity* CityScene() const override { return cityScene; }
    SystemSceneView* SystemScene() const override;
    GalaxySceneView* GalaxyScene() const override;
    bool InLocation() const override { return state == StateLocation; }
    bool AtStartScreen() const override { return state == StateStartScreen; }
    bool UniversePlayed() const override { return universePlayed; }
    bool ShowsFilm() const override;
    // A click over the film: the film started from the start screen gives way to its menu, one
    // started from a game goes back to that game. False (nothing done) when no film plays or
    // a menu lies over it.
    bool SkipFilm();
    void FastForward() override { fastForward = 1; }
    void EquipOnEntry() override { equipOnEntry = true; }

    bool ready = false;
    UEntity* target = nullptr;
    // The place of the battle the turn asked for last, until the view opens it.
    UEntity* requestedScene = nullptr;
    // The place of a mission chosen to begin (from the menu) that the view flies to, until the
    // mission has begun there: it begins without the player's ships.
    UEntity* chosenMissionPlace = nullptr;
    UEntity* location = nullptr;
    UEntity* system = nullptr;
    UEntity* conduit = nullptr;
    UEntity* city = nullptr;
    AGalaxy* galaxy = nullptr;
    AMist* outerMist = nullptr;
    AMist* innerMist = nullptr;
    ASystem* systemScene = nullptr;
    AWormhole* wormhole = nullptr;
    TScene* tactical = nullptr;
    CCity* cityScene = nullptr;
    MovieSequence* movie = nullptr;
    int32_t fastForward = 0;
    float highlightColour[4] = {};
    int32_t state = 0;
    bool inSceneInit = false;
    // Set while DeleteScenes runs: the battle that ends then does not lead back to the system
    // view, so its kinds of draw are not made ahead.
    bool deletingScenes = false;
    bool equipOnEntry = false;
    DFader* fader = nullptr;
    int32_t movieReturnState = 0;
    int32_t pendingState = 0;
    int32_t movieReturnMode = 0;
    char moviePath[260] = {};
    char movieEvent[260] = {};
    DShapes* zoomFrame = nullptr;
    float zoomFrameProgress = 0.0f;
    // Set by a handler that changed the target without changing the state, so that the
    // update runs the handler once more.
    bool targetChanged = false;
    // The place was opened straight from the start screen or the command line (movie mode, a
    // place named on the command line): there is no game to go back to, so leaving it ends
    // with the closing pictures. A place reached from the system view goes back there.
    bool leaveToStartScreen = false;
    // The film chosen from the menu over a running game: the game is left where the player
    // was, and the film's end leads back there: to the star system the player saw (from its
    // view, a place in it or its city), or to the galaxy map (null; also from a conduit).
    bool filmReturnPending = false;
    UEntity* filmReturn = nullptr;
    // The jump under way (state 30): where the gate leads, the gate there (a record of a
    // conduit, or none) and the arrival point and direction.
    UEntity* jumpDestination = nullptr;
    ConduitGate* jumpRecord = nullptr;
    float jumpArrival[3] = {};
    float jumpDirection[3] = {0.0f, 0.0f, 1.0f};
    // Seconds of battle time between the fall of the player's last ship and the end of the
    // battle.
    static constexpr float kDefeatSeconds = 6.0f;
    // The universe is no longer as the database made it: a mission was started in it, or a
    // saved game was read into it. A new game from the menu then reads it anew.
    bool universePlayed = false;
    // While set, the GUI gives key-downs to no window.
    bool blockKeys = false;
    GVInterfaceFlags interfaceFlags;

private:
    // The handler of the current state: true when it moved to another state (the update
    // then runs the next handler at once), false when it waits.
    bool RunState(float dt);
    bool SystemState(float dt);
    bool FlyInState(float dt);
    bool LocationState(float dt);
    // The jump through a gate (state 30): the camera flies into the gate; then the view
    // enters the gate's destination, the ships and the camera arrive through the gate there
    // and the wormhole travel plays.
    bool JumpState(float dt);
    // The camera flies into the scene's pending jump gate: what the jump needs of the gate
    // is taken now (the gate may close and go before the flight ends).
    void BeginJump();
    bool LeavingState(float dt);
    bool MovieState(float dt);
    // The sound manager's updates go on (a cut scene held them).
    void ResumeSounds();
    // The cut scene ends (played to its end, or left for the start screen or a loaded
    // game): its sequence goes, the sounds come back.
    void EndCutScene();
    // A scene that cannot be made ends the program after this frame.
    void QuitProgram();

    // The tactical scene's share of the states.
    bool InitTactical();
    void MarkTacticalMission();
    void UpdateTactical(float dt);
    void RenderTactical();
    bool TacticalIntroRunning() const;
    bool TacticalCameraFlying() const;

    // ---- what the script and the universe ask (GVSpaceRequests.cpp) ----
    ScriptBattle* RunningBattle() override;
    void ForgetTarget() override;
    UBattleRequests* TacticalScene() override;
    GVInterfaceFlags& InterfaceFlags() override;
    void AddMail(UHistoryEvent* event) override;
    void ForgetMail(UHistoryEvent* event) override;
    void ExpireMails() override;
    void RemoveMails(bool all) override;
    void ShowMail() override;
    bool HasEvaluation() override;
    void AddConsequence(const char* key) override;
    void AddConclusion(const char* key) override;
    void ClearEvaluation() override;
};

extern GVSpace* g_mainView;
