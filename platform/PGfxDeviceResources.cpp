// The device's resources: textures, surfaces and buffers made, and pixels moved between memory
// and the device.

#include "platform/PGfxDevice.h"

#include "platform/PGfxPixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Lists the colour formats accepted for render targets, whether made as surfaces, textures or cube
// textures.
bool IsColourRenderable(PGfxFormat f)
{
    switch (f) {
    case PGFX_FMT_A8R8G8B8:
    case PGFX_FMT_X8R8G8B8:
    case PGFX_FMT_R5G6B5:
    case PGFX_FMT_X1R5G5B5:
    case PGFX_FMT_A1R5G5B5:
    case PGFX_FMT_A4R4G4B4:
    case PGFX_FMT_X4R4G4B4:
        return true;
    default:
        return false;
    }
}

// Used for stand-alone depth surfaces. Depth textures are held to D24S8 alone in CreateTexture.
bool IsDepthFormat(PGfxFormat f)
{
    return f == PGFX_FMT_D16 || f == PGFX_FMT_D24S8 || f == PGFX_FMT_D24X8 || f == PGFX_FMT_D32;
}

} // namespace

// =============================================================================================
// Resources.

PGfxSurface* PGfxDevice::NewSurface(PGfxSurfaceKind kind, uint32_t w, uint32_t h, PGfxFormat format, uint32_t usage,
                                    PGfxPool pool, bool lockable)
{
    // Surfaces have a fixed limit of 16384 a side, unlike textures, which follow the device caps.
    // The format must also be known to PGfxPixels, even after a caller has checked it against its
    // own list.
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || !PGfxPixels::Find(format))
        return nullptr;
    auto* s = new PGfxSurface(this, kind, w, h, format, usage, pool, lockable);
    // The surface joins the live list only once the backend has accepted it. On failure it is
    // detached from the device and deleted, so no half-made surface is ever linked.
    if (!BkCreateSurface(s)) {
        s->m_device = nullptr;
        delete s;
        return nullptr;
    }
    LinkLive(s);
    return s;
}

// Takes ownership of a freshly built texture: on success it is linked as live, on failure it is
// deleted. The caller must not touch the pointer after a false return.
bool PGfxDevice::AdoptTexture(PGfxBaseTexture* t)
{
    if (BkCreateTexture(t)) {
        LinkLive(t);
        return true;
    }
    // The level surfaces point at the device too, so they are detached along with the texture, and
    // before the delete, while the list can still be read.
    for (PGfxSurface* s : t->m_surfaces)
        s->m_device = nullptr;
    t->m_device = nullptr;
    delete t;
    return false;
}

PGfxTexture* PGfxDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                       PGfxFormat format, PGfxPool pool)
{
    if (width == 0 || height == 0 || width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight)
        return nullptr;
    if ((m_caps.TextureCaps & PGFX_PTEXTURECAPS_SQUAREONLY) && width != height)
        return nullptr;
    // A depth texture is the one exception to the ban on depth formats: D24S8, exactly one level,
    // default pool, no render target usage, and a device that supports it. Asking for levels 0
    // does not qualify.
    const bool depthTexture = (usage & PGFX_USAGE_DEPTHSTENCIL) && format == PGFX_FMT_D24S8 && m_depthTextures &&
                              levels == 1 && pool == PGFX_POOL_DEFAULT && !(usage & PGFX_USAGE_RENDERTARGET);
    // Everything else must have a known format that is not depth, and may not claim depth usage.
    if (!depthTexture &&
        (!PGfxPixels::Find(format) || PGfxPixels::IsDepth(format) || (usage & PGFX_USAGE_DEPTHSTENCIL)))
        return nullptr;
    // Render target textures live in the default pool only, and in a format from the colour list.
    if ((usage & PGFX_USAGE_RENDERTARGET) && (pool != PGFX_POOL_DEFAULT || !IsColourRenderable(format)))
        return nullptr;
    if (pool > PGFX_POOL_SCRATCH)
        return nullptr;
    auto* t = new PGfxTexture(this, width, height, levels, usage, format, pool);
    return AdoptTexture(t) ? t : nullptr;
}

