#pragma once
// The game's one sound device: the mixer device with its primary format, the 3D listener,
// the list of every sound buffer that exists and the ten volume groups through which whole
// classes of sounds (0 effects, 1 radio voices, 2 interface sounds, 3 music, 4..9 unused)
// are made louder or quieter. Null in the application when no sound device could be opened:
// every user tests for that.

#include "platform/PGuid.h"
#include "platform/PSoundDevice.h"

#include <cstdint>

class CSoundBuffer;

// Fills a PCM format record: tag 1, block align = channels x bits / 8, bytes per second =
// block align x rate, extra size 0.
void MakePcmFormat(PWaveFormat* out, int channels, int samplesPerSec, int bitsPerSample);

// The attached buffers, linked through their own next field in order of attachment.
struct CSoundBufferList {
    CSoundBuffer* first = nullptr;
    CSoundBuffer* last = nullptr;
    int32_t count = 0;

    void Append(CSoundBuffer* buffer);
    // False when the buffer is not in the list.
    bool Remove(CSoundBuffer* buffer);
};

class CWaveIO {
public:
    static constexpr int GroupCount = 10;

    // Opens the device named by `driver` (null: the default one) for the window, gives the
    // primary buffer `primaryFormat` and, with use3D, takes the listener. False on any
    // failure; what was made so far is left for Done.
    bool Init(void* window, const PGuid* driver, const PWaveFormat* primaryFormat, bool use3D);
    // Deletes every buffer still attached, then releases the listener, the primary buffer
    // and the device.
    void Done();

    void SetGroupVolume(int32_t volume, int group);
    int32_t GetGroupVolume(int group) const;
    void SetGroupPan(int32_t pan, int group);
    int32_t GetGroupPan(int group) const;

    void SetListenerFactors(float distanceFactor, float rolloffFactor, float dopplerFactor);
    void SetListener(const PVector3* position, const PVector3* front, const PVector3* top,
                     const PVector3* velocity);
    void CommitListener();

    // Prefix of every file name a static sound or a stream opens; "sound\" once the game
    // has started, emptied by the music player while it opens a track.
    char m_soundDirectory[260] = {};
    // Apply mode of every listener and 3D-buffer call: 0 immediate, 1 deferred (with 3D).
    uint32_t m_applyMode = PS3D_IMMEDIATE;
    // Fewer than 10 hardware 3D voices: buffers are placed in software.
    bool m_shortOfHardware3D = false;
    PSoundDevice* m_device = nullptr;
    PSoundBuffer* m_primary = nullptr;
    PSound3DListener* m_listener = nullptr;
    CSoundBufferList* m_buffers = nullptr;
    int32_t m_groupVolume[GroupCount] = {};
    int32_t m_groupPan[GroupCount] = {};

private:
    void SetGroupOffset(int32_t (&offsets)[GroupCount], int32_t value, int group,
                        void (CSoundBuffer::*resend)(int32_t), int32_t CSoundBuffer::*own);
};
