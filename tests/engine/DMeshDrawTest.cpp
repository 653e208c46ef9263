// Mesh drawing on a null device (the fixed-function path): the choice of level, the states a
// part sets for its pass, blending by opacity and blend kind, the reflective set-up, and what
// a level leaves behind.

#include "support/MshBytes.h"
#include "support/RenderSpace.h"

#include "engine/DMesh.h"
#include "engine/DTexture.h"

#include <gtest/gtest.h>

#include <vector>

using rendertest::LooseFiles;
using rendertest::NullSpace;
using namespace mshbytes;

namespace {

// What the device's Get* calls return, with the reference they added dropped again (the
// device still holds its own).
template <class T>
T* Bound(T* object)
{
    // Null passes through, so an empty slot can be compared with nullptr. The result serves for
    // comparing only, as it carries no reference.
    if (object)
        object->Release();
    return object;
}

// The mesh is released in TearDown, which runs before the members are destroyed, so the space and
// its device still exist then.
struct Draw : ::testing::Test {
    LooseFiles files;
    NullSpace ns;
    DMesh* mesh = nullptr;
    void SetUp() override { ASSERT_TRUE(ns.Open()); }
    void TearDown() override
    {
        if (mesh)
            mesh->Release();
    }
    DSpace* S() { return ns.space.get(); }
    PGfxDevice* D() { return ns.Device(); }
    // Writes the mesh out as file bytes and loads them from memory. Call it once per test: a
    // second call would overwrite the pointer without releasing the first mesh.
    DMesh* Load(const Mesh& m)
    {
        const std::vector<uint8_t> bytes = m.Bytes();
        mesh = DMesh::CreateFromMemory(S(), "draw", bytes.data(), bytes.size(), false);
        return mesh;
    }
    uint32_t RS(PGfxRenderState s) { return D()->GetRenderState(s); }
    uint32_t TSS(uint32_t stage, PGfxTextureStageState s) { return D()->GetTextureStageState(stage, s); }
};

// Three boxes, one part each: textured opaque, textured glow (blend kind 3), untextured.
Mesh ThreeParts()
{
    Mesh m;
    // The boxes stand at x = 0, 3 and 6. Each adds 24 vertices and 36 indices, hence the starts 0,
    // 24, 48 and 0, 36, 72 in the parts below.
    for (int i = 0; i < 3; ++i)
        AddBox(m, {float(3 * i), 0, 0}, {1, 1, 1});
    Group g;
    Part hull = MakePart(0, 24, 0, 12, 2, "ships\\hull");
    // Differing modes for u and v, so a mix-up of the two would show; they come out as clamp and
    // mirror.
    hull.au = 1, hull.av = 3;
    // Each colour takes four floats, with specular starting at 8 and emissive at 12. This value is
    // what makes the hull switch specular on.
    hull.material[8] = 0.5f; // specular red
    Part glow = MakePart(24, 24, 36, 12, 2, "ships\\glow");
    glow.blend = 3;
    Part plain = MakePart(48, 24, 72, 12);
    plain.material[12] = 0.4f; // emissive red
    g.levels.push_back({0, {hull, glow, plain}});
    m.groups.push_back(g);
    m.frames.push_back(Frame());
    return m;
}

} // namespace

