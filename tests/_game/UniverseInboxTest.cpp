// The universe's turn with the game's own mail screen: a proposal left unanswered expires
// with its default answer, a hundred turns from one seed give the same universe, and the
// history cleared empties the inbox without answering what it held.

#include "GameTurnFixture.h"

#include "engine/DFile.h"
#include "platform/PRandom.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UInventable.h"

#include <algorithm>
#include <string>

namespace {

using Turns = GameTurnFixture;

class History : public GameTurnFixture {
protected:
    void SetUp() override
    {
        GameTurnFixture::SetUp();
        Start();
    }
};

TEST_F(Turns, AnUnansweredProposalExpiresWithItsDefaultAnswer)
{
    Start();
    Turn(); // the opening battle
    Turn();
    ASSERT_FLOAT_EQ(Date(), 2101.0f);
    auto* ultimatum = new UEventDiplomacy("DrosskUltimatum", nullptr);
    ultimatum->Finish();
    universe->PostEvent(ultimatum);
    EXPECT_FLOAT_EQ(ultimatum->expire, 2103.0f);
    EXPECT_TRUE(ultimatum->sticky);
    EXPECT_EQ(ultimatum->NPC, 3);
    ASSERT_FALSE(mail->Mails().empty());
    EXPECT_EQ(mail->Mails().front(), ultimatum);

    Turn(); // 2101 -> 2102
    Turn(); // 2102 -> 2103: the mails were looked at while the date was 2102
    EXPECT_EQ(std::count(mail->Mails().begin(), mail->Mails().end(), ultimatum), 1);
    EXPECT_TRUE(ultimatum->unread);
    Turn(); // looked at with the date 2103: it expires and the Concord holds Cinderfall
    EXPECT_FALSE(ultimatum->unread);
    EXPECT_TRUE(ultimatum->chosen);
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Defied"));
    EXPECT_FLOAT_EQ(Var("DrosskHostility"), 1.0f);
    // The answer is the newest mail, the proposal is gone from the inbox but kept in the
    // history.
    ASSERT_FALSE(mail->Mails().empty());
    EXPECT_EQ(std::count(mail->Mails().begin(), mail->Mails().end(), ultimatum), 0);
    const UHistoryEvent* answer = mail->Mails().front();
    EXPECT_STREQ(answer->GetTitle(), "Diplomacy");
    EXPECT_EQ(answer->text, "The Concord holds the border. The Brood will come.");
    EXPECT_EQ(answer->NPC, 3);
    EXPECT_EQ(std::count_if(universe->history.begin(), universe->history.end(),
                            [ultimatum](const auto& e) { return e.get() == ultimatum; }),
              1);
    EXPECT_EQ(std::count_if(universe->history.begin(), universe->history.end(),
                            [answer](const auto& e) { return e.get() == answer; }),
              1);
}

// The Brood's ultimatum comes to the inbox by the strategy rules in the war's sixth year,
// once; left unanswered it counts as refused, and the stance machine goes on from there.
TEST_F(Turns, TheBroodsUltimatumComesOnceInTheSixthYear)
{
    Start();
    PSrand(7);
    auto ultimatums = [&] {
        return std::count_if(universe->history.begin(), universe->history.end(),
                             [](const auto& e) { return std::string(e->GetTitle()) == "DrosskUltimatum"; });
    };
    while (Var("Turns") < 5.0f) {
        Turn();
        ASSERT_EQ(ultimatums(), 0) << "in the year " << Var("Turns");
    }
    Turn();
    ASSERT_EQ(Var("Turns"), 6.0f);
    ASSERT_EQ(ultimatums(), 1);
    EXPECT_TRUE(std::any_of(mail->Mails().begin(), mail->Mails().end(),
                            [](const auto* e) { return std::string(e->GetTitle()) == "DrosskUltimatum"; }))
        << "in the inbox";
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Watchful"));
    // Two years unanswered: refused.
    while (Var("Turns") < 10.0f && !g_strategyRuleSet.IsInState("Defied"))
        Turn();
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Defied"));
    for (int year = 0; year < 12; ++year)
        Turn();
    EXPECT_FALSE(g_strategyRuleSet.IsInState("Defied")) << "the reprisal came (or was forgotten)";
    EXPECT_EQ(ultimatums(), 1);
}

TEST_F(Turns, AHundredTurnsFromOneSeedGiveTheSameUniverse)
{
    auto play = [&]() {
        Start();
        PSrand(2024);
        int whole = 0;
        for (int turn = 0; turn < 100; ++turn) {
            if (turn == 10) {
                auto* ultimatum = new UEventDiplomacy("DrosskUltimatum", nullptr);
                ultimatum->Finish();
                universe->PostEvent(ultimatum);
            }
            if (turn == 30)
                universe->GetInventable(INV_THEORY, 3)->SetProgress(100.0f);
            whole += Turn() ? 1 : 0;
        }
        // The opening battle, the Drossk raid on Halvar and the Rust Pack's hunt once the
        // refused ultimatum brought war took a press each.
        EXPECT_EQ(whole, 97);
        return NormalisedIds(SaveText([&](DStream* s) {
            std::string indent;
            universe->FirstChild()->Save(s, indent, true, true);
            s->Printf("HISTORY\n");
            universe->SaveHistory(s);
            s->Printf("RELATIONS\n");
            universe->SaveRelations(s);
            s->Printf("RACES\n");
            universe->SaveRaces(s);
            s->Printf("VARS\n");
            pool->SaveVars(s, indent);
        }));
    };
    std::string first = play();
    EXPECT_FLOAT_EQ(Date(), 2198.0f);
    EXPECT_FLOAT_EQ(Var("Turns"), 98.0f);
    std::string second = play();
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find("\"Diplomacy\""), std::string::npos);
    EXPECT_NE(first.find("\"ProjectAvailable\""), std::string::npos);
    EXPECT_NE(first.find(" Rel 0 1 -70.000000"), std::string::npos);
    EXPECT_NE(first.find("\"Enemy attack!\""), std::string::npos);
}

TEST_F(History, ClearingTheHistoryEmptiesTheInbox)
{
    auto* ultimatum = new UEventDiplomacy("DrosskUltimatum", nullptr);
    ultimatum->Finish();
    universe->PostEvent(ultimatum);
    auto* note = new UEventMessage(nullptr, 1, "Note", "Hello", nullptr);
    note->Finish();
    universe->PostEvent(note);
    ASSERT_EQ(mail->Mails().size(), 2u);
    ASSERT_FALSE(g_strategyRuleSet.IsInState("Defied"));
    const float snubs = Var("DrosskSnubs");
    // Clearing (for a loaded game or a new one) is no answer: the proposal goes unanswered,
    // its default answer's rules do not run, and nothing stays listed.
    universe->ClearHistory();
    EXPECT_TRUE(mail->Mails().empty());
    EXPECT_TRUE(universe->history.empty());
    EXPECT_FALSE(mail->IsVisible());
    EXPECT_FALSE(g_strategyRuleSet.IsInState("Defied"));
    EXPECT_FLOAT_EQ(Var("DrosskSnubs"), snubs);
    // Events older than five years are kept but not listed.
    pool->SetVar("Date", 2100.0f);
    auto* old = new UEventMessage(nullptr, 1, "Old", "news", nullptr);
    old->year = 2094.0f;
    universe->PostEvent(old);
    EXPECT_TRUE(mail->Mails().empty());
    EXPECT_EQ(universe->history.size(), 1u);
}

} // namespace
