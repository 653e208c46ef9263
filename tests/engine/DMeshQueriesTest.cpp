// Mesh queries: vertex editing per vertex format, material and texture edits, primitive
// counts, radius, hit points and random surface points, on meshes built in memory, on the
// demo meshes of the program folder and on meshes built in code.

#include "support/MshBytes.h"
#include "support/RenderSpace.h"

#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DTexture.h"
#include "platform/PRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

using rendertest::LooseFiles;
using rendertest::NullSpace;
using namespace mshbytes;

namespace {

// Fixture that gives each test a fresh null-device space and an owner for the meshes it asks for.
// Meshes from Demo and Load go into held, which stands for one reference per entry. A test that
// makes a mesh another way pushes it into held itself. TearDown runs before the members are
// destroyed, so the meshes are released while the space still exists.
struct Queries : ::testing::Test {
    LooseFiles files;
    NullSpace ns;
    std::vector<DMesh*> held;
    void SetUp() override
    {
        ASSERT_TRUE(ns.Open());
        std::snprintf(S()->meshPath, sizeof S()->meshPath, "%s", "meshes\\");
        // Seeding anew before each test keeps the generator's sequence independent of which tests
        // ran earlier.
        PSrand(7);
    }
    void TearDown() override
    {
        for (DMesh* m : held)
            m->Release();
    }
    DSpace* S() { return ns.space.get(); }
    DMesh* Demo(const char* name)
    {
        DMesh* m = S()->GetMesh(name);
        // A failed lookup is returned but not held, so callers have to assert on the result before
        // using it.
        if (m)
            held.push_back(m);
        return m;
    }
    // Serialises the description to mesh file bytes and builds the mesh from them, so tests can
    // shape parts, frames and tracks that no demo mesh has.
    DMesh* Load(const Mesh& src, const char* name = "test\\queries")
    {
        const std::vector<uint8_t> bytes = src.Bytes();
        DMesh* m = DMesh::CreateFromMemory(S(), name, bytes.data(), bytes.size(), false);
        if (m) {
            // The count is set by hand to the one reference that held stands for, which the single
            // Release in TearDown then gives back.
            m->refCount = 1;
            held.push_back(m);
        }
        return m;
    }
};

// Copies a raw value out of the vertex buffer by byte offset, bypassing the mesh's own getters.
// The copy needs no alignment, but nothing is range-checked: vertex and offset must lie inside the
// buffer.
template <class T>
T Field(const DMesh* m, int vertex, int offset)
{
    T v;
    std::memcpy(&v, m->vertices + size_t(vertex) * size_t(m->stride) + offset, sizeof v);
    return v;
}

// The tolerance applies to each coordinate on its own, not to the distance between the points.
bool Same(const PVector3& a, const PVector3& b, float tol = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

// Every vertex of the most detailed level of every frame's group, placed by its frame.
std::vector<PVector3> SurfaceVertices(const DMesh* m)
{
    std::vector<PVector3> out;
    // Walking frames rather than groups matters: a group placed by two frames yields its vertices
    // twice, once at each place, and a frame without a group yields none.
    for (const DMeshFrame* f = m->frames.first; f; f = f->next) {
        const DMeshLod* l = f->group ? f->group->MostDetailed() : nullptr;
        for (const DMeshPart* p = l ? l->parts.first : nullptr; p; p = p->next)
            for (int i = p->firstVertex; i < p->firstVertex + p->vertexCount; ++i) {
                PVector3 v, q;
                PVec3TransformCoord(&q, m->GetVertexPosition(&v, i), &f->absoluteRestMatrix);
                out.push_back(q);
            }
    }
    return out;
}

bool IsOneOf(const PVector3& p, const std::vector<PVector3>& set)
{
    for (const PVector3& q : set)
        if (Same(p, q))
            return true;
    return false;
}

// A quad of the plane z = z0 over [-h, h]^2 with the normal (0, 0, nz).
void AddQuad(Mesh& m, float z0, float h, float nz)
{
    // Taken before the vertices are added, so the indices below are relative to this quad. For the
    // second quad in HitMesh it is 4, giving the triangles 4 5 6 and 4 6 7.
    const uint16_t first = uint16_t(m.vertices.size());
    for (auto [x, y] : {std::pair{-h, -h}, {h, -h}, {h, h}, {-h, h}})
        m.vertices.push_back({{x, y, z0}, {0, 0, nz}, {0, 0}, {0, 0}});
    for (int k : {0, 1, 2, 0, 2, 3})
        m.indices.push_back(uint16_t(first + k));
}

// A track with a value and no keys. HitMesh uses it as it is for the still frame and adds keys to
// a copy for the moving one.
Track Constant(uint8_t channel, float value)
{
    Track t;
    t.channel = channel;
    t.constant = value;
    return t;
}

// One frame moved to x = 10 holding a quad facing +z at z = 1, one facing -z at z = -1 and a
// large quad at z = 0 (flat: its normal is across the box direction of its corners, so none
// of its vertices counts); a second, animated frame holds a small box at the same place.
// The mesh box is x 8..12, y -2..2, z -1..1.
Mesh HitMesh()
{
    Mesh m;
    AddQuad(m, 1.0f, 0.25f, 1.0f);
    AddQuad(m, -1.0f, 0.25f, -1.0f);
    AddQuad(m, 0.0f, 2.0f, 1.0f);
    Group g;
    g.id = 1;
    // Each quad adds 4 vertices and 6 indices, so the three parts start at vertices 0, 4, 8 and at
    // indices 0, 6, 12, with two triangles each.
    g.levels.push_back({0, {MakePart(0, 4, 0, 2), MakePart(4, 4, 6, 2), MakePart(8, 4, 12, 2)}});
    m.groups.push_back(g);
    // Both offsets must be read before AddBox appends to the arrays. After three quads they are 12
    // and 18.
    const uint16_t boxFirst = uint16_t(m.vertices.size()), boxIndex = uint16_t(m.indices.size());
    AddBox(m, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    Group box;
    box.id = 2;
    box.levels.push_back({0, {MakePart(boxFirst, 24, boxIndex, 12)}});
    m.groups.push_back(box);

    Frame still;
    still.id = 1;
    still.group = 1;
    still.tracks = {Constant(0, 10.0f)};
    Frame moving;
    moving.id = 2;
    moving.group = 2;
    // Two keys with different values, 10 at the start and 10.5 at time 1, are what makes this
    // frame count as animated. The hit point test asserts that flag first, because its expected
    // bins depend on it.
    Track keyed = Constant(0, 10.0f);
    Key a, b;
    a.value = 10.0f;
    b.time = 1.0f;
    b.value = 10.5f;
    keyed.keys = {a, b};
    moving.tracks = {keyed};
    // The moving frame goes last: the hit point test reaches it through frames.last.
    m.frames = {still, moving};
    m.ranges = {{"wobble", 0.0f, 1.0f}};
    return m;
}

} // namespace

// Writes all fields of one vertex through the setters, then reads the raw bytes back at the
// offsets the format implies. A setter for a field the format lacks has to leave the vertex alone.
TEST_F(Queries, VertexFieldsOfEveryFormat)
{
    struct Case {
        uint32_t fvf;
        int normal, uv0, uv1, diffuse, specular; // byte offsets, -1 none
        bool rhw;
    };
    // The offsets add up in the order position, normal, diffuse, specular, texture coordinates.
    // For 0x1C2 that is 12 bytes of position, colours at 12 and 16, then coordinates at 20. For
    // 0x144 the position takes 16 bytes because of its fourth float, so diffuse moves to 16.
    const Case cases[] = {
        {0x212, 12, 24, 32, -1, -1, false}, {0x112, 12, 24, -1, -1, -1, false}, {0x1C2, -1, 20, -1, 12, 16, false},
        {0x144, -1, 20, -1, 16, -1, true},  {0x42, -1, -1, -1, 12, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        DMesh m;
        ASSERT_TRUE(m.Init(S(), 3, 0, false, c.fvf));
        // Vertex 1 is the middle one of three, so a write that strays in either direction shows up
        // in the zero check on vertices 0 and 2.
        m.SetVertexPosition(1, {1, 2, 3});
        m.SetVertexNormal(1, {0, 1, 0});
        m.SetVertexTexCoord(1, 0.25f, 0.75f);
        m.SetVertexColors(1, 0x11223344u, 0x55667788u);
        EXPECT_EQ(Field<float>(&m, 1, 8), 3.0f);
        // Offset 12 holds the fourth position float, which must be 1, or the normal's x, which was
        // set to 0. For the remaining formats the field is compared with itself, since a colour
        // lies there and is checked further down.
        EXPECT_EQ(Field<float>(&m, 1, 12), c.rhw ? 1.0f : (c.normal == 12 ? 0.0f : Field<float>(&m, 1, 12)));
        PVector3 p, n;
        EXPECT_TRUE(Same(*m.GetVertexPosition(&p, 1), {1, 2, 3}));
        // In a format without normals the getter must yield the zero vector, even though a normal
        // was set.
        EXPECT_TRUE(Same(*m.GetVertexNormal(&n, 1), c.normal >= 0 ? PVector3{0, 1, 0} : PVector3{0, 0, 0}));
        // One call to SetVertexTexCoord fills both coordinate sets where the format has two.
        for (int uv : {c.uv0, c.uv1})
            if (uv >= 0) {
                EXPECT_EQ(Field<float>(&m, 1, uv), 0.25f);
                EXPECT_EQ(Field<float>(&m, 1, uv + 4), 0.75f);
            }
        if (c.diffuse >= 0) {
            EXPECT_EQ(Field<uint32_t>(&m, 1, c.diffuse), 0x11223344u);
        }
        if (c.specular >= 0) {
            EXPECT_EQ(Field<uint32_t>(&m, 1, c.specular), 0x55667788u);
        }
        // The other vertices are untouched; indices outside the mesh change and read nothing.
        for (int i : {0, 2})
            for (int b = 0; b < m.stride; ++b)
                ASSERT_EQ(m.vertices[size_t(i) * size_t(m.stride) + size_t(b)], 0) << i;
        // The last index is chosen for its product with the stride: 2^30 times 32 wraps to 0 in 32
        // bits and would land on vertex 0. The range test therefore has to be made on the index,
        // before multiplying.
        for (int i : {-1, 3, 1 << 30}) {
            m.SetVertexPosition(i, {9, 9, 9});
            m.SetVertexNormal(i, {9, 9, 9});
            m.SetVertexTexCoord(i, 9, 9);
            m.SetVertexColors(i, 9, 9);
            EXPECT_TRUE(Same(*m.GetVertexPosition(&p, i), {0, 0, 0}));
            EXPECT_TRUE(Same(*m.GetVertexNormal(&n, i), {0, 0, 0}));
        }
    }
}

TEST_F(Queries, AllVertexColoursPackTheFloatChannels)
{
    DMesh m;
    ASSERT_TRUE(m.Init(S(), 4, 0, false, 0x1C2));
    // Channels are clamped to 0..1, scaled by 255, rounded by adding 0.5 and packed as ARGB. So
    // 0.5 gives 127.5 + 0.5 = 128 or 0x80, 1.2 becomes 0xFF and -0.3 becomes 0. In the second
    // colour 0.2 gives 51 or 0x33, and 0.999 gives 255.
    m.SetAllVertexColors({0.5f, 1.2f, -0.3f, 1.0f}, {0.0f, 0.2f, 0.999f, 0.001f});
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Field<uint32_t>(&m, i, 12), 0xFF80FF00u); // a 255, r 128, g 255, b 0
        EXPECT_EQ(Field<uint32_t>(&m, i, 16), 0x000033FFu); // 0.001 x 255 + 0.5 truncates to 0
    }
}

TEST_F(Queries, PrimitiveCountsMatchWhatTheMostDetailedLevelsDraw)
{
    for (const char* name : {"ships\\corvette", "ships\\cruiser", "earth\\devices\\turret"}) {
        SCOPED_TRACE(name);
        DMesh* m = Demo(name);
        ASSERT_NE(m, nullptr);
        DRenderStats counted;
        // A leftover value in a counter that CountPrimitives does not fill itself, to prove that
        // it clears the whole set.
        counted[DRenderStats::WorldChanges] = 99;
        m->CountPrimitives(&counted);
        EXPECT_EQ(counted[DRenderStats::WorldChanges], 0u); // cleared first
        S()->stats.Clear();
        uint32_t parts = 0;
        for (DMeshFrame* f = m->frames.first; f; f = f->next)
            if (f->group) {
                // Draws the same levels that CountPrimitives counts, one draw per frame, so that
                // the space's own statistics serve as the expected value.
                f->group->MostDetailed()->Render(true);
                parts += uint32_t(f->group->MostDetailed()->parts.count);
            }
        EXPECT_GT(counted[DRenderStats::Triangles], 0u);
        EXPECT_EQ(counted[DRenderStats::Triangles], S()->stats[DRenderStats::Triangles]);
        EXPECT_EQ(counted[DRenderStats::MeshParts], parts);
    }
    // Points and lines count apart from triangles; a group placed by two frames counts twice.
    Mesh src = Triangle();
    // The ten indices are shared out as 3 for one triangle, 4 for two lines and 3 for three
    // points, which is why the parts start at index 0, 3 and 7. Two frames place the group, so the
    // totals are 2 triangles, 4 lines, 6 points and 6 parts.
    src.indices = {0, 1, 2, 0, 1, 1, 2, 0, 1, 2};
    src.groups[0].levels[0].parts = {MakePart(0, 3, 0, 1), MakePart(0, 3, 3, 2, 1), MakePart(0, 3, 7, 3, 0)};
    Frame second;
    second.id = 2;
    src.frames.push_back(second);
    Frame empty;
    empty.id = 3;
    // A frame that places no group must add nothing and must not be followed into a null group.
    empty.group = 0;
    src.frames.push_back(empty);
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    DRenderStats s;
    m->CountPrimitives(&s);
    EXPECT_EQ(s[DRenderStats::Triangles], 2u);
    EXPECT_EQ(s[DRenderStats::Lines], 4u);
    EXPECT_EQ(s[DRenderStats::Points], 6u);
    EXPECT_EQ(s[DRenderStats::MeshParts], 6u);
}

TEST_F(Queries, RadiusOfTheFarthestVertexUnderAMatrix)
{
    DMesh* m = Demo("earth\\devices\\turret");
    ASSERT_NE(m, nullptr);
    // The expected radius is worked out from the placed vertices, independently of GetRadius.
    float farthest = 0.0f;
    for (const PVector3& v : SurfaceVertices(m))
        farthest = std::max(farthest, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    EXPECT_GT(farthest, 0.0f);
    EXPECT_FLOAT_EQ(m->GetRadius(IdentityMatrix), farthest);
    PMatrix twice, away;
    PMatrixScaling(&twice, 2, 2, 2);
    EXPECT_FLOAT_EQ(m->GetRadius(twice), 2 * farthest);
    // After a shift by 1000 the exact radius depends on the direction of the farthest vertex, but
    // the triangle inequality keeps it between 1000 - farthest and 1000 + farthest.
    PMatrixTranslation(&away, 0, 1000, 0);
    EXPECT_GT(m->GetRadius(away), 1000.0f - farthest);
    EXPECT_LT(m->GetRadius(away), 1000.0f + farthest);
    // The box bounds it: at least each extreme coordinate, at most the farthest corner.
    const float corner = std::hypot(std::max(-m->boxMin.x, m->boxMax.x), std::max(-m->boxMin.y, m->boxMax.y),
                                    std::max(-m->boxMin.z, m->boxMax.z));
    EXPECT_LE(farthest, corner + 0.01f);
    EXPECT_GE(farthest, m->boxMax.y - 0.01f);
    DMesh* null = DMesh::CreateNull(S());
    held.push_back(null);
    // The null mesh has a small non-empty box but no vertices, so a radius of 0 shows that the
    // result comes from vertices and not from the box.
    EXPECT_EQ(null->GetRadius(IdentityMatrix), 0.0f);
}

TEST_F(Queries, HitPointsFaceTheSideTheyAreAskedFor)
{
    DMesh* m = Load(HitMesh());
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->frames.last->animated);
    EXPECT_NEAR(m->boxMin.x, 8.0f, 1e-5f);
    EXPECT_NEAR(m->boxMax.z, 1.0f, 1e-5f);

    // Before preparing: any surface point.
    const std::vector<PVector3> all = SurfaceVertices(m);
    PVector3 p;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(IsOneOf(*m->RandomSurfacePointFacing(&p, {0, 0, 5}), all));

    m->PrepareHitPoints();
    ASSERT_TRUE(m->hitPointsPrepared);
    // The box matrix maps the unit cube onto the mesh box.
    PVector3 lo, hi;
    // With the box x 8..12, y -2..2, z -1..1 the matrix takes u to 10 + 2u in x, 2u in y and u in
    // z. The corner (-1, -1, -1) therefore lands on (8, -2, -1).
    const PVector3 minusOne = {-1, -1, -1};
    PVec3TransformCoord(&lo, &minusOne, &m->hitBox);
    PVec3TransformCoord(&hi, &OneVector, &m->hitBox);
    EXPECT_TRUE(Same(lo, m->boxMin));
    EXPECT_TRUE(Same(hi, m->boxMax));
    // Only the two small quads count: the flat one faces across, the box frame is animated.
    const int expected[6] = {0, 0, 0, 0, 4, 4};
    // A vertex goes into the bin of its dominant axis in box space, provided its normal points the
    // same way. The corner (10.25, 0.25, 1) becomes (0.125, 0.125, 1), a z side, and its normal
    // agrees. The flat quad's corner (12, 2, 0) becomes (1, 1, 0), whose dot product with (0, 0,
    // 1) is 0, so it is left out.
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(m->hitBins[face].count, expected[face]) << face;

    std::set<std::pair<float, float>> seen;
    for (int i = 0; i < 200; ++i) {
        // The target is a point in mesh space and is judged relative to the box: (10, 0, 5)
        // becomes (0, 0, 5), so the +z side is chosen.
        m->RandomSurfacePointFacing(&p, {10, 0, 5});
        // Exact comparison is fine here because the frame moves only x and passes z through
        // unchanged.
        ASSERT_EQ(p.z, 1.0f);
        ASSERT_NEAR(p.x, 10.0f, 0.25f + 1e-5f); // placed by the frame
        seen.insert({p.x, p.y});
        m->RandomSurfacePointFacing(&p, {10, 0.3f, -5});
        ASSERT_EQ(p.z, -1.0f);
    }
    EXPECT_EQ(seen.size(), 4u); // every corner turns up
    // A side without hit points falls back to any surface point.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(IsOneOf(*m->RandomSurfacePointFacing(&p, {50, 0, 0}), all));
    // A second preparation changes nothing.
    uint16_t* bin = m->hitBins[4].vertices;
    m->PrepareHitPoints();
    // The same pointer means that the second call returned early and did not build the bins again.
    EXPECT_EQ(m->hitBins[4].vertices, bin);
}

TEST_F(Queries, HitPointsOfTheDemoShipsLieOnTheirSides)
{
    for (const char* name : {"ships\\corvette", "ships\\cruiser", "stations\\outpost"}) {
        SCOPED_TRACE(name);
        DMesh* m = Demo(name);
        ASSERT_NE(m, nullptr);
        m->PrepareHitPoints();
        int total = 0;
        for (int face = 0; face < 6; ++face) {
            const DMesh::HitBin& bin = m->hitBins[face];
            EXPECT_GT(bin.count, 0) << "a closed hull has points on side " << face;
            total += bin.count;
            // Each bin keeps two parallel arrays, the vertex index and the frame that places it.
            // Both are needed, as the vertex alone does not say where it ends up.
            for (int k = 0; k < bin.count; ++k) {
                PVector3 v, world, q, n, wn;
                PVec3TransformCoord(&world, m->GetVertexPosition(&v, bin.vertices[k]), &bin.frames[k]->absoluteRestMatrix);
                // Going back through the inverse box matrix evens out the proportions of the hull.
                // On a long ship, a raw mesh-space direction would favour the long axis.
                PVec3TransformCoord(&q, &world, &m->hitBoxInverse);
                ASSERT_EQ(DominantAxisFace(&q), face);
                // The normal goes through TransformNormal, which ignores the frame's translation.
                // Its dot product with the box-space position must be strictly positive, the
                // condition for being in a bin at all.
                PVec3TransformNormal(&wn, m->GetVertexNormal(&n, bin.vertices[k]), &bin.frames[k]->absoluteRestMatrix);
                ASSERT_GT(wn.x * q.x + wn.y * q.y + wn.z * q.z, 0.0f);
            }
        }
        // A vertex has one dominant axis, so each placing frame puts it in at most one bin. The
        // bound by the vertex count relies on the ship's groups being placed once.
        EXPECT_LE(total, m->vertexCount);
        // Facing forward gives points ahead of the box centre; facing up, above it.
        const float cz = (m->boxMin.z + m->boxMax.z) / 2, cy = (m->boxMin.y + m->boxMax.y) / 2;
        PVector3 p;
        for (int i = 0; i < 100; ++i) {
            // A point in the +z bin has a positive z in box space, which is the same as lying
            // beyond the box centre in mesh space. The target is 1000 away so that z dominates
            // whatever the ship's proportions are.
            ASSERT_GT(m->RandomSurfacePointFacing(&p, {0, 0, 1000})->z, cz);
            ASSERT_GT(m->RandomSurfacePointFacing(&p, {0, 1000, 0})->y, cy);
        }
    }
}

TEST_F(Queries, RandomSurfacePointsAreVerticesOfFramesWithGeometry)
{
    DMesh* ship = Demo("earth\\devices\\turret");
    ASSERT_NE(ship, nullptr);
    const std::vector<PVector3> all = SurfaceVertices(ship);
    // Collects distinct heights to show that the draws spread over the mesh and do not keep
    // returning one vertex.
    std::set<float> heights;
    PVector3 p;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(IsOneOf(*ship->RandomSurfacePoint(&p), all));
        heights.insert(p.y);
    }
    EXPECT_GT(heights.size(), 5u);
    // Without frames, or without any frame that has geometry: the origin, at once.
    DMesh* null = DMesh::CreateNull(S());
    held.push_back(null);
    // Preset to a value other than the origin, so that the check passes only if the call really
    // writes its result.
    p = {1, 1, 1};
    EXPECT_TRUE(Same(*null->RandomSurfacePoint(&p), {0, 0, 0}));
    Mesh src = Triangle();
    // The mesh keeps its vertices, but no frame places them. A search that kept drawing frames
    // until one had geometry would not end here.
    src.frames[0].group = 0;
    DMesh* bare = Load(src, "test\\bare");
    ASSERT_NE(bare, nullptr);
    p = {1, 1, 1};
    EXPECT_TRUE(Same(*bare->RandomSurfacePoint(&p), {0, 0, 0}));
    p = {1, 1, 1};
    // Preparing a mesh without placed geometry must leave the bins empty, and the facing query
    // then falls through to the origin as well.
    bare->PrepareHitPoints();
    EXPECT_TRUE(Same(*bare->RandomSurfacePointFacing(&p, {0, 0, 1}), {0, 0, 0}));
}

