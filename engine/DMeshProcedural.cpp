// Meshes that exist only in code: the empty "@Null", sphere sections (celestial bodies,
// shields) and flat rings (gates, planet rings, the expanding-ring effect). Each is named by
// its parameters, so the renderer's mesh cache shares one build per name, and a stored mesh
// reference rebuilds it from the name alone.

#include "engine/DMesh.h"

#include "engine/DMath.h"
#include "engine/DSpace.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr uint64_t kMaxVertices = 0x10000; // 16-bit indices
// A ring of n segments takes 4n + 4 vertices: 16383 segments fill all 65536.
constexpr uint32_t kMaxRingSegments = (kMaxVertices - 4) / 4;
// The longest name a stored mesh reference can carry.
constexpr int kMaxStoredName = 255;

PGfxMaterial WhiteMaterial()
{
    PGfxMaterial m = {};
    m.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    return m;
}

// Reads the numbers of a "@" name one by one. Every number must stand on its own (followed
// by a blank or the end); counts are unsigned decimals below 2^32, the format hexadecimal,
// floats finite.
class NameScanner {
public:
    explicit NameScanner(const char* text) : m_p(text) {}

    // Overflowing text comes back from strtof as infinity, so the finite test turns it away along
    // with the words inf and nan. On failure neither the output nor the position changes.
    bool Float(float* out)
    {
        const char* start = Skip();
        char* end = nullptr;
        errno = 0;
        const float v = std::strtof(start, &end);
        if (!Taken(start, end) || !std::isfinite(v))
            return false;
        *out = v;
        return true;
    }
    bool Unsigned(uint32_t* out, int base = 10)
    {
        const char* start = Skip();
        // strtoull accepts a sign and would wrap -1 to a huge number, so signs are refused before
        // it runs.
        if (*start == '-' || *start == '+')
            return false;
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(start, &end, base);
        if (!Taken(start, end) || errno == ERANGE || v > 0xFFFFFFFFull)
            return false;
        *out = uint32_t(v);
        return true;
    }

private:
    const char* Skip()
    {
        while (*m_p == ' ' || *m_p == '\t')
            ++m_p;
        return m_p;
    }
    bool Taken(const char* start, char* end)
    {
        // 12x is refused because the number runs into other text; in 12 7 the position stops at
        // the blank, ready for the next read.
        if (end == start || (*end && *end != ' ' && *end != '\t'))
            return false;
        m_p = end;
        return true;
    }

    const char* m_p;
};

// Whether the first token of name (up to the first blank) is word, ignoring case.
bool FirstTokenIs(const char* name, const char* word, const char** rest)
{
    const size_t n = std::strcspn(name, " ");
    // Equal lengths also bound the copy below: the longest word passed, @SphereSect, has 11
    // characters and fits the 32.
    if (n != std::strlen(word))
        return false;
    char token[32];
    std::memcpy(token, name, n);
    token[n] = 0;
    if (!ResourceNameEquals(token, word))
        return false;
    *rest = name + n;
    return true;
}

} // namespace

// Gives the caller one reference either way. The count tells the Create functions what they got:
// above 1 the mesh was found and is returned as it is, at 1 it still has to be filled.
DMesh* DMesh::CacheEntry(DSpace* space, const char* name)
{
    if (!space || !name)
        return nullptr;
    if (auto* m = static_cast<DMesh*>(space->meshes.Find(name))) {
        ++m->refCount;
        return m;
    }
    DMesh* m = CreateFromFile(space, name, false); // an "@" name gives an empty mesh
    if (m)
        m->refCount = 1;
    return m;
}

