// The shader program text: what it accepts, what it refuses, and that every program of the
// data reads.

#include "support/TestPaths.h"
#include "platform/PGfxShaderText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Feeds short vertex and pixel programs to PGfxParseShader and checks the record it fills, then
// searches the GLSL text made from that record for telling fragments. Parse wraps the call: it
// parses into a local record, copies that to the caller's record even after a failure, and returns
// the parser's verdict. Later tests cover refusals, length limits and eight-stage programs. The
// last two read the program files under data/shaders, first whole and then cut short, so they
// depend on the source tree as well as on the parser.
bool Parse(const std::string& text, PGfxShaderCode* out = nullptr, std::string* error = nullptr)
{
    PGfxShaderCode code;
    bool ok = PGfxParseShader(text.data(), text.size(), code, error);
    if (out)
        *out = code;
    return ok;
}

// One program exercises comments in both styles, uneven spacing, a write mask, a negated source
// and a matrix operation. The GLSL checks look for fragments rather than the whole text, so the
// generator may change its layout without breaking this test.
TEST(ShaderText, VertexProgramRecordsItsInputsAndOperations)
{
    PGfxShaderCode code;
    std::string error;
    ASSERT_TRUE(Parse("vs.1.1\n; comment\n  m4x4 oPos, v0, c14 // position\n"
                      "mad r0.xyz, -v3.x, c2, c2\n mov oD0, r0\nmov oT0.xy, v7\n",
                      &code, &error))
        << error;
    EXPECT_EQ(code.kind, PGfxShaderKind::Vertex);
    // The m4x4 counts as one recorded operation although it reads four constants, so the program
    // has four entries and the mad sits at index 1.
    EXPECT_EQ(code.code.size(), 4u);
    // One bit per input register: v0, v3 and v7 give 1 + 8 + 128 = 137.
    EXPECT_EQ(code.inputsRead, (1u << 0) | (1u << 3) | (1u << 7));
    const PGfxShaderInstr& mad = code.code[1];
    // The mask holds x, y and z in its low three bits, 1 + 2 + 4 = 7; w would add 8.
    EXPECT_EQ(mad.dst.mask, 0x7);
    EXPECT_TRUE(mad.src[0].negate);
    EXPECT_EQ(mad.src[0].swizzle[3], 0); // a single component replicates
    // The second argument is a bit set of the inputs that carry colours. Here it names v3, which
    // is why the next check expects that input, and not v0 or v7, to be swizzled.
    const std::string glsl = PGfxShaderVertexGlsl(code, 1u << 3);
    EXPECT_NE(glsl.find("a_v3.zyxw"), std::string::npos); // colour inputs swap to r, g, b, a
    // The matrix starts at c14 and takes one constant per row, so its fourth row is the dot
    // product with c14 + 3 = c17.
    EXPECT_NE(glsl.find("dot(v0, c[17])"), std::string::npos);
}

TEST(ShaderText, PixelProgramTexturesModifiersAndCoissue)
{
    PGfxShaderCode code;
    std::string error;
    ASSERT_TRUE(Parse("ps.1.1\ndef c7, 1, 0.5, 0, 1\ntex t0\ntex t1\ntexm3x2pad t2, t1_bx2\ntexm3x2tex t3, t1_bx2\n"
                      "mul_x2_sat r0.rgb, t0, 1-v0\n+mov r0.a, c7.b\nlrp r1, t3.a, v1_bias, c0\n",
                      &code, &error))
        << error;
    EXPECT_EQ(code.kind, PGfxShaderKind::Pixel);
    // The pad on t2 counts as a used stage too: t0 and t1 come from tex, t2 from the pad and t3
    // from the texm3x2tex that closes it, which sets bits 0 to 3.
    EXPECT_EQ(code.stagesSampled, 0xFu);
    ASSERT_EQ(code.defs.size(), 1u);
    EXPECT_FLOAT_EQ(code.defs[0].v[1], 0.5f);
    // The sampler kind is given per stage by the caller, because the program text does not say
    // what sort of texture is bound. Stage 1 must come out as a shadow sampler and stage 3 as a
    // cube.
    const uint8_t kinds[PGFX_SHADER_STAGES] = {PGFX_SAMPLER_2D, PGFX_SAMPLER_DEPTH, PGFX_SAMPLER_2D, PGFX_SAMPLER_CUBE};
    const std::string glsl = PGfxShaderPixelGlsl(code, kinds, true);
    EXPECT_NE(glsl.find("sampler2DShadow u_s1"), std::string::npos);
    EXPECT_NE(glsl.find("samplerCube u_s3"), std::string::npos);
    // A constant set by def is written into the GLSL under its own name, apart from the constants
    // the caller supplies.
    EXPECT_NE(glsl.find("c7_def"), std::string::npos);
    // The third argument, true, asks for fog, so the blend with the fog colour must appear in the
    // text.
    EXPECT_NE(glsl.find("u_fogColor, col.rgb"), std::string::npos);
    // The leading space matters: without it the search would also match the tail of "pc[" and the
    // check would fail on correct text.
    EXPECT_EQ(glsl.find(" c["), std::string::npos); // pixel constants live in pc[]
}

