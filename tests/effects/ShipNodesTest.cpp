// The ship's visual nodes on a null device with the effect layer: model nodes and their blink
// lights (one per "blink" point set and part, timing, colours), booster models and boosters
// (flames from acceleration and cruising speed, thrust decay, warm-up), the ship node with its
// collider, shield bubble and drive funnel.

#include "support/EffectScene.h"

#include "engine/DEfxFlare.h"
#include "engine/DBlinkNode.h"
#include "engine/DBoosterNode.h"
#include "engine/DCollider.h"
#include "engine/DGridSphereNode.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DShieldHitNode.h"
#include "engine/DShipNode.h"
#include "platform/PRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr const char* kFrigate = "ships\\frigate";

struct ShipNodes : ::testing::Test {
    efxtest::EffectScene es;

    void SetUp() override
    {
        ASSERT_TRUE(es.ok);
        std::snprintf(es.Space()->meshPath, sizeof es.Space()->meshPath, "%s", "meshes\\");
        PSrand(7);
        PLookSrand(7);
    }
    DScene& Scene() { return es.scene; }

    // A ship node placed in front of the camera.
    DShipNode* Ship(float z = 400.0f)
    {
        auto* ship = new DShipNode();
        EXPECT_TRUE(ship->Init(&Scene(), kFrigate, NodeShip));
        PMatrixTranslation(&ship->local, 0, 0, z);
        ship->Prepare();
        return ship;
    }
    std::vector<DBlinkNode*> Blinks(const DModelNode* m)
    {
        std::vector<DBlinkNode*> out;
        for (DBlinkNode* b = m->firstBlink; b; b = b->nextBlink)
            out.push_back(b);
        return out;
    }
    std::vector<DBoosterNode*> Boosters(const DBoosterModelNode* m)
    {
        std::vector<DBoosterNode*> out;
        for (DBoosterNode* b = m->firstBooster; b; b = b->nextBooster)
            out.push_back(b);
        return out;
    }
    int Flames(const DBoosterModelNode* m)
    {
        int n = 0;
        for (DBoosterNode* b = m->firstBooster; b; b = b->nextBooster)
            n += b->flame != nullptr;
        return n;
    }
    // Moves the ship to z over frames of dt, with the position following a function of time.
    template <class F>
    void Fly(DShipNode* ship, float seconds, F z, float dt = 0.05f)
    {
        for (float t = dt; t <= seconds + 1e-4f; t += dt) {
            PMatrixTranslation(&ship->local, 0, 0, z(t));
            es.Frame(dt);
        }
    }
};

// A flame: a strip of the beam texture that never fades.
DEffectDef FlameDef()
{
    DEffectDef d;
    d.strip.texture = 11;
    d.strip.length = 10.0f;
    d.strip.radius = 2.0f;
    d.strip.envelope.decay = -1.0f;
    return d;
}

} // namespace

TEST_F(ShipNodes, ModelsLightOneBlinkPerBlinkPointSetAndPartShowingItsGroup)
{
    auto* model = new DModelNode();
    ASSERT_TRUE(model->Init(&Scene(), nullptr, kFrigate, true, NodeModel));
    ASSERT_EQ(model->partCount, 3) << "hull and two nacelles";
    const std::vector<DBlinkNode*> blinks = Blinks(model);
    // Hull: the mast light and the pair of bow lights; nacelles: one helper shown by two parts.
    ASSERT_EQ(blinks.size(), 4u);
    EXPECT_EQ(model->blinkCount, 4);
    EXPECT_EQ(blinks[1]->flares.size(), 2u) << "one flare per point";
    EXPECT_EQ(blinks[2]->helper, blinks[3]->helper);
    EXPECT_NE(blinks[2]->part, blinks[3]->part);
    for (DBlinkNode* b : blinks) {
        EXPECT_EQ(b->parent, model);
        EXPECT_EQ(b->typeCode, NodeBlink);
        EXPECT_GE(b->phase, 0.0f);
        EXPECT_LT(b->phase, b->onTime + b->offTime);
        EXPECT_EQ(b->flares[0]->size, b->helper->params[3] * 10000.0f);
    }
    EXPECT_EQ(blinks[0]->blinkColour.a, 1.0f);
    EXPECT_EQ(blinks[0]->onTime, 0.1f);
    EXPECT_EQ(blinks[0]->offTime, 1.7f);

    const int before = es.Nodes();
    delete model; // the blinks go first, then the parts
    EXPECT_EQ(before - es.Nodes(), 1 + 3 + 4);

    auto* dark = new DModelNode();
    ASSERT_TRUE(dark->Init(&Scene(), nullptr, kFrigate, false, NodeModel));
    EXPECT_EQ(dark->blinkCount, 0);
    dark->blinksEnabled = true; // nothing to light
    EXPECT_EQ(dark->firstBlink, nullptr);
    delete dark;
}

