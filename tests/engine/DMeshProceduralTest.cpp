// Meshes built in code: "@Null", rings and sphere sections have the counts, layout and shape
// their parameters say, are shared through the mesh cache by name (also when asked for by a
// name the way scene files store it), and names with missing, malformed or absurd numbers
// fail without leaving anything in the cache. On OpenGL a sphere section seen from outside
// fills the disc its silhouette projects to.

#include "support/RenderSpace.h"

#include "engine/DFrameImage.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

using rendertest::GLSpace;
using rendertest::NullSpace;

namespace {

constexpr float kPi = 3.14159265358979f;

struct Procedural : ::testing::Test {
    NullSpace ns;
    void SetUp() override { ASSERT_TRUE(ns.Open()); }
    DSpace* S() { return ns.space.get(); }
};

PVector3 Position(const DMesh* m, int i)
{
    PVector3 p;
    return *m->GetVertexPosition(&p, i);
}

PVector3 Normal(const DMesh* m, int i)
{
    PVector3 n;
    return *m->GetVertexNormal(&n, i);
}

// Texture coordinates of a vertex of format 0x112.
std::pair<float, float> TexCoord(const DMesh* m, int i)
{
    float uv[2];
    std::memcpy(uv, m->vertices + size_t(i) * size_t(m->stride) + 24, sizeof uv);
    return {uv[0], uv[1]};
}

float Length(const PVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

} // namespace

TEST_F(Procedural, NullIsAnEmptySharedMeshWithATinyBox)
{
    DMesh* a = DMesh::CreateNull(S());
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "@Null");
    EXPECT_EQ(a->fvf, 0x112u);
    EXPECT_EQ(a->vertexCount, 0);
    EXPECT_EQ(a->groups.count, 0);
    EXPECT_EQ(a->frames.count, 0);
    EXPECT_EQ(a->boxMin.x, -0.01f);
    EXPECT_EQ(a->boxMax.z, 0.01f);
    EXPECT_EQ(a->refCount, 1);
    // Every way of asking gives the same mesh.
    EXPECT_EQ(DMesh::CreateProcedural(S(), "@null"), a);
    EXPECT_EQ(DMesh::CreateProcedural(S(), "@Null whatever follows"), a);
    EXPECT_EQ(S()->GetMesh("@Null"), a);
    EXPECT_EQ(a->refCount, 4);
    // Drawing it does nothing, and a random point on it is the origin.
    PVector3 p = {1, 2, 3};
    EXPECT_EQ(a->RandomSurfacePoint(&p)->x, 0.0f);
    for (int i = 0; i < 4; ++i)
        a->Release();
    EXPECT_EQ(S()->meshes.count, 0);
}

