// The component kinds' events and states on the null device, driven through the manager's
// input routing like the game drives them: buttons and radio groups, edit boxes typing and
// editing, list boxes hovering, selecting and wrapping text, containers scrolling and
// revealing, sliders dragged, icons, status bars, lines, grids and range gauges.

#include "GuiRig.h"

#include "engine/DApplication.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiStatus.h"
#include "gui/DTextLayer.h"
#include "engine/DInterferenceGrid.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxResource.h"
#include "platform/PMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace guitest;

namespace {

// One screen whose window (at the origin, own text layer) is read from a GUI file body.
struct Kinds {
    Rig rig;
    Screen screen;
    std::unique_ptr<GuiFile> file;

    bool Open(const std::string& body)
    {
        if (!rig.OpenNull())
            return false;
        file = std::make_unique<GuiFile>("kinds", "0 0 1024 768 true false\n" + body);
        screen.window = rig.manager->LoadWindow("K", &screen, file->name.c_str());
        if (!screen.window || !screen.window->Show())
            return false;
        rig.Frame(0.0f);
        return true;
    }
    template <class T>
    T* Get(const char* name)
    {
        return static_cast<T*>(screen.window->FindComponent(name));
    }
    void Move(int x, int y) { rig.manager->OnInput(WM_MOUSEMOVE, 0, PMakePoint(x, y)); }
    bool Press(int x, int y, uint32_t msg = WM_LBUTTONDOWN)
    {
        Move(x, y);
        return rig.manager->OnInput(msg, 0, PMakePoint(x, y));
    }
    void Type(const char* text)
    {
        for (const char* p = text; *p; ++p)
            rig.manager->OnInput(WM_CHAR, uint8_t(*p), 0);
    }
};

const char* const ButtonDef = "BUTTON \"b\" 100 100 80 30 \"\" \"\" \"\" State 0 #1 \"\" State 1 #2 \"\" END\n"
                              "BUTTON \"one\" 300 100 80 30 \"\" \"\" \"\" State 0 #1 \"\" END\n"
                              "RADIOBUTTONS\n"
                              " BUTTON \"r1\" 100 200 40 20 \"\" \"\" \"\" State 0 #1 \"\" State 1 #2 \"\" END\n"
                              " BUTTON \"r2\" 150 200 40 20 \"\" \"\" \"\" State 0 #1 \"\" State 1 #2 \"\" END\n"
                              "END\n";

TEST(GuiButton, PressesToggleStatesAndReportThem)
{
    Kinds k;
    ASSERT_TRUE(k.Open(ButtonDef));
    auto* b = k.Get<DGuiButton>("b");
    ASSERT_NE(b, nullptr);
    k.Move(120, 110);
    EXPECT_EQ(k.screen.Of("b"), (std::vector<uint32_t>{20000, 1004}));
    k.screen.events.clear();
    EXPECT_TRUE(k.Press(120, 110));
    EXPECT_EQ(b->State(), 1);
    EXPECT_TRUE(k.Press(120, 110));
    EXPECT_EQ(b->State(), 0);
    EXPECT_TRUE(k.Press(120, 110, WM_RBUTTONDOWN));
    EXPECT_TRUE(k.Press(120, 110, WM_LBUTTONDBLCLK)); // no state change on double clicks
    EXPECT_TRUE(k.Press(120, 110, WM_RBUTTONDBLCLK));
    // Releases are never taken by a button.
    EXPECT_FALSE(k.rig.manager->OnInput(WM_LBUTTONUP, 0, PMakePoint(120, 110)));
    EXPECT_EQ(k.screen.Of("b"), (std::vector<uint32_t>{1000 | 1u << 16, 1000, 1002 | 1u << 16, 1001, 1003}));
    EXPECT_EQ(b->State(), 1);
    k.Move(500, 500);
    EXPECT_EQ(k.screen.Of("b").back(), 1005u);
    // A button with only state 0 stays there and reports 1000 each time.
    auto* one = k.Get<DGuiButton>("one");
    k.Press(320, 110);
    k.Press(320, 110);
    EXPECT_EQ(one->State(), 0);
    EXPECT_EQ(k.screen.Of("one"), (std::vector<uint32_t>{20000, 1004, 1000, 1000}));
    // An undefined state is ignored.
    one->SetState(2);
    EXPECT_EQ(one->State(), 0);
}

TEST(GuiButton, RadioGroupsSwitchOnlyOneOn)
{
    Kinds k;
    ASSERT_TRUE(k.Open(ButtonDef));
    auto* r1 = k.Get<DGuiButton>("r1");
    auto* r2 = k.Get<DGuiButton>("r2");
    k.Press(110, 205);
    EXPECT_EQ(r1->State(), 1);
    k.Press(110, 205); // stays on, still reports
    EXPECT_EQ(r1->State(), 1);
    EXPECT_EQ(k.screen.Of("r1").back(), 1000 | 1u << 16);
    k.Press(160, 205);
    EXPECT_EQ(r2->State(), 1);
    EXPECT_EQ(r1->State(), 0);
    r1->SetState(1); // screens switch states directly
    EXPECT_EQ(r2->State(), 0);
}

TEST(GuiButton, RadialHitAndMovedButtons)
{
    Kinds k;
    ASSERT_TRUE(k.Open("BUTTON \"round\" 100 100 40 40 \"\" \"\" \"\" RadialHit Border #4 END\n"));
    auto* b = k.Get<DGuiButton>("round");
    k.rig.Frame(0.0f);
    EXPECT_TRUE(b->HitTest(120, 120));
    EXPECT_TRUE(b->HitTest(120, 101));
    EXPECT_FALSE(b->HitTest(102, 102)); // the square's corner is outside the circle
    // A moved button is hit where it stands now.
    b->MoveTo(300, 300);
    k.rig.Frame(0.0f);
    EXPECT_TRUE(b->HitTest(320, 320));
    EXPECT_FALSE(b->HitTest(120, 120));
}

TEST(GuiClosing, TheScaleOffsetRunsDownEveryHundredUnits)
{
    Kinds k;
    ASSERT_TRUE(k.Open("CLOSING \"g\" 10 10 60 60 \"\" \"\" \"\" ArcColor #4 LineColor #6 END\n"));
    auto* g = k.Get<DGuiClosing>("g");
    ASSERT_NE(g, nullptr);
    for (auto [d, offset] : {std::pair{0, 25.0f}, {123, 19.25f}, {50, 12.5f}, {99, 0.25f}, {100, 25.0f}}) {
        g->SetDistance(d);
        EXPECT_NEAR(g->offset, offset, 1e-4) << d;
    }
    k.Press(30, 30);
    EXPECT_TRUE(k.screen.Of("g").empty()); // never hovered, no events
}

const char* const EditDef = "EDITBOX \"e\" 100 100 200 24 \"\" \"\" \"\" Writable Font 0 FontSize 1 HorAlign left "
                            "TextColor #7 END\n"
                            "EDITBOX \"label\" 100 200 200 24 \"\" \"\" \"\" Text \"hello\" END\n";

TEST(GuiEditBox, TypesDeletesAndStoresUpperCase)
{
    Kinds k;
    ASSERT_TRUE(k.Open(EditDef));
    auto* e = k.Get<DGuiEditBox>("e");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(k.Press(150, 110));
    EXPECT_EQ(k.screen.Of("e"), (std::vector<uint32_t>{20000, 2000, 2004}));
    EXPECT_TRUE(e->editing);
    e->SetText("");
    k.Type("ab%c");
    EXPECT_STREQ(e->Text(), "ABC"); // '%' shares its code with a cursor key: ignored
    EXPECT_EQ(e->cursor, 3);
    k.Type("\b");
    EXPECT_STREQ(e->Text(), "AB");
    EXPECT_EQ(e->cursor, 2);
    k.screen.events.clear();
    k.Type("\r");
    EXPECT_EQ(e->cursor, 0);
    EXPECT_EQ(k.screen.Of("e"), std::vector<uint32_t>{2005});
    // Typing at the cursor replaces the character there.
    k.Type("x");
    EXPECT_STREQ(e->Text(), "XB");
    EXPECT_EQ(k.screen.Of("e").back(), 2006u);
    // A key-down reaches the box as message 0: refused, the cursor goes back to the start.
    k.rig.manager->OnInput(WM_KEYDOWN, 'Q', 0);
    EXPECT_EQ(e->cursor, 0);
    // Setting a lower-case text stores it in upper case with the cursor at 0.
    e->SetText("velarn");
    EXPECT_STREQ(e->Text(), "VELARN");
    EXPECT_EQ(e->cursor, 0);
    int n = 0;
    e->SetText("42");
    EXPECT_TRUE(e->GetInt(&n));
    EXPECT_EQ(n, 42);
    e->SetFloat(1.5f);
    EXPECT_STREQ(e->Text(), "1.50");
    // Read back as a float: what "%f" takes from the text, false when nothing parses.
    struct FloatCase {
        const char* text;
        bool parses;
        float value;
    };
    for (FloatCase c : {FloatCase{"1.50", true, 1.5f}, FloatCase{"-3", true, -3.0f}, FloatCase{"2.5E1", true, 25.0f},
                        FloatCase{"7 SHIPS", true, 7.0f}, FloatCase{"SHIPS", false, 0.0f}, FloatCase{"", false, 0.0f}}) {
        e->SetText(c.text);
        float f = -99.0f;
        EXPECT_EQ(e->GetFloat(&f), c.parses) << c.text;
        if (c.parses) {
            EXPECT_FLOAT_EQ(f, c.value) << c.text;
        }
    }
    // A read-only box never edits; its text came through the text list.
    auto* label = k.Get<DGuiEditBox>("label");
    EXPECT_STREQ(label->Text(), "HELLO");
    k.Press(150, 210);
    EXPECT_FALSE(label->editing);
    k.Type("z");
    EXPECT_STREQ(label->Text(), "HELLO");
}

// A box fades out at 1.0 a second and stops there, fades back in the same way, and a reset
// shows it whole at once; the fade is the alpha of the box's filter colour.
TEST(GuiEditBox, FadesOutAndBackAndAResetShowsItAtOnce)
{
    Kinds k;
    ASSERT_TRUE(k.Open(EditDef));
    auto* e = k.Get<DGuiEditBox>("e");
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->def.filter.a, 1.0f);
    e->Fade(true);
    struct Step {
        float dt;
        float alpha;
    };
    for (Step st : {Step{0.25f, 0.75f}, Step{0.25f, 0.5f}, Step{1.0f, 0.0f}, Step{1.0f, 0.0f}}) {
        k.rig.Frame(st.dt);
        EXPECT_NEAR(e->def.filter.a, st.alpha, 1e-4f);
    }
    e->Fade(false);
    for (Step st : {Step{0.5f, 0.5f}, Step{1.0f, 1.0f}, Step{1.0f, 1.0f}}) {
        k.rig.Frame(st.dt);
        EXPECT_NEAR(e->def.filter.a, st.alpha, 1e-4f);
    }
    e->Fade(true);
    k.rig.Frame(0.5f);
    EXPECT_NEAR(e->def.filter.a, 0.5f, 1e-4f);
    e->ResetFade();
    EXPECT_EQ(e->fadeValue, 0.0f);
    k.rig.Frame(0.5f); // idle: no longer fading
    EXPECT_FLOAT_EQ(e->def.filter.a, 1.0f);
}

