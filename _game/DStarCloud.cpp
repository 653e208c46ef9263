/*
 * Builds backdrops and mist from textured grid patches and draws them from one shared vertex and
 * index buffer. A generator or Load replaces the patch list, which the generators keep sorted from
 * far to near, and Rebuild packs it into the buffers; adding or removing a patch sets dirty, and
 * Render then rebuilds first. Each patch keeps its own copy of the vertices and the source of
 * their colours, so a change of fade, tint or brightness is computed from unfaded values and
 * written to the copy and, while it is current, the buffer. The cloud owns its patches and deletes
 * them.
 */
#include "_game/DStarCloud.h"

#include "engine/DBlock.h"
#include "engine/DConstants.h"
#include "engine/DIndexBuffer.h"
#include "engine/DMath.h"
#include "engine/DNode.h"
#include "engine/DRenderStats.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxResource.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// rand() x 0.0001917476 - pi: an angle in [-pi, pi).
float RandomAngle() { return float(PLookRand()) * 0.0001917476f - kPi; }
// 0.8 + rand() x 0.000012207032: a factor in [0.8, 1.2).
float RandomStretch() { return 0.8f + float(PLookRand()) * 0.000012207032f; }

bool ReadF32(DStream* s, float* out)
{
    uint32_t bits = 0;
    if (!ReadU32(s, &bits))
        return false;
    std::memcpy(out, &bits, 4);
    return true;
}
void WriteF32(DStream* s, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteU32(s, bits);
}
bool ReadFloats(DStream* s, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        if (!ReadF32(s, out + i))
            return false;
    return true;
}
void WriteFloats(DStream* s, const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        WriteF32(s, v[i]);
}

PVector3 Transform(const PVector3& p, const PMatrix& m)
{
    PVector3 out;
    PVec3TransformCoord(&out, &p, &m);
    return out;
}

} // namespace

float CloudRandomUnit() { return float(PLookRand()) / 32768.0f; }

// =============================================================================================
// Patches.

DCloudPatch::DCloudPatch(DStarCloud* owner) : cloud(owner)
{
    space = owner ? owner->space : nullptr;
    PMatrixIdentity(&placementInverse);
}

DCloudPatch::~DCloudPatch()
{
    if (texture)
        texture->Release();
}

// Picks a random texture offset and scale and lets BuildGrid do the rest. A false result means
// that BuildGrid refused the grid before linking it, which is why the generators can simply delete
// the patch.
bool DCloudPatch::Build(const PVector3& eye, const PVector3& c, float roll, float w, float h, int cols, int rws,
                        float textureScale, bool curved)
{
    const float u0 = CloudRandomUnit();
    const float v0 = CloudRandomUnit();
    const float cellW = cols > 1 ? w / float(cols - 1) : w;
    const float cellH = rws > 1 ? h / float(rws - 1) : h;
    // The texture repeats 3 to 5 times per textureScale of width: a patch 5000 wide at scale 30000
    // shows 0.5 to 0.83 of it. dv follows the cell's proportions within 20 percent, which keeps
    // the texture from being stretched badly.
    const float du = (3.0f + float(PLookRand()) / 16384.0f) * cellW / textureScale;
    const float dv = RandomStretch() * cellH / cellW * du;
    if (!BuildGrid(eye, c, roll, w, h, cols, rws, u0, v0, du, dv, curved))
        return false;
    // BuildGrid has linked the patch at the tail; its distance is known only now, so it moves to
    // its sorted place here.
    cloud->SortIn(this);
    return true;
}

