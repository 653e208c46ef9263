// The OpenGL device's kinds of draw: noted as they are made, drawn ahead of time when a scene
// loads.

#include "platform/PGfxGLDevice.h"

#include "platform/PGfxDrawKindList.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Condenses the state of each draw into a small record with irrelevant settings removed, and later
// replays such records as one-primitive draws into tiny targets. NoteDraw hands its records to the
// journal, which is stored with the program cache, so all of this is idle while the cache is off.
// BkPrepareDraws collects the records of a group and place, queues them in m_warmWaiting and draws
// a limited batch through DrawKind. DrawKind works by overwriting the device's own state members,
// so the caller has to save them first, restore them afterwards and drop the cached GL state.
bool KindPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// Render states that do not matter while another is off are noted as 0, so that they do not
// make kinds of their own.
void NoteRasterStates(const uint32_t* rs, bool depth, bool stencilBuffer, uint32_t* out)
{
    // The literal indices below rely on the order of PGfxDrawKind::RasterStates; reordering that
    // table without changing them would clear the wrong states.
    for (uint32_t i = 0; i < PGfxDrawKind::RasterStateCount; ++i)
        out[i] = rs[PGfxDrawKind::RasterStates[i]];
    // Two opaque draws that differ just in leftover blend factors become the same kind this way.
    if (!rs[PGFX_RS_ALPHABLENDENABLE])
        out[1] = out[2] = out[3] = 0;
    // Without a depth buffer all three depth entries go; with one whose test is off, only entry 5
    // does.
    if (!depth)
        out[4] = out[5] = out[6] = 0;
    else if (rs[PGFX_RS_ZENABLE] == PGFX_ZB_FALSE)
        out[5] = 0;
    // Stencil settings count only if a stencil buffer exists and the test is on; NoteDraw reports
    // such a buffer for D24S8 alone.
    if (!stencilBuffer || !rs[PGFX_RS_STENCILENABLE])
        for (uint32_t i = 10; i < 16; ++i)
            out[i] = 0;
}

} // namespace

