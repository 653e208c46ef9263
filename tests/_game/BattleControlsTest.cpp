// Controls over the demo battle on the real game, headless: the player's pause with its
// blinking notice; the Esc menu holds the battle still while it is open and leaves the
// player's own pause as it was, also over the mission status screen; the status panel's group
// letter selects and follows its ship, and its leader button makes the ship lead its
// formation.

#include "TacticsBattle.h"

#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIPause.h"
#include "screens/GITacticsStatusPanel.h"
#include "strategy/UUniverse.h"
#include "support/SdlKeys.h"
#include "tactics/TFormation.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace gamerun;

namespace {

class BattleControls : public TacticsBattle {
protected:
    // Whether the battle's clock moves over half a second of frames.
    bool Runs()
    {
        const float before = scene->time;
        game.Run(0.5f);
        return scene->time > before + 0.1f;
    }
    // The player's ships of the battle that can be selected.
    std::vector<TShip*> OwnShips() const
    {
        std::vector<TShip*> ships;
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->RaceIndex() == g_universe->PlayersRace() && s->damageStage < 2)
                ships.push_back(s);
        return ships;
    }
    // The centre of a control of the tactical screen's window as it stands now.
    void ControlCentre(const char* name, int& x, int& y)
    {
        DGuiComponent* c = screen->window->FindComponent(name);
        ASSERT_NE(c, nullptr) << name;
        ASSERT_TRUE(c->IsShown()) << name;
        x = int(screen->window->X() + c->def.x + c->def.w / 2);
        y = int(screen->window->Y() + c->def.y + c->def.h / 2);
    }
    void SelectOnly(TShip* ship)
    {
        scene->DeselectAll();
        ship->Select(true);
        ASSERT_TRUE(game.Run(1.0f)); // the bottom group slides in for it
    }
};

} // namespace

TEST_F(BattleControls, TheMenuHoldsTheBattleStillAndResumeLetsItRunOn)
{
    GIStartScrn* start = g_mainView->startScreen;
    ASSERT_TRUE(Runs());

    // Esc: the menu over a battle that stands still; Esc again (and Resume) let it run on.
    game.Key(27);
    ASSERT_TRUE(start->visible);
    EXPECT_FALSE(Runs());
    game.Key(27);
    ASSERT_FALSE(start->visible);
    EXPECT_TRUE(Runs());

    // Paused by the player: the notice blinks while nothing else moves (its lettering comes
    // and goes between pictures a quarter of a second apart); the menu's Resume lets the
    // battle run on, its notice gone.
    game.Key(19);
    ASSERT_TRUE(scene->paused);
    {
        DGuiComponent* notice = screen->pauseText;
        ASSERT_TRUE(notice->IsShown());
        const int x0 = int(screen->window->X() + notice->def.x), y0 = int(screen->window->Y() + notice->def.y);
        std::vector<DFrameImage> shots;
        for (int i = 0; i < 4; ++i) {
            shots.push_back(game.Shot());
            game.Run(0.2f);
        }
        int most = 0;
        for (size_t a = 0; a < shots.size(); ++a)
            for (size_t b = a + 1; b < shots.size(); ++b) {
                int changed = 0;
                for (int y = y0; y < y0 + notice->def.h; ++y)
                    for (int x = x0; x < x0 + notice->def.w; ++x)
                        changed += std::abs(Brightness(PixelAt(shots[a], x, y)) - Brightness(PixelAt(shots[b], x, y))) > 60;
                most = std::max(most, changed);
            }
        EXPECT_GT(most, 40) << "the notice does not blink";
    }
    game.Key(27);
    ASSERT_TRUE(start->visible);
    game.Click(512, 430 + 17); // "Resume"
    ASSERT_FALSE(start->visible);
    EXPECT_FALSE(scene->paused);
    EXPECT_TRUE(Runs());
    game.Frame();
    EXPECT_FALSE(screen->pauseText->IsShown());

    // Over the mission status screen: Esc, Esc brings the status screen back over a battle
    // that still waits; its OK lets the battle go on.
    GIPause* status = g_mainView->pauseScreen;
    status->Open(GIPause::PageLog);
    game.Frame();
    ASSERT_TRUE(status->visible);
    EXPECT_FALSE(Runs());
    game.Key(27);
    ASSERT_TRUE(start->visible);
    EXPECT_FALSE(status->visible);
    game.Key(27);
    ASSERT_FALSE(start->visible);
    EXPECT_TRUE(status->visible);
    EXPECT_FALSE(Runs());
    const DGuiButton* ok = status->okButton;
    game.Click(int(status->window->X() + ok->def.x + ok->def.w / 2), int(status->window->Y() + ok->def.y + ok->def.h / 2));
    EXPECT_FALSE(status->visible);
    EXPECT_TRUE(Runs());
}

