// The OpenGL device's fixed-function programs: made for the key of the current states (or
// loaded from the program cache), and their uniforms.

#include "platform/PGfxGLDevice.h"
#include "platform/PGfxGLDeviceInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace PGfxGLDeviceInternal;

namespace {

// Row-vector matrix product a x b.
void Mul(const float* a, const float* b, float* r)
{
    // Row i of a meets column j of b, so a acts on a vector first and b second: UploadUniforms
    // passes world, then view. The result is written while the inputs are still being read, so r
    // must not be a or b.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
}

// The matrix that carries normals: the inverse transpose of the upper 3 x 3.
void NormalMatrix(const float* m, float* n)
{
    // The translation in m[12] to m[14] is left out, since a normal has no position. A stretch of
    // 2 along x gives det = 2 and A = 1, so n[0] = 0.5 while n[4] and n[8] stay 1: normals shrink
    // where the surface grows, which keeps them perpendicular to it.
    float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    // A matrix that flattens an axis has no inverse. The identity stands in for it, so that no
    // infinities or NaNs reach the shader.
    if (std::fabs(det) < 1e-30f) {
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(n, id, sizeof id);
        return;
    }
    float s = 1.0f / det;
    // Inverse transposed = cofactor matrix / det.
    n[0] = A * s;
    n[1] = B * s;
    n[2] = C * s;
    n[3] = -(b * i - c * h) * s;
    n[4] = (a * i - c * g) * s;
    n[5] = -(a * h - b * g) * s;
    n[6] = (b * f - c * e) * s;
    n[7] = -(a * f - c * d) * s;
    n[8] = (a * e - b * d) * s;
}

// The point counts as (x, y, z, 1), so the translation row is added. The fourth column is ignored
// and nothing is divided by w, which suits a view matrix but not a projection. r must not be p,
// because p is read again after r[0] is written.
void TransformPoint(const float* p, const float* m, float* r)
{
    for (int j = 0; j < 3; ++j)
        r[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
}

// As TransformPoint, but with w = 0: a direction turns and scales with the matrix and is not moved
// by it.
void TransformDir(const float* p, const float* m, float* r)
{
    for (int j = 0; j < 3; ++j)
        r[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j];
}

// A zero vector is left at zero instead of being divided by its length.
void Normalize3(float* v)
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
}

} // namespace

