// The OpenGL device's frame: clearing, the fixed-function draw, and presenting the back buffer
// through the gamma ramp.

#include "platform/PGfxGLDevice.h"
#include "platform/PGfxGLDeviceInternal.h"

#include "platform/PWindow.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace PGfxGLDeviceInternal;

namespace {

// Clears the target, issues fixed-function draws and puts the finished picture on the window or
// into a readable copy. BkDraw binds the target, picks the program, applies uniforms, states and
// textures, places the vertices and only then issues the call, after which the draw is noted.
// BkPresent and BkFrontBuffer each bind a framebuffer and share DrawPresentPass, which draws the
// back buffer as a quad. Calls are skipped by comparing with m_st, so code that changes GL state
// directly has to invalidate that record before the next draw.
const char* kPresentVs = "#version 120\n"
                         "attribute vec2 a_pos;\n"
                         "uniform float u_flip;\n"
                         "varying vec2 v_uv;\n"
                         "void main() {\n"
                         "  v_uv = vec2(a_pos.x * 0.5 + 0.5, 0.5 + 0.5 * a_pos.y * u_flip);\n"
                         "  gl_Position = vec4(a_pos, 0.0, 1.0);\n"
                         "}\n";
// at() aims at the centre of a texel in the 256-wide ramp, so that no neighbour is picked: a
// channel of 128 / 255 becomes 128.5 / 256, which is texel 128, and full intensity becomes 255.5 /
// 256.
const char* kPresentFs = "#version 120\n"
                         "uniform sampler2D u_image;\n"
                         "uniform sampler2D u_gamma;\n"
                         "varying vec2 v_uv;\n"
                         "vec2 at(float c) { return vec2((c * 255.0 + 0.5) / 256.0, 0.5); }\n"
                         "void main() {\n"
                         "  vec4 c = texture2D(u_image, v_uv);\n"
                         "  gl_FragColor = vec4(texture2D(u_gamma, at(c.r)).r, texture2D(u_gamma, at(c.g)).g,"
                         " texture2D(u_gamma, at(c.b)).b, 1.0);\n"
                         "}\n";
const char* kPresentPlainFs = "#version 120\n"
                              "uniform sampler2D u_image;\n"
                              "varying vec2 v_uv;\n"
                              "void main() {\n"
                              "  gl_FragColor = vec4(texture2D(u_image, v_uv).rgb, 1.0);\n"
                              "}\n";


} // namespace

