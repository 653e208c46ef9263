#pragma once
// The graphics device on OpenGL (2.1 compatibility profile or later, through Mesa here).
// Draws into an offscreen back buffer of the exact size (a framebuffer object whose row 0 is
// the top row, so render targets sample with v = 0 on their first row like any texture);
// Present shows it on the window, bottom-up, through the gamma ramp.

#include "platform/PGfxDevice.h"
#include "platform/PGfxDrawJournal.h"
#include "platform/PGfxGL.h"
#include "platform/PGfxGLProgram.h"
#include "platform/PGfxProgramCache.h"

#include <functional>
#include <string>

#include <unordered_map>

struct SDL_Window;

// One draw timed on its own (PGfxGLDevice::TimeDraws), with what it drew.
struct PGfxDrawTiming {
    double ms = 0.0;              // wall time, the renderer's work finished before and after
    uint32_t primitives = 0;
    uint32_t targetWidth = 0, targetHeight = 0;
    uint32_t vertexFormat = 0;    // FVF, or the vertex shader's handle
    uint32_t pixelShader = 0;     // handle, or 0
    bool blend = false, depthTest = false, depthWrite = false;
    uint32_t srcBlend = 0, dstBlend = 0;
    uint32_t cull = 0;            // PGFX_CULL_*
    int64_t pixels = -1;          // pixels that passed the depth test (-1: not counted)
    // The textures the draw samples, per stage: edge sizes and levels (0 x 0 where none).
    uint32_t textureWidth[4] = {}, textureHeight[4] = {}, textureLevels[4] = {};
};

class PGfxGLDevice : public PGfxDevice {
public:
    // context: one made on the window already, which the device takes over (deleted with the
    // device, also when the device cannot be made); null to make its own.
    static PGfxGLDevice* Create(SDL_Window* window, const PGfxPresentParams& params, void* context = nullptr);
    // The abilities of a context's implementation as device caps.
    static void FillCaps(const PGfxGL& gl, PGfxCaps& caps);
    // Devices made from now on decode compressed textures themselves even where OpenGL
    // could (how an implementation without S3TC behaves; for tests).
    static void ForceSoftwareBlockDecoding(bool on);
    // The program cache file of devices made from now on: linked programs are loaded from it
    // and new ones written to it (PGfxProgramCache). By default "programs.bin" in the
    // player's cache folder; an empty path turns the cache off; UseDefaultProgramCache goes
    // back to the default.
    static void SetProgramCacheFile(const std::string& path);
    static void UseDefaultProgramCache();
    static std::string ProgramCacheFile();
    // Writes the program cache now when it has records not written yet (also done at the
    // first present after a change, every few seconds after, and when the device goes).
    bool SaveProgramCache();
    // Called with the context current just before each draw made ahead of its use, with the
    // kind being drawn: the GL state then is what the kind's real draws will meet (for tests).
    std::function<void(const PGfxDrawKind&)> onDrawAhead;
    // While a list is given, every draw is timed on its own: the renderer finishes what it
    // holds before the draw and the draw itself after it, and the draw goes to the list. A
    // software renderer then draws a frame much more slowly than it would (each draw is a
    // pass over the target of its own), but the figures say where a frame's pixels go.
    // Null ends the timing. countPixels: each draw also counts the pixels that pass its depth
    // test (an occlusion query; a software renderer then builds the draw's pixel code anew
    // the first time, which the draw's time includes).
    void TimeDraws(std::vector<PGfxDrawTiming>* timings, bool countPixels = false)
    {
        m_drawTimings = timings;
        m_countPixels = countPixels;
    }

private:
    PGfxGLDevice(SDL_Window* window, const PGfxPresentParams& params);
    ~PGfxGLDevice() override;
    bool Init();
    void MakeCurrent();