// Reads the device's current state, so it has to run before anything changes what the draw used.
// Fixed-function draws pass null for kinds and false for fog.
void PGfxGLDevice::NoteDraw(const Draw& d, bool shader, const PGfxFFKey& ff, const uint8_t* kinds, bool fog)
{
    if (!m_cacheOn)
        return;
    PGfxDrawKind k;
    k.shader = shader ? 1 : 0;
    // Strips and other triangle types fold into Triangles, and line strips into Lines, because the
    // replay draws a single primitive.
    k.primitive = d.type == PGFX_PT_POINTLIST                                   ? PGfxDrawKind::Points
                  : d.type == PGFX_PT_LINELIST || d.type == PGFX_PT_LINESTRIP ? PGfxDrawKind::Lines
                                                                                : PGfxDrawKind::Triangles;
    k.rhw = ff.rhw;
    k.fog = shader && fog ? 1 : 0;
    if (kinds)
        std::memcpy(k.samplerKinds, kinds, PGfxDrawKind::Stages);
    k.vertexFormat = m_fvf;
    k.stride0 = d.stride;
    const PixelShader* ps = shader ? CurrentPixelShader() : nullptr;
    if (shader) {
        k.pixelShader = ps ? m_pixelShader : 0;
        const VertexShader* vs = CurrentVertexShader();
        k.stride1 = vs && vs->streamSize[1] ? m_streamStride[1] : 0;
    }
    // The replay reads up to three vertices from a buffer of 3 * MaxStride zero bytes; a wider
    // stride would run past its end.
    if (k.stride0 > PGfxDrawJournal::MaxStride || k.stride1 > PGfxDrawJournal::MaxStride)
        return;
    k.targetFormat = m_target->Format();
    const bool depthTexture = m_depth && m_depth->Kind() == PGfxSurfaceKind::TextureLevel;
    // A depth buffer that is a texture level is noted as D24S8 whatever its own format says, and 0
    // stands for no depth buffer.
    k.depthFormat = !m_depth ? 0u : depthTexture ? uint32_t(PGFX_FMT_D24S8) : uint32_t(m_depth->Format());
    NoteRasterStates(m_rs, m_depth != nullptr, k.depthFormat == PGFX_FMT_D24S8, k.raster);
    // The fixed-function key is also needed by a vertex shader drawn without a pixel shader, as it
    // then describes the pixel side.
    if (!ps)
        k.ff = ff;
    const uint32_t sampled = ps ? ps->code.stagesSampled : 0;
    for (uint32_t s = 0; s < uint32_t(PGfxDrawKind::Stages); ++s) {
        PGfxBaseTexture* tex = m_textures[s];
        // A pixel shader names the stages it samples in a bit mask; otherwise the key decides.
        // Stages that are not read are skipped, so a texture left bound there does not make
        // another kind.
        const bool reads = ps ? (sampled >> s) & 1 : (s < ff.stageCount && ff.StageSamples(s));
        if (!reads || !tex)
            continue;
        PGfxDrawKind::Stage& st = k.stage[s];
        const uint32_t* t = m_tss[s];
        st.format = tex->Format();
        st.type = tex->GetType() == PGFX_RTYPE_CUBETEXTURE    ? PGfxDrawKind::TextureCube
                  : (tex->Usage() & PGFX_USAGE_DEPTHSTENCIL) ? PGfxDrawKind::TextureDepth
                                                               : PGfxDrawKind::Texture2D;
        const PGfxImage& top = tex->Image(0, 0);
        // Only whether each edge is a power of two is kept, not its size: 256 and 512 both give 1,
        // while 640 gives 0 because 640 & 639 is 512.
        st.potWidth = KindPowerOfTwo(top.width) ? 1 : 0;
        st.potHeight = KindPowerOfTwo(top.height) ? 1 : 0;
        // The first level sampled is the larger of the stage's and the texture's own setting, held
        // to the last level. With 5 levels and settings 1 and 3 the base is 3, two levels remain
        // and oneLevel is 0; a setting of 9 is held to 4, leaving one level.
        const uint32_t base = std::min(std::max(t[PGFX_TSS_MAXMIPLEVEL], tex->GetLOD()), tex->GetLevelCount() - 1);
        st.oneLevel = tex->GetLevelCount() - base <= 1 ? 1 : 0;
        for (uint32_t i = 0; i < PGfxDrawKind::SamplerStateCount; ++i)
            st.sampler[i] = t[PGfxDrawKind::SamplerStates[i]];
        const bool aniso = t[PGFX_TSS_MINFILTER] == PGFX_TEXF_ANISOTROPIC || t[PGFX_TSS_MAGFILTER] == PGFX_TEXF_ANISOTROPIC;
        if (!aniso)
            st.sampler[6] = 0;
        // The bias shrinks to a flag, so 0.5 and -1.25 are the same kind; DrawKind turns the flag
        // back into a bias of 1.0. This must follow the loop, which copied the raw bits here.
        st.sampler[7] = PGfxBitsFloat(t[PGFX_TSS_MIPMAPLODBIAS]) != 0.0f ? 1 : 0;
        if (st.type != PGfxDrawKind::TextureCube)
            st.sampler[2] = 0;
    }
    m_journal.Note(k, &m_cache);
}

