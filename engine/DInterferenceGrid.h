#pragma once
// Draws a texture on screen through horizontal strips with an animated signal-interference
// look: the rows of each colour layer wander, stretch and flicker while a burst of noise
// lasts (the character portraits of the interface). The picture is drawn additively, one
// strip per colour layer, over an outline fan that keeps the vertex buffer's zero colour.
//
// Vertices (format 0x144, screen pixels): row i (0 .. rows) of layer j has its left and right
// vertex at 2(i x layers + j) and 2(i x layers + j) + 1; then the 2 x rows + 4 vertices of
// the outline fan.

#include <cstdint>

class DSpace;
class DTexture;
class DVertexBuffer;
class DIndexBuffer;

class DInterferenceGrid {
public:
    static constexpr int MaxLayers = 10;
    static constexpr uint32_t VertexFormat = 0x144;
    static constexpr int VertexSize = 28;

    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };

    // A grid of rows x layers strips (rows >= 1, layers 1..10, at most 65536 grid vertices),
    // round or square in outline; null when the sizes are out of range or the buffers
    // cannot be made.
    static DInterferenceGrid* Create(DSpace* space, bool round, int rows, int layers);
    // Frees the row widths and the buffers.
    ~DInterferenceGrid();
    DInterferenceGrid(const DInterferenceGrid&) = delete;
    DInterferenceGrid& operator=(const DInterferenceGrid&) = delete;

    // Row half-widths (fractions of the width): 0.5 throughout, or the circle's
    // sqrt(1 - y^2) x 0.5 at y = -1 + 2i / rows; then lays the vertices out again.
    void SetShape(bool round);
    // The screen rectangle; nothing when it is unchanged.
    void SetRect(float x, float y, float width, float height);
    // Advances the noise and writes the texture coordinates and colours of every strip.
    void Update(float dt);
    // Draws the outline fan, then the strips additively with the texture; nothing without a
    // texture.
    void Render();

    DSpace* space = nullptr;
    float x = 0, y = 0, width = 0, height = 0;
    DTexture* texture = nullptr; // set by the owner, not referenced
    float layerColour[MaxLayers][4] = {};
    float strength = 1.0f; // interference on while above 0
    float noise = 0.0f;
    float noiseFloor = 0.0f;
    int32_t rows = 0, layers = 0;
    int32_t vertexCount = 0, indexCount = 0, triangleCount = 0;
    DVertexBuffer* vertices = nullptr;
    DIndexBuffer* indices = nullptr;
    float* halfWidths = nullptr; // rows + 1
    float uOffset = 0, vOffset = 0, uScale = 1, vStep = 0, phase = 0;

private:
    DInterferenceGrid() = default;
    void Layout();
    Vertex* Vertices();
};
