#pragma once
// The renderer: the one object that owns the graphics device and everything tied to it (the
// texture and mesh caches, the light table, the viewport, the transforms with their cached
// products, the per-frame statistics). Every drawing part of the program sets render states,
// texture stages and blend modes through it instead of talking to the device on its own.
//
// The application frame creates it at start-up (a failed Init is retried once with the
// default settings), brackets every frame with BeginFrame, EndFrame and Present, and
// destroys it at shutdown.

#include "engine/DRenderStats.h"
#include "engine/DSettings.h"
#include "engine/DSharedResource.h"
#include "platform/PGfxDevice.h"
#include "platform/PMath.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class PWindow;
class DTexture;
class DMesh;
class DLight;
class DReducedPass;
class DStream;
struct DFrameImage;

// What DSpace::CreateVertexBuffer and DSpace::CreateIndexBuffer are asked for.
struct DBufferDesc {
    uint32_t fvf = 0;    // vertex buffers only
    uint32_t stride = 0; // bytes per vertex (index buffers: always 2)
    uint32_t count = 0;  // vertices or indices
    const void* data = nullptr; // initial contents (stride x count bytes), or null
    uint32_t usage = 0;  // 0 means write-only
    uint32_t pool = PGFX_POOL_DEFAULT;
};

// Bits of the display abilities mask (QueryDisplayCaps); every bit from 0x20 up is always set.
enum : uint32_t {
    DisplayCapTrilinear = 0x01,
    DisplayCapAnisotropic = 0x02,
    DisplayCapEnvironmentMap = 0x04,
    DisplayCapBumpMap = 0x08,
    DisplayCapShadowMap = 0x10,
};

// The display abilities of an adapter as a mask of the display flags it can honour; 0 when
// its abilities cannot be read.
uint32_t QueryDisplayCaps(PGfx* system, uint32_t adapter);
// True for the two 32-bit colour formats.
bool Is32BitFormat(PGfxFormat format);

class DSpace {
public:
    static constexpr int MaxPath = 1300;
    static constexpr int MaxLights = 100;
    static constexpr int ShaderCount = 23;
    // The files from this one on are the programs that draw two passes in one; they sample
    // more than four stages and are read only where the device has eight texture stages.
    static constexpr int FirstEightStageShader = 19;
    static constexpr int FormatCount = 16;
    static constexpr int VertexConstantCount = 96;
    static constexpr int PixelConstantCount = 8;
    // The shader files, in load order (only read where the device runs shader programs).
    static const char* const ShaderFiles[ShaderCount];

    DSpace();
    ~DSpace() { Destroy(); }
    DSpace(const DSpace&) = delete;
    DSpace& operator=(const DSpace&) = delete;

    // ---- Device and frame -----------------------------------------------------------------
    // Creates the device on the window: back buffer of width x height in the format of the
    // display mode (0 R5G6B5, 1 X8R8G8B8, 2 the desktop's), a depth buffer when asked, and
    // the initial states. The graphics system is OpenGL on the window's SDL window; a window
    // without one (and no window at all) gets a null device. A system given here is used
    // instead (the renderer keeps a reference of its own). False when a step fails; the
    // object is then destroyed by its owner.
    bool Init(PWindow* window, int adapter, int width, int height, int displayMode, bool withDepth,
              PGfx* system = nullptr);
    // Releases everything: lights, cached meshes and textures (whatever their counts), the
    // surfaces, the device. Harmless when nothing was made.
    void Destroy();

    // Clears target and depth (colour 0, z 1, stencil 0) of the current viewport and begins
    // the scene; EndFrame ends it; Present shows the whole back buffer.
    void BeginFrame();
    void EndFrame();
    // Ends the device scene of a begun frame while something renders into a texture of its
    // own (cube map, shadow map: their own BeginFrame and EndFrame pairs); ResumeFrame begins
    // the scene again without clearing. PauseFrame returns whether a frame was begun.
    bool PauseFrame();
    void ResumeFrame();
    // Ends the device scene and begins it again, so that what was drawn reaches the back
    // buffer before a copy reads it; outside a scene (the rest of a frame that a modal loop
    // ran in: the loop's own frames ended the outer scene) nothing is ended or begun.
    void FlushScene();
    void Present();
    void ClearDepth();
    // Gamma ramp exponent: nothing for gamma <= 0; entry i of every channel is
    // (i / 255)^(1 / gamma) x 65535, truncated.
    void SetGamma(float gamma);

    // ---- Buffers and shaders --------------------------------------------------------------
    PGfxVertexBuffer* CreateVertexBuffer(const DBufferDesc& desc);
    PGfxIndexBuffer* CreateIndexBuffer(const DBufferDesc& desc);
    // Shader programs read whole from the file system (no search path) and handed to the
    // device; declaration 0 simple, 1 flat, 2 bump. 0 without shader support or when the file
    // cannot be read or is not a program the device takes.
    uint32_t LoadVertexShader(int declaration, const char* fileName);
    uint32_t LoadPixelShader(const char* fileName);
    // Constant registers of the shader programs: kept in the tables below and given to the
    // device (nothing reaches the device without shader support).
    void SetVertexConstant(int reg, const float* value, int count = 1);
    void SetPixelConstant(int reg, const float* value, int count = 1);

