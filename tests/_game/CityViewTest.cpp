// The city view on the real game, headless: Crownhaven opened from the command line comes up
// in the main view's city mode; its hub, tubes and buildings are drawn where the camera
// looks; shuttles fly between the hubs and dock there; the daylight follows the sun's height
// over the city; the city screen's keys and mouse move the camera and Caps Lock stops the
// city's time; no way of flying takes the camera under the ground or out of the city; the leave button goes back to the star system; bad city data fails cleanly.

#include "_game/ASystem.h"
#include "_game/DPlanet.h"
#include "_game/DPlanetBody.h"
#include "_game/DStarBody.h"
#include "_game/GVSpace.h"
#include "engine/DLight.h"
#include "engine/DMath.h"
#include "gui/DGuiComponent.h"
#include "engine/DModelNode.h"
#include "gui/DGuiWindow.h"
#include "screens/GICity.h"
#include "strategy/UCelestial.h"
#include "strategy/UCity.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"
#include "tactics/CCity.h"
#include "tactics/CitySky.h"
#include "tactics/TTraffic.h"
#include "tactics/CityTubeNet.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

using namespace gamerun;

namespace {

CCity* City() { return g_mainView ? g_mainView->cityScene : nullptr; }

// The window pixel a world point of the city is drawn at (false behind the camera).
bool Project(CCity* city, const PVector3& p, int* x, int* y)
{
    const PMatrix m = MatrixMultiply(city->view, city->projection);
    PVector4 h;
    PVec3Transform(&h, &p, &m);
    if (h.w <= 0.0f)
        return false;
    *x = int((h.x / h.w * 0.5f + 0.5f) * 1024.0f);
    *y = int((0.5f - h.y / h.w * 0.5f) * 768.0f);
    return *x >= 0 && *x < 1024 && *y >= 0 && *y < 700;
}

// The summed brightness of a 5 x 5 patch.
int Patch(const DFrameImage& image, int x, int y)
{
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            sum += Brightness(PixelAt(image, x + dx, y + dy));
    return sum;
}

std::vector<TShip*> Transports(CCity* city)
{
    std::vector<TShip*> out;
    for (TShip* s = city->firstShip; s; s = s->nextShip)
        if (s->boatKind == 6)
            out.push_back(s);
    return out;
}

// Turns the city to its planet's day side (under the sun) or its night side: the hour of a
// run is otherwise wherever the planet's random spin left it.
void PlaceCity(CCity* city, bool day)
{
    DPlanet* planet = city->background ? static_cast<ASystem*>(city->background)->selectedPlanet : nullptr;
    ASSERT_TRUE(planet && planet->planetBody);
    ASSERT_NE(static_cast<ASystem*>(city->background)->stars.head, nullptr);
    const PMatrix& w = planet->planetBody->world;
    PMatrix inverse;
    ASSERT_TRUE(PMatrixInverse(&inverse, nullptr, &w));
    const PVector3 centre = {w._41, w._42, w._43};
    const PVector3 sun = static_cast<ASystem*>(city->background)->stars.head->worldPosition;
    const PVector3 toSun = VecUnit(VecSub(sun, centre));
    PVector3 local;
    PVec3TransformNormal(&local, &toSun, &inverse);
    local = VecUnit(day ? local : VecScale(local, -1.0f));
    city->surfaceDirection = local;
    const PVector3 side = std::fabs(local.y) < 0.9f ? PVector3{0, 1, 0} : PVector3{1, 0, 0};
    city->viewDirection = VecAdd(local, VecUnit(VecCross(local, side)));
}

struct CityGame : ::testing::Test {
    Watchdog watchdog{240};
    GameRun game;
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("Crownhaven")) << game.Failure();
        game.Frame();
        ASSERT_NE(City(), nullptr);
    }
};

} // namespace

