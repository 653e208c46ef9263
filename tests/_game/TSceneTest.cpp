// The tactical scene built from the demo data: its ships, slots and race AIs, the sub-step
// loop, and its teardown.

#include "tactics/BattleFixture.h"

#include "_game/ASystem.h"
#include "ai/RaceAI.h"
#include "effects/DEfxBase.h"
#include "engine/DEfxRenderer.h"
#include "engine/DBeamCageNode.h"
#include "engine/DColor.h"
#include "engine/DSpace.h"
#include "strategy/UDevice.h"
#include "strategy/UEffect.h"
#include "strategy/UShipClass.h"
#include "strategy/UTreeQueries.h"
#include "tactics/TDevice.h"

#include <gtest/gtest.h>

#include "engine/DMath.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

TEST_F(BattleFixture, AshmereHoldsOneShipPerEntityInDistinctSlotsWithDevices)
{
    UEntity* ashmere = Build();
    ASSERT_NE(ashmere, nullptr);
    EntityList entities;
    CollectShipsAt(ashmere, &entities);
    ASSERT_GT(entities.Count(), 0);
    EXPECT_EQ(scene->shipCount, entities.Count());
    std::set<int> slots;
    int i = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip, ++i) {
        EXPECT_EQ(s->entity, entities[i]) << i; // collection order
        EXPECT_GE(s->sceneSlot, 1);
        EXPECT_LE(s->sceneSlot, 29);
        EXPECT_TRUE(scene->slotUsed[s->sceneSlot]);
        EXPECT_TRUE(slots.insert(s->sceneSlot).second) << "slot " << s->sceneSlot << " given twice";
        int devices = 0;
        for (UDevice* d : s->entity->slots)
            devices += d != nullptr;
        EXPECT_EQ(s->devices.count, devices) << s->entity->Name();
        EXPECT_GT(s->devices.count, 0);
    }
    // Both races of the demo battle have an AI that knows every slotted ship.
    int races = 0;
    for (TRaceAI* ai : scene->raceAIs)
        if (ai) {
            ++races;
            for (TShip* s = scene->firstShip; s; s = s->nextShip)
                EXPECT_TRUE(ai->HasShip(s));
        }
    EXPECT_EQ(races, 2);
    EXPECT_TRUE(scene->sceneLive);
}

TEST_F(BattleFixture, AshmereRunsSixtySecondsWithItsShipsMovingAndTearsDown)
{
    ASSERT_NE(Build(), nullptr);
    const size_t objects = ScriptObject::RegisteredCount();
    // Every ship heads for a point 3000 units ahead of where it starts.
    std::vector<PVector3> start;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        start.push_back(s->positionMover.position);
        s->MoveTo(VecAdd(s->positionMover.position, PVector3{0.0f, 0.0f, 3000.0f}));
    }
    Run(60.0f);
    int i = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip, ++i) {
        const float moved = VecLength(VecSub(s->positionMover.position, start[size_t(i)]));
        EXPECT_GT(moved, 2000.0f) << s->entity->Name();
        // The entity follows the ship.
        EXPECT_FLOAT_EQ(s->entity->Position[2], s->positionMover.position.z);
    }
    EXPECT_NEAR(scene->time, 1060.0f, 0.1f);
    EXPECT_EQ(ScriptObject::RegisteredCount(), objects);
    scene.reset();
    EXPECT_LT(ScriptObject::RegisteredCount(), objects); // the ships and devices went with it
}