// For a flat patch w and h are lengths, for a curved one angles in radians on a sphere around the
// eye. A grid of 20 by 10 has 200 vertices and 2 x 19 x 9 = 342 triangles; a single row or column
// has none.
bool DCloudPatch::BuildGrid(const PVector3& eye, const PVector3& c, float roll, float w, float h, int cols, int rws,
                            float u0, float v0, float du, float dv, bool curved)
{
    // Checked before the patch is linked, so a refusal leaves the cloud unchanged. The product is
    // taken in 64 bits because it could overflow an int.
    if (cols < 1 || rws < 1 || int64_t(cols) * rws > kMaxVertices)
        return false;
    cloud->LinkTail(this);
    centre = c;
    width = w;
    height = h;
    columns = cols;
    rows = rws;
    vertexCount = cols * rws;
    triangleCount = 2 * (cols - 1) * (rws - 1);
    distance = VecLength(VecSub(c, eye));
    gridVertices.assign(size_t(vertexCount), DCloudVertex{});
    temperatures.assign(size_t(vertexCount), 0.0f);
    brightnesses.assign(size_t(vertexCount), 0.0f);
    colours.clear();
    hasArrays = true;

    const PVector3 dir = VecUnit(VecSub(c, eye));
    const PVector3 angles = {std::asin(std::clamp(dir.y, -1.0f, 1.0f)), std::atan2(dir.x, dir.z), roll};
    PMatrix placement;
    MatrixFromAngles(&placement, &c, &angles);
    float det = 0.0f;
    if (!PMatrixInverse(&placementInverse, &det, &placement))
        PMatrixIdentity(&placementInverse);

    const float stepX = cols > 1 ? w / float(cols - 1) : 0.0f;
    const float stepY = rws > 1 ? h / float(rws - 1) : 0.0f;
    const float d = distance;
    for (int r = 0; r < rws; ++r) {
        const float y = h / 2 - float(r) * stepY;
        const float v = v0 + float(r) * dv;
        for (int col = 0; col < cols; ++col) {
            const float x = -w / 2 + float(col) * stepX;
            const float u = u0 + float(col) * du;
            // Subtracting d puts the middle of the curved grid at the local origin and the
            // sphere's centre at z = -d: x = y = 0 gives (0, 0, 0).
            PVector3 local = curved ? PVector3{d * std::sin(x) * std::cos(y), d * std::sin(y),
                                               d * std::cos(x) * std::cos(y) - d}
                                    : PVector3{x, y, 0.0f};
            const PVector3 p = Transform(local, placement);
            DCloudVertex& vx = gridVertices[size_t(r * cols + col)];
            vx = {p.x, p.y, p.z, 0u, 0u, u, v};
        }
    }
    // Defaults that a generator may replace after Build. lastFade lies far outside the usual
    // fades, so the first UpdateFade recolours the patch.
    blendMode = 2;
    fadeDepth = 10000.0f;
    fadeNear = 9000.0f;
    fadeFar = 30000.0f;
    lastFade = -1000.0f;
    visible = true;
    cloud->dirty = true;
    return true;
}

// The tint comes before the brightness, so an unlit vertex stays black whatever the tint.
// Brightness leaves alpha alone.
DColor DCloudPatch::VertexColour(float temperature, float brightness) const
{
    DColor c;
    BlackbodyColor(&c, temperature);
    if (tintMix > 0.0f) {
        c.r += (tintColour.r - c.r) * tintMix;
        c.g += (tintColour.g - c.g) * tintMix;
        c.b += (tintColour.b - c.b) * tintMix;
        c.a += (tintColour.a - c.a) * tintMix;
    }
    c.r *= brightness;
    c.g *= brightness;
    c.b *= brightness;
    return c;
}

// While the arrays exist, temperature and brightness are kept apart so that a later tint or
// gradient still takes effect; afterwards only the finished colour is stored.
void DCloudPatch::StoreColour(int i, float temperature, float brightness)
{
    if (hasArrays) {
        temperatures[size_t(i)] = temperature;
        brightnesses[size_t(i)] = brightness;
    } else {
        colours[size_t(i)] = VertexColour(temperature, brightness);
    }
}

void DCloudPatch::SetEdgeDark()
{
    // Edge vertices (first and last row and column) carry no light, so patches have soft rims.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (r == 0 || r == rows - 1 || c == 0 || c == columns - 1) {
                const int i = r * columns + c;
                if (hasArrays)
                    brightnesses[size_t(i)] = 0.0f;
                else
                    colours[size_t(i)] = {0, 0, 0, colours[size_t(i)].a};
            }
}

static bool IsEdge(int r, int c, int rows, int columns)
{
    return r == 0 || r == rows - 1 || c == 0 || c == columns - 1;
}

void DCloudPatch::RandomizeColours(float t0, float t1, float tExp, float b0, float b1, float bExp)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const float t = t0 + std::pow(CloudRandomUnit(), tExp) * (t1 - t0);
            float b = 0.0f;
            if (!IsEdge(r, c, rows, columns))
                b = b0 + std::pow(CloudRandomUnit(), bExp) * (b1 - b0);
            StoreColour(r * columns + c, t, b);
        }
    SetEdgeDark();
}

// params holds four temperatures followed by their four brightness factors; a vertex picks one
// pair at random. In sky mode a higher density flattens the power and brightens the result: for a
// random 0.25 and a factor of 1 it is about 0.33 at density 1 and 0.57 at density 2. Otherwise
// density is not used.
void DCloudPatch::ColoursFromParams(const float params[8], bool skyMode, float density)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int k = int(int64_t(PLookRand()) * 4 / 32768);
            const float t = params[k];
            float b = 0.0f;
            if (!IsEdge(r, c, rows, columns)) {
                if (skyMode)
                    b = std::pow(std::pow(float(PLookRand()) / 65536.0f, 0.8f) * params[k + 4], 1.0f / density);
                else
                    b = std::pow(CloudRandomUnit() * params[k + 4], 0.1f);
                // A negative factor or a density of 0 can make pow return NaN or infinity, which
                // would spoil the packed colour.
                if (!std::isfinite(b))
                    b = 0.0f;
            }
            StoreColour(r * columns + c, t, b);
        }
    SetEdgeDark();
}

