// The OpenGL device's resources: textures, targets, depth buffers and vertex and index
// buffers made and freed, and the pixels moved between them and memory.

#include "platform/PGfxGLDevice.h"
#include "platform/PGfxGLDeviceInternal.h"

#include "platform/PGfxPixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace PGfxGLDeviceInternal;

// Chooses how a format is stored and in which layout its pixels are handed over. BkCreateTexture
// and UploadRect both ask here, so the storage and the later uploads agree.
bool PGfxGLDeviceInternal::GLFormatOf(const PGfxGL& gl, PGfxFormat f, GLFormat& out)
{
    switch (f) {
    // A 32-bit ARGB value lies in little-endian memory as B, G, R, A, hence GL_BGRA with bytes.
    case PGFX_FMT_A8R8G8B8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, Store::Native}; return true;
    // Formats whose top bits are unused are stored without alpha. OpenGL then reads alpha as 1,
    // whatever the unused bits hold.
    case PGFX_FMT_X8R8G8B8: out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_R8G8B8: out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_R5G6B5: out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, Store::Native}; return true;
    // The REV types put the first component in the lowest bits, so with GL_BGRA blue is at the
    // bottom and the alpha bit at the top.
    case PGFX_FMT_X1R5G5B5: out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, Store::Native}; return true;
    case PGFX_FMT_A1R5G5B5: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, Store::Native}; return true;
    case PGFX_FMT_A4R4G4B4: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, Store::Native}; return true;
    case PGFX_FMT_X4R4G4B4: out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, Store::Native}; return true;
    case PGFX_FMT_R3G3B2: out = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, Store::Native}; return true;
    // No OpenGL transfer type packs 8 bits of alpha with 3, 3 and 2 of colour, so the pixels are
    // expanded to 32 bits before upload.
    case PGFX_FMT_A8R3G3B2: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, Store::ViaArgb}; return true;
    case PGFX_FMT_A8: out = {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_L8: out = {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_A8L8: out = {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_DXT1:
    case PGFX_FMT_DXT2:
    case PGFX_FMT_DXT3:
    case PGFX_FMT_DXT4:
    case PGFX_FMT_DXT5:
        // Without the S3TC extension the blocks are unpacked by the processor and stored as plain
        // RGBA8. That takes more memory, 32 bits a pixel instead of 4 for DXT1, but the texture
        // still works.
        if (!gl.s3tc) {
            out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, Store::ViaArgb};
            return true;
        }
        // DXT2 has the block layout of DXT3, and DXT4 that of DXT5, so each pair shares a format.
        // The comparison depends on the enumeration keeping DXT2 and DXT3 below DXT4 and DXT5.
        out.internal = f == PGFX_FMT_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                       : f <= PGFX_FMT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                            : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        out.format = GL_RGBA;
        out.type = GL_UNSIGNED_BYTE;
        out.store = Store::Compressed;
        return true;
    case PGFX_FMT_V8U8:
    case PGFX_FMT_L6V5U5:
        // There is no fallback for signed formats, so creating such a texture fails here.
        if (!gl.snorm)
            return false;
        out = {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, Store::Snorm};
        return true;
    default:
        return false;
    }
}

namespace {

// Bump formats as signed RGBA bytes: (U, V, L or 1, 1).
void BumpRow(PGfxFormat f, const uint8_t* s, int8_t* d, uint32_t n)
{
    // Reads two bytes and writes four for each pixel, so d needs room for 4 * n bytes.
    for (uint32_t i = 0; i < n; ++i, s += 2, d += 4) {
        if (f == PGFX_FMT_V8U8) {
            // The bytes are already signed, so they are only reinterpreted.
            d[0] = int8_t(s[0]);
            d[1] = int8_t(s[1]);
            d[2] = 127;
        } else {
            uint32_t v = uint32_t(s[0]) | (uint32_t(s[1]) << 8);
            // U is in the low five bits, V in the next five and L in the top six. The five-bit
            // fields are two's complement, so 31 becomes 31 - 32 = -1.
            int u5 = int(v & 31), v5 = int((v >> 5) & 31);
            if (u5 > 15)
                u5 -= 32;
            if (v5 > 15)
                v5 -= 32;
            // Scales 15 to 127. The lowest value, -16, would come to -135 and overflow the byte,
            // so it is clamped to -127.
            d[0] = int8_t(std::clamp(u5 * 127 / 15, -127, 127));
            d[1] = int8_t(std::clamp(v5 * 127 / 15, -127, 127));
            // L is unsigned: 63 becomes 127 and 0 stays 0, so this channel is never negative.
            d[2] = int8_t(((v >> 10) & 63) * 127 / 63);
        }
        d[3] = 127;
    }
}

// Marks a surface whose device object is a renderbuffer (depth) rather than a texture.
constexpr uint32_t kRenderbuffer = 1;

} // namespace

