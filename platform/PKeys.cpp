/*
 * Maps one SDL key to its virtual-key code by trying rules from the most to the least specific and
 * returning at the first that fits. Letters go by what the layout prints, digits and punctuation
 * by where the key sits, and the named and keypad keys are looked up in constant tables. The order
 * matters, since a key can match several rules. No state is kept, so the caller passes in Num
 * Lock.
 */
#include "platform/PKeys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

namespace {

struct KeyPair {
    // A keycode in kByKeycode but a scancode in kByScancode; both are plain integers, so the
    // compiler will not notice an entry put in the wrong table.
    int32_t sdl;
    uint32_t vk;
};

// Keys named by their SDL key code.
constexpr KeyPair kByKeycode[] = {
    {SDLK_BACKSPACE, VK_BACK},     {SDLK_TAB, VK_TAB},           {SDLK_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, VK_RETURN},    {SDLK_LSHIFT, VK_SHIFT},      {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL},      {SDLK_RCTRL, VK_CONTROL},     {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},          {SDLK_PAUSE, VK_PAUSE},       {SDLK_CAPSLOCK, VK_CAPITAL},
    {SDLK_ESCAPE, VK_ESCAPE},      {SDLK_SPACE, VK_SPACE},       {SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, VK_NEXT},      {SDLK_END, VK_END},           {SDLK_HOME, VK_HOME},
    {SDLK_LEFT, VK_LEFT},          {SDLK_UP, VK_UP},             {SDLK_RIGHT, VK_RIGHT},
    {SDLK_DOWN, VK_DOWN},          {SDLK_PRINTSCREEN, VK_SNAPSHOT}, {SDLK_INSERT, VK_INSERT},
    {SDLK_DELETE, VK_DELETE},      {SDLK_LGUI, VK_LWIN},         {SDLK_RGUI, VK_RWIN},
    {SDLK_APPLICATION, VK_APPS},   {SDLK_KP_MULTIPLY, VK_MULTIPLY}, {SDLK_KP_PLUS, VK_ADD},
    {SDLK_KP_MINUS, VK_SUBTRACT},  {SDLK_KP_DIVIDE, VK_DIVIDE},  {SDLK_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDLK_SCROLLLOCK, VK_SCROLL},  {SDLK_CLEAR, VK_CLEAR},
};

// The punctuation keys, by position (their characters depend on the layout, their codes do not).
constexpr KeyPair kByScancode[] = {
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},   {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},   {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD}, {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},       {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},   {SDL_SCANCODE_NONUSHASH, VK_OEM_5},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102},
};

// Keypad keys: the code with Num Lock on, and with it off.
struct PadKey {
    int32_t sdl;
    uint32_t numOn;
    uint32_t numOff;
};
constexpr PadKey kKeypad[] = {
    {SDLK_KP_0, VK_NUMPAD0 + 0, VK_INSERT}, {SDLK_KP_1, VK_NUMPAD0 + 1, VK_END},
    {SDLK_KP_2, VK_NUMPAD0 + 2, VK_DOWN},   {SDLK_KP_3, VK_NUMPAD0 + 3, VK_NEXT},
    {SDLK_KP_4, VK_NUMPAD0 + 4, VK_LEFT},   {SDLK_KP_5, VK_NUMPAD0 + 5, VK_CLEAR},
    {SDLK_KP_6, VK_NUMPAD0 + 6, VK_RIGHT},  {SDLK_KP_7, VK_NUMPAD0 + 7, VK_HOME},
    {SDLK_KP_8, VK_NUMPAD0 + 8, VK_UP},     {SDLK_KP_9, VK_NUMPAD0 + 9, VK_PRIOR},
    {SDLK_KP_PERIOD, VK_DECIMAL, VK_DELETE}, {SDLK_KP_COMMA, VK_SEPARATOR, VK_SEPARATOR},
};

} // namespace

namespace PKeys {

uint32_t FromSdl(int32_t keycode, int32_t scancode, bool numLock)
{
    // SDL's letter codes are lower case and the virtual-key codes upper case. Passed on unchanged,
    // 'q' (0x71) would read as F2. Being first, this rule also wins where a layout puts a letter
    // on a punctuation key.
    if (keycode >= 'a' && keycode <= 'z')
        return static_cast<uint32_t>(keycode - 'a' + 'A');
    // The digit row by position: layouts that put other characters on it keep the digits' codes.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<uint32_t>('1' + (scancode - SDL_SCANCODE_1));
    // SDL numbers the 0 key after 9, so the formula above would turn it into '1' + 9, which is
    // ':'.
    if (scancode == SDL_SCANCODE_0)
        return '0';
    // SDL's codes for F1..F12 and F13..F24 are two separate runs, while the virtual-key codes form
    // one: F13 becomes 0x70 + 12 = 0x7C.
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12)
        return VK_F1 + static_cast<uint32_t>(keycode - SDLK_F1);
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24)
        return VK_F1 + 12 + static_cast<uint32_t>(keycode - SDLK_F13);
    for (const PadKey& k : kKeypad)
        if (k.sdl == keycode)
            return numLock ? k.numOn : k.numOff;
    for (const KeyPair& k : kByKeycode)
        if (k.sdl == keycode)
            return k.vk;
    // Reached when the keycode named nothing above: a German ö on the semicolon key gives
    // VK_OEM_1.
    for (const KeyPair& k : kByScancode)
        if (k.sdl == scancode)
            return k.vk;
    // A letter key of a layout whose letter is outside A..Z still has a place on the board.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<uint32_t>('A' + (scancode - SDL_SCANCODE_A));
    return 0;
}

// Takes the SDL code because FromSdl gives both keys of a pair the same virtual-key code.
bool IsRightModifier(int32_t keycode)
{
    return keycode == SDLK_RSHIFT || keycode == SDLK_RCTRL || keycode == SDLK_RALT;
}

} // namespace PKeys