// Brightness peaks at the given radius, in units of the patch's size, and drops to 0 a ringWidth
// away. With 0.35 and 0.15 the light lies between 0.2 and 0.5, so the rim is dark without
// SetEdgeDark.
void DCloudPatch::RingColours(float radius, float ringWidth, float t0, float t1, float tExp)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const float x = columns > 1 ? -0.5f + float(c) / float(columns - 1) : 0.0f;
            const float y = rows > 1 ? 0.5f - float(r) / float(rows - 1) : 0.0f;
            const float t = t0 + std::pow(CloudRandomUnit(), tExp) * (t1 - t0);
            const float b = std::max(0.0f, 1.0f - std::fabs(std::sqrt(x * x + y * y) - radius) / ringWidth);
            StoreColour(r * columns + c, t, b);
        }
}

void DCloudPatch::SetUniformColour(const DColor& colour)
{
    FinishColours(false);
    for (DColor& c : colours)
        c = colour;
}

// One way: the arrays are freed, and later tints or gradients no longer reach this patch. With
// compute the current tint is baked in, but not the cloud's temperature gradient, which only
// ApplyColours adds; without it the vertices are black until given a colour.
void DCloudPatch::FinishColours(bool compute)
{
    if (!hasArrays)
        return;
    colours.assign(size_t(vertexCount), DColor{0, 0, 0, 1});
    if (compute)
        for (int i = 0; i < vertexCount; ++i)
            colours[size_t(i)] = VertexColour(temperatures[size_t(i)], brightnesses[size_t(i)]);
    temperatures.clear();
    temperatures.shrink_to_fit();
    brightnesses.clear();
    brightnesses.shrink_to_fit();
    hasArrays = false;
}

void DCloudPatch::WriteVertexColour(int i, const DColor& c)
{
    const uint32_t packed = c.ToARGB();
    gridVertices[size_t(i)].diffuse = packed;
    // While dirty is set firstVertex may be out of date; the copy in gridVertices is enough then,
    // because Rebuild uploads it.
    if (!cloud->dirty && cloud->vertices) {
        auto* v = static_cast<DCloudVertex*>(cloud->vertices->Lock(firstVertex + i, 1));
        if (v)
            v->diffuse = packed;
    }
}

// Works from the stored temperatures or colours, not from the packed ones, so repeated calls with
// different factors do not compound.
void DCloudPatch::ApplyColours(float factor)
{
    const bool gradient = cloud->temperatureGradient > 0.0f;
    for (int i = 0; i < vertexCount; ++i) {
        DColor c;
        if (hasArrays) {
            float t = temperatures[size_t(i)];
            if (gradient) {
                const DCloudVertex& v = gridVertices[size_t(i)];
                const PVector3 p = Transform({v.x, v.y, v.z}, cloud->gradientFrame);
                t += p.x * cloud->temperatureGradient;
            }
            c = VertexColour(t, brightnesses[size_t(i)]);
        } else {
            c = colours[size_t(i)];
        }
        c.r *= factor;
        c.g *= factor;
        c.b *= factor;
        WriteVertexColour(i, c);
    }
}

// Depth is how far the eye stands in front of the patch's plane. With the defaults the fade is 1
// at 10000, 0.5 at 5500 and at 25000, and 0 at 1000 and 40000; outside that range it is negative.
float DCloudPatch::FadeAt(const PVector3& eye) const
{
    PVector4 p;
    PVec3Transform(&p, &eye, &placementInverse);
    const float depth = p.w != 0.0f ? -p.z / p.w : 0.0f;
    return depth < fadeDepth ? 1.0f - (fadeDepth - depth) / fadeNear : 1.0f - (depth - fadeDepth) / fadeFar;
}

// An unchanged fade writes nothing, and below 0.05 the patch is hidden without touching its
// vertices. lastFade is updated even then, since DrawingKey compares against it.
void DCloudPatch::UpdateFade(const PVector3& eye)
{
    const float fade = FadeAt(eye);
    if (fade == lastFade)
        return;
    visible = fade >= 0.05f;
    if (visible)
        ApplyColours(fade);
    lastFade = fade;
}

void DCloudPatch::Draw()
{
    if (vertexCount == 0 || !visible || triangleCount == 0)
        return;
    const bool own = texture != nullptr;
    if (own) {
        if (cloud->skipTextured)
            return;
        texture->Bind(0);
    }
    space->SetBlendMode(blendMode);
    space->device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, uint32_t(firstVertex), uint32_t(vertexCount),
                                        uint32_t(firstIndex), uint32_t(triangleCount));
    space->CountTriangles(uint32_t(triangleCount));
    // The shared mist texture goes back, because patches without their own expect it to be bound.
    if (own && cloud->mistTexture)
        cloud->mistTexture->Bind(0);
}

