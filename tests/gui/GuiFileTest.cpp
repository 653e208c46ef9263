// GUI definition files: the window header, every common keyword, the kind factory, radio
// groups and parents; bad files of every kind fail that component's read with the file and
// line and never stop the window from loading; the colour table and its bad records.

#include "GuiRig.h"

#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace guitest;

namespace {

// A window file for one test holding the body after a fixed header.
struct WindowFile : GuiFile {
    WindowFile(const std::string& tag, const std::string& body) : GuiFile(tag, "10 20 300 200 false false\n" + body) {}
};

// One button carries the common keywords, and a second one holds the vertical slide, as the two
// slide keywords set the same fields. Everything is read back from each component's def, so no
// frame has to be built or drawn.
TEST(GuiFile, TheHeaderAndEveryCommonKeyword)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    // Written once the rig is open, because opening it leaves the staged colour table in this
    // static array. It has to come before the load, where Filter #30 looks the entry up.
    DGuiManager::colors[30] = {0.25f, 0.5f, 0.75f, 1.0f};
    // After the kind come the name, x, y, width, height, the text and two names, the first for the
    // parent and the second for the clip parent. The keywords follow in free form up to END.
    WindowFile f("common", "BUTTON \"b\" 5 6 70 30 \"a text key\" \"\" \"\"\n"
                           "  Z 3.5\n  Filter #30\n  OnMouseSnd 7\n  DisableWFilter\n  DisableAWFilter\n"
                           "  MsgTransp\n  FullVP\n  HorMoveSequence -100 5\nEND\n"
                           "BUTTON \"v\" 1 2 3 4 word \"noparent\" \"\"\n  VerMoveSequence 800 2\nEND\n");
    Screen s;
    // LoadWindow takes the bare name; the gui folder and the .gui ending are not part of it.
    s.window = rig.manager->LoadWindow("W", &s, f.name.c_str());
    ASSERT_NE(s.window, nullptr);
    EXPECT_FLOAT_EQ(s.window->def.x, 10);
    EXPECT_EQ(s.window->def.h, 200);
    EXPECT_STREQ(s.window->name, "W");
    DGuiComponent* b = s.window->FindComponent("B"); // names compare without case
    ASSERT_NE(b, nullptr);
    const DGuiComponentDef& d = b->def;
    EXPECT_FLOAT_EQ(d.x, 5);
    EXPECT_EQ(d.w, 70);
    EXPECT_EQ(d.text, "a text key"); // a key the text list lacks reads as itself
    EXPECT_FLOAT_EQ(d.z, 3.5f);
    EXPECT_FLOAT_EQ(d.filter.b, 0.75f);
    EXPECT_EQ(d.mouseSound, 7);
    // DisableWFilter clears the first of these flags and DisableAWFilter the second. They are
    // separate, one for the window's multiplied colour and one for its added colour.
    EXPECT_FALSE(d.useWindowColor);
    EXPECT_FALSE(d.addWindowColor);
    EXPECT_TRUE(d.msgTransparent);
    EXPECT_FALSE(d.fullViewport); // one monitor: no effect
    EXPECT_EQ(d.slideKind, 2);
    EXPECT_FLOAT_EQ(d.slideStart, -100);
    EXPECT_FLOAT_EQ(d.slideEnd, 5);
    // The file gives only the start and end of a slide, here -100 and 5, so this duration is the
    // one the reader fills in.
    EXPECT_FLOAT_EQ(d.slideDuration, 0.3f);
    DGuiComponent* v = s.window->FindComponent("v");
    ASSERT_NE(v, nullptr);
    // VerMoveSequence gives kind 1 and HorMoveSequence kind 2, the kind checked on the first
    // button.
    EXPECT_EQ(v->def.slideKind, 1);
    EXPECT_EQ(v->def.text, "word");
    EXPECT_EQ(b->kind, GuiKindButton);
}

