/*
 * Turns a mesh level into a private list of unique vertices and triangle corners, then feeds
 * growing parts of it into a vertex and an index buffer. Build must succeed first; it fills the
 * tables, while the buffers start out empty. SetLevel and Restore mark entries as revealed, append
 * the triangles this touches and then recolour the vertices, and Render draws whatever has been
 * appended. The entry table, the emission flags and the two buffer counts describe one state, so
 * they have to change together.
 */
#include "engine/DDamageOverlay.h"

#include "engine/DLoadingTick.h"
#include "engine/DIndexBuffer.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DNodeDraw.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

int DominantAxis(const float v[3])
{
    // Ties go to the lower axis, since z must beat both others strictly and y must beat x: (0, 0,
    // 0) and (1, 1, 1) give 0, (0.2, 0.5, 0.5) gives 1.
    const float x = std::fabs(v[0]), y = std::fabs(v[1]), z = std::fabs(v[2]);
    if (z > x && z > y)
        return 2;
    return y > x ? 1 : 0;
}

void PlanarUV(const float s[3], int axis, float* u, float* v)
{
    // For s = (0.25, 0.5, 1), axis 0 gives u = 1 + 0.5 = 1.5 and v = 0.5 - 0.5 = 0, while axis 2
    // gives u = 0.75 and v = 0.
    switch (axis) {
    case 0: *u = s[2], *v = s[1]; break;
    case 1: *u = s[0], *v = s[2]; break;
    default: *u = s[0], *v = s[1]; break;
    }
    *u = *u + 0.5f;
    *v = 0.5f - *v;
}

