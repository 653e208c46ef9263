// What the battle shows on the real game, headless on OpenGL, read back from the picture: a
// ship lit by its star stands out bright against the sky behind it, the name plates carry
// the ship's name, an opening gate shows its swirling disc, and a wisp in its beam cage trails
// the funnel of its graviton drive.
// Each part is found by drawing the same still frame with and without it.

#include "_game/ASystem.h"
#include "_game/DPlanet.h"
#include "_game/DStarBody.h"
#include "_game/GVSpace.h"
#include "effects/DEfxBase.h"
#include "engine/DBeamCageNode.h"
#include "engine/DCoronaNode.h"
#include "engine/DGridSphereNode.h"
#include "gui/DInscription.h"
#include "engine/DLight.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DMeshNode.h"
#include "engine/DReducedPass.h"
#include "engine/DEfxRenderer.h"
#include "engine/DEnvCubeMap.h"
#include "engine/DSettings.h"
#include "engine/DShadowMap.h"
#include "engine/DRingNode.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/BattleView.h"
#include "support/GameRun.h"
#include "tactics/SceneGate.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace gamerun;

namespace {


// The pixels of a rectangle whose brightness differs by more than 24 between two pictures
// of the same frame, and their mean brightness (0..765) in each picture.
struct LookDifference {
    int count = 0;
    double meanA = 0.0, meanB = 0.0;
};

LookDifference Compare(const DFrameImage& a, const DFrameImage& b, int x0, int y0, int x1, int y1)
{
    LookDifference d;
    for (int y = std::max(0, y0); y < std::min(a.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(a.width, x1); ++x) {
            const int pa = Brightness(PixelAt(a, x, y)), pb = Brightness(PixelAt(b, x, y));
            if (std::abs(pa - pb) <= 24)
                continue;
            ++d.count;
            d.meanA += pa;
            d.meanB += pb;
        }
    if (d.count) {
        d.meanA /= d.count;
        d.meanB /= d.count;
    }
    return d;
}

class BattleLooks : public battleview::BattleView {};

} // namespace

TEST_F(BattleLooks, AShipLitByItsStarIsClearlyBrighterThanTheSkyBehindIt)
{
    StartAt("Ashmere");
    TShip* ship = battleview::ShipNamed(scene, "Dawnward");
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(scene->background, nullptr);
    DStarBody* star = static_cast<ASystem*>(scene->background)->stars.head;
    ASSERT_NE(star, nullptr);
    // From the star's side, where all the hull the camera sees faces the star; with the
    // backdrop's planets hidden (where they stand depends on the battle's random numbers)
    // the sky behind the ship is dark space.
    const PVector3 c = ship->Centre();
    const PVector3 towardStar = VecScale(VecUnit(star->direction), -1.0f);
    for (DPlanet* planet = static_cast<ASystem*>(scene->background)->planets.head; planet; planet = planet->nextPlanet)
        if (!planet->starBody)
            battleview::SetTreeActive(planet, false);
    Look(VecAdd(c, VecScale(towardStar, 4.0f * ship->Radius())), c);
    ASSERT_TRUE(ship->screenBoxValid[0]);
    const float* box = ship->screenBox[0];
    const int w = int(box[2] - box[0]), h = int(box[3] - box[1]);
    ASSERT_GT(w, 60) << "the ship is seen large";
    const DFrameImage shown = Still();
    battleview::SetTreeActive(ship, false);
    const DFrameImage sky = Still();
    battleview::SetTreeActive(ship, true);
    // The middle of its box (the marks stand on the corners).
    const LookDifference d =
        Compare(shown, sky, int(box[0]) + w / 4, int(box[1]) + h / 4, int(box[2]) - w / 4, int(box[3]) - h / 4);
    EXPECT_GT(d.count, w * h / 40) << "the hull covers the middle of its box";
    EXPECT_GT(d.meanA, 150.0) << "a lit hull, not a silhouette";
    EXPECT_GT(d.meanA, d.meanB + 60.0) << "brighter than the sky behind it";
}

// How the star's light is scaled for a ship: the light level at the ship relative to the
// place's, for the sun's direct light and, unless the ship is large enough to cast shadow
// areas, for its ambient fill as well. Drawn alone, a ship leaves the star light as it set it.
TEST_F(BattleLooks, AShadowCastingHullTakesTheSunsLightButNoFillLight)
{
    StartAt("Ashmere");
    DStarBody* star = static_cast<ASystem*>(scene->background)->stars.head;
    ASSERT_NE(star, nullptr);
    ASSERT_NE(star->light, nullptr);
    struct Case {
        const char* name;
        bool castsShadow;
    } cases[] = {{"Dawnward", true}, {"Harrier", false}};
    for (const Case& c : cases) {
        TShip* ship = battleview::ShipNamed(scene, c.name);
        ASSERT_NE(ship, nullptr) << c.name;
        ASSERT_EQ(ship->shadowAreaCount > 0, c.castsShadow) << c.name;
        for (TShip* other = scene->firstShip; other; other = other->nextShip)
            battleview::SetTreeActive(other, other == ship);
        Look(VecAdd(ship->Centre(), {0.0f, 0.0f, -4.0f * ship->Radius()}), ship->Centre());
        const float a = ship->lightLevel / scene->background->lightSum;
        ASSERT_GT(a, 0.0f) << c.name;
        const PGfxLight& r = star->light->record;
        EXPECT_NEAR(r.Diffuse.r, a * star->diffuse.r, 1e-4f) << c.name << ": the sun's light";
        EXPECT_NEAR(r.Specular.g, a * star->specular.g, 1e-4f) << c.name << ": the sun's highlight";
        EXPECT_NEAR(r.Ambient.r, c.castsShadow ? 0.0f : a * star->ambient.r, 1e-4f) << c.name << ": the fill light";
        EXPECT_GT(star->diffuse.r, 0.0f);
    }
}

// The flagship's flank, square to the sun, is lit neither by it nor by fill light: it still
// shows its plating (the hull's own faint glow), not a black cut-out against the sky.
TEST_F(BattleLooks, AHullSideTheSunDoesNotReachShowsItsPlating)
{
    StartAt("Ashmere");
    TShip* ship = battleview::ShipNamed(scene, "Dawnward");
    ASSERT_NE(ship, nullptr);
    DStarBody* star = static_cast<ASystem*>(scene->background)->stars.head;
    ASSERT_NE(star, nullptr);
    const PVector3 c = ship->Centre();
    const PVector3 flank = VecUnit(VecCross(VecUnit(star->direction), {0.0f, 1.0f, 0.0f}));
    Look(VecAdd(c, VecScale(flank, 2.5f * ship->Radius())), c);
    ASSERT_TRUE(ship->screenBoxValid[0]);
    const float* box = ship->screenBox[0];
    const int w = int(box[2] - box[0]), h = int(box[3] - box[1]);
    const DFrameImage shown = Still();
    battleview::SetTreeActive(ship, false);
    const DFrameImage sky = Still();
    battleview::SetTreeActive(ship, true);
    const LookDifference d =
        Compare(shown, sky, int(box[0]) + w / 4, int(box[1]) + h / 4, int(box[2]) - w / 4, int(box[3]) - h / 4);
    EXPECT_GT(d.count, w * h / 40) << "the hull covers the middle of its box";
    EXPECT_GT(d.meanA, 100.0) << "the plating shows";
}

// The backdrop and the battle in front of it are seen through one lens: the single view's
// field of view of the effect settings, for both.
TEST_F(BattleLooks, TheBattleAndItsBackdropShareTheSingleViewsFieldOfView)
{
    StartAt("Ashmere");
    ASSERT_NE(scene->effects, nullptr);
    const float fov = scene->effects->fieldOfView[0];
    ASSERT_GT(fov, 0.0f);
    ASSERT_NE(scene->effects->fieldOfView[1], fov) << "the settings give the displays different lenses";
    game.Frame();
    const float focal = 1.0f / std::tan(fov * 0.5f);
    EXPECT_NEAR(scene->projection._22, focal, 1e-3f);
    EXPECT_NEAR(static_cast<ASystem*>(scene->background)->fovProjection._22, focal, 1e-3f);
}

TEST_F(BattleLooks, TheNamePlatesCarryTheShipsName)
{
    StartAt("Ashmere");
    ASSERT_TRUE(scene->effects->inscriptions) << "the demo writes the names onto the hulls";
    TShip* ship = battleview::ShipNamed(scene, "Dawnward");
    ASSERT_NE(ship, nullptr);
    // Alongside the ship's right flank, where a plate faces out.
    PVector3 right = {ship->world._11, ship->world._12, ship->world._13};
    right = VecUnit(right);
    const PVector3 c = ship->Centre();
    Look(VecAdd(c, VecScale(right, 2.5f * ship->Radius())), c);
    ASSERT_NE(ship->inscription, nullptr) << "the plate is made at the first draw";
    ASSERT_NE(ship->inscription->texture, nullptr);
    ASSERT_TRUE(ship->screenBoxValid[0]);
    const float* box = ship->screenBox[0];
    const DFrameImage named = Still();
    // The blank plate in place of the name.
    DTexture* blank = game.app->space->GetTexture("meshes\\__inscription__");
    ASSERT_NE(blank, nullptr);
    DTexture* own = ship->inscription->texture;
    ship->inscription->texture = blank;
    const DFrameImage plain = Still();
    ship->inscription->texture = own;
    blank->Release();
    const LookDifference d = Compare(named, plain, int(box[0]), int(box[1]), int(box[2]), int(box[3]));
    EXPECT_GT(d.count, 20) << "the letters show on the plate";
    // Without the option the plates go from the hulls.
    ASSERT_NE(ship->mesh, nullptr);
    EXPECT_TRUE(ship->mesh->BindTextureSlot("__inscription__", 0, 1.0f)) << "the hull has name plates";
}

TEST_F(BattleLooks, EveryShipHasItsNamePlateBeforeTheBattleDrawsAnyShip)
{
    // The plates are baked while the battle loads (for a battle the program starts in, right
    // after its first frame, which the fade shows fully covered and so draws no ship), not in
    // the frame of play that first draws a ship: those held back to come later have theirs.
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->tactical && game.app->space->FramesPresented() > 0; }, 5.0f));
    game.Frame(); // the work waiting for the first frame shown begins the next one
    scene = g_mainView->tactical;
    int plated = 0;
    for (TShip* list : {scene->firstShip, scene->firstReserve})
        for (TShip* ship = list; ship; ship = ship->nextShip) {
            if (!ship->mesh || !ship->mesh->BindTextureSlot("__inscription__", 0, 0.4f))
                continue; // no plate on this hull
            const char* name = ship->entity && ship->entity->Name() ? ship->entity->Name() : "?";
            EXPECT_EQ(ship->drawnIn[0], 0) << name << " was drawn under the fade's full cover";
            ASSERT_NE(ship->inscription, nullptr) << name;
            EXPECT_NE(ship->inscription->texture, nullptr) << name;
            ++plated;
        }
    EXPECT_GE(plated, 6) << "the battle at Ashmere has named ships";
}

