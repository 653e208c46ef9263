/*
 * Owns the sound buffers, the listener and the output, and mixes the playing buffers into 16-bit
 * stereo. Create picks an output and starts it with the device; Mix then sums the playing buffers,
 * limits the sum and converts it. One mutex guards the buffer list, the play state and the 3D
 * settings, so Mix sees no half-made change. Deferred 3D settings wait in a pending copy until
 * CommitDeferredSettings makes them active together.
 */
#include "platform/PSoundDevice.h"

#include "platform/PAudioOut.h"
#include "platform/PSoundBuffer.h"

#include <algorithm>
#include <cmath>

// Driver ids of the outputs that are not a sound card. Their first bytes spell what they are.
const PGuid P_SOUND_DRIVER_MEMORY = {{'k', 's', 'm', 'e', 'm', 'o', 'r', 'y', 0, 0, 0, 0, 0, 0, 0, 1}};
const PGuid P_SOUND_DRIVER_NULL = {{'k', 's', 'n', 'u', 'l', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};

// Accepts only what the mixer can read: MixInto treats anything but 2 channels as mono and
// anything but 16 bits as 8.
bool PIsPlayableFormat(const PWaveFormat& f)
{
    if (f.formatTag != PWAVE_FORMAT_PCM)
        return false;
    if (f.channels != 1 && f.channels != 2)
        return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16)
        return false;
    if (f.samplesPerSec < PSBFREQUENCY_MIN || f.samplesPerSec > PSBFREQUENCY_MAX)
        return false;
    // The derived fields must agree with the others, as cursors and sizes are computed from
    // blockAlign. 16-bit stereo at 44100 Hz needs 4 and 176400.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8)
        return false;
    return f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

// ---------------------------------------------------------------------------------------
// Device

PSoundDevice::PSoundDevice(std::unique_ptr<PAudioOut> output) : m_output(std::move(output)) {}

PSoundDevice::~PSoundDevice()
{
    // No mixer call may run while the buffers go away.
    if (m_output)
        m_output->Stop();
    // Deleted directly rather than through Release, which would take buffers out of this list
    // while it is being walked. Buffer pointers still held by callers are invalid from here on.
    for (PSoundBuffer* b : m_buffers)
        delete b;
    m_buffers.clear();
    delete m_primary;
    m_primary = nullptr;
}

PSoundDevice* PSoundDevice::Create(const PGuid* driver)
{
    std::unique_ptr<PAudioOut> out;
    if (!driver || driver->IsZero())
        out = std::make_unique<PSdlAudioOut>();
    else if (*driver == P_SOUND_DRIVER_MEMORY)
        out = std::make_unique<PMemoryAudioOut>();
    else if (*driver == P_SOUND_DRIVER_NULL)
        out = std::make_unique<PNullAudioOut>();
    else
        return nullptr; // no such driver
    return Create(std::move(out));
}

PSoundDevice* PSoundDevice::Create(std::unique_ptr<PAudioOut> output)
{
    if (!output)
        return nullptr;
    auto* device = new PSoundDevice(std::move(output));
    // On failure the destructor still calls Stop, so an output must accept Stop after a Start that
    // did not succeed.
    if (!device->m_output->Start(device)) {
        delete device;
        return nullptr;
    }
    return device;
}

void PSoundDevice::Release()
{
    delete this;
}

// Only checks and stores the level; the first argument is ignored.
bool PSoundDevice::SetCooperativeLevel(void*, uint32_t level)
{
    if (level < PSSCL_NORMAL || level > PSSCL_EXCLUSIVE + 1)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cooperativeLevel = level;
    return true;
}

bool PSoundDevice::GetCaps(PSoundCaps* caps) const
{
    if (!caps)
        return false;
    *caps = {};
    caps->minSecondarySampleRate = PSBFREQUENCY_MIN;
    caps->maxSecondarySampleRate = PSBFREQUENCY_MAX;
    // Everything is mixed in software: no hardware voices of any kind.
    caps->maxHwMixingAllBuffers = 0;
    caps->maxHw3DAllBuffers = 0;
    caps->freeHw3DAllBuffers = 0;
    return true;
}

PSoundBuffer* PSoundDevice::CreateBuffer(const PSoundBufferDesc& desc)
{
    if (desc.flags & PSBCAPS_PRIMARYBUFFER) {
        // One primary buffer per device; it takes no size and no format.
        if (desc.bytes != 0 || desc.format)
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_primary)
            return nullptr;
        // The primary buffer gets no data and does not join m_buffers, so it is never mixed
        // itself; Mix reads only its volume.
        m_primary = new PSoundBuffer(this, desc.flags);
        m_primary->m_primary = true;
        m_primary->m_format = m_primaryFormat;
        return m_primary;
    }

    if (!desc.format || !PIsPlayableFormat(*desc.format))
        return nullptr;
    if (desc.bytes < PSBSIZE_MIN || desc.bytes > PSBSIZE_MAX || desc.bytes < desc.format->blockAlign)
        return nullptr;
    if ((desc.flags & PSBCAPS_LOCHARDWARE) && (desc.flags & PSBCAPS_LOCSOFTWARE))
        return nullptr;
    if (desc.flags & PSBCAPS_CTRL3D) {
        // A positional buffer is one point in space: mono only, and its pan comes from
        // its position, so it takes no pan control.
        if (desc.format->channels != 1 || (desc.flags & PSBCAPS_CTRLPAN))
            return nullptr;
    }

    // Filled in completely before it joins the list under the mutex, so the mixer cannot meet a
    // half-built buffer.
    auto* b = new PSoundBuffer(this, desc.flags);
    b->m_format = *desc.format;
    b->m_format.cbSize = 0;
    b->m_bytes = desc.bytes;
    // Rounds down: 10 bytes of 4-byte frames make 2 playable frames, while m_bytes stays 10.
    b->m_frames = desc.bytes / desc.format->blockAlign;
    // Starts as silence, which is 0x80 for unsigned 8-bit samples and 0 for 16-bit ones.
    b->m_data = std::make_shared<std::vector<uint8_t>>(desc.bytes, desc.format->bitsPerSample == 8 ? 0x80 : 0);
    if (desc.flags & PSBCAPS_CTRL3D)
        b->m_3d.reset(new PSound3DBuffer(this));

    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffers.push_back(b);
    return b;
}

