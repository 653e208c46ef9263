// A bump-mapped, mirroring hull drawn on OpenGL (SDL's offscreen driver) both ways the renderer
// can draw it: the main pass and the reflection pass blended over it, and the two in one
// program (bump_mirror). The pictures of the two live renders are the same to the rounding of
// the frame's bytes, with one and two lights, lit from several sides, with and without fog;
// where the one program would not give the same picture (a see-through hull, a depth test
// that passes only in front) the two passes stay. Skips when no OpenGL context with shader programs can be made.

#include "support/RenderSpace.h"

#include "engine/DFrameImage.h"
#include "engine/DLight.h"
#include "engine/DMesh.h"
#include "platform/PGfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using rendertest::GLSpace;
using rendertest::LooseFiles;

namespace {

constexpr int kWidth = 200, kHeight = 150;

struct MirrorScene {
    LooseFiles files;
    GLSpace gl;
    DMesh* mesh = nullptr;
    PGfxCubeTexture* cube = nullptr;
    std::vector<std::unique_ptr<DLight>> lights;

    bool Open()
    {
        g_Settings.SetDefaults();
        g_Settings.flags |= 0x08; // the tangent stream
        if (!gl.Open(kWidth, kHeight) || !S().shadersAvailable || !S().tangentStream)
            return false;
        std::snprintf(S().meshPath, sizeof S().meshPath, "%s", "meshes\\");
        mesh = S().GetMesh("ships\\frigate");
        if (!mesh)
            return false;
        // A sky of six plain colours, each face its own, so that a mirrored direction shows.
        PGfxDevice* d = S().device;
        cube = d->CreateCubeTexture(64, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
        static const uint32_t kSky[6] = {0xFF6080A0u, 0xFFA06030u, 0xFF3050A0u, 0xFF909090u, 0xFF40A080u, 0xFF80A040u};
        for (int f = 0; cube && f < 6; ++f) {
            PGfxSurface* face = cube->GetCubeMapSurface(PGfxCubeFace(f), 0);
            if (face && d->SetRenderTarget(face, nullptr))
                d->Clear(0, nullptr, PGFX_CLEAR_TARGET, kSky[f], 1.0f, 0);
            if (face)
                face->Release();
        }
        d->SetRenderTarget(S().backBuffer, S().depthSurface);
        S().SetViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
        return cube != nullptr;
    }
    ~MirrorScene()
    {
        if (mesh)
            mesh->Release();
        if (cube)
            cube->Release();
        lights.clear();
    }
    DSpace& S() { return *gl.space; }

    void Light(float x, float y, float z, float level)
    {
        auto l = std::unique_ptr<DLight>(DLight::Create(&S()));
        l->record.Type = PGFX_LIGHT_DIRECTIONAL;
        l->record.Direction = {x, y, z};
        l->record.Diffuse = {level, level, level, 1};
        l->record.Specular = {level, level, level, 1};
        l->Apply();
        l->Enable(true);
        lights.push_back(std::move(l));
    }

    // One frame of the hull seen from the eye; its picture, and the draws it took.
    uint32_t Draw(const PVector3& eye, DFrameImage& picture, bool fog = false)
    {
        DSpace& s = S();
        PMatrix view, proj;
        const PVector3 at = {0, 0, 0}, up = {0, 1, 0};
        PMatrixLookAtLH(&view, &eye, &at, &up);
        PMatrixPerspectiveFovLH(&proj, 1.0f, float(kWidth) / float(kHeight), 1.0f, 2000.0f);
        s.SetView(view);
        s.SetProjection(proj);
        const float camera[4] = {eye.x, eye.y, eye.z, 1};
        s.SetVertexConstant(20, camera);
        const float fogged[4] = {0, 0, 0, fog ? 0.6f : 1.0f};
        std::copy(fogged, fogged + 4, s.vertexConstants[60]);
        s.SetVertexConstant(60, fogged);
        const uint32_t draws = s.device->GetStats().drawCalls;
        s.BeginFrame();
        s.device->Clear(0, nullptr, PGFX_CLEAR_TARGET | PGFX_CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        s.device->SetRenderState(PGFX_RS_LIGHTING, 1);
        s.device->SetRenderState(PGFX_RS_FOGENABLE, fog ? 1 : 0);
        s.device->SetRenderState(PGFX_RS_FOGCOLOR, 0xFF405060u);
        s.SetDepth(true, true);
        mesh->detail = mesh->bump = true;
        mesh->environmentTexture = cube;
        for (DMeshFrame* f = mesh->frames.first; f; f = f->next)
            if (f->group) {
                s.SetWorld(f->absoluteRestMatrix);
                f->group->MostDetailed()->Render(true);
            }
        mesh->environmentTexture = nullptr;
        s.SetDepth(false, false);
        s.device->SetRenderState(PGFX_RS_FOGENABLE, 0);
        s.device->SetRenderState(PGFX_RS_LIGHTING, 0);
        s.EndFrame();
        const uint32_t taken = s.device->GetStats().drawCalls - draws;
        EXPECT_TRUE(s.ReadBackBuffer(picture));
        return taken;
    }
    // The same frame drawn in two passes (the renderer without the eight-stage programs) and
    // as it draws it now; the two pictures and draw counts.
    void BothWays(const PVector3& eye, DFrameImage& twoPasses, DFrameImage& now, uint32_t& twoPassDraws,
                  uint32_t& nowDraws, bool fog = false)
    {
        const bool had = S().eightStagePrograms;
        S().eightStagePrograms = false;
        twoPassDraws = Draw(eye, twoPasses, fog);
        S().eightStagePrograms = had;
        nowDraws = Draw(eye, now, fog);
    }
};

struct Difference {
    int largest = 0;   // the largest difference of a colour byte
    int pixels = 0;    // pixels that differ at all
    int mirrored = 0;  // pixels the reflection brightens (against the hull drawn without it)
};

Difference Compare(const DFrameImage& a, const DFrameImage& b)
{
    Difference d;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, std::abs(int(a.pixels[i] >> shift & 255) - int(b.pixels[i] >> shift & 255)));
        d.largest = std::max(d.largest, most);
        d.pixels += most > 0;
    }
    return d;
}

int Covered(const DFrameImage& img)
{
    int n = 0;
    for (uint32_t p : img.pixels)
        n += (p & 0xFFFFFF) != 0;
    return n;
}

} // namespace

