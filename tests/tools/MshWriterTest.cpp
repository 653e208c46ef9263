/*
 * Turns small OBJ and side texts into mesh bytes and checks them in two ways: at fixed byte
 * offsets, and through the reader, which must accept what the writer makes. The offset checks pin
 * the format itself, so a mistake shared by writer and reader would still show. Other tests feed
 * bad sources or damaged bytes and look for a piece of the expected message, so that a refusal for
 * the wrong reason does not pass. Most work stays in memory; one test goes through real files to
 * cover names, folders and line numbers in messages.
 */
#include "tools/ByteWriter.h"
#include "tools/MeshSource.h"
#include "tools/MshReader.h"
#include "tools/MshWriter.h"
#include "tools/ObjSource.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace msh_writer_test {

namespace {

// Returns 32 bits so that results compare with unsigned literals. Like the other readers here it
// checks no bounds, so tests must assert the size first.
uint32_t U16At(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
float F32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = U32At(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// Reads up to the first zero byte, so it proves the text and its terminator but says nothing about
// the padding after it.
std::string StrAt(const std::vector<uint8_t>& b, size_t at) { return reinterpret_cast<const char*>(&b[at]); }

// Builds a mesh from source texts; on failure the message is returned in error.
bool BuildMesh(const std::string& objText, const std::string& sideText, std::vector<uint8_t>& out, std::string& error)
{
    ObjSource obj;
    MeshSource side;
    ByteWriter w;
    // The steps short-circuit in this order, so `error` comes from the first one that fails. `out`
    // is assigned only after all three succeed and keeps its old bytes otherwise.
    if (!obj.Parse(objText, error) || !side.Parse(sideText, error) || !MshWriter::Build(side, obj, w, error))
        return false;
    out = w.Data();
    return true;
}

// Several tests depend on this exact shape: the byte offsets used for layout and damage checks
// assume three vertices, three indices and one material.
const char* const kTriangle = "o hull\nv 0 0 0\nv 0 1 0\nv 1 0 0\nvt 0 0\nvt 0 1\nvt 1 0\nusemtl skin\nf 1/1 2/2 3/3\n";

// Neighbouring fields mostly get different values, so that swapped or shifted fields show up.
// Settings left out, such as power and emissive, exercise the defaults.
const char* const kOnePartSide = R"(// one part, one point set, one frame with a track, one range
header 7
material skin
  diffuse 0.5 0.25 1 1
  specular 0.1 0.2 0.3 1
  reflection 0.05
  texture "ships\hull" clamp wrap
  blend 3
end
group 1
  level 0 hull
  points slot1
    params 1 2 3
    0 0 0  1 0 0  0 0 1
  end
end
frame 1 hull
  group 1
  track 0 const 0 pre 1 post 4
    key 0 0
    key 5 2 1 0 0 0 0.5 0.25
  end
end
range def 0 2
)";

} // namespace

// A mesh of one part, checked field by field at the offsets of the format:
// header 25, vertices 3 x 40 at 25, indices at 145, group at 151 (6), level at 157 (6),
// part at 163 (606), point set at 769 (165 + 3 points), frame at 970 (166), its track at
// 1136 (9 + 2 keys of 37), the range at 1219 (29).
TEST(MshWriter, OnePartMeshLayout)
{
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(BuildMesh(kTriangle, kOnePartSide, b, error)) << error;
    // The sizes add up as 1219 + 29 = 1248. A wrong size stops the test here, before the reads
    // below could run past the end.
    ASSERT_EQ(b.size(), 1248u);

    // Compares exactly the 12 magic bytes; the literal's own terminating zero is not part of the
    // format.
    EXPECT_EQ(0, std::memcmp(b.data(), "MESH1999F\r\n\x1a", 12));
    EXPECT_EQ(U32At(b, 12), 7u);
    EXPECT_EQ(U16At(b, 16), 3u); // V
    EXPECT_EQ(U16At(b, 18), 3u); // I
    EXPECT_EQ(U16At(b, 20), 1u); // G
    EXPECT_EQ(U16At(b, 22), 1u); // F
    EXPECT_EQ(b[24], 1);         // A

    // Vertex 1: position (0, 1, 0); flat normal cross(b - a, c - a) = (0, 0, -1); uv0 = uv1.
    EXPECT_EQ(F32At(b, 25 + 40 + 4), 1.0f);
    // A vertex is ten floats: position, normal and two texture coordinate pairs. Vertex 1 thus has
    // its first v at 25 + 40 + 24 + 4 = 93.
    EXPECT_EQ(F32At(b, 25 + 12 + 8), -1.0f);
    EXPECT_EQ(F32At(b, 25 + 40 + 24 + 4), 1.0f);
    EXPECT_EQ(F32At(b, 25 + 40 + 32 + 4), 1.0f);
    EXPECT_EQ(U16At(b, 145), 0u);
    EXPECT_EQ(U16At(b, 147), 1u);
    EXPECT_EQ(U16At(b, 149), 2u);

    EXPECT_EQ(U16At(b, 151), 1u); // group id
    EXPECT_EQ(U16At(b, 153), 1u); // levels
    EXPECT_EQ(U16At(b, 155), 1u); // point sets
    EXPECT_EQ(F32At(b, 157), 0.0f);
    EXPECT_EQ(U16At(b, 161), 1u); // parts

    const size_t p = 163;
    EXPECT_EQ(F32At(b, p + 0), 0.5f);   // diffuse r
    EXPECT_EQ(F32At(b, p + 8), 1.0f);   // diffuse b
    // The source names no ambient colour, so it must take the diffuse value 0.5 and not zero. Each
    // colour is four floats, which puts ambient 16 bytes after diffuse.
    EXPECT_EQ(F32At(b, p + 16), 0.5f);  // ambient follows diffuse
    EXPECT_EQ(F32At(b, p + 40), 0.3f);  // specular b
    EXPECT_EQ(F32At(b, p + 48), 0.0f);  // emissive r
    // The source gives no power either; 20 is the default.
    EXPECT_EQ(F32At(b, p + 64), 20.0f); // power
    EXPECT_EQ(F32At(b, p + 68), 0.05f); // reflection level
    EXPECT_EQ(StrAt(b, p + 72), "ships\\hull");
    // The texture field is 260 bytes, so its last byte must stay zero. This is why a name may have
    // at most 259 characters.
    EXPECT_EQ(b[p + 72 + 259], 0);
    EXPECT_EQ(b[p + 332], 1); // clamp
    EXPECT_EQ(b[p + 333], 2); // wrap
    EXPECT_EQ(StrAt(b, p + 334), "");
    EXPECT_EQ(b[p + 596], 3); // blend kind
    EXPECT_EQ(b[p + 597], 2); // triangle list
    EXPECT_EQ(U16At(b, p + 598), 0u);
    EXPECT_EQ(U16At(b, p + 600), 3u);
    EXPECT_EQ(U16At(b, p + 602), 0u);
    // Counts primitives, not indices: one triangle for the three indices.
    EXPECT_EQ(U16At(b, p + 604), 1u);

    const size_t s = p + 606;
    EXPECT_EQ(StrAt(b, s), "slot1");
    EXPECT_EQ(F32At(b, s + 101), 1.0f);
    EXPECT_EQ(F32At(b, s + 109), 3.0f);
    // The parameters fill 60 bytes, from 101 to 160, which is room for 15 floats. The source gives
    // three, and the fourth must read as zero.
    EXPECT_EQ(F32At(b, s + 113), 0.0f);
    EXPECT_EQ(U32At(b, s + 161), 3u);
    EXPECT_EQ(F32At(b, s + 165 + 12), 1.0f);     // point 1 x
    EXPECT_EQ(F32At(b, s + 165 + 24 + 8), 1.0f); // point 2 z

    const size_t f = s + 165 + 36;
    // Recomputes 769 + 165 + 36 and stops if it is not 970, since the frame checks would otherwise
    // read unrelated bytes.
    ASSERT_EQ(f, 970u);
    EXPECT_EQ(U32At(b, f), 1u);
    EXPECT_EQ(U32At(b, f + 4), 0u);
    EXPECT_EQ(StrAt(b, f + 8), "hull");
    EXPECT_EQ(U16At(b, f + 59), 1u);
    // This range holds the target and halo that movie frames use. A plain frame must leave all of
    // it zero.
    for (size_t i = 85; i < 165; ++i)
        EXPECT_EQ(b[f + i], 0) << i;
    EXPECT_EQ(b[f + 165], 1); // tracks

    const size_t t = f + 166;
    EXPECT_EQ(b[t], 0);          // channel
    EXPECT_EQ(F32At(b, t + 1), 0.0f);
    EXPECT_EQ(U16At(b, t + 5), 2u);
    EXPECT_EQ(b[t + 7], 1);      // pre
    EXPECT_EQ(b[t + 8], 4);      // post
    // The track head takes 9 bytes: channel, constant, key count and the two end modes. A key
    // takes 37: time, value, shape byte and seven floats.
    const size_t k = t + 9 + 37; // second key
    EXPECT_EQ(F32At(b, k), 5.0f);
    EXPECT_EQ(F32At(b, k + 4), 2.0f);
    EXPECT_EQ(b[k + 8], 1);      // shape
    // The seven floats start after the shape byte, and p0 is the fourth of them, hence the 12
    // bytes skipped. The reader returns it as params[3].
    EXPECT_EQ(F32At(b, k + 9 + 12), 0.5f);  // p0
    EXPECT_EQ(F32At(b, k + 9 + 16), 0.25f); // p1
    EXPECT_EQ(b[t + 9 + 8], 3);  // first key: linear by default

    const size_t r = k + 37;
    ASSERT_EQ(r, 1219u);
    EXPECT_EQ(StrAt(b, r), "def");
    EXPECT_EQ(F32At(b, r + 21), 0.0f);
    EXPECT_EQ(F32At(b, r + 25), 2.0f);

    // Reading the same bytes back ties the offsets checked above to the reader's named fields.
    MshReader reader;
    ASSERT_TRUE(reader.Parse(b, error)) << error;
    EXPECT_EQ(reader.groups[0].levels[0].parts[0].texture, "ships\\hull");
    EXPECT_EQ(reader.frames[0].tracks[0].keys[1].params[3], 0.5f);
}

// Parts own contiguous vertex and index ranges; indices are absolute vertex numbers.
TEST(MshWriter, PartsPerMaterialAndPrimitiveKind)
{
    // Material one is used again after two, and two holds faces, lines and a point, so grouping by
    // material and by kind are both needed.
    const char* obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                      "o a\nusemtl one\nf 1 2 3 4\nusemtl two\nf 1 3 2\nl 1 2 3\np 4\nusemtl one\nf 2 3 4\n";
    const char* side = "material one\nend\nmaterial two\nend\n";
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(BuildMesh(obj, side, b, error)) << error;
    MshReader m;
    ASSERT_TRUE(m.Parse(b, error)) << error;
    const auto& parts = m.groups[0].levels[0].parts;
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].kind, 2);
    EXPECT_EQ(parts[0].primitives, 3) << "the quad's fan and the later face of the same material";
    EXPECT_EQ(parts[1].kind, 2);
    EXPECT_EQ(parts[2].kind, 1);
    EXPECT_EQ(parts[2].primitives, 2);
    EXPECT_EQ(parts[3].kind, 0);
    EXPECT_EQ(parts[3].primitives, 1);
    EXPECT_EQ(parts[1].firstVertex, parts[0].firstVertex + parts[0].vertexCount);
    // Index runs follow each other: 3 triangles take 9, one triangle 3, two line segments 4 and
    // the point 1. The parts therefore start at 0, 9, 12 and 16, and the total is 17.
    EXPECT_EQ(parts[1].firstIndex, 9);
    // A part's indices are not relative to its first vertex; if they were, this one would be 0.
    EXPECT_EQ(m.indices[parts[1].firstIndex], parts[1].firstVertex);
    EXPECT_EQ(parts[2].firstIndex, 12);
    EXPECT_EQ(parts[3].firstIndex, 16);
    EXPECT_EQ(m.indices.size(), 17u);
    // Without groups and frames: group 1 and frame 1 over everything.
    ASSERT_EQ(m.frames.size(), 1u);
    EXPECT_EQ(m.frames[0].group, 1);
}