// Each definition is the smallest its kind accepts, loaded in a window of its own so that one
// failure cannot hide another. The mixed case of the first words checks that the factory ignores
// case.
TEST(GuiFile, TheFactoryKnowsEveryKindWithoutRegardToCase)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    struct Case {
        const char* definition;
        // Three kinds, LISTBOX, MESH and GRID, leave this at 0, so for them the test proves only
        // that a component of that name was made, not which class it is.
        int kind;
    };
    // Not every definition closes with END: MESH, GRID and NPC have a fixed list of values and are
    // complete after the last one, whereas the kinds that take keywords need END to know where to
    // stop.
    const Case cases[] = {
        {"button \"c\" 0 0 10 10 \"\" \"\" \"\" END", GuiKindButton},
        {"EditBox \"c\" 0 0 10 10 \"\" \"\" \"\" END", GuiKindEditBox},
        {"LISTBOX \"c\" 0 0 10 10 \"\" \"\" \"\" END", 0},
        {"STATUS \"c\" 0 0 10 10 \"\" \"\" \"\" END", GuiKindStatus},
        {"ICON \"c\" 0 0 10 10 \"\" \"\" \"\" END", GuiKindIcon},
        {"MESH \"c\" 0 0 10 10 \"\" \"\" \"\" false", 0},
        {"BOUNDER \"c\" 0 0 10 10 \"\" \"\" \"\" END", GuiKindBounder},
        {"LINE \"c\" \"\" Point 0 0 Point 5 5 END", GuiKindLine},
        {"GRID \"c\" 0 0 10 10 \"\" \"\" \"\" 2 2 #1 false", 0},
        {"NPC \"c\" 0 0 10 10 \"\" \"\" \"\" true", GuiKindNpc},
        {"CONTAINER \"c\" 0 0 10 10 \"\" \"\" \"\" Clipper END", GuiKindContainer},
        {"SLIDER \"c\" 0 0 10 10 \"\" \"\" \"\" END", GuiKindSlider},
        {"ARROWBOX \"c\" 0 0 10 10 \"\" \"\" \"\" END", GuiKindArrowBox},
        {"EDENY \"c\" 0 0 10 10 \"\" \"\" \"\" END", GuiKindEdeny},
        {"CLOSING \"c\" 0 0 10 10 \"\" \"\" \"\" END", GuiKindClosing},
    };
    for (const Case& c : cases) {
        WindowFile f("kinds", std::string(c.definition) + "\n");
        Screen s;
        s.window = rig.manager->LoadWindow("W", &s, f.name.c_str());
        ASSERT_NE(s.window, nullptr) << c.definition;
        DGuiComponent* comp = s.window->FindComponent("c");
        // The last error goes into the message because a failed component is simply absent from
        // the window; without it a failure here would not say why.
        ASSERT_NE(comp, nullptr) << c.definition << ": " << GuiLastError().what;
        EXPECT_EQ(comp->kind, c.kind) << c.definition;
    }
}

// A bad definition costs its own component and no more: the window is still returned, the
// component is absent, and the first recorded error points at the place where reading stopped.
TEST(GuiFile, BadDefinitionsFailTheirComponentWithFileAndLine)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    struct Case {
        const char* what;
        std::string bad; // the bad definition, starting on line 4 of the file
        int line;        // where its read stops
    };
    const Case cases[] = {
        {"unknown keyword", "BUTTON \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  Border #4\n  Wobble\nEND\n", 6},
        {"unknown kind", "WIDGET \"bad\" 0 0 10 10\n", 4},
        {"colour index 100", "EDITBOX \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  TextColor #100\nEND\n", 5},
        {"negative colour index", "STATUS \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  BarColor #-1\nEND\n", 5},
        {"colour that is no reference", "BOUNDER \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  Border 4\nEND\n", 5},
        {"missing texture", "ICON \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  State\n    Picture \"icons\\nothing\"\n  END\nEND\n", 6},
        {"missing button picture", "BUTTON \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  State 0 #1 \"icons\\nothing\"\nEND\n", 5},
        {"button state index 4", "BUTTON \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  State 4 #1 \"\"\nEND\n", 5},
        {"font size 7", "EDITBOX \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  FontSize 7\nEND\n", 5},
        {"stepped slider of one step", "SLIDER \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  Resolution 1\nEND\n", 5},
        {"grid without rows", "GRID \"bad\" 0 0 10 10 \"\" \"\" \"\" 3 0 #1 false\n", 4},
        {"unknown line word", "LINE \"bad\" \"\"\n  Point 1 1\n  Curve 2 2\nEND\n", 6},
        {"missing prototype", "CONTAINER \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  PreDefined \"nothing\"\n", 5},
        {"list column without component", "LISTBOX \"bad\" 0 0 10 10 \"\" \"\" \"\"\n  Column\n    CellWidth 5\n  END\nEND\n", 7},
        {"position that is no number", "STATUS \"bad\" left 0 10 10 \"\" \"\" \"\" END\n", 4},
    };
    for (const Case& c : cases) {
        // A good component on each side: the window still loads them.
        const std::string body = "EDITBOX \"before\" 0 0 10 10 \"\" \"\" \"\" END\n\n" + c.bad +
                                 "\nEDITBOX \"after\" 0 0 10 10 \"\" \"\" \"\" END\n";
        WindowFile f("bad", body);
        // The error record outlives a load, so it is cleared before each case; otherwise the first
        // error would still be that of an earlier case.
        GuiClearError();
        Screen s;
        s.window = rig.manager->LoadWindow("W", &s, f.name.c_str());
        ASSERT_NE(s.window, nullptr) << c.what;
        EXPECT_EQ(s.window->FindComponent("bad"), nullptr) << c.what;
        EXPECT_NE(s.window->FindComponent("before"), nullptr) << c.what;
        // The recorded file may have a folder in front of the name, so the test looks for the name
        // and ending inside it. The first error is used because the words after the bad one can
        // raise more errors while the reader moves on.
        EXPECT_NE(GuiFirstError().file.find(f.name + ".gui"), std::string::npos) << c.what;
        EXPECT_EQ(GuiFirstError().line, uint32_t(c.line)) << c.what << ": " << GuiFirstError().what;
    }
}