// With no rectangles the whole viewport is cleared; otherwise each rectangle is first cut to the
// viewport. OpenGL clears ignore the viewport but obey the scissor and write masks, so the scissor
// carries the limits and the masks are opened for the buffers being cleared.
bool PGfxGLDevice::BkClear(uint32_t count, const PGfxRect* rects, uint32_t flags, uint32_t color, float z,
                           uint32_t stencil)
{
    MakeCurrent();
    if (!BindTarget())
        return false;
    GLbitfield mask = 0;
    if (flags & PGFX_CLEAR_TARGET) {
        float c[4];
        ColorOf(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        glColorMask(1, 1, 1, 1);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & PGFX_CLEAR_ZBUFFER) {
        glClearDepth(z);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & PGFX_CLEAR_STENCIL) {
        // Only the low eight bits count, so 0x1FF clears to 255.
        glClearStencil(GLint(stencil & 255));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glEnable(GL_SCISSOR_TEST);
    int32_t vx0 = int32_t(m_viewport.X), vy0 = int32_t(m_viewport.Y);
    int32_t vx1 = vx0 + int32_t(m_viewport.Width), vy1 = vy0 + int32_t(m_viewport.Height);
    // A count of 0 still makes one pass, with the viewport itself as the rectangle.
    uint32_t n = count ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t x0 = vx0, y0 = vy0, x1 = vx1, y1 = vy1;
        // With a viewport of 200 x 200 at (100, 100), a rectangle from (50, 50) to (150, 400) is
        // cut to (100, 100) to (150, 300), a scissor of 50 x 200. The y needs no flip because row
        // 0 of the target is its top row.
        if (count) {
            x0 = std::max(x0, rects[i].left);
            y0 = std::max(y0, rects[i].top);
            x1 = std::min(x1, rects[i].right);
            y1 = std::min(y1, rects[i].bottom);
        }
        // A rectangle outside the viewport is skipped; its negative size would be an error to
        // glScissor.
        if (x1 <= x0 || y1 <= y0)
            continue;
        glScissor(x0, y0, x1 - x0, y1 - y0);
        glClear(mask);
    }
    // The cached masks and clip rectangle no longer hold.
    m_st.valid = false;
    m_st.sc[0] = -1;
    m_st.polygon = 0;
    MarkTargetRendered((flags & PGFX_CLEAR_TARGET) != 0);
    return true;
}

// The draw call itself, once the vertices and attributes are in place: plain, from an index
// buffer, or from indices in user memory streamed through the stream index buffer.
void PGfxGLDevice::IssueDraw(const Draw& d, GLenum mode)
{
    // The first vertex is applied here for plain draws and in BindDrawVertices for indexed ones,
    // so it must not be added in both. Vertices from user memory were streamed to the start of
    // their buffer and begin at 0.
    if (!d.indexed) {
        glDrawArrays(mode, GLint(d.vb ? d.firstVertex : 0), GLsizei(d.vertexCount));
    } else if (d.ib) {
        SyncBuffer(d.ib, GL_ELEMENT_ARRAY_BUFFER);
        // In an indexed draw vertexCount is the number of indices. They are 16 bits wide, so a
        // startIndex of 30 is byte offset 60.
        m_gl.DrawRangeElements(mode, d.lowIndex, d.highIndex, GLsizei(d.vertexCount), GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(uintptr_t(size_t(d.startIndex) * 2)));
    } else {
        if (m_st.elementBuffer != m_streamIbo) {
            m_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_streamIbo);
            m_st.elementBuffer = m_streamIbo;
        }
        // The upload replaces the whole stream buffer and begins at startIndex in the source, so
        // the draw below reads from offset 0.
        m_gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, size_t(d.vertexCount) * 2, d.userIndices + d.startIndex,
                        GL_STREAM_DRAW);
        m_stats.bufferBytes += uint64_t(d.vertexCount) * 2;
        m_gl.DrawRangeElements(mode, d.lowIndex, d.highIndex, GLsizei(d.vertexCount), GL_UNSIGNED_SHORT, nullptr);
    }
}

void PGfxGLDevice::IssueTimedDraw(const Draw& d, GLenum mode, uint32_t sampled)
{
    if (!m_drawTimings) {
        IssueDraw(d, mode);
        return;
    }
    // Work queued by earlier draws is finished before the clock starts, so that it is not charged
    // to this one.
    glFinish();
    // These entry points can be null; the draw is then timed without a query and pixels stays -1.
    const bool count = m_countPixels && m_gl.GenQueries && m_gl.BeginQuery && m_gl.EndQuery && m_gl.GetQueryObjectuiv &&
                       m_gl.DeleteQueries;
    GLuint query = 0;
    if (count)
        m_gl.GenQueries(1, &query);
    const auto start = std::chrono::steady_clock::now();
    if (count)
        m_gl.BeginQuery(GL_SAMPLES_PASSED, query);
    IssueDraw(d, mode);
    if (count)
        m_gl.EndQuery(GL_SAMPLES_PASSED);
    // Submitting a draw does not mean it has run; without this wait the clock would measure little
    // more than the call.
    glFinish();
    PGfxDrawTiming t;
    t.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (count) {
        GLuint passed = 0;
        m_gl.GetQueryObjectuiv(query, GL_QUERY_RESULT, &passed);
        m_gl.DeleteQueries(1, &query);
        t.pixels = passed;
    }
    t.cull = m_rs[PGFX_RS_CULLMODE];
    t.primitives = d.primCount;
    t.targetWidth = m_target ? m_target->Width() : 0;
    t.targetHeight = m_target ? m_target->Height() : 0;
    t.vertexFormat = m_fvf;
    t.pixelShader = m_pixelShader;
    // Blending and depth come from m_st, which ApplyRasterState has brought up to date by now.
    // Factors are reported as 0 while blending is off, and depth writes count only with the test
    // on, as OpenGL writes no depth without it.
    t.blend = m_st.blend;
    t.srcBlend = t.blend ? m_rs[PGFX_RS_SRCBLEND] : 0;
    t.dstBlend = t.blend ? m_rs[PGFX_RS_DESTBLEND] : 0;
    t.depthTest = m_st.depthTest;
    t.depthWrite = m_st.depthTest && m_st.depthMask;
    for (uint32_t s = 0; s < 4; ++s)
        if ((sampled >> s & 1) && m_textures[s]) {
            t.textureWidth[s] = m_textures[s]->Width();
            t.textureHeight[s] = m_textures[s]->Height();
            t.textureLevels[s] = m_textures[s]->GetLevelCount();
        }
    m_drawTimings->push_back(t);
}

