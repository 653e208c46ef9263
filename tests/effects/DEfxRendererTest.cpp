// The effect renderer on the null device: pools, animated sprites, flares (presets, layers,
// sizes, glare, the occlusion switch of a device that draws nothing), strip and snake trails,
// and the saved forms of the records.

#include "support/EffectScene.h"
#include "support/TestPaths.h"

#include "engine/DEfxAnimSprite.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxTrail.h"
#include "engine/DStream.h"
#include "engine/DVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using efxtest::Drawn;
using efxtest::EffectScene;
using efxtest::WithTexture;

namespace {

// GoogleTest builds a new fixture for each test, so pools, lists and settings kept in the scene
// start afresh and a count such as flares.count can be checked as an absolute number.
class EfxRenderer : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so R() is not used on a scene that failed to
    // open.
    void SetUp() override { ASSERT_TRUE(fx.ok); }
    DEfxRenderer& R() { return *fx.Layer(); }

    // The vertices of a batch as it was last filled.
    static std::vector<DEfxScreenVertex> Screen(DVertexBuffer* b)
    {
        std::vector<DEfxScreenVertex> out;
        // An empty batch gives an empty vector without a lock, which lets callers loop over
        // batches that received no quads.
        if (b->count <= 0)
            return out;
        const int n = b->count;
        auto* v = static_cast<DEfxScreenVertex*>(b->Lock(0, n));
        // The copy is made while the lock is held, because the pointer belongs to the buffer and
        // must not be used after Unlock.
        out.assign(v, v + n);
        b->Unlock();
        return out;
    }
    static std::vector<DEfxWorldVertex> World(DVertexBuffer* b)
    {
        std::vector<DEfxWorldVertex> out;
        if (b->count <= 0)
            return out;
        const int n = b->count;
        auto* v = static_cast<DEfxWorldVertex*>(b->Lock(0, n));
        out.assign(v, v + n);
        b->Unlock();
        return out;
    }
    // Where a world point lands on the screen.
    PVector3 Projected(const PVector3& p, float* rhw = nullptr)
    {
        PVector3 s;
        float w = 0;
        // The scene's own view and projection are set again first, so the result does not depend
        // on what a test or an earlier pass left in the space.
        fx.Space()->SetView(fx.scene.view);
        fx.Space()->SetProjection(fx.scene.projection);
        fx.Space()->Project(p, &s, &fx.Space()->GetViewProjection(), &w);
        // The reciprocal depth is optional. Size checks need it, because sizes on the screen
        // shrink in proportion to it.
        if (rhw)
            *rhw = w;
        return s;
    }

    EffectScene fx;
};

// Stream helpers: a record written to a file and read back.
struct RecordFile {
    // Must stay declared before path, whose initialiser reads it; members are initialised in
    // declaration order.
    std::string folder = testpaths::MakeTempDir("efxrecords");
    std::string path = folder + "/record.bin";
    ~RecordFile()
    {
        // The error_code overload is used because an exception leaving a destructor would end the
        // test program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::vector<uint8_t> Write(const std::function<void(DStream*)>& save)
    {
        {
            // The inner scope destroys the output stream before the file is opened for reading, so
            // the bytes returned are the complete record.
            DStream out;
            EXPECT_TRUE(out.OpenWrite(path.c_str(), nullptr, false, false));
            save(&out);
        }
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const std::vector<uint8_t>& bytes)
    {
        // The temporary stream is closed at the end of this statement, so a following Read sees
        // all the bytes. Opening it also empties the file, so nothing of a longer earlier record
        // remains.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Returns whatever the loader returns. The input stream is gone by then, so a loaded record
    // must not depend on it.
    template <class F> auto Read(F load)
    {
        DStream in;
        EXPECT_TRUE(in.OpenRead(path.c_str(), nullptr, false, false, false));
        return load(&in);
    }
};

} // namespace

// ---- Pools -----------------------------------------------------------------------------------------

TEST_F(EfxRenderer, RecordsComeFromThePoolsAndGoBack)
{
    DEfxFlare* f = R().NewFlare();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->visible);
    EXPECT_EQ(f->visibleLayers, 0x480u); // preset 1
    EXPECT_EQ(f->reflectionStrength, 1.0f);
    EXPECT_EQ(R().flares.count, 1);
    f->Release();
    EXPECT_EQ(R().flares.count, 0);
    EXPECT_EQ(R().flarePool.count, 1);
    f->Release(); // a second release of a pooled record does nothing
    EXPECT_EQ(R().flarePool.count, 1);
    // Taking from the pool comes before allocating: the pointer is the same and the pool count
    // falls from 1 to 0.
    EXPECT_EQ(R().NewFlare(), f); // the same memory again
    EXPECT_EQ(R().flarePool.count, 0);

    DEfxTrail* t = R().NewTrail();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texture, 11);
    EXPECT_EQ(t->blend, 2);
    EXPECT_EQ(t->animationSpeed, 25.0f);
    EXPECT_EQ(t->texRect[3], 1.0f);
    t->Release();
    EXPECT_EQ(R().NewTrail(), t);

    // One below the range, one above it and a negative number. The refused record must leave the
    // active list as well, or it would be drawn as a sprite without a type.
    for (int bad : {0, 14, -1}) {
        EXPECT_EQ(R().NewAnimSprite(bad), nullptr) << bad;
        EXPECT_EQ(R().sprites.count, 0);
    }
    DEfxAnimSprite* s = R().NewAnimSprite(11);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode, DEfxAnimSprite::Loop);
    EXPECT_EQ(s->frameCount, 16);
    // 16 frames at 25 frames a second last 16 / 25 = 0.64 s.
    EXPECT_NEAR(s->length, 0.64f, 1e-6f);
    EXPECT_EQ(R().spritePool.count, 0); // the refused records went back and were taken again
    EXPECT_EQ(R().sprites.count, 1);
}