// One file covers three separate rules: how radio buttons learn of each other, how a component
// gets its parent and clip parent, and what becomes of a radio block that holds something other
// than a button.
TEST(GuiFile, RadioGroupsAndParents)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    WindowFile f("radio", "RADIOBUTTONS\n"
                          " BUTTON \"r1\" 0 0 10 10 \"\" \"\" \"\" State 0 #1 \"\" State 1 #2 \"\" END\n"
                          " BUTTON \"r2\" 20 0 10 10 \"\" \"\" \"\" State 0 #1 \"\" State 1 #2 \"\" END\n"
                          "END\n"
                          "BOUNDER \"outer\" 0 0 300 200 \"\" \"\" \"\" END\n"
                          "BOUNDER \"inner\" 10 10 100 100 \"\" \"\" \"\" END\n"
                          "EDITBOX \"inside\" 20 20 10 10 \"\" \"\" \"\" END\n"
                          "EDITBOX \"named\" 20 20 10 10 \"\" \"inner\" \"outer\" END\n"
                          "EDITBOX \"free\" 20 20 10 10 \"\" \"noparent\" \"\" END\n"
                          // A non-button ends a radio block: the block is dropped.
                          "RADIOBUTTONS\n BUTTON \"r3\" 0 0 10 10 \"\" \"\" \"\" END\n"
                          " EDITBOX \"e\" 0 0 10 10 \"\" \"\" \"\" END\n"
                          "EDITBOX \"later\" 0 0 10 10 \"\" \"\" \"\" END\n");
    Screen s;
    s.window = rig.manager->LoadWindow("W", &s, f.name.c_str());
    ASSERT_NE(s.window, nullptr);
    // The casts rely on both names being defined as BUTTON in the file; FindComponent returns the
    // base type and checks no kind.
    auto* r1 = static_cast<DGuiButton*>(s.window->FindComponent("r1"));
    auto* r2 = static_cast<DGuiButton*>(s.window->FindComponent("r2"));
    ASSERT_TRUE(r1 && r2);
    // Each button lists the others of its block but not itself, so two buttons give two lists of
    // one.
    EXPECT_EQ(r1->radioGroup, std::vector<DGuiButton*>{r2});
    EXPECT_EQ(r2->radioGroup, std::vector<DGuiButton*>{r1});
    // Nested frames: the outer one becomes parent and clip parent.
    DGuiComponent* outer = s.window->FindComponent("outer");
    // The box spans 20 to 30 on both axes, which lies inside "outer" (0 to 300 by 0 to 200) and
    // also inside "inner" (10 to 110). The frame defined first is the one taken, not the tightest.
    EXPECT_EQ(s.window->FindComponent("inside")->parent, outer);
    EXPECT_EQ(s.window->FindComponent("inside")->clipParent, outer);
    // Names given in the definition win over position: the first sets the parent and the second
    // the clip parent, and the two may differ.
    EXPECT_EQ(s.window->FindComponent("named")->parent, s.window->FindComponent("inner"));
    EXPECT_EQ(s.window->FindComponent("named")->clipParent, outer);
    // This box sits at the same place as "inside", so only the word noparent keeps it from getting
    // the outer frame.
    EXPECT_EQ(s.window->FindComponent("free")->parent, nullptr);
    // "r3" is well formed, yet it goes with its block: the buttons of a block do not reach the
    // window when the block fails. "later" shows that reading picks up again behind it.
    EXPECT_EQ(s.window->FindComponent("r3"), nullptr);
    EXPECT_EQ(s.window->FindComponent("e"), nullptr);
    EXPECT_NE(s.window->FindComponent("later"), nullptr);
}

