/*
 * Turns a dialog definition into a queued line of speech. StartDialog finds the definition by
 * name; Start picks a speaker from the objects present in the tactical scene, or falls back on the
 * definition's nullNpc, then fills a DialogDesc and hands it to the dialog screen. Both functions
 * take over params: it ends up in the queued record, or is deleted when nothing is queued.
 */
#include "screens/DialogDef.h"

#include "_game/GVSpace.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "screens/DialogDesc.h"
#include "screens/GINpcDialog.h"
#include "script/ExprNode.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UNpc.h"
#include "strategy/UReader.h"
#include "tactics/TScene.h"

#include <cstdlib>
#include <cstring>

namespace {

// DialogDesc's destructor releases its texts with free, so they have to be made with strdup.
char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

// The character number of a present object: the definition index of its NPC entity, -1
// for anything else.
int NpcNumberOf(ScriptObject* object)
{
    auto* npc = dynamic_cast<UNpc*>(object->GetEntity());
    return npc ? npc->DEFID : -1;
}

} // namespace

void DialogDef::Start(ScriptObject* location, VarTree* params, ScriptObject* target)
{
    std::unique_ptr<VarTree> ownedParams(params);
    const char* chosenText = nullptr;
    int chosenNpc = -1;
    TScene* scene = g_mainView ? g_mainView->tactical : nullptr;
    if (!speakers.empty() && scene) {
        // The conditions read the location through pool E.
        VarTree pool;
        // A null location reads as 0. The pool is declared before the scope, so it is still alive
        // when the scope ends.
        pool.SetVar("location", location ? location->GetIdValue() : 0.0f);
        PoolScope scope(&pool, 'E');
        for (const auto& speaker : speakers) {
            for (TPresentNode* n = scene->firstPresent; n; n = n->next) {
                ScriptObject* object = n->object;
                if (!object || object->GetKind() != 400)
                    continue;
                // A speaker without a condition takes the first character present.
                if (speaker->condition && speaker->condition->Evaluate(object) != 1.0f)
                    continue;
                const int number = NpcNumberOf(object);
                // A qualifying object whose entity is no UNpc gives -1: this speaker is then given
                // up, without trying further objects, and the next speaker gets its turn.
                if (number != -1) {
                    chosenNpc = number;
                    chosenText = speaker->text;
                }
                break; // the first qualifying object decides this speaker
            }
            if (chosenNpc != -1)
                break;
        }
    }
    if (chosenNpc == -1) {
        if (nullNpc == -1) {
            LogPrint("No (default)NPC for message %s", name);
            return;
        }
        chosenNpc = nullNpc;
        chosenText = nullText;
    }
    GINpcDialog* screen = g_mainView ? g_mainView->dialogScreen : nullptr;
    if (!screen)
        return;
    auto d = std::make_unique<DialogDesc>();
    d->key = Dup(chosenText ? chosenText : "");
    d->npc = chosenNpc;
    d->text = Dup(TextList::Lookup(d->key));
    // Borrowed, not copied: the definition has to outlive the record's use of its options.
    d->options = &options;
    d->priority = priority;
    ureader::Copy(d->expireEvent, expireEvent);
    d->vars = ownedParams.release();
    d->SetLocation(location);
    d->SetTarget(target);
    d->chooseTime = chooseTime;
    d->definition = Dup(name);
    screen->Queue(d.release());
}

void StartDialog(const char* name, ScriptObject* location, VarTree* params, ScriptObject* target)
{
    if (DialogDef* def = DialogDef::Find(name)) {
        def->Start(location, params, target);
        return;
    }
    LogPrint("No dialog for %s", name ? name : "");
    delete params;
}
