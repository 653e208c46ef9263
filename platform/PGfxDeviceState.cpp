// The device's states: transforms, viewport, material, lights, render states, textures and
// their stage states.

#include "platform/PGfxDevice.h"

#include <algorithm>
#include <cstring>

namespace {

// SetLight and LightEnable grow m_lights to index + 1 slots, so this bound keeps a stray index
// from asking for a huge vector: 4095 is the last index taken. How many lights may be enabled at
// once is a separate limit, m_caps.MaxActiveLights.
constexpr uint32_t kMaxLightIndex = 4096;

// Render states that change the generated fixed-function program (the others are values or
// plain rasteriser states).
bool AffectsProgram(uint32_t state)
{
    // States such as PGFX_RS_AMBIENT or PGFX_RS_FOGCOLOR fall to the default on purpose:
    // SetRenderState raises a serial for those instead of marking the program dirty.
    switch (state) {
    case PGFX_RS_ALPHATESTENABLE:
    case PGFX_RS_ALPHAFUNC:
    case PGFX_RS_FOGENABLE:
    case PGFX_RS_SPECULARENABLE:
    case PGFX_RS_FOGTABLEMODE:
    case PGFX_RS_RANGEFOGENABLE:
    case PGFX_RS_LIGHTING:
    case PGFX_RS_FOGVERTEXMODE:
    case PGFX_RS_COLORVERTEX:
    case PGFX_RS_LOCALVIEWER:
    case PGFX_RS_NORMALIZENORMALS:
    case PGFX_RS_DIFFUSEMATERIALSOURCE:
    case PGFX_RS_SPECULARMATERIALSOURCE:
    case PGFX_RS_AMBIENTMATERIALSOURCE:
    case PGFX_RS_EMISSIVEMATERIALSOURCE:
        return true;
    default:
        return false;
    }
}

// The same split for stage states: the ones that choose operations, arguments, coordinates or the
// result register count, while addressing and filtering fall to the default.
bool StageStateAffectsProgram(uint32_t type)
{
    switch (type) {
    case PGFX_TSS_COLOROP:
    case PGFX_TSS_COLORARG1:
    case PGFX_TSS_COLORARG2:
    case PGFX_TSS_ALPHAOP:
    case PGFX_TSS_ALPHAARG1:
    case PGFX_TSS_ALPHAARG2:
    case PGFX_TSS_TEXCOORDINDEX:
    case PGFX_TSS_TEXTURETRANSFORMFLAGS:
    case PGFX_TSS_COLORARG0:
    case PGFX_TSS_ALPHAARG0:
    case PGFX_TSS_RESULTARG:
        return true;
    default:
        return false;
    }
}

} // namespace

bool PGfxDevice::SetTransform(PGfxTransformState state, const float* m)
{
    if (!m)
        return false;
    // Stays null for a state that names none of the matrices kept here, so such a call fails
    // before a matrix or a serial is touched.
    float* dst = nullptr;
    if (state == PGFX_TS_WORLD)
        dst = m_world;
    else if (state == PGFX_TS_VIEW)
        dst = m_view;
    else if (state == PGFX_TS_PROJECTION)
        dst = m_proj;
    else if (state >= PGFX_TS_TEXTURE0 && state <= PGFX_TS_TEXTURE7)
        dst = m_texMat[state - PGFX_TS_TEXTURE0];
    if (!dst)
        return false;
    std::memcpy(dst, m, 16 * sizeof(float));
    ++m_serialTransform;
    if (state == PGFX_TS_VIEW)
        ++m_serialLights; // lights live in world space and are lit in view space
    return true;
}

bool PGfxDevice::GetTransform(PGfxTransformState state, float* m) const
{
    if (!m)
        return false;
    const float* src = nullptr;
    if (state == PGFX_TS_WORLD)
        src = m_world;
    else if (state == PGFX_TS_VIEW)
        src = m_view;
    else if (state == PGFX_TS_PROJECTION)
        src = m_proj;
    else if (state >= PGFX_TS_TEXTURE0 && state <= PGFX_TS_TEXTURE7)
        src = m_texMat[state - PGFX_TS_TEXTURE0];
    if (!src)
        return false;
    std::memcpy(m, src, 16 * sizeof(float));
    return true;
}

bool PGfxDevice::SetViewport(const PGfxViewport& vp)
{
    // The sums are made in 64 bits: X 0xFFFFFFFF with Width 2 gives 4294967297 and is refused,
    // where a 32-bit sum would wrap to 1 and pass. With no target bound there is nothing to
    // measure against, so the call fails.
    if (!m_target || uint64_t(vp.X) + vp.Width > m_target->Width() || uint64_t(vp.Y) + vp.Height > m_target->Height())
        return false;
    // Written as a negated whole so that a NaN is refused too: each comparison with NaN is false.
    // MinZ equal to MaxZ is allowed.
    if (!(vp.MinZ >= 0.0f && vp.MaxZ <= 1.0f && vp.MinZ <= vp.MaxZ))
        return false;
    m_viewport = vp;
    ++m_serialViewport;
    return true;
}

bool PGfxDevice::GetViewport(PGfxViewport& vp) const
{
    vp = m_viewport;
    return true;
}

bool PGfxDevice::SetMaterial(const PGfxMaterial& material)
{
    m_material = material;
    ++m_serialMaterial;
    return true;
}

bool PGfxDevice::GetMaterial(PGfxMaterial& material) const
{
    material = m_material;
    return true;
}