bool PGfxGLDevice::BkDraw(const Draw& d)
{
    MakeCurrent();
    if (!BindTarget())
        return false;
    if (CurrentVertexShader())
        return ShaderDraw(d);
    // The key is built again only after a relevant change. A null m_program also leads here, so a
    // program that could not be made is asked for again at the next draw.
    if (m_programDirty || !m_program) {
        BuildKey(m_key);
        m_program = ProgramFor(m_key);
        m_programDirty = false;
    }
    if (!m_program)
        return false;
    // The program must be in use before UploadUniforms, since glUniform calls act on the current
    // program.
    if (m_st.program != m_program->prog) {
        m_gl.UseProgram(m_program->prog);
        m_st.program = m_program->prog;
    }
    UploadUniforms(*m_program, m_key);
    ApplyRasterState(m_key.rhw != 0);
    for (uint32_t s = 0; s < m_key.stageCount; ++s)
        if (m_key.StageSamples(s) && m_textures[s])
            ApplyTexture(s, m_textures[s]);

    PGfxFvfLayout layout = PGfxGetFvfLayout(m_fvf);
    GLenum mode = PrimitiveMode(d.type);
    // Vertices.
    const uintptr_t base = BindDrawVertices(d);
    SetupAttribs(layout, d.stride, base);
    uint32_t sampled = 0; // (read only when the draws are timed)
    for (uint32_t s = 0; m_drawTimings && s < m_key.stageCount; ++s)
        if (m_key.StageSamples(s))
            sampled |= 1u << s;
    IssueTimedDraw(d, mode, sampled);
    MarkTargetRendered(true);
    NoteDraw(d, false, m_key, nullptr, false);
    return true;
}

uintptr_t PGfxGLDevice::BindDrawVertices(const Draw& d)
{
    if (d.vb) {
        SyncBuffer(d.vb, GL_ARRAY_BUFFER);
        // Indices count from firstVertex, so the attributes start there: vertex 10 at a stride of
        // 24 is byte 240. Plain draws return 0 and leave the start to glDrawArrays.
        return d.indexed ? uintptr_t(d.firstVertex) * d.stride : 0;
    }
    if (m_st.arrayBuffer != m_streamVbo) {
        m_gl.BindBuffer(GL_ARRAY_BUFFER, m_streamVbo);
        m_st.arrayBuffer = m_streamVbo;
    }
    m_gl.BufferData(GL_ARRAY_BUFFER, d.userVertexBytes, d.userVertices, GL_STREAM_DRAW);
    m_stats.bufferBytes += d.userVertexBytes;
    m_st.attribVbo = ~0u; // new storage: point the attributes again
    return 0;
}

