// History events and the inbox: each kind's text and presenting character, answering
// proposals, expiry, the "HISTORY" save section read back, and that section against bad
// input. Also the safe formatting of texts from the text list.

#include "TurnFixture.h"

#include "engine/TextList.h"
#include "script/VarTree.h"
#include "strategy/UConduit.h"
#include "strategy/UNpc.h"

namespace {

class History : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    std::string Saved()
    {
        return SaveText([&](DStream* s) { universe->SaveHistory(s); });
    }

    // Reads a HISTORY body back into the universe.
    bool Load(const std::string& text)
    {
        DFilePtr file = OpenText("history.txt", text);
        return file && universe->LoadHistory(file.get());
    }
};

TEST(FormatText, EveryConversionTakesTheNextArgumentWhateverItsLetter)
{
    struct Case {
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"%s has %d ships", "Halvar has 3 ships"},
        {"%s", "Halvar"},                        // fewer conversions than arguments
        {"%s %s %s %s", "Halvar 3 2.5 "},        // more conversions than arguments
        {"%d from %s", "Halvar from 3"},         // a text where a number stands, and back
        {"%.0f%% at %5.1f", "Halvar% at   3.0"}, // %% and precision
        {"%n%p", "Halvar3"},                     // %n writes nothing anywhere
        {"%999999s|", "Halvar|"},                // widths are capped (100)
        {"trailing %", "trailing %"},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "null");
        std::string got = FormatText(c.format, {"Halvar", 3, 2.5f});
        if (c.format && std::string(c.format) == "%999999s|")
            EXPECT_EQ(got, std::string(94, ' ') + "Halvar|");
        else if (c.format && std::string(c.format) == "%n%p")
            EXPECT_EQ(got, "%nHalvar") << "%n is not a conversion; %p shows the next argument";
        else
            EXPECT_EQ(got, c.expected);
    }
}

TEST_F(History, EachKindBuildsItsTextAndFindsItsCharacter)
{
    UEntity* colony = universe->FindByName("Halvar Colony");
    UEntity* halvar = universe->FindByName("Halvar");
    ASSERT_NE(colony, nullptr);
    UInventable* optics = universe->GetInventable(INV_THEORY, 3);
    UInventable* shipyard = universe->GetInventable(INV_CONSTRUCTION, 1);

    // The colony's best scientist presents research, its best engineer constructions.
    EntityList npcs;
    colony->CollectOfKind(KIND_NPC, &npcs);
    ASSERT_GE(npcs.Count(), 2);
    UNpc* scientist = nullptr;
    UNpc* engineer = nullptr;
    for (UEntity* e : npcs) {
        auto* n = static_cast<UNpc*>(e);
        if (!scientist || n->Science > scientist->Science)
            scientist = n;
        if (!engineer || n->Engineering > engineer->Engineering)
            engineer = n;
    }
    UEventProjectDone done(colony, optics);
    done.Finish();
    EXPECT_EQ(done.NPC, scientist->DEFID);
    EXPECT_EQ(done.text, std::string("Halvar Colony has completed: ") + optics->Name + ".");
    UEventProjectDone built(colony, shipyard);
    built.Finish();
    EXPECT_EQ(built.NPC, engineer->DEFID);
    // About something that is not a colony: the type's character.
    UEventProjectDone elsewhere(halvar, shipyard);
    elsewhere.Finish();
    EXPECT_EQ(elsewhere.NPC, 1); // NPC_Engineer

    UEventCelestialDepleted depleted(halvar, 1, 1);
    depleted.Finish();
    EXPECT_EQ(depleted.text, "Halvar: only a quarter of the material reserves is left.");
    UEventCelestialDepleted bad(halvar, 2, 7);
    bad.Finish();
    EXPECT_EQ(bad.text, "");

    // A race whose mystery is solved is named; the Drossk are a quarter understood.
    UEntity* gorrow = universe->FindByName("Gorrow");
    UEventConduitMove move(universe->FindByName("Drossk Spiral"), 1, gorrow, 2104.0f);
    move.Finish();
    EXPECT_EQ(move.NPC, 2);
    EXPECT_EQ(move.text, "Drossk Spiral: a Drossk fleet is moving through the conduit towards Gorrow, expected in 2104.");
    universe->civilizations[1].SetMystery(0.0f);
    move.Finish();
    EXPECT_EQ(move.text, "Drossk Spiral: an unknown fleet is moving through the conduit towards Gorrow, expected in 2104.");

    UEventDeviceDemand demand("BrokerDemandDevice", nullptr, universe->FindByName("Guild Convoy"), 3, 4);
    demand.Finish();
    EXPECT_EQ(demand.kind, HEK_DEVICE_DEMAND);
    EXPECT_EQ(demand.NPC, 2);
    EXPECT_NE(demand.text.find(std::string(universe->GetDeviceType(3)->Name) + ", 4 units"), std::string::npos)
        << demand.text;
    EXPECT_EQ(demand.UENAME, "Guild Convoy");
    EXPECT_EQ(demand.options.size(), 2u);
    // A dialog that does not exist leaves a plain event.
    UEventDiplomacy nothing("NoSuchDialog", nullptr);
    EXPECT_EQ(nothing.kind, HEK_MESSAGE);
    EXPECT_TRUE(nothing.options.empty());
}

