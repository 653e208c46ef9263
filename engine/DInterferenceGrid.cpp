/*
 * Builds a grid of textured strips once, then animates it by rewriting its vertices in place.
 * Create fixes the index list, Layout writes positions when the shape or rectangle changes, Update
 * writes texture coordinates and colours into the same vertices, and Render draws what they left.
 * The row half-widths feed both positions and texture coordinates, so a round outline crops the
 * picture instead of squeezing it.
 */
#include "engine/DInterferenceGrid.h"

#include "engine/DIndexBuffer.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PRandom.h"

#include <cmath>
#include <cstring>

namespace {

uint32_t ColourByte(float c)
{
    // Clamping comes before scaling, and the negated test below also turns a NaN into 0. 0.5 gives
    // 127.5 + 0.5, so 128.
    if (c >= 1.0f)
        return 255;
    if (!(c > 0.0f))
        return 0;
    return uint32_t(c * 255.0f + 0.5f);
}

float Rand() { return float(PLookRand()); }

} // namespace

DInterferenceGrid* DInterferenceGrid::Create(DSpace* space, bool round, int rows, int layers)
{
    // Indices are 16 bits wide, which limits the grid vertices: 10 layers allow 3275 rows (20 x
    // 3276 = 65520).
    if (!space || rows < 1 || layers < 1 || layers > MaxLayers || int64_t(2) * layers * (rows + 1) > 65536)
        return nullptr;
    auto* g = new DInterferenceGrid();
    g->space = space;
    g->rows = rows;
    g->layers = layers;
    g->vertexCount = 2 * layers * (rows + 1);
    g->indexCount = 6 * rows * layers;
    g->triangleCount = 2 * rows * layers;
    const int capacity = g->vertexCount + 2 * rows + 4;
    g->vertices = DVertexBuffer::Create(space, capacity, VertexFormat, VertexSize, true);
    g->indices = DIndexBuffer::Create(space, g->indexCount, false);
    void* v = g->vertices ? g->vertices->Lock(0, capacity) : nullptr;
    uint16_t* ix = g->indices ? g->indices->Lock(0, g->indexCount) : nullptr;
    if (!v || !ix) {
        delete g;
        return nullptr;
    }
    // Layout and Update never write z or the outline's colour, so both keep this zero.
    std::memset(v, 0, size_t(capacity) * VertexSize);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < layers; ++j) {
            const int k = 2 * (i * layers + j);
            const int below = k + 2 * layers;
            // Two triangles share the edge from k to below + 1. With 2 layers, row 1 of layer 0
            // has k = 4 and below = 8, giving 8, 4, 9 and 9, 4, 5.
            const int quad[6] = {below, k, below + 1, below + 1, k, k + 1};
            for (int q = 0; q < 6; ++q)
                *ix++ = uint16_t(quad[q]);
        }
    g->indices->Unlock();
    g->halfWidths = new float[size_t(rows) + 1];
    // SetShape fills halfWidths, so the array must exist first.
    g->SetShape(round);
    const float defaults[3][4] = {{1.0f, 0.1f, 0.1f, 1.0f}, {0.1f, 1.0f, 0.1f, 1.0f}, {0.1f, 0.1f, 1.0f, 1.0f}};
    std::memcpy(g->layerColour, defaults, sizeof defaults);
    g->strength = 1.0f;
    return g;
}

DInterferenceGrid::~DInterferenceGrid()
{
    delete[] halfWidths;
    delete indices;
    delete vertices;
}

DInterferenceGrid::Vertex* DInterferenceGrid::Vertices()
{
    return static_cast<Vertex*>(vertices->Lock(0, vertexCount + 2 * rows + 4));
}

void DInterferenceGrid::SetShape(bool round)
{
    for (int i = 0; i <= rows; ++i) {
        const float yy = -1.0f + float(i) * 2.0f / float(rows);
        // For 4 rows, row 1 has yy = -0.5 and h = 0.75, a half-width of about 0.433.
        const float h = 1.0f - yy * yy;
        halfWidths[i] = round ? std::sqrt(h > 0.0f ? h : 0.0f) * 0.5f : 0.5f;
    }
    Layout();
}

void DInterferenceGrid::SetRect(float nx, float ny, float nw, float nh)
{
    if (nx == x && ny == y && nw == width && nh == height)
        return;
    x = nx;
    y = ny;
    width = nw;
    height = nh;
    Layout();
}

void DInterferenceGrid::Layout()
{
    Vertex* v = Vertices();
    if (!v)
        return;
    const float cx = x + width * 0.5f;
    auto rowY = [&](int i) { return y + float(i) * height / float(rows); };
    for (int i = 0; i <= rows; ++i) {
        const float left = cx - width * halfWidths[i], right = cx + width * halfWidths[i];
        for (int j = 0; j < layers; ++j) {
            Vertex* pair = v + 2 * (i * layers + j);
            pair[0].x = left;
            pair[1].x = right;
            pair[0].y = pair[1].y = rowY(i);
            pair[0].rhw = pair[1].rhw = 1.0f;
        }
    }
    // The outline: centre, left ends downward, right ends upward, back to the top left.
    Vertex* fan = v + vertexCount;
    auto put = [&](float px, float py) {
        fan->x = px;
        fan->y = py;
        fan->rhw = 1.0f;
        ++fan;
    };
    put(cx, y + height * 0.5f);
    for (int i = 0; i <= rows; ++i)
        put(cx - width * halfWidths[i], rowY(i));
    for (int i = rows; i >= 0; --i)
        put(cx + width * halfWidths[i], rowY(i));
    // Repeating the first rim point closes the fan: 2 x rows + 4 vertices make 2 x rows + 2
    // triangles.
    put(cx - width * halfWidths[0], rowY(0));
}