TEST_F(Draw, LevelChoiceByDistanceAndByScreenSize)
{
    Mesh src = Triangle();
    // All three levels draw the same triangle and differ only in distance, listed from far to
    // near.
    src.groups[0].levels = {{1000, {MakePart(0, 3, 0, 1)}}, {300, {MakePart(0, 3, 0, 1)}}, {0, {MakePart(0, 3, 0, 1)}}};
    ASSERT_TRUE(Load(src));
    DMeshGroup* g = mesh->groups.first;
    DMeshLod* l[3] = {g->levels.first, g->levels.first->next, g->levels.last};
    // The first level whose switch distance is not above the given one wins: 2000 reaches 1000,
    // 500 fails 1000 but reaches 300, and exactly 300 still counts.
    EXPECT_EQ(g->ChooseLevel(2000, 0), l[0]);
    EXPECT_EQ(g->ChooseLevel(500, 0), l[1]);
    EXPECT_EQ(g->ChooseLevel(300, 0), l[1]);
    EXPECT_EQ(g->ChooseLevel(100, 0), l[2]);
    EXPECT_EQ(g->ChooseLevel(-5, 0), l[2]) << "none qualifies: the most detailed";

    // By screen size, the first level whose weight is at least the size wins: 0.3 takes the
    // second, 0.5 needs the third, and 2.0 exceeds every weight and falls back to the last.
    g->byScreenSize = true;
    l[0]->weight = 0.05f, l[1]->weight = 0.3f, l[2]->weight = 1.0f;
    EXPECT_EQ(g->ChooseLevel(0, 0.3f), l[1]);
    EXPECT_EQ(g->ChooseLevel(0, 0.5f), l[2]);
    EXPECT_EQ(g->ChooseLevel(0, 0.01f), l[0]);
    EXPECT_EQ(g->ChooseLevel(0, 2.0f), l[2]);

    g->byScreenSize = false;
    D()->ResetStats();
    // Render returns the level it chose, and draws that one alone.
    EXPECT_EQ(g->Render(500, 0, true), l[1]);
    EXPECT_EQ(D()->GetStats().drawCalls, 1u);
}

