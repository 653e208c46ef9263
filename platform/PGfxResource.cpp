/*
 * Implements the lifetime, locking and change tracking of the resources a device makes, plus a mip
 * builder that runs on the CPU. Surfaces and textures share one lock path: LockImage gets the
 * current pixels into memory and hands out a pointer into the image's bytes, and UnlockImage marks
 * the device's copy stale unless the lock was read-only. Level surfaces use no pixels of their
 * own; they forward to their texture's image and tie their reference count to the texture's.
 * Buffers work from memory alone and merge what was written into a single dirty range.
 */
#include "platform/PGfxResource.h"

#include "platform/PGfxDevice.h"
#include "platform/PGfxPixels.h"

#include <algorithm>
#include <atomic>

// Only the layout is worked out here. The bytes stay empty until something needs the pixels, such
// as the zero fill in LockImage.
void PGfxImage::Init(uint32_t w, uint32_t h, PGfxFormat f)
{
    width = w;
    height = h;
    format = f;
    pitch = PGfxPixels::Pitch(f, w);
    rows = PGfxPixels::Rows(f, h);
}

// ---------------------------------------------------------------------------------------------
namespace {
// Atomic, so that objects made on different threads still get different numbers. It is incremented
// before use, so the first identity is 1.
std::atomic<uint64_t> g_identities{0};
} // namespace

PGfxResource::PGfxResource(PGfxDevice* device, PGfxResourceType type)
    : m_device(device), m_type(type), m_identity(++g_identities)
{
}

PGfxResource::~PGfxResource()
{
    // By now the derived parts are already destroyed, so the device can rely only on the
    // PGfxResource part of the object it is handed.
    if (m_device)
        m_device->ResourceDestroyed(this);
}

uint32_t PGfxResource::AddRef() { return ++m_refs; }

uint32_t PGfxResource::Release()
{
    // Decrementing a count of zero would wrap to 4294967295.
    if (m_refs == 0)
        return 0;
    if (--m_refs == 0) {
        delete this;
        return 0;
    }
    return m_refs;
}

// ---------------------------------------------------------------------------------------------
PGfxSurface::PGfxSurface(PGfxDevice* device, PGfxSurfaceKind kind, uint32_t w, uint32_t h, PGfxFormat format,
                         uint32_t usage, PGfxPool pool, bool lockable)
    : PGfxResource(device, PGFX_RTYPE_SURFACE), m_kind(kind), m_usage(usage), m_pool(pool), m_lockable(lockable)
{
    m_image.Init(w, h, format);
}

PGfxSurface::PGfxSurface(PGfxBaseTexture* container, uint32_t face, uint32_t level)
    : PGfxResource(container->GetDevice(), PGFX_RTYPE_SURFACE), m_kind(PGfxSurfaceKind::TextureLevel),
      m_usage(container->Usage()), m_pool(container->Pool()), m_lockable(true), m_container(container),
      m_face(face), m_level(level)
{
    m_refs = 0; // the texture owns it; references taken by callers keep the texture alive
}

uint32_t PGfxSurface::AddRef()
{
    // Only the step from 0 to 1 takes a reference on the texture. Three AddRef calls bring this
    // count to 3 but raise the texture's by one, which the last Release gives back.
    if (m_container && m_refs++ == 0)
        m_container->AddRef();
    else if (!m_container)
        ++m_refs;
    return m_refs;
}

uint32_t PGfxSurface::Release()
{
    if (!m_container)
        return PGfxResource::Release();
    // Zero is the normal resting state of a level surface, since it is created with no references
    // and belongs to its texture.
    if (m_refs == 0)
        return 0;
    if (--m_refs == 0) {
        m_container->Release(); // may delete the texture and this surface with it
        // A literal zero, because m_refs may no longer exist after the call above.
        return 0;
    }
    return m_refs;
}

PGfxImage& PGfxSurface::Image() { return m_container ? m_container->Image(m_face, m_level) : m_image; }

PGfxResource* PGfxSurface::Owner() { return m_container ? static_cast<PGfxResource*>(m_container) : this; }

