// Scene files with the ship and space visuals set up and running: saved, loaded and saved
// again they give the same bytes and the same nodes; a file cut short anywhere, or with counts
// past its data or references to nodes of the wrong class, fails to load and leaves nothing
// behind but what the scene deletes.

#include "support/EffectScene.h"
#include "support/SceneFiles.h"

#include "engine/DBeamCageNode.h"
#include "engine/DBlinkNode.h"
#include "engine/DBoosterNode.h"
#include "engine/DCoronaNode.h"
#include "engine/DGridSphereNode.h"
#include "engine/DMesh.h"
#include "engine/DNodeFactory.h"
#include "engine/DRingNode.h"
#include "engine/DShieldHitNode.h"
#include "engine/DShipNode.h"
#include "platform/PRandom.h"
#include "tactics/TNodeTypes.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

using namespace scenetest;

namespace {

struct VisualSceneFile : ::testing::Test {
    efxtest::EffectScene es;
    SceneFiles files;

    void SetUp() override
    {
        ASSERT_TRUE(es.ok);
        RegisterTacticalNodeTypes(); // the files hold the tactical ship's node
        std::snprintf(es.Space()->meshPath, sizeof es.Space()->meshPath, "%s", "meshes\\");
        PSrand(17);
        PLookSrand(17);
    }
    // A fresh scene with an effect layer on the same renderer and effect system.
    std::unique_ptr<DScene> NewScene()
    {
        auto s = std::make_unique<DScene>();
        EXPECT_TRUE(s->Init(&es.effects, es.Space(), true));
        efxtest::LookAlongZ(*s, 4.0f / 3.0f);
        return s;
    }
    // Loads the bytes into a fresh scene, which then runs a frame unless asked not to.
    bool LoadInto(const Bytes& bytes, std::unique_ptr<DScene>* out = nullptr, bool run = true)
    {
        auto s = std::make_unique<DScene>();
        const bool ok = files.Load(*s, bytes, es.Space(), &es.effects);
        if (ok && run) {
            efxtest::LookAlongZ(*s, 4.0f / 3.0f);
            s->Update(0.02f);
            s->Render();
        }
        if (out)
            *out = std::move(s);
        return ok;
    }
};

// Every visual of this part of the engine, set up and run for a second: a ship accelerating
// with flames, engine glow, blink lights, a shield with hits and a drive funnel; a plain
// model; a corona with its streams; a ring disc; a beam cage.
void Populate(DScene& scene, DEfxBase& effects)
{
    auto* ship = new TShip(); // the ship node as the tactical ship carries it (type 100)
    ASSERT_TRUE(ship->DShipNode::Init(&scene, "ships\\frigate", NodeShip));
    ship->DShipNode::Prepare();
    ship->flameDefinition = &effects.definitions[115];
    ship->engineDefinition = &effects.definitions[114];
    ship->flameSize = 2.0f;
    ship->engineSize = 1.0f;
    ship->trackMotion = true;
    ship->shieldRadius = 1.2f;
    ship->tintA = {1, 0.5f, 0.2f, 0.3f};
    auto* shield = new DShieldHitNode();
    ASSERT_TRUE(shield->Init(&scene, ship, 5, 2, true));
    shield->kinds[1].high = {0.2f, 0.6f, 1.0f, 1.0f};
    auto* funnel = new DGridSphereNode();
    ASSERT_TRUE(funnel->Init(ship));

    auto* model = new DModelNode();
    ASSERT_TRUE(model->Init(&scene, nullptr, "ships\\cruiser", true, NodeModel));
    model->Prepare();
    PMatrixTranslation(&model->local, 300, 0, 900);

    auto* corona = new DCoronaNode();
    ASSERT_TRUE(corona->Init(&scene, 5000.0f, 0x0F, {1, 0.9f, 0.7f, 1}));
    corona->Prepare();
    corona->worldPosition = {0, 2000, 20000};
    auto* ring = new DRingNode();
    ASSERT_TRUE(ring->Init(&scene, 20, 10));
    ring->level = 0.5f;
    auto* cage = new DBeamCageNode();
    ASSERT_TRUE(cage->Init(&scene, 120.0f, 100.0f, 0.5f, ship));
    cage->visibility = 1.0f;

    for (float t = 0.0f; t < 1.0f; t += 0.05f) {
        PMatrixTranslation(&ship->local, 0, 0, 600 + 200 * t * t);
        scene.Update(0.05f);
        scene.AdvanceEffectTime(0.05f);
        scene.Render();
        scene.RenderEffects();
        if (t > 0.3f && t < 0.4f)
            shield->AddHitBurst({0, 0, 0}, 4.0f, 1);
    }
    ASSERT_NE(ship->firstBooster->flame, nullptr);
    ASSERT_GT(shield->ActiveCount(), 0);
}

std::vector<std::pair<int32_t, uint32_t>> NodeTable(const DScene& scene)
{
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (DNode* n = scene.nodes.first; n; n = n->next)
        out.push_back({n->typeCode, n->id});
    return out;
}

} // namespace

