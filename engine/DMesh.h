#pragma once
// The shared geometry resource of the 3D code: one vertex and index buffer holding every part
// of a model, a hierarchy of animated frames, geometry groups with levels of detail, named
// point sets that other code uses to place lights, engine flames and weapons, and named
// animation ranges. Meshes are read from ".msh" files through the virtual file system, or
// built in code under names beginning with "@". The renderer's mesh cache
// (DSpace::GetMesh) shares each mesh by name with a reference count.
//
// Structure: a mesh holds groups (DMeshGroup) and frames (DMeshFrame). A group holds its
// levels of detail (DMeshLod, coarsest first, most detailed last) and its point sets
// (DMeshHelper); a level holds its parts (DMeshPart), each a range of the mesh's vertices
// and indices drawn with one material and texture. A frame places one group (or nothing)
// with its rest matrix and up to nine keyframe tracks, under an optional parent frame.
//
// ".msh" file (little-endian, floats IEEE single, strings NUL-terminated in fixed fields,
// records packed one after the other):
//   header, 25 bytes: magic "MESH1999F\r\n\x1a" (12), u32 header word, u16 vertex count V,
//     u16 index count I, u16 group count G, u16 frame count F, u8 animation range count A
//     (at most 20)
//   V vertices of 40 bytes (format 0x212: position, normal, uv set 0, uv set 1)
//   I indices (u16, absolute vertex numbers)
//   G groups: u16 id, u16 level count L, u16 point-set count H; L levels (f32 switch
//     distance, negative: chosen by screen size; u16 part count P; P part records of 606
//     bytes); H point sets (101-byte name, 15 x f32 parameters, u32 point count N, N x 3 f32)
//   part record: 17 x f32 material (diffuse, ambient, specular, emissive rgba, power), f32
//     reflection level, 260-byte primary texture name, u8 address U, u8 address V (1 clamp,
//     2 wrap, 3 mirror, else border), 260-byte secondary texture name, u8 U, u8 V, u8 blend
//     kind, u8 primitive kind (0 points, 1 lines, 2 triangle list), u16 first vertex, u16
//     vertex count, u16 first index, u16 primitive count
//   F frames of 166 bytes: u32 id, u32 parent id (0 none; an earlier frame), 51-byte name,
//     u16 group id (0 none), 3 x f32 pivot, 3 x f32 rest angles, two 40-byte blocks, u8 track
//     count T; then T tracks (DKeyframeCurve: 9-byte header with the channel 0..8 =
//     position x y z, rotation angles 1..3, scale x y z, or 9..12 = the value channels of
//     movie meshes: dissolve, intensity, control, zoom; 37-byte keys)
//   block one of a frame, as movie meshes use it: u32 target id (another frame's id, 0 none),
//     u8 halo flag, 3 x f32 halo colour; the rest and block two are kept as they are
//   A animation ranges of 29 bytes: 21-byte name, f32 start, f32 end

#include "engine/DColor.h"
#include "engine/DLinkedList.h"
#include "engine/DRenderStats.h"
#include "engine/DSharedResource.h"
#include "platform/PGfxTypes.h"
#include "platform/PMath.h"
#include "platform/PRandom.h"

#include <cstddef>
#include <cstdint>

class DByteReader;
class DKeyframeCurve;
class DMesh;
class DMeshGroup;
class DMeshLod;
class DTexture;
class PGfxBaseTexture;
class PGfxIndexBuffer;
class PGfxVertexBuffer;

// One part: a range of the mesh's vertices and indices drawn with one material and texture.
class DMeshPart {
public:
    static constexpr int RecordSize = 606;
    static constexpr int NameField = 260;

    DMeshPart() = default;
    // Releases the textures.
    ~DMeshPart();
    DMeshPart(const DMeshPart&) = delete;
    DMeshPart& operator=(const DMeshPart&) = delete;

