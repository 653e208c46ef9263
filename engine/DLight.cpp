/*
 * Keeps a light in step in three places: its slot in the space's light table, the device, and the
 * list of enabled lights from which the space picks its shader lights. Init claims the slot, after
 * which changes to the record reach the device through Apply, and Enable puts the light on the
 * list or takes it off. Until Init has succeeded, Apply and Enable do nothing. Save and Load carry
 * the record and the on flag through a stream.
 */
#include "engine/DLight.h"

#include "engine/DSpace.h"
#include "engine/DStream.h"

#include <cstring>

namespace {

constexpr uint32_t kWords = DLight::RecordSize / 4;

// The record as its 26 little-endian words.
void RecordToWords(const PGfxLight& light, uint32_t* words)
{
    static_assert(sizeof(PGfxLight) == DLight::RecordSize);
    std::memcpy(words, &light, DLight::RecordSize);
}

void WordsToRecord(const uint32_t* words, PGfxLight& light) { std::memcpy(&light, words, DLight::RecordSize); }

} // namespace

DLight::~DLight()
{
    if (!space)
        return;
    // Must run while slot is still valid, since Enable returns early once it is -1.
    Enable(false);
    if (slot >= 0 && slot < DSpace::MaxLights && space->lights[slot] == this)
        space->lights[slot] = nullptr;
    slot = -1;
}

DLight* DLight::Create(DSpace* space)
{
    auto* light = new DLight();
    if (!light->Init(space)) {
        delete light;
        return nullptr;
    }
    return light;
}

bool DLight::Init(DSpace* s)
{
    if (!s)
        return false;
    int free = -1;
    for (int i = 0; i < DSpace::MaxLights && free < 0; ++i)
        if (!s->lights[i])
            free = i;
    if (free < 0)
        return false;
    space = s;
    slot = free;
    s->lights[free] = this;
    record = PGfxLight{};
    record.Range = 1e10f;
    record.Attenuation0 = 1.0f;
    return true;
}

void DLight::Apply()
{
    if (!space || slot < 0)
        return;
    if (space->device)
        space->device->SetLight(uint32_t(slot), record);
    // A disabled light is not on the enabled list, so a change to its record cannot alter the
    // shader lights.
    if (enabled)
        space->UpdateShaderLights();
}

void DLight::Enable(bool on)
{
    if (!space || slot < 0 || enabled == on)
        return;
    if (space->device)
        space->device->LightEnable(uint32_t(slot), on);
    enabled = on;
    if (on) {
        space->enabledLights.Append(this);
    } else {
        space->enabledLights.Remove(this);
        // A light that was neither shader light changes nothing there.
        if (space->shaderLights[0] != this && space->shaderLights[1] != this)
            return;
    }
    space->UpdateShaderLights();
}

void DLight::Save(DStream& stream) const
{
    uint32_t words[kWords];
    RecordToWords(record, words);
    uint8_t bytes[RecordSize + 1];
    // Shifting puts the low byte first whatever the host's byte order: the word 0x3F800000 (1.0f)
    // is written as 00 00 80 3F.
    for (uint32_t i = 0; i < kWords; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    bytes[RecordSize] = enabled ? 1 : 0;
    stream.Write(bytes, sizeof bytes);
}

bool DLight::Load(DStream& stream, DSpace* s)
{
    if (!Init(s))
        return false;
    uint8_t bytes[RecordSize + 1];
    if (stream.Read(bytes, sizeof bytes) != sizeof bytes)
        return false;
    uint32_t words[kWords];
    for (uint32_t i = 0; i < kWords; ++i)
        words[i] = uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 | uint32_t(bytes[i * 4 + 2]) << 16 |
                   uint32_t(bytes[i * 4 + 3]) << 24;
    WordsToRecord(words, record);
    // The device gets the record before the light goes on; Enable then renews the shader lights.
    Apply();
    Enable(bytes[RecordSize] != 0);
    return true;
}

DLight* DLight::CreateFromStream(DStream& stream, DSpace* s)
{
    auto* light = new DLight();
    if (!light->Load(stream, s)) {
        delete light;
        return nullptr;
    }
    return light;
}
