// The OpenGL graphics device, headless (SDL's offscreen driver): real pixels read back.
// Every test skips when no OpenGL context can be made. Here: where draws land, blending,
// depth, culling, lighting, fog and the texture stages; the textures and the frame have files
// of their own.

#include "PGfxGLDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace gfxtest;

// Draws small shapes with known answers and compares chosen pixels with literal colours or with
// the same equations worked out on the CPU. A test starts from the plain states, cleared target
// and open scene that SetUp leaves, draws, then calls Pixels(), which closes the scene to read it
// and opens it again so that drawing can go on. States that PlainStates sets need no undoing, but
// others, such as enabled lights, carry over to the next test, because the whole suite shares the
// one device held here. The fixture header only declares this member, so exactly one source file
// of the program may define it.
GLContextHolder GLDevice::s_gl;

namespace {

// Left-handed perspective projection (vertical field of view fov, depth near..far -> 0..1).
void Perspective(float* m, float fov, float aspect, float zn, float zf)
{
    // Entries not set below must be zero, since the caller passes an uninitialised array.
    std::memset(m, 0, 16 * sizeof(float));
    // ys is the cotangent of half the angle. For fov 1.2 it is about 1.46, so at depth 10 the view
    // reaches about 6.8 up and down.
    float ys = 1.0f / std::tan(fov / 2), xs = ys / aspect;
    m[0] = xs;
    m[5] = ys;
    // Together with m[14] this maps zn to 0 and zf to 1 after the divide by w. With 1 and 100,
    // depth 10 gives (10.10 - 1.01) / 10 = 0.91.
    m[10] = zf / (zf - zn);
    // Copies the view depth into w, which gives the perspective divide.
    m[11] = 1.0f;
    m[14] = -zn * zf / (zf - zn);
}

// Shifts 16, 8 and 0 pick red, green and blue, and 24 picks alpha.
uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 255; }

// The blend equation on 8-bit channels: src * fs + dst * fd, per channel.
uint32_t Blend(uint32_t src, uint32_t dst, uint32_t fs, uint32_t fd)
{
    // Colour factors read the channel being blended, while the alpha factors use the source's
    // alpha for all three channels.
    auto factor = [&](uint32_t f, int sh) -> float {
        float s = Channel(src, sh) / 255.0f, d = Channel(dst, sh) / 255.0f, sa = Channel(src, 24) / 255.0f;
        switch (f) {
        case PGFX_BLEND_ZERO: return 0.0f;
        case PGFX_BLEND_ONE: return 1.0f;
        case PGFX_BLEND_SRCCOLOR: return s;
        case PGFX_BLEND_INVSRCCOLOR: return 1.0f - s;
        case PGFX_BLEND_SRCALPHA: return sa;
        case PGFX_BLEND_INVSRCALPHA: return 1.0f - sa;
        case PGFX_BLEND_DESTCOLOR: return d;
        case PGFX_BLEND_INVDESTCOLOR: return 1.0f - d;
        }
        // A factor without a case above counts as zero, so a mode that uses a new factor needs its
        // case here first.
        return 0.0f;
    };
    uint32_t out = 0;
    // Stops before shift 24, so the result's alpha byte stays 0.
    for (int sh = 0; sh < 24; sh += 8) {
        // With source alpha and its inverse, red 0xC0 at alpha 0x80 over 0x40 gives 192 x 0.502 +
        // 64 x 0.498 = 128, or 0x80.
        float v = Channel(src, sh) / 255.0f * factor(fs, sh) + Channel(dst, sh) / 255.0f * factor(fd, sh);
        // Clamped before packing: one + one on red gives 192 + 64 = 256, which would otherwise
        // spill into the alpha byte.
        out |= uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) << sh;
    }
    return out;
}

// The memory layout of PGFX_FVF_XYZ | PGFX_FVF_DIFFUSE: position first, then the packed colour.
// The fields' order must match that format, and sizeof is passed as the stride.
struct XyzDiffuse {
    float x, y, z;
    uint32_t color;
};

} // namespace

