#pragma once
// The procedural nebula behind every space backdrop of the strategy views: the galaxy disc,
// the two mist passes between galaxy and system, and the sky of every star system and conduit.
//
// A star cloud is an ordered list of patches. A patch is a small grid of coloured, textured
// vertices, flat or curved onto a sphere around the eye, placed in space and turned towards
// the eye. Every vertex takes its colour from a blackbody temperature and a brightness, so a
// patch is a soft coloured veil. All patches share one vertex and one index buffer and are
// drawn with the mist texture "starfields\mist", back to front (the list is kept ordered by
// descending distance from the eye that generated it), additively or by inverse source colour.
// Patches fade in and out with their depth in front of the eye; a patch's colours are written
// again only when its fade changes.
//
// Stream format (little-endian): dynamicBuffers u8, hasAttached u8, patch count i32, then per
// patch: vertex count i32, triangle count i32, the vertices (28 bytes each: position, diffuse
// ARGB, specular, u, v), attached u8, centre 3 f32, distance f32, placement inverse 16 f32,
// width and height f32, columns and rows i32, blend mode i32, tint mix f32, tint colour 4 f32,
// fade depth, near and far f32, texture name (u16 length, bytes), hasArrays u8, then either
// the temperature and brightness arrays (vertex count f32 each) or the finished colours
// (vertex count x 4 f32).

#include "engine/DColor.h"
#include "platform/PMath.h"

#include <cstdint>
#include <string>
#include <vector>

class DIndexBuffer;
class DSpace;
class DStream;
class DTexture;
class DVertexBuffer;
class DStarCloud;

// The vertex of a cloud: XYZ | DIFFUSE | SPECULAR | TEX1, 28 bytes.
struct DCloudVertex {
    float x, y, z;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
};
static_assert(sizeof(DCloudVertex) == 28, "cloud vertices are 28 bytes");

class DCloudPatch {
public:
    static constexpr uint32_t kFvf = 0x1C2;
    // A patch beyond these is refused by the stream reader (16-bit indices of the shared
    // buffer).
    static constexpr int32_t kMaxVertices = 65536;

    explicit DCloudPatch(DStarCloud* cloud);
    ~DCloudPatch();
    DCloudPatch(const DCloudPatch&) = delete;
    DCloudPatch& operator=(const DCloudPatch&) = delete;

    // Random texture offsets and steps, then BuildGrid, then the sorted insertion.
    bool Build(const PVector3& eye, const PVector3& centre, float roll, float width, float height, int columns,
               int rows, float textureScale, bool curved);
    // Links the patch at the tail of the cloud, places it and builds its vertex grid.
    bool BuildGrid(const PVector3& eye, const PVector3& centre, float roll, float width, float height, int columns,
                   int rows, float u0, float v0, float du, float dv, bool curved);

    // Colour generators: they store temperatures and brightnesses while the arrays exist,
    // else finished colours.
    void RandomizeColours(float t0, float t1, float tExp, float b0, float b1, float bExp);
    void ColoursFromParams(const float params[8], bool skyMode, float density);
    void RingColours(float radius, float width, float t0, float t1, float tExp);
    void SetUniformColour(const DColor& colour);

    // Makes the finished colours (computed from the arrays when asked) and drops the arrays.
    void FinishColours(bool compute);
    // Writes every vertex's colour scaled by factor into the patch (and into the shared
    // buffer when that is current).
    void ApplyColours(float factor);
    // The fade the patch takes with the eye there (UpdateFade changes nothing while it is the
    // last one taken).
    float FadeAt(const PVector3& eye) const;
    // The depth fade towards the eye; colours are rewritten only when the fade changed.
    void UpdateFade(const PVector3& eye);
    void Draw();

    bool Load(DStream* stream);
    bool Save(DStream* stream) const;

    // Colour of a temperature and brightness with the patch's tint.
    DColor VertexColour(float temperature, float brightness) const;
    bool HasArrays() const { return hasArrays; }