bool DCloudPatch::Load(DStream* s)
{
    int32_t nv = 0, nt = 0;
    if (!ReadI32(s, &nv) || !ReadI32(s, &nt) || nv < 0 || nv > kMaxVertices || nt < 0)
        return false;
    vertexCount = nv;
    triangleCount = nt;
    gridVertices.assign(size_t(nv), DCloudVertex{});
    for (DCloudVertex& v : gridVertices) {
        // Three position floats, two 32-bit integers and two texture coordinates: 28 bytes copied
        // as they lie in DCloudVertex, so its layout must not change.
        uint8_t raw[28];
        if (s->Read(raw, 28) != 28)
            return false;
        std::memcpy(&v, raw, 28);
    }
    uint8_t flag = 0;
    if (!ReadU8(s, &flag))
        return false;
    attached = flag != 0;
    float m[16];
    if (!ReadFloats(s, &centre.x, 3) || !ReadF32(s, &distance) || !ReadFloats(s, m, 16))
        return false;
    std::memcpy(&placementInverse, m, sizeof m);
    if (!ReadF32(s, &width) || !ReadF32(s, &height) || !ReadI32(s, &columns) || !ReadI32(s, &rows) ||
        !ReadI32(s, &blendMode) || !ReadF32(s, &tintMix) || !ReadFloats(s, &tintColour.r, 4) ||
        !ReadF32(s, &fadeDepth) || !ReadF32(s, &fadeNear) || !ReadF32(s, &fadeFar))
        return false;
    // The grid must describe the stored vertices and triangles exactly.
    if (columns < 1 || rows < 1 || int64_t(columns) * rows != nv ||
        int64_t(nt) != 2 * int64_t(columns - 1) * (rows - 1) || blendMode < 0 || blendMode > 10)
        return false;
    uint8_t lo = 0, hi = 0;
    if (!ReadU8(s, &lo) || !ReadU8(s, &hi))
        return false;
    // A 16-bit length, low byte first, though only up to 255 is accepted; Save cuts longer names
    // to that.
    const uint32_t length = uint32_t(lo) | uint32_t(hi) << 8;
    if (length > 255)
        return false;
    textureName.assign(length, '\0');
    if (length && s->Read(textureName.data(), length) != length)
        return false;
    if (texture) {
        texture->Release();
        texture = nullptr;
    }
    if (!textureName.empty() && space)
        texture = space->GetTexture(textureName.c_str());
    if (!ReadU8(s, &flag) || flag > 1)
        return false;
    hasArrays = flag == 1;
    if (hasArrays) {
        temperatures.assign(size_t(nv), 0.0f);
        brightnesses.assign(size_t(nv), 0.0f);
        colours.clear();
        if (!ReadFloats(s, temperatures.data(), nv) || !ReadFloats(s, brightnesses.data(), nv))
            return false;
    } else {
        temperatures.clear();
        brightnesses.clear();
        colours.assign(size_t(nv), DColor{});
        for (DColor& c : colours)
            if (!ReadFloats(s, &c.r, 4))
                return false;
    }
    return true;
}

// The order must match Load field for field. Fade state and buffer positions are not stored, as
// the cloud sets them again. Write errors are not seen here; DStarCloud::Save asks the stream at
// the end.
bool DCloudPatch::Save(DStream* s) const
{
    WriteI32(s, vertexCount);
    WriteI32(s, triangleCount);
    for (const DCloudVertex& v : gridVertices) {
        uint8_t raw[28];
        std::memcpy(raw, &v, 28);
        s->Write(raw, 28);
    }
    WriteU8(s, attached ? 1 : 0);
    WriteFloats(s, &centre.x, 3);
    WriteF32(s, distance);
    WriteFloats(s, &placementInverse._11, 16);
    WriteF32(s, width);
    WriteF32(s, height);
    WriteI32(s, columns);
    WriteI32(s, rows);
    WriteI32(s, blendMode);
    WriteF32(s, tintMix);
    WriteFloats(s, &tintColour.r, 4);
    WriteF32(s, fadeDepth);
    WriteF32(s, fadeNear);
    WriteF32(s, fadeFar);
    const uint32_t length = uint32_t(std::min<size_t>(textureName.size(), 255));
    WriteU8(s, uint8_t(length & 0xFF));
    WriteU8(s, uint8_t(length >> 8));
    s->Write(textureName.data(), length);
    WriteU8(s, hasArrays ? 1 : 0);
    if (hasArrays) {
        WriteFloats(s, temperatures.data(), vertexCount);
        WriteFloats(s, brightnesses.data(), vertexCount);
    } else {
        for (const DColor& c : colours)
            WriteFloats(s, &c.r, 4);
    }
    return true;
}

// =============================================================================================
// The cloud.

DStarCloud::~DStarCloud()
{
    DeletePatches();
    FreeBuffers();
    if (mistTexture)
        mistTexture->Release();
}

void DStarCloud::FreeBuffers()
{
    delete vertices;
    vertices = nullptr;
    delete indices;
    indices = nullptr;
}

bool DStarCloud::Init(DSpace* renderer)
{
    space = renderer;
    PMatrixIdentity(&gradientFrame);
    if (mistTexture)
        mistTexture->Release();
    mistTexture = renderer ? renderer->GetTexture("starfields\\mist") : nullptr;
    if (!mistTexture)
        return false;
    DeletePatches();
    dynamicBuffers = true;
    dirty = true;
    return true;
}

