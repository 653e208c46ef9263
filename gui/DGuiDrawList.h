#pragma once
// The GUI frame's draws, gathered into few draw calls. While the manager draws its windows,
// every component hands its batches (runs of the vertex pool, each with its primitive type,
// texture, blend mode and clip) to the draw list instead of drawing them one by one. A batch
// joins an earlier group of the same state when no group drawn after that one overlaps it on
// the screen: pictures that overlap keep their order, pictures that do not may be drawn in
// any order and give the same pixels. Strips become lists on the way (the same triangles and
// line segments), so that runs of any shape join. Flush copies the groups' vertices into one
// vertex buffer and draws each group with one call.
//
// Anything else that draws while the list holds batches (a text layer, a line drawer, a mesh
// view) flushes the list first, and finds the device's state as it left it: Flush puts back
// what the groups changed. A draw of the device between Add and Flush is counted as an order
// fault (the list's batches then land above something drawn after them).

#include "gui/DGuiVertexPool.h"
#include "platform/PGfxTypes.h"

#include <cstdint>
#include <vector>

class DSpace;
class DTexture;
class PGfxVertexBuffer;

class DGuiDrawList {
public:
    // The state a group is drawn with.
    struct State {
        int32_t type = 0;            // as drawn: points, line list, triangle list, or a strip kept as it is
        DTexture* texture = nullptr;
        int32_t blend = 0;
        bool keepStage = false;      // the stage's filters and addressing as they were
        bool fullViewport = false;   // the whole render target (triple head: all three thirds)
        bool clipped = false;
        PGfxViewport clip = {};      // in pixels, when clipped
        uint32_t magFilter = 0, minFilter = 0, addressU = 0, addressV = 0; // the stage as found
        bool operator==(const State& o) const;
    };

    DGuiDrawList() = default;
    ~DGuiDrawList();
    DGuiDrawList(const DGuiDrawList&) = delete;
    DGuiDrawList& operator=(const DGuiDrawList&) = delete;

    // Starts a frame: vertices are read from `vertices` (the pool's contents) until End.
    void Begin(DSpace* space, const DGuiVertex* vertices, uint32_t vertexCount);
    // Draws what is held and stops gathering; Add draws nothing until the next Begin.
    void End();
    bool Active() const { return m_active; }

    // One batch: `count` pool vertices from `first`, of primitive type `type` (1..5). False
    // when the list is not active or the run lies outside the pool (nothing is held then).
    bool Add(const State& state, int32_t type, uint32_t first, uint32_t count);
    // Draws every held group in order and empties the list.
    void Flush();

    size_t GroupCount() const { return m_groups.size(); }
    // Batches held and draw calls made since the list was made, and draws of others found
    // between an Add and its Flush (0 when every other drawer flushed first).
    uint64_t batches = 0;
    uint64_t drawCalls = 0;
    uint64_t orderFaults = 0;

    // The vertices a batch of `type` and `count` vertices becomes as a list (strips opened
    // up), and the type it is drawn as.
    static int32_t ListType(int32_t type);
    static uint32_t ListCount(int32_t type, uint32_t count);
    // Writes the list form of the run into out (ListCount vertices).
    static void WriteAsList(int32_t type, const DGuiVertex* in, uint32_t count, DGuiVertex* out);

private:
    struct Run {
        int32_t type;
        uint32_t first, count;
    };
    struct Group {
        State state;
        float x0, y0, x1, y1; // screen bounds of all its runs
        uint32_t vertices;    // as drawn
        std::vector<Run> runs;
    };
    bool EnsureBuffer(uint32_t vertices);
    void DrawGroup(const Group& g, uint32_t start);

    DSpace* m_space = nullptr;
    const DGuiVertex* m_source = nullptr;
    uint32_t m_sourceCount = 0;
    bool m_active = false;
    std::vector<Group> m_groups;
    size_t m_used = 0;                 // groups in use (the vector's runs are kept for reuse)
    uint64_t m_drawsAtFirstAdd = 0;    // the device's draw count when the first group came
    PGfxVertexBuffer* m_buffer = nullptr;
    uint32_t m_capacity = 0, m_written = 0; // vertices; written since Begin
};
