#pragma once
// The shader programs of the game are plain text in the style of the 1.1 shader assembly:
//
//   vs.1.1                        ; or ps.1.1 (1.0 is taken as well)
//   dp4 oPos.x, v0, c14           ; op dst, src, src ...
//   mad r0.xyz, -r1, c2.w, r2     ; masks on the destination, negation and swizzles on sources
//
// Vertex programs: registers v0..v15 (inputs as the declaration places them), r0..r11, c0..c95,
// outputs oPos, oD0, oD1, oT0..oT7, oFog; operations mov add sub mul mad dp3 dp4 rcp rsq min
// max slt sge frc exp log lit m4x4 m4x3 m3x4 m3x3 m3x2; at most 128 operations.
// Pixel programs: v0, v1 (the two colours), t0..t3, r0, r1, c0..c7; texture operations tex,
// texcoord, texm3x2pad/texm3x2tex and texm3x3pad/texm3x3tex/texm3x3vspec first, at most
// four; then at most eight arithmetic operations mov add sub mul mad lrp dp3 cnd (a "+" in
// front co-issues one with the one before and counts once), with the result modifiers _x2
// _x4 _d2 _sat and the source modifiers -, 1-, _bias, _bx2 and .r .g .b .a replication. The
// result is r0. "def cN, x, y, z, w" fixes a constant. Comments run from ";" or "//".
// A pixel program headed "ps.1.1.8" has eight stages, t0..t7, and at most eight texture
// operations (for devices with eight texture units; the rest as above): one program can then
// do what two programs drawn one over the other do, each with its own texture operations.
//
// A program is checked when it is read (PGfxParseShader) and turned into GLSL 1.20 by the
// OpenGL device. A stage's texture may be 2D, a cube or a depth texture: the pixel program
// is made for the kinds bound when it draws.

#include <cstdint>
#include <string>
#include <vector>

// Texture stages a pixel program may have (a "ps.1.1.8" program; "ps.1.1" ones have four).
constexpr int PGFX_SHADER_STAGES = 8;

enum class PGfxShaderKind : uint8_t { Vertex, Pixel };

// Kinds of texture a pixel program's stage samples.
enum : uint8_t { PGFX_SAMPLER_2D = 0, PGFX_SAMPLER_CUBE = 1, PGFX_SAMPLER_DEPTH = 2 };

struct PGfxShaderOperand {
    char file = 0;      // 'v' input, 'r' temporary, 'c' constant, 't' texture, 'o' output
    uint8_t index = 0;  // register number; outputs: 0 Pos, 1 D0, 2 D1, 3..6 T0..T3, 7 Fog, 8..11 T4..T7
    uint8_t swizzle[4] = {0, 1, 2, 3};
    uint8_t mask = 0xF; // destination components (bit 0 x)
    bool negate = false;
    bool invert = false; // 1 - x
    bool bias = false;   // x - 0.5
    bool bx2 = false;    // 2 (x - 0.5)
};

struct PGfxShaderInstr {
    uint8_t op = 0;
    uint8_t scale = 0; // pixel results: 0 none, 1 x2, 2 x4, 3 d2
    bool saturate = false;
    uint8_t srcCount = 0;
    PGfxShaderOperand dst;
    PGfxShaderOperand src[3];
};

struct PGfxShaderCode {
    PGfxShaderKind kind = PGfxShaderKind::Vertex;
    std::vector<PGfxShaderInstr> code;
    uint32_t inputsRead = 0;   // vertex: v registers read
    uint32_t stagesSampled = 0; // pixel: stages whose texture is read
    uint8_t stages = 4;         // pixel: the stages its header gives (4 or 8)
    uint8_t setsWritten = 0;    // vertex: coordinate sets 4..7 written (bit per set)
    struct Def {
        uint8_t reg;
        float v[4];
    };
    std::vector<Def> defs;
};

// Reads and checks a program; false with a reason when it is not one.
bool PGfxParseShader(const void* text, size_t size, PGfxShaderCode& out, std::string* error = nullptr);

// GLSL 1.20 of a vertex program: attributes a_v0..a_v15, uniform vec4 c[96], outputs in the
// varyings the device's pixel side reads (v_col0, v_col1, v_tc0..3, v_fog).
// Inputs in colourInputs (bit per register) arrive as bytes B, G, R, A and are read as colours.
std::string PGfxShaderVertexGlsl(const PGfxShaderCode& code, uint32_t colourInputs = 0);
// GLSL 1.20 of a pixel program (constants in uniform vec4 pc[8]) for the texture kinds of
// stages 0..7 (PGFX_SAMPLER_*; a four-stage program reads the first four); with
// fog, the colour is blended toward u_fogColor by the vertex program's fog factor.
std::string PGfxShaderPixelGlsl(const PGfxShaderCode& code, const uint8_t kinds[PGFX_SHADER_STAGES], bool fog);