PGfxCubeTexture* PGfxDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, PGfxFormat format,
                                               PGfxPool pool)
{
    // Cube faces are square, so one edge is checked, against the width limit. The device must also
    // report cube map support.
    if (edge == 0 || edge > m_caps.MaxTextureWidth || !(m_caps.TextureCaps & PGFX_PTEXTURECAPS_CUBEMAP))
        return nullptr;
    // Cube textures have no depth exception such as CreateTexture makes.
    if (!PGfxPixels::Find(format) || PGfxPixels::IsDepth(format) || (usage & PGFX_USAGE_DEPTHSTENCIL))
        return nullptr;
    if ((usage & PGFX_USAGE_RENDERTARGET) && (pool != PGFX_POOL_DEFAULT || !IsColourRenderable(format)))
        return nullptr;
    if (pool > PGFX_POOL_SCRATCH)
        return nullptr;
    auto* t = new PGfxCubeTexture(this, edge, levels, usage, format, pool);
    return AdoptTexture(t) ? t : nullptr;
}

PGfxVertexBuffer* PGfxDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, PGfxPool pool)
{
    // The largest buffer is 256 << 20 = 268435456 bytes. Buffers also accept fewer pools than
    // textures do: values above PGFX_POOL_SYSTEMMEM are refused.
    if (length == 0 || length > (256u << 20) || pool > PGFX_POOL_SYSTEMMEM)
        return nullptr;
    auto* b = new PGfxVertexBuffer(this, length, usage, fvf, pool);
    // Same order as for surfaces: the backend first, the live list after, and on failure a buffer
    // that is detached and deleted.
    if (!BkCreateBuffer(b)) {
        b->m_device = nullptr;
        delete b;
        return nullptr;
    }
    LinkLive(b);
    return b;
}

PGfxIndexBuffer* PGfxDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, PGfxFormat format, PGfxPool pool)
{
    // Only 16-bit indices are accepted, which is what lets ValidateDraw read the buffer as
    // uint16_t.
    if (length == 0 || length > (256u << 20) || format != PGFX_FMT_INDEX16 || pool > PGFX_POOL_SYSTEMMEM)
        return nullptr;
    auto* b = new PGfxIndexBuffer(this, length, usage, format, pool);
    if (!BkCreateBuffer(b)) {
        b->m_device = nullptr;
        delete b;
        return nullptr;
    }
    LinkLive(b);
    return b;
}

PGfxSurface* PGfxDevice::CreateRenderTarget(uint32_t width, uint32_t height, PGfxFormat format, bool lockable)
{
    if (!IsColourRenderable(format))
        return nullptr;
    // Size limits and the backend call are left to NewSurface, which can still return null.
    return NewSurface(PGfxSurfaceKind::RenderTarget, width, height, format, PGFX_USAGE_RENDERTARGET,
                      PGFX_POOL_DEFAULT, lockable);
}

PGfxSurface* PGfxDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, PGfxFormat format)
{
    if (!IsDepthFormat(format))
        return nullptr;
    // Depth surfaces are never lockable.
    return NewSurface(PGfxSurfaceKind::DepthStencil, width, height, format, PGFX_USAGE_DEPTHSTENCIL,
                      PGFX_POOL_DEFAULT, false);
}

PGfxSurface* PGfxDevice::CreateImageSurface(uint32_t width, uint32_t height, PGfxFormat format)
{
    // Image surfaces are for pixels in system memory: any known format but depth, always lockable,
    // and without usage flags.
    if (PGfxPixels::IsDepth(format))
        return nullptr;
    return NewSurface(PGfxSurfaceKind::Image, width, height, format, 0, PGFX_POOL_SYSTEMMEM, true);
}

// =============================================================================================
// Moving pixels between memory and the device.

bool PGfxDevice::SyncToCpu(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image)
{
    // Makes image.bytes usable by the CPU. A memory copy that is already valid is left alone, so
    // pixels written there are not overwritten by a read from the device.
    if (image.cpuValid)
        return true;
    // The storage may be empty when only the device holds the pixels, so it is sized, and zeroed,
    // before the backend fills it. If the read fails, cpuValid stays false and the zeros are not
    // taken for pixels.
    image.bytes.assign(image.ByteSize(), 0);
    if (!BkReadImage(owner, face, level, image))
        return false;
    image.cpuValid = true;
    return true;
}

void PGfxDevice::ImageWritten(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image)
{
    // Pixels written into the back buffer from memory can have any colour, so the single-colour
    // record is dropped.
    if (m_backBuffer && owner == m_backBuffer->Owner())
        m_backUniform = false;
    // Call this after image.bytes has been filled: the memory copy is declared valid first, then
    // passed to the device. gpuValid is set only when the backend took it.
    image.cpuValid = true;
    if (BkWriteImage(owner, face, level, image))
        image.gpuValid = true;
}