TEST_F(History, AnsweringAProposal)
{
    // An option past the last takes the last; its event reaches the receiver's rule set and
    // the global rules, with the proposal's variables.
    cRuleSet receiverRules;
    VarTree receiver;
    receiverRules.SetPool(&receiver, false);
    DFilePtr rules = OpenText("receiver.ini",
                              "Rule\r\n Event DrosskUltimatumYielded\r\n Action \"Heard := E.tribute\"\r\nend\r\nend\r\n");
    ASSERT_TRUE(receiverRules.Load(rules.get()));
    auto* vars = new VarTree();
    vars->SetVar("tribute", 7.0f);
    auto* ultimatum = new UEventDiplomacy("DrosskUltimatum", vars);
    ultimatum->receiverId = receiver.GetId();
    ultimatum->Finish();
    universe->PostEvent(ultimatum);
    g_strategyRuleSet.ChangeState("Watchful", nullptr);
    ultimatum->ChooseOption(5);
    EXPECT_TRUE(ultimatum->chosen);
    EXPECT_EQ(receiver.GetVarValue("Heard"), 7.0f);
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Yielded"));
    ASSERT_EQ(universe->history.size(), 2u);
    EXPECT_EQ(universe->history.back()->text, TextList::Lookup("DD_UltimatumYielded"));
    receiverRules.SetPool(nullptr, false);

    // Expiring an event whose options have no default only marks it read.
    auto* offer = new UEventDiplomacy("DrosskUltimatum", nullptr);
    for (EventOption& o : offer->options)
        o.isDefault = 0;
    universe->PostEvent(offer);
    offer->Expire();
    EXPECT_FALSE(offer->unread);
    EXPECT_FALSE(offer->chosen);
    EXPECT_EQ(universe->history.size(), 3u);
    // Expiry is due exactly at the expire date.
    EXPECT_TRUE(offer->IsExpired(offer->expire));
    EXPECT_FALSE(offer->IsExpired(offer->expire - 0.5f));
    // A plain message without options answers nothing.
    UEventMessage plain(nullptr, 1, "Note", "Text", nullptr);
    plain.ChooseOption(0);
    EXPECT_FALSE(plain.chosen);
}