// A file whose header is cut, unreadable or out of range, or whose body ends inside a
// definition (a block the end of the file closes instead of its END), gives no window, and
// the failure names the file and the line. A whole header with nothing after it is a window.
TEST(GuiFile, ACutOrOutOfRangeHeaderAndAnUnclosedBlockFailTheFile)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    const std::string header = "10 20 300 200 false false\n";
    struct Case {
        const char* what;
        std::string text;
        int line;           // the line of the failure (the end of the file: after its last line end)
        const char* reason; // a part of the recorded failure
    };
    const Case cases[] = {
        {"a lone huge number", "5555555555", 1, "position"},
        {"a huge x", "5555555555 0 100 100 false false\n", 1, "outside"},
        {"a huge negative y", "0\n-1e30 100 100 false false\n", 2, "outside"},
        {"a position that is not a number", "nan 0 100 100 false false\n", 1, "position"},
        {"a size beyond the largest", "0 0 100000 100 false false\n", 1, "size"},
        {"a negative size", "0 0 100 -4 false false\n", 1, "size"},
        {"a header without its flags", "0 0 100 100\n", 2, "text layer"},
        {"a header without its caption flag", "0 0 100 100 false\n", 2, "caption"},
        {"a caption cut after its text", "0 0 100 100 false true #1 #2 \"cap\"\n", 2, "caption number"},
        {"a caption with a bad colour", "0 0 100 100 false true #1 x\n", 1, "colour"},
        {"an empty file", "", 1, "position"},
        {"a keyword list cut", header + "BUTTON \"b\" 0 0 10 10 \"\" \"\" \"\"\n  Border #4\n", 4, "BUTTON block"},
        {"an icon state cut", header + "ICON \"i\" 0 0 10 10 \"\" \"\" \"\"\n  State\n    Color #1\n", 5, "ICON State"},
        {"an icon cut after its state", header + "ICON \"i\" 0 0 10 10 \"\" \"\" \"\"\n  State\n  END\n", 5, "ICON block"},
        {"a frame's children cut", header + "BOUNDER \"f\" 0 0 10 10 \"\" \"\" \"\"\n  Contains\n"
                                   "    EDITBOX \"e\" 0 0 10 10 \"\" \"\" \"\" END\n", 5, "Contains"},
        {"a list column cut", header + "LISTBOX \"l\" 0 0 10 10 \"\" \"\" \"\"\n  Column\n    CellWidth 5\n", 5, "Column"},
        {"a line cut", header + "LINE \"l\" \"\"\n  Point 1 1\n", 4, "LINE block"},
        {"a container cut", header + "CONTAINER \"c\" 0 0 10 10 \"\" \"\" \"\"\n  Clipper\n", 4, "CONTAINER block"},
        {"a radio block cut", header + "RADIOBUTTONS\n BUTTON \"r1\" 0 0 10 10 \"\" \"\" \"\" END\n", 4, "RADIOBUTTONS"},
        {"a kind word the file ends on", header + "EDITBOX \"e\" 0 0 10 10 \"\" \"\" \"\" END\nBUTTON", 3, "ends after BUTTON"},
        {"a grid cut inside its values", header + "GRID \"g\" 0 0 10 10 \"\" \"\" \"\" 3\n", 3, ""},
    };
    for (const Case& c : cases) {
        // A plain GuiFile is used here, since the header itself is under test and WindowFile would
        // put a good one in front.
        GuiFile f("cut", c.text);
        GuiClearError();
        Screen s;
        s.window = rig.manager->LoadWindow("W", &s, f.name.c_str());
        // This is the difference from a bad definition in a complete file: there the window
        // survives without the component, while a block left open fails the whole load.
        EXPECT_EQ(s.window, nullptr) << c.what;
        const DGuiLoadError& e = GuiFirstError();
        EXPECT_NE(e.file.find(f.name + ".gui"), std::string::npos) << c.what;
        EXPECT_EQ(e.line, uint32_t(c.line)) << c.what << ": " << e.what;
        EXPECT_NE(e.what.find(c.reason), std::string::npos) << c.what << ": " << e.what;
    }
    // A header alone, with or without a line end, is a window without components.
    for (const char* text : {"0 0 64 64 true false\n", "0 0 64 64 true false"}) {
        GuiFile f("header", text);
        Screen s;
        s.window = rig.manager->LoadWindow("W", &s, f.name.c_str());
        ASSERT_NE(s.window, nullptr) << text;
        EXPECT_EQ(s.window->count, 0);
        EXPECT_EQ(s.window->def.w, 64);
    }
}

