// What a mesh offers beyond loading and drawing: vertex editing for meshes built in code,
// material and texture edits of a loaded mesh, primitive counts and radius, and the random
// surface and hit points the tactical code places hit effects and debris with.

#include "engine/DMesh.h"

#include "engine/DMath.h"
#include "engine/DTexture.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Byte offsets of the vertex fields of the formats meshes take; -1 where a format has none.
struct Layout {
    int normal = -1, uv0 = -1, uv1 = -1, diffuse = -1, specular = -1;
    bool rhw = false;
};

// The position takes the first 12 bytes in these formats; in 0x212 the normal follows at 12 and
// the two texture pairs at 24 and 32. A format not listed keeps its offsets at -1, and the setters
// then write the position only.
Layout LayoutOf(uint32_t fvf)
{
    Layout l;
    switch (fvf) {
    case 0x212: l.normal = 12, l.uv0 = 24, l.uv1 = 32; break;
    case 0x112: l.normal = 12, l.uv0 = 24; break;
    case 0x1C2: l.diffuse = 12, l.specular = 16, l.uv0 = 20; break;
    case 0x144: l.rhw = true, l.diffuse = 16, l.uv0 = 20; break;
    case 0x42: l.diffuse = 12; break;
    default: break;
    }
    return l;
}

template <class T>
void Put(uint8_t* vertex, int offset, const T& value)
{
    std::memcpy(vertex + offset, &value, sizeof value);
}

PVector3 GetVec3(const uint8_t* vertex, int offset)
{
    PVector3 v;
    std::memcpy(&v, vertex + offset, sizeof v);
    return v;
}

// A random number 0 .. count - 1 from a generator (the game's unless told otherwise).
int RandomBelow(int count, PRandSource random = PRand) { return int(int64_t(random()) * count / 32768); }

template <class Visit>
void ForEachLevelPart(DLinkedList<DMeshGroup>& groups, bool mostDetailedOnly, Visit visit)
{
    // With mostDetailedOnly the level loop runs once, for the group's most detailed level, or not
    // at all when there is none.
    for (DMeshGroup* g = groups.first; g; g = g->next)
        for (DMeshLod* l = mostDetailedOnly ? g->MostDetailed() : g->levels.first; l;
             l = mostDetailedOnly ? nullptr : l->next) {
            DMeshPart* next = nullptr;
            for (DMeshPart* p = l->parts.first; p; p = next) {
                next = p->next; // the visit may delete the part
                visit(l, p);
            }
        }
}

bool PrimaryNamed(const DMeshPart* p, const char* name)
{
    return p->texture && name && ResourceNameEquals(p->texture->name, name);
}

} // namespace

// =============================================================================================
// Vertex editing.

uint8_t* DMesh::VertexAt(int i) const
{
    // The setters and getters below rely on this check: for a bad index or a mesh without a vertex
    // array a setter does nothing and a getter gives the zero vector.
    if (!vertices || i < 0 || i >= vertexCount)
        return nullptr;
    return vertices + size_t(i) * size_t(stride);
}

void DMesh::SetVertexPosition(int i, const PVector3& position)
{
    uint8_t* v = VertexAt(i);
    if (!v)
        return;
    Put(v, 0, position);
    // This format keeps a fourth position value at byte 12, which the three given ones do not
    // cover.
    if (LayoutOf(fvf).rhw)
        Put(v, 12, 1.0f);
}

PVector3* DMesh::GetVertexPosition(PVector3* out, int i) const
{
    const uint8_t* v = VertexAt(i);
    *out = v ? GetVec3(v, 0) : ZeroVector;
    return out;
}

void DMesh::SetVertexNormal(int i, const PVector3& normal)
{
    uint8_t* v = VertexAt(i);
    const int at = LayoutOf(fvf).normal;
    if (v && at >= 0)
        Put(v, at, normal);
}

PVector3* DMesh::GetVertexNormal(PVector3* out, int i) const
{
    const uint8_t* v = VertexAt(i);
    const int at = LayoutOf(fvf).normal;
    *out = v && at >= 0 ? GetVec3(v, at) : ZeroVector;
    return out;
}

void DMesh::SetVertexTexCoord(int i, float u, float v)
{
    uint8_t* vertex = VertexAt(i);
    const Layout l = LayoutOf(fvf);
    if (!vertex)
        return;
    for (int at : {l.uv0, l.uv1})
        if (at >= 0) {
            Put(vertex, at, u);
            Put(vertex, at + 4, v);
        }
}

void DMesh::SetVertexColors(int i, uint32_t diffuse, uint32_t specular)
{
    uint8_t* v = VertexAt(i);
    const Layout l = LayoutOf(fvf);
    if (!v)
        return;
    if (l.diffuse >= 0)
        Put(v, l.diffuse, diffuse);
    if (l.specular >= 0)
        Put(v, l.specular, specular);
}

void DMesh::SetAllVertexColors(const DColor& diffuse, const DColor& specular)
{
    const uint32_t d = diffuse.ToARGB(), s = specular.ToARGB();
    for (int i = 0; i < vertexCount; ++i)
        SetVertexColors(i, d, s);
}