// A box sized to its own text extent (as the tooltip sizes itself) shows all of its text:
// the glyphs span the box's middle with the margins on both sides, whatever the alignment.
TEST(GuiEditBox, TextSizedToItsExtentSitsInsideTheMargins)
{
    for (const char* align : {"left", "center", "right"}) {
        SCOPED_TRACE(align);
        Kinds k;
        ASSERT_TRUE(k.Open(std::string("EDITBOX \"t\" 100 100 10 20 \"\" \"\" \"\" Font 0 FontSize 1 HorAlign ") + align +
                           " END\n"));
        auto* e = k.Get<DGuiEditBox>("t");
        ASSERT_NE(e, nullptr);
        e->SetText("END TURN");
        e->SetSize(int32_t(e->TextExtent()), 20);
        k.rig.Frame(0.0f);
        DTextLayer* layer = e->drawnLayer;
        ASSERT_NE(layer, nullptr);
        float left = 1e9f, right = -1e9f;
        int glyphs = 0;
        for (const DTextLayer::Glyph* g = layer->glyphs.first; g; g = g->next) {
            if (g->key != e->id)
                continue;
            const auto* v = static_cast<const float*>(
                layer->fonts[g->font].buffer->Lock(g->firstVertex, 6));
            ASSERT_NE(v, nullptr);
            const size_t stride = 7; // x, y, z, rhw, colour, u, v
            left = std::min(left, std::min(v[0], v[stride * 5]));
            right = std::max(right, std::max(v[0], v[stride * 5]));
            ++glyphs;
        }
        ASSERT_EQ(glyphs, 8) << "every character of the text drawn";
        const float x0 = 100.0f + e->box.spacing, x1 = 100.0f + float(e->def.w) - e->box.spacing;
        EXPECT_GE(left, x0 - 1.0f) << "the first letter starts inside the left margin";
        EXPECT_LE(right, x1 + 1.0f) << "the last letter ends inside the right margin";
        EXPECT_GE(right - left, e->TextExtent() - 2.0f * e->box.spacing - 1.0f) << "no letter cut by the margins";
    }
}

