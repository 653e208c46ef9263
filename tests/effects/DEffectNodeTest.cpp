// Effect instances on the null device with the demo's effect definitions: what each part draws
// over an effect's life, envelopes, links and bursts, the pool, bad numbers and definitions,
// the display switches, screen flashes, fire nodes and their flames, and scene files holding
// live effects.

#include "support/EffectScene.h"
#include "support/SceneFiles.h"

#include "effects/CSoundEmitter.h"
#include "effects/CSoundManager.h"
#include "engine/DEfxAnimSprite.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxTrail.h"
#include "effects/DFader.h"
#include "engine/DEffectNode.h"
#include "engine/DFireNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using efxtest::Drawn;
using efxtest::EffectScene;

namespace {

// The flash and shake tests use distances measured from the origin, so the 100 here enters their
// expected numbers: the shake is divided by 100 squared. Moving this point changes them.
constexpr float Ahead[3] = {0, 0, 100};

// A new fixture object is built for each test, so a test starts with an empty scene and an empty
// pool. Counts such as Pooled() == 1 rely on that.
class EffectNodes : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use fx without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(fx.ok); }

    // Several tests pass the address of a temporary, as in Spawn(Flare(...)), which dies at the
    // end of that statement. The instance must therefore not read its definition through this
    // pointer later on.
    DEffectNode* Spawn(const DEffectDef& d, float scale = 1.0f, const float* at = Ahead)
    {
        return fx.scene.SpawnEffect(&d, scale, at);
    }
    // A definition with a flare that shows for attack + sustain + decay seconds.
    static DEffectDef Flare(float attack, float sustain, float decay, float size = 20)
    {
        DEffectDef d;
        d.flare.type = 2;
        d.flare.size = size;
        // The leading 0 is the delay, which the envelope test overwrites. A negative sustain or
        // decay holds the part, so the sum of the three times gives the life just for values of 0
        // and up.
        d.flare.envelope = {0, attack, sustain, decay};
        return d;
    }
    int Pooled() const { return fx.scene.effectPoolCount; }

    EffectScene fx;
};

// Whether a draw of that kind, blend and texture is among them (with that many primitives,
// unless 0).
bool Has(const std::vector<Drawn>& all, PGfxPrimitiveType type, int blend, const std::string& texture,
         uint32_t primitives = 0)
{
    // Kind, blend and texture must match exactly, and an empty texture name matches draws without
    // a texture, as the sparks need.
    return std::any_of(all.begin(), all.end(), [&](const Drawn& d) {
        return d.type == type && d.blend == blend && d.texture == texture && (!primitives || d.primitives == primitives);
    });
}

} // namespace

// ---- Parts over an effect's life ---------------------------------------------------------------------