TEST_F(ShipNodes, ABlinkIsDarkForItsOffTimeThenLitForItsOnTime)
{
    auto* model = new DModelNode();
    ASSERT_TRUE(model->Init(&Scene(), nullptr, kFrigate, true, NodeModel));
    PMatrixTranslation(&model->local, 0, 0, 400);
    model->Prepare();
    DBlinkNode* blink = model->firstBlink;
    for (DBlinkNode* b = model->firstBlink; b; b = b->nextBlink)
        b->phase = 0.0f;
    blink->onTime = 0.5f;
    blink->offTime = 1.5f;
    // Seconds from phase 0 and whether the light shows then.
    const struct {
        float at;
        bool lit;
    } table[] = {{0.1f, false}, {1.4f, false}, {1.6f, true}, {1.9f, true}, {2.1f, false}, {3.6f, true}};
    float t = 0.0f;
    for (const auto& row : table) {
        while (t < row.at - 1e-4f) {
            es.Frame(0.1f);
            t += 0.1f;
        }
        EXPECT_EQ(blink->flares[0]->visible, row.lit) << "at " << row.at;
        EXPECT_EQ(blink->lit, row.lit) << "at " << row.at;
    }
    delete model;
}

TEST_F(ShipNodes, BlinkFlaresSitOnTheirPartTakeTheOpacityAndGoDarkWithTheModel)
{
    auto* model = new DModelNode();
    ASSERT_TRUE(model->Init(&Scene(), nullptr, kFrigate, true, NodeModel));
    PMatrixTranslation(&model->local, 0, 0, 400);
    model->Prepare();
    std::vector<DBlinkNode*> blinks = Blinks(model);
    for (DBlinkNode* b : blinks)
        b->phase = b->offTime; // lit from the start
    model->opacity = 0.5f;
    es.Frame(0.0f);
    DBlinkNode* port = blinks[2];
    ASSERT_TRUE(port->lit);
    const DEfxFlare& f = *port->flares[0];
    // The nacelle light: the helper point through the nacelle's frame and the model's place.
    const PVector3 point = port->helper->points[0];
    const PVector3 expected = {point.x + (port->part->frame->id == 2 ? -26.0f : 26.0f), point.y - 2.0f,
                               point.z - 20.0f + 400.0f};
    EXPECT_NEAR(f.position.x, expected.x, 1e-3f);
    EXPECT_NEAR(f.position.y, expected.y, 1e-3f);
    EXPECT_NEAR(f.position.z, expected.z, 1e-3f);
    EXPECT_NEAR(f.color.r, port->blinkColour.r * 0.5f, 1e-6f);
    EXPECT_NEAR(f.color.b, port->blinkColour.b * 0.5f, 1e-6f);
    EXPECT_EQ(f.color.a, 1.0f) << "the opacity halves the colour, not its alpha";

    model->blinksEnabled = false;
    es.Frame(0.0f);
    for (DBlinkNode* b : blinks) {
        EXPECT_FALSE(b->lit);
        for (DEfxFlare* fl : b->flares)
            EXPECT_FALSE(fl->visible);
    }
    model->blinksEnabled = true;
    PMatrixTranslation(&model->local, 0, 0, 1e7f); // a speck: drawn as a point
    es.Frame(0.0f);
    EXPECT_TRUE(model->drawnAsPoint || !model->visible);
    EXPECT_FALSE(blinks[0]->lit);
    delete model;
}

TEST_F(ShipNodes, BoostersComeFromPointPairsOfTheBoostersPointSets)
{
    DShipNode* ship = Ship();
    const std::vector<DBoosterNode*> b = Boosters(ship);
    ASSERT_EQ(b.size(), 7u) << "three main engines and four manoeuvring thrusters";
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(b[size_t(i)]->mainEngine);
        EXPECT_FALSE(b[size_t(i)]->reverseThruster);
        EXPECT_EQ(b[size_t(i)]->direction.z, 1.0f);
        EXPECT_EQ(b[size_t(i)]->size, 6.0f);
    }
    EXPECT_EQ(b[1]->nozzle.x, -26.0f);
    EXPECT_FALSE(b[3]->mainEngine);
    EXPECT_EQ(b[3]->direction.x, -1.0f);
    EXPECT_EQ(b[3]->size, 2.0f);
    EXPECT_EQ(ship->referenceSpeed, 1000.0f);
    EXPECT_EQ(ship->warmUp, 2);
    for (DBoosterNode* n : b)
        EXPECT_EQ(n->parent, ship);
    delete ship;
}