// Makes the device texture and stores its name in m_native. On failure nothing is kept: the name
// is deleted and m_native is not set. Textures of the memory pools get no device object and
// succeed if PGfxPixels knows their format.
bool PGfxGLDevice::BkCreateTexture(PGfxBaseTexture* t)
{
    if (t->Pool() == PGFX_POOL_SYSTEMMEM || t->Pool() == PGFX_POOL_SCRATCH)
        return PGfxPixels::Find(t->Format()) != nullptr;
    if (t->Usage() & PGFX_USAGE_DEPTHSTENCIL) {
        // A shadow map: depth and stencil, sampled as a comparison with the coordinate's depth.
        MakeCurrent();
        // Errors left by earlier calls are drained, so that the check at the end speaks only for
        // this texture.
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        m_gl.ActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
        // Unit 0 was rebound without going through the cached state. The impossible name ~0u marks
        // the cached binding as unknown, so it cannot match the texture a later draw wants.
        m_st.boundTex[0] = ~0u;
        PGfxImage& img = t->Image(0, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The storage is 24 bits of depth and 8 of stencil whatever depth format was asked for,
        // and its contents are undefined until something is drawn.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, GLsizei(img.width), GLsizei(img.height), 0,
                     GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
        // Sampling returns the outcome of comparing the third coordinate with the stored depth, 1
        // where it is less or equal. The luminance mode set below copies that outcome to red,
        // green and blue.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &name);
            return false;
        }
        img.gpuValid = true;
        t->m_native = name;
        // Four bytes a pixel for the packed depth and stencil: 1024 x 1024 counts as 4 MiB.
        // BkDestroy takes the same figure off again through m_bytesOf.
        const uint64_t bytes = uint64_t(img.width) * img.height * 4;
        m_bytesOf[name] = bytes;
        m_textureBytes += bytes;
        return true;
    }
    GLFormat f;
    if (!GLFormatOf(m_gl, t->Format(), f))
        return false;
    MakeCurrent();
    bool cube = t->GetType() == PGFX_RTYPE_CUBETEXTURE;
    GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLuint name = 0;
    glGenTextures(1, &name);
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(target, name);
    m_st.boundTex[0] = ~0u;
    while (glGetError() != GL_NO_ERROR) {
    }
    // The levels and the filter are set before the first level is defined: a texture whose
    // sampling may still use every level is given room for a whole chain of levels at once,
    // which a texture of fewer levels would keep (a third more memory for one level).
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // MAX_LEVEL is an index, so a texture of one level gets 0.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(t->GetLevelCount() - 1));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    uint64_t bytes = 0;
    std::vector<uint8_t> zeros;
    for (uint32_t face = 0; face < t->FaceCount(); ++face)
        for (uint32_t l = 0; l < t->GetLevelCount(); ++l) {
            PGfxImage& img = t->Image(face, l);
            // The six cube faces are consecutive values in OpenGL, so the face number is simply
            // added to the first.
            GLenum ft = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
            if (f.store == Store::Compressed) {
                // Compressed levels start as zero blocks. The levels made by glTexImage2D get
                // storage without data, so their contents are undefined until they are written.
                zeros.assign(img.ByteSize(), 0);
                m_gl.CompressedTexImage2D(ft, GLint(l), f.internal, GLsizei(img.width), GLsizei(img.height), 0,
                                          GLsizei(zeros.size()), zeros.data());
            } else {
                glTexImage2D(ft, GLint(l), GLint(f.internal), GLsizei(img.width), GLsizei(img.height), 0, f.format,
                             f.type, nullptr);
            }
            img.gpuValid = true;
            bytes += img.ByteSize();
        }
    glBindTexture(target, 0);
    // One check covers the levels of all faces; if any of them failed, the whole texture is given
    // up.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return false;
    }
    t->m_native = name;
    // The cached sampler has to describe what the new texture object really holds: the two filters
    // set above and OpenGL's defaults for the rest, which are repeat, no anisotropy and base level
    // 0. A wrong entry would make a needed change look already done.
    Sampler s;
    s.minF = GL_NEAREST;
    s.magF = GL_NEAREST;
    s.wrap[0] = s.wrap[1] = s.wrap[2] = GL_REPEAT;
    s.aniso = 1.0f;
    s.baseLevel = 0;
    m_samplers[name] = s;
    m_bytesOf[name] = bytes;
    m_textureBytes += bytes;
    return true;
}