uint32_t PGfxSurface::Width() const
{
    return m_container ? PGfxPixels::LevelSide(m_container->Width(), m_level) : m_image.width;
}

uint32_t PGfxSurface::Height() const
{
    return m_container ? PGfxPixels::LevelSide(m_container->Height(), m_level) : m_image.height;
}

PGfxFormat PGfxSurface::Format() const { return m_container ? m_container->Format() : m_image.format; }

bool PGfxSurface::GetDesc(PGfxSurfaceDesc& desc) const
{
    desc.Format = Format();
    desc.Type = PGFX_RTYPE_SURFACE;
    desc.Usage = m_usage;
    desc.Pool = m_pool;
    desc.Width = Width();
    desc.Height = Height();
    // The size in bytes. For compressed formats both factors count 4 x 4 blocks, not pixels.
    desc.Size = PGfxPixels::Pitch(desc.Format, desc.Width) * PGfxPixels::Rows(desc.Format, desc.Height);
    return true;
}

namespace {

// Locks an image for the caller: brings the pixels into memory and points at the rectangle.
bool LockImage(PGfxDevice* device, PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& img,
               PGfxLockedRect& locked, const PGfxRect* rect, uint32_t flags)
{
    // An image has one lock at a time, whichever way it was taken: a level locked through its
    // texture cannot also be locked through its level surface, as both reach the same PGfxImage.
    if (img.locked || img.pitch == 0)
        return false;
    uint32_t x = 0, y = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
            uint32_t(rect->right) > img.width || uint32_t(rect->bottom) > img.height)
            return false;
        x = uint32_t(rect->left);
        y = uint32_t(rect->top);
        // Compressed data is addressed in whole blocks, so the corner must lie on a multiple of 4
        // and is turned into block units: left 8, top 4 becomes x 2, y 1.
        if (PGfxPixels::IsCompressed(img.format)) {
            if ((x & 3) || (y & 3))
                return false;
            x /= 4;
            y /= 4;
        }
    }
    // This comes before the image is marked locked, so a failed sync leaves it unlocked and no
    // unlock is owed. With no device to ask, an image without valid pixels starts out as zeros.
    if (device) {
        if (!device->SyncToCpu(owner, face, level, img))
            return false;
    } else if (!img.cpuValid) {
        img.bytes.assign(img.ByteSize(), 0);
        img.cpuValid = true;
    }
    const PGfxPixels::Info* info = PGfxPixels::Find(img.format);
    uint32_t unit = info->blockBytes ? info->blockBytes : info->bytesPerPixel;
    img.locked = true;
    img.lockReadOnly = (flags & PGFX_LOCK_READONLY) != 0;
    locked.Pitch = int32_t(img.pitch);
    // With 8-byte blocks and a pitch of 128, block x 2, y 1 lies at 1 * 128 + 2 * 8 = 144 bytes.
    locked.pBits = img.bytes.data() + size_t(y) * img.pitch + size_t(x) * unit;
    return true;
}

bool UnlockImage(PGfxDevice* device, PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& img)
{
    if (!img.locked)
        return false;
    img.locked = false;
    // Unlock receives no flags, so it goes by what the lock recorded. A write lock makes the whole
    // image count as changed, even if only a small rectangle was locked.
    if (!img.lockReadOnly) {
        img.gpuValid = false;
        if (device)
            device->ImageWritten(owner, face, level, img);
    }
    return true;
}

} // namespace

bool PGfxSurface::LockRect(PGfxLockedRect& locked, const PGfxRect* rect, uint32_t flags)
{
    if (m_kind == PGfxSurfaceKind::DepthStencil || !m_lockable)
        return false;
    return LockImage(m_device, Owner(), m_face, m_level, Image(), locked, rect, flags);
}

bool PGfxSurface::UnlockRect() { return UnlockImage(m_device, Owner(), m_face, m_level, Image()); }