TEST_F(ShipNodes, FlamesFollowAccelerationAndCruisingSpeed)
{
    DShipNode* ship = Ship(1000.0f);
    const DEffectDef flame = FlameDef();
    ship->flameDefinition = &flame;
    ship->flameSize = 1.0f;
    ship->trackMotion = true;
    es.Frame(0.0f); // an update without time takes the position and restarts the warm-up

    // At rest: no flame, no thrust.
    Fly(ship, 0.5f, [](float) { return 1000.0f; });
    EXPECT_EQ(Flames(ship), 0);
    EXPECT_EQ(ship->thrust, 0.0f);

    // Accelerating forward at 200 units/s^2: the main engines flame with t = 0.2 plus the
    // cruising share; the manoeuvring thrusters stay dark.
    Fly(ship, 0.5f, [](float t) { return 1000.0f + 100.0f * t * t; });
    EXPECT_NEAR(ship->acceleration.z, 200.0f, 1.0f);
    EXPECT_EQ(Flames(ship), 3);
    const std::vector<DBoosterNode*> b = Boosters(ship);
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(b[size_t(i)]->flame, nullptr);
    const float expected = 0.2f + ship->velocity.z / 10000.0f;
    EXPECT_NEAR(ship->thrust, expected, 0.01f);
    // The flame starts at the nozzle and trails behind it.
    DEffectNode* f = b[0]->flame;
    EXPECT_NEAR(f->Position().z, ship->worldPosition.z - 48.5f, 1e-2f);
    EXPECT_LT(f->endPosition.z, f->Position().z);
    EXPECT_EQ(f->definition.strip.length, 10.0f * 6.0f) << "stretched by the flame's scale";

    // Stronger thrust, longer flame.
    const float before = f->Position().z - f->endPosition.z;
    Fly(ship, 0.2f, [](float t) { return 1025.0f + 50.0f * t + 300.0f * t * t; });
    EXPECT_GT(f->Position().z - f->endPosition.z, before);

    // Stopping: the flames go at once, the thrust falls by 0.3 per second.
    const float thrust = ship->thrust;
    const float z = ship->worldPosition.z;
    Fly(ship, 0.5f, [z](float) { return z; });
    EXPECT_EQ(Flames(ship), 0);
    EXPECT_NEAR(ship->thrust, std::max(thrust - 0.15f, 0.0f), 0.02f);
    delete ship;
}

TEST_F(ShipNodes, WarmUpCruisingSideThrustersAndReferenceSpeed)
{
    DShipNode* ship = Ship(1000.0f);
    const DEffectDef flame = FlameDef();
    ship->flameDefinition = &flame;
    ship->flameSize = 1.0f;
    ship->trackMotion = true;
    es.Frame(0.0f);
    ship->acceleration = {1, 2, 3};
    // The first two updates measure the velocity but keep the acceleration.
    for (int i = 1; i <= 2; ++i) {
        PMatrixTranslation(&ship->local, 0, 0, 1000.0f + 10.0f * float(i));
        es.Frame(0.1f);
        EXPECT_NEAR(ship->velocity.z, 100.0f, 0.01f);
        EXPECT_EQ(ship->acceleration.z, 3.0f) << "update " << i;
    }
    // Cruising at 500 units/s: the main engines flame from speed alone, t = 500 / 10000.
    Fly(ship, 0.3f, [](float t) { return 1020.0f + 500.0f * t; }, 0.1f);
    Fly(ship, 0.3f, [](float t) { return 1170.0f + 500.0f * t; }, 0.1f);
    EXPECT_NEAR(ship->acceleration.z, 0.0f, 1.0f);
    EXPECT_EQ(Flames(ship), 3);
    // Without flicker the flame's level is t itself (the smoothed thrust still falls from the
    // jump to cruising speed).
    EXPECT_NEAR(ship->firstBooster->flame->intensity, 0.05f, 0.002f);

    // Sliding to the left (-x) accelerates along the starboard thruster's direction: it flames
    // and counts half.
    auto* s = new DShipNode();
    ASSERT_TRUE(s->Init(&Scene(), kFrigate, NodeShip));
    s->flameDefinition = &flame;
    s->flameSize = 1.0f;
    s->trackMotion = true;
    s->Prepare();
    PMatrixTranslation(&s->local, 0, 0, 600);
    es.Frame(0.0f);
    for (float t = 0.05f; t <= 0.5f; t += 0.05f) {
        PMatrixTranslation(&s->local, -100.0f * t * t, 0, 600);
        es.Frame(0.05f);
    }
    const std::vector<DBoosterNode*> b = Boosters(s);
    EXPECT_NE(b[3]->flame, nullptr);
    EXPECT_EQ(b[4]->flame, nullptr);
    EXPECT_EQ(b[0]->flame, nullptr) << "no forward push, no speed along z";
    EXPECT_NEAR(s->thrust, 0.5f * 200.0f / 1000.0f, 0.01f);

    // Reference speed 0 hides every flame.
    ship->referenceSpeed = 0.0f;
    s->referenceSpeed = 0.0f;
    es.Frame(0.1f);
    EXPECT_EQ(Flames(ship), 0);
    EXPECT_EQ(Flames(s), 0);
    delete s;
    delete ship;
}

