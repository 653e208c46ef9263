/*
 * Turns entity pointers into script ids and back by looking the id up on reading, so an entity
 * must already exist when a reference to it is read.
 */
#include "strategy/UEntityRef.h"

#include "engine/DBlock.h"
#include "engine/Log.h"
#include "strategy/UEntity.h"

UEntity* ReadEntityRef(DStream* stream, bool* ok)
{
    uint32_t id = 0;
    if (!ReadU32(stream, &id)) {
        if (ok)
            *ok = false;
        return nullptr;
    }
    // Zero is a stored null, not a failure, so ok stays untouched.
    if (!id)
        return nullptr;
    ScriptObject* object = ScriptObject::FindById(id);
    UEntity* entity = object ? object->GetEntity() : nullptr;
    if (!entity) {
        DebugPrint("ERROR : No Entity for ID %u", id);
        if (ok)
            *ok = false; // a saved reference always named an entity
    }
    return entity;
}

void WriteEntityRef(DStream* stream, UEntity* entity) { WriteU32(stream, entity ? entity->GetId() : 0u); }