TEST_F(VisualSceneFile, RunningVisualsSaveLoadAndSaveToTheSameBytes)
{
    Populate(es.scene, es.effects);
    bool ok = false;
    const Bytes first = files.Save(es.scene, &ok);
    ASSERT_TRUE(ok);
    std::unique_ptr<DScene> loaded;
    ASSERT_TRUE(LoadInto(first, &loaded, false));
    EXPECT_EQ(NodeTable(*loaded), NodeTable(es.scene));

    // The references came back to the same nodes.
    DShipNode* ship = nullptr;
    for (DNode* n = loaded->nodes.first; n && !ship; n = n->next)
        ship = dynamic_cast<DShipNode*>(n);
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(ship->shield, nullptr);
    EXPECT_EQ(ship->shield->owner, ship);
    ASSERT_NE(ship->driveFunnel, nullptr);
    EXPECT_EQ(ship->driveFunnel->owner, ship);
    EXPECT_EQ(ship->boosterCount, 7);
    EXPECT_EQ(ship->blinkCount, 4);
    EXPECT_EQ(ship->flameDefinition, &es.effects.definitions[115]);
    EXPECT_NE(ship->engineEffect, nullptr);
    EXPECT_EQ(ship->firstBlink->model, ship);
    EXPECT_EQ(ship->firstBlink->helper->pointCount, ship->firstBlink->flares.size());
    EXPECT_NE(ship->firstBooster->flame, nullptr);
    EXPECT_EQ(files.Save(*loaded), first);

    // The loaded scene runs on, and saves again.
    loaded->Update(0.05f);
    loaded->Render();
    bool saved = false;
    files.Save(*loaded, &saved);
    EXPECT_TRUE(saved);
}

TEST_F(VisualSceneFile, FilesCutShortAnywhereFailCleanly)
{
    Populate(es.scene, es.effects);
    const Bytes whole = files.Save(es.scene);
    ASSERT_GT(whole.size(), kHeaderSize);
    const size_t step = std::max<size_t>(1, whole.size() / 300);
    for (size_t cut = kHeaderSize; cut < whole.size(); cut += step)
        EXPECT_FALSE(LoadInto(Bytes(whole.begin(), whole.begin() + long(cut)))) << "cut at " << cut;
    // The last few bytes one by one: the trailing references of the last records.
    for (size_t cut = whole.size() - 16; cut < whole.size(); ++cut)
        EXPECT_FALSE(LoadInto(Bytes(whole.begin(), whole.begin() + long(cut)))) << "cut at " << cut;
}