TEST_F(ShipNodes, TheEngineEffectFollowsItsDefinitionAndTheThrust)
{
    DShipNode* ship = Ship();
    DEffectDef glowA, glowB;
    glowA.flare.type = 4;
    glowA.flare.size = 100.0f;
    glowA.flare.envelope.decay = -1.0f;
    glowB = glowA;
    glowB.flare.size = 200.0f;
    ship->engineDefinition = &glowA;
    ship->engineSize = 10.0f;
    es.Frame(0.1f);
    DEffectNode* first = ship->engineEffect;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->refCount, 2) << "the spawn's and the node's own";
    EXPECT_FLOAT_EQ(first->scale, 0.5f * 10.0f);
    EXPECT_NEAR(first->soundFrequency, 0.3f, 1e-6f);
    EXPECT_NEAR(first->Position().z, ship->GetCenter().z, 1e-3f);

    ship->thrustDemand = 1.0f; // a booster asked for full thrust in this frame
    ship->Update(0.0f);
    EXPECT_FLOAT_EQ(first->scale, 10.0f);
    EXPECT_FLOAT_EQ(first->soundFrequency, 1.0f);

    ship->engineDefinition = &glowB;
    ship->Update(0.1f);
    ASSERT_NE(ship->engineEffect, nullptr);
    EXPECT_EQ(ship->currentEngineDefinition, &glowB);
    EXPECT_EQ(ship->engineEffect->definition.flare.size, 200.0f) << "replaced in the same update";
    EXPECT_EQ(ship->engineEffect->refCount, 2);
    ship->engineDefinition = nullptr;
    ship->Update(0.1f);
    EXPECT_EQ(ship->engineEffect, nullptr);
    delete ship;
}

TEST_F(ShipNodes, TheShipOwnsItsColliderShieldAndFunnel)
{
    DShipNode* ship = Ship();
    auto* ellipsoid = dynamic_cast<DEllipsoidCollider*>(ship->collider);
    ASSERT_NE(ellipsoid, nullptr);
    es.Frame(0.0f);
    const PMatrix& boxWorld = ship->GetBoxWorld();
    EXPECT_EQ(std::memcmp(&ellipsoid->matrix, &boxWorld, sizeof(PMatrix)), 0);
    EXPECT_NEAR(ellipsoid->centre.z, ship->GetCenter().z, 1e-3f);

    ship->shieldRadius = 1.2f;
    auto* shield = new DShieldHitNode();
    ASSERT_TRUE(shield->Init(&Scene(), ship, 5, 2, true));
    // A shield made around a ship standing still sits on it at once.
    PVector3 rim;
    TransformPoint(&rim, {1, 0, 0}, shield->world);
    EXPECT_NEAR(rim.x - ship->GetCenter().x, 1.2f * (ship->boxMax.x - ship->boxMin.x) / 2, 1e-2f);
    auto* funnel = new DGridSphereNode();
    ASSERT_TRUE(funnel->Init(ship));
    EXPECT_EQ(ship->shield, shield);
    EXPECT_EQ(ship->driveFunnel, funnel);
    EXPECT_EQ(shield->parent, ship);
    EXPECT_EQ(funnel->parent, nullptr);

    // With a shield the collider takes the bubble.
    PMatrixTranslation(&ship->local, 10, 0, 400);
    es.Frame(0.02f);
    EXPECT_EQ(std::memcmp(&ellipsoid->matrix, &shield->world, sizeof(PMatrix)), 0);
    TransformPoint(&rim, {1, 0, 0}, shield->world);
    const PVector3 centre = ship->GetCenter();
    EXPECT_NEAR(rim.x - centre.x, 1.2f * (ship->boxMax.x - ship->boxMin.x) / 2, 1e-2f);

    // A funnel deleted on its own leaves the ship's field empty; deleting the ship takes the
    // rest along.
    delete funnel;
    EXPECT_EQ(ship->driveFunnel, nullptr);
    ASSERT_TRUE((new DGridSphereNode())->Init(ship));
    const int before = es.Nodes();
    delete ship;
    EXPECT_EQ(es.Nodes(), before - (1 + 3 + 4 + 7 + 1 + 1));
}