TEST_F(Procedural, RingOfRadii10And20With32Segments)
{
    DMesh* ring = DMesh::CreateRing(S(), 20.0f, 10.0f, 32);
    ASSERT_NE(ring, nullptr);
    EXPECT_STREQ(ring->name, "@Ring 20.000000 10.000000 32");
    EXPECT_EQ(ring->fvf, 0x112u);
    EXPECT_EQ(ring->vertexCount, 132);
    EXPECT_EQ(ring->indexCount, 0);
    EXPECT_EQ(ring->indexBuffer, nullptr);
    ASSERT_EQ(ring->groups.count, 1);
    ASSERT_EQ(ring->frames.count, 1);
    const DMeshLod* level = ring->groups.first->MostDetailed();
    ASSERT_EQ(level->parts.count, 1);
    const DMeshPart* part = level->parts.first;
    EXPECT_EQ(part->primitiveType, PGFX_PT_TRIANGLESTRIP);
    EXPECT_EQ(part->primitiveCount, 130);
    EXPECT_EQ(part->vertexCount, 132);

    for (int k = 0; k <= 32; ++k) {
        const float angle = float(k) * 2.0f * kPi / 32.0f;
        // Front half: inner then outer, facing -z.
        const PVector3 inner = Position(ring, 2 * k), outer = Position(ring, 2 * k + 1);
        EXPECT_NEAR(inner.x, 10.0f * std::cos(angle), 1e-4f) << k;
        EXPECT_NEAR(inner.y, 10.0f * std::sin(angle), 1e-4f) << k;
        EXPECT_NEAR(Length(outer), 20.0f, 1e-4f) << k;
        EXPECT_EQ(Normal(ring, 2 * k).z, -1.0f);
        EXPECT_EQ(TexCoord(ring, 2 * k), std::make_pair(float(k) / 32.0f, 0.0f));
        EXPECT_EQ(TexCoord(ring, 2 * k + 1), std::make_pair(float(k) / 32.0f, 1.0f));
        // Back half: the same pair swapped, facing +z.
        const PVector3 backOuter = Position(ring, 66 + 2 * k), backInner = Position(ring, 67 + 2 * k);
        EXPECT_EQ(backOuter.x, outer.x);
        EXPECT_EQ(backInner.y, inner.y);
        EXPECT_EQ(Normal(ring, 66 + 2 * k).z, 1.0f);
        EXPECT_EQ(TexCoord(ring, 67 + 2 * k).second, 0.0f);
    }
    EXPECT_NEAR(ring->boxMax.x, 20.0f, 1e-4f);
    EXPECT_NEAR(ring->boxMin.y, -20.0f, 1e-3f);
    EXPECT_NEAR(ring->GetRadius(IdentityMatrix), 20.0f, 1e-4f);

    // The same name again is the same mesh, unchanged.
    EXPECT_EQ(DMesh::CreateRing(S(), 20.0f, 10.0f, 32), ring);
    EXPECT_EQ(DMesh::CreateProcedural(S(), "@RING 20 10 32"), ring);
    EXPECT_EQ(ring->refCount, 3);
    EXPECT_EQ(ring->vertexCount, 132);
    // Other parameters make another.
    DMesh* other = DMesh::CreateRing(S(), 20.0f, 10.0f, 16);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, ring);
    EXPECT_EQ(other->vertexCount, 68);
    other->Release();
    for (int i = 0; i < 3; ++i)
        ring->Release();
    EXPECT_EQ(S()->meshes.count, 0);
}

