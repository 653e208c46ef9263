#pragma once
// The main view as the screens see it. The main view makes the game's screens, shows those of
// its mode and moves the game between the galaxy map, the star systems, their locations and
// the start screen; the screens read which screens there are and the mode, ask where the view
// stands and what it shows, and send it on (a target, a zoom in or out, a mode, the start
// screen, a mission). The view holds the record of its screens below and answers the
// requests; it is registered from its making until it goes, and registers again when it
// becomes the main view. Without a registered view the screens act as with no main view:
// they read nothing of it and their requests go nowhere.

#include <cstdint>

class CCity;
class GalaxySceneView;
class GIBriefing;
class GIDate;
class GIDragDrop;
class GIEvaluation;
class GIGalaxy;
class GIInterface;
class GIMail;
class GIMovie;
class GINpcDialog;
class GIPause;
class GIStartScrn;
class GITitle;
class GITutorial;
class GIZoom;
class SystemSceneView;
class TScene;
class UEntity;

class ScreenView {
public:
    // Screen modes (SetMode).
    enum Mode : int32_t {
        ModeNone = 0,
        ModeGalaxy = 1,
        ModeSystem = 2,
        ModeTactics = 4,
        ModeNpcOnly = 5,
        ModeCity = 6,
        ModeZoom = 10,
        ModeSystemScreen = 11,
        ModeStartScreen = 12,
        ModeEquip = 13,
        ModeMovie = 20,
    };

    ScreenView() = default;
    virtual ~ScreenView();
    ScreenView(const ScreenView&) = delete;
    ScreenView& operator=(const ScreenView&) = delete;

    // ---- the view's screens (it makes and deletes them) and its mode ----
    GIZoom* zoomScreen = nullptr;
    GIDate* date = nullptr;
    GIGalaxy* galaxyScreen = nullptr;
    GIInterface* npcOnlyScreen = nullptr; // the main screen of mode 5; never set
    GIInterface* equipScreen = nullptr;
    GIInterface* spareScreen = nullptr; // never set
    GIInterface* cityScreen = nullptr;
    GIInterface* systemScreen = nullptr;
    GIInterface* tacticsScreen = nullptr;
    GIStartScrn* startScreen = nullptr;
    GITutorial* tutorialScreen = nullptr;
    GITitle* titleScreen = nullptr;
    GIEvaluation* evaluation = nullptr;
    GIMovie* movieScreen = nullptr;
    GIInterface* optionScreen = nullptr;
    GIMail* mail = nullptr;
    GIBriefing* briefingScreen = nullptr;
    GIPause* pauseScreen = nullptr;
    GINpcDialog* dialogScreen = nullptr;
    GIDragDrop* dragScreen = nullptr;
    int32_t mode = 0;
    int32_t returnMode = 0;
    GIInterface* mainScreen = nullptr;
    // Set while a loaded game's screens come up: a screen shown then stands as it was saved,
    // and does nothing of what it does when the player comes into its place (no flight, no
    // new target).
    bool restoringScreens = false;

    // ---- where the view stands and what it shows ----
    // The entity the view is on its way to (null when it stands still); setting one sends it.
    virtual UEntity* Target() const = 0;
    virtual void SetTarget(UEntity* entity) = 0;
    // The star system the view is in (null on the galaxy map).
    virtual UEntity* CurrentSystem() const = 0;
    // The scenes: the battle or the city of the location, the star system's scene and the
    // galaxy's (each null while there is none).
    virtual TScene* Tactical() const = 0;
    virtual CCity* CityScene() const = 0;
    virtual SystemSceneView* SystemScene() const = 0;
    virtual GalaxySceneView* GalaxyScene() const = 0;
    // The view stands in a location, or at the start screen with no game behind it.
    virtual bool InLocation() const = 0;
    virtual bool AtStartScreen() const = 0;
    // The universe is no longer as the database made it (a mission started, a game loaded).
    virtual bool UniversePlayed() const = 0;
    // The battle on screen is the demo's film (the start screen's movie mode), no game to play.
    virtual bool ShowsFilm() const = 0;
    // The mission of the demo's film.
    static constexpr int kFilmMission = 50;
    // The zoom running now plays to its end at once.
    virtual void FastForward() = 0;
    // The equipment screen opens when the view arrives in the location it is going to.
    virtual void EquipOnEntry() = 0;

    // ---- what the screens ask the view to do ----
    virtual void SetMode(int mode) = 0;
    virtual void SetReturnMode() = 0;
    virtual bool ZoomIn() = 0;
    virtual void ZoomOut() = 0;
    // False while flying into or out of a location.
    virtual bool IsNotInTransition() const = 0;
    virtual void FreezeTactical(bool freeze) = 0;
    virtual bool GoToStartScreen(int menuKind) = 0;
    virtual bool StartMission(int mission, UEntity* location, bool enterNow) = 0;
    virtual void LeaveCity() = 0;
    // Sends the view down to a place the player's fleet was just sent to (a mission accepted):
    // from the system view it flies down; standing at a place it only looked at (the fleet was
    // elsewhere), it leaves and comes back down with the fleet, so the place's scene begins anew.
    void GoDownToFleet(UEntity* place);
    // Saving is possible on the galaxy map, in a system view and in a running battle.
    virtual bool CanSave() const = 0;

    // The registered view, or null.
    static ScreenView* Main() { return main; }
    static void Register(ScreenView* view) { main = view; }
    // Forgets view when it is the registered one.
    static void Unregister(ScreenView* view);

private:
    static ScreenView* main;
};
