// The shield bubble, drive funnel, corona, ring disc, beam cage and damage overlays on a null
// device with the effect layer: their states over time, the geometry they hand the device
// and the edge cases their owners rely on.

#include "support/EffectScene.h"
#include "support/MshBytes.h"

#include "engine/DEfxFlare.h"
#include "engine/DEfxTrail.h"
#include "engine/DBeamCageNode.h"
#include "engine/DCoronaNode.h"
#include "engine/DStream.h"
#include "engine/DDamageOverlay.h"
#include "engine/DEnvCubeMap.h"
#include "engine/DIndexBuffer.h"
#include "engine/DMath.h"
#include "engine/DGridSphereNode.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DRingNode.h"
#include "engine/DShieldHitNode.h"
#include "engine/DShipNode.h"
#include "engine/DVertexBuffer.h"
#include "engine/DVertexFormats.h"
#include "platform/PGfxResource.h"
#include "platform/PRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace {

struct VisualNodes : ::testing::Test {
    efxtest::EffectScene es;

    void SetUp() override
    {
        ASSERT_TRUE(es.ok);
        std::snprintf(es.Space()->meshPath, sizeof es.Space()->meshPath, "%s", "meshes\\");
        PSrand(11);
        PLookSrand(11);
    }
    DScene& Scene() { return es.scene; }

    DShipNode* Ship(float z = 400.0f)
    {
        auto* ship = new DShipNode();
        EXPECT_TRUE(ship->Init(&Scene(), "ships\\frigate", NodeShip));
        ship->Prepare();
        PMatrixTranslation(&ship->local, 0, 0, z);
        ship->shieldRadius = 1.2f;
        return ship;
    }
    // A shown shield on a ship, settled (fade 0).
    DShieldHitNode* Shield(DShipNode* ship, bool shown = true)
    {
        auto* s = new DShieldHitNode();
        EXPECT_TRUE(s->Init(&Scene(), ship, 5, 2, shown));
        es.Frame(0.0f);
        return s;
    }
    int Strong(const DShieldHitNode* s)
    {
        int n = 0;
        for (const DShieldHit* h = s->firstHit; h; h = h->next)
            n += h->strength > 0.0f;
        return n;
    }
};

// The draws of one primitive count.
int DrawsOf(const std::vector<efxtest::Drawn>& all, uint32_t primitives)
{
    int n = 0;
    for (const efxtest::Drawn& d : all)
        n += d.primitives == primitives;
    return n;
}

} // namespace

// ---- Shield hits -----------------------------------------------------------------------------

TEST_F(VisualNodes, AShieldCreatedHiddenRefusesHitsUntilFullyFadedIn)
{
    DShipNode* ship = Ship();
    DShieldHitNode* shield = Shield(ship, false);
    EXPECT_EQ(shield->fade, 1.0f);
    EXPECT_EQ(shield->opacity, 0.5f);
    EXPECT_EQ(shield->KindCount(), 2);
    const PVector3 point = ship->GetCenter();
    shield->AddHit({point.x, point.y, point.z - 100}, 5.0f, 0);
    EXPECT_EQ(Strong(shield), 0);

    shield->shown = true;
    es.Frame(0.25f); // fade rate 2: half way
    EXPECT_NEAR(shield->fade, 0.5f, 1e-5f);
    EXPECT_GT(shield->ActiveCount(), 0) << "ambient hits wander while it fades";
    shield->AddHitBurst({point.x, point.y, point.z - 100}, 5.0f, 0);
    EXPECT_EQ(Strong(shield), 0);
    es.Frame(0.3f);
    EXPECT_EQ(shield->fade, 0.0f);
    shield->AddHitBurst({point.x, point.y, point.z - 100}, 5.0f, 0);
    EXPECT_EQ(Strong(shield), 3) << "a burst is three hits";
    delete ship;
}

// A battle's hidden shields (most of them, most of the time) cost their frames nothing: no
// hit is made, and the picture's random sequence goes on as if they were not there, also in
// the update in which a shown shield fades out.
TEST_F(VisualNodes, AHiddenShieldMakesNoHitsAndDrawsNoRandomNumbers)
{
    DShipNode* ship = Ship();
    DShieldHitNode* hidden = Shield(ship, false);
    DShieldHitNode* fading = Shield(Ship(900.0f));
    fading->shown = false;
    es.Frame(0.1f);
    es.Frame(0.1f); // fade rate 2: 0.4 faded, its ambient hits shown while it fades
    ASSERT_EQ(fading->ActiveCount(), 10);
    for (float dt : {0.35f, 0.1f, 0.5f}) { // the first one ends the fading shield's fade
        PLookSrand(77);
        const int expected = PLookRand();
        PLookSrand(77);
        es.Frame(dt);
        EXPECT_EQ(PLookRand(), expected) << "after a frame of " << dt << " s";
        EXPECT_EQ(hidden->ActiveCount(), 0);
        EXPECT_EQ(fading->ActiveCount(), 0);
        EXPECT_EQ(fading->fade, 1.0f);
    }
    delete ship;
}