TEST_F(GLDevice, PreTransformedQuadCoversExactPixels)
{
    // Pixel centres are on integers: a quad from (2, 3) to (6, 8) covers columns 2..5, rows 3..7.
    DrawQuad(2, 3, 6, 8, 0xFF20C040);
    std::vector<uint32_t> px = Pixels();
    ASSERT_EQ(px.size(), size_t(W * H));
    // The area checked reaches past the quad on all four sides, so an edge that is one pixel off
    // in either direction fails.
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 10; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_TRUE(PixelIs(px, W, x, y, inside ? 0x20C040 : 0));
        }
}

// The target's corner is the sensitive place: a point shifted by part of a pixel could fall on a
// neighbour or off the target. The neighbours are therefore checked to be empty as well.
TEST_F(GLDevice, PointAtPixelOriginLandsOnThatPixel)
{
    TLVertex p = {0, 0, 0, 1, 0xFF5555AA, 0, 0};
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_POINTLIST, 1, &p, sizeof p));
    TLVertex p2 = {5, 7, 0, 1, 0xFF102030, 0, 0};
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_POINTLIST, 1, &p2, sizeof p2));
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 0, 0, 0x5555AA, 0));
    EXPECT_TRUE(PixelIs(px, W, 1, 0, 0, 0));
    EXPECT_TRUE(PixelIs(px, W, 0, 1, 0, 0));
    EXPECT_TRUE(PixelIs(px, W, 5, 7, 0x102030, 0));
    EXPECT_TRUE(PixelIs(px, W, 5, 6, 0, 0));
    EXPECT_TRUE(PixelIs(px, W, 5, 8, 0, 0));
}

// Each mode gets its own strip five pixels wide, so one read-back serves them all: mode 3 covers
// columns 15 to 19 and is sampled at 17. Eleven strips take 55 of the 64 columns, which leaves
// room for just one more at this width.
TEST_F(GLDevice, EveryBlendModeGivesTheBlendEquation)
{
    // The renderer's blend modes 0..10 as source and destination factors.
    struct Mode {
        // Entry 0 stands for blending switched off; its factors are never handed to the device or
        // to Blend().
        uint32_t src, dst;
    } modes[11] = {
        {0, 0},
        {PGFX_BLEND_SRCALPHA, PGFX_BLEND_INVSRCALPHA},
        {PGFX_BLEND_ONE, PGFX_BLEND_INVSRCCOLOR},
        {PGFX_BLEND_ONE, PGFX_BLEND_ONE},
        {PGFX_BLEND_SRCALPHA, PGFX_BLEND_ONE},
        {PGFX_BLEND_ZERO, PGFX_BLEND_SRCCOLOR},
        {PGFX_BLEND_ZERO, PGFX_BLEND_INVSRCCOLOR},
        {PGFX_BLEND_DESTCOLOR, PGFX_BLEND_ONE},
        {PGFX_BLEND_INVDESTCOLOR, PGFX_BLEND_INVSRCCOLOR},
        {PGFX_BLEND_INVSRCALPHA, PGFX_BLEND_INVSRCALPHA},
        {PGFX_BLEND_ZERO, PGFX_BLEND_ONE},
    };
    // The three channels differ within each colour, so swapped channels would show.
    const uint32_t background = 0xFF4080C0, source = 0x80C06020;
    for (int m = 0; m < 11; ++m) {
        SCOPED_TRACE(m);
        dev->SetRenderState(PGFX_RS_ALPHABLENDENABLE, m != 0);
        if (m) {
            dev->SetRenderState(PGFX_RS_SRCBLEND, modes[m].src);
            dev->SetRenderState(PGFX_RS_DESTBLEND, modes[m].dst);
        }
        // The clear is limited to this strip, so the strips already drawn survive.
        PGfxRect r = {m * 5, 0, m * 5 + 5, 5};
        ASSERT_TRUE(dev->Clear(1, &r, PGFX_CLEAR_TARGET, background, 1.0f, 0));
        DrawQuad(float(m * 5), 0, float(m * 5 + 5), 5, source);
    }
    std::vector<uint32_t> px = Pixels();
    for (int m = 0; m < 11; ++m) {
        // Without blending the source colour replaces the background, whatever its alpha.
        uint32_t want = m == 0 ? source & 0xFFFFFF : Blend(source, background, modes[m].src, modes[m].dst);
        EXPECT_TRUE(PixelIs(px, W, uint32_t(m * 5 + 2), 2, want, 2)) << "blend mode " << m;
    }
}

