// Drawing 200 ship meshes (the frigate, every group at its most detailed level) with the
// renderer, on the shader path (the game's shader programs, tangent stream, two lights) and
// on the fixed-function path (the same meshes with the detail switch off), on the OpenGL
// device (headless, a 320 x 240 frame read back at the end so that the work is done) and on
// the null device (submission alone). And a close-up: one frigate filling a 1024 x 768 frame
// on the shader path with the environment cube map, as a battle's camera shows a hull up
// close (the hull's plating is bump-mapped and mirrors the sky); with
// KESTRUNE_CLOSEUP_PICTURE=<file.bmp> its picture is written there, and with
// KESTRUNE_CLOSEUP_DRAWS=1 its draws are timed one by one and printed. The close-up is timed
// as the renderer draws it (the plating's reflection in its main pass, where the device has
// eight texture stages) and with the reflection as a second pass blended over the first.
// KESTRUNE_CLOSEUP_FRAMES=<n> draws and reads back n frames more, once, in CloseUpFrames
// before the timing: count their instructions, which the machine's load does not move, with
// valgrind --tool=callgrind --toggle-collect='*CloseUpFrames*' (LP_NUM_THREADS=0 puts the
// software renderer's work in that thread).

#include "engine/DFileSystem.h"
#include "engine/DFrameImage.h"
#include "engine/DLight.h"
#include "engine/DMesh.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PGfxGLDevice.h"
#include "platform/PWindow.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kShips = 200;

// Frames drawn and read back, apart from the timing (see above).
[[gnu::noinline]] void CloseUpFrames(int n, const std::function<void()>& frame)
{
    for (int i = 0; i < n; ++i)
        frame();
}

struct Scene {
    DFileSystem files;
    DFileSystem* saved = g_FileSystem;
    std::unique_ptr<PWindow> window;
    std::unique_ptr<DSpace> space = std::make_unique<DSpace>();
    DMesh* mesh = nullptr;
    DLight* lights[2] = {};
    bool ok = false;

    explicit Scene(bool gl, int width = 320, int height = 240)
    {
        if (chdir(KESTRUNE_BIN_DIR) != 0)
            return;
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
        g_Settings.SetDefaults();
        if (gl) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            PWindow::SelectSdlBackend();
            window = std::make_unique<PWindow>();
            if (!window->CreateWindowed("shader bench", width, height, false, nullptr))
                return;
            g_Settings.mode = 2;
            ok = space->Init(window.get(), 0, width, height, 2, true);
        } else {
            PGfxNullConfig config;
            config.caps.VertexShaderVersion = 0xFFFE0100u;
            config.caps.PixelShaderVersion = 0xFFFF0101u;
            config.caps.MaxSimultaneousTextures = 4;
            config.depthTextures = true;
            PGfx* system = PGfx::CreateNull(config);
            ok = space->Init(nullptr, 0, 320, 240, 1, true, system);
            system->Release();
        }
        std::snprintf(space->texturePath, sizeof space->texturePath, "%s", "textures\\;textures\\meshes\\");
        std::snprintf(space->meshPath, sizeof space->meshPath, "%s", "meshes\\");
        ok = ok && space->shadersAvailable && space->tangentStream && (mesh = space->GetMesh("ships\\frigate"));
        if (!ok)
            return;
        PMatrix view, proj;
        const PVector3 eye = {0, 0, -400}, at = {0, 0, 0}, up = {0, 1, 0};
        PMatrixLookAtLH(&view, &eye, &at, &up);
        PMatrixPerspectiveFovLH(&proj, 1.2f, 4.0f / 3.0f, 1.0f, 5000.0f);
        space->SetView(view);
        space->SetProjection(proj);
        const float camera[4] = {0, 0, -400, 1};
        space->SetVertexConstant(20, camera);
        for (int i = 0; i < 2; ++i) {
            lights[i] = DLight::Create(space.get());
            lights[i]->record.Type = PGFX_LIGHT_DIRECTIONAL;
            lights[i]->record.Direction = {i ? -0.5f : 0.5f, -0.3f, 0.8f};
            lights[i]->record.Diffuse = {1, 1, 1, 1};
            lights[i]->Apply();
            lights[i]->Enable(true);
        }
    }
    ~Scene()
    {
        if (mesh)
            mesh->Release();
        for (DLight* l : lights)
            delete l;
        space.reset();
        window.reset();
        g_FileSystem = saved;
    }

    void Frame(bool shaders)
    {
        space->BeginFrame();
        space->device->SetRenderState(PGFX_RS_LIGHTING, 1);
        space->SetDepth(true, true);
        mesh->detail = shaders;
        mesh->bump = shaders;
        for (int i = 0; i < kShips; ++i) {
            PMatrix world;
            PMatrixTranslation(&world, float(i % 20 - 10) * 30.0f, float(i / 20 - 5) * 30.0f, float(i % 7) * 20.0f);
            space->SetWorld(world);
            for (DMeshGroup* g = mesh->groups.first; g; g = g->next)
                g->Render(0, 1, true);
        }
        space->SetDepth(false, false);
        space->device->SetRenderState(PGFX_RS_LIGHTING, 0);
        space->EndFrame();
    }
};

void Run(benchmark::State& state, bool gl, bool shaders)
{
    Scene scene(gl);
    if (!scene.ok) {
        state.SkipWithError(gl ? "no OpenGL renderer with shaders" : "no renderer");
        return;
    }
    DFrameImage image;
    for (auto _ : state) {
        scene.Frame(shaders);
        if (gl)
            scene.space->ReadBackBuffer(image); // the frame is finished
    }
    state.counters["draws/s"] =
        benchmark::Counter(double(scene.space->device->GetStats().drawCalls), benchmark::Counter::kIsRate);
}