// ---- Animated sprites ------------------------------------------------------------------------------

TEST_F(EfxRenderer, SpritesPlayTheirFramesOnceOrInALoop)
{
    struct Case {
        int type;
        float fps;
        float time;
        const char* texture; // "" nothing drawn
    } cases[] = {
        {1, 25, 0.0f, "fx\\explosion_A_1"},  {1, 25, 0.62f, "fx\\explosion_A_1"}, {1, 25, 0.66f, "fx\\explosion_A_2"},
        {1, 25, 1.27f, "fx\\explosion_A_2"}, {1, 25, 1.29f, ""},                   {1, 25, -0.1f, ""},
        {2, 25, 0.1f, "fx\\explosion_B_1"},  {13, 25, 1.0f, "fx\\ionize_A_2"},     {11, 25, 0.3f, "fx\\ebomb_A"},
        {11, 25, 5.3f, "fx\\ebomb_A"},       {12, 25, 0.0f, ""},                   {1, 50, 0.62f, "fx\\explosion_A_2"},
        {1, 50, 0.65f, ""},
    };
    // The frame number is time times fps, rounded down, and 16 frames fill one texture. At 25 fps,
    // 0.62 s is frame 15, the last of the first texture, and 0.66 s is frame 16, the first of the
    // second; 1.29 s is frame 32, past the end. Type 11 loops: 5.3 s is frame 132, which wraps to
    // frame 4.
    for (const Case& c : cases) {
        DEfxAnimSprite* s = R().NewAnimSprite(c.type);
        ASSERT_NE(s, nullptr);
        s->position = {0, 0, 100};
        s->size = 1.0f;
        s->framesPerSecond = c.fps;
        s->time = c.time;
        // A frame of zero seconds does not age the sprite, so it is drawn at exactly the time of
        // the case.
        const std::vector<Drawn> d = fx.Frame(0.0f);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.time << " s, " << c.fps << " fps");
        if (*c.texture) {
            ASSERT_EQ(d.size(), 1u);
            EXPECT_EQ(d[0].texture, c.texture);
            EXPECT_EQ(d[0].blend, 3);
            EXPECT_EQ(d[0].primitives, 2u);
            EXPECT_TRUE(d[0].depthTest);
            EXPECT_TRUE(s->drawn);
        } else {
            EXPECT_TRUE(d.empty());
            EXPECT_FALSE(s->drawn);
        }
        // The length stays 1.28 s for the 50 fps cases too. Setting framesPerSecond does not
        // change it, although the frames then run out after 0.64 s.
        EXPECT_NEAR(s->length, c.type == 11 ? 0.64f : c.type == 12 ? 0.0f : 1.28f, 1e-6f);
        // Released before the next case, so that a frame holds one sprite and the draw count of 1
        // stays meaningful.
        s->Release();
    }
}

TEST_F(EfxRenderer, ASpriteSitsWhereItsPositionProjectsWithItsFramesCell)
{
    DEfxAnimSprite* s = R().NewAnimSprite(1);
    s->position = {10, -5, 100};
    s->size = 2.0f;
    s->color = {1, 0.5f, 0, 1};
    s->time = 0.2f; // frame 5: column 1, row 1
    fx.Frame(0.0f);
    float rhw = 0;
    const PVector3 at = Projected(s->position, &rhw);
    const std::vector<DEfxScreenVertex> v = Screen(R().animations[0].batch);
    ASSERT_EQ(v.size(), 6u);
    // Half the side in pixels: the renderer's scale, the sprite's size of 2, the reciprocal depth
    // and a factor of 32. Halving the distance would double it.
    const float half = R().spriteScale * 2.0f * rhw * 32.0f;
    EXPECT_NEAR(R().spriteScale, 0.70028013f * 480.0f / 768.0f, 1e-5f);
    // Vertex 0 is the top left corner and vertex 4 the bottom right one, so these two fix the
    // whole quad.
    EXPECT_NEAR(v[0].x, at.x - half, 1e-3f);
    EXPECT_NEAR(v[0].y, at.y - half, 1e-3f);
    EXPECT_NEAR(v[4].x, at.x + half, 1e-3f);
    EXPECT_NEAR(v[4].y, at.y + half, 1e-3f);
    EXPECT_NEAR(v[0].z, at.z, 1e-6f);
    EXPECT_NEAR(v[0].rhw, rhw, 1e-9f);
    // Packed as alpha, red, green, blue. Green 0.5 becomes 127.5 and is rounded up to 0x80, not
    // cut to 0x7F.
    EXPECT_EQ(v[0].colour, 0xFFFF8000u);
    // The texture is a grid of four by four cells. Frame 5 is column 5 % 4 = 1 and row 5 / 4 = 1,
    // so its cell runs from 0.25 to 0.5 both ways.
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(v[0].v, 0.25f);
    EXPECT_FLOAT_EQ(v[4].u, 0.5f);
    EXPECT_FLOAT_EQ(v[4].v, 0.5f);

    // Behind the eye, wholly off the screen, or too small: nothing.
    for (PVector3 p : {PVector3{0, 0, -100}, PVector3{400, 0, 100}, PVector3{0, 0, 90000}}) {
        // Time and size stay as they were, so frame 5 is still due and the position alone explains
        // an empty frame.
        s->position = p;
        EXPECT_TRUE(fx.Frame(0.0f).empty()) << p.x << " " << p.z;
    }
}