TEST_F(GLDevice, ViewportClipsDrawsAndClears)
{
    // Covers columns 10 to 29 and rows 5 to 19.
    PGfxViewport vp = {10, 5, 20, 15, 0.0f, 1.0f};
    ASSERT_TRUE(dev->SetViewport(vp));
    // No rectangle is given, yet only the viewport is filled; the checks just outside it expect
    // the earlier black.
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF0000FF, 1.0f, 0));
    // Pre-transformed: positions are target pixels, the viewport only clips.
    DrawQuad(0, 0, 20, 12, 0xFF00FF00);
    // Transformed: clip space -1..1 fills the viewport; only its lower half here.
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_DIFFUSE);
    // With identity transforms these are clip positions. Clip y 0 falls at 5 + 15 / 2 = 12.5,
    // between pixel centres, so row 12 keeps the clear colour and row 13 is the first red one.
    XyzDiffuse tri[4] = {{-1, -1, 0.5f, 0xFFFF0000}, {-1, 0, 0.5f, 0xFFFF0000}, {1, -1, 0.5f, 0xFFFF0000},
                         {1, 0, 0.5f, 0xFFFF0000}};
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, tri, sizeof(XyzDiffuse)));
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 9, 5, 0));          // left of the viewport: untouched
    EXPECT_TRUE(PixelIs(px, W, 10, 4, 0));         // above it
    EXPECT_TRUE(PixelIs(px, W, 10, 5, 0x00FF00));  // quad inside
    EXPECT_TRUE(PixelIs(px, W, 19, 11, 0x00FF00)); // quad's last pixel
    EXPECT_TRUE(PixelIs(px, W, 20, 11, 0x0000FF)); // beyond the quad: the clear
    EXPECT_TRUE(PixelIs(px, W, 29, 12, 0x0000FF)); // last row of the upper half
    EXPECT_TRUE(PixelIs(px, W, 29, 13, 0xFF0000)); // lower half of the viewport (rows 13..19)
    EXPECT_TRUE(PixelIs(px, W, 10, 19, 0xFF0000));
    EXPECT_TRUE(PixelIs(px, W, 30, 19, 0));        // right of the viewport
    EXPECT_TRUE(PixelIs(px, W, 10, 20, 0));        // below it
}

TEST_F(GLDevice, DepthTestIsLessOrEqual)
{
    dev->SetRenderState(PGFX_RS_ZENABLE, 1);
    dev->SetRenderState(PGFX_RS_ZWRITEENABLE, 1);
    // PlainStates does not set the depth function, so this checks the value the device holds
    // without any test having set it here. A test that changes it must put it back.
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_ZFUNC), uint32_t(PGFX_CMP_LESSEQUAL));
    DrawQuad(0, 0, 8, 8, 0xFFFF0000, 0.5f);
    DrawQuad(0, 0, 8, 8, 0xFF00FF00, 0.5f); // equal depth passes
    DrawQuad(0, 0, 4, 8, 0xFF0000FF, 0.6f); // farther fails
    // The left half ends green, since 0.6 is behind the 0.5 stored there; the right half ends
    // white at 0.4.
    DrawQuad(4, 0, 8, 8, 0xFFFFFFFF, 0.4f); // nearer passes
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 2, 2, 0x00FF00));
    EXPECT_TRUE(PixelIs(px, W, 6, 2, 0xFFFFFF));
    // Clearing only the depth leaves the colour.
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_ZBUFFER, 0, 1.0f, 0));
    // Depth 0.9 would fail against the earlier 0.5, so blue appears only if the depth really went
    // back to 1.0.
    DrawQuad(0, 0, 4, 8, 0xFF0000FF, 0.9f);
    px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 2, 2, 0x0000FF));
    EXPECT_TRUE(PixelIs(px, W, 6, 2, 0xFFFFFF));
}

