// The NPC built-ins in a battle: characters joining a ship's crew from their definitions,
// changing ships, and the calls that fail without a battle, a ship or a free definition.

#include "_game/AIViewScene.h"

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UNpc.h"
#include "tactics/TArea.h"
#include "scriptlib/ScriptEval.h"

namespace {

using scripttest::Eval;

} // namespace

// Both tests reach the built-ins through script expressions, which find their ships as variables
// of a pool pushed under the letter D.
class NpcBuiltins : public AIViewScene {
protected:
    void TearDown() override
    {
        // The pushed trees are locals of the test bodies and already gone here, so no pool entry
        // may stay behind for the next test.
        ClearPools();
        AIViewScene::TearDown();
    }
};

TEST_F(NpcBuiltins, CharactersJoinACrewOnceAndChangeShips)
{
    TShip* a = Slotted(0, {Gun, Screen, Drive});
    TShip* b = Slotted(0, {Gun, Screen, Drive}, {500, 0, 0});
    universe->npcDefs[12].id = 12;
    std::snprintf(universe->npcDefs[12].Name, sizeof universe->npcDefs[12].Name, "Ilse Varrow");
    VarTree names;
    names.SetVar("a", a->GetIdValue());
    names.SetVar("b", b->GetIdValue());
    // The pool refers to the tree itself, not a copy: the variable npc, set further down, is found
    // without another push.
    PushPool(&names, 'D');

    const float id = Eval("addNPC(D.a, 12, 4, 2, 6, 1)", &names);
    auto* npc = dynamic_cast<UNpc*>(ScriptObject::FindById(id));
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->parent, a->entity);
    EXPECT_EQ(npc->Engineering, 4.0f);
    EXPECT_EQ(npc->Military, 6.0f);
    EXPECT_EQ(npc->DEFID, 12);
    EXPECT_STREQ(npc->Name(), "Ilse Varrow");
    EXPECT_EQ(universe->npcDefs[12].state, NPC_LIVING);
    EXPECT_EQ(Eval("addNPC(D.a, 12, 4, 2, 6, 1)", &names), 0.0f); // in use
    EXPECT_EQ(Eval("addNPC(D.a, 70, 4, 2, 6, 1)", &names), 0.0f);
    EXPECT_EQ(Eval("addNPC(D.a, -1, 4, 2, 6, 1)", &names), 0.0f);
    // The tree has no variable called names, so no ship is found; definition 13 has not been used,
    // which leaves the ship as the reason for the 0.
    EXPECT_EQ(Eval("addNPC(D.names, 13, 4, 2, 6, 1)", &names), 0.0f);

    names.SetVar("npc", id);
    EXPECT_EQ(Eval("moveNPC(D.npc, D.b)", &names), 1.0f);
    EXPECT_EQ(npc->parent, b->entity);
    EXPECT_EQ(Eval("moveNPC(D.a, D.b)", &names), 0.0f); // a ship is no character
    EXPECT_EQ(Eval("moveNPC(D.npc, D.names)", &names), 0.0f);
    EXPECT_EQ(npc->parent, b->entity);
    EXPECT_EQ(Eval("precacheNPC(-1)", &names), 0.0f);
    EXPECT_EQ(Eval("precacheNPC(70)", &names), 0.0f);

    // Outside a battle.
    view.tactical = nullptr;
    // Both calls name a real ship, and a character or a definition not yet used, so only the
    // missing battle can make them fail.
    EXPECT_EQ(Eval("moveNPC(D.npc, D.a)", &names), 0.0f);
    EXPECT_EQ(Eval("addNPC(D.a, 13, 4, 2, 6, 1)", &names), 0.0f);
    EXPECT_EQ(npc->parent, b->entity);
}

TEST_F(NpcBuiltins, TerritoryAroundAScriptArea)
{
    TShip* own = Slotted(0, {Gun, Screen, Drive});
    BuildAI();
    TArea area;
    area.radius = 900.0f;
    scene->areas[19] = &area;
    VarTree names;
    names.SetVar("own", own->GetIdValue());
    PushPool(&names, 'D');
    ShipPilot* p = Pilot(own);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Eval("setTerrArea(D.own, 20, 50)", &names), 0.0f);
    EXPECT_EQ(Eval("setTerrArea(D.own, 18, 50)", &names), 0.0f); // no area there
    EXPECT_EQ(p->territory.centre, nullptr);
    EXPECT_EQ(Eval("setTerrArea(D.own, 19, 50)", &names), 1.0f);
    EXPECT_EQ(p->territory.centre, &area);
    // The area's radius of 900 gives the middle ring, twice that the outer one (1800), and the
    // argument 50 is a percentage, stored as 0.5.
    EXPECT_EQ(p->territory.inner, 0.0f);
    EXPECT_EQ(p->territory.middle, 900.0f);
    EXPECT_EQ(p->territory.outer, 1800.0f);
    EXPECT_FLOAT_EQ(p->territory.threshold, 0.5f);
    // The area is a local of this test, so the scene must let go of it before it is destroyed.
    scene->areas[19] = nullptr;
}