// What the draws made ahead of time draw into and sample: a small target and depth buffer
// of each format, a small texture of each format, kind and shape; released when done.
struct PGfxGLDevice::WarmSet {
    std::map<uint32_t, PGfxTexture*> targets;
    std::map<uint32_t, PGfxSurface*> depths;
    std::map<uint64_t, PGfxBaseTexture*> textures;
    PGfxSurface* Target(PGfxDevice* dev, uint32_t format)
    {
        auto [it, added] = targets.try_emplace(format, nullptr);
        // When creation fails the null stays in the map, so later kinds with this format fail at
        // once instead of trying again.
        if (added)
            it->second = dev->CreateTexture(4, 4, 1, PGFX_USAGE_RENDERTARGET, PGfxFormat(format), PGFX_POOL_DEFAULT);
        return it->second ? it->second->LevelSurface(0, 0) : nullptr;
    }
    PGfxSurface* Depth(PGfxDevice* dev, uint32_t format)
    {
        auto [it, added] = depths.try_emplace(format, nullptr);
        if (added)
            it->second = dev->CreateDepthStencilSurface(4, 4, PGfxFormat(format));
        return it->second;
    }
    // A texture of its own for every stage: the sampling states (addressing, filters, base
    // level) belong to the texture object, so two stages sharing one would both sample as
    // the one set last, and the renderer would build its code for a kind never drawn.
    PGfxBaseTexture* Texture(PGfxDevice* dev, uint32_t stage, const PGfxDrawKind::Stage& s)
    {
        // Format sits in the upper 32 bits, stage from bit 16, type from bit 8 and the three shape
        // flags in bits 2 to 0. Stage 1 with both edges powers of two and several levels gives 1
        // << 16 | type << 8 | 6 below the format.
        const uint64_t key = uint64_t(s.format) << 32 | uint64_t(stage) << 16 | uint64_t(s.type) << 8 |
                             uint64_t(s.potWidth) << 2 | uint64_t(s.potHeight) << 1 | s.oneLevel;
        auto [it, added] = textures.try_emplace(key, nullptr);
        if (!added)
            return it->second;
        // The smallest sizes that keep the noted shape: a mipmapped 640 x 256 texture is stood in
        // for by 3 x 4 with two levels. Cubes use the width for both edges, and depth textures
        // have one level.
        const uint32_t w = s.potWidth ? 4 : 3, h = s.potHeight ? 4 : 3, levels = s.oneLevel ? 1 : 2;
        if (s.type == PGfxDrawKind::TextureCube)
            it->second = dev->CreateCubeTexture(w, levels, 0, PGfxFormat(s.format), PGFX_POOL_MANAGED);
        else if (s.type == PGfxDrawKind::TextureDepth)
            it->second = dev->CreateTexture(w, h, 1, PGFX_USAGE_DEPTHSTENCIL, PGFX_FMT_D24S8, PGFX_POOL_DEFAULT);
        else
            it->second = dev->CreateTexture(w, h, levels, 0, PGfxFormat(s.format), PGFX_POOL_MANAGED);
        return it->second;
    }
    ~WarmSet()
    {
        for (auto& t : targets)
            if (t.second)
                t.second->Release();
        for (auto& d : depths)
            if (d.second)
                d.second->Release();
        for (auto& t : textures)
            if (t.second)
                t.second->Release();
    }
};

