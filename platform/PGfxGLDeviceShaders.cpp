// The OpenGL device's shader programs: the game's own program text as GLSL (PGfxShaderText). A
// vertex and a pixel program are linked together for the kinds of texture the pixel program
// samples; a vertex program without a pixel program draws with the texture stages' generated
// pixel side.

#include "platform/PGfxGLDevice.h"
#include "platform/PGfxGLDeviceInternal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

using namespace PGfxGLDeviceInternal;

// Turns stored shader code into GLSL, checks that it compiles, and draws with linked programs that
// are built on demand and kept in a map. Creation only test-compiles the text and throws the
// shader object away; the real link waits for the first draw that needs a given mix of shaders,
// texture kinds and fog. ShaderDraw gathers that mix, gets the program, refreshes the uniforms
// that are out of date, then binds textures and vertex inputs before issuing the draw. The methods
// share the m_st record of current GL bindings, so a change made here has to be written there too
// or later calls will wrongly skip a bind.
bool PGfxGLDevice::BkCreateShader(uint32_t handle)
{
    MakeCurrent();
    std::string src;
    GLenum type;
    // Bit 0x40000000 marks a pixel shader. The remaining low bits are a one-based index, so
    // 0x40000003 is m_pixelShaders[2].
    if (handle & 0x40000000u) {
        const uint8_t kinds[PGFX_SHADER_STAGES] = {};
        src = PGfxShaderPixelGlsl(m_pixelShaders[(handle & 0x3FFFFFFFu) - 1].code, kinds, false);
        type = GL_FRAGMENT_SHADER;
    } else {
        src = PGfxShaderVertexGlsl(m_vertexShaders[(handle & ~PGFX_SHADER_HANDLE_BIT) - 1].code);
        type = GL_VERTEX_SHADER;
    }
    // The text was checked when read; this only confirms that the implementation takes it,
    // which the cache remembers from an earlier run.
    const char kind = type == GL_VERTEX_SHADER ? 'v' : 'f';
    // The kind letter is part of the digest, so equal text checked as a vertex and as a fragment
    // shader gets two separate entries.
    const PGfxProgramCache::Digest digest = PGfxProgramCache::DigestOf({std::string_view(&kind, 1), src});
    if (m_cacheOn && m_cache.Find(digest))
        return true;
    ++m_stats.shadersChecked;
    GLuint sh = m_gl.CreateShader(type);
    const char* p = src.c_str();
    m_gl.ShaderSource(sh, 1, &p, nullptr);
    m_gl.CompileShader(sh);
    GLint ok = 0;
    m_gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    m_gl.DeleteShader(sh);
    // Only a success is remembered; text that failed is compiled again the next time it is
    // created.
    if (ok && m_cacheOn)
        m_cache.Put(digest, 0, {});
    return ok != 0;
}

void PGfxGLDevice::BkDeleteShader(uint32_t handle)
{
    if (!m_context)
        return;
    MakeCurrent();
    // Programs made with it go; the key begins with the two handles.
    const bool pixel = (handle & 0x40000000u) != 0;
    for (auto it = m_shaderPrograms.begin(); it != m_shaderPrograms.end();) {
        uint32_t vs = 0, ps = 0;
        std::memcpy(&vs, it->first.data(), 4);
        std::memcpy(&ps, it->first.data() + 4, 4);
        if ((pixel ? ps : vs) == handle) {
            if (it->second.prog) {
                // Once deleted, the program's number may be handed out again by GL. Resetting the
                // record to ~0u stops a later draw from taking a new program with the same number
                // as already in use.
                if (m_st.program == it->second.prog)
                    m_st.program = ~0u;
                m_gl.DeleteProgram(it->second.prog);
            }
            it = m_shaderPrograms.erase(it);
        } else {
            ++it;
        }
    }
}