TEST_F(CityGame, OpensInCityModeAndDrawsHubAndBuildingsWhereTheCameraLooks)
{
    CCity* city = City();
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeCity);
    EXPECT_EQ(g_mainView->state, GVSpace::StateCity);
    auto* screen = static_cast<GICity*>(g_mainView->cityScreen);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->visible);
    EXPECT_EQ(screen->city, city);
    EXPECT_EQ(city->city, g_universe->FindByName("Crownhaven"));
    // The six hubs, the tube net laid and finished, the nine buildings of the city's list.
    ASSERT_GE(city->traffic->ships.size(), 6u);
    EXPECT_TRUE(city->tubes->finished);
    EXPECT_GT(city->tubes->indexCount, 1000);
    for (int i = 1; i <= 9; ++i) {
        ASSERT_NE(city->buildings[i], nullptr) << i;
        EXPECT_TRUE(city->buildings[i]->active) << i;
    }
    EXPECT_NE(city->ground, nullptr);
    // In full daylight, so that every object stands out against what is behind it (at night
    // the city is dark, whatever the random hour of the run).
    city->paused = true;
    PlaceCity(city, true);
    game.Run(1.5f);
    ASSERT_EQ(city->nightLevel, 0.0f);

    // Each object in turn: the picture where it is drawn changes when it is taken away.
    struct Case {
        const char* what;
        DNode* node;
        PVector3 point;
    };
    TShip* hub = city->traffic->ships[0];
    const Case cases[] = {
        {"centre hub", hub, {0, 50, 0}},
        {"signal needle", city->buildings[7], {25, 60, 165}},
        {"crown tower", city->buildings[2], {-115, 60, 35}},
        {"stepped tower", city->buildings[1], {95, 100, 55}},
        {"glass hall", city->buildings[3], {55, 30, -125}},
        {"arcology", city->buildings[6], {-170, 40, -55}},
        {"ground", city->ground, {-50, 0, -40}},
    };
    city->paused = true;
    game.Frame();
    for (const Case& c : cases) {
        int x = 0, y = 0;
        ASSERT_TRUE(Project(city, c.point, &x, &y)) << c.what;
        game.Frame();
        const DFrameImage shown = game.Shot();
        c.node->active = false;
        game.Frame();
        const DFrameImage hidden = game.Shot();
        c.node->active = true;
        // Over a 15 x 15 window around the point (a tube or a shuttle of the random city may
        // stand in front of the point itself, and the needle is a few pixels wide), pixels
        // change clearly; the same frame twice differs by 0.
        int changed = 0;
        for (int dy = -7; dy <= 7; ++dy)
            for (int dx = -7; dx <= 7; ++dx)
                changed += std::abs(Brightness(PixelAt(shown, x + dx, y + dy)) - Brightness(PixelAt(hidden, x + dx, y + dy))) > 8;
        EXPECT_GE(changed, 4) << c.what << " at " << x << "," << y;
    }
}

TEST_F(CityGame, ShuttlesFlyBetweenTheHubsAndDockThere)
{
    CCity* city = City();
    game.step = 0.1f;
    game.Run(1.0f);
    std::vector<TShip*> before = Transports(city);
    ASSERT_GE(before.size(), size_t(CCity::kWantedTransports / 3));
    std::map<TShip*, PVector3> at;
    for (TShip* s : before)
        at[s] = s->worldPosition;
    game.Run(3.0f);
    int moved = 0;
    for (TShip* s : Transports(city))
        if (at.count(s) && VecLength(VecSub(s->worldPosition, at[s])) > 20.0f)
            ++moved;
    EXPECT_GT(moved, 0);
    // Within two minutes a shuttle has docked at one of the hubs.
    auto dockedAtHub = [&] {
        for (TShip* s : Transports(city))
            if (s->motionState == TShip::kDocked && city->traffic->IsListed(s->carrier))
                return true;
        return false;
    };
    EXPECT_TRUE(game.RunUntil(dockedAtHub, 120.0f));
    // Never more under way than wanted.
    EXPECT_LE(city->traffic->CountUnderWay(1000, false), CCity::kWantedTransports);
}