TEST_F(VisualNodes, ShieldHitStrengthSetsLifetimeAndColour)
{
    DShipNode* ship = Ship();
    DShieldHitNode* shield = Shield(ship);
    for (DShieldKind& k : shield->kinds)
        k.low = k.high = {0.2f, 0.4f, 0.6f, 0.5f};
    // strength, lifetime, colour red (before clamping)
    const struct {
        float strength, lifetime, red;
    } table[] = {{5.0f, 1.0f, 1.0f}, {20.0f, 2.0f, 0.2f + 4.0f * 0.8f}, {1.0f, 0.2f, 0.2f + 0.2f * 0.8f}};
    for (const auto& row : table) {
        shield->HideNow();
        shield->fade = 0.0f;
        shield->AddHit({0, 0, 0}, row.strength, 1);
        ASSERT_EQ(shield->ActiveCount(), 1);
        const DShieldHit& h = *shield->firstHit;
        EXPECT_FLOAT_EQ(h.lifetime, row.lifetime) << row.strength;
        EXPECT_FLOAT_EQ(h.colour.r, row.red) << row.strength;
        EXPECT_GE(h.frameOffset, 0);
        EXPECT_LT(h.frameOffset, 32);
        EXPECT_EQ(h.textureA, shield->kinds[1].textureA);
    }
    // Bad kinds are refused.
    shield->HideNow();
    shield->fade = 0.0f;
    shield->AddHit({0, 0, 0}, 5.0f, 2);
    shield->AddHit({0, 0, 0}, 5.0f, -1);
    EXPECT_EQ(shield->ActiveCount(), 0);
    delete ship;
}

TEST_F(VisualNodes, AHitFacesWhereTheShieldWasStruck)
{
    DShipNode* ship = Ship();
    DShieldHitNode* shield = Shield(ship);
    const PVector3 c = ship->GetCenter();
    for (PVector3 toward : {PVector3{0, 0, -1}, PVector3{1, 0, 0}, PVector3{0, 0.6f, 0.8f}}) {
        shield->HideNow();
        shield->fade = 0.0f;
        const PVector3 point = VecAdd(c, VecScale(toward, 500.0f));
        shield->AddHit(point, 5.0f, 0);
        ASSERT_EQ(shield->ActiveCount(), 1);
        // The patch's centre (+z) through the hit's orientation and the bubble lies on the
        // line from the centre toward the point.
        PVector3 at;
        TransformPoint(&at, {0, 0, 1}, MatrixMultiply(shield->firstHit->orientation, shield->world));
        const PVector3 d = VecUnit(VecSub(at, c));
        EXPECT_GT(VecDot(d, toward), 0.999f) << toward.x << " " << toward.y << " " << toward.z;
    }
    delete ship;
}

TEST_F(VisualNodes, FadingKeepsAmbientHitsAndDropsStrongOnes)
{
    DShipNode* ship = Ship();
    DShieldHitNode* shield = Shield(ship);
    shield->AddHitBurst({0, 0, 0}, 5.0f, 0);
    EXPECT_EQ(Strong(shield), 3);
    EXPECT_EQ(shield->ActiveCount(), 13) << "ten ambient hits and three strong ones";
    shield->shown = false;
    for (int i = 0; i < 4; ++i) {
        es.Frame(0.1f); // ambient lifetimes are at least 0.5 s, but their age is reset
        EXPECT_EQ(Strong(shield), 0);
        EXPECT_EQ(shield->ActiveCount(), 10);
        for (const DShieldHit* h = shield->firstHit; h; h = h->next)
            EXPECT_LE(h->age, 0.1f + 1e-6f);
    }
    es.Frame(0.2f);
    EXPECT_EQ(shield->fade, 1.0f);
    EXPECT_EQ(shield->ActiveCount(), 0) << "faded out: every hit goes";

    // Kinds whose weights are all 0 give no ambient hits.
    for (DShieldKind& k : shield->kinds)
        k.weight = 0.0f;
    shield->shown = true;
    es.Frame(0.1f);
    EXPECT_EQ(shield->ActiveCount(), 0);
    delete ship;
}

TEST_F(VisualNodes, ADismissedShieldDeletesItselfOnceFadedOut)
{
    DShipNode* ship = Ship();
    DShieldHitNode* shield = Shield(ship);
    shield->Dismiss();
    const int nodes = es.Nodes();
    for (int i = 0; i < 4; ++i)
        es.Frame(0.1f);
    EXPECT_EQ(ship->shield, shield);
    EXPECT_EQ(es.Nodes(), nodes);
    es.Frame(0.1f);
    es.Frame(0.1f);
    EXPECT_EQ(ship->shield, nullptr) << "gone about half a second after the dismissal";
    EXPECT_EQ(es.Nodes(), nodes - 1);
    delete ship;
}