TEST_F(BattleLooks, AnOpeningGateShowsItsSwirlingDisc)
{
    StartAt("Ashmere");
    ASSERT_GT(scene->gateCount, 0);
    SceneGate* gate = scene->gates[0];
    if (!scene->envMap)
        GTEST_SKIP() << "the renderer keeps no environment map here";
    ASSERT_NE(gate->ring, nullptr) << "a gate outside a conduit has its disc";
    gate->Open(true);
    scene->paused = false;
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_GT(gate->ring->level, 0.5f);
    Look(VecAdd(gate->position, VecScale(gate->direction, 9000.0f)), gate->position);
    ASSERT_TRUE(gate->onScreenIn[0]);
    const int gx = int((gate->screenBox[0][0] + gate->screenBox[0][2]) * 0.5f);
    const int gy = int((gate->screenBox[0][1] + gate->screenBox[0][3]) * 0.5f);
    const DFrameImage open = Still();
    gate->ring->active = false;
    const DFrameImage without = Still();
    gate->ring->active = true;
    const LookDifference d = Compare(open, without, gx - 150, gy - 150, gx + 150, gy + 150);
    EXPECT_GT(d.count, 400) << "the disc covers the gate's middle";
}

// Before anything draws with the mirrored sky, once the backdrop's eye has come to rest, its
// faces are drawn one a frame; the first frame that draws with the map then draws no faces
// (six at once would cost it a good part of its time).
TEST_F(BattleLooks, TheMirroredSkyIsDrawnAFaceAFrameAheadOfItsFirstUse)
{
    StartAt("Ashmere");
    if (!scene->envMap || scene->space->cubeMapWithoutShaders)
        GTEST_SKIP() << "the renderer keeps no environment map drawn once here";
    PGfxDevice* device = scene->space->device;
    // Nothing draws with the map meanwhile (the flagship's hull would, close up).
    auto frame = [&](bool used) {
        scene->space->envMapUsed = used;
        const uint64_t scenes = device->GetStats().scenes;
        game.Frame();
        return device->GetStats().scenes - scenes;
    };
    for (int i = 0; i < 600 && scene->envFacesAhead < 6; ++i) {
        const uint32_t before = scene->envFacesAhead;
        frame(false);
        ASSERT_LE(scene->envFacesAhead, before + 1) << "one face a frame";
    }
    ASSERT_EQ(scene->envFacesAhead, 6u) << "the backdrop's eye never came to rest";
    EXPECT_FALSE(scene->envMapRendered);
    // The sun's flares were probed in the faces, which the device reads back like the screen.
    ASSERT_NE(scene->background->effectLayer, nullptr);
    EXPECT_FALSE(scene->background->effectLayer->occlusionOff);
    const uint64_t plain = frame(false);
    // The first use: the faces drawn ahead are the map, no face is drawn in this frame.
    EXPECT_EQ(frame(true), plain);
    EXPECT_TRUE(scene->envMapRendered);
    EXPECT_EQ(scene->envMap->depthSurface, nullptr);
    EXPECT_EQ(frame(true), plain);
}