TEST(MshWriter, WindingFlipAndSmoothNormals)
{
    const char* obj = "v 0 0 0\nv 0 1 0\nv 1 0 0\nv 1 1 0.5\nvt 0 0.25\nusemtl m\nf 1/1 2/1 3/1\nf 3/1 2/1 4/1\n";
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(BuildMesh(obj, "material m\nend\n", b, error));
    MshReader flat;
    ASSERT_TRUE(flat.Parse(b, error));
    EXPECT_EQ(flat.vertices.size(), 6u) << "flat faces keep their own corners";
    // Floats 3 to 5 of a vertex are its normal and 6 to 7 its first texture coordinates, so [5] is
    // the normal's z.
    EXPECT_EQ(flat.vertices[0][5], -1.0f);

    ASSERT_TRUE(BuildMesh(obj, "winding ccw\nflipv\nmaterial m\nend\n", b, error));
    MshReader ccw;
    ASSERT_TRUE(ccw.Parse(b, error));
    EXPECT_EQ(ccw.vertices[0][5], 1.0f);
    // The flip reorders the vertices and leaves the indices counting 0, 1, 2. Index 1 is unchanged
    // while the vertex it points to is a different corner.
    EXPECT_EQ(ccw.indices[1], 1);
    EXPECT_EQ(ccw.vertices[1][0], 1.0f) << "second corner is the OBJ's third";
    // flipv turns v into 1 - v, here 1 - 0.25.
    EXPECT_EQ(ccw.vertices[0][7], 0.75f);

    ASSERT_TRUE(BuildMesh(obj, "material m\n smooth\nend\n", b, error));
    MshReader smooth;
    ASSERT_TRUE(smooth.Parse(b, error));
    EXPECT_EQ(smooth.vertices.size(), 4u) << "shared corners are shared vertices";
    // Vertex 1 (0, 1, 0) lies on both faces: its normal is between the two face normals.
    const auto& v = smooth.vertices[1];
    // The faces' cross products are (0, 0, -1) and (0.5, 0.5, -1). A blend keeps z well below zero
    // and tilts x and y away from it; the loose bounds leave the weighting of the faces open.
    EXPECT_LT(v[5], -0.5f);
    EXPECT_GT(std::fabs(v[3]) + std::fabs(v[4]), 0.05f);
    EXPECT_NEAR(v[3] * v[3] + v[4] * v[4] + v[5] * v[5], 1.0f, 1e-5f);
}