// Returns the name of a linked program that the caller owns, or 0 when a shader does not compile
// or the program does not link. The failures go to stderr with the log.
GLuint PGfxGLDevice::Compile(const std::string& vs, const std::string& fs, Attribs attribs)
{
    // A program linked in an earlier run comes from the cache, unless the implementation
    // refuses the binary (it then goes from the cache and the program is made anew).
    const char kind = char('0' + int(attribs));
    // The kind of attributes is hashed with the sources because the attribute slots are fixed at
    // link time and are part of the binary. The same sources linked for another kind would
    // otherwise load with the wrong slots.
    const PGfxProgramCache::Digest digest = PGfxProgramCache::DigestOf({std::string_view(&kind, 1), vs, fs});
    if (m_cacheOn) {
        const PGfxProgramCache::Record* record = m_cache.Find(digest);
        if (record && record->format != 0) {
            GLuint p = m_gl.CreateProgram();
            m_gl.ProgramBinary(p, GLenum(record->format), record->binary.data(), GLsizei(record->binary.size()));
            GLint ok = 0;
            m_gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
            // A refused binary may raise an OpenGL error as well as a failed link status. The
            // errors are drained here so that a later glGetError check does not blame its own
            // calls for them.
            while (glGetError() != GL_NO_ERROR) {
            }
            if (ok) {
                ++m_stats.programsLoaded;
                return p;
            }
            // With the stale record gone, execution goes on to the full build below, which puts a
            // fresh binary under the same digest.
            m_gl.DeleteProgram(p);
            m_cache.Remove(digest);
        }
    }
    ++m_stats.programsCompiled;
    // Gives a compiled shader, or 0 after printing the log and the source and deleting the shader
    // object.
    auto shader = [&](GLenum type, const std::string& src) -> GLuint {
        GLuint sh = m_gl.CreateShader(type);
        const char* p = src.c_str();
        m_gl.ShaderSource(sh, 1, &p, nullptr);
        m_gl.CompileShader(sh);
        GLint ok = 0;
        m_gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            m_gl.GetShaderInfoLog(sh, sizeof log, nullptr, log);
            std::fprintf(stderr, "gfx: shader compile failed: %s\n%s\n", log, src.c_str());
            m_gl.DeleteShader(sh);
            return 0;
        }
        return sh;
    };
    GLuint v = shader(GL_VERTEX_SHADER, vs);
    // The fragment shader is not tried after a failed vertex shader, so f is 0 if either failed,
    // and v then tells whether there is a vertex shader left to delete.
    GLuint f = v ? shader(GL_FRAGMENT_SHADER, fs) : 0;
    if (!f) {
        if (v)
            m_gl.DeleteShader(v);
        return 0;
    }
    GLuint p = m_gl.CreateProgram();
    m_gl.AttachShader(p, v);
    m_gl.AttachShader(p, f);
    // Bindings take effect only at the next link, so they come before LinkProgram. Names the
    // shader does not declare do no harm: a binding for an absent attribute is ignored.
    if (attribs == Attribs::Registers) {
        for (uint32_t i = 0; i < 16; ++i)
            m_gl.BindAttribLocation(p, i, ("a_v" + std::to_string(i)).c_str());
    } else {
        m_gl.BindAttribLocation(p, PGFX_ATTR_POS, "a_pos");
    }
    if (attribs == Attribs::FixedFunction) {
        m_gl.BindAttribLocation(p, PGFX_ATTR_NORMAL, "a_nrm");
        m_gl.BindAttribLocation(p, PGFX_ATTR_COLOR0, "a_col0");
        m_gl.BindAttribLocation(p, PGFX_ATTR_COLOR1, "a_col1");
        for (uint32_t i = 0; i < 8; ++i)
            m_gl.BindAttribLocation(p, PGFX_ATTR_TEX0 + i, ("a_tc" + std::to_string(i)).c_str());
    }
    // The hint also has to be set before linking, or the implementation need not keep a binary
    // that can be fetched afterwards.
    if (m_cacheOn)
        m_gl.ProgramParameteri(p, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    m_gl.LinkProgram(p);
    // The shaders are still attached, so OpenGL only marks them now and frees them together with
    // the program.
    m_gl.DeleteShader(v);
    m_gl.DeleteShader(f);
    GLint ok = 0;
    m_gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        m_gl.GetProgramInfoLog(p, sizeof log, nullptr, log);
        std::fprintf(stderr, "gfx: program link failed: %s\n", log);
        m_gl.DeleteProgram(p);
        return 0;
    }
    if (m_cacheOn) {
        GLint length = 0;
        m_gl.GetProgramiv(p, GL_PROGRAM_BINARY_LENGTH, &length);
        // A length of 0 means the implementation offers no binary, and one above MaxBinary is not
        // kept. Either way the program itself is good and is returned uncached.
        if (length > 0 && uint32_t(length) <= PGfxProgramCache::MaxBinary) {
            std::vector<uint8_t> binary(static_cast<size_t>(length));
            GLsizei written = 0;
            GLenum format = 0;
            m_gl.GetProgramBinary(p, length, &written, &format, binary.data());
            if (written > 0 && written <= length && format != 0) {
                binary.resize(size_t(written));
                m_cache.Put(digest, uint32_t(format), std::move(binary));
            }
        }
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    return p;
}

