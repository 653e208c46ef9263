/*
 * Scripts keyboard, text, mouse and window events, runs them through PInputTranslator and compares
 * the window messages that come out, in order. Feed passes the events and collects the messages,
 * and ExpectMessages compares their number, codes and wParam; lParam bits are checked separately
 * where they matter. The translator remembers held keys, buttons, the pointer position and the
 * last press, so the order of events in a script is part of the test, and a fresh translator means
 * a clean start. The remaining tests cover the SDL key mapping and the conversion between UTF-8
 * and Windows-1252.
 */
#include "platform/PCodePage.h"
#include "platform/PInputTranslator.h"
#include "platform/PKeys.h"

#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <initializer_list>
#include <vector>

namespace {

using E = PInputEvent;

struct Expect {
    uint32_t msg;
    uint32_t wParam;
};

// Feeds a scripted event list and returns every message it made.
std::vector<PMsg> Feed(PInputTranslator& t, std::initializer_list<PInputEvent> events)
{
    std::vector<PMsg> out;
    for (const PInputEvent& e : events)
        t.Translate(e, out);
    return out;
}

void ExpectMessages(const std::vector<PMsg>& got, std::initializer_list<Expect> want)
{
    // A wrong count ends this helper at once, which keeps the loop below from indexing past the
    // end of got. It does not end the calling test.
    ASSERT_EQ(got.size(), want.size());
    size_t i = 0;
    for (const Expect& w : want) {
        EXPECT_EQ(got[i].msg, w.msg) << "message " << i;
        EXPECT_EQ(got[i].wParam, w.wParam) << "message " << i;
        ++i;
    }
}

} // namespace

// The character comes from the text event and not from the key event, and it lands between the
// key's down and up because the events arrive in that order.
TEST(PInputTranslator, PlainKeyGivesDownCharUp)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Key(true, 'A'), E::Typed("a"), E::Key(false, 'A')});
    ExpectMessages(got, {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}});
    // The low word of lParam is the repeat count. Bit 30 tells whether the key was already down
    // before the message, so it is clear on a first press and set on a release.
    EXPECT_EQ(got[0].lParam & 0xFFFF, 1);
    EXPECT_EQ(got[0].lParam & (1 << 30), 0);
    EXPECT_NE(got[2].lParam & (1 << 30), 0);
    EXPECT_LT(got[2].lParam, 0); // transition bit: released
}

// No text event is fed here: Backspace, Tab, Enter and Escape must produce their characters from
// the key press alone.
TEST(PInputTranslator, ControlCharactersFollowTheirKeys)
{
    struct Case {
        uint32_t vk;
        uint32_t ch;
    };
    for (Case c : {Case{VK_BACK, 8}, Case{VK_TAB, 9}, Case{VK_RETURN, 13}, Case{VK_ESCAPE, 27}}) {
        PInputTranslator t;
        ExpectMessages(Feed(t, {E::Key(true, c.vk)}), {{WM_KEYDOWN, c.vk}, {WM_CHAR, c.ch}});
    }
}

// With Ctrl held the character is made from the key, as its place in the alphabet: C gives 67 - 64
// = 3 and Z gives 90 - 64 = 26. The typed "c" must be dropped or C would yield two characters; Z
// has no text event and still yields its code.
TEST(PInputTranslator, CtrlLetterTypesControlCodeAndDropsDesktopText)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Key(true, VK_CONTROL), E::Key(true, 'C'), E::Typed("c"), E::Key(true, 'Z'),
                       E::Key(false, 'Z'), E::Key(false, 'C'), E::Key(false, VK_CONTROL)});
    ExpectMessages(got, {{WM_KEYDOWN, VK_CONTROL},
                         {WM_KEYDOWN, 'C'},
                         {WM_CHAR, 3},
                         {WM_KEYDOWN, 'Z'},
                         {WM_CHAR, 26},
                         {WM_KEYUP, 'Z'},
                         {WM_KEYUP, 'C'},
                         {WM_KEYUP, VK_CONTROL}});
}

// Shift changes the character that arrives as text, while the key message keeps the same virtual
// key.
TEST(PInputTranslator, ShiftedLetterKeepsItsCodeAndTypesCapital)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Key(true, VK_SHIFT), E::Key(true, 'Q'), E::Typed("Q")});
    ExpectMessages(got, {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'Q'}, {WM_CHAR, 'Q'}});
}