TEST_F(Procedural, SphereSectionPatchesCellsAndLayout)
{
    // The whole sphere: 4 x 2 patches of 8 x 8 cells.
    DMesh* m = DMesh::CreateSphereSection(S(), 0.0f, 2 * kPi, 4, 8, -kPi / 2, kPi / 2, 2, 8, 0.0f, 1.0f, 0.25f, 0.75f,
                                          true, false, 0x112);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->name).rfind("@SphereSect 0.000000 6.283185 4 8 -1.570796 1.570796 2 8 0.000000 1.000000 "
                                         "0.250000 0.750000 1 0 112",
                                         0),
              0u)
        << m->name;
    EXPECT_EQ(m->vertexCount, 8 * 81);
    EXPECT_EQ(m->indexCount, 8 * 8 * 8 * 6);
    ASSERT_EQ(m->groups.count, 1);
    EXPECT_EQ(m->groups.first->id, 0);
    ASSERT_EQ(m->frames.count, 1);
    EXPECT_TRUE(PMatrixIsIdentity(&m->frames.first->absoluteRestMatrix));
    const DMeshLod* level = m->groups.first->MostDetailed();
    ASSERT_EQ(level->parts.count, 8);

    int patch = 0;
    for (const DMeshPart* p = level->parts.first; p; p = p->next, ++patch) {
        EXPECT_EQ(p->primitiveType, PGFX_PT_TRIANGLELIST);
        EXPECT_EQ(p->firstVertex, 81 * patch);
        EXPECT_EQ(p->vertexCount, 81);
        EXPECT_EQ(p->firstIndex, 384 * patch);
        EXPECT_EQ(p->primitiveCount, 128);
        EXPECT_EQ(p->addressU, uint32_t(PGFX_TADDRESS_WRAP));
        EXPECT_EQ(p->texture, nullptr);
        EXPECT_EQ(p->material.Diffuse.r, 1.0f);
        // Row of patches by row: alpha within a row, beta from row to row.
        const int pa = patch % 4, pb = patch / 4;
        const PVector3 first = Position(m, p->firstVertex);
        const float alpha = float(pa) * kPi / 2, beta = -kPi / 2 + float(pb) * kPi / 2;
        EXPECT_NEAR(first.x, std::cos(alpha) * std::cos(beta), 1e-5f) << patch;
        EXPECT_NEAR(first.y, std::sin(beta), 1e-5f) << patch;
        EXPECT_NEAR(first.z, std::sin(alpha) * std::cos(beta), 1e-5f) << patch;
        // Every patch spans the whole texture range.
        EXPECT_EQ(TexCoord(m, p->firstVertex), std::make_pair(0.0f, 0.25f));
        EXPECT_EQ(TexCoord(m, p->firstVertex + 80), std::make_pair(1.0f, 0.75f));
        // The first cell: t(i+1)+j, ti+j, t(i+1)+j+1, t(i+1)+j+1, ti+j, ti+j+1 after the patch's
        // first vertex; every index stays inside the patch.
        const uint16_t* ix = m->indices + p->firstIndex;
        const int base = p->firstVertex;
        EXPECT_EQ(ix[0], base + 9);
        EXPECT_EQ(ix[1], base + 0);
        EXPECT_EQ(ix[2], base + 10);
        EXPECT_EQ(ix[3], base + 10);
        EXPECT_EQ(ix[4], base + 0);
        EXPECT_EQ(ix[5], base + 1);
        for (int i = 0; i < 384; ++i) {
            ASSERT_GE(ix[i], base);
            ASSERT_LT(ix[i], base + 81);
        }
    }
    // On the unit sphere, normals outward, front faces (clockwise) toward the centre.
    for (int i = 0; i < m->vertexCount; ++i) {
        const PVector3 p = Position(m, i), n = Normal(m, i);
        ASSERT_NEAR(Length(p), 1.0f, 1e-5f) << i;
        ASSERT_EQ(p.x, n.x);
    }
    for (int t = 0; t < m->indexCount / 3; ++t) {
        const PVector3 a = Position(m, m->indices[3 * t]), b = Position(m, m->indices[3 * t + 1]),
                       c = Position(m, m->indices[3 * t + 2]);
        PVector3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z}, n;
        PVec3Cross(&n, &e1, &e2);
        const float outward = n.x * (a.x + b.x + c.x) + n.y * (a.y + b.y + c.y) + n.z * (a.z + b.z + c.z);
        EXPECT_LE(outward, 1e-6f) << t; // cells at the poles are half degenerate
    }
    EXPECT_NEAR(m->boxMin.x, -1.0f, 1e-5f);
    EXPECT_NEAR(m->boxMax.y, 1.0f, 1e-5f);
    m->Release();
}

TEST_F(Procedural, SphereSectionFlagsAndFormats)
{
    // A clamped cap of one patch, in another format: the vertices carry what the format has.
    DMesh* cap = DMesh::CreateSphereSection(S(), 0.0f, kPi, 1, 2, 0.0f, kPi / 2, 1, 1, 0, 1, 0, 1, false, true, 0x1C2);
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->fvf, 0x1C2u);
    EXPECT_EQ(cap->vertexCount, 6);
    EXPECT_EQ(cap->groups.first->MostDetailed()->parts.first->addressV, uint32_t(PGFX_TADDRESS_CLAMP));
    EXPECT_EQ(Normal(cap, 0).x, 0.0f);      // no normals in this format
    EXPECT_NEAR(Position(cap, 5).y, 1.0f, 1e-6f); // the top row at the pole
    // The flags are part of the name: the wrapped one is another mesh.
    DMesh* wrapped = DMesh::CreateSphereSection(S(), 0.0f, kPi, 1, 2, 0.0f, kPi / 2, 1, 1, 0, 1, 0, 1, true, true, 0x1C2);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_NE(wrapped, cap);
    // A stored reference rebuilds it from the name alone.
    const std::string name = cap->name;
    EXPECT_EQ(DMesh::CreateProcedural(S(), name.c_str()), cap);
    EXPECT_EQ(cap->refCount, 2);
    cap->Release();
    cap->Release();
    wrapped->Release();
    DMesh* again = DMesh::CreateProcedural(S(), name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->vertexCount, 6);
    EXPECT_STREQ(again->name, name.c_str());
    again->Release();
}

