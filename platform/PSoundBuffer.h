#pragma once
// Sound buffers of the software mixer: a ring of PCM bytes with a play cursor, volume,
// pan, frequency and notification positions; and the 3D part of a positional buffer.
// Every call is safe from any thread (see PSoundDevice.h).

#include "platform/PSoundDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

// The 3D settings of a buffer created with PSBCAPS_CTRL3D. Each setting is applied at
// once (PS3D_IMMEDIATE) or at the listener's next CommitDeferredSettings (PS3D_DEFERRED).
class PSound3DBuffer {
public:
    bool SetPosition(float x, float y, float z, uint32_t apply);
    bool SetVelocity(float x, float y, float z, uint32_t apply);
    bool SetMinDistance(float distance, uint32_t apply);
    bool SetMaxDistance(float distance, uint32_t apply);
    bool SetMode(uint32_t mode, uint32_t apply);
    bool SetConeAngles(uint32_t insideDegrees, uint32_t outsideDegrees, uint32_t apply);
    bool SetConeOrientation(float x, float y, float z, uint32_t apply);
    bool SetConeOutsideVolume(int32_t volume, uint32_t apply);
    // The last values set, whether applied yet or not.
    bool GetPosition(PVector3* out) const;

    struct Params {
        PVector3 position{0, 0, 0};
        PVector3 velocity{0, 0, 0};
        float minDistance = PS3D_DEFAULTMINDISTANCE;
        float maxDistance = PS3D_DEFAULTMAXDISTANCE;
        uint32_t mode = PS3DMODE_NORMAL;
        uint32_t coneInside = PS3D_DEFAULTCONEANGLE;
        uint32_t coneOutside = PS3D_DEFAULTCONEANGLE;
        PVector3 coneOrientation{0, 0, 1};
        int32_t coneOutsideVolume = 0;
    };
    Params GetParams() const;

private:
    friend class PSoundBuffer;
    friend class PSoundDevice;
    friend class PSound3DListener;
    explicit PSound3DBuffer(PSoundDevice* device) : m_device(device) {}
    template <class F> bool Change(uint32_t apply, F set);

    PSoundDevice* m_device;
    PDeferredSettings<Params> m_settings;
};

class PSoundBuffer {
public:
    // Hands out `bytes` bytes from `offset` (wrapping into a second region at the end of
    // the ring) for the caller to write; nothing reaches the mixer before Unlock. One lock
    // at a time per buffer.
    bool Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
              uint32_t flags);
    bool Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2);

    // Play continues from the current position; a playing buffer keeps playing (only the
    // looping flag is taken over). Stop keeps the position.
    bool Play(uint32_t flags);
    bool Stop();
    bool SetCurrentPosition(uint32_t bytes);
    bool GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) const;
    bool GetStatus(uint32_t* status) const;

    // Hundredths of a decibel, PSBVOLUME_MIN..0: gain 10^(v/2000), PSBVOLUME_MIN is silence.
    bool SetVolume(int32_t volume);
    bool GetVolume(int32_t* volume) const;
    // Needs PSBCAPS_CTRLPAN: attenuates the other side by |pan| hundredths of a decibel.
    bool SetPan(int32_t pan);
    bool GetPan(int32_t* pan) const;
    // Needs PSBCAPS_CTRLFREQUENCY: the playback rate, PSBFREQUENCY_MIN..MAX or
    // PSBFREQUENCY_ORIGINAL for the format's own.
    bool SetFrequency(uint32_t hz);
    bool GetFrequency(uint32_t* hz) const;

    // Needs PSBCAPS_CTRLPOSITIONNOTIFY and a stopped buffer: each event is signalled once
    // every time the play cursor reaches its offset (PSBPN_OFFSETSTOP: when the buffer stops).
    struct Notify {
        uint32_t offset;
        PEvent* event;
    };
    bool SetNotificationPositions(const Notify* positions, uint32_t count);

    // The primary buffer: its format (PCM only) and the listener (needs PSBCAPS_CTRL3D).
    bool SetFormat(const PWaveFormat* format);
    PSound3DListener* GetListener();

    // The 3D settings of a PSBCAPS_CTRL3D buffer, null otherwise. Owned by the buffer.
    PSound3DBuffer* Get3D() { return m_3d.get(); }

    uint32_t Bytes() const { return m_bytes; }
    uint32_t Flags() const { return m_flags; }
    // Frees the buffer; the pointer and its 3D part are invalid afterwards.
    void Release();

private:
    friend class PSoundDevice;
    friend class PSound3DListener;
    PSoundBuffer(PSoundDevice* device, uint32_t flags) : m_device(device), m_flags(flags) {}
    ~PSoundBuffer();
    PSoundBuffer(const PSoundBuffer&) = delete;
    PSoundBuffer& operator=(const PSoundBuffer&) = delete;

    struct MixContext {
        PSound3DListener::Params listener;
        float master;     // the primary buffer's volume as a gain
        uint32_t outRate; // output frames per second
    };
    // Adds this buffer's next `frames` output frames into acc (stereo floats) and moves
    // the cursor; the device holds its mutex.
    void MixInto(float* acc, uint32_t frames, const MixContext& ctx);
    void Advance(uint64_t fromPos, uint64_t bytesMoved);
    void SignalStop();
    void ComputeGains(const MixContext& ctx, float* left, float* right, double* rate) const;
    uint32_t PlayCursorLocked() const;
    uint32_t WriteCursorLocked() const;

    PSoundDevice* m_device;
    uint32_t m_flags;
    bool m_primary = false;
    PWaveFormat m_format{};
    uint32_t m_bytes = 0;
    uint32_t m_frames = 0; // whole frames in the ring
    std::shared_ptr<std::vector<uint8_t>> m_data;

    // Play state. The position is a frame index with a 32-bit fraction.
    uint64_t m_pos = 0;
    bool m_playing = false;
    bool m_looping = false;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    uint32_t m_frequency = 0; // the format's own when 0

    std::vector<Notify> m_notify; // sorted by offset

    bool m_locked = false;
    uint32_t m_lockOffset = 0;
    uint32_t m_lockN1 = 0;
    uint32_t m_lockN2 = 0;
    std::vector<uint8_t> m_scratch; // the memory a Lock hands out

    std::unique_ptr<PSound3DBuffer> m_3d;
};
