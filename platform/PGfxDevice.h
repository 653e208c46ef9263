#pragma once
// The graphics device: what the renderer calls to draw. Shaped like the device the drawing
// code was designed against: the same operations, states, values and order of calls, the
// same conventions (left-handed, row vectors, clip z in [0, 1], pixel centres on integers,
// screen y down, LESSEQUAL depth, texture v = 0 on the first row).
//
// Two backends sit behind this one interface:
//  - OpenGL (2.1 compatibility profile or later) on an SDL window made with SDL_WINDOW_OPENGL.
//    It draws into an offscreen back buffer of the exact size; Present shows that on the
//    window with the gamma ramp applied, leaving the back buffer's pixels as they were.
//    The fixed-function pipeline (stages, lighting, fog) is emulated with generated programs.
//  - Null: every resource in memory, states recorded, draws counted, Clear and CopyRects done
//    on the memory images, abilities chosen by its creator. For tests that need no pixels.
//
// Typical start-up:
//    PGfx* gfx = PGfx::Create();                       // the adapter queries
//    gfx->GetDesktopMode(0, mode); gfx->GetCaps(0, caps); gfx->CheckDepthFormat(...);
//    PGfxDevice* dev = gfx->CreateDevice(0, window, params);
// or simply PGfxDevice::Create(window, params). Objects returned by Create* and Get* carry a
// reference the caller releases, as everywhere in this layer.

#include "platform/PGfxResource.h"
#include "platform/PGfxShaderText.h"
#include "platform/PGfxTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
class PGfxDevice;
struct PGfxDrawKindEntry;

// Counters of the work a device was given (both backends count the same way).
struct PGfxDeviceStats {
    uint64_t drawCalls = 0;
    uint64_t primitives = 0;
    uint64_t vertices = 0;
    uint64_t clears = 0;
    uint64_t presents = 0;
    uint64_t scenes = 0;
    uint64_t copyRects = 0;
    uint64_t rejectedDraws = 0; // draws refused for bad arguments
    uint64_t programBuilds = 0; // GL: fixed-function programs generated
    uint64_t shaderSets = 0;    // SetVertexShader / SetPixelShader calls that changed the program
    uint64_t shaderLinks = 0;   // GL: shader program pairs linked
    uint64_t programsCompiled = 0; // GL: programs compiled from their sources
    uint64_t programsLoaded = 0;   // GL: programs loaded from the program cache
    uint64_t shadersChecked = 0;   // GL: shader texts compiled to check them when they were loaded
    uint64_t stageSets = 0;     // texture stage states that changed
    uint64_t bufferBytes = 0;   // bytes of vertex and index buffers handed to the backend
    uint64_t kindsPrepared = 0; // GL: kinds of draw drawn off screen ahead of their use
    uint64_t resourcesMade = 0; // textures, surfaces and buffers made
};

// Types of the vertex elements a shader declaration reads.
enum PGfxDeclType : uint8_t {
    PGFX_DECLTYPE_FLOAT1 = 0,
    PGFX_DECLTYPE_FLOAT2 = 1,
    PGFX_DECLTYPE_FLOAT3 = 2,
    PGFX_DECLTYPE_FLOAT4 = 3,
    PGFX_DECLTYPE_D3DCOLOR = 4, // four bytes B, G, R, A read as (r, g, b, a) in 0..1
};

// One element of a vertex shader declaration: elements of a stream lie one after another
// from the stream's start in the order given; the shader reads it as input register v<reg>.
struct PGfxVertexElement {
    uint8_t stream;
    uint8_t reg;
    uint8_t type; // PGfxDeclType
};

// Shader handles: vertex shader handles have this bit (vertex format codes never do).
constexpr uint32_t PGFX_SHADER_HANDLE_BIT = 0x80000000u;
constexpr uint32_t PGFX_MAX_VS_CONSTANTS = 96;
constexpr uint32_t PGFX_MAX_PS_CONSTANTS = 8;

// Abilities of a simple card with four stages and no shaders: what a null device reports
// unless told otherwise.
PGfxCaps PGfxDefaultNullCaps();

// What a null device is made with: its abilities and the formats it accepts.
struct PGfxNullConfig {
    PGfxCaps caps = PGfxDefaultNullCaps();
    // Texture formats it can make (empty: every colour format of the texture table but P8).
    std::vector<PGfxFormat> textureFormats;
    // Depth formats it accepts (empty: D16, D24S8, D24X8, D32).
    std::vector<PGfxFormat> depthFormats;
    PGfxDisplayMode desktop = {1024, 768, 60, PGFX_FMT_X8R8G8B8};
    uint32_t deviceId = 0;
    uint32_t availableTextureMem = 64u << 20;
    // Whether D24S8 depth textures (depth-stencil usage, sampled as shadow maps) can be made.
    bool depthTextures = false;
};