// Reduces the current states to what shapes the shader source; values such as colours and matrices
// stay out and travel as uniforms in UploadUniforms. Two sets of states that give equal keys share
// one program, so a state that changes the generated source must be part of the key.
void PGfxGLDevice::BuildKey(PGfxFFKey& k) const
{
    // Fields that do not apply below are left at zero, so leftovers cannot make two equal setups
    // look different.
    std::memset(&k, 0, sizeof k);
    PGfxFvfLayout l = PGfxGetFvfLayout(m_fvf);
    k.rhw = l.rhw;
    k.hasNormal = l.normal >= 0;
    k.hasDiffuse = l.diffuse >= 0;
    k.hasSpecular = l.specular >= 0;
    k.texCount = uint8_t(l.texCount);
    for (uint32_t i = 0; i < l.texCount; ++i)
        k.texSize[i] = uint8_t(l.texSize[i]);
    // Vertices with rhw are already transformed and take no lighting, whatever the render state
    // says.
    k.lighting = m_rs[PGFX_RS_LIGHTING] && !l.rhw;
    k.specular = m_rs[PGFX_RS_SPECULARENABLE] != 0;
    if (k.lighting) {
        k.localViewer = m_rs[PGFX_RS_LOCALVIEWER] != 0;
        k.normalize = m_rs[PGFX_RS_NORMALIZENORMALS] != 0;
        if (m_rs[PGFX_RS_COLORVERTEX]) {
            k.materialSource[0] = uint8_t(std::min<uint32_t>(m_rs[PGFX_RS_DIFFUSEMATERIALSOURCE], 2));
            k.materialSource[1] = uint8_t(std::min<uint32_t>(m_rs[PGFX_RS_SPECULARMATERIALSOURCE], 2));
            k.materialSource[2] = uint8_t(std::min<uint32_t>(m_rs[PGFX_RS_AMBIENTMATERIALSOURCE], 2));
            k.materialSource[3] = uint8_t(std::min<uint32_t>(m_rs[PGFX_RS_EMISSIVEMATERIALSOURCE], 2));
        }
        // Lights beyond PGFX_GL_MAX_LIGHTS are dropped. UploadUniforms walks the same list in the
        // same order, so lightType[i] here and element i of its arrays describe the same light;
        // the two loops have to stay in step.
        for (uint32_t idx : m_enabledLights) {
            if (k.lightCount >= PGFX_GL_MAX_LIGHTS)
                break;
            k.lightType[k.lightCount++] = uint8_t(m_lights[idx].light.Type);
        }
    } else {
        k.localViewer = m_rs[PGFX_RS_LOCALVIEWER] != 0; // still used by generated coordinates
        k.normalize = m_rs[PGFX_RS_NORMALIZENORMALS] != 0;
    }
    if (m_rs[PGFX_RS_FOGENABLE]) {
        // Only one kind of fog is chosen, and the table mode wins: with a linear table mode and an
        // exponential vertex mode, the key says per pixel and linear. If neither mode is valid, an
        // unlit vertex with a specular colour supplies the factor; otherwise fogAt stays 0.
        uint32_t table = m_rs[PGFX_RS_FOGTABLEMODE], vertex = m_rs[PGFX_RS_FOGVERTEXMODE];
        if (table >= PGFX_FOG_EXP && table <= PGFX_FOG_LINEAR) {
            k.fogAt = PGFX_FOGAT_PIXEL;
            k.fogMode = uint8_t(table);
        } else if (vertex >= PGFX_FOG_EXP && vertex <= PGFX_FOG_LINEAR) {
            k.fogAt = PGFX_FOGAT_VERTEX;
            k.fogMode = uint8_t(vertex);
            k.fogRange = m_rs[PGFX_RS_RANGEFOGENABLE] != 0;
        } else if (l.specular >= 0 && !k.lighting) {
            k.fogAt = PGFX_FOGAT_SPECULAR; // the fog factor travels in the specular alpha
        }
    }
    // A test that always passes leaves alphaFunc at 0, the same as a disabled test, so both share
    // a program. Values outside the enumeration are pulled to its nearer end.
    if (m_rs[PGFX_RS_ALPHATESTENABLE] && m_rs[PGFX_RS_ALPHAFUNC] != PGFX_CMP_ALWAYS)
        k.alphaFunc = uint8_t(std::clamp<uint32_t>(m_rs[PGFX_RS_ALPHAFUNC], PGFX_CMP_NEVER, PGFX_CMP_ALWAYS));
    for (uint32_t s = 0; s < PGFX_GL_MAX_STAGES; ++s) {
        const uint32_t* t = m_tss[s];
        uint32_t cop = t[PGFX_TSS_COLOROP];
        // The first stage whose colour operation is disabled or unknown ends the chain, and later
        // stages are ignored even if they are set up.
        if (cop < PGFX_TOP_SELECTARG1 || cop > PGFX_TOP_LERP)
            break;
        PGfxFFStage& S = k.stage[s];
        S.colorOp = uint8_t(cop);
        S.colorArg[0] = uint8_t(t[PGFX_TSS_COLORARG0]);
        S.colorArg[1] = uint8_t(t[PGFX_TSS_COLORARG1]);
        S.colorArg[2] = uint8_t(t[PGFX_TSS_COLORARG2]);
        uint32_t aop = t[PGFX_TSS_ALPHAOP];
        // An unknown alpha operation counts as disabled, and its arguments then stay zero like
        // those of a stage that never set them.
        S.alphaOp = uint8_t(aop >= PGFX_TOP_DISABLE && aop <= PGFX_TOP_LERP ? aop : PGFX_TOP_DISABLE);
        if (S.alphaOp != PGFX_TOP_DISABLE) {
            S.alphaArg[0] = uint8_t(t[PGFX_TSS_ALPHAARG0]);
            S.alphaArg[1] = uint8_t(t[PGFX_TSS_ALPHAARG1]);
            S.alphaArg[2] = uint8_t(t[PGFX_TSS_ALPHAARG2]);
        }
        // Arguments the operation does not read do not split programs.
        auto trim = [](uint8_t op, uint8_t* a) {
            if (op != PGFX_TOP_MULTIPLYADD && op != PGFX_TOP_LERP)
                a[0] = 0;
            if (op == PGFX_TOP_SELECTARG1)
                a[2] = 0;
            if (op == PGFX_TOP_SELECTARG2)
                a[1] = 0;
        };
        trim(S.colorOp, S.colorArg);
        trim(S.alphaOp, S.alphaArg);
        S.result = t[PGFX_TSS_RESULTARG] == PGFX_TA_TEMP ? PGFX_TA_TEMP : PGFX_TA_CURRENT;
        // Counted before the test below, so a stage that reads no texture still belongs to the
        // program; only its texture fields stay zero.
        k.stageCount = uint8_t(s + 1);
        if (!k.StageSamples(s))
            continue;
        PGfxBaseTexture* tex = m_textures[s];
        // 0 stands for no texture, 1 for a flat one and 2 for a cube, so binding another kind of
        // texture to the stage selects another program.
        S.texType = !tex ? 0 : tex->GetType() == PGFX_RTYPE_CUBETEXTURE ? 2 : 1;
        // The upper 16 bits choose a generated coordinate and the low three bits a vertex set:
        // 0x00020001 splits into 0x00020000 and set 1. A recognised generator replaces the set as
        // the source.
        uint32_t tci = t[PGFX_TSS_TEXCOORDINDEX];
        uint32_t gen = tci & 0xFFFF0000u;
        uint32_t set = tci & 7;
        S.tcSource = uint8_t(set);
        if (gen == PGFX_TSS_TCI_CAMERASPACENORMAL)
            S.tcSource = PGFX_TC_NORMAL;
        else if (gen == PGFX_TSS_TCI_CAMERASPACEPOSITION)
            S.tcSource = PGFX_TC_POSITION;
        else if (gen == PGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR)
            S.tcSource = PGFX_TC_REFLECTION;
        // A set the vertex does not carry is taken to have two components.
        S.tcSize = uint8_t(set < l.texCount ? l.texSize[set] : 2);
        uint32_t ttff = t[PGFX_TSS_TEXTURETRANSFORMFLAGS];
        S.ttffCount = uint8_t(std::min<uint32_t>(ttff & 0xFF, 4));
        S.projected = (ttff & PGFX_TTFF_PROJECTED) != 0;
    }
}

