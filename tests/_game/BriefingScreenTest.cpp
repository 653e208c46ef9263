// The briefing of the Sill Beacon on the real game, headless, over the star map: its
// speakers' buttons, their texts and the objectives in one text list, the accept button
// only when the player's fleet is in the system, and accepting, which sends the fleet and
// the view to the moon. All through mouse clicks where the layout puts the buttons.

#include "_game/GVSpace.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiWindow.h"
#include "screens/GIBriefing.h"
#include "strategy/UEntity.h"
#include "strategy/UFleet.h"
#include "strategy/UMission.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace gamerun;

namespace {

class Briefing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("starmap")) << game.Failure();
        ASSERT_TRUE(game.Run(0.3f));
        briefing = g_mainView->briefingScreen;
        ASSERT_NE(briefing, nullptr);
        sill = g_universe->FindByName("Sill");
        ASSERT_NE(sill, nullptr);
        ASSERT_EQ(sill->hasStoryMission, 1);
        system = sill->FindAncestor(KIND_SYSTEM);
        ASSERT_NE(system, nullptr);
        fleet = FindFleetOfRace(g_universe->PlayersRace());
        ASSERT_NE(fleet, nullptr);
    }

    void Open()
    {
        briefing->location = sill;
        briefing->Show();
        ASSERT_TRUE(game.Run(0.2f));
        ASSERT_TRUE(briefing->visible);
    }
    void ClickButton(DGuiComponent* button)
    {
        ASSERT_TRUE(button->IsShown()) << button->name;
        game.Click(int(briefing->window->X() + button->def.x) + button->def.w / 2,
                   int(briefing->window->Y() + button->def.y) + button->def.h / 2);
    }
    // The list's rows joined with blanks, as a reader sees them.
    std::string Shown() const
    {
        std::string all;
        for (int r = 0; r < briefing->text->RowCount(); ++r)
            if (auto* cell = dynamic_cast<DGuiEditBox*>(briefing->text->GetCell(0, r)); cell && cell->Text() && *cell->Text())
                all += std::string(all.empty() ? "" : " ") + cell->Text();
        return Start(all.c_str(), all.size());
    }
    // The first characters of a text in capitals (the list's font shows capitals).
    static std::string Start(const char* text, size_t n = 24)
    {
        std::string s = std::string(text ? text : "").substr(0, n);
        for (char& c : s)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    Watchdog watchdog{120};
    GameRun game;
    GIBriefing* briefing = nullptr;
    UEntity* sill = nullptr;
    UEntity* system = nullptr;
    UFleet* fleet = nullptr;
};

} // namespace

TEST_F(Briefing, SpeakersTextsAndObjectivesShareTheTextList)
{
    if (system->HasPlayersFleet())
        fleet->SetParent(g_universe->FindByName("Halvan"), 0);
    ASSERT_FALSE(system->HasPlayersFleet());
    Open();
    UMission* mission = briefing->mission;
    ASSERT_NE(mission, nullptr);
    EXPECT_FALSE(briefing->acceptButton->IsShown()) << "no fleet of the player in the system";
    EXPECT_FALSE(briefing->window->FindComponent("Brief_line1")->IsShown());
    EXPECT_TRUE(briefing->cancelButton->IsShown());
    // One button per briefing slot with a speaker; the fourth stays hidden.
    int speakers = 0;
    for (int slot = 0; slot < UMission::kBriefings; ++slot)
        speakers += mission->GetBriefingNpc(slot) != -1;
    ASSERT_EQ(speakers, 3);
    for (int i = 0; i < GIBriefing::kNpcButtons; ++i)
        EXPECT_EQ(briefing->npcButtons[i]->IsShown(), i < speakers) << i;
    // The map's own screen is covered while the briefing is open.
    EXPECT_FALSE(g_mainView->mainScreen && g_mainView->mainScreen->visible);
    // The first speaker's text, with the speaker's portrait talking.
    EXPECT_EQ(Start(Shown().c_str()), Start(mission->GetBriefingText(0)));
    EXPECT_EQ(briefing->npc->npc, mission->GetBriefingNpc(0));

    // The objectives replace the text; they flow over as many rows as they need, and the
    // list keeps its rows for the texts that follow.
    const int rows = briefing->text->RowCount();
    ClickButton(briefing->window->FindComponent("Object"));
    const std::string objectives = Shown();
    for (const ObjectiveRow& row : mission->GetObjectiveRows())
        EXPECT_NE(objectives.find(Start(row.text.c_str(), 12)), std::string::npos) << row.text;
    EXPECT_EQ(Shown().find(Start(mission->GetBriefingText(0))), std::string::npos);

    // The second button brings the second speaker's whole text back.
    ClickButton(briefing->npcButtons[1]);
    EXPECT_EQ(briefing->text->RowCount(), rows);
    EXPECT_EQ(Start(Shown().c_str()), Start(mission->GetBriefingText(1)));
    EXPECT_EQ(briefing->npc->npc, mission->GetBriefingNpc(1));

    // The frame is drawn over the map where the layout puts it; cancel takes it away.
    DFrameImage shot = game.Shot();
    const int edgeX = int(briefing->window->X()), edgeY = int(briefing->window->Y()) + 200;
    const uint32_t edge = shot.pixels[size_t(edgeY) * 1024 + size_t(edgeX)];
    ClickButton(briefing->cancelButton);
    EXPECT_FALSE(briefing->visible);
    EXPECT_TRUE(g_mainView->mainScreen == nullptr || g_mainView->mainScreen->visible);
    EXPECT_EQ(fleet->Parent() == sill, false) << "cancel moves no fleet";
    game.Run(0.2f);
    DFrameImage after = game.Shot();
    EXPECT_NE(edge, after.pixels[size_t(edgeY) * 1024 + size_t(edgeX)]);
}

TEST_F(Briefing, AcceptSendsTheFleetInTheSystemAndTheViewToTheMoon)
{
    fleet->SetParent(system, 0);
    ASSERT_TRUE(system->HasPlayersFleet());
    Open();
    EXPECT_TRUE(briefing->window->FindComponent("Brief_line1")->IsShown());
    ClickButton(briefing->acceptButton);
    EXPECT_FALSE(briefing->visible);
    EXPECT_EQ(fleet->Parent(), sill);
    EXPECT_EQ(g_mainView->target, sill);
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeZoom);

    // Accepting again with the fleet already there keeps it where it is.
    UEntity* before = fleet->Parent();
    Open();
    ClickButton(briefing->acceptButton);
    EXPECT_EQ(fleet->Parent(), before);
}
