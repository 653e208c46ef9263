// The renderer on a null device: start-up choices from the device's abilities, display
// abilities, states, viewports, transforms, projection, lights, the mesh cache, statistics,
// gamma and resource references.

#include "support/RenderSpace.h"
#include "support/TestPaths.h"

#include "engine/DLight.h"
#include "engine/DMesh.h"
#include "engine/DStream.h"
#include "engine/DTexture.h"
#include "platform/PGfxDrawKindList.h"
#include "platform/PGfxNullDevice.h"
#include "platform/PPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using rendertest::NullSpace;

// Each row opens its own null device, so no state passes from one case to the next. The rows fix
// what the mode number asks for: 0 is full screen in R5G6B5, 1 is full screen in X8R8G8B8, and 2
// is a window in the desktop's format. An empty depth list stands for a device that refuses none:
// the first row leaves it empty and still gets D32.
TEST(SpaceInit, FormatsAndDepthFromTheDisplayModeAndDevice)
{
    struct Case {
        const char* what;
        int mode;
        PGfxFormat desktop;
        std::vector<PGfxFormat> depths;
        // False asks for no depth buffer. The start then succeeds with an unknown depth format,
        // which is a different outcome from a device that offers no usable one.
        bool withDepth;
        bool ok;
        // In rows that fail these two are not compared, because the loop leaves before it reads
        // them.
        PGfxFormat wantBack, wantDepth;
        // True for the 24 and 32-bit depth formats, false for D16 and for a renderer without
        // depth.
        bool wantDeep;
    };
    const Case cases[] = {
        {"full screen 32-bit: D32 first", 1, PGFX_FMT_X8R8G8B8, {}, true, true, PGFX_FMT_X8R8G8B8, PGFX_FMT_D32, true},
        {"then D24X8", 1, PGFX_FMT_X8R8G8B8, {PGFX_FMT_D16, PGFX_FMT_D24S8, PGFX_FMT_D24X8}, true, true,
         PGFX_FMT_X8R8G8B8, PGFX_FMT_D24X8, true},
        {"then D24S8", 1, PGFX_FMT_X8R8G8B8, {PGFX_FMT_D16, PGFX_FMT_D24S8}, true, true, PGFX_FMT_X8R8G8B8,
         PGFX_FMT_D24S8, true},
        {"32-bit with only D16", 1, PGFX_FMT_X8R8G8B8, {PGFX_FMT_D16}, true, true, PGFX_FMT_X8R8G8B8, PGFX_FMT_D16,
         false},
        {"full screen 16-bit takes D16 only", 0, PGFX_FMT_X8R8G8B8, {}, true, true, PGFX_FMT_R5G6B5, PGFX_FMT_D16,
         false},
        {"16-bit without D16 fails", 0, PGFX_FMT_X8R8G8B8, {PGFX_FMT_D32, PGFX_FMT_D24S8}, true, false,
         PGFX_FMT_R5G6B5, PGFX_FMT_UNKNOWN, false},
        {"windowed takes the desktop's format", 2, PGFX_FMT_R5G6B5, {}, true, true, PGFX_FMT_R5G6B5, PGFX_FMT_D16,
         false},
        {"without depth", 1, PGFX_FMT_X8R8G8B8, {}, false, true, PGFX_FMT_X8R8G8B8, PGFX_FMT_UNKNOWN, false},
        {"no depth format at all fails", 1, PGFX_FMT_X8R8G8B8, {PGFX_FMT_D15S1}, true, false, PGFX_FMT_X8R8G8B8,
         PGFX_FMT_UNKNOWN, false},
    };
    for (const Case& c : cases) {
        NullSpace ns;
        ns.config.desktop.Format = c.desktop;
        ns.config.depthFormats = c.depths;
        ASSERT_EQ(ns.Open(c.mode, 640, 480, c.withDepth), c.ok) << c.what;
        // A failed start leaves no formats worth reading, so only its result is checked.
        if (!c.ok)
            continue;
        EXPECT_EQ(ns.space->backBufferFormat, c.wantBack) << c.what;
        EXPECT_EQ(ns.space->depthFormat, c.wantDepth) << c.what;
        EXPECT_EQ(ns.space->deepDepth, c.wantDeep) << c.what;
        EXPECT_EQ(ns.space->is32Bit, c.wantBack == PGFX_FMT_X8R8G8B8) << c.what;
        EXPECT_EQ(ns.Device()->GetPresentParams().Windowed, c.mode == 2) << c.what;
    }
}

// The limits differ from each other (1024 and 512), so a width stored as a height would show. The
// second half reads the states back from the device and not from the renderer, which proves that
// they were really sent.
TEST(SpaceInit, TextureAbilitiesAndStartingStates)
{
    NullSpace ns;
    ns.config.caps.MaxTextureWidth = 1024;
    ns.config.caps.MaxTextureHeight = 512;
    // Added to the caps already there: the power-of-two check below rests on a bit that the null
    // configuration sets by default.
    ns.config.caps.TextureCaps |= PGFX_PTEXTURECAPS_SQUAREONLY;
    ns.config.textureFormats = {PGFX_FMT_A8R8G8B8, PGFX_FMT_R5G6B5, PGFX_FMT_DXT5, PGFX_FMT_P8};
    // The settings are global and are read while the renderer starts, so they have to be set
    // before Open.
    g_Settings.texQuality = 1;
    g_Settings.meshQuality = 0;
    ASSERT_TRUE(ns.Open(1, 800, 600));
    DSpace& s = *ns.space;
    EXPECT_EQ(s.maxTextureWidth, 1024u);
    EXPECT_EQ(s.maxTextureHeight, 512u);
    EXPECT_TRUE(s.squareOnly);
    EXPECT_TRUE(s.pow2Only);
    for (int i = 0; i < DSpace::FormatCount; ++i)
        EXPECT_EQ(s.formatSupported[i], i == DTexture::FormatA8R8G8B8 || i == DTexture::FormatR5G6B5 ||
                                            i == DTexture::FormatDXT5)
            << "format " << i; // P8 never: the files carry no palette
    // The null device offers no shader programs by default, which is why the cube map further down
    // has to come from the texture stages.
    EXPECT_FALSE(s.shadersAvailable);
    EXPECT_EQ(s.textureQuality, 1);
    // The scale is turned round: mesh quality 0, the value set above, skips two levels of detail,
    // while the texture quality is taken over as it is.
    EXPECT_EQ(s.meshDetailSkip, 2);
    EXPECT_FLOAT_EQ(s.aspect, 800.0f / 600.0f);
    // The interface is scaled by the height against 768 lines: 600 / 768 = 0.78125. The width has
    // no part in it.
    EXPECT_NEAR(s.uiScale, 600.0f / 768.0f, 1e-5);

    PGfxDevice* d = ns.Device();
    EXPECT_EQ(d->GetRenderState(PGFX_RS_CULLMODE), uint32_t(PGFX_CULL_NONE));
    EXPECT_EQ(d->GetRenderState(PGFX_RS_DITHERENABLE), 1u);
    EXPECT_EQ(d->GetRenderState(PGFX_RS_LIGHTING), 0u);
    EXPECT_EQ(d->GetRenderState(PGFX_RS_ZENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(PGFX_RS_ZWRITEENABLE), 0u);
    EXPECT_EQ(d->GetRenderState(PGFX_RS_ALPHABLENDENABLE), 0u);
    // Stages 0 to 3 all start disabled but already filtered and clamped, so code that turns a
    // stage on need only set its operation and arguments.
    for (uint32_t st = 0; st < 4; ++st) {
        EXPECT_EQ(d->GetTextureStageState(st, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_DISABLE));
        EXPECT_EQ(d->GetTextureStageState(st, PGFX_TSS_MAGFILTER), uint32_t(PGFX_TEXF_LINEAR));
        EXPECT_EQ(d->GetTextureStageState(st, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_CLAMP));
        EXPECT_EQ(d->GetTextureStageState(st, PGFX_TSS_ADDRESSW), uint32_t(PGFX_TADDRESS_CLAMP));
    }
    // Default flags: trilinear on stages 0 and 1, no anisotropy; the cube map without shaders.
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_MIPFILTER), uint32_t(PGFX_TEXF_LINEAR));
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_MIPFILTER), uint32_t(PGFX_TEXF_LINEAR));
    EXPECT_EQ(d->GetTextureStageState(2, PGFX_TSS_MIPFILTER), uint32_t(PGFX_TEXF_POINT));
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_MINFILTER), uint32_t(PGFX_TEXF_LINEAR));
    EXPECT_TRUE(s.envCubeMap);
    EXPECT_TRUE(s.cubeMapWithoutShaders);
    EXPECT_FALSE(s.tangentStream);
    EXPECT_FALSE(s.shadowMap);
}

