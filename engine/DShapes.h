#pragma once
// Smooth 2D lines, arcs and filled fans in the virtual 1024 x 768 screen: the map overlays,
// the tactical cross-hair, the GUI's outlines and anti-aliased lines. Every line is a thin
// solid core with a soft fringe on both sides that fades to transparent, which gives
// anti-aliased lines without the card's help.
//
// A shape is recorded as joints: MoveTo starts a line, LineTo and ArcTo continue it. Each
// joint carries its position, its colour (the current colour when it was recorded) and three
// offsets from its mitre vector n, fixed once the next segment or the end of the line is
// known: inner = n x width / 2, outer = n x (width / 2 + edge), and a cap that pushes the
// fringe past the two ends of a line. Build turns the joints into four vertices each (outer
// fringe, core, core, other fringe) with the indices of the quads between them, followed by
// the points of the filled fans; Render draws it all alpha blended.
//
// Stream image (Save, Load; little-endian, 84 + 4 + 56 N bytes):
//   record, 84 bytes: 0 renderer (pointer, written 0), 4 line width f32, 8 edge width f32,
//     12 colour r, g, b, a f32, 28 joint list: first, last (pointers, written 0), 36 joint
//     count i32, 40 fill list: count i32, first, last (written 0: the stream carries no
//     fills), 52 last direction x, y f32 (x = the largest float: none), 60 line vertex count,
//     64 index count, 68 fill point count i32 (written 0), 72 vertex buffer, 76 index buffer
//     (pointers, written 0), 80 spare word (0).
//   u32 joint count N, then N joints of 56 bytes: 0 next (pointer, written 0), 4 x, 8 y,
//     12 inner x, y, 20 outer x, y, 28 cap x, y, 36 colour r, g, b, a (f32 each), 52 starts a
//     line (u8 0/1), 53 ends a line (u8 0/1), 54 two zero bytes.
// Pointer fields and the fill fields are ignored when read. Load checks the joints against
// the record: at most MaxJoints, a first joint that starts a line, no line continued past its
// end, and the record's joint, line vertex and index counts as the joints give them.

#include "engine/DColor.h"
#include "engine/DLinkedList.h"
#include "engine/DPointList.h"

#include <cstdint>

class DIndexBuffer;
class DSpace;
class DStream;
class DTexture;
class DVertexBuffer;

struct DShapeJoint {
    DShapeJoint* next = nullptr;
    float x = 0, y = 0;
    float innerX = 0, innerY = 0;
    float outerX = 0, outerY = 0;
    float capX = 0, capY = 0;
    DColor colour = {0, 0, 0, 0};
    bool startsLine = false;
    bool endsLine = false;

    bool HasCap() const { return capX != 0.0f || capY != 0.0f; }
    // The indices Build writes for this joint: the cap quad, and the three quads joining it to
    // the joint before when it continues a line.
    int32_t IndexCount() const { return (HasCap() ? 6 : 0) + (startsLine ? 0 : 18); }
};

// A filled fan: its points in order (the first is the fan's centre), its colour and an
// optional texture (not owned) tiled over it.
struct DShapeFill {
    DShapeFill* prev = nullptr;
    DShapeFill* next = nullptr;
    DPointList points;
    uint32_t reserved[2] = {};
    DColor colour = {1, 1, 1, 1};
    DTexture* texture = nullptr;
};

class DShapes {
public:
    static constexpr float NoDirection = 3.4028235e38f; // the largest float
    static constexpr uint32_t Fvf = 0x144;              // XYZRHW | DIFFUSE | TEX1
    static constexpr int VertexSize = 28;
    static constexpr int GrowStep = 100;
    static constexpr uint32_t RecordSize = 84;
    static constexpr uint32_t JointSize = 56;
    // Four vertices a joint, all reached by 16-bit indices.
    static constexpr int32_t MaxJoints = 65536 / 4;

    DShapes() = default;
    ~DShapes();
    DShapes(const DShapes&) = delete;
    DShapes& operator=(const DShapes&) = delete;

    // An empty shape on the renderer with its two buffers (false when one cannot be made),
    // line width 0.5, edge width 1.0, colour opaque white.
    bool Init(DSpace* space);

    // Ends the open line and starts a new one at (x, y). The start direction (dx, dy) is
    // normalised; NoDirection (or no length) for none, in which case the first segment sets
    // the line's start. Nothing once the shape holds MaxJoints joints.
    void MoveTo(float x, float y, float dx = NoDirection, float dy = NoDirection);
    // Continues the open line to (x, y): fixes the last joint's offsets (the mitre between the
    // previous and the new direction) and appends a joint in the current colour. Nothing
    // without an open line.
    void LineTo(float x, float y);
    // Continues the open line along an arc about (cx, cy) to (x, y), always towards
    // increasing angle, in steps segments (the radius moves evenly from start to end).
    void ArcTo(float x, float y, float cx, float cy, int steps);
    // ArcTo, and a filled fan in the colour (and texture) over the region between the chord
    // and the arc, its centre the chord's midpoint.
    void FillArcTo(float x, float y, float cx, float cy, int steps, const DColor& colour, DTexture* texture);
    // A filled circle of two half-arc fans with its outline.
    void FillCircle(float cx, float cy, float radius, int steps, const DColor& colour, DTexture* texture);
    // The outline alone.
    void Circle(float cx, float cy, float radius, int steps);
    // Ends the open line with its end cap. Nothing without one, or for a lone point.
    void EndLine();
    // Deletes every joint and fill; the three counts 0; nothing is drawn until the next Build.
    void Clear();

    // Ends the open line and fills the buffers: joints at (x, y) + scale x their position,
    // their colour times the tint; fills at their recorded positions in their own colour; all
    // positions times the renderer's UI scale. False when a buffer cannot be had or the lines
    // need more vertices than 16-bit indices reach.
    bool Build(float x, float y, float scale, const DColor& tint);
    // Draws what the last Build made: the fills as triangle fans, then the lines as an
    // indexed triangle list, with blend mode 1 (blending off afterwards).
    void Render();

    // The stream image described above; true.
    bool Save(DStream& stream) const;
    // Replaces the shape by a stream image on the renderer (new buffers, no fills). False,
    // with the shape as it was, on a short or inconsistent image or when a buffer cannot be
    // made.
    bool Load(DStream& stream, DSpace* space);

    bool HasOpenLine() const { return lastJoint && !lastJoint->endsLine; }

    DSpace* space = nullptr;
    float lineWidth = 0.5f;
    float edgeWidth = 1.0f;
    DColor colour = {1, 1, 1, 1};
    DShapeJoint* firstJoint = nullptr;
    DShapeJoint* lastJoint = nullptr;
    int32_t jointCount = 0;
    DLinkedList<DShapeFill> fills;
    float lastDirX = NoDirection, lastDirY = 0.0f;
    int32_t lineVertexCount = 0;
    int32_t indexCount = 0;
    int32_t fillPointCount = 0;
    DVertexBuffer* vertices = nullptr;
    DIndexBuffer* indices = nullptr;
    uint32_t spare = 0;

private:
    void AppendJoint(float x, float y, bool startsLine);
    void SetOffsets(DShapeJoint* joint, float nx, float ny) const;
    void Arc(float x, float y, float cx, float cy, int steps, DShapeFill* fill);
    void AddFillPoint(DShapeFill* fill, float x, float y);
    void DeleteJoints();
    void DeleteFills();
    bool WriteIndices();

    bool m_indicesValid = false; // the index buffer matches the joints
    int32_t m_builtLineVertices = 0, m_builtVertices = 0, m_builtIndices = 0;
};
