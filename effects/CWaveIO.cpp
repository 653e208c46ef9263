/*
 * Opens the sound device, keeps the list of attached sound buffers and applies volume and pan to
 * whole groups of them. Init builds the device, the primary buffer and, when asked, the 3D
 * listener in that order, and Done takes them down in reverse after deleting the buffers still in
 * the list. A group change is stored as an offset and then pushed out by making each member buffer
 * send its own value again. Listener calls do nothing without a listener, and with one they wait
 * for CommitListener.
 */
#include "effects/CWaveIO.h"

#include "engine/Log.h"
#include "effects/CSoundBuffer.h"
#include "platform/PSoundBuffer.h"

#include <new>

// For stereo, 44100 and 16 bits the block align is 2 x 16 / 8 = 4 and the bytes per second 4 x
// 44100 = 176400.
void MakePcmFormat(PWaveFormat* out, int channels, int samplesPerSec, int bitsPerSample)
{
    out->formatTag = PWAVE_FORMAT_PCM;
    out->channels = uint16_t(channels);
    out->samplesPerSec = uint32_t(samplesPerSec);
    out->blockAlign = uint16_t(channels * bitsPerSample / 8);
    out->avgBytesPerSec = uint32_t(out->blockAlign) * uint32_t(samplesPerSec);
    out->bitsPerSample = uint16_t(bitsPerSample);
    out->cbSize = 0;
}

// The link lives in the buffer itself, so a buffer can be in one list at a time and must not be
// appended twice.
void CSoundBufferList::Append(CSoundBuffer* buffer)
{
    buffer->m_next = nullptr;
    if (last)
        last->m_next = buffer;
    else
        first = buffer;
    last = buffer;
    ++count;
}

bool CSoundBufferList::Remove(CSoundBuffer* buffer)
{
    CSoundBuffer* prev = nullptr;
    // Walks from the head because the links run one way; prev stays null while the head is tested,
    // and that selects which pointer is rewired.
    for (CSoundBuffer* b = first; b; prev = b, b = b->m_next) {
        if (b != buffer)
            continue;
        (prev ? prev->m_next : first) = b->m_next;
        // Removing the tail moves last back to prev, which is null when the list becomes empty, so
        // that the next Append starts again at first.
        if (last == b)
            last = prev;
        b->m_next = nullptr;
        --count;
        return true;
    }
    return false;
}

bool CWaveIO::Init(void* window, const PGuid* driver, const PWaveFormat* primaryFormat, bool use3D)
{
    LogPrint("initializing CWaveIO");
    m_buffers = new (std::nothrow) CSoundBufferList;
    if (!m_buffers)
        return false;
    m_device = PSoundDevice::Create(driver);
    if (!m_device)
        return false;
    if (!m_device->SetCooperativeLevel(window, PSSCL_EXCLUSIVE))
        return false;
    PSoundCaps caps;
    if (!m_device->GetCaps(&caps))
        return false;
    if (caps.maxHw3DAllBuffers < 10)
        m_shortOfHardware3D = true;
    m_primary = m_device->CreateBuffer({use3D ? PSBCAPS_PRIMARYBUFFER | PSBCAPS_CTRL3D : PSBCAPS_PRIMARYBUFFER, 0, nullptr});
    if (!m_primary)
        return false;
    if (!m_primary->SetFormat(primaryFormat))
        return false;
    if (use3D) {
        m_listener = m_primary->GetListener();
        if (!m_listener)
            return false;
        m_applyMode = PS3D_DEFERRED;
    }
    return true;
}

void CWaveIO::Done()
{
    if (m_buffers) {
        while (m_buffers->count != 0) {
            CSoundBuffer* b = m_buffers->first;
            // Unlinking before the delete lowers count here, so the loop advances without relying
            // on the destructor, and the next pointer is read while the buffer still exists.
            m_buffers->Remove(b);
            delete b;
        }
        delete m_buffers;
        m_buffers = nullptr;
    }
    // The listener belongs to the primary buffer; the buffers to the device.
    m_listener = nullptr;
    if (m_primary) {
        m_primary->Release();
        m_primary = nullptr;
    }
    if (m_device) {
        m_device->Release();
        m_device = nullptr;
    }
}

void CWaveIO::SetGroupOffset(int32_t (&offsets)[GroupCount], int32_t value, int group,
                             void (CSoundBuffer::*resend)(int32_t), int32_t CSoundBuffer::*own)
{
    // An unchanged value returns early and spares the walk over the buffers.
    if (group < 0 || group >= GroupCount || offsets[group] == value)
        return;
    // Stored before the walk because the members' setters are to pick it up; without a buffer list
    // the offset is still kept.
    offsets[group] = value;
    if (!m_buffers)
        return;
    // Every member re-sends its own value, which now takes the new offset.
    for (CSoundBuffer* b = m_buffers->first; b; b = b->m_next)
        if (b->m_group == group)
            (b->*resend)(b->*own);
}

void CWaveIO::SetGroupVolume(int32_t volume, int group)
{
    SetGroupOffset(m_groupVolume, volume, group, &CSoundBuffer::SetVolume, &CSoundBuffer::m_volume);
}

int32_t CWaveIO::GetGroupVolume(int group) const
{
    return group < 0 || group >= GroupCount ? 0 : m_groupVolume[group];
}

void CWaveIO::SetGroupPan(int32_t pan, int group)
{
    SetGroupOffset(m_groupPan, pan, group, &CSoundBuffer::SetPan, &CSoundBuffer::m_pan);
}

int32_t CWaveIO::GetGroupPan(int group) const
{
    return group < 0 || group >= GroupCount ? 0 : m_groupPan[group];
}

void CWaveIO::SetListenerFactors(float distanceFactor, float rolloffFactor, float dopplerFactor)
{
    if (!m_listener)
        return;
    m_listener->SetDistanceFactor(distanceFactor, m_applyMode);
    m_listener->SetRolloffFactor(rolloffFactor, m_applyMode);
    m_listener->SetDopplerFactor(dopplerFactor, m_applyMode);
}

void CWaveIO::SetListener(const PVector3* position, const PVector3* front, const PVector3* top,
                          const PVector3* velocity)
{
    if (!m_listener)
        return;
    m_listener->SetPosition(position->x, position->y, position->z, m_applyMode);
    m_listener->SetOrientation(front->x, front->y, front->z, top->x, top->y, top->z, m_applyMode);
    m_listener->SetVelocity(velocity->x, velocity->y, velocity->z, m_applyMode);
}

void CWaveIO::CommitListener()
{
    if (m_listener)
        m_listener->CommitDeferredSettings();
}