    // Reads one part record. False on a short record, a texture that does not load, an
    // unknown primitive kind, or a vertex or index range outside the mesh.
    bool Load(DByteReader& in);
    // Draws the part in a pass (1 main, 2 shadow, 3 reflection), changing the renderer's
    // states only when its set-up differs from *currentSetUp. Not shaded: the draw alone.
    void Render(bool shaded, bool shaderPath, int pass, int* currentSetUp);
    // Whether the part's main pass draws its reflection too (one program for both; the level
    // chooses this as it draws, see DMeshLod::mirrorInMain).
    bool MirrorsInMain() const;

    DSpace* space = nullptr;
    DMesh* mesh = nullptr;
    DMeshLod* level = nullptr;
    DMeshPart* prev = nullptr;
    DMeshPart* next = nullptr;
    PGfxMaterial material = {};
    float reflectionLevel = 0.0f;
    bool reflective = false; // reflection level >= 0.05
    int32_t textureSlot = -1; // -1: its own texture; 0..4: the mesh's texture layer
    DTexture* texture = nullptr;
    uint32_t addressU = PGFX_TADDRESS_CLAMP, addressV = PGFX_TADDRESS_CLAMP;
    DTexture* texture2 = nullptr; // drawn only with the tangent stream
    uint32_t address2U = PGFX_TADDRESS_CLAMP, address2V = PGFX_TADDRESS_CLAMP;
    uint8_t blendKind = 0;
    PGfxPrimitiveType primitiveType = PGFX_PT_TRIANGLELIST;
    // 16-bit in mesh files; meshes built in code may go past that.
    int32_t firstVertex = 0, vertexCount = 0, firstIndex = 0, primitiveCount = 0;
    int32_t statCounter = 0; // the DRenderStats counter its draws feed
};

// One level of detail of a group.
class DMeshLod {
public:
    DMeshLod() = default;
    // Deletes the parts.
    ~DMeshLod();
    DMeshLod(const DMeshLod&) = delete;
    DMeshLod& operator=(const DMeshLod&) = delete;

    // Reads the level record and its parts.
    bool Load(DByteReader& in);
    // Draws every part (see DMeshPart::Render); shaded: with materials, textures and the
    // extra passes, else with the states the caller has set. On the shader path without a
    // shadow pass a reflective part's reflection follows its own main pass (or is drawn in
    // it, MirrorsInMain); with a shadow pass every part's main, shadow and reflection pass
    // follow one another over the whole level.
    void Render(bool shaded);
    // Back to plain fixed-function states: no pixel shader, stages 0 and 1 disabled with
    // clamp addressing, stage 1 from texture coordinates 1 without transform, stages 2 and 3
    // disabled, specular off, no fog table.
    void ResetStates();
    // The leading opaque parts in the order the shader programs' main pass draws them (at
    // most kOrderedParts), *rest the part after them in the list; 0 when the list's own order
    // is kept.
    static constexpr int kOrderedParts = 32;
    int OpaqueOrder(DMeshPart** order, DMeshPart** rest) const;

    DSpace* space = nullptr;
    DMesh* mesh = nullptr;
    DMeshGroup* group = nullptr;
    DMeshLod* prev = nullptr;
    DMeshLod* next = nullptr;
    float switchDistance = 0.0f; // used from this camera distance on
    uint32_t primitiveTotal = 0;
    float weight = 0.0f; // for the choice by screen size
    bool reflective = false;
    // Set as the level draws: its opaque reflective bump-mapped parts draw the reflection in
    // their main pass, in one program, where that gives the picture of the two passes.
    bool mirrorInMain = false;
    DLinkedList<DMeshPart> parts;
};

// A named point set: lights, engine flames, weapon slots, docking points.
class DMeshHelper {
public:
    static constexpr int NameField = 101;
    static constexpr int RecordSize = 165;

    // Reads the record and its points; the kind is the leading run of letters of the name,
    // the id the rest.
    bool Load(DByteReader& in);

    DMeshGroup* group = nullptr;
    DMeshHelper* prev = nullptr;
    DMeshHelper* next = nullptr;
    char kind[NameField] = {};
    char id[NameField] = {};
    float params[15] = {};
    uint32_t pointCount = 0;
    PVector3* points = nullptr;

