// Mesh drawing on the shader path with OpenGL: the game's own shader programs drawing, real
// pixels read back. A quad faces the camera; its part takes the set-up under test. Every
// test skips when no OpenGL context can be made.

#include "support/MshBytes.h"
#include "support/RenderSpace.h"

#include "engine/DFrameImage.h"
#include "engine/DLight.h"
#include "engine/DMesh.h"
#include "engine/DShadowMap.h"
#include "engine/DTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using rendertest::GLSpace;
using rendertest::LooseFiles;
using namespace mshbytes;

namespace {

constexpr int W = 96, H = 64;

// A quad of half size 1 in the xy plane facing -z (the camera): u along +x, v down.
Mesh FacingQuad(float reflection = 0.0f)
{
    Mesh m;
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& c : corners) {
        Vertex v;
        v.p = {c[0], c[1], 0};
        v.n = {0, 0, -1};
        v.uv0 = {(c[0] + 1) * 0.5f, (1 - c[1]) * 0.5f};
        v.uv1 = v.uv0;
        m.vertices.push_back(v);
    }
    m.indices = {0, 1, 2, 0, 2, 3};
    Part p = MakePart(0, 4, 0, 2);
    p.material = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 20}; // white diffuse and ambient
    p.reflection = reflection;
    Group g;
    g.levels.push_back({0, {p}});
    m.groups.push_back(g);
    m.frames.push_back(Frame());
    return m;
}

struct ShaderGL : ::testing::Test {
    LooseFiles files;
    GLSpace gl;
    DMesh* mesh = nullptr;
    DLight* lights[2] = {};
    std::vector<DTexture*> made;

    void SetUp() override
    {
        if (!gl.Open(W, H))
            GTEST_SKIP() << "no OpenGL context";
        ASSERT_TRUE(S()->shadersAvailable) << "the OpenGL device runs the shader programs";
        S()->tangentStream = true;
        PMatrix view, proj;
        PMatrixIdentity(&view);
        PMatrixPerspectiveFovLH(&proj, 1.0f, float(W) / float(H), 0.5f, 100.0f);
        S()->SetView(view);
        S()->SetProjection(proj);
        S()->device->SetRenderState(PGFX_RS_AMBIENT, 0);
        S()->device->SetRenderState(PGFX_RS_LIGHTING, 1); // a lit owner
        const float noFog[4] = {0, 0, 0, 1};
        S()->SetVertexConstant(60, noFog);
        const float eye[4] = {0, 0, 0, 1};
        S()->SetVertexConstant(20, eye);
    }
    void TearDown() override
    {
        if (mesh)
            mesh->Release();
        for (DLight*& l : lights)
            delete l;
        for (DTexture* t : made)
            t->Release();
    }
    DSpace* S() { return gl.space.get(); }
    DMeshPart* Part() { return mesh->groups.first->levels.first->parts.first; }

    bool Load(const Mesh& m)
    {
        const std::vector<uint8_t> bytes = m.Bytes();
        mesh = DMesh::CreateFromMemory(S(), "shaderquad", bytes.data(), bytes.size(), false);
        if (!mesh)
            return false;
        mesh->detail = true;
        mesh->bump = true;
        return true;
    }
    // A light of direction (x, y, z) (where it shines to) and diffuse colour.
    void Light(int i, float x, float y, float z, float r, float g, float b)
    {
        if (!lights[i])
            lights[i] = DLight::Create(S());
        DLight* l = lights[i];
        l->record.Type = PGFX_LIGHT_DIRECTIONAL;
        l->record.Direction = {x, y, z};
        l->record.Diffuse = {r, g, b, 1};
        l->record.Specular = {0, 0, 0, 0};
        l->record.Ambient = {0, 0, 0, 0};
        l->Apply();
        l->Enable(true);
    }
    // An 8 x 8 A8R8G8B8 texture: the left half one colour, the right half another.
    DTexture* Halves(uint32_t left, uint32_t right)
    {
        DTexture* t = DTexture::CreateEmpty(S(), 8, 8, 4, PGFX_POOL_MANAGED, 0, false);
        if (!t)
            return nullptr;
        t->refCount = 1;
        made.push_back(t);
        PGfxLockedRect lr;
        if (!t->texture->LockRect(0, lr, nullptr, 0))
            return nullptr;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = x < 4 ? left : right;
        t->texture->UnlockRect(0);
        return t;
    }
    // Draws the mesh 3 units in front of the camera and reads the frame back.
    DFrameImage Draw()
    {
        S()->BeginFrame();
        PMatrix world;
        PMatrixTranslation(&world, 0, 0, 3);
        S()->SetWorld(world);
        mesh->groups.first->Render(0, 1, true);
        S()->EndFrame();
        DFrameImage img;
        EXPECT_TRUE(S()->ReadBackBuffer(img));
        return img;
    }
    static uint32_t At(const DFrameImage& img, float fx, float fy)
    {
        return img.pixels[size_t(int(fy * H)) * W + size_t(int(fx * W))];
    }
    static int R(uint32_t c) { return int((c >> 16) & 255); }
    static int G(uint32_t c) { return int((c >> 8) & 255); }
    static int B(uint32_t c) { return int(c & 255); }
};