TEST_F(VisualNodes, AShieldDrawsOnePatchPerHitAdditively)
{
    DShipNode* ship = Ship();
    DShieldHitNode* shield = Shield(ship);
    shield->AddHit({0, 0, 0}, 5.0f, 0);
    std::vector<efxtest::Drawn> draws = es.Frame(0.01f);
    EXPECT_EQ(DrawsOf(draws, 2 * 5 * 5), shield->ActiveCount());
    for (const efxtest::Drawn& d : draws)
        if (d.primitives == 50) {
            EXPECT_EQ(d.blend, 3) << "additive";
            EXPECT_TRUE(d.texture == "fx\\ionize_A_1" || d.texture == "fx\\ionize_A_2") << d.texture;
        }
    ship->active = false;
    draws = es.Frame(0.01f);
    EXPECT_EQ(DrawsOf(draws, 50), 0);
    delete ship;
}

// ---- Drive funnel ----------------------------------------------------------------------------

TEST_F(VisualNodes, TheFunnelFollowsMotionAndKeepsItsLevelAtRest)
{
    DShipNode* ship = Ship();
    auto* funnel = new DGridSphereNode();
    ASSERT_TRUE(funnel->Init(ship));
    EXPECT_EQ(funnel->opacity, 0.5f);
    funnel->level = 0.7f;
    std::vector<efxtest::Drawn> draws = es.Frame(0.02f);
    EXPECT_FALSE(funnel->flare->visible);
    EXPECT_EQ(funnel->level, 0.7f) << "at rest the level stays";
    EXPECT_EQ(DrawsOf(draws, 760), 0);

    // Full speed along +z: level 1, funnel 3 shield radii long, flare 6 box radii.
    ship->velocity = {0, 0, 20000};
    draws = es.Frame(0.02f);
    EXPECT_EQ(funnel->level, 1.0f);
    ASSERT_TRUE(funnel->flare->visible);
    EXPECT_FLOAT_EQ(funnel->flare->size, 6.0f * ship->radius);
    EXPECT_EQ(DrawsOf(draws, 760), 1);
    // The tail flare lies along the motion, 3 x 1.2 box half-lengths from the box centre.
    const PVector3 c = ship->GetCenter();
    const float half = (ship->boxMax.z - ship->boxMin.z) / 2;
    EXPECT_NEAR(funnel->flare->position.z - c.z, -3.0f * 1.2f * half, 0.01f * half);
    EXPECT_NEAR(funnel->flare->position.x, c.x, 1e-2f);

    // Just above rest the tube spins about 0.2 x dt x 250 degrees per update.
    ship->velocity = {0, 0, 20.0f};
    const float spin = funnel->spin;
    es.Frame(0.1f);
    EXPECT_NEAR(std::remainder(funnel->spin - spin, 6.2831853f), (0.8f * 0.002f + 0.2f) * 0.1f * 4.363323f, 1e-4f);
    delete ship;
}

// ---- Corona ----------------------------------------------------------------------------------

TEST_F(VisualNodes, CoronaFlagsChooseSpritesAndDisc)
{
    // flags, sprites, columns, closed
    const struct {
        uint8_t flags;
        int sprites;
        int columns;
        bool closed;
    } table[] = {{0x0F, 3, 20, true}, {0x19, 1, 21, false}, {0x03, 2, 0, true}};
    for (const auto& row : table) {
        auto* corona = new DCoronaNode();
        ASSERT_TRUE(corona->Init(&Scene(), 1000.0f, row.flags, {1, 0.8f, 0.6f, 1}));
        corona->Prepare();
        corona->worldPosition = {0, 0, 2000};
        int sprites = 0;
        for (DEfxFlare* s : corona->sprites)
            sprites += s != nullptr;
        EXPECT_EQ(sprites, row.sprites) << int(row.flags);
        EXPECT_EQ(corona->closed, row.closed);
        EXPECT_EQ(corona->discVertexCount, 2 * 20 * row.columns);
        const std::vector<efxtest::Drawn> draws = es.Frame(0.02f);
        EXPECT_EQ(DrawsOf(draws, 1520), row.columns ? 1 : 0) << int(row.flags);
        if (row.columns == 21) {
            // The funnel: 5 wide, 100 deep at its far ring.
            const auto* v = reinterpret_cast<const DLitVertex*>(
                static_cast<PGfxBuffer*>(corona->discVertices)->Data());
            const DLitVertex& rim = v[19 * 21 + 0];
            EXPECT_NEAR(rim.x, 5.0f, 1e-4f);
            EXPECT_NEAR(rim.z, -100.0f, 1e-3f);
        }
        if (row.flags & 4) {
            // The mirrored sprite sits on the far side of the camera.
            EXPECT_NEAR(corona->sprites[2]->position.z, -2000.0f, 1e-2f);
        }
        delete corona;
    }
}

