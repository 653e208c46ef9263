/*
 * Gives a lasting effect sound its voice by asking the manager for it again at each update. An
 * emitter is either in the manager's live list or in its pool, and both use the next link, so it
 * must leave one before it enters the other. Release does this in the order unlink, clear, push. A
 * null manager marks an emitter as cleared.
 */
#include "effects/CSoundEmitter.h"

#include "effects/CSoundManager.h"
#include "engine/DBlock.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"

void CSoundEmitterList::Append(CSoundEmitter* e)
{
    e->previous = last;
    e->next = nullptr;
    (last ? last->next : first) = e;
    last = e;
    ++count;
}

void CSoundEmitterList::Unlink(CSoundEmitter* e)
{
    // A listed emitter without a predecessor must be the first one. The test lets Release handle
    // an emitter that was never appended, as after a short read in Load.
    if (!e->previous && first != e)
        return; // not in the list
    (e->previous ? e->previous->next : first) = e->next;
    (e->next ? e->next->previous : last) = e->previous;
    e->previous = e->next = nullptr;
    --count;
}

void CSoundEmitterPool::Push(CSoundEmitter* e)
{
    e->next = first;
    first = e;
    ++count;
}

CSoundEmitter* CSoundEmitterPool::Pop()
{
    CSoundEmitter* e = first;
    if (e) {
        first = e->next;
        e->next = nullptr;
        --count;
    }
    return e;
}

bool CSoundEmitter::Init(CSoundManager* m, int first, int last)
{
    if (!m || first < 1 || first >= CSoundManager::SoundCount || last >= CSoundManager::SoundCount)
        return false;
    manager = m;
    m->emitters.Append(this);
    // For 10 to 13 and a random value of 20000, 20000 * 4 / 32768 is 2, which picks sound 12. The
    // 64-bit product cannot overflow.
    int id = last > first ? first + int(int64_t(PSoundRand()) * (last - first + 1) / 32768) : first;
    sound = &m->sounds[id];
    active = true;
    level = 1.0f;
    frequencyFactor = 1.0f;
    return true;
}

void CSoundEmitter::Update(float dt)
{
    // An emitter its effect has not switched on (its sound's delay still runs) or has
    // switched off asks for nothing.
    if (!manager || !sound || !active)
        return;
    // At distance 1000 the square is 1000000, so level 1 asks for 0.5. StartVoice divides by the
    // squared distance once more for the priority.
    float asked = sound->distanceLevel ? level * 500000.0f / manager->ListenerDistance2(position) : level;
    // The 0 for last makes ChooseSound take exactly this sound and lets the emitter keep the voice
    // it already has.
    CSoundVoice* voice = manager->StartVoice(position, sound->id, 0, asked);
    if (voice)
        voice->frequencyFactor = frequencyFactor;
    if (sound->nonPositional)
        return;
    const PVector3& l = manager->listenerPosition;
    PVector3 rel = {position.x - l.x, position.y - l.y, position.z - l.z};
    if (voice && dt > 0.0f)
        voice->velocity = {(rel.x - lastRelative.x) / dt, (rel.y - lastRelative.y) / dt, (rel.z - lastRelative.z) / dt};
    // Stored even when no voice was granted, so that a voice won later gets the movement of one
    // update only.
    lastRelative = rel;
}

void CSoundEmitter::Clear()
{
    // Only a request: the buffer stops in the manager's next running Update. The reset below also
    // wipes the list links, so a listed emitter must be unlinked first.
    if (sound)
        sound->request = CSoundSlot::Stop;
    *this = CSoundEmitter();
}

bool CSoundEmitter::Save(DStream* stream) const
{
    DBlock b(SavedBytes); // the pointer words stay 0
    b.PutFlag(12, active);
    b.PutVec3(16, position);
    b.PutF32(28, level);
    b.PutF32(32, frequencyFactor);
    b.PutVec3(40, lastRelative);
    b.PutI32(52, sound && manager ? int32_t(sound - manager->sounds) : 0);
    b.Write(stream);
    return true;
}

bool CSoundEmitter::ReadRecord(DStream* stream)
{
    DBlock b(RecordBytes);
    if (!b.Read(stream))
        return false;
    active = b.Flag(12);
    position = b.Vec3(16);
    level = b.F32(28);
    frequencyFactor = b.F32(32);
    lastRelative = b.Vec3(40);
    // Appended before the sound number is checked; when that fails, Load's Release takes the
    // emitter out of the list again.
    manager->emitters.Append(this);
    int32_t index = 0;
    if (!ReadI32(stream, &index) || index < 0 || index >= CSoundManager::SoundCount)
        return false;
    sound = index ? &manager->sounds[index] : nullptr;
    return true;
}

CSoundEmitter* CSoundEmitter::Load(DStream* stream, CSoundManager* m)
{
    if (!m || !stream)
        return nullptr;
    CSoundEmitter* e = m->AllocEmitter();
    if (!e)
        return nullptr;
    // Set before reading, because ReadRecord appends through it and Release ignores an emitter
    // without a manager.
    e->manager = m;
    if (!e->ReadRecord(stream)) {
        Release(e);
        return nullptr;
    }
    return e;
}

void CSoundEmitter::ReleaseSound() { Release(this); }

void CSoundEmitter::Release(CSoundEmitter* e)
{
    if (!e)
        return;
    // Kept in a local because Clear sets the field to null before the push.
    CSoundManager* m = e->manager;
    if (!m)
        return; // cleared already: it lies in a pool
    m->emitters.Unlink(e);
    e->Clear();
    m->emitterPool.Push(e);
}
