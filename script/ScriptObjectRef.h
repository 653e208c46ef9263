#pragma once
// A reference from a stored object (a scene node, a save's binary record) to a script object:
// the object's script id, 0 for none.

class DStream;
class ScriptObject;

// Null for 0 and for an id under which no object is registered; ok, when given, is cleared on
// a short read and on such an id (a save only holds ids of objects that were there).
ScriptObject* ReadObjectRef(DStream* stream, bool* ok = nullptr);
void WriteObjectRef(DStream* stream, ScriptObject* object);