TEST_F(Procedural, MeshReferencesOfSceneFilesRebuildProceduralMeshes)
{
    const std::string dir = testpaths::MakeTempDir("procref");
    const std::string path = dir + "/refs.bin";
    DMesh* ring = DMesh::CreateRing(S(), 5.0f, 4.0f, 8);
    ASSERT_NE(ring, nullptr);
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
        SaveMeshRef(out, ring);
        SaveMeshRef(out, nullptr);
    }
    ring->Release();
    ASSERT_EQ(S()->meshes.count, 0);
    {
        DStream in;
        ASSERT_TRUE(in.OpenRead(path.c_str(), nullptr, false, false, false));
        DMesh* loaded = LoadMeshRef(in, S());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->vertexCount, 36);
        EXPECT_EQ(LoadMeshRef(in, S()), nullptr);
        loaded->Release();
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Procedural, BadNamesFailAndLeaveNothingInTheCache)
{
    const char* const names[] = {
        "@Box 1 2 3",                 // unknown builder
        "@",                          // no builder at all
        "Ring 20 10 32",              // not a "@" name
        "@Ring",                      // numbers missing
        "@Ring 20 10",                //
        "@Ring 20 10 0",              // no segments
        "@Ring 20 10 -3",             // negative count
        "@Ring 20 10 3.5",            // count not whole
        "@Ring 20 10 99999999999",    // count beyond 32 bits
        "@Ring 20 10 16384",          // more vertices than 16-bit indices reach
        "@Ring 20x 10 32",            // garbage in a number
        "@Ring nan 10 32",            // not a number
        "@Ring 1e39 10 32",           // beyond float
        "@RingX 20 10 32",            // a longer first token
        "@SphereSect",                //
        "@SphereSect 0 1 2 2 0 1 2 2 0 1 0 1 1 0",            // format missing
        "@SphereSect 0 1 0 2 0 1 2 2 0 1 0 1 1 0 112",        // no patches
        "@SphereSect 0 1 2 0 0 1 2 2 0 1 0 1 1 0 112",        // no segments
        "@SphereSect 0 1 1 255 0 1 1 256 0 1 0 1 1 0 112",    // one patch of too many vertices
        "@SphereSect 0 1 64 8 0 1 64 8 0 1 0 1 1 0 112",      // too many patches
        "@SphereSect 0 1 1 4294967295 0 1 1 4294967295 0 1 0 1 1 0 112", // products that wrap
        "@SphereSect 0 1 2 2 0 1 2 2 0 1 0 1 1 0 999",        // a format meshes do not take
        "@SphereSect 0 1 2 2 0 1 2 2 0 1 0 1 1 0 zz",         // not hexadecimal
        "@SphereSect 0 1 2 2 inf 1 2 2 0 1 0 1 1 0 112",      // an infinite angle
        "@SphereSect 1e37 1e37 1 1 1e37 1e37 1 1 1e37 1e37 1e37 1e37 1 0 112", // too long for a name
    };
    for (const char* name : names) {
        EXPECT_EQ(DMesh::CreateProcedural(S(), name), nullptr) << name;
        EXPECT_EQ(S()->GetMesh(name), nullptr) << name;
        EXPECT_EQ(S()->meshes.count, 0) << name;
    }
    EXPECT_EQ(DMesh::CreateProcedural(S(), nullptr), nullptr);
    EXPECT_EQ(DMesh::CreateProcedural(nullptr, "@Null"), nullptr);
    EXPECT_EQ(DMesh::CreateRing(nullptr, 2, 1, 3), nullptr);
    // The largest ring that fits, and a sphere at the vertex limit, are built.
    DMesh* big = DMesh::CreateProcedural(S(), "@Ring 2 1 16383");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->vertexCount, 65536);
    big->Release();
    DMesh* full = DMesh::CreateProcedural(S(), "@SphereSect 0 1 1 255 0 1 1 255 0 1 0 1 1 0 112");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->vertexCount, 65536);
    full->Release();
}

