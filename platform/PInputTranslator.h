#pragma once
// Turns raw input (keys, typed text, mouse) into the window messages the game reads, in the
// order and with the fields a classic desktop window procedure sees them:
// - key down/up with virtual-key codes; a key goes down as WM_SYSKEYDOWN (and up as
//   WM_SYSKEYUP) while Alt is held without Ctrl, for Alt itself and for F10;
// - characters as single Windows-1252 bytes right after their key-down: typed text comes
//   from the desktop's text input, Backspace 8, Tab 9, Enter 13, Esc 27 and Ctrl+letter
//   1..26 are made here; text typed with Alt (no Ctrl) arrives as WM_SYSCHAR;
// - a mouse move before a button message at a new position; a second press of the same
//   button within 500 ms inside a 4-pixel box is a double click, a third press is plain;
// - the wheel as WM_MOUSEWHEEL with 120 per notch in the signed high word;
// - losing the focus lets go of every key and button still held (their up messages come
//   before WM_ACTIVATE 0): the desktop sends their real ups to the window that has the focus
//   then, and a game that never heard of them would go on turning, flying or dragging. The
//   real up of a button let go so, when it still arrives, is dropped.
// It knows nothing of SDL: the window feeds it events, tests feed it scripted lists.

#include "platform/PMsg.h"

#include <cstdint>
#include <vector>

struct PInputEvent {
    enum Kind : uint8_t {
        KeyDown,
        KeyUp,
        Text,
        MouseMove,
        ButtonDown,
        ButtonUp,
        Wheel,
        Close,
        Focus,
        Sight, // the window came into sight (gained) or went out of it: minimised or hidden
    };
    enum Button : uint8_t { Left, Right, Middle };

    Kind kind = KeyDown;
    uint32_t vk = 0;        // keys: virtual-key code (0: not a key the game knows)
    bool rightSide = false; // keys: the right-hand key of a Shift/Ctrl/Alt pair
    bool repeat = false;    // keys: auto-repeat
    bool gained = false;    // focus: gained (true) or lost; sight: in sight (true) or not
    const char* text = nullptr; // text: UTF-8, as typed
    int x = 0, y = 0;       // mouse: client position
    int screenX = 0, screenY = 0; // wheel: screen position
    Button button = Left;   // buttons
    int notches = 0;        // wheel: positive away from the user
    uint32_t timeMs = 0;    // buttons: time of the event (for double clicks)

    static PInputEvent Key(bool down, uint32_t vk, bool repeat = false, bool right = false);
    static PInputEvent Typed(const char* utf8);
    static PInputEvent Move(int x, int y);
    static PInputEvent Press(Button b, int x, int y, uint32_t timeMs);
    static PInputEvent Release(Button b, int x, int y);
    static PInputEvent WheelAt(int notches, int x, int y);
};

class PInputTranslator {
public:
    static constexpr uint32_t DoubleClickMs = 500;
    static constexpr int DoubleClickBox = 4;

    // Appends the messages of one event to out.
    void Translate(const PInputEvent& e, std::vector<PMsg>& out);

    // Modifier state as the translator sees it (both keys of a pair count).
    bool ShiftHeld() const { return m_shift[0] || m_shift[1]; }
    bool CtrlHeld() const { return m_ctrl[0] || m_ctrl[1]; }
    bool AltHeld() const { return m_alt[0] || m_alt[1]; }

private:
    void Key(const PInputEvent& e, std::vector<PMsg>& out);
    void Typed(const char* utf8, std::vector<PMsg>& out);
    void Button(const PInputEvent& e, bool down, std::vector<PMsg>& out);
    void MoveTo(int x, int y, std::vector<PMsg>& out);
    void LetGoOfEverything(std::vector<PMsg>& out);
    uint32_t MouseKeys() const;

    bool m_shift[2] = {};
    bool m_ctrl[2] = {};
    bool m_alt[2] = {};
    uint32_t m_buttons = 0; // MK_ bits of the held buttons
    uint32_t m_letGo = 0;   // MK_ bits of buttons let go when the focus left, not up yet
    std::vector<uint32_t> m_keysDown; // virtual keys down, in the order they went down
    bool m_posKnown = false;
    int m_x = 0, m_y = 0;
    // The last plain press, candidate for a double click.
    bool m_clickValid = false;
    PInputEvent::Button m_clickButton = PInputEvent::Left;
    uint32_t m_clickTime = 0;
    int m_clickX = 0, m_clickY = 0;
};