// The selected ship's mark (the small triangle at the top left corner of its box) goes with
// the rest of the battle's interface under a screen over the battle, the menu or the mission
// status, and comes back with it.
TEST_F(BattleControls, TheSelectedShipsMarkGoesWithTheInterfaceUnderAScreenOverTheBattle)
{
    std::vector<TShip*> own = OwnShips();
    ASSERT_FALSE(own.empty());
    TShip* ship = own[0];
    SelectOnly(ship);
    game.drawAll = true;
    // A point inside the triangle (its corners: the box's top left, and the size to the left
    // of it and above it) against one as near outside it, right of the corner: the mark is
    // drawn lighter over the picture, its blue far above the picture's there.
    auto markShown = [&] {
        game.Frame();
        float box[4];
        ship->MarkBox(0, box);
        const DFrameImage shot = game.Shot();
        const int x = int(box[0]), y = int(box[1]) - 3;
        return ship->screenBoxValid[0] && Blue(PixelAt(shot, x - 3, y)) > Blue(PixelAt(shot, x + 3, y)) + 60;
    };
    ASSERT_TRUE(markShown()) << "no mark at the selected ship";
    GIPause* status = g_mainView->pauseScreen;
    struct Case {
        const char* over;
        bool menu; // else the mission status
    } cases[] = {{"the menu", true}, {"the mission status", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.over);
        if (c.menu) {
            game.Key(27);
            ASSERT_TRUE(g_mainView->startScreen->visible);
        } else {
            status->Open(GIPause::PageLog);
            game.Frame();
            ASSERT_TRUE(status->visible);
        }
        EXPECT_FALSE(screen->visible);
        EXPECT_FALSE(markShown()) << "the mark stays over the battle";
        if (c.menu) {
            game.Key(27);
        } else {
            const DGuiButton* ok = status->okButton;
            game.Click(int(status->window->X() + ok->def.x + ok->def.w / 2),
                       int(status->window->Y() + ok->def.y + ok->def.h / 2));
        }
        ASSERT_TRUE(screen->visible);
        EXPECT_TRUE(markShown()) << "the mark did not come back";
    }
}

// The Pause key and Caps Lock, pressed as on a keyboard, each stop the battle with the
// notice on screen and let it go on again.
TEST_F(BattleControls, PauseAndCapsLockStopTheBattleWithTheNotice)
{
    const struct {
        SDL_Keycode sym;
        SDL_Scancode code;
        const char* name;
    } keys[] = {{SDLK_PAUSE, SDL_SCANCODE_PAUSE, "Pause"}, {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, "Caps Lock"}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        ASSERT_TRUE(Runs());
        ASSERT_TRUE(PressSdlKey(game, key.sym, key.code));
        EXPECT_TRUE(scene->paused);
        EXPECT_TRUE(screen->pauseText->IsShown());
        EXPECT_FALSE(Runs());
        ASSERT_TRUE(PressSdlKey(game, key.sym, key.code));
        EXPECT_FALSE(scene->paused);
        EXPECT_FALSE(screen->pauseText->IsShown());
        EXPECT_TRUE(Runs());
    }
}