TEST_F(VisualNodes, CoronaStreamsFallInOrRiseOutAndDieOutWithoutBudget)
{
    for (bool outward : {false, true}) {
        auto* corona = new DCoronaNode();
        ASSERT_TRUE(corona->Init(&Scene(), 1000.0f, 0x01, {1, 1, 1, 1}));
        corona->outward = outward;
        corona->streamSpeed = 0.5f;
        es.Frame(0.02f);
        int shown = 0;
        for (const DCoronaParticle& p : corona->streams) {
            ASSERT_NE(p.trail, nullptr);
            EXPECT_GE(p.target, 0.64f);
            if (!p.trail->visible)
                continue; // born at its end and gone in the same update
            ++shown;
            EXPECT_LE(p.radius, p.target);
            EXPECT_GE(p.radius, 0.0f);
            EXPECT_EQ(p.trail->texture, DEfxRenderer::TexCoronaStream);
            EXPECT_EQ(p.trail->blend, 2);
        }
        EXPECT_EQ(corona->activeStreams, shown);
        EXPECT_GT(shown, 90);
        // With no budget the streams die out: inward ones below 0, outward past their target.
        corona->streamCount = 0;
        for (int i = 0; i < 120 && corona->activeStreams > 0; ++i)
            es.Frame(0.05f);
        EXPECT_EQ(corona->activeStreams, 0) << outward;
        for (const DCoronaParticle& p : corona->streams)
            EXPECT_FALSE(p.trail->visible);
        // A new budget shows them again: outward from radius 0, inward from their target.
        corona->streamCount = 100;
        corona->streamSpeed = 0.0f;
        es.Frame(0.02f);
        EXPECT_EQ(corona->activeStreams, 100);
        for (const DCoronaParticle& p : corona->streams)
            EXPECT_EQ(p.radius, outward ? 0.0f : p.target);
        delete corona;
    }
}

// A saved battle gives its coronas their streams back as they were: each restored stream is
// drawn with the stream texture as a fresh one is, and keeps its place and visibility.
TEST_F(VisualNodes, RestoredCoronaStreamsKeepTheStreamLook)
{
    auto* corona = new DCoronaNode();
    ASSERT_TRUE(corona->Init(&Scene(), 1000.0f, 0x01, {1, 1, 1, 1}));
    std::vector<uint8_t> bytes;
    const auto put = [&](const void* v, size_t n) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + n);
    };
    const int count = int(std::size(corona->streams));
    for (int k = 0; k < count; ++k) {
        const uint8_t state = k % 2 ? 1 : 2; // hidden and shown in turn
        const float values[5] = {0.0f, 1.0f, 0.0f, 0.8f, 0.5f};
        const int32_t shell = 2;
        put(&state, 1);
        put(values, sizeof values);
        put(&shell, 4);
    }
    DStream in;
    ASSERT_TRUE(in.OpenMemory(bytes.data(), uint32_t(bytes.size()), false));
    ASSERT_TRUE(corona->LoadStreams(&in));
    int i = 0;
    for (const DCoronaParticle& p : corona->streams) {
        ASSERT_NE(p.trail, nullptr);
        EXPECT_EQ(p.trail->texture, DEfxRenderer::TexCoronaStream) << i;
        EXPECT_EQ(p.trail->blend, 2);
        EXPECT_EQ(p.trail->visible, i % 2 == 0);
        EXPECT_EQ(p.shell, 2);
        EXPECT_FLOAT_EQ(p.radius, 0.5f);
        ++i;
    }
    EXPECT_EQ(corona->activeStreams, (count + 1) / 2);
    delete corona;
}

// ---- Ring disc -------------------------------------------------------------------------------

