// The device's shader programs: made from the game's program text, chosen, and their constants.

#include "platform/PGfxDevice.h"

#include <cstring>
#include <utility>

// Both kinds must be supported before either can be created. Only the low 16 bits of each version
// are compared, so the upper bits do not affect the answer.
bool PGfxDevice::HasShaders() const
{
    return (m_caps.VertexShaderVersion & 0xFFFF) >= 0x0100 && (m_caps.PixelShaderVersion & 0xFFFF) >= 0x0101;
}

const PGfxDevice::VertexShader* PGfxDevice::CurrentVertexShader() const
{
    // m_fvf holds either a fixed vertex format or a shader handle; the handle bit tells them
    // apart.
    if (!(m_fvf & PGFX_SHADER_HANDLE_BIT))
        return nullptr;
    // Handles count from 1, slots from 0. A handle with number 0 wraps to the largest uint32_t and
    // fails the size test. The pointer returned leads into the vector, so it must not be kept
    // across CreateVertexShader, which may move the elements.
    const uint32_t i = (m_fvf & ~PGFX_SHADER_HANDLE_BIT) - 1;
    return i < m_vertexShaders.size() && m_vertexShaders[i].live ? &m_vertexShaders[i] : nullptr;
}

const PGfxDevice::PixelShader* PGfxDevice::CurrentPixelShader() const
{
    if (!m_pixelShader)
        return nullptr;
    // Pixel handles carry a second marker bit, which has to be removed as well to reach the slot
    // number.
    const uint32_t i = (m_pixelShader & ~(PGFX_SHADER_HANDLE_BIT | 0x40000000u)) - 1;
    return i < m_pixelShaders.size() && m_pixelShaders[i].live ? &m_pixelShaders[i] : nullptr;
}

bool PGfxDevice::CreateVertexShader(const PGfxVertexElement* declaration, uint32_t elementCount, const void* code,
                                    uint32_t size, uint32_t& handle)
{
    // The handle is 0 on every failure path, and is set only at the end.
    handle = 0;
    if (!HasShaders() || (!declaration && elementCount) || elementCount > 16)
        return false;
    VertexShader vs;
    if (!PGfxParseShader(code, size, vs.code) || vs.code.kind != PGfxShaderKind::Vertex)
        return false;
    static const uint8_t kBytes[] = {4, 8, 12, 16, 4};
    uint32_t given = 0;
    for (uint32_t i = 0; i < elementCount; ++i) {
        const PGfxVertexElement& e = declaration[i];
        // Each register may be fed once; given has one bit per register already used.
        if (e.stream >= 2 || e.reg >= 16 || e.type > PGFX_DECLTYPE_D3DCOLOR || (given & (1u << e.reg)))
            return false;
        given |= 1u << e.reg;
        // The running stream size is the element's offset. A 12-byte element followed by a 4-byte
        // one in stream 0 get offsets 0 and 12, and the stream size ends at 16, which ValidateDraw
        // compares with the bound stride.
        vs.inputs.push_back({e.reg, e.stream, e.type, vs.streamSize[e.stream]});
        vs.streamSize[e.stream] += kBytes[e.type];
    }
    // A program that reads a register the declaration does not fill is refused.
    if (vs.code.inputsRead & ~given)
        return false;
    vs.live = true;
    // The program is stored before the backend is called, since the handle alone is passed on. The
    // handle is the new vector size, so the first shader gets number 1.
    m_vertexShaders.push_back(std::move(vs));
    const uint32_t h = PGFX_SHADER_HANDLE_BIT | uint32_t(m_vertexShaders.size());
    if (!BkCreateShader(h)) {
        // The slot is emptied, not removed, so its number is not given out again.
        m_vertexShaders.back() = VertexShader();
        return false;
    }
    handle = h;
    return true;
}

bool PGfxDevice::CreatePixelShader(const void* code, uint32_t size, uint32_t& handle)
{
    handle = 0;
    if (!HasShaders())
        return false;
    PixelShader ps;
    if (!PGfxParseShader(code, size, ps.code) || ps.code.kind != PGfxShaderKind::Pixel)
        return false;
    // An eight-stage program where the device samples fewer at once is refused.
    if (ps.code.stages > 4 && ps.code.stages > m_caps.MaxSimultaneousTextures)
        return false;
    ps.live = true;
    m_pixelShaders.push_back(std::move(ps));
    // Pixel handles count separately, with the bit set all the same so that 0 stays "none".
    const uint32_t h = PGFX_SHADER_HANDLE_BIT | uint32_t(m_pixelShaders.size()) | 0x40000000u;
    if (!BkCreateShader(h)) {
        m_pixelShaders.back() = PixelShader();
        return false;
    }
    handle = h;
    return true;
}