// Gives the program for a key, building it on first use, or null if it cannot be built. The
// pointer leads into m_programs, which keeps the ownership.
PGfxGLDevice::Program* PGfxGLDevice::ProgramFor(const PGfxFFKey& key)
{
    auto it = m_programs.find(key);
    if (it != m_programs.end())
        return it->second.prog ? &it->second : nullptr;
    Program p;
    p.prog = Compile(PGfxFFVertexSource(key), PGfxFFFragmentSource(key), Attribs::FixedFunction);
    ++m_stats.programBuilds;
    // The entry is stored even when prog is 0. The search above then finds the failure and returns
    // null, so a broken program is not compiled again for each draw.
    Program& slot = m_programs[key];
    slot = p;
    if (!slot.prog)
        return nullptr;
    GLuint g = slot.prog;
    // A uniform the program does not use yields -1, and OpenGL ignores uploads to that location.
    // This is why most uploads need no test of their own.
    auto loc = [&](const char* n) { return m_gl.GetUniformLocation(g, n); };
    slot.wv = loc("u_wv");
    slot.proj = loc("u_proj");
    slot.nrmMat = loc("u_nrmMat");
    slot.clipfix = loc("u_clipfix");
    slot.rt = loc("u_rt");
    slot.fogUseZ = loc("u_fogUseZ");
    slot.fog = loc("u_fog");
    slot.fogColor = loc("u_fogColor");
    slot.tfactor = loc("u_tfactor");
    slot.alphaRef = loc("u_alphaRef");
    slot.mDiff = loc("u_mDiff");
    slot.mAmb = loc("u_mAmb");
    slot.mSpec = loc("u_mSpec");
    slot.mEmis = loc("u_mEmis");
    slot.mPower = loc("u_mPower");
    slot.ambient = loc("u_ambient");
    slot.lDiff = loc("u_lDiff");
    slot.lSpec = loc("u_lSpec");
    slot.lAmb = loc("u_lAmb");
    slot.lPos = loc("u_lPos");
    slot.lDir = loc("u_lDir");
    slot.lAtt = loc("u_lAtt");
    slot.lSpot = loc("u_lSpot");
    slot.lightCount = key.lightCount;
    // Uniform1i acts on the program in use, so the new one is made current first, and m_st.program
    // is told so that the cached state stays true.
    m_gl.UseProgram(g);
    m_st.program = g;
    for (uint32_t s = 0; s < PGFX_GL_MAX_STAGES; ++s) {
        std::string n = std::to_string(s);
        slot.texMat[s] = loc(("u_texMat" + n).c_str());
        // Sampler s reads texture unit s for the life of the program, so this is set once here and
        // not in UploadUniforms.
        GLint sl = loc(("u_s" + n).c_str());
        if (sl >= 0)
            m_gl.Uniform1i(sl, GLint(s));
    }
    return &slot;
}