TEST_F(BattleFixture, TheFrameIsCutIntoTickLongStepsOnlyAtSpeedOne)
{
    ASSERT_NE(Build(), nullptr);
    const float tickLength = universe->energy.Period;
    ASSERT_GT(tickLength, 0.0f);
    struct Case {
        const char* what;
        float speed;
        bool paused, frozen, groupMove;
        float dt;
        int steps;
        float sceneTime; // scene time added
    };
    const Case cases[] = {
        {"a frame of two ticks", 1.0f, false, false, false, 2.0f * tickLength, 2, 2.0f * tickLength},
        {"a frame shorter than a tick", 1.0f, false, false, false, 0.3f * tickLength, 1, 0.3f * tickLength},
        {"speed 2: one step of twice the frame", 2.0f, false, false, false, 3.0f * tickLength, 1, 6.0f * tickLength},
        {"paused", 1.0f, true, false, false, 1.0f, 1, 0.0f},
        {"in a group move", 1.0f, false, false, true, 1.0f, 1, 0.0f},
        {"frozen", 1.0f, false, true, false, 1.0f, 1, 0.0f},
    };
    TShip* s = Ship("Harrier");
    s->MoveTo(VecAdd(s->positionMover.position, PVector3{0, 0, 5000}));
    Run(2.0f);
    for (const Case& c : cases) {
        scene->speed = c.speed;
        scene->paused = c.paused;
        scene->frozen = c.frozen;
        scene->groupMove = c.groupMove;
        const float before = scene->time;
        const PVector3 at = s->positionMover.position;
        scene->Update(c.dt);
        EXPECT_EQ(scene->lastSubSteps, c.steps) << c.what;
        EXPECT_NEAR(scene->time - before, c.sceneTime, 1e-4f) << c.what;
        const float moved = VecLength(VecSub(s->positionMover.position, at));
        EXPECT_EQ(moved > 0.0f, c.sceneTime > 0.0f) << c.what; // no scene time, no motion
    }
}

TEST_F(BattleFixture, AShipEntityDeletedBetweenFramesTakesItsShipOut)
{
    ASSERT_NE(Build(), nullptr);
    MissionRules("Rule Event Deleted Action \"U.deleted := U.deleted + 1; U.where := E.location\" end\n");
    TShip* s = Ship("Harrier");
    s->Select(true);
    const int slot = s->sceneSlot;
    const int race = s->RaceIndex();
    const float id = s->GetIdValue();
    ASSERT_TRUE(scene->slotUsed[slot]);
    UShip* entity = s->entity;
    delete entity; // the universe lets go of the ship
    EXPECT_EQ(Ship("Harrier"), nullptr);
    EXPECT_EQ(scene->FindShip(entity), nullptr);
    EXPECT_FALSE(scene->slotUsed[slot]);
    EXPECT_EQ(scene->slotShips[slot], nullptr);
    EXPECT_EQ(RaceAI::Of(scene->raceAIs[race])->shipAIs[slot], nullptr);
    for (TShip* t = scene->firstSelected; t; t = t->nextSelected)
        EXPECT_NE(t->GetIdValue(), id);
    EXPECT_EQ(U("deleted"), 1.0f);
    Run(2.0f);
    EXPECT_EQ(scene->shipCount, 5);
}

namespace {

// A node that deletes an entity during the scene's node walk, as a script would from a
// ship's command tactics.
struct EntityKiller : DNode {
    UEntity* victim = nullptr;
    void Update(float dt) override
    {
        DNode::Update(dt);
        if (victim) {
            UEntity* e = victim;
            victim = nullptr;
            delete e;
        }
    }
};

} // namespace

TEST_F(BattleFixture, AShipEntityDeletedDuringTheNodeWalkLeavesAtTheEndOfTheSubStep)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Gnash");
    TShip* attacker = Ship("Dawnward");
    attacker->CloseOn(s, 2, TOrder::kEngage);
    const int slot = s->sceneSlot;
    auto* killer = new EntityKiller();
    killer->Attach(scene.get(), nullptr, 0);
    scene->MoveNodeAfter(killer, nullptr);
    killer->victim = s->entity;
    scene->Update(0.1f);
    EXPECT_EQ(Ship("Gnash"), nullptr);
    EXPECT_EQ(scene->shipCount, 5);
    EXPECT_FALSE(scene->slotUsed[slot]);
    EXPECT_EQ(attacker->orders[0].target, nullptr); // the order on it was dropped
    Run(3.0f);
}