TEST(GuiFile, AMissingFileGivesNoWindow)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    Screen s;
    EXPECT_EQ(rig.manager->LoadWindow("W", &s, "no such window"), nullptr);
}

// A record is an index and four channels. Entries 0 and 1 are fixed and index 100 is out of range,
// so a record for one of them stops the read with false. What was read before that point stays in
// the table.
TEST(GuiColors, TheTableLoadsAndStopsAtTheFirstBadRecord)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    // The staged table.
    EXPECT_FLOAT_EQ(DGuiManager::colors[4].g, 0.85f);
    // Entries 0 and 1 are the fixed ones, which no table may define; the green of entry 4 above
    // comes from the staged file.
    EXPECT_FLOAT_EQ(DGuiManager::colors[0].a, 1.0f);
    EXPECT_FLOAT_EQ(DGuiManager::colors[1].r, 1.0f);
    struct Case {
        const char* text;
        bool ok;
        float entry5; // red of entry 5 afterwards
    };
    // In the short record and the one with a word for green, entry 5 has no earlier record, yet
    // its red ends as 0.5. A record that fails part way therefore still leaves the channels
    // already read in the table.
    const Case cases[] = {
        {"5 0.5 0 0 1\n5 0.25 0 0 1\n", true, 0.25f}, // a later record wins
        {"5 0.5 0 0 1\n1 1 1 1 1\n6 1 1 1 1\n", false, 0.5f},
        {"5 0.5 0 0 1\n0 0 0 0 1\n", false, 0.5f},
        {"5 0.5 0 0 1\n100 0 0 0 1\n", false, 0.5f},
        {"5 0.5 0 0\n", false, 0.5f}, // a short record
        {"5 0.5 zero 0 1\n", false, 0.5f},
        {"", true, 0.0f},
    };
    for (const Case& c : cases) {
        // The table is static and shared by all cases, so without this reset the empty file would
        // show the red of the case before instead of 0.
        DGuiManager::ResetColors();
        // A table of this test's own: the staged one stays in place for the tests beside it.
        GuiFile table("colors", c.text);
        // Unlike LoadWindow, this call wants the whole path with folder and ending.
        EXPECT_EQ(rig.manager->LoadDefColors(("gui/" + table.name + ".gui").c_str()), c.ok) << c.text;
        EXPECT_FLOAT_EQ(DGuiManager::colors[5].r, c.entry5) << c.text;
        EXPECT_FLOAT_EQ(DGuiManager::colors[1].g, 1.0f) << c.text; // never changed
        // What a whole table defines: its own entries and the two fixed ones, no other.
        if (c.ok) {
            EXPECT_TRUE(DGuiManager::ColorDefined(0) && DGuiManager::ColorDefined(1)) << c.text;
            // A red other than 0 stands for "the file has a record for entry 5". The empty table
            // is the case where the entry must count as undefined even though the read succeeded.
            EXPECT_EQ(DGuiManager::ColorDefined(5), c.entry5 != 0.0f) << c.text;
            EXPECT_FALSE(DGuiManager::ColorDefined(6)) << c.text;
            EXPECT_FALSE(DGuiManager::ColorDefined(-1)) << c.text;
            EXPECT_FALSE(DGuiManager::ColorDefined(DGuiManager::ColorCount)) << c.text;
        }
    }
    // Before a table is read every entry counts as defined.
    DGuiManager::ResetColors();
    // Entry 6 was undefined after each whole table above, so this shows that the reset also
    // forgets that a table was read.
    EXPECT_TRUE(DGuiManager::ColorDefined(6));
}

