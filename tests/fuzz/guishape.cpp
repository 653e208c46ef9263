// Fuzz target: GUI shape files (".s"). Any input either reads into a shape whose parts hold
// exactly the counts they claim, or gives none; nothing reads past the input.

#include "gui/DShapeFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<DShapeFile> shape(DShapeFile::Read("fuzz", data, size));
    if (!shape)
        return 0;
    int32_t most = 0;
    for (const DShapePart& p : shape->parts) {
        if (p.indexCount > 0 && !p.indices.empty() && p.indices.size() != size_t(p.indexCount))
            std::abort();
        for (const DShapeFrame& f : p.frames)
            if (f.points.size() != size_t(p.pointCount) * 4)
                std::abort();
        most = std::max<int32_t>(most, int32_t(p.frames.size()));
    }
    if (most != shape->maxFrames)
        std::abort();
    return 0;
}