// A camera that moves without turning sees the same sky: the frame copies the backdrop kept
// from the frame before instead of drawing it, and shows what drawing it anew shows.
TEST_F(BattleLooks, ACameraMovingWithoutTurningCopiesTheBackdrop)
{
    StartAt("Ashmere");
    DReducedPass* pass = scene->space->ReducedPass();
    ASSERT_NE(pass, nullptr);
    PGfxDevice* device = scene->space->device;
    // Whole numbers, so that the moved camera looks along exactly the same line.
    const PVector3 eye = {1000.0f, 200.0f, -3000.0f}, at = {0.0f, 0.0f, 0.0f};
    Look(eye, at);
    // The backdrop's own eye eases into its place after the flight: until it rests, every
    // frame's backdrop differs.
    PVector3 last = scene->background->cameraPosition;
    for (int i = 0; i < 600; ++i) {
        game.Frame();
        const PVector3 now = scene->background->cameraPosition;
        if (now.x == last.x && now.y == last.y && now.z == last.z)
            break;
        last = now;
    }
    Still();
    auto moved = [&](const PVector3& by, uint64_t* draws) {
        scene->camera.SetFromPositions(VecAdd(eye, by), VecAdd(at, by), 0.0f);
        const uint64_t before = device->GetStats().drawCalls;
        game.Frame();
        *draws = device->GetStats().drawCalls - before;
        return game.Shot();
    };
    uint64_t keptDraws = 0, freshDraws = 0;
    const PVector3 by = {250.0f, -50.0f, 400.0f};
    const DFrameImage kept = moved(by, &keptDraws);
    pass->keepBackdrops = false;
    const DFrameImage fresh = moved(by, &freshDraws);
    pass->keepBackdrops = true;
    EXPECT_LT(keptDraws + 3, freshDraws) << "the backdrop's patches were drawn, not copied";
    ASSERT_EQ(kept.pixels.size(), fresh.pixels.size());
    // The nebula between the lists, away from the ships and the sun (whose glints and glare
    // flicker from frame to frame) and above the panels (which are still sliding in).
    const LookDifference d = Compare(kept, fresh, 160, 120, 560, 320);
    EXPECT_EQ(d.count, 0) << "the copied sky looks like the one drawn anew";

    // A turn draws it anew.
    uint64_t turnedDraws = 0;
    scene->camera.SetFromPositions(eye, {500.0f, 0.0f, 0.0f}, 0.0f);
    const uint64_t before = device->GetStats().drawCalls;
    game.Frame();
    turnedDraws = device->GetStats().drawCalls - before;
    EXPECT_GT(turnedDraws, keptDraws + 3);
}

