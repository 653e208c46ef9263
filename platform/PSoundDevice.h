#pragma once
// The sound device: the game's own software mixer behind the interface the sound code
// was written for (a primary format, secondary buffers with volume in hundredths of a
// decibel, frequency, play cursors and notification positions, 3D buffers and one
// listener). The mixed signal goes to an output (PAudioOut): SDL audio for the player,
// memory for tests.
//
// Thread safety: the main thread, streaming workers and the output's callback thread may
// all call in at once. One mutex per device guards every buffer and the listener; the
// memory a Lock hands out is the caller's own until Unlock copies it in.

#include "platform/PGuid.h"
#include "platform/PLimiter.h"
#include "platform/PMath.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class PAudioOut;
class PEvent;
class PSoundDevice;
class PSoundBuffer;
class PSound3DBuffer;
class PSound3DListener;

// Buffer creation flags.
constexpr uint32_t PSBCAPS_PRIMARYBUFFER = 0x00001;
constexpr uint32_t PSBCAPS_STATIC = 0x00002;
constexpr uint32_t PSBCAPS_LOCHARDWARE = 0x00004;
constexpr uint32_t PSBCAPS_LOCSOFTWARE = 0x00008;
constexpr uint32_t PSBCAPS_CTRL3D = 0x00010;
constexpr uint32_t PSBCAPS_CTRLFREQUENCY = 0x00020;
constexpr uint32_t PSBCAPS_CTRLPAN = 0x00040;
constexpr uint32_t PSBCAPS_CTRLVOLUME = 0x00080;
constexpr uint32_t PSBCAPS_CTRLPOSITIONNOTIFY = 0x00100;
constexpr uint32_t PSBCAPS_GLOBALFOCUS = 0x08000;
constexpr uint32_t PSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t PSBCAPS_LOCDEFER = 0x40000;

// Play flags, status bits, lock flags.
constexpr uint32_t PSBPLAY_LOOPING = 0x1;
constexpr uint32_t PSBPLAY_LOCHARDWARE = 0x2;
constexpr uint32_t PSBPLAY_LOCSOFTWARE = 0x4;
constexpr uint32_t PSBSTATUS_PLAYING = 0x1;
constexpr uint32_t PSBSTATUS_LOOPING = 0x4;
constexpr uint32_t PSBLOCK_FROMWRITECURSOR = 0x1;
constexpr uint32_t PSBLOCK_ENTIREBUFFER = 0x2;

// Value ranges.
constexpr int32_t PSBVOLUME_MIN = -10000; // hundredths of a decibel; silence
constexpr int32_t PSBVOLUME_MAX = 0;
constexpr int32_t PSBPAN_LEFT = -10000;
constexpr int32_t PSBPAN_CENTER = 0;
constexpr int32_t PSBPAN_RIGHT = 10000;
constexpr uint32_t PSBFREQUENCY_ORIGINAL = 0;
constexpr uint32_t PSBFREQUENCY_MIN = 100;
constexpr uint32_t PSBFREQUENCY_MAX = 100000;
constexpr uint32_t PSBSIZE_MIN = 4;
constexpr uint32_t PSBSIZE_MAX = 0x0FFFFFFF;
constexpr uint32_t PSBPN_OFFSETSTOP = 0xFFFFFFFF; // a notification when the buffer stops

constexpr uint32_t PSSCL_NORMAL = 1;
constexpr uint32_t PSSCL_PRIORITY = 2;
constexpr uint32_t PSSCL_EXCLUSIVE = 3;

// 3D: apply modes, processing modes, defaults.
constexpr uint32_t PS3D_IMMEDIATE = 0;
constexpr uint32_t PS3D_DEFERRED = 1;
constexpr uint32_t PS3DMODE_NORMAL = 0;
constexpr uint32_t PS3DMODE_HEADRELATIVE = 1;
constexpr uint32_t PS3DMODE_DISABLE = 2;
constexpr float PS3D_DEFAULTMINDISTANCE = 1.0f;
constexpr float PS3D_DEFAULTMAXDISTANCE = 1000000000.0f;
constexpr uint32_t PS3D_DEFAULTCONEANGLE = 360;
constexpr float PS3D_SPEEDOFSOUND = 343.3f; // metres per second

constexpr uint16_t PWAVE_FORMAT_PCM = 1;

// The wave format record of the wave files and buffers (WAVEFORMATEX's fields).
struct PWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t cbSize;
};

// What the mixer can play: 8- or 16-bit PCM, mono or stereo, 100..100000 Hz, and a block
// alignment and byte rate that agree with those.
bool PIsPlayableFormat(const PWaveFormat& f);

// The amplitude factor of a volume in hundredths of a decibel: 10^(v/2000), 0 at PSBVOLUME_MIN.
float PVolumeToGain(int32_t volume);

// A distance or factor the 3D settings accept: above zero and finite.
inline bool PIsPositive(float v) { return v > 0.0f && std::isfinite(v); }