TEST_F(CityGame, DaylightFollowsTheSunsHeightOverTheCity)
{
    CCity* city = City();
    ASSERT_NE(city->background, nullptr);
    DPlanet* planet = static_cast<ASystem*>(city->background)->selectedPlanet;
    ASSERT_TRUE(planet && planet->planetBody);
    ASSERT_NE(static_cast<ASystem*>(city->background)->stars.head, nullptr);
    city->paused = true; // the planet stands still
    game.Frame();
    // Put the city under the sun, then on the far side of its planet.
    PlaceCity(city, true);
    game.Run(2.0f);
    const float dayLight = city->background->cityLight.a;
    const float dayNight = city->nightLevel;
    int x = 0, y = 0;
    ASSERT_TRUE(Project(city, {0, 50, 0}, &x, &y));
    const int dayPixel = Patch(game.Shot(), x, y);
    EXPECT_GT(dayLight, 0.9f);
    EXPECT_EQ(dayNight, 0.0f);
    EXPECT_FALSE(city->lights[0]->enabled);

    PlaceCity(city, false);
    game.Run(2.0f);
    EXPECT_LT(city->background->cityLight.a, 0.5f);
    EXPECT_EQ(city->nightLevel, 1.0f);
    EXPECT_LT(city->background->lightSum, 0.05f);
    const int nightPixel = Patch(game.Shot(), x, y);
    EXPECT_NE(dayPixel, nightPixel);
}

TEST_F(CityGame, KeysAndMouseMoveTheCameraAndCapsLockStopsTheCity)
{
    CCity* city = City();
    auto* screen = static_cast<GICity*>(g_mainView->cityScreen);
    game.Run(0.5f);
    const PVector3 eye0 = city->camera.Eye();
    const float yaw0 = city->camera.Yaw() ;
    const PVector3 ahead0 = VecUnit(VecSub(city->camera.Target(), eye0));
    game.Key(38); // up: fly forward
    game.Run(1.0f);
    const PVector3 eye1 = city->camera.Eye();
    EXPECT_GT(VecDot(VecSub(eye1, eye0), ahead0), 10.0f);
    game.Key(37); // left: turn
    game.Run(1.0f);
    const PVector3 ahead1 = VecUnit(VecSub(city->camera.Target(), city->camera.Eye()));
    EXPECT_LT(VecDot(ahead0, ahead1), 0.999f);
    (void)yaw0;
    // The right button held: the mouse turns the view; without it a move changes nothing.
    PMatrix view0 = city->view;
    game.Move(500, 400);
    game.Frame();
    game.Move(560, 430);
    game.Run(1.0f);
    EXPECT_EQ(std::memcmp(&view0, &city->view, sizeof view0), 0);
    game.Post(WM_RBUTTONDOWN, MK_RBUTTON, GameRun::Point(560, 430));
    game.Frame();
    game.Post(WM_MOUSEMOVE, MK_RBUTTON, GameRun::Point(640, 470));
    game.Run(1.0f);
    game.Post(WM_RBUTTONUP, 0, GameRun::Point(640, 470));
    game.Frame();
    EXPECT_NE(std::memcmp(&view0, &city->view, sizeof view0), 0);
    // The camera stays inside the city however far it flies.
    for (int i = 0; i < 40; ++i)
        game.Key(38);
    game.Run(1.0f);
    const PVector3 e = city->camera.Eye();
    EXPECT_LE(std::sqrt(e.x * e.x + e.z * e.z), CCity::kCameraRadius + 0.01f);
    EXPECT_GE(e.y, CCity::kCameraLow - 0.01f);
    EXPECT_LE(e.y, CCity::kCameraHigh + 0.01f);

    // Caps Lock: the shuttles and the clouds stand still, the camera still moves.
    game.Key(20);
    ASSERT_TRUE(city->paused);
    std::map<TShip*, PVector3> at;
    for (TShip* s : Transports(city))
        at[s] = s->worldPosition;
    const float cloud = city->sky->clouds[0].x;
    const float time = city->time;
    game.Run(2.0f);
    for (TShip* s : Transports(city)) {
        if (at.count(s)) {
            EXPECT_EQ(VecLength(VecSub(s->worldPosition, at[s])), 0.0f);
        }
    }
    EXPECT_EQ(city->sky->clouds[0].x, cloud);
    EXPECT_EQ(city->time, time);
    game.Key(20);
    EXPECT_FALSE(city->paused);
    game.Run(1.0f);
    EXPECT_GT(city->time, time);
    EXPECT_EQ(screen->city, city);
}