TEST_F(EfxRenderer, BackAndForthSpritesTurnAtTheirEnds)
{
    DEfxAnimSprite* s = R().NewAnimSprite(11);
    s->mode = DEfxAnimSprite::BackAndForth;
    // The end frames are not doubled, so a full swing takes 30 frames and not 32: frame 16 shows
    // 30 - 16 = 14, frame 29 shows 1, and frame 30 starts again at 0.
    const int expected[] = {0, 1, 14, 15, 14, 1, 0, 1};
    const int frames[] = {0, 1, 14, 15, 16, 29, 30, 31};
    // Half a frame is added so that each time falls in the middle of its frame, where float
    // rounding cannot tip it into a neighbour.
    for (size_t i = 0; i < std::size(frames); ++i)
        EXPECT_EQ(s->FrameAt((float(frames[i]) + 0.5f) / 25.0f), expected[i]) << frames[i];
}

// ---- Flares ----------------------------------------------------------------------------------------

TEST_F(EfxRenderer, PresetsChooseTheLayersOfBothStates)
{
    struct Case {
        int preset;
        bool second;
        // In order: the layers when seen, those of them in the second colour, the layers when
        // hidden, and those of them in the second colour. In every case here a second-colour mask
        // is a subset of the mask before it.
        uint32_t masks[4];
    } cases[] = {
        {1, false, {0x480, 0, 0x2, 0}},     {2, true, {0x88, 0x8, 0x3, 0x1}},
        {5, true, {0x2688, 0x2208, 0x3, 0x1}}, {9, false, {0x20400, 0, 0x8000, 0}},
        {10, true, {0x50C00, 0x10000, 0xC000, 0x4000}}, {12, false, {0x80004, 0x4, 0x80004, 0x4}},
        {13, true, {0x3002, 0x2, 0x1002, 0x2}},
    };
    DEfxFlare* f = R().NewFlare();
    for (const Case& c : cases) {
        // The same flare runs through all cases, so a preset must overwrite what the last one
        // left: preset 9 without a second colour has to clear the 0x2208 that preset 5 set.
        f->SetPreset(c.preset, c.second);
        EXPECT_EQ(f->visibleLayers, c.masks[0]) << c.preset;
        EXPECT_EQ(f->visibleSecond, c.masks[1]) << c.preset;
        EXPECT_EQ(f->hiddenLayers, c.masks[2]) << c.preset;
        EXPECT_EQ(f->hiddenSecond, c.masks[3]) << c.preset;
    }
    // Preset 13 without a second colour keeps the second-colour masks; 14 keeps everything.
    f->SetPreset(13, false);
    EXPECT_EQ(f->visibleLayers, 0x3002u);
    EXPECT_EQ(f->visibleSecond, 0x2u);
    // 14 is outside the presets that set masks, so the values of preset 13 must survive the call.
    f->SetPreset(14, true);
    EXPECT_EQ(f->visibleLayers, 0x3002u);
    EXPECT_EQ(f->hiddenLayers, 0x1002u);
}

TEST_F(EfxRenderer, ADeviceThatDrawsNothingSwitchesOcclusionOff)
{
    // g_Settings is global and not part of the fixture. The flag is cleared here because the high
    // quality setting draws the star texture in place of the glow checked at the end.
    g_Settings.flags = DSettings::DefaultFlags & ~DSettings::FlagHighQualityFlares;
    DEfxFlare* f = R().NewFlare();
    f->SetPreset(2, false);
    f->position = {0, 0, 100};
    f->size = 20.0f;
    EXPECT_FALSE(R().occlusionOff);
    const std::vector<Drawn> d = fx.Frame(0.02f);
    // The probe colour did not come back from the null device: no probes from now on, and a
    // flare fully on screen counts as seen.
    EXPECT_TRUE(R().occlusionOff);
    EXPECT_EQ(R().probeColour, 0u);
    EXPECT_EQ(f->visibility, 1.0f);
    // -1 means that the flare holds no probe, so no later frame waits for a result.
    EXPECT_EQ(f->probeIndex, -1);
    ASSERT_FALSE(d.empty());
    // Only the last draw is checked; what the first frame draws before the flare while trying out
    // the probe is left open.
    EXPECT_EQ(d.back().texture, "fx\\flare_glow");
}

