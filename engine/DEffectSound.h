#pragma once
// The lasting sound of an effect instance as the instance drives it: a looping engine hum or a
// burning wreck that the instance switches on and off and whose place, level and pitch it
// writes every frame. The sound system's emitter (CSoundEmitter) derives from it and plays it;
// the instance owns it, saves it inside its own record, and gives it back through ReleaseSound.

#include "platform/PMath.h"

#include <cstdint>

class DStream;

struct DEffectSound {
    // Its size inside the effect instance's scene-file record.
    static constexpr uint32_t SavedBytes = 56;

    virtual ~DEffectSound() = default;

    // Stops the sound and gives it back to the sound system; the owner forgets it.
    virtual void ReleaseSound() = 0;
    // Writes its SavedBytes bytes.
    virtual bool Save(DStream* stream) const = 0;

    bool active = false;          // set by the owner while its sound may play
    PVector3 position = {};       // written by the owner every frame
    float level = 0.0f;
    float frequencyFactor = 0.0f;
};