TEST(RandomWalk, WalksToItsTargetThenDrawsANewLeg)
{
    PSrand(3);
    PLookSrand(3);
    float value = 0.0f, target = 0.0f, speed = 0.0f;
    RandomWalk(0.1f, &value, &target, &speed, 0.0f, 1.0f, 0.1f, 0.2f);
    EXPECT_EQ(value, 0.0f) << "the first call only draws a leg";
    EXPECT_GE(target, 0.0f);
    EXPECT_LT(target, 1.0f);
    EXPECT_GE(speed, 0.1f);
    EXPECT_LT(speed, 0.2f);
    // value, target, speed, dt -> value after, whether a new leg was drawn
    const struct {
        float value, target, speed, dt, after;
        bool newLeg;
    } table[] = {{0.0f, 0.5f, 0.2f, 1.0f, 0.2f, false}, {0.9f, 0.2f, 1.0f, 0.5f, 0.4f, false},
                 {0.0f, 0.5f, 0.2f, 10.0f, 0.5f, true}, {0.9f, 0.2f, 1.0f, 5.0f, 0.2f, true},
                 {0.3f, 0.3f, 0.1f, 0.0f, 0.3f, true}};
    for (const auto& row : table) {
        value = row.value, target = row.target, speed = row.speed;
        RandomWalk(row.dt, &value, &target, &speed, 2.0f, 3.0f, 0.1f, 0.2f);
        EXPECT_NEAR(value, row.after, 1e-6f) << row.value << " toward " << row.target;
        EXPECT_EQ(target >= 2.0f, row.newLeg) << row.value << " toward " << row.target;
    }
}

