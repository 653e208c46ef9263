#pragma once
// Keys pressed as the window system reports them: SDL key events pushed into the game's
// window, so that the whole way a key takes (the key codes, the translation into window
// messages) is the one a player's keyboard takes.

#include "support/GameRun.h"

#include <SDL.h>

namespace gamerun {

// A key pressed and released, each half taken by its own frame; false when the event could
// not be queued.
inline bool PressSdlKey(GameRun& game, SDL_Keycode sym, SDL_Scancode code)
{
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(game.app->window->SdlWindow());
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = code;
        if (SDL_PushEvent(&e) != 1)
            return false;
        game.Frame();
    }
    return true;
}

} // namespace gamerun
