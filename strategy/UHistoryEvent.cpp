/*
 * Creates, words, saves and reloads the notices of the game's history, including those that offer
 * options to answer. After construction, Finish asks ChooseNpc for a character, falls back on
 * DefaultNpc when it gets 0, and stores the result of BuildText. Save writes the shared fields and
 * leaves the rest to SaveOwn. On the way back, CreateHistoryEvent makes an empty event of the
 * fitting type, Load fills it and FinishLoaded restores its text. Dialog definitions live in one
 * shared list, from which diplomacy events copy what they need.
 */
#include "strategy/UHistoryEvent.h"

#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UEntity.h"
#include "strategy/UInventable.h"
#include "strategy/UNpc.h"
#include "strategy/URace.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace ureader;

namespace {
// The list is made on first use and never deleted, so it can be used during static initialisation
// and still exists while other statics are destroyed.
std::vector<std::unique_ptr<DiplomacyDialogDef>>& Dialogs()
{
    static auto* list = new std::vector<std::unique_ptr<DiplomacyDialogDef>>;
    return *list;
}

// The saved texts are quoted: a double quote inside would end them early.
std::string Unquoted(const std::string& text)
{
    // Quotes become apostrophes and line breaks become spaces, one character for one, so the
    // length stays the same: say "hi" is saved as say 'hi'.
    std::string out = text;
    for (char& c : out)
        if (c == '"' || c == '\r' || c == '\n')
            c = c == '"' ? '\'' : ' ';
    return out;
}

// Gives 0 for a constant the scripts do not define, the same value that stands for no character
// elsewhere here. A fraction is cut off.
int NpcConstant(const char* name)
{
    float value = 0.0f;
    return ExprParser::FindConstant(name, &value) ? static_cast<int>(value) : 0;
}

// The characters (kind 400) among the visible descendants of an entity.
void CollectNpcs(UEntity* where, EntityList* list)
{
    if (where)
        where->CollectOfKind(KIND_NPC, list);
}

// The definition index of the character with the largest skill (0: Engineering,
// 1: Science, 2: Military) in the list; 0 for an empty list.
int BestNpc(const EntityList& npcs, int skill)
{
    UNpc* best = nullptr;
    float bestValue = 0.0f;
    for (UEntity* e : npcs) {
        auto* npc = static_cast<UNpc*>(e);
        // Removed characters can still be in the list, and they must not speak for an event.
        if (npc->removed)
            continue;
        float v = skill == 0 ? npc->Engineering : skill == 1 ? npc->Science : npc->Military;
        // The first character is taken whatever its value, so even a skill of zero or below yields
        // someone. On a tie the earlier one stays.
        if (!best || v > bestValue) {
            best = npc;
            bestValue = v;
        }
    }
    return best ? best->DEFID : 0;
}

// Reads the whole range of a 32-bit id, including values above 2147483647 that a signed int cannot
// hold. The word must be a number to its end: "12x" is refused, and so is "-1", which strtoull
// turns into a value far above the limit. On failure the target is left as it was.
bool ReadUnsigned(DFile* file, uint32_t* out)
{
    char text[kWordSize];
    if (!Word(file, text, sizeof text))
        return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool ReadTextInto(DFile* file, std::string* out)
{
    char text[1024];
    if (!Text(file, text, sizeof text))
        return false;
    *out = text;
    return true;
}
} // namespace

// ---- text formatting ----

std::string FormatText(const char* format, std::initializer_list<TextArg> args)
{
    // Each conversion is taken apart and rebuilt to suit the argument's real type, because the
    // format is a looked-up text whose conversions need not match the arguments. Arguments are
    // used strictly in order. "%s is %d%% done" with "Dock" and 42.7 gives "Dock is 42% done".
    std::string out;
    if (!format)
        return out;
    auto next = args.begin();
    char buffer[512];
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string spec = "%";
        while (*p && std::strchr("-+ #0", *p))
            spec += *p++;
        int width = 0;
        // Once the number reaches 100, further digits are skipped but not added, so a long run
        // cannot overflow: "%2500d" yields 250 here and is cut to 100 below.
        while (*p >= '0' && *p <= '9')
            width = width < 100 ? width * 10 + (*p++ - '0') : (++p, width);
        // -1 means that no precision was written; a lone dot, as in "%.f", means 0.
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            while (*p >= '0' && *p <= '9')
                precision = precision < 100 ? precision * 10 + (*p++ - '0') : (++p, precision);
        }
        // Length modifiers are dropped, since the integer branches add their own "ll" to match the
        // type they pass.
        while (*p && std::strchr("hlLqjzt", *p))
            ++p;
        char conversion = *p;
        // The character that broke the conversion is not consumed; the loop copies it next as
        // plain text. In "5%)" the percent sign is added here and the bracket on the next pass.
        if (!conversion || !std::strchr("diouxXcsfFeEgGaAp", conversion)) {
            // Not a conversion: the text stands as written.
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }
        ++p;
        // The caps keep the number branches inside the buffer: the largest double under %f has 309
        // digits before the point, and with a sign, the point and 100 decimals that makes 411
        // characters of the 512.
        if (width > 100)
            width = 100;
        if (precision > 100)
            precision = 100;
        if (width)
            spec += std::to_string(width);
        if (precision >= 0)
            spec += "." + std::to_string(precision);
        // A conversion without an argument shows nothing, and the text after it still follows.
        if (next == args.end())
            continue; // nothing left to show
        const TextArg& arg = *next++;
        bool numeric = arg.type == TextArg::NUMBER;
        if (conversion == 's' || !numeric) {
            std::string shown = arg.s;
            if (numeric) {
                // A number in a %s place is written in short form, so 2.50 appears as 2.5.
                std::snprintf(buffer, sizeof buffer, "%g", arg.n);
                shown = buffer;
            }
            // A text where a number was meant keeps its width but not the precision.
            std::string textSpec = conversion == 's' ? spec : spec.substr(0, spec.find('.'));
            // A plain %s is appended directly and so is never shortened; only a text with a width,
            // flag or precision goes through the fixed buffer.
            if (textSpec == "%") {
                out += shown;
            } else {
                std::snprintf(buffer, sizeof buffer, (textSpec + "s").c_str(), shown.c_str());
                out += buffer;
            }
        } else if (conversion == 'd' || conversion == 'i') {
            std::snprintf(buffer, sizeof buffer, (spec + "lld").c_str(), static_cast<long long>(arg.n));
            out += buffer;
        } else if (std::strchr("ouxXp", conversion)) {
            // A pointer conversion is shown as plain hexadecimal. The value passes through a
            // signed integer first because turning a negative double straight into an unsigned
            // type is undefined; this way -1 under %x gives sixteen f digits.
            char c = conversion == 'p' ? 'x' : conversion;
            std::snprintf(buffer, sizeof buffer, (spec + "ll" + c).c_str(),
                          static_cast<unsigned long long>(static_cast<long long>(arg.n)));
            out += buffer;
        } else if (conversion == 'c') {
            std::snprintf(buffer, sizeof buffer, (spec + "c").c_str(), static_cast<int>(arg.n) & 0xFF);
            out += buffer;
        } else {
            std::snprintf(buffer, sizeof buffer, (spec + conversion).c_str(), arg.n);
            out += buffer;
        }
    }
    return out;
}

