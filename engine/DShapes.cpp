/*
 * Lines and filled arcs are recorded as lists, built into one vertex buffer and drawn with soft
 * edges. MoveTo, LineTo and the arc calls append joints, four vertices apiece, and keep running
 * totals of vertices and indices; fills have their own point lists. Build closes the open line,
 * writes the joint vertices first and the fill points behind them, and rewrites the indices when
 * the joints have changed. Render works from the totals the last Build stored, so it must come
 * after one. Save and Load carry the joints and pen state but not the fills.
 */
#include "engine/DShapes.h"

#include "engine/DBlock.h"
#include "engine/DIndexBuffer.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kTwoPiDouble = 6.283185307179586;

// Record offsets of the stream image.
enum : uint32_t {
    RecLineWidth = 4,
    RecEdgeWidth = 8,
    RecColour = 12,
    RecJointCount = 36,
    RecLastDir = 52,
    RecLineVertices = 60,
    RecIndices = 64,
    RecFillPoints = 68,
};
enum : uint32_t {
    JointX = 4,
    JointInner = 12,
    JointOuter = 20,
    JointCap = 28,
    JointColour = 36,
    JointStarts = 52,
    JointEnds = 53,
};

using Vertex = DTexture::QuadVertex;

} // namespace

DShapes::~DShapes()
{
    DeleteJoints();
    DeleteFills();
    delete vertices;
    delete indices;
}

bool DShapes::Init(DSpace* s)
{
    // Init may be called again: recorded shapes and the old buffers go first. If one buffer cannot
    // be made the other stays for the destructor, and Build refuses to run without both.
    Clear();
    delete vertices;
    delete indices;
    space = s;
    vertices = DVertexBuffer::Create(s, GrowStep, Fvf, VertexSize, true);
    indices = DIndexBuffer::Create(s, GrowStep, true);
    lineWidth = 0.5f;
    edgeWidth = 1.0f;
    colour = {1, 1, 1, 1};
    lastDirX = NoDirection;
    lastDirY = 0.0f;
    return vertices && indices;
}

// Leaves lineVertexCount and indexCount as they are; Clear resets those together with the fill
// count.
void DShapes::DeleteJoints()
{
    while (firstJoint) {
        DShapeJoint* next = firstJoint->next;
        delete firstJoint;
        firstJoint = next;
    }
    lastJoint = nullptr;
    jointCount = 0;
    m_indicesValid = false;
}

void DShapes::DeleteFills()
{
    while (DShapeFill* f = fills.first) {
        fills.Remove(f);
        delete f; // frees its points
    }
}

void DShapes::Clear()
{
    DeleteJoints();
    DeleteFills();
    lineVertexCount = indexCount = fillPointCount = 0;
    m_builtLineVertices = m_builtVertices = m_builtIndices = 0;
}

// The joint takes the current colour, so a later colour change affects later joints alone. Its
// offsets are filled in by the next LineTo or by EndLine, once it is known how the line goes on,
// and the indices are counted there too.
void DShapes::AppendJoint(float x, float y, bool startsLine)
{
    auto* j = new DShapeJoint();
    j->x = x;
    j->y = y;
    j->colour = colour;
    j->startsLine = startsLine;
    (lastJoint ? lastJoint->next : firstJoint) = j;
    lastJoint = j;
    ++jointCount;
    lineVertexCount += 4;
    m_indicesValid = false;
}

// With line width 0.5, edge width 1 and a unit normal, the solid core reaches 0.25 to either side
// and the fading edge 1.25. A mitre passes a longer vector, which stretches both in proportion.
void DShapes::SetOffsets(DShapeJoint* j, float nx, float ny) const
{
    const float half = lineWidth * 0.5f, outer = half + edgeWidth;
    j->innerX = nx * half;
    j->innerY = ny * half;
    j->outerX = nx * outer;
    j->outerY = ny * outer;
}

