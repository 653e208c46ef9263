#pragma once
// The detail panels of the star-system screen: the system's resource table, the selected
// planet, the locations with hostile ships around a planet, the selected ship or colony, one
// character and one device type. Each gathers a handful of named controls of the screen's
// window and fills them from one universe entity; filling with no subject hides the panel.
// The fillers that write a ship, its devices and a character into a set of controls serve
// the equipment screen too.

#include "screens/GIInfoPanel.h"

#include <cstdint>
#include <vector>

class DGuiBounder;
class DGuiButton;
class DGuiComponent;
class DGuiContainer;
class DGuiListBox;
class DGuiMesh;
class DGuiStatus;
class UCelestial;
class UDevice;
class UDeviceType;
class UEntity;
class UNpc;
class UShip;

// (0, 0) "GS_inf_name", (1, 0) the ship's display name, (0, 1) "GS_inf_class", (1, 1) the
// class name when the ship has a class.
void FillShipInfo(DGuiListBox* list, UShip* ship);
// The ship's devices sorted by kind into rows 0..3 of their lists (weapons 1-4 and 5-8 over
// the two weapon lists); the devices shown go to the out-lists in row order (weapons2 row r
// is weapons entry r + 4). Rows left over show "GS_empty" and are disabled.
void FillDeviceLists(UShip* ship, DGuiListBox* weapons1, DGuiListBox* weapons2, DGuiListBox* shields,
                     DGuiListBox* gear, DGuiListBox* special, std::vector<UDevice*>* weapons,
                     std::vector<UDevice*>* shieldList, std::vector<UDevice*>* gearList,
                     std::vector<UDevice*>* specialList);
// The character's name, age and four skills into the children of its frame.
void FillNpcInfo(DGuiComponent* border, UNpc* npc);

// The resource pool of the current system: stored, balance and limit of stock and energy.
class GISysInfoPanel {
public:
    explicit GISysInfoPanel(GIInterface* screen);
    void Fill();

    DGuiComponent* frame = nullptr;
    DGuiListBox* list = nullptr;
};

// The selected celestial body: its name and values, the fleet button and the colony
// controls.
class GIPlanetPanel : public GIInfoPanel {
public:
    explicit GIPlanetPanel(GIInterface* screen);
    void Hide() override;
    virtual void Fill();
    void SetPlanet(UCelestial* celestial);
    void Clear();

    DGuiComponent* frame1 = nullptr;
    DGuiComponent* border1 = nullptr;
    DGuiListBox* list1 = nullptr;
    DGuiListBox* list2 = nullptr;
    DGuiButton* fleetButt = nullptr;
    DGuiComponent* line3 = nullptr;
    DGuiComponent* colFrame = nullptr;
    DGuiListBox* colSelect = nullptr;
    DGuiStatus* colProg = nullptr;
    UCelestial* planet = nullptr;
};

// The places with hostile ships at a celestial body (the body, its location markers and its
// conduit's story mission), one at a time, with accept, briefing and next-place buttons.
class GIMissionPanel : public GIInfoPanel {
public:
    struct Entry {
        int32_t race = -1; // -1: a story mission without a hostile race
        int32_t count = 0;
        UEntity* place = nullptr;
    };

    explicit GIMissionPanel(GIInterface* screen);
    virtual void Fill();
    void SetLocation(UCelestial* celestial);
    void Clear();
    // The player's fleet goes to the current place and the view flies in.
    void Accept();
    // The briefing of the current place.
    void Brief();
    // The next place, after the last the first.
    void NextLocation();

    DGuiListBox* text = nullptr;
    UCelestial* location = nullptr;
    int32_t current = 0;
    std::vector<Entry> entries;
};

// The selected ship or colony: name, class, hull, model, devices, characters and, for a
// colony, its morale, production and running project.
class GIShipPanel : public GIInfoPanel {
public:
    explicit GIShipPanel(GIInterface* screen);
    virtual void Fill();
    void SetEntity(UEntity* e);
    void Clear();
    void FillCrew();

    DGuiButton* eqButt = nullptr;
    DGuiComponent* frame = nullptr;
    DGuiListBox* nameList = nullptr;
    DGuiStatus* hp = nullptr;
    DGuiMesh* mesh = nullptr;
    DGuiListBox* weap1 = nullptr;
    DGuiListBox* weap2 = nullptr;
    DGuiListBox* shield = nullptr;
    DGuiListBox* gear = nullptr;
    DGuiListBox* spec = nullptr;
    // The crew: one button for each member aboard, named on it; the frame's title says when
    // nobody is.
    DGuiComponent* npcBorder = nullptr;
    DGuiComponent* npcButtons[3] = {};
    DGuiComponent* eqbLine = nullptr;
    DGuiComponent* colInfoLine = nullptr;
    DGuiComponent* colInfo = nullptr;
    DGuiListBox* colText = nullptr;
    DGuiStatus* colProgress = nullptr;
    DGuiComponent* fleetButt = nullptr; // "ship_fleet": in and out of the fleet
    DGuiComponent* projButt = nullptr;  // "ship_projbutt": the colony's project page
    UEntity* entity = nullptr;
    std::vector<UDevice*> weapons, shields, gearList, special;
};

// One character: name, age and skill bars.
class GINpcPanel : public GIInfoPanel {
public:
    explicit GINpcPanel(GIInterface* screen);
    virtual void SetNpc(UNpc* n);

    DGuiComponent* border = nullptr;
    UNpc* npc = nullptr;
};

// The system screen's character panel: it stands at (365, 500) whenever it shows one.
class GISystemNpcPanel : public GINpcPanel {
public:
    using GINpcPanel::GINpcPanel;
    void SetNpc(UNpc* n) override;
};

// A device type: its description and its model.
class GIEquipInfoPanel : public GIInfoPanel {
public:
    explicit GIEquipInfoPanel(GIInterface* screen);
    void SetDevice(UDeviceType* type);

    DGuiListBox* info = nullptr;
    DGuiMesh* picture = nullptr;
};