bool PGfxDevice::DeleteVertexShader(uint32_t handle)
{
    if (!(handle & PGFX_SHADER_HANDLE_BIT) || (handle & 0x40000000u))
        return false;
    const uint32_t i = (handle & ~PGFX_SHADER_HANDLE_BIT) - 1;
    if (i >= m_vertexShaders.size() || !m_vertexShaders[i].live)
        return false;
    // The backend is told while the slot still holds the program; only then is it emptied. Slots
    // are not reused, so an old handle cannot come to name a newer shader.
    BkDeleteShader(handle);
    m_vertexShaders[i] = VertexShader();
    // Deleting the shader in use falls back to 0, so that m_fvf does not keep a dead handle.
    if (m_fvf == handle) {
        m_fvf = 0;
        m_programDirty = true;
    }
    return true;
}

bool PGfxDevice::DeletePixelShader(uint32_t handle)
{
    // Both marker bits are required, so a vertex handle cannot delete a pixel shader with the same
    // number.
    if ((handle & (PGFX_SHADER_HANDLE_BIT | 0x40000000u)) != (PGFX_SHADER_HANDLE_BIT | 0x40000000u))
        return false;
    const uint32_t i = (handle & ~(PGFX_SHADER_HANDLE_BIT | 0x40000000u)) - 1;
    if (i >= m_pixelShaders.size() || !m_pixelShaders[i].live)
        return false;
    BkDeleteShader(handle);
    m_pixelShaders[i] = PixelShader();
    if (m_pixelShader == handle) {
        m_pixelShader = 0;
        m_programDirty = true;
    }
    return true;
}

bool PGfxDevice::SetVertexShader(uint32_t handle)
{
    // Without the handle bit the value is taken as a vertex format and stored unchecked here;
    // ValidateDraw judges its layout later.
    if (handle & PGFX_SHADER_HANDLE_BIT) {
        const uint32_t i = (handle & ~PGFX_SHADER_HANDLE_BIT) - 1;
        if ((handle & 0x40000000u) || i >= m_vertexShaders.size() || !m_vertexShaders[i].live)
            return false;
    }
    // Setting the current value again costs nothing: the program is not marked dirty and the set
    // is not counted.
    if (handle != m_fvf) {
        m_fvf = handle;
        m_programDirty = true;
        ++m_stats.shaderSets;
    }
    return true;
}

bool PGfxDevice::SetPixelShader(uint32_t handle)
{
    // Zero selects no pixel shader and skips the handle checks.
    if (handle) {
        const uint32_t i = (handle & ~(PGFX_SHADER_HANDLE_BIT | 0x40000000u)) - 1;
        if ((handle & (PGFX_SHADER_HANDLE_BIT | 0x40000000u)) != (PGFX_SHADER_HANDLE_BIT | 0x40000000u) ||
            i >= m_pixelShaders.size() || !m_pixelShaders[i].live)
            return false;
    }
    if (handle != m_pixelShader) {
        m_pixelShader = handle;
        m_programDirty = true;
        ++m_stats.shaderSets;
    }
    return true;
}

bool PGfxDevice::SetVertexShaderConstant(uint32_t reg, const float* data, uint32_t count)
{
    // Testing count against the room left after reg avoids overflow in reg + count.
    if (!data || reg >= PGFX_MAX_VS_CONSTANTS || count > PGFX_MAX_VS_CONSTANTS - reg)
        return false;
    // A register is four floats, 16 bytes. The serial rises only if some byte differs, so
    // repeating the same values does not announce a change.
    if (std::memcmp(m_vsConst[reg], data, size_t(count) * 16)) {
        std::memcpy(m_vsConst[reg], data, size_t(count) * 16);
        ++m_serialConstants;
    }
    return true;
}

bool PGfxDevice::GetVertexShaderConstant(uint32_t reg, float* data, uint32_t count) const
{
    if (!data || reg >= PGFX_MAX_VS_CONSTANTS || count > PGFX_MAX_VS_CONSTANTS - reg)
        return false;
    std::memcpy(data, m_vsConst[reg], size_t(count) * 16);
    return true;
}

bool PGfxDevice::SetPixelShaderConstant(uint32_t reg, const float* data, uint32_t count)
{
    if (!data || reg >= PGFX_MAX_PS_CONSTANTS || count > PGFX_MAX_PS_CONSTANTS - reg)
        return false;
    if (std::memcmp(m_psConst[reg], data, size_t(count) * 16)) {
        std::memcpy(m_psConst[reg], data, size_t(count) * 16);
        // Vertex and pixel constants share this serial, so a change in either set raises it.
        ++m_serialConstants;
    }
    return true;
}

bool PGfxDevice::GetPixelShaderConstant(uint32_t reg, float* data, uint32_t count) const
{
    // On failure the caller's data is left untouched.
    if (!data || reg >= PGFX_MAX_PS_CONSTANTS || count > PGFX_MAX_PS_CONSTANTS - reg)
        return false;
    std::memcpy(data, m_psConst[reg], size_t(count) * 16);
    return true;
}