// The settings ask for everything at once, so whatever stays off does so because of the device.
// Trilinear filtering and the cube map fall away, while anisotropy, whose cap is untouched, is
// switched on.
TEST(SpaceInit, QualitySwitchesOnlyWhereTheDeviceHasThem)
{
    NullSpace ns;
    // Clears this one bit and keeps the other filter caps, so the loss of trilinear filtering
    // cannot be put down to anything else.
    ns.config.caps.TextureFilterCaps &= ~uint32_t(PGFX_PTFILTERCAPS_MIPFLINEAR);
    ns.config.caps.MaxTextureBlendStages = 2; // too few for the cube map
    g_Settings.flags = 0xFFFFFFFF;
    ASSERT_TRUE(ns.Open());
    PGfxDevice* d = ns.Device();
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_MIPFILTER), uint32_t(PGFX_TEXF_POINT));
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_MINFILTER), uint32_t(PGFX_TEXF_ANISOTROPIC));
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_MINFILTER), uint32_t(PGFX_TEXF_ANISOTROPIC));
    // The degree of anisotropy is the device's own maximum, not a fixed number.
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_MAXANISOTROPY), ns.config.caps.MaxAnisotropy);
    EXPECT_FALSE(ns.space->envCubeMap);
    EXPECT_FALSE(ns.space->cubeMapWithoutShaders);
}

// Comparing the rows gives the low five bits of the mask: bit 0 trilinear, bit 1 anisotropy, bit 2
// the cube map, bit 3 bump mapping, bit 4 the shadow map. The upper 27 bits stay set for an
// adapter that exists. For example 0xFFFFFFE7 ends in 00111: both filters and the cube map, but
// neither bump mapping nor the shadow map.
TEST(SpaceInit, DisplayAbilitiesMask)
{
    struct Case {
        const char* what;
        uint32_t filter;
        // Without shaders the cube map needs multiply-add, more than two stages and more than one
        // texture at a time; the last three rows each take away one of these. Three stages with
        // two textures are enough, as the third row shows.
        uint32_t stages, textures, ops;
        uint32_t want;
        // Both default to false, so the rows without shaders can leave them out.
        bool shaders = false, depthTextures = false;
    };
    const uint32_t all = PGFX_PTFILTERCAPS_MIPFLINEAR | PGFX_PTFILTERCAPS_MINFANISOTROPIC;
    const Case cases[] = {
        // With vertex shaders 1.0 and pixel shaders 1.1: the cube map by four textures, bump
        // mapping, and the shadow map where depth textures can be made.
        {"shaders", all, 4, 4, 0, 0xFFFFFFEFu, true},
        {"shaders and depth textures", all, 4, 4, 0, 0xFFFFFFFFu, true, true},
        {"shaders, two textures, multiply-add", all, 3, 2, PGFX_TEXOPCAPS_MULTIPLYADD, 0xFFFFFFE7u, true, true},
        {"shaders, two textures", all, 4, 2, 0, 0xFFFFFFE3u, true, true},
        {"everything without shaders", all, 4, 4, PGFX_TEXOPCAPS_MULTIPLYADD, 0xFFFFFFE7u},
        {"no trilinear", PGFX_PTFILTERCAPS_MINFANISOTROPIC, 4, 4, PGFX_TEXOPCAPS_MULTIPLYADD, 0xFFFFFFE6u},
        {"no anisotropy", PGFX_PTFILTERCAPS_MIPFLINEAR, 4, 4, PGFX_TEXOPCAPS_MULTIPLYADD, 0xFFFFFFE5u},
        {"no multiply-add", all, 4, 4, 0, 0xFFFFFFE3u},
        {"two stages", all, 2, 4, PGFX_TEXOPCAPS_MULTIPLYADD, 0xFFFFFFE3u},
        {"one texture at a time", all, 4, 1, PGFX_TEXOPCAPS_MULTIPLYADD, 0xFFFFFFE3u},
    };
    for (const Case& c : cases) {
        PGfxNullConfig cfg;
        cfg.caps.TextureFilterCaps = c.filter;
        cfg.caps.MaxTextureBlendStages = c.stages;
        cfg.caps.MaxSimultaneousTextures = c.textures;
        cfg.caps.TextureOpCaps = c.ops;
        // The pair without shaders is vertex 0.0 and pixel 1.0, the latter just below the 1.1 that
        // is needed. The pair with shaders lies above both minimums, so the check has to be "at
        // least" and not "equal".
        cfg.caps.VertexShaderVersion = c.shaders ? PGfxVsVersion(1, 1) : PGfxVsVersion(0, 0);
        cfg.caps.PixelShaderVersion = c.shaders ? PGfxPsVersion(1, 4) : PGfxPsVersion(1, 0);
        cfg.depthTextures = c.depthTextures;
        PGfx* sys = PGfx::CreateNull(cfg);
        EXPECT_EQ(QueryDisplayCaps(sys, 0), c.want) << c.what;
        // A result of 0 is distinct from a real adapter with no abilities, whose upper bits would
        // still be set.
        EXPECT_EQ(QueryDisplayCaps(sys, 1), 0u) << c.what; // no such adapter
        sys->Release();
    }
    // Without a graphics system the query answers as it does for a missing adapter, so callers
    // need no check of their own.
    EXPECT_EQ(QueryDisplayCaps(nullptr, 0), 0u);
    EXPECT_TRUE(Is32BitFormat(PGFX_FMT_A8R8G8B8));
    EXPECT_TRUE(Is32BitFormat(PGFX_FMT_X8R8G8B8));
    EXPECT_FALSE(Is32BitFormat(PGFX_FMT_R5G6B5));
}