// The system object: adapter, desktop and format queries, and device creation.
class PGfx {
public:
    // The OpenGL system (SDL video is started when needed). Null when SDL video cannot start.
    // Given the window the devices will draw on, the abilities are read from a context made
    // on that window, and the first device made for it takes that context over, so that a
    // start-up makes one context rather than two.
    static PGfx* Create(SDL_Window* window = nullptr);
    // A null system answering from the configuration.
    static PGfx* CreateNull(const PGfxNullConfig& config);
    uint32_t AddRef();
    uint32_t Release();

    bool GetAdapterInfo(uint32_t adapter, PGfxAdapterInfo& info) const;
    bool GetDesktopMode(uint32_t adapter, PGfxDisplayMode& mode) const;
    // Whether a device can present from a back buffer of this format.
    bool CheckDeviceType(uint32_t adapter, PGfxFormat displayFormat, PGfxFormat backBufferFormat,
                         bool windowed) const;
    // Whether textures (type TEXTURE or CUBETEXTURE) or surfaces of the format can be made
    // with the usage (0, RENDERTARGET, DEPTHSTENCIL).
    bool CheckTextureFormat(uint32_t adapter, PGfxFormat displayFormat, uint32_t usage, PGfxResourceType type,
                            PGfxFormat format) const;
    // Whether a depth buffer of the format works with the back buffer format.
    bool CheckDepthFormat(uint32_t adapter, PGfxFormat displayFormat, PGfxFormat backBufferFormat,
                          PGfxFormat depthFormat) const;
    bool GetCaps(uint32_t adapter, PGfxCaps& caps) const;
    PGfxDevice* CreateDevice(uint32_t adapter, SDL_Window* window, const PGfxPresentParams& params);

    bool IsNull() const { return m_null; }

private:
    PGfx() = default;
    ~PGfx();
    bool Probe() const; // GL: fills the abilities from a context of its own
    static bool FormatKnown(PGfxFormat format);

    bool m_null = false;
    bool m_ownsVideo = false;
    uint32_t m_refs = 1;
    PGfxNullConfig m_config;
    mutable bool m_probed = false;
    mutable bool m_probeOk = false;
    mutable PGfxCaps m_glCaps;
    mutable bool m_glSnorm = false;
    mutable char m_renderer[256] = {};
    mutable char m_version[256] = {};
    SDL_Window* m_window = nullptr;      // the window given to Create
    mutable void* m_spareContext = nullptr; // the probe's context on it, until a device takes it
};

class PGfxDevice {
public:
    // An OpenGL device on the window (made by the caller with SDL_WINDOW_OPENGL). The window
    // receives the device's context. Null on failure.
    static PGfxDevice* Create(SDL_Window* window, const PGfxPresentParams& params);

    uint32_t AddRef();
    uint32_t Release();
    bool IsNull() const { return m_isNull; }

    // ----- abilities
    const PGfxPresentParams& GetPresentParams() const { return m_params; }
    uint32_t GetAvailableTextureMem();