    DMeshHelper() = default;
    ~DMeshHelper() { delete[] points; }
    DMeshHelper(const DMeshHelper&) = delete;
    DMeshHelper& operator=(const DMeshHelper&) = delete;
};

// A geometry group: its levels of detail and its point sets.
class DMeshGroup {
public:
    DMeshGroup() = default;
    // Deletes the levels and point sets.
    ~DMeshGroup();
    DMeshGroup(const DMeshGroup&) = delete;
    DMeshGroup& operator=(const DMeshGroup&) = delete;

    // Reads the group record, its levels (dropping the most detailed ones the renderer's mesh
    // detail skip asks for; the first always stays) and its point sets.
    bool Load(DByteReader& in);
    // Chooses a level (by screen size: the first whose weight is at least screenSize; by
    // distance: the first whose switch distance is at most distance; else the most
    // detailed), draws it and returns it.
    DMeshLod* Render(float distance, float screenSize, bool shaded);
    DMeshLod* ChooseLevel(float distance, float screenSize) const;
    DMeshLod* MostDetailed() const { return levels.last; }
    // The first point set of that kind and id (case-insensitive), or null.
    DMeshHelper* FindHelper(const char* kind, const char* id) const;

    DMesh* mesh = nullptr;
    DMeshGroup* prev = nullptr;
    DMeshGroup* next = nullptr;
    uint16_t id = 0;
    PVector3 boxMin = {0, 0, 0}, boxMax = {0, 0, 0}; // its most detailed level, untransformed
    float relativeSize = 0.0f; // box diagonal / the mesh box's diagonal
    bool mainGroup = false;
    bool byScreenSize = false;
    DLinkedList<DMeshLod> levels; // coarsest first
    DLinkedList<DMeshHelper> helpers;
};

// A frame of the hierarchy: one group placed by its rest matrix and its tracks.
class DMeshFrame {
public:
    static constexpr int Channels = 9;
    // The value channels of movie meshes (track channels 9..12).
    enum ValueChannel : int { Dissolve = 0, Intensity = 1, Control = 2, Zoom = 3 };
    static constexpr int ValueChannels = 4;
    static constexpr int NameField = 51;
    static constexpr int RecordSize = 166;
    static constexpr int MaxRanges = 20;

    DMeshFrame() = default;
    // Deletes the tracks.
    ~DMeshFrame();
    DMeshFrame(const DMeshFrame&) = delete;
    DMeshFrame& operator=(const DMeshFrame&) = delete;

    // Reads the frame record and its tracks (the frame must already be in the mesh's list,
    // after the frames read before it). False on a parent that is not an earlier frame, a
    // group that does not exist, a track channel above 8 or used twice, or a short record.
    bool Load(DByteReader& in);
    // The frame's own matrix at a time: identity without a channel-0 track; otherwise
    // pivot x scaling (when a channel-6 track scales) x rotation from the angle channels x
    // rest rotation x translation. scaled, when given, tells whether the scale is not 1.
    void GetMatrix(PMatrix* out, float time, bool* scaled) const;
    // The channel's value at a time: a track with keys evaluated, a track without keys its
    // constant, no track 0.
    float ChannelValue(int channel, float time) const;
    // A value channel (Dissolve .. Zoom) at a time: its keys evaluated, its constant without
    // keys; 0 without a track. has, when given, tells whether the track exists.
    float Value(int channel, float time, bool* has = nullptr) const;

    DMesh* mesh = nullptr;
    DMeshFrame* prev = nullptr;
    DMeshFrame* next = nullptr;
    uint32_t id = 0;
    DMeshFrame* parent = nullptr;
    DMeshGroup* group = nullptr; // null: no geometry
    char name[NameField + 1] = {};
    PMatrix pivot;        // translation by minus the pivot point
    PMatrix restRotation;
    uint8_t blockOne[40] = {};
    uint8_t blockTwo[40] = {};
    DKeyframeCurve* tracks[Channels] = {};
    DKeyframeCurve* values[ValueChannels] = {};
    // Movie data from block one.
    uint32_t targetId = 0;
    bool halo = false;
    float haloColour[3] = {};
    PMatrix restMatrix;         // own matrix at time 0
    PMatrix absoluteRestMatrix; // rest matrix x the parent's absolute rest matrix
    bool restScaled = false;
    bool animated = false;
    bool animatedInRange[MaxRanges] = {};
};