TEST(MshWriter, LevelsGroupsAndFrames)
{
    // No face names a material and the side text defines none. Such a mesh must still build,
    // unlike one that names an undefined material.
    const char* obj = "v 0 0 0\nv 0 1 0\nv 1 0 0\no far\nf 1 2 3\no near\nf 1 2 3\nf 1 3 2\no gun\nf 1 2 3\n";
    const char* side = "group 3\n level 500 far\n level 0 near\nend\ngroup 4\n level 0 gun\n"
                       " points center\n  0 1 0\n end\nend\n"
                       "frame 10 body\n group 3\nend\nframe 11 gun\n group 4\n parent 10\n pivot 1 2 3\n angles 0.5 0 0\nend\n";
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(BuildMesh(obj, side, b, error)) << error;
    MshReader m;
    ASSERT_TRUE(m.Parse(b, error)) << error;
    ASSERT_EQ(m.groups.size(), 2u);
    ASSERT_EQ(m.groups[0].levels.size(), 2u);
    // Levels stay in the order the source lists them, not sorted by distance: 500 comes before 0.
    EXPECT_EQ(m.groups[0].levels[0].distance, 500.0f);
    EXPECT_EQ(m.groups[0].levels[0].parts[0].primitives, 1);
    EXPECT_EQ(m.groups[0].levels[1].parts[0].primitives, 2);
    EXPECT_EQ(m.groups[1].id, 4);
    ASSERT_EQ(m.PointSets().size(), 1u);
    EXPECT_EQ(m.PointSets()[0]->name, "center");
    ASSERT_EQ(m.frames.size(), 2u);
    // A parent is given by its frame number, 10, and not by its position in the list, which is 0.
    EXPECT_EQ(m.frames[1].parent, 10u);
    EXPECT_EQ(m.frames[1].pivot[2], 3.0f);
    EXPECT_EQ(m.frames[1].angles[0], 0.5f);
}

