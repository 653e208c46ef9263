#pragma once
// A lockable surface that screen pixels are copied into so that the program can read them
// (the flare occlusion probes). It grows in steps of its own and never shrinks.

#include "platform/PGfxTypes.h"

#include <cstdint>

class DSpace;
class PGfxSurface;
class PGfxTexture;

class DReadbackSurface {
public:
    // A surface of the format (0: the back buffer's); no texture yet. Null for steps below 1
    // or no renderer.
    static DReadbackSurface* Create(DSpace* space, int widthStep, int heightStep, uint32_t format);
    // Releases the surface and the texture.
    ~DReadbackSurface();
    DReadbackSurface(const DReadbackSurface&) = delete;
    DReadbackSurface& operator=(const DReadbackSurface&) = delete;

    // Makes the surface at least width x height: a dimension that is too small grows from its
    // current value in steps until it is large enough, and a new one-level texture of that
    // size (managed pool) replaces the old one. False (size 0) when it cannot be made; a
    // surface that is already large enough stays as it is.
    bool Reserve(int width, int height);
    // Locks the whole surface for reading when not locked yet: the first pixel, rows pitch
    // bytes apart; null without a surface or when the lock fails.
    uint8_t* Lock(int* pitch);
    void Unlock();

    DSpace* space = nullptr;
    PGfxFormat format = PGFX_FMT_UNKNOWN;
    bool is32Bit = false;
    int32_t widthStep = 0, heightStep = 0;
    int32_t width = 0, height = 0;
    PGfxTexture* texture = nullptr;
    PGfxSurface* surface = nullptr; // level 0 of the texture
    int32_t pitch = 0;
    uint8_t* lockPtr = nullptr;

private:
    DReadbackSurface() = default;
    void Free();
};