TEST_F(EffectNodes, EachPartDrawsWithItsTextureAndBlendWhileItRuns)
{
    // Two hooks are needed because they act at different times: define fills the definition before
    // the spawn, while setUp changes the live instance, whose velocity and end position are not
    // part of the definition.
    struct Case {
        const char* part;
        std::function<void(DEffectDef&)> define;
        std::function<void(DEffectNode&)> setUp;
        PGfxPrimitiveType type;
        int blend;
        const char* texture;
        uint32_t primitives; // 0: any
        float life;
    };
    // The life is worked out from the definition. The flare runs 0.1 + 0.1 + 0.1 = 0.3 s, the
    // strip and the snake have a sustain of 0.3 s, and the sparks start at heat 1 and lose 2 a
    // second, which gives 0.5 s.
    const Case cases[] = {
        {"flare", [](DEffectDef& d) { d = Flare(0.1f, 0.1f, 0.1f); }, nullptr, PGFX_PT_TRIANGLELIST, 2,
         "fx\\flare_star", 2, 0.3f},
        {"sprite", [](DEffectDef& d) { d.ani.index = {1, 0}, d.ani.size = 2; }, nullptr, PGFX_PT_TRIANGLELIST, 3,
         "fx\\explosion_A_1", 2, 1.28f},
        {"strip",
         [](DEffectDef& d) {
             d.strip.texture = 11, d.strip.radius = 5, d.strip.colorB = DColors::White, d.strip.additive = true;
             d.strip.envelope = {0, 0, 0.3f, 0};
         },
         [](DEffectNode& e) { e.endPosition = {30, 0, 100}; }, PGFX_PT_TRIANGLELIST, 3, "fx\\beam", 4, 0.3f},
        {"snake",
         [](DEffectDef& d) {
             // The primitive count of this case is left open. A node of the trail lasts about 0.2
             // + 0.2 = 0.4 s, so what remains after the instance ends fits well within the 2 s
             // allowed below.
             d.snake.texture = 13, d.snake.period = 0.05f, d.snake.sRadius = 5, d.snake.eRadius = 10;
             d.snake.nodeSustain = 0.2f, d.snake.nodeDecay = 0.2f, d.snake.envelope = {0, 0, 0.3f, 0};
         },
         [](DEffectNode& e) { e.velocity = {100, 0, 0}; }, PGFX_PT_TRIANGLELIST, 2, "fx\\cloud_snake", 0, 0.3f},
        {"sparks",
         [](DEffectDef& d) {
             // Ten sparks give ten primitives in a line list, one line for a spark.
             d.spark.count = 10, d.spark.heat = 1, d.spark.heatDecay = 2, d.spark.minSpeed = 100;
             d.spark.maxSpeed = 200;
         },
         nullptr, PGFX_PT_LINELIST, 3, "", 10, 0.5f},
        {"ring", [](DEffectDef& d) { d.ring.speed = 30000, d.ring.color = {1, 0.5f, 0.2f, 1}; }, nullptr,
         PGFX_PT_TRIANGLESTRIP, 2, "fx\\expring", 4 * 30 + 2, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        DEffectDef d;
        c.define(d);
        DEffectNode* e = Spawn(d);
        ASSERT_NE(e, nullptr);
        if (c.setUp)
            c.setUp(*e);
        bool seen = false;
        float t = 0;
        // Has stands to the left of the || so that fx.Frame runs on each pass; the other way
        // round, the clock would stop at the first match. The loop ends at 80% of the life, 0.24 s
        // for a life of 0.3 s, while the part should still be showing.
        for (; t < c.life * 0.8f; t += 0.02f)
            seen = Has(fx.Frame(0.02f), c.type, c.blend, c.texture, c.primitives) || seen;
        EXPECT_TRUE(seen);
        // (An orphaned snake fades out after its instance.)
        for (; t < c.life + 2.0f && (fx.Nodes() > 0 || fx.Layer()->trails.count > 0); t += 0.02f)
            fx.Frame(0.02f);
        EXPECT_EQ(fx.Nodes(), 0) << "the instance has finished";
        EXPECT_FALSE(Has(fx.Frame(0.02f), c.type, c.blend, c.texture));
        // The pool is a list with the latest returned instance at its head. A case has one
        // instance, so that head must be e, which the next case then gets back from Spawn.
        EXPECT_EQ(fx.scene.effectPool, e) << "and lies in the pool";
        // The pooled instance still exists, but its parts must have left the layer, or they would
        // go on being drawn without an owner.
        EXPECT_EQ(fx.Layer()->flares.count + fx.Layer()->sprites.count + fx.Layer()->trails.count, 0);
    }
    // The ring draws lit from both sides of its mesh, culled counter-clockwise.
    DEffectDef ring;
    // At a hundredth of the speed in the table the ring is still running after one frame of 0.1 s.
    ring.ring.speed = 300;
    ASSERT_NE(Spawn(ring), nullptr);
    fx.Frame(0.1f);
    // Without this flag the test would pass when the log holds no strip at all, since the checks
    // in the loop would not run.
    bool ringDrawn = false;
    for (const PGfxDrawRecord& r : fx.Device()->DrawLog())
        if (r.type == PGFX_PT_TRIANGLESTRIP) {
            ringDrawn = true;
            EXPECT_TRUE(r.lighting);
            EXPECT_EQ(r.cullMode, uint32_t(PGFX_CULL_CCW));
            EXPECT_FALSE(r.zWrite);
        }
    EXPECT_TRUE(ringDrawn);
}

TEST_F(EffectNodes, EveryDemoEffectPlaysAndEnds)
{
    for (int n = 1; n < DEffectDef::TableSize; ++n) {
        // A slot that no definition filled does not carry its own index as its number, and
        // spawning it would give null.
        if (fx.effects.definitions[n].number != n)
            continue;
        SCOPED_TRACE(testing::Message() << "effect " << n);
        DEffectNode* e = fx.scene.SpawnEffectByNumber(n, 1.0f, Ahead);
        ASSERT_NE(e, nullptr);
        // The count goes from 1 to 2, which keeps e from being pooled during the two seconds of
        // frames, so it can be read and released afterwards.
        ++e->refCount; // held, as the owner of a looping effect holds it
        e->velocity = {20, 0, 0};
        e->endPosition = {0, 40, 100};
        size_t drawn = 0;
        for (int i = 0; i < 100; ++i)
            drawn += fx.Frame(0.02f).size();
        EXPECT_GT(drawn, 0u);
        // The owner lets go: once for its own reference and once for the instance's, which
        // held parts and looping sounds never drop by themselves.
        e->Release();
        // For an effect that is still running the two calls take the count from 2 to 0. One that
        // has ended has dropped its own reference already, so the first call pools it and this one
        // finds a pooled instance, which Release leaves alone.
        e->Release();
        fx.Run(3.0f, 0.1f); // the flames of a fire burn out on their own
        EXPECT_EQ(fx.Nodes(), 0);
    }
}

// ---- Envelopes -------------------------------------------------------------------------------------

TEST_F(EffectNodes, EnvelopesDelayRaiseHoldAndLowerAPart)
{
    DEffectDef d = Flare(0.2f, 0.2f, 0.4f, 10.0f);
    d.flare.envelope.delay = 0.1f;
    DEffectNode* e = Spawn(d);
    ASSERT_NE(e, nullptr);
    // The times add up to 0.05, 0.2, 0.4, 0.5, 0.7 and 0.8 s. With a delay of 0.1 the part rises
    // until 0.3, holds until 0.5 and falls until 0.9. At 0.2 it is halfway up, 0.1 / 0.2 of size
    // 10, giving 5; at 0.7 it is halfway down, again 5; at 0.8 a quarter is left, 2.5.
    struct Step {
        float dt;
        bool visible;
        float size;
    } steps[] = {{0.05f, false, 0}, {0.15f, true, 5.0f}, {0.2f, true, 10.0f}, {0.1f, true, 10.0f},
                 {0.2f, true, 5.0f}, {0.1f, true, 2.5f}};
    for (const Step& s : steps) {
        fx.scene.Update(s.dt);
        ASSERT_EQ(e->flare->visible, s.visible) << e->time;
        if (s.visible) {
            EXPECT_NEAR(e->flare->size, s.size, 1e-4f) << e->time;
        }
    }
    // This brings the time to 1.05 s, beyond the end at 0.9 s. The single update has to finish the
    // part, drop the instance's own reference and move it to the pool.
    fx.scene.Update(0.25f); // past the decay: done, finished and pooled
    EXPECT_EQ(fx.Nodes(), 0);
    EXPECT_EQ(Pooled(), 1);

    // Intensity scales the level; a decay of -1 holds the part for ever.
    DEffectNode* held = Spawn(Flare(0.0f, 0.0f, -1.0f, 10.0f));
    // The level stays at 1 because of the decay of -1, so the size is 10 * 0.5 = 5, even after the
    // ten seconds of updates below.
    held->intensity = 0.5f;
    for (int i = 0; i < 100; ++i)
        fx.scene.Update(0.1f);
    EXPECT_FALSE(held->finished);
    EXPECT_NEAR(held->flare->size, 5.0f, 1e-5f);
    // The comparison with e is valid because a pooled instance is kept in memory. Reuse also has
    // to clear the finished state of its earlier life, or the check on held->finished above would
    // fail.
    EXPECT_EQ(held, e) << "taken from the pool";
}

TEST_F(EffectNodes, APulseFactorChangesTheSizeOnEveryOtherFrame)
{
    // The base size is 10 * 1.5 = 15. The factor of 2 applies on the first update and on alternate
    // ones after it, which gives 30, 15, 30, 15. The envelope is held so that nothing else changes
    // the size.
    DEffectDef d = Flare(0.0f, 0.0f, -1.0f, 10.0f);
    d.flare.pulseFactor = 2.0f;
    DEffectNode* e = Spawn(d, 1.5f);
    std::vector<float> sizes;
    for (int i = 0; i < 4; ++i) {
        fx.scene.Update(0.02f);
        sizes.push_back(e->flare->size);
    }
    EXPECT_FLOAT_EQ(sizes[0], 30.0f);
    EXPECT_FLOAT_EQ(sizes[1], 15.0f);
    EXPECT_FLOAT_EQ(sizes[2], 30.0f);
    EXPECT_FLOAT_EQ(sizes[3], 15.0f);
}

TEST_F(EffectNodes, ColoursComeFromHeatOrColourAndTakeTints)
{
    DEffectDef d = Flare(0.0f, 1.0f, 0.0f);
    d.flare.color = {1.0f, 0.5f, 0.0f, 1.0f};
    d.flare.heatB = 0.6f;
    DEffectNode* e = Spawn(d);
    // The last number is the weight, and 1 replaces the hue completely while keeping the
    // brightness. The luminance of (1, 0.5, 0) is 0.2125 + 0.3577 = 0.5702, so the result is blue
    // 0.5702 with no red.
    e->tint1 = {0, 0, 1, 1}; // all the way to blue at the colour's luminance
    fx.scene.Update(0.01f);
    const float lum = 0.2125f * 1.0f + 0.7154f * 0.5f;
    EXPECT_NEAR(e->flare->color.r, 0.0f, 1e-6f);
    EXPECT_NEAR(e->flare->color.b, lum, 1e-6f);
    DColor heat;
    HeatColor(&heat, 0.6f);
    EXPECT_NEAR(e->flare->colorB.g, heat.g, 1e-6f);
    EXPECT_EQ(e->flare->visibleLayers, 0x88u) << "a second colour was wanted";

    // "NoModColor" ignores the tints of the spawner.
    d.noModColor = true;
    // The earlier instance e is still alive with its tint, so the flag in d must affect just the
    // new one.
    DEffectNode* plain = Spawn(d);
    plain->tint1 = {0, 0, 1, 1};
    fx.scene.Update(0.01f);
    EXPECT_NEAR(plain->flare->color.r, 1.0f, 1e-6f);
    // The tint was set after the spawn with weight 1, so it is the update that clears the weight,
    // not the set-up of the instance.
    EXPECT_EQ(plain->tint1.weight, 0.0f);
}

// ---- Links, bursts and the pool --------------------------------------------------------------------

TEST_F(EffectNodes, ALinkedEffectSpawnsItsChildAndWaitsForIt)
{
    // Effect 117 of the demo links to 116 (sparks, a flare and a small fire).
    DEffectNode* e = fx.scene.SpawnEffectByNumber(117, 1.0f, Ahead);
    ASSERT_NE(e, nullptr);
    ++e->refCount;
    DEffectNode* child = nullptr;
    // The children are searched by type and number, because a parent's list may also hold nodes
    // that are not effects, for which the cast gives null.
    for (DNode* c = e->children.first; c; c = c->nextSibling)
        if (auto* ce = dynamic_cast<DEffectNode*>(c); ce && ce->definition.number == 116)
            child = ce;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->typeCode, 20);
    EXPECT_EQ(child->parent, e);
    EXPECT_EQ(child->refCount, 1);
    EXPECT_NE(child->fire, nullptr);
    e->Release(); // (its slow ring would keep it for a minute and more)
    // The first Release drops the reference added above, this one the instance's own. The child
    // and its fire must go along, although nobody released them directly.
    e->Release();
    EXPECT_EQ(fx.Nodes(), 0);

    // A parent that has run out waits for its child.
    DEffectDef longChild = Flare(0.0f, 0.6f, 0.0f);
    DEffectDef shortParent = Flare(0.0f, 0.1f, 0.0f);
    // The link is a plain pointer, so the linked definition has to stay in place until the parent
    // has been spawned.
    shortParent.linked = &longChild;
    fx.Run(10.0f, 0.1f);
    ASSERT_EQ(fx.Nodes(), 0);
    DEffectNode* p = Spawn(shortParent);
    ASSERT_EQ(fx.Nodes(), 2);
    // At 0.3 s the parent's 0.1 s is over but the child's 0.6 s is not. The parent is marked
    // finished yet stays in the scene, since pooling it now would take the child away early.
    fx.Run(0.3f);
    EXPECT_TRUE(p->finished);
    EXPECT_EQ(fx.Nodes(), 2);
    // The total is now 0.8 s, past the child's 0.6 s, so both can go.
    fx.Run(0.5f);
    EXPECT_EQ(fx.Nodes(), 0);

    // A definition linking to one nobody defined gets a child of defaults, which ends at once.
    DEffectDef toNothing = Flare(0.0f, 0.1f, 0.0f);
    toNothing.linked = &fx.effects.definitions[299];
    ASSERT_NE(Spawn(toNothing), nullptr);
    EXPECT_EQ(fx.Nodes(), 2);
    // One update ends the child, which has no parts. The parent's flare still has most of its 0.1
    // s left, so one node remains.
    fx.Frame(0.02f);
    EXPECT_EQ(fx.Nodes(), 1);
}