// The mirrored sky and the shadow of the flagship's own hull, each found by drawing the same
// still frame with and without its map. The shadow map is off by default: it is switched on
// in the settings, as the option screen's shadow switch stores it for the next start.
// Every frame is drawn from the start, as in play: the cube map is made once (a face a frame
// ahead of its first use, or in the frame after the first one that draws with it) and keeps
// what it showed then.
class BattleMaps : public BattleLooks {
protected:
    void SetUp() override
    {
        DSettings s;
        ASSERT_TRUE(s.Load(game.store));
        s.flags |= DSettings::FlagShadowMap;
        s.Save(game.store);
        game.drawAll = true;
        StartAt("Ashmere");
        ship = battleview::ShipNamed(scene, "Dawnward");
        ASSERT_NE(ship, nullptr);
        star = static_cast<ASystem*>(scene->background)->stars.head;
        ASSERT_NE(star, nullptr);
    }
    // The camera at that many hull radii from the flagship's centre, in that direction, and
    // frames until the picture holds still (the panels of the HUD slide in after the battle
    // opens): afterwards a picture changes only with what the test changes.
    void LookFrom(const PVector3& direction, float radii)
    {
        const PVector3 c = ship->Centre();
        Look(VecAdd(c, VecScale(VecUnit(direction), radii * ship->Radius())), c);
        ASSERT_TRUE(ship->highDetail) << "close enough for the hull's full detail";
        ASSERT_TRUE(ship->screenBoxValid[0]);
        DFrameImage last = Still();
        for (int i = 0; i < 100; ++i) {
            DFrameImage next = Still();
            if (next.pixels == last.pixels)
                return;
            last = std::move(next);
        }
        FAIL() << "the picture of a paused battle keeps changing";
    }
    // From behind and above the flagship: the sun ahead of it lights the tops of its hull,
    // the superstructure shades the deck behind it, and the plating mirrors the sky.
    void LookFromAbove() { LookFrom(VecAdd(VecUnit(star->direction), {0.0f, 1.2f, 0.0f}), 1.8f); }

