// The renderer on a device with shader programs (null device): loading the programs at
// start-up, the start-up that goes on without them after a bad file, the constants, and the
// render set-ups a mesh's parts choose in its three passes.

#include "support/MshBytes.h"
#include "support/RenderSpace.h"
#include "support/TestPaths.h"

#include "engine/DLight.h"
#include "engine/DMesh.h"
#include "engine/DTexture.h"
#include "platform/PGfxNullDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <unistd.h>
#include <vector>

using rendertest::LooseFiles;
using rendertest::NullSpace;
using namespace mshbytes;

namespace {

PGfxNullConfig ShaderConfig()
{
    PGfxNullConfig c;
    c.caps.VertexShaderVersion = 0xFFFE0100u;
    c.caps.PixelShaderVersion = 0xFFFF0101u;
    c.caps.MaxVertexShaderConst = 96;
    c.caps.MaxSimultaneousTextures = 4;
    c.caps.MaxTextureBlendStages = 4;
    c.depthTextures = true;
    return c;
}

// Table numbers of the programs (the order of DSpace::ShaderFiles).
enum { Simple, Flat, Flat2L, FlatPs, FlatNtPs, Bump, Bump2L, BumpPs, Bump2LPs, BumpNtPs, BumpNt2LPs, Shadow,
       Shadow2L, ShadowPs, ShadowNtPs, Refl, ReflPs, BumpRefl, BumpReflPs, BumpMirror, BumpMirror2L, BumpMirrorPs,
       BumpMirror2LPs };

struct ShaderNull : ::testing::Test {
    LooseFiles files;
    NullSpace ns;
    DMesh* mesh = nullptr;
    std::vector<DLight*> lights;

