/*
 * Wraps one buffer of the sound device and keeps the caller's own volume, pan and group beside it.
 * Attach links the object to its device and calls Create, which can run again later to replace the
 * device buffer. The setters remember the own values and send the device the sum of own value and
 * group offset, so a group change can be worked out afresh. The device is reached through a plain
 * pointer, also from the destructor, and so must outlive the buffer.
 */
#include "effects/CSoundBuffer.h"

#include "effects/CWaveIO.h"
#include "platform/PSoundBuffer.h"
#include "platform/PThread.h"

#include <algorithm>
#include <new>

CSoundBuffer::~CSoundBuffer()
{
    ReleaseBuffer();
    if (m_device && m_device->m_buffers)
        m_device->m_buffers->Remove(this);
}

void CSoundBuffer::ReleaseBuffer()
{
    // The 3D interface came from m_buffer and is only forgotten here; it must not be used once the
    // buffer is released.
    m_3d = nullptr;
    if (m_buffer) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    delete m_event;
    m_event = nullptr;
}

bool CSoundBuffer::Attach(CWaveIO* device, const PWaveFormat* format, uint32_t bytes, uint32_t flags)
{
    if (!device || !device->m_buffers)
        return false;
    m_device = device;
    // Linked before creation, so the destructor's Remove matches this Append even when Create
    // fails. A second Attach would append the same object again.
    device->m_buffers->Append(this);
    if (!Create(format, bytes, flags))
        return false;
    SetVolume(0);
    SetPan(0);
    return true;
}

bool CSoundBuffer::Create(const PWaveFormat* format, uint32_t bytes, uint32_t flags)
{
    // Drops the old buffer, 3D interface and event first, so a failed re-creation does not leave
    // the previous sound behind.
    ReleaseBuffer();
    if (!m_device || !m_device->m_device || !format)
        return false;
    m_bufferBytes = bytes;
    flags |= PSBCAPS_CTRLVOLUME | PSBCAPS_GLOBALFOCUS;
    // When the device is short of hardware 3D buffers, both other location flags are taken out
    // before the software one goes in, so that only one location is asked for.
    if (m_device->m_shortOfHardware3D)
        flags = (flags & ~(PSBCAPS_LOCHARDWARE | PSBCAPS_LOCDEFER)) | PSBCAPS_LOCSOFTWARE;
    if (flags & PSBCAPS_CTRLPOSITIONNOTIFY)
        flags |= PSBCAPS_GETCURRENTPOSITION2;
    // Stored after the additions because SetPan tests this field, not the caller's flags.
    m_flags = flags;
    m_samplesPerSec = format->samplesPerSec;
    m_bytesPerSec = format->avgBytesPerSec;

    m_buffer = m_device->m_device->CreateBuffer({flags, bytes, format});
    if (!m_buffer)
        return false;
    if (flags & PSBCAPS_CTRL3D) {
        m_3d = m_buffer->Get3D();
        if (!m_3d)
            return false;
    }
    if (flags & PSBCAPS_CTRLPOSITIONNOTIFY) {
        m_event = new (std::nothrow) PEvent(false, false);
        if (!m_event)
            return false;
    }
    return true;
}

void CSoundBuffer::SetVolume(int32_t volume)
{
    // The own volume is kept unclamped and even without a buffer; only the sum is clamped. Own
    // -2000 in a group at -9000 plays at -10000, and returns to -2000 when the group goes back to
    // 0.
    m_volume = volume;
    if (!m_buffer || !m_device)
        return;
    int32_t v = std::clamp(volume + m_device->GetGroupVolume(m_group), PSBVOLUME_MIN, PSBVOLUME_MAX);
    m_buffer->SetVolume(v);
}

