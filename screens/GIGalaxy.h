#pragma once
// The star map ("Starmap"): the interface of the galaxy view. A clickable icon sits over
// every star system that has a mark in the galaxy scene, a selection marker over the chosen
// one, and the selected system's links to its neighbours are drawn. A click selects a
// system, a double click flies into it. Dragging with the right button turns the galaxy
// camera, with both buttons (or the wheel) it zooms. A side panel lists a system's
// celestials and carries the order that sends the player's fleet there.

#include "gui/GIInterface.h"
#include "screens/GIInfoPanel.h"

#include <string>
#include <vector>

class GalaxySceneView;
class DGuiBounder;
class DGuiButton;
class DGuiComponent;
class DGuiEditBox;
class DGuiListBox;
class UFleet;
class USystem;

class GIGalaxyFleetPanel : public GIInfoPanel {
public:
    explicit GIGalaxyFleetPanel(GIInterface* screen);
    // Shows the system's celestials; hidden without a system.
    virtual void Fill();
    virtual void SetSystem(USystem* s);

    DGuiComponent* frame = nullptr;
    DGuiListBox* list = nullptr;
    DGuiButton* fleetButt = nullptr;
    USystem* system = nullptr;
};

class GIGalaxy : public GIInterface {
public:
    struct Icon {
        USystem* system = nullptr;
        DGuiComponent* icon = nullptr; // a copy of the "systemicon" prototype in the window
        DGuiComponent* label = nullptr; // a copy of "systemname" below it, null without one
        DGuiEditBox* labelText = nullptr; // its "name", the system's name
    };

    ~GIGalaxy() override;
    const char* GetName() override { return "Starmap"; }
    void Refresh() override;
    void RenderOverlay() override;
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnShow() override;
    void Tick(float dt) override;
    // After a saved game is loaded: the icons are bound to the loaded universe's systems.
    void Reset() override;

    // "selectIcon", the fleet panel and one icon per star system of the universe; false
    // without "selectIcon", the "systemicon" prototype or the fleet button's label.
    bool Init();
    // Binds icon n to the universe's n-th star system, making the icons that are missing;
    // icons past the last system are left without one (and stay hidden). False without the
    // "systemicon" prototype.
    bool BindIcons();

    // The system of icon n (past the end: the last), or null without icons.
    USystem* SystemOfIcon(int n) const;

    // Where the fleet stands ("Fleet at Kiln", with the system when asked: "Fleet at Kiln,
    // Cinderfall") or, once an order sends it, where it is bound ("Fleet bound for Halvan").
    static std::string FleetPlace(UFleet* fleet, bool withSystem);

    GalaxySceneView* scene = nullptr;
    DGuiComponent* selectIcon = nullptr;
    GIGalaxyFleetPanel* fleetPanel = nullptr;
    std::vector<Icon> icons;
    bool dragging = false; // a right-button drag switched the window's hover tracking off

    // The player's fleet on the map (each optional): the box "galaxy_fleetframe" with its
    // list "galaxy_fleetinfo", the mark "fleetIcon" beside the fleet's system and the ring
    // "fleetGoalIcon" round the system an order sends it to. A single click on the fleet
    // order (which takes a double click) puts a hint in the box for a few seconds.
    DGuiComponent* fleetFrame = nullptr;
    DGuiListBox* fleetInfo = nullptr;
    DGuiComponent* fleetIcon = nullptr;
    DGuiComponent* goalIcon = nullptr;
    std::string fleetLines[2];
    float orderHint = 0.0f; // seconds the hint stays

private:
    void ShowFleet(float dt);
};