// Builds the smallest tree a mesh can be used through: a group with one level of detail, and a
// frame for it, since GetRadius and CountPrimitives reach geometry by way of frames. The matrices
// are the identity, so vertices are given in mesh space.
DMeshLod* DMesh::AddSingleLevel()
{
    auto* group = new DMeshGroup();
    group->mesh = this;
    group->id = 0;
    groups.Append(group);
    auto* level = new DMeshLod();
    level->space = space;
    level->mesh = this;
    level->group = group;
    group->levels.Append(level);
    auto* frame = new DMeshFrame();
    frame->mesh = this;
    frame->id = 1;
    frame->group = group;
    PMatrixIdentity(&frame->pivot);
    PMatrixIdentity(&frame->restRotation);
    PMatrixIdentity(&frame->restMatrix);
    PMatrixIdentity(&frame->absoluteRestMatrix);
    frames.Append(frame);
    return level;
}

DMeshPart* DMesh::AddPart(DMeshLod* level, PGfxPrimitiveType type, uint32_t first, uint32_t count,
                          uint32_t firstIdx, uint32_t primitives)
{
    auto* part = new DMeshPart();
    part->space = space;
    part->mesh = this;
    part->level = level;
    part->material = WhiteMaterial();
    part->primitiveType = type;
    part->statCounter = DRenderStats::Triangles;
    part->firstVertex = int32_t(first);
    part->vertexCount = int32_t(count);
    part->firstIndex = int32_t(firstIdx);
    part->primitiveCount = int32_t(primitives);
    level->parts.Append(part);
    return part;
}

DMesh* DMesh::CreateNull(DSpace* space)
{
    DMesh* m = CacheEntry(space, "@Null");
    if (!m || m->refCount > 1)
        return m;
    if (!m->Init(space, 0, 0, false, 0x112)) {
        delete m;
        return nullptr;
    }
    // The box has a small extent because PrepareHitPoints scales by half of it, and a zero scale
    // has no inverse.
    m->boxMin = {-0.01f, -0.01f, -0.01f};
    m->boxMax = {0.01f, 0.01f, 0.01f};
    return m;
}

