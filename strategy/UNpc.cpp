/*
 * Turns numbered character definitions into living characters and follows them through ageing,
 * saving and death. SpawnNpc searches the universe's table for an unborn definition, and the UNpc
 * made from it marks that definition living; the destructor marks it deceased. A character keeps
 * only the number DEFID and looks its definition up through g_universe. The state in the shared
 * definition is what stops two characters from taking the same one, at birth and on loading alike.
 */
#include "strategy/UNpc.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UBattleRequests.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

using namespace ureader;

// ---- UNpcDef ----

bool UNpcDef::ReadWord(DFile* file, const char* word)
{
    if (IsWord(word, "Name")) {
        char text[kWordSize];
        if (!Text(file, text, sizeof text))
            return false;
        Copy(Name, text);
        return true;
    }
    // The position in this list is the value stored, so the order must follow NpcState: LIVING
    // stands at 1, as NPC_LIVING does.
    static const char* const states[] = {"UNBORN", "LIVING", "DECEASED"};
    for (int i = 0; i < 3; ++i)
        if (IsWord(word, states[i])) {
            state = i;
            return true;
        }
    if (IsWord(word, "ENGINEER"))
        return (engineer = 1) != 0;
    if (IsWord(word, "SCIENTIST"))
        return (scientist = 1) != 0;
    if (IsWord(word, "FIGHTER"))
        return (fighter = 1) != 0;
    if (IsWord(word, "RANDOM")) {
        story = 0;
        return true;
    }
    if (IsWord(word, "STORY")) {
        story = 1;
        return true;
    }
    if (IsWord(word, "KEYWORDS")) {
        char text[kWordSize];
        // The list takes words up to its own end, so that this end does not close the whole
        // section; a file that stops earlier is a failure.
        while (Word(file, text, sizeof text)) {
            if (IsWord(text, "end"))
                return true;
            KEYWORDS.emplace_back(text);
        }
        return false;
    }
    return false;
}

bool UNpcDef::ReadSection(DFile* file)
{
    return Section(file, {"end"}, [&](const char* word) { return ReadWord(file, word); });
}

bool UNpcDef::HasKeyword(const char* word) const
{
    return word && std::any_of(KEYWORDS.begin(), KEYWORDS.end(),
                               [word](const std::string& k) { return strcasecmp(k.c_str(), word) == 0; });
}

const char* UNpcDef::GetProfessionName() const
{
    // With several flags set the first in this order names the profession; with none the result is
    // null.
    return engineer ? "Engineer" : scientist ? "Scientist" : fighter ? "Warrior" : nullptr;
}

// ---- UNpc ----

UNpc::UNpc(UNpcDef* definition, float engineering, float science, float military, float charisma)
{
    // Init runs first because it turns a charisma of 0 into 1; the assignments below then put the
    // caller's values in place, whatever they are.
    Init();
    if (definition)
        SetName(definition->Name);
    Engineering = engineering;
    Science = science;
    Military = military;
    Charisma = charisma;
    // The starting age grows with the draw from 25 years: a draw of 16384 adds 10 and gives 35.
    Age = 25.0f + PRand() * 20.0f / 32768.0f;
    float date = 0.0f;
    if (ScriptObject* pool = GetPool('U'))
        pool->GetVar(&date, "Date");
    Born = date - Age;
    if (definition) {
        DEFID = definition->id;
        definition->state = NPC_LIVING;
    }
}

UNpc::~UNpc()
{
    // Any deletion ends the definition, not only death by age, and SpawnNpc does not take it
    // again.
    if (UNpcDef* def = Definition())
        def->state = NPC_DECEASED;
    if (UBattleRequests* battle = CurrentBattle())
        battle->ForgetUniverseObject(this);
}

void UNpc::TurnUpdate(float dt)
{
    updated = 1;
    // An ancestor of the conduit kind ends the turn before Age grows, so the journey adds no
    // years.
    for (UEntity* e = parent; e; e = e->Parent())
        if (e->kind == KIND_CONDUIT)
            return;
    Age += dt;
    if (Age <= 50.0f)
        return;
    // The character lives while 100 less the risk is at least the scaled draw. At age 70 with dt 1
    // the risk is 20 * 0.2 + 1 = 5, so with G_NpcDieChance at 100 a draw of 31130 or more out of
    // 32768 is fatal; doubling dt doubles the risk.
    float r = static_cast<float>(PRand());
    float d = 0.0f;
    static VarSlot dieChance("G_NpcDieChance");
    if (ScriptObject* pool = GetPool('U'))
        d = dieChance.Value(pool);
    if (100.0f - dt * ((Age - 50.0f) * 0.2f + 1.0f) >= r * d / 32768.0f)
        return;
    MarkRemoved();
    if (!g_universe)
        return;
    // Place and definition number are read after the removal mark, so the object must outlive
    // MarkRemoved; the event is given these two and not the character.
    auto* event = new UEventNpcDies(parent, DEFID);
    event->Finish();
    g_universe->PostEvent(event);
}