void DStarCloud::LinkTail(DCloudPatch* patch)
{
    patch->cloud = this;
    patch->next = nullptr;
    if (tail)
        tail->next = patch;
    else
        head = patch;
    tail = patch;
    ++count;
    dirty = true;
}

void DStarCloud::Unlink(DCloudPatch* patch)
{
    DCloudPatch* prev = nullptr;
    for (DCloudPatch* p = head; p; prev = p, p = p->next)
        if (p == patch) {
            (prev ? prev->next : head) = p->next;
            if (tail == p)
                tail = prev;
            p->next = nullptr;
            --count;
            dirty = true;
            return;
        }
}

// Sorted far to near, since Render draws in list order and nearer patches must blend over farther
// ones. Among equal distances the newcomer goes first: 200 added to 300, 200, 100 lands before the
// old 200.
void DStarCloud::SortIn(DCloudPatch* patch)
{
    Unlink(patch);
    DCloudPatch* prev = nullptr;
    DCloudPatch* at = head;
    while (at && at->distance > patch->distance) {
        prev = at;
        at = at->next;
    }
    patch->next = at;
    (prev ? prev->next : head) = patch;
    if (!at)
        tail = patch;
    ++count;
    dirty = true;
}

void DStarCloud::DeletePatch(DCloudPatch* patch)
{
    Unlink(patch);
    delete patch;
}

void DStarCloud::DeletePatches()
{
    while (head)
        DeletePatch(head);
    dirty = true;
}

// Packs the patches in list order into new buffers. A failure leaves no buffers and does not clear
// dirty, so the next Render tries again.
bool DStarCloud::Rebuild()
{
    FreeBuffers();
    int64_t nv = 0, nt = 0;
    for (DCloudPatch* p = head; p; p = p->next) {
        nv += p->vertexCount;
        nt += p->triangleCount;
    }
    // Indices are 16 bits wide and count from the start of the shared buffer, so the limit applies
    // to the sum over the patches.
    if (!head || nv == 0 || nv > DCloudPatch::kMaxVertices)
        return false;
    vertices = DVertexBuffer::Create(space, int(nv), DCloudPatch::kFvf, int(sizeof(DCloudVertex)), dynamicBuffers);
    indices = nt > 0 ? DIndexBuffer::Create(space, int(3 * nt), false) : nullptr;
    if (!vertices || (nt > 0 && !indices)) {
        FreeBuffers();
        return false;
    }
    int32_t usedV = 0, usedI = 0;
    for (DCloudPatch* p = head; p; p = p->next) {
        p->firstVertex = usedV;
        p->firstIndex = usedI;
        if (p->vertexCount > 0) {
            void* dst = vertices->Lock(usedV, p->vertexCount);
            if (!dst) {
                FreeBuffers();
                return false;
            }
            std::memcpy(dst, p->gridVertices.data(), size_t(p->vertexCount) * sizeof(DCloudVertex));
        }
        if (p->triangleCount > 0) {
            uint16_t* ix = indices->Lock(usedI, p->triangleCount * 3);
            if (!ix) {
                FreeBuffers();
                return false;
            }
            const int cols = p->columns;
            for (int r = 0; r < p->rows - 1; ++r)
                for (int c = 0; c < cols - 1; ++c) {
                    // For a 20-wide grid starting at vertex 200, row 1 and column 2 give n = 222
                    // and the triangles 242, 222, 243 and 243, 222, 223.
                    const int n = usedV + r * cols + c;
                    *ix++ = uint16_t(n + cols);
                    *ix++ = uint16_t(n);
                    *ix++ = uint16_t(n + cols + 1);
                    *ix++ = uint16_t(n + cols + 1);
                    *ix++ = uint16_t(n);
                    *ix++ = uint16_t(n + 1);
                }
        }
        usedV += p->vertexCount;
        usedI += p->triangleCount * 3;
    }
    dirty = false;
    return true;
}

bool DStarCloud::Render(const PVector3& eye, int first, int last)
{
    if (dirty && !Rebuild())
        return false;
    if (!vertices || !space || !space->device)
        return false;
    int i = 0;
    // Fades write to the vertex buffer, so they are finished before it is drawn. A negative
    // fadeDepth marks a patch whose colours stay fixed.
    for (DCloudPatch* p = head; p; p = p->next, ++i)
        if (i >= first && i <= last && !p->attached && p->fadeDepth >= 0.0f)
            p->UpdateFade(eye);

    // A veil at infinity, drawn back to front: the depth buffer plays no part (left on by an
    // earlier draw, the patches on one sphere cut square holes into each other).
    space->SetDepth(false, false);
    if (mistTexture)
        mistTexture->Bind(0);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_DISABLE);
    space->SetAddressMode(0, PGFX_TADDRESS_WRAP);
    vertices->Select();
    if (indices)
        indices->Select();
    // Attached patches are moved along with the eye, so it cannot come closer to them, and they
    // are drawn first, behind the rest, whatever their place in the list.
    if (hasAttached) {
        const PMatrix saved = space->world;
        space->SetWorld(MatrixMultiply(saved, MatrixTranslation(eye.x, eye.y, eye.z)));
        i = 0;
        for (DCloudPatch* p = head; p; p = p->next, ++i)
            if (i >= first && i <= last && p->attached)
                p->Draw();
        space->SetWorld(saved);
    }
    i = 0;
    for (DCloudPatch* p = head; p; p = p->next, ++i)
        if (i >= first && i <= last && !p->attached)
            p->Draw();
    space->SetBlendMode(0);
    space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
    return true;
}