TEST_F(EffectNodes, BurstsFollowTheirParentWithTheirOwnOffsetScaleAndDelay)
{
    DEffectDef d;
    d.ani.index = {1, 2};
    d.ani.size = 3;
    // The numbers are the count, the largest offset on an axis, the spread of the scale and the
    // largest delay. So there are 4 bursts, offset by -40 to 40, scaled by 1 - 0.5 to 1 + 0.5 and
    // delayed by 0 to 0.4 s.
    d.ani.multiply = {4, 40.0f, 0.5f, 0.4f};
    // The parent gets a second kind of part so that the test can show that the bursts do not copy
    // it.
    d.flare = Flare(0, 1, 0).flare;
    DEffectNode* e = Spawn(d, 2.0f);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->children.count, 4);
    // In the update below the parent moves 10 * 0.1 = 1 unit. A burst placed before its parent has
    // moved would be 1 unit off and fail the position check.
    e->velocity = {10, 0, 0};
    fx.scene.Update(0.1f);
    for (DNode* c = e->children.first; c; c = c->nextSibling) {
        auto* b = static_cast<DEffectNode*>(c);
        for (float o : {b->offset.x, b->offset.y, b->offset.z}) {
            EXPECT_GE(o, -40.0f);
            EXPECT_LE(o, 40.0f);
        }
        EXPECT_GE(b->scaleFactor, 0.5f);
        EXPECT_LE(b->scaleFactor, 1.5f);
        EXPECT_NEAR(b->scale, 2.0f * b->scaleFactor, 1e-6f);
        EXPECT_GE(b->definition.ani.delay, 0.0f);
        EXPECT_LE(b->definition.ani.delay, 0.4f);
        // A burst must drop the multiply count it came from, or it would spawn four more bursts
        // and so on without end.
        EXPECT_EQ(b->definition.ani.multiply.count, 0);
        EXPECT_EQ(b->definition.flare.type, 0) << "only the ANI block";
        EXPECT_NE(b->sprite, nullptr);
        EXPECT_NEAR(b->Position().x, e->Position().x + b->offset.x, 1e-4f);
        EXPECT_NEAR(b->Position().z, 100.0f + b->offset.z, 1e-4f);
    }
    // With no scale spread every burst takes the parent's scale in every frame.
    d.ani.multiply = {3, 0.0f, 0.0f, 0.0f};
    // A spread of 0 makes the factor exactly 1. Three frames are run because a scale multiplied
    // onto its own last value, not taken afresh from the parent, would drift from 2.
    DEffectNode* even = Spawn(d, 2.0f);
    for (int i = 0; i < 3; ++i) {
        fx.scene.Update(0.05f);
        for (DNode* c = even->children.first; c; c = c->nextSibling)
            EXPECT_EQ(static_cast<DEffectNode*>(c)->scale, 2.0f);
    }
}

