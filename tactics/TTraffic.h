#pragma once
// Small-craft traffic around a location: one object of two parts, the script-object part and
// the node part that the scene's node list holds. Deleting the node part destroys the whole
// object.
//
// So far the traffic carries its scene-file record: the block (wanted count and launch
// countdown among it, kept as stored) and the links.

#include "engine/DNode.h"
#include "script/ScriptObject.h"

class TTraffic : public ScriptObject, public DKeptBlock<DNode, 299> {
public:
    TTraffic() = default;
};