TEST(MeshMirrorGL, OneProgramDrawsThePictureOfTheTwoPasses)
{
    MirrorScene scene;
    if (!scene.Open())
        GTEST_SKIP() << "no OpenGL context with shader programs and the tangent stream";
    if (!scene.S().eightStagePrograms)
        GTEST_SKIP() << "the device has fewer than eight texture stages";

    struct Case {
        const char* what;
        int lights;
        PVector3 eye;
        bool fog;
    };
    const Case cases[] = {
        {"one light, from the side", 1, {-60, 20, -80}, false},
        {"one light, from above and behind", 1, {30, 90, 70}, false},
        {"two lights, from the side", 2, {-60, 20, -80}, false},
        {"two lights, close up", 2, {-14, 6, -20}, false},
        {"one light, in fog", 1, {-60, 20, -80}, true},
        {"two lights, close up in fog", 2, {-14, 6, -20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.lights.clear();
        scene.Light(0.5f, -0.3f, 0.8f, 0.9f);
        if (c.lights == 2)
            scene.Light(-0.6f, 0.2f, -0.5f, 0.5f);
        DFrameImage twoPasses, onePass;
        uint32_t twoDraws = 0, oneDraws = 0;
        scene.BothWays(c.eye, twoPasses, onePass, twoDraws, oneDraws, c.fog);
        ASSERT_GT(Covered(twoPasses), kWidth * kHeight / 20) << "the hull is in the picture";
        // Fewer draws: the reflective parts' second pass went into their first.
        EXPECT_LT(oneDraws, twoDraws);
        const Difference d = Compare(twoPasses, onePass);
        EXPECT_LE(d.largest, 2) << d.pixels << " pixels differ";

        // The reflection is in the picture (the hull without its cube map is darker).
        DFrameImage plain;
        PGfxCubeTexture* cube = scene.cube;
        scene.cube = nullptr;
        scene.Draw(c.eye, plain, c.fog);
        scene.cube = cube;
        EXPECT_GT(Compare(plain, onePass).pixels, Covered(plain) / 10) << "the mirrored sky shows";
    }
}

TEST(MeshMirrorGL, TwoPassesStayWhereOneProgramWouldChangeThePicture)
{
    MirrorScene scene;
    if (!scene.Open())
        GTEST_SKIP() << "no OpenGL context with shader programs and the tangent stream";
    if (!scene.S().eightStagePrograms)
        GTEST_SKIP() << "the device has fewer than eight texture stages";
    scene.Light(0.5f, -0.3f, 0.8f, 0.9f);
    const PVector3 eye = {-60, 20, -80};

    // A see-through hull: the reflection is added over what shows through it.
    DFrameImage twoPasses, now;
    uint32_t twoDraws = 0, nowDraws = 0;
    scene.mesh->opacity = 0.5f;
    scene.BothWays(eye, twoPasses, now, twoDraws, nowDraws);
    scene.mesh->opacity = 1.0f;
    EXPECT_EQ(nowDraws, twoDraws) << "see-through";
    EXPECT_EQ(Compare(twoPasses, now).largest, 0) << "see-through";

    // A depth test that passes only in front: the second pass would draw nothing.
    scene.S().device->SetRenderState(PGFX_RS_ZFUNC, PGFX_CMP_LESS);
    DFrameImage onlyInFront;
    const uint32_t lessDraws = scene.Draw(eye, onlyInFront);
    EXPECT_EQ(lessDraws, twoDraws) << "depth test less";
    scene.S().device->SetRenderState(PGFX_RS_ZFUNC, PGFX_CMP_LESSEQUAL);
}