// The wheel and the other flying controls, however they are given (many notches at once or
// in quick succession, long frames, back against the edge, while the camera turns or looks
// up), never take the camera out of the city: at every frame, while the glide runs and for
// seconds after, it stays inside the city's circle, between its lowest and highest height
// above the ground (whose plazas lie at height 0), and the view drawn is the one from there.
TEST_F(CityGame, TheFlyingControlsKeepTheCameraAboveTheGround)
{
    CCity* city = City();
    game.Move(512, 384);
    game.Frame();
    auto wheel = [&](int notches) {
        game.Post(WM_MOUSEWHEEL, uint32_t(notches * 120) << 16, GameRun::Point(512, 384));
    };
    struct Sequence {
        const char* name;
        float step;       // seconds a frame
        int frames;       // frames with input
        int notches;      // wheel notches each of those frames
        uint32_t key;     // a key pressed each of those frames (0 none)
        int dragY;        // right-button drag per frame in pixels (0 none)
    };
    const Sequence sequences[] = {
        {"quick notches in", 1.0f / 30.0f, 60, 1, 0, 0},
        {"several notches in long frames", 1.0f, 15, 3, 0, 0},
        {"one large turn of the wheel", 1.0f / 30.0f, 1, 60, 0, 0},
        {"back against the edge", 1.0f / 30.0f, 90, -1, 0, 0},
        {"in while turning", 1.0f / 30.0f, 30, 2, 37, 0},
        {"in while looking down", 1.0f / 30.0f, 30, 2, 0, 12},
        {"in while looking up", 1.0f / 30.0f, 30, 2, 0, -12},
    };
    for (const Sequence& q : sequences) {
        SCOPED_TRACE(q.name);
        game.step = q.step;
        int y = 384;
        if (q.dragY) {
            game.Post(WM_RBUTTONDOWN, MK_RBUTTON, GameRun::Point(512, y));
            game.Frame();
        }
        int bad = 0;
        auto check = [&] {
            const PVector3 e = city->camera.Eye();
            PMatrix inverse;
            const bool ok = std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z) &&
                            std::sqrt(e.x * e.x + e.z * e.z) <= CCity::kCameraRadius + 0.01f &&
                            e.y >= CCity::kCameraLow - 0.01f && e.y <= CCity::kCameraHigh + 0.01f &&
                            VecLength(VecSub(e, city->cameraPosition)) < 0.01f &&
                            PMatrixInverse(&inverse, nullptr, &city->view) &&
                            VecLength(VecSub({inverse._41, inverse._42, inverse._43}, e)) < 0.05f;
            if (!ok && bad++ == 0)
                ADD_FAILURE() << "eye " << e.x << ", " << e.y << ", " << e.z;
        };
        for (int i = 0; i < q.frames; ++i) {
            if (q.notches)
                wheel(q.notches);
            if (q.key)
                game.Post(WM_KEYDOWN, q.key, 0);
            if (q.dragY) {
                y += q.dragY;
                game.Post(WM_MOUSEMOVE, MK_RBUTTON, GameRun::Point(512, y));
            }
            game.Frame();
            if (q.key)
                game.Post(WM_KEYUP, q.key, 0);
            check();
        }
        if (q.dragY) {
            game.Post(WM_RBUTTONUP, 0, GameRun::Point(512, y));
            game.Frame();
        }
        game.step = 1.0f / 30.0f;
        for (int i = 0; i < 150; ++i) {
            game.Frame();
            check();
        }
    }
}

// The camera keeps the horizon level: right-button drags up and to the side, round and
// round, far up past the zenith and down again, with the wheel flying in between, never tilt
// the picture (the view's right axis stays level) nor turn it onto its back (its up axis
// points up).
TEST_F(CityGame, DragsAndTheWheelKeepTheHorizonLevel)
{
    CCity* city = City();
    int x = 600, y = 500;
    game.Move(x, y);
    game.Frame();
    float worstTilt = 0.0f, lowestUp = 1.0f;
    auto look = [&] {
        // The view matrix's columns: right (_11, _21, _31) and up (_12, _22, _32) in the world.
        const PMatrix& v = city->view;
        const float right = std::sqrt(v._11 * v._11 + v._21 * v._21 + v._31 * v._31);
        const float up = std::sqrt(v._12 * v._12 + v._22 * v._22 + v._32 * v._32);
        worstTilt = std::max(worstTilt, std::fabs(v._21) / right);
        lowestUp = std::min(lowestUp, v._22 / up);
    };
    struct Drag {
        int dx, dy, moves;
    };
    const Drag drags[] = {{8, -6, 20}, {-7, 5, 25}, {9, 4, 20}, {-6, -8, 20}, {3, -12, 40}, {-4, 12, 60}, {10, -3, 30}};
    for (const Drag& d : drags) {
        game.Post(WM_RBUTTONDOWN, MK_RBUTTON, GameRun::Point(x, y));
        game.Frame();
        for (int i = 0; i < d.moves; ++i) {
            x += d.dx;
            y += d.dy;
            game.Post(WM_MOUSEMOVE, MK_RBUTTON, GameRun::Point(x, y));
            game.Frame();
            look();
        }
        game.Post(WM_RBUTTONUP, 0, GameRun::Point(x, y));
        game.Frame();
        for (int i = 0; i < 10; ++i) {
            game.Post(WM_MOUSEWHEEL, uint32_t(120) << 16, GameRun::Point(x, y));
            game.Frame();
            look();
        }
        for (int i = 0; i < 30; ++i) {
            game.Frame();
            look();
        }
    }
    EXPECT_LT(worstTilt, 0.001f) << "the horizon tilts";
    EXPECT_GT(lowestUp, 0.0f) << "the camera turns over onto its back";
}

