#include "screens/DialogDef.h"

#include "_game/GVSpace.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "screens/DialogDesc.h"
#include "screens/GINpcDialog.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UNpc.h"
#include "strategy/UReader.h"
#include "tactics/TScene.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

namespace {
std::vector<std::unique_ptr<DialogDef>>& Definitions()
{
    static auto* list = new std::vector<std::unique_ptr<DialogDef>>;
    return *list;
}

char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

using ureader::IsWord;

bool ReadSpeaker(DFile* file, DialogDef& def)
{
    auto speaker = std::make_unique<DialogSpeaker>();
    std::string condition;
    char word[ureader::kWordSize];
    char text[1024];
    for (;;) {
        if (!ureader::Word(file, word, sizeof word))
            return false;
        if (IsWord(word, "end"))
            break;
        if (IsWord(word, "text")) {
            if (!ureader::Text(file, text, sizeof text))
                return false;
            std::free(speaker->text);
            speaker->text = Dup(TextList::Lookup(text));
        } else if (IsWord(word, "when")) {
            if (!ureader::Text(file, text, sizeof text))
                return false;
            condition += text;
        } else {
            return false;
        }
    }
    if (!condition.empty() && !ExprParser::Compile(condition.c_str(), &speaker->condition, nullptr))
        return false;
    def.speakers.push_back(std::move(speaker));
    return true;
}
} // namespace

DialogSpeaker::~DialogSpeaker()
{
    std::free(text);
    delete condition;
}

DialogOption::~DialogOption()
{
    std::free(caption);
    std::free(event);
}

DialogDef::~DialogDef() { std::free(nullText); }

const std::vector<std::unique_ptr<DialogDef>>& DialogDef::All() { return Definitions(); }

void DialogDef::ClearAll() { Definitions().clear(); }

DialogDef* DialogDef::Find(const char* name)
{
    if (name)
        for (const auto& def : Definitions())
            if (strcasecmp(def->name, name) == 0)
                return def.get();
    return nullptr;
}

bool DialogDef::Parse(DFile* file, int)
{
    auto def = std::make_unique<DialogDef>();
    char word[ureader::kWordSize];
    char text[1024];
    while (ureader::Word(file, word, sizeof word)) {
        if (IsWord(word, "end"))
            break;
        if (IsWord(word, "speakerselect")) {
            for (;;) {
                if (!ureader::Word(file, word, sizeof word))
                    return false;
                if (IsWord(word, "end"))
                    break;
                if (!IsWord(word, "speaker") || !ReadSpeaker(file, *def))
                    return false;
            }
        } else if (IsWord(word, "options")) {
            for (;;) {
                if (!ureader::Text(file, text, sizeof text))
                    return false;
                if (IsWord(text, "end"))
                    break;
                auto option = std::make_unique<DialogOption>();
                option->caption = Dup(text);
                if (!ureader::Word(file, word, sizeof word))
                    return false;
                option->event = Dup(TextList::Lookup(word));
                def->options.push_back(std::move(option));
            }
        } else if (IsWord(word, "NullNPC")) {
            if (!ureader::Int(file, &def->nullNpc) || !ureader::Quoted(file, text, sizeof text))
                return false;
            std::free(def->nullText);
            def->nullText = Dup(text);
        } else if (IsWord(word, "Name")) {
            if (!ureader::Word(file, word, sizeof word))
                return false;
            ureader::Copy(def->name, word);
        } else if (IsWord(word, "Choosetime")) {
            if (!ureader::Float(file, &def->chooseTime))
                return false;
        } else if (IsWord(word, "Priority")) {
            if (!ureader::Int(file, &def->priority))
                return false;
        } else if (IsWord(word, "ExpireEvent")) {
            if (!ureader::Word(file, word, sizeof word))
                return false;
            if (std::strlen(word) >= sizeof def->expireEvent) {
                LogPrint("Expire event must be less than 32 chars");
                return false;
            }
            ureader::Copy(def->expireEvent, word);
        } else {
            return false;
        }
    }
    if (!def->options.empty())
        def->priority = 0;
    Definitions().push_back(std::move(def));
    return true;
}

namespace {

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