TEST_F(GLDevice, CullingFollowsScreenWinding)
{
    // Clockwise on the screen (y down): (0,0) -> (8,0) -> (0,8).
    TLVertex cw[3] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0}, {8, 0, 0, 1, 0xFFFF0000, 0, 0}, {0, 8, 0, 1, 0xFFFF0000, 0, 0}};
    // Goes down first and then to the upper right, which is anticlockwise on the screen. It starts
    // at column 10, clear of the other triangle, so one frame answers for both.
    TLVertex ccw[3] = {{10, 0, 0, 1, 0xFF00FF00, 0, 0}, {10, 8, 0, 1, 0xFF00FF00, 0, 0}, {18, 0, 0, 1, 0xFF00FF00, 0, 0}};
    // The cull value names the winding that is dropped: PGFX_CULL_CCW leaves the clockwise
    // triangle.
    struct Case {
        uint32_t cull;
        bool cwShown, ccwShown;
    } cases[] = {{PGFX_CULL_NONE, true, true}, {PGFX_CULL_CCW, true, false}, {PGFX_CULL_CW, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cull);
        // Without this a triangle from the previous case would still be there and hide that it was
        // culled.
        ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0));
        dev->SetRenderState(PGFX_RS_CULLMODE, c.cull);
        // A draw whose only triangle is culled must still report success.
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, cw, sizeof(TLVertex)));
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, ccw, sizeof(TLVertex)));
        std::vector<uint32_t> px = Pixels();
        EXPECT_TRUE(PixelIs(px, W, 1, 1, c.cwShown ? 0xFF0000 : 0));
        EXPECT_TRUE(PixelIs(px, W, 11, 1, c.ccwShown ? 0x00FF00 : 0));
    }
}

TEST_F(GLDevice, WireframeDrawsOnlyEdges)
{
    dev->SetRenderState(PGFX_RS_FILLMODE, PGFX_FILL_WIREFRAME);
    DrawQuad(10, 10, 30, 30, 0xFFFFFFFF);
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 24, 16, 0)); // inside, off the diagonal
    // Halfway down the left edge, so it is an outline pixel and not a corner.
    EXPECT_TRUE(PixelIs(px, W, 10, 20, 0xFFFFFF));
}