// A ship that goes takes every order that names it with it, as the ordered ship's target or
// as its object; orders at other ships and objects stay as they were.
TEST_F(BattleFixture, AShipThatGoesTakesTheOrdersNamingItAsTargetOrObject)
{
    ASSERT_NE(Build(), nullptr);
    TShip* going = Ship("Gnash");
    TShip* attacker = Ship("Dawnward");
    TShip* escort = Ship("Harrier");
    TShip* keeper = Ship("Scour");
    TShip* other = Ship("Rend");
    ASSERT_TRUE(going && attacker && escort && keeper && other);
    attacker->CloseOn(going, 2, TOrder::kEngage);
    auto stayNear = [](TShip* ship, ScriptObject* object) {
        TOrder stay;
        stay.kind = TOrder::kStayNear;
        stay.priority = 1.0f;
        stay.object = object;
        stay.outerRadius = 1500.0f;
        return ship->AddOrder(stay);
    };
    escort->CloseOn(other, 2, TOrder::kEngage);
    ASSERT_TRUE(stayNear(escort, going));
    keeper->ClearOrders();
    ASSERT_TRUE(stayNear(keeper, other));
    escort->ordersDirty = keeper->ordersDirty = 0;

    delete going;
    ASSERT_EQ(Ship("Gnash"), nullptr);
    EXPECT_EQ(attacker->orders[0].kind, TOrder::kNone);
    EXPECT_EQ(attacker->orders[0].target, nullptr);
    EXPECT_EQ(escort->orders[0].target, other) << "the escort's order at another ship stays";
    EXPECT_EQ(escort->orders[1].kind, TOrder::kNone);
    EXPECT_EQ(escort->orders[1].object, nullptr);
    EXPECT_EQ(escort->ordersDirty, 1);
    EXPECT_EQ(keeper->orders[0].kind, TOrder::kStayNear);
    EXPECT_EQ(keeper->orders[0].object, static_cast<ScriptObject*>(other));
    EXPECT_EQ(keeper->ordersDirty, 0);
}

TEST_F(BattleFixture, AShipThatDiesRaisesItsRemovalEventOnceAndTakesItsOwnEntity)
{
    ASSERT_NE(Build(), nullptr);
    MissionRules("Rule Event Deleted Action \"U.deleted := U.deleted + 1\" end\n"
                 "Rule Event Splitted Action \"U.split := U.split + 1\" end\n"
                 "Rule Event United Action \"U.united := U.united + 1\" end\n");
    TShip* made = scene->CreateShip(10, 1, nullptr, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ownsEntity, 1);
    EXPECT_EQ(scene->shipCount, 7);
    made->dead = 1;
    Run(0.1f);
    EXPECT_EQ(U("deleted"), 1.0f);
    EXPECT_EQ(scene->shipCount, 6);

    // Out of the camera's picture all the same: where the player looks changes nothing.
    made = scene->CreateShip(10, 1, nullptr, true);
    ASSERT_NE(made, nullptr);
    Run(0.1f);
    made->visible = false;
    made->dead = 1;
    Run(0.1f);
    EXPECT_EQ(U("deleted"), 2.0f);

    // Collapsing into a wreck raises nothing.
    made = scene->CreateShip(10, 1, nullptr, true);
    ASSERT_NE(made, nullptr);
    made->removalReason = TShip::kRemovedCollapsed;
    made->dead = 1;
    Run(0.1f);
    EXPECT_EQ(U("deleted"), 2.0f);
    EXPECT_EQ(U("split"), 0.0f);
}