namespace {

template <class T> void PutKey(std::vector<uint8_t>& key, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    key.insert(key.end(), bytes, bytes + sizeof value);
}

uint64_t IdentityOf(const DTexture* t) { return t && t->texture ? t->texture->Identity() : 0; }

} // namespace

// Gathers the state of the cloud that a Render with the same arguments would draw from. The write
// counts of the buffers stand in for their contents. On false the key may be partly filled.
bool DStarCloud::DrawingKey(const PVector3& eye, int first, int last, std::vector<uint8_t>& key) const
{
    if (dirty || !vertices || !vertices->buffer)
        return false;
    PutKey(key, vertices->buffer->Identity());
    PutKey(key, vertices->buffer->Writes());
    PutKey(key, indices && indices->buffer ? indices->buffer->Identity() : uint64_t(0));
    PutKey(key, indices && indices->buffer ? indices->buffer->Writes() : uint64_t(0));
    PutKey(key, IdentityOf(mistTexture));
    PutKey(key, first);
    PutKey(key, last);
    const uint8_t flags = uint8_t((skipTextured ? 1 : 0) | (hasAttached ? 2 : 0));
    PutKey(key, flags);
    PutKey(key, eye);
    int i = 0;
    for (const DCloudPatch* p = head; p; p = p->next, ++i) {
        if (i < first || i > last)
            continue;
        // Render would recolour this patch and so change the buffer; there is no key for a picture
        // still to be computed.
        if (!p->attached && p->fadeDepth >= 0.0f && p->FadeAt(eye) != p->lastFade)
            return false;
        const uint8_t state = uint8_t((p->attached ? 1 : 0) | (p->visible ? 2 : 0));
        PutKey(key, state);
        PutKey(key, p->blendMode);
        PutKey(key, IdentityOf(p->texture));
        PutKey(key, p->firstVertex);
        PutKey(key, p->vertexCount);
        PutKey(key, p->firstIndex);
        PutKey(key, p->triangleCount);
    }
    return true;
}

// Only notes the tint: it shows after the next ApplyColours, and not on patches whose colours are
// already finished. UpdateFade alone may skip that call if the fade has not changed.
void DStarCloud::SetTint(float mix, const DColor& colour)
{
    for (DCloudPatch* p = head; p; p = p->next) {
        p->tintMix = mix;
        p->tintColour = colour;
    }
}

void DStarCloud::FinishColours(bool compute)
{
    for (DCloudPatch* p = head; p; p = p->next)
        p->FinishColours(compute);
}

void DStarCloud::ApplyBrightness(float factor)
{
    for (DCloudPatch* p = head; p; p = p->next)
        p->ApplyColours(factor);
}

// ---- Generators -----------------------------------------------------------------------------

void DStarCloud::AddSkyFace(const PVector3& direction, const float params[8], float density, bool attachedToEye)
{
    // Density sets the grid: 1 gives 10 by 10, while below 0.1 n is 0 and Build refuses the face.
    const int n = int(density * 10.0f);
    auto* p = new DCloudPatch(this);
    const float roll = RandomAngle();
    // The face spans 112.5 degrees each way on a unit sphere, more than the 90 a cube side needs,
    // so neighbours overlap and cover each other's dark rims.
    if (!p->Build({0, 0, 0}, direction, roll, 1.9634955f, 1.9634955f, n, n, 4.712389f / density, true)) {
        delete p;
        return;
    }
    p->attached = attachedToEye;
    p->ColoursFromParams(params, true, density);
    p->ApplyColours(1.0f);
    // Keeps Render from fading the face, which is why its colours were applied just before.
    p->fadeDepth = -1.0f;
}

bool DStarCloud::GenerateSky(const float params[8], float density, bool attachedToEye)
{
    DeletePatches();
    dynamicBuffers = false;
    hasAttached = attachedToEye;
    static const PVector3 faces[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const PVector3& f : faces)
        AddSkyFace(f, params, density, attachedToEye);
    return Rebuild();
}

void DStarCloud::AddSmallPatch(const PVector3& eye, const PVector3& centre, const float params[8])
{
    const float s = 2500.0f + float(PLookRand()) * 0.0762939453125f;
    const int rows = PLookRand() * 3 / 32768 + 3;
    const int cols = PLookRand() * 3 / 32768 + 3;
    const float h = RandomStretch() * s;
    const float roll = RandomAngle();
    auto* p = new DCloudPatch(this);
    if (!p->Build(eye, centre, roll, s, h, cols, rows, 30000.0f, false)) {
        delete p;
        return;
    }
    // Fades from 0 at the patch to 1 at 5000 units and back to 0 at 12000, so the patches vanish
    // softly as the eye passes through them.
    p->fadeDepth = 5000.0f;
    p->fadeNear = 5000.0f;
    p->fadeFar = 7000.0f;
    p->ColoursFromParams(params, false, 1.0f);
}