struct DMeshAnimRange {
    char name[24] = {};
    float start = 0.0f;
    float length = 0.0f;
};

class DMesh : public DSharedResource {
public:
    static constexpr int HeaderSize = 25;
    static const char Magic[13]; // 12 bytes and a terminator
    static constexpr uint32_t FileFormat = 0x212;
    static constexpr int MaxRanges = DMeshFrame::MaxRanges;
    static constexpr int RangeRecordSize = 29;
    static constexpr int TextureLayers = 5;
    static constexpr int TangentSize = 24;
    // A mesh file larger than this is not read.
    static constexpr uint32_t MaxFileSize = 64u << 20;

    // The vertex of mesh files (format 0x212).
    struct FileVertex {
        PVector3 position;
        PVector3 normal;
        float u0, v0, u1, v1;
    };
    static_assert(sizeof(FileVertex) == 40, "the vertex of mesh files is 40 bytes");

    static_assert(sizeof(PVector3) == 12, "positions are three packed floats");

    // One bin of hit points (the vertices facing one side of the mesh box).
    struct HitBin {
        int32_t count = 0;
        uint16_t* vertices = nullptr;
        DMeshFrame** frames = nullptr;
    };

    DMesh() = default;
    // Frees the hit-point bins, every frame and group (with their levels, parts, point sets
    // and tracks), releases the illumination texture and the device buffers, frees the
    // system copies and leaves the renderer's mesh list.
    ~DMesh();

    // A mesh read from name + ".msh" through the mesh search path, linked into the cache;
    // null (nothing left behind) when it cannot be loaded. A name beginning with "@" gives an
    // empty mesh for the procedural builders.
    static DMesh* CreateFromFile(DSpace* space, const char* name, bool dynamic);
    // The same from a ".msh" image in memory, cached under the name; the textures are looked
    // up with the renderer's texture search path as it is.
    static DMesh* CreateFromMemory(DSpace* space, const char* name, const void* data, size_t size, bool dynamic);

    // ---- Meshes built in code (DMeshProcedural.cpp) ------------------------------------------
    // Each goes through the renderer's mesh cache under its name and comes with one reference
    // for the caller: a mesh of that name that exists already is returned unchanged, a new
    // one is built. Null, with nothing left in the cache, when the parameters are out of
    // range (see below) or a buffer cannot be made.
    //
    // "@Null": format 0x112, no vertices, groups or frames; box +-0.01 on every axis.
    static DMesh* CreateNull(DSpace* space);
    // "@SphereSect a0 a1 pA sA b0 b1 pB sB u0 u1 v0 v1 wrap dynamic format": the part of the
    // unit sphere between the angles a0..a1 (about the vertical) and b0..b1 (elevation) cut
    // into pA x pB patches of sA x sB cells, one triangle-list part per patch in one group
    // (id 0) under one identity frame. Every patch spans the texture range u0..u1, v0..v1,
    // with wrap or clamp addressing. Position and normal of a vertex are
    // (cos a cos b, sin b, sin a cos b). Patch and segment counts must be at least 1, the
    // whole mesh must fit 65536 vertices (16-bit indices), the angles and texture
    // coordinates must be finite, the format one meshes take, and the name at most 255
    // characters (what a stored mesh reference carries). Front faces (clockwise)
    // look toward the centre; seen from outside a section shows its back faces.
    // The indices are stored as absolute vertex numbers (each patch's first vertex added),
    // like those of mesh files, so the draws need no base vertex.
    static DMesh* CreateSphereSection(DSpace* space, float a0, float a1, uint32_t patchesA, uint32_t segmentsA,
                                      float b0, float b1, uint32_t patchesB, uint32_t segmentsB, float uStart,
                                      float uEnd, float vStart, float vEnd, bool wrap, bool dynamic, uint32_t format);
    // "@Ring r1 r0 n": a flat ring in the z = 0 plane between the radii r0 (v = 0) and r1
    // (v = 1), n segments (1..16383), 4n + 4 vertices of format 0x112 drawn as one triangle
    // strip without indices: the first half faces -z, the second +z.
    static DMesh* CreateRing(DSpace* space, float radius1, float radius0, uint32_t segments);
    // Builds the mesh a "@" name describes: its first token (up to the first blank,
    // case-insensitive) chooses "@Null", "@SphereSect" or "@Ring", the rest are the numbers
    // of that builder in its order (unsigned counts in decimal, the format in hexadecimal).
    // Null for any other token, a number missing or malformed, or values a builder refuses.
    static DMesh* CreateProcedural(DSpace* space, const char* name);