// ---- options ----

bool EventOption::Read(DFile* file)
{
    // Reads up to "end". The flag words carry no value, so the odd-looking returns set the flag
    // and report success in one go; false means the word was not accepted.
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

// ---- the base event ----

UHistoryEvent::UHistoryEvent(UEntity* entity, VarTree* pool) : vars(pool), about(entity)
{
    // The event owns the pool it is given. It keeps the entity's id and name as well as the
    // pointer, so the text can still name the entity when the pointer is of no use. Unless a
    // derived class changes it, expiry comes five years on: an event of 2210 expires in 2215.
    year = UUniverse::CurrentDate();
    expire = year + 5.0f;
    if (entity) {
        UEID = entity->GetId();
        UENAME = entity->DisplayName();
    }
}

UHistoryEvent::~UHistoryEvent() = default;

// Goes by the id and not by the stored pointer, so it also works for a loaded event, which gets
// only UEID from the file. Callers must expect null, both for id 0 and for an id that is no longer
// found.
UEntity* UHistoryEvent::AboutEntity() const
{
    ScriptObject* object = UEID ? ScriptObject::FindById(UEID) : nullptr;
    return object ? object->GetEntity() : nullptr;
}

// Call this after construction and not from a base constructor, where the virtual calls would not
// reach the derived event's versions.
void UHistoryEvent::Finish()
{
    NPC = ChooseNpc();
    if (NPC == 0)
        NPC = DefaultNpc();
    text = BuildText();
}

void UHistoryEvent::FinishLoaded()
{
    // A character read from the file stays, even if another one would be the best choice by now.
    // Only the text is built again.
    if (!npcLoaded) {
        Finish();
        return;
    }
    text = BuildText();
}

// Closes an unanswered event by taking its first default option, with all the effects of a real
// choice. If no option is marked as default, the event stays unanswered.
void UHistoryEvent::Expire()
{
    unread = 0;
    if (chosen || options.empty())
        return;
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].isDefault) {
            ChooseOption(static_cast<int>(i));
            return;
        }
}