    // ---- Caches ---------------------------------------------------------------------------
    // The cached texture or mesh of that name (case-insensitive) with one more reference, or
    // a newly loaded one with its first; null when it cannot be loaded. Callers drop their
    // reference with Release when done. Mesh names beginning with "@" are built in code
    // (DMesh::CreateProcedural); an unknown one gives null.
    DTexture* GetTexture(const char* name);
    DMesh* GetMesh(const char* name);

    // ---- Viewport and transforms ----------------------------------------------------------
    // 0: the whole back buffer; 1..3: the m-th third of its width (any other value: whole).
    void SetMonitor(int m);
    // A viewport of one's own (GUI clip rectangles, mesh views); kept as the current one.
    void SetViewport(const PGfxViewport& vp);
    void SetWorld(const PMatrix& m);
    void SetView(const PMatrix& m);
    void SetProjection(const PMatrix& m);
    const PMatrix& GetWorldView();
    const PMatrix& GetViewProjection();
    // Whether the render target drawn into now keeps an alpha channel (also when it is not
    // known): where it keeps none, a black quad under a blend that only adds or takes away
    // changes no pixel, and the effects leave such quads out.
    bool TargetKeepsAlpha() const;
    const PMatrix& GetWorldViewProjection(); // world x (view x projection)
    const PMatrix& GetWorldViewInverse();
    // Projects a point to the screen (matrix null: world x view x projection). Bits: 1 x in
    // view, 2 y in view, 4 depth in 0..1; none behind the eye, where the screen point is
    // still written.
    uint32_t Project(const PVector3& point, PVector3* screen, const PMatrix* matrix = nullptr, float* rhw = nullptr);
    // Projects count points with one matrix (null: world x view x projection) as Project does
    // each of them, the matrix and the viewport read once: screens[i] and, given rhws, rhws[i]
    // (the screen point is written behind the eye as well; rhw <= 0 tells it).
    void ProjectMany(const PVector3* points, int count, PVector3* screens, float* rhws = nullptr,
                     const PMatrix* matrix = nullptr);
    // 1: X <= x < X + width, 2: Y <= y < Y + height, 4: 0 <= z < 1 of the current viewport.
    uint32_t ViewportBits(const PVector3& screen) const;

    // ---- States and texture stages (-1 leaves an argument as it is) -------------------------
    void SetDepth(bool test, bool write);
    // 0 and every value outside 1..10: blending off; 1..10: the factor pairs of the table.
    void SetBlendMode(int mode);
    void SetColorOp(int stage, int op, int arg1 = -1, int arg2 = -1, int arg0 = -1);
    void SetAlphaOp(int stage, int op, int arg1 = -1, int arg2 = -1, int arg0 = -1);
    void DisableStage(int stage);
    void UnbindTexture(int stage);
    void SetAddressMode(int stage, uint32_t mode);
    void SetFilter(int stage, uint32_t filter);
    void SetMipFilter(int stage, uint32_t filter);
    void SetTexCoordIndex(int stage, uint32_t index);
    void SetBumpMatrix(int stage, float m00, float m01, float m10, float m11);
    void SetBumpLuminance(int stage, float scale, float offset);
    void SetTextureFactor(uint32_t colour);

    // ---- Shader state (nothing without shader support) ---------------------------------------
    void UpdateShaderLights();
    void SetShaderMatrices();
    void SetShaderMaterial(const PGfxMaterial& material);

    // ---- Pictures -------------------------------------------------------------------------
    // The back buffer as X8R8G8B8 pixels (top row first); false without a device.
    bool ReadBackBuffer(DFrameImage& out);
    // The back buffer as a 24-bit bottom-up bitmap file; true when the file was written.
    bool SaveScreenshot(const char* fileName);

    // The layer drawn at half the width and height (made on first use; see DReducedPass).
    DReducedPass* ReducedPass();
    // The list of the kinds of draw the game makes (misc\drawkinds.txt, see
    // PGfxDrawKindList), handed to a renderer that keeps no journal of its own yet, so that the
    // first battle on a machine draws them ahead while it loads (PGfxDevice::SeedDrawKinds).
    // False, with what is wrong in error, when the list is missing or cannot be read: the game
    // goes on without it. kinds: how many the renderer took.
    static constexpr const char* DrawKindsFile = "misc\\drawkinds.txt";
    bool SeedDrawKinds(std::string& error, size_t* kinds = nullptr);

    // The renderer's triangle counter, which every screen quad and shape feeds.
    void CountTriangles(uint32_t n) { stats[DRenderStats::Triangles] += n; }
    bool InFrame() const { return m_inFrame; }

    // Work that keeps later frames smooth (the graphics driver building its code for kinds of
    // draw) but that no frame needs before the first one is shown: until a frame has been
    // presented it waits, and the first frame begun after a present runs it, after its clear
    // (a slow frame like any other: the battle it prepares still lies under the fader's
    // cover); once a frame has been shown it runs at once.
    void AfterFirstPresent(std::function<void()> work);
    uint32_t FramesPresented() const { return m_presented; }