// A label made writable takes the typing at the end of its text: nothing of what it showed is
// overwritten. Made read-only again it takes no more.
TEST(GuiEditBox, ABoxMadeWritableTypesOnAfterItsText)
{
    Kinds k;
    ASSERT_TRUE(k.Open(EditDef));
    auto* label = k.Get<DGuiEditBox>("label");
    ASSERT_NE(label, nullptr);
    ASSERT_STREQ(label->Text(), "HELLO");
    ASSERT_FALSE(label->editing);
    label->SetWritable(true);
    EXPECT_TRUE(label->editing);
    EXPECT_EQ(label->cursor, 5);
    k.Type("x");
    EXPECT_STREQ(label->Text(), "HELLOX");
    k.Type("\b");
    EXPECT_STREQ(label->Text(), "HELLO") << "Backspace takes the last letter";
    label->SetWritable(false);
    EXPECT_FALSE(label->editing);
    k.Type("y");
    EXPECT_STREQ(label->Text(), "HELLO");
    // Writable again, after a text set in between: the cursor goes to the new end.
    label->SetText("ab");
    label->SetWritable(true);
    EXPECT_EQ(label->cursor, 2);
    k.Type("c");
    EXPECT_STREQ(label->Text(), "ABC");
}

TEST(GuiEditBox, TextIsCutAndInsertionsThatDoNotFitAreRefused)
{
    Kinds k;
    ASSERT_TRUE(k.Open(EditDef));
    auto* e = k.Get<DGuiEditBox>("e");
    std::string longText(300, 'k');
    e->SetText(longText.c_str());
    EXPECT_EQ(std::strlen(e->Text()), 255u);
    e->SetText("");
    e->SetWritable(true);
    k.rig.Frame(0.0f);
    for (int i = 0; i < 100; ++i)
        k.Type("w");
    // The box is 200 wide: the text stops growing once it is wider than that.
    DTextLayer* layer = e->Layer();
    ASSERT_NE(layer, nullptr);
    EXPECT_LT(std::strlen(e->Text()), 40u);
    EXPECT_LE(layer->TextWidthRange(e->Text(), e->Text() + std::strlen(e->Text()) - 1), 200.0f - 6.0f);
}

TEST(GuiEditBox, TypeOutShowsSevenCharactersInATenthOfASecond)
{
    Kinds k;
    ASSERT_TRUE(k.Open(EditDef));
    auto* e = k.Get<DGuiEditBox>("label");
    e->box.typeOutMode = 1;
    e->SetText("ABCDEFG");
    EXPECT_TRUE(e->TypingOut());
    k.rig.Frame(0.05f);
    EXPECT_TRUE(e->TypingOut());
    EXPECT_NEAR(e->typedCount, 3.5f, 0.01f);
    k.rig.Frame(0.05f);
    k.rig.Frame(0.01f);
    EXPECT_FALSE(e->TypingOut());
    EXPECT_FLOAT_EQ(e->typedCount, 7.0f);
    // The same text again, in any case, does not restart it.
    e->SetText("abcdefg");
    EXPECT_FALSE(e->TypingOut());
}