TEST_F(GLDevice, LitTriangleFollowsTheLightingEquation)
{
    // A triangle facing the eye at depth 0.5; identity transforms, so clip space = view space.
    struct V {
        // Position and then normal, as the vertex format expects. The corners at 3 lie outside
        // clip space, so this single triangle covers the whole target.
        float x, y, z, nx, ny, nz;
    } tri[3] = {{-1, -1, 0.5f, 0, 0, -1}, {-1, 3, 0.5f, 0, 0, -1}, {3, -1, 0.5f, 0, 0, -1}};
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_NORMAL);
    dev->SetRenderState(PGFX_RS_LIGHTING, 1);
    dev->SetRenderState(PGFX_RS_AMBIENT, 0x00202020);
    dev->SetRenderState(PGFX_RS_SPECULARENABLE, 1);
    // Makes the direction to the eye a constant (0, 0, -1), which lets the expected highlight be
    // worked out without the pixel's position.
    dev->SetRenderState(PGFX_RS_LOCALVIEWER, 0);
    PGfxMaterial mat = {};
    mat.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
    mat.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    mat.Specular = {0.3f, 0.3f, 0.3f, 1.0f};
    mat.Emissive = {0.05f, 0.0f, 0.0f, 0.0f};
    mat.Power = 20.0f;
    ASSERT_TRUE(dev->SetMaterial(mat));
    PGfxLight light = {};
    light.Type = PGFX_LIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.5f, 1.0f, 1.0f};
    light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Ambient = {0.1f, 0.1f, 0.1f, 1.0f};
    // Deliberately not of unit length: the expected value below divides by the length, so the
    // device has to normalise it too.
    light.Direction = {0.3f, 0.0f, 1.0f};
    light.Range = 1e10f;
    ASSERT_TRUE(dev->SetLight(0, light));
    ASSERT_TRUE(dev->LightEnable(0, true));
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, tri, sizeof(V)));
    // PlainStates turns lighting off but leaves lights enabled, so this one would otherwise add to
    // the next lit test.
    dev->LightEnable(0, false);

    // Expected: emissive + ambient x (global + light ambient) + diffuse x light x N.L
    // + specular x light x (N.H)^power, with H = normalize(L + (0, 0, -1)).
    float len = std::sqrt(0.3f * 0.3f + 1.0f);
    // L points towards the light, hence the minus signs. N.L then comes to 1 / 1.044 = 0.958.
    float L[3] = {-0.3f / len, 0.0f, -1.0f / len};
    float ndl = L[2] * -1.0f;
    float h[3] = {L[0], L[1], L[2] - 1.0f};
    float hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    float ndh = -h[2] / hl;
    // N.H is about 0.989, and its 20th power 0.808, so the highlight adds about 0.242 to each
    // channel.
    float spec = 0.3f * std::pow(ndh, 20.0f);
    float ga = 0x20 / 255.0f;
    // The lit colour is about 0.861, 0.332 and 0.428, all below 1, so clamping once after the
    // highlight is enough. Red then passes 1 and saturates, which gives about 0xFF93AB.
    float rgb[3] = {0.05f + 0.2f * (ga + 0.1f) + 0.8f * 1.0f * ndl, 0.2f * (ga + 0.1f) + 0.6f * 0.5f * ndl,
                    0.2f * (ga + 0.1f) + 0.4f * 1.0f * ndl};
    uint32_t want = 0;
    for (int i = 0; i < 3; ++i)
        want |= uint32_t(std::lround(std::min(rgb[i] + spec, 1.0f) * 255.0f)) << (16 - 8 * i);
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, W / 2, H / 2, want, 2));
}

TEST_F(GLDevice, VertexColoursFeedTheLightingWhenAsked)
{
    // A zero material with the diffuse colour taken from the vertex.
    struct V {
        float x, y, z, nx, ny, nz;
        uint32_t diffuse;
    } tri[3] = {{-1, -1, 0.5f, 0, 0, -1, 0xFF80FF40}, {-1, 3, 0.5f, 0, 0, -1, 0xFF80FF40},
                {3, -1, 0.5f, 0, 0, -1, 0xFF80FF40}};
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_NORMAL | PGFX_FVF_DIFFUSE);
    dev->SetRenderState(PGFX_RS_LIGHTING, 1);
    dev->SetRenderState(PGFX_RS_AMBIENT, 0);
    dev->SetRenderState(PGFX_RS_COLORVERTEX, 1);
    // Without this the diffuse colour would come from the zero material and the triangle would be
    // black.
    dev->SetRenderState(PGFX_RS_DIFFUSEMATERIALSOURCE, PGFX_MCS_COLOR1);
    PGfxMaterial mat = {};
    dev->SetMaterial(mat);
    PGfxLight light = {};
    light.Type = PGFX_LIGHT_DIRECTIONAL;
    light.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    // Straight against the normal, so N.L is 1 and the result is half the vertex colour: 0x80,
    // 0xFF and 0x40 become about 64, 127.5 and 32.
    light.Direction = {0.0f, 0.0f, 1.0f};
    // Slot 3 is used while this test enables no lower one, so lights must work without being
    // numbered from 0 upwards.
    dev->SetLight(3, light);
    dev->LightEnable(3, true);
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, tri, sizeof(V)));
    dev->LightEnable(3, false);
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, W / 2, H / 2, 0x40801F, 2));
}

