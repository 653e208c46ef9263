#pragma once
// A sound buffer of the sound device: the base of the static sounds (CSoundStatic) and the
// music stream (CSoundStream). Every buffer is attached to the device (CWaveIO), which lists
// it and adds its volume group's offsets to the buffer's own volume and pan.

#include "platform/PSoundDevice.h"

#include <cstdint>

class CWaveIO;
class PEvent;
class PSoundBuffer;
class PSound3DBuffer;

class CSoundBuffer {
public:
    CSoundBuffer() = default;
    // Releases the buffer and its event, and unlinks it from its device's list.
    virtual ~CSoundBuffer();
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    // Attaches to the device (appended to its list) and creates the buffer; volume and pan
    // are 0 afterwards. A buffer whose creation failed stays in the list until destroyed.
    bool Attach(CWaveIO* device, const PWaveFormat* format, uint32_t bytes, uint32_t flags);
    // (Re)creates the device buffer; volume control and global focus are always added.
    bool Create(const PWaveFormat* format, uint32_t bytes, uint32_t flags);

    // Own volume in hundredths of a decibel; the buffer plays at own + group volume,
    // clamped to -10000..0.
    void SetVolume(int32_t volume);
    // Only for buffers created with pan control.
    void SetPan(int32_t pan);
    // Volume group 0..9; others are ignored.
    void SetGroup(int group);
    // Clamped to 100..100000 Hz; needs frequency control.
    void SetFrequency(uint32_t hz);
    uint32_t GetFrequency();
    void ResetPosition();
    void SetPlayTime(float seconds);
    float GetPlayTime();
    bool IsPlaying();
    bool Stop();

    // 3D settings, each a no-op without a 3D buffer, each with the device's apply mode.
    void Set3DMode(uint32_t mode);
    void SetDistances(float minDistance, float maxDistance);
    void SetPosition(const PVector3* position);
    PVector3 GetPosition();
    void SetVelocity(const PVector3* velocity);
    void SetCone(uint32_t insideAngle, uint32_t outsideAngle, int32_t outsideVolume);
    void SetConeOrientation(const PVector3* orientation);

    CSoundBuffer* m_next = nullptr; // link in the device's list
    int32_t m_group = 0;
    uint32_t m_bufferBytes = 0;
    uint32_t m_flags = 0;           // as created, after Create's additions
    uint32_t m_samplesPerSec = 0;
    uint32_t m_bytesPerSec = 0;
    PEvent* m_event = nullptr;      // notification event, auto-reset
    CWaveIO* m_device = nullptr;
    PSoundBuffer* m_buffer = nullptr;
    PSound3DBuffer* m_3d = nullptr;
    int32_t m_volume = 0;
    int32_t m_pan = 0;

protected:
    void ReleaseBuffer();
};
