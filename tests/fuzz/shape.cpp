// Fuzz target: the saved form of a 2D shape, on a null device. Any input must load or fail
// cleanly, leaving the shape it was loaded into as it was; a shape that loads saves to bytes
// that load again and save alike, and it builds and draws without a refused draw.

#include "engine/DColor.h"
#include "engine/DShapes.h"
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
    return fuzz::ScratchPath("shape", i);
}

std::vector<uint8_t> Saved(const DShapes& shape, const std::string& path)
{
    {
        DStream out;
        if (!out.OpenWrite(path.c_str(), nullptr, false, false) || !shape.Save(out))
            std::abort();
    }
    return fuzz::FileBytes(path);
}

bool Load(DShapes& shape, const std::string& path)
{
    DStream in;
    return in.OpenRead(path.c_str(), nullptr, false, false, false) && shape.Load(in, fuzz::SharedSpace());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    DSpace* space = fuzz::SharedSpace();
    if (!fuzz::WriteScratch(Path(0), data, size))
        return 0;
    DShapes shape;
    if (!shape.Init(space))
        std::abort();
    shape.MoveTo(1, 2);
    shape.LineTo(3, 4);
    const std::vector<uint8_t> before = Saved(shape, Path(1));
    if (!Load(shape, Path(0))) {
        if (Saved(shape, Path(1)) != before)
            std::abort(); // a failed load changed the shape
        return 0;
    }
    const std::vector<uint8_t> first = Saved(shape, Path(1));
    DShapes again;
    if (!Load(again, Path(1)) || Saved(again, Path(1)) != first)
        std::abort();
    shape.LineTo(100, 100);
    shape.FillArcTo(50, 50, 60, 60, 5, DColors::Red, nullptr);
    space->device->ResetStats();
    if (shape.Build(10, 10, 1.5f, DColors::White)) {
        space->BeginFrame();
        shape.Render();
        space->EndFrame();
        if (space->device->GetStats().rejectedDraws)
            std::abort();
    }
    return 0;
}
