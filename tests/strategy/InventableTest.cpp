// Research and build definitions: when a record may start, how fast it advances, its rule
// hooks, freezing, its saved state; device types' upgrade chains and what completing their
// research does to the player's ships.

#include "TurnFixture.h"

#include "script/ExprParser.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UTable.h"
#include "strategy/UWork.h"

#include <cstdio>
#include <cstring>

namespace {

class Inventables : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    // Rules of the test's own in place of the demo rules.
    void Rules(const std::string& text)
    {
        g_strategyRuleSet.Clear();
        DFilePtr file = OpenText("rules.ini", text);
        ASSERT_TRUE(g_strategyRuleSet.Load(file.get())) << cRuleSet::LastLoadError();
        g_strategyRuleSet.SetPool(pool.get(), false);
    }
};

TEST_F(Inventables, WhenARecordMayStart)
{
    UInventable* optics = universe->GetInventable(INV_THEORY, 3);
    ASSERT_TRUE(optics->CanStart());
    // Items must give exactly 1.
    ExprNode* half = nullptr;
    ASSERT_TRUE(ExprParser::Compile("0.5", &half, nullptr));
    optics->items.reset(half);
    EXPECT_FALSE(optics->CanStart());
    EXPECT_FALSE(optics->CheckAvailable());
    EXPECT_TRUE(optics->available); // keeps what it had
    optics->items.reset();
    // Hidden exactly at 1.
    pool->SetVar("theory.3.hidden", 1.0f);
    EXPECT_FALSE(optics->CanStart());
    pool->SetVar("theory.3.hidden", 0.99f);
    EXPECT_TRUE(optics->CanStart());
    // The pool emptied and the variable set again, then another record's id.
    pool->ClearVars();
    EXPECT_TRUE(optics->CanStart());
    pool->SetVar("theory.3.hidden", 1.0f);
    EXPECT_FALSE(optics->CanStart());
    pool->SetVar("theory.4.hidden", 0.0f);
    EXPECT_FALSE(optics->CanStart());
    optics->id = 4;
    EXPECT_TRUE(optics->CanStart());
    optics->id = 3;
    EXPECT_FALSE(optics->CanStart());
    pool->SetVar("theory.3.hidden", 0.0f);
    // A requirement of an undefined record holds; one of a defined record wants its percent.
    optics->preconditions.push_back({INV_THEORY, 99, 100.0f});
    EXPECT_TRUE(optics->CanStart());
    optics->preconditions.push_back({INV_THEORY, 4, 10.0f});
    EXPECT_FALSE(optics->CanStart());
    universe->GetInventable(INV_THEORY, 4)->Progress = 10.0f;
    EXPECT_TRUE(optics->CanStart());
    optics->bNotReallyInventable = 1;
    EXPECT_FALSE(optics->CanStart());
}

// A record keeps where the pool holds its hiding variable between its checks: whatever
// happens to the pool since, the record reads the variable's value as it is now.
TEST_F(Inventables, TheHidingVariableIsReadAsItIsNowWhateverHappenedToThePool)
{
    UInventable* optics = universe->GetInventable(INV_THEORY, 3);
    pool->SetVar("theory.3.hidden", 0.0f);
    ASSERT_TRUE(optics->CanStart());

    // The pool grows past its index, many names in front of the record's.
    for (int i = 0; i < 100; ++i)
        pool->SetVarF(0.0f, "aaa.%d", i);
    EXPECT_TRUE(optics->CanStart());
    pool->SetVar("theory.3.hidden", 1.0f);
    EXPECT_FALSE(optics->CanStart());

    // Another pool in the universe's place, then the universe's again.
    VarTree other('U');
    PushPool(&other, 'U');
    EXPECT_TRUE(optics->CanStart());
    other.SetVar("theory.3.hidden", 1.0f);
    EXPECT_FALSE(optics->CanStart());
    other.SetVar("theory.3.hidden", 0.0f);
    EXPECT_TRUE(optics->CanStart());
    PushPool(pool.get(), 'U');
    EXPECT_FALSE(optics->CanStart());

    // Pools that go, each followed by a new one (most likely where the last one was, its
    // first variable where the last one's hiding variable was, with the other value).
    for (float hidden : {0.0f, 1.0f, 0.0f}) {
        auto fresh = std::make_unique<VarTree>('U');
        fresh->SetVar("aaa", 1.0f - hidden);
        fresh->SetVar("theory.3.hidden", hidden);
        PushPool(fresh.get(), 'U');
        EXPECT_EQ(optics->CanStart(), hidden != 1.0f) << hidden;
        PushPool(pool.get(), 'U');
    }
    EXPECT_FALSE(optics->CanStart());

    // The pool read again from its text.
    DFilePtr text = OpenText("variables.ini", "theory.3.hidden 0\nend\n");
    ASSERT_TRUE(pool->LoadVars(text.get()));
    EXPECT_TRUE(optics->CanStart());
}