    void SetUp() override
    {
        ns.config = ShaderConfig();
        g_Settings.flags |= 0x18; // tangent stream and shadow map
        ASSERT_TRUE(ns.Open());
        ASSERT_TRUE(S()->shadersAvailable);
        D()->SetRenderState(PGFX_RS_LIGHTING, 1); // meshes of lit owners
    }
    void TearDown() override
    {
        if (mesh)
            mesh->Release();
        for (DLight* l : lights)
            delete l;
    }
    DSpace* S() { return ns.space.get(); }
    PGfxNullDevice* D() { return static_cast<PGfxNullDevice*>(ns.Device()); }
    uint32_t Sh(int i) { return S()->shaders[i]; }
    DMesh* Load(const Mesh& m)
    {
        const std::vector<uint8_t> bytes = m.Bytes();
        mesh = DMesh::CreateFromMemory(S(), "mixed", bytes.data(), bytes.size(), false);
        return mesh;
    }
    void Light(float r)
    {
        DLight* l = DLight::Create(S());
        l->record.Type = PGFX_LIGHT_DIRECTIONAL;
        l->record.Direction = {0, 0, 1};
        l->record.Diffuse = {r, r, r, 1};
        l->record.Specular = {r, r, r, 1};
        l->Apply();
        l->Enable(true);
        lights.push_back(l);
    }
};

// Five boxes: textured, textured (same set-up), untextured, bumped and reflective, bumped
// untextured.
Mesh Mixed()
{
    Mesh m;
    for (int i = 0; i < 5; ++i)
        AddBox(m, {float(3 * i), 0, 0}, {1, 1, 1});
    std::vector<Part> parts = {MakePart(0, 24, 0, 12, 2, "ships\\hull"), MakePart(24, 24, 36, 12, 2, "ships\\trim"),
                               MakePart(48, 24, 72, 12), MakePart(72, 24, 108, 12, 2, "ships\\hull"),
                               MakePart(96, 24, 144, 12)};
    parts[3].texture2 = parts[4].texture2 = "ships\\hull_bump";
    parts[3].reflection = 0.3f;
    Group g;
    g.levels.push_back({0, parts});
    m.groups.push_back(g);
    m.frames.push_back(Frame());
    return m;
}

TEST_F(ShaderNull, StartUpLoadsTheProgramsInOrderAndSetsTheFixedConstants)
{
    for (int i = 0; i < DSpace::FirstEightStageShader; ++i)
        EXPECT_NE(Sh(i), 0u) << DSpace::ShaderFiles[i];
    // A device of four texture stages has no use for the eight-stage programs.
    EXPECT_FALSE(S()->eightStagePrograms);
    for (int i = DSpace::FirstEightStageShader; i < DSpace::ShaderCount; ++i)
        EXPECT_EQ(Sh(i), 0u) << DSpace::ShaderFiles[i];
    // Vertex programs are vertex shaders, the others pixel shaders.
    PGfxDevice* d = D();
    EXPECT_TRUE(d->SetVertexShader(Sh(Bump)));
    EXPECT_FALSE(d->SetVertexShader(Sh(BumpPs)));
    EXPECT_TRUE(d->SetPixelShader(Sh(BumpPs)));
    EXPECT_FALSE(d->SetPixelShader(Sh(Bump)));
    float c[4][4];
    ASSERT_TRUE(d->GetVertexShaderConstant(0, c[0], 4));
    EXPECT_EQ(c[1][2], 1.0f);
    EXPECT_EQ(c[2][0], 0.5f);
    EXPECT_FLOAT_EQ(c[3][1], 0.7154f);
    EXPECT_TRUE(S()->tangentStream);
    EXPECT_TRUE(S()->shadowMap);
    EXPECT_FALSE(S()->cubeMapWithoutShaders);
}

TEST_F(ShaderNull, ConstantsReachTheDevice)
{
    Light(0.9f);
    Light(0.5f);
    PGfxMaterial m = {};
    m.Diffuse = {0.5f, 0.5f, 0.5f, 0.75f};
    m.Specular = {1, 0, 0, 1};
    m.Power = 12;
    S()->SetShaderMaterial(m);
    PMatrix w;
    PMatrixTranslation(&w, 1, 2, 3);
    S()->SetWorld(w);
    S()->SetShaderMatrices();
    float v[4];
    ASSERT_TRUE(D()->GetVertexShaderConstant(42, v, 1));
    EXPECT_FLOAT_EQ(v[0], 0.45f);
    EXPECT_FLOAT_EQ(v[3], 0.75f) << "the material's own alpha";
    ASSERT_TRUE(D()->GetVertexShaderConstant(45, v, 1));
    EXPECT_FLOAT_EQ(v[1], 0.25f);
    ASSERT_TRUE(D()->GetVertexShaderConstant(50, v, 1));
    EXPECT_EQ(v[3], 12.0f);
    ASSERT_TRUE(D()->GetPixelShaderConstant(2, v, 1));
    EXPECT_FLOAT_EQ(v[0], 0.9f) << "pixel c2 = specular x light 0";
    ASSERT_TRUE(D()->GetVertexShaderConstant(13, v, 1));
    EXPECT_EQ(v[0], 0.0f);
    ASSERT_TRUE(D()->GetVertexShaderConstant(10, v, 1));
    EXPECT_EQ(v[3], 1.0f) << "c10..c13: the world transposed (translation in w)";
    ASSERT_TRUE(D()->GetVertexShaderConstant(21, v, 1));
    EXPECT_EQ(v[0], 1.0f) << "c21..c23: rows of the world";
    ASSERT_TRUE(D()->GetVertexShaderConstant(41, v, 1));
    EXPECT_EQ(v[2], -1.0f);
    EXPECT_FALSE(D()->SetVertexShaderConstant(95, v, 2)) << "past c95";
    EXPECT_FALSE(D()->SetPixelShaderConstant(8, v, 1));
}

// Every part's set-up, pass by pass: the programs each draw ran with.
TEST_F(ShaderNull, SetUpSequenceOfAMixedMesh)
{
    Light(1.0f);
    ASSERT_TRUE(Load(Mixed()));
    ASSERT_NE(mesh->tangentBuffer, nullptr);
    DTexture* probe = S()->GetTexture("ships\\hull");
    ASSERT_NE(probe, nullptr);
    PGfxTexture* shadow = D()->CreateTexture(64, 64, 1, PGFX_USAGE_DEPTHSTENCIL, PGFX_FMT_D24S8, PGFX_POOL_DEFAULT);
    PGfxCubeTexture* cube = D()->CreateCubeTexture(8, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(cube, nullptr);
    mesh->detail = mesh->bump = true;
    mesh->shadowTexture = shadow;
    mesh->environmentTexture = cube;

    D()->RecordDraws(true);
    mesh->groups.first->levels.first->Render(true);
    const auto& log = D()->DrawLog();
    struct Want {
        int vs, ps;
        const PGfxBaseTexture* stage3;
    };
    const PGfxBaseTexture* illum = mesh->illumination->texture;
    const Want want[] = {
        {Flat, FlatPs, nullptr},          {Flat, FlatPs, nullptr},        {Flat, FlatNtPs, nullptr},
        {Bump, BumpPs, illum},            {Bump, BumpNtPs, illum},        // main pass
        {Shadow, ShadowPs, nullptr},      {Shadow, ShadowPs, nullptr},    {Shadow, ShadowNtPs, nullptr},
        {Shadow, ShadowPs, nullptr},      {Shadow, ShadowNtPs, nullptr},  // shadow pass
        {BumpRefl, BumpReflPs, cube},                                     // reflection: the reflective part only
    };
    ASSERT_EQ(log.size(), std::size(want));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].vertexShader, Sh(want[i].vs));
        EXPECT_EQ(log[i].pixelShader, Sh(want[i].ps));
        EXPECT_EQ(log[i].textures[3], want[i].stage3);
    }
    EXPECT_EQ(log[5].textures[1], shadow) << "the shadow map on stage 1";
    EXPECT_EQ(log[3].textures[1], mesh->groups.first->levels.first->parts.first->next->next->next->texture2->texture);
    EXPECT_TRUE(log[10].blend);
    EXPECT_EQ(log[10].dstBlend, uint32_t(PGFX_BLEND_ONE)) << "reflections add";
    EXPECT_EQ(log[5].srcBlend, uint32_t(PGFX_BLEND_SRCALPHA)) << "the shadow lays its colour over by alpha";
    // Two parts of one set-up in a row change no program and no stage state.
    EXPECT_EQ(log[1].shaderSets, log[0].shaderSets);
    EXPECT_EQ(log[1].stageSets, log[0].stageSets);
    EXPECT_GT(log[2].shaderSets, log[1].shaderSets) << "another set-up: programs again";
    EXPECT_GT(log[2].stageSets, log[1].stageSets) << "another set-up resets the stages first";
    // What the level leaves: no pixel program, blending off, streams released.
    EXPECT_EQ(D()->GetPixelShader(), 0u);
    uint32_t stride = 0;
    EXPECT_EQ(D()->GetStreamSource(1, stride), nullptr);
    EXPECT_TRUE(S()->envMapUsed);

    // A second light switches the main and shadow passes to the two-light programs.
    Light(0.6f);
    D()->RecordDraws(true);
    mesh->groups.first->levels.first->Render(true);
    ASSERT_EQ(log.size(), std::size(want));
    EXPECT_EQ(log[0].vertexShader, Sh(Flat2L));
    EXPECT_EQ(log[3].vertexShader, Sh(Bump2L));
    EXPECT_EQ(log[3].pixelShader, Sh(Bump2LPs));
    EXPECT_EQ(log[4].pixelShader, Sh(BumpNt2LPs));
    EXPECT_EQ(log[5].vertexShader, Sh(Shadow2L));
    EXPECT_EQ(log[10].vertexShader, Sh(BumpRefl)) << "reflection has one variant";

    // Without the detail switch: the fixed-function set-ups, the reflective part with its
    // environment on stage 1.
    mesh->detail = false;
    D()->RecordDraws(true);
    mesh->groups.first->levels.first->Render(true);
    ASSERT_EQ(log.size(), 5u);
    for (const PGfxDrawRecord& r : log) {
        EXPECT_EQ(r.vertexShader, DMesh::FileFormat);
        EXPECT_EQ(r.pixelShader, 0u);
    }
    EXPECT_EQ(log[3].textures[1], cube);
    EXPECT_EQ(log[0].textures[1], nullptr);
    // An unlit owner (lighting off) draws so as well.
    mesh->detail = true;
    D()->SetRenderState(PGFX_RS_LIGHTING, 0);
    D()->RecordDraws(true);
    mesh->groups.first->levels.first->Render(true);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].vertexShader, DMesh::FileFormat);

    D()->RecordDraws(false);
    mesh->shadowTexture = nullptr;
    mesh->environmentTexture = nullptr;
    shadow->Release();
    cube->Release();
    probe->Release();
}