    bool Load(DSpace* space, const char* name, bool dynamic);
    bool LoadFromMemory(DSpace* space, const char* name, const void* data, size_t size, bool dynamic);
    // Links the mesh into the renderer's list (when not yet), sets the vertex format (one of
    // 0x212, 0x112, 0x1C2, 0x144, 0x42) and makes the zeroed system copies and the device
    // buffers; with the renderer's tangent stream on and format 0x212, also the tangent
    // stream and the illumination texture. False when any of it fails.
    bool Init(DSpace* space, int vertexCount, int indexCount, bool dynamic, uint32_t fvf);
    // Copies the system vertices (and the tangent stream made from them) and indices into the
    // device buffers; false when a lock fails.
    bool Upload();
    // The mesh box over every frame's most detailed geometry at rest, the group boxes, sizes,
    // level weights and the main group.
    void ComputeBounds();

    DMeshGroup* FindGroup(uint32_t groupId) const;
    DMeshFrame* FindFrame(uint32_t frameId) const;
    // The first animation range of that name (case-insensitive), or -1.
    int FindRange(const char* rangeName) const;

    // Drops one reference; the mesh is destroyed when none is left. Returns what is left.
    int32_t Release();

    // The stride of a vertex format, 0 for a format meshes do not take.
    static int32_t StrideOf(uint32_t fvf);
    // The vertex of mesh files (format 0x212 only), or null.
    FileVertex* FileVertices() const;

    // ---- Vertex editing (DMeshQueries.cpp) ----------------------------------------------------
    // On the system copy only: a mesh built in code calls Upload afterwards. An index outside
    // the mesh changes nothing and reads the zero vector; a field the vertex format lacks
    // likewise.
    void SetVertexPosition(int i, const PVector3& position); // 0x144: rhw 1.0 as well
    PVector3* GetVertexPosition(PVector3* out, int i) const;
    void SetVertexNormal(int i, const PVector3& normal); // 0x112, 0x212
    PVector3* GetVertexNormal(PVector3* out, int i) const;
    // 0x112, 0x144, 0x1C2, 0x212 (both sets).
    void SetVertexTexCoord(int i, float u, float v);
    // Packed ARGB colours: 0x42, 0x144, 0x1C2 (the specular one only for 0x1C2).
    void SetVertexColors(int i, uint32_t diffuse, uint32_t specular);
    // Every vertex, the float colours packed by DColor::ToARGB.
    void SetAllVertexColors(const DColor& diffuse, const DColor& specular);