TEST_F(Inventables, ListsOfWhatMayBeStarted)
{
    std::vector<UInventable*> theories;
    universe->ListAvailable(INV_THEORY, theories);
    std::vector<int> ids;
    for (UInventable* t : theories)
        ids.push_back(t->id);
    // Researched theories, those still waiting for their requirements and those running
    // (4 at Gorrow, 9 at Halvar) are left out.
    EXPECT_EQ(ids, (std::vector<int>{3, 7, 8}));
    // A running one too; constructions are listed however often they were built.
    universe->GetInventable(INV_THEORY, 8)->runningPlace = universe->FindByName("Halvar Academy");
    theories.clear();
    universe->ListAvailable(INV_THEORY, theories);
    EXPECT_EQ(theories.size(), 2u);
    universe->GetInventable(INV_THEORY, 8)->runningPlace = nullptr;
    std::vector<UInventable*> constructions;
    universe->ListAvailable(INV_CONSTRUCTION, constructions);
    ASSERT_FALSE(constructions.empty());
    constructions.front()->Progress = 100.0f;
    std::vector<UInventable*> again;
    universe->ListAvailable(INV_CONSTRUCTION, again);
    EXPECT_EQ(again.size(), constructions.size());
}

TEST_F(Inventables, ProgressRateFromSpeedsAndCharacters)
{
    UInventable* plasma = universe->GetInventable(INV_THEORY, 4);
    ASSERT_FLOAT_EQ(plasma->YearsProgress, 25.0f);
    EXPECT_FLOAT_EQ(plasma->GetProgressRate(nullptr), 25.0f);
    pool->SetVar("theory.4.speedLibrary", 0.5f);
    pool->SetVar("THEORY.4.SPEEDgrant", 3.0f);
    pool->SetVar("theory.44.speed", 100.0f); // another record's
    EXPECT_FLOAT_EQ(plasma->GetProgressRate(nullptr), 1.5f * 25.0f);
    // The academy's scientist adds her skills by the record's ratios.
    UEntity* academy = universe->FindByName("Halvar Academy");
    ASSERT_NE(academy, nullptr);
    ASSERT_EQ(academy->kind, KIND_WORKSHOP);
    auto* sabine = static_cast<UNpc*>(universe->FindByName("Sabine Orlay"));
    float bonus = (sabine->Engineering * plasma->SkillBonusRatio[0] + sabine->Military * plasma->SkillBonusRatio[1] +
                   sabine->Science * plasma->SkillBonusRatio[2]) *
                  g_globalSkillBonus;
    EXPECT_GT(bonus, 0.0f);
    EXPECT_FLOAT_EQ(plasma->GetProgressRate(academy), std::min(1.5f + bonus, 2.0f) * 25.0f);
    // Many skilled people: the rate stops at 2.
    plasma->SkillBonusRatio[2] = 10.0f;
    EXPECT_FLOAT_EQ(plasma->GetProgressRate(academy), 50.0f);
}

TEST_F(Inventables, HooksOfTheRulesSeeTheProgress)
{
    Rules("Rule\r\n Event construction.1.advance\r\n"
          " Action \"Old := E.oldpercent; Now := E.percent; Ever := E.everpercent; Where := E.location\"\r\nend\r\n"
          "Rule\r\n Event theory.3.check\r\n Action \"Checked := E.percent; CheckedAt := E.location\"\r\nend\r\nend\r\n");
    UInventable* yard = universe->GetInventable(INV_CONSTRUCTION, 1);
    yard->Progress = 50.0f;
    yard->SetProgress(30.0f); // constructions never fall back
    EXPECT_FLOAT_EQ(yard->Progress, 50.0f);
    EXPECT_FLOAT_EQ(Var("Old"), 50.0f);
    EXPECT_FLOAT_EQ(Var("Now"), 30.0f);
    EXPECT_FLOAT_EQ(Var("Ever"), 50.0f);
    EXPECT_FLOAT_EQ(Var("Where"), 0.0f);
    yard->SetProgress(70.0f);
    EXPECT_FLOAT_EQ(yard->Progress, 70.0f);
    // A theory falls back when told to.
    UInventable* optics = universe->GetInventable(INV_THEORY, 3);
    optics->Progress = 40.0f;
    optics->SetProgress(20.0f);
    EXPECT_FLOAT_EQ(optics->Progress, 20.0f);
    // The check hook runs only while the record may start.
    UEntity* academy = universe->FindByName("Halvar Academy");
    EXPECT_TRUE(optics->RunCheck(academy));
    EXPECT_FLOAT_EQ(Var("Checked"), 20.0f);
    EXPECT_EQ(FloatToId(Var("CheckedAt")), academy->GetId());
    pool->SetVar("theory.3.hidden", 1.0f);
    pool->SetVar("Checked", 0.0f);
    EXPECT_FALSE(optics->RunCheck(academy));
    EXPECT_FLOAT_EQ(Var("Checked"), 0.0f);
}

