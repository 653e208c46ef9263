// The economy of a star system: the resource pool collects its producers' offers up to
// their storage and shares the store out by energy; projects take their grants, advance at
// the pace the scarcer resource allows and complete; colonies produce, keep their morale,
// refuse work while blockaded and move out. The demo's projects at Halvar complete at the
// turn their rates give.

#include "TurnFixture.h"

#include "strategy/UCelestial.h"
#include "strategy/UColony.h"
#include "strategy/ULocation.h"
#include "strategy/UNpc.h"
#include "strategy/UResourcePool.h"
#include "strategy/USettings.h"
#include "strategy/USystem.h"
#include "strategy/UWork.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A producer that offers fixed amounts and records what was mined of it.
class TestProducer : public UEntity {
public:
    TestProducer(float e, float s, float cap) : energy(e), stock(s), capacity(cap) { Init(); }
    void HandleQuery(EntityQuery* query) override
    {
        if (query->code != QUERY_PRODUCER_OFFER)
            return UEntity::HandleQuery(query);
        auto* offer = static_cast<ProducerOfferQuery*>(query);
        offer->energy = energy;
        offer->stock = stock;
        offer->capacity = capacity;
        query->handled = 1;
    }
    void HandleCommand(EntityCommand* command) override
    {
        if (command->code != CMD_REPORT_MINED)
            return UEntity::HandleCommand(command);
        auto* mined = static_cast<MinedCommand*>(command);
        minedEnergy = mined->energy;
        minedStock = mined->stock;
        command->handled = 1;
    }
    float energy, stock, capacity;
    float minedEnergy = -1.0f, minedStock = -1.0f;
};

// A consumer that wants fixed amounts per year and records its grant.
class TestConsumer : public UEntity {
public:
    TestConsumer(float e, float s) : energy(e), stock(s) { Init(); }
    void HandleQuery(EntityQuery* query) override
    {
        if (query->code != QUERY_CONSUMER_DEMAND)
            return UEntity::HandleQuery(query);
        auto* demand = static_cast<ConsumerDemandQuery*>(query);
        demand->energy = energy;
        demand->stock = stock;
        query->handled = 1;
    }
    void HandleCommand(EntityCommand* command) override
    {
        if (command->code != CMD_GRANT_PROJECT)
            return UEntity::HandleCommand(command);
        auto* grant = static_cast<GrantCommand*>(command);
        grantedEnergy = grant->energy;
        grantedStock = grant->stock;
        command->handled = 1;
    }
    float energy, stock;
    float grantedEnergy = -1.0f, grantedStock = -1.0f;
};

class Economy : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    UResourcePool* MakePool(UEntity* system)
    {
        auto* pool = new UResourcePool();
        pool->Init();
        pool->SetParent(system, 0);
        return pool;
    }

    // A project on an inventable in a new workshop of the kind under the holder.
    UWork* MakeProject(UEntity* holder, int workshopKind, int type, int index)
    {
        auto* workshop = new UWorkshop();
        workshop->Init();
        workshop->workshopKind = workshopKind;
        workshop->SetParent(holder, 0);
        auto* work = new UWork();
        work->Init();
        work->SetParent(workshop, 0);
        work->SetBase(universe->GetInventable(type, index));
        work->SetName("Test work");
        return work;
    }

    int Told(int kind)
    {
        return static_cast<int>(std::count_if(universe->history.begin(), universe->history.end(),
                                              [kind](const auto& e) { return e->kind == kind; }));
    }
};