// Normals of the left half lean to +x, of the right half to -x (0.5 + 0.5 n in the colour).
constexpr uint32_t kLeanRight = 0xFFCC80E6u; // n = (0.6, 0, 0.8)
constexpr uint32_t kLeanLeft = 0xFF3380E6u;  // n = (-0.6, 0, 0.8)

TEST_F(ShaderGL, BumpPatternFollowsTheLight)
{
    ASSERT_TRUE(Load(FacingQuad()));
    ASSERT_NE(mesh->tangentBuffer, nullptr);
    ASSERT_NE(mesh->illumination, nullptr) << "fx\\illum_map";
    Part()->texture2 = Halves(kLeanRight, kLeanLeft);
    Part()->texture2->refCount++;

    // Light from the right (+x, in front): the half leaning right faces it.
    Light(0, -0.6f, 0, 0.8f, 1, 1, 1);
    DFrameImage a = Draw();
    const int leftA = R(At(a, 0.40f, 0.5f)), rightA = R(At(a, 0.60f, 0.5f));
    EXPECT_GT(leftA, rightA + 80) << leftA << " " << rightA;
    EXPECT_GT(leftA, 200);

    // Light from the left: the pattern turns over.
    Light(0, 0.6f, 0, 0.8f, 1, 1, 1);
    DFrameImage b = Draw();
    const int leftB = R(At(b, 0.40f, 0.5f)), rightB = R(At(b, 0.60f, 0.5f));
    EXPECT_GT(rightB, leftB + 80) << leftB << " " << rightB;
    EXPECT_NEAR(rightB, leftA, 24);
}

TEST_F(ShaderGL, SecondLightAddsItsColourFlatAndBumped)
{
    ASSERT_TRUE(Load(FacingQuad()));
    for (bool bumped : {false, true}) {
        SCOPED_TRACE(bumped ? "bump_2L" : "flat_2L");
        if (bumped) {
            Part()->texture2 = Halves(0xFF8080FFu, 0xFF8080FFu); // flat normal map
            Part()->texture2->refCount++;
        }
        Light(0, 0, 0, 1, 0.8f, 0, 0); // red, straight at the quad
        if (lights[1])
            lights[1]->Enable(false);
        DFrameImage one = Draw();
        EXPECT_EQ(S()->shaderLights[1], nullptr);
        Light(1, 0, 0.6f, 0.8f, 0, 0.5f, 0); // green, from above
        DFrameImage two = Draw();
        ASSERT_NE(S()->shaderLights[1], nullptr);
        const uint32_t c1 = At(one, 0.5f, 0.5f), c2 = At(two, 0.5f, 0.5f);
        EXPECT_NEAR(R(c1), 204, 16);
        EXPECT_LT(G(c1), 10);
        EXPECT_NEAR(R(c2), 204, 16) << "light 0 stays";
        EXPECT_NEAR(G(c2), 102, 16) << "0.5 x N.L 0.8";
    }
}