// Issues its draw directly instead of through BkDraw, so the replay is not noted in the journal
// and uploads no uniforms. A false return can leave the device's members half changed;
// BkPrepareDraws restores them either way.
bool PGfxGLDevice::DrawKind(const PGfxDrawKind& k, WarmSet& warm)
{
    m_target = warm.Target(this, k.targetFormat);
    m_depth = k.depthFormat ? warm.Depth(this, k.depthFormat) : nullptr;
    if (!m_target || (k.depthFormat && !m_depth))
        return false;
    // m_target and m_depth were assigned directly, without BkTargetChanged, so BindTarget has to
    // be told that the attachments differ.
    m_fboDirty = true;
    if (!BindTarget())
        return false;
    m_viewport = {0, 0, 4, 4, 0.0f, 1.0f};
    for (uint32_t i = 0; i < PGfxDrawKind::RasterStateCount; ++i)
        m_rs[PGfxDrawKind::RasterStates[i]] = k.raster[i];
    for (uint32_t s = 0; s < uint32_t(PGfxDrawKind::Stages); ++s) {
        const PGfxDrawKind::Stage& st = k.stage[s];
        m_textures[s] = st.type ? warm.Texture(this, s, st) : nullptr;
        if (st.type && !m_textures[s])
            return false;
        for (uint32_t i = 0; i < PGfxDrawKind::SamplerStateCount; ++i)
            m_tss[s][PGfxDrawKind::SamplerStates[i]] = st.sampler[i];
        m_tss[s][PGFX_TSS_MIPMAPLODBIAS] = st.sampler[7] ? PGfxFloatBits(1.0f) : 0u;
        m_tss[s][PGFX_TSS_MAXMIPLEVEL] = 0;
    }
    // CurrentVertexShader and CurrentPixelShader take no arguments and go by the device's state,
    // so the noted handles must be in place before the branch below asks for them.
    m_fvf = k.vertexFormat;
    m_pixelShader = k.pixelShader;
    if (m_st.arrayBuffer != m_warmVbo) {
        m_gl.BindBuffer(GL_ARRAY_BUFFER, m_warmVbo);
        m_st.arrayBuffer = m_warmVbo;
    }
    if (!k.shader) {
        const PGfxFvfLayout layout = PGfxGetFvfLayout(k.vertexFormat);
        // A noted kind may not suit this run, so one whose layout is invalid, wider than its
        // stride or really a shader handle is refused.
        if (!layout.valid || layout.stride > k.stride0 || (k.vertexFormat & PGFX_SHADER_HANDLE_BIT))
            return false;
        Program* p = ProgramFor(k.ff);
        if (!p)
            return false;
        if (m_st.program != p->prog) {
            m_gl.UseProgram(p->prog);
            m_st.program = p->prog;
        }
        ApplyRasterState(k.rhw != 0);
        for (uint32_t s = 0; s < k.ff.stageCount; ++s)
            if (k.ff.StageSamples(s) && m_textures[s])
                ApplyTexture(s, m_textures[s]);
        SetupAttribs(layout, k.stride0, 0);
    } else {
        const VertexShader* vs = CurrentVertexShader();
        const PixelShader* ps = k.pixelShader ? CurrentPixelShader() : nullptr;
        // Each stream's inputs must fit its noted stride, or the last vertex could reach beyond
        // the zeros.
        if (!vs || (k.pixelShader && !ps) || vs->streamSize[0] > k.stride0 || vs->streamSize[1] > k.stride1)
            return false;
        ShaderProgram* sp = ShaderProgramFor(vs, ps, k.samplerKinds, k.fog != 0, k.ff);
        if (!sp)
            return false;
        if (m_st.program != sp->prog) {
            m_gl.UseProgram(sp->prog);
            m_st.program = sp->prog;
        }
        ApplyRasterState(false);
        const uint32_t sampled = ps ? ps->code.stagesSampled : 0;
        for (uint32_t s = 0; s < uint32_t(PGfxDrawKind::Stages); ++s) {
            const bool reads = ps ? (sampled >> s) & 1 : (s < k.ff.stageCount && k.ff.StageSamples(s));
            if (reads && m_textures[s])
                ApplyTexture(s, m_textures[s]);
        }
        // Both streams read the same zero buffer. A second stride of 0 is raised to 1, since
        // OpenGL takes 0 to mean tightly packed.
        PointShaderInputs(vs, m_warmVbo, 0, k.stride0, m_warmVbo, 0, std::max(k.stride1, 1u));
    }
    // Both tables are indexed by k.primitive in the order points, lines, triangles, and the counts
    // are the vertices of one primitive.
    static const GLenum kModes[3] = {GL_POINTS, GL_LINES, GL_TRIANGLES};
    static const GLsizei kCounts[3] = {1, 2, 3};
    if (onDrawAhead)
        onDrawAhead(k);
    glDrawArrays(kModes[k.primitive], 0, kCounts[k.primitive]);
    return true;
}