// Leaves the new program in use. The sampler units, 0 for the picture and 1 for the ramp, are
// stored in the program and need setting only once. After a failure the program name stays 0.
bool PGfxGLDevice::BuildPresentProgram(bool throughRamp)
{
    GLuint& prog = throughRamp ? m_presentProg : m_presentPlainProg;
    prog = Compile(kPresentVs, throughRamp ? kPresentFs : kPresentPlainFs, Attribs::Position);
    if (!prog)
        return false;
    m_gl.UseProgram(prog);
    m_gl.Uniform1i(m_gl.GetUniformLocation(prog, "u_image"), 0);
    if (throughRamp)
        m_gl.Uniform1i(m_gl.GetUniformLocation(prog, "u_gamma"), 1);
    (throughRamp ? m_presentFlip : m_presentPlainFlip) = m_gl.GetUniformLocation(prog, "u_flip");
    return true;
}

// The caller binds the destination framebuffer first. Everything is set here without consulting
// m_st, which is why the cached state is invalidated at the end.
bool PGfxGLDevice::DrawPresentPass(bool toWindow, const PGfxRect* only)
{
    if (m_gammaDirty) {
        uint8_t px[256 * 4];
        m_gammaIdentity = true;
        for (int i = 0; i < 256; ++i) {
            // Only the high byte of each 16-bit entry matters: 0x8000 and 0x80FF at index 128 both
            // count as unchanged. One differing entry in one channel is enough to need the ramp.
            m_gammaIdentity = m_gammaIdentity && (m_gamma.red[i] >> 8) == i && (m_gamma.green[i] >> 8) == i &&
                              (m_gamma.blue[i] >> 8) == i;
            px[i * 4] = uint8_t(m_gamma.red[i] >> 8);
            px[i * 4 + 1] = uint8_t(m_gamma.green[i] >> 8);
            px[i * 4 + 2] = uint8_t(m_gamma.blue[i] >> 8);
            px[i * 4 + 3] = 255;
        }
        m_gl.ActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, m_gammaTex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        m_gammaDirty = false;
    }
    int w = int(m_params.Width), h = int(m_params.Height);
    int x = 0, y = 0;
    // Settings left by the last scene draw would otherwise cut, blend or reject parts of the quad,
    // and a scissor would also limit the clearing of the bars.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(1, 1, 1, 1);
    if (toWindow) {
        // Scaled into the window with its aspect kept (a full-screen window covers the
        // desktop, whatever size the back buffer has); the bars are black.
        int dw = w, dh = h;
        SDL_GL_GetDrawableSize(m_window, &dw, &dh);
        PWindow::FitRect(dw, dh, int(m_params.Width), int(m_params.Height), x, y, w, h);
        // The bars are cleared only when the fitted picture leaves some of the window uncovered.
        if (w != dw || h != dh) {
            glViewport(0, 0, dw, dh);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glViewport(x, y, w, h);
    if (only) {
        glEnable(GL_SCISSOR_TEST);
        // Rectangles count rows from the top and the window from the bottom: with a height of 480,
        // rows 10 to 50 become a scissor at y 430, 40 high. The viewport stays whole, so the part
        // keeps its place and scale.
        glScissor(only->left, int(m_params.Height) - only->bottom, only->right - only->left, only->bottom - only->top);
    }
    glDepthRange(0.0, 1.0);
    // (The program through the ramp is built when a ramp is first set; without it the
    // picture is shown as it is.)
    const bool ramp = !m_gammaIdentity && (m_presentProg || BuildPresentProgram(true));
    m_gl.UseProgram(ramp ? m_presentProg : m_presentPlainProg);
    // At -1 the window's top edge (a_pos.y = 1) samples v = 0, the picture's top row. At +1 it is
    // the bottom edge that samples v = 0, so the copy keeps row 0 first.
    m_gl.Uniform1f(ramp ? m_presentFlip : m_presentPlainFlip, toWindow ? -1.0f : 1.0f);
    m_gl.ActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_gammaTex);
    // Unit 0 is selected last, so the filter settings below reach the back buffer's texture and
    // not the ramp.
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_backBuffer->m_native);
    // At equal size each pixel is copied exactly; blending between neighbours is wanted only when
    // scaling.
    GLint filter = (w == int(m_params.Width) && h == int(m_params.Height)) ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    m_gl.BindBuffer(GL_ARRAY_BUFFER, m_quadVbo);
    // Arrays left enabled by the last draw would still be fetched here, from buffers unrelated to
    // this quad.
    for (uint32_t loc = 0; loc < 16; ++loc)
        m_gl.DisableVertexAttribArray(loc);
    m_gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    m_gl.EnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The back buffer may be the next render target, and a texture must not be sampled while it is
    // drawn into.
    glBindTexture(GL_TEXTURE_2D, 0);
    if (only)
        glDisable(GL_SCISSOR_TEST);
    InvalidateState();
    // The filters of this texture were changed behind the sampler record, so the record is dropped
    // and they are set again when it is next sampled.
    m_samplers.erase(m_backBuffer->m_native);
    return true;
}