bool DStarCloud::GenerateMist(const PVector3& eye, const float params[8])
{
    DeletePatches();
    dynamicBuffers = true;
    hasAttached = true;
    auto* back = new DCloudPatch(this);
    if (back->Build({0, 0, 0}, {0, 0, 1000}, 0.0f, 5.2359877f, 2.6179938f, 20, 10, 5.2359877f, true)) {
        back->attached = true;
        back->blendMode = 0;
        back->RandomizeColours(1.0f, 0.75f, 10.0f, 0.2f, 0.5f, 1.0f);
        // A darker veil than the galaxy's sky: under the patches piled up in front of it, a
        // brighter one washed the first pass out into a flat grey.
        back->ApplyColours(0.45f);
    } else {
        delete back;
    }
    for (int i = 0; i < 300; ++i) {
        const float x = float(PLookRand()) * 0.30517578125f - 5000.0f;
        const float y = float(PLookRand()) * 0.30517578125f - 5000.0f;
        const float z = float(PLookRand()) * 1.8310546875f;
        AddSmallPatch(eye, {x, y, z}, params);
    }
    return Rebuild();
}

// Lays one patch along a spiral between u1 and u2. With the galaxy's values u = 1 is 2.9 turns and
// a radius of 10.44 to the fifth, about 124000; the exponent keeps the inner turns tight.
void DStarCloud::AddArmSegment(const PVector3& eye, const PMatrix& frame, float turns, float turnExp,
                               float radiusScale, float radiusExp, float u1, float u2, float size, float textureScale)
{
    const float s = size * std::pow(1.3f - 0.7f * u1, 0.4f);
    const float A = 0.2f * s, B = 0.5f * s;
    PVector3 q[2];
    const float ends[2] = {u1, u2};
    for (int e = 0; e < 2; ++e) {
        const float t = turns * std::pow(ends[e], turnExp);
        const float angle = 2.0f * kPi * t;
        const float r = std::pow(t * radiusScale, radiusExp);
        const float x = CloudRandomUnit() * 2 * A - A + r * std::cos(angle);
        const float y = CloudRandomUnit() * 2 * A - A + r * std::sin(angle);
        const float z = CloudRandomUnit() * 2 * B - B;
        q[e] = Transform({x, y, z}, frame);
    }
    const PVector3 m = VecScale(VecAdd(q[0], q[1]), 0.5f);
    const PVector3 n = VecUnit(m);
    const PVector3 angles = {std::asin(std::clamp(n.y, -1.0f, 1.0f)), std::atan2(n.x, n.z), 0.0f};
    PMatrix f, fi;
    MatrixFromAngles(&f, &m, &angles);
    float det = 0.0f;
    if (!PMatrixInverse(&fi, &det, &f))
        PMatrixIdentity(&fi);
    const PVector3 local = Transform(q[1], fi);
    // The frame has no roll yet, so the angle of q[1] in it is the tilt of the segment on the
    // patch's plane; rolling by its negative lays the patch's width along the segment.
    const float roll = -std::atan2(local.y, local.x);
    // Twice the gap, so that neighbouring segments overlap and their dark rims do not leave breaks
    // in the arm.
    const float length = std::max(2.0f * VecLength(VecSub(q[1], q[0])), s);
    auto* p = new DCloudPatch(this);
    if (!p->Build(eye, m, roll, length, s, 4, 4, textureScale * RandomStretch(), false)) {
        delete p;
        return;
    }
    p->blendMode = 3;
    p->RandomizeColours(1.0f, 0.25f, 3.0f, 0.75f, 0.0f, 2.0f);
    const PVector3 origin = Transform({0, 0, 0}, frame);
    // Fully lit at the distance of the spiral's centre, 40000 in the galaxy, and half lit at depth
    // 0.
    p->fadeDepth = VecLength(origin);
    p->fadeNear = 2.0f * p->fadeDepth;
    p->fadeFar = 1000000.0f;
}

// The first half of the segments joins end to end from 0 to 1; the second half starts at random
// places, which makes the arm uneven. For n = 30 a step is 1/15. n must be at least 2, because h
// divides by n / 2.
void DStarCloud::AddArm(const PVector3& eye, const PMatrix& frame, float turns, float turnExp, float radiusScale,
                        float radiusExp, float size, float textureScale, int n)
{
    const int m = n / 2;
    const float h = 1.0f / float(m);
    for (int i = 0; i < m; ++i)
        AddArmSegment(eye, frame, turns, turnExp, radiusScale, radiusExp, float(i) * h, float(i + 1) * h, size,
                      textureScale);
    for (int i = m; i < n; ++i) {
        const float u1 = CloudRandomUnit();
        const float u2 = u1 + h * RandomStretch();
        AddArmSegment(eye, frame, turns, turnExp, radiusScale, radiusExp, u1, u2, size, textureScale);
    }
}