    // ---- Fields (read across the program) ---------------------------------------------------
    char texturePath[MaxPath] = {}; // ";"- or ","-separated prefixes for textures
    char meshPath[MaxPath] = {};
    int32_t textureQuality = 0; // 0..2 (0 drops the top two mip levels)
    int32_t meshDetailSkip = 0; // 2 - mesh quality
    // The settings the renderer was started with: the display size, window mode and the
    // model and texture detail hold for the whole run, whatever the settings say later.
    DSettings startedWith = {};
    bool envCubeMap = false;
    bool cubeMapWithoutShaders = false;
    bool tangentStream = false;
    bool shadowMap = false;

    PWindow* window = nullptr;
    int32_t adapter = 0;
    int32_t tripleHead = 0; // 0 none, 1 one view across, 2 a view per third
    // The scene is drawn in three views side by side across one screen, by the settings
    // (triple head 2) or asked for during a battle (ShowThirds); the interface keeps the
    // whole screen in the latter.
    bool Thirds() const { return tripleHead == 2 || thirdsOnDemand; }
    void ShowThirds(bool on);
    bool thirdsOnDemand = false;
    int32_t width = 0, height = 0;
    float aspect = 1.0f;  // view width / height (a third of the width with triple head 2)
    float uiScale = 1.0f; // height / 768: the scale of the virtual 1024 x 768 screen

    int32_t monitor = 0;
    PGfxViewport viewport = {};

    int32_t displayMode = 0;
    PGfxFormat backBufferFormat = PGFX_FMT_UNKNOWN;
    PGfxFormat depthFormat = PGFX_FMT_UNKNOWN; // UNKNOWN: no depth buffer
    bool is32Bit = false;
    bool deepDepth = false;
    uint32_t adapterDeviceId = 0;

    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    bool pow2Only = false;
    bool squareOnly = false;
    bool formatSupported[FormatCount] = {}; // per entry of the texture format table

    PGfx* system = nullptr;
    PGfxDevice* device = nullptr;
    PGfxSurface* backBuffer = nullptr;
    PGfxSurface* depthSurface = nullptr;
    PGfxCaps caps = {};

    bool allowShaders = true;   // set false before Init to run without shader programs
    bool shaderFailure = false; // Init failed on a shader file
    const char* shaderFailureFile = nullptr; // which one
    bool shadersAvailable = false;
    bool eightStagePrograms = false; // the programs from FirstEightStageShader on are loaded
    uint32_t shaders[ShaderCount] = {};
    // The constants the shader programs read, kept here for the device to take.
    float vertexConstants[VertexConstantCount][4] = {};
    float pixelConstants[PixelConstantCount][4] = {};

    DResourceList textures;
    DResourceList meshes;
    // Room the texture loads read their levels into before the device takes them, kept from
    // load to load (as large as the largest level read so far).
    std::vector<uint8_t> textureLoadBuffer;

    DLight* lights[MaxLights] = {};
    DLinkedList<DLight> enabledLights; // in enabling order
    DLight* shaderLights[2] = {};   // brightest and second brightest enabled directional lights

    bool envMapUsed = false; // something drew with the environment cube map this frame
    bool clockReset = false; // a long load happened: the frame clock restarts
    DRenderStats stats;

    PMatrix world, view, projection;

private:
    bool InitDevice(PWindow* window, int width, int height, bool withDepth, PGfx* given);
    void InitStates();
    void SetStage(int stage, PGfxTextureStageState type, uint32_t value);
    void SetOp(int stage, PGfxTextureStageState op, PGfxTextureStageState a1, PGfxTextureStageState a2,
               PGfxTextureStageState a0, int opValue, int arg1, int arg2, int arg0);

    bool m_inFrame = false;
    DReducedPass* m_reducedPass = nullptr;
    uint32_t m_presented = 0;
    std::vector<std::function<void()>> m_afterFirstPresent;
    bool m_worldViewValid = false, m_viewProjValid = false, m_wvpValid = false, m_wvInverseValid = false;
    PMatrix m_worldView, m_viewProj, m_wvp, m_wvInverse;
};

// ---- Resource references in scene and node files -----------------------------------------------
// A little-endian uint16 length and the name without terminator; a null resource writes 0.
void SaveTextureRef(DStream& stream, const DTexture* texture);
void SaveMeshRef(DStream& stream, const DMesh* mesh);
// Reads such a reference (at most 255 characters): an empty name gives null, else the
// cached resource (meshes named "@..." are built in code).
DTexture* LoadTextureRef(DStream& stream, DSpace* space);
DMesh* LoadMeshRef(DStream& stream, DSpace* space);
// The same telling an empty reference (true, *mesh null) from one that fails (false: a short
// stream, a name too long, or a mesh that cannot be loaded or built).
bool ReadMeshRef(DStream& stream, DSpace* space, DMesh** mesh);