TEST_F(ShaderGL, ShadowPassDarkensWhereTheMapCovers)
{
    ASSERT_TRUE(Load(FacingQuad()));
    DShadowMap* shadow = DShadowMap::Acquire(S());
    ASSERT_NE(shadow, nullptr) << "depth textures on OpenGL";
    PGfxDevice* dev = S()->device;

    // The occluder: depth 0.2 over the left half of the map, 1.0 elsewhere.
    ASSERT_TRUE(dev->SetRenderTarget(shadow->colourSurface, shadow->depthSurface));
    dev->Clear(0, nullptr, PGFX_CLEAR_TARGET | PGFX_CLEAR_ZBUFFER, 0, 1.0f, 0);
    dev->BeginScene();
    S()->SetDepth(true, true);
    S()->DisableStage(0);
    S()->SetBlendMode(0);
    struct TL {
        float x, y, z, rhw;
        uint32_t c;
    };
    const float s = float(shadow->size);
    const TL q[4] = {{0, s, 0.2f, 1, 0}, {0, 0, 0.2f, 1, 0}, {s / 2, s, 0.2f, 1, 0}, {s / 2, 0, 0.2f, 1, 0}};
    dev->SetVertexShader(PGFX_FVF_XYZRHW | PGFX_FVF_DIFFUSE);
    dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TL));
    dev->EndScene();
    S()->SetDepth(false, false);
    dev->SetRenderTarget(S()->backBuffer, S()->depthSurface);
    S()->SetMonitor(0);

    // The quad's object space onto the map: x, y -1..1 across it, depth 0.5, then the bias.
    PMatrix ortho, toMap, t;
    PMatrixIdentity(&ortho);
    ortho._33 = 0.0f;
    ortho._43 = 0.5f;
    PMatrixMultiply(&toMap, &ortho, &shadow->bias);
    PMatrixTranspose(&t, &toMap);
    S()->SetVertexConstant(25, &t.m[0][0], 4);

    Light(0, 0, 0, 1, 1, 1, 1);
    S()->device->SetRenderState(PGFX_RS_AMBIENT, 0xFF202020u);
    mesh->shadowTexture = shadow->depthTexture;
    DFrameImage img = Draw();
    mesh->shadowTexture = nullptr;
    const uint32_t left = At(img, 0.42f, 0.5f), right = At(img, 0.58f, 0.5f);
    EXPECT_GT(R(right), 230) << "lit: outside the map's cover";
    EXPECT_NEAR(R(left), 0x20, 12) << "in the shadow only the ambient light is left";
    shadow->Release();
}

TEST_F(ShaderGL, ReflectivePartShowsTheCubeMapColour)
{
    Mesh m = FacingQuad(1.0f);
    m.groups[0].levels[0].parts[0].material = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 20}; // black
    ASSERT_TRUE(Load(m));
    PGfxCubeTexture* cube = S()->device->CreateCubeTexture(4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    ASSERT_NE(cube, nullptr);
    for (int f = 0; f < 6; ++f) {
        PGfxLockedRect lr;
        ASSERT_TRUE(cube->LockRect(PGfxCubeFace(f), 0, lr, nullptr, 0));
        // The face the camera's ray mirrors into (-z) is blue, the others dim red.
        const uint32_t colour = f == PGFX_CUBEMAP_FACE_NEGATIVE_Z ? 0xFF0000FFu : 0xFF200000u;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = colour;
        cube->UnlockRect(PGfxCubeFace(f), 0);
    }
    Light(0, 0, 0, 1, 1, 1, 1);
    mesh->environmentTexture = cube;
    S()->envMapUsed = false;
    DFrameImage img = Draw();
    EXPECT_TRUE(S()->envMapUsed);
    const uint32_t c = At(img, 0.5f, 0.5f);
    EXPECT_GT(B(c), 230) << std::hex << c;
    EXPECT_LT(R(c), 20);
    // Level 0.5 adds half.
    Part()->reflectionLevel = 0.5f;
    DFrameImage half = Draw();
    EXPECT_NEAR(B(At(half, 0.5f, 0.5f)), 128, 12);
    mesh->environmentTexture = nullptr;
    cube->Release();
}

// An unlit owner keeps the fixed-function path: its part shows its unlit colour.
TEST_F(ShaderGL, UnlitOwnerKeepsTheFixedFunctionPath)
{
    ASSERT_TRUE(Load(FacingQuad()));
    S()->device->SetRenderState(PGFX_RS_LIGHTING, 0);
    DFrameImage img = Draw();
    EXPECT_EQ(At(img, 0.5f, 0.5f), 0xFFFFFFu) << "white, as without shaders";
}

// The shader programs light a plain part as the fixed-function pipeline does.
TEST_F(ShaderGL, FlatSetUpMatchesTheFixedFunctionPath)
{
    ASSERT_TRUE(Load(FacingQuad()));
    Light(0, 0.3f, -0.4f, 0.866f, 0.9f, 0.6f, 0.3f);
    S()->device->SetRenderState(PGFX_RS_AMBIENT, 0xFF101010u);
    DFrameImage shaded = Draw();
    mesh->detail = false; // the fixed-function set-up
    DFrameImage fixed = Draw();
    for (float x : {0.4f, 0.5f, 0.6f}) {
        const uint32_t a = At(shaded, x, 0.5f), b = At(fixed, x, 0.5f);
        EXPECT_NEAR(R(a), R(b), 4) << std::hex << a << " " << b;
        EXPECT_NEAR(G(a), G(b), 4);
        EXPECT_NEAR(B(a), B(b), 4);
        EXPECT_GT(R(a), 100);
    }
}

} // namespace