    bool BkCreateTexture(PGfxBaseTexture* texture) override;
    bool BkCreateSurface(PGfxSurface* surface) override;
    bool BkCreateBuffer(PGfxBuffer* buffer) override;
    void BkDestroy(PGfxResource* resource) override;
    bool BkReadImage(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image) override;
    bool BkWriteImage(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image) override;
    bool BkWriteRows(PGfxResource* owner, uint32_t face, uint32_t level, const PGfxImage& image, uint32_t first,
                     uint32_t count, const uint8_t* bytes) override;
    bool BkClear(uint32_t count, const PGfxRect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override;
    bool BkDraw(const Draw& draw) override;
    bool BkPresent() override;
    bool BkFrontBuffer(std::vector<uint32_t>& argb) override;
    bool BkCopyRect(PGfxSurface* src, const PGfxRect& rect, PGfxSurface* dst, const PGfxPoint& point) override;
    void BkTargetChanged() override { m_fboDirty = true; }
    bool BkStretchDepth(PGfxSurface* src, PGfxSurface* dst) override;
    bool BkStretchColor(PGfxSurface* src, PGfxSurface* dst) override;
    void BkGammaChanged() override { m_gammaDirty = true; }
    uint32_t BkAvailableTextureMem() override;
    bool BkCreateShader(uint32_t handle) override;
    void BkDeleteShader(uint32_t handle) override;
    uint32_t BkPrepareDraws(uint32_t group, const std::string& place, uint32_t limit) override;
    size_t BkDrawsWaiting() const override { return m_warmWaiting.size(); }
    void BkSetDrawGroup(uint32_t group, const std::string& place) override { m_journal.SetGroup(group, place); }
    size_t BkSeedDrawKinds(const std::vector<PGfxDrawKindEntry>& entries) override;

    struct Program {
        GLuint prog = 0;
        GLint wv = -1, proj = -1, nrmMat = -1, clipfix = -1, rt = -1, fogUseZ = -1, fog = -1, fogColor = -1;
        GLint tfactor = -1, alphaRef = -1;
        GLint mDiff = -1, mAmb = -1, mSpec = -1, mEmis = -1, mPower = -1, ambient = -1;
        GLint lDiff = -1, lSpec = -1, lAmb = -1, lPos = -1, lDir = -1, lAtt = -1, lSpot = -1;
        GLint texMat[PGFX_GL_MAX_STAGES] = {-1, -1, -1, -1};
        uint32_t serialTransform = 0, serialLights = 0, serialMaterial = 0, serialViewport = 0, serialMisc = 0;
        uint32_t lightCount = 0;
    };
    struct Sampler {
        GLint wrap[3] = {0, 0, 0};
        GLint minF = 0, magF = 0;
        float aniso = 0.0f;
        GLint baseLevel = -1;
        uint32_t border = 0;
        float lodBias = 0.0f;
    };

    // Attribute names bound before linking: the present pass's, the fixed-function
    // programs' or the shader programs' (a_v0..a_v15 at their register numbers).
    enum class Attribs { Position, FixedFunction, Registers };
    GLuint Compile(const std::string& vs, const std::string& fs, Attribs attribs);
    bool ShaderDraw(const Draw& d);
    // Notes the kind of the draw just made in the journal (ff: the fixed-function key the draw
    // used, if any; kinds and fog: a shader draw's).
    void NoteDraw(const Draw& d, bool shader, const PGfxFFKey& ff, const uint8_t* kinds, bool fog);
    // Draws one kind once into the current off-screen target; false when it cannot be drawn.
    struct WarmSet;
    bool DrawKind(const PGfxDrawKind& kind, WarmSet& warm);
    Program* ProgramFor(const PGfxFFKey& key);
    void BuildKey(PGfxFFKey& key) const;
    void UploadUniforms(Program& p, const PGfxFFKey& key);
    void ApplyRasterState(bool rhw);
    void ApplyTexture(uint32_t stage, PGfxBaseTexture* texture);
    bool BindTarget();
    void SyncBuffer(PGfxBuffer* buffer, GLenum target);
    // Binds the buffer a draw's vertices come from (its vertex buffer, or its own vertices
    // streamed into the stream buffer); the byte offset of its first vertex in that buffer.
    uintptr_t BindDrawVertices(const Draw& d);
    void IssueDraw(const Draw& d, GLenum mode);
    // IssueDraw, timed on its own when draws are timed; sampled: the stages the draw reads.
    void IssueTimedDraw(const Draw& d, GLenum mode, uint32_t sampled);
    void SetupAttribs(const PGfxFvfLayout& layout, uint32_t stride, uintptr_t base);
    void InvalidateState();
    // Pixels of a device image.
    bool AttachRead(PGfxSurface* surface);
    bool ReadRectArgb(PGfxSurface* src, const PGfxRect& rect, std::vector<uint32_t>& argb);
    bool UploadRect(PGfxResource* owner, uint32_t face, uint32_t level, PGfxFormat format, uint32_t x, uint32_t y,
                    uint32_t w, uint32_t h, const uint8_t* data, uint32_t pitch);
    // Draws the back buffer through the gamma ramp into the bound framebuffer (the window,
    // scaled and flipped, or the front-buffer copy); with `only`, just that back-buffer
    // rectangle of it (unscaled window only).
    bool DrawPresentPass(bool toWindow, const PGfxRect* only = nullptr);
    void MarkTargetRendered(bool colour);

    SDL_Window* m_window;
    void* m_context = nullptr;
    PGfxGL m_gl;
    GLuint m_drawFbo = 0, m_readFbo = 0, m_copyFbo = 0, m_frontFbo = 0, m_frontTex = 0;
    GLuint m_streamVbo = 0, m_streamIbo = 0, m_quadVbo = 0;
    // The present pass: through the gamma ramp, or a plain copy while the ramp is the
    // identity (one texture read a pixel instead of four).
    GLuint m_presentProg = 0, m_presentPlainProg = 0, m_gammaTex = 0;
    GLint m_presentFlip = -1, m_presentPlainFlip = -1;
    bool m_gammaIdentity = true;
    // Compiles the present program (through the ramp or plain) and sets its samplers.
    bool BuildPresentProgram(bool throughRamp);
    bool m_fboDirty = true;
    bool m_fboComplete = false;
    bool m_gammaDirty = true;
    uint64_t m_textureBytes = 0;

    // Linked programs from earlier runs (empty and unused where the implementation has no
    // program binaries or no cache file is named).
    PGfxProgramCache m_cache;
    std::string m_cachePath;
    bool m_cacheOn = false;
    uint64_t m_cacheSavedAt = 0; // milliseconds of the last write, 0 before the first

    std::unordered_map<PGfxFFKey, Program, PGfxFFKeyHash> m_programs;
    Program* m_program = nullptr;
    PGfxFFKey m_key = {};

    // Linked shader programs by vertex shader, pixel shader (or the fixed-function pixel
    // side's key), stage texture kinds and fog.
    struct ShaderProgram {
        GLuint prog = 0;
        GLint c = -1, pc = -1, clipfix = -1, fogColor = -1, tfactor = -1, fog = -1, alphaRef = -1;
        uint32_t serialConstants = 0, serialViewport = 0, serialMisc = 0;
    };
    std::unordered_map<std::string, ShaderProgram> m_shaderPrograms;
    // The program of the current vertex and pixel shader for these stage texture kinds and
    // fog (ff: the pixel side's key without a pixel shader); null when it does not link.
    ShaderProgram* ShaderProgramFor(const VertexShader* vs, const PixelShader* ps, const uint8_t kinds[PGFX_SHADER_STAGES], bool fog,
                                    const PGfxFFKey& ff);
    // Points the attributes of a vertex shader's declaration at two buffers.
    void PointShaderInputs(const VertexShader* vs, GLuint buffer0, uintptr_t base0, uint32_t stride0, GLuint buffer1,
                           uintptr_t base1, uint32_t stride1);

    // The kinds of draw made (kept with the programs, when the cache is on), and zeros for
    // the vertices of the draws made ahead of time.
    PGfxDrawJournal m_journal;
    bool m_journalAtStart = false; // the cache file held kinds of draw when it was read
    GLuint m_warmVbo = 0;
    // Kinds of draw a limited PrepareDraws left for later, of group m_warmGroup at m_warmPlace.
    std::vector<PGfxDrawKind> m_warmWaiting;
    uint32_t m_warmGroup = 0;
    std::string m_warmPlace;
    std::vector<PGfxDrawTiming>* m_drawTimings = nullptr; // TimeDraws
    bool m_countPixels = false;

    std::unordered_map<GLuint, Sampler> m_samplers;
    std::unordered_map<GLuint, uint64_t> m_bytesOf;

    // Cache of what the context currently has, to skip repeated calls.
    struct GLState {
        bool valid = false;
        GLuint program = 0;
        GLuint boundTex[PGFX_SHADER_STAGES] = {};
        GLenum boundTarget[PGFX_SHADER_STAGES] = {};
        GLuint arrayBuffer = 0, elementBuffer = 0;
        uint32_t attribMask = 0;
        uintptr_t attribBase = ~uintptr_t(0);
        uint32_t attribStride = 0;
        uint32_t attribFvf = 0;
        GLuint attribVbo = 0;
        uint32_t rsHash = 0;
        bool blend = false;
        GLenum src = 0, dst = 0, eq = 0;
        bool depthTest = false;
        GLenum depthFunc = 0;
        bool depthMask = true;
        uint32_t cull = 0;
        GLenum polygon = 0;
        uint32_t colorMask = 0xF;
        bool stencil = false;
        GLint vp[4] = {-1, -1, -1, -1};
        GLint sc[4] = {-1, -1, -1, -1};
        float depthRange[2] = {-1.0f, -1.0f};
    } m_st;
};