TEST_F(EffectNodes, ReleasingAParentReturnsItsPlayingBurstsWithIt)
{
    // With a negative sustain and decay the flares do not end by themselves, so the release alone
    // brings the instances back. The parent and its 5 bursts make the 6 counted below.
    DEffectDef d = Flare(0.0f, -1.0f, -1.0f);
    d.flare.multiply = {5, 10.0f, 0.0f, 0.0f};
    DEffectNode* e = Spawn(d);
    ASSERT_EQ(fx.Nodes(), 6);
    ++e->refCount; // the owner's
    fx.Run(0.2f);
    EXPECT_EQ(fx.Layer()->flares.count, 6);
    EXPECT_EQ(e->Release(), 1);
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(fx.Nodes(), 0);
    EXPECT_EQ(Pooled(), 6);
    EXPECT_EQ(fx.Layer()->flares.count, 0);
    // A second return would link the same instance into the pool twice, and two later spawns would
    // then share it. The count must neither fall below 0 nor the pool grow.
    EXPECT_EQ(e->Release(), 0) << "a pooled instance is not released again";
    EXPECT_EQ(Pooled(), 6);
}

TEST_F(EffectNodes, ADefinitionWithoutPartsFinishesAtItsFirstUpdate)
{
    DEffectDef empty;
    DEffectNode* e = Spawn(empty);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->refCount, 1);
    EXPECT_EQ(e->opacity, 0.5f);
    // With no part left running, the update drops the one reference the instance has on itself,
    // which takes the count to 0.
    fx.scene.Update(0.02f);
    EXPECT_EQ(fx.Nodes(), 0);
    EXPECT_EQ(Pooled(), 1);
    // Held by a caller, it waits finished until the caller lets go.
    DEffectNode* held = Spawn(empty);
    // The count is 2. The update drops the instance's own reference and notes that in released, so
    // a single Release by the caller is enough to pool it.
    ++held->refCount;
    fx.scene.Update(0.02f);
    EXPECT_TRUE(held->finished);
    EXPECT_TRUE(held->released);
    EXPECT_EQ(fx.Nodes(), 1);
    held->Release();
    EXPECT_EQ(fx.Nodes(), 0);
}