TEST_F(EfxRenderer, FlaresDrawTheLayersOfTheirStateAndSize)
{
    // Turned off in advance, so that whether a flare counts as seen depends on its flags and
    // screen position and not on a probe.
    R().occlusionOff = true;
    DEfxFlare* f = R().NewFlare();
    f->SetPreset(2, false);
    f->size = 20.0f;
    f->color = {1, 0.5f, 0.25f, 1};
    struct Case {
        const char* what;
        PVector3 position;
        float size;
        uint32_t flags;
        uint32_t displayFlags;
        std::vector<Drawn> expected;
    };
    const uint32_t hq = DSettings::DefaultFlags | DSettings::FlagHighQualityFlares;
    const uint32_t lq = DSettings::DefaultFlags & ~DSettings::FlagHighQualityFlares;
    // At one distance the screen size is proportional to the flare's size, so sizes 20, 2 and 0.5
    // at depth 100 land above 0.04, between the two limits and below 0.003. A seen flare is drawn
    // without depth test; a hidden one goes to the device with it, so the scene's depth decides
    // what shows.
    const Case cases[] = {
        {"seen: the glow of row 9", {0, 0, 100}, 20, 0, lq, {{PGFX_PT_TRIANGLELIST, 2, 2, "fx\\flare_glow", false}}},
        {"seen, high quality: the star of row 11", {0, 0, 100}, 20, 0, hq,
         {{PGFX_PT_TRIANGLELIST, 2, 2, "fx\\flare_star", false}}},
        {"behind: the depth-tested glow of row 1", {0, 0, 100}, 20, DEfxFlare::NoProbe | DEfxFlare::HiddenUnprobed, lq,
         {{PGFX_PT_TRIANGLELIST, 2, 2, "fx\\flare_glow", true}}},
        {"partly off screen counts as hidden", {150, 0, 100}, 20, 0, lq,
         {{PGFX_PT_TRIANGLELIST, 2, 2, "fx\\flare_glow", true}}},
        {"between 0.003 and 0.04: one point", {0, 0, 100}, 2, 0, lq, {{PGFX_PT_POINTLIST, 1, 2, "", true}}},
        {"below 0.003: nothing", {0, 0, 100}, 0.5f, 0, lq, {}},
        {"behind the eye: nothing", {0, 0, -100}, 20, 0, lq, {}},
        {"invisible: nothing", {0, 0, 100}, 20, 0, lq, {}},
    };
    for (const Case& c : cases) {
        // The quality flag is read when drawing, so it can change between frames for the same
        // flare.
        g_Settings.flags = c.displayFlags;
        f->position = c.position;
        f->size = c.size;
        f->flags = c.flags;
        // The visibility comes from the text of the case. Rewording that text means changing this
        // line too, or the flare would be drawn and the count would not match.
        f->visible = std::string(c.what) != "invisible: nothing";
        const std::vector<Drawn> d = fx.Frame(0.02f);
        // Must be fatal, because the loop below indexes the expected list by the number of draws.
        ASSERT_EQ(d.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_EQ(d[i].type, c.expected[i].type) << c.what;
            EXPECT_EQ(d[i].primitives, c.expected[i].primitives) << c.what;
            EXPECT_EQ(d[i].blend, c.expected[i].blend) << c.what;
            EXPECT_EQ(d[i].texture, c.expected[i].texture) << c.what;
            EXPECT_EQ(d[i].depthTest, c.expected[i].depthTest) << c.what;
        }
    }
}

TEST_F(EfxRenderer, LayerQuadsAreSizedByDistanceAndTheTexturesCrop)
{
    R().occlusionOff = true;
    // Low quality, so that the quad goes to batch 9, which is read below.
    g_Settings.flags = DSettings::DefaultFlags & ~DSettings::FlagHighQualityFlares;
    DEfxFlare* f = R().NewFlare();
    f->SetPreset(2, false);
    f->position = {0, 0, 200};
    f->size = 30.0f;
    f->color = {0.5f, 1, 1, 1};
    fx.Frame(0.02f);
    float rhw = 0;
    const PVector3 at = Projected(f->position, &rhw);
    // The screen height of 480 is taken relative to 768, giving 0.625, then multiplied by the
    // flare scale, the size and the reciprocal depth.
    const float screenSize = (480.0f / 768.0f) * R().flareScale * 30.0f * rhw;
    EXPECT_NEAR(f->screenSize, screenSize, 1e-6f);
    const std::vector<DEfxScreenVertex> v = Screen(R().flareBatches[9]);
    ASSERT_EQ(v.size(), 6u);
    // The quad shrinks by the same 0.68 as the texture crop (0.84 - 0.16), so the picture keeps
    // its scale and just loses its border.
    const float half = 40.0f * screenSize * 0.68f;
    EXPECT_NEAR(v[0].x, at.x - half, 1e-3f);
    EXPECT_NEAR(v[4].y, at.y + half, 1e-3f);
    EXPECT_EQ(v[0].colour, 0xFF80FFFFu);
    EXPECT_NEAR(v[0].u, 0.16f, 1e-6f); // the central 68 % of the glow
    EXPECT_NEAR(v[4].u, 0.84f, 1e-6f);
    EXPECT_EQ(v[0].z, 0.0f); // a row without depth test
    // Without a depth test the quad is plain screen space, so z and rhw are constants, unlike a
    // sprite's, which come from the projection.
    EXPECT_EQ(v[0].rhw, 1.0f);

    // A fixed-size flare keeps its size in pixels at any distance.
    f->flags = DEfxFlare::FixedSize;
    f->size = 0.5f;
    // 0.5 * 0.625 = 0.3125 at both depths; neither the reciprocal depth nor the flare scale takes
    // part.
    for (float z : {100.0f, 5000.0f}) {
        f->position = {0, 0, z};
        fx.Frame(0.02f);
        EXPECT_NEAR(f->screenSize, 0.5f * 480.0f / 768.0f, 1e-6f) << z;
    }
}