void DShapes::MoveTo(float x, float y, float dx, float dy)
{
    EndLine();
    if (jointCount >= MaxJoints)
        return;
    // A usable dx, dy is the direction the line arrives from: (3, 4) is kept as (0.6, 0.8), and
    // the first LineTo then mitres the start joint instead of capping it.
    const float len = dx == NoDirection ? 0.0f : std::sqrt(dx * dx + dy * dy);
    if (len > 0.0f && std::isfinite(len)) {
        lastDirX = dx / len;
        lastDirY = dy / len;
    } else {
        lastDirX = NoDirection;
        lastDirY = 0.0f;
    }
    AppendJoint(x, y, true);
}

void DShapes::LineTo(float x, float y)
{
    if (!HasOpenLine() || jointCount >= MaxJoints)
        return;
    DShapeJoint* j = lastJoint;
    float dx = x - j->x, dy = y - j->y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Steps of 0.001 or less keep their raw difference, which keeps a zero length out of the
    // division.
    if (len > 0.001f) {
        dx /= len;
        dy /= len;
    }
    if (lastDirX == NoDirection) {
        // The line's first segment: square across, with the start cap behind it.
        SetOffsets(j, -dy, dx);
        if (edgeWidth > 0.0f) {
            j->capX = -edgeWidth * dx;
            j->capY = -edgeWidth * dy;
        }
        if (j->HasCap())
            indexCount += 6;
    } else {
        // The mitre between the previous direction p and the new one; straight across when
        // they are parallel.
        const float px = lastDirX, py = lastDirY;
        // The offset has to lie one unit from both segments' centre lines. Turning from p = (1, 0)
        // to d = (0, 1) gives div -1 and offset (-1, 1), whose projection on either normal, (0, 1)
        // or (-1, 0), is 1.
        const float div = py * dx - px * dy;
        if (div != 0.0f)
            SetOffsets(j, (px - dx) / div, (py - dy) / div);
        else
            SetOffsets(j, -dy, dx);
    }
    lastDirX = dx;
    lastDirY = dy;
    AppendJoint(x, y, false);
    // Three quads of six indices join the new joint to the one before: fading edge, core, fading
    // edge.
    indexCount += 18;
}

void DShapes::EndLine()
{
    DShapeJoint* j = lastJoint;
    // A lone start joint has no direction to cap, and a line already ended must not count its cap
    // twice, so repeated calls from MoveTo and Build change nothing.
    if (!j || j->startsLine || j->endsLine)
        return;
    j->endsLine = true;
    SetOffsets(j, -lastDirY, lastDirX);
    if (edgeWidth > 0.0f) {
        j->capX = edgeWidth * lastDirX;
        j->capY = edgeWidth * lastDirY;
    }
    if (j->HasCap())
        indexCount += 6;
    m_indicesValid = false;
}

void DShapes::AddFillPoint(DShapeFill* fill, float x, float y)
{
    // A null fill means a plain arc. Counting successful adds alone keeps fillPointCount equal to
    // the points in the lists, which Build relies on when it sizes the buffer.
    if (fill && fill->points.Add(x, y))
        ++fillPointCount;
}

// Needs an open line, since it starts from lastJoint; both callers test for one.
void DShapes::Arc(float x, float y, float cx, float cy, int steps, DShapeFill* fill)
{
    const double sx = double(lastJoint->x) - cx, sy = double(lastJoint->y) - cy;
    const double ex = double(x) - cx, ey = double(y) - cy;
    const double r0 = std::sqrt(sx * sx + sy * sy), r1 = std::sqrt(ex * ex + ey * ey);
    const double a0 = std::atan2(sy, sx);
    double a1 = std::atan2(ey, ex);
    // The sweep runs towards increasing angle: from (-1, 0) to (1, 0) about the origin it goes
    // from pi to 2 pi, through (0, -1). Equal ends give no sweep rather than a full turn.
    if (a1 < a0)
        a1 += kTwoPiDouble;
    if (steps > MaxJoints)
        steps = MaxJoints; // no shape holds more segments than that
    for (int i = 1; i < steps; ++i) {
        const double f = double(i) / steps;
        const double r = r0 + f * (r1 - r0), a = a0 + f * (a1 - a0);
        const float px = float(cx + r * std::cos(a)), py = float(cy + r * std::sin(a));
        LineTo(px, py);
        AddFillPoint(fill, px, py);
    }
    LineTo(x, y);
    AddFillPoint(fill, x, y);
}