UNpc* SpawnNpc(UEntity* location, float engineering, float science, float military, float charisma)
{
    if (!location || !g_universe)
        return nullptr;
    // The search starts at 1 because a DEFID of 0 means no definition.
    for (int i = 1; i < UUniverse::kNpcDefs; ++i) {
        UNpcDef* def = g_universe->GetNpcDef(i);
        if (!def || !def->id || def->state != NPC_UNBORN || def->story != 0)
            continue;
        // Ties go to the earlier profession: 5, 5, 3 looks for an engineer and 2, 4, 4 for a
        // scientist. Charisma plays no part.
        bool fits;
        if (engineering >= science && engineering >= military)
            fits = def->engineer;
        else if (science >= military)
            fits = def->scientist;
        else
            fits = def->fighter;
        if (!fits)
            continue;
        auto* npc = new UNpc(def, engineering, science, military, charisma);
        // The character serves the race whose place it joins.
        for (UEntity* owner = location; owner; owner = owner->Parent())
            if (owner->IsKind(KIND_RACEUNIT)) {
                npc->SetRace(RaceOf(owner));
                break;
            }
        char line[160];
        std::snprintf(line, sizeof line, "Joined at %s, in %.0f", location->name, UUniverse::CurrentDate());
        def->history.emplace_front(line);
        npc->SetParent(location, 0);
        auto* event = new UEventNpcEnters(location, def->id);
        event->Finish();
        g_universe->PostEvent(event);
        return npc;
    }
    LogPrint("No matching NPC found to skills %f %f %f", engineering, science, military);
    return nullptr;
}

UNpcDef* UNpc::Definition() const
{
    if (DEFID == 0 || !g_universe)
        return nullptr;
    return g_universe->GetNpcDef(DEFID);
}

bool UNpc::HasKeyword(const char* word)
{
    UNpcDef* def = Definition();
    return def && def->HasKeyword(word);
}

bool UNpc::IsKind(int k) { return k == KIND_NPC || URaceUnit::IsKind(k); }

bool UNpc::Init()
{
    if (Charisma == 0.0f)
        Charisma = 1.0f;
    UEntity::Init();
    kind = KIND_NPC;
    return true;
}

void UNpc::SetVar(const char* n, float value)
{
    // Names match in any case, and other names are ignored. Unlike AddXP, this sets the value
    // without limits.
    if (!strcasecmp(n, "engineering"))
        Engineering = value;
    else if (!strcasecmp(n, "science"))
        Science = value;
    else if (!strcasecmp(n, "military"))
        Military = value;
    else if (!strcasecmp(n, "charisma"))
        Charisma = value;
}

bool UNpc::GetVar(float* out, const char* n)
{
    if (!strcasecmp(n, "npc"))
        *out = 1.0f;
    else if (!strcasecmp(n, "age"))
        *out = Age;
    else if (!strcasecmp(n, "engineering"))
        *out = Engineering;
    else if (!strcasecmp(n, "science"))
        *out = Science;
    else if (!strcasecmp(n, "military"))
        *out = Military;
    else if (!strcasecmp(n, "charisma"))
        *out = Charisma;
    else if (!strcasecmp(n, "NPCID"))
        *out = static_cast<float>(DEFID);
    else if (!strcasecmp(n, "race"))
        *out = static_cast<float>(GetRace());
    else
        return false;
    return true;
}

void UNpc::AddXP(float engineering, float science, float military, float charisma)
{
    // The three skills stay within 0 to 10, so 9.5 plus 1 gives 10; charisma is left unbounded.
    Engineering = std::clamp(Engineering + engineering, 0.0f, 10.0f);
    Science = std::clamp(Science + science, 0.0f, 10.0f);
    Military = std::clamp(Military + military, 0.0f, 10.0f);
    Charisma += charisma;
}

bool UNpc::LoadField(DFile* file, const char* word)
{
    if (URaceUnit::LoadField(file, word))
        return true;
    struct Field {
        const char* keyword;
        float* value;
    };
    const Field fields[] = {{"Science", &Science}, {"Military", &Military}, {"Engineering", &Engineering},
                            {"Age", &Age},         {"Charisma", &Charisma}, {"Born", &Born}};
    for (const Field& f : fields)
        if (IsWord(word, f.keyword))
            return Float(file, f.value);
    // The definition must still be unborn, so a second character with the same number fails to
    // load. DEFID is set only after the check: otherwise the destructor of a refused character
    // would mark another's definition deceased.
    if (IsWord(word, "DEFID")) {
        int id;
        if (!Int(file, &id))
            return false;
        UNpcDef* def = g_universe ? g_universe->GetNpcDef(id) : nullptr;
        if (!def || !def->id || def->state != NPC_UNBORN) {
            LogPrint("NPC %s ID %d -> not unborn.", name, id);
            return false;
        }
        def->state = NPC_LIVING;
        DEFID = id;
        return true;
    }
    return false;
}

bool UNpc::SaveFields(DStream* stream, std::string& indent)
{
    if (!URaceUnit::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    stream->Printf("%sScience %f\n", I, Science);
    stream->Printf("%sMilitary %f\n", I, Military);
    stream->Printf("%sEngineering %f\n", I, Engineering);
    stream->Printf("%sAge %f\n", I, Age);
    stream->Printf("%sCharisma %f\n", I, Charisma);
    stream->Printf("%sBorn %f\n", I, Born);
    stream->Printf("%sDEFID %d\n", I, DEFID);
    return true;
}
