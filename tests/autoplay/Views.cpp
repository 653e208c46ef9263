#include "autoplay/Views.h"

#include "autoplay/GuiTargets.h"
#include "autoplay/Keyboard.h"

#include "_game/GVBrowser.h"
#include "_game/GVMovie.h"
#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "platform/PKeys.h"
#include "platform/PMsg.h"
#include "platform/PPath.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"
#include "tactics/MovieSequence.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>

namespace autoplay {

namespace {

using gamerun::GameRun;

struct Session {
    bool verbose = false;
    int failures = 0;
    void Note(const char* format, ...)
    {
        if (!verbose)
            return;
        va_list args;
        va_start(args, format);
        std::vfprintf(stdout, format, args);
        va_end(args);
        std::fputc('\n', stdout);
    }
    void Fail(const std::string& what)
    {
        ++failures;
        std::printf("views: %s\n", what.c_str());
    }
};

// A press of the right button, a drag by (dx, dy) in steps, and the release; with the left
// button held as well the drag zooms.
void Drag(GameRun& game, int x, int y, int dx, int dy, bool left)
{
    const uint32_t held = 2u | (left ? 1u : 0u);
    game.Move(x, y);
    game.Frame();
    game.Post(WM_RBUTTONDOWN, 2, GameRun::Point(x, y));
    if (left)
        game.Post(WM_LBUTTONDOWN, held, GameRun::Point(x, y));
    game.Frame();
    for (int i = 1; i <= 6; ++i) {
        game.Post(WM_MOUSEMOVE, held, GameRun::Point(x + dx * i / 6, y + dy * i / 6));
        game.Frame();
    }
    if (left)
        game.Post(WM_LBUTTONUP, 2, GameRun::Point(x + dx, y + dy));
    game.Post(WM_RBUTTONUP, 0, GameRun::Point(x + dx, y + dy));
    game.Frame();
}

void Wheel(GameRun& game, int notches)
{
    game.Post(WM_MOUSEWHEEL, uint32_t(uint16_t(int16_t(notches * 120))) << 16, GameRun::Point(512, 384));
    game.Frame();
}

// The file browser on a ship: every key it answers, the mouse, and Esc.
void BrowseShip(Session& s)
{
    GameRun game;
    if (!game.Start("meshes/ships/frigate.msh")) {
        s.Fail(std::string("the file browser does not start on a ship: ") + game.Failure());
        return;
    }
    auto* b = dynamic_cast<GVBrowser*>(game.app->view);
    if (!b) {
        s.Fail("a ship's mesh on the command line opens no file browser");
        return;
    }
    game.Run(0.5f);
    const int count = b->EntryCount();
    s.Note("browser: %d files beside the ship, at %d", count, b->CurrentEntry());
    // The lights, the engines and the shield, on and off again; an explosion on the hull.
    const std::pair<SDL_Keycode, SDL_Scancode> toggles[] = {
        {SDLK_l, SDL_SCANCODE_L}, {SDLK_e, SDL_SCANCODE_E}, {SDLK_s, SDL_SCANCODE_S}};
    for (const auto& [key, code] : toggles) {
        KeyboardKey(game, key, code);
        game.Run(0.5f);
        KeyboardKey(game, key, code);
        game.Run(0.3f);
    }
    KeyboardKey(game, SDLK_SPACE, SDL_SCANCODE_SPACE);
    game.Run(1.0f);
    // Its animations, forward and (Ctrl) back; the blending; closer and farther.
    KeyboardKey(game, SDLK_1, SDL_SCANCODE_1);
    game.Run(0.5f);
    KeyboardKey(game, SDLK_1, SDL_SCANCODE_1, true);
    game.Run(0.5f);
    KeyboardKey(game, SDLK_2, SDL_SCANCODE_2);
    KeyboardKey(game, SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE);
    KeyboardKey(game, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS);
    KeyboardKey(game, SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS);
    game.Run(0.2f);
    Drag(game, 500, 380, 120, 40, false);
    Drag(game, 500, 380, 0, -60, true);
    MouseWheel(game, 2);
    MouseWheel(game, -3);
    // Through the folder: next, previous, the last and the first.
    const int at = b->CurrentEntry();
    KeyboardKey(game, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN);
    game.Run(0.3f);
    if (count > 1 && b->CurrentEntry() == at)
        s.Fail("Page Down in the file browser stays on the same file");
    KeyboardKey(game, SDLK_PAGEUP, SDL_SCANCODE_PAGEUP);
    KeyboardKey(game, SDLK_END, SDL_SCANCODE_END);
    game.Run(0.3f);
    if (b->CurrentEntry() != count - 1)
        s.Fail("End in the file browser does not show the folder's last file");
    KeyboardKey(game, SDLK_HOME, SDL_SCANCODE_HOME);
    game.Run(0.3f);
    if (b->CurrentEntry() != 0)
        s.Fail("Home in the file browser does not show the folder's first file");
    KeyboardKey(game, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    game.Run(0.3f);
    s.Note("browser: paged and left");
}

// A texture: the browser over the folder of textures.
void BrowseTextures(Session& s)
{
    GameRun pictures;
    if (!pictures.Start("textures/starfields/nebula.tex")) {
        s.Fail(std::string("the file browser does not start on a texture: ") + pictures.Failure());
        return;
    }
    auto* t = dynamic_cast<GVBrowser*>(pictures.app->view);
    if (!t) {
        s.Fail("a texture on the command line opens no file browser");
        return;
    }
    pictures.Run(0.5f);
    for (int i = 0; i < 3; ++i) {
        pictures.Key(VK_NEXT);
        pictures.Run(0.3f);
    }
    pictures.Key(27);
    pictures.Run(0.2f);
    s.Note("browser: the textures paged");
}

// The film: watched for a while, scrubbed with the mouse held, ended with Enter.
void Film(Session& s)
{
    GameRun game;
    if (!game.Start("movies/demo.msq")) {
        s.Fail(std::string("the film does not start: ") + game.Failure());
        return;
    }
    auto* m = dynamic_cast<GVMovie*>(game.app->view);
    if (!m || !m->sequence) {
        s.Fail("a movie sequence on the command line opens no film");
        return;
    }
    game.Run(2.0f);
    const float before = m->sequence->time;
    game.Move(400, 400);
    game.Frame();
    game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(400, 400));
    game.Frame();
    for (int i = 1; i <= 5; ++i) {
        game.Post(WM_MOUSEMOVE, 1, GameRun::Point(400 + 40 * i, 400));
        game.Frame();
    }
    game.Post(WM_LBUTTONUP, 0, GameRun::Point(600, 400));
    game.Frame();
    s.Note("film: at %.1f s, scrubbed to %.1f s", double(before), double(m->sequence->time));
    // The player presses the mouse button on the film with the mouse itself, and switches to
    // another window while it is down: the game lets go of the button and the film plays on
    // (a button the game still thought held would keep the film paused).
    auto push = [](Uint32 type, Uint8 event) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_WINDOWEVENT) {
            e.window.event = event;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = 500;
            e.button.y = 400;
        }
        SDL_PushEvent(&e);
    };
    push(SDL_MOUSEBUTTONDOWN, 0);
    game.Frame();
    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST);
    game.Frame();
    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED);
    game.Frame();
    const float away = m->sequence->time;
    game.Run(1.0f);
    if (!(m->sequence->time > away) && !m->sequence->ended)
        s.Fail("the film stands still after the game lost the focus with the mouse button down");
    s.Note("film: lost the focus with the button down at %.1f s, at %.1f s a second later", double(away),
           double(m->sequence->time));
    game.Key(13);
    const bool ended = game.RunUntil([&] { return !m || game.app->view != m || m->sequence->ended; }, 5.0f);
    if (!ended)
        s.Fail("Enter does not end the film");
    s.Note("film: ended by Enter");
}