// While Alt is down, the other keys' messages and the typed text take their system forms. The
// release of Alt itself is also a system message, although it ends that state.
TEST(PInputTranslator, AltCombinationsAreSystemKeys)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Key(true, VK_MENU), E::Key(true, 'F'), E::Typed("f"), E::Key(false, 'F'),
                       E::Key(true, VK_F11), E::Key(false, VK_F11), E::Key(false, VK_MENU)});
    ExpectMessages(got, {{WM_SYSKEYDOWN, VK_MENU},
                         {WM_SYSKEYDOWN, 'F'},
                         {WM_SYSCHAR, 'f'},
                         {WM_SYSKEYUP, 'F'},
                         {WM_SYSKEYDOWN, VK_F11},
                         {WM_SYSKEYUP, VK_F11},
                         {WM_SYSKEYUP, VK_MENU}});
    EXPECT_NE(got[1].lParam & (1 << 29), 0); // Alt context
}

// No Alt is held here; F10 takes the system form on its own, both down and up.
TEST(PInputTranslator, F10IsAlwaysASystemKey)
{
    PInputTranslator t;
    ExpectMessages(Feed(t, {E::Key(true, VK_F10), E::Key(false, VK_F10)}),
                   {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}});
}

// Each key message is judged by what is held at that moment: Alt goes down as a plain key because
// Ctrl is already held. The E must not turn into the control code 69 - 64 = 5, as it would with
// Ctrl alone, so that the typed text can come through.
TEST(PInputTranslator, AltWithCtrlHeldArrivesAsPlainKeys)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Key(true, VK_CONTROL), E::Key(true, VK_MENU), E::Key(true, 'E'), E::Typed("\xE2\x82\xAC"),
                       E::Key(false, 'E'), E::Key(false, VK_CONTROL), E::Key(false, VK_MENU)});
    // Ctrl+Alt is how a layout's third-level characters are typed: the euro sign comes through.
    ExpectMessages(got, {{WM_KEYDOWN, VK_CONTROL},
                         {WM_KEYDOWN, VK_MENU},
                         {WM_KEYDOWN, 'E'},
                         {WM_CHAR, 0x80},
                         {WM_KEYUP, 'E'},
                         {WM_KEYUP, VK_CONTROL},
                         {WM_SYSKEYUP, VK_MENU}}); // Ctrl already up: Alt alone again
}

// The fourth argument of Key marks the right-hand key. The key messages are still system ones, but
// the text arrives as WM_CHAR and not as WM_SYSCHAR, so an edit field receives the character.
TEST(PInputTranslator, RightAltAloneTypesLayoutCharacters)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Key(true, VK_MENU, false, true), E::Key(true, 'Q'), E::Typed("@")});
    ExpectMessages(got, {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'Q'}, {WM_CHAR, '@'}});
}

// Both Shift keys share one virtual key, so the translator has to track the two sides apart.
// Releasing the left one while the right one is down must leave Shift held.
TEST(PInputTranslator, ModifierPairsCountUntilBothKeysAreUp)
{
    PInputTranslator t;
    Feed(t, {E::Key(true, VK_SHIFT), E::Key(true, VK_SHIFT, false, true), E::Key(false, VK_SHIFT)});
    EXPECT_TRUE(t.ShiftHeld());
    Feed(t, {E::Key(false, VK_SHIFT, false, true)});
    EXPECT_FALSE(t.ShiftHeld());
}

// The third argument of Key marks an auto-repeat. Each repeat makes its own key down and
// character, and no key up comes between them.
TEST(PInputTranslator, AutoRepeatRepeatsKeyDownAndCharacter)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Key(true, VK_BACK), E::Key(true, VK_BACK, true), E::Key(true, VK_BACK, true)});
    ExpectMessages(got, {{WM_KEYDOWN, VK_BACK},
                         {WM_CHAR, 8},
                         {WM_KEYDOWN, VK_BACK},
                         {WM_CHAR, 8},
                         {WM_KEYDOWN, VK_BACK},
                         {WM_CHAR, 8}});
    EXPECT_EQ(got[0].lParam & (1 << 30), 0);
    // Index 2 is the second key down, after the first pair of messages; bit 30 is what tells a
    // repeat from a first press.
    EXPECT_NE(got[2].lParam & (1 << 30), 0);
}

