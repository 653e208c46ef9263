#pragma once
// The list panels of the system screen: the celestial bodies of the current system, the
// player's ships outside fleets, and the ships of the player's fleet. A row chosen in them
// selects the planet or ship in the star-system scene or the tactical scene, or starts the
// flight to it; rows are coloured by hostile presence and by the planet selected in the scene.
// Each row's cell is a container whose first two children are edit boxes.

#include "engine/DColor.h"
#include "screens/GIInfoPanel.h"

#include <cstdint>
#include <vector>

class DGuiListBox;
class GISystem;
class UCelestial;
class UEntity;

// Row colours.
extern const DColor kRowOrange;
extern const DColor kRowHalfOrange;
extern const DColor kRowWhite;

class GIPlanetListPanel : public GIInfoPanel {
public:
    explicit GIPlanetListPanel(GISystem* screen);
    void Hide() override;
    void SetSystem(UEntity* s);
    void SetCurrentSystem();
    virtual void Fill();
    // Rows coloured for a planet (null: none); the planet becomes the marked one.
    void Colour(UEntity* planet);
    // Selects the planet's row, or none when it is not listed.
    void Mark(UEntity* planet);
    // Unselects and clears the screen's planet selection.
    void Deselect();
    void OnRowSelected(int row);
    // The celestial of a row (past the end the last), null for an empty list.
    UEntity* PlanetAt(int row) const;

    GISystem* screen = nullptr;
    DGuiListBox* list = nullptr;
    UEntity* system = nullptr;
    std::vector<UEntity*> celestials;
    UEntity* marked = nullptr;
};

class GIShipListPanel : public GIInfoPanel {
public:
    explicit GIShipListPanel(GISystem* screen);
    void SetSystem(UEntity* s);
    void SetLocation(UEntity* celestial);
    void SetCurrentSystem();
    virtual void Fill();
    void Colour(UEntity* planet);
    void Deselect();
    void Mark(UEntity* entity);
    UEntity* EntityAt(int row) const;
    void OnRowSelected(int row);

    GISystem* screen = nullptr;
    DGuiListBox* list = nullptr;
    DGuiComponent* frame = nullptr;
    UEntity* system = nullptr;
    UEntity* location = nullptr;
    int32_t mode = 0; // 0 system, 1 location
    std::vector<UEntity*> ships;
};

class GIFleetListPanel : public GIInfoPanel {
public:
    explicit GIFleetListPanel(GISystem* screen);
    void SetPlanet(UEntity* celestial);
    void SetSystem(UEntity* s);
    virtual void Fill();
    void Colour(UEntity* planet);
    void Deselect();
    void Mark(UEntity* entity);
    UEntity* EntityAt(int row) const;
    void OnRowSelected(int row);

    GISystem* screen = nullptr;
    DGuiListBox* list = nullptr;
    DGuiComponent* frame = nullptr;
    UEntity* planet = nullptr;
    UEntity* system = nullptr;
    int32_t mode = 0; // 0 planet, 1 system
    std::vector<UEntity*> ships;
};