// The city, opened by its name on the command line: its streets seen from the keys and the
// mouse, the traffic paused and let go (Caps Lock), and left by the frame's button for the
// galaxy map, from where the view flies to the city's star system.
void City(Session& s)
{
    GameRun game;
    if (!game.Start("Crownhaven")) {
        s.Fail(std::string("the city does not open: ") + game.Failure());
        return;
    }
    game.Run(1.0f);
    if (!g_mainView || g_mainView->state != GVSpace::StateCity) {
        s.Fail("the city's name on the command line opens no city");
        return;
    }
    for (uint32_t key : {37u, 39u, 38u, 40u, 20u, 20u}) {
        game.Key(key);
        game.Run(0.3f);
    }
    Drag(game, 500, 400, -80, 30, false);
    Drag(game, 500, 400, 0, 50, true);
    Wheel(game, 1);
    game.Run(0.5f);
    GuiTarget leave;
    if (!FindTarget(game.app->guiManager, "City", "cityLeave", -1, &leave)) {
        s.Fail("the city shows no button to leave it");
        return;
    }
    game.Click(leave.CentreX(), leave.CentreY());
    const bool left = game.RunUntil([] { return !g_mainView || g_mainView->state != GVSpace::StateCity; }, 5.0f);
    if (!left)
        s.Fail("the city's Leave button does not leave the city");
    game.Run(3.0f);
    s.Note("city: seen and left");
}

} // namespace

int PlayViews(bool verbose)
{
    Session s;
    s.verbose = verbose;
    const std::string home = testpaths::MakeTempDir("autoplay-views");
    PPath::SetUserFolders(home + "/config/", home + "/");
    BrowseShip(s);
    BrowseTextures(s);
    Film(s);
    City(s);
    PPath::SetUserFolders("", "");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::printf("views: the file browser, the film and the city played, %d failures\n", s.failures);
    return s.failures == 0 ? 0 : 1;
}

} // namespace autoplay
