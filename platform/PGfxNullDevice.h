#pragma once
// The device without a graphics card: every image in memory, states recorded, draws counted.
// Clear fills the render target's memory image inside the viewport, CopyRects and
// GetFrontBuffer (gamma ramp applied) work on memory, so read-back paths are testable.

#include "platform/PGfxDevice.h"

#include <vector>

// One draw as the null device took it, with the states that decide how it would look.
struct PGfxDrawRecord {
    PGfxPrimitiveType type;
    uint32_t primitives;
    uint32_t fvf;
    const PGfxBaseTexture* texture0; // the texture of stage 0, or null
    uint32_t colorOp0;               // stage 0's colour operation
    bool blend;                      // alpha blending on, with the two factors
    uint32_t srcBlend, dstBlend;
    bool zEnable, zWrite;
    bool fog;
    uint32_t cullMode;
    bool lighting;
    uint32_t addressV0;              // stage 0's v addressing
    uint32_t vertexShader;           // vertex format or vertex shader handle (as fvf)
    uint32_t pixelShader;            // pixel shader handle or 0
    const PGfxBaseTexture* textures[PGFX_MAX_STAGES]; // the textures of stages 0..7
    uint64_t shaderSets;             // the device's counts of program and stage state changes
    uint64_t stageSets;              // (PGfxDeviceStats) when it drew
};

class PGfxNullDevice : public PGfxDevice {
public:
    static PGfxNullDevice* Create(const PGfxPresentParams& params, const PGfxNullConfig& config);

    // Keeps a record of every draw from now on; off stops and forgets them.
    void RecordDraws(bool on)
    {
        m_recording = on;
        m_draws.clear();
    }
    const std::vector<PGfxDrawRecord>& DrawLog() const { return m_draws; }
    void ClearDrawLog() { m_draws.clear(); }

    // The last value a depth clear was given (tests read it).
    float LastClearZ() const { return m_lastZ; }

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
    bool BkDraw(const Draw& d) override;
    bool BkPresent() override { return true; }
    bool BkFrontBuffer(std::vector<uint32_t>& argb) override;
    bool BkCopyRect(PGfxSurface*, const PGfxRect&, PGfxSurface*, const PGfxPoint&) override { return false; }
    uint32_t BkAvailableTextureMem() override { return m_texMem; }

    uint32_t m_texMem;
    bool m_recording = false;
    std::vector<PGfxDrawRecord> m_draws;
    float m_lastZ = 0.0f;
};