void UHistoryEvent::ChooseOption(int index)
{
    if (options.empty())
        return;
    // An index out of range means the last option: with three options both -1 and 7 become 2.
    if (index < 0 || index >= static_cast<int>(options.size()))
        index = static_cast<int>(options.size()) - 1;
    // Copy what the option says: raising its event may change the history.
    EventOption option = options[static_cast<size_t>(index)];
    // Marked before any script event is raised, so that Expire sees the event as answered from
    // here on.
    chosen = 1;
    auto* answer = new UEventMessage(nullptr, NPC, TextList::Lookup("Diplomacy"),
                                     TextList::Lookup(option.optionChosenText.c_str()), nullptr);
    // The answer is finished before it is posted. Without a universe nobody takes it over, so it
    // is deleted here.
    answer->Finish();
    if (g_universe)
        g_universe->PostEvent(answer);
    else
        delete answer;
    if (option.event.empty())
        return;
    // The receiver's own rule set gets the event first and the strategy rule set gets it in any
    // case, both with the same variables. Changes made by the first are therefore visible to the
    // second.
    ScriptObject* receiver = receiverId ? ScriptObject::FindById(receiverId) : nullptr;
    if (receiver && receiver->GetRuleSet())
        receiver->GetRuleSet()->Event(vars.get(), option.event.c_str());
    g_strategyRuleSet.Event(vars.get(), option.event.c_str());
}

void UHistoryEvent::Save(DStream* stream)
{
    // The title comes first because CreateHistoryEvent needs it to pick the type before the fields
    // can be read.
    stream->Printf("\"%s\"\n", Unquoted(GetTitle()).c_str());
    stream->Printf("\tyear %f\n", year);
    stream->Printf("\texpire %f\n", expire);
    // Written as signed, so an id above 2147483647 appears negative; LoadField casts it back.
    // 4000000000 is saved as -294967296 and returns as 4000000000.
    stream->Printf("\tUEID %d\n", static_cast<int>(UEID));
    stream->Printf("\treceiver_id %u\n", receiverId);
    stream->Printf("\tUENAME \"%s\"\n", Unquoted(UENAME).c_str());
    stream->Printf("\tNPC %d\n", NPC);
    // These words are written only when they apply. Loading merely reacts to their presence, so a
    // missing word leaves the flag as the new event had it.
    if (!unread)
        stream->Printf("\tReaded\n");
    if (sticky)
        stream->Printf("\tSticky\n");
    if (chosen)
        stream->Printf("\tchoosen\n");
    if (vars) {
        std::string indent = "\t";
        stream->Printf("%sVars\n", indent.c_str());
        vars->SaveVars(stream, indent);
        stream->Printf("%sEnd\n", indent.c_str());
    }
    for (const EventOption& o : options) {
        stream->Printf("\toption\n");
        if (!o.option.empty())
            stream->Printf("\t\toption \"%s\"\n", Unquoted(o.option).c_str());
        if (!o.optionChosenText.empty())
            stream->Printf("\t\toption_choosen_text \"%s\"\n", Unquoted(o.optionChosenText).c_str());
        if (!o.event.empty())
            stream->Printf("\t\tevent \"%s\"\n", Unquoted(o.event).c_str());
        if (o.visible)
            stream->Printf("\t\tvisible\n");
        if (o.isDefault)
            stream->Printf("\t\tdefault\n");
        stream->Printf("\tend\n");
    }
    SaveOwn(stream);
}