TEST_F(EffectNodes, BadNumbersAndDefinitionsSpawnNothing)
{
    // The first four numbers lie outside the table. The other two are valid indexes, so they must
    // be turned down because no definition fills them.
    for (int n : {0, 300, -1, 100000, 5, 150}) {
        EXPECT_EQ(fx.scene.SpawnEffectByNumber(n, 1.0f, Ahead), nullptr) << n;
        EXPECT_EQ(fx.Nodes(), 0) << n;
    }
    DScene bare; // no effect system: nothing by number
    ASSERT_TRUE(bare.Init(nullptr, fx.Space(), true));
    EXPECT_EQ(bare.SpawnEffectByNumber(101, 1.0f, Ahead), nullptr);
    EXPECT_EQ(fx.scene.SpawnEffect(nullptr, 1.0f, Ahead), nullptr);

    struct Case {
        const char* what;
        std::function<void(DEffectDef&)> define;
    };
    DEffectDef self;
    self.flare = Flare(0, 1, 0).flare;
    // The definition that is spawned is a copy of self whose link still leads to self, so the
    // chain has no end. The spawn has to stop it and undo the instances built up to there.
    self.linked = &self;
    const Case cases[] = {
        {"sprite type 14", [](DEffectDef& d) { d.ani.index = {14, 0}; }},
        {"sprite type -3", [](DEffectDef& d) { d.ani.index = {-3, 0}; }},
        {"a snake period below 0.01", [](DEffectDef& d) { d.snake.texture = 13, d.snake.period = 0.001f; }},
        {"sparks past the limit", [](DEffectDef& d) { d.spark.count = 1000000; }},
        {"negative sparks", [](DEffectDef& d) { d.spark.count = -4; }},
        {"bursts past the limit", [](DEffectDef& d) { d.flare.type = 1, d.flare.multiply.count = 5000000; }},
        {"a burst that fails", [](DEffectDef& d) { d.ani.index = {14, 0}, d.ani.multiply.count = 3; }},
        {"a definition that links to itself", [&](DEffectDef& d) { d = self; }},
        {"a child that fails", [&](DEffectDef& d) {
             // It is static because d.linked keeps its address after the lambda has returned, and
             // Spawn follows that link later.
             static DEffectDef broken;
             broken.ani.index = {20, 0};
             d = Flare(0, 1, 0);
             d.linked = &broken;
         }},
    };
    for (const Case& c : cases) {
        // Starting from a good flare means that part of the instance may already be built when the
        // bad part fails. The checks below then show that the flare was taken off the layer again.
        DEffectDef d = Flare(0, 1, 0);
        c.define(d);
        // A second try shows that the first failure left nothing behind that would let the same
        // definition through.
        for (int i = 0; i < 2; ++i) // every time
            EXPECT_EQ(Spawn(d), nullptr) << c.what;
        EXPECT_EQ(fx.Nodes(), 0) << c.what;
        EXPECT_EQ(Pooled(), 0) << c.what << ": a partly built instance is not pooled";
        EXPECT_EQ(fx.Layer()->flares.count + fx.Layer()->sprites.count + fx.Layer()->trails.count, 0) << c.what;
    }
    // A scene without an effect layer can make no flare.
    DScene layerless;
    ASSERT_TRUE(layerless.Init(&fx.effects, fx.Space(), false));
    EXPECT_EQ(layerless.SpawnEffectByNumber(101, 1.0f, Ahead), nullptr);
    EXPECT_EQ(layerless.nodes.count, 0);
}

TEST_F(EffectNodes, DisplaySwitchesLeaveOutSnakesFireAndSparks)
{
    DEffectDef d = Flare(0, 1, 0);
    d.snake.texture = 13;
    d.combust.size = 10;
    d.spark.count = 5;
    struct Case {
        uint32_t off;
        bool snake, fire, sparks;
    } cases[] = {{0, true, true, true},
                 {DSettings::FlagSnakeTrails, false, true, true},
                 {DSettings::FlagFire, true, false, true},
                 {DSettings::FlagSparks, true, true, false}};
    for (const Case& c : cases) {
        // The flags are rebuilt from the defaults on each pass, so a switch turned off for one
        // case is on again for the next.
        g_Settings.flags = DSettings::DefaultFlags & ~c.off;
        DEffectNode* e = Spawn(d);
        // A part that is switched off is left null and the spawn goes on, unlike a part that fails
        // to build, which fails the whole spawn.
        ASSERT_NE(e, nullptr) << c.off;
        EXPECT_EQ(e->snake != nullptr, c.snake) << c.off;
        EXPECT_EQ(e->fire != nullptr, c.fire) << c.off;
        EXPECT_EQ(!e->sparks.empty(), c.sparks) << c.off;
        EXPECT_NE(e->flare, nullptr);
        ++e->refCount;
        e->Release();
        e->Release();
    }
    EXPECT_EQ(fx.Nodes(), 0) << "fires go with their effect";
}

// ---- Flashes and shakes ----------------------------------------------------------------------------

TEST_F(EffectNodes, AFlashWeakensBeyondItsRadius)
{
    DEffectDef d;
    d.flash.type = 1;
    d.flash.radius = 100;
    d.flash.color = {0.8f, 0.4f, 0.2f, 1};
    d.flash.envelope = {0, 0, 1, 0};
    // Beyond the radius the share falls with the square of the distance: at 200 it is (100 /
    // 200)^2 = 0.25, giving red 0.2 and blue 0.05. At the radius and inside it the share stays 1.
    for (auto [distance, share] : {std::pair{200.0f, 0.25f}, {50.0f, 1.0f}, {100.0f, 1.0f}}) {
        const float at[3] = {0, 0, distance};
        DEffectNode* e = Spawn(d, 1.0f, at);
        // Updates add to the sums, so they are emptied first to leave the contribution of this one
        // update.
        fx.effects.ClearScreenFlashes();
        fx.scene.Update(0.1f);
        EXPECT_NEAR(fx.effects.flashSums[0][1].r, 0.8f * share, 1e-5f) << distance;
        EXPECT_NEAR(fx.effects.flashSums[0][1].b, 0.2f * share, 1e-5f) << distance;
        EXPECT_EQ(fx.effects.faders[0]->level, 1.0f);
        // The flash would hold for a second, so the effect is released before the next pass;
        // otherwise it would be added to the sums of that pass as well.
        ++e->refCount;
        e->Release();
        e->Release();
    }
}