void DShapes::ArcTo(float x, float y, float cx, float cy, int steps)
{
    if (HasOpenLine())
        Arc(x, y, cx, cy, steps, nullptr);
}

void DShapes::FillArcTo(float x, float y, float cx, float cy, int steps, const DColor& c, DTexture* texture)
{
    if (!HasOpenLine())
        return;
    auto* fill = new DShapeFill();
    fill->colour = c;
    fill->texture = texture;
    fills.Append(fill);
    // The first point is the hub of a triangle fan, the middle of the chord; for a half circle
    // that is the centre. With 4 steps the fan has 6 points and 4 triangles.
    AddFillPoint(fill, (lastJoint->x + x) * 0.5f, (lastJoint->y + y) * 0.5f);
    AddFillPoint(fill, lastJoint->x, lastJoint->y);
    Arc(x, y, cx, cy, steps, fill);
}

void DShapes::FillCircle(float cx, float cy, float radius, int steps, const DColor& c, DTexture* texture)
{
    // Two half arcs are used because an arc whose ends coincide has no sweep. steps / 2 drops a
    // remainder, so 9 steps draw 8 segments.
    MoveTo(cx - radius, cy, NoDirection, NoDirection);
    FillArcTo(cx + radius, cy, cx, cy, steps / 2, c, texture);
    FillArcTo(cx - radius, cy, cx, cy, steps / 2, c, texture);
}

void DShapes::Circle(float cx, float cy, float radius, int steps)
{
    MoveTo(cx - radius, cy, NoDirection, NoDirection);
    ArcTo(cx + radius, cy, cx, cy, steps / 2);
    ArcTo(cx - radius, cy, cx, cy, steps / 2);
}

bool DShapes::WriteIndices()
{
    if (indexCount == 0) {
        m_indicesValid = true;
        return true;
    }
    uint16_t* ix = indices->Lock(0, indexCount);
    if (!ix)
        return false;
    int k = 0;
    int written = 0;
    auto quad = [&](int a, int b, int c, int d, int e, int f) {
        const int q[6] = {a, b, c, d, e, f};
        for (int v : q)
            ix[written++] = uint16_t(v);
    };
    for (const DShapeJoint* j = firstJoint; j; j = j->next, ++k) {
        if (written + j->IndexCount() > indexCount)
            break; // cannot happen: the count follows the joints
        // Vertices are numbered by joint position: joint k owns 4k to 4k + 3, in the order outer,
        // inner, inner, outer that Build writes.
        const int v = 4 * k;
        if (j->HasCap())
            quad(v, v + 1, v + 3, v + 3, v + 1, v + 2);
        if (!j->startsLine) {
            // For joint 1 this gives 1, 0, 5 and 5, 0, 4: the edge strip between vertices 0, 1 of
            // the joint before and 4, 5 of this one.
            quad(v - 3, v - 4, v + 1, v + 1, v - 4, v);
            quad(v - 2, v - 3, v + 2, v + 2, v - 3, v + 1);
            quad(v - 1, v - 2, v + 3, v + 3, v - 2, v + 2);
        }
    }
    indices->Unlock();
    m_indicesValid = written == indexCount;
    return m_indicesValid;
}

