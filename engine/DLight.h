#pragma once
// A light of the renderer: one of the 100 slots of the device's light table, the record the
// device lights with, and whether it is on. Enabled lights form a list in enabling order, from
// which the renderer picks the two shader lights.

#include "platform/PGfxTypes.h"

#include <cstdint>

class DSpace;
class DStream;

class DLight {
public:
    static constexpr uint32_t RecordSize = 104;

    DLight() = default;
    // Switches the light off and frees its slot.
    ~DLight();
    DLight(const DLight&) = delete;
    DLight& operator=(const DLight&) = delete;

    // A new light in the first free slot; null when all 100 are taken.
    static DLight* Create(DSpace* space);
    // A new light read from a stream (Load); null on failure.
    static DLight* CreateFromStream(DStream& stream, DSpace* space);
    // Takes the first free slot; the record starts zeroed except range 1e10 and constant
    // attenuation 1. False when no slot is free.
    bool Init(DSpace* space);
    // Sends the record to the device (and renews the shader lights when enabled).
    void Apply();
    // Switches the light on or off: the device, the flag and the renderer's enabled list.
    void Enable(bool on);
    // The 104-byte record and one byte "enabled".
    void Save(DStream& stream) const;
    // Init, the record, Apply, the enabled byte, Enable. False on a short stream or no slot.
    bool Load(DStream& stream, DSpace* space);

    DSpace* space = nullptr;
    int32_t slot = -1;
    bool enabled = false;
    DLight* prev = nullptr; // links of the renderer's enabled list
    DLight* next = nullptr;
    PGfxLight record = {};
};