TEST_F(EfxRenderer, LensReflectionsLieOnTheLineThroughTheScreenCentre)
{
    R().occlusionOff = true;
    DEfxFlare* f = R().NewFlare();
    f->SetPreset(5, false); // with the 16 lens reflections
    // Off the centre on both axes. A flare at the centre would make the line check below zero for
    // any reflection.
    f->position = {40, 30, 100};
    f->size = 20.0f;
    // Drawn into a target that keeps alpha, where even the faintest reflections, black once
    // rounded, go to the device (over the back buffer they would draw nothing).
    PGfxDevice* device = fx.Space()->device;
    PGfxSurface* target = device->CreateRenderTarget(640, 480, PGFX_FMT_A8R8G8B8, false);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(device->SetRenderTarget(target, nullptr));
    fx.Frame(0.02f);
    // The back buffer and its depth surface go back on before the target is released, so the
    // device is not left drawing into a surface the test has given up.
    device->SetRenderTarget(fx.Space()->backBuffer, fx.Space()->depthSurface);
    target->Release();
    const PVector3 at = Projected(f->position);
    int reflections = 0;
    for (int row : {14, 15, 16, 17, 18}) {
        const std::vector<DEfxScreenVertex> v = Screen(R().flareBatches[row]);
        // Six vertices make one quad. The test is written as q + 5 < size because size - 5 would
        // wrap round to a huge number for an empty batch.
        for (size_t q = 0; q + 5 < v.size(); q += 6) {
            const float cx = (v[q].x + v[q + 4].x) / 2 - 320, cy = (v[q].y + v[q + 4].y) / 2 - 240;
            // The cross product of the reflection's and the flare's offsets from the centre (320,
            // 240). It is zero when both lie on one line through the centre, on either side of it.
            EXPECT_NEAR(cx * (at.y - 240) - cy * (at.x - 320), 0.0f, 0.5f) << "row " << row;
            ++reflections;
        }
    }
    EXPECT_EQ(reflections, 16);
}

TEST_F(EfxRenderer, GlareBoostsAFlareThatComesIntoView)
{
    R().occlusionOff = true;
    DEfxFlare* f = R().NewFlare();
    f->SetPreset(2, false);
    f->position = {0, 0, 100};
    f->size = 20.0f;
    f->glare = 1.0f;
    fx.Frame(0.016f);
    // The smoothed glare follows the glare at 0.8 a second and the boost comes from the gap
    // between them. After 0.016 s the gap is 1 - 0.0128 = 0.9872, giving 0.9872 * 20 + 1 = 20.744.
    EXPECT_NEAR(f->sizeBoost, (1.0f - 0.016f * 0.8f) * 20.0f + 1.0f, 1e-4f);
    EXPECT_GT(f->sizeBoost, 20.0f);
    float t = 0.016f;
    // The limit of 3 s ends the loop if the boost should fail to fall back to 1.
    while (f->sizeBoost > 1.0f && t < 3.0f) {
        fx.Frame(0.016f);
        t += 0.016f;
    }
    // At 0.8 a second the gap of 1 closes in 1.25 s; the extra 0.02 s allows for the last whole
    // step of 0.016 s.
    EXPECT_LE(t, 1.25f + 0.02f);
    // Exactly 1, so the smoothing stops at the glare and does not overshoot it.
    EXPECT_EQ(f->glarePerPass[0], 1.0f);
    f->glare = 0.0f; // no glare: no boost, and the smoothing starts again
    fx.Frame(0.016f);
    EXPECT_EQ(f->sizeBoost, 1.0f);
    EXPECT_EQ(f->glarePerPass[0], 0.0f);
}

TEST_F(EfxRenderer, LaterPassesOfAFrameReuseTheFirstPassFrameTime)
{
    R().occlusionOff = true;
    DEfxFlare* f = R().NewFlare();
    f->position = {0, 0, 100};
    f->size = 20.0f;
    f->glare = 1.0f;
    fx.Space()->tripleHead = 2;
    fx.Space()->SetView(fx.scene.view);
    fx.Space()->SetProjection(fx.scene.projection);
    // The clock is set by hand and Render called directly, because the test needs three passes
    // that share one frame's time.
    R().clock = 0.1f;
    fx.Space()->SetMonitor(1);
    R().Render(); // the clock is spent on the first pass
    EXPECT_NEAR(R().frameTime, 0.1f, 1e-7f);
    // The first pass moves the clock into frameTime and empties it. Later passes would see zero
    // seconds if they read the clock again.
    EXPECT_EQ(R().clock, 0.0f);
    for (int m : {2, 3}) {
        fx.Space()->SetMonitor(m);
        R().Render();
        EXPECT_NEAR(R().frameTime, 0.1f, 1e-7f);
        // 0.1 s at 0.8 a second is 0.08. If the passes shared one value, it would have grown
        // further with each pass.
        EXPECT_NEAR(f->glarePerPass[m], 0.08f, 1e-6f) << m; // each pass smooths its own glare
    }
    fx.Space()->SetMonitor(0);
}

// ---- Trails ----------------------------------------------------------------------------------------

