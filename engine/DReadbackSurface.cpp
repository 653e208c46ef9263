/*
 * Keeps a lockable texture that grows on demand and hands out its pixels. Reserve comes first,
 * then Lock, reading and Unlock; growing goes through Free, which ends a lock, invalidates its
 * pointer and drops the old pixels.
 */
#include "engine/DReadbackSurface.h"

#include "engine/DSpace.h"

DReadbackSurface* DReadbackSurface::Create(DSpace* space, int widthStep, int heightStep, uint32_t fmt)
{
    if (!space || widthStep <= 0 || heightStep <= 0)
        return nullptr;
    auto* s = new DReadbackSurface();
    s->space = space;
    s->format = fmt ? PGfxFormat(fmt) : space->backBufferFormat;
    s->is32Bit = Is32BitFormat(s->format);
    s->widthStep = widthStep;
    s->heightStep = heightStep;
    return s;
}

DReadbackSurface::~DReadbackSurface() { Free(); }

void DReadbackSurface::Free()
{
    // The lock has to end while the surface still exists.
    Unlock();
    if (surface)
        surface->Release();
    if (texture)
        texture->Release();
    surface = nullptr;
    texture = nullptr;
    width = height = 0;
}

namespace {

// The size a dimension grows to: from its current value in steps until it holds the request.
int64_t Grown(int64_t current, int64_t step, int64_t request)
{
    if (current >= request)
        return current;
    // Rounds the missing part up to whole steps: from 0 with step 64, a request of 100 gives 128;
    // from 128, a request of 130 gives 192.
    return current + (request - current + step - 1) / step * step;
}

} // namespace

bool DReadbackSurface::Reserve(int w, int h)
{
    if (w <= width && h <= height)
        return true;
    // Both sizes are worked out before Free sets width and height to 0. A dimension that is
    // already large enough keeps its value.
    const int64_t newWidth = Grown(width, widthStep, w), newHeight = Grown(height, heightStep, h);
    Free();
    // The limit is 16384 pixels a side; the 64-bit sizes keep the rounding from overflowing before
    // this test.
    if (!space->device || newWidth > 0x4000 || newHeight > 0x4000)
        return false;
    texture = space->device->CreateTexture(uint32_t(newWidth), uint32_t(newHeight), 1, 0, format, PGFX_POOL_MANAGED);
    // The level is a reference of its own, which is why Free releases both surface and texture.
    if (texture)
        surface = texture->GetSurfaceLevel(0);
    if (!surface) {
        Free();
        return false;
    }
    width = int32_t(newWidth);
    height = int32_t(newHeight);
    return true;
}

uint8_t* DReadbackSurface::Lock(int* outPitch)
{
    // A second Lock returns the same pointer without locking again, so a single Unlock ends it.
    if (!lockPtr && surface) {
        PGfxLockedRect locked;
        if (surface->LockRect(locked, nullptr, 0)) {
            lockPtr = static_cast<uint8_t*>(locked.pBits);
            pitch = locked.Pitch;
        }
    }
    if (outPitch)
        *outPitch = lockPtr ? pitch : 0;
    return lockPtr;
}

void DReadbackSurface::Unlock()
{
    if (lockPtr && surface)
        surface->UnlockRect();
    lockPtr = nullptr;
}
