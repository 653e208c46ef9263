#pragma once
// Builds ".msh" files in memory for tests, fuzz seeds and benchmarks: any vertices, indices,
// groups with levels, parts and point sets, frames with tracks and animation ranges, and
// counts that may lie about what follows.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace mshbytes {

struct Vertex {
    std::array<float, 3> p{}, n{0, 1, 0};
    std::array<float, 2> uv0{}, uv1{};
};

struct Part {
    // diffuse, ambient, specular, emissive (rgba each), power
    std::array<float, 17> material{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 8};
    float reflection = 0;
    std::string texture, texture2;
    uint8_t au = 2, av = 2, a2u = 2, a2v = 2;
    uint8_t blend = 0, kind = 2;
    uint16_t firstVertex = 0, vertexCount = 0, firstIndex = 0, primitives = 0;
};

struct Level {
    float distance = 0;
    std::vector<Part> parts;
    int partCount = -1; // written instead of the true count (-1: the true one)
};

struct PointSet {
    std::string name;
    std::array<float, 15> params{};
    std::vector<std::array<float, 3>> points;
    int64_t pointCount = -1; // written instead of the true count (-1: the true one)
};

struct Group {
    uint16_t id = 1;
    std::vector<Level> levels;
    std::vector<PointSet> sets;
    int levelCount = -1, setCount = -1; // written instead of the true counts (-1: the true ones)
};

struct Key {
    float value = 0, time = 0;
    uint8_t shape = 3;
    std::array<float, 7> params{}; // tension, continuity, bias, p0..p3
};

struct Track {
    uint8_t channel = 0;
    float constant = 0;
    uint8_t pre = 1, post = 1;
    std::vector<Key> keys;
    int keyCount = -1; // written instead of the true count (-1: the true one)
};

struct Frame {
    uint32_t id = 1, parent = 0;
    std::string name = "frame";
    uint16_t group = 1;
    std::array<float, 3> pivot{}, angles{};
    uint32_t target = 0; // movie meshes: block one starts with the target id
    std::vector<Track> tracks;
    int trackCount = -1; // written instead of the true count (-1: the true one)
};

struct Range {
    std::string name;
    float start = 0, end = 0;
};

class Writer {
public:
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    void F32(float f)
    {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        U32(b);
    }
    // The text and its terminator, padded with zeros to the field (a text as long as the
    // field or longer fills it without a terminator).
    void Fixed(const std::string& s, size_t field)
    {
        for (size_t i = 0; i < field; ++i)
            U8(i < s.size() ? uint8_t(s[i]) : 0);
    }
};

struct Mesh {
    uint32_t header = 0;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<Group> groups;
    std::vector<Frame> frames;
    std::vector<Range> ranges;
    // Counts written to the header instead of the true ones (-1: the true one).
    int vertexCount = -1, indexCount = -1, groupCount = -1, frameCount = -1, rangeCount = -1;

    std::vector<uint8_t> Bytes() const
    {
        Writer w;
        const char magic[12] = {'M', 'E', 'S', 'H', '1', '9', '9', '9', 'F', 13, 10, 26};
        for (char c : magic)
            w.U8(uint8_t(c));
        w.U32(header);
        w.U16(uint32_t(vertexCount >= 0 ? vertexCount : int(vertices.size())));
        w.U16(uint32_t(indexCount >= 0 ? indexCount : int(indices.size())));
        w.U16(uint32_t(groupCount >= 0 ? groupCount : int(groups.size())));
        w.U16(uint32_t(frameCount >= 0 ? frameCount : int(frames.size())));
        w.U8(uint32_t(rangeCount >= 0 ? rangeCount : int(ranges.size())));
        for (const Vertex& v : vertices) {
            for (float f : v.p)
                w.F32(f);
            for (float f : v.n)
                w.F32(f);
            for (float f : v.uv0)
                w.F32(f);
            for (float f : v.uv1)
                w.F32(f);
        }
        for (uint16_t i : indices)
            w.U16(i);
        for (const Group& g : groups) {
            w.U16(g.id);
            w.U16(uint32_t(g.levelCount >= 0 ? g.levelCount : int(g.levels.size())));
            w.U16(uint32_t(g.setCount >= 0 ? g.setCount : int(g.sets.size())));
            for (const Level& l : g.levels) {
                w.F32(l.distance);
                w.U16(uint32_t(l.partCount >= 0 ? l.partCount : int(l.parts.size())));
                for (const Part& p : l.parts) {
                    for (float f : p.material)
                        w.F32(f);
                    w.F32(p.reflection);
                    w.Fixed(p.texture, 260);
                    w.U8(p.au);
                    w.U8(p.av);
                    w.Fixed(p.texture2, 260);
                    w.U8(p.a2u);
                    w.U8(p.a2v);
                    w.U8(p.blend);
                    w.U8(p.kind);
                    w.U16(p.firstVertex);
                    w.U16(p.vertexCount);
                    w.U16(p.firstIndex);
                    w.U16(p.primitives);
                }
            }
            for (const PointSet& s : g.sets) {
                w.Fixed(s.name, 101);
                for (float f : s.params)
                    w.F32(f);
                w.U32(uint32_t(s.pointCount >= 0 ? s.pointCount : int64_t(s.points.size())));
                for (const auto& p : s.points)
                    for (float f : p)
                        w.F32(f);
            }
        }
        for (const Frame& f : frames) {
            w.U32(f.id);
            w.U32(f.parent);
            w.Fixed(f.name, 51);
            w.U16(f.group);
            for (float v : f.pivot)
                w.F32(v);
            for (float v : f.angles)
                w.F32(v);
            // The two blocks: a movie target id, then filler the reader keeps.
            w.U32(f.target);
            for (int i = 4; i < 80; ++i)
                w.U8(uint32_t(i));
            w.U8(uint32_t(f.trackCount >= 0 ? f.trackCount : int(f.tracks.size())));
            for (const Track& t : f.tracks) {
                w.U8(t.channel);
                w.F32(t.constant);
                w.U16(uint32_t(t.keyCount >= 0 ? t.keyCount : int(t.keys.size())));
                w.U8(t.pre);
                w.U8(t.post);
                for (const Key& k : t.keys) {
                    w.F32(k.value);
                    w.F32(k.time);
                    w.U8(k.shape);
                    for (float p : k.params)
                        w.F32(p);
                }
            }
        }
        for (const Range& r : ranges) {
            w.Fixed(r.name, 21);
            w.F32(r.start);
            w.F32(r.end);
        }
        return w.bytes;
    }
};