// The setting alone does not turn the triple layout on: in full screen the device id must match,
// while a window takes it on any adapter. The screen is 3072 wide so that a third is exactly 1024.
TEST(SpaceInit, TripleHeadOnlyOnTheSpanningAdapterOrInAWindow)
{
    struct Case {
        const char* what;
        uint32_t deviceId;
        int mode;
        int want;
    };
    const Case cases[] = {
        {"other adapter, full screen: ignored", 0x1234, 1, 0},
        {"spanning adapter, full screen", 0x0527, 1, 2},
        {"any adapter in a window", 0x1234, 2, 2},
    };
    for (const Case& c : cases) {
        NullSpace ns;
        ns.config.deviceId = c.deviceId;
        g_Settings.tripleHead = 2;
        ASSERT_TRUE(ns.Open(c.mode, 3072, 768)) << c.what;
        EXPECT_EQ(ns.space->tripleHead, c.want) << c.what;
        // With the triple layout the aspect is that of one third, 1024 / 768 = 1.33; without it,
        // that of the whole width, 3072 / 768 = 4. A projection built from it therefore fits the
        // area it is drawn into.
        EXPECT_FLOAT_EQ(ns.space->aspect, c.want == 2 ? 1024.0f / 768.0f : 4.0f) << c.what;
        // The middle third whatever the mode.
        ns.space->SetMonitor(2);
        PGfxViewport vp;
        ns.Device()->GetViewport(vp);
        EXPECT_EQ(vp.X, 1024u) << c.what;
        EXPECT_EQ(vp.Width, 1024u) << c.what;
    }
}

// Covers a start that fails at the device and starts refused for their arguments. In both cases
// the object must remain fit to be destroyed, because its owner still holds it.
TEST(SpaceInit, FailuresLeaveTheObjectForItsOwner)
{
    {
        NullSpace ns;
        // Mode 2 takes the desktop's format for the back buffer, so this is how an impossible
        // format gets into the start.
        ns.config.desktop.Format = PGFX_FMT_P8; // a back buffer the device cannot show
        EXPECT_FALSE(ns.Open(2));
        ns.space->Destroy(); // harmless after a failed start
        EXPECT_EQ(ns.space->device, nullptr);
    }
    {
        PGfx* sys = PGfx::CreateNull(PGfxNullConfig());
        DSpace space;
        EXPECT_FALSE(space.Init(nullptr, 1, 640, 480, 1, true, sys)); // no such adapter
        // The adapter is right this time; the width of 0 is what makes the start fail.
        EXPECT_FALSE(space.Init(nullptr, 0, 0, 480, 1, true, sys));
        // The space outlives this release, since it is destroyed at the end of the block. Its
        // destructor must not rely on the reference held here.
        sys->Release();
    }
}

// The list of kinds of draw the game ships reads, with kinds of the battle (group 1) and of
// the flight into a star system (group 2), for a renderer without a journal to draw ahead; a
// list that is missing or damaged is named, and the renderer goes on without it.
TEST(SpaceInit, TheShippedKindsOfDrawReadOrAreNamed)
{
    rendertest::LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    std::string error;
    // Starts at a value that cannot be the answer, so the 0 below proves that the call wrote it.
    size_t kinds = 99;
    EXPECT_TRUE(ns.space->SeedDrawKinds(error, &kinds)) << error;
    EXPECT_EQ(kinds, 0u) << "the null device keeps no journal";
    // The list is read and parsed here a second time, because the count of 0 from the null device
    // says nothing about what the file holds.
    std::ifstream in("misc/drawkinds.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<PGfxDrawKindEntry> list;
    ASSERT_TRUE(PGfxDrawKindList::Parse(text.data(), text.size(), list, error)) << error;
    for (uint32_t group : {1u, 2u})
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const PGfxDrawKindEntry& e) { return e.group == group; }))
            << group;

    // The list is found relative to the current folder, so moving to an empty one makes it
    // missing. The folder belongs to the whole process and must be put back for the tests that
    // follow.
    const std::string folder = PPath::GetCwd();
    const std::string dir = testpaths::MakeTempDir("drawkinds");
    ASSERT_TRUE(PPath::SetCwd(dir.c_str()));
    // From here to the restore only EXPECT is used. An ASSERT would leave the function at once,
    // with the process still in the temporary folder.
    EXPECT_FALSE(ns.space->SeedDrawKinds(error, &kinds));
    EXPECT_EQ(error, "missing");
    std::filesystem::create_directories(dir + "/misc");
    std::ofstream(dir + "/misc/drawkinds.txt") << PGfxDrawKindList::Magic << "\nkind 1 0102\nend 1\n";
    EXPECT_FALSE(ns.space->SeedDrawKinds(error, &kinds));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    // The old folder comes back before the temporary one is removed, since some platforms refuse
    // to delete a process's current folder.
    EXPECT_TRUE(PPath::SetCwd(folder.c_str()));
    std::filesystem::remove_all(dir);
}

// The width of 1000 does not divide by three. Integer division gives 333, the thirds begin at 0,
// 333 and 666, and column 999 belongs to none of them. Numbers outside 1 to 3, here 4 and -1, give
// the whole screen.
TEST(SpaceViewport, WholeScreenAndThirds)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1, 1000, 300));
    struct Case {
        int m;
        uint32_t x, w;
    };
    const Case cases[] = {{0, 0, 1000}, {1, 0, 333}, {2, 333, 333}, {3, 666, 333}, {4, 0, 1000}, {-1, 0, 1000}};
    for (const Case& c : cases) {
        ns.space->SetMonitor(c.m);
        PGfxViewport vp;
        ASSERT_TRUE(ns.Device()->GetViewport(vp));
        EXPECT_EQ(vp.X, c.x) << c.m;
        EXPECT_EQ(vp.Width, c.w) << c.m;
        EXPECT_EQ(vp.Y, 0u);
        EXPECT_EQ(vp.Height, 300u);
        EXPECT_EQ(vp.MinZ, 0.0f);
        EXPECT_EQ(vp.MaxZ, 1.0f);
        // The renderer keeps its own copy of the viewport, which must stay in step with the
        // device's.
        EXPECT_EQ(ns.space->viewport.X, c.x);
    }
}