TEST_F(Queries, MaterialAndTexturesOfTheMostDetailedLevels)
{
    DMesh* m = Demo("ships\\cruiser");
    ASSERT_NE(m, nullptr);
    DMeshLod* far = m->groups.first->levels.first;
    DMeshLod* near = m->groups.first->MostDetailed();
    // The test needs a mesh with at least two levels of detail, since it checks that edits reach
    // the detailed level and leave the far one as it was.
    ASSERT_NE(far, near);
    const PGfxMaterial farMaterial = far->parts.first->material;
    PGfxMaterial red = {};
    red.Diffuse = {1, 0, 0, 1};
    red.Power = 3;
    m->SetMaterial(red);
    for (DMeshPart* p = near->parts.first; p; p = p->next)
        EXPECT_EQ(std::memcmp(&p->material, &red, sizeof red), 0);
    EXPECT_EQ(std::memcmp(&far->parts.first->material, &farMaterial, sizeof red), 0);

    // Textures: a list of two for the first two parts, the rest get none.
    DTexture* a = S()->GetTexture("props\\glass"); // textures the cruiser does not use
    DTexture* b = S()->GetTexture("devices\\device");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    DTexture* oldFirst = near->parts.first->texture;
    ASSERT_NE(oldFirst, nullptr);
    // Without this extra reference SetTextures could drop the last one, and reading refCount
    // afterwards would touch a freed texture.
    ++oldFirst->refCount; // kept alive for the check below
    const int32_t oldCount = oldFirst->refCount, aCount = a->refCount;
    // The null second entry must clear the second part's texture, just like running past the end
    // of the list does for later parts.
    DTexture* list[2] = {a, nullptr};
    DTexture* second[2] = {b, b};
    m->SetTextures(list, second, 2, PGFX_TADDRESS_MIRROR, PGFX_TADDRESS_CLAMP);
    DMeshPart* p0 = near->parts.first;
    EXPECT_EQ(p0->texture, a);
    // One address mode serves both directions of a texture set: the first mode goes to U and V of
    // texture, the second to U and V of texture2.
    EXPECT_EQ(p0->addressU, uint32_t(PGFX_TADDRESS_MIRROR));
    EXPECT_EQ(p0->addressV, uint32_t(PGFX_TADDRESS_MIRROR));
    EXPECT_EQ(p0->texture2, b);
    EXPECT_EQ(p0->address2V, uint32_t(PGFX_TADDRESS_CLAMP));
    EXPECT_EQ(p0->next->texture, nullptr);
    EXPECT_EQ(p0->next->texture2, b);
    for (DMeshPart* p = p0->next->next; p; p = p->next)
        EXPECT_EQ(p->texture, nullptr);
    EXPECT_EQ(a->refCount, aCount + 1);
    // Only a decrease is checked, not an exact number, because several parts may have shared the
    // old texture and each gives up its own reference.
    EXPECT_LT(oldFirst->refCount, oldCount);
    oldFirst->Release();
    EXPECT_NE(far->parts.first->texture, nullptr); // the far level keeps its own
    // No lists: every texture of those parts is released.
    const int32_t bCount = b->refCount;
    m->SetTextures(nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(p0->texture, nullptr);
    EXPECT_EQ(p0->texture2, nullptr);
    EXPECT_EQ(a->refCount, aCount);
    // The two parts that had b as their second texture each return one reference, while the test's
    // own reference from GetTexture remains until the end.
    EXPECT_EQ(b->refCount, bCount - 2);
    a->Release();
    b->Release();
}

TEST_F(Queries, TextureSlotsAndRemovingPartsByTextureName)
{
    DMesh* m = Demo("ships\\corvette");
    ASSERT_NE(m, nullptr);
    DMeshLod* l = m->groups.first->MostDetailed();
    int hull = 0;
    std::vector<PGfxColorValue> specular;
    for (DMeshPart* p = l->parts.first; p; p = p->next) {
        hull += p->texture && std::strcmp(p->texture->name, "ships\\hull") == 0;
        // Specular colours are recorded in part order before the edit, because BindTextureSlot
        // scales them in place and the loop below compares by position.
        specular.push_back(p->material.Specular);
    }
    ASSERT_GT(hull, 0);
    const int parts = l->parts.count;
    // Some parts must use another texture, so that both the matching and the untouched case are
    // exercised and something is left to draw after the removal.
    ASSERT_GT(parts, hull);

    EXPECT_FALSE(m->BindTextureSlot("ships\\nothing", 2, 0.5f));
    // The name is given in capitals on purpose: texture names are matched without regard to case.
    EXPECT_TRUE(m->BindTextureSlot("SHIPS\\HULL", 2, 0.5f));
    int k = 0;
    for (DMeshPart* p = l->parts.first; p; p = p->next, ++k) {
        const bool isHull = p->texture && std::strcmp(p->texture->name, "ships\\hull") == 0;
        // Parts that do not match keep slot -1, meaning none is bound. Matching ones have their
        // specular red halved while alpha stays as it was.
        EXPECT_EQ(p->textureSlot, isHull ? 2 : -1);
        EXPECT_EQ(p->material.Specular.r, isHull ? specular[size_t(k)].r * 0.5f : specular[size_t(k)].r);
        EXPECT_EQ(p->material.Specular.a, specular[size_t(k)].a);
    }
    EXPECT_FALSE(m->RemovePartsWithTexture(nullptr));
    EXPECT_FALSE(m->RemovePartsWithTexture("ships\\nothing"));
    EXPECT_TRUE(m->RemovePartsWithTexture("ships\\Hull"));
    EXPECT_EQ(l->parts.count, parts - hull);
    for (DMeshPart* p = l->parts.first; p; p = p->next)
        EXPECT_NE(std::strcmp(p->texture ? p->texture->name : "", "ships\\hull"), 0);
    // A second removal finds no match any more and reports false.
    EXPECT_FALSE(m->RemovePartsWithTexture("ships\\hull"));
    // What is left still draws.
    S()->stats.Clear();
    l->Render(true);
    EXPECT_GT(S()->stats[DRenderStats::Triangles], 0u);
    EXPECT_EQ(S()->device->GetStats().rejectedDraws, 0u);
}

TEST_F(Queries, ProceduralSphereHitPoints)
{
    // The section has 4 x 2 patches of 7 x 7 vertices, 392 in all, so the nine-tenths bound below
    // asks for more than 352 vertices in the bins.
    DMesh* m = DMesh::CreateProcedural(S(), "@SphereSect 0 6.2831853 4 6 -1.5707963 1.5707963 2 6 0 1 0 1 1 0 112");
    ASSERT_NE(m, nullptr);
    held.push_back(m);
    m->PrepareHitPoints();
    int total = 0;
    for (const DMesh::HitBin& bin : m->hitBins) {
        EXPECT_GT(bin.count, 0);
        total += bin.count;
    }
    // Every vertex faces outward except those whose box direction is across their normal.
    EXPECT_GT(total, m->vertexCount * 9 / 10);
    PVector3 p;
    for (int i = 0; i < 100; ++i) {
        m->RandomSurfacePointFacing(&p, {0, -3, 0});
        // On the unit sphere the dominant coordinate is at least 1/sqrt(3), about 0.577, so points
        // of the -y side lie below -0.5 with some margin.
        ASSERT_LT(p.y, -0.5f);
        ASSERT_GE(-p.y, std::fabs(p.x) - 1e-5f);
    }
}
