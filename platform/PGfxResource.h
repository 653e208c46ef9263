#pragma once
// The objects a graphics device makes: surfaces (back buffer, render targets, depth buffers,
// system-memory images, texture levels), 2D and cube textures, vertex and 16-bit index
// buffers. Every object is reference counted: it is born with one reference, AddRef adds one,
// Release drops one and returns what is left; the object goes at zero.
//
// Every image keeps the byte layout the drawing code writes and reads through LockRect.
// A device that renders on the graphics card keeps its own copy next to it and moves pixels
// between the two only when one side is asked for what the other changed.

#include "platform/PGfxTypes.h"

#include <cstdint>
#include <vector>

class PGfxDevice;
class PGfxBaseTexture;

// One image: a surface, or one level of one face of a texture.
struct PGfxImage {
    uint32_t width = 0;
    uint32_t height = 0;
    PGfxFormat format = PGFX_FMT_UNKNOWN;
    uint32_t pitch = 0; // bytes per row (per row of 4 x 4 blocks when compressed)
    uint32_t rows = 0;  // rows (of blocks)
    std::vector<uint8_t> bytes; // allocated on first use
    bool cpuValid = false;      // bytes hold the current pixels
    bool gpuValid = false;      // the device's copy holds the current pixels
    bool locked = false;
    bool lockReadOnly = false;

    void Init(uint32_t w, uint32_t h, PGfxFormat f);
    size_t ByteSize() const { return size_t(pitch) * rows; }
};

class PGfxResource {
public:
    virtual uint32_t AddRef();
    virtual uint32_t Release();
    PGfxResourceType GetType() const { return m_type; }
    // The device that made the object; null once that device is gone.
    PGfxDevice* GetDevice() const { return m_device; }
    uint32_t RefCount() const { return m_refs; }
    // A number no other object of the process has had or will have (unlike its address,
    // which a later object may take over).
    uint64_t Identity() const { return m_identity; }

    PGfxResource(const PGfxResource&) = delete;
    PGfxResource& operator=(const PGfxResource&) = delete;

    // Backend bookkeeping (the device's own object names and its list of live objects).
    uint32_t m_native = 0;
    uint32_t m_native2 = 0;
    PGfxResource* m_livePrev = nullptr;
    PGfxResource* m_liveNext = nullptr;

protected:
    friend class PGfxDevice;
    PGfxResource(PGfxDevice* device, PGfxResourceType type);
    virtual ~PGfxResource();

    PGfxDevice* m_device;
    PGfxResourceType m_type;
    uint32_t m_refs = 1;
    uint64_t m_identity;
};

enum class PGfxSurfaceKind : uint8_t { Image, RenderTarget, DepthStencil, BackBuffer, TextureLevel };

class PGfxSurface : public PGfxResource {
public:
    bool GetDesc(PGfxSurfaceDesc& desc) const;
    // Locks the whole surface (rect null) or a rectangle of it; the pointer is to the
    // rectangle's first pixel (block) and rows are Pitch bytes apart.
    bool LockRect(PGfxLockedRect& locked, const PGfxRect* rect, uint32_t flags);
    bool UnlockRect();

    // A level surface shares its texture's life: it holds a reference to its texture while
    // the caller holds references to it.
    uint32_t AddRef() override;
    uint32_t Release() override;

    PGfxSurfaceKind Kind() const { return m_kind; }
    // Whether anything was drawn or copied into this surface since the device last cleared
    // the whole of it (true before the first clear).
    bool DrawnSinceClear() const { return m_drawnSinceClear; }
    uint32_t Width() const;
    uint32_t Height() const;
    PGfxFormat Format() const;
    PGfxBaseTexture* Container() const { return m_container; }
    uint32_t Face() const { return m_face; }
    uint32_t Level() const { return m_level; }
    // The image holding the pixels (the texture's level for level surfaces).
    PGfxImage& Image();
    // The object owning the device copy (the texture for level surfaces, else this).
    PGfxResource* Owner();

private:
    friend class PGfxDevice;
    friend class PGfxBaseTexture;
    PGfxSurface(PGfxDevice* device, PGfxSurfaceKind kind, uint32_t w, uint32_t h, PGfxFormat format,
                uint32_t usage, PGfxPool pool, bool lockable);
    PGfxSurface(PGfxBaseTexture* container, uint32_t face, uint32_t level);

