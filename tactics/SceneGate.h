#pragma once
// A jump gate of a tactical scene: one object of two parts, the script-object part and its
// node part, a corona node (the gate's vortex glow) that the scene's node list holds.
// Deleting the node part destroys the whole gate.
//
// So far the gate carries its scene-file record: the block (kept as stored) and the links.

#include "engine/DCoronaNode.h"
#include "script/ScriptObject.h"

class SceneGate : public ScriptObject, public DKeptBlock<DCoronaNode, 4247> {
public:
    SceneGate() = default;
};