// Image surfaces live in memory only. Depth surfaces become renderbuffers and the remaining kinds
// one-level textures.
bool PGfxGLDevice::BkCreateSurface(PGfxSurface* s)
{
    if (s->Kind() == PGfxSurfaceKind::Image)
        return true;
    MakeCurrent();
    while (glGetError() != GL_NO_ERROR) {
    }
    if (s->Kind() == PGfxSurfaceKind::DepthStencil) {
        // Depth formats not listed in the switch get 16 bits.
        GLenum internal = GL_DEPTH_COMPONENT16;
        switch (s->Format()) {
        case PGFX_FMT_D24S8: internal = GL_DEPTH24_STENCIL8; break;
        case PGFX_FMT_D24X8: internal = GL_DEPTH_COMPONENT24; break;
        case PGFX_FMT_D32: internal = GL_DEPTH_COMPONENT32; break;
        default: break;
        }
        GLuint rb = 0;
        m_gl.GenRenderbuffers(1, &rb);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(s->Width()), GLsizei(s->Height()));
        // Reading the error also clears it, so after the retry with 24 bits the check below judges
        // the retry and not the refused 32-bit request.
        if (glGetError() != GL_NO_ERROR && internal == GL_DEPTH_COMPONENT32)
            m_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(s->Width()), GLsizei(s->Height()));
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
        if (glGetError() != GL_NO_ERROR) {
            m_gl.DeleteRenderbuffers(1, &rb);
            return false;
        }
        s->m_native = rb;
        // Renderbuffers and textures have separate names, so the same number can exist as both.
        // This mark lets BkDestroy pick the right delete call.
        s->m_native2 = kRenderbuffer;
        return true;
    }
    // Colour targets: a one-level texture, so that reading, copying and drawing treat them
    // like texture levels.
    GLuint name = 0;
    glGenTextures(1, &name);
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    m_st.boundTex[0] = ~0u;
    // The result of Find is used without a test, so the format of a colour target must be one that
    // PGfxPixels knows. Beyond alpha or no alpha, the format does not affect the storage, which
    // has 8 bits a channel.
    bool alpha = PGfxPixels::Find(s->Format())->hasAlpha;
    // One level, said before the level is defined (else room for a chain of levels is made).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA8 : GL_RGB8, GLsizei(s->Width()), GLsizei(s->Height()), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return false;
    }
    s->m_native = name;
    s->Image().gpuValid = true;
    // Counted at four bytes a pixel, with or without alpha.
    uint64_t bytes = uint64_t(s->Width()) * s->Height() * 4;
    m_bytesOf[name] = bytes;
    m_textureBytes += bytes;
    return true;
}