// Opening the rig already reads the container and shape files, so both can be looked up before a
// window is loaded. The lookups use differing case on purpose.
TEST(GuiPrototypes, ContainerFilesAreReadAtStartAndClonedByName)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    DGuiContainer* proto = rig.manager->FindPrototype("LISTROW");
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->ChildCount(), 2);
    EXPECT_NE(rig.manager->FindShape("UpArrow"), nullptr);
    EXPECT_NE(rig.manager->FindShape("downarrow"), nullptr);
    // The header's place and size, 500 500 1 1, are chosen to differ from the prototype's so that
    // a copy keeping them would show. PreDefined closes the definition without an END, and "next"
    // proves that the reader stops at the right word.
    WindowFile f("predefined", "CONTAINER \"copy\" 500 500 1 1 \"\" \"\" \"\"\n  Filter #4\n"
                               "  PreDefined \"listrow\"\nEDITBOX \"next\" 0 0 10 10 \"\" \"\" \"\" END\n");
    Screen s;
    s.window = rig.manager->LoadWindow("W", &s, f.name.c_str());
    ASSERT_NE(s.window, nullptr);
    auto* copy = static_cast<DGuiContainer*>(s.window->FindComponent("copy"));
    ASSERT_NE(copy, nullptr);
    // The window gets its own clone; sharing the prototype would let a change in one window show
    // in every other copy.
    EXPECT_NE(copy, proto);
    EXPECT_FLOAT_EQ(copy->def.x, proto->def.x); // the prototype's place, not the header's
    EXPECT_EQ(copy->def.w, proto->def.w);
    ASSERT_NE(copy->FindChild("TEXT"), nullptr);
    // Filter #4 was given to the container, not to its child, so this checks that the container's
    // filter is handed on to the cloned children.
    EXPECT_FLOAT_EQ(copy->FindChild("text")->def.filter.g, DGuiManager::colors[4].g);
    EXPECT_NE(s.window->FindComponent("next"), nullptr);
}

// A shape that buttons name and that gui/shapes/ does not hold (its file deleted) is named
// once, with the file and line of the first button that names it; the window loads without it.
TEST(GuiFile, AMissingShapeIsNamedOnceWithWhereItIsNamed)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    const std::string button = "BUTTON \"b\" 0 0 10 10 \"\" \"\" \"\"\n  PickAnim \"goneshape\"\nEND\n";
    WindowFile f("shapes", button + button);
    // Capturing starts after the rig is open, so that only what the load itself prints is counted.
    testing::internal::CaptureStderr();
    Screen s;
    s.window = rig.manager->LoadWindow("W", &s, f.name.c_str());
    // Taking the text also ends the capture. It is done before the ASSERT below, which would
    // otherwise leave the test with stderr still redirected.
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(s.window, nullptr);
    EXPECT_NE(s.window->FindComponent("b"), nullptr);
    // An rfind limited to position 0 is a test for how the text begins, so nothing may be printed
    // before this message.
    EXPECT_EQ(said.rfind("kestrune: gui/shapes/goneshape.s is missing (gui/", 0), 0u) << said;
    EXPECT_NE(said.find(".gui, line 3 names it); the button goes without it\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// These loaders read one component from a file without a window around it, and the values checked
// come from the staged files.
TEST(GuiFile, StandAloneBoxFrameAndMarkerFiles)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    // LoadFile hands the caller an object to delete. The pointers are declared after the rig and
    // so are destroyed before it, while the manager they were made with still exists.
    std::unique_ptr<DGuiEditBox> box(DGuiEditBox::LoadFile(rig.manager.get(), "readout"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->box.hAlign, 2);
    std::unique_ptr<DGuiBounder> frame(DGuiBounder::LoadFile(rig.manager.get(), "panel"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frame.style, 2);
    // The title is a component of its own inside the frame, so it must be there before its text is
    // read.
    ASSERT_NE(frame->title, nullptr);
    EXPECT_STREQ(frame->title->Text(), "PANEL");
    std::unique_ptr<DGuiArrowBox> marker(DGuiArrowBox::LoadFile(rig.manager.get(), "marker"));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->box.type, 2);
    EXPECT_EQ(DGuiEditBox::LoadFile(rig.manager.get(), "nothing"), nullptr);
}

} // namespace