    // ----- resources (null on failure; each with one reference)
    // levels 0 makes the full chain down to 1 x 1. Depth textures (depth-stencil usage, D24S8,
    // one level, default pool, where the device makes them) are sampled as a shadow test.
    PGfxTexture* CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, PGfxFormat format,
                               PGfxPool pool);
    PGfxCubeTexture* CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, PGfxFormat format,
                                       PGfxPool pool);
    PGfxVertexBuffer* CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, PGfxPool pool);
    PGfxIndexBuffer* CreateIndexBuffer(uint32_t length, uint32_t usage, PGfxFormat format, PGfxPool pool);
    PGfxSurface* CreateRenderTarget(uint32_t width, uint32_t height, PGfxFormat format, bool lockable);
    PGfxSurface* CreateDepthStencilSurface(uint32_t width, uint32_t height, PGfxFormat format);
    PGfxSurface* CreateImageSurface(uint32_t width, uint32_t height, PGfxFormat format);

    // ----- copies
    // Copies rectangles (null: the whole source) to points of the destination (null: the
    // same positions). Both colour surfaces; formats may differ where both convert to ARGB.
    bool CopyRects(PGfxSurface* src, const PGfxRect* rects, uint32_t count, PGfxSurface* dst,
                   const PGfxPoint* points);
    // Copies the depth values of one depth-stencil surface into another of the same format,
    // scaled to its size (each destination pixel takes the nearest source pixel's depth).
    bool StretchDepth(PGfxSurface* src, PGfxSurface* dst);
    // Lays the whole of one colour surface over the whole of another of the same format,
    // scaled to its size and filtered bilinearly (the destination pixel x samples the source at
    // (x + 0.5) * source width / destination width, as a textured quad over the destination
    // does); no blending. False where the device cannot (the caller then draws the quad).
    bool StretchColor(PGfxSurface* src, PGfxSurface* dst);
    // Copies a system-memory texture into a texture of another pool: destination level i
    // takes the source level of the same size.
    bool UpdateTexture(PGfxBaseTexture* src, PGfxBaseTexture* dst);
    // Writes a whole level of a texture of any pool from bytes laid out as the level is
    // (ByteSize of its image). The bytes are taken over and the vector handed back holding
    // storage the caller may reuse for the next level (its contents are then unspecified);
    // like UpdateTexture, a texture that kept no memory copy of the level keeps none.
    bool WriteLevel(PGfxBaseTexture* dst, uint32_t face, uint32_t level, std::vector<uint8_t>& bytes);
    // Whether WriteRows can write a level of the texture: one that keeps no memory copy of
    // it, on a device that draws (a level with a memory copy is written whole by WriteLevel).
    bool CanWriteRows(PGfxBaseTexture* dst, uint32_t face, uint32_t level) const;
    // Writes rows [first, first + count) of a level (rows of 4 x 4 blocks when compressed)
    // from bytes laid out as those rows of the level are, straight to the driver: a level
    // read in bands needs no memory the size of the whole level.
    bool WriteRows(PGfxBaseTexture* dst, uint32_t face, uint32_t level, uint32_t first, uint32_t count,
                   const uint8_t* bytes);
    // The picture as last presented (gamma ramp applied), at back-buffer size, into a
    // surface of that size (A8R8G8B8 or X8R8G8B8).
    bool GetFrontBuffer(PGfxSurface* dst);

    // ----- frame
    PGfxSurface* GetBackBuffer(uint32_t index, PGfxBackBufferType type);
    // A null colour surface keeps the current one; a null depth surface draws without depth.
    // Resets the viewport to the whole target.
    bool SetRenderTarget(PGfxSurface* target, PGfxSurface* depth);
    PGfxSurface* GetRenderTarget();
    PGfxSurface* GetDepthStencilSurface();
    bool BeginScene();
    bool EndScene();
    bool InScene() const { return m_inScene; }
    // Clears the viewport (and, with rects, only those rectangles of it).
    bool Clear(uint32_t count, const PGfxRect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);
    bool Present();
    void SetGammaRamp(uint32_t flags, const PGfxGammaRamp& ramp);
    void GetGammaRamp(PGfxGammaRamp& ramp) const { ramp = m_gamma; }

    // ----- state
    // Matrices are 16 floats, row by row, for row vectors (m[12..14] is the translation).
    bool SetTransform(PGfxTransformState state, const float* matrix);
    bool GetTransform(PGfxTransformState state, float* matrix) const;
    bool SetViewport(const PGfxViewport& viewport);
    bool GetViewport(PGfxViewport& viewport) const;
    bool SetMaterial(const PGfxMaterial& material);
    bool GetMaterial(PGfxMaterial& material) const;
    bool SetLight(uint32_t index, const PGfxLight& light);
    bool GetLight(uint32_t index, PGfxLight& light) const;
    bool LightEnable(uint32_t index, bool enable);
    bool GetLightEnable(uint32_t index, bool& enabled) const;
    bool SetRenderState(PGfxRenderState state, uint32_t value);
    uint32_t GetRenderState(PGfxRenderState state) const;
    bool SetTexture(uint32_t stage, PGfxBaseTexture* texture);
    PGfxBaseTexture* GetTexture(uint32_t stage);
    bool SetTextureStageState(uint32_t stage, PGfxTextureStageState type, uint32_t value);
    uint32_t GetTextureStageState(uint32_t stage, PGfxTextureStageState type) const;
    // The vertex shader is a vertex format code (the fixed-function pipeline) or the handle
    // of a vertex shader program; the pixel shader 0 (the texture stages) or the handle of a
    // pixel shader program. Unknown handles are refused.
    bool SetVertexShader(uint32_t handle);
    uint32_t GetVertexShader() const { return m_fvf; }
    bool SetPixelShader(uint32_t handle);
    uint32_t GetPixelShader() const { return m_pixelShader; }
    // Shader programs (only where the abilities report vertex shaders 1.0 and pixel shaders
    // 1.1): the code is the program's text (PGfxShaderText.h). False, with handle 0, for a
    // program that cannot be read, a declaration that does not give every input the program
    // reads, a device without shaders, or an eight-stage pixel program ("ps.1.1.8") on a device
    // that samples fewer stages at once.
    bool CreateVertexShader(const PGfxVertexElement* declaration, uint32_t elementCount, const void* code,
                            uint32_t size, uint32_t& handle);
    bool CreatePixelShader(const void* code, uint32_t size, uint32_t& handle);
    bool DeleteVertexShader(uint32_t handle);
    bool DeletePixelShader(uint32_t handle);
    // Constant registers: vertex c0..c95, pixel c0..c7 (four floats each).
    bool SetVertexShaderConstant(uint32_t reg, const float* data, uint32_t count);
    bool GetVertexShaderConstant(uint32_t reg, float* data, uint32_t count) const;
    bool SetPixelShaderConstant(uint32_t reg, const float* data, uint32_t count);
    bool GetPixelShaderConstant(uint32_t reg, float* data, uint32_t count) const;
    bool HasShaders() const;
    bool SetStreamSource(uint32_t stream, PGfxVertexBuffer* buffer, uint32_t stride);
    PGfxVertexBuffer* GetStreamSource(uint32_t stream, uint32_t& stride);
    // Indexed draws fetch vertex baseVertex + index.
    bool SetIndices(PGfxIndexBuffer* buffer, uint32_t baseVertex);
    PGfxIndexBuffer* GetIndices(uint32_t& baseVertex);

    // ----- drawing (the vertex format is the current vertex shader)
    bool DrawPrimitive(PGfxPrimitiveType type, uint32_t startVertex, uint32_t primCount);
    bool DrawIndexedPrimitive(PGfxPrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t startIndex,
                              uint32_t primCount);
    // User-memory draws; afterwards stream 0 (and the index buffer) are unset.
    bool DrawPrimitiveUP(PGfxPrimitiveType type, uint32_t primCount, const void* vertices, uint32_t stride);
    bool DrawIndexedPrimitiveUP(PGfxPrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t primCount,
                                const void* indices, PGfxFormat indexFormat, const void* vertices, uint32_t stride);

    // A run that needs no pictures of some frames (a headless test between the frames it
    // reads back) may switch the rasterising off: clears, draws and presents are then checked
    // and counted as always but leave the targets as they are. Every other state is kept.
    void SetRasterizing(bool on) { m_rasterizing = on; }

    // Draws once, off screen, every kind of draw (program, blending, depth test, target and
    // texture formats, sampling) that earlier runs made under this group and this run has not
    // made yet, so that the implementation builds its code for them now (while a scene loads)
    // rather than in the frame that first needs them; draws from now on belong to the group.
    // The states the game set are kept. Returns how many kinds were drawn (0 on the null
    // device, and where the kinds are not kept from run to run).
    // With a limit, at most that many are drawn and the rest wait for the next calls with the
    // same group (DrawsWaiting); a call with another group drops those of the one before.
    uint32_t PrepareDraws(uint32_t group, uint32_t limit = UINT32_MAX) { return BkPrepareDraws(group, {}, limit); }
    // The same for the group's scenes at a place (the battles at one planet): the kinds earlier
    // runs made under the group anywhere and those they made under it at this place
    // (PGfxDrawJournal); draws from now on belong to the group at this place.
    uint32_t PrepareDraws(uint32_t group, const std::string& place, uint32_t limit = UINT32_MAX)
    {
        return BkPrepareDraws(group, place, limit);
    }
    // The kinds of draw a limited PrepareDraws left for later.
    size_t DrawsWaiting() const { return BkDrawsWaiting(); }
    // Only the second half of PrepareDraws: the draws from now on belong to the group (at the
    // place).
    void SetDrawGroup(uint32_t group, const std::string& place = {}) { BkSetDrawGroup(group, place); }
    // On a machine whose renderer keeps no journal of kinds of draw yet (its first run, or a
    // cache just dropped), the kinds of a list shipped with the game are kept as if an earlier
    // run had drawn them, so that PrepareDraws draws them ahead (PGfxDrawKindList::Seed). The
    // number taken: 0 with a journal, or a renderer that keeps none.
    size_t SeedDrawKinds(const std::vector<PGfxDrawKindEntry>& entries) { return BkSeedDrawKinds(entries); }

    const PGfxDeviceStats& GetStats() const { return m_stats; }
    void ResetStats() { m_stats = PGfxDeviceStats(); }

    // ----- backend side (called by the resources)
    bool SyncToCpu(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image);
    void ImageWritten(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image);
    void ResourceDestroyed(PGfxResource* resource);

