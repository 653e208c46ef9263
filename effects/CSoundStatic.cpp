/*
 * Fills one sound buffer with a complete sound, taken from a wave file, from PCM in memory or from
 * another sound's buffer. The file and memory paths first settle where the buffer lives, then
 * create it for the given format and size, and only then lock it and copy the samples in.
 * Placement also sets the play flags that Play later hands to the buffer, so loading comes before
 * playing. Each step reports failure by returning false.
 */
#include "effects/CSoundStatic.h"

#include "engine/Log.h"
#include "effects/CWaveFile.h"
#include "effects/CWaveIO.h"
#include "platform/PSoundBuffer.h"

#include <cstdio>
#include <cstring>

namespace {

// Where the buffer lives: a deferred buffer is placed in hardware when played, unless the
// device has too few hardware 3D voices; everything else is a static buffer in software.
uint32_t PlaceBuffer(const CWaveIO* device, uint32_t flags, uint32_t* playFlags, bool resetPlayFlags)
{
    // The play flags are overwritten here, not combined, so a looping flag set before loading is
    // lost and the owner has to set it afterwards.
    if (!device->m_shortOfHardware3D && (flags & PSBCAPS_LOCDEFER)) {
        *playFlags = PSBPLAY_LOCHARDWARE;
        return flags;
    }
    // Without a reset the software path keeps the flags already there, looping included; only
    // ReloadData asks for the reset.
    if (resetPlayFlags)
        *playFlags = 0;
    return flags | PSBCAPS_STATIC;
}

// Copies PCM into the whole of a freshly created buffer.
bool FillWhole(PSoundBuffer* buffer, uint32_t bytes, const void* data)
{
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (!buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0))
        return false;
    // A lock from offset 0 over the full length does not wrap, so the first region holds
    // everything and the second is ignored.
    std::memcpy(p1, data, n1);
    return buffer->Unlock(p1, n1, p2, 0);
}

} // namespace

bool CSoundStatic::Load(CWaveIO* device, const char* name, uint32_t flags)
{
    LogPrint("loading sound \"%s\"", name);
    if (!device || !name)
        return false;
    char path[260];
    // snprintf returns the length it needed: 259 characters still fit with the terminator, 260 or
    // more would be cut short and are refused.
    if (std::snprintf(path, sizeof path, "%s%s", device->m_soundDirectory, name) >= int(sizeof path))
        return false;

    CWaveFile file;
    bool ok = file.Open(path);
    if (ok) {
        flags = PlaceBuffer(device, flags, &m_playFlags, false);
        ok = Attach(device, &file.m_format, file.m_dataSize, flags);
    }
    if (ok) {
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ok = m_buffer->Lock(0, m_bufferBytes, &p1, &n1, &p2, &n2, 0);
        if (ok) {
            // A short read still unlocks the buffer before failing the load.
            bool complete = file.Read(p1, m_bufferBytes) == m_bufferBytes;
            ok = m_buffer->Unlock(p1, m_bufferBytes, nullptr, 0) && complete;
        }
    }
    file.Close();
    return ok;
}

bool CSoundStatic::Play()
{
    return m_buffer && m_buffer->Play(m_playFlags);
}

bool CSoundStatic::LoadData(CWaveIO* device, const PWaveFormat* format, const void* data, uint32_t bytes,
                            uint32_t flags)
{
    if (!device || !data)
        return false;
    flags = PlaceBuffer(device, flags, &m_playFlags, false);
    if (!Attach(device, format, bytes, flags))
        return false;
    return FillWhole(m_buffer, bytes, data);
}

bool CSoundStatic::ReloadData(const PWaveFormat* format, const void* data, uint32_t bytes, uint32_t flags)
{
    if (!m_device || !data)
        return false;
    flags = PlaceBuffer(m_device, flags, &m_playFlags, true);
    if (!Create(format, bytes, flags))
        return false;
    // The buffer has just been created again, so the remembered volume must be sent to it.
    SetVolume(m_volume);
    return FillWhole(m_buffer, bytes, data);
}

bool CSoundStatic::Duplicate(CSoundStatic* source)
{
    // The target must not be attached to a device yet, while the source needs both a device and a
    // buffer.
    if (!source || !source->m_device || !source->m_buffer || !source->m_device->m_buffers || m_device)
        return false;
    ReleaseBuffer();
    m_device = source->m_device;
    m_device->m_buffers->Append(this);
    m_buffer = m_device->m_device->DuplicateBuffer(source->m_buffer);
    if (!m_buffer)
        return false;
    m_bufferBytes = source->m_bufferBytes;
    m_flags = source->m_flags;
    m_samplesPerSec = source->m_samplesPerSec;
    m_bytesPerSec = source->m_bytesPerSec;
    m_playFlags = source->m_playFlags;
    if (source->m_3d) {
        m_3d = m_buffer->Get3D();
        if (!m_3d)
            return false;
    } else {
        m_pan = source->m_pan;
    }
    // The copy plays in group 0: send the source's own volume with that group's offset.
    SetVolume(source->m_volume);
    return true;
}