// ---------------------------------------------------------------------------------------------
PGfxBaseTexture::PGfxBaseTexture(PGfxDevice* device, PGfxResourceType type, uint32_t faces, uint32_t w, uint32_t h,
                                 uint32_t levels, uint32_t usage, PGfxFormat format, PGfxPool pool)
    : PGfxResource(device, type), m_faces(faces), m_width(w), m_height(h), m_usage(usage), m_format(format),
      m_pool(pool)
{
    uint32_t full = PGfxPixels::FullChain(w, h);
    // Zero or too many levels both mean the full chain: if that is 9 levels, a request for 0 or 12
    // gives 9 and a request for 4 gives 4.
    m_levelCount = (levels == 0 || levels > full) ? full : levels;
    m_images.resize(size_t(faces) * m_levelCount);
    m_surfaces.resize(m_images.size());
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < m_levelCount; ++l) {
            Image(f, l).Init(PGfxPixels::LevelSide(w, l), PGfxPixels::LevelSide(h, l), format);
            // Faces follow each other, each with all its levels: with 9 levels, face 2 level 1 is
            // entry 19. The surface's constructor reads this texture's device, usage and pool,
            // which the initializer list has already set.
            m_surfaces[f * m_levelCount + l] = new PGfxSurface(this, f, l);
        }
}

PGfxBaseTexture::~PGfxBaseTexture()
{
    // Deleted directly, because Release on a level surface never deletes the surface itself.
    for (PGfxSurface* s : m_surfaces) {
        s->m_device = nullptr; // never linked: nothing to tell the device
        delete s;
    }
}

bool PGfxBaseTexture::LevelDesc(uint32_t level, PGfxSurfaceDesc& desc) const
{
    if (level >= m_levelCount)
        return false;
    return m_surfaces[level]->GetDesc(desc);
}

PGfxSurface* PGfxBaseTexture::SurfaceRef(uint32_t face, uint32_t level)
{
    if (face >= m_faces || level >= m_levelCount)
        return nullptr;
    PGfxSurface* s = LevelSurface(face, level);
    // The caller owes a Release. If nobody held the surface before, this also raises the texture's
    // count, so a texture at 1 reads 2 until then.
    s->AddRef();
    return s;
}

bool PGfxBaseTexture::LockLevel(uint32_t face, uint32_t level, PGfxLockedRect& locked, const PGfxRect* rect,
                                uint32_t flags)
{
    if (face >= m_faces || level >= m_levelCount || PGfxPixels::IsDepth(m_format))
        return false;
    return LockImage(m_device, this, face, level, Image(face, level), locked, rect, flags);
}

bool PGfxBaseTexture::UnlockLevel(uint32_t face, uint32_t level)
{
    if (face >= m_faces || level >= m_levelCount)
        return false;
    return UnlockImage(m_device, this, face, level, Image(face, level));
}

// ---------------------------------------------------------------------------------------------
PGfxBuffer::PGfxBuffer(PGfxDevice* device, PGfxResourceType type, uint32_t size, uint32_t usage, PGfxFormat format,
                       PGfxPool pool, uint32_t fvf)
    : PGfxResource(device, type), m_data(size, 0), m_usage(usage), m_format(format), m_pool(pool), m_fvf(fvf)
{
}

bool PGfxBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (!data)
        return false;
    *data = nullptr;
    uint32_t total = Size();
    if (offset > total)
        return false;
    // For a buffer of 100 bytes and offset 40, size 0 becomes 60, and 61 is refused below.
    // Comparing with total - offset avoids the overflow that offset + size could have.
    if (size == 0)
        size = total - offset;
    if (size > total - offset)
        return false;
    // The range is noted now because Unlock is not told which bytes were locked.
    if (!(flags & (PGFX_LOCK_READONLY | PGFX_LOCK_NO_DIRTY_UPDATE)))
        AddDirtyRange(offset, size);
    ++m_lockCount;
    *data = m_data.data() + offset;
    return true;
}