TEST_F(VisualSceneFile, CountsPastTheDataAndBadValuesFail)
{
    // One node per scene: its record starts right after the node table.
    struct Patch {
        const char* what;
        size_t at; // from the record's start
        uint32_t value;
    };
    auto check = [&](DScene& scene, std::initializer_list<Patch> patches) {
        const Bytes good = files.Save(scene);
        ASSERT_TRUE(LoadInto(good));
        const size_t rec = kHeaderSize + 8 * size_t(scene.nodes.count); // the first record's start
        for (const Patch& p : patches) {
            Bytes bad = good;
            PutU32(bad, rec + p.at, p.value);
            EXPECT_FALSE(LoadInto(bad)) << p.what;
        }
    };

    // A shield without owner, with hits: kinds 2 x 44 bytes and four texture names of 13
    // letters follow the owner id; then the hit count.
    auto shieldScene = NewScene();
    auto* shield = new DShieldHitNode();
    ASSERT_TRUE(shield->Init(shieldScene.get(), nullptr, 4, 2, true));
    shield->AddHitBurst({0, 0, 100}, 3.0f, 0);
    ASSERT_EQ(shield->ActiveCount(), 13);
    const size_t hits = 407 + 20 + 4 + 2 * 44 + 4 * (2 + 13);
    ASSERT_EQ(GetU32(files.Save(*shieldScene), kHeaderSize + 8 + hits), 13u);
    check(*shieldScene, {{"a hit past the data", hits, 14},
                         {"a hit count far past the data", hits, 0x7FFFFFFF},
                         {"a negative hit count", hits, 0xFFFFFFFF},
                         {"more kinds than written", 271, 3},
                         {"a kind count past the bound", 271, 1000},
                         {"a patch too fine for 16-bit indices", 359, 300},
                         {"a hit texture token naming no kind", hits + 4 + 84, 9}});

    // A beam cage: 120 is a dodecahedron, 30 edges and 20 further records.
    auto cageScene = NewScene();
    auto* cage = new DBeamCageNode();
    ASSERT_TRUE(cage->Init(cageScene.get(), 120.0f, 120.0f, 0.5f, nullptr));
    check(*cageScene, {{"a beam past the data", 691, 51},
                       {"a beam count past the bound", 691, 100000},
                       {"more edges than beams", 687, 60},
                       {"a beam of no kind", 863 + 20 + 4, 6}});

    // A ring disc too fine for 16-bit indices, or with a single ring.
    auto ringScene = NewScene();
    ASSERT_TRUE((new DRingNode())->Init(ringScene.get(), 20, 10));
    check(*ringScene, {{"too many vertices", 659, 70000}, {"one ring", 663, 1}});
}

TEST_F(VisualSceneFile, ReferencesToNodesOfTheWrongClassFail)
{
    // A shield naming a node that is no ship as its owner; a blink naming no model; a funnel
    // naming a plain node; a booster naming a plain node.
    auto scene = NewScene();
    DNode* plain = NewNodeOfType(NodePlain);
    plain->Attach(scene.get(), nullptr, NodePlain);
    auto* ship = new TShip();
    ASSERT_TRUE(ship->DShipNode::Init(scene.get(), "ships\\frigate", NodeShip));
    auto* shield = new DShieldHitNode();
    ASSERT_TRUE(shield->Init(scene.get(), ship, 3, 1, true));
    auto* funnel = new DGridSphereNode();
    ASSERT_TRUE(funnel->Init(ship));
    const Bytes good = files.Save(*scene);
    ASSERT_TRUE(LoadInto(good));

    // The owner id right after a node's links record: find each node's record by saving the
    // scene without it is not possible, so the id words are found by value after the blocks.
    const uint32_t shipId = ship->id, plainId = plain->id;
    int patched = 0;
    for (size_t at = kHeaderSize; at + 4 <= good.size(); ++at) {
        if (GetU32(good, at) != shipId)
            continue;
        Bytes bad = good;
        PutU32(bad, at, plainId);
        // Some words name the ship where any node would do (a parent id); those still load.
        if (!LoadInto(bad))
            ++patched;
    }
    EXPECT_GE(patched, 2 + 7 + 4) << "shield, funnel, every booster and every blink refuse a plain owner";
}