// Looks the program up by a byte string and links it on a miss. The key takes its handles from
// m_fvf and m_pixelShader, not from the arguments, so vs and ps must be the shaders those members
// select. Returns null when the link failed.
PGfxGLDevice::ShaderProgram* PGfxGLDevice::ShaderProgramFor(const VertexShader* vs, const PixelShader* ps,
                                                            const uint8_t kinds[PGFX_SHADER_STAGES], bool fog, const PGfxFFKey& ff)
{
    std::string key(8, '\0');
    std::memcpy(key.data(), &m_fvf, 4);
    std::memcpy(key.data() + 4, &m_pixelShader, 4);
    key.append(reinterpret_cast<const char*>(kinds), PGFX_SHADER_STAGES);
    key += fog ? 'f' : '-';
    // Without a pixel shader the fragment text is generated from ff, so its raw bytes join the
    // key. Two keys that differ in a single byte give two programs, which is why ShaderDraw clears
    // the fields that have no bearing here.
    if (!ps)
        key.append(reinterpret_cast<const char*>(&ff), sizeof ff);
    auto found = m_shaderPrograms.find(key);
    if (found == m_shaderPrograms.end()) {
        ShaderProgram sp;
        // One bit per input register holding a packed colour: register 5 sets 0x20. The mask
        // follows from the vertex shader alone, so the handle in the key already covers it.
        uint32_t colours = 0;
        for (const VertexShader::Input& in : vs->inputs)
            if (in.type == PGFX_DECLTYPE_D3DCOLOR)
                colours |= 1u << in.reg;
        const std::string vsrc = PGfxShaderVertexGlsl(vs->code, colours);
        const std::string fsrc = ps ? PGfxShaderPixelGlsl(ps->code, kinds, fog) : PGfxFFFragmentSource(ff);
        sp.prog = Compile(vsrc, fsrc, Attribs::Registers);
        ++m_stats.shaderLinks;
        if (sp.prog) {
            GLuint g = sp.prog;
            auto loc = [&](const char* n) { return m_gl.GetUniformLocation(g, n); };
            sp.c = loc("c");
            sp.pc = loc("pc");
            sp.clipfix = loc("u_clipfix");
            sp.fogColor = loc("u_fogColor");
            sp.tfactor = loc("u_tfactor");
            sp.fog = loc("u_fog");
            sp.alphaRef = loc("u_alphaRef");
            // Uniform1i acts on the program in use, so this one is made current before its
            // samplers are set. Sampler u_s0 reads texture unit 0, u_s1 unit 1 and so on, and this
            // never has to be set again.
            m_gl.UseProgram(g);
            m_st.program = g;
            for (uint32_t s = 0; s < uint32_t(PGFX_SHADER_STAGES); ++s) {
                GLint sl = loc(("u_s" + std::to_string(s)).c_str());
                if (sl >= 0)
                    m_gl.Uniform1i(sl, GLint(s));
            }
        }
        // A failed link is stored as well, with prog 0, so later draws with the same key return
        // null at once instead of compiling again.
        found = m_shaderPrograms.emplace(key, sp).first;
    }
    return found->second.prog ? &found->second : nullptr;
}

// Points each declared input at its stream's buffer, then switches attribute arrays on or off to
// match. The register number is used directly as the attribute location and has to stay below 16.
void PGfxGLDevice::PointShaderInputs(const VertexShader* vs, GLuint buffer0, uintptr_t base0, uint32_t stride0,
                                     GLuint buffer1, uintptr_t base1, uint32_t stride1)
{
    uint32_t mask = 0;
    // Components by declaration type: one to four floats, then the packed colour, whose four bytes
    // are normalised to the range 0 to 1.
    static const GLint kSize[] = {1, 2, 3, 4, 4};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !vs->streamSize[1])
            break;
        const GLuint buffer = pass == 0 ? buffer0 : buffer1;
        const uintptr_t base = pass == 0 ? base0 : base1;
        const uint32_t stride = pass == 0 ? stride0 : stride1;
        // VertexAttribPointer captures the buffer bound at the time of the call, so the bind has
        // to come before the inputs of each stream.
        if (m_st.arrayBuffer != buffer) {
            m_gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
            m_st.arrayBuffer = buffer;
        }
        for (const VertexShader::Input& in : vs->inputs) {
            if (in.stream != pass)
                continue;
            const bool colour = in.type == PGFX_DECLTYPE_D3DCOLOR;
            m_gl.VertexAttribPointer(in.reg, kSize[in.type], colour ? GL_UNSIGNED_BYTE : GL_FLOAT,
                                     colour ? GL_TRUE : GL_FALSE, GLsizei(stride),
                                     reinterpret_cast<const void*>(base + in.offset));
            mask |= 1u << in.reg;
        }
    }
    // A mask of ~0u means the enabled arrays are unknown. All 16 are then taken as possibly on, so
    // unneeded ones are disabled and needed ones enabled regardless. With a known mask only
    // differences cost a call: going from 0x3 to 0x5 enables location 2, disables location 1 and
    // leaves 0 alone.
    const uint32_t had = m_st.attribMask == ~0u ? 0xFFFFu : m_st.attribMask;
    for (uint32_t loc = 0; loc < 16; ++loc) {
        const uint32_t bit = 1u << loc;
        if ((mask & bit) && (!(had & bit) || m_st.attribMask == ~0u))
            m_gl.EnableVertexAttribArray(loc);
        else if (!(mask & bit) && (had & bit))
            m_gl.DisableVertexAttribArray(loc);
    }
    m_st.attribMask = mask;
    m_st.attribVbo = ~0u; // the fixed-function side points its attributes again
    m_st.attribBase = ~uintptr_t(0);
}

