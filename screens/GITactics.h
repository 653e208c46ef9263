#pragma once
// The combat HUD of a tactical battle: the screen "Tactics" (gui\Tactics.gui) that the main
// view shows in its tactical mode. It owns every tactical panel, creates and places them,
// slides them in and out in their groups, builds each frame the two ship lists the panels
// show (targets down the right edge, own ships down the left), and turns keyboard and mouse
// input over the 3D view into camera moves, selection, rubber-band selection, group moves,
// targeting and key events for the mission script.

#include "gui/GIInterface.h"

#include <cstdint>
#include <memory>

class DAnimValue;
class DShapes;
class DGuiComponent;
class GIInfoPanel;
class GITacticsEnvPanel;
class GITacticsPanel;
class GITacticsShipPanel;
class GITacticsStatusPanel;
class GITacticsTargetInfoPanel;
class GITacticsTargetPanel;
class GITacticsTargStatPanel;
class PanelGroupSlide;
class SceneGate;
class TDevice;
class TScene;
class TShip;

class GITactics : public GIInterface {
public:
    static constexpr int kListSize = 30;
    static constexpr int kShipPanels = 10;
    static constexpr int kTargetPanels = 14;
    static constexpr float kBottomShown = 615.0f;

    GITactics();
    ~GITactics() override;

    const char* GetName() override { return "Tactics"; }
    void RenderOverlay() override;
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnShow() override;
    void OnHide() override;
    void Tick(float dt) override;

    // Loads the window, makes the groups, their slides and every panel; false when the
    // window or a panel fails.
    bool Init();

    // The update pass: both lists rebuilt, every panel updated in list order.
    void RefreshLists(float dt);
    void BuildTargetList();
    void BuildOwnList();
    // A click on a ship: a foreign one becomes the target, an own one the selection.
    void ClickShip(TShip* ship);
    // The camera's focus moves to the ship (none: the focus is dropped).
    void FocusShip(TShip* ship);
    // The battle is gone (its scene deleted): the screen and every panel let go of the
    // scene, its ships and their devices.
    void ForgetBattle();
    // A ship is leaving the battle: the lists, the pass cursors and every panel let go of it
    // and its devices.
    void ForgetShip(TShip* gone);
    void ToggleGate(SceneGate* gate);
    void HideHud();
    void ShowHud();
    // Shortcut keys and panel hotkeys; false when nothing takes the key.
    bool HandleShortcut(uint32_t key);

    // The panel list (creation order; panels append themselves in their Init).
    void AddPanel(GITacticsPanel* panel);
    void RemovePanel(GITacticsPanel* panel);
    // A control of the screen's window, or null.
    DGuiComponent* Control(const char* name);
    // The position of a control of the window (0 without it).
    float ControlX(const char* name);
    float ControlY(const char* name);

    TScene* scene = nullptr;
    GITacticsPanel* firstPanel = nullptr;
    GITacticsPanel* lastPanel = nullptr;
    int32_t panelCount = 0;

    // Pass cursors, cleared before every update pass.
    TDevice* lastDevice = nullptr;       // left weapon panels
    TDevice* lastWeapon = nullptr;       // both weapon columns
    TDevice* lastShield = nullptr;
    TDevice* lastEngine = nullptr;
    TDevice* lastSupport = nullptr;
    TDevice* lastTargetDevice = nullptr;
    TDevice* lastRepair = nullptr;
    int32_t targetDeviceRows = 0;
    int32_t repairColumns = 0;

    TShip* targetList[kListSize] = {};
    TShip* ownList[kListSize] = {};
    int32_t targetCount = 0;
    int32_t ownCount = 0;
    int32_t targetScroll = 0;
    int32_t targetCursor = 0;
    int32_t ownCursor = 0;
    bool bottomLive = false;
    bool topLive = false;
    GITacticsTargStatPanel* targetStatusPanel = nullptr;
    GITacticsStatusPanel* statusPanel = nullptr;
    GITacticsTargetInfoPanel* targetInfoPanel = nullptr;
    int32_t guiLevel = 0;
    bool hudHidden = false;
    int32_t bandStartX = 0, bandStartY = 0;
    GITacticsShipPanel* shipPanels[kShipPanels] = {};
    GITacticsTargetPanel* targetPanels[kTargetPanels] = {};
    std::unique_ptr<DAnimValue> shipSlides[kShipPanels];
    std::unique_ptr<DAnimValue> targetSlides[kTargetPanels];
    DGuiComponent* pauseText = nullptr;
    GIInfoPanel* bottomGroup = nullptr;
    GIInfoPanel* topGroups[2] = {};
    PanelGroupSlide* bottomSlide = nullptr;
    PanelGroupSlide* topSlides[2] = {};
    int32_t pickViewport = 0;
    // On one screen the three views the player asked for with the three-view key: they show
    // while this screen does, and end with the battle.
    bool thirdsAsked = false;
    struct {
        int32_t left = 10000, top = 0, right = 0, bottom = 0;
    } band;
    bool altHeld = false;
    float groupMoveDistance = 1000.0f;
    bool groupMoveCommit = false;
    bool bandActive = false;
    int32_t viewIndex = 0; // the view the markers are read for
    std::unique_ptr<DShapes> bandShape; // the rubber band's outline
    int32_t lastMouseX = 0, lastMouseY = 0; // where the last mouse move was seen

private:
    bool CreatePanels();
    void Cascade(std::unique_ptr<DAnimValue>* slides, int count, bool minFirst, float dt);
    void KeyDown(uint32_t key);
    void MouseMove();
    void LeftPress();
    void GroupMovePoint();
    bool SendKeyEvent(uint32_t key);
};

// The main view's tactical screen, or null.
GITactics* TacticsScreen();
