#include "script/ScriptObjectRef.h"

#include "engine/DBlock.h"
#include "script/ScriptObject.h"

ScriptObject* ReadObjectRef(DStream* stream, bool* ok)
{
    uint32_t id = 0;
    if (!ReadU32(stream, &id)) {
        if (ok)
            *ok = false;
        return nullptr;
    }
    if (!id)
        return nullptr;
    ScriptObject* object = ScriptObject::FindById(id);
    // Every id a save holds named an object when it was written: one that names none now
    // is damage.
    if (!object && ok)
        *ok = false;
    return object;
}

void WriteObjectRef(DStream* stream, ScriptObject* object) { WriteU32(stream, object ? object->GetId() : 0u); }