void DInterferenceGrid::Update(float dt)
{
    if (strength > 0.0f) {
        // Noise sinks by 0.1 to 0.3 per unit of dt until it meets its floor, then jumps to a new
        // level with a new floor. From 0.8 to a floor of 0.6 takes about 0.7 to 2 units.
        noise -= (0.1f + Rand() * 0.2f / 32768.0f) * dt;
        if (noise <= noiseFloor) {
            noise = (0.5f + Rand() / 65536.0f) * strength;
            noiseFloor = (0.5f + Rand() / 65536.0f) * noise;
        }
    } else {
        noise = noiseFloor = 0.0f;
    }

    const float n = noise;
    uScale = 1.0f;
    float vFactor = 1.0f;
    if (n >= 0.5f) {
        // Distortion starts at 0 for n = 0.5 and grows with the square: n = 0.75 gives 0.25.
        const float g = (2.0f * (n - 0.5f)) * (2.0f * (n - 0.5f));
        phase = std::fmod(phase + dt * (0.2f + Rand() * 0.3f / 32768.0f), 1.0f);
        // The upper half of the phase stretches rows sideways, the lower half scales the picture
        // vertically. The offset that is not cleared carries over from the last Update, so a
        // vFactor of 1.25 starts the next one a quarter picture further on.
        if (phase > 0.5f) {
            uScale = 1.0f + phase * phase * g * 0.05f;
            vOffset = 0.0f;
        } else {
            uOffset = 0.0f;
            vFactor = 1.0f + g * (1.0f - phase) * (1.0f - phase) * 1.5f;
        }
    } else {
        uOffset = vOffset = 0.0f;
    }
    vStep = vFactor / float(rows);

    const float b0 = 1.0f - n;
    // Brightness is drawn between 1 - n and 1 + 5n^3: at n = 0.5 from 0.5 to 1.625, with
    // ColourByte cutting the excess. At n = 0 it is exactly 1 and the jitter d is 0.
    const float m = 5.0f * n * n * n + n;
    const float d = 0.08f * n;
    Vertex* v = Vertices();
    if (!v)
        return;
    for (int i = 0; i <= rows; ++i) {
        const float s = halfWidths[i] * uScale;
        for (int j = 0; j < layers; ++j) {
            // One draw moves both ends of the row, so it shifts without changing width.
            const float c = -d + Rand() * 2.0f * d / 32768.0f + uScale * 0.5f + uOffset;
            Vertex* pair = v + 2 * (i * layers + j);
            pair[0].u = c - s;
            pair[1].u = c + s;
            pair[0].v = pair[1].v = vOffset;
            const float* lc = layerColour[j];
            for (int e = 0; e < 2; ++e) {
                const float k = b0 + Rand() * m / 32768.0f;
                pair[e].colour = ColourByte(lc[3]) << 24 | ColourByte(lc[0] * k) << 16 | ColourByte(lc[1] * k) << 8 |
                                 ColourByte(lc[2] * k);
            }
        }
        if (i < rows) {
            // A uScale of 1 leaves uOffset unchanged; 1.02 shifts each further row by 0.02,
            // slanting the picture.
            uOffset = std::fmod(uOffset + uScale, 1.0f);
            vOffset = std::fmod(vOffset + vStep, 1.0f);
        }
    }
}

void DInterferenceGrid::Render()
{
    if (!texture || !space->device)
        return;
    PGfxDevice* device = space->device;
    if (!vertices->Select())
        return;
    // With the stage off, the outline takes no texture.
    space->DisableStage(0);
    if (device->DrawPrimitive(PGFX_PT_TRIANGLEFAN, uint32_t(vertexCount), uint32_t(2 * rows + 2)))
        space->CountTriangles(uint32_t(2 * rows + 2));

    texture->Bind(0);
    device->SetRenderState(PGFX_RS_WRAP0, 2);
    // Jitter and uOffset can push u outside 0..1, so the texture has to repeat.
    space->SetAddressMode(0, PGFX_TADDRESS_WRAP);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_DISABLE);
    space->SetBlendMode(3);
    if (indices->Select() &&
        device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, uint32_t(vertexCount), 0, uint32_t(triangleCount)))
        space->CountTriangles(uint32_t(triangleCount));
    // The index buffer, blend mode, addressing and wrap state are set back for later drawing; the
    // texture and stage operations stay as set here.
    device->SetIndices(nullptr, 0);
    space->SetBlendMode(0);
    space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
    device->SetRenderState(PGFX_RS_WRAP0, 0);
}
