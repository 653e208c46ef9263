#pragma once
// The system screen ("system"): the interface of the star-system view and of a location
// (a planet or conduit with its tactical scene). Page 1 sits over the star-system scene with
// a clickable icon over every planet; page 2 over the location's tactical scene. The player
// selects planets and ships here, moves ships between the fleet, planets and colonies, gives
// characters to ships, founds colonies, chooses the colonies' projects and enters
// locations. The screen holds the icons, the selection, the mouse and keys of both scenes and
// the command dispatch; its side panels fill themselves from the entities it hands them.

#include "gui/GIInterface.h"

#include <cstdint>
#include <string>
#include <vector>

class SystemSceneView;
class DGuiButton;
class DGuiComponent;
class DGuiContainer;
class GIEquipInfoPanel;
class GIFleetListPanel;
class GIMissionPanel;
class GIPlanetListPanel;
class GIPlanetPanel;
class GIProjectPanel;
class GIShipListPanel;
class GIShipPanel;
class GISysInfoPanel;
class GISystemNpcPanel;
class TScene;
class UCelestial;
class UEntity;
class UNpc;

class GISystem : public GIInterface {
public:
    // An icon over a planet of the star-system scene: a copy of the "planeticon" prototype
    // whose button is named "celbutt" and the icon's number.
    struct PlanetIcon {
        UEntity* planet = nullptr;
        DGuiContainer* container = nullptr; // owned while in the window
        DGuiComponent* fleetBox = nullptr;
        DGuiComponent* enemyBox = nullptr;
        DGuiComponent* colonyBox = nullptr;
        DGuiButton* butt = nullptr;
    };

    ~GISystem() override;
    const char* GetName() override { return "system"; }
    void Refresh() override;
    void RenderOverlay() override;
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void Hook6() override;
    void Reset() override;
    void OnShow() override;
    void OnHide() override;
    void Tick(float dt) override;

    // The window, the panels, "planet_shape" and "grid"; false without the window or "grid".
    bool Init();

    void SetPage(int newPage);
    // An entity is being deleted: the ship panel lets go of it.
    void ForgetObject(UEntity* entity);
    // Selects a planet (null: none) in the scene, flies the camera there and fills the
    // planet and mission panels.
    void SelectPlanet(UEntity* celestial);
    // Shows a ship or colony in the ship panel and selects its planet.
    void ShowEntity(UEntity* ship);
    // The mission panel tells of the body selected in the scene, also when the view selected
    // it on its own way into a place (a mail's View, the flight down and back): refilled for
    // it when it told of another body (or, with refill, in any case).
    void FollowSelectedBody(bool refill);
    void OpenProjectPage();
    void CloseProjectPage();
    // Shows a ship or colony of the player's where it is: the view goes to its system (from
    // the galaxy map, another system or a location), and once it stands in the system view
    // the entity is shown in the ship panel; for a colony with projects the project page
    // opens on it, with the project given described.
    void Present(UEntity* entity, bool projects, class UInventable* project = nullptr);
    // Whether a presentation waits for the view to arrive.
    bool Presenting() const { return presentId != 0; }
    // Flies into the selected planet when the player's fleet is there or no hostile is.
    void EnterSelectedPlanet();

    void StartNpcDrag(UEntity* npc, DGuiComponent* button);
    void EndNpcDrag();
    void StartShipDrag(UEntity* ship, DGuiComponent* cell);
    void EndShipDrag();
    // An NPC dropped on a ship: refused when the ship has three already.
    bool DropNpcOnShip(UEntity* ship);

    // Writes the star-system scene as a mission scene block to
    // "universe\missions\__<missionId>.txt"; false when the file cannot be written.
    bool DumpScene(uint32_t missionId);
    // The text DumpScene writes; empty without a star-system scene.
    std::string SceneText() const;

    // The planet of icon n (past the end the last), null without icons.
    UEntity* PlanetOfIcon(int n) const;
    // The scene the screen sits over (the main view's), null when there is none.
    static SystemSceneView* Scene();
    static TScene* Tactical();

    GIMissionPanel* missionPanel = nullptr;
    GIPlanetPanel* planetPanel = nullptr;
    GIPlanetListPanel* planetList = nullptr;
    GIShipListPanel* shipList = nullptr;
    GIFleetListPanel* fleetList = nullptr;
    GIShipPanel* shipPanel = nullptr;
    GISystemNpcPanel* npcPanel = nullptr;
    GIProjectPanel* projectPanel = nullptr;
    GIEquipInfoPanel* deviceInfo = nullptr;
    GISysInfoPanel* sysInfo = nullptr;
    DGuiComponent* planetShape = nullptr;
    UEntity* draggedNpc = nullptr;
    UEntity* draggedShip = nullptr;
    bool starmapEnabled = true;
    bool starmapDisabled = false;
    int32_t page = 1;
    DGuiComponent* grid = nullptr;
    bool projectPageOpen = false;
    std::vector<PlanetIcon> icons;

private:
    void DeleteIcons();
    // The panels, the lists and the drags let go of every entity they hold (the panels hide).
    void ForgetEntities();
    // The ship panel and the planet panel share their place. After they were filled anew, of
    // the two standing together the one that was not showing before goes away again.
    void KeepOneDetailPanel(bool shipWasShown, bool planetWasShown);
    // Whether the mouse is over one of the window's shown controls other than the grid. The
    // GUI lets a press on a container (the icons, the colony choice, the crew box) through
    // to the screen; such a press belongs to the control and must not clear the selection.
    bool MouseOverControls() const;
    // The mouse state of the last move handled (position, previous position, buttons).
    int32_t lastMove[5] = {-1, -1, -1, -1, -1};
    bool OnButton(const char* name, uint32_t what, int n);
    void ToggleFleet();
    void ColourLists(UEntity* planet);
    // The presentation asked for (by the entity's script id: a load may take the entity
    // away meanwhile), carried out once the view shows the entity's system standing still.
    bool PresentNow();
    uint32_t presentId = 0;
    bool presentProjects = false;
    class UInventable* presentProject = nullptr;
};

// The system screen of the main view, null when there is none.
GISystem* SystemScreen();