TEST_F(EffectNodes, AShakingFlareShakesTheCameraByDistance)
{
    DEffectDef d = Flare(0, 1, 0);
    d.flare.shakeFactor = 50000;
    Spawn(d, 2.0f);
    fx.scene.Update(0.1f);
    // The scale of 2 times 50000 times 0.2 is 20000, and divided by the squared distance of 10000
    // that gives 2. An amplitude that piled up over updates would read 4 at the second check.
    EXPECT_NEAR(fx.scene.shakeAmplitude, 2.0f * 50000.0f * 0.2f / (100.0f * 100.0f), 1e-4f);
    fx.scene.Update(0.1f); // every update starts from no shake
    EXPECT_NEAR(fx.scene.shakeAmplitude, 2.0f, 1e-4f);
}

// ---- Fire --------------------------------------------------------------------------------------------

TEST_F(EffectNodes, AFirePartEmitsFlamesWhileItBurns)
{
    DEffectNode* e = fx.scene.SpawnEffectByNumber(116, 1.0f, Ahead);
    ASSERT_NE(e, nullptr);
    DFireNode* fire = e->fire;
    ASSERT_NE(fire, nullptr);
    EXPECT_FALSE(fire->active) << "until its envelope starts";
    EXPECT_EQ(fire->owner, e);
    EXPECT_EQ(fire->rate, 10.0f);
    EXPECT_EQ(fire->spread, 5.0f);
    // The fire takes its velocity from the movement of its effect. At 50 units a second along x
    // the flames are thrown the opposite way, which gives the direction -1 below.
    e->velocity = {50, 0, 0};
    fx.Run(0.5f);
    EXPECT_TRUE(fire->active);
    // At a rate of 10 the gap between flames is at most 0.2 / 10 = 0.02 s, so half a second gives
    // time for far more than 5, even if some have burnt out.
    EXPECT_GT(fire->flameCount, 5);
    EXPECT_NEAR(fire->direction.x, -1.0f, 1e-5f) << "flames are thrown behind a moving fire";
    EXPECT_NEAR(fire->velocity.x, 50.0f, 1e-2f);
    EXPECT_NEAR(fire->worldPosition.x, e->Position().x, 1e-5f);
    for (DEffectNode* f = fire->firstFlame; f; f = f->nextFlame) {
        EXPECT_EQ(f->flameOwner, fire);
        // One reference is the flame's own, dropped when it has burnt out, and the other is the
        // fire's, which keeps its list valid until then.
        EXPECT_EQ(f->refCount, 2);
        EXPECT_NE(f->flare, nullptr);
    }
    // The instance ends once its parts and the fire's envelope have run out; the fire goes
    // with it and its flames burn out on their own.
    fx.Run(8.0f, 0.05f);
    EXPECT_EQ(fx.Nodes(), 0);
}

// A shot hitting an effect's owner scatters the effect's fire: the flames near the fire are
// kicked aside and shrunk by the fire's speed, those farther out keep their course.
TEST_F(EffectNodes, ScatteringAnEffectsFireKicksOnlyTheFlamesNearIt)
{
    DEffectNode* e = fx.scene.SpawnEffectByNumber(116, 1.0f, Ahead);
    ASSERT_NE(e, nullptr);
    DFireNode* fire = e->fire;
    ASSERT_NE(fire, nullptr);
    e->velocity = {50, 0, 0};
    fx.Run(0.5f);
    ASSERT_GT(fire->flameCount, 5);
    struct Before {
        DEffectNode* flame;
        PVector3 velocity;
        float scale;
        bool near;
    };
    // The values are copied before the scatter, because it overwrites the velocity and scale of
    // the flames near the fire.
    std::vector<Before> before;
    for (DEffectNode* f = fire->firstFlame; f; f = f->nextFlame) {
        const float dx = f->worldPosition.x - fire->worldPosition.x, dy = f->worldPosition.y - fire->worldPosition.y,
                    dz = f->worldPosition.z - fire->worldPosition.z;
        // Near means closer than half the fire's size, and the check has to use the same limit as
        // the scatter to sort the flames the same way.
        before.push_back({f, f->velocity, f->scale, std::sqrt(dx * dx + dy * dy + dz * dz) < fire->size * 0.5f});
    }
    const float speed = std::sqrt(fire->velocity.x * fire->velocity.x + fire->velocity.y * fire->velocity.y +
                                  fire->velocity.z * fire->velocity.z);
    ASSERT_GT(speed, 1.0f);
    // At a speed of 50 this is 2. A kicked flame then has a scale of 0.03 to 0.04, and its x
    // velocity drops by 50, give or take 2.
    const float k = speed * 0.04f;
    // No update runs between the copying and the checks, so the flame pointers stay valid and the
    // differences come from the scatter alone.
    e->ScatterFire();
    int near = 0, far = 0;
    for (const Before& b : before) {
        if (b.near) {
            ++near;
            EXPECT_GE(b.flame->scale, 0.015f * k - 1e-6f);
            EXPECT_LE(b.flame->scale, 0.02f * k + 1e-6f);
            EXPECT_NEAR(b.flame->velocity.x, b.velocity.x - fire->velocity.x, k + 1e-3f); // the fire's own speed taken off
        } else {
            ++far;
            EXPECT_EQ(b.flame->scale, b.scale);
            EXPECT_EQ(b.flame->velocity.x, b.velocity.x);
        }
    }
    // Both groups must occur, or one branch of the loop above would have checked nothing.
    EXPECT_GT(near, 0);
    EXPECT_GT(far, 0);

    // An effect without a fire has nothing to scatter.
    DEffectNode* plain = Spawn(Flare(0.1f, 0.1f, 0.1f));
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->fire, nullptr);
    plain->ScatterFire();
    fx.Run(8.0f, 0.05f);
    EXPECT_EQ(fx.Nodes(), 0);
}