TEST_F(EfxRenderer, AStripIsAnOuterAndACoreRibbonFacingTheCamera)
{
    DEfxTrail* t = R().NewTrail();
    t->start = {0, 0, 100};
    t->end = {0, 50, 100};
    t->radius = 4.0f;
    t->outer = {1, 0, 0, 1};
    t->core = {1, 1, 1, 1};
    t->blend = 3;
    std::vector<Drawn> d = fx.Frame(0.02f);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].texture, "fx\\beam");
    EXPECT_EQ(d[0].blend, 3);
    EXPECT_EQ(d[0].primitives, 4u);
    // The batches are ordered by texture from 11 and then by blend from 2, so texture 11 with
    // blend 3 is batch 1.
    const std::vector<DEfxWorldVertex> v = World(R().trailBatches[1]);
    ASSERT_EQ(v.size(), 12u);
    // The ribbon lies across the view: its width along x.
    EXPECT_NEAR(std::fabs(v[0].x - v[1].x), 8.0f, 1e-4f);
    // The outer ribbon is twice the radius of 4 wide. The core is a fifth of that, 1.6.
    EXPECT_NEAR(std::fabs(v[6].x - v[7].x), 1.6f, 1e-4f);
    EXPECT_FLOAT_EQ(v[0].y, 50.0f); // end first, with the top v
    EXPECT_FLOAT_EQ(v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(v[2].v, 1.0f);
    // Vertices 0 to 5 are the outer ribbon and 6 to 11 the core. The core comes later in the
    // batch, so it is drawn over the outer one.
    EXPECT_EQ(v[0].diffuse, 0xFFFF0000u);
    EXPECT_EQ(v[6].diffuse, 0xFFFFFFFFu);

    // A black outer colour drops the outer ribbon; a strip without length draws nothing.
    t->outer = DColors::Black;
    d = fx.Frame(0.02f);
    ASSERT_EQ(d.size(), 1u);
    // Two triangles are left: the core alone.
    EXPECT_EQ(d[0].primitives, 2u);
    t->end = t->start;
    EXPECT_TRUE(fx.Frame(0.02f).empty());
}

TEST_F(EfxRenderer, TrailsWithoutABatchAreNeitherDrawnNorAged)
{
    for (auto [texture, blend] : {std::pair{14, 2}, std::pair{11, 4}, std::pair{0, 2}}) {
        DEfxTrail* t = R().NewTrail();
        // Made a snake so that ageing would show: a drawn snake drops a node and starts its timer,
        // while these must keep both at zero.
        ASSERT_TRUE(t->SetSnake(0.1f, 0, 0.5f, 0.5f));
        t->texture = texture;
        t->blend = blend;
        t->start = {0, 0, 100};
        t->radius = 5;
        EXPECT_TRUE(fx.Frame(0.05f).empty());
        EXPECT_EQ(t->count, 0) << texture << " " << blend;
        EXPECT_EQ(t->timer, 0.0f);
        // Released in each round, or the trails of earlier rounds would still be in the list when
        // the batches are counted below.
        t->Release();
    }
    // Each of the six batches has its texture, blend and v addressing.
    const int batches[6][2] = {{11, 2}, {11, 3}, {12, 2}, {12, 3}, {13, 2}, {13, 3}};
    for (const auto& b : batches) {
        DEfxTrail* t = R().NewTrail();
        t->texture = b[0];
        t->blend = b[1];
        t->start = {0, 0, 100};
        t->end = {10, 0, 100};
        t->radius = 2;
        fx.Frame(0.02f);
        // The raw log is read here because it holds the texture addressing of the draw.
        const auto& log = fx.Device()->DrawLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(efxtest::BlendModeOf(log[0]), b[1]);
        EXPECT_EQ(efxtest::TextureName(fx.Space(), log[0].texture0), DEfxRenderer::Textures[b[0]].name);
        EXPECT_EQ(log[0].addressV0, b[0] == 13 ? uint32_t(PGFX_TADDRESS_WRAP) : uint32_t(PGFX_TADDRESS_CLAMP));
        t->Release();
    }
}