bool DShapes::Build(float x, float y, float scale, const DColor& tint)
{
    EndLine();
    // These stay zero until the end, so after a failure below Render draws nothing.
    m_builtLineVertices = m_builtVertices = m_builtIndices = 0;
    if (!vertices || !indices || !space)
        return false;
    const int64_t total = int64_t(lineVertexCount) + fillPointCount;
    if (total == 0)
        return true;
    // 16-bit indices reach vertex 65535, which allows 16384 joints. Fill points are drawn without
    // indices and do not count here.
    if (lineVertexCount > 65536)
        return false;
    auto* v = static_cast<Vertex*>(vertices->Lock(0, int(total)));
    if (!v)
        return false;
    std::memset(v, 0, size_t(total) * sizeof(Vertex));
    const float S = space->uiScale;
    auto put = [S](Vertex& out, float px, float py, uint32_t argb) {
        out.x = px * S;
        out.y = py * S;
        out.rhw = 1.0f;
        out.colour = argb;
    };
    Vertex* out = v;
    for (const DShapeJoint* j = firstJoint; j; j = j->next, out += 4) {
        // scale moves the joints apart but leaves the offsets below alone, so the line width does
        // not follow it; uiScale in put enlarges both.
        const float px = x + scale * j->x, py = y + scale * j->y;
        DColor c;
        DColor::Modulate(&c, &j->colour, &tint);
        // The outer vertices keep the colour with alpha 0: 0xFF3366CC fades towards 0x003366CC and
        // does not darken on the way.
        const uint32_t argb = c.ToARGB(), clear = argb & 0x00FFFFFFu;
        put(out[0], px + j->outerX + j->capX, py + j->outerY + j->capY, clear);
        put(out[1], px + j->innerX, py + j->innerY, argb);
        put(out[2], px - j->innerX, py - j->innerY, argb);
        put(out[3], px - j->outerX + j->capX, py - j->outerY + j->capY, clear);
    }
    for (const DShapeFill* f = fills.first; f; f = f->next) {
        const uint32_t argb = f->colour.ToARGB();
        const float tw = f->texture && f->texture->width > 0 ? float(f->texture->width) : 0.0f;
        const float th = f->texture && f->texture->height > 0 ? float(f->texture->height) : 0.0f;
        for (const DPointNode* p = f->points.first; p; p = p->next, ++out) {
            // Fill points go in as recorded: x, y, scale and tint apply to the joints alone.
            put(*out, p->x, p->y, argb);
            if (tw > 0.0f && th > 0.0f) {
                // Taken from the scaled position, one texel per pixel: x = 600 on a texture 256
                // wide gives u = 2.34, which needs the wrap addressing Render sets.
                out->u = out->x / tw;
                out->v = out->y / th;
            }
        }
    }
    vertices->Unlock();
    // Indices depend on the order of joints and their caps, not on positions, so a rebuild at
    // another place or scale reuses them.
    if ((!m_indicesValid || indices->capacity < indexCount) && !WriteIndices())
        return false;
    m_builtLineVertices = lineVertexCount;
    m_builtVertices = int32_t(total);
    m_builtIndices = indexCount;
    return true;
}

void DShapes::Render()
{
    if (m_builtLineVertices <= 0 || !space || !space->device)
        return;
    PGfxDevice* device = space->device;
    space->SetBlendMode(1);
    space->DisableStage(0);
    if (vertices->Select()) {
        // Fills lie behind the line vertices in list order, and are drawn first so that the lines
        // cover their rims.
        int32_t start = m_builtLineVertices;
        for (const DShapeFill* f = fills.first; f; f = f->next) {
            const int32_t n = f->points.count;
            if (n > m_builtVertices - start)
                break; // recorded after the last Build
            if (n >= 3) {
                if (f->texture) {
                    f->texture->Bind(0);
                    space->SetAddressMode(0, PGFX_TADDRESS_WRAP);
                    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
                    space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
                }
                if (device->DrawPrimitive(PGFX_PT_TRIANGLEFAN, uint32_t(start), uint32_t(n - 2)))
                    space->CountTriangles(uint32_t(n - 2));
                if (f->texture) {
                    space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
                    space->DisableStage(0);
                }
            }
            // Advances for fills too short to draw as well, since their points still occupy the
            // buffer.
            start += n;
        }
        const uint32_t triangles = uint32_t(m_builtIndices / 3);
        if (triangles && indices->Select() &&
            device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, uint32_t(m_builtLineVertices), 0, triangles))
            space->CountTriangles(triangles);
    }
    space->SetBlendMode(0);
}

