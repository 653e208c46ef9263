// A battle's course is its own: what a player hears or sees of it never changes how it goes.
// The battle at Ashmere, played headless from the command line for a while, ends the same,
// ship for ship and shot for shot, when click sounds play during it, when every frame is drawn
// and drawn again between its updates, when the camera follows the raiders close up, when the
// hazard gauge of the selected ship is drawn in one bar style or another and when the pictures
// the ship panels show were held before it began; and it plays the same again in the same
// process.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "gui/DGuiManager.h"
#include "gui/GIInterface.h"
#include "gui/DGuiStatus.h"
#include "platform/PGfxDevice.h"
#include "screens/GITactics.h"
#include "screens/GITacticsStatusPanel.h"
#include "strategy/UEffect.h"
#include "support/BattleState.h"
#include "support/GameRun.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace gamerun;

namespace {

// What happens beside the battle while it runs.
struct Sideshow {
    const char* what;
    int clickEvery;    // a button's click sound every that many frames (0: none)
    bool drawAgain;    // every frame drawn, and the whole picture drawn once more after it
    int lookEvery;     // the camera close to the next ship every that many frames (0: never)
    // With a style: the first of the player's ships selected and a hazard area laid round it
    // as the battle begins, its hazard gauge drawn in that style (a bar style that takes a
    // texture of its own the first time it draws).
    const char* gaugeStyle = nullptr;
    // The pictures of every ship class (and of a ship not known) held in the renderer before
    // the battle runs, as a game holds them that showed them earlier: the ship panels then
    // load none as ships come in and are told apart.
    bool picturesAhead = false;
};

// A hazard area round a point of the scene for as long as it lives.
struct HazardArea {
    TScene* scene = nullptr;
    UEffect* effect = nullptr;
    HazardArea() = default;
    HazardArea(const HazardArea&) = delete;
    HazardArea& operator=(const HazardArea&) = delete;
    void Lay(TScene* s, const PVector3& at)
    {
        scene = s;
        effect = new UEffect();
        ASSERT_TRUE(effect->Init());
        effect->Category = 2;
        effect->Center[0] = at.x;
        effect->Center[1] = at.y;
        effect->Center[2] = at.z;
        effect->Radius = 6000.0f;
        effect->DecayType = 1;
        effect->DecayRad = 12000.0f;
        effect->Strength = 0.5f;
        scene->AddAreaEffect(effect);
    }
    ~HazardArea()
    {
        if (scene && effect)
            scene->RemoveAreaEffect(effect);
        delete effect;
    }
};

// The tactics screen's environment panel, or null.
GITacticsEnvPanel* EnvironmentPanel()
{
    auto* screen = g_mainView ? dynamic_cast<GITactics*>(g_mainView->tacticsScreen) : nullptr;
    for (GITacticsPanel* p = screen ? screen->firstPanel : nullptr; p; p = p->next)
        if (auto* env = dynamic_cast<GITacticsEnvPanel*>(p))
            return env;
    return nullptr;
}

// The picture of the running game drawn once more, as a frame draws it, without an update.
void DrawAgain(GameRun& game)
{
    GameApplication* app = game.app.get();
    DSpace* space = app->space;
    space->device->SetRasterizing(true);
    space->BeginFrame();
    app->view->Render();
    GIInterface::RenderOverlayAll();
    app->guiManager->Frame(0.0f);
    space->EndFrame();
}

struct Course {
    std::string state;
    int shotsSeen = 0;
    int hullsHit = 0;
    float gaugeShown = 0.0f; // the most the hazard gauge showed
};

// The battle at Ashmere from the command line, then that many seconds of it.
Course Play(const Sideshow& side, float seconds)
{
    Course course;
    GameRun game(400, 300); // small pictures: every one of them may be drawn twice
    EXPECT_TRUE(game.Start("Ashmere")) << game.Failure();
    if (!game.app)
        return course;
    EXPECT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
    TScene* scene = g_mainView->tactical;
    EXPECT_NE(scene, nullptr);
    if (!scene)
        return course;
    // Thicker dust, at once: a ship near the camera trails puffs of exhaust through it.
    scene->dustTarget = 0.15f;
    game.drawAll = side.drawAgain;
    const int player = g_universe->PlayersRace();
    HazardArea hazard; // goes before the game does
    GITacticsEnvPanel* env = nullptr;
    if (side.gaugeStyle) {
        TShip* own = nullptr;
        for (TShip* ship = scene->firstShip; ship && !own; ship = ship->nextShip)
            if (ship->RaceIndex() == player && ship->damageStage < 2)
                own = ship;
        env = EnvironmentPanel();
        EXPECT_NE(own, nullptr);
        EXPECT_NE(env, nullptr);
        if (!own || !env)
            return course;
        own->Select(true);
        hazard.Lay(scene, own->Centre());
        env->effectBar2->status.style = DGuiStatus::StyleCode(side.gaugeStyle);
    }
    std::vector<DTexture*> pictures;
    if (side.picturesAhead) {
        std::vector<std::string> names = {"icons\\ship_unidentified"};
        const UUniverse& universe = *g_universe;
        for (int i = 1; i < UUniverse::kShipClasses; ++i)
            if (!universe.shipClasses[i].GUIIcon.empty())
                names.push_back(universe.shipClasses[i].GUIIcon);
        // Loaded long before, in that game: the battle's clock knows nothing of it.
        DSpace* space = game.app->space;
        const bool clockReset = space->clockReset;
        for (const std::string& name : names)
            if (DTexture* t = space->GetTexture(name.c_str()))
                pictures.push_back(t);
        space->clockReset = clockReset;
        EXPECT_GT(pictures.size(), 1u);
    }
    const int frames = int(seconds / game.step);
    for (int i = 0; i < frames; ++i) {
        if (side.clickEvery && i % side.clickEvery == 0)
            DGuiManager::PlaySound(i % (2 * side.clickEvery) ? 1 : 2);
        if (side.lookEvery && i % side.lookEvery == 0) {
            // The camera flies close up to the raiders one after another and follows each
            // on its way in.
            std::vector<TShip*> raiders;
            for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip)
                if (ship->RaceIndex() != player && ship->damageStage < 2)
                    raiders.push_back(ship);
            if (!raiders.empty())
                scene->FocusCamera(raiders[size_t(i / side.lookEvery) % raiders.size()], true, 0.3f);
        }
        EXPECT_TRUE(game.Frame());
        if (side.drawAgain)
            DrawAgain(game);
        int shots = 0;
        for (DNode* node = scene->nodes.first; node; node = node->next)
            shots += dynamic_cast<TShot*>(node) != nullptr;
        course.shotsSeen = std::max(course.shotsSeen, shots);
        if (env && env->visible) {
            float value = 0.0f;
            env->effectBar2->GetValue(&value);
            course.gaugeShown = std::max(course.gaugeShown, value);
        }
    }
    for (DTexture* t : pictures)
        t->Release();
    EXPECT_EQ(g_mainView->tactical, scene) << side.what << ": the battle ended early";
    for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip)
        course.hullsHit += ship->entity && ship->entity->HPrecent > 0.0f;
    course.state = BattleState(scene);
    return course;
}

} // namespace

