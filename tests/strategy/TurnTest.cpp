// The turn: the walk order of its three passes, removal during a turn, the global bonus
// variables, and turns of the demo universe (the opening battle that interrupts the first
// turn, the date, the rules' "turn" event, projects that become available; the mail
// screen's part is in the game's tests).

#include "TurnFixture.h"

#include "platform/PRandom.h"
#include "strategy/UCelestial.h"
#include "strategy/UEffect.h"
#include "strategy/UFleet.h"
#include "strategy/UShip.h"
#include "strategy/URaceLogic.h"
#include "strategy/USystem.h"

#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace {

// An entity that writes down the turn calls it gets.
class Probe : public UEntity {
public:
    Probe(const char* n, std::vector<std::string>* log) : m_log(log)
    {
        Init();
        SetName(n);
    }
    void PreTurn(float) override { m_log->push_back(std::string("pre ") + name); }
    void TurnUpdate(float dt) override
    {
        m_log->push_back(std::string("update ") + name);
        if (removeSelf)
            Remove();
        UEntity::TurnUpdate(dt);
    }
    void PostTurn(float) override { m_log->push_back(std::string("post ") + name); }
    ~Probe() override { m_log->push_back(std::string("deleted ") + name); }
    bool removeSelf = false;

private:
    std::vector<std::string>* m_log;
};

using Turns = TurnFixture;

void CollectAllNames(UEntity* root, std::vector<std::string>& names)
{
    for (UEntity* e = root->FirstChild(); e; e = e->Next()) {
        names.push_back(e->name);
        CollectAllNames(e, names);
    }
}

TEST_F(Turns, PassesWalkDepthFirstAndPostTurnRunsBackwardsAlongEachChain)
{
    std::vector<std::string> log;
    auto* a = new Probe("A", &log);
    a->SetParent(universe.get(), 0);
    (new Probe("B1", &log))->SetParent(a, 0);
    (new Probe("B2", &log))->SetParent(a, 0);
    (new Probe("C", &log))->SetParent(universe.get(), 0);
    universe->TurnUpdate(1.0f);
    const std::vector<std::string> expected = {
        "pre A",     "pre B1",     "pre B2",  "pre C",                                         // pre-turn pass
        "update A",  "update B1",  "update B2", "post B2", "post B1", "update C", "post C", "post A", // update pass
        "post A",    "post B1",    "post B2", "post C",                                        // post-turn pass
    };
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(universe->busy);
    while (universe->FirstChild())
        delete universe->FirstChild();
}

// The passes leave out the children of an entity when every one is a leaf that does nothing in
// a turn (area effects, the devices of a ship): a child that acts, joining such an entity or
// below one of its quiet children, is called by every pass from the next turn on, and no
// longer once it has gone.
TEST_F(Turns, TheChildrenLeftOutOfThePassesAreThoseThatDoNothing)
{
    std::vector<std::string> log;
    auto* holder = new Probe("H", &log);
    holder->SetParent(universe.get(), 0);
    std::vector<UEffect*> quiet;
    for (int i = 0; i < 3; ++i) {
        quiet.push_back(new UEffect());
        quiet.back()->Init();
        quiet.back()->SetParent(holder, 0);
    }
    ASSERT_EQ(holder->ChildCount(), 3);
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> expected;
    };
    const std::vector<Step> steps = {
        {"quiet children alone", [] {}, {"pre H", "update H", "post H", "post H"}},
        {"a probe beside them", [&] { (new Probe("A", &log))->SetParent(holder, 0); },
         {"pre H", "pre A", "update H", "update A", "post A", "post H", "post H", "post A"}},
        {"the probe gone", [&] { delete holder->LastChild(); }, {"deleted A", "pre H", "update H", "post H", "post H"}},
        {"a probe below a quiet child", [&] { (new Probe("B", &log))->SetParent(quiet[1], 0); },
         {"pre H", "pre B", "update H", "update B", "post B", "post H", "post H", "post B"}},
        {"that probe gone", [&] { delete quiet[1]->FirstChild(); },
         {"deleted B", "pre H", "update H", "post H", "post H"}},
    };
    for (const Step& step : steps) {
        log.clear();
        step.change();
        universe->TurnUpdate(1.0f);
        EXPECT_EQ(log, step.expected) << step.what;
    }
    while (universe->FirstChild())
        delete universe->FirstChild();
}