// The main pass of the programs draws a level's leading opaque parts plain ones first, so
// that a bump-mapped part behind them skips their pixels in the depth test; from the first
// translucent part on, and wherever the depth test cannot stand for the order, the list's order.
TEST_F(ShaderNull, OpaquePlainPartsGoBeforeBumpMappedOnesInTheMainPass)
{
    Light(1.0f);
    // Five boxes, the parts told apart by their primitive counts: bumped 12, plain 10,
    // plain untextured 8, a glow 6, plain 4 after the glow.
    Mesh m;
    for (int i = 0; i < 5; ++i)
        AddBox(m, {float(3 * i), 0, 0}, {1, 1, 1});
    std::vector<Part> parts = {MakePart(0, 24, 0, 12, 2, "ships\\hull"), MakePart(24, 24, 36, 10, 2, "ships\\trim"),
                               MakePart(48, 24, 72, 8), MakePart(72, 24, 108, 6, 2, "ships\\glow"),
                               MakePart(96, 24, 144, 4, 2, "ships\\trim")};
    parts[0].texture2 = "ships\\hull_bump";
    parts[3].blend = 3;
    Group g;
    g.levels.push_back({0, parts});
    m.groups.push_back(g);
    m.frames.push_back(Frame());
    ASSERT_TRUE(Load(m));
    mesh->detail = mesh->bump = true;
    DMeshLod* level = mesh->groups.first->levels.first;

    auto order = [&] {
        D()->RecordDraws(true);
        level->Render(true);
        std::vector<uint32_t> drawn;
        for (const PGfxDrawRecord& r : D()->DrawLog())
            drawn.push_back(r.primitives);
        D()->RecordDraws(false);
        return drawn;
    };
    const std::vector<uint32_t> listed = {12, 10, 8, 6, 4};
    D()->SetRenderState(PGFX_RS_ZENABLE, 1);
    D()->SetRenderState(PGFX_RS_ZWRITEENABLE, 1);
    D()->SetRenderState(PGFX_RS_ZFUNC, PGFX_CMP_LESSEQUAL);
    EXPECT_EQ(order(), (std::vector<uint32_t>{10, 8, 12, 6, 4}));
    struct Case {
        const char* what;
        PGfxRenderState state;
        uint32_t value;
    };
    const Case kept[] = {
        {"no depth writes", PGFX_RS_ZWRITEENABLE, 0},
        {"no depth test", PGFX_RS_ZENABLE, 0},
        {"a depth test that lets the later part win", PGFX_RS_ZFUNC, PGFX_CMP_GREATEREQUAL},
    };
    for (const Case& c : kept) {
        SCOPED_TRACE(c.what);
        const uint32_t was = D()->GetRenderState(c.state);
        D()->SetRenderState(c.state, c.value);
        EXPECT_EQ(order(), listed);
        D()->SetRenderState(c.state, was);
    }
    // A see-through owner: every part blends.
    mesh->opacity = 0.5f;
    EXPECT_EQ(order(), listed);
    mesh->opacity = 1.0f;
    // Without bump mapping every part is plain, and without the programs the fixed-function
    // set-ups keep the list's order.
    mesh->bump = false;
    EXPECT_EQ(order(), listed);
    mesh->bump = true;
    mesh->detail = false;
    EXPECT_EQ(order(), listed);
}