// The device buffer starts with the contents of the memory copy, so no separate first upload is
// needed. The usage flag only hints to the driver how often the data will change.
bool PGfxGLDevice::BkCreateBuffer(PGfxBuffer* b)
{
    MakeCurrent();
    GLuint name = 0;
    m_gl.GenBuffers(1, &name);
    GLenum target = b->GetType() == PGFX_RTYPE_INDEXBUFFER ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    m_gl.BindBuffer(target, name);
    m_gl.BufferData(target, b->Size(), b->Data(), (b->Usage() & PGFX_USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    // The buffer is unbound again and the cached binding for that target is set to 0 to match.
    m_gl.BindBuffer(target, 0);
    (target == GL_ARRAY_BUFFER ? m_st.arrayBuffer : m_st.elementBuffer) = 0;
    b->m_native = name;
    return name != 0;
}

void PGfxGLDevice::BkDestroy(PGfxResource* r)
{
    // Without a native object or a context there is nothing to free on the card.
    if (!r->m_native || !m_context)
        return;
    MakeCurrent();
    GLuint name = r->m_native;
    switch (r->GetType()) {
    case PGFX_RTYPE_VERTEXBUFFER:
    case PGFX_RTYPE_INDEXBUFFER:
        m_gl.DeleteBuffers(1, &name);
        // OpenGL may hand a deleted name out again. If the cache still held it, a new buffer with
        // that number would look bound already, so the entry is made unknown.
        if (m_st.arrayBuffer == name)
            m_st.arrayBuffer = ~0u;
        if (m_st.elementBuffer == name)
            m_st.elementBuffer = ~0u;
        // The vertex attribute setup may refer to the deleted buffer, so it is forgotten too.
        m_st.attribVbo = ~0u;
        break;
    case PGFX_RTYPE_SURFACE:
        if (r->m_native2 == kRenderbuffer) { // (called from the destructor: no downcast)
            m_gl.DeleteRenderbuffers(1, &name);
            // The object may be attached to the drawing framebuffer, which therefore has to be put
            // together again.
            m_fboDirty = true;
            break;
        }
        [[fallthrough]];
    default:
        // Colour target surfaces arrive here as well, because BkCreateSurface makes them as
        // textures.
        glDeleteTextures(1, &name);
        m_samplers.erase(name);
        // The size is taken off the total before the record that holds it is erased.
        m_textureBytes -= m_bytesOf[name];
        m_bytesOf.erase(name);
        for (auto& t : m_st.boundTex)
            if (t == name)
                t = ~0u;
        m_fboDirty = true;
        break;
    }
    r->m_native = 0;
}

// Fills the memory copy of one level from the card. img.bytes must already have room for pitch *
// height bytes, and the caller must keep the validity flags, which are not touched here.
bool PGfxGLDevice::BkReadImage(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& img)
{
    if (!owner->m_native || !PGfxPixels::CanConvert(img.format))
        return true; // memory-only images and formats never drawn into start as zeros
    MakeCurrent();
    GLenum target = owner->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLenum faceTarget = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    std::vector<uint32_t> argb(size_t(img.width) * img.height);
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(target, owner->m_native);
    m_st.boundTex[0] = ~0u;
    // A row length of 0 means rows as wide as the level, which is how argb is laid out.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(faceTarget, GLint(level), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    glBindTexture(target, 0);
    // Rows keep their order, since uploads also begin with row 0. They are converted one at a time
    // because the image's pitch may be wider than its pixels.
    for (uint32_t y = 0; y < img.height; ++y)
        PGfxPixels::FromArgb(img.format, &argb[size_t(y) * img.width], img.bytes.data() + size_t(y) * img.pitch,
                             img.width);
    return true;
}

// Writes a rectangle of one level from memory. data points at the first pixel of the rectangle,
// not of the level, and pitch is the distance in bytes between its rows, or between rows of blocks
// for compressed formats.
bool PGfxGLDevice::UploadRect(PGfxResource* owner, uint32_t face, uint32_t level, PGfxFormat format, uint32_t x,
                              uint32_t y, uint32_t w, uint32_t h, const uint8_t* data, uint32_t pitch)
{
    GLFormat f;
    if (!owner->m_native || !GLFormatOf(m_gl, format, f))
        return false;
    MakeCurrent();
    GLenum target = owner->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLenum ft = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    // Render-target surfaces are stored as 8-bit RGBA whatever their format.
    bool surface = owner->GetType() == PGFX_RTYPE_SURFACE;
    // The internal format is 0 because only its storage route and transfer layout are used below.
    if (surface)
        f = {0, GL_BGRA, GL_UNSIGNED_BYTE, Store::ViaArgb};
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(target, owner->m_native);
    m_st.boundTex[0] = ~0u;
    // Rows may start at any byte. With the default alignment of 4, OpenGL would expect padding
    // that 3-byte or 1-byte pixels need not have.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const PGfxPixels::Info* info = PGfxPixels::Find(format);
    switch (f.store) {
    case Store::Native:
        // OpenGL counts the row length in pixels, so the pitch must be a whole number of them: 256
        // bytes at 2 bytes a pixel is 128. It is reset afterwards because the other routes hand
        // over tightly packed rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / info->bytesPerPixel));
        glTexSubImage2D(ft, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), f.format, f.type, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        break;
    case Store::Compressed:
        // OpenGL requires the size to match the rectangle exactly, so the pitch must have no
        // padding. The rectangle must also start on a block boundary and end on one or at the edge
        // of the level.
        m_gl.CompressedTexSubImage2D(ft, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), f.internal,
                                     GLsizei(size_t(pitch) * PGfxPixels::Rows(format, h)), data);
        break;
    case Store::ViaArgb: {
        std::vector<uint32_t> argb(size_t(w) * h);
        // This return leaves the texture bound to unit 0, which the ~0u in the cached binding
        // already allows for.
        if (!PGfxPixels::ImageToArgb(format, data, pitch, w, h, argb.data()))
            return false;
        glTexSubImage2D(ft, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE,
                        argb.data());
        break;
    }
    case Store::Snorm: {
        std::vector<int8_t> px(size_t(w) * h * 4);
        for (uint32_t r = 0; r < h; ++r)
            BumpRow(format, data + size_t(r) * pitch, &px[size_t(r) * w * 4], w);
        glTexSubImage2D(ft, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), GL_RGBA, GL_BYTE, px.data());
        break;
    }
    }
    glBindTexture(target, 0);
    return true;
}