// In the turn of a tree too large to stay in the cache, FindAnyByName walks its own way,
// reading ahead in the order the turn met the tree: it finds what the plain walk finds (the
// first of a repeated name, hidden branches included), also once the tree has changed since.
TEST_F(Turns, ANameLookedUpInTheTurnOfALargeTreeIsTheWalksFirst)
{
    auto make = [](const std::string& n, UEntity* parent) {
        auto* e = new UEntity();
        e->Init();
        e->SetName(n.c_str());
        e->SetParent(parent, 0);
        return e;
    };
    std::vector<UEntity*> branches;
    for (int b = 0; b < 40; ++b) {
        UEntity* branch = make("branch " + std::to_string(b), universe.get());
        branch->hidden = b % 7 == 3;
        branches.push_back(branch);
        for (int i = 0; i < 30; ++i) {
            UEntity* leaf = make("leaf " + std::to_string(i % 12), branch);
            if (i % 5 == 0)
                make("twig " + std::to_string(b * 30 + i), leaf);
        }
    }
    // The first turn takes the order, the second reads ahead in it.
    universe->TurnUpdate(1.0f);
    universe->TurnUpdate(1.0f);
    ASSERT_TRUE(universe->turnReadsAhead);
    auto agree = [this](const char* here) {
        std::vector<std::string> names{"", "nobody", "leaf 12"};
        CollectAllNames(universe.get(), names);
        universe->busy = 1;
        for (const std::string& n : names)
            EXPECT_EQ(universe->FindAnyByName(n.c_str()), universe->UEntity::FindAnyByName(n.c_str()))
                << "'" << n << "' " << here;
        universe->busy = 0;
    };
    agree("as the turn met the tree");
    // Branches gone, others moved to the front, a leaf renamed after the first of its name.
    delete branches[5];
    delete branches[20];
    branches[30]->SetParent(universe.get(), 0);
    branches[12]->FirstChild()->SetParent(branches[2], 0);
    make("leaf 3", branches[0]);
    branches[39]->FirstChild()->SetName("branch 1");
    agree("changed since");
    while (universe->FirstChild())
        delete universe->FirstChild();
}

// In a turn, FindAnyByName answers from the names it gathered at the turn's first lookup and
// follows the tree from then on: whatever changed between lookups (and between turns), it finds
// what the plain walk finds, also an entity that stood outside the tree when the names were
// gathered and joined it later before another of its name.
TEST_F(Turns, ANameLookedUpInATurnFollowsTheTreeAsItChanges)
{
    auto make = [](const char* n, UEntity* parent) {
        auto* e = new UEntity();
        e->Init();
        e->SetName(n);
        if (parent)
            e->SetParent(parent, 0);
        return e;
    };
    UEntity* a = make("A", universe.get());
    UEntity* b = make("B", universe.get());
    make("Drossa", b);
    UEntity* hiddenOne = make("Veil", a);
    hiddenOne->hidden = 1;
    UEntity* outside = make("Drossa", nullptr); // no parent while the names are gathered
    make("Kiln", outside);
    UEntity* wanderer = make("Wanderer", nullptr);
    UEntity* unnamed = make("", a); // without a name from the start
    const char* names[] = {"A", "B", "Drossa", "Veil", "Kiln", "Wanderer", "Marker", "Gone", "Lantern", "nobody", ""};
    auto agree = [&](const char* here) {
        universe->busy = 1;
        for (const char* n : names)
            EXPECT_EQ(universe->FindAnyByName(n), universe->UEntity::FindAnyByName(n)) << "'" << n << "' " << here;
        universe->busy = 0;
    };
    agree("at the first lookup");
    outside->SetParent(a, 0); // now met before B's Drossa, its Kiln with it
    wanderer->SetParent(b, 0);
    agree("after entities outside joined");
    UEntity* nameless = make("", b);
    unnamed->SetName("Lantern");
    nameless->SetName("Lantern"); // the second of the name, after A's
    wanderer->SetName("");
    agree("after names given to entities without one and taken from one");
    delete unnamed;
    agree("after the first of two of a name went");
    make("Marker", a)->SetName("Gone");
    delete b->FirstChild();
    hiddenOne->SetName("Drossa");
    universe->TurnUpdate(1.0f);
    agree("after renames, a deletion and a turn");
    a->SetParent(nullptr, 0);
    agree("with a branch taken out");
    a->SetParent(universe.get(), 0);
    agree("with the branch back at the end");
    delete a;
    while (universe->FirstChild())
        delete universe->FirstChild();
}

