// The tactical classes as scene nodes: the node factory makes each of them, the pair objects
// (script-object part first, node part after it) live in the scene's list by their node part
// and go as a whole, and the tactical scene is a scene that owns them.

#include "support/RenderSpace.h"
#include "support/BattleFiles.h"
#include "support/SceneFiles.h"

#include "engine/DCoronaNode.h"
#include "engine/DModelNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DShipNode.h"
#include "script/ScriptObject.h"
#include "strategy/UDevice.h"
#include "strategy/UShip.h"
#include "tactics/CityTubeNet.h"
#include "tactics/SceneGate.h"
#include "tactics/TDevice.h"
#include "tactics/TEngine.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShield.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TNodeTypes.h"
#include "tactics/TTraffic.h"
#include "tactics/TWeapon.h"
#include "tactics/TWeaponTurret.h"

#include <gtest/gtest.h>

#include <string>

#include <functional>

using namespace scenetest;

TEST(TacticalNodes, TheFactoryMakesEachClassAndPairsGoAsAWhole)
{
    struct Case {
        int32_t code;
        bool pair;
        std::function<bool(DNode*)> is;
    };
    const Case cases[] = {
        {NodeShip, true, [](DNode* n) { return dynamic_cast<TShip*>(n) && dynamic_cast<DShipNode*>(n); }},
        {NodeDevice, true, [](DNode* n) { return dynamic_cast<TDevice*>(n) && !dynamic_cast<TWeapon*>(n); }},
        {NodeWeapon, true, [](DNode* n) { return dynamic_cast<TWeapon*>(n) && dynamic_cast<TDevice*>(n); }},
        {NodeShield, true, [](DNode* n) { return dynamic_cast<TShield*>(n) && dynamic_cast<TDevice*>(n); }},
        {NodeEngine, true, [](DNode* n) { return dynamic_cast<TEngine*>(n) && dynamic_cast<TDevice*>(n); }},
        {NodeFormation, true, [](DNode* n) { return dynamic_cast<TFormation*>(n) != nullptr; }},
        {NodeTraffic, true, [](DNode* n) { return dynamic_cast<TTraffic*>(n) != nullptr; }},
        {NodeWeaponTurret, false, [](DNode* n) { return dynamic_cast<TWeaponTurret*>(n) && dynamic_cast<DModelNode*>(n); }},
        {NodeShot, false, [](DNode* n) { return dynamic_cast<TShot*>(n) != nullptr; }},
        {NodeSceneGate, true, [](DNode* n) { return dynamic_cast<SceneGate*>(n) && dynamic_cast<DCoronaNode*>(n); }},
        {NodeCityTubeNet, false, [](DNode* n) { return dynamic_cast<CityTubeNet*>(n) != nullptr; }},
    };
    RegisterTacticalNodeTypes(); // what the application does at start-up
    const size_t before = ScriptObject::RegisteredCount();
    for (const Case& c : cases) {
        TScene scene;
        DNode* n = NewNodeOfType(c.code);
        ASSERT_NE(n, nullptr) << c.code;
        n->Attach(&scene, nullptr, c.code);
        EXPECT_TRUE(c.is(n)) << c.code;
        auto* script = dynamic_cast<ScriptObject*>(n);
        EXPECT_EQ(script != nullptr, c.pair) << c.code;
        if (script) {
            EXPECT_EQ(ScriptObject::FindById(script->GetId()), script) << c.code;
            EXPECT_GT(ScriptObject::RegisteredCount(), before) << c.code;
        }
        EXPECT_EQ(scene.nodes.first, n);
        EXPECT_EQ(scene.FindNode(n->id), n);
        EXPECT_EQ(n->Release(), -1) << c.code; // the whole object goes
        EXPECT_EQ(ScriptObject::RegisteredCount(), before) << c.code;
        EXPECT_EQ(scene.nodes.count, 0);
    }
}

TEST(TacticalNodes, TheTacticalSceneOwnsItsShipsAndSavesThem)
{
    rendertest::NullSpace ns;
    ASSERT_TRUE(ns.Open());
    battletest::BattleFiles files;
    UDevice gun; // the weapon's entity, which its record names by script id
    UShip hull;  // the ship's entity likewise
    hull.Init();
    const size_t before = ScriptObject::RegisteredCount();
    Bytes first;
    {
        TScene scene;
        ASSERT_TRUE(scene.DScene::Init(nullptr, ns.space.get(), true));
        auto* ship = new TShip();
        ship->Attach(&scene, nullptr, NodeShip);
        ship->entity = &hull;
        ship->tscene = &scene;
        scene.LinkShip(ship);
        scene.location = &hull; // the battle's place, which the scene's section names
        PMatrixTranslation(&ship->local, 0, 0, 500);
        auto* weapon = new TWeapon();
        weapon->Attach(&scene, ship, NodeWeapon);
        weapon->ship = ship;
        weapon->entity = &gun;
        ship->SetVar("hull", 42.0f);
        scene.DScene::Update(0.1f); // the nodes' part of the frame
        EXPECT_EQ(ship->worldPosition.z, 500.0f);
        EXPECT_EQ(ship->GetTacticalObject(), ship);
        EXPECT_EQ(ship->GetVarValue("hull"), 42.0f);
        first = files.Save(scene);
        EXPECT_GE(ScriptObject::RegisteredCount(), before + 2);
    }
    EXPECT_EQ(ScriptObject::RegisteredCount(), before); // the scene took both along
    {
        TScene loaded;
        ASSERT_TRUE(files.Load(loaded, first, ns.space.get()));
        ASSERT_EQ(loaded.nodes.count, 2);
        auto* ship = dynamic_cast<TShip*>(loaded.nodes.first);
        ASSERT_NE(ship, nullptr);
        EXPECT_EQ(ship->children.first, loaded.nodes.last);
        EXPECT_NE(dynamic_cast<TWeapon*>(ship->children.first), nullptr);
        EXPECT_EQ(ship->worldPosition.z, 500.0f);
        EXPECT_EQ(files.Save(loaded), first);
    }
    // The section ends with the count of the scene's coronas, then of its ring discs, each
    // followed by their parts (none here): a count the scene's nodes do not match is damage.
    ASSERT_GE(first.size(), 8u);
    ASSERT_EQ(scenetest::GetU32(first, first.size() - 8), 0u);
    ASSERT_EQ(scenetest::GetU32(first, first.size() - 4), 0u);
    for (const size_t at : {first.size() - 8, first.size() - 4})
        for (const uint32_t count : {1u, 5u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::to_string(at) + ": " + std::to_string(count));
            Bytes damaged = first;
            scenetest::PutU32(damaged, at, count);
            TScene loaded;
            EXPECT_FALSE(files.Load(loaded, damaged, ns.space.get()));
        }
    EXPECT_EQ(ScriptObject::RegisteredCount(), before);
}