bool PGfxGLDevice::BkWriteImage(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& img)
{
    if (!owner->m_native)
        return false;
    return UploadRect(owner, face, level, img.format, 0, 0, img.width, img.height, img.bytes.data(), img.pitch);
}

// Writes count rows starting at row first, where bytes points at the first of those rows and not
// at the start of the level. Rows are counted as memory holds them, so for compressed formats they
// are rows of blocks.
bool PGfxGLDevice::BkWriteRows(PGfxResource* owner, uint32_t face, uint32_t level, const PGfxImage& img,
                               uint32_t first, uint32_t count, const uint8_t* bytes)
{
    if (!owner->m_native)
        return false;
    // Rows of blocks are four pixel rows each; the last may reach past the level's height.
    const PGfxPixels::Info* info = PGfxPixels::Find(img.format);
    const uint32_t perRow = info && info->blockBytes ? 4u : 1u;
    // In a compressed level 10 pixels high, first = 2 and count = 1 give y = 8 and h = min(4, 2) =
    // 2. Starting at or past the end is refused, which also keeps the subtraction below from
    // wrapping.
    const uint32_t y = first * perRow;
    if (y >= img.height)
        return false;
    const uint32_t h = std::min(count * perRow, img.height - y);
    return UploadRect(owner, face, level, img.format, 0, y, img.width, h, bytes, img.pitch);
}

