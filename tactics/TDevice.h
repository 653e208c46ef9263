#pragma once
// A ship device: one object of two parts, the script-object part (scripts address devices by
// id) and the node part that the scene's node list holds, hung under its ship's node.
// Deleting the node part destroys the whole device. Weapons, shields and engines derive
// from it; the device category of its type chooses the class (1 weapon, 2 shield, 3 engine,
// any other a plain device).
//
// The ship keeps its devices in a list through the devices' own links. So far a device
// knows its ship, its device entity and type, its damage state and whether it is switched
// on; its scene-file block is kept as stored.

#include "engine/DNode.h"
#include "script/ScriptObject.h"

#include <cstdint>

class TShip;
class UDevice;
class UDeviceType;

class TDevice : public ScriptObject, public DKeptBlock<DNode, 355> {
public:
    static constexpr int32_t kTypeCode = 101;

    TDevice() = default;
    // Leaves its ship's device list.
    ~TDevice() override;

    // Joins the ship: a node under the ship's node, linked at the tail of the ship's device
    // list, with the entity's device type. False without a ship, an entity or a defined type.
    virtual bool Init(TShip* ship, UDevice* deviceEntity);
    // Switches the device on or off; the device entity's "Active" flag follows.
    virtual void SetActive(bool on);

    // The device type's category (0 without a type).
    int Category() const;

    TShip* ship = nullptr;
    UDevice* entity = nullptr;
    UDeviceType* type = nullptr;
    TDevice* prevDevice = nullptr;
    TDevice* nextDevice = nullptr;
    // 0 working; above 0 damaged (the damage code decides the stages).
    int32_t damageState = 0;
    uint8_t on = 0;
};