TEST_F(ShaderNull, BumpOffOrNoTangentStreamDrawsFlat)
{
    Light(1.0f);
    ASSERT_TRUE(Load(Mixed()));
    mesh->detail = true;
    mesh->bump = false;
    D()->RecordDraws(true);
    mesh->groups.first->levels.first->Render(true);
    ASSERT_EQ(D()->DrawLog().size(), 5u);
    EXPECT_EQ(D()->DrawLog()[3].pixelShader, Sh(FlatPs));
    EXPECT_EQ(D()->DrawLog()[4].pixelShader, Sh(FlatNtPs));
    mesh->Release();
    mesh = nullptr;

    // The quality switch off: no tangent stream, the secondary textures are not read.
    S()->tangentStream = false;
    ASSERT_TRUE(Load(Mixed()));
    EXPECT_EQ(mesh->tangentBuffer, nullptr);
    EXPECT_EQ(mesh->illumination, nullptr);
    mesh->detail = mesh->bump = true;
    D()->RecordDraws(true);
    mesh->groups.first->levels.first->Render(true);
    ASSERT_EQ(D()->DrawLog().size(), 5u);
    EXPECT_EQ(D()->DrawLog()[3].pixelShader, Sh(FlatPs));
    EXPECT_EQ(D()->DrawLog()[3].vertexShader, Sh(Flat));
    D()->RecordDraws(false);
}