// One text event can make several messages: the thirteen bytes here give four characters. What
// cannot be converted is skipped without losing the text after it.
TEST(PInputTranslator, TypedTextBecomesWindows1252Bytes)
{
    PInputTranslator t;
    // e acute, euro, u umlaut, a Greek omega (no byte: left out), a stray continuation byte
    // (malformed: left out), then the left double quotation mark.
    auto got = Feed(t, {E::Typed("\xC3\xA9\xE2\x82\xAC\xC3\xBC\xCE\xA9\x80\xE2\x80\x9C")});
    ExpectMessages(got, {{WM_CHAR, 0xE9}, {WM_CHAR, 0x80}, {WM_CHAR, 0xFC}, {WM_CHAR, 0x93}});
}

// Virtual key 0 stands for a key with no mapping, which is what PKeys::FromSdl returns for
// SDLK_UNKNOWN.
TEST(PInputTranslator, UnknownKeysMakeNoKeyMessages)
{
    PInputTranslator t;
    EXPECT_TRUE(Feed(t, {E::Key(true, 0), E::Key(false, 0)}).empty());
}

// A press where the pointer already is adds no move, but a press or release elsewhere is preceded
// by one. That move carries the buttons as they were before the change: none ahead of the right
// press, MK_RBUTTON ahead of its release. The button message itself carries the state after the
// change.
TEST(PInputTranslator, MouseMoveComesBeforeAButtonAtANewPosition)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Move(10, 20), E::Press(E::Left, 10, 20, 0), E::Release(E::Left, 10, 20),
                       E::Press(E::Right, 30, 40, 1000), E::Release(E::Right, 31, 40)});
    ExpectMessages(got, {{WM_MOUSEMOVE, 0},
                         {WM_LBUTTONDOWN, MK_LBUTTON},
                         {WM_LBUTTONUP, 0},
                         {WM_MOUSEMOVE, 0},
                         {WM_RBUTTONDOWN, MK_RBUTTON},
                         {WM_MOUSEMOVE, MK_RBUTTON},
                         {WM_RBUTTONUP, 0}});
    EXPECT_EQ(got[3].lParam, PMakePoint(30, 40));
    EXPECT_EQ(got[6].lParam, PMakePoint(31, 40));
}

TEST(PInputTranslator, MouseWordsCarryModifiersAndSignedPositions)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Key(true, VK_SHIFT), E::Key(true, VK_CONTROL), E::Move(-5, -7)});
    // The two modifier key downs make no characters, so the move is the third message.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].wParam, MK_SHIFT | MK_CONTROL);
    // The coordinates have to be read back as signed words; read as an unsigned 16-bit value, -5
    // would be 65531.
    EXPECT_EQ(PPointX(got[2].lParam), -5);
    EXPECT_EQ(PPointY(got[2].lParam), -7);
}

// The first press is at time 1000 and place (100, 100). A second one counts as a double click up
// to and including 500 ms later and with an offset of 2 pixels, but not at 501 ms, at 3 pixels or
// with the other button.
TEST(PInputTranslator, DoubleClicks)
{
    struct Case {
        const char* what;
        E second;
        uint32_t want;
    };
    const Case cases[] = {
        {"same place, quickly", E::Press(E::Left, 100, 100, 1300), WM_LBUTTONDBLCLK},
        {"at the time limit", E::Press(E::Left, 100, 100, 1500), WM_LBUTTONDBLCLK},
        {"too late", E::Press(E::Left, 100, 100, 1501), WM_LBUTTONDOWN},
        {"inside the box", E::Press(E::Left, 102, 98, 1100), WM_LBUTTONDBLCLK},
        {"outside the box", E::Press(E::Left, 103, 100, 1100), WM_LBUTTONDOWN},
        {"other button", E::Press(E::Right, 100, 100, 1100), WM_RBUTTONDOWN},
    };
    for (const Case& c : cases) {
        PInputTranslator t;
        auto got = Feed(t, {E::Press(E::Left, 100, 100, 1000), E::Release(E::Left, 100, 100), c.second});
        ASSERT_FALSE(got.empty());
        // Only the last message is compared, because a second press at another place has a mouse
        // move in front of it.
        EXPECT_EQ(got.back().msg, c.want) << c.what;
    }
}

