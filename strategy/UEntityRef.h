#pragma once
// A reference from a stored object (a scene node, a save's binary record) to a universe
// entity: the entity's script id, 0 for none.

class DStream;
class UEntity;

// A non-zero id whose object is gone or has no entity reads as null with the debug message
// "ERROR : No Entity for ID %u", and clears ok when given.
UEntity* ReadEntityRef(DStream* stream, bool* ok = nullptr);
void WriteEntityRef(DStream* stream, UEntity* entity);