TEST_F(EfxRenderer, SnakeNodeRingsFollowTheirEnvelope)
{
    DEfxTrail* t = R().NewTrail();
    // An interval of 0.005 s is refused before a ring is allocated, so nodes stays null and the
    // trail is not turned into a snake.
    EXPECT_FALSE(t->SetSnake(0.005f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(t->nodes, nullptr);
    ASSERT_TRUE(t->SetSnake(0.25f, 0.5f, 0.5f, 1.0f));
    // The three phases add up to a life of 2 s. At one node every 0.25 s that is 8 living nodes,
    // and the ring has 12 places, leaving room for nodes that have died but are not yet dropped.
    EXPECT_EQ(t->capacity, 12);
    EXPECT_FLOAT_EQ(t->nodeLife, 2.0f);
    EXPECT_FLOAT_EQ(t->texRect[1], 0.5f);
    EXPECT_FLOAT_EQ(t->texRect[3], 0.5f);
}

TEST_F(EfxRenderer, AStillSnakeHeadDropsNoNodes)
{
    DEfxTrail* t = R().NewTrail();
    ASSERT_TRUE(t->SetSnake(0.1f, 0, 1.0f, 1.0f));
    t->texture = 13;
    t->start = {0, 0, 100};
    t->radius = 5;
    for (int i = 0; i < 20; ++i)
        fx.Frame(0.05f);
    // 20 frames of 0.05 s are 1 s, enough for ten intervals of 0.1 s, yet the one node stays alone
    // because the head has not moved.
    EXPECT_EQ(t->count, 1);
    EXPECT_LE(t->timer, 0.0f); // expired, waiting for the head to move
    t->start.x += 1;
    fx.Frame(0.05f);
    EXPECT_EQ(t->count, 2);
    // The timer starts again from the full interval. The time it was overdue is not carried over,
    // or the next nodes would come in a burst.
    EXPECT_NEAR(t->timer, 0.1f, 1e-6f);
}

TEST_F(EfxRenderer, AMovingSnakeGrowsThenDropsItsDeadNodesOnePerFrame)
{
    DEfxTrail* t = R().NewTrail();
    ASSERT_TRUE(t->SetSnake(0.1f, 0.1f, 0.2f, 0.2f)); // nodes live 0.5 s
    t->texture = 13;
    t->blend = 3;
    t->radius = 5;
    t->tailRadius = 15;
    t->core = DColors::White;
    t->outer = {0, 0.5f, 1, 1};
    t->direction = {0, 1, 0};
    int most = 0;
    std::vector<int> counts;
    for (int i = 0; i < 60; ++i) {
        t->start = {float(i) * 2.0f, 0, 300};
        fx.Frame(0.05f);
        counts.push_back(t->count);
        most = std::max(most, t->count);
        // The ring has no place beyond its capacity, so a count above it would mean that new nodes
        // overwrite living ones.
        ASSERT_LE(t->count, t->capacity);
    }
    // Two new nodes a second ... every 0.1 s, each living 0.5 s: the ring settles near six.
    EXPECT_GE(most, 5);
    EXPECT_LE(most, 8);
    // Nodes drift with the direction they were given and widen as they fade.
    const DEfxSnakeNode& oldest = t->nodes[(t->head + t->count - 1) % t->capacity];
    EXPECT_GT(oldest.position.y, 0.0f);
    EXPECT_GT(oldest.radius, 5.0f);
    // At the end of its life a node has faded to zero, so dropping it cannot be seen as a jump.
    EXPECT_EQ(oldest.level, 0.0f);
    // Texture 13 with blend 3 is the last of the six batches.
    const std::vector<DEfxWorldVertex> v = World(R().trailBatches[5]);
    EXPECT_FALSE(v.empty());
    EXPECT_EQ(v.size() % 6, 0u);

    // Orphaned, the snake drops no more nodes, fades out and goes back to the pool.
    t->orphan = true;
    // Taken before the fade, so the check holds whatever the pool already contained.
    const int pooled = R().trailPool.count;
    // 40 frames are 2 s, four times the life of a node, which bounds the loop. The trail goes back
    // to the pool inside it, so t must not be used afterwards.
    for (int i = 0; i < 40 && R().trails.count > 0; ++i)
        fx.Frame(0.05f);
    EXPECT_EQ(R().trails.count, 0);
    EXPECT_EQ(R().trailPool.count, pooled + 1);
}

TEST_F(EfxRenderer, ASnakeSeenEndOnShowsDiscsInCrossSectionMode)
{
    for (bool crossSection : {true, false}) {
        DEfxTrail* t = R().NewTrail();
        // Nodes live 2 s and the loop lasts 0.6 s, so none dies while the snake grows.
        ASSERT_TRUE(t->SetSnake(0.05f, 0, 1.0f, 1.0f));
        t->texture = 13;
        t->crossSection = crossSection;
        t->radius = 5;
        t->tailRadius = 5;
        t->core = DColors::White;
        t->outer = DColors::White;
        std::vector<Drawn> d;
        for (int i = 0; i < 10; ++i) { // straight away from the camera
            t->start = {0, 0, 200.0f + 20.0f * float(i)};
            // 0.06 s is longer than the interval of 0.05 s and the head moves each time, so the
            // frames steadily add nodes. Only the last frame's draws are kept.
            d = fx.Frame(0.06f);
        }
        SCOPED_TRACE(crossSection ? "cross-section" : "ribbons");
        ASSERT_GE(t->count, 4);
        // The two textures exclude each other. The name must match in full here, since the first
        // is the beginning of the second.
        EXPECT_EQ(WithTexture(d, "fx\\cloud_snake").empty(), crossSection);
        EXPECT_EQ(WithTexture(d, "fx\\cloud_snake_circ").empty(), !crossSection);
        t->Release();
    }
}

// ---- Saved records ---------------------------------------------------------------------------------

TEST_F(EfxRenderer, RecordsSaveAndLoadWordForWord)
{
    RecordFile file;
    DEfxFlare* f = R().NewFlare();
    f->SetPreset(6, true);
    f->flags = 0x19;
    f->position = {1, 2, 3};
    f->size = 44;
    f->colorB = {0.1f, 0.2f, 0.3f, 0.4f};
    f->glare = 0.7f;
    f->glarePerPass[2] = 0.25f;
    const auto flareBytes = file.Write([&](DStream* s) { f->Save(s); });
    // 40 words of 4 bytes, a fixed size.
    EXPECT_EQ(flareBytes.size(), 160u);
    DEfxFlare* g = file.Read([&](DStream* s) { return DEfxFlare::Load(s, &R()); });
    ASSERT_NE(g, nullptr);
    // A loaded record joins the end of the active list like a new one.
    EXPECT_EQ(R().flares.last, g);
    EXPECT_EQ(g->renderer, &R());
    EXPECT_EQ(g->visibleSecond, f->visibleSecond);
    // Saving the copy and comparing bytes covers all saved fields at once, including those that
    // have no check of their own here.
    EXPECT_EQ(file.Write([&](DStream* s) { g->Save(s); }), flareBytes);

    DEfxAnimSprite* s = R().NewAnimSprite(4);
    s->time = 0.5f;
    s->position = {5, 6, 7};
    const auto spriteBytes = file.Write([&](DStream* st) { s->Save(st); });
    // 21 words followed by the two animation numbers, which therefore lie at bytes 84 and 88.
    EXPECT_EQ(spriteBytes.size(), 21u * 4 + 8);
    DEfxAnimSprite* s2 = file.Read([&](DStream* st) { return DEfxAnimSprite::Load(st, &R()); });
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->firstAnimation, 2);
    EXPECT_EQ(s2->secondAnimation, 3);
    EXPECT_EQ(file.Write([&](DStream* st) { s2->Save(st); }), spriteBytes);

    DEfxTrail* t = R().NewTrail();
    ASSERT_TRUE(t->SetSnake(0.1f, 0.1f, 0.1f, 0.1f));
    t->texture = 13;
    t->radius = 3;
    for (int i = 0; i < 5; ++i) {
        t->start = {float(i), 0, 100};
        fx.Frame(0.1f);
    }
    const auto trailBytes = file.Write([&](DStream* st) { t->Save(st); });
    // 46 words, then the whole ring at 21 words a node. All places are written, not just the count
    // in use, so the size follows from the capacity.
    EXPECT_EQ(trailBytes.size(), 46u * 4 + size_t(t->capacity) * 21 * 4);
    DEfxTrail* t2 = file.Read([&](DStream* st) { return DEfxTrail::Load(st, &R()); });
    ASSERT_NE(t2, nullptr);
    ASSERT_NE(t2->nodes, nullptr);
    EXPECT_EQ(t2->count, t->count);
    EXPECT_EQ(file.Write([&](DStream* st) { t2->Save(st); }), trailBytes);
}

TEST_F(EfxRenderer, BadRecordsFailAndGoBackToThePool)
{
    RecordFile file;
    DEfxTrail* t = R().NewTrail();
    ASSERT_TRUE(t->SetSnake(0.1f, 0.1f, 0.1f, 0.1f));
    const auto good = file.Write([&](DStream* st) { t->Save(st); });
    DEfxAnimSprite* s = R().NewAnimSprite(1);
    const auto sprite = file.Write([&](DStream* st) { s->Save(st); });
    // Writes a value in little-endian order into a copy of the record; taking the bytes by value
    // keeps the good record intact for the next case.
    auto put32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool trail;
    };
    // The fixed part of a trail is 46 * 4 = 184 bytes, so 100 bytes end inside it. The ring's
    // capacity, head and count lie at bytes 148, 152 and 156 and must be checked before the nodes
    // are read, since they decide how much memory is used and where.
    const Case cases[] = {
        {"trail cut in its words", std::vector<uint8_t>(good.begin(), good.begin() + 100), true},
        {"trail cut in its nodes", std::vector<uint8_t>(good.begin(), good.end() - 4), true},
        {"no room for nodes", put32(good, 148, 0), true},
        {"a ring past the limit", put32(good, 148, 0x7FFFFFFF), true},
        {"head outside the ring", put32(good, 152, 9999), true},
        {"more nodes than the ring", put32(good, 156, 9999), true},
        {"sprite cut", std::vector<uint8_t>(sprite.begin(), sprite.end() - 1), false},
        {"unknown animation", put32(sprite, 84, 7), false},
        {"negative animation", put32(sprite, 88, uint32_t(-2)), false},
    };
    for (const Case& c : cases) {
        file.Put(c.bytes);
        // Counted before each load. A loader takes a record before it knows whether the data is
        // good, so on failure the lists must be back to these numbers.
        const int trails = R().trails.count, sprites = R().sprites.count;
        if (c.trail)
            EXPECT_EQ(file.Read([&](DStream* st) { return DEfxTrail::Load(st, &R()); }), nullptr) << c.what;
        else
            EXPECT_EQ(file.Read([&](DStream* st) { return DEfxAnimSprite::Load(st, &R()); }), nullptr) << c.what;
        EXPECT_EQ(R().trails.count, trails) << c.what;
        EXPECT_EQ(R().sprites.count, sprites) << c.what;
    }
    file.Put({});
    EXPECT_EQ(file.Read([&](DStream* st) { return DEfxFlare::Load(st, &R()); }), nullptr);
    // A null renderer must give null as well, since there is no pool to take a record from.
    EXPECT_EQ(file.Read([&](DStream* st) { return DEfxFlare::Load(st, nullptr); }), nullptr);
}

TEST(EfxColour, MakeEfxColorScalesOrHeats)
{
    DColor out;
    MakeEfxColor(&out, 0.5f, {1, 0.5f, 0.2f, 0.8f}, 0.0f);
    // With no heat the colour is multiplied by the strength, 1 * 0.5, and alpha is passed through
    // unscaled.
    EXPECT_FLOAT_EQ(out.r, 0.5f);
    EXPECT_FLOAT_EQ(out.g, 0.25f);
    EXPECT_FLOAT_EQ(out.a, 0.8f);
    DColor heat;
    // With heat the given colour is replaced by the heat colour for strength times heat: 0.5 * 0.8
    // = 0.4.
    HeatColor(&heat, 0.4f);
    MakeEfxColor(&out, 0.5f, {1, 1, 1, 1}, 0.8f);
    EXPECT_FLOAT_EQ(out.r, heat.r);
    EXPECT_FLOAT_EQ(out.g, heat.g);
    float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3];
    Vec3Cross(c, a, b);
    EXPECT_EQ(c[2], 1.0f);
    // The result goes into the middle argument, unlike Vec3Cross, which writes to its first: c
    // becomes a + b = {1, 1, 0}.
    Vec3Add(a, c, b);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 1.0f);
}
