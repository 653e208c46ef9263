#pragma once
// The fixed-function pipeline as generated GLSL (version 1.20): a key holding everything
// about the states that changes the program's code, and the vertex and fragment source made
// from it. Values (matrices, colours, fog density ...) are uniforms, so one program serves
// every draw of the same key.

#include <cstdint>
#include <string>

constexpr uint32_t PGFX_GL_MAX_STAGES = 4;
constexpr uint32_t PGFX_GL_MAX_LIGHTS = 8;

// Sources of a stage's texture coordinates.
enum : uint8_t {
    PGFX_TC_SET0 = 0, // .. 7: a coordinate set of the vertex
    PGFX_TC_NORMAL = 8,
    PGFX_TC_POSITION = 9,
    PGFX_TC_REFLECTION = 10,
};

// Where the fog factor comes from.
enum : uint8_t { PGFX_FOGAT_NONE = 0, PGFX_FOGAT_PIXEL = 1, PGFX_FOGAT_VERTEX = 2, PGFX_FOGAT_SPECULAR = 3 };

struct PGfxFFStage {
    uint8_t colorOp;
    uint8_t colorArg[3]; // arg0, arg1, arg2 (selector | modifiers)
    uint8_t alphaOp;
    uint8_t alphaArg[3];
    uint8_t result;    // CURRENT or TEMP
    uint8_t texType;   // 0 none, 1 2D, 2 cube
    uint8_t tcSource;  // PGFX_TC_*
    uint8_t tcSize;    // coordinates of the vertex set (1..4)
    uint8_t ttffCount; // 0: no transform, else 1..4
    uint8_t projected;
};

struct PGfxFFKey {
    uint8_t rhw;
    uint8_t hasNormal;
    uint8_t hasDiffuse;
    uint8_t hasSpecular;
    uint8_t texCount;
    uint8_t texSize[8];
    uint8_t lighting;
    uint8_t specular;
    uint8_t localViewer;
    uint8_t normalize;
    uint8_t materialSource[4]; // diffuse, specular, ambient, emissive (0 material, 1 colour 1, 2 colour 2)
    uint8_t lightCount;
    uint8_t lightType[PGFX_GL_MAX_LIGHTS];
    uint8_t fogAt;   // PGFX_FOGAT_*
    uint8_t fogMode; // EXP 1, EXP2 2, LINEAR 3
    uint8_t fogRange;
    uint8_t alphaFunc; // 0: no alpha test, else the comparison
    uint8_t stageCount;
    PGfxFFStage stage[PGFX_GL_MAX_STAGES];

    bool operator==(const PGfxFFKey& o) const;
    // Whether stage s reads its texture.
    bool StageSamples(uint32_t s) const;
};

struct PGfxFFKeyHash {
    size_t operator()(const PGfxFFKey& k) const;
};

// Vertex attribute locations.
enum : uint32_t { PGFX_ATTR_POS = 0, PGFX_ATTR_NORMAL = 1, PGFX_ATTR_COLOR0 = 2, PGFX_ATTR_COLOR1 = 3, PGFX_ATTR_TEX0 = 4 };

std::string PGfxFFVertexSource(const PGfxFFKey& key);
std::string PGfxFFFragmentSource(const PGfxFFKey& key);