TEST_F(BattleFixture, SplittingPlacesTheNewShipsOnACircleAndRetiresTheSource)
{
    ASSERT_NE(Build(), nullptr);
    MissionRules("Rule Event Splitted Action \"U.split := U.split + 1\" end\n"
                 "Rule Event United Action \"U.united := U.united + 1\" end\n");
    TShip* source = Ship("Scour");
    source->Place(PVector3{1000.0f, 0.0f, 0.0f}, PVector3{0.0f, 1.5707963f, 0.0f}); // heading +x
    Run(0.1f);
    TShip* parts[3] = {};
    int count = 0;
    ASSERT_TRUE(scene->SplitShip(source, 3, 10, parts, &count));
    ASSERT_EQ(count, 3);
    EXPECT_TRUE(source->dead);
    EXPECT_EQ(source->removalReason, TShip::kRemovedSplit);
    for (int i = 0; i < 3; ++i) {
        const PVector3 offset = VecSub(parts[i]->positionMover.position, PVector3{1000.0f, 0.0f, 0.0f});
        const float h = (parts[i]->Radius() + source->Radius()) * 1.5f;
        EXPECT_NEAR(VecLength(offset), h, 1.0f) << i;
        // In the source's own X-Y plane: its forward axis is world x, so no x offset.
        EXPECT_NEAR(offset.x, 0.0f, 1.0f) << i;
        EXPECT_STREQ(parts[i]->entity->Name(), "Scour");
        EXPECT_EQ(parts[i]->RaceIndex(), 1);
    }
    const PVector3 a = VecSub(parts[0]->positionMover.position, PVector3{1000, 0, 0});
    const PVector3 b = VecSub(parts[1]->positionMover.position, PVector3{1000, 0, 0});
    EXPECT_NEAR(std::acos(VecDot(VecUnit(a), VecUnit(b))), 2.0943951f, 0.01f); // 120 degrees apart
    Run(0.1f);
    EXPECT_EQ(U("split"), 1.0f);
    EXPECT_EQ(Ship("Scour"), parts[0]);

    // One part keeps the source's place; three unite at their centroid.
    TShip* one[1] = {};
    const PVector3 place = parts[0]->positionMover.position;
    ASSERT_TRUE(scene->SplitShip(parts[0], 1, 10, one, &count));
    EXPECT_LT(VecLength(VecSub(one[0]->positionMover.position, place)), 0.01f);
    Run(0.1f);
    TShip* group[3] = {one[0], parts[1], parts[2]};
    PVector3 centroid = ZeroVector;
    for (TShip* g : group)
        centroid = VecAdd(centroid, VecScale(g->positionMover.position, 1.0f / 3.0f));
    TShip* united = scene->UniteShips(group, 3, 11);
    ASSERT_NE(united, nullptr);
    EXPECT_LT(VecLength(VecSub(united->positionMover.position, centroid)), 0.01f);
    Run(0.1f);
    EXPECT_EQ(U("united"), 3.0f);
    EXPECT_EQ(U("split"), 2.0f);
    EXPECT_EQ(scene->UniteShips(group, 0, 11), nullptr);
}

TEST_F(BattleFixture, CagesOfBeamsPassToTheShipsASplitOrAUnionMakes)
{
    ASSERT_NE(Build(), nullptr);
    // Both classes carry a cage of beams for this battle.
    UShipClass* small = g_universe->GetShipClass(10);
    UShipClass* large = g_universe->GetShipClass(11);
    ASSERT_TRUE(small && large);
    const int32_t smallUfo = small->Ufo, largeUfo = large->Ufo;
    small->Ufo = 2;
    large->Ufo = 3;
    TShip* source = scene->CreateShip(11, 1, nullptr, true);
    ASSERT_NE(source, nullptr);
    auto* sourceCage = dynamic_cast<DBeamCageNode*>(source->beamCage);
    ASSERT_NE(sourceCage, nullptr);
    Run(0.1f);
    TShip* parts[2] = {};
    int count = 0;
    ASSERT_TRUE(scene->SplitShip(source, 2, 10, parts, &count));
    ASSERT_EQ(count, 2);
    // Each part's beams fly in from where the source's beams were, half a second to a second.
    for (TShip* part : parts) {
        auto* cage = dynamic_cast<DBeamCageNode*>(part->beamCage);
        ASSERT_NE(cage, nullptr);
        EXPECT_GE(cage->explosionDuration, 0.5f);
        EXPECT_LE(cage->explosionDuration, 1.0f);
        EXPECT_GT(cage->flash, 0.0f);
    }
    Run(0.1f);
    TShip* united = scene->UniteShips(parts, 2, 11);
    ASSERT_NE(united, nullptr);
    auto* cage = dynamic_cast<DBeamCageNode*>(united->beamCage);
    ASSERT_NE(cage, nullptr);
    EXPECT_GE(cage->explosionDuration, 0.5f);
    EXPECT_GT(cage->flash, 0.0f);
    // A ship made without a cage to take over keeps its own beams at rest.
    TShip* plain = scene->CreateShip(11, 1, nullptr, true);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dynamic_cast<DBeamCageNode*>(plain->beamCage)->explosionDuration, 0.0f);
    small->Ufo = smallUfo;
    large->Ufo = largeUfo;
}