// =============================================================================================
// Edits of a loaded mesh.

void DMesh::SetMaterial(const PGfxMaterial& m)
{
    // Only the most detailed level of each group changes; the other levels keep their materials.
    ForEachLevelPart(groups, true, [&](DMeshLod*, DMeshPart* p) { p->material = m; });
}

void DMesh::SetTextures(DTexture* const* primary, DTexture* const* secondary, size_t count, uint32_t primaryAddress,
                        uint32_t secondaryAddress)
{
    // k runs on across the groups, so the lists must follow the order in which the parts are
    // walked.
    size_t k = 0;
    auto take = [&](DTexture* const* list, DTexture*& slot, uint32_t& u, uint32_t& v, uint32_t mode) {
        if (slot)
            slot->Release();
        // A null list, or one that has run out, clears the slot: with count 2 a third part ends
        // without textures. A texture put in gains a reference for the part, and the address modes
        // change only where one is set.
        slot = list && k < count ? list[k] : nullptr;
        if (slot) {
            ++slot->refCount;
            u = v = mode;
        }
    };
    ForEachLevelPart(groups, true, [&](DMeshLod*, DMeshPart* p) {
        take(primary, p->texture, p->addressU, p->addressV, primaryAddress);
        take(secondary, p->texture2, p->address2U, p->address2V, secondaryAddress);
        ++k;
    });
}

bool DMesh::BindTextureSlot(const char* textureName, int slot, float factor)
{
    bool any = false;
    ForEachLevelPart(groups, false, [&](DMeshLod*, DMeshPart* p) {
        if (!PrimaryNamed(p, textureName))
            return;
        p->textureSlot = slot;
        // The factor multiplies what is there, so a second call with 0.5 leaves a quarter of the
        // specular colour.
        p->material.Specular.r *= factor;
        p->material.Specular.g *= factor;
        p->material.Specular.b *= factor;
        any = true;
    });
    return any;
}

bool DMesh::RemovePartsWithTexture(const char* textureName)
{
    bool any = false;
    ForEachLevelPart(groups, false, [&](DMeshLod* l, DMeshPart* p) {
        if (!PrimaryNamed(p, textureName))
            return;
        l->parts.Remove(p);
        // The minimum keeps the unsigned total from wrapping below zero should it be smaller than
        // the part's count.
        l->primitiveTotal -= std::min<uint32_t>(l->primitiveTotal, p->primitiveCount);
        delete p;
        any = true;
    });
    return any;
}

// =============================================================================================
// Measures.

void DMesh::CountPrimitives(DRenderStats* out) const
{
    out->Clear();
    // Counted by frame, so a group that two frames share counts twice; only its most detailed
    // level is taken, whatever level a draw would pick.
    for (const DMeshFrame* f = frames.first; f; f = f->next) {
        const DMeshLod* l = f->group ? f->group->MostDetailed() : nullptr;
        if (!l)
            continue;
        for (const DMeshPart* p = l->parts.first; p; p = p->next) {
            switch (p->primitiveType) {
            case PGFX_PT_POINTLIST: (*out)[DRenderStats::Points] += p->primitiveCount; break;
            case PGFX_PT_LINELIST:
            case PGFX_PT_LINESTRIP: (*out)[DRenderStats::Lines] += p->primitiveCount; break;
            default: (*out)[DRenderStats::Triangles] += p->primitiveCount; break;
            }
        }
        (*out)[DRenderStats::MeshParts] += uint32_t(l->parts.count);
    }
}

float DMesh::GetRadius(const PMatrix& matrix) const
{
    float radius = 0.0f;
    for (const DMeshFrame* f = frames.first; f; f = f->next) {
        const DMeshLod* l = f->group ? f->group->MostDetailed() : nullptr;
        if (!l)
            continue;
        PMatrix m;
        // The rest matrix applies first, then the caller's, and animation plays no part: the
        // radius is that of the rest pose, measured from the origin and not from the centre of the
        // box.
        PMatrixMultiply(&m, &f->absoluteRestMatrix, &matrix);
        for (const DMeshPart* p = l->parts.first; p; p = p->next)
            for (int i = p->firstVertex; i < p->firstVertex + p->vertexCount; ++i) {
                PVector3 v, q;
                PVec3TransformCoord(&q, GetVertexPosition(&v, i), &m);
                radius = std::max(radius, PVec3Length(&q));
            }
    }
    return radius;
}

// =============================================================================================
// Hit points.