protected:
    // What a draw call hands the backend.
    struct Draw {
        PGfxPrimitiveType type;
        uint32_t primCount;
        uint32_t vertexCount;     // vertices (or indices) the primitives use
        PGfxVertexBuffer* vb;     // or null for user memory
        const uint8_t* userVertices;
        uint32_t userVertexBytes;
        uint32_t stride;
        uint32_t firstVertex;     // added to every vertex number (base vertex for indexed draws)
        bool indexed;
        PGfxIndexBuffer* ib;      // or null for user indices
        const uint16_t* userIndices;
        uint32_t startIndex;
        uint32_t minIndex;
        uint32_t numVertices;
        uint32_t lowIndex;  // smallest and largest index the draw reads (found by validation)
        uint32_t highIndex;
    };

    PGfxDevice(bool isNull, const PGfxPresentParams& params, const PGfxCaps& caps);
    virtual ~PGfxDevice();
    // Creates the back buffer and depth surfaces and sets the initial states.
    bool InitCommon(PGfxFormat backBufferFormat);

    // The backend's part. Each returns false when it cannot do it.
    virtual bool BkCreateTexture(PGfxBaseTexture* texture) = 0;
    virtual bool BkCreateSurface(PGfxSurface* surface) = 0;
    virtual bool BkCreateBuffer(PGfxBuffer* buffer) = 0;
    virtual void BkDestroy(PGfxResource* resource) = 0;
    // Reads the device copy of an image into image.bytes.
    virtual bool BkReadImage(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image) = 0;
    // Writes image.bytes to the device copy.
    virtual bool BkWriteImage(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image) = 0;
    // Writes rows [first, first + count) of the device copy of an image (of blocks when
    // compressed) from bytes the image's pitch apart.
    virtual bool BkWriteRows(PGfxResource* /*owner*/, uint32_t /*face*/, uint32_t /*level*/,
                             const PGfxImage& /*image*/, uint32_t /*first*/, uint32_t /*count*/,
                             const uint8_t* /*bytes*/)
    {
        return false;
    }
    virtual bool BkClear(uint32_t count, const PGfxRect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) = 0;
    virtual bool BkDraw(const Draw& draw) = 0;
    virtual bool BkPresent() = 0;
    // The presented picture as ARGB pixels of the back buffer size.
    virtual bool BkFrontBuffer(std::vector<uint32_t>& argb) = 0;
    // A copy the backend can do on its own (both sides on the card); false: use memory.
    virtual bool BkCopyRect(PGfxSurface* src, const PGfxRect& rect, PGfxSurface* dst, const PGfxPoint& point) = 0;
    virtual void BkTargetChanged() {}
    // The null device keeps no depth values.
    virtual bool BkStretchDepth(PGfxSurface* /*src*/, PGfxSurface* /*dst*/) { return true; }
    // The null device draws no pictures to stretch: the caller's quad does what it does there.
    virtual bool BkStretchColor(PGfxSurface* /*src*/, PGfxSurface* /*dst*/) { return false; }
    // A shader program was made or is going (GL compiles or frees its side).
    virtual bool BkCreateShader(uint32_t /*handle*/) { return true; }
    virtual void BkDeleteShader(uint32_t /*handle*/) {}
    virtual void BkGammaChanged() {}
    virtual uint32_t BkPrepareDraws(uint32_t /*group*/, const std::string& /*place*/, uint32_t /*limit*/) { return 0; }
    virtual size_t BkDrawsWaiting() const { return 0; }
    virtual void BkSetDrawGroup(uint32_t /*group*/, const std::string& /*place*/) {}
    virtual size_t BkSeedDrawKinds(const std::vector<PGfxDrawKindEntry>& /*entries*/) { return 0; }
    virtual uint32_t BkAvailableTextureMem() = 0;

    // Copies a rectangle through memory (both images synced as needed).
    bool CopyRectCpu(PGfxSurface* src, const PGfxRect& rect, PGfxSurface* dst, const PGfxPoint& point);
    bool ValidateDraw(Draw& d);
    // The bytes of a buffer written since the backend last took them (false when none): the
    // range is cleared and counted in the statistics.
    bool TakeWrittenRange(PGfxBuffer* buffer, uint32_t& begin, uint32_t& end);
    // Takes (and counts) what the draw's buffers had written, as the null backend draws.
    void TakeWrittenRanges(const Draw& d);
    // Bytes of stream 0 one vertex takes (format or shader declaration).
    uint32_t VertexStride() const;
    // Counts and hands a checked draw to the backend; a draw not ready or not valid is refused.
    bool Submit(Draw& d, bool ready);
    // Gives a new texture its device copy and lists it; deletes it on failure.
    bool AdoptTexture(PGfxBaseTexture* texture);
    void LinkLive(PGfxResource* r);
    // Frees every backend object of the live resources and cuts them loose from the device.
    void OrphanAll();
    PGfxSurface* NewSurface(PGfxSurfaceKind kind, uint32_t w, uint32_t h, PGfxFormat format, uint32_t usage,
                            PGfxPool pool, bool lockable);

    // ----- recorded state (the backends read it)
    bool m_isNull;
    bool m_rasterizing = true;
    bool m_depthTextures = false; // D24S8 textures with depth-stencil usage
    uint32_t m_refs = 1;
    PGfxPresentParams m_params;
    PGfxCaps m_caps;
    PGfxDisplayMode m_desktop = {};
    uint32_t m_rs[PGFX_RS_COUNT] = {};
    uint32_t m_tss[PGFX_MAX_STAGES][PGFX_TSS_COUNT] = {};
    PGfxBaseTexture* m_textures[PGFX_MAX_STAGES] = {};
    float m_world[16], m_view[16], m_proj[16], m_texMat[PGFX_MAX_STAGES][16];
    PGfxViewport m_viewport = {};
    PGfxMaterial m_material = {};
    struct LightSlot {
        PGfxLight light;
        bool set = false;
        bool enabled = false;
    };
    std::vector<LightSlot> m_lights;
    std::vector<uint32_t> m_enabledLights; // in enabling order
    uint32_t m_fvf = 0;
    uint32_t m_pixelShader = 0;
    // Shader programs by handle number (the handle's low bits - 1).
    struct VertexShader {
        PGfxShaderCode code;
        struct Input {
            uint8_t reg, stream, type;
            uint32_t offset;
        };
        std::vector<Input> inputs;
        uint32_t streamSize[2] = {};
        bool live = false;
    };
    struct PixelShader {
        PGfxShaderCode code;
        bool live = false;
    };
    std::vector<VertexShader> m_vertexShaders;
    std::vector<PixelShader> m_pixelShaders;
    const VertexShader* CurrentVertexShader() const;
    const PixelShader* CurrentPixelShader() const;
    float m_vsConst[PGFX_MAX_VS_CONSTANTS][4] = {};
    float m_psConst[PGFX_MAX_PS_CONSTANTS][4] = {};
    uint32_t m_serialConstants = 1;
    PGfxVertexBuffer* m_stream[2] = {};
    uint32_t m_streamStride[2] = {};
    PGfxIndexBuffer* m_indices = nullptr;
    uint32_t m_baseVertex = 0;
    PGfxSurface* m_backBuffer = nullptr;
    // The back buffer since its last whole clear, while nothing but copied rectangles reached
    // it (the loading animation's pictures before any frame): the clear colour outside
    // m_backCopied, the bounds of what was copied (empty: nothing). A present of such a
    // picture need not draw all of it.
    bool m_backUniform = false;
    uint32_t m_backColour = 0;
    PGfxRect m_backCopied = {0, 0, 0, 0};
    PGfxSurface* m_autoDepth = nullptr;
    PGfxSurface* m_target = nullptr;
    PGfxSurface* m_depth = nullptr;
    bool m_inScene = false;
    PGfxGammaRamp m_gamma;
    PGfxDeviceStats m_stats;
    PGfxResource* m_live = nullptr;
    std::vector<uint16_t> m_indexScratch;

    // Change counters the GL backend uses to refresh only what changed.
    uint32_t m_serialTransform = 1;
    uint32_t m_serialLights = 1;
    uint32_t m_serialMaterial = 1;
    uint32_t m_serialViewport = 1;
    uint32_t m_serialMisc = 1; // fog values, texture factor, alpha reference
    bool m_programDirty = true;
};

// The null device: made by PGfx::CreateNull's CreateDevice (window may be null).
class PGfxNullDevice;