    // ---- Edits and measures of a loaded mesh (DMeshQueries.cpp) ------------------------------
    // Copies the material into every part of the most detailed level of every group.
    void SetMaterial(const PGfxMaterial& material);
    // Every part of the most detailed level of every group, in order, releases its primary
    // and secondary textures; with a list, entry k (k counting those parts; entries from
    // count on read as null) becomes the k-th part's texture with a reference of its own,
    // and a texture it gets has both address modes set to the list's mode.
    void SetTextures(DTexture* const* primary, DTexture* const* secondary, size_t count, uint32_t primaryAddress,
                     uint32_t secondaryAddress);
    // Every part of every level whose own primary texture has that name (case-insensitive)
    // draws the texture layer slot instead, its specular colour's red, green and blue
    // multiplied by factor. True when any part matched.
    bool BindTextureSlot(const char* textureName, int slot, float factor);
    // Deletes every part of every level whose primary texture has that name; true when any
    // was deleted.
    bool RemovePartsWithTexture(const char* textureName);
    // Clears the record, then counts the primitives of the most detailed level of every
    // frame's group: points, lines (lists and strips), triangles (lists, strips and fans),
    // and the parts.
    void CountPrimitives(DRenderStats* out) const;
    // The largest distance from the origin of any vertex of the most detailed level of any
    // frame's group, placed by the frame's absolute rest matrix x matrix.
    float GetRadius(const PMatrix& matrix) const;

    // ---- Hit points (DMeshQueries.cpp) --------------------------------------------------------
    // Once per mesh: sorts the outward-facing vertices of every frame that has geometry and
    // is not animated into six bins by the side of the mesh box they face.
    void PrepareHitPoints();
    // A vertex of a random part of a random frame with geometry, in mesh space; the zero
    // vector when no frame has geometry or the chosen level has no parts. Drawn from the
    // game's generator (where a hit lands), or from the generator of looks for a point that
    // only shows (where a flame or a puff of exhaust is drawn).
    PVector3* RandomSurfacePoint(PVector3* out, PRandSource random = PRand) const;
    // A random hit point on the side of the mesh box that the direction toward points to
    // (after PrepareHitPoints); RandomSurfacePoint when that bin is empty or none is made.
    PVector3* RandomSurfacePointFacing(PVector3* out, const PVector3& toward) const;

    // ---- Per-draw parameters, set by the drawing node before each draw ----------------------
    DTexture* textureLayers[TextureLayers] = {}; // not referenced
    float emissiveFactor = 1.0f;
    float opacity = 1.0f;
    bool detail = false;                    // allows the shader path
    PGfxBaseTexture* environmentTexture = nullptr;
    PGfxBaseTexture* shadowTexture = nullptr;
    bool bump = true;

    // ---- Geometry --------------------------------------------------------------------------
    uint32_t fvf = 0;
    int32_t stride = 0;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    uint8_t* vertices = nullptr; // system copy, vertexCount x stride bytes
    uint16_t* indices = nullptr; // system copy
    PGfxVertexBuffer* vertexBuffer = nullptr;
    PGfxVertexBuffer* tangentBuffer = nullptr; // two vectors per vertex (24 bytes)
    PGfxIndexBuffer* indexBuffer = nullptr;
    PVector3 boxMin = {0, 0, 0}, boxMax = {0, 0, 0};

    // ---- Hit points (prepared on first use by the tactical code) ----------------------------
    PMatrix hitBox, hitBoxInverse;
    HitBin hitBins[6];
    bool hitPointsPrepared = false;

    DTexture* illumination = nullptr; // "fx\illum_map", only with the tangent stream
    DLinkedList<DMeshGroup> groups;
    DLinkedList<DMeshFrame> frames;
    uint32_t headerWord = 0;
    int32_t rangeCount = 0;
    DMeshAnimRange ranges[MaxRanges];

private:
    // The cache's entry for a "@" name with one more reference: an existing mesh (count above
    // 1 afterwards) or a new empty one (count 1) for a builder to fill.
    static DMesh* CacheEntry(DSpace* space, const char* name);
    // Fills a new empty cache entry: one group with one level under one identity frame.
    DMeshLod* AddSingleLevel();
    DMeshPart* AddPart(DMeshLod* level, PGfxPrimitiveType type, uint32_t firstVertex, uint32_t vertexCount,
                       uint32_t firstIndex, uint32_t primitiveCount);
    uint8_t* VertexAt(int i) const;

    bool Parse(DByteReader& in, bool dynamic);
    // Deletes the groups and frames, the device buffers and the system copies.
    void FreeGeometry();
    void FillTangents(float* tangents) const;
};