const char* const ListDef = "LISTBOX \"l\" 100 100 300 100 \"\" \"\" \"\"\n"
                            "  CellHeight 20\n  CellDy 5\n  Mark #17\n  Rows 3\n"
                            "  Column\n    CellWidth 300\n"
                            "    Component EDITBOX \"t\" 0 0 300 20 \"\" \"\" \"\" Font 0 FontSize 1 END\n"
                            "  END\nEND\n"
                            "LISTBOX \"plain\" 500 100 200 100 \"\" \"\" \"\"\n  CellHeight 20\n  Rows 2\n"
                            "  Column\n    CellWidth 200\n"
                            "    Component EDITBOX \"t\" 0 0 200 20 \"\" \"\" \"\" END\n"
                            "  END\nEND\n";

TEST(GuiListBox, HoversSelectsAndMarksWithTheMouse)
{
    Kinds k;
    ASSERT_TRUE(k.Open(ListDef));
    auto* l = k.Get<DGuiListBox>("l");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->RowCount(), 3);
    EXPECT_EQ(l->def.h, 3 * 25 - 5);
    k.Move(150, 110); // row 0
    k.Move(150, 135); // row 1
    k.screen.events.clear();
    EXPECT_TRUE(k.Press(150, 160)); // row 2
    EXPECT_EQ(k.screen.Of("l"), (std::vector<uint32_t>{3010 | 1u << 16, 3009 | 2u << 16, 3007 | 2u << 16,
                                                         3000 | 2u << 16}));
    int row = -1;
    EXPECT_TRUE(l->GetSelectedRow(&row));
    EXPECT_EQ(row, 2);
    k.screen.events.clear();
    k.Press(150, 110);
    EXPECT_EQ(k.screen.Of("l"), (std::vector<uint32_t>{3010 | 2u << 16, 3009, 3008 | 2u << 16, 3007, 3000}));
    k.screen.events.clear();
    k.rig.manager->OnInput(WM_LBUTTONUP, 0, PMakePoint(150, 110));
    EXPECT_EQ(k.screen.Of("l"), std::vector<uint32_t>{3011});
    // A disabled row is neither hovered nor selected.
    l->DisableRow(1);
    k.Press(150, 135);
    EXPECT_EQ(l->hoveredRow, -1);
    EXPECT_TRUE(l->GetSelectedRow(&row));
    EXPECT_EQ(row, -1);
    // Selecting in code reports nothing.
    k.screen.events.clear();
    EXPECT_TRUE(l->SelectRow(2));
    EXPECT_EQ(l->selectedRow, 2);
    EXPECT_TRUE(k.screen.Of("l").empty());
}

TEST(GuiListBox, AListWithoutMarksNeverHoversButReportsClicks)
{
    Kinds k;
    ASSERT_TRUE(k.Open(ListDef));
    auto* l = k.Get<DGuiListBox>("plain");
    EXPECT_FALSE(l->EnableRow(0));
    EXPECT_FALSE(l->SelectRow(0));
    k.Move(550, 105);
    EXPECT_EQ(l->hoveredRow, -1);
    k.screen.events.clear();
    EXPECT_TRUE(k.Press(550, 125, WM_RBUTTONDOWN));
    EXPECT_EQ(k.screen.Of("plain").back(), 3002u | 1u << 16);
    // Every move over the list but off its cells reports 3010 with no row (0xFFFF).
    l->HideRow(1);
    k.screen.events.clear();
    k.Move(550, 125);
    k.Move(560, 130);
    EXPECT_EQ(k.screen.Of("plain"), (std::vector<uint32_t>{3010 | 0xFFFFu << 16, 3010 | 0xFFFFu << 16}));
}

TEST(GuiListBox, RowsAndColumnText)
{
    Kinds k;
    ASSERT_TRUE(k.Open(ListDef));
    auto* l = k.Get<DGuiListBox>("l");
    l->SetRowCount(300);
    EXPECT_EQ(l->RowCount(), 256);
    EXPECT_FALSE(l->AddRow());
    EXPECT_EQ(l->def.h, 256 * 25);
    l->SetRowCount(2);
    EXPECT_EQ(l->def.h, 2 * 25);
    EXPECT_EQ(l->GetCell(0, 2), nullptr);
    EXPECT_EQ(l->GetCell(1, 0), nullptr);
    // Two short words joined by a forced break fill two rows.
    EXPECT_EQ(l->SetColumnText(0, "orin@velt", 0), 2);
    EXPECT_STREQ(static_cast<DGuiEditBox*>(l->GetCell(0, 0))->Text(), "ORIN");
    EXPECT_STREQ(static_cast<DGuiEditBox*>(l->GetCell(0, 1))->Text(), "VELT");
    // A text longer than the rows left stops at the last row.
    l->SetRowCount(3);
    const char* longText = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                           "fifteen sixteen seventeen eighteen nineteen twenty twentyone twentytwo";
    EXPECT_EQ(l->SetColumnText(0, longText, 1), 2);
    EXPECT_STREQ(static_cast<DGuiEditBox*>(l->GetCell(0, 0))->Text(), "ORIN"); // above the first row
    EXPECT_STRNE(static_cast<DGuiEditBox*>(l->GetCell(0, 2))->Text(), "");
    EXPECT_EQ(l->SetColumnText(3, "x", 0), 0);
    EXPECT_FALSE(l->SetCellText(0, 9, "x"));
    // A number into an edit box cell, as "%d"; none into a cell that is not there.
    EXPECT_TRUE(l->SetCellNumber(0, 2, -17));
    EXPECT_STREQ(static_cast<DGuiEditBox*>(l->GetCell(0, 2))->Text(), "-17");
    EXPECT_STREQ(static_cast<DGuiEditBox*>(l->GetCell(0, 0))->Text(), "ORIN"); // the others stay
    EXPECT_FALSE(l->SetCellNumber(0, 3, 5));
    EXPECT_FALSE(l->SetCellNumber(1, 0, 5));
}