// Makes a surface the source for glReadPixels or a blit and leaves m_readFbo bound for it. It does
// not make the context current, so callers do that first. Only the read binding changes; drawing
// still goes where it went.
bool PGfxGLDevice::AttachRead(PGfxSurface* s)
{
    PGfxResource* owner = s->Owner();
    if (!owner->m_native)
        return false;
    m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    GLenum target = owner->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->Face()
                                                               : GL_TEXTURE_2D;
    m_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, owner->m_native, GLint(s->Level()));
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return m_gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Fetches a rectangle as 32-bit ARGB, packed to its own width. The rectangle must lie inside the
// surface, as it is not clipped here.
bool PGfxGLDevice::ReadRectArgb(PGfxSurface* src, const PGfxRect& r, std::vector<uint32_t>& argb)
{
    uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    argb.resize(size_t(w) * h);
    PGfxImage& si = src->Image();
    const PGfxPixels::Info* info = PGfxPixels::Find(si.format);
    // A valid memory copy is used first, which avoids waiting for the card.
    if (si.cpuValid) {
        for (uint32_t y = 0; y < h; ++y)
            PGfxPixels::ToArgb(si.format,
                               si.bytes.data() + size_t(r.top + y) * si.pitch + size_t(r.left) * info->bytesPerPixel,
                               &argb[size_t(y) * w], w);
        return true;
    }
    if (!AttachRead(src))
        return false;
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(r.left, r.top, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    // What is read back holds the pixels as the source format stores them.
    if (si.format != PGFX_FMT_A8R8G8B8) {
        // The card may hold 8 bits a channel for a format with fewer. Converting there and back
        // drops the extra bits, so a 5-bit channel again takes one of 32 values, just as if the
        // surface had been kept in its own format.
        std::vector<uint8_t> tmp(size_t(w) * info->bytesPerPixel);
        for (uint32_t y = 0; y < h; ++y) {
            PGfxPixels::FromArgb(si.format, &argb[size_t(y) * w], tmp.data(), w);
            PGfxPixels::ToArgb(si.format, tmp.data(), &argb[size_t(y) * w], w);
        }
    }
    return true;
}

// Copies the whole depth buffer, scaled if the sizes differ. Both surfaces must be renderbuffers,
// and stencil is not copied.
bool PGfxGLDevice::BkStretchDepth(PGfxSurface* src, PGfxSurface* dst)
{
    if (!src->m_native || !dst->m_native)
        return false;
    MakeCurrent();
    m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    // AttachRead and the colour copies leave a texture on these framebuffers. It is detached so
    // that only the depth buffers decide whether they are complete.
    m_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    m_gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, src->m_native);
    // With no colour attached, a read or draw buffer that still named one could make the
    // framebuffer incomplete.
    glReadBuffer(GL_NONE);
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
    m_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    m_gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, dst->m_native);
    glDrawBuffer(GL_NONE);
    const bool ok = m_gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                    m_gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        // The scissor test would clip the blit to whatever rectangle the last draw used.
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        // OpenGL allows only GL_NEAREST when depth is blitted.
        m_gl.BlitFramebuffer(0, 0, GLint(src->Width()), GLint(src->Height()), 0, 0, GLint(dst->Width()),
                             GLint(dst->Height()), GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        // The scissor and mask were changed directly, so the cached state no longer matches and
        // has to be set anew.
        InvalidateState();
    }
    // The depth buffers are detached again so that the colour copies sharing these framebuffers do
    // not inherit them.
    m_gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    m_gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    return ok;
}

bool PGfxGLDevice::BkStretchColor(PGfxSurface* src, PGfxSurface* dst)
{
    PGfxImage& si = src->Image();
    PGfxImage& di = dst->Image();
    PGfxResource* owner = dst->Owner();
    // Card to card only, from a level the card holds the newest pixels of into a render target
    // or the back buffer (the filter reads what a texture level's own sampler would not).
    const bool dstRenderable =
        dst->Kind() != PGfxSurfaceKind::TextureLevel || (dst->Container()->Usage() & PGFX_USAGE_RENDERTARGET);
    // Cube faces are refused because the destination is attached below as a plain 2D texture. A
    // refusal at this point has changed nothing in either surface.
    if (si.cpuValid || !src->Owner()->m_native || !owner->m_native || !dstRenderable ||
        src->Owner()->GetType() == PGFX_RTYPE_CUBETEXTURE || owner->GetType() == PGFX_RTYPE_CUBETEXTURE)
        return false;
    MakeCurrent();
    if (!AttachRead(src))
        return false;
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
    m_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, owner->m_native,
                              GLint(dst->Level()));
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    const bool ok = m_gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        glDisable(GL_SCISSOR_TEST);
        glColorMask(1, 1, 1, 1);
        // The whole source is stretched over the whole destination: 640 x 480 into 320 x 240
        // halves both sides, with linear filtering between pixels.
        m_gl.BlitFramebuffer(0, 0, GLint(src->Width()), GLint(src->Height()), 0, 0, GLint(dst->Width()),
                             GLint(dst->Height()), GL_COLOR_BUFFER_BIT, GL_LINEAR);
        InvalidateState();
        // The newest pixels are now on the card, so the memory copy of the destination is out of
        // date and must not be read.
        di.cpuValid = false;
    }
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    return ok;
}