// Closes the event's section. Overriding versions write their own fields first and call this last,
// or write END themselves; a field after END would fall outside the section.
void UHistoryEvent::SaveOwn(DStream* stream) { stream->Printf("END\n"); }

bool UHistoryEvent::LoadField(DFile* file, const char* word)
{
    if (IsWord(word, "VARS")) {
        vars = std::make_unique<VarTree>();
        return vars->LoadVars(file);
    }
    if (IsWord(word, "Readed")) {
        unread = 0;
        return true;
    }
    if (IsWord(word, "Sticky"))
        return (sticky = 1) != 0;
    if (IsWord(word, "choosen"))
        return (chosen = 1) != 0;
    if (IsWord(word, "year"))
        return Float(file, &year);
    if (IsWord(word, "expire"))
        return Float(file, &expire);
    if (IsWord(word, "UEID")) {
        int v = 0;
        if (!Int(file, &v))
            return false;
        UEID = static_cast<uint32_t>(v);
        return true;
    }
    if (IsWord(word, "receiver_id"))
        return ReadUnsigned(file, &receiverId);
    if (IsWord(word, "UENAME"))
        return ReadTextInto(file, &UENAME);
    // The result is kept as well as returned, because npcLoaded decides in FinishLoaded whether a
    // character has to be chosen.
    if (IsWord(word, "NPC"))
        return (npcLoaded = Int(file, &NPC));
    if (IsWord(word, "Option")) {
        EventOption o;
        if (!o.Read(file))
            return false;
        // Added only once it has been read completely, so a broken option does not reach the list.
        options.push_back(std::move(o));
        return true;
    }
    return false;
}

bool UHistoryEvent::Load(DFile* file)
{
    // The shared words are tried first, so a derived event cannot use one of them, such as "year"
    // or "expire", for a field of its own.
    return Section(file, {"end"}, [&](const char* word) { return LoadField(file, word) || LoadOwnField(file, word); });
}

// ---- project events ----

UEventProject::UEventProject(int32_t k, UEntity* entity, UInventable* inv) : UHistoryEvent(entity, nullptr), inventable(inv)
{
    kind = k;
}

// Falls back to an empty text because a loaded event has no inventable until its "Work" line is
// read.
const char* UEventProject::InventableName() const { return inventable ? inventable->Name : ""; }

int UEventProject::NpcBySkill(UEntity* where) const
{
    // Only a colony supplies a character here. For another place, or none, the 0 makes Finish turn
    // to DefaultNpc.
    if (!where || !where->IsKind(KIND_COLONY))
        return 0;
    EntityCommand refresh(6);
    where->HandleCommand(&refresh);
    EntityList npcs;
    CollectNpcs(where, &npcs);
    // Constructions are judged by Engineering and every other type by Science; DefaultNpc makes
    // the same split between its two constants.
    bool construction = inventable && inventable->type == INV_CONSTRUCTION;
    return BestNpc(npcs, construction ? 0 : 1);
}

int UEventProject::ChooseNpc() { return NpcBySkill(AboutEntity()); }

int UEventProject::DefaultNpc()
{
    bool construction = inventable && inventable->type == INV_CONSTRUCTION;
    return NpcConstant(construction ? "NPC_Engineer" : "NPC_Scientist");
}

bool UEventProject::LoadOwnField(DFile* file, const char* word)
{
    if (!IsWord(word, "Work"))
        return false;
    // The type and id written by SaveOwn are turned back into a pointer. An unknown pair is
    // refused, so the universe must have its inventables before the history is read.
    int type = 0, index = 0;
    if (!Int(file, &type) || !Int(file, &index))
        return false;
    inventable = g_universe ? g_universe->GetInventable(type, index) : nullptr;
    return inventable != nullptr;
}

void UEventProject::SaveOwn(DStream* stream)
{
    stream->Printf("\tWork %d %d\n", inventable ? inventable->type : 0, inventable ? inventable->id : 0);
    UHistoryEvent::SaveOwn(stream);
}

std::string UEventProjectDone::BuildText()
{
    return FormatText(TextList::Lookup("hef_pdone"), {UENAME, InventableName()});
}

std::string UEventProjectAvailable::BuildText()
{
    return FormatText(TextList::Lookup("hef_pavail"), {InventableName()});
}