TEST_F(Draw, ShadedLevelDrawsEveryPartAndCleansUp)
{
    ASSERT_TRUE(Load(ThreeParts()));
    DMeshLod* level = mesh->groups.first->levels.first;
    // Both counters are cleared after loading, so they hold this level's draws only.
    D()->ResetStats();
    S()->stats.Clear();
    level->Render(true);
    EXPECT_EQ(D()->GetStats().drawCalls, 3u);
    // Three boxes of 12 triangles each.
    EXPECT_EQ(D()->GetStats().primitives, 36u);
    EXPECT_EQ(D()->GetStats().rejectedDraws, 0u);
    EXPECT_EQ(S()->stats[DRenderStats::Triangles], 36u);
    // Afterwards: plain states, no blending, streams and indices released.
    EXPECT_EQ(RS(PGFX_RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(RS(PGFX_RS_SPECULARENABLE), 0u);
    EXPECT_EQ(RS(PGFX_RS_FOGTABLEMODE), uint32_t(PGFX_FOG_NONE));
    EXPECT_EQ(TSS(0, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_DISABLE));
    EXPECT_EQ(TSS(0, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_CLAMP));
    EXPECT_EQ(TSS(1, PGFX_TSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(Bound(D()->GetTexture(0)), nullptr);
    uint32_t stride = 0, base = 0;
    EXPECT_EQ(Bound(D()->GetStreamSource(0, stride)), nullptr);
    EXPECT_EQ(Bound(D()->GetIndices(base)), nullptr);
    // No part of this mesh reflects, so the flag must stay clear.
    EXPECT_FALSE(S()->envMapUsed);

    // Unshaded: the draws alone, with the caller's states.
    D()->SetRenderState(PGFX_RS_ALPHABLENDENABLE, 1);
    D()->ResetStats();
    // Blending was switched on just before; it would read 0 below if the unshaded path set or
    // reset states.
    level->Render(false);
    EXPECT_EQ(D()->GetStats().drawCalls, 3u);
    EXPECT_EQ(RS(PGFX_RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(D()->GetVertexShader(), 0x212u);
}

TEST_F(Draw, PartStatesForTheMainPass)
{
    ASSERT_TRUE(Load(ThreeParts()));
    DMeshLod* level = mesh->groups.first->levels.first;
    DMeshPart* hull = level->parts.first;
    DMeshPart* glow = hull->next;
    DMeshPart* plain = glow->next;
    // The parts are rendered directly here, so the test binds the buffers itself, with 40 bytes to
    // a vertex.
    D()->SetStreamSource(0, mesh->vertexBuffer, 40);
    D()->SetIndices(mesh->indexBuffer, 0);

    // Remembers which set-up the device is in, across parts. With -1 the next part applies its
    // set-up in full and stores its number, 0 for the plain one.
    int current = -1;
    hull->Render(true, false, 1, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(D()->GetVertexShader(), 0x212u);
    EXPECT_EQ(RS(PGFX_RS_FOGTABLEMODE), uint32_t(PGFX_FOG_EXP));
    EXPECT_EQ(RS(PGFX_RS_ALPHABLENDENABLE), 0u) << "opaque";
    EXPECT_EQ(RS(PGFX_RS_SPECULARENABLE), 1u);
    EXPECT_EQ(Bound(D()->GetTexture(0)), hull->texture->texture);
    EXPECT_EQ(TSS(0, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_CLAMP));
    EXPECT_EQ(TSS(0, PGFX_TSS_ADDRESSV), uint32_t(PGFX_TADDRESS_MIRROR));
    EXPECT_EQ(TSS(0, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_MODULATE));
    EXPECT_EQ(TSS(0, PGFX_TSS_ALPHAOP), uint32_t(PGFX_TOP_DISABLE));
    PGfxMaterial m;
    D()->GetMaterial(m);
    EXPECT_EQ(m.Specular.r, 0.5f);
    EXPECT_EQ(m.Power, 20.0f);

    // The same set-up again: no reset of the states in between.
    D()->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP2);
    // The fog mode was changed to one the set-up does not use. Since current already names this
    // set-up, the glow must leave it alone; a reset would bring back PGFX_FOG_EXP.
    glow->Render(true, false, 1, &current);
    EXPECT_EQ(RS(PGFX_RS_FOGTABLEMODE), uint32_t(PGFX_FOG_EXP2));
    // Glow: blend kind 3 draws additively over alpha (mode 4) with texture alpha.
    EXPECT_EQ(RS(PGFX_RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RS(PGFX_RS_SRCBLEND), uint32_t(PGFX_BLEND_SRCALPHA));
    EXPECT_EQ(RS(PGFX_RS_DESTBLEND), uint32_t(PGFX_BLEND_ONE));
    EXPECT_EQ(TSS(0, PGFX_TSS_ALPHAOP), uint32_t(PGFX_TOP_MODULATE));
    // The glow has no specular colour, so it must switch off what the hull switched on.
    EXPECT_EQ(RS(PGFX_RS_SPECULARENABLE), 0u);

    // Untextured, with the emissive factor and half opacity: blended over alpha (mode 1).
    mesh->emissiveFactor = 2.0f;
    // Below 1, the opacity makes even a part of blend kind 0 blend.
    mesh->opacity = 0.5f;
    current = -1; // another set-up before it: the states are reset first
    plain->Render(true, false, 1, &current);
    EXPECT_EQ(RS(PGFX_RS_FOGTABLEMODE), uint32_t(PGFX_FOG_EXP));
    EXPECT_EQ(TSS(0, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_DISABLE));
    EXPECT_EQ(Bound(D()->GetTexture(0)), nullptr);
    EXPECT_EQ(RS(PGFX_RS_SRCBLEND), uint32_t(PGFX_BLEND_SRCALPHA));
    EXPECT_EQ(RS(PGFX_RS_DESTBLEND), uint32_t(PGFX_BLEND_INVSRCALPHA));
    D()->GetMaterial(m);
    // Emissive is 0.4 x 2 = 0.8 and alpha is 1 x 0.5 = 0.5. The factors go into the material sent
    // to the device, so repeated draws do not multiply them again.
    EXPECT_FLOAT_EQ(m.Emissive.r, 0.8f);
    EXPECT_FLOAT_EQ(m.Diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(plain->material.Diffuse.a, 1.0f) << "the part's own material is unchanged";

    // A part drawing a texture layer of the mesh instead of its own.
    DTexture* layer = S()->GetTexture("ships\\trim");
    ASSERT_NE(layer, nullptr);
    mesh->textureLayers[2] = layer;
    // The slot picks textureLayers[2], which then takes precedence over the hull's own texture.
    hull->textureSlot = 2;
    hull->Render(true, false, 1, &current);
    EXPECT_EQ(Bound(D()->GetTexture(0)), layer->texture);
    layer->Release();

    // Pass 3 skips parts that do not reflect.
    D()->ResetStats();
    hull->Render(true, true, 3, &current);
    EXPECT_EQ(D()->GetStats().drawCalls, 0u);
}

TEST_F(Draw, ReflectivePartsUseTheEnvironmentTexture)
{
    Mesh src = ThreeParts();
    // Set before loading, because the level's reflective flag is checked right after the load.
    src.groups[0].levels[0].parts[0].reflection = 0.25f;
    ASSERT_TRUE(Load(src));
    PGfxCubeTexture* cube = D()->CreateCubeTexture(16, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    ASSERT_NE(cube, nullptr);
    DMeshLod* level = mesh->groups.first->levels.first;
    EXPECT_TRUE(level->reflective);
    DMeshPart* hull = level->parts.first;
    D()->SetStreamSource(0, mesh->vertexBuffer, 40);
    D()->SetIndices(mesh->indexBuffer, 0);

    // Without an environment texture the reflective part draws like any other.
    int current = -1;
    hull->Render(true, false, 1, &current);
    EXPECT_EQ(current, 0);

    mesh->environmentTexture = cube;
    current = -1;
    hull->Render(true, false, 1, &current);
    // The reflective set-up has its own number, so going between it and the plain one applies the
    // states anew.
    EXPECT_EQ(current, 9);
    EXPECT_EQ(Bound(D()->GetTexture(1)), cube);
    EXPECT_EQ(TSS(1, PGFX_TSS_TEXCOORDINDEX), uint32_t(PGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR));
    EXPECT_EQ(TSS(1, PGFX_TSS_TEXTURETRANSFORMFLAGS), uint32_t(PGFX_TTFF_COUNT3));
    EXPECT_EQ(TSS(1, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_MIRROR));
    // Multiply-add keeps the current colour as the addend and scales by the texture factor, so the
    // reflection is added on top of the lit surface.
    EXPECT_EQ(TSS(1, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_MULTIPLYADD));
    EXPECT_EQ(TSS(1, PGFX_TSS_COLORARG0), uint32_t(PGFX_TA_CURRENT));
    EXPECT_EQ(TSS(1, PGFX_TSS_COLORARG2), uint32_t(PGFX_TA_TFACTOR));
    // 0.25 x 255 is 63.75, cut to 63 or 3F in each colour channel, with alpha at FF.
    EXPECT_EQ(RS(PGFX_RS_TEXTUREFACTOR), 0xFF3F3F3Fu) << "a grey of 0.25 x 255";

    // Cleared first, so that only the level's own drawing can set it.
    S()->envMapUsed = false;
    level->Render(true);
    EXPECT_TRUE(S()->envMapUsed);
    EXPECT_EQ(Bound(D()->GetTexture(1)), nullptr) << "reset after the level";
    EXPECT_EQ(TSS(1, PGFX_TSS_TEXTURETRANSFORMFLAGS), uint32_t(PGFX_TTFF_DISABLE));
    // Unhooked before the cube is released, because the mesh lives on until TearDown.
    mesh->environmentTexture = nullptr;
    cube->Release();
}

TEST_F(Draw, MeshesWithoutIndicesDrawFromTheirVertices)
{
    // Built by hand with 6 vertices and no indices. The fixture's own mesh stays null, so TearDown
    // has nothing to release.
    DMesh m;
    ASSERT_TRUE(m.Init(S(), 6, 0, false, 0x112));
    auto* level = new DMeshLod();
    auto* group = new DMeshGroup();
    group->mesh = &m;
    // The links back to space, mesh and group are set by hand, as no loader runs here.
    level->space = S();
    level->mesh = &m;
    level->group = group;
    group->levels.Append(level);
    m.groups.Append(group);
    auto* part = new DMeshPart();
    part->space = S();
    part->mesh = &m;
    part->level = level;
    // Starts at the second half of the vertices, so the draw has to respect firstVertex: vertices
    // 3 to 5 make one triangle.
    part->firstVertex = 3;
    part->vertexCount = 3;
    part->primitiveCount = 1;
    level->parts.Append(part);
    ASSERT_TRUE(m.Upload());
    D()->ResetStats();
    level->Render(true);
    EXPECT_EQ(D()->GetStats().drawCalls, 1u);
    EXPECT_EQ(D()->GetStats().primitives, 1u);
    EXPECT_EQ(D()->GetStats().rejectedDraws, 0u);
}
