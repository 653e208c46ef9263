// The ".msh" reader on a null device, with meshes built in memory: the records as read,
// materials, levels and mesh quality, point sets, frames and their matrices, animation
// ranges, bounds, the device buffers, the loading animation, and files that are damaged or
// lie about their counts.

#include "support/MshBytes.h"
#include "support/RenderSpace.h"
#include "support/TestPaths.h"

#include "engine/DKeyframeCurve.h"
#include "engine/DMath.h"
#include "engine/DFileSystem.h"
#include "engine/DLoadFailure.h"
#include "engine/DLoadingTick.h"
#include "engine/DMesh.h"
#include "engine/DTexture.h"
#include "platform/PPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace d_mesh_test {

using rendertest::LooseFiles;
using rendertest::NullSpace;
using namespace mshbytes;

namespace {

// Members go down in reverse order, so the space closes before the loose files do. A failed Open
// in SetUp is a fatal failure, and googletest then skips the test body, so the tests can use S()
// without checking it.
struct MeshFixture : ::testing::Test {
    LooseFiles files;
    NullSpace ns;
    void SetUp() override { ASSERT_TRUE(ns.Open()); }
    DSpace* S() { return ns.space.get(); }
    // Writes the described mesh to bytes and reads it back through the real entry point. The
    // buffer dies on return, so whatever a test reads from the mesh later has to be the mesh's own
    // copy. Gives null when the load fails; otherwise the caller owes one Release.
    DMesh* Load(const Mesh& m, const char* name = "test\\mesh")
    {
        const std::vector<uint8_t> bytes = m.Bytes();
        return DMesh::CreateFromMemory(S(), name, bytes.data(), bytes.size(), false);
    }
};

// A mesh with one group of n levels (coarsest first), each a triangle part of its own with
// 1, 2, ... triangles over the same three vertices.
Mesh Levels(int n)
{
    // The group and frame of the plain triangle are kept; its indices and levels are replaced. For
    // n = 3 the levels start at index 0, 3 and 9, hold 1, 2 and 3 triangles, and switch at 1000,
    // 900 and 800.
    Mesh m = Triangle();
    m.indices.clear();
    m.groups[0].levels.clear();
    for (int i = 0; i < n; ++i) {
        // Taken before this level's indices are appended, so it is where they will begin.
        const uint16_t first = uint16_t(m.indices.size());
        for (int t = 0; t <= i; ++t)
            for (uint16_t k : {0, 1, 2})
                m.indices.push_back(k);
        m.groups[0].levels.push_back({float(1000 - 100 * i), {MakePart(0, 3, first, uint16_t(i + 1))}});
    }
    return m;
}

// The tolerance is absolute and the same for all sixteen elements, so a translation of 20 gets no
// more room than a rotation term below 1.
bool Near(const PMatrix& a, const PMatrix& b, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > tol)
                return false;
    return true;
}

// A track with no keys of its own: the channel has the same value at whatever time it is asked
// for.
Track Constant(uint8_t channel, float value)
{
    Track t;
    t.channel = channel;
    t.constant = value;
    return t;
}


} // namespace

// Follows the plain triangle through all the reader sets up: the header, the system copies, the
// group, level, part and frame, the bounds and the device buffers. The later tests change one
// thing at a time from this state.
TEST_F(MeshFixture, SmallestMeshAsRead)
{
    Mesh src = Triangle();
    src.header = 0xA1B2C3D4;
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "test\\mesh");
    EXPECT_EQ(S()->meshes.count, 1);
    EXPECT_EQ(m->fvf, 0x212u);
    EXPECT_EQ(m->stride, 40);
    EXPECT_EQ(m->vertexCount, 3);
    EXPECT_EQ(m->indexCount, 3);
    EXPECT_EQ(m->headerWord, 0xA1B2C3D4u);
    EXPECT_EQ(m->rangeCount, 0);
    const DMesh::FileVertex* v = m->FileVertices();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[1].position.y, 1.0f);
    EXPECT_EQ(v[2].normal.z, -1.0f);
    EXPECT_EQ(v[2].u0, 1.0f);
    EXPECT_EQ(v[0].v1, 1.0f);
    EXPECT_EQ(m->indices[2], 2);

    ASSERT_EQ(m->groups.count, 1);
    DMeshGroup* g = m->FindGroup(1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(m->FindGroup(2), nullptr);
    ASSERT_EQ(g->levels.count, 1);
    DMeshLod* l = g->MostDetailed();
    EXPECT_EQ(l->primitiveTotal, 1u);
    // The weight compares a level with the most detailed one of its group. Here they are the same
    // level, so the ratio is 1.
    EXPECT_EQ(l->weight, 1.0f);
    ASSERT_EQ(l->parts.count, 1);
    const DMeshPart* p = l->parts.first;
    EXPECT_EQ(p->primitiveType, PGFX_PT_TRIANGLELIST);
    EXPECT_EQ(p->statCounter, int(DRenderStats::Triangles));
    EXPECT_EQ(p->material.Power, 20.0f) << "the file's power is replaced";
    EXPECT_EQ(p->material.Diffuse.a, 1.0f);
    EXPECT_EQ(p->texture, nullptr);
    // Without a texture the part has no texture slot either, which -1 stands for.
    EXPECT_EQ(p->textureSlot, -1);

    ASSERT_EQ(m->frames.count, 1);
    DMeshFrame* f = m->FindFrame(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->group, g);
    EXPECT_STREQ(f->name, "frame");
    // One value from each of the frame's two raw blocks, so a reader that skips or misplaces a
    // block is noticed.
    EXPECT_EQ(f->blockOne[5], 5);
    EXPECT_EQ(f->blockTwo[0], 40);
    EXPECT_TRUE(PMatrixIsIdentity(&f->absoluteRestMatrix));
    EXPECT_TRUE(g->mainGroup);
    // The group's diagonal over that of the mesh box. The one group sits under an identity frame
    // and fills the box, which makes it 1.
    EXPECT_FLOAT_EQ(g->relativeSize, 1.0f);

    // Bounds: x and y 0..1, the flat z axis 0.001 thick.
    EXPECT_EQ(m->boxMin.x, 0.0f);
    EXPECT_EQ(m->boxMax.x, 1.0f);
    EXPECT_EQ(m->boxMax.y, 1.0f);
    EXPECT_EQ(m->boxMin.z, 0.0f);
    EXPECT_FLOAT_EQ(m->boxMax.z, 0.001f);

    // The device buffers hold the system copies.
    void* data = nullptr;
    ASSERT_TRUE(m->vertexBuffer->Lock(0, 0, &data));
    // Three vertices of 40 bytes each; the index check below covers three 16-bit indices, 6 bytes.
    EXPECT_EQ(std::memcmp(data, m->vertices, 3 * 40), 0);
    m->vertexBuffer->Unlock();
    ASSERT_TRUE(m->indexBuffer->Lock(0, 0, &data));
    EXPECT_EQ(std::memcmp(data, m->indices, 6), 0);
    m->indexBuffer->Unlock();
    EXPECT_EQ(m->tangentBuffer, nullptr);
    EXPECT_EQ(m->emissiveFactor, 1.0f);
    EXPECT_EQ(m->opacity, 1.0f);
    EXPECT_TRUE(m->bump);

    // Release gives the references left. At 0 the mesh also leaves the space's list, which the
    // next line checks.
    EXPECT_EQ(m->Release(), 0);
    EXPECT_EQ(S()->meshes.count, 0);
}