TEST_F(Procedural, ABufferTheDeviceRefusesFailsTheBuildCleanly)
{
    // Without a device no buffer can be made.
    DSpace bare;
    EXPECT_EQ(DMesh::CreateRing(&bare, 2, 1, 3), nullptr);
    EXPECT_EQ(DMesh::CreateSphereSection(&bare, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, false, false, 0x112), nullptr);
    EXPECT_EQ(bare.meshes.count, 0);
    // "@Null" needs no buffer.
    DMesh* null = DMesh::CreateNull(&bare);
    ASSERT_NE(null, nullptr);
    null->Release();
}

TEST_F(Procedural, DrawsOnTheNullDeviceWithoutRejectedDraws)
{
    DMesh* ring = DMesh::CreateRing(S(), 2, 1, 12);
    DMesh* sphere = DMesh::CreateProcedural(S(), "@SphereSect 0 6.2831853 3 4 -1.5707963 1.5707963 2 4 0 1 0 1 1 0 112");
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(sphere, nullptr);
    S()->stats.Clear();
    ring->groups.first->Render(0.0f, 1.0f, true);
    sphere->groups.first->Render(0.0f, 1.0f, true);
    EXPECT_EQ(S()->stats[DRenderStats::Triangles], 50u + 6u * 32u);
    EXPECT_EQ(S()->device->GetStats().rejectedDraws, 0u);
    ring->Release();
    sphere->Release();
}

TEST(ProceduralGL, SphereSectionSeenFromOutsideFillsItsDisc)
{
    constexpr int kSize = 128;
    GLSpace gl;
    if (!gl.Open(kSize, kSize))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    DMesh* m = DMesh::CreateSphereSection(&s, 0.0f, 2 * kPi, 4, 16, -kPi / 2, kPi / 2, 2, 16, 0, 1, 0, 1, true, false,
                                          0x112);
    ASSERT_NE(m, nullptr);

    // The unit sphere from distance 4: its silhouette is a circle of angular radius asin(1/4).
    const float distance = 4.0f, fov = 1.0f;
    const PVector3 eye = {0, 0, -distance}, at = {0, 0, 0}, up = {0, 1, 0};
    PMatrix view, proj, identity;
    PMatrixLookAtLH(&view, &eye, &at, &up);
    PMatrixPerspectiveFovLH(&proj, fov, 1.0f, 0.5f, 100.0f);
    PMatrixIdentity(&identity);
    s.SetView(view);
    s.SetProjection(proj);
    s.SetWorld(identity);
    s.BeginFrame();
    s.device->SetRenderState(PGFX_RS_LIGHTING, 0);
    s.SetDepth(true, true);
    m->groups.first->Render(0.0f, 1.0f, true);
    s.SetDepth(false, false);
    s.EndFrame();
    EXPECT_EQ(s.device->GetStats().rejectedDraws, 0u);

    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));
    const float radius = std::tan(std::asin(1.0f / distance)) / std::tan(fov / 2) * (kSize / 2.0f);
    const float centre = (kSize - 1) / 2.0f;
    int lit = 0, wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool on = (img.pixels[size_t(y) * kSize + x] & 0xFFFFFF) != 0;
            lit += on;
            const float r = std::hypot(float(x) - centre, float(y) - centre);
            if ((r < radius - 1.5f && !on) || (r > radius + 1.5f && on))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_NEAR(double(lit), double(kPi * radius * radius), 0.06 * kPi * radius * radius);
    m->Release();
}