void BM_ShipsShaderGL(benchmark::State& s) { Run(s, true, true); }
void BM_ShipsFixedGL(benchmark::State& s) { Run(s, true, false); }
void BM_ShipsShaderNull(benchmark::State& s) { Run(s, false, true); }
void BM_ShipsFixedNull(benchmark::State& s) { Run(s, false, false); }
BENCHMARK(BM_ShipsShaderGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShipsFixedGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShipsShaderNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShipsFixedNull)->Unit(benchmark::kMicrosecond);

// The close-up: the frigate's hull seen from a few metres (its frames in their places), filling the frame, lit by the two
// lights and mirroring a cube map whose faces are six plain colours.
void HullCloseUp(benchmark::State& state, bool twoPasses)
{
    Scene scene(true, 1024, 768);
    if (scene.ok && twoPasses)
        scene.space->eightStagePrograms = false;
    PGfxCubeTexture* cube = nullptr;
    if (scene.ok) {
        PGfxDevice* device = scene.space->device;
        cube = device->CreateCubeTexture(256, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
        static const uint32_t kSky[6] = {0xFF203040u, 0xFF402818u, 0xFF101828u, 0xFF303030u, 0xFF182840u, 0xFF283018u};
        for (int f = 0; cube && f < 6; ++f) {
            PGfxSurface* face = cube->GetCubeMapSurface(PGfxCubeFace(f), 0);
            if (face && device->SetRenderTarget(face, nullptr))
                device->Clear(0, nullptr, PGFX_CLEAR_TARGET, kSky[f], 1.0f, 0);
            if (face)
                face->Release();
        }
        device->SetRenderTarget(scene.space->backBuffer, scene.space->depthSurface);
        scene.space->SetViewport({0, 0, 1024, 768, 0.0f, 1.0f});
    }
    if (!scene.ok || !cube) {
        state.SkipWithError("no OpenGL renderer with shaders and cube maps");
        return;
    }
    PMatrix view;
    const PVector3 eye = {-26, 10, -34}, at = {0, 0, 2}, up = {0, 1, 0};
    PMatrixLookAtLH(&view, &eye, &at, &up);
    scene.space->SetView(view);
    const float camera[4] = {eye.x, eye.y, eye.z, 1};
    scene.space->SetVertexConstant(20, camera);
    DMesh* mesh = scene.mesh;
    auto frame = [&] {
        DSpace* space = scene.space.get();
        space->BeginFrame();
        space->device->Clear(0, nullptr, PGFX_CLEAR_TARGET | PGFX_CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        space->device->SetRenderState(PGFX_RS_LIGHTING, 1);
        space->SetDepth(true, true);
        mesh->detail = true;
        mesh->bump = true;
        mesh->environmentTexture = cube;
        // Each frame's geometry where the frame stands on the hull.
        for (DMeshFrame* f = mesh->frames.first; f; f = f->next)
            if (f->group) {
                space->SetWorld(f->absoluteRestMatrix);
                f->group->Render(0, 1, true);
            }
        mesh->environmentTexture = nullptr;
        space->SetDepth(false, false);
        space->device->SetRenderState(PGFX_RS_LIGHTING, 0);
        space->EndFrame();
    };
    DFrameImage image;
    frame(); // the renderer's code for these draws is built here, outside the timing
    scene.space->ReadBackBuffer(image);
    // The picture and the draws' figures once, not again for each run the library makes.
    static bool reported[2] = {};
    const bool report = !reported[twoPasses];
    reported[twoPasses] = true;
    if (const char* picture = std::getenv("KESTRUNE_CLOSEUP_PICTURE"); picture && report)
        image.WriteBmp(twoPasses ? (std::string(picture) + ".two-passes.bmp").c_str() : picture);
    // The draws timed one by one, then again counting the pixels that pass their depth test
    // (which builds each kind's pixel code anew: that run's times are of no use).
    if (const char* timed = std::getenv("KESTRUNE_CLOSEUP_DRAWS"); timed && *timed == '1' && report)
        if (auto* gl = dynamic_cast<PGfxGLDevice*>(scene.space->device)) {
            for (bool pixels : {false, true}) {
                std::vector<PGfxDrawTiming> draws;
                gl->TimeDraws(&draws, pixels);
                frame();
                gl->TimeDraws(nullptr);
                scene.space->ReadBackBuffer(image);
                for (size_t i = 0; i < draws.size(); ++i)
                    std::printf("draw %zu%s: %.3f ms, %u primitives, pixel program %x, blend %d, pixels %lld\n", i,
                                pixels ? " (counting)" : "", draws[i].ms, draws[i].primitives, draws[i].pixelShader,
                                draws[i].blend ? 1 : 0, static_cast<long long>(draws[i].pixels));
            }
        }
    if (const char* frames = std::getenv("KESTRUNE_CLOSEUP_FRAMES"); frames && report)
        CloseUpFrames(std::atoi(frames), [&] {
            frame();
            scene.space->ReadBackBuffer(image);
        });
    for (auto _ : state) {
        frame();
        scene.space->ReadBackBuffer(image); // the frame is finished
    }
    state.counters["draws"] = double(scene.space->device->GetStats().drawCalls) / double(state.iterations() + 1);
    cube->Release();
}
void BM_HullCloseUpGL(benchmark::State& s) { HullCloseUp(s, false); }
void BM_HullCloseUpTwoPassesGL(benchmark::State& s) { HullCloseUp(s, true); }
BENCHMARK(BM_HullCloseUpGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HullCloseUpTwoPassesGL)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