TEST_F(GLDevice, ExponentialFogBlendsTowardsTheFogColour)
{
    float proj[16];
    Perspective(proj, 1.2f, float(W) / H, 1.0f, 100.0f);
    dev->SetTransform(PGFX_TS_PROJECTION, proj);
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_DIFFUSE);
    // At depth 10 the view is about 9.1 by 6.8 to each side, so the quad overfills it. Each draw
    // replaces the whole picture, and no clear is needed between cases.
    XyzDiffuse q[4] = {{-50, -50, 10, 0xFF0000FF}, {-50, 50, 10, 0xFF0000FF}, {50, -50, 10, 0xFF0000FF},
                       {50, 50, 10, 0xFF0000FF}};
    dev->SetRenderState(PGFX_RS_FOGENABLE, 1);
    dev->SetRenderState(PGFX_RS_FOGCOLOR, 0x00FF0000);
    // Render states are 32-bit integers, so the float travels as its bit pattern.
    dev->SetRenderState(PGFX_RS_FOGDENSITY, PGfxFloatBits(0.05f));
    struct Case {
        uint32_t mode;
        // The share of the quad's own colour that is left: density 0.05 x depth 10 is 0.5, which
        // gives exp(-0.5) = 0.607, or exp(-0.5 x 0.5) = 0.779 for the squared mode.
        float f;
    } cases[] = {{PGFX_FOG_EXP, std::exp(-0.5f)}, {PGFX_FOG_EXP2, std::exp(-0.25f)}, {PGFX_FOG_NONE, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        dev->SetRenderState(PGFX_RS_FOGTABLEMODE, c.mode);
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(XyzDiffuse)));
        std::vector<uint32_t> px = Pixels();
        // The fog is pure red and the quad pure blue, so the two weights can be read separately:
        // 0.607 gives 0x64009B.
        uint32_t want = (uint32_t(std::lround((1.0f - c.f) * 255)) << 16) | uint32_t(std::lround(c.f * 255));
        EXPECT_TRUE(PixelIs(px, W, W / 2, H / 2, want, 2));
    }

    // The switch alone, the mode left as it is: off draws the plain colour, on fogs again.
    dev->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP);
    const uint32_t fogged = (uint32_t(std::lround((1.0f - std::exp(-0.5f)) * 255)) << 16) |
                            uint32_t(std::lround(std::exp(-0.5f) * 255));
    // The last round shows that the fog can be switched off again after a fogged draw.
    for (uint32_t enable : {0u, 1u, 0u}) {
        SCOPED_TRACE(enable);
        dev->SetRenderState(PGFX_RS_FOGENABLE, enable);
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(XyzDiffuse)));
        EXPECT_TRUE(PixelIs(Pixels(), W, W / 2, H / 2, enable ? fogged : 0x0000FFu, 2));
    }
}

TEST_F(GLDevice, ReflectionVectorLooksUpTheCubeMapBehindTheViewer)
{
    // The fixed-function reflective set-up: stage 1 adds cube texture x texture factor.
    PGfxCubeTexture* cube = dev->CreateCubeTexture(4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    ASSERT_NE(cube, nullptr);
    for (uint32_t f = 0; f < 6; ++f) {
        PGfxLockedRect lr;
        ASSERT_TRUE(cube->LockRect(PGfxCubeFace(f), 0, lr, nullptr, 0));
        // Only the expected face is green, so a lookup in any other one shows up as red.
        uint32_t c = f == PGFX_CUBEMAP_FACE_NEGATIVE_Z ? 0xFF00FF00 : 0xFFFF0000;
        for (uint32_t y = 0; y < 4; ++y)
            PGfxPixels::FromArgb(PGFX_FMT_A8R8G8B8, std::vector<uint32_t>(4, c).data(),
                                 static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, 4);
        cube->UnlockRect(PGfxCubeFace(f), 0);
    }
    struct V {
        float x, y, z, nx, ny, nz;
    } q[4] = {{-1, -1, 0.5f, 0, 0, -1}, {-1, 1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}};
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_NORMAL);
    dev->SetRenderState(PGFX_RS_TEXTUREFACTOR, 0xFF808080);
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_SELECTARG1);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_DIFFUSE); // white
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_DIFFUSE);
    // White x 0x80 leaves grey 0x80 as the current colour for stage 1.
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG2, PGFX_TA_TFACTOR); // grey 0x80
    dev->SetTexture(1, cube);
    // Computes argument 0 + argument 1 x argument 2. Green is 0x80 + 0xFF x 0.5, which saturates
    // at 0xFF, while red and blue keep the grey 0x80.
    dev->SetTextureStageState(1, PGFX_TSS_COLOROP, PGFX_TOP_MULTIPLYADD);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG0, PGFX_TA_CURRENT);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG2, PGFX_TA_TFACTOR);
    // The vertices carry no texture coordinates; the device derives them from the position and
    // normal. A cube lookup needs all three components, hence PGFX_TTFF_COUNT3 below.
    dev->SetTextureStageState(1, PGFX_TSS_TEXCOORDINDEX, PGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    dev->SetTextureStageState(1, PGFX_TSS_TEXTURETRANSFORMFLAGS, PGFX_TTFF_COUNT3);
    dev->SetTextureStageState(1, PGFX_TSS_ADDRESSU, PGFX_TADDRESS_MIRROR);
    dev->SetTextureStageState(1, PGFX_TSS_ADDRESSV, PGFX_TADDRESS_MIRROR);
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)));
    dev->SetTexture(1, nullptr);
    std::vector<uint32_t> px = Pixels();
    // Facing the eye, the reflection points back at it: the -z face, green x 0.5 on grey.
    EXPECT_TRUE(PixelIs(px, W, W / 2, H / 2, 0x80FF80, 2));
    cube->Release();
}