TEST_F(Economy, ThePoolSharesOutByEnergyUpToTheStorageOfItsProducers)
{
    struct Case {
        const char* what;
        float energyBefore;
        float consumerEnergy, consumerStock;
        float grantedEnergy, grantedStock;
        float minedEnergyEach;
        float energyAfter;
    };
    // Two producers offer 40 energy and 40 stock a year each, with 50 storage each.
    const Case cases[] = {
        {"enough for everyone", 0.0f, 60.0f, 20.0f, 60.0f, 20.0f, 40.0f, 20.0f},
        {"half the energy wanted: half of both", 0.0f, 160.0f, 20.0f, 80.0f, 10.0f, 40.0f, 0.0f},
        {"a full store takes only what fits", 90.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UCelestial* body = AddLoneSystem("Testa", "Testa I");
        UEntity* system = body->Parent();
        auto* a = new TestProducer(40.0f, 40.0f, 50.0f);
        auto* b = new TestProducer(40.0f, 40.0f, 50.0f);
        a->SetParent(body, 0);
        b->SetParent(body, 0);
        auto* consumer = new TestConsumer(c.consumerEnergy, c.consumerStock);
        consumer->SetParent(body, 0);
        UResourcePool* pool = MakePool(system);
        pool->ENERGY = c.energyBefore;
        pool->TurnUpdate(1.0f);
        EXPECT_FLOAT_EQ(pool->energyCapacity, 100.0f);
        EXPECT_FLOAT_EQ(pool->stockCapacity, 100.0f);
        EXPECT_FLOAT_EQ(consumer->grantedEnergy, c.consumerEnergy ? c.grantedEnergy : 0.0f);
        EXPECT_FLOAT_EQ(consumer->grantedStock, c.consumerEnergy ? c.grantedStock : 0.0f);
        EXPECT_FLOAT_EQ(a->minedEnergy, c.minedEnergyEach);
        EXPECT_FLOAT_EQ(b->minedEnergy, c.minedEnergyEach);
        EXPECT_FLOAT_EQ(pool->ENERGY, c.energyAfter);
        PoolStateQuery state;
        pool->HandleQuery(&state);
        ASSERT_TRUE(state.handled);
        EXPECT_FLOAT_EQ(state.energyConsumed, c.consumerEnergy ? c.grantedEnergy : 0.0f);
        EXPECT_EQ(pool->Name(), std::string("Testa's pool"));
        delete system;
    }

    // A pool that lost its system goes.
    auto* orphan = new UResourcePool();
    orphan->Init();
    orphan->TurnUpdate(1.0f);
    EXPECT_TRUE(orphan->removed);
    delete orphan;
}

// The system's turn settles its pool over the visible tree only: producers and pools below a
// hidden entity or a location marker take no part, whether the turn reads ahead or not.
TEST_F(Economy, TheSystemsTurnLeavesOutHiddenBranchesAndLocationMarkers)
{
    for (bool readsAhead : {false, true}) {
        SCOPED_TRACE(readsAhead ? "reading ahead" : "not reading ahead");
        UCelestial* body = AddLoneSystem("Testa", "Testa I");
        UEntity* system = body->Parent();
        auto place = [](UEntity* e, UEntity* parent, bool hidden = false) {
            e->Init();
            e->hidden = hidden;
            e->SetParent(parent, 0);
            return e;
        };
        auto producer = [](UEntity* parent) {
            auto* p = new TestProducer(40.0f, 40.0f, 50.0f);
            p->SetParent(parent, 0);
            return p;
        };
        UEntity* veil = place(new UEntity(), system, true);
        UResourcePool* veiled = MakePool(veil); // met before the system's own pool
        UResourcePool* pool = MakePool(system);
        TestProducer* shown = producer(body);
        TestProducer* underCover = producer(place(new UEntity(), body, true));
        TestProducer* atSpot = producer(place(new ULocation(), body));
        universe->turnReadsAhead = readsAhead;
        system->TurnUpdate(1.0f);
        universe->turnReadsAhead = false;
        EXPECT_FLOAT_EQ(pool->energyCapacity, 50.0f);
        EXPECT_FLOAT_EQ(shown->minedEnergy, 40.0f);
        EXPECT_FLOAT_EQ(underCover->minedEnergy, -1.0f);
        EXPECT_FLOAT_EQ(atSpot->minedEnergy, -1.0f);
        EXPECT_FLOAT_EQ(veiled->energyCapacity, 0.0f);
        delete system;
    }
}

TEST_F(Economy, AProjectAsksForItsPaceAndAdvancesAtTheScarcerResource)
{
    UCelestial* body = AddLoneSystem("Testa", "Testa I");
    UWork* work = MakeProject(body, UWorkshop::RESEARCH, INV_THEORY, 8); // no characters: rate 1
    UInventable* metallurgy = work->base;
    ASSERT_NE(metallurgy, nullptr);
    const float years = metallurgy->YearsProgress;

    ConsumerDemandQuery demand(1.0f);
    work->HandleQuery(&demand);
    ASSERT_TRUE(demand.handled);
    EXPECT_FLOAT_EQ(demand.energy, metallurgy->EnergyCost);
    EXPECT_FLOAT_EQ(demand.stock, metallurgy->MaterialCost);

    struct Case {
        const char* what;
        float energyShare, stockShare; // of the costs
        float speed;
    };
    const Case cases[] = {
        {"full grant", 1.0f, 1.0f, 1.0f},
        {"half the energy", 0.5f, 1.0f, 0.5f},
        {"a quarter of the stock", 1.0f, 0.25f, 0.25f},
        {"three times the costs: capped at twice the pace", 3.0f, 3.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        metallurgy->Progress = 0.0f;
        GrantCommand grant(metallurgy->EnergyCost * c.energyShare, metallurgy->MaterialCost * c.stockShare, 1.0f);
        work->HandleCommand(&grant);
        ASSERT_TRUE(grant.handled);
        EXPECT_FLOAT_EQ(work->Progress, years * c.speed);
        EXPECT_FLOAT_EQ(metallurgy->Progress, years * c.speed); // research is shared
        ProjectGrantsQuery grants;
        work->HandleQuery(&grants);
        EXPECT_FLOAT_EQ(grants.energy, metallurgy->EnergyCost * c.energyShare);
    }

    // Near the end it asks only for what it still needs.
    metallurgy->Progress = 100.0f - years * 0.4f;
    work->Progress = metallurgy->Progress;
    ConsumerDemandQuery last(1.0f);
    work->HandleQuery(&last);
    EXPECT_NEAR(last.energy, metallurgy->EnergyCost * 0.4f, 1e-3f);

    // Its completion is news, and the research is no longer running anywhere.
    GrantCommand grant(metallurgy->EnergyCost, metallurgy->MaterialCost, 1.0f);
    work->HandleCommand(&grant);
    EXPECT_TRUE(work->removed);
    EXPECT_EQ(metallurgy->runningPlace, nullptr);
    ASSERT_EQ(Told(HEK_PROJECT_DONE), 1);
    EXPECT_EQ(universe->history.back()->AboutEntity(), work->Parent());

    // A project whose check fails is dropped.
    UWork* hidden = MakeProject(body, UWorkshop::RESEARCH, INV_THEORY, 3);
    pool->SetVar("theory.3.hidden", 1.0f);
    ConsumerDemandQuery refused(1.0f);
    hidden->HandleQuery(&refused);
    EXPECT_FALSE(refused.handled);
    EXPECT_TRUE(hidden->removed);
}

TEST_F(Economy, AConstructionBuildsWhatItNamesForItsColonysRaceAndOnlyThePlayersIsNews)
{
    auto* hive = Find<UColony>("Gorrow Hive");
    ASSERT_NE(hive, nullptr);
    UWork* work = MakeProject(hive, UWorkshop::BUILD, INV_CONSTRUCTION, 1); // "Build Corvette": a class 2
    work->Progress = 99.0f;
    GrantCommand grant(1000.0f, 1000.0f, 1.0f);
    work->HandleCommand(&grant);
    ASSERT_TRUE(work->removed);
    EntityList ships;
    Find("Gorrow")->CollectOfKind(KIND_SHIP, &ships);
    auto built = std::find_if(ships.begin(), ships.end(), [](UEntity* e) {
        return static_cast<UShip*>(e)->GetClassIndex() == 2;
    });
    ASSERT_NE(built, ships.end());
    EXPECT_EQ(RaceOf(*built), 1); // the Brood's, not the player's
    // The player's inbox hears nothing of the Brood's works; of the player's own it does.
    EXPECT_EQ(Told(HEK_PROJECT_DONE), 0);
    auto* own = Find<UColony>("Halvar Colony");
    ASSERT_NE(own, nullptr);
    UWork* ours = MakeProject(own, UWorkshop::BUILD, INV_CONSTRUCTION, 1);
    ours->Progress = 99.0f;
    GrantCommand again(1000.0f, 1000.0f, 1.0f);
    ours->HandleCommand(&again);
    ASSERT_TRUE(ours->removed);
    EXPECT_EQ(Told(HEK_PROJECT_DONE), 1);
}

TEST_F(Economy, ColoniesProduceKeepTheirMoraleAndStopWhenBlockaded)
{
    auto* colony = Find<UColony>("Halvar Colony");
    auto* halvar = Find<UCelestial>("Halvar");
    ASSERT_TRUE(colony && halvar);

    // The offer: the production bonus and the colony type, and 0.05 per engineering point.
    EntityList npcs;
    colony->CollectOfKind(KIND_NPC, &npcs);
    float engineering = 0.0f, charisma = 1.0f;
    for (UEntity* e : npcs) {
        engineering += static_cast<UNpc*>(e)->Engineering;
        charisma *= static_cast<UNpc*>(e)->Charisma;
    }
    pool->SetVar("G_ProductionBonus", 110.0f);
    pool->SetVar("G_MoralBonus", 105.0f);
    float c = 110.0f * g_colonyDescs[0].ProductionRatio * 0.01f + 0.05f * engineering;
    ProducerOfferQuery offer;
    colony->HandleQuery(&offer);
    ASSERT_TRUE(offer.handled);
    EXPECT_FLOAT_EQ(offer.energy, halvar->YearsEnergy * c);
    EXPECT_FLOAT_EQ(offer.stock, halvar->YearsStock * c);
    EXPECT_FLOAT_EQ(offer.capacity, g_colonyDescs[0].StorageSpace);

    // Morale: the bonus on the world's factor, times every character's charisma, at most 2.
    EntityCommand morale(CMD_COLONY_MORALE);
    colony->HandleCommand(&morale);
    EXPECT_TRUE(morale.handled);
    EXPECT_FLOAT_EQ(colony->Moral, std::min(2.0f, 105.0f * halvar->MoralFactor * 0.01f * charisma));
    pool->SetVar("G_MoralBonus", 50.0f);
    colony->RaiseMoral(2.0f, 20.0f);
    EXPECT_FLOAT_EQ(colony->Moral, std::min(2.0f, (50.0f * halvar->MoralFactor + 20.0f) * 0.01f * charisma));
    colony->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(colony->moralBonus, 20.0f);
    colony->TurnUpdate(1.0f); // two years later the source is spent
    EXPECT_FLOAT_EQ(colony->moralBonus, 0.0f);
    EXPECT_TRUE(colony->moralSources.empty());

    // What may be made here: no colony on a colony, anything else.
    CanMakeQuery theory(INV_THEORY, 3), founding(INV_CONSTRUCTION, 5), building(INV_CONSTRUCTION, 1);
    colony->HandleQuery(&theory);
    colony->HandleQuery(&founding);
    colony->HandleQuery(&building);
    EXPECT_TRUE(theory.handled);
    EXPECT_FALSE(founding.handled);
    EXPECT_TRUE(building.handled);
    MakeableListsQuery lists;
    colony->HandleQuery(&lists);
    ASSERT_TRUE(lists.handled);
    EXPECT_FALSE(lists.theories.empty());
    EXPECT_TRUE(std::none_of(lists.constructions.begin(), lists.constructions.end(),
                             [](UInventable* i) { return i->IsColonyFounding(); }));

    // A blockaded colony produces nothing and can start no project.
    colony->blocade = 1;
    ProducerOfferQuery none;
    CanMakeQuery blocked(INV_THEORY, 3);
    MakeableListsQuery noLists;
    colony->HandleQuery(&none);
    colony->HandleQuery(&blocked);
    colony->HandleQuery(&noLists);
    EXPECT_FALSE(none.handled);
    EXPECT_FALSE(blocked.handled);
    EXPECT_FALSE(noLists.handled);
    BuildCommand start(CMD_START_PROJECT);
    start.value = INV_THEORY;
    start.index = 3;
    colony->HandleCommand(&start);
    EXPECT_FALSE(start.handled);
}

TEST_F(Economy, AColonyMovesOutAboardAColonyShipWithItsPeople)
{
    auto* hive = Find<UColony>("Gorrow Hive");
    ASSERT_NE(hive, nullptr);
    auto* keeper = new UNpc(universe->GetNpcDef(8), 5.0f, 1.0f, 1.0f, 1.0f);
    keeper->SetParent(hive, 0);
    UResourcePool* resources = MakePool(Find("Drossa"));
    resources->producers.push_back({hive, 1.0f, 1.0f, 1.0f});
    BuildCommand order(CMD_COLONY_MOVE_OUT);
    order.value = 4; // the Pathfinder Ark class
    std::snprintf(order.name, sizeof order.name, "Hive Exodus");
    hive->HandleCommand(&order);
    ASSERT_TRUE(order.handled);
    ASSERT_NE(order.result, nullptr);
    EXPECT_EQ(order.result->kind, KIND_COLONYSHIP);
    EXPECT_EQ(RaceOf(order.result), 1);
    EXPECT_EQ(keeper->Parent(), order.result);
    EXPECT_TRUE(hive->removed);
    EXPECT_TRUE(resources->removed); // the hive was its only producer
}

// The demo's projects at Halvar complete at the turn their rates give: each whole turn a
// project advances by YearsProgress times its rate (1 plus the workshop's characters'
// skills weighed by the record's ratios, at most 2), as long as the pool covers its wants.
TEST_F(Economy, TheDemosProjectsCompleteWhenTheirRatesSay)
{
    struct Watched {
        const char* workshop;
        UWork* work = nullptr;
        UInventable* base = nullptr;
        float expected = 0.0f;
        int doneTurn = 0;
    };
    Watched watched[] = {{"Halvar Shipyards"}, {"Halvar Academy"}};
    for (Watched& w : watched) {
        w.work = Find(w.workshop)->FindWork();
        ASSERT_NE(w.work, nullptr) << w.workshop;
        w.base = w.work->base;
        w.expected = w.work->Progress;
    }
    auto rate = [&](Watched& w) {
        float r = 1.0f;
        EntityList npcs;
        Find(w.workshop)->CollectOfKind(KIND_NPC, &npcs);
        for (UEntity* e : npcs) {
            auto* npc = static_cast<UNpc*>(e);
            r += (npc->Engineering * w.base->SkillBonusRatio[0] + npc->Military * w.base->SkillBonusRatio[1] +
                  npc->Science * w.base->SkillBonusRatio[2]) *
                 g_globalSkillBonus;
        }
        return std::min(r, 2.0f);
    };
    auto* colony = Find<UColony>("Halvar Colony");
    UResourcePool* resources = nullptr;
    int whole = 0;
    for (int turn = 0; turn < 30 && (!watched[0].doneTurn || !watched[1].doneTurn); ++turn) {
        // What the pool will hold after this turn, from its state and the colony's offer.
        float energyBefore = resources ? resources->ENERGY : 0.0f;
        // The turn's production bonus: 100 and the standing bonus of the demo's variables.
        pool->SetVar("G_ProductionBonus", 100.0f + Var("ProductionBonusGuildTrade"));
        ProducerOfferQuery offer;
        colony->HandleQuery(&offer);
        // Each running project's pace this year (what it still needs near the end), and the
        // energy it is granted for it.
        float predicted[2];
        float grants = 0.0f;
        for (int i = 0; i < 2; ++i) {
            Watched& w = watched[i];
            if (w.doneTurn)
                continue;
            float pace = std::min(rate(w), (100.0f - w.expected) / w.base->YearsProgress);
            predicted[i] = std::min(100.0f, w.expected + w.base->YearsProgress * pace);
            grants += w.base->EnergyCost * pace;
        }
        size_t told = universe->history.size();
        if (!Turn())
            continue;
        ++whole;
        resources = static_cast<UResourcePool*>(Find("Halvan")->FindOfKind(KIND_RESOURCEPOOL));
        ASSERT_NE(resources, nullptr);
        // The store: what it held plus the production (up to the storage), less the grants.
        float stored = std::min(energyBefore + offer.energy, offer.capacity);
        EXPECT_NEAR(resources->ENERGY, stored - grants, 0.01f) << "turn " << whole;
        EXPECT_NEAR(resources->energyConsumed, grants, 0.01f);
        for (int i = 0; i < 2; ++i) {
            Watched& w = watched[i];
            if (w.doneTurn)
                continue;
            w.expected = predicted[i];
            if (w.expected < 100.0f) {
                EXPECT_NEAR(w.work->Progress, w.expected, 0.01f) << w.workshop << " turn " << whole;
                continue;
            }
            // The project is gone, with its message.
            w.doneTurn = whole;
            EXPECT_EQ(Find(w.workshop)->FindWork(), nullptr) << w.workshop;
            bool news = false;
            for (size_t k = told; k < universe->history.size(); ++k)
                if (auto* p = dynamic_cast<UEventProjectDone*>(universe->history[k].get()))
                    news = news || p->inventable == w.base;
            EXPECT_TRUE(news) << w.workshop << " turn " << whole;
            EXPECT_FLOAT_EQ(w.base->Progress, 100.0f);
        }
    }
    EXPECT_GT(watched[0].doneTurn, 0);
    EXPECT_GT(watched[1].doneTurn, 0);
    // The corvette came out of the shipyard at Halvar.
    EXPECT_NE(universe->FindByName("Corvette I"), nullptr);
}

} // namespace

// The pool asks only the entities that may trade: every entity of the demo that says it never
// does answers neither question, as the turns go by (colonies grow, projects start and end,
// ships are built), while the colonies and projects that answer say they may.
TEST_F(Economy, TheEntitiesThatSayTheyNeverTradeAnswerNoQuestionOfThePool)
{
    int answering = 0;
    for (int turn = 0; turn < 12; ++turn) {
        Turn();
        EntityList all;
        universe->CollectAnyDescendants([](UEntity*, bool*, bool*, void*) { return true; }, &all, nullptr);
        for (UEntity* e : all) {
            if (e->Trades()) {
                answering += e->kind == KIND_COLONY || e->kind == KIND_WORK;
                continue;
            }
            ProducerOfferQuery offer;
            e->HandleQuery(&offer);
            ConsumerDemandQuery demand(1.0f);
            e->HandleQuery(&demand);
            EXPECT_FALSE(offer.handled || demand.handled) << e->name << " (kind " << e->kind << ")";
        }
    }
    EXPECT_GT(answering, 0);
}