// Copies one rectangle through memory when the backend's own copy declines. CopyRects has already
// checked bounds and formats, so this does not check them again.
bool PGfxDevice::CopyRectCpu(PGfxSurface* src, const PGfxRect& r, PGfxSurface* dst, const PGfxPoint& p)
{
    PGfxImage& si = src->Image();
    PGfxImage& di = dst->Image();
    if (si.locked || di.locked)
        return false;
    // The destination is synced too, although it is about to be written: the pixels outside the
    // rectangle must survive when the whole image is sent back.
    if (!SyncToCpu(src->Owner(), src->Face(), src->Level(), si) ||
        !SyncToCpu(dst->Owner(), dst->Face(), dst->Level(), di))
        return false;
    uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    if (si.format == di.format) {
        const PGfxPixels::Info* info = PGfxPixels::Find(si.format);
        uint32_t sx = uint32_t(r.left), sy = uint32_t(r.top), dx = uint32_t(p.x), dy = uint32_t(p.y);
        uint32_t unit = info->bytesPerPixel;
        if (info->blockBytes) {
            // Block formats can only be copied from and to block corners, so all four coordinates
            // must be multiples of 4. Or-ing them tests the low bits in one go.
            if ((sx | sy | dx | dy) & 3)
                return false;
            sx /= 4, sy /= 4, dx /= 4, dy /= 4;
            // Coordinates and sizes change from pixels to blocks, rounding the size up: a width of
            // 6 becomes (6 + 3) / 4 = 2 blocks. From here on the loop counts block rows, and unit
            // is the bytes of one block.
            w = (w + 3) / 4;
            h = (h + 3) / 4;
            unit = info->blockBytes;
        }
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(di.bytes.data() + size_t(dy + y) * di.pitch + size_t(dx) * unit,
                        si.bytes.data() + size_t(sy + y) * si.pitch + size_t(sx) * unit, size_t(w) * unit);
    } else {
        // Differing formats are converted a row at a time through 32-bit ARGB. CopyRects lets only
        // convertible formats come this way.
        std::vector<uint32_t> row(w);
        const PGfxPixels::Info* sInfo = PGfxPixels::Find(si.format);
        const PGfxPixels::Info* dInfo = PGfxPixels::Find(di.format);
        for (uint32_t y = 0; y < h; ++y) {
            PGfxPixels::ToArgb(si.format,
                               si.bytes.data() + size_t(r.top + y) * si.pitch + size_t(r.left) * sInfo->bytesPerPixel,
                               row.data(), w);
            PGfxPixels::FromArgb(di.format, row.data(),
                                 di.bytes.data() + size_t(p.y + y) * di.pitch + size_t(p.x) * dInfo->bytesPerPixel, w);
        }
    }
    ImageWritten(dst->Owner(), dst->Face(), dst->Level(), di);
    return true;
}

bool PGfxDevice::CopyRects(PGfxSurface* src, const PGfxRect* rects, uint32_t count, PGfxSurface* dst,
                           const PGfxPoint* points)
{
    // Copying within one surface is refused, so overlapping rectangles never need handling.
    if (!src || !dst || src == dst || src->GetDevice() != this || dst->GetDevice() != this)
        return false;
    if (src->Kind() == PGfxSurfaceKind::DepthStencil || dst->Kind() == PGfxSurfaceKind::DepthStencil)
        return false;
    PGfxFormat sf = src->Format(), df = dst->Format();
    // Equal formats need no conversion and are accepted even if PGfxPixels cannot convert them.
    if (sf != df && (!PGfxPixels::CanConvert(sf) || !PGfxPixels::CanConvert(df)))
        return false;
    PGfxRect whole = {0, 0, int32_t(src->Width()), int32_t(src->Height())};
    // Without rectangles the whole source is copied, and count is replaced by 1 whatever was
    // passed.
    if (!rects) {
        rects = &whole;
        count = 1;
    }
    // Check every rectangle before copying any.
    for (uint32_t i = 0; i < count; ++i) {
        const PGfxRect& r = rects[i];
        // Without points each rectangle lands at its own source position. With them, the array
        // must have as many entries as there are rectangles.
        PGfxPoint p = points ? points[i] : PGfxPoint{r.left, r.top};
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || uint32_t(r.right) > src->Width() ||
            uint32_t(r.bottom) > src->Height())
            return false;
        // The far edge is computed in 64 bits so that a large point cannot wrap past the test. The
        // destination must hold the rectangle entirely; nothing is clipped.
        if (p.x < 0 || p.y < 0 || int64_t(p.x) + (r.right - r.left) > int64_t(dst->Width()) ||
            int64_t(p.y) + (r.bottom - r.top) > int64_t(dst->Height()))
            return false;
    }
    dst->m_drawnSinceClear = true;
    for (uint32_t i = 0; i < count; ++i) {
        const PGfxRect& r = rects[i];
        PGfxPoint p = points ? points[i] : PGfxPoint{r.left, r.top};
        // The backend gets the first try, memory the second. If both fail, rectangles already
        // copied remain and the copy is not counted.
        if (!BkCopyRect(src, r, dst, p) && !CopyRectCpu(src, r, dst, p))
            return false;
        if (dst == m_backBuffer) {
            const PGfxRect at = {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
            PGfxRect& u = m_backCopied;
            // Grows m_backCopied to the box around all copies since the last clear, starting anew
            // if it is empty. Copies at 0,0-10,10 and 20,20-30,30 give 0,0-30,30, which also
            // covers the untouched space between.
            u = u.right <= u.left ? at
                                  : PGfxRect{std::min(u.left, at.left), std::min(u.top, at.top),
                                             std::max(u.right, at.right), std::max(u.bottom, at.bottom)};
        }
    }
    ++m_stats.copyRects;
    return true;
}

