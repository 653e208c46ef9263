#pragma once
// Keys and text as the keyboard gives them: SDL's events, which the game's window turns into
// its messages (the key codes, the characters typed in the game's code page), as a player's
// keyboard does; not the messages posted behind the window's back.

#include "support/GameRun.h"

#include <SDL.h>

#include <cstring>
#include <string>

namespace autoplay {

// A key down and up (Ctrl held around it when asked), a frame after each.
inline void KeyboardKey(gamerun::GameRun& game, SDL_Keycode key, SDL_Scancode code, bool ctrl = false)
{
    auto push = [](Uint32 type, SDL_Keycode k, SDL_Scancode c, Uint16 mod) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = k;
        e.key.keysym.scancode = c;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    };
    const Uint16 mod = ctrl ? KMOD_LCTRL : KMOD_NONE;
    if (ctrl)
        push(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, mod);
    push(SDL_KEYDOWN, key, code, mod);
    game.Frame();
    push(SDL_KEYUP, key, code, mod);
    if (ctrl)
        push(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_NONE);
    game.Frame();
}

// Text typed (UTF-8), one character a frame, as the desktop's text input delivers it.
inline void KeyboardText(gamerun::GameRun& game, const std::string& utf8)
{
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
            ++n;
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::memcpy(e.text.text, utf8.data() + i, n);
        SDL_PushEvent(&e);
        game.Frame();
        i += n;
    }
}

// The mouse wheel, turned by notches (positive away from the player).
inline void MouseWheel(gamerun::GameRun& game, int notches)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
    game.Frame();
}

} // namespace autoplay