TEST_F(VisualNodes, TheRingDiscTwistsTowardItsCentreAndShowsOnlyWithAMapAndALevel)
{
    auto* ring = new DRingNode();
    ASSERT_TRUE(ring->Init(&Scene(), 20, 10));
    ring->Prepare();
    ring->worldPosition = {0, 0, 500};
    EXPECT_EQ(ring->vertexCount, 200);
    EXPECT_EQ(ring->indexCount, 6 * 19 * 9);
    DEnvCubeMap map;
    // No map or level 0: not drawn and the map not asked for.
    ring->level = 1.0f;
    es.Space()->envMapUsed = false;
    EXPECT_EQ(DrawsOf(es.Frame(0.02f), 19 * 9 * 2), 0);
    ring->envMap = &map;
    ring->level = 0.0f;
    EXPECT_EQ(DrawsOf(es.Frame(0.02f), 19 * 9 * 2), 0);
    EXPECT_FALSE(es.Space()->envMapUsed);
    for (size_t i = 0; i < ring->wobble.size(); ++i) {
        EXPECT_GE(ring->wobbleTarget[i], 0.0f);
        EXPECT_LT(ring->wobbleTarget[i], 1.0f);
        EXPECT_GE(ring->wobbleSpeed[i], 0.1f);
        EXPECT_LT(ring->wobbleSpeed[i], 0.2f);
    }

    // Level 1 with every wobble 0: the centre has q = 0.81, the rim alpha 0.
    ring->level = 1.0f;
    std::fill(ring->wobble.begin(), ring->wobble.end(), 0.0f);
    std::fill(ring->wobbleSpeed.begin(), ring->wobbleSpeed.end(), 0.0f);
    ring->envMap = nullptr; // keeps the wobbles still for the check below
    ring->Cull();
    ring->envMap = &map;
    ring->Render();
    EXPECT_TRUE(es.Space()->envMapUsed);
    const auto* v = reinterpret_cast<const DCubeVertex*>(static_cast<PGfxBuffer*>(ring->vertexBuffer)->Data());
    EXPECT_EQ(v[0].diffuse, DColor({0.19f, 0.19f, 0.19f, 1.0f}).ToARGB());
    EXPECT_EQ(v[9 * 20].diffuse >> 24, 0u) << "the rim fades out";
    EXPECT_EQ(v[9 * 20].diffuse & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(v[5].x, 0.0f) << "positions stay those of the flat disc";
    delete ring;
}

// ---- Beam cage -------------------------------------------------------------------------------

TEST(CageSolids, SizesChooseTheSolidAndItsEdges)
{
    // size, vertices, faces, edges
    const struct {
        float size;
        int vertices, faces, edges;
    } table[] = {{89, 6, 8, 12}, {90, 20, 12, 30}, {149, 20, 12, 30}, {150, 12, 20, 30}};
    for (const auto& row : table) {
        const DCageSolid& s = CageSolidFor(row.size);
        EXPECT_EQ(s.vertexCount, row.vertices) << row.size;
        EXPECT_EQ(s.faceCount, row.faces) << row.size;
        EXPECT_EQ(s.faceCount * s.perFace / 2, row.edges);
        // Every face edge has the same length and each edge belongs to two faces.
        std::set<std::pair<int, int>> edges;
        float length = -1.0f;
        for (int f = 0; f < s.faceCount; ++f)
            for (int k = 0; k < s.perFace; ++k) {
                const int a = s.faces[f][k], b = s.faces[f][(k + 1) % s.perFace];
                edges.insert({std::min(a, b), std::max(a, b)});
                const float l = VecLength(VecSub(s.vertices[a], s.vertices[b]));
                if (length < 0)
                    length = l;
                EXPECT_NEAR(l, length, 2e-3f) << row.size;
            }
        EXPECT_EQ(int(edges.size()), row.edges) << row.size;
    }
}

TEST_F(VisualNodes, ACageSpinsItsEdgesCoreAndLooseElements)
{
    auto* cage = new DBeamCageNode();
    ASSERT_TRUE(cage->Init(&Scene(), 100.0f, 100.0f, 1.0f, nullptr));
    ASSERT_EQ(cage->beams.size(), 70u) << "30 edges and 40 further records";
    EXPECT_EQ(cage->beams[30].kind, DCageBeam::Core);
    EXPECT_EQ(cage->beams[31].kind, DCageBeam::None);
    PMatrixTranslation(&cage->local, 0, 0, 2000);
    cage->Prepare();
    cage->visibility = 1.0f;
    es.Frame(0.02f); // the first update reshuffles
    es.Frame(0.02f); // and the second knows the camera distance
    EXPECT_EQ(cage->beams[31].kind, DCageBeam::VertexGlow);
    for (size_t i = 32; i < cage->beams.size(); ++i)
        EXPECT_TRUE(cage->beams[i].kind == DCageBeam::Ray || cage->beams[i].kind == DCageBeam::VertexFlare);
    EXPECT_GE(cage->reshuffleTimer, 5.0f - 0.02f);
    EXPECT_EQ(cage->intensity, 1.0f);
    EXPECT_TRUE(cage->beams[30].effect->active) << "the core shows";

    // The flash rises, never falls by a weaker one, and decays by 1 per second.
    cage->flash = 0.0f;
    cage->Flash(2.0f);
    EXPECT_EQ(cage->flash, 1.0f);
    cage->Flash(0.3f);
    EXPECT_EQ(cage->flash, 1.0f);

    // Visibility 0 hides everything, the core too.
    cage->visibility = 0.0f;
    es.Frame(0.02f);
    EXPECT_EQ(cage->intensity, 0.0f);
    for (const DCageBeam& b : cage->beams) {
        EXPECT_TRUE(!b.effect || !b.effect->active);
    }

    // A camera 300 away sees 0.125 of the intensity.
    cage->visibility = 1.0f;
    PMatrixTranslation(&cage->local, 0, 0, 300);
    es.Frame(0.02f);
    es.Frame(0.02f);
    EXPECT_NEAR(cage->intensity, 0.125f, 1e-3f);
    delete cage;
}

// A ship's cage is made under the ship's node and left alone: it stands on the ship, turned
// and carried with it, its edges on a sphere of its size around the ship's centre.
TEST_F(VisualNodes, ACageMadeUnderAShipStandsOnItAndFollowsIt)
{
    DShipNode* ship = Ship(2000.0f);
    auto* cage = new DBeamCageNode();
    ASSERT_TRUE(cage->Init(&Scene(), 150.0f, 150.0f, 0.5f, ship));
    cage->Prepare();
    cage->visibility = 1.0f;
    // The edge ends, the vertex flares and glows lie on the cage's sphere (the flares
    // possibly pulled in to 0.7 of it); the rays and the core leave from its centre.
    auto onShip = [&](const char* when) {
        const PVector3 centre = ship->worldPosition;
        EXPECT_LT(VecLength(VecSub(cage->worldPosition, centre)), 1e-2f) << when;
        int shown = 0;
        for (const DCageBeam& b : cage->beams) {
            if (!b.effect || !b.effect->active)
                continue;
            ++shown;
            const float from = VecLength(VecSub(b.effect->Position(), centre));
            switch (b.kind) {
            case DCageBeam::Edge:
                EXPECT_NEAR(from, 150.0f, 0.5f) << when;
                EXPECT_NEAR(VecLength(VecSub(b.effect->endPosition, centre)), 150.0f, 0.5f) << when;
                break;
            case DCageBeam::VertexGlow:
                EXPECT_NEAR(from, 150.0f, 0.5f) << when;
                break;
            case DCageBeam::VertexFlare:
                EXPECT_TRUE(std::fabs(from - 150.0f) < 0.5f || std::fabs(from - 105.0f) < 0.5f) << when << " " << from;
                break;
            default: EXPECT_LT(from, 0.5f) << when;
            }
        }
        EXPECT_GT(shown, 30) << when;
    };
    es.Frame(0.02f);
    es.Frame(0.02f);
    onShip("made");
    PMatrix turn, move;
    PMatrixRotationY(&turn, 1.0f);
    PMatrixTranslation(&move, -3000.0f, 500.0f, 4000.0f);
    ship->local = MatrixMultiply(turn, move);
    es.Frame(0.02f);
    onShip("moved and turned");
    delete cage;
    delete ship;
}

TEST_F(VisualNodes, AnExplodingCageFliesApartAndHidesItsCore)
{
    auto* cage = new DBeamCageNode();
    ASSERT_TRUE(cage->Init(&Scene(), 89.0f, 89.0f, 0.5f, nullptr));
    EXPECT_EQ(cage->beams.size(), 12u + 20u);
    PMatrixTranslation(&cage->local, 0, 0, 3000);
    cage->Prepare();
    cage->visibility = 1.0f;
    es.Frame(0.02f);
    for (size_t i = 13; i < cage->beams.size(); ++i)
        EXPECT_NE(cage->beams[i].kind, DCageBeam::VertexGlow) << "an octahedron has no vertex glow";
    ASSERT_TRUE(cage->Explode(1.0f));
    es.Frame(0.25f);
    EXPECT_NEAR(cage->explosionLevel, 0.5f, 1e-4f);
    EXPECT_FALSE(cage->beams[12].effect->active) << "no core while exploding";
    const DCageBeam& edge = cage->beams[0];
    // Half way out toward its target (the edge's own place barely moves in a frame).
    const PVector3 home = VecAdd(cage->worldPosition, edge.start);
    const PVector3 p = edge.effect->Position();
    EXPECT_NEAR(VecLength(VecSub(p, edge.targetA)), 0.5f * VecLength(VecSub(home, edge.targetA)),
                0.1f * VecLength(VecSub(home, edge.targetA)));
    es.Frame(1.0f);
    EXPECT_EQ(cage->explosionLevel, 1.0f);
    delete cage;
}

// ---- Damage overlays -------------------------------------------------------------------------

TEST(DamageMapping, DominantAxisAndPlanarCoordinates)
{
    // normal, axis
    const struct {
        float v[3];
        int axis;
    } axes[] = {{{0, 0, 0}, 0}, {{1, 1, 0}, 0}, {{0.5f, -0.6f, 0}, 1}, {{0.3f, 0.3f, -0.4f}, 2}, {{1, 0, 1}, 0}};
    for (const auto& row : axes)
        EXPECT_EQ(DominantAxis(row.v), row.axis) << row.v[0] << " " << row.v[1] << " " << row.v[2];
    const float s[3] = {0.25f, 0.5f, 0.75f};
    const struct {
        int axis;
        float u, v;
    } uvs[] = {{0, 1.25f, 0.0f}, {1, 0.75f, -0.25f}, {2, 0.75f, 0.0f}};
    for (const auto& row : uvs) {
        float u, v;
        PlanarUV(s, row.axis, &u, &v);
        EXPECT_FLOAT_EQ(u, row.u) << row.axis;
        EXPECT_FLOAT_EQ(v, row.v) << row.axis;
    }
}

namespace {

// A mesh of a bare first frame (no geometry) and a box frame whose group has a level of lines
// and a level of triangles; plus, on request, a triangle with zero normals in a group of its
// own.
mshbytes::Mesh DamageMesh(bool zeroNormalTriangle)
{
    using namespace mshbytes;
    Mesh m;
    AddBox(m, {0, 0, 0}, {10, 20, 30});
    m.indices.insert(m.indices.end(), {0, 1, 1, 2}); // two lines
    Group g;
    g.levels.push_back({500, {MakePart(0, 24, 36, 2, 1)}});
    g.levels.push_back({0, {MakePart(0, 24, 0, 12)}});
    m.groups.push_back(g);
    m.frames.push_back(MakeFrame(1, 0, "root", 0));
    m.frames.push_back(MakeFrame(2, 1, "box", 1));
    if (zeroNormalTriangle) {
        const uint16_t first = uint16_t(m.vertices.size());
        for (auto p : {std::array<float, 3>{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}) {
            Vertex v;
            v.p = p;
            v.n = {0, 0, 0};
            m.vertices.push_back(v);
        }
        const uint16_t at = uint16_t(m.indices.size());
        m.indices.insert(m.indices.end(), {first, uint16_t(first + 1), uint16_t(first + 2)});
        Group t;
        t.id = 2;
        t.levels.push_back({0, {MakePart(first, 3, at, 1)}});
        m.groups.push_back(t);
        m.frames.push_back(MakeFrame(3, 1, "tri", 2));
    }
    return m;
}

struct Damage : VisualNodes {
    DMeshNode* node = nullptr;
    void Make(bool zeroNormalTriangle = false)
    {
        const std::vector<uint8_t> bytes = DamageMesh(zeroNormalTriangle).Bytes();
        DMesh* mesh = DMesh::CreateFromMemory(es.Space(), "test\\damage", bytes.data(), bytes.size(), false);
        ASSERT_NE(mesh, nullptr);
        node = new DMeshNode();
        ASSERT_TRUE(node->Init(&Scene(), mesh, nullptr, NodeMesh)); // the node's is the one reference
    }
    DMeshPartNode* Part(int i)
    {
        DMeshPartNode* p = node->firstPart;
        while (i-- > 0)
            p = p->nextPart;
        return p;
    }
    void TearDown() override { delete node; }
};

} // namespace

TEST_F(Damage, LayersGoOnEveryLevelOfEveryPartWithGeometry)
{
    Make();
    ASSERT_TRUE(node->AddDamageLayer(0, "fx\\damage", 300.0f, 6));
    ASSERT_EQ(node->partCount, 2);
    EXPECT_EQ(Part(0)->overlayCount, 0) << "the bare frame gets none";
    EXPECT_EQ(Part(0)->frame->group, nullptr);
    ASSERT_EQ(Part(1)->overlayCount, 2);
    EXPECT_FALSE(node->HasDamageLayers()) << "the first part has none";
    const DDamageOverlay* lines = Part(1)->firstOverlay;
    const DDamageOverlay* box = lines->next;
    EXPECT_EQ(lines->TriangleCount(), 0);
    EXPECT_EQ(box->TriangleCount(), 12);
    EXPECT_EQ(box->UniqueCount(), 24) << "four corners per side, shared by its two triangles";
    EXPECT_EQ(box->blendMode, 6);
    EXPECT_FALSE(node->AddDamageLayer(1, "fx\\no_such_texture", 300.0f, 6));
    node->ClearDamageLayers();
    EXPECT_EQ(Part(1)->overlayCount, 0);
}

TEST_F(Damage, LevelsRevealVerticesInStepsOfAtLeastFourHundredths)
{
    Make();
    ASSERT_TRUE(node->AddDamageLayer(3, "fx\\damage", 300.0f, 6));
    DDamageOverlay* lines = Part(1)->firstOverlay;
    DDamageOverlay* box = lines->next;
    node->SetDamageLevel(3, 0.03f);
    EXPECT_EQ(box->revealedCount, 0);
    EXPECT_EQ(box->level, 0.0f);
    node->SetDamageLevel(1, 1.0f); // another key
    EXPECT_EQ(box->revealedCount, 0);
    node->SetDamageLevel(3, 1.0f);
    EXPECT_EQ(box->revealedCount, 24);
    EXPECT_EQ(box->EmittedTriangles(), 12);
    EXPECT_EQ(box->indexBuffer->count, 36);
    EXPECT_EQ(lines->EmittedTriangles(), 0);
    // Lowering hides everything and reveals about half again.
    int total = 0;
    for (int i = 0; i < 20; ++i) {
        node->SetDamageLevel(3, 0.8f);
        node->SetDamageLevel(3, 0.5f);
        EXPECT_EQ(box->level, 0.5f);
        total += box->revealedCount;
    }
    EXPECT_NEAR(total / 20.0, 12.0, 3.0);
    // Revealed vertices are near white and opaque, hidden ones transparent black.
    const auto* v = static_cast<const DLitVertex*>(box->vertexBuffer->Lock(0, 0));
    for (const DDamageOverlay::Entry& e : box->entries) {
        if (e.index < 0)
            continue;
        EXPECT_EQ(v[e.index].diffuse >> 24, e.revealed ? 255u : 0u);
        EXPECT_GE(v[e.index].diffuse & 0xFF, e.revealed ? 229u : 0u);
    }
}

TEST_F(Damage, AZeroNormalMapsAlongX)
{
    Make(true);
    ASSERT_TRUE(node->AddDamageLayer(0, "fx\\damage", 2.0f, 6));
    const DDamageOverlay* tri = Part(2)->firstOverlay;
    ASSERT_NE(tri, nullptr);
    ASSERT_EQ(tri->UniqueCount(), 3);
    // Along x the coordinates come from (z, y): the corners at x 0 and x 1 share u and v.
    const DDamageOverlay::Entry& a = tri->entries[0];
    const DDamageOverlay::Entry& c = tri->entries[2];
    EXPECT_EQ(a.u, c.u);
    EXPECT_EQ(a.v, c.v);
    EXPECT_FLOAT_EQ(tri->entries[1].v, a.v - 0.5f);
}

TEST_F(Damage, OverlaysDrawOnlyWithTheDisplayFlagAndEnoughSize)
{
    Make();
    ASSERT_TRUE(node->AddDamageLayer(0, "fx\\damage", 300.0f, 6));
    node->SetDamageLevel(0, 1.0f);
    node->Prepare();
    PMatrixTranslation(&node->local, 0, 0, 40);
    auto overlayDraws = [&] {
        int n = 0;
        for (const efxtest::Drawn& d : es.Frame(0.0f))
            n += d.texture == "fx\\damage";
        return n;
    };
    g_Settings.flags &= ~uint32_t(DSettings::FlagDamageOverlays);
    EXPECT_EQ(overlayDraws(), 0);
    g_Settings.flags |= DSettings::FlagDamageOverlays;
    EXPECT_EQ(overlayDraws(), 1);
    PMatrixTranslation(&node->local, 0, 0, 4000); // far: below a tenth of the screen measure
    EXPECT_EQ(overlayDraws(), 0);
}