TEST(GuiContainer, MeasuresScrollsAndReveals)
{
    Kinds k;
    ASSERT_TRUE(k.Open("CONTAINER \"c\" 100 100 300 50 \"\" \"\" \"\"\n  Clipper\n  Efx 1 #4\n"
                       "  EDITBOX \"a\" 0 0 100 20 \"\" \"\" \"\" END\n"
                       "  EDITBOX \"b\" 0 100 100 20.5 \"\" \"\" \"\" END\n"
                       "  WIDGET \"skipped\"\n"
                       "  EDITBOX \"c\" 10 10 290 20 \"\" \"\" \"\" END\n"
                       "END\n"
                       "CONTAINER \"empty\" 0 0 10 10 \"\" \"\" \"\" Clipper END\n"));
    auto* c = k.Get<DGuiContainer>("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ChildCount(), 3);
    EXPECT_EQ(c->contentW, 300);
    EXPECT_EQ(c->contentH, 120);
    EXPECT_NE(c->FindChild("B"), nullptr);
    EXPECT_EQ(c->GetChild(-5), c->FindChild("a"));
    EXPECT_EQ(c->GetChild(1000), c->FindChild("c"));
    c->SetScroll(0, 500);
    EXPECT_FLOAT_EQ(c->scrollY, 70.0f);
    c->SetScroll(0, -4);
    EXPECT_FLOAT_EQ(c->scrollY, 0.0f);
    auto* empty = k.Get<DGuiContainer>("empty");
    EXPECT_EQ(empty->contentW, 1);
    EXPECT_TRUE(empty->ContentFits());
    empty->SetScroll(0, 30);
    EXPECT_FLOAT_EQ(empty->scrollY, 0.0f);
    EXPECT_EQ(empty->GetChild(0), nullptr);
    // The reveal of a 300-wide container runs 0.75 s.
    EXPECT_TRUE(c->intro);
    for (int i = 0; i < 7; ++i)
        k.rig.Frame(0.1f);
    EXPECT_TRUE(c->intro);
    EXPECT_NEAR(c->reveal, 280.0f, 1.0f);
    EXPECT_EQ(c->viewport.Width, 280u);
    k.rig.Frame(0.1f);
    k.rig.Frame(0.0f);
    EXPECT_FALSE(c->intro);
}

TEST(GuiSlider, DragsWithinItsRangeAndSteps)
{
    Kinds k;
    ASSERT_TRUE(k.Open("SLIDER \"s\" 100 100 200 20 \"\" \"\" \"\" END\n"
                       "SLIDER \"st\" 100 200 200 20 \"\" \"\" \"\" Resolution 5 END\n"));
    DApplication app;
    g_application = &app;
    auto* s = k.Get<DGuiSlider>("s");
    ASSERT_NE(s, nullptr);
    k.Move(150, 110);
    EXPECT_TRUE(k.screen.Of("s").size() == 1); // entered; no value without the button down
    app.mouseButtons = 1;
    k.Move(300, 110);
    EXPECT_FLOAT_EQ(s->value, 1.0f);
    EXPECT_EQ(k.screen.Of("s").back(), 4000u + (65535u << 16));
    // Out to the left with the button down: 0, and the screen hears of it (after the 20001),
    // so that what it keeps follows the knob.
    const size_t events = k.screen.Of("s").size();
    k.Move(50, 110);
    EXPECT_FLOAT_EQ(s->value, 0.0f);
    ASSERT_EQ(k.screen.Of("s").size(), events + 2);
    EXPECT_EQ(k.screen.Of("s").back(), 4000u);
    // Back in and out to the right: 1, told the same way; out again where it already stands
    // tells nothing new.
    k.Move(150, 110);
    k.Move(350, 110);
    EXPECT_FLOAT_EQ(s->value, 1.0f);
    EXPECT_EQ(k.screen.Of("s").back(), 4000u + (65535u << 16));
    k.Move(300, 110);
    const size_t atEnd = k.screen.Of("s").size();
    k.Move(360, 110);
    EXPECT_EQ(k.screen.Of("s").size(), atEnd + 1); // only the 20001
    // Out past the window's own left edge (the window keeps the mouse while the button is
    // held): left of the slider, so 0.
    k.Move(150, 110);
    k.Move(-20, 110);
    EXPECT_FLOAT_EQ(s->value, 0.0f);
    EXPECT_EQ(k.screen.Of("s").back(), 4000u);
    auto* st = k.Get<DGuiSlider>("st");
    for (auto [x, index] : {std::pair{100, 0}, {149, 1}, {201, 2}, {240, 3}, {290, 4}}) {
        k.Move(x, 210);
        EXPECT_EQ(k.screen.Of("st").back(), 4000u | uint32_t(index) << 16) << x;
        EXPECT_EQ(st->EventValue(), uint32_t(index)) << x;
    }
    g_application = nullptr;
}

TEST(GuiIcon, StatesAndCodeSetPictures)
{
    Kinds k;
    ASSERT_TRUE(k.Open("ICON \"i\" 100 100 32 32 \"\" \"\" \"\"\n"
                       "  State Picture \"icons\\rombusz\" Color #4 END\n"
                       "  State Color #6 Direction forward\n" // a word outside the block ends it
                       "  RedSize\nEND\n"));
    auto* i = k.Get<DGuiIcon>("i");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->stateCount, 2);
    EXPECT_EQ(i->redSize, 1);
    EXPECT_EQ(i->states[1].direction, 1);
    i->SetState(5);
    EXPECT_EQ(i->current, 0);
    i->SetState(1);
    EXPECT_EQ(i->current, 1);
    k.rig.Frame(0.0f);
    EXPECT_EQ(i->batchCount, 0); // state 1 has no picture
    i->SetStatePicture(1, "icons\\nyil");
    k.rig.Frame(0.0f);
    EXPECT_EQ(i->batchCount, 1);
    EXPECT_FALSE(k.Press(110, 110)); // icons take no input
}

