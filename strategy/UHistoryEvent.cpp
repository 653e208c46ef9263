#include "strategy/UHistoryEvent.h"

#include "engine/DFile.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UEntity.h"
#include "strategy/UReader.h"

#include <strings.h>

using namespace ureader;

namespace {
std::vector<std::unique_ptr<DiplomacyDialogDef>>& Dialogs()
{
    static auto* list = new std::vector<std::unique_ptr<DiplomacyDialogDef>>;
    return *list;
}
} // namespace

bool EventOption::Read(DFile* file)
{
    return Section(file, {"end"}, [&](const char* word) {
        char text[1024];
        std::string* target = IsWord(word, "option")                ? &option
                              : IsWord(word, "option_choosen_text") ? &optionChosenText
                              : IsWord(word, "event")               ? &event
                                                                    : nullptr;
        if (target) {
            if (!Quoted(file, text, sizeof text))
                return false;
            *target = text;
            return true;
        }
        if (IsWord(word, "visible"))
            return (visible = 1) != 0;
        if (IsWord(word, "default"))
            return (isDefault = 1) != 0;
        return false;
    });
}

UHistoryEvent::UHistoryEvent(UEntity* entity, VarTree* pool) : vars(pool), about(entity)
{
    if (ScriptObject* u = GetPool('U'))
        u->GetVar(&year, "Date");
    expire = year + 5.0f;
    if (entity) {
        UEID = entity->GetId();
        UENAME = entity->DisplayName();
    }
}

UHistoryEvent::~UHistoryEvent() = default;

void UHistoryEvent::Expire()
{
    unread = 0;
    if (!chosen && !options.empty())
        for (const EventOption& o : options)
            if (o.isDefault) {
                // Choosing the option raises its events (with the diplomacy events).
                chosen = 1;
                break;
            }
}

bool DiplomacyDialogDef::Parse(DFile* file)
{
    auto def = std::make_unique<DiplomacyDialogDef>();
    bool ok = Section(file, {"end"}, [&](const char* word) {
        char text[1024];
        if (IsWord(word, "name") || IsWord(word, "Text")) {
            if (!ureader::Text(file, text, sizeof text))
                return false;
            (IsWord(word, "name") ? def->name : def->Text) = text;
            return true;
        }
        if (IsWord(word, "Expire"))
            return Float(file, &def->Expire);
        if (IsWord(word, "NPC"))
            return Int(file, &def->NPC);
        if (IsWord(word, "option")) {
            EventOption o;
            if (!o.Read(file))
                return false;
            def->options.push_back(std::move(o));
            return true;
        }
        return false;
    });
    if (!ok)
        return false;
    Dialogs().push_back(std::move(def));
    return true;
}

DiplomacyDialogDef* DiplomacyDialogDef::Find(const char* name)
{
    if (name)
        for (const auto& d : Dialogs())
            if (strcasecmp(d->name.c_str(), name) == 0)
                return d.get();
    return nullptr;
}

const std::vector<std::unique_ptr<DiplomacyDialogDef>>& DiplomacyDialogDef::All() { return Dialogs(); }

void DiplomacyDialogDef::ClearAll() { Dialogs().clear(); }