// Three parts share one level: a textured triangle, a line and a point. The last two carry
// settings that must be ignored or fall just short, so that defaults can be told from values read.
TEST_F(MeshFixture, MaterialsTexturesAndPrimitiveKinds)
{
    Mesh src = Triangle();
    // The fourth vertex belongs to the point part. Of the indices, 0 to 2 make the triangle, 3 and
    // 4 the line, and the one at position 6 refers to vertex 3; position 5 is used by no part.
    src.vertices.push_back(src.vertices[0]);
    src.indices = {0, 1, 2, 0, 1, 2, 3};
    Part textured = MakePart(0, 3, 0, 1, 2, "ships\\hull");
    // Four colours of four floats in the order diffuse, ambient, specular, emissive, then the
    // power. The values differ within each colour, so a swapped component shows. The 55 at the end
    // must not survive the load.
    textured.material = {0.5f, 0.25f, 1, 0.75f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f, 1, 0.9f, 0.8f, 0.7f, 1, 55};
    textured.au = 1, textured.av = 3, textured.blend = 3, textured.reflection = 0.05f;
    textured.texture2 = "no\\such texture"; // not read without the tangent stream
    Part lines = MakePart(0, 3, 3, 1, 1);
    // Address code 7 would give border and blend 5 would be kept if the part had a texture. As it
    // has none, finding clamp and 0 below proves that neither is taken over. The reflection lies
    // just under the 0.05 limit.
    lines.au = 7, lines.blend = 5, lines.reflection = 0.049f;
    Part points = MakePart(3, 1, 6, 1, 0);
    src.groups[0].levels[0].parts = {textured, lines, points};

    // The test takes its own reference first. That keeps the texture alive past the mesh's
    // Release, and measuring against hullRefs shows just what the mesh adds and gives back.
    DTexture* hull = S()->GetTexture("ships\\hull");
    ASSERT_NE(hull, nullptr);
    const int32_t hullRefs = hull->refCount;
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    const DMeshLod* l = m->FindGroup(1)->MostDetailed();
    ASSERT_EQ(l->parts.count, 3);
    const DMeshPart* t = l->parts.first;
    EXPECT_EQ(t->texture, hull);
    EXPECT_EQ(hull->refCount, hullRefs + 1);
    EXPECT_EQ(t->addressU, uint32_t(PGFX_TADDRESS_CLAMP));
    EXPECT_EQ(t->addressV, uint32_t(PGFX_TADDRESS_MIRROR));
    EXPECT_EQ(t->blendKind, 3);
    EXPECT_TRUE(t->reflective) << "0.05 is reflective";
    // One reflective part is enough to mark the whole level, although the line part beside it is
    // not reflective.
    EXPECT_TRUE(l->reflective);
    EXPECT_EQ(t->texture2, nullptr);
    EXPECT_EQ(t->material.Diffuse.r, 0.5f);
    EXPECT_EQ(t->material.Diffuse.a, 0.75f);
    EXPECT_EQ(t->material.Ambient.g, 0.2f);
    EXPECT_EQ(t->material.Specular.b, 0.8f);
    EXPECT_EQ(t->material.Emissive.r, 0.9f);
    EXPECT_EQ(t->material.Power, 20.0f);

    const DMeshPart* ln = t->next;
    EXPECT_EQ(ln->primitiveType, PGFX_PT_LINELIST);
    EXPECT_EQ(ln->statCounter, int(DRenderStats::Lines));
    EXPECT_EQ(ln->blendKind, 0) << "a part without a texture keeps blend kind 0";
    EXPECT_EQ(ln->addressU, uint32_t(PGFX_TADDRESS_CLAMP)) << "untextured parts keep their defaults";
    EXPECT_FALSE(ln->reflective) << "0.049 is not reflective";
    const DMeshPart* pt = ln->next;
    EXPECT_EQ(pt->primitiveType, PGFX_PT_POINTLIST);
    EXPECT_EQ(pt->statCounter, int(DRenderStats::Points));

    m->Release();
    EXPECT_EQ(hull->refCount, hullRefs);
    hull->Release();

    // Address codes: 1 clamp, 2 wrap, 3 mirror, anything else border.
    const std::pair<uint8_t, uint32_t> codes[] = {{1, PGFX_TADDRESS_CLAMP}, {2, PGFX_TADDRESS_WRAP},
                                                  {3, PGFX_TADDRESS_MIRROR}, {0, PGFX_TADDRESS_BORDER},
                                                  {4, PGFX_TADDRESS_BORDER}, {255, PGFX_TADDRESS_BORDER}};
    // Each code gets a mesh with a textured part, because an untextured one would keep clamp
    // whatever its code says.
    for (auto [code, mode] : codes) {
        Mesh one = Triangle();
        one.groups[0].levels[0].parts[0].texture = "ships\\trim";
        one.groups[0].levels[0].parts[0].au = code;
        DMesh* mm = Load(one);
        ASSERT_NE(mm, nullptr);
        EXPECT_EQ(mm->groups.first->levels.first->parts.first->addressU, mode) << int(code);
        mm->Release();
    }
}

// The number kept is the level count less the skip, but at least one: 3 levels with a skip of 1
// leave 2, and 2 levels with a skip of 2 leave 1. The rows of the table are the skip, the columns
// the level count.
TEST_F(MeshFixture, MeshQualityDropsTheMostDetailedLevels)
{
    // Levels kept of a group of 1, 2, 3 levels at mesh quality 2, 1, 0.
    const int kept[3][3] = {{1, 2, 3}, {1, 1, 2}, {1, 1, 1}};
    for (int skip = 0; skip <= 2; ++skip)
        for (int n = 1; n <= 3; ++n) {
            // The skip is applied while a mesh is read, so it has to be set before the load.
            S()->meshDetailSkip = skip;
            DMesh* m = Load(Levels(n));
            ASSERT_NE(m, nullptr);
            const DMeshGroup* g = m->groups.first;
            EXPECT_EQ(g->levels.count, kept[skip][n - 1]) << "quality " << 2 - skip << ", " << n << " levels";
            // The levels that stay are the coarsest, in file order.
            int i = 0;
            // Levels stand coarsest first, so dropping detailed ones takes them from the end and
            // the distances must still run 1000, 900, and so on from the first level.
            for (const DMeshLod* l = g->levels.first; l; l = l->next, ++i)
                EXPECT_EQ(l->switchDistance, 1000.0f - 100.0f * i);
            m->Release();
        }
}