struct PSoundCaps {
    uint32_t flags;
    uint32_t minSecondarySampleRate;
    uint32_t maxSecondarySampleRate;
    uint32_t maxHwMixingAllBuffers;
    uint32_t maxHw3DAllBuffers; // the software mixer has no hardware voices: 0
    uint32_t freeHw3DAllBuffers;
};

struct PSoundBufferDesc {
    uint32_t flags;
    uint32_t bytes;             // 0 for the primary buffer
    const PWaveFormat* format;  // null for the primary buffer
};

// Driver ids that select an output other than the default SDL device.
extern const PGuid P_SOUND_DRIVER_MEMORY; // mixed on demand by PMemoryAudioOut::Advance
extern const PGuid P_SOUND_DRIVER_NULL;   // mixed on demand by PNullAudioOut::Advance, discarded

// 3D settings as they are in effect and as the next commit will make them. A change made
// at once (PS3D_IMMEDIATE) goes to both; a deferred one (PS3D_DEFERRED) waits in pending.
template <class Params> struct PDeferredSettings {
    Params active;
    Params pending;

    template <class F> bool Change(std::mutex& mutex, uint32_t apply, F set)
    {
        if (apply != PS3D_IMMEDIATE && apply != PS3D_DEFERRED)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        set(pending);
        if (apply == PS3D_IMMEDIATE)
            set(active);
        return true;
    }
};

// The listener: where the player's ears are. Settings given with PS3D_DEFERRED wait for
// CommitDeferredSettings, which applies every deferred listener and 3D-buffer change at once.
class PSound3DListener {
public:
    bool SetPosition(float x, float y, float z, uint32_t apply);
    bool SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply);
    bool SetVelocity(float x, float y, float z, uint32_t apply);
    bool SetDistanceFactor(float metresPerUnit, uint32_t apply);
    bool SetRolloffFactor(float rolloff, uint32_t apply);
    bool SetDopplerFactor(float doppler, uint32_t apply);
    bool CommitDeferredSettings();

    struct Params {
        PVector3 position{0, 0, 0};
        PVector3 front{0, 0, 1};
        PVector3 top{0, 1, 0};
        PVector3 velocity{0, 0, 0};
        float distanceFactor = 1.0f;
        float rolloffFactor = 1.0f;
        float dopplerFactor = 1.0f;
    };
    // The settings in effect, and the ones a commit would bring into effect.
    Params GetParams() const;
    Params GetPendingParams() const;

private:
    friend class PSoundDevice;
    explicit PSound3DListener(PSoundDevice* device) : m_device(device) {}
    template <class F> bool Change(uint32_t apply, F set);

    PSoundDevice* m_device;
    PDeferredSettings<Params> m_settings;
};

class PSoundDevice {
public:
    // Opens the device that the driver id names (null: the default SDL output). Null when
    // no output can be opened: the game then runs without sound.
    static PSoundDevice* Create(const PGuid* driver);
    // A device on the given output (tests and benchmarks).
    static PSoundDevice* Create(std::unique_ptr<PAudioOut> output);
    // Stops the output and frees the device with every buffer still alive.
    void Release();

    bool SetCooperativeLevel(void* window, uint32_t level);
    bool GetCaps(PSoundCaps* caps) const;
    // The primary buffer (PSBCAPS_PRIMARYBUFFER, optionally with PSBCAPS_CTRL3D for the
    // listener) or a secondary buffer. Null for a description the mixer cannot honour.
    PSoundBuffer* CreateBuffer(const PSoundBufferDesc& desc);
    // A second buffer sharing the source's samples, with its own cursor and settings.
    PSoundBuffer* DuplicateBuffer(PSoundBuffer* source);

    PAudioOut* Output() const { return m_output.get(); }
    const PWaveFormat& PrimaryFormat() const { return m_primaryFormat; }

    // The mixer, called by the output: mixes `frames` stereo frames at MixRate into out
    // (interleaved signed 16-bit), advances every playing buffer and signals the
    // notifications its play cursor crossed.
    static constexpr uint32_t MixRate = 44100;
    void Mix(int16_t* out, uint32_t frames);

private:
    friend class PSoundBuffer;
    friend class PSound3DBuffer;
    friend class PSound3DListener;

    explicit PSoundDevice(std::unique_ptr<PAudioOut> output);
    ~PSoundDevice();
    PSoundDevice(const PSoundDevice&) = delete;
    PSoundDevice& operator=(const PSoundDevice&) = delete;

    void Unlink(PSoundBuffer* buffer); // caller holds m_mutex

    mutable std::mutex m_mutex;
    std::unique_ptr<PAudioOut> m_output;
    std::vector<PSoundBuffer*> m_buffers; // secondary buffers, in creation order
    PSoundBuffer* m_primary = nullptr;
    PSound3DListener m_listener{this};
    PWaveFormat m_primaryFormat{PWAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    uint32_t m_cooperativeLevel = 0;
    std::vector<float> m_mixScratch; // the accumulator of one Mix call
    PLimiter m_limiter{32000.0f, 0.02f, 0.25f, MixRate}; // keeps the sum inside the sample range
};
