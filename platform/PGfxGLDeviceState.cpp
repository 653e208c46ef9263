// The OpenGL device's copy of the context state: the target, the raster and blend states, the
// textures' sampling, the buffers and the attributes of the fixed-function vertices.

#include "platform/PGfxGLDevice.h"
#include "platform/PGfxGLDeviceInternal.h"

#include <algorithm>
#include <cstring>

using namespace PGfxGLDeviceInternal;

namespace {

// The two BOTH values name a pair of factors, so src picks which half is returned: BOTHSRCALPHA
// gives GL_SRC_ALPHA for the source and GL_ONE_MINUS_SRC_ALPHA for the destination. An unknown
// value falls back to ONE and ZERO, which is plain replacement.
GLenum BlendFactor(uint32_t b, bool src)
{
    switch (b) {
    case PGFX_BLEND_ZERO: return GL_ZERO;
    case PGFX_BLEND_ONE: return GL_ONE;
    case PGFX_BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case PGFX_BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case PGFX_BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case PGFX_BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case PGFX_BLEND_DESTALPHA: return GL_DST_ALPHA;
    case PGFX_BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case PGFX_BLEND_DESTCOLOR: return GL_DST_COLOR;
    case PGFX_BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case PGFX_BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case PGFX_BLEND_BOTHSRCALPHA: return src ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    case PGFX_BLEND_BOTHINVSRCALPHA: return src ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    default: return src ? GL_ONE : GL_ZERO;
    }
}

// Serves both the depth and the stencil test. An unknown value compares as GL_ALWAYS, so a bad
// state lets pixels through instead of hiding the draw.
GLenum CompareFunc(uint32_t c)
{
    switch (c) {
    case PGFX_CMP_NEVER: return GL_NEVER;
    case PGFX_CMP_LESS: return GL_LESS;
    case PGFX_CMP_EQUAL: return GL_EQUAL;
    case PGFX_CMP_LESSEQUAL: return GL_LEQUAL;
    case PGFX_CMP_GREATER: return GL_GREATER;
    case PGFX_CMP_NOTEQUAL: return GL_NOTEQUAL;
    case PGFX_CMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The names cross over here: the SAT forms map to GL_INCR and GL_DECR, which clamp, and the plain
// forms to the WRAP variants. Incrementing an 8-bit 255 thus stays at 255 with INCRSAT and becomes
// 0 with INCR.
GLenum StencilOp(uint32_t o)
{
    switch (o) {
    case PGFX_STENCILOP_ZERO: return GL_ZERO;
    case PGFX_STENCILOP_REPLACE: return GL_REPLACE;
    case PGFX_STENCILOP_INCRSAT: return GL_INCR;
    case PGFX_STENCILOP_DECRSAT: return GL_DECR;
    case PGFX_STENCILOP_INVERT: return GL_INVERT;
    case PGFX_STENCILOP_INCR: return GL_INCR_WRAP;
    case PGFX_STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLint AddressMode(const PGfxGL& gl, uint32_t a)
{
    switch (a) {
    case PGFX_TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case PGFX_TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case PGFX_TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    // Mirroring once depends on driver support; without it the texture repeats mirrored, which
    // looks the same for coordinates from -1 to 1.
    case PGFX_TADDRESS_MIRRORONCE: return gl.mirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
    }
}

} // namespace

// Forgets what is believed to be set in GL, so that the next draw sends its state again. Names are
// set to ~0u and not 0, because 0 is a real binding (no program, no buffer) that a later
// comparison could wrongly take as already in place.
void PGfxGLDevice::InvalidateState()
{
    m_st = GLState();
    m_st.program = ~0u;
    for (auto& t : m_st.boundTex)
        t = ~0u;
    m_st.arrayBuffer = m_st.elementBuffer = ~0u;
    // SetupAttribs takes this value as unknown and then switches all 16 attribute arrays
    // explicitly.
    m_st.attribMask = ~0u;
    m_st.attribVbo = ~0u;
    m_fboDirty = true;
}

// Binds the draw framebuffer and rebuilds its attachments only when m_fboDirty is set. Whoever
// changes m_target or m_depth has to set that flag, or drawing goes on into the old surfaces. The
// result is false when GL calls the combination incomplete; m_target must not be null.
bool PGfxGLDevice::BindTarget()
{
    if (!m_fboDirty) {
        // Attachments are stored in the framebuffer object, so the bind is enough and the
        // completeness found last time still holds.
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        return m_fboComplete;
    }
    m_fboDirty = false;
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    PGfxResource* owner = m_target->Owner();
    GLenum target = GL_TEXTURE_2D;
    // The six cube face enums are consecutive, so the face index is simply added: face 2 gives
    // GL_TEXTURE_CUBE_MAP_POSITIVE_Y.
    if (owner->GetType() == PGFX_RTYPE_CUBETEXTURE)
        target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + m_target->Face();
    m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, owner->m_native, GLint(m_target->Level()));
    if (m_depth && m_depth->Kind() == PGfxSurfaceKind::TextureLevel) {
        // Level 0 of a depth texture (a shadow map).
        m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, m_depth->Owner()->m_native,
                                  0);
    } else {
        // Without a depth surface the name 0 detaches whatever was there. Both attachment points
        // are written each time, so neither depth nor stencil of an earlier surface stays behind.
        // Only D24S8 has stencil bits, so other formats leave that point empty.
        GLuint rb = m_depth ? m_depth->m_native : 0;
        bool stencil = m_depth && m_depth->Format() == PGFX_FMT_D24S8;
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil ? rb : 0);
    }
    m_fboComplete = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    return m_fboComplete;
}

// The GPU now holds newer pixels than the CPU copy of the target, so that copy is marked stale. A
// draw that wrote no colour leaves it as it was.
void PGfxGLDevice::MarkTargetRendered(bool colour)
{
    if (colour)
        m_target->Image().cpuValid = false;
}

// Sends only the states that differ from the copy in m_st. For on/off states and masks the
// comparison alone cannot tell an unknown GL state from an equal one, so m_st.valid being false
// forces them out. BindTarget does not run here, but the same m_target and m_depth are read.
void PGfxGLDevice::ApplyRasterState(bool rhw)
{
    const uint32_t* rs = m_rs;
    // Viewport, depth range and the clip rectangle.
    GLint vp[4], sc[4] = {GLint(m_viewport.X), GLint(m_viewport.Y), GLint(m_viewport.Width), GLint(m_viewport.Height)};
    float dr[2];
    // Pre-transformed vertices are already in target pixels and the vertex shader maps them over
    // the whole target, so the viewport must span all of it and depth must pass unscaled. The
    // scissor still uses m_viewport, which keeps such draws inside the requested rectangle.
    if (rhw) {
        vp[0] = vp[1] = 0;
        vp[2] = GLint(m_target->Width());
        vp[3] = GLint(m_target->Height());
        dr[0] = 0.0f;
        dr[1] = 1.0f;
    } else {
        std::memcpy(vp, sc, sizeof vp);
        dr[0] = m_viewport.MinZ;
        dr[1] = m_viewport.MaxZ;
    }
    if (std::memcmp(vp, m_st.vp, sizeof vp)) {
        std::memcpy(m_st.vp, vp, sizeof vp);
        glViewport(vp[0], vp[1], vp[2], vp[3]);
    }
    // The y value goes in unflipped, because the vertex shader puts the top row of the image at
    // GL's row 0.
    if (std::memcmp(sc, m_st.sc, sizeof sc)) {
        std::memcpy(m_st.sc, sc, sizeof sc);
        glEnable(GL_SCISSOR_TEST);
        glScissor(sc[0], sc[1], sc[2], sc[3]);
    }
    if (dr[0] != m_st.depthRange[0] || dr[1] != m_st.depthRange[1]) {
        m_st.depthRange[0] = dr[0];
        m_st.depthRange[1] = dr[1];
        glDepthRange(dr[0], dr[1]);
    }
    // Blending.
    bool blend = rs[PGFX_RS_ALPHABLENDENABLE] != 0;
    if (blend != m_st.blend || !m_st.valid) {
        m_st.blend = blend;
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    }
    // Factors and equation have no effect while blending is off, so they are left alone and
    // compared again once it is on.
    if (blend) {
        GLenum src = BlendFactor(rs[PGFX_RS_SRCBLEND], true);
        GLenum dst = BlendFactor(rs[PGFX_RS_DESTBLEND], false);
        // A BOTH value in the source state decides both factors, so PGFX_RS_DESTBLEND is ignored
        // for it.
        if (rs[PGFX_RS_SRCBLEND] == PGFX_BLEND_BOTHSRCALPHA || rs[PGFX_RS_SRCBLEND] == PGFX_BLEND_BOTHINVSRCALPHA)
            dst = BlendFactor(rs[PGFX_RS_SRCBLEND], false);
        if (src != m_st.src || dst != m_st.dst) {
            m_st.src = src;
            m_st.dst = dst;
            glBlendFunc(src, dst);
        }
        GLenum eq = GL_FUNC_ADD;
        switch (rs[PGFX_RS_BLENDOP]) {
        case PGFX_BLENDOP_SUBTRACT: eq = GL_FUNC_SUBTRACT; break;
        case PGFX_BLENDOP_REVSUBTRACT: eq = GL_FUNC_REVERSE_SUBTRACT; break;
        case PGFX_BLENDOP_MIN: eq = GL_MIN; break;
        case PGFX_BLENDOP_MAX: eq = GL_MAX; break;
        default: break;
        }
        if (eq != m_st.eq) {
            m_st.eq = eq;
            m_gl.BlendEquation(eq);
        }
    }
    // Depth.
    bool depthTest = rs[PGFX_RS_ZENABLE] != PGFX_ZB_FALSE && m_depth;
    // The test also needs a depth surface; with none bound it is off whatever PGFX_RS_ZENABLE
    // says.
    if (depthTest != m_st.depthTest || !m_st.valid) {
        m_st.depthTest = depthTest;
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    }
    if (depthTest) {
        GLenum f = CompareFunc(rs[PGFX_RS_ZFUNC]);
        if (f != m_st.depthFunc) {
            m_st.depthFunc = f;
            glDepthFunc(f);
        }
    }
    // Tracked apart from the test. GL writes no depth while the test is disabled, so a set mask
    // does no harm then.
    bool depthMask = rs[PGFX_RS_ZWRITEENABLE] != 0;
    if (depthMask != m_st.depthMask || !m_st.valid) {
        m_st.depthMask = depthMask;
        glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
    }
    // Culling in screen winding: clockwise on the screen is counter-clockwise for GL here,
    // since the rows are not flipped.
    uint32_t cull = rs[PGFX_RS_CULLMODE];
    if (cull != m_st.cull || !m_st.valid) {
        m_st.cull = cull;
        // Relies on GL's default of counter-clockwise front faces: clockwise on the screen is then
        // GL_FRONT. Any other cull value draws both sides.
        if (cull == PGFX_CULL_CW || cull == PGFX_CULL_CCW) {
            glEnable(GL_CULL_FACE);
            glCullFace(cull == PGFX_CULL_CW ? GL_FRONT : GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
    }
    GLenum poly = rs[PGFX_RS_FILLMODE] == PGFX_FILL_POINT       ? GL_POINT
                  : rs[PGFX_RS_FILLMODE] == PGFX_FILL_WIREFRAME ? GL_LINE
                                                                : GL_FILL;
    if (poly != m_st.polygon) {
        m_st.polygon = poly;
        glPolygonMode(GL_FRONT_AND_BACK, poly);
    }
    // Bits 0 to 3 are red, green, blue and alpha, so a mask of 7 writes colour and keeps the
    // target's alpha.
    uint32_t mask = rs[PGFX_RS_COLORWRITEENABLE] & 0xF;
    if (mask != m_st.colorMask || !m_st.valid) {
        m_st.colorMask = mask;
        glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    }
    bool stencil = rs[PGFX_RS_STENCILENABLE] && m_depth && m_depth->Format() == PGFX_FMT_D24S8;
    if (stencil != m_st.stencil || !m_st.valid) {
        m_st.stencil = stencil;
        stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    }
    // These values are not cached but sent on each call while stencil is on.
    if (stencil) {
        glStencilFunc(CompareFunc(rs[PGFX_RS_STENCILFUNC]), GLint(rs[PGFX_RS_STENCILREF]), rs[PGFX_RS_STENCILMASK]);
        glStencilOp(StencilOp(rs[PGFX_RS_STENCILFAIL]), StencilOp(rs[PGFX_RS_STENCILZFAIL]),
                    StencilOp(rs[PGFX_RS_STENCILPASS]));
        glStencilMask(rs[PGFX_RS_STENCILWRITEMASK]);
    }
    // Set last, after the checks above that depend on it being false.
    m_st.valid = true;
}

// Binds tex to unit s and brings its sampling in line with the stage states. The parameters set
// here belong to the GL texture object and not to the unit, so m_samplers is keyed by texture name
// and a texture moved to another stage is compared with what it really has.
void PGfxGLDevice::ApplyTexture(uint32_t s, PGfxBaseTexture* tex)
{
    GLenum target = tex->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLuint name = tex->m_native;
    m_gl.ActiveTexture(GL_TEXTURE0 + s);
    if (m_st.boundTex[s] != name || m_st.boundTarget[s] != target) {
        // A unit has separate bindings for 2D and cube textures, so the old one is released when
        // the kind changes.
        if (m_st.boundTex[s] != ~0u && m_st.boundTarget[s] && m_st.boundTarget[s] != target)
            glBindTexture(m_st.boundTarget[s], 0);
        glBindTexture(target, name);
        m_st.boundTex[s] = name;
        m_st.boundTarget[s] = target;
    }
    const uint32_t* t = m_tss[s];
    Sampler want;
    want.wrap[0] = AddressMode(m_gl, t[PGFX_TSS_ADDRESSU]);
    want.wrap[1] = AddressMode(m_gl, t[PGFX_TSS_ADDRESSV]);
    want.wrap[2] = AddressMode(m_gl, t[PGFX_TSS_ADDRESSW]);
    // Compared with >= so that the anisotropic filter counts as linear too.
    bool minLinear = t[PGFX_TSS_MINFILTER] >= PGFX_TEXF_LINEAR;
    uint32_t mip = t[PGFX_TSS_MIPFILTER];
    if (mip == PGFX_TEXF_NONE)
        want.minF = minLinear ? GL_LINEAR : GL_NEAREST;
    else if (mip == PGFX_TEXF_POINT)
        want.minF = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
        want.minF = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    want.magF = t[PGFX_TSS_MAGFILTER] >= PGFX_TEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
    bool aniso = t[PGFX_TSS_MINFILTER] == PGFX_TEXF_ANISOTROPIC || t[PGFX_TSS_MAGFILTER] == PGFX_TEXF_ANISOTROPIC;
    want.aniso = aniso && m_gl.anisotropic
                     ? std::clamp(float(t[PGFX_TSS_MAXANISOTROPY]), 1.0f, m_gl.maxAnisotropy)
                     : 1.0f;
    // The larger of the stage's and the texture's own limit wins, held to the last level. With 4
    // levels, limits 2 and 1 give 2, while a limit of 9 gives 3.
    want.baseLevel = GLint(std::min(std::max(t[PGFX_TSS_MAXMIPLEVEL], tex->GetLOD()), tex->GetLevelCount() - 1));
    want.border = t[PGFX_TSS_BORDERCOLOR];
    // The state array holds integers, so the bias is stored as the bit pattern of a float.
    want.lodBias = PGfxBitsFloat(t[PGFX_TSS_MIPMAPLODBIAS]);
    // A name not seen before gets a default Sampler. Its defaults have to match what a new GL
    // texture starts with, otherwise a needed setting would be skipped as equal.
    Sampler& have = m_samplers[name];
    if (have.wrap[0] != want.wrap[0])
        glTexParameteri(target, GL_TEXTURE_WRAP_S, want.wrap[0]);
    if (have.wrap[1] != want.wrap[1])
        glTexParameteri(target, GL_TEXTURE_WRAP_T, want.wrap[1]);
    if (target == GL_TEXTURE_CUBE_MAP && have.wrap[2] != want.wrap[2])
        glTexParameteri(target, GL_TEXTURE_WRAP_R, want.wrap[2]);
    if (have.minF != want.minF)
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, want.minF);
    if (have.magF != want.magF)
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, want.magF);
    if (m_gl.anisotropic && have.aniso != want.aniso)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, want.aniso);
    if (have.baseLevel != want.baseLevel)
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, want.baseLevel);
    if (have.border != want.border) {
        float c[4];
        ColorOf(want.border, c);
        glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, c);
    }
    if (have.lodBias != want.lodBias)
        glTexParameterf(target, GL_TEXTURE_LOD_BIAS, want.lodBias);
    have = want;
}