// A double click uses up the press before it, so the third press starts a new pair even though it
// is just 100 ms after the second. The first press, at time 0, must be plain as well: a zero time
// is no sign of an earlier click.
TEST(PInputTranslator, ThirdPressIsPlainAndFourthDoubleAgain)
{
    PInputTranslator t;
    // Collects the press messages from all four rounds; the translator lives outside the loop so
    // that one round can pair with the next.
    std::vector<uint32_t> presses;
    for (uint32_t time : {0u, 100u, 200u, 300u}) {
        auto got = Feed(t, {E::Press(E::Right, 5, 5, time), E::Release(E::Right, 5, 5)});
        for (const PMsg& m : got)
            if (m.msg != WM_MOUSEMOVE && m.msg != WM_RBUTTONUP)
                presses.push_back(m.msg);
    }
    EXPECT_EQ(presses, (std::vector<uint32_t>{WM_RBUTTONDOWN, WM_RBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK}));
}

TEST(PInputTranslator, WheelNotchesAreSignedMultiplesOf120InTheHighWord)
{
    PInputTranslator t;
    auto got = Feed(t, {E::Press(E::Left, 1, 1, 0), E::WheelAt(1, 300, 200), E::WheelAt(-2, 300, 200), E::WheelAt(0, 0, 0)});
    // The press makes a move and a button down, and the two turns of the wheel make one message
    // each. A wheel event away from the last position adds no mouse move, and a turn of zero
    // notches makes nothing.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].msg, WM_MOUSEWHEEL);
    EXPECT_EQ(static_cast<int16_t>(got[2].wParam >> 16), 120);
    EXPECT_EQ(got[2].wParam & 0xFFFF, MK_LBUTTON);
    EXPECT_EQ(got[2].lParam, PMakePoint(300, 200));
    // Two notches towards the user give -2 * 120 = -240; the cast to a signed 16-bit value is
    // needed to see the sign.
    EXPECT_EQ(static_cast<int16_t>(got[3].wParam >> 16), -240);
}

TEST(PInputTranslator, CloseAndFocus)
{
    PInputTranslator t;
    E close;
    close.kind = E::Close;
    E focus;
    focus.kind = E::Focus;
    focus.gained = true;
    ExpectMessages(Feed(t, {close, focus}), {{WM_CLOSE, 0}, {WM_ACTIVATE, 1}});
}

// FromSdl takes the layout's key, the physical position and the Num Lock state, as no one of them
// is enough: letters go by the key, the digit row by position, and keypad digits turn into
// navigation keys when Num Lock is off.
TEST(PKeys, SdlKeysMapToVirtualKeys)
{
    struct Case {
        int32_t key;
        int32_t scan;
        bool numLock;
        uint32_t vk;
    };
    const Case cases[] = {
        {SDLK_q, SDL_SCANCODE_A, false, 'Q'},        // letters follow the layout (AZERTY's A key)
        {'&', SDL_SCANCODE_1, false, '1'},           // the digit row by position
        {SDLK_0, SDL_SCANCODE_0, false, '0'},
        {SDLK_F1, SDL_SCANCODE_F1, false, VK_F1},
        {SDLK_F8, SDL_SCANCODE_F8, false, VK_F8},
        {SDLK_F11, SDL_SCANCODE_F11, false, VK_F11},
        {SDLK_F12, SDL_SCANCODE_F12, false, VK_F12},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, true, VK_RETURN},
        {SDLK_KP_1, SDL_SCANCODE_KP_1, true, VK_NUMPAD0 + 1},
        {SDLK_KP_1, SDL_SCANCODE_KP_1, false, VK_END},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, true, VK_NUMPAD0},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, false, VK_INSERT},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, false, VK_DELETE},
        {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, false, VK_SUBTRACT},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, true, VK_ADD},
        {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, true, VK_DIVIDE},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false, VK_SHIFT},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, false, VK_CONTROL},
        {SDLK_RALT, SDL_SCANCODE_RALT, false, VK_MENU},
        {SDLK_PAUSE, SDL_SCANCODE_PAUSE, false, VK_PAUSE},
        {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, false, VK_CAPITAL},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, false, VK_PRIOR},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, false, VK_BACK},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, false, VK_SPACE},
        {0xFC, SDL_SCANCODE_LEFTBRACKET, false, VK_OEM_4}, // a German u-umlaut key
        {SDLK_MINUS, SDL_SCANCODE_MINUS, false, VK_OEM_MINUS},
        {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PKeys::FromSdl(c.key, c.scan, c.numLock), c.vk) << "key " << c.key;
    // FromSdl gives one code for both sides of a modifier, so the side has to be asked for
    // separately.
    EXPECT_TRUE(PKeys::IsRightModifier(SDLK_RSHIFT));
    EXPECT_FALSE(PKeys::IsRightModifier(SDLK_LALT));
}

