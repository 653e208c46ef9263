// Dialog, message, evaluation and mail built-ins: how mission scripts speak to the player.
// A dialog starts a definition of the universe's DIALOG sections with parameters; a message
// queues one plain line of NPC speech; the evaluation lines wait for the end of the scene;
// mails and diplomacy messages go to the inbox.

#include "scriptlib/LibraryArgs.h"

#include "screens/ScreenView.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "screens/DialogDef.h"
#include "screens/DialogDesc.h"
#include "screens/GIEvaluation.h"
#include "screens/GINpcDialog.h"
#include "strategy/UEntity.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UUniverse.h"

#include <cstdlib>
#include <cstring>

SCRIPT_BUILTIN_FILE(SFDialog)

using namespace scriptbuiltin;
using namespace scriptlib;

SCRIPT_BUILTIN(SFdialog_3, "dialog", 3, kName, kAny, kAny)
SCRIPT_BUILTIN(SFdialog_4, "dialog", 4, kName, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFmessage_4, "message", 4, kAny, kName, kAny, kName)
SCRIPT_BUILTIN(SFmessage_5, "message", 5, kAny, kName, kAny, kName, kAny)
SCRIPT_BUILTIN(SFmessage_7, "message", 7, kAny, kName, kAny, kName, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFmessage_8, "message", 8, kAny, kName, kAny, kName, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFhidedialog, "hidedialog", 1, kName)
SCRIPT_BUILTIN(SFconsequence, "consequence", 1, kName)
SCRIPT_BUILTIN(SFconclusion, "conclusion", 1, kName)
SCRIPT_BUILTIN(SFmail_4, "mail", 4, kAny, kAny, kName, kName)
SCRIPT_BUILTIN(SFmail_1, "mail", 1, kName)
SCRIPT_BUILTIN(SFmail_2, "mail", 2, kName, kAny)

namespace {

// dialog(name, location, parameters[, target]): the parameters are an expression run with
// a fresh pool D bound, so that "D.x := ..." fills the dialog's parameters.
float StartDialogCall(ExprNode* call, ScriptObject* context, bool withTarget)
{
    auto* params = new VarTree('D');
    params->BindPool();
    Arg(call, 2, context);
    params->UnbindPool();
    ScriptObject* location = ObjectOf(Arg(call, 1, context));
    ScriptObject* target = withTarget ? ObjectOf(Arg(call, 3, context)) : nullptr;
    const char* name = ArgName(call, 0);
    // The pool goes with the dialog (StartDialog takes it over, or frees it when no
    // definition has the name).
    StartDialog(name ? name : "", location, params, target);
    return 1.0f;
}

char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

// message(NPC, key, distortion, event[, location, target, priority][, reading time]).
float QueueMessage(ExprNode* call, ScriptObject* context, bool placed, bool timed)
{
    GINpcDialog* screen = ScreenView::Main() ? ScreenView::Main()->dialogScreen : nullptr;
    if (!screen)
        return 0.0f;
    auto* d = new DialogDesc();
    d->npc = IntArg(call, 0, context);
    const char* key = ArgName(call, 1);
    d->key = Dup(key ? key : "");
    d->text = Dup(TextList::Lookup(d->key));
    d->dist = Arg(call, 2, context);
    const char* event = ArgName(call, 3);
    std::strncpy(d->expireEvent, event ? event : "", sizeof d->expireEvent - 1);
    d->priority = 2;
    if (placed) {
        d->SetLocation(ObjectOf(Arg(call, 4, context)));
        d->SetTarget(ObjectOf(Arg(call, 5, context)));
        d->priority = IntArg(call, 6, context);
    }
    if (timed)
        d->readTime = Arg(call, placed ? 7 : 4, context);
    screen->Queue(d);
    return 1.0f;
}

}  // namespace

float SFdialog_3::Evaluate(ExprNode* call, ScriptObject* context) { return StartDialogCall(call, context, false); }
float SFdialog_4::Evaluate(ExprNode* call, ScriptObject* context) { return StartDialogCall(call, context, true); }

float SFmessage_4::Evaluate(ExprNode* call, ScriptObject* context) { return QueueMessage(call, context, false, false); }
float SFmessage_5::Evaluate(ExprNode* call, ScriptObject* context) { return QueueMessage(call, context, false, true); }
float SFmessage_7::Evaluate(ExprNode* call, ScriptObject* context) { return QueueMessage(call, context, true, false); }
float SFmessage_8::Evaluate(ExprNode* call, ScriptObject* context) { return QueueMessage(call, context, true, true); }

// hidedialog(name): the dialog of that definition goes, and the strip is hidden; other
// queued dialogs wait until it shows again.
float SFhidedialog::Evaluate(ExprNode* call, ScriptObject*)
{
    GINpcDialog* screen = ScreenView::Main() ? ScreenView::Main()->dialogScreen : nullptr;
    if (screen) {
        const char* name = ArgName(call, 0);
        screen->RemoveByName(name ? name : "");
        if (screen->visible)
            screen->Hide();
    }
    return 1.0f;
}

float SFconsequence::Evaluate(ExprNode* call, ScriptObject*)
{
    const char* key = ArgName(call, 0);
    if (ScreenView::Main() && ScreenView::Main()->evaluation && key)
        ScreenView::Main()->evaluation->AddConsequence(key);
    return 1.0f;
}

float SFconclusion::Evaluate(ExprNode* call, ScriptObject*)
{
    const char* key = ArgName(call, 0);
    if (ScreenView::Main() && ScreenView::Main()->evaluation && key)
        ScreenView::Main()->evaluation->AddConclusion(key);
    return 1.0f;
}

// mail(about, NPC, title key, text key): an inbox message about the object's entity.
float SFmail_4::Evaluate(ExprNode* call, ScriptObject* context)
{
    ScriptObject* object = ObjectOf(Arg(call, 0, context));
    UEntity* about = object ? object->GetEntity() : nullptr;
    if (!about)
        ScriptLog("ERROR: no location & mail");
    const int npc = IntArg(call, 1, context);
    if (!g_universe)
        return 1.0f;
    const char* title = ArgName(call, 2);
    const char* text = ArgName(call, 3);
    auto* message = new UEventMessage(about, npc, TextList::Lookup(title ? title : ""),
                                      TextList::Lookup(text ? text : ""), nullptr);
    message->Finish();
    g_universe->PostEvent(message);
    return 1.0f;
}

namespace {
// mail(dialog[, receiver]): a diplomacy message; the chosen answer's event goes to the
// receiver's rule set.
float PostDiplomacy(ExprNode* call, ScriptObject* context, bool withReceiver)
{
    if (!g_universe)
        return 1.0f;
    const char* name = ArgName(call, 0);
    auto* message = new UEventDiplomacy(name ? name : "", nullptr);
    message->Finish();
    if (withReceiver)
        message->receiverId = FloatToId(Arg(call, 1, context));
    g_universe->PostEvent(message);
    return 1.0f;
}
}  // namespace

float SFmail_1::Evaluate(ExprNode* call, ScriptObject* context) { return PostDiplomacy(call, context, false); }
float SFmail_2::Evaluate(ExprNode* call, ScriptObject* context) { return PostDiplomacy(call, context, true); }