bool PGfxDevice::StretchDepth(PGfxSurface* src, PGfxSurface* dst)
{
    if (!src || !dst || src == dst || src->GetDevice() != this || dst->GetDevice() != this)
        return false;
    // Both must be stand-alone depth surfaces of one format; depth texture levels are not
    // accepted.
    if (src->Kind() != PGfxSurfaceKind::DepthStencil || dst->Kind() != PGfxSurfaceKind::DepthStencil ||
        src->Format() != dst->Format())
        return false;
    if (!m_rasterizing)
        return true;
    return BkStretchDepth(src, dst);
}

bool PGfxDevice::StretchColor(PGfxSurface* src, PGfxSurface* dst)
{
    if (!src || !dst || src == dst || src->GetDevice() != this || dst->GetDevice() != this)
        return false;
    // Formats must match since no conversion is offered here, and neither image may be locked.
    if (src->Kind() == PGfxSurfaceKind::DepthStencil || dst->Kind() == PGfxSurfaceKind::DepthStencil ||
        src->Format() != dst->Format() || src->Image().locked || dst->Image().locked)
        return false;
    // With rasterizing off the backend is skipped, but the destination is still marked as drawn.
    if (m_rasterizing && !BkStretchColor(src, dst))
        return false;
    dst->m_drawnSinceClear = true;
    if (dst == m_backBuffer)
        m_backUniform = false;
    return true; // (not counted among the copies: those say what was kept and copied back)
}

bool PGfxDevice::UpdateTexture(PGfxBaseTexture* src, PGfxBaseTexture* dst)
{
    if (!src || !dst || src == dst || src->GetType() != dst->GetType() || src->Format() != dst->Format())
        return false;
    // The direction is fixed: from a system memory texture to one in another pool.
    if (src->Pool() != PGFX_POOL_SYSTEMMEM || dst->Pool() == PGFX_POOL_SYSTEMMEM)
        return false;
    // The source level whose size matches the destination's first level.
    uint32_t first = 0;
    // For a 256x256 source and a 64x64 destination this stops at first = 2. A source of 9 levels
    // then has 7 left, enough for a destination of up to 7.
    while (first < src->GetLevelCount() &&
           (PGfxPixels::LevelSide(src->Width(), first) != dst->Width() ||
            PGfxPixels::LevelSide(src->Height(), first) != dst->Height()))
        ++first;
    if (first >= src->GetLevelCount() || src->GetLevelCount() - first < dst->GetLevelCount())
        return false;
    for (uint32_t face = 0; face < dst->FaceCount(); ++face)
        for (uint32_t l = 0; l < dst->GetLevelCount(); ++l) {
            PGfxImage& si = src->Image(face, first + l);
            PGfxImage& di = dst->Image(face, l);
            if (si.locked || di.locked)
                return false;
            if (!si.cpuValid)
                continue; // never written: nothing to copy
            // The destination keeps no memory copy unless it had one.
            bool keep = di.cpuValid;
            // This is a full copy, so the source keeps its own pixels.
            di.bytes = si.bytes;
            di.cpuValid = true;
            ImageWritten(dst, face, l, di);
            // The memory copy is dropped only if the device really holds the pixels and the format
            // is convertible; otherwise it stays as the valid one.
            if (!keep && !m_isNull && di.gpuValid && PGfxPixels::CanConvert(di.format)) {
                di.cpuValid = false;
                // Swapping with an empty temporary frees the storage, which clear() would not do.
                std::vector<uint8_t>().swap(di.bytes);
            }
        }
    return true;
}

