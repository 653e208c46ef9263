// Fuzz target: the background content of a star system (a star cloud stream followed by the
// star points, as in ".bg" files and saved backdrops, and the cloud alone as in the galaxy
// file), on a null device. Any input must load or fail cleanly; content that loads saves to
// bytes that load again and save the same, and draws one frame.

#include "_game/DStarCloud.h"
#include "_game/DStarCloudNode.h"
#include "engine/DScene.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "platform/PGfxDevice.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Path(int i)
{
    return fuzz::ScratchPath("starcloud", i);
}

// A backdrop node whose cloud needs no texture from disk (the fuzz program has no data).
DSystemCloud* Backdrop(DScene& scene)
{
    auto* sky = new DSystemCloud();
    sky->Attach(&scene, nullptr, 34);
    sky->cloud = new DStarCloud();
    sky->cloud->space = fuzz::SharedSpace();
    return sky;
}

bool LoadBackground(DSystemCloud* sky, const std::string& path)
{
    DStream in;
    return in.OpenRead(path.c_str(), nullptr, false, false, false) && sky->LoadBackground(&in);
}

std::vector<uint8_t> SaveBackground(DSystemCloud* sky, const std::string& path)
{
    {
        DStream out;
        if (!out.OpenWrite(path.c_str(), nullptr, false, false) || !sky->SaveBackground(&out) || !out.Commit())
            std::abort(); // loaded content always saves
    }
    return fuzz::FileBytes(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    DSpace* space = fuzz::SharedSpace();
    if (!fuzz::WriteScratch(Path(0), data, size))
        return 0;
    DScene scene;
    if (!scene.Init(nullptr, space, false))
        std::abort();
    PMatrixPerspectiveFovLH(&scene.projection, 1.0f, 4.0f / 3.0f, 1.0f, 100000.0f);
    DSystemCloud* sky = Backdrop(scene);
    if (LoadBackground(sky, Path(0))) {
        const std::vector<uint8_t> first = SaveBackground(sky, Path(1));
        DSystemCloud* again = Backdrop(scene);
        if (!LoadBackground(again, Path(1)) || SaveBackground(again, Path(1)) != first)
            std::abort();
        scene.Update(0.02f);
        space->BeginFrame();
        scene.Render();
        space->EndFrame();
    }
    // The cloud alone, as the galaxy file holds it.
    {
        DStarCloud cloud;
        cloud.space = space;
        DStream in;
        if (in.OpenRead(Path(0).c_str(), nullptr, false, false, false) && cloud.Load(&in))
            cloud.Render({0, 0, 0}, 0, 1000000);
    }
    scene.DeleteNodes();
    return 0;
}