bool PGfxDevice::SetLight(uint32_t index, const PGfxLight& light)
{
    if (index >= kMaxLightIndex || light.Type < PGFX_LIGHT_POINT || light.Type > PGFX_LIGHT_DIRECTIONAL)
        return false;
    // The vector only grows here, and a gap is filled with slots nobody set: index 5 on an empty
    // vector makes six slots. The set flag is what tells a real light from such a filler.
    if (index >= m_lights.size())
        m_lights.resize(index + 1);
    LightSlot& slot = m_lights[index];
    // Only the type of an enabled light matters to the program. A disabled light may change type
    // freely, since LightEnable marks the program dirty when it is switched on.
    if (slot.enabled && slot.light.Type != light.Type)
        m_programDirty = true;
    slot.light = light;
    slot.set = true;
    ++m_serialLights;
    return true;
}

bool PGfxDevice::GetLight(uint32_t index, PGfxLight& light) const
{
    if (index >= m_lights.size() || !m_lights[index].set)
        return false;
    light = m_lights[index].light;
    return true;
}

bool PGfxDevice::LightEnable(uint32_t index, bool enable)
{
    if (index >= kMaxLightIndex)
        return false;
    if (index >= m_lights.size())
        m_lights.resize(index + 1);
    LightSlot& slot = m_lights[index];
    // This happens whichever way the light is being switched, and before the limit check below, so
    // even a call that disables an unset light, or is refused, leaves the default readable through
    // GetLight.
    if (!slot.set) {
        // A light enabled before it was set is a white directional light along +z.
        std::memset(&slot.light, 0, sizeof slot.light);
        slot.light.Type = PGFX_LIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.set = true;
    }
    // Keeps m_enabledLights in step with the flags: an index is in the list exactly once while its
    // slot is enabled, and enabling twice adds no second entry.
    if (slot.enabled == enable)
        return true;
    if (enable) {
        // A refusal leaves the flag, the list and the serial as they were.
        if (m_enabledLights.size() >= m_caps.MaxActiveLights)
            return false;
        m_enabledLights.push_back(index);
    } else {
        // The find must succeed, as erasing the end iterator is undefined; the early return above
        // ensures it. The other lights keep their order: {2, 5, 7} without 5 is {2, 7}.
        m_enabledLights.erase(std::find(m_enabledLights.begin(), m_enabledLights.end(), index));
    }
    slot.enabled = enable;
    m_programDirty = true;
    ++m_serialLights;
    return true;
}

bool PGfxDevice::GetLightEnable(uint32_t index, bool& enabled) const
{
    if (index >= m_lights.size() || !m_lights[index].set)
        return false;
    enabled = m_lights[index].enabled;
    return true;
}

bool PGfxDevice::SetRenderState(PGfxRenderState state, uint32_t value)
{
    if (state >= PGFX_RS_COUNT)
        return false;
    // Setting a value again costs nothing: no serial moves and the program is not rebuilt for it.
    if (m_rs[state] == value)
        return true;
    m_rs[state] = value;
    if (AffectsProgram(state))
        m_programDirty = true;
    // Values the program reads, rather than is built from, are tracked by serials. Ambient shares
    // the material's serial.
    switch (state) {
    case PGFX_RS_AMBIENT:
        ++m_serialMaterial;
        break;
    case PGFX_RS_FOGCOLOR:
    case PGFX_RS_FOGSTART:
    case PGFX_RS_FOGEND:
    case PGFX_RS_FOGDENSITY:
    case PGFX_RS_TEXTUREFACTOR:
    case PGFX_RS_ALPHAREF:
        ++m_serialMisc;
        break;
    default:
        break;
    }
    return true;
}

// An out-of-range state reads as 0, which a caller cannot tell from a state that holds 0.
uint32_t PGfxDevice::GetRenderState(PGfxRenderState state) const { return state < PGFX_RS_COUNT ? m_rs[state] : 0; }

bool PGfxDevice::SetTexture(uint32_t stage, PGfxBaseTexture* texture)
{
    if (stage >= PGFX_MAX_STAGES || (texture && texture->GetDevice() != this))
        return false;
    if (texture && (texture->Pool() == PGFX_POOL_SYSTEMMEM || texture->Pool() == PGFX_POOL_SCRATCH))
        return false; // memory-only textures are copied to the card with UpdateTexture
    PGfxBaseTexture*& slot = m_textures[stage];
    if (slot == texture)
        return true;
    // Taken before the old texture is released, in case that release ends an object holding the
    // new one.
    if (texture)
        texture->AddRef();
    // Read before Release, which may destroy the texture. Type 0 stands for an empty stage, so
    // binding to or clearing a stage marks the program dirty, while swapping two textures of one
    // type does not.
    PGfxResourceType oldType = slot ? slot->GetType() : PGfxResourceType(0);
    if (slot)
        slot->Release();
    slot = texture;
    if (oldType != (texture ? texture->GetType() : PGfxResourceType(0)))
        m_programDirty = true;
    return true;
}

// The caller gets a reference of its own and must release it; an empty stage or one out of range
// gives null.
PGfxBaseTexture* PGfxDevice::GetTexture(uint32_t stage)
{
    if (stage >= PGFX_MAX_STAGES)
        return nullptr;
    if (m_textures[stage])
        m_textures[stage]->AddRef();
    return m_textures[stage];
}

bool PGfxDevice::SetTextureStageState(uint32_t stage, PGfxTextureStageState type, uint32_t value)
{
    if (stage >= PGFX_MAX_STAGES || type >= PGFX_TSS_COUNT)
        return false;
    if (m_tss[stage][type] == value)
        return true;
    m_tss[stage][type] = value;
    // Counts real changes only, since repeated values have returned above.
    ++m_stats.stageSets;
    if (StageStateAffectsProgram(type))
        m_programDirty = true;
    return true;
}

uint32_t PGfxDevice::GetTextureStageState(uint32_t stage, PGfxTextureStageState type) const
{
    return stage < PGFX_MAX_STAGES && type < PGFX_TSS_COUNT ? m_tss[stage][type] : 0;
}