void PGfxBuffer::AddDirtyRange(uint32_t offset, uint32_t size)
{
    const uint32_t total = Size();
    if (offset >= total || size == 0)
        return;
    // Cuts the range without overflowing: offset 90 and size 50 in a buffer of 100 end at 100.
    const uint32_t end = size > total - offset ? total : offset + size;
    ++m_writes;
    // An empty range has to be replaced, not merged: its initial begin of 0 would otherwise
    // stretch every first write back to the start. Later writes widen the one range, so 10 to 20
    // and then 60 to 70 give 10 to 70, gap included.
    if (m_dirtyBegin >= m_dirtyEnd) {
        m_dirtyBegin = offset;
        m_dirtyEnd = end;
    } else {
        m_dirtyBegin = std::min(m_dirtyBegin, offset);
        m_dirtyEnd = std::max(m_dirtyEnd, end);
    }
}

bool PGfxBuffer::Unlock()
{
    if (m_lockCount == 0)
        return false;
    --m_lockCount;
    return true;
}

bool PGfxBuffer::GetDesc(PGfxBufferDesc& desc) const
{
    desc.Format = m_format;
    desc.Type = m_type;
    desc.Usage = m_usage;
    desc.Pool = m_pool;
    desc.Size = Size();
    desc.FVF = m_fvf;
    return true;
}

// ---------------------------------------------------------------------------------------------
bool PGfxFilterTexture(PGfxBaseTexture* texture, uint32_t srcLevel, uint32_t filter)
{
    (void)filter;
    if (!texture || srcLevel >= texture->GetLevelCount() || !PGfxPixels::CanConvert(texture->Format()))
        return false;
    PGfxFormat fmt = texture->Format();
    std::vector<uint32_t> src, dst;
    for (uint32_t face = 0; face < texture->FaceCount(); ++face) {
        // Each level is built from the one just above it, so the order must run downwards. If a
        // lock fails, the levels already rebuilt keep their new pixels.
        for (uint32_t level = srcLevel + 1; level < texture->GetLevelCount(); ++level) {
            PGfxSurface* from = texture->LevelSurface(face, level - 1);
            PGfxSurface* to = texture->LevelSurface(face, level);
            PGfxLockedRect lf, lt;
            // Read-only, so that unlocking the source does not mark its device copy stale.
            if (!from->LockRect(lf, nullptr, PGFX_LOCK_READONLY))
                return false;
            if (!to->LockRect(lt, nullptr, 0)) {
                from->UnlockRect();
                return false;
            }
            uint32_t sw = from->Width(), sh = from->Height(), dw = to->Width(), dh = to->Height();
            src.resize(size_t(sw) * sh);
            dst.resize(size_t(dw) * dh);
            for (uint32_t y = 0; y < sh; ++y)
                PGfxPixels::ToArgb(fmt, static_cast<const uint8_t*>(lf.pBits) + size_t(y) * lf.Pitch,
                                   &src[size_t(y) * sw], sw);
            for (uint32_t y = 0; y < dh; ++y)
                for (uint32_t x = 0; x < dw; ++x) {
                    // The clamp matters once a side is down to one pixel: with sw 1 both columns
                    // are 0, and the same pixel is counted twice.
                    uint32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
                    uint32_t y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
                    uint32_t p[4] = {src[size_t(y0) * sw + x0], src[size_t(y0) * sw + x1], src[size_t(y1) * sw + x0],
                                     src[size_t(y1) * sw + x1]};
                    uint32_t out = 0;
                    for (int c = 0; c < 32; c += 8) {
                        // Starting at 2 rounds to nearest: 0, 0, 1, 1 gives 4 / 4 = 1. Four times
                        // 255 gives 1022 / 4 = 255, so a channel cannot spill into the next.
                        uint32_t sum = 2;
                        for (uint32_t v : p)
                            sum += (v >> c) & 255;
                        out |= (sum / 4) << c;
                    }
                    dst[size_t(y) * dw + x] = out;
                }
            for (uint32_t y = 0; y < dh; ++y)
                PGfxPixels::FromArgb(fmt, &dst[size_t(y) * dw], static_cast<uint8_t*>(lt.pBits) + size_t(y) * lt.Pitch,
                                     dw);
            from->UnlockRect();
            // This was a write lock, so unlocking reports the new level to the device, if there is
            // one.
            to->UnlockRect();
        }
    }
    return true;
}
