// Tutorial and title built-ins: the tutorial box pointing at a panel or a point, and the
// scene caption with the date, the system and the celestial body.

#include "scriptlib/LibraryArgs.h"

#include "screens/ScreenView.h"
#include "engine/TextList.h"
#include "screens/GITitle.h"
#include "screens/GITutorial.h"

// Turns script calls into calls on two screens of the main view, the tutorial box and the title
// caption. Each show built-in hands its call to one of three helpers, with flags for the optional
// arguments its overload has. The helper evaluates the numeric arguments first and only then looks
// for the screen, so their side effects happen even when there is none to show. Every built-in
// returns 1 whether or not a screen was there, so a script cannot tell from the result.
SCRIPT_BUILTIN_FILE(SFTutorial)

using namespace scriptbuiltin;
using namespace scriptlib;

// Overloads share a script name and differ in argument count. The helpers read by fixed index, so
// a count of 5 here is what makes index 4 valid.
SCRIPT_BUILTIN(SFtutorial_4, "tutorial", 4, kAny, kAny, kName, kName)
SCRIPT_BUILTIN(SFtutorial_5, "tutorial", 5, kAny, kAny, kName, kName, kAny)
SCRIPT_BUILTIN(SFtutorialXY_5, "tutorialXY", 5, kAny, kAny, kName, kAny, kAny)
SCRIPT_BUILTIN(SFtutorialXY_6, "tutorialXY", 6, kAny, kAny, kName, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFnotutorial, "notutorial", 0)
SCRIPT_BUILTIN(SFtitle_3, "title", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFtitle_4, "title", 4, kAny, kAny, kAny, kName)
SCRIPT_BUILTIN(SFtitlenotime, "titlenotime", 4, kAny, kAny, kAny, kName)
SCRIPT_BUILTIN(SFnotitle, "notitle", 0)

namespace {

// Null without a main view or without the screen in it, so callers test the result each time.
GITutorial* Tutorial() { return ScreenView::Main() ? ScreenView::Main()->tutorialScreen : nullptr; }
GITitle* Title() { return ScreenView::Main() ? ScreenView::Main()->titleScreen : nullptr; }

// Turns a null name into an empty string, so the screens and the text lookup get a non-null
// pointer.
const char* NameOr(ExprNode* call, int index)
{
    const char* name = ArgName(call, index);
    return name ? name : "";
}

// The arguments are evaluated from the last to the first.
void AtPanel(ExprNode* call, ScriptObject* context, bool withConnection)
{
    const int connection = withConnection ? IntArg(call, 4, context) : 0;
    const float y = Arg(call, 1, context);
    const float x = Arg(call, 0, context);
    if (GITutorial* t = Tutorial())
        t->ShowAtPanel(x, y, NameOr(call, 2), NameOr(call, 3), connection);
}

void AtPoint(ExprNode* call, ScriptObject* context, bool withConnection)
{
    // Locals fix the last-to-first order, which C++ would leave open inside one argument list. The
    // point takes indices 3 and 4, so the connection sits at 5, not at 4 as in AtPanel.
    const int connection = withConnection ? IntArg(call, 5, context) : 0;
    const float py = Arg(call, 4, context);
    const float px = Arg(call, 3, context);
    const float y = Arg(call, 1, context);
    const float x = Arg(call, 0, context);
    if (GITutorial* t = Tutorial())
        t->ShowAtPoint(x, y, NameOr(call, 2), px, py, connection);
}

void ShowTitle(ExprNode* call, ScriptObject* context, bool withText, bool persistent)
{
    const bool celestial = Arg(call, 2, context) != 0.0f;
    const bool system = Arg(call, 1, context) != 0.0f;
    const bool date = Arg(call, 0, context) != 0.0f;
    // Without text the caption gets null, and index 3, which the three-argument call lacks, is not
    // read.
    if (GITitle* t = Title())
        t->Show(date, system, celestial, withText ? TextList::Lookup(NameOr(call, 3)) : nullptr, persistent);
}

}  // namespace

float SFtutorial_4::Evaluate(ExprNode* call, ScriptObject* context) { AtPanel(call, context, false); return 1.0f; }
float SFtutorial_5::Evaluate(ExprNode* call, ScriptObject* context) { AtPanel(call, context, true); return 1.0f; }
float SFtutorialXY_5::Evaluate(ExprNode* call, ScriptObject* context) { AtPoint(call, context, false); return 1.0f; }
float SFtutorialXY_6::Evaluate(ExprNode* call, ScriptObject* context) { AtPoint(call, context, true); return 1.0f; }

float SFnotutorial::Evaluate(ExprNode*, ScriptObject*)
{
    // Hide is called only on a box that is showing.
    if (GITutorial* t = Tutorial(); t && t->visible)
        t->Hide();
    return 1.0f;
}

float SFtitle_3::Evaluate(ExprNode* call, ScriptObject* context) { ShowTitle(call, context, false, false); return 1.0f; }
float SFtitle_4::Evaluate(ExprNode* call, ScriptObject* context) { ShowTitle(call, context, true, false); return 1.0f; }
float SFtitlenotime::Evaluate(ExprNode* call, ScriptObject* context) { ShowTitle(call, context, true, true); return 1.0f; }

float SFnotitle::Evaluate(ExprNode*, ScriptObject*)
{
    if (GITitle* t = Title())
        t->Dismiss();
    return 1.0f;
}
