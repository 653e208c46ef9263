/*
 * Lays one picture of a strip over the back buffer, shows it, and takes it away again. Tick drives
 * this: it derives the frame from the tick count, lets DrawFrame save the covered pixels, blend
 * the frame over them and copy the result back, then presents and calls Restore. Init must have
 * succeeded first, because DrawFrame needs the renderer, frame size and strip it stores. The
 * decoded strip and two frame-sized surfaces are made at the first drawing and kept until Free.
 * m_covered records that saved pixels still wait to be put back.
 */
#include "gui/DLoadingAnim.h"

#include "engine/Log.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"
#include "platform/PGfxPixels.h"

#include <algorithm>
#include <chrono>

namespace {

// src over dst by src's alpha, opaque result.
uint32_t Over(uint32_t src, uint32_t dst)
{
    const uint32_t a = src >> 24;
    if (a == 255)
        return src | 0xFF000000u;
    if (a == 0)
        return dst | 0xFF000000u;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 255, d = (dst >> shift) & 255;
        // Adding 127 rounds to the nearest value: s = 200, a = 128, d = 100 give (25600 + 12700 +
        // 127) / 255 = 150.
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

} // namespace

bool DLoadingAnim::Init(DSpace* space, int px, int py, const char* stripTexture, int fw, int fh, int count,
                        uint32_t colour)
{
    x = px;
    y = py;
    m_space = space;
    strip = space ? space->GetTexture(stripTexture) : nullptr;
    if (!strip)
        return false;
    frameWidth = fw;
    frameHeight = fh;
    frameCount = count;
    transparentColour = colour;
    return true;
}

void DLoadingAnim::Free()
{
    // Comes before the releases because it copies out of m_saved.
    Restore();
    if (m_saved)
        m_saved->Release();
    if (m_composed)
        m_composed->Release();
    m_saved = m_composed = nullptr;
    if (strip)
        strip->Release();
    strip = nullptr;
    // With the strip and its decoded pixels both gone, PrepareStrip fails, so a later Tick still
    // counts but draws nothing.
    m_stripPixels.clear();
    m_stripWidth = m_stripHeight = 0;
}

bool DLoadingAnim::PrepareStrip()
{
    if (!m_stripPixels.empty())
        return true;
    if (!strip || !strip->texture)
        return false;
    PGfxSurfaceDesc desc;
    PGfxLockedRect locked;
    if (!strip->texture->GetLevelDesc(0, desc) || !strip->texture->LockRect(0, locked, nullptr, PGFX_LOCK_READONLY))
        return false;
    std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
    const bool ok = PGfxPixels::ImageToArgb(desc.Format, static_cast<const uint8_t*>(locked.pBits),
                                            uint32_t(locked.Pitch), desc.Width, desc.Height, pixels.data());
    // Unlocked before the result is checked, so a failed conversion does not leave the texture
    // locked.
    strip->texture->UnlockRect(0);
    if (!ok)
        return false;
    // Filled only on success: an empty vector means the strip is still to be decoded, and the next
    // DrawFrame tries again.
    m_stripPixels.swap(pixels);
    m_stripWidth = desc.Width;
    m_stripHeight = desc.Height;
    return true;
}

bool DLoadingAnim::DrawFrame(int frame)
{
    if (!m_space || !m_space->device || !m_space->backBuffer || frameWidth <= 0 || frameHeight <= 0 || x < 0 ||
        y < 0 || !PrepareStrip())
        return false;
    PGfxDevice* dev = m_space->device;
    // A frame still lying on the back buffer has to go first, or it would be saved below as if it
    // were background.
    Restore();
    // Cuts the frame at the right and bottom edges: at x = 1000 on a back buffer 1024 wide, a
    // frame 64 wide shows 24 columns.
    const int32_t w = std::min(frameWidth, m_space->width - x), h = std::min(frameHeight, m_space->height - y);
    if (w <= 0 || h <= 0)
        return false;
    // Both surfaces have the full frame size, so they hold any clipped part and can be reused for
    // each frame.
    if (!m_saved)
        m_saved = dev->CreateImageSurface(uint32_t(frameWidth), uint32_t(frameHeight), PGFX_FMT_A8R8G8B8);
    if (!m_composed)
        m_composed = dev->CreateImageSurface(uint32_t(frameWidth), uint32_t(frameHeight), PGFX_FMT_A8R8G8B8);
    if (!m_saved || !m_composed)
        return false;

    const PGfxRect screenRect = {x, y, x + w, y + h};
    const PGfxPoint origin = {0, 0};
    if (!dev->CopyRects(m_space->backBuffer, &screenRect, 1, m_saved, &origin))
        return false;

    // The strip's level 0 may have lost its top levels to a low texture quality.
    const int shift = strip->skippedLevels;
    PGfxLockedRect under, over;
    if (!m_saved->LockRect(under, nullptr, PGFX_LOCK_READONLY))
        return false;
    if (!m_composed->LockRect(over, nullptr, 0)) {
        m_saved->UnlockRect();
        return false;
    }
    std::vector<uint32_t> bg(static_cast<size_t>(w)), out(static_cast<size_t>(w));
    for (int32_t row = 0; row < h; ++row) {
        PGfxPixels::ToArgb(PGFX_FMT_A8R8G8B8, static_cast<const uint8_t*>(under.pBits) + size_t(row) * under.Pitch,
                           bg.data(), uint32_t(w));
        const uint32_t sy = uint32_t(row) >> shift;
        for (int32_t col = 0; col < w; ++col) {
            // Frame positions are in full-size pixels and are halved once per skipped level: width
            // 64, frame 2, column 5 and shift 1 give (128 + 5) >> 1 = 66.
            const uint32_t sx = uint32_t(frameWidth * frame + col) >> shift;
            // A position beyond the decoded strip counts as fully transparent and leaves the
            // background showing.
            const uint32_t src = (sx < m_stripWidth && sy < m_stripHeight) ? m_stripPixels[size_t(sy) * m_stripWidth + sx]
                                                                           : 0u;
            out[col] = Over(src, bg[col]);
        }
        PGfxPixels::FromArgb(PGFX_FMT_A8R8G8B8, out.data(),
                             static_cast<uint8_t*>(over.pBits) + size_t(row) * over.Pitch, uint32_t(w));
    }
    m_composed->UnlockRect();
    m_saved->UnlockRect();

    const PGfxRect frameRect = {0, 0, w, h};
    const PGfxPoint at = {x, y};
    if (!dev->CopyRects(m_composed, &frameRect, 1, m_space->backBuffer, &at))
        return false;
    m_drawnW = w;
    m_drawnH = h;
    m_covered = true;
    return true;
}

void DLoadingAnim::Restore()
{
    if (!m_covered)
        return;
    // Cleared before the checks, so a second call does nothing until DrawFrame covers pixels
    // again.
    m_covered = false;
    if (!m_space || !m_space->device || !m_space->backBuffer || !m_saved)
        return;
    const PGfxRect rect = {0, 0, m_drawnW, m_drawnH};
    const PGfxPoint at = {x, y};
    m_space->device->CopyRects(m_saved, &rect, 1, m_space->backBuffer, &at);
}

double DLoadingAnim::SteadySeconds()
{
    // A steady clock cannot jump when the system time is changed; only differences between its
    // readings are used.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void DLoadingAnim::Tick()
{
    ++tickCount;
    const int frame = FrameOf(tickCount);
    if (frame == shownFrame)
        return;
    const double now = clock ? clock() : 0.0;
    // shownFrame stays as it was, so the next tick tries again with whichever frame is due by
    // then. The first frame does not wait.
    if (shownFrame >= 0 && now - m_shownAt < presentInterval)
        return; // shown by a later tick
    if (!DrawFrame(frame))
        return;
    // Shown at once, like a picture drawn straight onto the window: a scene being built is
    // interrupted for the present and resumed.
    PGfxDevice* dev = m_space->device;
    const bool inScene = m_space->InFrame();
    if (inScene)
        dev->EndScene();
    dev->Present();
    if (inScene)
        dev->BeginScene();
    Restore();
    shownFrame = frame;
    m_shownAt = now;
    ++presents;
    LogPrint("loading animation shows frame %d", frame);
}