bool DShapes::Save(DStream& stream) const
{
    DBlock rec(RecordSize);
    rec.PutF32(RecLineWidth, lineWidth);
    rec.PutF32(RecEdgeWidth, edgeWidth);
    rec.PutColor(RecColour, colour);
    rec.PutI32(RecJointCount, jointCount);
    // A line still open is saved as it stands, with its last direction, so that LineTo can go on
    // with it after Load.
    rec.PutF32(RecLastDir, lastDirX);
    rec.PutF32(RecLastDir + 4, lastDirY);
    rec.PutI32(RecLineVertices, lineVertexCount);
    rec.PutI32(RecIndices, indexCount);
    rec.Write(&stream);
    WriteU32(&stream, uint32_t(jointCount));
    DBlock jb(JointSize);
    for (const DShapeJoint* j = firstJoint; j; j = j->next) {
        jb.PutF32(JointX, j->x);
        jb.PutF32(JointX + 4, j->y);
        jb.PutF32(JointInner, j->innerX);
        jb.PutF32(JointInner + 4, j->innerY);
        jb.PutF32(JointOuter, j->outerX);
        jb.PutF32(JointOuter + 4, j->outerY);
        jb.PutF32(JointCap, j->capX);
        jb.PutF32(JointCap + 4, j->capY);
        jb.PutColor(JointColour, j->colour);
        jb.PutFlag(JointStarts, j->startsLine);
        jb.PutFlag(JointEnds, j->endsLine);
        jb.Write(&stream);
    }
    return true;
}

// Reads and checks the stream and makes both buffers before touching the object, so a false return
// leaves the recorded shapes as they were.
bool DShapes::Load(DStream& stream, DSpace* s)
{
    DBlock rec(RecordSize);
    uint32_t n = 0;
    if (!rec.Read(&stream) || !ReadU32(&stream, &n) || n > uint32_t(MaxJoints))
        return false;
    std::vector<DShapeJoint> read;
    read.reserve(n < 256 ? n : 256); // the rest only as the stream delivers it
    int64_t wantIndices = 0;
    DBlock jb(JointSize);
    for (uint32_t i = 0; i < n; ++i) {
        if (!jb.Read(&stream))
            return false;
        const uint8_t starts = jb.Data()[JointStarts], ends = jb.Data()[JointEnds];
        if (starts > 1 || ends > 1 || (starts && ends))
            return false;
        DShapeJoint& j = read.emplace_back();
        j.x = jb.F32(JointX);
        j.y = jb.F32(JointX + 4);
        j.innerX = jb.F32(JointInner);
        j.innerY = jb.F32(JointInner + 4);
        j.outerX = jb.F32(JointOuter);
        j.outerY = jb.F32(JointOuter + 4);
        j.capX = jb.F32(JointCap);
        j.capY = jb.F32(JointCap + 4);
        j.colour = jb.Color(JointColour);
        j.startsLine = starts;
        j.endsLine = ends;
        // A line begins at the first joint and after every end; a joint past an end would
        // join to vertices of another line (or before the first).
        if (!starts && (i == 0 || read[i - 1].endsLine))
            return false;
        wantIndices += j.IndexCount();
    }
    // The stored totals must agree with the joints read: 10 joints need 40 vertices. The index
    // total is recounted joint by joint because WriteIndices locks exactly that many.
    if (rec.I32(RecJointCount) != int32_t(n) || rec.I32(RecLineVertices) != int32_t(4 * n) ||
        rec.I32(RecIndices) != wantIndices)
        return false;
    DVertexBuffer* vb = DVertexBuffer::Create(s, GrowStep, Fvf, VertexSize, true);
    DIndexBuffer* ib = DIndexBuffer::Create(s, GrowStep, true);
    if (!vb || !ib) {
        delete vb;
        delete ib;
        return false;
    }
    Clear();
    delete vertices;
    delete indices;
    space = s;
    vertices = vb;
    indices = ib;
    lineWidth = rec.F32(RecLineWidth);
    edgeWidth = rec.F32(RecEdgeWidth);
    colour = rec.Color(RecColour);
    lastDirX = rec.F32(RecLastDir);
    lastDirY = rec.F32(RecLastDir + 4);
    for (const DShapeJoint& j : read) {
        auto* node = new DShapeJoint(j);
        (lastJoint ? lastJoint->next : firstJoint) = node;
        lastJoint = node;
    }
    jointCount = int32_t(n);
    lineVertexCount = int32_t(4 * n);
    indexCount = int32_t(wantIndices);
    fillPointCount = 0;
    return true;
}