TEST(GuiStatus, ValuesTitlesAndStyles)
{
    Kinds k;
    ASSERT_TRUE(k.Open("STATUS \"s\" 100 100 200 30 \"\" \"\" \"\" Style LHOR_TITLE_NUM Title \"core\" END\n"
                       "STATUS \"n\" 100 200 200 20 \"\" \"\" \"\" Style lhor_num Numeric END\n"
                       "STATUS \"v\" 100 300 20 100 \"\" \"\" \"\" Style VER END\n"));
    auto* s = k.Get<DGuiStatus>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status.style, 2);
    char title[64];
    s->GetTitle(title, sizeof title);
    EXPECT_STREQ(title, "CORE");
    s->SetValues(1.5f, -1.0f);
    EXPECT_FLOAT_EQ(s->value, 1.0f);
    EXPECT_FLOAT_EQ(s->second, 0.0f);
    k.rig.Frame(0.0f);
    EXPECT_STREQ(s->numberBox->Text(), "150%");
    auto* n = k.Get<DGuiStatus>("n");
    n->SetValueNumber(0.5f, 17);
    k.rig.Frame(0.0f);
    EXPECT_STREQ(n->numberBox->Text(), "17");
    EXPECT_FLOAT_EQ(n->numberBox->def.x, 170.0f);
    EXPECT_EQ(k.Get<DGuiStatus>("v")->status.style, 6);
    EXPECT_EQ(DGuiStatus::StyleCode("no such style"), 0);
}

TEST(GuiLine, PointsAreMadeRelativeToTheirBox)
{
    Kinds k;
    ASSERT_TRUE(k.Open("LINE \"l\" \"\" Color #4 Efx 1 Point 100 50 Point 200 50 Point 200 80 END\n"
                       "LINE \"dot\" \"\" Point 5 5 END\n"));
    auto* l = k.Get<DGuiLine>("l");
    ASSERT_NE(l, nullptr);
    EXPECT_FLOAT_EQ(l->def.x, 100);
    EXPECT_FLOAT_EQ(l->def.y, 50);
    EXPECT_EQ(l->def.w, 100);
    EXPECT_EQ(l->def.h, 30);
    EXPECT_EQ(l->points, (std::vector<float>{0, 0, 100, 0, 100, 30}));
    // With an effect it is hidden for 0.1 s after each Show.
    EXPECT_TRUE(l->intro);
    k.rig.Frame(0.05f);
    EXPECT_EQ(l->batchCount, 0);
    k.rig.Frame(0.06f);
    k.rig.Frame(0.0f);
    EXPECT_EQ(l->batchCount, 1);
    // One point draws nothing.
    EXPECT_EQ(k.Get<DGuiLine>("dot")->batchCount, 0);
    std::unique_ptr<DGuiLine> made(DGuiLine::Create(k.rig.manager.get(), "made", DColors::White));
    EXPECT_TRUE(made->def.msgTransparent);
    EXPECT_EQ(made->PointCount(), 0);
}

TEST(GuiGrid, SweepsRowsThenColumns)
{
    Kinds k;
    ASSERT_TRUE(k.Open("GRID \"g\" 100 100 160 80 \"\" \"\" \"\" 4 2 #5 true #6\n"));
    auto* g = k.Get<DGuiGrid>("g");
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->flag);
    k.rig.Frame(1.9f);
    EXPECT_EQ(g->batchCount, 1); // the grid alone while waiting
    k.rig.Frame(0.2f);           // 2 s: the first sweep, along the rows
    k.rig.Frame(0.1f);
    EXPECT_EQ(g->batchCount, 1 + 3);
    k.rig.Frame(1.5f); // back to waiting
    EXPECT_EQ(g->batchCount, 1);
    k.rig.Frame(2.0f);
    k.rig.Frame(0.1f);
    EXPECT_EQ(g->batchCount, 1 + 5); // then down the columns
}