// The products are read once before any matrix changes, so that they are cached; only then can the
// later checks catch one that was not renewed. The comparisons are bit for bit, so the renderer
// has to use the same operations in the same order as the test.
TEST(SpaceTransforms, ProductsAreCachedUntilAMatrixChanges)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DSpace& s = *ns.space;
    PMatrix w, v, p, expect;
    PMatrixTranslation(&w, 1, 2, 3);
    PMatrixRotationY(&v, 0.5f);
    PMatrixPerspectiveFovLH(&p, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    // Cleared after Open, so that changes made during the start do not count. Of the three calls
    // that follow, only the world matrix raises this counter.
    s.stats.Clear();
    s.SetWorld(w);
    s.SetView(v);
    s.SetProjection(p);
    EXPECT_EQ(s.stats[DRenderStats::WorldChanges], 1u);
    float dm[16];
    ns.Device()->GetTransform(PGFX_TS_WORLD, dm);
    // Element 12 is the x of the translation: the matrices are stored by rows, with the
    // translation in the last one.
    EXPECT_EQ(dm[12], 1.0f);

    PMatrixMultiply(&expect, &w, &v);
    EXPECT_EQ(std::memcmp(&s.GetWorldView(), &expect, sizeof expect), 0);
    PMatrix vp;
    PMatrixMultiply(&vp, &v, &p);
    // World times (view times projection). Multiplying (world times view) by the projection is
    // equal on paper but may round differently, and the exact comparison would then fail.
    PMatrixMultiply(&expect, &w, &vp);
    EXPECT_EQ(std::memcmp(&s.GetWorldViewProjection(), &expect, sizeof expect), 0);
    PMatrix inv, wv;
    PMatrixMultiply(&wv, &w, &v);
    PMatrixInverse(&inv, nullptr, &wv);
    EXPECT_EQ(std::memcmp(&s.GetWorldViewInverse(), &inv, sizeof inv), 0);

    // A new world matrix renews world-based products; the view x projection stays right.
    PMatrix w2;
    PMatrixScaling(&w2, 2, 2, 2);
    s.SetWorld(w2);
    EXPECT_EQ(s.stats[DRenderStats::WorldChanges], 2u);
    // The product of view and projection from above is used again here: a new world matrix does
    // not touch it.
    PMatrixMultiply(&expect, &w2, &vp);
    EXPECT_EQ(std::memcmp(&s.GetWorldViewProjection(), &expect, sizeof expect), 0);
    PMatrixMultiply(&expect, &w2, &v);
    EXPECT_EQ(std::memcmp(&s.GetWorldView(), &expect, sizeof expect), 0);
    // A new projection renews the products that hold it.
    PMatrix p2;
    PMatrixPerspectiveFovLH(&p2, 0.5f, 1.0f, 0.5f, 10.0f);
    s.SetProjection(p2);
    PMatrixMultiply(&vp, &v, &p2);
    EXPECT_EQ(std::memcmp(&s.GetViewProjection(), &vp, sizeof vp), 0);
}

// A field of view of 90 degrees at aspect 1 makes the projected x simply x / z, so the results can
// be worked out by hand. The result bits are 1 for x inside the viewport, 2 for y and 4 for depth;
// 7 means visible.
TEST(SpaceTransforms, ProjectionToTheViewport)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1, 800, 600));
    DSpace& s = *ns.space;
    PMatrix proj, id;
    PMatrixIdentity(&id);
    PMatrixPerspectiveFovLH(&proj, 1.5707964f, 1.0f, 1.0f, 101.0f);
    s.SetWorld(id);
    s.SetView(id);
    s.SetProjection(proj);
    PVector3 out;
    float rhw = 0;
    // The point lies on the axis and lands in the centre, 400, 300. For this projection w is the
    // distance along z, hence 1 / 50.
    EXPECT_EQ(s.Project({0, 0, 50}, &out, nullptr, &rhw), 7u);
    EXPECT_FLOAT_EQ(out.x, 400.0f);
    EXPECT_FLOAT_EQ(out.y, 300.0f);
    EXPECT_FLOAT_EQ(rhw, 1.0f / 50.0f);
    EXPECT_EQ(s.Project({50, 50, 50}, &out), 4u); // on the right and top edges: outside
    EXPECT_FLOAT_EQ(out.x, 800.0f);
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    // x / z is -0.98, which gives 400 - 392 = 8: just inside the left edge.
    EXPECT_EQ(s.Project({-49, 0, 50}, &out), 7u);
    EXPECT_EQ(s.Project({0, 0, 200}, &out), 3u); // beyond the far plane
    // Behind the eye: no bits, but the point is still written.
    out = {-1, -1, -1};
    // The fields were preset to -1 so that a write can be seen. A caller must go by the returned
    // bits and not by the point, which looks like a normal screen position.
    EXPECT_EQ(s.Project({0, 0, -5}, &out), 0u);
    EXPECT_NE(out.x, -1.0f);
    // In the middle third.
    s.SetMonitor(2);
    s.Project({0, 0, 50}, &out);
    // 800 / 3 is 266 in whole numbers, so the middle third begins at 266 and its centre lies 133
    // further on.
    EXPECT_FLOAT_EQ(out.x, 266.0f + 133.0f);
    // The upper left corner belongs to the viewport. On the right of these lines, 265.9 misses the
    // x bit by a fraction, while y = 600 and depth 1.0 lie on the far limits and count as outside.
    // Project is stricter at the top: its point that landed on y = 0 above got no bit for y.
    EXPECT_EQ(s.ViewportBits({266, 0, 0.5f}), 7u);
    EXPECT_EQ(s.ViewportBits({265.9f, 599, 0.5f}), 6u);
    EXPECT_EQ(s.ViewportBits({300, 600, 1.0f}), 1u);
}