// Replaces one whole level, exchanging vectors instead of copying. The caller's vector may come
// back with other contents, so it must not be relied on as the source afterwards.
bool PGfxDevice::WriteLevel(PGfxBaseTexture* dst, uint32_t face, uint32_t level, std::vector<uint8_t>& bytes)
{
    if (!dst || dst->GetDevice() != this || face >= dst->FaceCount() || level >= dst->GetLevelCount())
        return false;
    PGfxImage& di = dst->Image(face, level);
    if (di.locked || bytes.size() != di.ByteSize())
        return false;
    // System memory and scratch textures keep their memory copy in every case; others keep it only
    // if they had one.
    const bool keep = di.cpuValid || dst->Pool() == PGFX_POOL_SYSTEMMEM || dst->Pool() == PGFX_POOL_SCRATCH;
    di.bytes.swap(bytes);
    ImageWritten(dst, face, level, di);
    if (!keep && !m_isNull && di.gpuValid && PGfxPixels::CanConvert(di.format)) {
        di.cpuValid = false;
        // Swapping back returns the caller's bytes to its vector, and the level's former storage
        // is then freed.
        di.bytes.swap(bytes);
        std::vector<uint8_t>().swap(di.bytes);
    }
    return true;
}

// Rows can be written straight to the device only where it holds the sole valid copy. A valid
// memory copy would go stale, since WriteRows does not update it.
bool PGfxDevice::CanWriteRows(PGfxBaseTexture* dst, uint32_t face, uint32_t level) const
{
    if (!dst || dst->GetDevice() != this || face >= dst->FaceCount() || level >= dst->GetLevelCount() || m_isNull)
        return false;
    if (dst->Pool() == PGFX_POOL_SYSTEMMEM || dst->Pool() == PGFX_POOL_SCRATCH)
        return false;
    const PGfxImage& di = dst->Image(face, level);
    return !di.locked && !di.cpuValid && di.gpuValid && PGfxPixels::CanConvert(di.format);
}

bool PGfxDevice::WriteRows(PGfxBaseTexture* dst, uint32_t face, uint32_t level, uint32_t first, uint32_t count,
                           const uint8_t* bytes)
{
    if (!CanWriteRows(dst, face, level) || !bytes)
        return false;
    const PGfxImage& di = dst->Image(face, level);
    // Subtracting instead of adding first and count avoids overflow. Of 64 rows, first 60 with
    // count 4 passes and count 5 fails.
    if (first > di.rows || count > di.rows - first)
        return false;
    // An empty range that passed the checks succeeds without a call to the backend.
    return count == 0 || BkWriteRows(dst, face, level, di, first, count, bytes);
}

bool PGfxDevice::GetFrontBuffer(PGfxSurface* dst)
{
    if (!dst || dst->GetDevice() != this || dst->Width() != m_params.Width || dst->Height() != m_params.Height)
        return false;
    if (dst->Format() != PGFX_FMT_A8R8G8B8 && dst->Format() != PGFX_FMT_X8R8G8B8)
        return false;
    std::vector<uint32_t> argb;
    // The size is checked because the loop below indexes argb by the device's width and height.
    if (!BkFrontBuffer(argb) || argb.size() != size_t(m_params.Width) * m_params.Height)
        return false;
    PGfxImage& di = dst->Image();
    // Every pixel is about to be replaced, but the sync is still needed, as it gives di.bytes its
    // storage.
    if (di.locked || !SyncToCpu(dst->Owner(), dst->Face(), dst->Level(), di))
        return false;
    for (uint32_t y = 0; y < m_params.Height; ++y)
        PGfxPixels::FromArgb(di.format, &argb[size_t(y) * m_params.Width], di.bytes.data() + size_t(y) * di.pitch,
                             m_params.Width);
    ImageWritten(dst->Owner(), dst->Face(), dst->Level(), di);
    return true;
}