TEST(BattleCourse, ClickSoundsAndFramesDrawnLeaveTheBattleAsItWent)
{
    Watchdog watchdog(300);
    constexpr float kSeconds = 12.0f;
    const Course plain = Play({"nothing beside it", 0, false, 0}, kSeconds);
    // The fight was on: shots flew and hulls were hit, so a single random number drawn
    // elsewhere would have turned its course.
    EXPECT_GT(plain.shotsSeen, 0);
    EXPECT_GT(plain.hullsHit, 0);
    ASSERT_FALSE(plain.state.empty());

    const Sideshow sideshows[] = {
        {"the same battle again", 0, false, 0},
        {"click sounds", 5, false, 0},
        {"every frame drawn and drawn again", 0, true, 0},
        {"the camera following one raider after another, every frame drawn", 0, true, 45},
    };
    for (const Sideshow& side : sideshows) {
        SCOPED_TRACE(side.what);
        const Course course = Play(side, kSeconds);
        EXPECT_EQ(course.state, plain.state);
    }
}

// The hazard gauge drawn as a plain bar and in the styles that draw a texture of their own
// (loaded the first time such a bar is drawn with something in it, in the middle of the
// battle): the battle goes the same way whatever the gauge looks like.
TEST(BattleCourse, TheHazardGaugesLookLeavesTheBattleAsItWent)
{
    Watchdog watchdog(300);
    constexpr float kSeconds = 10.0f;
    Sideshow plainBar{"a plain bar", 0, false, 0};
    plainBar.gaugeStyle = "lhor";
    const Course plain = Play(plainBar, kSeconds);
    EXPECT_GT(plain.shotsSeen, 0);
    EXPECT_GT(plain.gaugeShown, 0.0f) << "the hazard gauge never showed";
    ASSERT_FALSE(plain.state.empty());
    for (const char* style : {"hor_lace", "ver_txt", "hor_triup"}) {
        SCOPED_TRACE(style);
        Sideshow side{style, 0, false, 0};
        side.gaugeStyle = style;
        const Course course = Play(side, kSeconds);
        EXPECT_GT(course.gaugeShown, 0.0f);
        EXPECT_EQ(course.state, plain.state);
    }
}

// The battle run on until the Ember Watch has come in: the ship panels show the pictures of
// the new ships' classes, which the interface loads then, or which it held already (a game
// that showed them before). The battle goes the same way either way.
TEST(BattleCourse, ThePicturesOfTheShipClassesLeaveTheBattleAsItWent)
{
    Watchdog watchdog(300);
    constexpr float kSeconds = 50.0f;
    const Course plain = Play({"the pictures loaded as the ships come", 0, false, 0}, kSeconds);
    EXPECT_GT(plain.shotsSeen, 0);
    ASSERT_FALSE(plain.state.empty());
    Sideshow held{"the pictures held before the battle", 0, false, 0};
    held.picturesAhead = true;
    const Course course = Play(held, kSeconds);
    EXPECT_EQ(course.state, plain.state);
}
