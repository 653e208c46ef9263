#pragma once
// A formation of ships flying together under a leader: one object of two parts, the
// script-object part and the node part that the scene's node list holds. Deleting the node
// part destroys the whole formation.
//
// So far the formation carries its scene-file record: the block (kept as stored) and the
// links.

#include "engine/DNode.h"
#include "script/ScriptObject.h"

class TFormation : public ScriptObject, public DKeptBlock<DNode, 379> {
public:
    TFormation() = default;
};
