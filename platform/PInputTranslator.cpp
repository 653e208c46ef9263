/*
 * Turns input events into Win32-style window messages, adding what the events leave out: modifier
 * and button bits, control characters, double clicks, and releases when the focus goes. Translate
 * routes an event to Key, Typed, MoveTo or Button, which keep track of held keys, modifiers,
 * buttons and the last position and append their messages to out. That state lasts between calls,
 * so events must be passed in the order they happened.
 */
#include "platform/PInputTranslator.h"

#include "platform/PCodePage.h"
#include "platform/PKeys.h"

#include <algorithm>
#include <cstdlib>
#include <string>

PInputEvent PInputEvent::Key(bool down, uint32_t vk, bool repeat, bool right)
{
    PInputEvent e;
    e.kind = down ? KeyDown : KeyUp;
    e.vk = vk;
    e.repeat = repeat;
    e.rightSide = right;
    return e;
}

PInputEvent PInputEvent::Typed(const char* utf8)
{
    PInputEvent e;
    e.kind = Text;
    e.text = utf8;
    return e;
}

PInputEvent PInputEvent::Move(int x, int y)
{
    PInputEvent e;
    e.kind = MouseMove;
    e.x = x;
    e.y = y;
    return e;
}

PInputEvent PInputEvent::Press(Button b, int x, int y, uint32_t timeMs)
{
    PInputEvent e;
    e.kind = ButtonDown;
    e.button = b;
    e.x = x;
    e.y = y;
    e.timeMs = timeMs;
    return e;
}

PInputEvent PInputEvent::Release(Button b, int x, int y)
{
    PInputEvent e;
    e.kind = ButtonUp;
    e.button = b;
    e.x = x;
    e.y = y;
    return e;
}

PInputEvent PInputEvent::WheelAt(int notches, int x, int y)
{
    PInputEvent e;
    e.kind = Wheel;
    e.notches = notches;
    e.screenX = x;
    e.screenY = y;
    return e;
}

namespace {

// Parts of a key message's lParam: a plain first press is 1, one with Alt 0x20000001, and a
// release adds bits 30 and 31.
constexpr int32_t kKeyRepeatCount = 1;
constexpr int32_t kKeyAltContext = 1 << 29;
constexpr int32_t kKeyWasDown = 1 << 30;
constexpr int32_t kKeyReleased = static_cast<int32_t>(1u << 31);

void Push(std::vector<PMsg>& out, uint32_t msg, uint32_t wParam, int32_t lParam)
{
    out.push_back(PMsg{msg, wParam, lParam});
}

} // namespace

void PInputTranslator::Translate(const PInputEvent& e, std::vector<PMsg>& out)
{
    switch (e.kind) {
    case PInputEvent::KeyDown:
    case PInputEvent::KeyUp:
        Key(e, out);
        break;
    case PInputEvent::Text:
        Typed(e.text, out);
        break;
    case PInputEvent::MouseMove:
        MoveTo(e.x, e.y, out);
        break;
    case PInputEvent::ButtonDown:
        Button(e, true, out);
        break;
    case PInputEvent::ButtonUp:
        Button(e, false, out);
        break;
    case PInputEvent::Wheel: {
        if (e.notches == 0)
            break;
        // Clamped so that narrowing to 16 bits cannot flip the sign: at the Win32 delta of 120,
        // 300 notches are 36000, past 32767.
        int delta = std::clamp(e.notches * WHEEL_DELTA, -32768, 32767);
        // The step through uint16_t keeps a negative delta in the high word, leaving the low word
        // to the button bits: -120 becomes 0xFF880000.
        uint32_t high = static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
        Push(out, WM_MOUSEWHEEL, high | MouseKeys(), PMakePoint(e.screenX, e.screenY));
        break;
    }
    case PInputEvent::Close:
        Push(out, WM_CLOSE, 0, 0);
        break;
    case PInputEvent::Focus:
        if (!e.gained)
            LetGoOfEverything(out);
        Push(out, WM_ACTIVATE, e.gained ? 1u : 0u, 0);
        break;
    case PInputEvent::Sight:
        Push(out, WM_SIZE, e.gained ? SIZE_RESTORED : SIZE_MINIMIZED, 0);
        break;
    }
}