// Binds b if needed and uploads the bytes written since the last call. The bind must come first,
// since BufferSubData writes to whatever is bound to target. TakeWrittenRange returning false
// means there is nothing to send.
void PGfxGLDevice::SyncBuffer(PGfxBuffer* b, GLenum target)
{
    GLuint& bound = target == GL_ARRAY_BUFFER ? m_st.arrayBuffer : m_st.elementBuffer;
    if (bound != b->m_native) {
        m_gl.BindBuffer(target, b->m_native);
        bound = b->m_native;
    }
    uint32_t begin = 0, end = 0;
    if (TakeWrittenRange(b, begin, end))
        m_gl.BufferSubData(target, begin, end - begin, b->Data() + begin);
}

// Points the attributes at the vertex data. GL records the bound array buffer with each pointer,
// so the right buffer must be bound, and m_st.arrayBuffer current, before this call. That is also
// why the buffer is part of the early-out test beside base, stride and m_fvf.
void PGfxGLDevice::SetupAttribs(const PGfxFvfLayout& l, uint32_t stride, uintptr_t base)
{
    if (m_st.attribBase == base && m_st.attribStride == stride && m_st.attribFvf == m_fvf &&
        m_st.attribVbo == m_st.arrayBuffer)
        return;
    m_st.attribBase = base;
    m_st.attribStride = stride;
    m_st.attribFvf = m_fvf;
    m_st.attribVbo = m_st.arrayBuffer;
    uint32_t mask = 0;
    auto attrib = [&](uint32_t loc, GLint size, GLenum type, GLboolean norm, int32_t off) {
        m_gl.VertexAttribPointer(loc, size, type, norm, GLsizei(stride), reinterpret_cast<const void*>(base + uintptr_t(off)));
        mask |= 1u << loc;
    };
    attrib(PGFX_ATTR_POS, GLint(l.positionFloats), GL_FLOAT, GL_FALSE, l.position);
    if (l.normal >= 0)
        attrib(PGFX_ATTR_NORMAL, 3, GL_FLOAT, GL_FALSE, l.normal);
    // Colours are four normalised bytes, 0..255 becoming 0..1; the vertex shader reorders them
    // with .zyxw.
    if (l.diffuse >= 0)
        attrib(PGFX_ATTR_COLOR0, 4, GL_UNSIGNED_BYTE, GL_TRUE, l.diffuse);
    if (l.specular >= 0)
        attrib(PGFX_ATTR_COLOR1, 4, GL_UNSIGNED_BYTE, GL_TRUE, l.specular);
    for (uint32_t i = 0; i < l.texCount; ++i)
        attrib(PGFX_ATTR_TEX0 + i, GLint(l.texSize[i]), GL_FLOAT, GL_FALSE, l.tex[i]);
    // Only arrays whose use changed are switched. Going from position, colour 0 and texture 0
    // (0x15) to position, normal and texture 0 (0x13) gives 0x06: location 1 is enabled and
    // location 2 disabled.
    uint32_t change = m_st.attribMask == ~0u ? 0xFFFFu : mask ^ m_st.attribMask;
    for (uint32_t loc = 0; loc < 16; ++loc) {
        if (!(change & (1u << loc)))
            continue;
        if (mask & (1u << loc))
            m_gl.EnableVertexAttribArray(loc);
        else
            m_gl.DisableVertexAttribArray(loc);
    }
    m_st.attribMask = mask;
}