// Many points at once land where Project puts each of them, to the bit: in front of the eye,
// behind it, on the eye plane (w = 0), with the current matrices or a given one, in a third
// of the screen.
TEST(SpaceTransforms, ProjectingManyPointsMatchesProjectingEach)
{
    // Project serves as the reference and ProjectMany must agree with it, so a faster way of
    // handling many points may not change even the last bit. A change to the arithmetic of one has
    // to be made in the other too.
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1, 800, 600));
    DSpace& s = *ns.space;
    PMatrix world, view, proj, other;
    PMatrixRotationYawPitchRoll(&world, 0.3f, -0.7f, 0.1f);
    world._41 = 3.0f;
    world._43 = 40.0f;
    const PVector3 eye = {0, 5, -20}, at = {1, 0, 30}, up = {0, 1, 0};
    PMatrixLookAtLH(&view, &eye, &at, &up);
    PMatrixPerspectiveFovLH(&proj, 1.1f, 4.0f / 3.0f, 0.5f, 900.0f);
    PMatrixPerspectiveFovLH(&other, 0.4f, 1.0f, 2.0f, 50.0f);
    s.SetWorld(world);
    s.SetView(view);
    s.SetProjection(proj);
    const PVector3 points[] = {{0, 0, 0},    {1, -1, 1},     {-30, 12, 7},  {250, 3, -8},
                               {0, 0, -85},  {0.1f, 0.2f, -60.3f}, {1e4f, -1e4f, 5}, {-0.5f, 0.25f, 0.125f}};
    constexpr int n = int(std::size(points));
    for (int monitor : {0, 3}) {
        s.SetMonitor(monitor);
        // The null pointer stands for the current matrices and the other for a given one. The
        // casts give both elements the same type, which the braced list needs.
        for (const PMatrix* m : {static_cast<const PMatrix*>(nullptr), static_cast<const PMatrix*>(&other)}) {
            PVector3 many[n];
            float rhws[n];
            s.ProjectMany(points, n, many, rhws, m);
            for (int i = 0; i < n; ++i) {
                PVector3 one;
                float rhw = 0;
                s.Project(points[i], &one, m, &rhw);
                SCOPED_TRACE("monitor " + std::to_string(monitor) + (m ? ", given matrix" : "") + ", point " +
                             std::to_string(i));
                // Comparing bytes also works where a division by a w near or at zero gives NaN,
                // which is never equal to itself under ==.
                EXPECT_EQ(std::memcmp(&many[i], &one, sizeof one), 0);
                EXPECT_EQ(std::memcmp(&rhws[i], &rhw, sizeof rhw), 0);
            }
            // Without room for 1 / w only the screen points are written.
            PVector3 again[n];
            // The points must not depend on whether 1 / w was asked for.
            s.ProjectMany(points, n, again, nullptr, m);
            EXPECT_EQ(std::memcmp(again, many, sizeof many), 0);
        }
    }
    // The eye plane and behind it: the screen point is written, 1 / w says where it was.
    const PVector3 eyePlane[] = {{0, 0, 0}, {2, 2, -10}};
    PMatrix id;
    PMatrixIdentity(&id);
    s.SetMonitor(0);
    s.SetWorld(id);
    s.SetView(id);
    s.SetProjection(proj);
    PVector3 out[2];
    float rhw[2];
    s.ProjectMany(eyePlane, 2, out, rhw);
    EXPECT_FALSE(rhw[0] > 0.0f && std::isfinite(rhw[0]));
    EXPECT_LT(rhw[1], 0.0f);
}

TEST(SpaceStates, BlendModesSetTheFactorsOfTheTable)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    PGfxDevice* d = ns.Device();
    // The row number is the blend mode. Row 0 only keeps the numbering and is not read, since the
    // loop starts at 1.
    const uint32_t table[11][2] = {{0, 0},
                                   {PGFX_BLEND_SRCALPHA, PGFX_BLEND_INVSRCALPHA},
                                   {PGFX_BLEND_ONE, PGFX_BLEND_INVSRCCOLOR},
                                   {PGFX_BLEND_ONE, PGFX_BLEND_ONE},
                                   {PGFX_BLEND_SRCALPHA, PGFX_BLEND_ONE},
                                   {PGFX_BLEND_ZERO, PGFX_BLEND_SRCCOLOR},
                                   {PGFX_BLEND_ZERO, PGFX_BLEND_INVSRCCOLOR},
                                   {PGFX_BLEND_DESTCOLOR, PGFX_BLEND_ONE},
                                   {PGFX_BLEND_INVDESTCOLOR, PGFX_BLEND_INVSRCCOLOR},
                                   {PGFX_BLEND_INVSRCALPHA, PGFX_BLEND_INVSRCALPHA},
                                   {PGFX_BLEND_ZERO, PGFX_BLEND_ONE}};
    for (int mode = 1; mode <= 10; ++mode) {
        ns.space->SetBlendMode(mode);
        EXPECT_EQ(d->GetRenderState(PGFX_RS_ALPHABLENDENABLE), 1u) << mode;
        EXPECT_EQ(d->GetRenderState(PGFX_RS_SRCBLEND), table[mode][0]) << mode;
        EXPECT_EQ(d->GetRenderState(PGFX_RS_DESTBLEND), table[mode][1]) << mode;
    }
    // 0, 11 and -1 switch blending off and leave the factors.
    for (int mode : {0, 11, -1}) {
        // Mode 3 sets both factors to ONE first. Finding ONE afterwards shows that switching off
        // did not touch the factors, so a later switch back on must set them again.
        ns.space->SetBlendMode(3);
        ns.space->SetBlendMode(mode);
        EXPECT_EQ(d->GetRenderState(PGFX_RS_ALPHABLENDENABLE), 0u) << mode;
        EXPECT_EQ(d->GetRenderState(PGFX_RS_SRCBLEND), uint32_t(PGFX_BLEND_ONE)) << mode;
    }
}