void PInputTranslator::LetGoOfEverything(std::vector<PMsg>& out)
{
    // Keys first, the last one down first; then the buttons where the mouse was last seen.
    while (!m_keysDown.empty())
        Key(PInputEvent::Key(false, m_keysDown.back()), out);
    // A key has one entry in m_keysDown but a modifier has two side flags, so the key-ups above
    // can leave one set.
    m_shift[0] = m_shift[1] = m_ctrl[0] = m_ctrl[1] = m_alt[0] = m_alt[1] = false;
    static constexpr PInputEvent::Button kButtons[3] = {PInputEvent::Left, PInputEvent::Right, PInputEvent::Middle};
    static constexpr uint32_t kBit[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
    for (int b = 0; b < 3; ++b) {
        if (!(m_buttons & kBit[b]))
            continue;
        Button(PInputEvent::Release(kButtons[b], m_x, m_y), false, out);
        // Marked after the call, since Button clears this bit itself. The mark makes Button
        // swallow the real release when it comes.
        m_letGo |= kBit[b];
    }
    m_clickValid = false;
}

void PInputTranslator::Key(const PInputEvent& e, std::vector<PMsg>& out)
{
    if (e.vk == 0)
        return;
    const bool down = e.kind == PInputEvent::KeyDown;
    const int side = e.rightSide ? 1 : 0;
    {
        // Holds one entry per key: repeats add none, and a release takes it out, which is what
        // ends the loop in LetGoOfEverything.
        auto held = std::find(m_keysDown.begin(), m_keysDown.end(), e.vk);
        if (!down && held != m_keysDown.end())
            m_keysDown.erase(held);
        else if (down && held == m_keysDown.end())
            m_keysDown.push_back(e.vk);
    }
    bool* pair = e.vk == VK_SHIFT ? m_shift : e.vk == VK_CONTROL ? m_ctrl : e.vk == VK_MENU ? m_alt : nullptr;

    // Alt counts as held for its own key-down and key-up.
    if (pair && down)
        pair[side] = true;
    const bool alt = AltHeld();
    const bool ctrl = CtrlHeld();
    if (pair && !down)
        pair[side] = false;

    // Alt+F4 goes out as a system key, while a key with both Ctrl and Alt held stays a plain one.
    const bool sys = e.vk == VK_F10 || (alt && !ctrl);
    int32_t lParam = kKeyRepeatCount | (alt ? kKeyAltContext : 0);
    if (down) {
        if (e.repeat)
            lParam |= kKeyWasDown;
        Push(out, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, e.vk, lParam);
    } else {
        Push(out, sys ? WM_SYSKEYUP : WM_KEYUP, e.vk, lParam | kKeyWasDown | kKeyReleased);
        return;
    }
    if (sys)
        return;

    // Characters that desktop text input does not deliver: control codes.
    uint32_t ch = 0;
    // Ctrl+C gives 3 and Ctrl+Tab gives nothing. With Ctrl and Alt both held, the second table
    // applies.
    if (ctrl && !alt) {
        if (e.vk >= 'A' && e.vk <= 'Z')
            ch = e.vk - 'A' + 1;
        else if (e.vk == VK_RETURN)
            ch = 10;
        else if (e.vk == VK_BACK)
            ch = 127;
        else if (e.vk == VK_SPACE)
            ch = ' ';
        else if (e.vk == VK_ESCAPE)
            ch = 27;
    } else {
        if (e.vk == VK_BACK)
            ch = 8;
        else if (e.vk == VK_TAB)
            ch = 9;
        else if (e.vk == VK_RETURN)
            ch = 13;
        else if (e.vk == VK_ESCAPE)
            ch = 27;
    }
    if (ch)
        Push(out, WM_CHAR, ch, lParam);
}

void PInputTranslator::Typed(const char* utf8, std::vector<PMsg>& out)
{
    const bool alt = AltHeld();
    const bool ctrl = CtrlHeld();
    // Ctrl combinations type control codes only (made with the key-down).
    if (ctrl && !alt)
        return;
    // Text typed with the right Alt alone is the layout's AltGr character, as with Ctrl+Alt.
    const bool sys = alt && !ctrl && m_alt[0];
    for (char c : PCodePage::Utf8ToCp1252(utf8)) {
        auto b = static_cast<uint8_t>(c);
        // Key has already made the control characters from the key-down; without this, Enter could
        // arrive twice.
        if (b < 32 || b == 127)
            continue;
        Push(out, sys ? WM_SYSCHAR : WM_CHAR, b, kKeyRepeatCount);
    }
}

uint32_t PInputTranslator::MouseKeys() const
{
    // m_buttons is kept in MK_ bits and needs no mapping. Button changes it before asking, so a
    // press message includes its own button and a release message does not.
    return m_buttons | (ShiftHeld() ? MK_SHIFT : 0) | (CtrlHeld() ? MK_CONTROL : 0);
}

void PInputTranslator::MoveTo(int x, int y, std::vector<PMsg>& out)
{
    // m_posKnown lets the first position through even if it equals the initial m_x and m_y.
    if (m_posKnown && x == m_x && y == m_y)
        return;
    m_posKnown = true;
    m_x = x;
    m_y = y;
    Push(out, WM_MOUSEMOVE, MouseKeys(), PMakePoint(x, y));
}

void PInputTranslator::Button(const PInputEvent& e, bool down, std::vector<PMsg>& out)
{
    static constexpr uint32_t kBit[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
    static constexpr uint32_t kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    const int b = e.button;

    if (!down && (m_letGo & kBit[b])) {
        m_letGo &= ~kBit[b]; // already let go when the focus left
        return;
    }
    m_letGo &= ~kBit[b];
    // Sent before m_buttons changes, so the move carries the old button state.
    MoveTo(e.x, e.y, out);
    if (!down) {
        m_buttons &= ~kBit[b];
        // Win32 numbers a button's down, up and double click in a row, hence + 1 here and + 2
        // below.
        Push(out, kDown[b] + 1, MouseKeys(), PMakePoint(e.x, e.y));
        return;
    }
    m_buttons |= kBit[b];
    // Time and distance are measured from the earlier press, not from its release, with half the
    // box allowed to either side.
    const bool dbl = m_clickValid && m_clickButton == e.button && e.timeMs - m_clickTime <= DoubleClickMs &&
                     std::abs(e.x - m_clickX) <= DoubleClickBox / 2 && std::abs(e.y - m_clickY) <= DoubleClickBox / 2;
    if (dbl) {
        // A third press starts over as a plain press.
        m_clickValid = false;
    } else {
        // The press becomes the new reference, so a quick left, right, left makes no double click.
        m_clickValid = true;
        m_clickButton = e.button;
        m_clickTime = e.timeMs;
        m_clickX = e.x;
        m_clickY = e.y;
    }
    Push(out, dbl ? kDown[b] + 2 : kDown[b], MouseKeys(), PMakePoint(e.x, e.y));
}