// Makes a second voice over the same samples. Volume, pan, frequency and 3D settings are copied;
// the duplicate starts stopped at position 0, with no notifications and no lock.
PSoundBuffer* PSoundDevice::DuplicateBuffer(PSoundBuffer* source)
{
    if (!source || source->m_primary || source->m_device != this)
        return nullptr;
    auto* b = new PSoundBuffer(this, source->m_flags);
    std::lock_guard<std::mutex> lock(m_mutex);
    b->m_format = source->m_format;
    b->m_bytes = source->m_bytes;
    b->m_frames = source->m_frames;
    // Shared, not copied: an Unlock on either buffer changes what both play, and the samples live
    // until the last buffer using them is gone.
    b->m_data = source->m_data;
    b->m_volume = source->m_volume;
    b->m_pan = source->m_pan;
    b->m_frequency = source->m_frequency;
    if (source->m_3d) {
        b->m_3d.reset(new PSound3DBuffer(this));
        // Takes the pending settings along with the active ones, so a deferred change on the
        // source also reaches the duplicate at the next commit.
        b->m_3d->m_settings = source->m_3d->m_settings;
    }
    m_buffers.push_back(b);
    return b;
}

// Removes the buffer from the device without deleting it; the caller holds the mutex. Clearing
// m_primary allows a new primary buffer to be created.
void PSoundDevice::Unlink(PSoundBuffer* buffer)
{
    if (buffer == m_primary) {
        m_primary = nullptr;
        return;
    }
    auto it = std::find(m_buffers.begin(), m_buffers.end(), buffer);
    if (it != m_buffers.end())
        m_buffers.erase(it);
}

// ---------------------------------------------------------------------------------------
// Listener

template <class F> bool PSound3DListener::Change(uint32_t apply, F set)
{
    return m_settings.Change(m_device->m_mutex, apply, set);
}