TEST(SpaceStates, StageHelpersAndDepth)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DSpace& s = *ns.space;
    PGfxDevice* d = ns.Device();
    // The arguments come in the order 1, 2, 0: the last one is the third operand, which operations
    // such as multiply-add use.
    s.SetColorOp(1, PGFX_TOP_MULTIPLYADD, PGFX_TA_TEXTURE, PGFX_TA_TFACTOR, PGFX_TA_CURRENT);
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_MULTIPLYADD));
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_COLORARG1), uint32_t(PGFX_TA_TEXTURE));
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_COLORARG2), uint32_t(PGFX_TA_TFACTOR));
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_COLORARG0), uint32_t(PGFX_TA_CURRENT));
    s.SetAlphaOp(1, PGFX_TOP_SELECTARG1, PGFX_TA_DIFFUSE); // -1: the others stay
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_ALPHAOP), uint32_t(PGFX_TOP_SELECTARG1));
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_ALPHAARG1), uint32_t(PGFX_TA_DIFFUSE));
    // With no arguments given, the ones set earlier remain, so ARG1 is still the texture. Code
    // that changes only the operation inherits whatever the stage held before.
    s.SetColorOp(1, PGFX_TOP_MODULATE);
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_COLORARG1), uint32_t(PGFX_TA_TEXTURE));
    s.SetAddressMode(0, PGFX_TADDRESS_WRAP);
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_WRAP));
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_ADDRESSV), uint32_t(PGFX_TADDRESS_WRAP));
    s.SetFilter(0, PGFX_TEXF_POINT);
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_MINFILTER), uint32_t(PGFX_TEXF_POINT));
    EXPECT_EQ(d->GetTextureStageState(0, PGFX_TSS_MAGFILTER), uint32_t(PGFX_TEXF_POINT));
    s.SetTexCoordIndex(1, 1);
    EXPECT_EQ(d->GetTextureStageState(1, PGFX_TSS_TEXCOORDINDEX), 1u);
    // The four values go in by rows, 00, 01, 10, 11, so the third, 2, is read back as element 10.
    // Stage states hold 32-bit integers, so a float is stored as its bit pattern and has to be
    // converted back.
    s.SetBumpMatrix(0, 0.5f, -1, 2, 0.25f);
    EXPECT_EQ(PGfxBitsFloat(d->GetTextureStageState(0, PGFX_TSS_BUMPENVMAT10)), 2.0f);
    s.SetBumpLuminance(0, 3, 4);
    EXPECT_EQ(PGfxBitsFloat(d->GetTextureStageState(0, PGFX_TSS_BUMPENVLOFFSET)), 4.0f);
    s.SetTextureFactor(0x80808080);
    EXPECT_EQ(d->GetRenderState(PGFX_RS_TEXTUREFACTOR), 0x80808080u);
    // Testing against the depth buffer without writing to it: the two switches are independent.
    s.SetDepth(true, false);
    EXPECT_EQ(d->GetRenderState(PGFX_RS_ZENABLE), 1u);
    EXPECT_EQ(d->GetRenderState(PGFX_RS_ZWRITEENABLE), 0u);

    NullSpace flat;
    ASSERT_TRUE(flat.Open(1, 64, 64, false));
    flat.space->SetDepth(true, true); // no depth buffer: nothing to switch
    EXPECT_EQ(flat.Device()->GetRenderState(PGFX_RS_ZENABLE), 0u);
}

// Follows the counters of clears, scenes and presents through plain, nested and interrupted
// frames. The counts run on from one part to the next, so a step added in the middle shifts the
// numbers expected after it.
TEST(SpaceFrame, ClearsBeginsEndsAndPresents)
{
    NullSpace ns;
    ns.config.depthFormats = {PGFX_FMT_D24S8};
    ASSERT_TRUE(ns.Open(1, 32, 16));
    PGfxDevice* d = ns.Device();
    // The start may have cleared or presented already, so the counters begin from zero here.
    d->ResetStats();
    ns.space->BeginFrame();
    EXPECT_TRUE(ns.space->InFrame());
    EXPECT_EQ(d->GetStats().clears, 1u);
    EXPECT_EQ(d->GetStats().scenes, 1u);
    auto* nd = static_cast<PGfxNullDevice*>(d);
    EXPECT_EQ(nd->LastClearZ(), 1.0f);
    ns.space->ClearDepth();
    EXPECT_EQ(d->GetStats().clears, 2u);
    ns.space->EndFrame();
    EXPECT_FALSE(ns.space->InFrame());
    ns.space->Present();
    EXPECT_EQ(d->GetStats().presents, 1u);

    // A frame run from inside a frame (a modal loop) is presented, and so is the outer one.
    ns.space->BeginFrame();
    // The inner frame opens a scene of its own and its end closes it, so what remains of the outer
    // frame has no scene open. The outer EndFrame must still work then.
    ns.space->BeginFrame();
    EXPECT_TRUE(ns.space->InFrame());
    ns.space->EndFrame();
    ns.space->Present();
    EXPECT_EQ(d->GetStats().presents, 2u);
    ns.space->EndFrame();
    ns.space->Present();
    EXPECT_EQ(d->GetStats().presents, 3u);

    // Flushing the scene (before a read-back) ends and begins it inside a frame, and opens
    // none outside one, such as the rest of a frame a modal loop ran in.
    ns.space->BeginFrame();
    ns.space->FlushScene();
    EXPECT_TRUE(d->InScene());
    // One scene from the first frame, two from the nested pair, one from this frame and one opened
    // again by the flush: five.
    EXPECT_EQ(d->GetStats().scenes, 5u);
    ns.space->BeginFrame();
    ns.space->EndFrame();
    // The inner frame's end has closed the scene, so there is nothing to flush, and opening one
    // here would leave a scene nobody expects.
    ns.space->FlushScene();
    EXPECT_FALSE(d->InScene());
    ns.space->EndFrame();
    ns.space->Present();
    EXPECT_EQ(d->GetStats().presents, 4u);

    // A scene that something began on the device outside the frame's own ends with the frame
    // all the same (the device shows nothing while one is open), and the next frame begins.
    ns.space->PauseFrame();
    ns.space->BeginFrame();
    ns.space->EndFrame();
    // Begun on the device directly, so the renderer's own record does not know of it. EndFrame has
    // to ask the device as well, or the present below would not be counted.
    d->BeginScene();
    ns.space->EndFrame();
    ns.space->Present();
    EXPECT_EQ(d->GetStats().presents, 5u);
    // The same from the other side: a scene is already open when the frame begins, and the frame
    // must start in spite of it.
    d->BeginScene();
    ns.space->BeginFrame();
    EXPECT_TRUE(ns.space->InFrame());
    ns.space->EndFrame();
    ns.space->Present();
    EXPECT_EQ(d->GetStats().presents, 6u);
}

// Work for later frames waits for the first frame shown: it runs inside the next frame,
// after its clear, in the order given; once a frame has been shown, work runs at once.
TEST(SpaceFrame, WorkForLaterFramesWaitsForTheFirstFrameShown)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1, 32, 16));
    PGfxDevice* d = ns.Device();
    std::vector<std::string> done;
    uint32_t clearsWhenRun = 0;
    // The counter is copied at the moment the work runs, which is how the test learns whether the
    // frame's clear came before it.
    ns.space->AfterFirstPresent([&] {
        done.push_back("first");
        clearsWhenRun = d->GetStats().clears;
    });
    ns.space->AfterFirstPresent([&] { done.push_back("second"); });
    // Neither a frame that is not presented nor a present outside the frames (the loading
    // animation's) counts.
    ns.space->BeginFrame();
    ns.space->EndFrame();
    // This goes to the device and past the renderer's own Present, so the count of frames shown
    // stays at 0.
    EXPECT_TRUE(d->Present());
    ns.space->BeginFrame();
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(ns.space->FramesPresented(), 0u);
    ns.space->EndFrame();
    // This is the first frame that counts, but presenting it does not run the work; that waits
    // until the next BeginFrame.
    ns.space->Present();
    EXPECT_TRUE(done.empty());
    // Reset so that the next frame's clear is number 1. The work must then see exactly 1: not 0,
    // which would mean before the clear.
    d->ResetStats();
    ns.space->BeginFrame();
    EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(clearsWhenRun, 1u);
    EXPECT_TRUE(ns.space->InFrame());
    ns.space->EndFrame();
    ns.space->Present();
    ns.space->BeginFrame();
    EXPECT_EQ(done.size(), 2u); // ran once
    // A frame has been shown by now, so the call runs the work before it returns and the list can
    // be checked on the next line.
    ns.space->AfterFirstPresent([&] { done.push_back("now"); });
    EXPECT_EQ(done.back(), "now");
    ns.space->EndFrame();
}