// The names of the demo are followed from the loading of its map on: between turns and in
// them, FindByName and FindAnyByName answer as their walks do through everything the years and
// a player change (ships built and named, characters born, bodies renamed, a system hidden, a
// fleet moved or destroyed), and a new ship's name is one that no entity holds, hidden or not.
TEST_F(Turns, TheNamesOfTheDemoAreFollowedFromItsLoadingThroughItsTurns)
{
    Start();
    auto agree = [this](const char* here) {
        std::vector<std::string> names{"", "nobody", "Universe"};
        CollectAllNames(universe.get(), names);
        for (uint8_t busy : {0, 1}) {
            universe->busy = busy;
            for (const std::string& n : names) {
                ASSERT_EQ(universe->FindByName(n.c_str()), universe->UEntity::FindByName(n.c_str()))
                    << "'" << n << "' " << here << (busy ? ", in a turn" : "");
                ASSERT_EQ(universe->FindAnyByName(n.c_str()), universe->UEntity::FindAnyByName(n.c_str()))
                    << "'" << n << "' " << here << (busy ? ", in a turn" : "");
            }
        }
        universe->busy = 0;
    };
    agree("as loaded");
    for (int year = 0; year < 12; ++year)
        Turn();
    agree("after twelve years");

    // A name given again, hidden, moved and taken away.
    EntityList fleets;
    universe->CollectOfKind(KIND_FLEET, &fleets);
    ASSERT_GE(fleets.Count(), 3);
    Find("Ashmere")->SetName(fleets[0]->name);
    Find("Cinderfall")->hidden = 1;
    fleets[1]->SetParent(Find("Halvar"), 0);
    delete fleets[2];
    agree("after a rename, a hidden system, a fleet moved and one destroyed");
    for (int year = 0; year < 3; ++year)
        Turn();
    agree("three years later");

    // A ship's free name passes over a name an entity already holds in a hidden branch.
    EntityList ships;
    universe->CollectIsKind(KIND_SHIP, &ships);
    UShip* ship = nullptr;
    for (UEntity* e : ships)
        if (auto* s = dynamic_cast<UShip*>(e); s && s->shipClass && !ship)
            ship = s;
    ASSERT_NE(ship, nullptr);
    const int32_t counter = ship->shipClass->shipCounter;
    ship->AssignName();
    const std::string taken = ship->name;
    ship->shipClass->shipCounter = counter;
    ship->SetName("renamed");
    auto* holder = new UEntity();
    holder->Init();
    holder->SetName(taken.c_str());
    holder->SetParent(Find("Cinderfall"), 0);
    ship->AssignName();
    EXPECT_NE(ship->name, taken);
    EXPECT_EQ(universe->FindAnyByName(taken.c_str()), holder);
    EXPECT_EQ(universe->FindAnyByName(ship->name), ship);
    agree("after a ship was named past a name taken");
}

