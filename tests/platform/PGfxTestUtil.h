/*
 * Lets the device tests draw a coloured, textured rectangle and check the pixels it leaves. Quad
 * fills four pre-transformed vertices, ReadSurface and ReadBackBuffer copy a surface into a
 * tightly packed vector, and PixelIs compares one entry of it through Near. A failed read gives an
 * empty vector, which PixelIs reports as a test failure rather than reading past the end.
 */
#pragma once
// Helpers shared by the graphics device tests: vertex records, colour comparison and reading
// a surface back as ARGB pixels.

#include "platform/PGfxDevice.h"
#include "platform/PGfxPixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace gfxtest {

// 0x144: pre-transformed position, diffuse colour, one coordinate pair.
struct TLVertex {
    // The order of the fields must match kTLFvf: 16 bytes of position, 4 of colour and 8 of
    // coordinates, 28 in all.
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kTLFvf = PGFX_FVF_XYZRHW | PGFX_FVF_DIFFUSE | PGFX_FVF_TEX1;

// The two triangles of a screen rectangle (strip order).
inline void Quad(TLVertex* q, float x0, float y0, float x1, float y1, uint32_t color, float z = 0.0f,
                 float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f)
{
    // Bottom left, top left, bottom right, top right; v follows y, so v0 lies on the y0 edge.
    q[0] = {x0, y1, z, 1.0f, color, u0, v1};
    q[1] = {x0, y0, z, 1.0f, color, u0, v0};
    q[2] = {x1, y1, z, 1.0f, color, u1, v1};
    q[3] = {x1, y0, z, 1.0f, color, u1, v0};
}

inline bool Near(uint32_t a, uint32_t b, int tol, bool alpha = true)
{
    // With alpha off the loop stops after bits 0 to 23, leaving out the top byte.
    for (int s = 0; s < (alpha ? 32 : 24); s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tol)
            return false;
    return true;
}

// ARGB pixels of a surface (a copy through a system-memory A8R8G8B8 image).
inline std::vector<uint32_t> ReadSurface(PGfxDevice* dev, PGfxSurface* s)
{
    std::vector<uint32_t> out;
    PGfxSurface* img = dev->CreateImageSurface(s->Width(), s->Height(), PGFX_FMT_A8R8G8B8);
    if (!img)
        return out;
    if (dev->CopyRects(s, nullptr, 0, img, nullptr)) {
        PGfxLockedRect lr;
        if (img->LockRect(lr, nullptr, PGFX_LOCK_READONLY)) {
            out.resize(size_t(s->Width()) * s->Height());
            // Rows are stepped by Pitch in the source, since a locked row may be longer than its
            // pixels, and by the width in the result.
            for (uint32_t y = 0; y < s->Height(); ++y)
                PGfxPixels::ToArgb(PGFX_FMT_A8R8G8B8, static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch,
                                   &out[size_t(y) * s->Width()], s->Width());
            img->UnlockRect();
        }
    }
    img->Release();
    return out;
}

inline std::vector<uint32_t> ReadBackBuffer(PGfxDevice* dev)
{
    PGfxSurface* bb = dev->GetBackBuffer(0, PGFX_BACKBUFFER_TYPE_MONO);
    std::vector<uint32_t> px = ReadSurface(dev, bb);
    bb->Release();
    return px;
}

inline ::testing::AssertionResult PixelIs(const std::vector<uint32_t>& px, uint32_t w, uint32_t x, uint32_t y,
                                          uint32_t want, int tol = 1, bool alpha = false)
{
    // The index is y * w + x, so w must be the width of the surface that was read.
    if (px.size() <= size_t(y) * w + x)
        return ::testing::AssertionFailure() << "no pixels read";
    uint32_t got = px[size_t(y) * w + x];
    if (Near(got, want, tol, alpha))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << got
                                         << ", expected 0x" << want;
}

} // namespace gfxtest
