/*
 * Renders text into a texture through a render target shared by all inscriptions. Begin redirects
 * the device to that surface, clears it and opens a scene; the caller then fills the layer, and
 * End draws it, copies the result into the texture, derives the smaller levels and restores the
 * back buffer. Each successful Begin therefore needs an End before other drawing resumes.
 */
#include "gui/DInscription.h"

#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "gui/DTextLayer.h"
#include "platform/PGfxDevice.h"

namespace {

// This pointer holds no reference of its own; the inscriptions that use the surface do, and the
// last one to release it clears the pointer.
PGfxSurface* g_surface = nullptr;

// A pre-transformed vertex (format 0x144): position, rhw, colour, texture coordinates.
struct LineVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

} // namespace

PGfxSurface* DInscription::SharedSurface() { return g_surface; }

bool DInscription::Init(DSpace* s, int width, int height)
{
    space = s;
    texture = DTexture::CreateEmpty(s, width, height, DTexture::FormatA8R8G8B8, PGFX_POOL_DEFAULT, 0, true);
    if (texture)
        texture->refCount = 1; // the inscription's own; mesh parts showing it add theirs
    return texture != nullptr;
}

bool DInscription::Begin(const char* fontTexture, uint32_t backgroundColour)
{
    // A layer that is set marks an open Begin, so a second one is refused until End.
    if (!space || !space->device || !texture || layer)
        return false;
    PGfxDevice* device = space->device;
    if (!surface) {
        if (g_surface) {
            // The creator keeps the reference it got from creation and later users add theirs, so
            // each inscription releases exactly once.
            g_surface->AddRef();
        } else {
            g_surface = device->CreateRenderTarget(uint32_t(texture->width), uint32_t(texture->height),
                                                   DTexture::Formats[texture->format].format, false);
            if (!g_surface)
                return false;
        }
        surface = g_surface;
    }
    layer = new DTextLayer();
    if (!layer->Init(space) || !layer->AddFont(fontTexture)) {
        delete layer;
        layer = nullptr;
        return false;
    }
    layer->uiScale = 1.0f; // laid out in texture pixels
    background = backgroundColour;
    if (!device->SetRenderTarget(surface, nullptr)) {
        // Dropping the layer puts the inscription back in its unopened state, where End does
        // nothing; the surface is kept for the next attempt.
        delete layer;
        layer = nullptr;
        return false;
    }
    device->Clear(0, nullptr, PGFX_CLEAR_TARGET, background, 1.0f, 0);
    device->BeginScene();
    return true;
}

bool DInscription::End()
{
    if (!layer)
        return false;
    PGfxDevice* device = space->device;
    layer->Flush();
    device->EndScene();
    delete layer;
    layer = nullptr;

    PGfxTexture* t = texture->texture;
    PGfxSurface* level0 = t ? t->GetSurfaceLevel(0) : nullptr;
    if (level0) {
        const PGfxRect all = {0, 0, texture->width, texture->height};
        const PGfxPoint origin = {0, 0};
        device->CopyRects(surface, &all, 1, level0, &origin);
        level0->Release();
        // Has to follow the copy, because the smaller levels are computed from level 0.
        PGfxFilterTexture(t, 0, PGFX_FILTER_BOX | PGFX_FILTER_DITHER);
    }

    // The frame of every level, drawn on the surface over a copy of the level.
    space->DisableStage(0);
    device->SetVertexShader(DTexture::QuadFvf);
    for (uint32_t i = 0; t && i < t->GetLevelCount(); ++i) {
        PGfxSurfaceDesc desc;
        PGfxSurface* level = t->GetSurfaceLevel(i);
        if (!level || !t->GetLevelDesc(i, desc)) {
            if (level)
                level->Release();
            continue;
        }
        const int32_t w = int32_t(desc.Width), h = int32_t(desc.Height);
        const PGfxPoint origin = {0, 0};
        const PGfxRect rect = {0, 0, w, h};
        device->CopyRects(level, nullptr, 0, surface, &origin);
        device->BeginScene();
        // The frame runs through the outermost pixels: a level 64 wide has its right edge at x 63,
        // and a level of one pixel has all corners at 0.
        const float x1 = float(w - 1), y1 = float(h - 1);
        const LineVertex frame[5] = {{0, 0, 0, 1, background, 0, 0},
                                     {x1, 0, 0, 1, background, 0, 0},
                                     {x1, y1, 0, 1, background, 0, 0},
                                     {0, y1, 0, 1, background, 0, 0},
                                     {0, 0, 0, 1, background, 0, 0}};
        device->DrawPrimitiveUP(PGFX_PT_LINESTRIP, 4, frame, sizeof(LineVertex));
        // The corners once more as points: a line may leave out its last pixel (and a level
        // of one pixel has no line at all).
        device->DrawPrimitiveUP(PGFX_PT_POINTLIST, 4, frame, sizeof(LineVertex));
        device->EndScene();
        // The rectangle limits the copy to this level's size, as the surface is larger than the
        // smaller levels.
        device->CopyRects(surface, &rect, 1, level, &origin);
        level->Release();
    }
    device->SetRenderTarget(space->backBuffer, space->depthSurface);
    return true;
}

void DInscription::Destroy()
{
    // An open Begin is finished first, since End still draws to the surface and copies into the
    // texture released below.
    if (layer)
        End();
    if (surface) {
        // A count of 0 means no other inscription uses the surface; clearing the shared pointer
        // makes the next Begin create a new one instead of using a dead one.
        if (surface->Release() == 0 && g_surface == surface)
            g_surface = nullptr;
        surface = nullptr;
    }
    if (texture) {
        texture->Release(); // gone unless mesh parts still show it
        texture = nullptr;
    }
}