TEST_F(BattleFixture, ScenesRefuseAThirtiethSlottedShip)
{
    ASSERT_NE(Build(), nullptr);
    int made = scene->shipCount;
    while (scene->FreeSlot() != 0) {
        ASSERT_NE(scene->CreateShip(10, 1, nullptr, true), nullptr);
        ++made;
    }
    EXPECT_EQ(made, 29);
    const int ships = scene->shipCount;
    EXPECT_EQ(scene->CreateShip(10, 1, nullptr, true), nullptr);
    EXPECT_EQ(scene->shipCount, ships);
    Run(1.0f);
}

TEST_F(BattleFixture, ALocationWithMoreThanTwentyNineShipsBuildsNoScene)
{
    UEntity* ashmere = universe->FindAnyByName("Ashmere");
    ASSERT_NE(ashmere, nullptr);
    for (int i = 0; i < 24; ++i) {
        auto* e = new UShip();
        ASSERT_TRUE(e->Init());
        ASSERT_TRUE(e->SetClass(10));
        ASSERT_TRUE(e->SetRace(1));
        e->SetParent(ashmere, 0);
    }
    EXPECT_EQ(Build(), nullptr);
    scene.reset(); // a partly built scene goes as a whole
}

TEST_F(BattleFixture, AReserveShipWaitsOutsideTheSceneUntilItAppears)
{
    ASSERT_NE(Build(), nullptr);
    auto* e = new UShip();
    ASSERT_TRUE(e->Init());
    ASSERT_TRUE(e->SetClass(10));
    ASSERT_TRUE(e->SetRace(1));
    e->SetParent(scene->location, 0);
    e->Position[2] = 7000.0f;
    ASSERT_TRUE(scene->AddReserveShip(e));
    EXPECT_EQ(scene->shipCount, 6);
    EXPECT_EQ(scene->reserveCount, 1);
    TShip* waiting = scene->firstReserve;
    EXPECT_FALSE(waiting->active);
    EXPECT_FALSE(scene->IsPresent(waiting));
    EXPECT_EQ(scene->FindShip(e), nullptr); // the reserve is not searched
    Run(1.0f);
    TShip* in = scene->AppearShip(e, 0);
    EXPECT_EQ(in, waiting);
    EXPECT_TRUE(in->active);
    EXPECT_TRUE(scene->IsPresent(in));
    EXPECT_EQ(scene->reserveCount, 0);
    EXPECT_EQ(scene->lastShip, in);
    EXPECT_NEAR(in->positionMover.position.z, 7000.0f, 0.01f);
    EXPECT_TRUE(scene->raceAIs[1]->HasShip(in));
    // The universe's own way in: a ship already in the scene does not come twice.
    e->AppearInScene();
    EXPECT_EQ(scene->shipCount, 7);
}