bool PSound3DListener::SetPosition(float x, float y, float z, uint32_t apply)
{
    return Change(apply, [&](Params& p) { p.position = {x, y, z}; });
}

bool PSound3DListener::SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz,
                                      uint32_t apply)
{
    // Front and top go in as one change, so they stay a matching pair. They are stored as given;
    // ListenerFrame makes them unit length and square.
    return Change(apply, [&](Params& p) {
        p.front = {fx, fy, fz};
        p.top = {tx, ty, tz};
    });
}

bool PSound3DListener::SetVelocity(float x, float y, float z, uint32_t apply)
{
    return Change(apply, [&](Params& p) { p.velocity = {x, y, z}; });
}

bool PSound3DListener::SetDistanceFactor(float metresPerUnit, uint32_t apply)
{
    if (!PIsPositive(metresPerUnit))
        return false;
    // In the mixer this scales only the velocities of the Doppler shift; the distance fall works
    // in plain units.
    return Change(apply, [&](Params& p) { p.distanceFactor = metresPerUnit; });
}

bool PSound3DListener::SetRolloffFactor(float rolloff, uint32_t apply)
{
    // Written as a negated range so that NaN is refused too. A rolloff of 0 turns the fall with
    // distance off, just as a Doppler factor of 0 turns off the pitch shift.
    if (!(rolloff >= 0.0f && rolloff <= 10.0f))
        return false;
    return Change(apply, [&](Params& p) { p.rolloffFactor = rolloff; });
}

bool PSound3DListener::SetDopplerFactor(float doppler, uint32_t apply)
{
    if (!(doppler >= 0.0f && doppler <= 10.0f))
        return false;
    return Change(apply, [&](Params& p) { p.dopplerFactor = doppler; });
}

bool PSound3DListener::CommitDeferredSettings()
{
    // Listener and buffers change under one lock, so a Mix hears either the whole batch or none of
    // it.
    std::lock_guard<std::mutex> lock(m_device->m_mutex);
    m_settings.active = m_settings.pending;
    for (PSoundBuffer* b : m_device->m_buffers)
        if (b->m_3d)
            b->m_3d->m_settings.active = b->m_3d->m_settings.pending;
    return true;
}

PSound3DListener::Params PSound3DListener::GetParams() const
{
    std::lock_guard<std::mutex> lock(m_device->m_mutex);
    return m_settings.active;
}

PSound3DListener::Params PSound3DListener::GetPendingParams() const
{
    std::lock_guard<std::mutex> lock(m_device->m_mutex);
    return m_settings.pending;
}

// ---------------------------------------------------------------------------------------
// Mixer

float PVolumeToGain(int32_t volume)
{
    if (volume <= PSBVOLUME_MIN)
        return 0.0f;
    if (volume >= 0)
        return 1.0f;
    return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

// Writes frames * 2 interleaved samples. The mutex is held throughout, so control calls from other
// threads wait until the block is done.
void PSoundDevice::Mix(int16_t* out, uint32_t frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mixScratch.assign(size_t(frames) * 2, 0.0f);
    // Taken once per call, so all buffers share the same listener and master gain. Without a
    // primary buffer the master gain is 1.
    PSoundBuffer::MixContext ctx{m_listener.m_settings.active, m_primary ? PVolumeToGain(m_primary->m_volume) : 1.0f, MixRate};
    for (PSoundBuffer* b : m_buffers)
        if (b->m_playing)
            b->MixInto(m_mixScratch.data(), frames, ctx);
    // However many loud sounds meet, the sum stays inside the sample range: the limiter
    // turns it down smoothly rather than letting it clip.
    m_limiter.Process(m_mixScratch.data(), frames);
    const float* acc = m_mixScratch.data();
    for (size_t i = 0, n = size_t(frames) * 2; i < n; ++i) {
        // The samples are already in 16-bit units, so rounding is enough. The bounds are checked
        // before the cast because converting an out-of-range float to int16_t is undefined.
        float v = std::nearbyint(acc[i]);
        out[i] = v >= 32767.0f ? int16_t(32767) : v <= -32768.0f ? int16_t(-32768) : int16_t(v);
    }
}