int UEventProjectAvailable::ChooseNpc()
{
    // The search covers the whole universe, not a single colony, because this event is not tied to
    // an entity.
    EntityList npcs;
    CollectNpcs(g_universe, &npcs);
    bool construction = inventable && inventable->type == INV_CONSTRUCTION;
    return BestNpc(npcs, construction ? 0 : 1);
}

UEventProjectSpeed::UEventProjectSpeed(UEntity* entity, UInventable* inv, const char* why, float value)
    : UEventProject(HEK_PROJECT_SPEED, entity, inv), reason(why ? why : ""), percent(value)
{
}

std::string UEventProjectSpeed::BuildText()
{
    return FormatText(TextList::Lookup("HEF_SPEED"), {UENAME, InventableName(), percent, reason});
}

bool UEventProjectSpeed::LoadOwnField(DFile* file, const char* word)
{
    // One line holds both the number and the quoted reason, so they must be read in the order
    // SaveOwn writes them.
    if (IsWord(word, "speed"))
        return Float(file, &percent) && ReadTextInto(file, &reason);
    return UEventProject::LoadOwnField(file, word);
}

void UEventProjectSpeed::SaveOwn(DStream* stream)
{
    // The speed and its reason go with the event, so the text is the same after loading.
    stream->Printf("\tspeed %f \"%s\"\n", percent, Unquoted(reason).c_str());
    UEventProject::SaveOwn(stream);
}

UEventProjectFreeze::UEventProjectFreeze(UEntity* entity, UInventable* inv, const char* fmt)
    : UEventProject(HEK_PROJECT_FREEZE, entity, inv), format(fmt ? fmt : "")
{
}

std::string UEventProjectFreeze::BuildText()
{
    // Without an entity name there is nothing to fill the sentence with, so the event has an empty
    // text.
    if (UENAME.empty())
        return std::string();
    return FormatText(TextList::Lookup(format.c_str()), {UENAME, InventableName()});
}

bool UEventProjectFreeze::LoadOwnField(DFile* file, const char* word)
{
    // What is stored is the key of the text and not the finished sentence, which BuildText looks
    // up and fills again after loading.
    if (IsWord(word, "format"))
        return ReadTextInto(file, &format);
    return UEventProject::LoadOwnField(file, word);
}

void UEventProjectFreeze::SaveOwn(DStream* stream)
{
    stream->Printf("\tformat \"%s\"\n", Unquoted(format).c_str());
    UEventProject::SaveOwn(stream);
}

// ---- characters ----

namespace {
// Turns a definition index into a name, or into an empty text when the index is unknown.
const char* NpcDefName(int index)
{
    UNpcDef* def = g_universe ? g_universe->GetNpcDef(index) : nullptr;
    return def ? def->Name : "";
}
} // namespace

UEventNpcDies::UEventNpcDies(UEntity* entity, int index) : UHistoryEvent(entity, nullptr), deceased(index)
{
    kind = HEK_NPC_DIES;
}

std::string UEventNpcDies::BuildText()
{
    return FormatText(TextList::Lookup("hef_npc_dies"), {UENAME, NpcDefName(deceased)});
}

int UEventNpcDies::ChooseNpc()
{
    // The oldest remaining character of the colony brings the news. Skipping removed ones keeps
    // the deceased from reporting their own death if already marked, and of two equally old the
    // first in the list is taken.
    UEntity* colony = AboutEntity();
    if (!colony || !colony->IsKind(KIND_COLONY))
        return 0;
    EntityList npcs;
    CollectNpcs(colony, &npcs);
    UNpc* oldest = nullptr;
    for (UEntity* e : npcs) {
        auto* npc = static_cast<UNpc*>(e);
        if (!npc->removed && (!oldest || npc->Age > oldest->Age))
            oldest = npc;
    }
    return oldest ? oldest->DEFID : 0;
}

int UEventNpcDies::DefaultNpc() { return NpcConstant("NPC_Fighter"); }

bool UEventNpcDies::LoadOwnField(DFile* file, const char* word)
{
    return IsWord(word, "deceased") && Int(file, &deceased);
}

void UEventNpcDies::SaveOwn(DStream* stream)
{
    stream->Printf("\tdeceased %d\n", deceased);
    UHistoryEvent::SaveOwn(stream);
}

UEventNpcEnters::UEventNpcEnters(UEntity* entity, int index) : UHistoryEvent(entity, nullptr), appears(index)
{
    kind = HEK_NPC_ENTERS;
}