// Bad sources fail with a message that names the problem.
TEST(MshWriter, BadSourcesFailWithAMessage)
{
    const std::string obj = kTriangle;
    // The triangle names skin, so cases about other problems need this definition to get past the
    // undefined material.
    const std::string mat = "material skin\nend\n";
    std::string ranges21;
    for (int i = 0; i < 21; ++i)
        ranges21 += "range r" + std::to_string(i) + " 0 1\n";
    // The too-long names are one character over their limits: 21, 101, 260 and 51. In `f 1 2 -4`
    // the negative index counts back from the last of three vertices, one step too far.
    struct Case {
        std::string obj, side, message;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 5\n", "", "out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "", "out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/4 2 3\n", "", "texture coordinate index"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -4\n", "", "out of range"},
        {"v 0 0 0\nv 1 0 x\n", "", "bad number"},
        {"v 0 0 0\nf 1 1\n", "", "at least 3"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1/1/1 2 3\n", "", "bad corner"},
        {"", "", "no geometry"},
        {obj, "", "not defined"},
        {obj, mat + "group 1\n level 0 wing\nend\n", "not in the OBJ"},
        {obj + "o extra\nf 1 2 3\n", mat + "group 1\n level 0 hull\nend\n", "shown by no level"},
        {obj, mat + "frame 1\n group 2\nend\n", "does not exist"},
        {obj, mat + "frame 1\n group 1\n parent 2\nend\nframe 2\nend\n", "not an earlier frame"},
        {obj, mat + "frame 1\n group 1\nend\nframe 1\nend\n", "used twice"},
        {obj, mat + "frame 1\nend\n", "no bounds"},
        {obj, mat + "group 1\n level 0 hull\nend\ngroup 1\n level 0 hull\nend\n", "defined twice"},
        {obj, mat + "group 0\nend\n", "1..65535"},
        {obj, mat + "group 1\nend\n", "levels"},
        {obj, mat + ranges21, "more than 20"},
        {obj, mat + "range " + std::string(21, 'n') + " 0 1\n", "longer than 20"},
        {obj, mat + "group 1\n level 0 hull\n points " + std::string(101, 'p') + "\n end\nend\n", "longer than 100"},
        {obj, "material skin\n texture \"" + std::string(260, 't') + "\"\nend\n", "longer than 259"},
        {obj, mat + "frame 1 " + std::string(51, 'f') + "\n group 1\nend\n", "longer than 50"},
        {obj, "material skin\n shiny\nend\n", "unknown material keyword"},
        {obj, "material skin\n diffuse 1 x 1\nend\n", "bad number"},
        {obj, "material skin\n", "no \"end\""},
        {obj, mat + "material skin\nend\n", "defined twice"},
        {obj, "material skin\n texture \"a\" sideways\nend\n", "address mode"},
        {obj, mat + "frame 1\n group 1\n track 13\n end\nend\n", "0..12"},
        {obj, mat + "frame 1\n group 1\n track 0 pre 7\n end\nend\n", "0..5"},
        {obj, mat + "frame 1\n group 1\n track 0\n key 1\n end\nend\n", "needs 2 numbers"},
        {obj, mat + "group 1\n level 0 hull\n points s\n 1 2\n end\nend\n", "whole points"},
        {obj, mat + "wobble 3\n", "unknown keyword"},
        {obj, mat + "winding sideways\n", "cw or ccw"},
    };
    for (const Case& c : cases) {
        // Both are fresh for each case, so a message left by an earlier case cannot satisfy the
        // search.
        std::vector<uint8_t> b;
        std::string error;
        EXPECT_FALSE(BuildMesh(c.obj, c.side, b, error)) << c.side;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nfor: " << c.side;
    }
}

TEST(MshWriter, SixteenBitLimits)
{
    // 22000 faces with corners of their own: 66000 vertices.
    std::string many = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Without smoothing or given normals, corners are not shared: 22000 * 3 = 66000 vertices,
    // above the 65535 that a 16-bit count can hold.
    for (int i = 0; i < 22000; ++i)
        many += "f 1 2 3\n";
    std::vector<uint8_t> b;
    std::string error;
    EXPECT_FALSE(BuildMesh(many, "", b, error));
    EXPECT_NE(error.find("too many vertices"), std::string::npos) << error;

    // The same faces over three shared corners: 3 vertices but 66000 indices.
    std::string shared = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 -1\n";
    // Every corner names the same normal, so equal corners merge into one vertex and only the
    // index count passes the limit.
    for (int i = 0; i < 22000; ++i)
        shared += "f 1//1 2//1 3//1\n";
    EXPECT_FALSE(BuildMesh(shared, "", b, error));
    EXPECT_NE(error.find("too many indices"), std::string::npos) << error;
}

TEST(MshWriter, MissingFilesFailWithTheirNames)
{
    std::string dir = testpaths::MakeTempDir("mshwriter");
    // With an empty folder name the paths below would point at the file system's root.
    ASSERT_FALSE(dir.empty());
    std::string error;
    EXPECT_FALSE(MshWriter::Convert(dir + "/none.src", dir + "/none.msh", error));
    EXPECT_NE(error.find("none.src"), std::string::npos) << error;

    // The temporary stream closes at the end of the statement, so the text is on disk before
    // Convert reads it. With no obj line, the OBJ is looked for under the source's own base name.
    std::ofstream(dir + "/lonely.src") << "material m\nend\n";
    EXPECT_FALSE(MshWriter::Convert(dir + "/lonely.src", dir + "/lonely.msh", error));
    EXPECT_NE(error.find("lonely.obj"), std::string::npos) << error;

    std::ofstream(dir + "/tri.obj") << kTriangle;
    std::ofstream(dir + "/ok.src") << "obj tri.obj\n" << kOnePartSide;
    // The obj line is resolved against the source's folder, and the folder `out` does not exist
    // until Convert makes it.
    ASSERT_TRUE(MshWriter::Convert(dir + "/ok.src", dir + "/out/ok.msh", error)) << error;
    EXPECT_EQ(std::filesystem::file_size(dir + "/out/ok.msh"), 1248u);

    std::ofstream(dir + "/bad.src") << "material skin\nend\nwobble\n";
    EXPECT_FALSE(MshWriter::Convert(dir + "/bad.src", dir + "/bad.msh", error));
    // The message gives file and line. There is no bad.obj either, so the source's own error must
    // be reported before the OBJ is looked for.
    EXPECT_NE(error.find("bad.src:3"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

// The reader behind the data checks fails cleanly on every damaged file.
TEST(MshReader, RejectsDamagedFiles)
{
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(BuildMesh(kTriangle, kOnePartSide, good, error)) << error;
    MshReader r;
    // Tries every shorter length, the empty file included, so a cut at any field boundary or
    // inside a field is covered.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_FALSE(r.Parse(cut, error)) << n;
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The reader must use up the file exactly; one byte left over is an error.
    EXPECT_FALSE(r.Parse(longer, error));

    // Each patch changes one byte at an offset from the layout above. In wider fields it is the
    // low byte and the higher ones are zero, so the field's value becomes the number given.
    struct Patch {
        size_t at;
        uint8_t value;
        const char* message;
    } patches[] = {
        {0, 'm', "magic"},
        {24, 21, "20 animation"},
        {147, 7, "outside its vertex range"}, // index 1 -> 7
        {163 + 597, 3, "primitive kind"},
        {163 + 604, 2, "index range"},       // two triangles over three indices
        {163 + 600, 9, "vertex range"},
        {151, 0, "group id"},
        {970 + 4, 5, "unknown parent"},
        {970 + 59, 9, "unknown group"},
        {1136, 13, "track channel"},
    };
    for (const Patch& p : patches) {
        // Starts again from the good bytes, so each file has a single fault and the message can be
        // matched to it.
        std::vector<uint8_t> bad = good;
        bad[p.at] = p.value;
        EXPECT_FALSE(r.Parse(bad, error)) << p.at;
        EXPECT_NE(error.find(p.message), std::string::npos) << p.at << ": " << error;
    }
}

// Movie meshes: a frame's target and halo go into block one; value channels 9..12 are
// tracks like the others; channel 13 is refused.
TEST(MshWriter, MovieTargetsHalosAndValueChannels)
{
    const std::string side = R"(material skin
end
frame 3 lamp
  group 1
end
frame 1 "cam#__camera__"
  target 2
  halo 0.25 0.5 1
  track 12 const 1.5
  end
  track 9
    key 1 0
    key 0 2
  end
end
frame 2 "lead#ship.3"
end
range movie 0 4
)";
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(BuildMesh(kTriangle, side, b, error)) << error;
    // The two frames are the last records before the range (29 bytes).
    const size_t second = b.size() - 29 - 166;
    const size_t first = second - (166 + 9 + (9 + 2 * 37));
    EXPECT_EQ(StrAt(b, first + 8), "cam#__camera__");
    // The target is a frame defined later in the source. That is allowed here, while a parent must
    // come earlier.
    EXPECT_EQ(U32At(b, first + 85), 2u);
    // A flag byte precedes the three halo floats, so a frame without a halo differs from one whose
    // halo values are zero.
    EXPECT_EQ(b[first + 89], 1);
    EXPECT_EQ(F32At(b, first + 90), 0.25f);
    EXPECT_EQ(F32At(b, first + 98), 1.0f);
    EXPECT_EQ(b[first + 165], 2); // tracks
    // Tracks keep the source's order, 12 before 9. The first has only its constant and no keys.
    EXPECT_EQ(b[first + 166], 12);
    EXPECT_EQ(F32At(b, first + 167), 1.5f);
    EXPECT_EQ(b[first + 166 + 9], 9);
    EXPECT_EQ(StrAt(b, second + 8), "lead#ship.3");
    EXPECT_EQ(U32At(b, second + 85), 0u);
    EXPECT_EQ(b[second + 89], 0);

    const std::string tooFar = "material skin\nend\nframe 1 x\n  group 1\n  track 13\n  end\nend\n";
    EXPECT_FALSE(BuildMesh(kTriangle, tooFar, b, error));
}

} // namespace msh_writer_test