// Draws with the current vertex shader, which must exist, and the pixel shader if there is one.
// Returns false before anything is drawn when no program could be linked.
bool PGfxGLDevice::ShaderDraw(const Draw& d)
{
    const VertexShader* vs = CurrentVertexShader();
    const PixelShader* ps = CurrentPixelShader();
    const bool fog = m_rs[PGFX_RS_FOGENABLE] != 0;

    // The program for these shaders, stage textures and fog.
    uint8_t kinds[PGFX_SHADER_STAGES] = {};
    for (uint32_t s = 0; s < uint32_t(PGFX_SHADER_STAGES); ++s) {
        PGfxBaseTexture* t = m_textures[s];
        if (!t)
            continue;
        if (t->GetType() == PGFX_RTYPE_CUBETEXTURE)
            kinds[s] = PGFX_SAMPLER_CUBE;
        else if (t->Usage() & PGFX_USAGE_DEPTHSTENCIL)
            kinds[s] = PGFX_SAMPLER_DEPTH;
    }
    PGfxFFKey ff = {};
    if (!ps) {
        // The vertex shader replaces fixed-function transform and lighting, so the key fields
        // describing them are set to constants. Otherwise a change of light or material state
        // would link another program with the same pixel side.
        BuildKey(ff);
        ff.rhw = 0;
        ff.lighting = 0;
        ff.hasNormal = ff.hasDiffuse = ff.hasSpecular = 0;
        ff.texCount = 0;
        std::memset(ff.texSize, 0, sizeof ff.texSize);
        std::memset(ff.materialSource, 0, sizeof ff.materialSource);
        ff.lightCount = 0;
        std::memset(ff.lightType, 0, sizeof ff.lightType);
        ff.localViewer = ff.normalize = 0;
        ff.fogAt = fog ? PGFX_FOGAT_VERTEX : PGFX_FOGAT_NONE;
        // One fixed mode stands for all fog here, so changing the fog mode render state does not
        // split the key.
        ff.fogMode = uint8_t(fog ? uint32_t(PGFX_FOG_EXP) : 0u);
        ff.fogRange = 0;
        for (PGfxFFStage& st : ff.stage) {
            st.tcSource = 0;
            st.tcSize = 0;
            st.ttffCount = 0;
            st.projected = 0;
        }
    }
    ShaderProgram* found = ShaderProgramFor(vs, ps, kinds, fog, ff);
    if (!found)
        return false;
    ShaderProgram& sp = *found;
    if (m_st.program != sp.prog) {
        m_gl.UseProgram(sp.prog);
        m_st.program = sp.prog;
    }
    // Uniform values live in the program object, so each program keeps the serial of its last
    // upload. One last used at serial 5 gets both constant arrays again when the device has
    // reached 7, even if another program already received them.
    if (sp.serialConstants != m_serialConstants) {
        sp.serialConstants = m_serialConstants;
        if (sp.c >= 0)
            m_gl.Uniform4fv(sp.c, PGFX_MAX_VS_CONSTANTS, m_vsConst[0]);
        if (sp.pc >= 0)
            m_gl.Uniform4fv(sp.pc, PGFX_MAX_PS_CONSTANTS, m_psConst[0]);
    }
    if (sp.serialViewport != m_serialViewport) {
        sp.serialViewport = m_serialViewport;
        // The reciprocal of the viewport size, so 800 by 600 gives 0.00125 and about 0.00167. The
        // lower bound of 1 avoids dividing by zero on an empty viewport.
        m_gl.Uniform2f(sp.clipfix, 1.0f / float(std::max(m_viewport.Width, 1u)),
                       1.0f / float(std::max(m_viewport.Height, 1u)));
    }
    UploadMiscStates(m_gl, m_rs, sp, m_serialMisc);
    ApplyRasterState(false);
    const uint32_t sampled = ps ? ps->code.stagesSampled : 0;
    for (uint32_t s = 0; s < uint32_t(PGFX_SHADER_STAGES); ++s) {
        // Only stages the pixel side reads are applied; a texture left bound on another stage
        // costs nothing here.
        bool reads = ps ? (sampled >> s) & 1 : (s < ff.stageCount && ff.StageSamples(s));
        if (reads && m_textures[s])
            ApplyTexture(s, m_textures[s]);
    }

    // Vertices: the declaration's elements from streams 0 and 1.
    const uintptr_t base0 = BindDrawVertices(d);
    // Has to be read before stream 1 is synced, since that changes the recorded array buffer.
    const GLuint buffer0 = m_st.arrayBuffer;
    GLuint buffer1 = 0;
    uintptr_t base1 = 0;
    if (vs->streamSize[1]) {
        SyncBuffer(m_stream[1], GL_ARRAY_BUFFER);
        buffer1 = m_st.arrayBuffer;
        // Byte offset of the first vertex in stream 1: with firstVertex 100 and a stride of 16 it
        // is 1600.
        base1 = d.indexed ? uintptr_t(d.firstVertex) * m_streamStride[1] : 0;
    }
    PointShaderInputs(vs, buffer0, base0, d.stride, buffer1, base1, m_streamStride[1]);

    const GLenum mode = PrimitiveMode(d.type);
    uint32_t sampledStages = 0; // (read only when the draws are timed)
    for (uint32_t s = 0; m_drawTimings && s < uint32_t(PGFX_SHADER_STAGES); ++s)
        if (ps ? (sampled >> s) & 1 : (s < ff.stageCount && ff.StageSamples(s)))
            sampledStages |= 1u << s;
    IssueTimedDraw(d, mode, sampledStages);
    m_programDirty = true; // the fixed-function program is chosen again
    MarkTargetRendered(true);
    NoteDraw(d, true, ff, kinds, fog);
    return true;
}