// Builds part of a unit sphere as a grid of patches, each a mesh part with its own vertices, so
// those on shared edges are repeated. Angle a turns about the y axis and b rises from the xz
// plane, both in radians.
DMesh* DMesh::CreateSphereSection(DSpace* space, float a0, float a1, uint32_t patchesA, uint32_t segmentsA, float b0,
                                  float b1, uint32_t patchesB, uint32_t segmentsB, float uStart, float uEnd,
                                  float vStart, float vEnd, bool wrap, bool dynamic, uint32_t format)
{
    if (!space)
        return nullptr;
    // Sizes first: nothing enters the cache for parameters that cannot be built.
    for (uint32_t count : {patchesA, patchesB, segmentsA, segmentsB})
        if (count == 0 || count > kMaxVertices)
            return nullptr;
    if (StrideOf(format) == 0)
        return nullptr;
    const uint64_t patches = uint64_t(patchesA) * patchesB;
    // With 4 by 2 patches of 8 by 8 segments, a patch has 81 vertices and 128 triangles, the mesh
    // 648 vertices and 3072 indices.
    const uint64_t patchVertices = (uint64_t(segmentsA) + 1) * (uint64_t(segmentsB) + 1);
    const uint64_t patchTriangles = uint64_t(segmentsA) * segmentsB * 2;
    // The single patch is tested first to keep the product within 64 bits: at most 2^32 patches
    // times 65536 vertices is 2^48, whereas an untested patch could itself have more than 2^32
    // vertices.
    if (patchVertices > kMaxVertices || patches * patchVertices > kMaxVertices)
        return nullptr;
    for (float f : {a0, a1, b0, b1, uStart, uEnd, vStart, vEnd})
        if (!std::isfinite(f))
            return nullptr;

    // Values too large to be written out in full would give a name shared with others, or
    // one that a stored reference cannot carry.
    char name[MaxName];
    // The fields must stay in the order in which CreateProcedural reads them. %f writes six
    // decimals, so 0.5 and 0.5000001 give the same name and share one mesh.
    const int length = std::snprintf(name, sizeof name, "@SphereSect %f %f %u %u %f %f %u %u %f %f %f %f %u %u %x", double(a0),
                  double(a1), patchesA, segmentsA, double(b0), double(b1), patchesB, segmentsB, double(uStart),
                  double(uEnd), double(vStart), double(vEnd), wrap ? 1u : 0u, dynamic ? 1u : 0u, format);
    if (length < 0 || length > kMaxStoredName)
        return nullptr;
    DMesh* m = CacheEntry(space, name);
    if (!m || m->refCount > 1)
        return m;

    const int vertexTotal = int(patches * patchVertices);
    const int indexTotal = int(patches * patchTriangles * 3);
    if (!m->Init(space, vertexTotal, indexTotal, dynamic, format)) {
        delete m;
        return nullptr;
    }
    DMeshLod* level = m->AddSingleLevel();
    const uint32_t address = wrap ? PGFX_TADDRESS_WRAP : PGFX_TADDRESS_CLAMP;
    const float patchA = (a1 - a0) / float(patchesA), patchB = (b1 - b0) / float(patchesB);
    const float stepA = patchA / float(segmentsA), stepB = patchB / float(segmentsB);
    const uint32_t t = segmentsA + 1;
    uint32_t vertex = 0, index = 0;
    for (uint32_t pb = 0; pb < patchesB; ++pb)
        for (uint32_t pa = 0; pa < patchesA; ++pa) {
            const uint32_t base = vertex;
            DMeshPart* part = m->AddPart(level, PGFX_PT_TRIANGLELIST, base, uint32_t(patchVertices), index,
                                         uint32_t(patchTriangles));
            part->addressU = part->addressV = address;
            const float alpha0 = a0 + float(pa) * patchA, beta0 = b0 + float(pb) * patchB;
            for (uint32_t r = 0; r <= segmentsB; ++r)
                for (uint32_t c = 0; c <= segmentsA; ++c) {
                    const float alpha = alpha0 + float(c) * stepA, beta = beta0 + float(r) * stepB;
                    // Angles of 0 give (1, 0, 0), and beta at a quarter turn gives the pole (0, 1,
                    // 0), up to rounding. The length is 1, so the same vector serves as the
                    // normal.
                    const PVector3 p = {std::cos(alpha) * std::cos(beta), std::sin(beta),
                                        std::sin(alpha) * std::cos(beta)};
                    m->SetVertexPosition(int(vertex), p);
                    m->SetVertexNormal(int(vertex), p);
                    // The texture range is spread over each patch anew, not once over the whole
                    // section.
                    m->SetVertexTexCoord(int(vertex), uStart + float(c) * (uEnd - uStart) / float(segmentsA),
                                         vStart + float(r) * (vEnd - vStart) / float(segmentsB));
                    ++vertex;
                }
            for (uint32_t i = 0; i < segmentsB; ++i)
                for (uint32_t j = 0; j < segmentsA; ++j) {
                    // Two triangles with the same winding. With segmentsA at 2, t is 3 and the
                    // first cell gives 3, 0, 4 and 4, 0, 1, counted from the patch's first vertex;
                    // the vertex limit keeps base + k within 16 bits.
                    const uint32_t cell[6] = {t * (i + 1) + j, t * i + j,     t * (i + 1) + j + 1,
                                              t * (i + 1) + j + 1, t * i + j, t * i + j + 1};
                    for (uint32_t k : cell)
                        m->indices[index++] = uint16_t(base + k);
                }
        }
    if (!m->Upload()) {
        delete m;
        return nullptr;
    }
    m->ComputeBounds();
    return m;
}