    DSpace* space = nullptr;
    DStarCloud* cloud = nullptr;
    DCloudPatch* next = nullptr;
    bool attached = false;
    PVector3 centre = {};
    float distance = 0.0f;
    PMatrix placementInverse = {};
    float width = 0.0f, height = 0.0f;
    int32_t columns = 0, rows = 0;
    int32_t blendMode = 2;
    DTexture* texture = nullptr; // one reference held
    std::string textureName;     // as stored (kept even when the texture is not loaded)
    std::vector<float> temperatures;
    std::vector<float> brightnesses;
    float tintMix = 0.0f;
    DColor tintColour = {0, 0, 0, 0};
    std::vector<DColor> colours;
    float fadeDepth = 10000.0f;
    float fadeNear = 9000.0f;
    float fadeFar = 30000.0f;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndex = 0;
    int32_t triangleCount = 0;
    std::vector<DCloudVertex> gridVertices;
    bool visible = true;
    float lastFade = -1000.0f;

private:
    bool hasArrays = false;
    void SetEdgeDark();
    void StoreColour(int i, float temperature, float brightness);
    void WriteVertexColour(int i, const DColor& c);
};

class DStarCloud {
public:
    DStarCloud() = default;
    virtual ~DStarCloud();
    DStarCloud(const DStarCloud&) = delete;
    DStarCloud& operator=(const DStarCloud&) = delete;

    // Takes the mist texture; false when it cannot be had.
    bool Init(DSpace* renderer);
    // Rebuilds the shared buffers; false without patches, with too many vertices for 16-bit
    // indices, or when a buffer cannot be made.
    bool Rebuild();
    // Fades and draws the patches whose list position lies in [first, last].
    bool Render(const PVector3& eye, int first, int last);
    // Appends to key what Render(eye, first, last) draws apart from the device's state (the
    // patches in order with their buffers' and textures' identities and write counts): two
    // renders with the same key and the same device state draw the same picture. False (key
    // then of no use) when the render would first change the cloud: buffers to rebuild, or a
    // patch whose fade moves.
    bool DrawingKey(const PVector3& eye, int first, int last, std::vector<uint8_t>& key) const;

    // Generators: each replaces every patch.
    bool GenerateSky(const float params[8], float density, bool attachedToEye);
    bool GenerateMist(const PVector3& eye, const float params[8]);
    bool GenerateGalaxy(const PVector3& eye);
    bool GenerateTunnel(const PVector3& eye);

    void SetTint(float mix, const DColor& colour);
    void FinishColours(bool compute);
    void ApplyBrightness(float factor);

    bool Load(DStream* stream);
    bool Save(DStream* stream) const;

    // Patch list handling.
    void DeletePatches();
    void DeletePatch(DCloudPatch* patch);
    void LinkTail(DCloudPatch* patch);
    void Unlink(DCloudPatch* patch);
    // Moves a patch (linked at the tail) before the first patch that is not farther away.
    void SortIn(DCloudPatch* patch);

    DSpace* space = nullptr;
    bool skipTextured = false;
    DTexture* mistTexture = nullptr;
    bool dynamicBuffers = true;
    DCloudPatch* head = nullptr;
    DCloudPatch* tail = nullptr;
    int32_t count = 0;
    bool hasAttached = false;
    float temperatureGradient = 0.0f;
    PMatrix gradientFrame = {};
    bool dirty = true;
    DVertexBuffer* vertices = nullptr;
    DIndexBuffer* indices = nullptr;

private:
    void AddSkyFace(const PVector3& direction, const float params[8], float density, bool attachedToEye);
    void AddSmallPatch(const PVector3& eye, const PVector3& centre, const float params[8]);
    void AddArm(const PVector3& eye, const PMatrix& frame, float turns, float turnExp, float radiusScale,
                float radiusExp, float size, float textureScale, int n);
    void AddArmSegment(const PVector3& eye, const PMatrix& frame, float turns, float turnExp, float radiusScale,
                       float radiusExp, float u1, float u2, float size, float textureScale);
    void FreeBuffers();
};

// Random helpers of the space scenes: the 15-bit generator of looks scaled (what they draw only
// shows).
float CloudRandomUnit(); // rand() / 32768, in [0, 1)