// The program must already be in use, as the uniform calls go to the current one. Uniform values
// belong to each program, so each keeps the serials it last took: a program that sat out several
// changes sees a different serial and catches up on its next use.
void PGfxGLDevice::UploadUniforms(Program& p, const PGfxFFKey& key)
{
    if (p.serialTransform != m_serialTransform) {
        p.serialTransform = m_serialTransform;
        float wv[16];
        Mul(m_world, m_view, wv);
        // The matrices are stored by rows for row vectors, which is the same memory layout as
        // columns for column vectors, so they go up without transposing.
        m_gl.UniformMatrix4fv(p.wv, 1, GL_FALSE, wv);
        m_gl.UniformMatrix4fv(p.proj, 1, GL_FALSE, m_proj);
        if (p.nrmMat >= 0) {
            float n[9];
            NormalMatrix(wv, n);
            m_gl.UniformMatrix3fv(p.nrmMat, 1, GL_FALSE, n);
        }
        // Eye-distance fog needs a projection that puts the depth in w.
        bool wFriendly = m_proj[11] != 0.0f && m_proj[15] == 0.0f;
        m_gl.Uniform1f(p.fogUseZ, wFriendly ? 0.0f : 1.0f);
        for (uint32_t s = 0; s < PGFX_GL_MAX_STAGES; ++s)
            if (p.texMat[s] >= 0)
                m_gl.UniformMatrix4fv(p.texMat[s], 1, GL_FALSE, m_texMat[s]);
    }
    if (p.serialViewport != m_serialViewport) {
        p.serialViewport = m_serialViewport;
        // Clip space spans 2 across the viewport, so 1 / Width is half a pixel: 1/640 for a width
        // of 640. A size of 0 is raised to 1 to avoid dividing by zero.
        m_gl.Uniform2f(p.clipfix, 1.0f / float(std::max(m_viewport.Width, 1u)),
                       1.0f / float(std::max(m_viewport.Height, 1u)));
        // The size of one target pixel in clip space. It is refreshed only with m_serialViewport,
        // so a change of target reaches the program only when that serial moves too.
        m_gl.Uniform2f(p.rt, 2.0f / float(m_target->Width()), 2.0f / float(m_target->Height()));
    }
    UploadMiscStates(m_gl, m_rs, p, m_serialMisc);
    // Unlit programs stop here without taking the material and light serials.
    if (!key.lighting)
        return;
    if (p.serialMaterial != m_serialMaterial) {
        p.serialMaterial = m_serialMaterial;
        m_gl.Uniform4fv(p.mDiff, 1, &m_material.Diffuse.r);
        m_gl.Uniform4fv(p.mAmb, 1, &m_material.Ambient.r);
        m_gl.Uniform4fv(p.mSpec, 1, &m_material.Specular.r);
        m_gl.Uniform4fv(p.mEmis, 1, &m_material.Emissive.r);
        m_gl.Uniform1f(p.mPower, m_material.Power);
        // The ambient render state is sent under the material's serial, so a change to it shows
        // only once m_serialMaterial moves.
        float a[4];
        ColorOf(m_rs[PGFX_RS_AMBIENT], a);
        m_gl.Uniform4fv(p.ambient, 1, a);
    }
    if (p.serialLights != m_serialLights && key.lightCount) {
        p.serialLights = m_serialLights;
        float dif[PGFX_GL_MAX_LIGHTS][4], spe[PGFX_GL_MAX_LIGHTS][4], amb[PGFX_GL_MAX_LIGHTS][4];
        float pos[PGFX_GL_MAX_LIGHTS][3], dir[PGFX_GL_MAX_LIGHTS][3], att[PGFX_GL_MAX_LIGHTS][4],
            spot[PGFX_GL_MAX_LIGHTS][4];
        // lightCount never exceeds PGFX_GL_MAX_LIGHTS in a key from BuildKey, so the arrays hold n
        // entries; the second bound keeps the loop inside the list of enabled lights.
        uint32_t n = std::min<uint32_t>(key.lightCount, uint32_t(m_enabledLights.size()));
        for (uint32_t i = 0; i < n; ++i) {
            const PGfxLight& L = m_lights[m_enabledLights[i]].light;
            std::memcpy(dif[i], &L.Diffuse, 16);
            std::memcpy(spe[i], &L.Specular, 16);
            std::memcpy(amb[i], &L.Ambient, 16);
            // Lights are given in world space, so only the view matrix is applied. That puts them
            // in the camera space where u_wv puts the vertices.
            TransformPoint(&L.Position.x, m_view, pos[i]);
            TransformDir(&L.Direction.x, m_view, dir[i]);
            Normalize3(dir[i]);
            if (L.Type == PGFX_LIGHT_DIRECTIONAL)
                for (float& v : dir[i])
                    v = -v; // towards the light
            att[i][0] = L.Attenuation0;
            att[i][1] = L.Attenuation1;
            att[i][2] = L.Attenuation2;
            att[i][3] = L.Range;
            // Theta and Phi are whole cone angles, so half of each is used: a Phi of 90 degrees
            // gives cos 45, about 0.707.
            spot[i][0] = std::cos(L.Theta * 0.5f);
            spot[i][1] = std::cos(L.Phi * 0.5f);
            spot[i][2] = L.Falloff;
            spot[i][3] = 0.0f;
        }
        GLsizei cnt = GLsizei(n);
        m_gl.Uniform4fv(p.lDiff, cnt, dif[0]);
        m_gl.Uniform4fv(p.lSpec, cnt, spe[0]);
        m_gl.Uniform4fv(p.lAmb, cnt, amb[0]);
        m_gl.Uniform3fv(p.lPos, cnt, pos[0]);
        m_gl.Uniform3fv(p.lDir, cnt, dir[0]);
        m_gl.Uniform4fv(p.lAtt, cnt, att[0]);
        m_gl.Uniform4fv(p.lSpot, cnt, spot[0]);
    }
}
