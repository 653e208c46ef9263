#pragma once
// The device without a graphics card: every image in memory, states recorded, draws counted.
// Clear fills the render target's memory image inside the viewport, CopyRects and
// GetFrontBuffer (gamma ramp applied) work on memory, so read-back paths are testable.

#include "platform/PGfxDevice.h"

class PGfxNullDevice : public PGfxDevice {
public:
    static PGfxNullDevice* Create(const PGfxPresentParams& params, const PGfxNullConfig& config);

    // Last values a depth or stencil clear was given (tests read them).
    float LastClearZ() const { return m_lastZ; }
    uint32_t LastClearStencil() const { return m_lastStencil; }

private:
    PGfxNullDevice(const PGfxPresentParams& params, const PGfxNullConfig& config);

    bool BkCreateTexture(PGfxBaseTexture*) override { return true; }
    bool BkCreateSurface(PGfxSurface*) override { return true; }
    bool BkCreateBuffer(PGfxBuffer*) override { return true; }
    void BkDestroy(PGfxResource*) override {}
    bool BkReadImage(PGfxResource*, uint32_t, uint32_t, PGfxImage&) override { return true; }
    bool BkWriteImage(PGfxResource*, uint32_t, uint32_t, PGfxImage&) override { return false; }
    bool BkClear(uint32_t count, const PGfxRect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override;
    bool BkDraw(const Draw&) override { return true; }
    bool BkPresent() override { return true; }
    bool BkFrontBuffer(std::vector<uint32_t>& argb) override;
    bool BkCopyRect(PGfxSurface*, const PGfxRect&, PGfxSurface*, const PGfxPoint&) override { return false; }
    uint32_t BkAvailableTextureMem() override { return m_texMem; }

    uint32_t m_texMem;
    float m_lastZ = 0.0f;
    uint32_t m_lastStencil = 0;
};
