#pragma once
// Builds stream images of 2D shapes (DShapes::Save's form) in memory for tests and fuzz seeds:
// any record fields, any joints, and counts left to follow the joints or set to anything.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace shapebytes {

struct Joint {
    uint32_t next = 0;
    float x = 0, y = 0;
    float inner[2] = {}, outer[2] = {}, cap[2] = {};
    float colour[4] = {1, 1, 1, 1};
    uint8_t starts = 0, ends = 0;
    uint16_t pad = 0;

    bool HasCap() const { return cap[0] != 0.0f || cap[1] != 0.0f; }
};

struct Shape {
    uint32_t renderer = 0;
    float lineWidth = 0.5f, edgeWidth = 1.0f;
    float colour[4] = {1, 1, 1, 1};
    uint32_t jointFirst = 0, jointLast = 0;
    std::optional<int32_t> jointCount;      // the record's; default: the joints'
    int32_t fillCount = 0;
    uint32_t fillFirst = 0, fillLast = 0;
    float lastDir[2] = {3.4028235e38f, 0};
    std::optional<int32_t> lineVertexCount; // default: 4 per joint
    std::optional<int32_t> indexCount;      // default: as the joints give it
    int32_t fillPointCount = 0;
    uint32_t vertexBuffer = 0, indexBuffer = 0, spare = 0;
    std::optional<uint32_t> storedJoints;   // the count before the joints; default: the joints'
    std::vector<Joint> joints;

    int32_t Indices() const
    {
        int32_t n = 0;
        for (const Joint& j : joints)
            n += (j.HasCap() ? 6 : 0) + (j.starts ? 0 : 18);
        return n;
    }

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> b;
        auto u32 = [&b](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        auto f32 = [&u32](float f) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            u32(v);
        };
        const int32_t n = int32_t(joints.size());
        u32(renderer);
        f32(lineWidth);
        f32(edgeWidth);
        for (float c : colour)
            f32(c);
        u32(jointFirst);
        u32(jointLast);
        u32(uint32_t(jointCount.value_or(n)));
        u32(uint32_t(fillCount));
        u32(fillFirst);
        u32(fillLast);
        f32(lastDir[0]);
        f32(lastDir[1]);
        u32(uint32_t(lineVertexCount.value_or(4 * n)));
        u32(uint32_t(indexCount.value_or(Indices())));
        u32(uint32_t(fillPointCount));
        u32(vertexBuffer);
        u32(indexBuffer);
        u32(spare);
        u32(storedJoints.value_or(uint32_t(n)));
        for (const Joint& j : joints) {
            u32(j.next);
            f32(j.x);
            f32(j.y);
            for (float v : j.inner)
                f32(v);
            for (float v : j.outer)
                f32(v);
            for (float v : j.cap)
                f32(v);
            for (float c : j.colour)
                f32(c);
            b.push_back(j.starts);
            b.push_back(j.ends);
            b.push_back(uint8_t(j.pad));
            b.push_back(uint8_t(j.pad >> 8));
        }
        return b;
    }
};

// A line through the points in one colour, square at every joint (offsets across the segment
// that leaves it), with caps of the edge width at both ends.
inline Shape Polyline(const std::vector<std::pair<float, float>>& points, float width, float edge)
{
    Shape s;
    s.lineWidth = width;
    s.edgeWidth = edge;
    for (size_t i = 0; i < points.size(); ++i) {
        Joint j;
        j.x = points[i].first;
        j.y = points[i].second;
        j.starts = i == 0;
        j.ends = points.size() > 1 && i + 1 == points.size();
        s.joints.push_back(j);
    }
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        float dx = points[i + 1].first - points[i].first, dy = points[i + 1].second - points[i].second;
        const float len = dx * dx + dy * dy > 0 ? std::sqrt(dx * dx + dy * dy) : 1.0f;
        dx /= len;
        dy /= len;
        for (Joint* j : {&s.joints[i], &s.joints[i + 1]}) {
            j->inner[0] = -dy * width / 2;
            j->inner[1] = dx * width / 2;
            j->outer[0] = -dy * (width / 2 + edge);
            j->outer[1] = dx * (width / 2 + edge);
        }
        if (i == 0) {
            s.joints[0].cap[0] = -edge * dx;
            s.joints[0].cap[1] = -edge * dy;
        }
        if (i + 2 == points.size()) {
            s.joints[i + 1].cap[0] = edge * dx;
            s.joints[i + 1].cap[1] = edge * dy;
            s.lastDir[0] = dx;
            s.lastDir[1] = dy;
        }
    }
    return s;
}

} // namespace shapebytes
