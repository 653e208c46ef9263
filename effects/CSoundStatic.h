#pragma once
// A whole sound in one buffer, filled once at load time: the sound manager's sounds, the
// radio voices with their communication sounds, and sounds held by screens and scenes.

#include "effects/CSoundBuffer.h"

class CSoundStatic : public CSoundBuffer {
public:
    // Loads the wave file (the device's sound directory + name) into one buffer. Positional
    // sounds pass 0x40030, plain ones 0x40020, voices and communication sounds 0x40000.
    bool Load(CWaveIO* device, const char* name, uint32_t flags);
    // Plays from the current position with the play flags (looping when set by the owner).
    bool Play();
    // The same from PCM in memory.
    bool LoadData(CWaveIO* device, const PWaveFormat* format, const void* data, uint32_t bytes, uint32_t flags);
    // Re-creates the attached buffer from PCM in memory.
    bool ReloadData(const PWaveFormat* format, const void* data, uint32_t bytes, uint32_t flags);
    // Attaches a second buffer that shares the source's samples.
    bool Duplicate(CSoundStatic* source);

    uint32_t m_playFlags = 0; // PSBPLAY_LOOPING, PSBPLAY_LOCHARDWARE
};
