#pragma once
// Per-frame counters of the renderer: cleared when a frame begins, counted by the drawing
// code, shown by the game's statistics line (which keeps their maxima over a second).

#include <cstdint>

struct DRenderStats {
    enum Counter : int {
        Triangles = 0,    // screen quads, shapes, meshes
        Lines = 1,
        Points = 2,
        WorldChanges = 3, // DSpace::SetWorld calls
        NodesCulled = 4,  // bounded nodes culled
        MeshParts = 5,    // mesh parts drawn
        Count = 9,
    };

    uint32_t counter[Count] = {};

    uint32_t& operator[](int i) { return counter[i]; }
    uint32_t operator[](int i) const { return counter[i]; }
    uint32_t* begin() { return counter; }
    uint32_t* end() { return counter + Count; }

    void Clear()
    {
        for (uint32_t& c : counter)
            c = 0;
    }
    // Raises each of the first seven counters to the other's value where that is larger
    // (compared as signed values, as the statistics line always did).
    void KeepMax(const DRenderStats& other)
    {
        for (int i = 0; i < 7; ++i)
            if (static_cast<int32_t>(other.counter[i]) > static_cast<int32_t>(counter[i]))
                counter[i] = other.counter[i];
    }
};