void DMesh::PrepareHitPoints()
{
    // Done once: changes to the vertices, frames or box after the first call do not reach the
    // bins.
    if (hitPointsPrepared)
        return;
    hitPointsPrepared = true;
    // hitBox maps the cube -1..1 onto the bounding box by adding 1, scaling by half the size and
    // moving to boxMin. For a box from -2 to 6 half is 4, and the inverse takes 6 to 1 and the
    // middle, 2, to 0.
    const PVector3 half = {(boxMax.x - boxMin.x) * 0.5f, (boxMax.y - boxMin.y) * 0.5f, (boxMax.z - boxMin.z) * 0.5f};
    PMatrix t1, s, t2;
    PMatrixTranslation(&t1, 1, 1, 1);
    PMatrixScaling(&s, half.x, half.y, half.z);
    PMatrixTranslation(&t2, boxMin.x, boxMin.y, boxMin.z);
    PMatrixMultiply(&hitBox, &t1, &s);
    PMatrixMultiply(&hitBox, &hitBox, &t2);
    // A box without thickness has no inverse; points are then sorted by their plain mesh position.
    if (!PMatrixInverse(&hitBoxInverse, nullptr, &hitBox))
        PMatrixIdentity(&hitBoxInverse);

    std::vector<uint16_t> binVertices[6];
    std::vector<DMeshFrame*> binFrames[6];
    for (DMeshFrame* f = frames.first; f; f = f->next) {
        // Animated frames are left out, since the points are placed with the rest matrix and would
        // miss a part that has moved.
        const DMeshLod* l = f->group && !f->animated ? f->group->MostDetailed() : nullptr;
        if (!l)
            continue;
        for (const DMeshPart* p = l->parts.first; p; p = p->next)
            for (int i = p->firstVertex; i < p->firstVertex + p->vertexCount && i < vertexCount; ++i) {
                PVector3 v, pos, q, n;
                PVec3TransformCoord(&pos, GetVertexPosition(&v, i), &f->absoluteRestMatrix);
                PVec3TransformCoord(&q, &pos, &hitBoxInverse);
                PVec3TransformNormal(&n, GetVertexNormal(&v, i), &f->absoluteRestMatrix);
                // The centre of the box is 0 in box space, so q points outward from it. Testing
                // for not greater than 0 also drops a NaN.
                if (!(VecDot(VecUnit(n), VecUnit(q)) > 0.0f))
                    continue; // faces inward (or has no normal)
                // Sorting in box space lets long and short sides count alike: in a box of half
                // sizes 50 and 5 about the origin, (20, 5) becomes (0.4, 1) and goes to a y face.
                const int face = DominantAxisFace(&q);
                // The two lists grow together, so entry k of one is the vertex that belongs to the
                // frame in entry k of the other.
                binVertices[face].push_back(uint16_t(i));
                binFrames[face].push_back(f);
            }
    }
    for (int face = 0; face < 6; ++face) {
        HitBin& bin = hitBins[face];
        // The bins own their arrays but only borrow the frames.
        delete[] bin.vertices;
        delete[] bin.frames;
        bin = HitBin();
        bin.count = int32_t(binVertices[face].size());
        if (bin.count == 0)
            continue;
        bin.vertices = new uint16_t[size_t(bin.count)];
        bin.frames = new DMeshFrame*[size_t(bin.count)];
        std::copy(binVertices[face].begin(), binVertices[face].end(), bin.vertices);
        std::copy(binFrames[face].begin(), binFrames[face].end(), bin.frames);
    }
}

PVector3* DMesh::RandomSurfacePoint(PVector3* out, PRandSource random) const
{
    *out = ZeroVector;
    // Frames are drawn until one has geometry: there must be one.
    bool anyGeometry = false;
    for (const DMeshFrame* f = frames.first; f && !anyGeometry; f = f->next)
        anyGeometry = f->group != nullptr;
    if (!anyGeometry)
        return out;
    const DMeshFrame* frame = nullptr;
    while (!frame || !frame->group) {
        // Drawing again after an empty frame makes the frames with geometry equally likely,
        // whatever their size. A random value of 16384 with 4 frames gives index 2.
        int index = RandomBelow(frames.count, random);
        frame = frames.first;
        while (index-- > 0 && frame->next)
            frame = frame->next;
    }
    const DMeshLod* l = frame->group->MostDetailed();
    if (!l || l->parts.count <= 0)
        return out;
    int partIndex = RandomBelow(l->parts.count, random);
    const DMeshPart* p = l->parts.first;
    while (partIndex-- > 0 && p->next)
        p = p->next;
    PVector3 v;
    // The result is one of the part's vertices, not a point within a triangle, and the rest matrix
    // takes it to mesh space.
    GetVertexPosition(&v, p->firstVertex + RandomBelow(p->vertexCount, random));
    PVec3TransformCoord(out, &v, &frame->absoluteRestMatrix);
    return out;
}

PVector3* DMesh::RandomSurfacePointFacing(PVector3* out, const PVector3& toward) const
{
    // toward is a position in mesh space. It selects the side of the box it lies towards, and one
    // of that side's vertices is drawn at random; an empty side, or bins not yet built, falls back
    // to a vertex from anywhere on the mesh.
    if (hitPointsPrepared) {
        PVector3 q;
        PVec3TransformCoord(&q, &toward, &hitBoxInverse);
        const HitBin& bin = hitBins[DominantAxisFace(&q)];
        if (bin.count > 0) {
            const int k = RandomBelow(bin.count);
            PVector3 v;
            GetVertexPosition(&v, bin.vertices[k]);
            PVec3TransformCoord(out, &v, &bin.frames[k]->absoluteRestMatrix);
            return out;
        }
    }
    return RandomSurfacePoint(out);
}