    PGfxSurfaceKind m_kind;
    uint32_t m_usage;
    PGfxPool m_pool;
    bool m_lockable;
    PGfxImage m_image; // own pixels (not used by level surfaces)
    PGfxBaseTexture* m_container = nullptr;
    uint32_t m_face = 0;
    uint32_t m_level = 0;
    bool m_drawnSinceClear = true;
};

class PGfxBaseTexture : public PGfxResource {
public:
    uint32_t GetLevelCount() const { return m_levelCount; }
    uint32_t GetLOD() const { return m_lod; }
    PGfxFormat Format() const { return m_format; }
    PGfxPool Pool() const { return m_pool; }
    uint32_t Usage() const { return m_usage; }
    uint32_t FaceCount() const { return m_faces; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    PGfxImage& Image(uint32_t face, uint32_t level) { return m_images[face * m_levelCount + level]; }
    PGfxSurface* LevelSurface(uint32_t face, uint32_t level) { return m_surfaces[face * m_levelCount + level]; }
    // Changes of the device copy by rendering or copying (the device's bookkeeping).
    uint32_t m_gpuSerial = 0;

protected:
    friend class PGfxDevice;
    PGfxBaseTexture(PGfxDevice* device, PGfxResourceType type, uint32_t faces, uint32_t w, uint32_t h,
                    uint32_t levels, uint32_t usage, PGfxFormat format, PGfxPool pool);
    ~PGfxBaseTexture() override;

    bool LockLevel(uint32_t face, uint32_t level, PGfxLockedRect& locked, const PGfxRect* rect, uint32_t flags);
    bool UnlockLevel(uint32_t face, uint32_t level);
    bool LevelDesc(uint32_t level, PGfxSurfaceDesc& desc) const;
    PGfxSurface* SurfaceRef(uint32_t face, uint32_t level);

    uint32_t m_faces;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_levelCount;
    uint32_t m_usage;
    PGfxFormat m_format;
    PGfxPool m_pool;
    uint32_t m_lod = 0;
    std::vector<PGfxImage> m_images;     // face-major
    std::vector<PGfxSurface*> m_surfaces; // one per image
};

class PGfxTexture : public PGfxBaseTexture {
public:
    bool GetLevelDesc(uint32_t level, PGfxSurfaceDesc& desc) const { return LevelDesc(level, desc); }
    // The surface of a level, with one more reference; null for a level out of range.
    PGfxSurface* GetSurfaceLevel(uint32_t level) { return SurfaceRef(0, level); }
    bool LockRect(uint32_t level, PGfxLockedRect& locked, const PGfxRect* rect, uint32_t flags)
    {
        return LockLevel(0, level, locked, rect, flags);
    }
    bool UnlockRect(uint32_t level) { return UnlockLevel(0, level); }

private:
    friend class PGfxDevice;
    PGfxTexture(PGfxDevice* device, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, PGfxFormat format,
                PGfxPool pool)
        : PGfxBaseTexture(device, PGFX_RTYPE_TEXTURE, 1, w, h, levels, usage, format, pool)
    {
    }
};

class PGfxCubeTexture : public PGfxBaseTexture {
public:
    bool GetLevelDesc(uint32_t level, PGfxSurfaceDesc& desc) const { return LevelDesc(level, desc); }
    PGfxSurface* GetCubeMapSurface(PGfxCubeFace face, uint32_t level) { return SurfaceRef(face, level); }
    bool LockRect(PGfxCubeFace face, uint32_t level, PGfxLockedRect& locked, const PGfxRect* rect, uint32_t flags)
    {
        return LockLevel(face, level, locked, rect, flags);
    }
    bool UnlockRect(PGfxCubeFace face, uint32_t level) { return UnlockLevel(face, level); }

private:
    friend class PGfxDevice;
    PGfxCubeTexture(PGfxDevice* device, uint32_t edge, uint32_t levels, uint32_t usage, PGfxFormat format,
                    PGfxPool pool)
        : PGfxBaseTexture(device, PGFX_RTYPE_CUBETEXTURE, 6, edge, edge, levels, usage, format, pool)
    {
    }
};

// Vertex and index buffers keep every byte in memory: Lock hands out that memory (so buffers
// made without write-only usage read back what was written) and the device copies what
// changed before the next draw that uses it.
class PGfxBuffer : public PGfxResource {
public:
    // Size 0 locks from offset to the end. Locks nest; each needs its Unlock. The locked
    // range counts as written (the device copies it before the next draw that reads the
    // buffer) unless the lock is read-only or has PGFX_LOCK_NO_DIRTY_UPDATE: the caller then
    // names what it writes with AddDirtyRange.
    bool Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags = 0);
    bool Unlock();
    // Marks bytes offset .. offset + size - 1 as written (cut to the buffer's size).
    void AddDirtyRange(uint32_t offset, uint32_t size);
    bool GetDesc(PGfxBufferDesc& desc) const;
    bool IsLocked() const { return m_lockCount > 0; }

