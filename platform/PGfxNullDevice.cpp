/*
 * Implements the backend hooks of PGfxDevice on the CPU images themselves. Clears write converted
 * pixels straight into the render target's bytes, and the front buffer is the back buffer
 * converted to ARGB and passed through the gamma ramp. Both call SyncToCpu on the image before
 * touching its bytes. Draws rasterise nothing: while recording is on, each one leaves a snapshot
 * of the current states in m_draws.
 */
#include "platform/PGfxNullDevice.h"

#include "platform/PGfxPixels.h"

#include <algorithm>

PGfxNullDevice::PGfxNullDevice(const PGfxPresentParams& params, const PGfxNullConfig& config)
    : PGfxDevice(true, params, config.caps), m_texMem(config.availableTextureMem)
{
    m_desktop = config.desktop;
    m_depthTextures = config.depthTextures;
}

PGfxNullDevice* PGfxNullDevice::Create(const PGfxPresentParams& params, const PGfxNullConfig& config)
{
    auto* d = new PGfxNullDevice(params, config);
    // Callers get an initialised device or null, never one whose InitCommon failed.
    if (!d->InitCommon(params.BackBufferFormat)) {
        d->Release();
        return nullptr;
    }
    return d;
}

bool PGfxNullDevice::BkClear(uint32_t count, const PGfxRect* rects, uint32_t flags, uint32_t color, float z,
                             uint32_t)
{
    // A depth clear writes no image; the value is only remembered, even if the colour clear below
    // fails.
    if (flags & PGFX_CLEAR_ZBUFFER)
        m_lastZ = z;
    if (!(flags & PGFX_CLEAR_TARGET))
        return true;
    PGfxImage& img = m_target->Image();
    if (img.locked || !SyncToCpu(m_target->Owner(), m_target->Face(), m_target->Level(), img))
        return false;
    const PGfxPixels::Info* info = PGfxPixels::Find(img.format);
    uint8_t pixel[4];
    // The colour is converted once and then copied. FromArgb refuses depth, palette and compressed
    // formats, so past this check info is not null and a pixel is one to four bytes.
    if (!PGfxPixels::FromArgb(img.format, &color, pixel, 1))
        return false;
    PGfxRect vp = {int32_t(m_viewport.X), int32_t(m_viewport.Y), int32_t(m_viewport.X + m_viewport.Width),
                   int32_t(m_viewport.Y + m_viewport.Height)};
    // With no rectangles the loop runs once over the whole viewport and rects is not read.
    uint32_t n = count ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
        PGfxRect r = vp;
        if (count) {
            r.left = std::max(r.left, rects[i].left);
            r.top = std::max(r.top, rects[i].top);
            r.right = std::min(r.right, rects[i].right);
            r.bottom = std::min(r.bottom, rects[i].bottom);
        }
        // A rectangle outside the viewport ends up with right <= left or bottom <= top, so these
        // loops do nothing for it.
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                std::copy(pixel, pixel + info->bytesPerPixel,
                          img.bytes.data() + size_t(y) * img.pitch + size_t(x) * info->bytesPerPixel);
    }
    return true;
}

bool PGfxNullDevice::BkFrontBuffer(std::vector<uint32_t>& argb)
{
    PGfxImage& img = m_backBuffer->Image();
    if (!SyncToCpu(m_backBuffer, 0, 0, img))
        return false;
    argb.resize(size_t(img.width) * img.height);
    if (!PGfxPixels::ImageToArgb(img.format, img.bytes.data(), img.pitch, img.width, img.height, argb.data()))
        return false;
    for (uint32_t& c : argb) {
        // The high byte of the low 16 bits of a ramp entry is the output level: an entry of 0x8000
        // gives 0x80. Alpha passes unchanged.
        uint32_t r = m_gamma.red[(c >> 16) & 255] >> 8, g = m_gamma.green[(c >> 8) & 255] >> 8,
                 b = m_gamma.blue[c & 255] >> 8;
        c = (c & 0xFF000000u) | (r << 16) | (g << 8) | b;
    }
    return true;
}

bool PGfxNullDevice::BkDraw(const Draw& d)
{
    // Runs for each draw, recorded or not, so it has to stay ahead of the early return.
    TakeWrittenRanges(d);
    if (!m_recording)
        return true;
    PGfxDrawRecord r = {};
    r.type = d.type;
    r.primitives = d.primCount;
    r.fvf = m_fvf;
    r.texture0 = m_textures[0];
    r.colorOp0 = m_tss[0][PGFX_TSS_COLOROP];
    r.blend = m_rs[PGFX_RS_ALPHABLENDENABLE] != 0;
    r.srcBlend = m_rs[PGFX_RS_SRCBLEND];
    r.dstBlend = m_rs[PGFX_RS_DESTBLEND];
    r.zEnable = m_rs[PGFX_RS_ZENABLE] != 0;
    r.zWrite = m_rs[PGFX_RS_ZWRITEENABLE] != 0;
    r.fog = m_rs[PGFX_RS_FOGENABLE] != 0;
    r.cullMode = m_rs[PGFX_RS_CULLMODE];
    r.lighting = m_rs[PGFX_RS_LIGHTING] != 0;
    r.addressV0 = m_tss[0][PGFX_TSS_ADDRESSV];
    r.vertexShader = m_fvf;
    r.pixelShader = m_pixelShader;
    for (uint32_t s = 0; s < PGFX_MAX_STAGES; ++s)
        r.textures[s] = m_textures[s];
    r.shaderSets = m_stats.shaderSets;
    r.stageSets = m_stats.stageSets;
    m_draws.push_back(r);
    return true;
}