// A part over vertices [first, first + count) and indices [firstIndex, ...) of a kind.
inline Part MakePart(uint16_t first, uint16_t count, uint16_t firstIndex, uint16_t primitives, uint8_t kind = 2,
                     const std::string& texture = "")
{
    Part p;
    p.firstVertex = first;
    p.vertexCount = count;
    p.firstIndex = firstIndex;
    p.primitives = primitives;
    p.kind = kind;
    p.texture = texture;
    return p;
}

// A track of a channel with keys at (time, value) pairs.
inline Track KeyedTrack(uint8_t channel, std::vector<std::pair<float, float>> timesValues)
{
    Track t;
    t.channel = channel;
    for (auto [time, value] : timesValues) {
        Key k;
        k.time = time;
        k.value = value;
        t.keys.push_back(k);
    }
    return t;
}

// A frame of an id under a parent id (0: none) placing a group id (0: none).
inline Frame MakeFrame(uint32_t id, uint32_t parent, const std::string& name, uint16_t group)
{
    Frame f;
    f.id = id;
    f.parent = parent;
    f.name = name;
    f.group = group;
    return f;
}

// The smallest valid mesh: one triangle in one part, one group, one frame.
inline Mesh Triangle()
{
    Mesh m;
    m.vertices = {{{0, 0, 0}, {0, 0, -1}, {0, 1}, {0, 1}},
                  {{0, 1, 0}, {0, 0, -1}, {0, 0}, {0, 0}},
                  {{1, 0, 0}, {0, 0, -1}, {1, 1}, {1, 1}}};
    m.indices = {0, 1, 2};
    Group g;
    g.levels.push_back({0, {MakePart(0, 3, 0, 1)}});
    m.groups.push_back(g);
    m.frames.push_back(Frame());
    return m;
}

// An axis-aligned box of the given half sizes around a centre: 4 vertices per face with the
// face's outward normal, 2 triangles per face, front faces clockwise seen from outside (in
// the left-handed space: the cross product of the two edges from the first corner points
// outward).
inline void AddBox(Mesh& m, std::array<float, 3> c, std::array<float, 3> h)
{
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = 1; sign >= -1; sign -= 2) {
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            const uint16_t first = uint16_t(m.vertices.size());
            for (const auto& k : corners) {
                Vertex v;
                v.p[axis] = c[axis] + float(sign) * h[axis];
                v.p[a] = c[a] + k[0] * h[a];
                v.p[b] = c[b] + k[1] * h[b];
                v.n = {0, 0, 0};
                v.n[axis] = float(sign);
                v.uv0 = {k[0] * 0.5f + 0.5f, k[1] * 0.5f + 0.5f};
                v.uv1 = v.uv0;
                m.vertices.push_back(v);
            }
            auto P = [&](int k) { return m.vertices[first + k].p; };
            const std::array<float, 3> p0 = P(0), p1 = P(1), p2 = P(2);
            const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                    e1[0] * e2[1] - e1[1] * e2[0]};
            const bool outward = cross[axis] * float(sign) > 0;
            const int order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
            for (int k : order[outward ? 0 : 1])
                m.indices.push_back(uint16_t(first + k));
        }
}

} // namespace mshbytes