    // Over the ship's box: the pixels whose brightness differs by more than 24 between the
    // picture with the part under test and the one without it (or the mask picture: then
    // those where the ship stands out from the sky) and the mean colour change on them; the
    // pixels that got brighter or darker by more than 24; and those with any channel higher
    // or lower at all.
    struct Change {
        int covered = 0;
        double r = 0, g = 0, b = 0;
        int brighter = 0, darker = 0;
        int raised = 0, lowered = 0;
    };
    Change Between(const DFrameImage& with, const DFrameImage& without, const DFrameImage* mask = nullptr) const
    {
        Change c;
        const float* box = ship->screenBox[0];
        for (int y = std::max(0, int(box[1])); y < std::min(with.height, int(box[3])); ++y)
            for (int x = std::max(0, int(box[0])); x < std::min(with.width, int(box[2])); ++x) {
                const uint32_t a = PixelAt(with, x, y), b = PixelAt(without, x, y);
                const int dr = int(Red(a)) - int(Red(b)), dg = int(Green(a)) - int(Green(b)),
                          db = int(Blue(a)) - int(Blue(b));
                c.raised += dr > 0 || dg > 0 || db > 0;
                c.lowered += dr < 0 || dg < 0 || db < 0;
                c.brighter += Brightness(a) - Brightness(b) > 24;
                c.darker += Brightness(a) - Brightness(b) < -24;
                const uint32_t m = mask ? PixelAt(*mask, x, y) : b;
                if (std::abs(Brightness(a) - Brightness(m)) <= 24)
                    continue;
                ++c.covered;
                c.r += dr;
                c.g += dg;
                c.b += db;
            }
        if (c.covered)
            c.r /= c.covered, c.g /= c.covered, c.b /= c.covered;
        return c;
    }

    TShip* ship = nullptr;
    DStarBody* star = nullptr;
};

// The reflection pass adds the mirrored sky onto the plating and takes nothing away. The sky
// here is a warm nebula, so the hull warms.
TEST_F(BattleMaps, AReflectiveHullMirrorsTheSkysColour)
{
    ASSERT_NE(scene->envMap, nullptr) << "the battle keeps the shared cube map";
    ASSERT_EQ(ship->envMap, scene->envMap);
    LookFromAbove();
    const DFrameImage mirrored = Still();
    DEnvCubeMap* env = ship->envMap;
    ship->envMap = nullptr;
    const DFrameImage plain = Still();
    battleview::SetTreeActive(ship, false);
    const DFrameImage sky = Still();
    battleview::SetTreeActive(ship, true);
    ship->envMap = env;
    // On the hull (where the ship stands out from the sky behind it).
    const Change added = Between(mirrored, plain, &sky);
    const float* box = ship->screenBox[0];
    ASSERT_GT(added.covered, int((box[2] - box[0]) * (box[3] - box[1])) / 10) << "the hull fills its box";
    EXPECT_GT(added.r + added.g + added.b, 6.0) << "the sky's light added onto the plating";
    EXPECT_GT(added.raised, added.covered / 2);
    EXPECT_EQ(added.lowered, 0) << "added, never taken away";
    const Change skyColour =
        Between(sky, DFrameImage{sky.width, sky.height, std::vector<uint32_t>(sky.pixels.size())});
    ASSERT_GT(skyColour.r, skyColour.b);
    EXPECT_GT(added.r, added.b * 1.2) << "in the sky's colour";
}