std::string UEventNpcEnters::BuildText()
{
    return FormatText(TextList::Lookup("hef_npc_appears"), {UENAME, NpcDefName(appears)});
}

bool UEventNpcEnters::LoadOwnField(DFile* file, const char* word)
{
    return IsWord(word, "appears") && Int(file, &appears);
}

void UEventNpcEnters::SaveOwn(DStream* stream)
{
    stream->Printf("\tappears %d\n", appears);
    UHistoryEvent::SaveOwn(stream);
}

// ---- celestial bodies and conduits ----

UEventCelestialDepleted::UEventCelestialDepleted(UEntity* entity, int r, int l)
    : UHistoryEvent(entity, nullptr), resource(r), level(l)
{
    kind = HEK_CELESTIAL_DEPLETED;
}

std::string UEventCelestialDepleted::BuildText()
{
    // The first index is the resource and the second the level, so resource 1 with level 2 selects
    // "hef_sl_10".
    static const char* const keys[2][3] = {{"hef_el_50", "hef_el_25", "hef_el_10"},
                                           {"hef_sl_50", "hef_sl_25", "hef_sl_10"}};
    // LoadOwnField takes both numbers as they come, so this check is what keeps a bad file from
    // indexing outside the table.
    if (resource < 0 || resource > 1 || level < 0 || level > 2)
        return std::string();
    return FormatText(TextList::Lookup(keys[resource][level]), {UENAME});
}

int UEventCelestialDepleted::ChooseNpc()
{
    EntityList npcs;
    // CollectNpcs accepts a null entity and leaves the list empty, which leads to 0 and then to
    // the engineer.
    CollectNpcs(AboutEntity(), &npcs);
    return BestNpc(npcs, 0);
}

int UEventCelestialDepleted::DefaultNpc() { return NpcConstant("NPC_Engineer"); }

bool UEventCelestialDepleted::LoadOwnField(DFile* file, const char* word)
{
    if (IsWord(word, "type"))
        return Int(file, &resource);
    if (IsWord(word, "level"))
        return Int(file, &level);
    return false;
}

void UEventCelestialDepleted::SaveOwn(DStream* stream)
{
    stream->Printf("\ttype %d\n", resource);
    stream->Printf("\tlevel %d\n", level);
    UHistoryEvent::SaveOwn(stream);
}

UEventConduitMove::UEventConduitMove(UEntity* entity, int r, UEntity* to, float t)
    : UHistoryEvent(entity, nullptr), race(r), target(to), time(t)
{
    kind = HEK_CONDUIT_MOVE;
    // The name is copied as a substitute for the pointer when the text is built or the event is
    // saved without a target.
    if (to)
        targetName = to->name;
}

std::string UEventConduitMove::BuildText()
{
    const char* where = target ? target->DisplayName() : targetName.c_str();
    URace* r = g_universe ? g_universe->RaceRecord(race) : nullptr;
    // The race is named only when its civilization has a mystery value above zero. The other text
    // has no place for a race, so its arguments are one fewer and the place moves up to second.
    if (r && r->civilization && r->civilization->GetMystery() > 0.0f)
        return FormatText(TextList::Lookup("HEF_CONDUITMOVE"), {UENAME, r->Name, where, time});
    return FormatText(TextList::Lookup("HEF_CONDUITMOVE_UNKNOWN"), {UENAME, where, time});
}

int UEventConduitMove::ChooseNpc() { return NpcConstant("NPC_Scientist"); }

bool UEventConduitMove::LoadOwnField(DFile* file, const char* word)
{
    char text[kWordSize];
    if (IsWord(word, "Race")) {
        // The index is written quoted.
        if (!Text(file, text, sizeof text))
            return false;
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        // The order of the tests matters: range and universe are checked before the index touches
        // the races array.
        if (end == text || *end || v < 0 || v >= UUniverse::kRaces || !g_universe || !g_universe->races[v].exists)
            return false;
        race = static_cast<int32_t>(v);
        return true;
    }
    if (IsWord(word, "target")) {
        if (!Text(file, text, sizeof text))
            return false;
        // The place must already exist when the history is read, because here, unlike with a
        // fleet's target, the name is not kept for a later lookup.
        target = g_universe ? g_universe->FindByName(text) : nullptr;
        if (!target)
            return false;
        targetName = text;
        return true;
    }
    if (IsWord(word, "time"))
        return Float(file, &time);
    return false;
}