// A bump program needs its tangent stream: a draw without stream 1 is refused, not read
// past its end.
TEST_F(ShaderNull, BumpProgramRefusesADrawWithoutTangents)
{
    ASSERT_TRUE(Load(Mixed()));
    PGfxDevice* d = D();
    d->SetStreamSource(0, mesh->vertexBuffer, uint32_t(mesh->stride));
    d->SetIndices(mesh->indexBuffer, 0);
    d->SetVertexShader(Sh(Bump));
    d->ResetStats();
    EXPECT_FALSE(d->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, 24, 0, 12));
    d->SetStreamSource(1, mesh->tangentBuffer, DMesh::TangentSize);
    EXPECT_TRUE(d->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, 24, 0, 12));
    d->SetVertexShader(Sh(Flat));
    EXPECT_TRUE(d->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, 24, 0, 12));
    EXPECT_EQ(d->GetStats().rejectedDraws, 1u);
    d->SetStreamSource(0, nullptr, 0);
    d->SetStreamSource(1, nullptr, 0);
    d->SetIndices(nullptr, 0);
}

TEST(ShaderDevice, NoShadersNoPrograms)
{
    PGfxNullConfig plain;
    PGfx* sys = PGfx::CreateNull(plain);
    PGfxPresentParams pp;
    pp.Width = 64;
    pp.Height = 64;
    pp.BackBufferFormat = PGFX_FMT_X8R8G8B8;
    PGfxDevice* d = sys->CreateDevice(0, nullptr, pp);
    ASSERT_NE(d, nullptr);
    const char ps[] = "ps.1.1\nmov r0, v0\n";
    uint32_t h = 7;
    EXPECT_FALSE(d->CreatePixelShader(ps, sizeof ps - 1, h));
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(d->SetPixelShader(0x80000001u));
    EXPECT_FALSE(d->CreateTexture(64, 64, 1, PGFX_USAGE_DEPTHSTENCIL, PGFX_FMT_D24S8, PGFX_POOL_DEFAULT))
        << "no depth textures on this device";
    d->Release();
    sys->Release();
}