TEST_F(History, TheSavedHistoryReadsBackInOrderWithItsMarks)
{
    UEntity* colony = universe->FindByName("Halvar Colony");
    auto post = [&](UHistoryEvent* e) {
        e->Finish();
        universe->PostEvent(e);
        return e;
    };
    auto* done = post(new UEventProjectDone(colony, universe->GetInventable(INV_THEORY, 3)));
    done->unread = 0;
    post(new UEventConduitMove(universe->FindByName("Ashen Way"), 1, universe->FindByName("Sarn"), 2103.5f));
    auto* vars = new VarTree();
    vars->SetVar("tribute", 2.0f);
    auto* ultimatum = post(new UEventDiplomacy("DrosskUltimatum", vars));
    ultimatum->chosen = 1;
    post(new UEventMessage(colony, 1, "Harvest", "The harvest is in.", nullptr));
    post(new UEventNpcDies(colony, 2));
    post(new UEventProjectSpeed(colony, universe->GetInventable(INV_THEORY, 4), "new lenses", 150.0f));
    post(new UEventProjectFreeze(colony, universe->GetInventable(INV_THEORY, 4), "hef_pdone"));
    post(new UEventCelestialDepleted(universe->FindByName("Halvar"), 0, 2));
    post(new UEventNeedRepair(universe->FindByName("Ashmere")));
    std::vector<std::string> titles, texts;
    for (const auto& e : universe->history) {
        titles.push_back(e->GetTitle());
        texts.push_back(e->text);
    }
    std::string saved = Saved();
    ASSERT_TRUE(Load(saved)) << saved;
    ASSERT_EQ(universe->history.size(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(universe->history[i]->GetTitle(), titles[i]);
        EXPECT_EQ(universe->history[i]->text, texts[i]) << titles[i];
    }
    EXPECT_FALSE(universe->history[0]->unread);
    EXPECT_TRUE(universe->history[1]->unread);
    auto* moved = dynamic_cast<UEventConduitMove*>(universe->history[1].get());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->race, 1);
    EXPECT_EQ(moved->target, universe->FindByName("Sarn"));
    EXPECT_FLOAT_EQ(moved->time, 2103.5f);
    // A proposal comes back as a message of its dialog's name with its options and marks.
    const UHistoryEvent* proposal = universe->history[2].get();
    EXPECT_STREQ(proposal->GetTitle(), "DrosskUltimatum");
    EXPECT_TRUE(proposal->sticky);
    EXPECT_TRUE(proposal->chosen);
    EXPECT_EQ(proposal->options.size(), 2u);
    EXPECT_TRUE(proposal->options[0].isDefault);
    ASSERT_NE(proposal->vars, nullptr);
    EXPECT_EQ(proposal->vars->GetVarValue("tribute"), 2.0f);
    // The message of an arbitrary title; the repair notice reads back as a message.
    EXPECT_NE(dynamic_cast<UEventMessage*>(universe->history[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<UEventMessage*>(universe->history[8].get()), nullptr);
    // Saving again gives the same text (ids of the entities stay the same).
    EXPECT_EQ(Saved(), saved);
    // The unread ones are in the inbox again, newest first.
    ASSERT_FALSE(mail->Mails().empty());
    EXPECT_EQ(mail->Mails().front(), universe->history.back().get());
}

// A loaded event keeps the character it was saved with: the obituary's presenter is the
// colony's oldest character when it is posted, and another one may be the oldest by the time
// the game is loaded. An event block that names none gets the kind's choice.
TEST_F(History, ALoadedEventKeepsTheCharacterItWasSavedWith)
{
    UEntity* colony = universe->FindByName("Halvar Colony");
    ASSERT_NE(colony, nullptr);
    EntityList npcs;
    colony->CollectOfKind(KIND_NPC, &npcs);
    ASSERT_GE(npcs.Count(), 2);
    auto oldest = [&] {
        UNpc* found = nullptr;
        for (UEntity* e : npcs)
            if (!found || static_cast<UNpc*>(e)->Age > found->Age)
                found = static_cast<UNpc*>(e);
        return found;
    };
    auto* obituary = new UEventNpcDies(colony, 2);
    obituary->Finish();
    universe->PostEvent(obituary);
    const int presenter = obituary->NPC;
    ASSERT_EQ(presenter, oldest()->DEFID);
    const std::string text = obituary->text;
    const std::string saved = Saved();

    // Another character is the oldest now.
    UNpc* younger = nullptr;
    for (UEntity* e : npcs)
        if (static_cast<UNpc*>(e)->DEFID != presenter)
            younger = static_cast<UNpc*>(e);
    ASSERT_NE(younger, nullptr);
    younger->Age = oldest()->Age + 10.0f;
    ASSERT_NE(oldest()->DEFID, presenter);

    ASSERT_TRUE(Load(saved));
    ASSERT_EQ(universe->history.size(), 1u);
    EXPECT_EQ(universe->history[0]->NPC, presenter);
    EXPECT_EQ(universe->history[0]->text, text);
    EXPECT_EQ(Saved(), saved);

    // Without a character in the block: the one the kind chooses now.
    std::string unnamed = saved;
    const size_t line = unnamed.find("\tNPC ");
    ASSERT_NE(line, std::string::npos);
    unnamed.erase(line, unnamed.find('\n', line) + 1 - line);
    ASSERT_TRUE(Load(unnamed)) << unnamed;
    ASSERT_EQ(universe->history.size(), 1u);
    EXPECT_EQ(universe->history[0]->NPC, younger->DEFID);
}

TEST_F(History, BadHistorySectionsFail)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"\"ProjectDone\"\n\tyear 2100\n\tWork 0 3\nEND\nEND\n", true},
        {"\"ProjectDone\"\n\tyear 2100\n\tWork 0 99\nEND\n", false},       // no such theory
        {"\"ProjectDone\"\n\tyear 2100\n\tWork 0\nEND\n", false},          // missing number
        {"\"ProjectDone\"\n\tyear soon\nEND\n", false},                    // bad number
        {"\"NPCDies\"\n\tdeceased 2\n\tmood sad\nEND\n", false},           // unknown keyword
        {"\"ConduitMovement\"\n\trace \"1\"\n\ttarget \"Atlantis\"\nEND\n", false}, // no such entity
        {"\"ConduitMovement\"\n\trace \"50\"\nEND\n", false},              // race out of range
        {"\"ConduitMovement\"\n\trace \"4\"\nEND\n", false},               // race not defined
        {"\"Note\"\n\treceiver_id -4\nEND\n", false},
        {"\"Note\"\n\treceiver_id 99999999999\nEND\n", false},
        {"\"Note\"\n\toption\n\t\tcolour \"red\"\n\tend\nEND\n", false},   // unknown word in an option
        {"\"Note\"\n\tMSG \"cut short", false},                             // the file ends in a text
        {"\"Note\"\n\tNPC_ID 3\n", false},                                 // no closer: cut short
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Load(c.text), c.ok);
    }
    // A failing section keeps the events read before the bad one.
    ASSERT_FALSE(Load("\"First\"\n\tMSG \"one\"\nEND\n\"Second\"\n\tbogus\nEND\n"));
    ASSERT_EQ(universe->history.size(), 1u);
    EXPECT_STREQ(universe->history[0]->GetTitle(), "First");
}


} // namespace