TEST_F(BattleFixture, PickingPrefersTheSmallerBoxAndRectangleSelectionKeepsTheLastShip)
{
    ASSERT_NE(Build(), nullptr);
    TShip* big = Ship("Dawnward");
    TShip* small = Ship("Harrier");
    TShip* third = Ship("Stillwater");
    TShip* enemy = Ship("Gnash");
    auto box = [](TShip* s, float l, float t, float r, float b) {
        s->screenBox[0][0] = l;
        s->screenBox[0][1] = t;
        s->screenBox[0][2] = r;
        s->screenBox[0][3] = b;
        s->screenBoxValid[0] = 1;
    };
    box(big, 100, 100, 300, 300);
    box(small, 150, 150, 200, 200);
    box(third, 500, 500, 520, 520);
    box(enemy, 160, 160, 170, 170);
    enemy->identifiedBy[universe->PlayersRace()] = 0; // not identified: not pickable for the player
    scene->PickShipAt(160, 160);
    EXPECT_EQ(scene->hoverShip, small);
    scene->PickShipAt(120, 120);
    EXPECT_EQ(scene->hoverShip, big);
    scene->PickShipAt(150, 150); // on the small box's edge: strictly inside the big one only
    EXPECT_EQ(scene->hoverShip, big);
    scene->PickShipAt(-1, 160);
    EXPECT_EQ(scene->hoverShip, nullptr);

    scene->DeselectAll();
    scene->SelectInRect(90, 90, 310, 310);
    EXPECT_EQ(scene->selectedCount, 2);
    EXPECT_FALSE(enemy->selected);
    scene->SelectInRect(700, 700, 800, 800); // touches nothing: all but one are deselected
    EXPECT_EQ(scene->selectedCount, 1);
}

TEST_F(BattleFixture, AGroupMoveOrdersTheSelectionOnlyWhenCommitted)
{
    ASSERT_NE(Build(), nullptr);
    scene->DeselectAll();
    EXPECT_FALSE(scene->BeginGroupMove());
    TShip* a = Ship("Dawnward");
    TShip* b = Ship("Harrier");
    a->Select(true);
    b->Select(true);
    a->ClearOrders();
    b->ClearOrders();
    ASSERT_TRUE(scene->BeginGroupMove());
    EXPECT_TRUE(scene->groupMove);
    const float before = scene->time;
    scene->Update(0.5f);
    EXPECT_EQ(scene->time, before); // the scene stands still meanwhile
    scene->EndGroupMove(false);
    EXPECT_FALSE(scene->groupMove);
    EXPECT_EQ(a->orderCount + b->orderCount, 0);

    ASSERT_TRUE(scene->BeginGroupMove());
    scene->groupTarget = {0.0f, 0.0f, 10000.0f};
    scene->EndGroupMove(true);
    ASSERT_EQ(a->orderCount, 1);
    ASSERT_EQ(b->orderCount, 1);
    const PVector3 offset = {b->entity->Position[0] - a->entity->Position[0], b->entity->Position[1] - a->entity->Position[1],
                             b->entity->Position[2] - a->entity->Position[2]};
    EXPECT_EQ(a->orders[0].point.z, 10000.0f);
    EXPECT_NEAR(b->orders[0].point.x, offset.x, 1e-3f);
    EXPECT_NEAR(b->orders[0].point.z, 10000.0f + offset.z, 1e-3f);
}

TEST_F(BattleFixture, AreaEffectsAndCharactersLeaveTheSceneWhenDeleted)
{
    UEntity* ashmere = universe->FindAnyByName("Ashmere");
    ASSERT_NE(ashmere, nullptr);
    auto* radiation = new UEffect();
    ASSERT_TRUE(radiation->Init());
    radiation->Category = 2;
    radiation->Strength = 3.0f;
    radiation->Radius = 5000.0f;
    radiation->SetParent(ashmere, 0);
    ASSERT_NE(Build(), nullptr);
    EXPECT_TRUE(scene->IsPresent(radiation));
    EXPECT_FLOAT_EQ(scene->EnvironmentLevel(ZeroVector, 2), 3.0f);
    Run(1.0f);
    EXPECT_GT(Ship("Harrier")->radiationLevel, 0.0f);
    delete radiation;
    EXPECT_EQ(scene->EnvironmentLevel(ZeroVector, 2), 0.0f);
    Run(1.0f); // no ship reads the freed effect
    EXPECT_EQ(Ship("Harrier")->radiationLevel, 0.0f);
}