TEST_F(BattleControls, TheGroupLetterSelectsItsShipAndADoubleClickFollowsIt)
{
    const std::vector<TShip*> own = OwnShips();
    ASSERT_GE(own.size(), 2u);
    TShip* a = own[0];
    TShip* b = own[1];
    SelectOnly(a);
    b->Select(true); // two ships selected, a first
    game.Frame();
    ASSERT_EQ(scene->firstSelected, a);
    ASSERT_TRUE(b->selected);

    GITacticsStatusPanel* status = screen->statusPanel;
    ASSERT_NE(status->letterButton, nullptr);
    // The button carries the ship's group letter.
    char letter[16] = {};
    status->letterButton->title->GetText(letter, sizeof letter);
    EXPECT_STREQ(letter, a->GetGroupLetter(g_universe->PlayersRace()));
    EXPECT_NE(letter[0], 0);

    int x = 0, y = 0;
    ControlCentre("TargetLetter", x, y);
    game.Click(x, y);
    EXPECT_EQ(scene->firstSelected, a);
    EXPECT_FALSE(b->selected); // the click selects its ship alone
    scene->FocusCamera(nullptr, false, 0.5f);
    game.DoubleClick(x, y);
    EXPECT_EQ(scene->focusShip, a);
}

TEST_F(BattleControls, TheLeaderButtonMakesTheShipLeadItsFormation)
{
    const std::vector<TShip*> own = OwnShips();
    ASSERT_GE(own.size(), 2u);
    auto* formation = new TFormation();
    ASSERT_TRUE(formation->Init(scene));
    for (TShip* s : own)
        formation->AddMember(s);
    formation->Arrange(false);
    ASSERT_NE(formation->leader, nullptr);
    TShip* follower = nullptr;
    for (TShip* s : own)
        if (s != formation->leader && formation->IsMember(s))
            follower = s;
    ASSERT_NE(follower, nullptr);

    SelectOnly(follower);
    int x = 0, y = 0;
    ControlCentre("Status_Leader", x, y);
    game.Click(x, y);
    EXPECT_EQ(formation->preferredLeader, follower);
    EXPECT_EQ(formation->leader, follower);
    EXPECT_EQ(formation->maneuverDevice, nullptr);
    game.Run(3.0f); // the formation arranges itself again later: the choice stays
    EXPECT_EQ(formation->leader, follower);

    // Outside a formation the button is greyed and does nothing.
    formation->RemoveMember(follower);
    game.Frame();
    EXPECT_FALSE(screen->window->FindComponent("Status_Leader")->enabled);
}

// Every device name of the selected ship's columns stands whole inside its box ("Deflector
// Shield" in the shield column included), in smaller lettering where the box's own is too wide.
TEST_F(BattleControls, DeviceNamesFitTheirColumns)
{
    const std::vector<TShip*> own = OwnShips();
    ASSERT_FALSE(own.empty());
    SelectOnly(own[0]);
    bool deflector = false;
    int names = 0;
    for (GITacticsPanel* panel = screen->firstPanel; panel; panel = panel->next) {
        auto* p = dynamic_cast<GITacticsIconPanel*>(panel);
        DGuiEditBox* box = p ? p->nameBox : nullptr;
        if (!box || !p->hasShip || !box->IsShown() || !p->window || !p->window->shown)
            continue;
        char text[128] = {};
        box->GetText(text, sizeof text);
        ++names;
        deflector = deflector || std::string(text) == "DEFLECTOR SHIELD";
        EXPECT_LE(box->TextExtentRange(text, nullptr), float(box->def.w) - 2.0f * box->box.spacing) << text;
    }
    EXPECT_GT(names, 4);
    EXPECT_TRUE(deflector);
}