TEST_F(EffectNodes, FireNodesEmitAtTheirRate)
{
    for (float rate : {1.0f, 2.0f}) {
        auto* fire = new DFireNode();
        ASSERT_TRUE(fire->Init(&fx.scene));
        EXPECT_EQ(fire->size, 300.0f);
        EXPECT_FLOAT_EQ(fire->spread, 0.3f);
        EXPECT_FLOAT_EQ(fire->heat, 0.7f);
        fire->rate = rate;
        fire->worldPosition = {0, 0, 300};
        // The countdown is set back to 0 after each update, so 20 updates emit 20 flames. They
        // cover 0.02 s in all, too short for a flame to burn out and lower the count. For rate 2
        // the new countdown has to lie between 0.029 and 0.1.
        for (int i = 0; i < 20; ++i) {
            fx.scene.Update(0.001f);
            EXPECT_GE(fire->countdown, 0.1f / rate - 0.021f) << rate;
            EXPECT_LE(fire->countdown, 0.2f / rate) << rate;
            fire->countdown = 0.0f; // the next update emits again
        }
        EXPECT_EQ(fire->flameCount, 20);
        // A fire without direction throws its flames straight up.
        for (DEffectNode* f = fire->firstFlame; f; f = f->nextFlame) {
            EXPECT_EQ(f->velocity.x, 0.0f);
            EXPECT_EQ(f->velocity.z, 0.0f);
            EXPECT_GE(f->velocity.y, 0.0f);
            EXPECT_EQ(f->definition.flare.type, 11);
            EXPECT_TRUE(f->definition.flare.behind);
            EXPECT_GE(f->definition.ani.index.first, 1);
            EXPECT_LE(f->definition.ani.index.first, 2);
        }
        // The fire is deleted while its flames still burn. It has to give up its reference on
        // them, or they would stay in the scene, finished, and the node count would not reach 0.
        delete fire; // lets go of its flames, which burn out
        fx.Run(3.0f, 0.05f);
        EXPECT_EQ(fx.Nodes(), 0);
    }
}

TEST_F(EffectNodes, AnInactiveFireKeepsItsFlamesAndScatterKicksThemAside)
{
    auto* fire = new DFireNode();
    fire->Init(&fx.scene);
    fire->worldPosition = {0, 0, 300};
    // A new fire emits on its first update, which gives the single flame that the rest of the test
    // follows.
    fx.scene.Update(0.01f);
    ASSERT_EQ(fire->flameCount, 1);
    fire->active = false;
    fx.Run(5.0f, 0.1f);
    EXPECT_EQ(fire->flameCount, 1) << "burnt out, but held by an inactive fire";
    DEffectNode* flame = fire->firstFlame;
    EXPECT_TRUE(flame->finished);
    // The flame has dropped its own reference and what is left is the fire's. An inactive fire
    // does not go through its list, so the flame stays in the scene.
    EXPECT_EQ(flame->refCount, 1);
    fire->active = true;
    // The long countdown keeps the next update from emitting. A new flame would make the count 1
    // again and could take the released instance straight back out of the pool.
    fire->countdown = 100;
    fx.scene.Update(0.01f);
    EXPECT_EQ(fire->flameCount, 0) << "released at the next active update";
    EXPECT_EQ(fx.scene.effectPool, flame);

    // Scatter: a motionless fire sets the scale of nearby flames to 0; a moving one kicks them.
    fire->countdown = 0;
    fx.scene.Update(0.01f);
    DEffectNode* near = fire->firstFlame;
    near->velocity = {1, 2, 3};
    // The fire has no speed, so the kick factor is 0. That makes the scale 0 and leaves the
    // velocity as it was.
    fire->Scatter();
    EXPECT_EQ(near->scale, 0.0f);
    EXPECT_EQ(near->velocity.x, 1.0f);
    fire->velocity = {100, 0, 0};
    // The speed of 100 gives a factor of 100 * 0.04 = 4. The scale is then about 0.06 to 0.08, and
    // the x velocity 1 - 100 = -99, give or take 4. An update in between could replace the
    // velocity set by hand.
    fire->Scatter();
    EXPECT_NEAR(near->scale, 0.015f * 4.0f, 0.005f * 4.0f + 1e-6f);
    EXPECT_NEAR(near->velocity.x, 1.0f - 100.0f, 4.0f + 1e-4f);
    delete fire;
}

// ---- Scene files -------------------------------------------------------------------------------------