TEST_F(BattleFixture, TheStarsOfTheBackgroundLightTheBattle)
{
    ASSERT_TRUE(LoadBlackbodyTable(""));
    DEfxBase effects;
    ASSERT_TRUE(effects.Init(nullptr, ns.space.get(), nullptr));
    UEntity* ashmere = universe->FindAnyByName("Ashmere");
    ASSERT_NE(ashmere, nullptr);
    UEntity* system = ashmere->FindAncestor(KIND_SYSTEM);
    ASSERT_NE(system, nullptr);
    {
        ASystem background;
        ASSERT_TRUE(background.Init(&effects, system));
        scene = std::make_unique<TScene>();
        scene->space = ns.space.get();
        ASSERT_TRUE(scene->Init(&background, ashmere, false));
        // The star light is an area effect of the scene, as bright as the stars at the point.
        ASSERT_NE(scene->starLight, nullptr);
        EXPECT_GT(scene->starLight->Strength, 0.0f);
        EXPECT_EQ(scene->starLight->Strength, background.lightSum);
        EXPECT_EQ(scene->starLight->Parent(), ashmere);
        // The place adds its own light (the planet's, Strength 100 in the data) to the stars'.
        const float open = scene->EnvironmentLevel(ZeroVector, 1);
        EXPECT_FLOAT_EQ(open, scene->starLight->Strength + 1.0f);
        // The flagship's hull is large enough to cast a shadow away from the star.
        TShip* flagship = Ship("Dawnward");
        ASSERT_EQ(flagship->shadowAreaCount, 1);
        const PVector3 behind = VecAdd(flagship->Centre(), flagship->shadowOffsets[0]);
        EXPECT_LT(scene->EnvironmentLevel(behind, 1), open - 0.5f * scene->starLight->Strength);
        for (int i = 0; i < 20; ++i) {
            scene->Update(0.1f);
            scene->Render();
        }
        EXPECT_GT(Ship("Harrier")->lightLevel, 0.0f);
        scene.reset(); // the scene goes before its background
    }
    effects.Done();
}

TEST_F(BattleFixture, ADestroyedShipExplodesAndLeavesOnceOrCollapsesIntoAWreck)
{
    ASSERT_NE(Build(), nullptr);
    MissionRules("Rule Event Deleted Action \"U.deleted := U.deleted + 1\" end\n"
                 "Rule Event Collapsed Action \"U.collapsed := U.collapsed + 1; U.wreck := E.wreck\" end\n");
    TShip* rend = Ship("Rend");
    const int before = scene->shipCount;
    rend->Terminate(); // the hull is gone
    Run(1.0f);
    ASSERT_EQ(rend->damageStage, 3);
    Run(0.5f * rend->explosionTimer);
    EXPECT_EQ(Ship("Rend"), rend); // still burning
    Run(rend->explosionTimer + 1.0f);
    EXPECT_EQ(Ship("Rend"), nullptr);
    EXPECT_EQ(scene->shipCount, before - 1);
    EXPECT_EQ(U("deleted"), 1.0f);
    EXPECT_EQ(U("collapsed"), 0.0f);

    // A class that collapses leaves a wreck of its wreck class in the ship's place.
    TShip* scour = Ship("Scour");
    UShipClass* shipClass = scour->entity->shipClass;
    shipClass->CollapseTo = 10;
    ASSERT_TRUE(scene->PreloadClassMesh(universe->GetShipClass(10)));
    scour->Terminate();
    Run(1.0f);
    ASSERT_EQ(scour->damageStage, 3);
    const float timer = scour->explosionTimer;
    Run(timer + 1.0f);
    shipClass->CollapseTo = 0;
    TShip* wreck = Ship("Scour");
    ASSERT_NE(wreck, nullptr);
    EXPECT_NE(wreck, scour);
    EXPECT_EQ(wreck->entity->Behaviour, TShip::kWreck);
    EXPECT_EQ(wreck->entity->shipClass, universe->GetShipClass(10));
    EXPECT_EQ(U("collapsed"), 1.0f);
    EXPECT_EQ(U("wreck"), wreck->GetIdValue());
    EXPECT_EQ(U("deleted"), 1.0f); // the collapse raised no removal event
    EXPECT_EQ(scene->shipCount, before - 1);
}