TEST(ShaderDevice, DeclarationMustGiveEveryInput)
{
    PGfx* sys = PGfx::CreateNull(ShaderConfig());
    PGfxPresentParams pp;
    pp.Width = 64;
    pp.Height = 64;
    pp.BackBufferFormat = PGFX_FMT_X8R8G8B8;
    PGfxDevice* d = sys->CreateDevice(0, nullptr, pp);
    ASSERT_NE(d, nullptr);
    const char vs[] = "vs.1.1\nm4x4 oPos, v0, c14\nmov oD0, v3\n";
    const PGfxVertexElement posOnly[] = {{0, 0, PGFX_DECLTYPE_FLOAT3}};
    const PGfxVertexElement both[] = {{0, 0, PGFX_DECLTYPE_FLOAT3}, {0, 3, PGFX_DECLTYPE_D3DCOLOR}};
    const PGfxVertexElement twice[] = {{0, 0, PGFX_DECLTYPE_FLOAT3}, {0, 0, PGFX_DECLTYPE_FLOAT3}};
    uint32_t h = 0;
    EXPECT_FALSE(d->CreateVertexShader(posOnly, 1, vs, sizeof vs - 1, h));
    EXPECT_FALSE(d->CreateVertexShader(twice, 2, vs, sizeof vs - 1, h));
    const char pixel[] = "ps.1.1\nmov r0, v0\n";
    EXPECT_FALSE(d->CreateVertexShader(both, 2, pixel, sizeof pixel - 1, h)) << "a pixel program";
    ASSERT_TRUE(d->CreateVertexShader(both, 2, vs, sizeof vs - 1, h));
    EXPECT_TRUE(d->SetVertexShader(h));
    EXPECT_EQ(d->GetVertexShader(), h);
    EXPECT_TRUE(d->DeleteVertexShader(h));
    EXPECT_EQ(d->GetVertexShader(), 0u) << "a deleted current shader is no longer current";
    EXPECT_FALSE(d->SetVertexShader(h));
    EXPECT_FALSE(d->DeleteVertexShader(h));
    d->Release();
    sys->Release();
}

// A missing or broken program fails the start-up; the renderer then starts without shaders.
TEST(ShaderStartUp, BadProgramFileFailsThenGoesOnWithout)
{
    namespace fs = std::filesystem;
    const fs::path start = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("shaders_startup_" + std::to_string(getpid()));
    fs::create_directories(dir / "shaders");
    for (const auto& e : fs::directory_iterator(start / "shaders"))
        fs::copy_file(e.path(), dir / "shaders" / e.path().filename(), fs::copy_options::overwrite_existing);
    for (const char* broken : std::initializer_list<const char*>{"bump_2L.pso", nullptr}) {
        if (broken) {
            std::ofstream(dir / "shaders" / broken, std::ios::trunc) << "ps.1.1\ntex t9\n";
        } else {
            fs::remove(dir / "shaders" / "refl.vso");
            std::ofstream(dir / "shaders" / "bump_2L.pso", std::ios::trunc) << "ps.1.1\nmov r0, v0\n";
        }
        fs::current_path(dir);
        {
            LooseFiles files;
            NullSpace ns;
            ns.config = ShaderConfig();
            EXPECT_FALSE(ns.Open());
            EXPECT_TRUE(ns.space->shaderFailure);
            NullSpace again;
            again.config = ShaderConfig();
            again.space->allowShaders = false;
            EXPECT_TRUE(again.Open());
            EXPECT_FALSE(again.space->shadersAvailable);
            EXPECT_EQ(again.space->shaders[1], 0u);
        }
        fs::current_path(start);
    }
    fs::remove_all(dir);
}

} // namespace

