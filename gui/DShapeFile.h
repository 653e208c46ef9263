#pragma once
// A vector shape of the GUI read from a ".s" file under "gui\shapes\": flat polygons and
// outlines with key frames of point positions and two colours. The GUI manager reads every
// shape file at start-up and finds them by name (the path below "gui\shapes\" without the
// extension, compared without case); buttons, icons and frames keep the shapes they name.
// Nothing draws them.
//
// File (little-endian, no magic): i32 part count P, then P parts: i32 mode (0 lines, 1
// filled, 2 outlined), u8 closed, u8 border, f32 border width, i32 point count N, u8 convex,
// i32 ring vertex count V, i32 index count I, i32 fill, strip 1, strip 2 and strip 3 counts,
// I x u16 indices (only when I > 0), i32 frame count F, then F frames: u32 colour 1, u32
// colour 2 (0xAARRGGBB) and N x (x, y, dx, dy) f32.

#include <cstddef>
#include <cstdint>
#include <vector>


struct DShapeFrame {
    uint32_t colour1 = 0, colour2 = 0;
    int32_t pointCount = 0;
    std::vector<float> points; // x, y, dx, dy per point
};

struct DShapePart {
    int32_t mode = 0;
    uint8_t closed = 0, border = 0;
    float width = 0;
    int32_t pointCount = 0;
    uint8_t convex = 0;
    int32_t ringVertexCount = 0;
    int32_t indexCount = 0;
    int32_t sectionCounts[4] = {};
    std::vector<uint16_t> indices;
    std::vector<DShapeFrame> frames;
};

class DShapeFile {
public:
    // Counts above these are refused: a damaged file cannot make the reader allocate without
    // bound (the game's shapes stay far below them).
    static constexpr int32_t MaxParts = 4096;
    static constexpr int32_t MaxCount = 65536;

    // path + ".s" through the file system, named name; null when the file is missing or its
    // counts are impossible. A file that ends early leaves the rest of the part zero.
    static DShapeFile* Load(const char* name, const char* path, bool* whole = nullptr);
    // The same from bytes (the reader behind Load). whole, when given, tells whether the
    // bytes held everything their counts announce (a file cut short loads what it holds).
    static DShapeFile* Read(const char* name, const uint8_t* data, size_t size, bool* whole = nullptr);

    char name[256] = {};
    std::vector<DShapePart> parts;
    int32_t maxFrames = 0;
};
