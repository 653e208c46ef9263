#pragma once
// Growing damage on a mesh instance without touching the shared mesh. For one level of
// detail of one part node, an overlay keeps a planar-mapped copy of the level's triangles
// (each triangle mapped along the axis most of its vertex normals face, tiled by a world
// size, shifted by the layer's random offsets) and reveals its vertices one by one, in random
// order, as the damage level rises from 0 to 1. Revealed vertices get a near-white colour and
// hidden ones black, so the damage texture spreads over the hull in soft patches. The part
// draws its overlays right after the level they belong to, when the display flags ask for
// damage overlays.
//
// All the work happens when the level changes by at least 0.04: a vertex shared by triangles
// of the same axis is one entry of the unique-vertex table, revealed vertices and triangles are
// appended to the buffers once, and raising the level costs only what is newly revealed.
// Overlays are not stored in scene files; their owner adds them again.

#include <cstdint>
#include <vector>

class DIndexBuffer;
class DMeshLod;
class DMeshPartNode;
class DSpace;
class DTexture;
class DVertexBuffer;

// The axis a normal faces most: 2 when |z| is above both |x| and |y|, else 1 when |y| > |x|,
// else 0.
int DominantAxis(const float v[3]);
// Texture coordinates of a point (already divided by the tile size) mapped along an axis:
// axis 0 (z, y), 1 (x, z), 2 (x, y); then u + 0.5 and 0.5 - v.
void PlanarUV(const float s[3], int axis, float* u, float* v);

class DDamageOverlay {
public:
    struct Entry {
        float x, y, z;     // mesh space
        float u, v;
        float brightness;  // 0 while hidden
        int32_t index;     // in the vertex buffer, -1 until emitted
        bool revealed;
    };

    DDamageOverlay() = default;
    // Destroy.
    ~DDamageOverlay();
    DDamageOverlay(const DDamageOverlay&) = delete;
    DDamageOverlay& operator=(const DDamageOverlay&) = delete;

    // Joins the part's overlay list and copies the level's triangle-list parts with their
    // planar mapping; false when the texture or a buffer cannot be had.
    bool Build(DMeshPartNode* part, DMeshLod* lod, const char* textureName, float tileSize, float offsetU,
               float offsetV);
    // Reveals vertices at random up to the level (a lower level hides everything first and
    // reveals anew); steps below 0.04 are ignored.
    void SetLevel(float level);
    // Everything hidden, both buffers empty, level 0.
    void Reset();
    // Back to a saved state: the level and which vertices were revealed with their
    // brightness (one flag and one value per entry, in entry order); false when the counts
    // do not match. Draws no random numbers.
    bool Restore(float savedLevel, const std::vector<uint8_t>& revealed, const std::vector<float>& brightness);
    // Draws the revealed triangles (the part has set the world transform and stage 0 colour).
    void Render();
    // Releases the buffers and the texture and leaves the part's list.
    void Destroy();

    int32_t UniqueCount() const { return int32_t(entries.size()); }
    int32_t TriangleCount() const { return int32_t(emitted.size()); }
    int32_t EmittedTriangles() const;

    DSpace* space = nullptr;
    int32_t key = 0;
    DMeshPartNode* part = nullptr;
    DMeshLod* lod = nullptr;
    DDamageOverlay* next = nullptr;
    DTexture* texture = nullptr;
    int32_t blendMode = 0;
    std::vector<Entry> entries;
    std::vector<int32_t> corners; // per triangle corner: its entry
    std::vector<uint8_t> emitted; // per triangle: in the index buffer
    int32_t revealedCount = 0;
    DVertexBuffer* vertexBuffer = nullptr;
    DIndexBuffer* indexBuffer = nullptr;
    float level = 0.0f;

private:
    // The entries already made, by position and texture coordinates (while building).
    struct CornerIndex;
    // Appends the corner: the entry of an identical vertex, or a new one.
    void AddCorner(CornerIndex& index, const float position[3], float tileSize, int axis, float offsetU,
                   float offsetV);
    void EmitTriangles();
    // The vertex colours of the emitted entries from their brightness.
    void ColourVertices();
    int32_t EmitVertex(Entry& entry);
};