// Without a shadow pass a reflective part adds its reflection right after its own main pass,
// before the parts after it: a glow drawn later then lies over the mirrored plating instead of
// leaving the plating behind its quad unmirrored (its depth, written first, failed the
// reflection there).
TEST_F(ShaderNull, AReflectionFollowsItsOwnPartWithoutAShadowPass)
{
    Light(1.0f);
    ASSERT_TRUE(Load(Mixed()));
    PGfxCubeTexture* cube = D()->CreateCubeTexture(8, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(cube, nullptr);
    mesh->detail = mesh->bump = true;
    mesh->environmentTexture = cube;
    D()->SetRenderState(PGFX_RS_FOGCOLOR, 0xFF102030u);
    D()->RecordDraws(true);
    mesh->groups.first->levels.first->Render(true);
    const auto& log = D()->DrawLog();
    const int want[][2] = {{Flat, FlatPs}, {Flat, FlatPs}, {Flat, FlatNtPs}, {Bump, BumpPs}, {BumpRefl, BumpReflPs},
                           {Bump, BumpNtPs}};
    ASSERT_EQ(log.size(), std::size(want));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].vertexShader, Sh(want[i][0]));
        EXPECT_EQ(log[i].pixelShader, Sh(want[i][1]));
    }
    EXPECT_EQ(log[4].textures[3], cube);
    EXPECT_EQ(log[4].dstBlend, uint32_t(PGFX_BLEND_ONE));
    EXPECT_FALSE(log[5].blend) << "the next part's main pass blends as its own";
    EXPECT_EQ(D()->GetRenderState(PGFX_RS_FOGCOLOR), 0xFF102030u) << "the fog colour is put back";
    D()->RecordDraws(false);
    mesh->environmentTexture = nullptr;
    cube->Release();
}

namespace {

// A device that samples eight stages at once: the renderer loads the one-pass programs.
struct EightStageNull : ShaderNull {
    void SetUp() override
    {
        ns.config = ShaderConfig();
        ns.config.caps.MaxSimultaneousTextures = 8;
        g_Settings.flags |= 0x18;
        ASSERT_TRUE(ns.Open());
        ASSERT_TRUE(S()->shadersAvailable);
        D()->SetRenderState(PGFX_RS_LIGHTING, 1);
    }
};

} // namespace