TEST_F(Inventables, FreezingARunningProject)
{
    UInventable* optics = universe->GetInventable(INV_THEORY, 3);
    UEntity* academy = universe->FindByName("Halvar Academy");
    EntityCommand stop(CMD_CANCEL_PROJECT); // the academy's own research makes room
    academy->HandleCommand(&stop);
    ASSERT_TRUE(stop.handled);
    BuildCommand start(CMD_START_PROJECT);
    start.value = INV_THEORY;
    start.index = 3;
    academy->HandleCommand(&start);
    ASSERT_TRUE(start.handled);
    optics->running = 1;
    optics->runningPlace = academy;
    optics->Freeze(0.5f, "hef_pdone");
    EXPECT_TRUE(optics->running);
    EXPECT_TRUE(universe->history.empty());
    optics->Freeze(1.0f, "hef_pdone");
    EXPECT_FALSE(optics->running);
    ASSERT_EQ(universe->history.size(), 1u);
    EXPECT_EQ(universe->history[0]->kind, HEK_PROJECT_FREEZE);
    EXPECT_EQ(universe->history[0]->text, std::string("Halvar Academy has completed: ") + optics->Name + ".");
    optics->Freeze(1.0f, "hef_pdone"); // no longer running
    EXPECT_EQ(universe->history.size(), 1u);
}

TEST_F(Inventables, SavedStateAndDescription)
{
    auto saved = [&](const UInventable* r) { return SaveText([&](DStream* s) { r->SaveState(s); }); };
    EXPECT_EQ(saved(universe->GetInventable(INV_THEORY, 1)),
              "Invention_state\r\n\t0\r\n\t1\r\n\tProgress 100.000000\r\n\tprevavailable true\r\nEND\r\n");
    EXPECT_EQ(saved(universe->GetInventable(INV_THEORY, 3)),
              "Invention_state\r\n\t0\r\n\t3\r\n\tProgress 0.000000\r\n\tprevavailable true\r\nEND\r\n");
    EXPECT_EQ(saved(universe->GetInventable(INV_THEORY, 5)), ""); // nothing done, not available
    EXPECT_EQ(saved(universe->GetDeviceType(1)), "");               // not really inventable
    EXPECT_STREQ(universe->GetDeviceType(10)->GetDescription(), "Drossk weapon: grown spikes hurled at high speed.");
    // A name whose description key has no text gives none (not the key itself).
    UInventable* signals = universe->GetInventable(INV_THEORY, 11);
    ASSERT_NE(signals->GetDescription(), nullptr);
    char name[sizeof signals->Name];
    std::memcpy(name, signals->Name, sizeof name);
    std::snprintf(signals->Name, sizeof signals->Name, "%s", "A study nobody described");
    EXPECT_EQ(signals->GetDescription(), nullptr);
    std::memcpy(signals->Name, name, sizeof name);
}