TEST(SpaceGamma, RampOnlyForGammaOtherThanOne)
{
    NullSpace ns;
    g_Settings.gamma = 2.0f;
    ASSERT_TRUE(ns.Open());
    PGfxGammaRamp ramp;
    ns.Device()->GetGammaRamp(ramp);
    // The exponent is 1 / gamma, a square root for gamma 2. Entry 64 becomes about 0.501 x 65535,
    // cut down to 32831, where a straight ramp would give 16448. The ends of the ramp stay at 0
    // and 65535.
    EXPECT_EQ(ramp.red[64], uint16_t(std::sqrt(64.0 / 255.0) * 65535.0));
    EXPECT_EQ(ramp.blue[255], 65535);
    EXPECT_EQ(ramp.green[0], 0);

    NullSpace plain; // gamma 1: the device's ramp untouched
    ASSERT_TRUE(plain.Open());
    PGfxGammaRamp before, after;
    plain.Device()->GetGammaRamp(before);
    // Zero and negative values have no usable exponent and are ignored, leaving the ramp as it
    // was.
    plain.space->SetGamma(0.0f);
    plain.space->SetGamma(-1.0f);
    plain.Device()->GetGammaRamp(after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// Entries 0 to 6 take the larger of the two values; entry 7 and above are left alone. Counters not
// set here are expected to start at zero.
TEST(SpaceStats, KeepMaxRaisesTheFirstSevenCountersSigned)
{
    DRenderStats keep, frame;
    keep[0] = 5;
    frame[0] = 9;
    keep[1] = 7;
    frame[1] = 3;
    frame[6] = 4;
    frame[7] = 100; // beyond the seven
    // As a signed number this is -2147483648, so 1 replaces it. An unsigned comparison would keep
    // it as the larger.
    keep[2] = 0x80000000u; // negative: any positive value is larger
    frame[2] = 1;
    keep.KeepMax(frame);
    EXPECT_EQ(keep[0], 9u);
    EXPECT_EQ(keep[1], 7u);
    EXPECT_EQ(keep[2], 1u);
    EXPECT_EQ(keep[6], 4u);
    EXPECT_EQ(keep[7], 0u);
    keep.Clear();
    for (uint32_t c : keep)
        EXPECT_EQ(c, 0u);
}

TEST(SpaceBuffers, WriteOnlyByDefaultInitialDataCopied)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    DBufferDesc desc;
    desc.count = 6;
    desc.data = idx;
    PGfxIndexBuffer* ib = ns.space->CreateIndexBuffer(desc);
    ASSERT_NE(ib, nullptr);
    // Six indices of 16 bits each, the size the default description gives.
    EXPECT_EQ(ib->Size(), 12u);
    EXPECT_EQ(ib->Usage(), uint32_t(PGFX_USAGE_WRITEONLY));
    EXPECT_EQ(std::memcmp(ib->Data(), idx, 12), 0);
    ib->Release();
    const float verts[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Starts from a fresh description, so nothing set for the index buffer carries over to the
    // vertex buffer.
    desc = DBufferDesc();
    desc.fvf = 0x42;
    desc.stride = 16;
    desc.count = 2;
    desc.data = verts;
    desc.usage = PGFX_USAGE_DYNAMIC;
    PGfxVertexBuffer* vb = ns.space->CreateVertexBuffer(desc);
    ASSERT_NE(vb, nullptr);
    // A usage that is given replaces the write-only default and is not added to it.
    EXPECT_EQ(vb->Usage(), uint32_t(PGFX_USAGE_DYNAMIC));
    EXPECT_EQ(vb->FVF(), 0x42u);
    EXPECT_EQ(std::memcmp(vb->Data(), verts, 32), 0);
    vb->Release();
    // A handle of 0 means no shader, and loading one on a device without shader programs gives
    // that and not an error.
    EXPECT_EQ(ns.space->LoadVertexShader(0, "shaders\\simple.vso"), 0u); // no shader programs
    EXPECT_EQ(ns.space->LoadPixelShader("shaders\\flat.pso"), 0u);
}

// One long scenario in which the slots, the list of enabled lights and the file form build on each
// other. The array holds each light at its slot number, and a deleted light's entry is set to null
// or replaced, so later steps do not use a dead pointer.
TEST(SpaceLights, SlotsEnabledListAndSaveForm)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DSpace& s = *ns.space;
    std::vector<DLight*> made;
    for (int i = 0; i < DSpace::MaxLights; ++i) {
        DLight* l = DLight::Create(&s);
        ASSERT_NE(l, nullptr) << i;
        EXPECT_EQ(l->slot, i);
        made.push_back(l);
    }
    EXPECT_EQ(DLight::Create(&s), nullptr); // all 100 slots taken
    delete made[37];
    DLight* l = DLight::Create(&s);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->slot, 37); // the freed slot is reused
    EXPECT_EQ(l->record.Range, 1e10f);
    EXPECT_EQ(l->record.Attenuation0, 1.0f);
    made[37] = l;

    // Enabled lights in enabling order; the device follows.
    made[5]->Enable(true);
    made[2]->Enable(true);
    made[9]->Enable(true);
    // Enabling a light twice must neither link it twice nor move it to the end, which would break
    // the order 5, 2, 9 checked below.
    made[2]->Enable(true); // already on: nothing
    EXPECT_EQ(s.enabledLights.first, made[5]);
    EXPECT_EQ(made[5]->next, made[2]);
    EXPECT_EQ(s.enabledLights.last, made[9]);
    bool on = false;
    ASSERT_TRUE(ns.Device()->GetLightEnable(2, on));
    EXPECT_TRUE(on);
    // Taking a light out of the middle has to join its neighbours in both directions, so next and
    // prev are both checked.
    made[2]->Enable(false);
    EXPECT_EQ(made[5]->next, made[9]);
    EXPECT_EQ(made[9]->prev, made[5]);
    ns.Device()->GetLightEnable(2, on);
    EXPECT_FALSE(on);
    delete made[9]; // the destructor switches it off
    made[9] = nullptr;
    EXPECT_EQ(s.enabledLights.last, made[5]);
    EXPECT_EQ(s.lights[9], nullptr);

    // Save form: the 104-byte record and one byte, read back into a new light.
    DLight* src = made[5];
    src->record.Type = PGFX_LIGHT_DIRECTIONAL;
    src->record.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    src->record.Direction = {0, -1, 0};
    // Changes to the record reach the device only through Apply.
    src->Apply();
    std::string dir = testpaths::MakeTempDir("light");
    std::string path = dir + "/light.bin";
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
        src->Save(out);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 105u);
    // Slot 9 is free as well by now. The copy is still expected in slot 0, so the lowest free slot
    // is taken.
    delete made[0]; // a free slot for the copy
    made[0] = nullptr;
    {
        DStream in;
        ASSERT_TRUE(in.OpenRead(path.c_str(), nullptr, false, false, false));
        DLight* copy = DLight::CreateFromStream(in, &s);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->slot, 0);
        EXPECT_EQ(std::memcmp(&copy->record, &src->record, sizeof(PGfxLight)), 0);
        // The extra byte in the file carries the enabled state, which is switched on again in
        // loading; light 5 was enabled when it was saved.
        EXPECT_TRUE(copy->enabled);
        PGfxLight onDevice;
        ASSERT_TRUE(ns.Device()->GetLight(0, onDevice));
        EXPECT_EQ(onDevice.Diffuse.g, 0.5f);
        made[0] = copy;
    }
    {
        // A short stream gives no light and keeps no slot.
        std::filesystem::resize_file(path, 50);
        DStream in;
        ASSERT_TRUE(in.OpenRead(path.c_str(), nullptr, false, false, false));
        // Makes slot 1 the lowest free one, so that it is the slot a failed load would have used
        // and the one worth checking afterwards.
        delete made[1];
        made[1] = nullptr;
        EXPECT_EQ(DLight::CreateFromStream(in, &s), nullptr);
        EXPECT_EQ(s.lights[1], nullptr);
    }
    std::filesystem::remove_all(dir);
    // Lights still alive go with the renderer.
}