bool PGfxGLDevice::BkPresent()
{
    MakeCurrent();
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // A back buffer that is one colour but for a few copied rectangles (the loading
    // animation's pictures before the first frame): the window is cleared to that colour
    // through the gamma ramp, and only the copied part is drawn.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    // The short way needs a window of exactly the back buffer's size, because the copied rectangle
    // is placed without scaling.
    if (m_backUniform && dw == int(m_params.Width) && dh == int(m_params.Height)) {
        const uint32_t c = m_backColour;
        glDisable(GL_SCISSOR_TEST);
        glColorMask(1, 1, 1, 1);
        glViewport(0, 0, dw, dh);
        // A clear does not pass through the present shader, so the ramp is applied by hand:
        // 0x00FF8000 looks up red[255], green[128] and blue[0] and takes their high bytes.
        glClearColor(float(m_gamma.red[(c >> 16) & 255] >> 8) / 255.0f,
                     float(m_gamma.green[(c >> 8) & 255] >> 8) / 255.0f, float(m_gamma.blue[c & 255] >> 8) / 255.0f,
                     1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Needed even though DrawPresentPass invalidates too, since that pass is skipped when
        // nothing was copied.
        InvalidateState();
        if (m_backCopied.right > m_backCopied.left && m_backCopied.bottom > m_backCopied.top)
            DrawPresentPass(true, &m_backCopied);
    } else {
        DrawPresentPass(true);
    }
    SDL_GL_SwapWindow(m_window);
    // New programs go to the cache at the first present after them, then every few seconds.
    if (m_cacheOn && m_cache.Changed() && (m_cacheSavedAt == 0 || SDL_GetTicks64() - m_cacheSavedAt >= 10000))
        SaveProgramCache();
    return true;
}

// Draws the picture again into a texture of the back buffer's size instead of reading the window,
// so neither scaling nor bars show up in the result.
bool PGfxGLDevice::BkFrontBuffer(std::vector<uint32_t>& argb)
{
    MakeCurrent();
    if (!m_frontTex) {
        glGenTextures(1, &m_frontTex);
        glBindTexture(GL_TEXTURE_2D, m_frontTex);
        // The texture has a single level; without this limit the default range would expect
        // mipmaps that do not exist.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(m_params.Width), GLsizei(m_params.Height), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_frontFbo);
    m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_frontTex, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    DrawPresentPass(false);
    argb.resize(size_t(m_params.Width) * m_params.Height);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // OpenGL returns the lowest row first, which the unflipped pass made the picture's top row, so
    // argb runs from the top down. Both present shaders write an alpha of 1, so each pixel comes
    // back opaque.
    glReadPixels(0, 0, GLsizei(m_params.Width), GLsizei(m_params.Height), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    return true;
}