TEST(GuiBounder, ScrollBarAndWheel)
{
    Kinds k;
    ASSERT_TRUE(k.Open("BOUNDER \"f\" 0 0 300 200 \"\" \"\" \"\"\n  Style 2\n  BackGround #3\n  Border #4\n"
                       "  ScrollStyle 2 #16\n  Contains\n"
                       "    EDITBOX \"a\" 0 0 100 20 \"\" \"\" \"\" END\n"
                       "    EDITBOX \"b\" 0 580 100 20 \"\" \"\" \"\" END\n"
                       "  END\nEND\n"
                       "BOUNDER \"six\" 400 0 100 100 \"\" \"\" \"\" Style 6 Border #4 END\n"));
    auto* f = k.Get<DGuiBounder>("f");
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->def.z, -500.0f);
    EXPECT_NE(f->FindChild("b"), nullptr);
    // Content 600 high in a 160-high container: the bar needs 10 pixels.
    EXPECT_TRUE(f->scrollBarNeeded);
    EXPECT_EQ(f->inner->def.w, 300 - 20 - 10);
    k.Move(150, 100);
    EXPECT_TRUE(k.rig.manager->OnInput(WM_MOUSEWHEEL, uint32_t(-120) << 16, PMakePoint(150, 100)));
    const float step = 600.0f * 10.0f / 160.0f;
    EXPECT_FLOAT_EQ(f->inner->scrollY, step);
    k.rig.manager->OnInput(WM_MOUSEWHEEL, 120u << 16, PMakePoint(150, 100));
    k.rig.manager->OnInput(WM_MOUSEWHEEL, 120u << 16, PMakePoint(150, 100));
    EXPECT_FLOAT_EQ(f->inner->scrollY, 0.0f);
    for (int i = 0; i < 20; ++i)
        k.rig.manager->OnInput(WM_MOUSEWHEEL, uint32_t(-120) << 16, PMakePoint(150, 100));
    EXPECT_FLOAT_EQ(f->inner->scrollY, 600.0f - 160.0f);
    k.rig.Frame(0.0f);
    EXPECT_EQ(k.Get<DGuiBounder>("six")->batchCount, 0); // a style above 5 draws nothing
}

// The scroll arrows a frame keeps are the renderer's one copy of each picture: frames built
// together read them once, and the copy lives as long as a frame holds it.
TEST(GuiBounder, ScrollArrowsReadOnce)
{
    Kinds k;
    const std::string frame = "  Style 2\n  BackGround #3\n  Border #4\n  ScrollStyle 2 #16\nEND\n";
    ASSERT_TRUE(k.Open("BOUNDER \"a\" 0 0 300 200 \"\" \"\" \"\"\n" + frame + "BOUNDER \"b\" 400 0 300 200 \"\" \"\" \"\"\n" +
                       frame));
    auto *a = k.Get<DGuiBounder>("a"), *b = k.Get<DGuiBounder>("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->arrowUp, nullptr);
    ASSERT_NE(a->arrowDown, nullptr);
    EXPECT_NE(a->arrowUp, a->arrowDown);
    EXPECT_EQ(a->arrowUp, b->arrowUp);
    EXPECT_EQ(a->arrowDown, b->arrowDown);
    EXPECT_EQ(k.rig.space->textures.Find("icons\\up"), a->arrowUp);
    // A frame let go of gives up its hold only: the copy stays for the other.
    const int32_t held = a->arrowUp->refCount;
    DTexture* up = b->arrowUp;
    k.screen.window->RemoveComponent(a);
    delete a;
    EXPECT_EQ(up->refCount, held - 1);
    EXPECT_EQ(k.rig.space->textures.Find("icons\\up"), up);
}

// A frame with the noise background keeps a 32 x 32 texture of dark random greys: every
// channel of every pixel lies in 0..10, and the pixels differ.
TEST(GuiBounder, ANoiseBackgroundKeepsATextureOfDarkRandomGreys)
{
    Kinds k;
    ASSERT_TRUE(k.Open("BOUNDER \"n\" 0 0 300 200 \"\" \"\" \"\"\n  Style 2\n  RndTexturedBackGround #3\n"
                       "  Border #4\nEND\n"));
    auto* f = k.Get<DGuiBounder>("n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->frame.backgroundType, 2);
    ASSERT_NE(f->noise, nullptr);
    PGfxTexture* t = f->noise->texture;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Width(), 32u);
    ASSERT_EQ(t->Height(), 32u);
    PGfxLockedRect locked = {};
    ASSERT_TRUE(t->LockRect(0, locked, nullptr, PGFX_LOCK_READONLY));
    std::set<uint16_t> seen;
    int lit = 0, brightest = 0;
    for (int y = 0; y < 32; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 32; ++x) {
            const int channels[3] = {row[x] >> 11, (row[x] >> 5) & 63, row[x] & 31};
            for (int c : channels) {
                EXPECT_LE(c, 10) << x << "," << y;
                brightest = std::max(brightest, c);
                lit += c > 0 ? 1 : 0;
            }
            seen.insert(row[x]);
        }
    }
    t->UnlockRect(0);
    EXPECT_EQ(brightest, 10);
    EXPECT_GT(lit, 32 * 32 * 3 / 2); // eleven values a channel: most are not 0
    EXPECT_GT(seen.size(), 200u);
}

} // namespace