void UEventConduitMove::SaveOwn(DStream* stream)
{
    // The target goes by its name, which the loader looks up (its display name may be a
    // translation that no entity is called by).
    stream->Printf("\trace \"%d\"\n\ttarget \"%s\"\n\ttime %f\n", race,
                   Unquoted(target ? target->name : targetName).c_str(), time);
    UHistoryEvent::SaveOwn(stream);
}

// ---- messages and proposals ----

UEventMessage::UEventMessage(UEntity* entity, int npc, const char* t, const char* m, VarTree* pool)
    : UHistoryEvent(entity, pool), title(t ? t : ""), message(m ? m : ""), npcId(npc)
{
    // The character is held twice: NPC is the shared field that each event has, npcId the
    // message's own, saved as NPC_ID.
    NPC = npc;
}

bool UEventMessage::LoadOwnField(DFile* file, const char* word)
{
    if (IsWord(word, "MSG"))
        return ReadTextInto(file, &message);
    if (IsWord(word, "HDR"))
        return ReadTextInto(file, &title);
    if (IsWord(word, "NPC_ID"))
        return Int(file, &npcId);
    return false;
}

void UEventMessage::SaveOwn(DStream* stream)
{
    stream->Printf("\tNPC_ID %d\n", npcId);
    // END is written here directly, so a derived event that calls this version must not write
    // another. No HDR line is needed, as CreateHistoryEvent passes the heading line on as the
    // title.
    stream->Printf("\tMSG \"%s\"\nEND\n", Unquoted(message).c_str());
}

UEventDiplomacy::UEventDiplomacy(const char* dialogName, VarTree* pool) : UEventMessage(nullptr, 0, "", "", pool)
{
    // Without a matching definition the event stays an empty message; loading depends on this,
    // since it passes no name and lets Load fill the fields.
    DiplomacyDialogDef* def = FindDiplomacyDialog(dialogName);
    if (!def)
        return;
    npcId = NPC = def->NPC;
    title = def->name;
    message = def->Text;
    // The options are copied, so the event keeps them after the definitions are cleared.
    options = def->options;
    sticky = 1;
    kind = HEK_DIPLOMACY;
    // The definition's own term replaces the usual five years: a dialog of 2200 with an Expire of
    // 2 runs out in 2202.
    expire = year + def->Expire;
}

UEventDeviceDemand::UEventDeviceDemand(const char* dialogName, VarTree* pool, UEntity* entity, int deviceType,
                                       int count)
    : UEventDiplomacy(dialogName, pool)
{
    // Set after the base constructor has run, since that one puts HEK_DIPLOMACY here when it finds
    // the dialog.
    kind = HEK_DEVICE_DEMAND;
    UDeviceType* type = g_universe ? g_universe->GetDeviceType(deviceType) : nullptr;
    const char* device = type ? TextList::Lookup(type->Name) : "";
    // Up to this point the message holds the definition's text key. It is looked up and filled
    // once, with the device name first and the count second.
    message = FormatText(TextList::Lookup(message.c_str()), {device, count});
    // The base was built without an entity, so the link, id and name that UHistoryEvent normally
    // sets are filled in here.
    about = entity;
    if (entity) {
        UEID = entity->GetId();
        UENAME = entity->DisplayName();
    }
}

UEventNeedRepair::UEventNeedRepair(UEntity* entity) : UHistoryEvent(entity, nullptr) { kind = HEK_NEED_REPAIR; }

std::string UEventNeedRepair::BuildText() { return TextList::Lookup("HEF_NEEDREPAIR"); }

int UEventNeedRepair::ChooseNpc()
{
    // The character under the entity best at war.
    EntityList npcs;
    // Skill 2 compares Military. An entity that no longer exists gives an empty list, and
    // DefaultNpc supplies the fighter.
    CollectNpcs(AboutEntity(), &npcs);
    return BestNpc(npcs, 2);
}

int UEventNeedRepair::DefaultNpc() { return NpcConstant("NPC_Fighter"); }

void UEventNeedRepair::SaveOwn(DStream* stream)
{
    // It reads back as a message: its character and text go with it as a message's do.
    stream->Printf("\tNPC_ID %d\n", NPC);
    stream->Printf("\tMSG \"%s\"\nEND\n", Unquoted(text).c_str());
}