// The point light has by far the largest value, 5.0, and is passed over because only directional
// lights are candidates. The choice is made again as lights are switched on and off.
TEST(SpaceLights, ShaderLightsAreTheTwoBrightestDirectionalOnes)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DSpace& s = *ns.space;
    // Set by hand, since the null device reports no shaders.
    s.shadersAvailable = true; // the choice is made for the shader programs
    auto light = [&](uint32_t type, float grey) {
        DLight* l = DLight::Create(&s);
        l->record.Type = type;
        l->record.Diffuse = {grey, grey, grey, 1};
        // Given with length 2, so the check on the constants can tell a normalised direction from
        // one that is only negated: -1 and not -2.
        l->record.Direction = {0, 0, 2};
        return l;
    };
    DLight* dim = light(PGFX_LIGHT_DIRECTIONAL, 0.2f);
    DLight* point = light(PGFX_LIGHT_POINT, 5.0f);
    DLight* bright = light(PGFX_LIGHT_DIRECTIONAL, 0.9f);
    DLight* mid = light(PGFX_LIGHT_DIRECTIONAL, 0.5f);
    DLight* tie = light(PGFX_LIGHT_DIRECTIONAL, 0.5f);
    for (DLight* l : {dim, point, bright, mid, tie})
        l->Enable(true);
    EXPECT_EQ(s.shaderLights[0], bright);
    EXPECT_EQ(s.shaderLights[1], mid); // ties keep the earlier light
    EXPECT_FLOAT_EQ(s.vertexConstants[41][2], -1.0f); // negated, normalised direction
    // The lights left are 0.9, 0.5 and 0.2, so the equal light that lost the tie moves up ahead of
    // the dim one.
    mid->Enable(false);
    EXPECT_EQ(s.shaderLights[1], tie);
    dim->Enable(false); // neither shader light: nothing changes
    EXPECT_EQ(s.shaderLights[0], bright);
}

// The mesh is put together by hand and linked into the cache with a count of 1, as a loaded one
// would be, because no file can supply it here.
TEST(SpaceCaches, MeshesSharedByNameWithCounts)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DSpace& s = *ns.space;
    auto* m = new DMesh();
    m->space = &s;
    ASSERT_TRUE(m->SetName("ships\\Cruiser"));
    m->LinkInto(s.meshes);
    m->refCount = 1;
    // Names are compared without regard to case, and a hit adds a reference that the caller has to
    // release.
    EXPECT_EQ(s.GetMesh("SHIPS\\cruiser"), m);
    EXPECT_EQ(m->refCount, 2);
    EXPECT_EQ(s.GetMesh("ships\\unknown"), nullptr); // no mesh file can be read yet
    EXPECT_EQ(m->Release(), 1);
    EXPECT_EQ(s.meshes.count, 1);
    // Release returns the references left. At 0 the mesh leaves the cache, and the pointer must
    // not be used after this.
    EXPECT_EQ(m->Release(), 0);
    EXPECT_EQ(s.meshes.count, 0);
    // Whatever is still listed goes with the renderer.
    auto* left = new DMesh();
    left->LinkInto(s.meshes);
    // References still held do not keep a mesh alive: Destroy empties the list whatever the counts
    // say.
    left->refCount = 3;
    s.Destroy();
    EXPECT_EQ(s.meshes.count, 0);
}

// A reference is stored as a 16-bit length followed by the name, and a null one as length 0 alone.
// Reading it goes through the cache by name, so the same object comes back and not a second copy.
TEST(SpaceRefs, ResourceReferencesInStreams)
{
    rendertest::LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DSpace& s = *ns.space;
    DTexture* cursors = s.GetTexture("misc\\cursors");
    ASSERT_NE(cursors, nullptr);
    std::string dir = testpaths::MakeTempDir("refs");
    std::string path = dir + "/refs.bin";
    {
        DStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
        SaveTextureRef(out, cursors);
        SaveTextureRef(out, nullptr);
        SaveMeshRef(out, nullptr);
        // The low byte comes first: 0 + 1 x 256 = 256, one more than the longest name accepted.
        const uint8_t tooLong[2] = {0, 1}; // 256 characters
        out.Write(tooLong, 2);
        std::string name(256, 'a');
        out.Write(name.data(), 256);
    }
    // "misc\cursors" has 12 characters, and the two null references take 2 bytes each. With the
    // overlong entry the sum is 276 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 2u + 12 + 2 + 2 + 2 + 256);
    {
        DStream in;
        ASSERT_TRUE(in.OpenRead(path.c_str(), nullptr, false, false, false));
        EXPECT_EQ(LoadTextureRef(in, &s), cursors);
        // Loading a reference takes a count of its own, in addition to the one from GetTexture
        // above.
        EXPECT_EQ(cursors->refCount, 2);
        EXPECT_EQ(LoadTextureRef(in, &s), nullptr);
        EXPECT_EQ(LoadMeshRef(in, &s), nullptr);
        EXPECT_EQ(LoadTextureRef(in, &s), nullptr); // longer than 255
    }
    std::filesystem::remove_all(dir);
}
