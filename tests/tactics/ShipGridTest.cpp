// The scene's grids of ships by place: every ship within the reach of a question is in the
// answer and no ship beyond it, in the order of the node list or the ship list, also after
// ships moved on (a little, or across cells), came or went; shelter behind large ships sums
// exactly what a walk over every ship sums.

#include "ShipSystemsFixture.h"

#include "engine/DMath.h"
#include "tactics/TShipGrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace shipgrid_test {

class ShipGrid : public ShipSystems {
protected:
    // Moves a ship to a new place the way its update does.
    static void MoveTo(TShip* ship, PVector3 at)
    {
        PMatrixTranslation(&ship->local, at.x, at.y, at.z);
        ship->dirty = true;
        ship->DBoundedNode::Update(0.0f);
        ship->tscene->shipNodes.Moved(ship);
        ship->tscene->shipList.Moved(ship);
    }
    // The solid ships of the ship list within reach of the point, in list order.
    std::vector<TShip*> Within(PVector3 p, float reach)
    {
        std::vector<TShip*> out;
        for (TShip* s = scene->firstShip; s; s = s->nextShip) {
            if (!s->Can(CapSolid))
                continue;
            const PVector3 c = s->GetCenter();
            if (std::sqrt((c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y) + (c.z - p.z) * (c.z - p.z)) <= reach)
                out.push_back(s);
        }
        return out;
    }
    // The answer keeps the order of the scene's ship list.
    void ExpectListOrder(const std::vector<TShip*>& answer)
    {
        std::vector<TShip*> order;
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            order.push_back(s);
        auto rank = [&](TShip* s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
        for (size_t i = 1; i < answer.size(); ++i)
            EXPECT_LT(rank(answer[i - 1]), rank(answer[i])) << "answer out of list order";
    }
    // Every ship within reach is in the answer, none beyond it (but for a rounding; also not
    // one that moved away since the ships were placed), and the answer keeps the list's order.
    void ExpectFound(PVector3 p, float reach)
    {
        const std::vector<TShip*>& answer = scene->shipList.Near(scene.get(), p, reach);
        ExpectListOrder(answer);
        for (TShip* s : answer)
            EXPECT_LE(VecLength(VecSub(s->GetCenter(), p)), reach * 1.0001f + 0.02f)
                << "ship at " << s->GetCenter().x << "," << s->GetCenter().z << " beyond " << reach << " of " << p.x
                << "," << p.z;
        for (TShip* s : Within(p, reach))
            EXPECT_NE(std::find(answer.begin(), answer.end(), s), answer.end())
                << "ship at " << s->GetCenter().x << "," << s->GetCenter().z << " within " << reach << " of " << p.x
                << "," << p.z << " missing";
    }
};

TEST_F(ShipGrid, AnswersHoldEveryShipWithinReachAsShipsMoveComeAndGo)
{
    // A field of ships, placed out of list order.
    std::vector<TShip*> ships;
    for (int i = 0; i < 40; ++i)
        ships.push_back(MakeShip(i % 2, {}, {float((i * 7919) % 40) * 300.0f - 6000.0f, float(i % 3) * 150.0f,
                                             float((i * 104729) % 37) * 350.0f - 6000.0f}));
    struct Question {
        PVector3 at;
        float reach;
    };
    const Question questions[] = {
        {{0, 0, 0}, 500.0f},      {{-6000, 0, -6000}, 1200.0f}, {{5000, 300, 5000}, 3000.0f},
        {{0, 0, 0}, 0.0f},        {{100, 0, 100}, 20000.0f},    {{2500, 0, -3100}, 900.0f},
        {{-60000, 0, 0}, 1000.0f},
    };
    for (const Question& q : questions)
        ExpectFound(q.at, q.reach);

    // Ships move on after the filing: a step, a jump across several cells, then everyone.
    MoveTo(ships[3], VecAdd(ships[3]->GetCenter(), PVector3{400, 0, -250}));
    for (const Question& q : questions)
        ExpectFound(q.at, q.reach);
    MoveTo(ships[5], {4900, 300, 5100});
    MoveTo(ships[6], {-59500, 0, 0});
    for (const Question& q : questions)
        ExpectFound(q.at, q.reach);
    for (size_t i = 0; i < ships.size(); ++i)
        MoveTo(ships[i], VecAdd(ships[i]->GetCenter(), PVector3{float(i) * 37.0f, 0, -float(i) * 53.0f}));
    for (const Question& q : questions)
        ExpectFound(q.at, q.reach);

    // Ships come and go between questions.
    TShip* late = MakeShip(1, {}, {10, 0, 10});
    ExpectFound({0, 0, 0}, 500.0f);
    const std::vector<TShip*> close = scene->shipList.Near(scene.get(), {0, 0, 0}, 100.0f);
    EXPECT_NE(std::find(close.begin(), close.end(), late), close.end());
    ships[5]->dead = 1;
    scene->DeleteDeadShips();
    ships.erase(ships.begin() + 5);
    for (const Question& q : questions)
        ExpectFound(q.at, q.reach);
    for (TShip* s : scene->shipList.Near(scene.get(), {4900, 300, 5100}, 20000.0f))
        EXPECT_TRUE(s == late || std::find(ships.begin(), ships.end(), s) != ships.end()) << "a ship that went";
}

// The ship list's grid holds the ships that push others aside: a navigation point or a static
// object is in no answer, and a ship that turns into one of those, or back into a solid kind,
// leaves the answers or comes into them from the next question on, wherever the grid stood.
TEST_F(ShipGrid, AnswersHoldTheSolidShipsOnlyAsShipsChangeKind)
{
    std::vector<TShip*> ships;
    for (int i = 0; i < 12; ++i)
        ships.push_back(MakeShip(i % 2, {}, {float(i) * 250.0f - 1500.0f, 0.0f, float(i % 3) * 120.0f}));
    const PVector3 at{0, 0, 0};
    const float reach = 5000.0f; // every ship
    auto answered = [&](TShip* s) {
        const std::vector<TShip*>& answer = scene->shipList.Near(scene.get(), at, reach);
        return std::find(answer.begin(), answer.end(), s) != answer.end();
    };
    struct Kind {
        TShip::ObjectType type;
        bool solid;
    };
    const Kind kinds[] = {
        {TShip::kNavPoint, false}, {TShip::kShip, true},   {TShip::kStatic, false},   {TShip::kWreck, true},
        {TShip::kNavPoint, false}, {TShip::kAsteroid, true}, {TShip::kStatic, false}, {TShip::kCaptured, true},
    };
    TShip* changing = ships[4];
    for (const Kind& k : kinds) {
        ExpectFound(at, reach); // the grid filed and placed before the change
        changing->SetObjectType(k.type);
        EXPECT_EQ(changing->Can(CapSolid), k.solid) << "type " << k.type;
        EXPECT_EQ(answered(changing), k.solid) << "type " << k.type;
        ExpectFound(at, reach);
        for (TShip* s : scene->shipList.Near(scene.get(), at, reach))
            EXPECT_TRUE(s->Can(CapSolid)) << "a ship that pushes no one in the answer";
    }
    // A navigation point that moves stays out of the answers; the ships about it are found.
    ships[7]->SetObjectType(TShip::kNavPoint);
    MoveTo(ships[7], {30, 0, 30});
    EXPECT_FALSE(answered(ships[7]));
    ExpectFound({30, 0, 30}, 600.0f);
}

// A question by each ship's own reach (a base plus a share of its radius): every ship whose
// reach covers the point is in the answer, in list order, also after ships moved; ships of
// small radius farther than their own reach are left out even near a large one.
TEST_F(ShipGrid, QuestionsByEachShipsOwnReachFindEveryShipThatReaches)
{
    std::vector<TShip*> ships;
    for (int i = 0; i < 30; ++i) {
        TShip* s = MakeShip(i % 2, {}, {float((i * 7919) % 30) * 400.0f - 6000.0f, 0.0f,
                                        float((i * 104729) % 29) * 450.0f - 6000.0f});
        s->radius = i % 10 == 0 ? 2500.0f : 50.0f + float(i) * 10.0f; // a few large ones
        ships.push_back(s);
    }
    const float base = 300.0f, share = 1.5f;
    auto check = [&](PVector3 p) {
        const std::vector<TShip*> answer = scene->shipList.Near(scene.get(), p, base, false, share);
        ExpectListOrder(answer);
        int far = 0;
        for (TShip* s : ships) {
            const float d = VecLength(VecSub(s->GetCenter(), p));
            const bool found = std::find(answer.begin(), answer.end(), s) != answer.end();
            if (d <= base + share * s->radius) {
                EXPECT_TRUE(found) << "ship of radius " << s->radius << " at " << d << " missing";
            } else if (d > 1.01f * (base + share * 2500.0f)) {
                EXPECT_FALSE(found) << "ship beyond every reach in the answer";
            }
            far += !found && d <= base + share * 2500.0f ? 1 : 0;
        }
        return far;
    };
    const PVector3 points[] = {{0, 0, 0}, {-6000, 0, -6000}, {4000, 0, 2500}, {500, 0, -3000}};
    int leftOut = 0;
    for (const PVector3& p : points)
        leftOut += check(p);
    // Small ships within the large ships' reach but beyond their own are not handed back.
    EXPECT_GT(leftOut, 0);
    for (size_t i = 0; i < ships.size(); ++i)
        MoveTo(ships[i], VecAdd(ships[i]->GetCenter(), PVector3{float(i) * 41.0f, 0, -float(i) * 29.0f}));
    for (const PVector3& p : points)
        check(p);
    // A small ship made large (its hull prepared anew) reaches by its new radius at once.
    TShip* grown = ships[1];
    const PVector3 at = VecAdd(grown->GetCenter(), PVector3{2000.0f, 0, 0});
    const std::vector<TShip*>& before = scene->shipList.Near(scene.get(), at, base, false, share);
    EXPECT_EQ(std::find(before.begin(), before.end(), grown), before.end());
    grown->boxMin = {-1500, -1500, -1500};
    grown->boxMax = {1500, 1500, 1500};
    grown->Prepare();
    ASSERT_GT(base + share * grown->radius, 2000.0f);
    const std::vector<TShip*>& after = scene->shipList.Near(scene.get(), at, base, false, share);
    EXPECT_NE(std::find(after.begin(), after.end(), grown), after.end());
}

TEST_F(ShipGrid, ShelterBehindLargeShipsSumsEveryLargeShipInRange)
{
    universe->scanning.EntrenchMinRad = 150.0f;
    universe->scanning.EntrenchRange = 3.0f;
    universe->scanning.BaseRangeTarget = 1.0f;
    auto make = [&](float half, PVector3 at) {
        TShip* s = MakeShip(0, {}, at);
        s->boxMin = {-half, -half, -half};
        s->boxMax = {half, half, half};
        s->DBoundedNode::Prepare();
        s->Update(0.0f);
        return s;
    };
    TShip* small = make(20.0f, {0, 0, 0}); // radius about 35
    TShip* near = make(200.0f, {600, 0, 0}); // radius about 346: shelters within 4 x that
    TShip* far = make(200.0f, {9000, 0, 0});
    TShip* other = make(300.0f, {0, 0, -1500});
    make(20.0f, {50, 0, 50}); // another small ship shelters nobody
    // Every large ship by the formula, in node order.
    auto expected = [&] {
        float sum = 0.0f;
        const PVector3 here = small->GetCenter();
        for (TShip* big : {near, far, other}) {
            const float range = 3.0f * big->radius;
            const float l = 1.0f - (VecLength(VecSub(big->GetCenter(), here)) - big->radius) / range;
            if (l > 0.0f)
                sum += std::min(l, 1.0f) * (1.0f - small->radius / big->radius);
        }
        return sum;
    };
    small->UpdateCombatFactors();
    EXPECT_GT(small->entrenchment, 0.0f);
    EXPECT_EQ(small->entrenchment, expected());

    // The far ship comes close after the filing, the near one leaves: the sum follows.
    MoveTo(far, {-400, 0, 300});
    MoveTo(near, {20000, 0, 0});
    small->UpdateCombatFactors();
    EXPECT_EQ(small->entrenchment, expected());
    EXPECT_GT(small->entrenchment, 0.0f);
    // A large ship does not shelter itself or another large one.
    other->UpdateCombatFactors();
    EXPECT_EQ(other->entrenchment, 0.0f);
}

} // namespace shipgrid_test