TEST_F(Inventables, DeviceChainsAndNames)
{
    DFilePtr file = OpenText("dev.ini", "Name \"Alpha\"\r\nUpgrade 42\r\nCategory 3\r\nDEVICETYPE\r\n"
                                        "Name \"Gamma\"\r\nUpgrade 42\r\nDEVICETYPE\r\n"
                                        "Name \"Beta\"\r\nUpgrade 43\r\nDEVICETYPE\r\n");
    UDeviceType* table = universe->deviceTypes.get();
    for (int id : {40, 41, 42}) {
        table[id].id = id;
        ASSERT_TRUE(table[id].ReadSection(file.get(), &universe->deviceTypes));
    }
    table[43].id = 43;
    std::strcpy(table[43].Name, "Delta");
    EXPECT_EQ(table[42].Replacement, 40); // the first one that named it; Gamma changes nothing
    EXPECT_FLOAT_EQ(table[40].VelocityFactor, 1.0f);
    EXPECT_STREQ(table[40].GetCategoryName(), "Engine");
    EXPECT_STREQ(table[41].GetCategoryName(), "");
    EXPECT_EQ(FindDeviceTypeByName("beta"), 42);
    EXPECT_EQ(FindDeviceTypeByName("Omega"), 0);

    table[40].Progress = 100.0f;
    table[42].Progress = 100.0f;
    EXPECT_EQ(table[40].FindResearched(false), &table[42]); // 43 is not researched
    EXPECT_EQ(table[40].FindResearched(true), &table[40]);
    EXPECT_EQ(table[42].FirstResearchedReplacement(), &table[42]);
    table[42].Progress = 50.0f;
    EXPECT_EQ(table[42].FirstResearchedReplacement(), &table[40]);
    EXPECT_EQ(table[42].BestUpgrade(), nullptr);
    table[42].Progress = 100.0f;
    table[42].bNotReallyInventable = 1;
    table[43].Progress = 100.0f;
    table[43].bNotReallyInventable = 1;
    EXPECT_EQ(table[40].BestRealUpgrade(), &table[40]);
    // A chain that comes back to its start ends.
    table[43].Upgrade = 40;
    EXPECT_NE(table[40].BestUpgrade(), nullptr);

    table[40].Charge = 6.0f;
    table[40].EnergyIn = 2.0f;
    universe->energy.Period = 0.5f;
    EXPECT_FLOAT_EQ(table[40].GetChargeTime(), 6.0f);
    universe->energy.Period = 0.0f;
    EXPECT_FLOAT_EQ(table[40].GetChargeTime(), 0.0f);
}

// The type an Upgrade line names is written (its Replacement), so its table knows it may
// differ from a fresh one: the universe's reset puts it back and the turn's check of the
// defined types reads it; the types the section left alone stay fresh.
TEST_F(Inventables, ADeviceTypeSectionMarksTheTypeItsUpgradeNames)
{
    DFilePtr file = OpenText("dev.ini", "Name \"Alpha\"\r\nUpgrade 42\r\nDEVICETYPE\r\n");
    UTable<UDeviceType> types;
    types.Reset(UDeviceType::kCount);
    const UTable<UDeviceType>& view = types;
    types[40].id = 40;
    ASSERT_TRUE(types[40].ReadSection(file.get(), &types));
    EXPECT_EQ(view[42].Replacement, 40);
    EXPECT_TRUE(view.MayDiffer(40));
    EXPECT_TRUE(view.MayDiffer(42));
    EXPECT_FALSE(view.MayDiffer(41));
    EXPECT_FALSE(view.MayDiffer(43));
    types.Reset(UDeviceType::kCount);
    EXPECT_EQ(view[42].Replacement, 0);
    EXPECT_FALSE(view.MayDiffer(42));
}

TEST_F(Inventables, CompletingDeviceResearchRefitsThePlayersShipsAtRepairSites)
{
    UDeviceType* lance = universe->GetDeviceType(20);
    auto* warden = static_cast<UShip*>(universe->FindByName("Warden"));     // at Halvar
    auto* harrier = static_cast<UShip*>(universe->FindByName("Harrier"));   // at Ashmere
    auto* gnash = static_cast<UShip*>(universe->FindByName("Gnash"));       // a Drossk raider
    auto count = [](UShip* ship, int type) {
        int n = 0;
        for (UDevice* d : ship->slots)
            n += d && d->TypeIndex() == type ? 1 : 0;
        return n;
    };
    int pulses = count(warden, 1);
    ASSERT_GT(pulses, 0);
    auto* halvan = static_cast<USystem*>(universe->FindByName("Halvan"));
    halvan->repairSites[0] = 1;
    lance->SetProgress(99.9f);
    EXPECT_EQ(count(warden, 20), 0);
    lance->SetProgress(100.0f);
    EXPECT_EQ(count(warden, 20), pulses);
    EXPECT_EQ(count(warden, 1), 0);
    EXPECT_FALSE(warden->upgradePending);
    // Away from a repair site the upgrade waits; other races' ships are not touched.
    EXPECT_GT(count(harrier, 1), 0);
    EXPECT_EQ(count(harrier, 20), 0);
    EXPECT_TRUE(harrier->upgradePending);
    EXPECT_EQ(count(gnash, 20), 0);
    // Given anywhere, a type that upgrades nothing is added in a free slot.
    UDevice* sensor = nullptr;
    for (UDevice* d : harrier->slots)
        if (d && d->TypeIndex() == 5)
            sensor = d;
    ASSERT_NE(sensor, nullptr);
    harrier->RemoveDevice(sensor);
    EXPECT_EQ(count(harrier, 5), 0);
    EXPECT_TRUE(harrier->InstallDevice(universe->GetDeviceType(5), true));
    EXPECT_EQ(count(harrier, 5), 1);
}

} // namespace