// The shadow pass only darkens, and only what the sun cannot see: from behind and above, the
// superstructure shades the deck; from the sun itself, nothing is in shadow (no bands of a
// surface shading itself, no map laid off its place).
TEST_F(BattleMaps, TheFlagshipsHullShadesItself)
{
    ASSERT_NE(scene->shadowMap, nullptr) << "switched on in the settings";
    ASSERT_EQ(ship->shadowMap, scene->shadowMap) << "a ship with a race casts shadows";
    int carried = 0;
    for (DNode* n = ship->children.first; n; n = n->nextSibling)
        if (auto* model = dynamic_cast<DMeshNode*>(n)) {
            EXPECT_EQ(model->shadowMap, ship->shadowMap) << "what the hull carries shares its map";
            ++carried;
        }
    EXPECT_GT(carried, 0) << "devices and turrets on the hull";
    struct View {
        const char* name;
        PVector3 direction;
        float radii;
        bool shaded;
    } views[] = {
        {"behind and above", VecAdd(VecUnit(star->direction), {0.0f, 1.2f, 0.0f}), 1.8f, true},
        {"from the sun", VecScale(star->direction, -1.0f), 1.8f, false},
    };
    for (const View& v : views) {
        LookFrom(v.direction, v.radii);
        const DFrameImage shaded = Still();
        DShadowMap* map = ship->shadowMap;
        ship->shadowMap = nullptr;
        const DFrameImage unshaded = Still();
        ship->shadowMap = map;
        const Change c = Between(shaded, unshaded);
        EXPECT_EQ(c.brighter, 0) << v.name << ": a shadow only darkens";
        // From the sun, at most slivers one map texel wide along the edges where one part
        // of the hull stands in front of another (the map's texels and the screen's pixels
        // never line up); a band of a surface shading itself or a map off its place covers
        // far more.
        const float* box = ship->screenBox[0];
        const int boxPixels = int((box[2] - box[0]) * (box[3] - box[1]));
        if (v.shaded)
            EXPECT_GT(c.darker, 400) << v.name << ": the superstructure's shadow on the deck behind it";
        else
            EXPECT_LT(c.darker, boxPixels / 100) << v.name;
    }
}

// The one shadow map serves every ship in turn, each rendering its own hull into it right
// before drawing. A small hull is drawn in full detail from a smaller apparent size on (0.2)
// than the one at which a ship renders its shadow (0.3): seen in between, what the map kept
// of it from a closer look no longer stands for it, and its hull goes without shadow.
TEST_F(BattleMaps, AShipTooSmallForItsOwnShadowLetsGoOfTheMap)
{
    TShip* small = battleview::ShipNamed(scene, "Harrier");
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(small->shadowMap, scene->shadowMap);
    ASSERT_LT(small->Radius(), 100.0f) << "a small hull";
    const PVector3 c = small->Centre();
    const PVector3 side = VecUnit(VecAdd(star->direction, {0.0f, 1.2f, 0.0f}));
    // The apparent size goes with the inverse of the distance.
    auto lookAtSize = [&](float size) {
        float radii = 4.0f;
        for (int i = 0; i < 4; ++i) {
            Look(VecAdd(c, VecScale(side, radii * small->Radius())), c);
            radii *= small->apparentSize / size;
        }
    };
    lookAtSize(0.5f);
    ASSERT_GE(small->apparentSize, 0.3f);
    EXPECT_TRUE(scene->shadowMap->Holds(small)) << "rendered into the map";
    lookAtSize(0.25f);
    ASSERT_GE(small->apparentSize, 0.2f);
    ASSERT_LT(small->apparentSize, 0.3f);
    ASSERT_TRUE(small->highDetail);
    EXPECT_FALSE(scene->shadowMap->Holds(small)) << "the map no longer stands for it";
    for (DNode* n = small->children.first; n; n = n->nextSibling)
        EXPECT_FALSE(scene->shadowMap->Holds(n)) << "nor for what it carries";
}