// Makes both faces of a flat ring in the xy plane as one triangle strip: the first half of the
// vertices has normals down z, the second half up. radius1 goes to the edge called outer, radius0
// to the inner one.
DMesh* DMesh::CreateRing(DSpace* space, float radius1, float radius0, uint32_t n)
{
    if (!space || n == 0 || n > kMaxRingSegments || !std::isfinite(radius0) || !std::isfinite(radius1))
        return nullptr;
    char name[MaxName];
    const int length = std::snprintf(name, sizeof name, "@Ring %f %f %u", double(radius1), double(radius0), n);
    if (length < 0 || length > kMaxStoredName)
        return nullptr;
    DMesh* m = CacheEntry(space, name);
    if (!m || m->refCount > 1)
        return m;

    // Each face has n + 1 pairs of inner and outer vertices. For n = 4 that is 10 a face and 20 in
    // all, and a strip of 20 vertices has 18 triangles, or 4n + 2.
    const int half = int(2 * n + 2);
    if (!m->Init(space, 2 * half, 0, false, 0x112)) {
        delete m;
        return nullptr;
    }
    DMeshLod* level = m->AddSingleLevel();
    m->AddPart(level, PGFX_PT_TRIANGLESTRIP, 0, uint32_t(2 * half), 0, 4 * n + 2);
    const PVector3 down = {0, 0, -1}, up = {0, 0, 1};
    auto put = [m](int i, const PVector3& p, float u, float v, const PVector3& normal) {
        m->SetVertexPosition(i, p);
        m->SetVertexTexCoord(i, u, v);
        m->SetVertexNormal(i, normal);
    };
    // The last pair repeats the first position with u = 1; reusing the first pair, with u = 0,
    // would run the texture backwards over the last segment.
    for (uint32_t k = 0; k <= n; ++k) {
        const float angle = float(k) * kTwoPi / float(n), u = float(k) / float(n);
        const float c = std::cos(angle), s = std::sin(angle);
        const PVector3 inner = {radius0 * c, radius0 * s, 0}, outer = {radius1 * c, radius1 * s, 0};
        const int front = int(2 * k), back = half + int(2 * k);
        put(front, inner, u, 0, down);
        put(front + 1, outer, u, 1, down);
        // Outer before inner reverses the winding for this face; half is even, so the strip's
        // alternation does not undo it. The two triangles that join the faces lie along the seam
        // and have next to no area.
        put(back, outer, u, 1, up);
        put(back + 1, inner, u, 0, up);
    }
    if (!m->Upload()) {
        delete m;
        return nullptr;
    }
    m->ComputeBounds();
    return m;
}

// Reads the parameters and calls the matching builder, which checks them and writes the name
// afresh: @Ring 2 1 32 becomes @Ring 2.000000 1.000000 32. Unknown names and unreadable numbers
// give null before the cache is touched.
DMesh* DMesh::CreateProcedural(DSpace* space, const char* name)
{
    if (!space || !name)
        return nullptr;
    const char* rest = nullptr;
    if (FirstTokenIs(name, "@Null", &rest))
        return CreateNull(space);
    if (FirstTokenIs(name, "@SphereSect", &rest)) {
        NameScanner in(rest);
        float a0, a1, b0, b1, u0, u1, v0, v1;
        uint32_t pA, sA, pB, sB, wrap, dynamic, format;
        if (!in.Float(&a0) || !in.Float(&a1) || !in.Unsigned(&pA) || !in.Unsigned(&sA) || !in.Float(&b0) ||
            !in.Float(&b1) || !in.Unsigned(&pB) || !in.Unsigned(&sB) || !in.Float(&u0) || !in.Float(&u1) ||
            !in.Float(&v0) || !in.Float(&v1) || !in.Unsigned(&wrap) || !in.Unsigned(&dynamic) ||
            !in.Unsigned(&format, 16))
            return nullptr;
        return CreateSphereSection(space, a0, a1, pA, sA, b0, b1, pB, sB, u0, u1, v0, v1, wrap != 0, dynamic != 0,
                                   format);
    }
    if (FirstTokenIs(name, "@Ring", &rest)) {
        NameScanner in(rest);
        float r1, r0;
        uint32_t n;
        if (!in.Float(&r1) || !in.Float(&r0) || !in.Unsigned(&n))
            return nullptr;
        return CreateRing(space, r1, r0, n);
    }
    return nullptr;
}