TEST(ShaderText, RefusesWhatIsNotAProgram)
{
    const struct {
        const char* why;
        // A std::string and not a char pointer, because the "binary" case has a zero byte inside
        // it. Its explicit length is 7 for the header line, 12 for the mov, 1 for the zero and 1
        // for the newline, 21 in all; a C string would end at the zero and look like a good
        // program.
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"only comments", "; nothing\n// more\n"},
        {"no header", "mov oPos, v0\n"},
        {"wrong version", "vs.2.0\nmov oPos, v0\n"},
        {"no position", "vs.1.1\nmov oD0, v3\n"},
        {"unknown operation", "vs.1.1\nfoo oPos, v0\n"},
        {"pixel operation in a vertex program", "vs.1.1\nmov oPos, v0\nlrp r0, v0, v0, v0\n"},
        {"too few operands", "vs.1.1\nmov oPos\n"},
        {"too many operands", "vs.1.1\nmov oPos, v0, v1\n"},
        {"register out of range", "vs.1.1\nmov oPos, c96\n"},
        {"input out of range", "vs.1.1\nmov oPos, v16\n"},
        {"writing an input", "vs.1.1\nmov v0, r0\nmov oPos, v0\n"},
        {"reading an output", "vs.1.1\nmov oPos, v0\nmov r0, oPos\n"},
        {"bad mask order", "vs.1.1\nmov oPos.yx, v0\n"},
        {"bad swizzle", "vs.1.1\nmov oPos, v0.q\n"},
        {"matrix past the end", "vs.1.1\nm4x4 oPos, v0, c93\n"},
        {"binary", std::string("vs.1.1\nmov oPos, v0\0\n", 21)},
        {"pixel: no result", "ps.1.1\ntex t0\n"},
        {"pixel: texture after arithmetic", "ps.1.1\nmov r0, v0\ntex t0\n"},
        {"pixel: t read before sampled", "ps.1.1\nmov r0, t0\n"},
        {"pixel: open pad", "ps.1.1\ntex t0\ntexm3x2pad t1, t0\nmov r0, v0\n"},
        {"pixel: tex without pad", "ps.1.1\ntex t0\ntexm3x2tex t1, t0\nmov r0, t1\n"},
        {"pixel: stage sampled twice", "ps.1.1\ntex t0\ntex t0\nmov r0, t0\n"},
        {"pixel: coissue on same part", "ps.1.1\nmov r0.rgb, v0\n+mov r0.rgb, v1\n"},
        {"pixel: coissue first", "ps.1.1\n+mov r0.a, v0\n"},
        {"pixel: bad modifier", "ps.1.1\nmul_x3 r0, v0, v1\n"},
        {"pixel: two scales", "ps.1.1\nmul_x2_d2 r0, v0, v1\n"},
        {"pixel: constant out of range", "ps.1.1\nmov r0, c8\n"},
        {"pixel: a fifth stage in a four-stage program", "ps.1.1\ntex t4\nmov r0, t4\n"},
        {"pixel: a ninth stage", "ps.1.1.8\ntex t8\nmov r0, t8\n"},
        {"vertex: a ninth coordinate set", "vs.1.1\nmov oPos, v0\nmov oT8, v0\n"},
        {"pixel: writing t by arithmetic", "ps.1.1\ntex t0\nmov t0, v0\nmov r0, t0\n"},
        {"pixel: nine arithmetic",
         "ps.1.1\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\n"
         "mov r0, v0\n"},
        {"def with three values", "ps.1.1\ndef c0, 1, 2, 3\nmov r0, c0\n"},
        {"def with a word", "ps.1.1\ndef c0, 1, 2, 3, x\nmov r0, c0\n"},
        {"vertex modifier", "vs.1.1\nmov_sat oPos, v0\n"},
        {"one-minus in a vertex program", "vs.1.1\nmov oPos, 1-v0\n"},
        // Programs cut short: inside a line (a cut word may still read as a register), or at
        // a line end with the values of the last lines never used.
        {"cut inside its last line", "vs.1.1\nm4x4 oPos, v0, c14\nmov oD0, v"},
        {"cut inside a pixel program's last line", "ps.1.1\ntex t0\nmul r0, t0, v0"},
        {"a position written in part", "vs.1.1\ndp4 oPos.x, v0, c14\ndp4 oPos.y, v0, c15\n"},
        {"a temporary written and never read", "vs.1.1\nm4x4 oPos, v0, c14\ndp3 r0.x, v3, c10\n"},
        {"a temporary read before it is written", "vs.1.1\nm4x4 oPos, v0, c14\nmov oD0, r2\n"},
        {"a matrix of temporaries not all written", "vs.1.1\nmov r0, v0\nmov r1, v0\nm3x3 r4.xyz, v3, r0\n"
                                                  "m4x4 oPos, r4, c14\n"},
    };
    // The parser is called directly with the stored size, so a text is judged by its length and
    // not by a terminator. The matrix case shows how ranges are checked: m4x4 from c93 would need
    // c93 to c96, and c96 alone is refused as well.
    for (const auto& c : cases) {
        PGfxShaderCode code;
        std::string error;
        EXPECT_FALSE(PGfxParseShader(c.text.data(), c.text.size(), code, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
        // A refused program must leave no operations behind, so a caller that ignores the result
        // cannot run the part that was read before the error.
        EXPECT_TRUE(code.code.empty()) << c.why;
    }
    PGfxShaderCode code;
    // A null text is refused even when the size claims ten bytes. The error argument is left out
    // here, so the refusal must also work with no place to put a message.
    EXPECT_FALSE(PGfxParseShader(nullptr, 10, code));
}

// Each limit is tried on both sides where it can be. In the first pixel program ten arithmetic
// lines count as eight: two pairs joined by a plus sign, five moves to r1 and the final move to
// r0.
TEST(ShaderText, LimitsOfLength)
{
    std::string vs = "vs.1.1\n";
    // Writing oPos again and again is allowed, so the 128 lines test the operation limit and
    // nothing else.
    for (int i = 0; i < 128; ++i)
        vs += "mov oPos, v0\n";
    EXPECT_TRUE(Parse(vs));
    EXPECT_FALSE(Parse(vs + "mov oPos, v0\n")); // 129 operations
    // The program itself is good and short; 70000 trailing spaces bring the text to 70020 bytes,
    // so it is the size that gets it refused.
    std::string huge = "vs.1.1\nmov oPos, v0\n" + std::string(70000, ' ');
    EXPECT_FALSE(Parse(huge));
    // Four texture stages at most, and eight arithmetic operations where pairs count once.
    EXPECT_TRUE(Parse("ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\nmov r0.rgb, t0\n+mov r0.a, t1\nmov r0.rgb, t0\n"
                      "+mov r0.a, t1\nmov r1, t2\nmov r1, t2\nmov r1, t2\nmov r1, t2\nmov r1, t2\nmov r0, t3\n"));
    // An eight-stage program: eight texture operations, not nine, and still eight arithmetic.
    std::string eight = "ps.1.1.8\n";
    // Builds tex t0 to tex t7, the full set for the eight-stage header. The following cases append
    // their own arithmetic to this common start.
    for (int t = 0; t < 8; ++t)
        eight += "tex t" + std::to_string(t) + "\n";
    EXPECT_TRUE(Parse(eight + "mov r0, t7\n"));
    std::string error;
    // Five stages would fit the eight-stage header, but under plain ps.1.1 the fifth is one too
    // many.
    EXPECT_FALSE(Parse("ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\ntex t4\nmov r0, t4\n", nullptr, &error));
    EXPECT_FALSE(Parse(eight + "texcoord t8\nmov r0, t7\n", nullptr, &error));
    // Seven moves on the first line and two on the second make nine, one over the limit, which the
    // longer header does not raise.
    EXPECT_FALSE(Parse(eight + "mov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\nmov r0, t0\n"
                               "mov r0, t0\nmov r0, t0\n"));
}

// Coordinate sets past the fourth: a vertex program hands on the ones it writes, an
// eight-stage pixel program reads them (a matrix over three sets reaching past t3, as the
// one-pass hull program has it), and the four-stage programs' text has none of them.
TEST(ShaderText, EightStagesHandOnTheirCoordinateSets)
{
    PGfxShaderCode vs, ps, small;
    ASSERT_TRUE(Parse("vs.1.1\nmov oPos, v0\nmov oT0, v7\nmov oT4, v3\nmov oT6, v3\n", &vs));
    // oT0 is written as well but leaves no bit: the field records the sets past the fourth, so
    // just bits 4 and 6 are set.
    EXPECT_EQ(vs.setsWritten, (1u << 4) | (1u << 6));
    const std::string vglsl = PGfxShaderVertexGlsl(vs);
    EXPECT_NE(vglsl.find("varying vec4 v_tc4;"), std::string::npos);
    EXPECT_NE(vglsl.find("v_tc6 = oT6;"), std::string::npos);
    // The unwritten set between two written ones gets no varying, so the declarations follow the
    // bits and not a range from 4 to 6.
    EXPECT_EQ(vglsl.find("v_tc5"), std::string::npos);

    ASSERT_TRUE(Parse("ps.1.1.8\ntex t0\ntexm3x3pad t4, t0_bx2\ntexm3x3pad t5, t0_bx2\ntexm3x3vspec t6, t0_bx2\n"
                      "add r0, t0, t6\n",
                      &ps));
    EXPECT_EQ(ps.stages, 8);
    uint8_t kinds[PGFX_SHADER_STAGES] = {};
    // The two pads on t4 and t5 and the texm3x3vspec on t6 form one matrix, and the lookup happens
    // at the last of them, so stage 6 is the one that needs the cube sampler.
    kinds[6] = PGFX_SAMPLER_CUBE;
    const std::string pglsl = PGfxShaderPixelGlsl(ps, kinds, false);
    EXPECT_NE(pglsl.find("samplerCube u_s6"), std::string::npos);
    EXPECT_NE(pglsl.find("varying vec4 v_tc4;"), std::string::npos);
    EXPECT_NE(pglsl.find("v_tc4.w, v_tc5.w, v_tc6.w"), std::string::npos); // the eye rides in the sets' w
    EXPECT_EQ(pglsl.find("v_tc7"), std::string::npos);

    ASSERT_TRUE(Parse("vs.1.1\nmov oPos, v0\nmov oT3, v3\n", &small));
    // oT3 is the last of the first four sets, so it must not count as an extra one.
    EXPECT_EQ(small.setsWritten, 0u);
    EXPECT_EQ(PGfxShaderVertexGlsl(small).find("v_tc4"), std::string::npos);
}

// Every program of the game reads and is of the kind its name says.
TEST(ShaderText, TheGameProgramsRead)
{
    const std::filesystem::path dir = std::filesystem::path(testpaths::SourceDir()) / "data" / "shaders";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Binary mode hands the parser the bytes as they are on disk, with no newline conversion
        // on the way.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PGfxShaderCode code;
        std::string error;
        EXPECT_TRUE(PGfxParseShader(text.data(), text.size(), code, &error)) << entry.path() << ": " << error;
        // Files with the extension .vso must be vertex programs; a file with another extension in
        // this directory is expected to be a pixel program.
        const bool vertex = entry.path().extension() == ".vso";
        EXPECT_EQ(code.kind, vertex ? PGfxShaderKind::Vertex : PGfxShaderKind::Pixel) << entry.path();
        ++count;
    }
    // Without the count an empty directory would pass, as the loop would check nothing. Adding or
    // removing a program means changing this number.
    EXPECT_EQ(count, 23);
}

// Every program of the game cut to its first half (a half-written or half-copied file) is
// refused by the check, so the device never runs it.
TEST(ShaderText, TheGameProgramsCutInHalfAreRefused)
{
    const std::filesystem::path dir = std::filesystem::path(testpaths::SourceDir()) / "data" / "shaders";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Three cuts make it likelier that some fall inside a line and others near a line end. A
        // text of 300 bytes is cut to 150, 100 and 200.
        for (size_t cut : {text.size() / 2, text.size() / 3, text.size() * 2 / 3}) {
            std::string error;
            EXPECT_FALSE(Parse(text.substr(0, cut), nullptr, &error)) << entry.path() << " cut at " << cut;
        }
    }
}

} // namespace