TEST_F(CityGame, TheLeaveButtonGoesBackToTheCitysStarSystem)
{
    auto* screen = static_cast<GICity*>(g_mainView->cityScreen);
    DGuiComponent* leave = screen->window->FindComponent("cityLeave");
    ASSERT_NE(leave, nullptr);
    const int x = int(screen->window->def.x + leave->def.x + leave->def.w / 2);
    const int y = int(screen->window->def.y + leave->def.y + leave->def.h / 2);
    game.Click(x, y);
    EXPECT_EQ(City(), nullptr);
    EXPECT_EQ(screen->city, nullptr);
    EXPECT_FALSE(screen->visible);
    UEntity* halvan = g_universe->FindByName("Halvan");
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateSystem; }, 30.0f));
    EXPECT_EQ(g_mainView->system, halvan);
    // And down again from the system view.
    g_mainView->RequestScene(g_universe->FindByName("Crownhaven"));
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateCity; }, 5.0f));
    EXPECT_NE(City(), nullptr);
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeCity);
}

TEST(CityData, BadCityDataFailsCleanly)
{
    Watchdog watchdog(120);
    GameRun game;
    ASSERT_TRUE(game.Start("starmap")) << game.Failure();
    game.Frame();
    UEntity* crownhaven = g_universe->FindByName("Crownhaven");
    ASSERT_NE(crownhaven, nullptr);
    auto* place = static_cast<UCity*>(crownhaven);

    // A building whose model is missing, no shuttle class to fill the city with, a hub class
    // outside the table: each fails the city, and the scene goes with whatever it had made.
    UBuilding& b = g_universe->buildings[4];
    const UBuilding savedBuilding = b;
    std::snprintf(b.Mesh, sizeof b.Mesh, "%s", "city\\no_such_building");
    EXPECT_FALSE(g_mainView->EnterLocation(crownhaven));
    b = savedBuilding;

    const UCitySettings savedCity = g_universe->city;
    g_universe->city.transportCount = 0; // no shuttles to fill the city with
    EXPECT_FALSE(g_mainView->EnterLocation(crownhaven));
    g_universe->city = savedCity;
    g_universe->city.FakeClass = 200; // outside the class table
    EXPECT_FALSE(g_mainView->EnterLocation(crownhaven));
    g_universe->city = savedCity;
    g_mainView->DeleteScenes();

    // A city that does not stand on a planet cannot be entered.
    UEntity* parent = crownhaven->parent;
    UEntity* system = crownhaven->FindAncestor(KIND_SYSTEM);
    crownhaven->SetParent(system, 0);
    EXPECT_FALSE(g_mainView->EnterLocation(crownhaven));
    crownhaven->SetParent(parent, 0);
    g_mainView->DeleteScenes();

    // A building the city has not raised is made but stays hidden.
    place->buildings[5] = 0;
    ASSERT_TRUE(g_mainView->OpenLocation(crownhaven));
    ASSERT_NE(City(), nullptr);
    ASSERT_NE(City()->buildings[5], nullptr);
    EXPECT_FALSE(City()->buildings[5]->active);
    EXPECT_TRUE(City()->buildings[4]->active);
    place->buildings[5] = 1;
    EXPECT_TRUE(game.Run(0.5f));
}