// A battle that ends while a destroyed ship is still burning takes the ship out of the
// universe with it, as its explosion would have; a ship that was only wrecked, or not hit at
// all, stays.
TEST_F(BattleFixture, AShipStillExplodingWhenTheBattleEndsLeavesTheUniverseWithIt)
{
    ASSERT_NE(Build(), nullptr);
    TShip* rend = Ship("Rend");
    TShip* scour = Ship("Scour");
    ASSERT_NE(rend, nullptr);
    ASSERT_NE(scour, nullptr);
    UShip* wrecked = scour->ShipEntity();
    rend->Terminate();
    wrecked->HPrecent = 0.95f * wrecked->shipClass->HPmax;
    Run(1.0f);
    ASSERT_EQ(rend->damageStage, 3);
    ASSERT_EQ(scour->damageStage, 2);
    ASSERT_EQ(Ship("Rend"), rend) << "still burning when the battle ends";
    scene.reset();
    EXPECT_EQ(universe->FindAnyByName("Rend"), nullptr);
    EXPECT_EQ(universe->FindAnyByName("Scour"), wrecked);
    EXPECT_NE(universe->FindAnyByName("Gnash"), nullptr);
    EXPECT_NE(universe->FindAnyByName("Dawnward"), nullptr);
}

// The explosions' pictures wait for the first frame shown when the battle is built before
// any (the program starting in it), and are read at once when one has been shown; that they
// are there is checked with the scene (a scene without them fails).
TEST_F(BattleFixture, TheExplosionsPicturesAreReadOnceAFrameHasBeenShown)
{
    auto loaded = [this](const char* name) { return ns.space->textures.Find(name) != nullptr; };
    ASSERT_NE(Build(), nullptr);
    // (The ionizing flashes' come with the ships that carry them.)
    for (const char* name : {"fx\\explosion_A_1", "fx\\explosion_A_2", "fx\\explosion_B_1", "fx\\explosion_B_2",
                             "fx\\ebomb_A"})
        EXPECT_FALSE(loaded(name)) << name;
    EXPECT_TRUE(loaded("fx\\beam")); // the trails' are read with the scene

    // The check finds them where the renderer looks for textures, and only there.
    DEfxRenderer* layer = scene->effectLayer;
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->AnimationsFound());
    const std::string path = ns.space->texturePath;
    std::snprintf(ns.space->texturePath, sizeof ns.space->texturePath, "%s", "nowhere\\");
    EXPECT_FALSE(layer->AnimationsFound());
    std::snprintf(ns.space->texturePath, sizeof ns.space->texturePath, "%s", path.c_str());

    ns.space->BeginFrame();
    ns.space->EndFrame();
    ns.space->Present();
    ns.space->BeginFrame(); // the frame after the first one shown reads them
    ns.space->EndFrame();
    for (int n = 0; n < DEfxRenderer::AnimationCount; ++n)
        EXPECT_NE(layer->animations[n].texture, nullptr) << n;

    // A second battle, built after a frame was shown, has them at once.
    scene.reset();
    ASSERT_NE(Build(), nullptr);
    for (int n = 0; n < DEfxRenderer::AnimationCount; ++n)
        EXPECT_NE(scene->effectLayer->animations[n].texture, nullptr) << n;
}