// Copies a rectangle to point p without scaling. It blits on the card if both sides allow it, and
// otherwise goes through ARGB in memory, which also converts between formats. False means that
// this function did not complete the copy.
bool PGfxGLDevice::BkCopyRect(PGfxSurface* src, const PGfxRect& r, PGfxSurface* dst, const PGfxPoint& p)
{
    PGfxImage& si = src->Image();
    PGfxImage& di = dst->Image();
    // A locked image is in the application's hands, and formats that cannot be converted have no
    // route through ARGB.
    if (si.locked || di.locked || !PGfxPixels::CanConvert(si.format) || !PGfxPixels::CanConvert(di.format))
        return false;
    bool srcGpu = src->Owner()->m_native != 0, dstGpu = dst->Owner()->m_native != 0;
    if (!dstGpu && (!srcGpu || si.cpuValid))
        return false; // memory to memory: the common path does it
    MakeCurrent();
    uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    // Besides render targets, the two common 32-bit formats are tried as framebuffer attachments.
    // If the implementation refuses one, the copy falls through to the slower route.
    bool dstRenderable = dst->Kind() != PGfxSurfaceKind::TextureLevel ||
                         (dst->Container()->Usage() & PGFX_USAGE_RENDERTARGET) ||
                         di.format == PGFX_FMT_A8R8G8B8 || di.format == PGFX_FMT_X8R8G8B8;
    // The formats must be equal because a blit knows nothing of the source's narrower channels;
    // different formats need the conversion below. A source with a valid memory copy takes the
    // slower route too.
    if (srcGpu && dstGpu && !si.cpuValid && dstRenderable && si.format == di.format) {
        // Card to card.
        if (!AttachRead(src))
            return false;
        PGfxResource* owner = dst->Owner();
        GLenum target = owner->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + dst->Face()
                                                                   : GL_TEXTURE_2D;
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
        m_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, owner->m_native,
                                  GLint(dst->Level()));
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        bool ok = m_gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) {
            glDisable(GL_SCISSOR_TEST);
            glColorMask(1, 1, 1, 1);
            m_gl.BlitFramebuffer(r.left, r.top, r.right, r.bottom, p.x, p.y, p.x + GLint(w), p.y + GLint(h),
                                 GL_COLOR_BUFFER_BIT, GL_NEAREST);
            InvalidateState();
            // Only part of the level was written, but the memory copy is dropped as a whole, since
            // it no longer agrees with the card.
            di.cpuValid = false;
        }
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        if (ok)
            return true;
    }
    std::vector<uint32_t> argb;
    if (!ReadRectArgb(src, r, argb))
        return false;
    const PGfxPixels::Info* dInfo = PGfxPixels::Find(di.format);
    // The converted rows are packed without padding, so the upload below passes w * bytesPerPixel
    // as the pitch and not that of the destination image.
    std::vector<uint8_t> rows(size_t(w) * h * dInfo->bytesPerPixel);
    for (uint32_t y = 0; y < h; ++y)
        PGfxPixels::FromArgb(di.format, &argb[size_t(y) * w], &rows[size_t(y) * w * dInfo->bytesPerPixel], w);
    // Only part of a memory-only destination is replaced, so its other pixels must be current
    // before the rows are written into it.
    if (!dstGpu && !SyncToCpu(dst->Owner(), dst->Face(), dst->Level(), di))
        return false;
    // If the destination has both copies, the rows go into memory here and to the card below, and
    // the two stay equal. If its memory copy is stale, only the card is written.
    if (di.cpuValid)
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(di.bytes.data() + size_t(p.y + y) * di.pitch + size_t(p.x) * dInfo->bytesPerPixel,
                        &rows[size_t(y) * w * dInfo->bytesPerPixel], size_t(w) * dInfo->bytesPerPixel);
    if (dstGpu)
        return UploadRect(dst->Owner(), dst->Face(), dst->Level(), di.format, uint32_t(p.x), uint32_t(p.y), w, h,
                          rows.data(), w * dInfo->bytesPerPixel);
    return true;
}

// The answer comes from a fixed budget of 512 MiB and not from the driver. With 100 MiB of
// textures it is 412 MiB, or 432013312 bytes, and past the budget it is 0 instead of wrapping
// round. Textures and colour targets count towards it; renderbuffers and vertex and index buffers
// do not.
uint32_t PGfxGLDevice::BkAvailableTextureMem()
{
    const uint64_t budget = 512ull << 20;
    return uint32_t(budget > m_textureBytes ? budget - m_textureBytes : 0);
}