// With eight stages the reflective bump-mapped part draws its reflection in its main pass
// (bump_mirror, the cube map on stage 6 sampling as stage 3 would, its fog its own) and has no
// reflection pass of its own; where one program would not give the two passes' picture the
// passes stay.
TEST_F(EightStageNull, TheReflectivePartDrawsItsReflectionInItsMainPass)
{
    EXPECT_TRUE(S()->eightStagePrograms);
    for (int i = 0; i < DSpace::ShaderCount; ++i)
        EXPECT_NE(Sh(i), 0u) << DSpace::ShaderFiles[i];
    Light(1.0f);
    ASSERT_TRUE(Load(Mixed()));
    PGfxCubeTexture* cube = D()->CreateCubeTexture(8, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(cube, nullptr);
    mesh->detail = mesh->bump = true;
    mesh->environmentTexture = cube;
    D()->SetRenderState(PGFX_RS_ZENABLE, 1);
    D()->SetRenderState(PGFX_RS_ZWRITEENABLE, 1);
    D()->SetRenderState(PGFX_RS_ZFUNC, PGFX_CMP_LESSEQUAL);
    D()->SetTextureStageState(3, PGFX_TSS_ADDRESSU, PGFX_TADDRESS_MIRROR);
    D()->SetTextureStageState(3, PGFX_TSS_MAGFILTER, PGFX_TEXF_POINT);
    DMeshLod* level = mesh->groups.first->levels.first;
    const PGfxBaseTexture* illum = mesh->illumination->texture;

    D()->RecordDraws(true);
    level->Render(true);
    const auto& log = D()->DrawLog();
    ASSERT_EQ(log.size(), 5u) << "the main pass alone";
    EXPECT_EQ(log[3].vertexShader, Sh(BumpMirror));
    EXPECT_EQ(log[3].pixelShader, Sh(BumpMirrorPs));
    EXPECT_EQ(log[3].textures[3], illum);
    EXPECT_EQ(log[3].textures[6], cube);
    EXPECT_FALSE(log[3].blend) << "an opaque part";
    EXPECT_EQ(log[4].pixelShader, Sh(BumpNtPs)) << "a part that does not mirror keeps its program";
    EXPECT_EQ(D()->GetTextureStageState(6, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_MIRROR));
    EXPECT_EQ(D()->GetTextureStageState(6, PGFX_TSS_MAGFILTER), uint32_t(PGFX_TEXF_POINT));
    float level5[4];
    ASSERT_TRUE(D()->GetPixelShaderConstant(5, level5, 1));
    EXPECT_FLOAT_EQ(level5[3], 0.3f) << "the part's reflection level";
    EXPECT_EQ(D()->GetTexture(6), nullptr) << "the level lets the cube map go";
    EXPECT_TRUE(S()->envMapUsed);

    Light(0.6f);
    D()->RecordDraws(true);
    level->Render(true);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3].vertexShader, Sh(BumpMirror2L));
    EXPECT_EQ(log[3].pixelShader, Sh(BumpMirror2LPs));

    // Where the one program would not draw the picture of the two passes, the reflection
    // pass stays (the part's main pass the plain bump program, then its reflection).
    PGfxTexture* shadow = D()->CreateTexture(64, 64, 1, PGFX_USAGE_DEPTHSTENCIL, PGFX_FMT_D24S8, PGFX_POOL_DEFAULT);
    ASSERT_NE(shadow, nullptr);
    // (With a shadow pass, the reflection after every part's main and shadow pass; else right
    // after its own main pass.)
    struct Case {
        const char* what;
        std::function<void(bool)> set;
        size_t draws, reflectionAt;
    };
    const Case cases[] = {
        {"a shadow pass between them", [&](bool on) { mesh->shadowTexture = on ? shadow : nullptr; }, 11, 10},
        {"a see-through owner", [&](bool on) { mesh->opacity = on ? 0.5f : 1.0f; }, 6, 4},
        {"a depth test that only lets nearer pixels pass", [&](bool on) {
             D()->SetRenderState(PGFX_RS_ZFUNC, on ? PGFX_CMP_LESS : PGFX_CMP_LESSEQUAL);
         }, 6, 4},
        {"no depth writes", [&](bool on) { D()->SetRenderState(PGFX_RS_ZWRITEENABLE, on ? 0 : 1); }, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(true);
        D()->RecordDraws(true);
        level->Render(true);
        c.set(false);
        ASSERT_EQ(log.size(), c.draws);
        EXPECT_EQ(log[3].pixelShader, Sh(Bump2LPs));
        EXPECT_EQ(log[c.reflectionAt].vertexShader, Sh(BumpRefl));
        EXPECT_EQ(log[c.reflectionAt].textures[3], cube);
        EXPECT_EQ(log[c.reflectionAt].dstBlend, uint32_t(PGFX_BLEND_ONE)) << "the reflection adds";
    }
    // Fog: the one program fogs its draw itself, from its colour and the vertex programs'
    // factor in c6 (the device's fog off for that draw alone).
    D()->SetRenderState(PGFX_RS_FOGENABLE, 1);
    D()->SetRenderState(PGFX_RS_FOGCOLOR, 0xFF336699u);
    const float thinned[4] = {0, 0, 0, 0.25f};
    S()->SetVertexConstant(60, thinned);
    D()->RecordDraws(true);
    level->Render(true);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3].pixelShader, Sh(BumpMirror2LPs));
    EXPECT_FALSE(log[3].fog);
    EXPECT_TRUE(log[2].fog) << "the other parts keep the device's fog";
    EXPECT_TRUE(log[4].fog);
    float fog6[4];
    ASSERT_TRUE(D()->GetPixelShaderConstant(6, fog6, 1));
    EXPECT_FLOAT_EQ(fog6[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(fog6[2], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(fog6[3], 0.25f);
    EXPECT_EQ(D()->GetRenderState(PGFX_RS_FOGENABLE), 1u);
    D()->SetRenderState(PGFX_RS_FOGENABLE, 0);
    const float clear[4] = {0, 0, 0, 1};
    S()->SetVertexConstant(60, clear);

    D()->RecordDraws(false);
    mesh->environmentTexture = nullptr;
    shadow->Release();
    cube->Release();
}