TEST_F(GLDevice, StageRulesForAlphaAndMultiplyAdd)
{
    // Texture colour 0x4080C0 with alpha 0x20.
    std::vector<uint8_t> texel(4);
    // The texture's alpha 0x20 differs from both quads' diffuse alphas, so it would be noticed if
    // it leaked into the result.
    uint32_t c = 0x204080C0;
    PGfxPixels::FromArgb(PGFX_FMT_A8R8G8B8, &c, texel.data(), 1);
    PGfxTexture* tex = MakeTexture(dev, PGFX_FMT_A8R8G8B8, 1, 1, texel);
    ASSERT_NE(tex, nullptr);
    // The back buffer's format has no alpha channel, so the alpha results need a target of their
    // own.
    PGfxSurface* rt = dev->CreateRenderTarget(8, 8, PGFX_FMT_A8R8G8B8, false);
    ASSERT_TRUE(dev->SetRenderTarget(rt, nullptr));
    dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0);
    dev->SetTexture(0, tex);
    // Colour = texture x diffuse with the alpha operation disabled: the diffuse alpha passes.
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG2, PGFX_TA_DIFFUSE);
    dev->SetTextureStageState(0, PGFX_TSS_ALPHAOP, PGFX_TOP_DISABLE);
    DrawQuad(0, 0, 4, 8, 0x80FFFFFF);
    // Stage 1: current + texture x factor.
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_SELECTARG1);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_DIFFUSE);
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, tex);
    dev->SetTextureStageState(1, PGFX_TSS_COLOROP, PGFX_TOP_MULTIPLYADD);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG0, PGFX_TA_CURRENT);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG2, PGFX_TA_TFACTOR);
    dev->SetRenderState(PGFX_RS_TEXTUREFACTOR, 0xFF808080);
    // Red is 0x20 + 0x40 x 0.5 = 0x40, and green and blue likewise give 0x60 and 0x80. The alpha
    // stays the diffuse 0xC0.
    DrawQuad(4, 0, 8, 8, 0xC0202020);
    dev->SetTexture(1, nullptr);
    std::vector<uint32_t> px = ReadSurface(dev, rt);
    EXPECT_TRUE(PixelIs(px, 8, 1, 1, 0x804080C0, 1, true));
    EXPECT_TRUE(PixelIs(px, 8, 5, 1, 0xC0406080, 2, true));
    // Puts the shared back buffer in place again before the test gives up its own target.
    dev->SetRenderTarget(s_gl.backBuffer, s_gl.depth);
    rt->Release();
    tex->Release();
}