    uint32_t Size() const { return uint32_t(m_data.size()); }
    const uint8_t* Data() const { return m_data.data(); }
    uint32_t Usage() const { return m_usage; }
    // How many times bytes of the buffer were marked written: the same count, the same
    // contents.
    uint64_t Writes() const { return m_writes; }
    // The byte range written since the device last took a copy (begin >= end: none).
    uint32_t m_dirtyBegin = 0;
    uint32_t m_dirtyEnd = 0;

protected:
    friend class PGfxDevice;
    PGfxBuffer(PGfxDevice* device, PGfxResourceType type, uint32_t size, uint32_t usage, PGfxFormat format,
               PGfxPool pool, uint32_t fvf);

    std::vector<uint8_t> m_data;
    uint64_t m_writes = 0;
    uint32_t m_usage;
    PGfxFormat m_format;
    PGfxPool m_pool;
    uint32_t m_fvf;
    int m_lockCount = 0;
};

class PGfxVertexBuffer : public PGfxBuffer {
public:
    uint32_t FVF() const { return m_fvf; }

private:
    friend class PGfxDevice;
    PGfxVertexBuffer(PGfxDevice* device, uint32_t size, uint32_t usage, uint32_t fvf, PGfxPool pool)
        : PGfxBuffer(device, PGFX_RTYPE_VERTEXBUFFER, size, usage, PGFX_FMT_VERTEXDATA, pool, fvf)
    {
    }
};

class PGfxIndexBuffer : public PGfxBuffer {
public:
    PGfxFormat Format() const { return m_format; }

private:
    friend class PGfxDevice;
    PGfxIndexBuffer(PGfxDevice* device, uint32_t size, uint32_t usage, PGfxFormat format, PGfxPool pool)
        : PGfxBuffer(device, PGFX_RTYPE_INDEXBUFFER, size, usage, format, pool, 0)
    {
    }
};

// Rebuilds the levels below srcLevel of a texture from srcLevel with a 2 x 2 box filter
// (each face of a cube texture). Filter bits beyond the box filter (dithering) are accepted
// and ignored. False for compressed or bump formats.
bool PGfxFilterTexture(PGfxBaseTexture* texture, uint32_t srcLevel, uint32_t filter);
enum : uint32_t { PGFX_FILTER_NONE = 1, PGFX_FILTER_POINT = 2, PGFX_FILTER_LINEAR = 3, PGFX_FILTER_BOX = 5,
                  PGFX_FILTER_DITHER = 0x80000 };
