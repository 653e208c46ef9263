// The system view's mission panel on the real game, headless, by the clicks a player gives: the
// panel tells of the body chosen last, however the view came to stand at that body, and its
// Accept begins the mission of the place the panel shows.

#include "strategy/ULocation.h"
#include "support/StrategyPlay.h"

#include <string>

using namespace gamerun;

namespace missionpanel {

constexpr int kChorus = 22;

class MissionPanel : public StrategyPlay {
protected:
    static GISystem* Screen() { return static_cast<GISystem*>(g_mainView->systemScreen); }
    // The inbox opened, the row of the mail about that entity clicked, and View pressed.
    void ViewMailAbout(UEntity* about)
    {
        GIMail* mail = g_mainView->mail;
        if (!mail->visible) {
            ASSERT_NO_FATAL_FAILURE(ClickBar("mailButt"));
        }
        game.Run(0.2f);
        ASSERT_TRUE(mail->visible);
        int row = -1;
        for (size_t i = 0; i < mail->Mails().size(); ++i)
            if (mail->Mails()[i]->UEID == about->GetId())
                row = int(i);
        ASSERT_GE(row, 0) << "no mail about " << about->Name();
        const DGuiListBox* list = mail->msglist;
        const DGuiBounder* frame = mail->listFrame;
        float x = mail->window->X() + list->def.x, y = mail->window->Y() + list->def.y;
        if (frame) {
            x += frame->def.x + frame->inner->def.x;
            y += frame->def.y + frame->inner->def.y;
        }
        game.Click(int(x) + 60, int(y) + row * (list->list.cellHeight + list->list.cellDy) + list->list.cellHeight / 2);
        game.Frame();
        ASSERT_EQ(mail->selected, mail->Mails()[size_t(row)]);
        ClickIn(mail->window, mail->viewButton);
        game.Frame();
    }
};

// The chorus is marked beside Kiln, and Kiln's panel offers it. The player then looks at Kiln's
// moon Clinker from the inbox: the view flies down to the moon and stands there, the system
// screen's location page over it. Its mission panel tells of Clinker, which offers nothing; it
// went on offering the chorus, and its Accept, pressed at Clinker, began the chorus.
TEST_F(MissionPanel, AtAPlaceThePanelOffersNoMissionOfTheBodyChosenBefore)
{
    UEntity* kiln = Named("Kiln");
    UEntity* clinker = Named("Clinker");
    ASSERT_NE(kiln, nullptr);
    ASSERT_NE(clinker, nullptr);
    auto* chorus = new ULocation();
    chorus->Init();
    chorus->SetName("Kiln Chorus");
    chorus->SetParent(kiln, 0);
    g_universe->missions[kChorus].SetStoryLocation(chorus);
    Flotilla()->SetParent(Named("Soot"), 0);
    ToGalaxy();
    IntoSystem("Cinderfall");
    ClickPlanet("Kiln");
    ASSERT_TRUE(game.Run(0.5f));
    GIMissionPanel* panel = Screen()->missionPanel;
    ASSERT_TRUE(panel->visible);
    ASSERT_EQ(panel->entries.size(), 1u);
    ASSERT_EQ(panel->entries[0].place, chorus);

    auto* notice = new UEventNeedRepair(clinker);
    notice->Finish();
    g_universe->PostEvent(notice);
    ASSERT_NO_FATAL_FAILURE(ViewMailAbout(clinker));
    ASSERT_TRUE(FastForwardUntil(
        game,
        [&] {
            return g_mainView->state == GVSpace::StateLocation && g_mainView->location == clinker &&
                   !g_mainView->target && g_mainView->IsNotInTransition();
        },
        60.0f))
        << "the view did not come to rest at Clinker (state " << g_mainView->state << ")";
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_EQ(Screen()->page, 2);
    DGuiComponent* accept = Screen()->window->FindComponent("mission_acceptButt");
    ASSERT_NE(accept, nullptr);
    const bool offered = panel->visible && accept->IsShown();
    EXPECT_FALSE(offered) << "Clinker's page offers the mission of "
                          << (panel->location ? panel->location->Name() : "none");
    if (offered) {
        ClickIn(Screen()->window, accept);
        game.Run(5.0f);
    }
    EXPECT_EQ(g_universe->nActMission, 0) << "Accept at Clinker began a mission";
}

} // namespace missionpanel