bool DStarCloud::GenerateGalaxy(const PVector3& eye)
{
    DeletePatches();
    dynamicBuffers = true;
    auto* sky = new DCloudPatch(this);
    if (sky->Build(eye, {0, 0, 150000}, 0.0f, 5.2359877f, 2.6179938f, 20, 10, 5.2359877f, true)) {
        sky->blendMode = 0;
        sky->RandomizeColours(1.0f, 0.75f, 10.0f, 0.1f, 0.3f, 1.0f);
        sky->fadeDepth = 150000.0f;
        sky->fadeNear = 200000.0f;
        sky->fadeFar = 1000000.0f;
    } else {
        delete sky;
    }
    // Stretches the spiral sideways, flattens it and puts its centre 40000 units along z. The
    // second arm is the same one turned by half a turn before that.
    const PMatrix squash = MatrixMultiply(MatrixScaling({1.3f, 0.7f, 1.0f}), MatrixTranslation(0, 0, 40000));
    AddArm(eye, squash, 2.9f, 0.3f, 3.6f, 5.0f, 20000.0f, 160000.0f, 30);
    PMatrix half;
    PMatrixRotationZ(&half, -kPi);
    AddArm(eye, MatrixMultiply(half, squash), 2.9f, 0.3f, 3.6f, 5.0f, 20000.0f, 160000.0f, 30);
    return Rebuild();
}

bool DStarCloud::GenerateTunnel(const PVector3& eye)
{
    DeletePatches();
    auto* outer = new DCloudPatch(this);
    if (outer->Build(eye, {0, 0, 25000}, 0.0f, 5.2359877f, kPi, 20, 10, 5.2359877f, true)) {
        outer->blendMode = 0;
        outer->RandomizeColours(0.2f, 0.4f, 2.0f, 0.2f, 0.7f, 1.0f);
        outer->ApplyColours(1.0f);
        outer->fadeDepth = -1.0f;
    } else {
        delete outer;
    }
    auto* core = new DCloudPatch(this);
    if (core->Build(eye, {0, 0, 20000}, 0.0f, 1.7453293f, 1.7453293f, 10, 10, 6.981317f, true)) {
        core->blendMode = 3;
        core->RandomizeColours(0.5f, 0.3f, 2.0f, 0.2f, 0.7f, 1.0f);
        core->ApplyColours(1.0f);
        core->fadeDepth = -1.0f;
    } else {
        delete core;
    }
    for (int i = 0; i < 50; ++i) {
        // Fifty rings from z = 500 to 15200. Each is brightest from 1000 units away and gone at
        // 4000, so they light up one after another as the eye moves forward.
        const float z = 500.0f + 300.0f * float(i);
        auto* ring = new DCloudPatch(this);
        if (!ring->Build(eye, {0, 0, z}, RandomAngle(), 1000.0f, 1000.0f, 20, 20, 4000.0f, false)) {
            delete ring;
            continue;
        }
        ring->blendMode = 3;
        ring->RingColours(0.35f, 0.15f, 0.75f, 0.75f, 1.0f);
        ring->fadeDepth = 1000.0f;
        ring->fadeNear = 3000.0f;
        ring->fadeFar = 3000.0f;
    }
    return Rebuild();
}

// ---- Stream -----------------------------------------------------------------------------------

bool DStarCloud::Load(DStream* s)
{
    DeletePatches();
    uint8_t dyn = 0, att = 0;
    int32_t n = 0;
    if (!ReadU8(s, &dyn) || !ReadU8(s, &att) || !ReadI32(s, &n) || n < 0)
        return false;
    dynamicBuffers = dyn != 0;
    hasAttached = att != 0;
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        auto* p = new DCloudPatch(this);
        // Linked before it is read, so that the cloud owns the patch even when Load fails halfway.
        // The stored order is kept, without sorting.
        LinkTail(p);
        p->lastFade = -1000.0f;
        p->visible = true;
        if (!p->Load(s))
            return false;
        total += p->vertexCount;
        if (total > DCloudPatch::kMaxVertices)
            return false;
    }
    // Patches with their own texture are dropped only now, because the stream has to be read
    // through them to stay in step. next is fetched before the patch is deleted.
    if (!(g_Settings.flags & DSettings::FlagCloudPatches))
        for (DCloudPatch* p = head; p;) {
            DCloudPatch* next = p->next;
            if (!p->textureName.empty())
                DeletePatch(p);
            p = next;
        }
    return Rebuild();
}

// count must equal the length of the list, as Load reads that many patches.
bool DStarCloud::Save(DStream* s) const
{
    WriteU8(s, dynamicBuffers ? 1 : 0);
    WriteU8(s, hasAttached ? 1 : 0);
    WriteI32(s, count);
    for (const DCloudPatch* p = head; p; p = p->next)
        if (!p->Save(s))
            return false;
    return !s->WriteFailed();
}