// A weight is the level's share of the largest triangle count in the group, to the fourth power,
// and not below 0.05. One of three triangles gives 0.012 and is raised to 0.05, two give about
// 0.198, three give 1.
TEST_F(MeshFixture, LevelWeightsAndScreenSizeChoice)
{
    Mesh src = Levels(3); // 1, 2 and 3 triangles
    // One negative switch distance, here on the middle level alone, turns the whole group over to
    // choosing by screen size.
    src.groups[0].levels[1].distance = -1.0f;
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    const DMeshGroup* g = m->groups.first;
    EXPECT_TRUE(g->byScreenSize);
    const float want[3] = {std::fmax(std::pow(1.0f / 3, 4.0f), 0.05f), std::pow(2.0f / 3, 4.0f), 1.0f};
    int i = 0;
    for (const DMeshLod* l = g->levels.first; l; l = l->next, ++i) {
        EXPECT_EQ(l->primitiveTotal, uint32_t(i + 1));
        EXPECT_FLOAT_EQ(l->weight, want[i]);
    }
    m->Release();
}

// The leading letters of a name become the kind and the rest the id. A digit or an underscore ends
// the kind, so "dock_a" gives "dock" and "_a", "3rd" has an empty kind, and "blink" an empty id.
TEST_F(MeshFixture, PointSetsSplitKindAndId)
{
    Mesh src = Triangle();
    const char* names[] = {"slot1", "boosters12", "blink", "3rd", "dock_a"};
    for (const char* n : names) {
        PointSet s;
        s.name = n;
        s.params[0] = 1.5f;
        s.params[14] = -2.0f;
        s.points = {{1, 2, 3}, {4, 5, 6}};
        src.groups[0].sets.push_back(s);
    }
    // The set named "blink" loses its points. A set without points is still kept and can be found,
    // with a point count of 0.
    src.groups[0].sets[2].points.clear();
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    const DMeshGroup* g = m->groups.first;
    ASSERT_EQ(g->helpers.count, 5);
    const char* kinds[] = {"slot", "boosters", "blink", "", "dock"};
    const char* ids[] = {"1", "12", "", "3rd", "_a"};
    int i = 0;
    for (const DMeshHelper* h = g->helpers.first; h; h = h->next, ++i) {
        EXPECT_STREQ(h->kind, kinds[i]);
        EXPECT_STREQ(h->id, ids[i]);
        EXPECT_EQ(h->params[0], 1.5f);
        EXPECT_EQ(h->params[14], -2.0f);
        EXPECT_EQ(h->group, g);
    }
    // The kind is matched without regard to case: "SLOT" finds the set written as "slot1".
    const DMeshHelper* slot = g->FindHelper("SLOT", "1");
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->pointCount, 2u);
    EXPECT_EQ(slot->points[1].x, 4.0f);
    EXPECT_EQ(slot->points[1].z, 6.0f);
    EXPECT_EQ(g->FindHelper("blink", "")->pointCount, 0u);
    EXPECT_EQ(g->FindHelper("slot", "2"), nullptr);
    m->Release();
}

// Loads the same frame with three sets of tracks: none on channel 0, tracks on position, angles
// and scale, and a scale of one. Channels 0 to 2 are the position, 3 to 5 the angles, 6 to 8 the
// scale.
TEST_F(MeshFixture, FrameMatricesFromPivotRotationAndTracks)
{
    Mesh src = Triangle();
    // A reference into src, so each new track list set through it is in the file written by the
    // next Load(src).
    Frame& f = src.frames[0];
    f.pivot = {1, 2, 3};
    f.angles = {0.3f, -0.2f, 0.1f};
    // Without a channel-0 track the frame is the identity, whatever else it carries.
    f.tracks = {KeyedTrack(4, {{0, 0.5f}, {1, 1.0f}}), Constant(6, 2.0f)};
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    DMeshFrame* fr = m->frames.first;
    PMatrix out;
    // Starts as true so that a GetMatrix which leaves the flag alone is caught by the check for
    // false.
    bool scaled = true;
    // The last of these times lies beyond the final key at 1, so the rule is tried past the end of
    // the keys as well.
    for (float t : {0.0f, 0.5f, 3.0f}) {
        fr->GetMatrix(&out, t, &scaled);
        EXPECT_TRUE(PMatrixIsIdentity(&out)) << t;
        EXPECT_FALSE(scaled);
    }
    EXPECT_FALSE(fr->restScaled);
    m->Release();

    // With tracks: pivot x scale x rotation(-a2, a1, -a3 of the channels) x rest rotation x
    // translation.
    f.tracks = {KeyedTrack(0, {{0, 10}, {2, 30}}), Constant(1, -4), KeyedTrack(3, {{0, 0.2f}, {2, 0.6f}}), Constant(5, 0.25f),
                Constant(6, 2), Constant(7, 1), Constant(8, 0.5f)};
    m = Load(src);
    ASSERT_NE(m, nullptr);
    fr = m->frames.first;
    // A channel without a track reads as 0. The keyed one runs from 10 at time 0 to 30 at time 2,
    // so halfway, at 1, it gives 20.
    EXPECT_EQ(fr->ChannelValue(2, 1.0f), 0.0f) << "no track";
    EXPECT_EQ(fr->ChannelValue(1, 1.0f), -4.0f) << "constant";
    EXPECT_FLOAT_EQ(fr->ChannelValue(0, 1.0f), 20.0f) << "keys";
    PMatrix pivot, scale, rot, rest, move, want;
    PMatrixTranslation(&pivot, -1, -2, -3);
    PMatrixScaling(&scale, 2, 1, 0.5f);
    // At time 1 channel 3 is halfway from 0.2 to 0.6, so 0.4; channel 4 has no track and gives 0;
    // channel 5 is 0.25. Put in the order (-a2, a1, -a3) that is (-0, 0.4, -0.25).
    const PVector3 channelAngles = {-0.0f, 0.4f, -0.25f};
    MatrixFromAngles(&rot, &ZeroVector, &channelAngles);
    // The frame's own angles (0.3, -0.2, 0.1) go through the same reordering and become (0.2, 0.3,
    // -0.1).
    const PVector3 restAngles = {0.2f, 0.3f, -0.1f};
    MatrixFromAngles(&rest, &ZeroVector, &restAngles);
    PMatrixTranslation(&move, 20, -4, 0);
    // The order matters: the pivot offset comes first, so that scale and both rotations turn about
    // the pivot, and the translation last, so that it is neither scaled nor turned.
    PMatrixMultiply(&want, &pivot, &scale);
    PMatrixMultiply(&want, &want, &rot);
    PMatrixMultiply(&want, &want, &rest);
    PMatrixMultiply(&want, &want, &move);
    fr->GetMatrix(&out, 1.0f, &scaled);
    EXPECT_TRUE(Near(out, want));
    EXPECT_TRUE(scaled);
    EXPECT_TRUE(fr->restScaled);
    // The rest matrix is the frame's matrix at time 0, where x is 10 and not the 20 used above.
    // The scaled flag may be left out by passing null.
    fr->GetMatrix(&out, 0.0f, nullptr);
    EXPECT_TRUE(Near(out, fr->restMatrix));
    m->Release();

    // A scale of exactly one is not scaled.
    f.tracks = {Constant(0, 0), Constant(6, 1), Constant(7, 1), Constant(8, 1)};
    m = Load(src);
    ASSERT_NE(m, nullptr);
    m->frames.first->GetMatrix(&out, 0.0f, &scaled);
    EXPECT_FALSE(scaled);
    m->Release();
}