void CSoundBuffer::SetPan(int32_t pan)
{
    if (!(m_flags & PSBCAPS_CTRLPAN))
        return;
    m_pan = pan;
    if (!m_buffer || !m_device)
        return;
    m_buffer->SetPan(std::clamp(pan + m_device->GetGroupPan(m_group), PSBPAN_LEFT, PSBPAN_RIGHT));
}

void CSoundBuffer::SetGroup(int group)
{
    if (group < 0 || group >= CWaveIO::GroupCount)
        return;
    // Both values are sent again because the new group's offsets differ from the old one's.
    m_group = group;
    SetVolume(m_volume);
    SetPan(m_pan);
}

void CSoundBuffer::SetFrequency(uint32_t hz)
{
    if (m_buffer)
        m_buffer->SetFrequency(std::clamp(hz, PSBFREQUENCY_MIN, PSBFREQUENCY_MAX));
}

uint32_t CSoundBuffer::GetFrequency()
{
    uint32_t hz = 0;
    // 0 stands for no buffer or a failed query.
    if (!m_buffer || !m_buffer->GetFrequency(&hz))
        return 0;
    return hz;
}

void CSoundBuffer::ResetPosition()
{
    if (m_buffer)
        m_buffer->SetCurrentPosition(0);
}

void CSoundBuffer::SetPlayTime(float seconds)
{
    // At 176400 bytes per second, 1.5 s becomes byte 264600. Seconds must not be negative, since
    // the product is cast to an unsigned offset.
    if (m_buffer)
        m_buffer->SetCurrentPosition(uint32_t(double(m_bytesPerSec) * seconds));
}

float CSoundBuffer::GetPlayTime()
{
    uint32_t play = 0;
    // The position is the place inside the buffer, so for a looping sound it starts over with each
    // round. The rate is tested because it is the divisor.
    if (!m_buffer || !m_bytesPerSec || !m_buffer->GetCurrentPosition(&play, nullptr))
        return 0.0f;
    return float(play) / float(m_bytesPerSec);
}

bool CSoundBuffer::IsPlaying()
{
    uint32_t status = 0;
    if (!m_buffer || !m_buffer->GetStatus(&status))
        return false;
    return (status & PSBSTATUS_PLAYING) != 0;
}

bool CSoundBuffer::Stop()
{
    return m_buffer && m_buffer->Stop();
}

void CSoundBuffer::Set3DMode(uint32_t mode)
{
    // m_3d is set only by Create, which requires m_device, so the 3D setters use the device
    // without testing it.
    if (m_3d)
        m_3d->SetMode(mode, m_device->m_applyMode);
}

void CSoundBuffer::SetDistances(float minDistance, float maxDistance)
{
    if (!m_3d)
        return;
    m_3d->SetMinDistance(minDistance, m_device->m_applyMode);
    m_3d->SetMaxDistance(maxDistance, m_device->m_applyMode);
}

void CSoundBuffer::SetPosition(const PVector3* position)
{
    if (m_3d)
        m_3d->SetPosition(position->x, position->y, position->z, m_device->m_applyMode);
}

PVector3 CSoundBuffer::GetPosition()
{
    PVector3 p{0, 0, 0};
    if (m_3d)
        m_3d->GetPosition(&p);
    return p;
}

void CSoundBuffer::SetVelocity(const PVector3* velocity)
{
    if (m_3d)
        m_3d->SetVelocity(velocity->x, velocity->y, velocity->z, m_device->m_applyMode);
}

void CSoundBuffer::SetCone(uint32_t insideAngle, uint32_t outsideAngle, int32_t outsideVolume)
{
    if (!m_3d)
        return;
    m_3d->SetConeAngles(insideAngle, outsideAngle, m_device->m_applyMode);
    m_3d->SetConeOutsideVolume(outsideVolume, m_device->m_applyMode);
}

void CSoundBuffer::SetConeOrientation(const PVector3* orientation)
{
    if (m_3d)
        m_3d->SetConeOrientation(orientation->x, orientation->y, orientation->z, m_device->m_applyMode);
}
