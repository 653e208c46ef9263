// Fuzz target: the scene file reader with the node factory and every node class's record, on a
// null device. Any input must load or fail cleanly; whatever was built runs one frame and goes
// with its scene, leaving no node or script object behind. A scene that loads saves to a file
// that loads again and saves to the same bytes.

#include "engine/DScene.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "platform/PGfxDevice.h"
#include "script/ScriptObject.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Path(int i)
{
    return fuzz::ScratchPath("scene", i);
}

std::vector<uint8_t> Saved(DScene& scene, const std::string& path)
{
    {
        DStream out;
        if (!out.OpenWrite(path.c_str(), nullptr, false, false))
            std::abort();
        scene.blockDone = false;
        if (!scene.Save(&out))
            std::abort(); // nothing in a loaded scene can fail to save
    }
    return fuzz::FileBytes(path);
}

bool Load(DScene& scene, const std::string& path)
{
    DStream in;
    return in.OpenRead(path.c_str(), nullptr, false, false, false) && scene.Load(&in, nullptr, fuzz::SharedSpace());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    DSpace* space = fuzz::SharedSpace();
    if (!fuzz::WriteScratch(Path(0), data, size))
        return 0;
    const size_t registered = ScriptObject::RegisteredCount();
    {
        DScene scene;
        if (Load(scene, Path(0))) {
            const std::vector<uint8_t> first = Saved(scene, Path(1));
            DScene again;
            if (!Load(again, Path(1)) || Saved(again, Path(1)) != first)
                std::abort();
        }
        PMatrixPerspectiveFovLH(&scene.projection, 1.0f, 4.0f / 3.0f, 1.0f, 100000.0f);
        scene.Update(0.02f);
        space->BeginFrame();
        scene.Render();
        space->EndFrame();
    }
    if (ScriptObject::RegisteredCount() != registered)
        std::abort();
    return 0;
}