// Two boxes hang on a parent and a child frame, so the mesh box depends on the frames' combined
// matrices while the group boxes do not. A third frame shows nothing and checks inheritance alone.
TEST_F(MeshFixture, FrameHierarchyAndBoundsFromFrames)
{
    // Group 1: a unit box at the origin; group 2: a box of half size 2 at (0, 0, 10).
    Mesh src;
    // AddBox takes a centre and half sizes. Each box adds 24 vertices and 36 indices, which is why
    // the second group's part begins at vertex 24 and index 36.
    AddBox(src, {0, 0, 0}, {1, 1, 1});
    AddBox(src, {0, 0, 10}, {2, 2, 2});
    Group g1, g2;
    g1.id = 1;
    g1.levels.push_back({0, {MakePart(0, 24, 0, 12)}});
    g2.id = 2;
    g2.levels.push_back({0, {MakePart(24, 24, 36, 12)}});
    src.groups = {g1, g2};
    Frame root, child, empty;
    // The ids 5, 9 and 3 match neither the position in the file nor a rising order, so a lookup by
    // position would fail. Parents are named by id and have to stand earlier in the list.
    root.id = 5;
    root.group = 1;
    root.tracks = {Constant(0, 100)}; // the root moves by 100 in x
    child.id = 9;
    child.parent = 5;
    child.group = 2;
    // The constant 0 on channel 0 looks idle but is needed: without a track there the child would
    // be the identity and its 50 in y would be lost.
    child.tracks = {Constant(0, 0), Constant(1, 50)}; // and the child by 50 in y on top
    empty.id = 3;
    empty.parent = 9;
    empty.group = 0;
    src.frames = {root, child, empty};
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    DMeshFrame* r = m->FindFrame(5);
    DMeshFrame* c = m->FindFrame(9);
    DMeshFrame* e = m->FindFrame(3);
    ASSERT_TRUE(r && c && e);
    EXPECT_EQ(c->parent, r);
    EXPECT_EQ(e->parent, c);
    EXPECT_EQ(e->group, nullptr);
    EXPECT_EQ(c->absoluteRestMatrix._41, 100.0f);
    EXPECT_EQ(c->absoluteRestMatrix._42, 50.0f);
    EXPECT_EQ(e->absoluteRestMatrix._41, 100.0f) << "a frame without tracks keeps its parent's place";

    // The mesh box covers both boxes where their frames put them.
    EXPECT_FLOAT_EQ(m->boxMin.x, 98.0f);
    EXPECT_FLOAT_EQ(m->boxMax.x, 102.0f);
    EXPECT_FLOAT_EQ(m->boxMin.y, -1.0f);
    EXPECT_FLOAT_EQ(m->boxMax.y, 52.0f);
    EXPECT_FLOAT_EQ(m->boxMin.z, -1.0f);
    EXPECT_FLOAT_EQ(m->boxMax.z, 12.0f);
    // Group boxes are untransformed; the larger group is the main one.
    const DMeshGroup* a = m->FindGroup(1);
    const DMeshGroup* b = m->FindGroup(2);
    EXPECT_EQ(b->boxMin.z, 8.0f);
    EXPECT_EQ(b->boxMax.z, 12.0f);
    // The mesh box measures 4 by 53 by 13. The group boxes have edges of 2 and 4, so diagonals of
    // the root of 12 and of 48, which makes their relative sizes about 0.063 and 0.127.
    const float diag = std::sqrt(4.0f * 4 + 53.0f * 53 + 13.0f * 13);
    EXPECT_NEAR(a->relativeSize, std::sqrt(12.0f) / diag, 1e-5);
    EXPECT_NEAR(b->relativeSize, std::sqrt(48.0f) / diag, 1e-5);
    EXPECT_FALSE(a->mainGroup);
    EXPECT_TRUE(b->mainGroup);
    m->Release();

    // Without any frame showing geometry the box is a small one at the origin.
    src.frames = {empty};
    // Frame 9 is no longer in the file, and a parent that does not stand earlier would make the
    // load fail.
    src.frames[0].parent = 0;
    m = Load(src);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->boxMin.x, 0.0f);
    // The same least thickness of 0.001 that the flat axis of a single triangle gets.
    EXPECT_FLOAT_EQ(m->boxMax.x, 0.001f);
    m->Release();
}

// The keys lie at 0, 1.5, 4 and 5. "idle" catches the key at 0, right on its start; "turn" begins
// 0.005 after the key at 4 and still counts it; "quiet" ends 0.02 before that key and does not;
// "open" lies past them all.
TEST_F(MeshFixture, AnimationRangesMarkTheFramesWithKeysInThem)
{
    Mesh src = Triangle();
    // The copy keeps the id and group of the triangle's frame, so the geometry stays attached to
    // the moving frame.
    Frame moving = src.frames[0], still;
    moving.tracks = {KeyedTrack(0, {{0, 0}, {1.5f, 4}}), KeyedTrack(3, {{4.0f, 0}, {5.0f, 1}})};
    still.id = 2;
    still.tracks = {Constant(0, 7)};
    src.frames = {moving, still};
    src.ranges = {{"idle", 0.0f, 1.0f}, {"turn", 4.005f, 4.5f}, {"quiet", 2.0f, 3.98f}, {"open", 6.0f, 8.0f}};
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->rangeCount, 4);
    EXPECT_STREQ(m->ranges[1].name, "turn");
    EXPECT_FLOAT_EQ(m->ranges[1].start, 4.005f);
    // The file gives a start and an end; the mesh keeps the length, here 4.5 less 4.005.
    EXPECT_FLOAT_EQ(m->ranges[1].length, 0.495f);
    // Names are matched without regard to case, and the answer is the position in the list, or -1
    // when there is no such range.
    EXPECT_EQ(m->FindRange("QUIET"), 2);
    EXPECT_EQ(m->FindRange("walk"), -1);
    const DMeshFrame* a = m->FindFrame(1);
    const DMeshFrame* b = m->FindFrame(2);
    EXPECT_TRUE(a->animated);
    EXPECT_TRUE(a->animatedInRange[0]);
    EXPECT_TRUE(a->animatedInRange[1]) << "a key 0.005 before the start lies in the widened window";
    EXPECT_FALSE(a->animatedInRange[2]) << "no key strictly inside";
    EXPECT_FALSE(a->animatedInRange[3]);
    // A track with one fixed value does not make a frame animated; it takes keys.
    EXPECT_FALSE(b->animated);
    m->Release();
}