TEST(PCodePage, EveryByteRoundTripsThroughUtf8)
{
    // Starts at 1 because a zero byte would end the C string. The range includes the bytes for
    // which Windows-1252 defines no character, such as 0x81, and those must survive the trip too.
    for (int b = 1; b < 256; ++b) {
        char text[2] = {static_cast<char>(b), 0};
        std::string utf8 = PCodePage::Cp1252ToUtf8(text);
        EXPECT_EQ(PCodePage::Utf8ToCp1252(utf8.c_str()), std::string(text)) << "byte " << b;
    }
    EXPECT_EQ(PCodePage::Cp1252ToUtf8("\x80\x99"), "\xE2\x82\xAC\xE2\x84\xA2");
}

TEST(PCodePage, MalformedUtf8IsLeftOut)
{
    const char* cases[] = {
        "\xC3",             // cut short
        "\xC0\xAF",         // overlong
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // beyond Unicode
        "\xFF",
    };
    for (const char* c : cases)
        EXPECT_EQ(PCodePage::Utf8ToCp1252(c), "") << c;
    // The broken lead byte is dropped but the letter after it is kept, so a bad sequence does not
    // swallow good text. The literal is split because "\xC3b" would be read as one longer hex
    // escape.
    EXPECT_EQ(PCodePage::Utf8ToCp1252("a\xC3" "b"), "ab");
    EXPECT_EQ(PCodePage::Utf8ToCp1252(nullptr), "");
}

// The focus leaves while keys and a button are held: the desktop sends their ups elsewhere,
// so the translator lets go of them itself, and drops the button's real up if it still comes.
TEST(PInputTranslator, LosingTheFocusLetsGoOfWhatIsHeld)
{
    // W is held with one repeat, which must still give a single key up. The pointer moves after
    // the press so that the press position and the last position differ.
    PInputTranslator t;
    E lost;
    lost.kind = E::Focus;
    lost.gained = false;
    Feed(t, {E::Key(true, VK_SHIFT), E::Key(true, 'W'), E::Key(true, 'W', true), E::Move(10, 10),
             E::Press(E::Right, 10, 10, 100), E::Move(30, 12)});
    std::vector<PMsg> got = Feed(t, {lost});
    // The releases come before WM_ACTIVATE, so a window hears that everything is up before it
    // learns that it is inactive.
    ExpectMessages(got, {{WM_KEYUP, 'W'},
                         {WM_KEYUP, VK_SHIFT},
                         {WM_RBUTTONUP, 0},
                         {WM_ACTIVATE, 0}});
    // The button is let go at the last known pointer position, (30, 12), and not at (10, 10) where
    // it was pressed.
    EXPECT_EQ(PPointX(got[2].lParam), 30);
    EXPECT_EQ(PPointY(got[2].lParam), 12);
    EXPECT_FALSE(t.ShiftHeld());

    // The real up arrives late (or never): nothing more is let go, and moves carry no button.
    ExpectMessages(Feed(t, {E::Release(E::Right, 40, 12), E::Move(50, 50)}), {{WM_MOUSEMOVE, 0}});
    // A new press after all that is a press like any other (not a double click of the old one).
    ExpectMessages(Feed(t, {E::Press(E::Right, 50, 50, 150), E::Release(E::Right, 50, 50)}),
                   {{WM_RBUTTONDOWN, MK_RBUTTON}, {WM_RBUTTONUP, 0}});
    // Losing the focus with nothing held says only that.
    ExpectMessages(Feed(t, {lost}), {{WM_ACTIVATE, 0}});
}