TEST_F(Turns, AnEntityRemovedInItsTurnIsDeletedWithItsChildrenAfterOnePostTurn)
{
    std::vector<std::string> log;
    auto* a = new Probe("A", &log);
    a->SetParent(universe.get(), 0);
    a->removeSelf = true;
    (new Probe("child", &log))->SetParent(a, 0);
    (new Probe("B", &log))->SetParent(universe.get(), 0);
    universe->TurnUpdate(1.0f);
    EXPECT_EQ(std::count(log.begin(), log.end(), "post A"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "deleted A"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "deleted child"), 1);
    // The child goes before its parent; B stays and gets both PostTurn calls.
    auto at = [&](const char* s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
    EXPECT_LT(at("deleted child"), at("deleted A"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "post B"), 2);
    EXPECT_EQ(universe->FirstChild(), universe->LastChild());
    EXPECT_STREQ(universe->FirstChild()->name, "B");
    // Outside a turn, Remove deletes at once.
    log.clear();
    universe->FirstChild()->Remove();
    EXPECT_EQ(log, std::vector<std::string>{"deleted B"});
}

TEST_F(Turns, RemovedEntitiesDeepInTheTreeGoInTreeOrderAndOnlyThey)
{
    std::vector<std::string> log;
    auto make = [&log](const char* n, UEntity* parent, bool removeSelf) {
        auto* p = new Probe(n, &log);
        p->removeSelf = removeSelf;
        p->SetParent(parent, 0);
        return p;
    };
    Probe* a = make("A", universe.get(), false);
    Probe* a1 = make("A1", a, true);
    make("A1x", a1, true); // marked too, but goes with A1
    make("A2", a, false);
    Probe* b = make("B", universe.get(), false);
    make("B1", make("Bdeep", b, false), true);
    make("C", universe.get(), false);
    // Marked and then deleted with its parent before the turn: forgotten, not deleted twice.
    Probe* gone = make("gone", make("holder", universe.get(), false), false);
    gone->MarkRemoved();
    delete gone->Parent();
    // Marked but outside the universe: left alone.
    Probe outside("outside", &log);
    outside.MarkRemoved();
    log.clear();
    universe->TurnUpdate(1.0f);
    std::vector<std::string> deleted;
    for (const std::string& line : log)
        if (line.rfind("deleted ", 0) == 0)
            deleted.push_back(line);
    EXPECT_EQ(deleted, (std::vector<std::string>{"deleted A1x", "deleted A1", "deleted B1"}));
    std::vector<std::string> left;
    CollectAllNames(universe.get(), left);
    EXPECT_EQ(left, (std::vector<std::string>{"A", "A2", "B", "Bdeep", "C"}));
    EXPECT_EQ(UEntity::MarkedRemoved(), std::vector<UEntity*>{&outside});
    while (universe->FirstChild())
        delete universe->FirstChild();
}

TEST_F(Turns, AnEntityThatMovesInItsTurnLeavesItsOldSiblingsTheirTurn)
{
    // A traveller leaves A for C in its turn (as a fleet does); B, after it at A, and the
    // traveller itself each get one update.
    class Traveller : public Probe {
    public:
        using Probe::Probe;
        void TurnUpdate(float dt) override
        {
            Probe::TurnUpdate(dt);
            SetParent(destination, 0);
        }
        UEntity* destination = nullptr;
    };
    std::vector<std::string> log;
    auto* a = new Probe("A", &log);
    a->SetParent(universe.get(), 0);
    auto* c = new Probe("C", &log);
    c->SetParent(universe.get(), 0);
    auto* traveller = new Traveller("T", &log);
    traveller->destination = c;
    traveller->SetParent(a, 0);
    (new Probe("B", &log))->SetParent(a, 0);
    universe->TurnUpdate(1.0f);
    EXPECT_EQ(std::count(log.begin(), log.end(), "update T"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "update B"), 1);
    EXPECT_EQ(traveller->Parent(), c);
    // Within a chain a move to its end does not skip the rest either.
    log.clear();
    auto* d = new Probe("D", &log);
    d->SetParent(c, 0);
    traveller->destination = c;
    universe->TurnUpdate(1.0f);
    EXPECT_EQ(std::count(log.begin(), log.end(), "update T"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "update D"), 1);
    while (universe->FirstChild())
        delete universe->FirstChild();
}

TEST_F(Turns, GlobalBonusesSumOrMultiplyTheirPrefixedVariables)
{
    struct Case {
        std::map<std::string, float> vars;
        const char* result;
        float expected;
    };
    const Case cases[] = {
        {{}, "G_MoralBonus", 100.0f},
        {{{"MoralBonusA", 5.0f}, {"moralbonusb", -2.0f}}, "G_MoralBonus", 103.0f},
        {{{"NpcDieChanceBonusOld", 0.5f}, {"NpcDieChanceBonusWar", 0.5f}}, "G_NpcDieChance", 25.0f},
        {{}, "G_NpcDieChance", 100.0f},
        {{{"ProductionBonus", 10.0f}, {"ProductionBonu", 99.0f}}, "G_ProductionBonus", 110.0f},
        {{{"AmortizePlusDeep", -20.0f}}, "G_AmortizePlus", 80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        pool->ClearVars();
        for (const auto& [name, value] : c.vars)
            pool->SetVar(name.c_str(), value);
        universe->TurnUpdate(1.0f);
        EXPECT_FLOAT_EQ(Var(c.result), c.expected);
    }
}

TEST_F(Turns, GlobalBonusesFollowTheirVariablesFromTurnToTurn)
{
    // The bonuses of one turn after another, as their variables change between the turns:
    // a value changed, a variable added, one cleared with the pool, the result overwritten.
    pool->ClearVars();
    universe->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(Var("G_MoralBonus"), 100.0f);
    pool->SetVar("MoralBonusA", 5.0f);
    universe->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(Var("G_MoralBonus"), 105.0f);
    pool->SetVar("MoralBonusA", 7.0f);
    pool->SetVar("G_MoralBonus", -1.0f);
    universe->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(Var("G_MoralBonus"), 107.0f);
    pool->SetVar("moralbonusB", 1.0f);
    pool->SetVar("NpcDieChanceBonusX", 0.5f);
    universe->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(Var("G_MoralBonus"), 108.0f);
    EXPECT_FLOAT_EQ(Var("G_NpcDieChance"), 50.0f);
    pool->SetVar("NpcDieChanceBonusX", 0.25f);
    universe->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(Var("G_NpcDieChance"), 25.0f);
    pool->ClearVars();
    pool->SetVar("ProductionBonus", 3.0f);
    universe->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(Var("G_MoralBonus"), 100.0f);
    EXPECT_FLOAT_EQ(Var("G_ProductionBonus"), 103.0f);
    // The date read by the turn follows the pool as well.
    pool->SetVar("Date", 2200.0f);
    universe->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(Date(), 2201.0f);
    EXPECT_FLOAT_EQ(UUniverse::CurrentDate(), 2201.0f);
}

TEST_F(Turns, TwentyYearsFromOneSeedLeaveTheSameUniverseWhenPlayedAgain)
{
    // What a turn keeps for the next (the pool's slots it reads, where each event's rules
    // are, the order of the walks) changes nothing of what the years make: the demo played
    // twice in one process from the same seed saves the same universe.
    auto play = [this]() {
        Start();
        for (int year = 0; year < 20; ++year)
            Turn();
        return NormalisedIds(SaveText([this](DStream* s) {
            size_t count = 0;
            const UUniverse::SaveSection* sections = UUniverse::SaveSections(&count);
            for (size_t i = 0; i < count; ++i) {
                s->Printf("%s\r\n", sections[i].keyword);
                sections[i].write(*universe, s);
            }
            std::string indent;
            pool->SaveVars(s, indent);
        }));
    };
    const std::string first = play();
    mail->mails.clear();
    universe.reset();
    g_strategyRuleSet.SetPool(nullptr, false);
    g_strategyRuleSet.Clear();
    universe = std::make_unique<UUniverse>();
    const std::string second = play();
    EXPECT_GT(Date(), 2000.0f);
    EXPECT_GT(universe->history.size(), 0u);
    size_t differ = 0;
    while (differ < first.size() && differ < second.size() && first[differ] == second[differ])
        ++differ;
    const size_t from = differ > 300 ? differ - 300 : 0;
    EXPECT_TRUE(first == second) << "they part at " << differ << " of " << first.size() << "/" << second.size()
                                 << ":\n" << first.substr(from, 600) << "\n---\n" << second.substr(from, 600);
}

TEST_F(Turns, TheOpeningBattleInterruptsTheFirstTurnAndTheNextTurnRunsWhole)
{
    Start();
    auto* ashmere = universe->FindByName("Ashmere");
    ASSERT_NE(ashmere, nullptr);
    EXPECT_FLOAT_EQ(Date(), 2100.0f);

    universe->TurnUpdate(1.0f);
    EXPECT_TRUE(universe->interrupted);
    EXPECT_TRUE(universe->busy); // stays set through the battle
    EXPECT_EQ(view->target, ashmere);
    EXPECT_FLOAT_EQ(Date(), 2100.0f);
    EXPECT_EQ(Var("Turns"), 0.0f);         // no "turn" event
    EXPECT_EQ(Var("G_MoralBonus"), 0.0f);  // no bonuses computed
    EXPECT_EQ(universe->FindByName("Halvan")->FindOfKind(KIND_RESOURCEPOOL), nullptr); // no turn work

    // Pressing again before the battle is fought asks again.
    universe->TurnUpdate(1.0f);
    EXPECT_TRUE(universe->interrupted);
    EXPECT_FLOAT_EQ(Date(), 2100.0f);

    // The battle: the raiders are destroyed; during it they are only marked.
    WinBattleAt(ashmere);
    UEntity* claw = universe->FindByName("Ember Claw");
    ASSERT_NE(claw, nullptr);
    EXPECT_TRUE(universe->FindByName("Gnash")->removed);

    EXPECT_TRUE(Turn());
    EXPECT_FALSE(universe->interrupted);
    EXPECT_FALSE(universe->busy);
    EXPECT_FLOAT_EQ(Date(), 2101.0f);
    EXPECT_EQ(Var("Turns"), 1.0f);
    EXPECT_EQ(universe->FindByName("Gnash"), nullptr);
    EXPECT_NE(universe->FindByName("Ember Claw"), nullptr); // the fleet itself was not hit
    EXPECT_FLOAT_EQ(Var("G_MoralBonus"), 105.0f);           // from the strategy variables
    EXPECT_FLOAT_EQ(Var("G_ProductionBonus"), 110.0f);
    EXPECT_FLOAT_EQ(Var("G_AmortizePlus"), 100.0f);
    EXPECT_FLOAT_EQ(Var("G_NpcDieChance"), 100.0f);
    // The player's home system got its resource pool; the rules' machine started.
    EXPECT_NE(universe->FindByName("Halvan")->FindOfKind(KIND_RESOURCEPOOL), nullptr);
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Watchful"));

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Turn());
    EXPECT_FLOAT_EQ(Date(), 2105.0f);
    EXPECT_EQ(Var("Turns"), 5.0f);
}

TEST_F(Turns, RelationsDecideWhetherAMeetingIsABattle)
{
    Start();
    struct Case {
        float relation;
        bool battle;
    };
    for (const Case c : {Case{-70.0f, true}, Case{0.0f, false}, Case{-0.5f, true}, Case{40.0f, false}}) {
        SCOPED_TRACE(c.relation);
        universe->SetRelation(1, 0, c.relation);
        float before = Date();
        universe->TurnUpdate(1.0f);
        EXPECT_EQ(universe->interrupted != 0, c.battle);
        EXPECT_FLOAT_EQ(Date(), c.battle ? before : before + 1.0f);
    }
    // The neutral guilds turn hostile: their convoy, brought to the player's home world,
    // starts a battle there.
    universe->SetRelation(1, 0, 0.0f);
    UEntity* convoy = universe->FindByName("Guild Convoy");
    UEntity* halvar = universe->FindByName("Halvar");
    convoy->SetParent(halvar, 0);
    EXPECT_TRUE(Turn());
    EXPECT_FLOAT_EQ(universe->ChangeRelation(2, 0, -40.0f), -25.0f);
    universe->TurnUpdate(1.0f);
    EXPECT_TRUE(universe->interrupted);
    EXPECT_EQ(view->target, halvar);
}

TEST_F(Turns, ABodyMeetsHostilesOnlyWithThePlayersShipsInItsOwnReach)
{
    // Hostile guilds at the player's home world; the player's ships there are put inside a
    // moon, a hidden entity or a plain one: only in the plain one are they the world's own.
    Start();
    universe->SetRelation(1, 0, 0.0f);
    UEntity* halvar = universe->FindByName("Halvar");
    universe->FindByName("Guild Convoy")->SetParent(halvar, 0);
    universe->ChangeRelation(2, 0, -40.0f);
    const int player = universe->PlayersRace();
    std::vector<UEntity*> own;
    for (UEntity* e = halvar->FirstChild(); e; e = e->Next())
        if (RaceOf(e) == player && (e->kind == KIND_FLEET || e->IsKind(KIND_SHIP)) && !e->IsKind(KIND_COLONY))
            own.push_back(e);
    ASSERT_FALSE(own.empty());
    enum Holder { MOON, HIDDEN, PLAIN };
    for (const auto& [holder, battle] : {std::pair{MOON, false}, std::pair{HIDDEN, false}, std::pair{PLAIN, true}}) {
        SCOPED_TRACE(holder);
        UEntity* box = holder == MOON ? new UCelestial() : new UEntity();
        box->Init();
        box->hidden = holder == HIDDEN;
        box->SetParent(halvar, 0);
        for (UEntity* e : own)
            e->SetParent(box, 0);
        universe->TurnUpdate(1.0f);
        EXPECT_EQ(universe->interrupted != 0, battle);
        EXPECT_EQ(view->target, battle ? halvar : nullptr);
        view->target = nullptr;
        for (UEntity* e : own)
            e->SetParent(halvar, 0);
        delete box;
    }
}

namespace {
// Hostile guilds brought to the player's home world, where the player's ships are.
UEntity* HostileConvoyAtHalvar(UUniverse* universe)
{
    universe->SetRelation(1, 0, 0.0f);
    UEntity* halvar = universe->FindByName("Halvar");
    universe->FindByName("Guild Convoy")->SetParent(halvar, 0);
    universe->ChangeRelation(2, 0, -40.0f);
    return halvar;
}
} // namespace

// A battle that ended with the hostiles still there (the player left it, or it was fought to
// a standstill) does not come back when the turn it interrupted is pressed again: the year
// goes on, the fleets have their turn to move, and ships that stayed meet again next year.
// The mark travels with a saved game.
TEST_F(Turns, ABattleThatEndedDoesNotStopItsYearAgain)
{
    Start();
    auto* halvar = static_cast<UCelestial*>(HostileConvoyAtHalvar(universe.get()));
    const float year = Date();
    universe->TurnUpdate(1.0f);
    ASSERT_TRUE(universe->interrupted);
    ASSERT_EQ(view->target, halvar);
    view->target = nullptr;
    halvar->BattleEnded(year);

    universe->TurnUpdate(1.0f);
    EXPECT_FALSE(universe->interrupted);
    EXPECT_EQ(view->target, nullptr);
    EXPECT_FLOAT_EQ(Date(), year + 1.0f);
    universe->TurnUpdate(1.0f);
    EXPECT_TRUE(universe->interrupted) << "the convoy that stayed met nobody next year";
    EXPECT_EQ(view->target, halvar);

    std::string saved = SaveText([&](DStream* stream) {
        std::string indent;
        halvar->Save(stream, indent, true, false);
    });
    EXPECT_NE(saved.find("BattleDate 2100.000000"), std::string::npos) << saved;
    UCelestial copy;
    copy.Init();
    DFilePtr file = OpenText("body.txt", "2100.000000\n");
    ASSERT_TRUE(copy.LoadField(file.get(), "BattleDate"));
    EXPECT_FLOAT_EQ(copy.battleDate, year);
}

// A station of the player's (a hub its colony built) is nothing the player could command in a
// battle: alone at a world that hostiles reach, it brings no battle; with a ship beside it, the
// ship does.
TEST_F(Turns, AStationOfThePlayersAloneBringsNoBattle)
{
    Start();
    UEntity* halvar = HostileConvoyAtHalvar(universe.get());
    const int player = universe->PlayersRace();
    std::vector<UEntity*> own;
    for (UEntity* e = halvar->FirstChild(); e; e = e->Next())
        if (RaceOf(e) == player && (e->kind == KIND_FLEET || e->IsKind(KIND_SHIP)) && !e->IsKind(KIND_COLONY))
            own.push_back(e);
    ASSERT_FALSE(own.empty());
    UCelestial* away = AddLoneSystem("Afar", "Afar Rock");
    for (UEntity* e : own)
        e->SetParent(away, 0);
    auto* hub = new UShip();
    hub->Init();
    hub->SetName("Halvar Hub");
    ASSERT_TRUE(hub->SetClass(20)); // an orbital hub: it neither moves nor takes orders
    ASSERT_TRUE(hub->SetRace(player));
    ASSERT_EQ(hub->Behaviour, 3);
    hub->SetParent(halvar, 0);
    universe->TurnUpdate(1.0f);
    EXPECT_FALSE(universe->interrupted);
    EXPECT_EQ(view->target, nullptr);
    own.front()->SetParent(halvar, 0);
    universe->TurnUpdate(1.0f);
    EXPECT_TRUE(universe->interrupted);
    EXPECT_EQ(view->target, halvar);
    delete away->Parent();
}

TEST_F(Turns, ProjectsThatBecomeAvailableAreAnnouncedOnce)
{
    Start();
    UInventable* signals = universe->GetInventable(INV_THEORY, 11);
    ASSERT_NE(signals, nullptr);
    EXPECT_FALSE(signals->available); // it waits for the third turn
    auto announced = [&](UInventable* r) {
        int n = 0;
        for (const auto& e : universe->history)
            if (auto* p = dynamic_cast<UEventProjectAvailable*>(e.get()))
                n += p->inventable == r ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(universe->history.empty()); // records available from the start raise nothing
    Turn(); // the opening battle
    Turn();
    Turn();
    EXPECT_EQ(announced(signals), 0);
    Turn(); // the third whole turn
    ASSERT_EQ(announced(signals), 1);
    const UHistoryEvent* news = nullptr;
    for (const auto& e : universe->history)
        if (auto* p = dynamic_cast<UEventProjectAvailable*>(e.get()); p && p->inventable == signals)
            news = p;
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->text, "Our people can now begin: Brood Signal Analysis.");
    EXPECT_FLOAT_EQ(news->year, 2102.0f);
    EXPECT_NE(std::find(mail->Mails().begin(), mail->Mails().end(), news), mail->Mails().end());
    EXPECT_TRUE(mail->IsVisible());

    // Research elsewhere opens the next theory: half of Coherent Optics opens Graviton Dynamics.
    UInventable* graviton = universe->GetInventable(INV_THEORY, 5);
    universe->GetInventable(INV_THEORY, 3)->SetProgress(60.0f);
    Turn();
    EXPECT_EQ(announced(graviton), 1);
    // Hidden, unhidden: no second notice.
    pool->SetVar("theory.5.hidden", 1.0f);
    Turn();
    pool->SetVar("theory.5.hidden", 0.0f);
    Turn();
    EXPECT_EQ(announced(graviton), 1);
    EXPECT_EQ(announced(signals), 1);
}

} // namespace
