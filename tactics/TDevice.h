#pragma once
// A ship device: one object of two parts, the script-object part (scripts address devices by
// id) and the node part that the scene's node list holds. Deleting the node part destroys the
// whole device. Weapons, shields and engines derive from it.
//
// So far the device carries its scene-file record: the block (the device's member data, kept
// as stored) and the links.

#include "engine/DNode.h"
#include "script/ScriptObject.h"

class TDevice : public ScriptObject, public DKeptBlock<DNode, 355> {
public:
    TDevice() = default;
};