// m_journalAtStart describes the cache file as it was read, so kinds noted since then do not
// prevent seeding.
size_t PGfxGLDevice::BkSeedDrawKinds(const std::vector<PGfxDrawKindEntry>& entries)
{
    // What this machine drew itself is the better list.
    return m_cacheOn && !m_journalAtStart ? PGfxDrawKindList::Seed(m_cache, entries) : 0;
}

// Returns how many kinds were really drawn, which can be below the number taken from the queue.
// With 50 waiting and a limit of 20, successive calls for the same group and place take 20, 20 and
// 10, if no more are found.
uint32_t PGfxGLDevice::BkPrepareDraws(uint32_t group, const std::string& place, uint32_t limit)
{
    m_journal.SetGroup(group, place);
    if (!m_cacheOn)
        return 0;
    // Kinds still waiting for another group or place are dropped; a repeated call for the same one
    // keeps them and adds new finds behind.
    if (group != m_warmGroup || place != m_warmPlace)
        m_warmWaiting.clear();
    m_warmGroup = group;
    m_warmPlace = place;
    {
        std::vector<PGfxDrawKind> found = m_journal.TakeUndrawn(m_cache, group, place);
        m_warmWaiting.insert(m_warmWaiting.end(), found.begin(), found.end());
    }
    // A limit of 0 only fills the queue, which BkDrawsWaiting then reports.
    if (m_warmWaiting.empty() || limit == 0)
        return 0;
    // The first ones now, in the order they were noted; the rest stay for the next calls.
    const size_t now = std::min<size_t>(limit, m_warmWaiting.size());
    const std::vector<PGfxDrawKind> kinds(m_warmWaiting.begin(), m_warmWaiting.begin() + std::ptrdiff_t(now));
    // The batch leaves the queue before it is drawn, so a kind that fails is not tried again on
    // the next call.
    m_warmWaiting.erase(m_warmWaiting.begin(), m_warmWaiting.begin() + std::ptrdiff_t(now));
    MakeCurrent();
    if (!m_warmVbo) {
        m_gl.GenBuffers(1, &m_warmVbo);
        const std::vector<uint8_t> zeros(3 * PGfxDrawJournal::MaxStride, 0);
        m_gl.BindBuffer(GL_ARRAY_BUFFER, m_warmVbo);
        m_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(zeros.size()), zeros.data(), GL_STATIC_DRAW);
        m_st.arrayBuffer = m_warmVbo;
    }
    // The game's states stay as they were set: the draws change them and put them back.
    std::vector<uint32_t> rs(m_rs, m_rs + PGFX_RS_COUNT);
    uint32_t tss[PGFX_MAX_STAGES][PGFX_TSS_COUNT];
    std::memcpy(tss, m_tss, sizeof tss);
    PGfxBaseTexture* textures[PGFX_MAX_STAGES];
    std::memcpy(textures, m_textures, sizeof textures);
    const uint32_t fvf = m_fvf, pixelShader = m_pixelShader;
    const PGfxViewport viewport = m_viewport;
    PGfxSurface* const target = m_target;
    PGfxSurface* const depth = m_depth;
    uint32_t drawn = 0;
    {
        // The inner scope ends after the members are restored, so the small textures are released
        // only when m_target, m_depth and m_textures no longer point at them.
        WarmSet warm;
        for (const PGfxDrawKind& k : kinds)
            if (DrawKind(k, warm))
                ++drawn;
        std::copy(rs.begin(), rs.end(), m_rs);
        std::memcpy(m_tss, tss, sizeof tss);
        std::memcpy(m_textures, textures, sizeof textures);
        m_fvf = fvf;
        m_pixelShader = pixelShader;
        m_viewport = viewport;
        m_target = target;
        m_depth = depth;
    }
    // The replay left its own program, textures and attributes in the context, so the cached state
    // is dropped and the next fixed-function draw builds its key again.
    InvalidateState();
    m_programDirty = true;
    m_stats.kindsPrepared += drawn;
    return drawn;
}