// Counts the ticks of the loading animation; registered for one test at a time.
struct CountedTicks {
    // The registered tick is a plain function without an object to work on, so the count has to be
    // static.
    static inline int count = 0;
    static void Tick() { ++count; }
    // Set before the constructor body runs, so it holds the function registered earlier and not
    // Tick. The destructor puts it back even when a failed ASSERT leaves the test early.
    DLoadingTickFunction before = LoadingTick();
    CountedTicks()
    {
        count = 0;
        SetLoadingTick(&CountedTicks::Tick);
    }
    ~CountedTicks() { SetLoadingTick(before); }
};

TEST_F(MeshFixture, MeshLoadsTickTheRegisteredLoadingAnimation)
{
    {
        // The inner block ends the counting, so the earlier function is registered again before
        // the second half saves and clears it.
        CountedTicks ticks;
        DMesh* m = Load(Triangle());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(CountedTicks::count, 1);
        Mesh bad = Triangle();
        // The triangle has three vertices, so index 9 makes the load fail.
        bad.indices[1] = 9;
        EXPECT_EQ(Load(bad), nullptr);
        EXPECT_EQ(CountedTicks::count, 2) << "a failed load ticks as well";
        m->Release();
    }
    const DLoadingTickFunction before = LoadingTick();
    SetLoadingTick(nullptr);
    DMesh* m = Load(Triangle());
    // Put back before the ASSERT, which would otherwise leave the test with no tick registered for
    // those that follow.
    SetLoadingTick(before);
    ASSERT_NE(m, nullptr) << "without an animation a load goes on as before";
    m->Release();
}

// The flag on the space decides at load time whether a mesh gets a second buffer with two vectors
// per vertex, worked out from how the second texture coordinates run across the triangle.
TEST_F(MeshFixture, TangentStreamFromTheSecondCoordinates)
{
    // The tangent stream needs the illumination texture; an empty one stands in for it.
    DTexture* illum = DTexture::CreateEmpty(S(), 4, 4, DTexture::FormatA8R8G8B8, PGFX_POOL_MANAGED, 0, false);
    // The load finds this texture by its name, so it must carry the name before the mesh is read.
    // The single reference set below is the test's own and is given back by the last line.
    ASSERT_TRUE(illum->SetName("fx\\illum_map"));
    illum->refCount = 1;
    S()->tangentStream = true;
    Mesh src = Triangle();
    // Second coordinates: u along +x, v along -y.
    src.vertices[0].uv1 = {0, 0};
    // Vertex 1 stands at y = 1 and gets v = -1, so v grows towards negative y. That is the
    // direction expected of the second vector.
    src.vertices[1].uv1 = {0, -1};
    src.vertices[2].uv1 = {1, 0};
    src.groups[0].levels[0].parts[0].texture2 = "ships\\accent";
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->tangentBuffer, nullptr);
    EXPECT_EQ(m->illumination, illum);
    EXPECT_NE(m->groups.first->levels.first->parts.first->texture2, nullptr);
    void* data = nullptr;
    ASSERT_TRUE(m->tangentBuffer->Lock(0, 0, &data));
    const float* t = static_cast<const float*>(data);
    for (int v = 0; v < 3; ++v) {
        // Six floats per vertex: the first vector at 0 to 2, the second at 3 to 5. Offset 4 is
        // therefore the y of the second vector.
        EXPECT_NEAR(t[v * 6 + 0], 1.0f, 1e-6); // first vector: +x
        EXPECT_NEAR(t[v * 6 + 1], 0.0f, 1e-6);
        EXPECT_NEAR(t[v * 6 + 4], -1.0f, 1e-6); // second vector: -y
    }
    m->tangentBuffer->Unlock();
    m->Release();
    S()->tangentStream = false;
    illum->Release();
}

// ---- Damaged files ----------------------------------------------------------------------------