namespace {

std::vector<DTexture*> g_frames;
const std::vector<DTexture*>* Frames(int npc) { return npc == 4 ? &g_frames : nullptr; }

TEST(GuiNpc, PlaysClipsOfTheCharactersFrames)
{
    Kinds k;
    ASSERT_TRUE(k.Open("NPC \"p\" 100 100 96 96 \"\" \"\" \"\" true\n"));
    auto* p = k.Get<DGuiNpc>("p");
    ASSERT_NE(p, nullptr);
    DTexture* picture = k.rig.space->GetTexture("icons\\rombusz");
    ASSERT_NE(picture, nullptr);
    g_frames.assign(25, picture); // a short set: clips past it are cut to its length
    DGuiNpc::FrameSource = Frames;
    // One frame: shown and held.
    p->PlayFrames(4, 7, 7, 0.5f, 1, DAnimValue::Wrap);
    k.rig.Frame(0.5f);
    EXPECT_FLOAT_EQ(p->frame, 7.0f);
    EXPECT_EQ(p->grid->texture, picture);
    EXPECT_FLOAT_EQ(p->grid->strength, 0.5f);
    // A clip beyond the set stops at its end.
    p->PlayOnce(4, 20, 40, 0.0f, 1, DAnimValue::Stop);
    EXPECT_FLOAT_EQ(p->frameAnim.max, 25.0f);
    for (int i = 0; i < 10; ++i)
        k.rig.Frame(0.1f);
    EXPECT_FLOAT_EQ(p->frame, 25.0f);
    EXPECT_EQ(p->grid->texture, nullptr); // index 25 is past the set
    // Talking with a full set: the next clip starts at 30, 40 or 50 as soon as the last one
    // ended, and runs ten frames.
    g_frames.assign(69, picture);
    p->SetTalking(4, 0.2f);
    k.rig.Frame(0.01f);
    EXPECT_EQ(p->mode, 1);
    EXPECT_NE(p->frameAnim.state, DAnimValue::Idle);
    const float start = p->frameAnim.min;
    EXPECT_TRUE(start == 30.0f || start == 40.0f || start == 50.0f) << start;
    EXPECT_FLOAT_EQ(p->frameAnim.max, start + 9.0f);
    // A character the game has no frames for shows nothing.
    p->PlayOnce(9, 0, 9, 0.0f, 1, DAnimValue::Stop);
    EXPECT_EQ(p->frames, nullptr);
    DGuiNpc::FrameSource = nullptr;
    picture->Release();
    EXPECT_FALSE(k.Press(120, 120)); // portraits take no input
}

} // namespace

namespace {

TEST(GuiListBox, TypeOutRunsDownTheFirstColumnRowByRow)
{
    Kinds k;
    ASSERT_TRUE(k.Open("LISTBOX \"l\" 100 100 400 60 \"\" \"\" \"\"\n  Efx 1\n  CellHeight 20\n  Rows 3\n"
                       "  Column\n    CellWidth 400\n"
                       "    Component EDITBOX \"t\" 0 0 400 20 \"\" \"\" \"\" Font 0 FontSize 1 HorAlign left END\n"
                       "  END\nEND\n"));
    auto* l = k.Get<DGuiListBox>("l");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->SetColumnText(0, "first line@second line@third", 0), 3);
    auto cell = [&](int r) { return static_cast<DGuiEditBox*>(l->GetCell(0, r)); };
    EXPECT_TRUE(l->intro);
    EXPECT_TRUE(cell(0)->TypingOut());
    EXPECT_TRUE(cell(1)->heldBack); // waiting for the row above
    // 70 characters a second: row 0 (10 characters) is typed out after about 0.15 s, then
    // row 1 starts.
    for (int i = 0; i < 8; ++i)
        k.rig.Frame(0.025f);
    EXPECT_FALSE(cell(0)->TypingOut());
    EXPECT_FALSE(cell(1)->heldBack);
    for (int i = 0; i < 40; ++i)
        k.rig.Frame(0.025f);
    EXPECT_FALSE(l->intro);
    EXPECT_FALSE(cell(2)->TypingOut());
    EXPECT_STREQ(cell(2)->Text(), "THIRD");
}

} // namespace

namespace {

// Every "@" of a text starts a new row, however many there are, next to each other, at the
// start, and among rows that wrap at the list's width.
TEST(GuiListBox, EveryForcedBreakStartsARow)
{
    Kinds k;
    ASSERT_TRUE(k.Open("LISTBOX \"l\" 100 100 120 160 \"\" \"\" \"\"\n  CellHeight 20\n  Rows 8\n"
                       "  Column\n    CellWidth 120\n"
                       "    Component EDITBOX \"t\" 0 0 120 20 \"\" \"\" \"\" Font 0 FontSize 1 HorAlign left END\n"
                       "  END\nEND\n"));
    auto* l = k.Get<DGuiListBox>("l");
    ASSERT_NE(l, nullptr);
    struct Case {
        const char* text;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"one@two@three@four", {"ONE", "TWO", "THREE", "FOUR"}},
        {"one@@two@three", {"ONE", "", "TWO", "THREE"}},
        {"@one@two", {"", "ONE", "TWO"}},
        {"one two three four five six@seven@eight", {}},
        {"one. @two. @three.", {"ONE. ", "TWO. ", "THREE."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int used = l->SetColumnText(0, c.text, 0);
        std::vector<std::string> rows;
        for (int r = 0; r < used; ++r)
            rows.push_back(static_cast<DGuiEditBox*>(l->GetCell(0, r))->Text());
        if (!c.rows.empty()) {
            EXPECT_EQ(rows, c.rows);
        } else {
            // Wrapped words first, then the two forced rows last.
            ASSERT_GE(rows.size(), 4u);
            EXPECT_EQ(rows[rows.size() - 2], "SEVEN");
            EXPECT_EQ(rows.back(), "EIGHT");
        }
    }
}

} // namespace