// ---- loading ----

std::unique_ptr<UHistoryEvent> CreateHistoryEvent(const char* title)
{
    struct Kind {
        const char* title;
        int32_t kind;
    };
    // The comparison with these titles is exact, including case. A new event type needs an entry
    // here and a case below, otherwise it comes back as a plain message.
    static const Kind kinds[] = {{"ProjectDone", HEK_PROJECT_DONE},         {"ProjectAvailable", HEK_PROJECT_AVAILABLE},
                                 {"NPCDies", HEK_NPC_DIES},                 {"NPCEnters", HEK_NPC_ENTERS},
                                 {"CelestialDepleted", HEK_CELESTIAL_DEPLETED}, {"ProjectSpeed", HEK_PROJECT_SPEED},
                                 {"ProjectFreeze", HEK_PROJECT_FREEZE},     {"ConduitMovement", HEK_CONDUIT_MOVE}};
    std::unique_ptr<UHistoryEvent> event;
    int32_t kind = -1;
    for (const Kind& k : kinds)
        if (std::strcmp(title, k.title) == 0)
            kind = k.kind;
    switch (kind) {
    case HEK_PROJECT_DONE:
        // The events are made with empty arguments because Load fills them afterwards; the texts
        // are not built until then.
        event = std::make_unique<UEventProjectDone>(nullptr, nullptr);
        break;
    case HEK_PROJECT_AVAILABLE:
        event = std::make_unique<UEventProjectAvailable>(nullptr);
        break;
    case HEK_PROJECT_SPEED:
        event = std::make_unique<UEventProjectSpeed>(nullptr, nullptr, "", 0.0f);
        break;
    case HEK_PROJECT_FREEZE:
        event = std::make_unique<UEventProjectFreeze>(nullptr, nullptr, "");
        break;
    case HEK_NPC_DIES:
        event = std::make_unique<UEventNpcDies>(nullptr, 0);
        break;
    case HEK_NPC_ENTERS:
        event = std::make_unique<UEventNpcEnters>(nullptr, 0);
        break;
    case HEK_CELESTIAL_DEPLETED:
        event = std::make_unique<UEventCelestialDepleted>(nullptr, 0, 0);
        break;
    case HEK_CONDUIT_MOVE:
        event = std::make_unique<UEventConduitMove>(nullptr, 0, nullptr, 0.0f);
        break;
    default:
        if (std::strcmp(title, "Diplomacy") == 0) {
            // Saved under its title: it keeps it when it comes back.
            auto diplomacy = std::make_unique<UEventDiplomacy>(nullptr, nullptr);
            diplomacy->title = title;
            event = std::move(diplomacy);
        } else
            event = std::make_unique<UEventMessage>(nullptr, 0, title, "", nullptr);
        break;
    }
    return event;
}

// ---- diplomacy dialogs ----

bool DiplomacyDialogDef::Parse(DFile* file)
{
    // The definition is built apart and joins the shared list only when its whole section has been
    // read, so a faulty dialog leaves no half-filled entry.
    auto def = std::make_unique<DiplomacyDialogDef>();
    bool ok = Section(file, {"end"}, [&](const char* word) {
        char text[1024];
        if (IsWord(word, "name") || IsWord(word, "Text")) {
            // The qualifier is needed because inside this class the bare name means the Text
            // field.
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

// Ignores case, and of two dialogs with the same name the one parsed first is found. The pointer
// stays valid while more dialogs are added, because the list holds pointers and not the objects
// themselves, but not beyond ClearAll.
DiplomacyDialogDef* DiplomacyDialogDef::Find(const char* name)
{
    if (name)
        for (const auto& d : Dialogs())
            if (strcasecmp(d->name.c_str(), name) == 0)
                return d.get();
    return nullptr;
}

DiplomacyDialogDef* FindDiplomacyDialog(const char* name) { return DiplomacyDialogDef::Find(name); }

const std::vector<std::unique_ptr<DiplomacyDialogDef>>& DiplomacyDialogDef::All() { return Dialogs(); }

// Destroys the definitions, so pointers obtained from Find must not be used afterwards. Events
// already created are unaffected, as they hold copies.
void DiplomacyDialogDef::ClearAll() { Dialogs().clear(); }