// The fields that tell two entries apart while an overlay is built (named: the overlay's
// corner index holds them).
namespace damageoverlay {

struct EntryKey {
    uint32_t bits[5];
    // Compares bit patterns, not float values: 0.0 and -0.0 count as different, and a NaN equals
    // itself, so a key can always be found again.
    bool operator==(const EntryKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};
struct EntryKeyHash {
    size_t operator()(const EntryKey& k) const
    {
        size_t h = 1469598103934665603ull;
        for (uint32_t b : k.bits)
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};

} // namespace damageoverlay

namespace {

using damageoverlay::EntryKey;

EntryKey KeyOf(const DDamageOverlay::Entry& e)
{
    EntryKey k;
    const float f[5] = {e.x, e.y, e.z, e.u, e.v};
    std::memcpy(k.bits, f, sizeof k.bits);
    return k;
}

} // namespace

struct DDamageOverlay::CornerIndex {
    std::unordered_map<damageoverlay::EntryKey, int32_t, damageoverlay::EntryKeyHash> entries;
};

DDamageOverlay::~DDamageOverlay() { Destroy(); }

int32_t DDamageOverlay::EmittedTriangles() const
{
    int32_t n = 0;
    for (uint8_t e : emitted)
        n += e;
    return n;
}

bool DDamageOverlay::Build(DMeshPartNode* p, DMeshLod* l, const char* textureName, float tileSize, float offsetU,
                           float offsetV)
{
    if (!p || !l)
        return false;
    // The part and the list entry are set before anything can fail, so after a false return
    // Destroy still has to take the overlay out of the part's list.
    part = p;
    space = p->space;
    p->AddOverlay(this);
    lod = l;
    if (!space || !(texture = space->GetTexture(textureName)))
        return false;
    const DMesh* mesh = l->mesh;
    int64_t triangles = 0;
    for (const DMeshPart* mp = l->parts.first; mp; mp = mp->next)
        if (mp->primitiveType == PGFX_PT_TRIANGLELIST)
            triangles += mp->primitiveCount;
    // The limit keeps three corners per triangle inside int32_t: 3 * 0x7FFFFFF is 402653181.
    if (!mesh || triangles > 0x7FFFFFF)
        return false;
    entries.clear();
    entries.reserve(size_t(3 * triangles));
    corners.clear();
    corners.reserve(size_t(3 * triangles));
    emitted.assign(size_t(triangles), 0);
    CornerIndex seen;
    const bool withNormals = mesh->fvf == 0x112 || mesh->fvf == 0x212;
    for (const DMeshPart* mp = l->parts.first; mp; mp = mp->next) {
        if (mp->primitiveType != PGFX_PT_TRIANGLELIST)
            continue;
        for (int32_t t = 0; t < mp->primitiveCount; ++t) {
            PVector3 positions[3];
            int counts[3] = {};
            for (int j = 0; j < 3; ++j) {
                // Worked out in 64 bits so that a large triangle number cannot overflow; an index
                // outside the mesh becomes vertex -1.
                const int64_t at = int64_t(mp->firstIndex) + 3 * int64_t(t) + j;
                const int vertex = at >= 0 && at < mesh->indexCount ? mesh->indices[at] : -1;
                mesh->GetVertexPosition(&positions[j], vertex); // zero outside the mesh
                // In a format without normals this stays zero, so all three corners vote for axis
                // 0 and the triangle is mapped by (z, y).
                PVector3 normal = {0, 0, 0};
                if (withNormals)
                    mesh->GetVertexNormal(&normal, vertex);
                ++counts[DominantAxis(&normal.x)];
            }
            // The axis with the most corner votes wins, and a draw of one vote each falls to axis
            // 0.
            int axis = 0;
            for (int a = 1; a < 3; ++a)
                if (counts[a] > counts[axis])
                    axis = a;
            for (const PVector3& position : positions)
                AddCorner(seen, &position.x, tileSize, axis, offsetU, offsetV);
        }
        TickLoadingAnimation();
    }
    const int32_t unique = UniqueCount();
    // Room for each unique vertex once, which is enough because an entry is emitted at most once
    // between resets; an empty level still asks for one slot.
    vertexBuffer = DVertexBuffer::Create(space, unique > 0 ? unique : 1, DLitVertex::Fvf, DLitVertex::Stride, true);
    indexBuffer = DIndexBuffer::Create(space, corners.empty() ? 1 : int(corners.size()), true);
    if (!vertexBuffer || !indexBuffer)
        return false;
    if (unique > 0) {
        if (!vertexBuffer->Lock(0, unique))
            return false;
        // EmitVertex appends at count, so it must start from 0 whatever the lock left there.
        vertexBuffer->count = 0;
    }
    blendMode = 3;
    return true;
}

void DDamageOverlay::AddCorner(CornerIndex& index, const float position[3], float tileSize, int axis, float offsetU,
                               float offsetV)
{
    Entry e = {};
    const float s[3] = {position[0] / tileSize, position[1] / tileSize, position[2] / tileSize};
    PlanarUV(s, axis, &e.u, &e.v);
    e.x = position[0], e.y = position[1], e.z = position[2];
    e.u += offsetU;
    e.v += offsetV;
    e.index = -1;
    // The offered number is the place the entry would take in the table. If an identical one
    // exists, emplace keeps its number and nothing is appended. A corner whose triangles use
    // different axes normally has different texture coordinates, hence separate entries that are
    // revealed separately.
    const auto [at, added] = index.entries.emplace(KeyOf(e), int32_t(entries.size()));
    if (added)
        entries.push_back(e);
    corners.push_back(at->second);
}

void DDamageOverlay::SetLevel(float newLevel)
{
    if (!vertexBuffer || !indexBuffer)
        return;
    if (newLevel < level)
        Reset();
    // The step is measured from the last accepted level, so small rises add up: from 0.10, a call
    // with 0.12 does nothing but 0.15 passes. Written as a negation, the test also turns away NaN.
    if (!(newLevel - level >= 0.04f))
        return;
    level = newLevel;
    // The level less the share already revealed: with 100 entries, 20 of them revealed, and level
    // 0.5, a hidden entry appears when its draw is below 0.3.
    const float threshold = level - float(revealedCount) / float(entries.empty() ? 1 : entries.size());
    for (Entry& e : entries) {
        if (e.revealed || !(LookFraction() < threshold))
            continue;
        e.revealed = true;
        e.brightness = 0.9f + 0.1f * LookFraction();
        ++revealedCount;
    }
    EmitTriangles();
    ColourVertices();
}

bool DDamageOverlay::Restore(float savedLevel, const std::vector<uint8_t>& revealed, const std::vector<float>& brightness)
{
    // Checked before Reset, so a mismatch leaves the present state untouched.
    if (revealed.size() != entries.size() || brightness.size() != entries.size())
        return false;
    Reset();
    if (!vertexBuffer || !indexBuffer)
        return true;
    level = savedLevel;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].revealed = revealed[i] != 0;
        entries[i].brightness = brightness[i];
        revealedCount += revealed[i] != 0 ? 1 : 0;
    }
    EmitTriangles();
    ColourVertices();
    return true;
}

