#pragma once
// The lasting sound of an effect: a looping engine hum or a burning wreck that follows its
// effect instance. The instance owns the emitter and writes its position and level every
// frame (the fields of DEffectSound); the sound manager lists it and asks for its sound at every update, so that the sound
// keeps its voice while it is loud and near enough. Released emitters wait in the manager's
// pool for reuse.
//
// Saved inside the effect instance's record as 56 bytes: the record image (pointers stored as
// 0), then the sound's number (0 none).

#include "engine/DEffectSound.h"
#include "platform/PMath.h"

#include <cstdint>

class CSoundManager;
class DStream;
struct CSoundSlot;

struct CSoundEmitter : DEffectSound {
    static constexpr uint32_t RecordBytes = 52;

    CSoundManager* manager = nullptr;
    CSoundEmitter* previous = nullptr; // links in the manager's list
    CSoundEmitter* next = nullptr;     // also links the pool
    // active, position, level and frequencyFactor: DEffectSound's, written by the owner
    CSoundSlot* sound = nullptr;       // chosen at creation; null after loading "none"
    PVector3 lastRelative = {};        // position minus listener at the previous update

    // Takes sound first, or one of first..last at random when last > first; appends itself to
    // the manager's list. False (nothing changed) unless first is 1..199 and last below 200.
    bool Init(CSoundManager* manager, int first, int last);
    // While active: asks the manager for the sound at the emitter's place and level (scaled
    // by distance for a "C" sound) and hands the voice its frequency factor and Doppler
    // velocity.
    void Update(float dt);
    // Stops its sound and clears every field.
    void Clear();
    bool Save(DStream* stream) const override;
    // Release(this).
    void ReleaseSound() override;
    // Reads the image into an emitter of the manager's pool; null (the record back in the
    // pool) on a short read or a sound number other than 0..199.
    static CSoundEmitter* Load(DStream* stream, CSoundManager* manager);
    // Unlinks, clears and pools the emitter.
    static void Release(CSoundEmitter* emitter);

private:
    bool ReadRecord(DStream* stream);
};

// The manager's live emitters, in creation order.
struct CSoundEmitterList {
    CSoundEmitter* first = nullptr;
    CSoundEmitter* last = nullptr;
    int32_t count = 0;

    void Append(CSoundEmitter* e);
    void Unlink(CSoundEmitter* e);
};

// Released emitters, linked through next.
struct CSoundEmitterPool {
    CSoundEmitter* first = nullptr;
    int32_t count = 0;

    void Push(CSoundEmitter* e);
    // The first pooled emitter, or null.
    CSoundEmitter* Pop();
};