namespace {

// A mesh that uses every record: two groups (one of two levels, with point sets), textured
// parts, three frames with tracks, and ranges.
Mesh Rich()
{
    // The boxes give 48 vertices and 72 indices, and the parts use them up exactly: the first
    // group has vertices 0 to 23, the second 24 to 47. A count raised by one therefore runs past
    // the end, which the damaged files rely on.
    Mesh m;
    AddBox(m, {0, 0, 0}, {1, 1, 1});
    AddBox(m, {0, 3, 0}, {1, 1, 1});
    Group g1, g2;
    g1.id = 1;
    g1.levels.push_back({500, {MakePart(0, 24, 0, 12, 2, "ships\\hull")}});
    // The second level splits the same box into two parts of 6 triangles, each with 12 vertices
    // and 18 indices of its own.
    g1.levels.push_back({0, {MakePart(0, 12, 0, 6, 2, "ships\\trim"), MakePart(12, 12, 18, 6)}});
    PointSet s;
    s.name = "blink1";
    s.params = {1, 0.5f, 0.2f, 3, 0.1f, 1.2f};
    s.points = {{0, 1, 0}};
    // The same set twice: both are kept, so the group ends up with two helpers.
    g1.sets = {s, s};
    g2.id = 2;
    g2.levels.push_back({0, {MakePart(24, 24, 36, 12, 2, "ships\\glow")}});
    m.groups = {g1, g2};
    Frame a, b;
    a.id = 1;
    a.group = 1;
    a.tracks = {KeyedTrack(0, {{0, 0}, {1, 2}}), KeyedTrack(4, {{0, 0}, {1, 1}})};
    b.id = 2;
    b.parent = 1;
    b.group = 2;
    b.tracks = {Constant(1, 1)};
    // Also a child of the first frame, but with group 0, so it shows no geometry.
    Frame c = b;
    c.id = 3;
    c.group = 0;
    m.frames = {a, b, c};
    m.ranges = {{"def", 0, 1}, {"spin", 0.5f, 2}};
    return m;
}

// Every texture reference the rich mesh takes, for checking that failures give them back.
struct TextureRefs {
    DSpace* space;
    std::vector<std::pair<DTexture*, int32_t>> refs;
    explicit TextureRefs(DSpace* s) : space(s)
    {
        // The count is noted after GetTexture and so includes the reference held here. Holding one
        // keeps the pointers valid for as long as the counts are compared.
        for (const char* n : {"ships\\hull", "ships\\trim", "ships\\glow"}) {
            DTexture* t = s->GetTexture(n);
            refs.push_back({t, t ? t->refCount : 0});
        }
    }
    ~TextureRefs()
    {
        for (auto& r : refs)
            if (r.first)
                r.first->Release();
    }
    ::testing::AssertionResult Unchanged() const
    {
        // A texture that could not be loaded counts as a failure too; otherwise the check would
        // pass without having compared anything.
        for (auto& r : refs)
            if (!r.first || r.first->refCount != r.second)
                return ::testing::AssertionFailure() << (r.first ? r.first->name : "a texture") << " was not given back";
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST_F(MeshFixture, RichMeshLoadsAndEveryCutOfItFails)
{
    TextureRefs textures(S());
    const std::vector<uint8_t> whole = Rich().Bytes();
    // The last argument asks for dynamic buffers, which the buffer description checked further
    // down confirms.
    DMesh* m = DMesh::CreateFromMemory(S(), "rich", whole.data(), whole.size(), true);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->groups.count, 2);
    EXPECT_EQ(m->frames.count, 3);
    EXPECT_EQ(m->rangeCount, 2);
    EXPECT_EQ(m->FindGroup(1)->helpers.count, 2);
    PGfxBufferDesc desc;
    ASSERT_TRUE(m->vertexBuffer->GetDesc(desc));
    EXPECT_TRUE(desc.Usage & PGFX_USAGE_DYNAMIC);
    m->Release();
    ASSERT_TRUE(textures.Unchanged());

    // Every shorter file fails cleanly and gives back what it took.
    for (size_t cut = 0; cut < whole.size(); cut += (cut < 64 || whole.size() - cut < 64) ? 1 : 37) {
        // The bytes behind the cut are still in memory. A reader that did not hold to the size it
        // was given would load the whole mesh, and the test would see it.
        DMesh* part = DMesh::CreateFromMemory(S(), "rich", whole.data(), cut, false);
        EXPECT_EQ(part, nullptr) << "cut at " << cut;
        if (part)
            part->Release();
        // Stops at the first cut that leaves a mesh in the list, because the leftover would make
        // the later counts fail as well.
        ASSERT_EQ(S()->meshes.count, 0) << "cut at " << cut;
    }
    EXPECT_TRUE(textures.Unchanged());
}

// Each case breaks one thing in a mesh that is otherwise good, so a null result can be put down to
// that one thing. The list and the texture counts are checked too, since many of the faults come
// late, after textures were taken.
TEST_F(MeshFixture, FilesThatLieFailCleanly)
{
    TextureRefs textures(S());
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing and work on the mesh
        // they are handed.
        void (*damage)(Mesh&);
    };
    // Many values lie one past the limit: 24 + 25 vertices against 48, 36 + 39 indices against 72,
    // channel 13, 21 ranges. Index 30 is valid in the mesh but outside its part, which ends at 23.
    // Counts are set apart from the lists, so the file announces more than it holds. The long
    // names fill their fields and leave no room for the end.
    const Case cases[] = {
        {"vertex count past the data", [](Mesh& m) { m.vertexCount = int(m.vertices.size()) + 1; }},
        {"index count past the data", [](Mesh& m) { m.indexCount = 60000; }},
        {"index out of range", [](Mesh& m) { m.indices[7] = uint16_t(m.vertices.size()); }},
        {"index outside its part", [](Mesh& m) { m.indices[0] = 30; }},
        {"part vertices past the mesh", [](Mesh& m) { m.groups[1].levels[0].parts[0].vertexCount = 25; }},
        {"part indices past the mesh", [](Mesh& m) { m.groups[1].levels[0].parts[0].primitives = 13; }},
        {"primitive kind out of range", [](Mesh& m) { m.groups[0].levels[1].parts[1].kind = 3; }},
        {"texture that does not load", [](Mesh& m) { m.groups[1].levels[0].parts[0].texture = "ships\\none"; }},
        {"texture name without its end", [](Mesh& m) { m.groups[0].levels[0].parts[0].texture = std::string(260, 'x'); }},
        {"group count past the data", [](Mesh& m) { m.groupCount = 3; }},
        {"level count past the data", [](Mesh& m) { m.groups[1].levelCount = 2; }},
        {"part count past the data", [](Mesh& m) { m.groups[0].levels[1].partCount = 3; }},
        {"point-set count past the data", [](Mesh& m) { m.groups[0].setCount = 40; }},
        {"point count past the data", [](Mesh& m) { m.groups[0].sets[1].pointCount = 0xFFFFFFFF; }},
        {"point count into the frames", [](Mesh& m) { m.groups[1].sets = {PointSet()}; m.groups[1].sets[0].pointCount = 400; }},
        {"point-set name without its end", [](Mesh& m) { m.groups[0].sets[0].name = std::string(101, 'a'); }},
        {"frame count past the data", [](Mesh& m) { m.frameCount = 4; }},
        {"parent frame not earlier", [](Mesh& m) { m.frames[1].parent = 3; }},
        {"frame its own parent", [](Mesh& m) { m.frames[0].parent = 1; }},
        {"unknown group", [](Mesh& m) { m.frames[2].group = 7; }},
        {"frame name without its end", [](Mesh& m) { m.frames[0].name = std::string(51, 'f'); }},
        {"track count past the data", [](Mesh& m) { m.frames[2].trackCount = 2; }},
        {"track channel above 12", [](Mesh& m) { m.frames[0].tracks[1].channel = 13; }},
        {"two tracks on one channel", [](Mesh& m) { m.frames[0].tracks[1].channel = 0; }},
        {"key count past the data", [](Mesh& m) { m.frames[1].tracks[0].keyCount = 60000; }},
        {"more than 20 ranges", [](Mesh& m) { m.ranges.resize(21, {"r", 0, 1}); }},
        {"range count past the data", [](Mesh& m) { m.rangeCount = 3; }},
        {"range name without its end", [](Mesh& m) { m.ranges[1].name = std::string(21, 'r'); }},
    };
    for (const Case& k : cases) {
        // Built anew for each case, so that damage does not add up.
        Mesh m = Rich();
        k.damage(m);
        const std::vector<uint8_t> bytes = m.Bytes();
        DMesh* mesh = DMesh::CreateFromMemory(S(), "bad", bytes.data(), bytes.size(), false);
        EXPECT_EQ(mesh, nullptr) << k.what;
        if (mesh)
            mesh->Release();
        EXPECT_EQ(S()->meshes.count, 0) << k.what;
        EXPECT_TRUE(textures.Unchanged()) << k.what;
    }
    // Each byte of the magic counts.
    const std::vector<uint8_t> good = Rich().Bytes();
    for (size_t i = 0; i < 12; ++i) {
        std::vector<uint8_t> bytes = good;
        // Flips one bit in one of the twelve bytes. On a letter that changes nothing but its case,
        // so a comparison that ignores case would let it through.
        bytes[i] ^= 0x20;
        EXPECT_EQ(DMesh::CreateFromMemory(S(), "bad", bytes.data(), bytes.size(), false), nullptr) << i;
    }
    EXPECT_EQ(S()->meshes.count, 0);
}

TEST_F(MeshFixture, ReadingNeedsARendererWithADevice)
{
    const std::vector<uint8_t> bytes = Triangle().Bytes();
    // A space that was never opened and so has no device. The bytes are good, which leaves the
    // missing device as the reason for the refusal.
    DSpace bare;
    EXPECT_EQ(DMesh::CreateFromMemory(&bare, "t", bytes.data(), bytes.size(), false), nullptr);
    EXPECT_EQ(bare.meshes.count, 0);
    EXPECT_EQ(DMesh::CreateFromMemory(nullptr, "t", bytes.data(), bytes.size(), false), nullptr);
    // Bad arguments with a working space: no data in spite of a size of 10, then a name of 300
    // characters, which is refused and not cut short.
    EXPECT_EQ(DMesh::CreateFromMemory(S(), "t", nullptr, 10, false), nullptr);
    EXPECT_EQ(DMesh::CreateFromMemory(S(), std::string(300, 'n').c_str(), bytes.data(), bytes.size(), false), nullptr);
    EXPECT_EQ(S()->meshes.count, 0);
}

TEST_F(MeshFixture, InitTakesTheMeshVertexFormats)
{
    // Vertex formats with the bytes one vertex takes in each. The buffer must come out at four
    // times that: 160 bytes for the first, 64 for the last.
    const std::pair<uint32_t, int> formats[] = {{0x212, 40}, {0x112, 32}, {0x1C2, 28}, {0x144, 28}, {0x42, 16}};
    for (auto [fvf, stride] : formats) {
        // Lives on the stack and is not released; its destructor ends it with each turn of the
        // loop.
        DMesh m;
        ASSERT_TRUE(m.Init(S(), 4, 6, true, fvf)) << std::hex << fvf;
        EXPECT_EQ(m.stride, stride);
        EXPECT_EQ(m.List(), &S()->meshes);
        PGfxBufferDesc desc;
        ASSERT_TRUE(m.vertexBuffer->GetDesc(desc));
        EXPECT_EQ(desc.Size, uint32_t(4 * stride));
        EXPECT_EQ(desc.FVF, fvf);
        // The system copy is compared byte by byte and has to start out as zeros, and so do the
        // indices.
        for (int i = 0; i < 4 * stride; ++i)
            ASSERT_EQ(m.vertices[i], 0);
        EXPECT_EQ(m.indices[5], 0);
        // A second Init starts afresh.
        ASSERT_TRUE(m.Init(S(), 2, 0, false, fvf));
        EXPECT_EQ(m.indexBuffer, nullptr);
        EXPECT_EQ(m.indices, nullptr);
    }
    DMesh bad;
    // A format outside the list above is refused.
    EXPECT_FALSE(bad.Init(S(), 3, 3, false, 0x102));
    DMesh empty;
    // A mesh with no vertices is valid: Init succeeds without making a buffer, and Upload has
    // nothing to copy and reports success.
    ASSERT_TRUE(empty.Init(S(), 0, 0, false, 0x112));
    EXPECT_EQ(empty.vertexBuffer, nullptr);
    EXPECT_TRUE(empty.Upload());
}

// ---- Textures beside the mesh ---------------------------------------------------------------

namespace {

// A folder of its own as the program folder, with its own loose-file system, for one test.
struct OwnFolder {
    // Members are set in this order before the constructor body runs, so the working folder and
    // file system saved here are the ones from before the change.
    std::string dir = testpaths::MakeTempDir("meshfolder");
    std::string oldCwd = PPath::GetCwd();
    DFileSystem* oldFs = g_FileSystem;
    DFileSystem fs;
    OwnFolder()
    {
        PPath::SetCwd(dir.c_str());
        fs.Init(nullptr, nullptr);
        g_FileSystem = &fs;
    }
    ~OwnFolder()
    {
        // The global pointer is put back while fs still exists, and the working folder is left
        // before it is deleted, since Windows does not remove a folder that is in use as the
        // current one.
        g_FileSystem = oldFs;
        PPath::SetCwd(oldCwd.c_str());
        std::filesystem::remove_all(dir);
    }
    // The path is relative to the folder and may name subfolders that do not exist yet; they are
    // made first.
    void Put(const std::string& path, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + path).parent_path());
        std::ofstream out(dir + "/" + path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

// A file that cannot be opened gives an empty vector and no error, so the callers check for that
// before they go on.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(MeshFolder, TexturesAreFoundBesideTheMeshAndInItsSubfolders)
{
    // The two pictures differ in size, so the width of a loaded texture tells which file it came
    // from.
    const std::vector<uint8_t> tex = FileBytes(testpaths::BinDir() + "/textures/meshes/ships/trim.tex"); // 64 x 64
    const std::vector<uint8_t> other = FileBytes(testpaths::BinDir() + "/textures/meshes/ships/glow.tex"); // 32 x 32
    ASSERT_FALSE(tex.empty());
    ASSERT_FALSE(other.empty());
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    // Declared after the space and so taken down before it: the space closes with the former file
    // system and working folder in place again.
    OwnFolder folder;
    folder.Put("models/kit/paint.tex", tex);
    folder.Put("models/kit/skins/rust.tex", tex);
    folder.Put("pictures/paint.tex", other); // on the general path, behind the mesh's own
    DSpace* s = ns.space.get();
    // Two entries parted by a semicolon. There is no skins folder at the top, so "rust" can be
    // found only if the search also looks under the mesh's own folder, in models/kit/skins.
    std::snprintf(s->texturePath, sizeof s->texturePath, "%s", "pictures\\;skins\\");
    std::snprintf(s->meshPath, sizeof s->meshPath, "%s", "models\\");

    Mesh src = Triangle();
    // A fourth vertex and index for a point part, which gives the mesh a second texture to look
    // for.
    src.vertices.push_back(src.vertices[0]);
    src.indices.push_back(3);
    src.groups[0].levels[0].parts[0].texture = "paint";
    src.groups[0].levels[0].parts.push_back(MakePart(3, 1, 3, 1, 0, "rust"));
    folder.Put("models/kit/box.msh", src.Bytes());
    DMesh* m = s->GetMesh("kit\\box");
    ASSERT_NE(m, nullptr);
    const DMeshPart* p = m->groups.first->levels.first->parts.first;
    ASSERT_NE(p->texture, nullptr);
    EXPECT_STREQ(p->texture->name, "paint");
    EXPECT_EQ(p->texture->width, 64) << "the texture beside the mesh comes first";
    ASSERT_NE(p->next->texture, nullptr);
    EXPECT_STREQ(p->next->texture->name, "rust");
    EXPECT_STREQ(s->texturePath, "pictures\\;skins\\") << "the search path comes back";
    m->Release();

    // The same mesh elsewhere does not see those textures: the load fails and leaves the path.
    std::filesystem::remove(folder.dir + "/pictures/paint.tex");
    folder.Put("models/other/box.msh", src.Bytes());
    EXPECT_EQ(s->GetMesh("other\\box"), nullptr);
    // The path has to come back after a failed load too, or later loads would search in this
    // mesh's folder.
    EXPECT_STREQ(s->texturePath, "pictures\\;skins\\");
    EXPECT_EQ(s->meshes.count, 0);
}

// A mesh that does not load because of a texture it needs names that texture, with the mesh
// that needs it; a mesh that fails on its own names the mesh, whatever failed before it.
TEST(MeshFolder, AFailureNamesTheFileThatFailed)
{
    const std::vector<uint8_t> tex = FileBytes(testpaths::BinDir() + "/textures/meshes/ships/trim.tex");
    ASSERT_FALSE(tex.empty());
    // The first third of a good texture, so the file is found but breaks off.
    const std::vector<uint8_t> cutTex(tex.begin(), tex.begin() + std::ptrdiff_t(tex.size() / 3));
    Mesh src = Triangle();
    src.groups[0].levels[0].parts[0].texture = "paint";
    const std::vector<uint8_t> mesh = src.Bytes();
    // Nine bytes short, which breaks the mesh itself while its texture is in order.
    const std::vector<uint8_t> cutMesh(mesh.begin(), mesh.end() - 9);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* texture; // null: none there
        const std::vector<uint8_t>* meshBytes;
        bool otherFailedBefore;
        const char* named; // the end of the file named
        const char* said;  // in what is said of it
    } cases[] = {
        {"texture cut short", &cutTex, &mesh, false, "kit/paint.tex", "damaged), needed by models/kit/box.msh"},
        {"texture missing", nullptr, &mesh, false, "paint.tex", "file not found"},
        {"mesh cut short", &tex, &cutMesh, false, "kit/box.msh", "not a mesh"},
        {"mesh cut short after another failure", &tex, &cutMesh, true, "kit/box.msh", "not a mesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NullSpace ns;
        ASSERT_TRUE(ns.Open());
        OwnFolder folder;
        if (c.texture)
            folder.Put("models/kit/paint.tex", *c.texture);
        folder.Put("models/kit/box.msh", *c.meshBytes);
        DSpace* s = ns.space.get();
        std::snprintf(s->meshPath, sizeof s->meshPath, "%s", "models\\");
        // The last failure is kept globally, so what the previous case left has to go before this
        // one starts.
        ClearLoadFailure();
        if (c.otherFailedBefore)
            NoteLoadFailure("elsewhere.tex", 0, "file not found");
        EXPECT_EQ(s->GetMesh("kit\\box"), nullptr);
        const DLoadFailure& failure = LastLoadFailure();
        // The name and the text may hold either kind of slash, so both are brought to one form
        // before they are compared.
        auto slashed = [](std::string text) {
            std::replace(text.begin(), text.end(), '\\', '/');
            return text;
        };
        const std::string file = slashed(failure.file);
        // Checked first because the subtraction below is unsigned: with a shorter name it would
        // wrap round and substr would throw. Just the end is compared, as a path may come with
        // folders in front.
        ASSERT_GE(file.size(), std::strlen(c.named)) << failure.Text();
        EXPECT_EQ(file.substr(file.size() - std::strlen(c.named)), c.named) << failure.Text();
        EXPECT_NE(slashed(failure.what).find(c.said), std::string::npos) << failure.Text();
    }
    // Leaves no failure behind for tests that run later in the same process.
    ClearLoadFailure();
}

// Movie meshes: block one carries the target id and the halo, tracks 9..12 the value
// channels (dissolve, intensity, control, zoom), which leave the frame matrix alone.
TEST_F(MeshFixture, MovieTargetsHalosAndValueChannels)
{
    Mesh src = Triangle();
    src.frames[0].target = 7;
    // From 1 at time 0 to 0 at time 2, so the value at time 1 is 0.5.
    src.frames[0].tracks.push_back(KeyedTrack(9, {{0.0f, 1.0f}, {2.0f, 0.0f}}));
    Track zoom;
    zoom.channel = 12;
    zoom.constant = 1.5f;
    src.frames[0].tracks.push_back(zoom);
    Frame plain = MakeFrame(2, 0, "plain", 0);
    plain.target = 0;
    src.frames.push_back(plain);
    DMesh* m = Load(src);
    ASSERT_NE(m, nullptr);
    DMeshFrame* f = m->FindFrame(1);
    EXPECT_EQ(f->targetId, 7u);
    EXPECT_TRUE(f->halo); // byte 4 of the filler is not 0
    bool has = false;
    EXPECT_FLOAT_EQ(f->Value(DMeshFrame::Dissolve, 1.0f, &has), 0.5f);
    EXPECT_TRUE(has);
    // A constant track answers at any time, here at 5.
    EXPECT_FLOAT_EQ(f->Value(DMeshFrame::Zoom, 5.0f, &has), 1.5f);
    EXPECT_TRUE(has);
    EXPECT_FLOAT_EQ(f->Value(DMeshFrame::Control, 1.0f, &has), 0.0f);
    // The flag was true from the call before, so false here shows that it is written when a
    // channel has no track. The value is then 0, which the flag alone tells apart from a real 0.
    EXPECT_FALSE(has);
    // A number that names none of the value channels is answered like a missing track.
    EXPECT_FLOAT_EQ(f->Value(7, 1.0f, &has), 0.0f);
    EXPECT_FALSE(has);
    EXPECT_TRUE(PMatrixIsIdentity(&f->restMatrix)) << "value channels do not move the frame";
    EXPECT_EQ(m->FindFrame(2)->targetId, 0u);
    m->Release();
}

} // namespace d_mesh_test