void DDamageOverlay::ColourVertices()
{
    // Every vertex made so far may change colour.
    auto* v = static_cast<DLitVertex*>(vertexBuffer->Lock(0, vertexBuffer->count));
    if (!v)
        return;
    for (const Entry& e : entries) {
        if (e.index < 0)
            continue;
        uint32_t colour = 0;
        // Hidden corners of emitted triangles get colour 0, including zero alpha. A brightness of
        // 0.9 gives 229.5, cut to 229 in each channel.
        if (e.brightness > 0.5f) {
            const float b = e.brightness * 255.0f;
            const uint32_t g = b >= 255.0f ? 255u : b <= 0.0f ? 0u : uint32_t(b);
            colour = 0xFF000000u | g << 16 | g << 8 | g;
        }
        v[e.index].diffuse = colour;
    }
}

void DDamageOverlay::EmitTriangles()
{
    for (size_t t = 0; t < emitted.size(); ++t) {
        if (emitted[t])
            continue;
        const int32_t* c = &corners[3 * t];
        // One revealed corner is enough to emit the triangle; its hidden corners go in too, and
        // the colour fades between them.
        if (!entries[size_t(c[0])].revealed && !entries[size_t(c[1])].revealed && !entries[size_t(c[2])].revealed)
            continue;
        int32_t slots[3];
        for (int j = 0; j < 3; ++j)
            if ((slots[j] = EmitVertex(entries[size_t(c[j])])) < 0)
                return;
        // On failure the flag stays 0 and the vertices keep their slots, so a later call tries the
        // triangle again without duplicating them.
        uint16_t* out = indexBuffer->Lock(indexBuffer->count, 3);
        if (!out)
            return;
        for (int j = 0; j < 3; ++j)
            out[j] = uint16_t(slots[j]);
        emitted[t] = 1;
    }
}

int32_t DDamageOverlay::EmitVertex(Entry& e)
{
    if (e.index >= 0)
        return e.index;
    const int32_t at = vertexBuffer->count;
    if (at > 0xFFFF)
        return -1; // past what 16-bit indices reach
    auto* v = static_cast<DLitVertex*>(vertexBuffer->Lock(at, 1));
    if (!v)
        return -1;
    *v = {e.x, e.y, e.z, 0, 0, e.u, e.v};
    // Set only once the vertex is written. Its colour is still zero here, which is why
    // ColourVertices has to follow EmitTriangles.
    e.index = at;
    return at;
}

void DDamageOverlay::Reset()
{
    for (Entry& e : entries) {
        e.brightness = 0.0f;
        // Slots lose their meaning when the buffer counts return to 0 below; a kept index would
        // point at a vertex that is no longer there.
        e.index = -1;
        e.revealed = false;
    }
    std::fill(emitted.begin(), emitted.end(), uint8_t(0));
    revealedCount = 0;
    if (vertexBuffer)
        vertexBuffer->count = 0;
    if (indexBuffer)
        indexBuffer->count = 0;
    level = 0.0f;
}

void DDamageOverlay::Render()
{
    if (!vertexBuffer || !indexBuffer || !space || !space->device)
        return;
    // Emission and colouring leave the buffers locked, so they are released here before drawing.
    vertexBuffer->Unlock();
    indexBuffer->Unlock();
    if (indexBuffer->count == 0)
        return;
    if (texture)
        texture->Bind(0);
    if (blendMode == 1)
        space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    else
        space->SetAlphaOp(0, PGFX_TOP_DISABLE);
    space->SetBlendMode(blendMode);
    PGfxDevice* device = space->device;
    // Read before the buffers are selected and set again afterwards, so that selecting them cannot
    // replace the part's choice.
    const uint32_t shader = device->GetVertexShader(); // chosen by the part
    if (!vertexBuffer->Select() || !indexBuffer->Select())
        return;
    device->SetVertexShader(shader);
    const uint32_t triangles = uint32_t(indexBuffer->count / 3);
    device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, uint32_t(vertexBuffer->count), 0, triangles);
    space->CountTriangles(triangles);
}

void DDamageOverlay::Destroy()
{
    // Pointers are cleared as they are released, so a second call, such as the destructor's after
    // an explicit Destroy, does nothing more.
    delete indexBuffer;
    indexBuffer = nullptr;
    delete vertexBuffer;
    vertexBuffer = nullptr;
    entries.clear();
    corners.clear();
    emitted.clear();
    if (texture)
        texture->Release();
    texture = nullptr;
    if (part)
        part->RemoveOverlay(this);
    part = nullptr;
}