TEST_F(EffectNodes, SceneFilesWithLiveEffectsRoundTrip)
{
    struct Live {
        int number;
        float age;
    } live[] = {{117, 0.3f}, {105, 0.5f}, {108, 0.2f}, {114, 0.4f}, {106, 0.1f}, {118, 1.0f}};
    // The effects are started one after the other while the earlier ones run on. The ages add up
    // to 2.5 s, so effect 117 is about that old when saved and 118 about 1 s.
    for (const Live& l : live) {
        DEffectNode* e = fx.scene.SpawnEffectByNumber(l.number, 1.5f, Ahead);
        ASSERT_NE(e, nullptr) << l.number;
        e->velocity = {30, 10, 0};
        e->endPosition = {0, 80, 100};
        e->snakeDirection = {0, 1, 0};
        for (float t = 0; t < l.age; t += 0.05f)
            fx.Frame(0.05f);
    }
    fx.Frame(0.05f);
    // These counts and the three flags below make sure that the saved scene really contains
    // flares, trails, sparks, an emitter and fire. Without them the round trip could succeed on
    // records that have none.
    ASSERT_GT(fx.Layer()->flares.count, 3);
    ASSERT_GT(fx.Layer()->trails.count, 0);
    bool sparks = false, emitter = false, fire = false;
    for (DNode* n = fx.scene.nodes.first; n; n = n->next)
        if (auto* e = dynamic_cast<DEffectNode*>(n)) {
            sparks = sparks || !e->sparks.empty();
            emitter = emitter || e->emitter;
            fire = fire || e->fire;
        }
    EXPECT_TRUE(sparks);
    EXPECT_TRUE(emitter);
    EXPECT_TRUE(fire);

    scenetest::SceneFiles files;
    bool saved = false;
    const scenetest::Bytes first = files.Save(fx.scene, &saved);
    ASSERT_TRUE(saved);
    DScene loaded;
    ASSERT_TRUE(files.Load(loaded, first, fx.Space(), &fx.effects));
    ASSERT_EQ(loaded.nodes.count, fx.scene.nodes.count);
    // Saving the loaded scene again compares what the file holds in one step: a value lost or
    // changed in loading shows up as a different byte.
    EXPECT_EQ(files.Save(loaded), first);

    // The loaded effects keep their parts, their fire and their place in the fire's list.
    for (DNode *a = fx.scene.nodes.first, *b = loaded.nodes.first; a && b; a = a->next, b = b->next) {
        // Both lists are walked in step, so this relies on loading keeping the order of the nodes.
        // Nodes that are not effects are passed over.
        auto* ea = dynamic_cast<DEffectNode*>(a);
        auto* eb = dynamic_cast<DEffectNode*>(b);
        if (!ea)
            continue;
        ASSERT_NE(eb, nullptr);
        EXPECT_EQ(eb->flare != nullptr, ea->flare != nullptr);
        EXPECT_EQ(eb->sprite != nullptr, ea->sprite != nullptr);
        EXPECT_EQ(eb->strip != nullptr, ea->strip != nullptr);
        EXPECT_EQ(eb->snake != nullptr, ea->snake != nullptr) << "a fresh snake";
        EXPECT_EQ(eb->sparks.size(), ea->sparks.size());
        EXPECT_EQ(eb->emitter != nullptr, ea->emitter != nullptr);
        EXPECT_EQ(eb->fire != nullptr, ea->fire != nullptr);
        if (eb->fire) {
            // The two scenes have their own objects, so the fires are compared by id and not by
            // pointer.
            EXPECT_EQ(eb->fire->id, ea->fire->id);
        }
        EXPECT_EQ(eb->flameOwner != nullptr, ea->flameOwner != nullptr);
        EXPECT_EQ(eb->time, ea->time);
        EXPECT_EQ(eb->definition.number, ea->definition.number);
    }

    // The loaded scene plays on: the bursts, the hull fire and the jump charge end; the held
    // bolts and engine glow, and the explosion's slowly fading ring, go on.
    for (int i = 0; i < 200; ++i) {
        // The 200 steps of 0.05 s make ten seconds, enough for the effects with an end of their
        // own to finish.
        loaded.Update(0.05f);
        loaded.AdvanceEffectTime(0.05f);
        loaded.RenderEffects();
    }
    std::vector<int> left;
    for (DNode* n = loaded.nodes.first; n; n = n->next)
        left.push_back(static_cast<DEffectNode*>(n)->definition.number);
    // The order is that of spawning. Effects 106 and 118 have ended, and so has the child 116 of
    // effect 117.
    EXPECT_EQ(left, (std::vector<int>{117, 105, 108, 114}));
}

TEST_F(EffectNodes, BadEffectRecordsFailTheLoad)
{
    DEffectDef d;
    d.spark.count = 3;
    d.flare = Flare(0, 1, 0).flare;
    DEffectNode* e = Spawn(d);
    ASSERT_NE(e, nullptr);
    fx.Frame(0.05f);
    scenetest::SceneFiles files;
    const scenetest::Bytes good = files.Save(fx.scene);
    const size_t block = scenetest::kHeaderSize + 8;
    // These checks tie the fixed offsets to the layout of the record. If the layout changes, the
    // test stops here instead of patching unrelated bytes, whose load might fail for some other
    // reason.
    ASSERT_EQ(scenetest::GetU32(good, block + 919), 1u); // the flare follows
    ASSERT_EQ(scenetest::GetU32(good, block + 939), 1u); // the sparks follow
    // The spark count lies 279 + 400 = 679 bytes into the block, and the check below expects the 3
    // set in the definition.
    const size_t sparkCount = block + 279 + 100 * 4;
    ASSERT_EQ(scenetest::GetU32(good, sparkCount), 3u);
    struct Case {
        const char* what;
        std::function<void(scenetest::Bytes&)> patch;
    } cases[] = {
        {"a spark count of 0 with sparks", [&](scenetest::Bytes& b) { scenetest::PutU32(b, sparkCount, 0); }},
        {"a spark count past the limit", [&](scenetest::Bytes& b) { scenetest::PutU32(b, sparkCount, 0x7FFFFFFF); }},
        {"more sparks than the data", [&](scenetest::Bytes& b) { scenetest::PutU32(b, sparkCount, 9000); }},
        {"a sprite that is not there", [&](scenetest::Bytes& b) { scenetest::PutU32(b, block + 923, 1); }},
        {"cut in the emitter byte", [&](scenetest::Bytes& b) { b.pop_back(); }},
    };
    for (const auto& c : cases) {
        // Each case patches a new copy of the good bytes and loads it into a new scene, so one
        // kind of damage is tested at a time.
        scenetest::Bytes bytes = good;
        c.patch(bytes);
        DScene loaded;
        EXPECT_FALSE(files.Load(loaded, bytes, fx.Space(), &fx.effects)) << c.what;
    }
    // Records of parts need the effect layer.
    scenetest::Bytes noLayer = good;
    noLayer[DScene::kBlockSize] = 0;
    DScene loaded;
    EXPECT_FALSE(files.Load(loaded, noLayer, fx.Space(), &fx.effects));
}
