/*
 * Reads, gates, advances and saves the records of what can be researched or built. A record is
 * filled keyword by keyword from its table section. One start test, built from a flag, a script
 * expression, a script variable and the preconditions, then stands in front of both the
 * availability notice and the check hook. Progress made in play goes through Advance, which
 * updates the record before it raises the script hook. A save holds just progress and
 * availability, so the records are reset before a saved game is loaded.
 */
#include "strategy/UInventable.h"

#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "script/ExprParser.h"
#include "engine/DStream.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UEntity.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UNpc.h"
#include "strategy/USettings.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <vector>

bool g_notReallyInventableDefault = false;

using namespace ureader;

UInventable::~UInventable() = default;

// False means an unknown keyword, but also a known one whose value could not be read; the caller
// cannot tell the two apart.
bool UInventable::LoadField(DFile* file, const char* word)
{
    char text[kWordSize];
    if (IsWord(word, "bNotReallyInventable")) {
        bNotReallyInventable = 1;
        return true;
    }
    if (IsWord(word, "Name")) {
        if (!Text(file, text, sizeof text))
            return false;
        // The looked-up text is stored, not the key, and GetDescription later builds its own key
        // from this text.
        Copy(Name, TextList::Lookup(text));
        return true;
    }
    if (IsWord(word, "InfoID"))
        return Int(file, &InfoID);
    if (IsWord(word, "Progress"))
        return Float(file, &Progress);
    if (IsWord(word, "YearsProgress"))
        return Float(file, &YearsProgress);
    if (IsWord(word, "EnergyCost"))
        return Float(file, &EnergyCost);
    if (IsWord(word, "MaterialCost"))
        return Float(file, &MaterialCost);
    if (IsWord(word, "XP"))
        return Float(file, &XP);
    if (IsWord(word, "Picture")) {
        if (!Text(file, text, sizeof text))
            return false;
        Picture = text;
        return true;
    }
    if (IsWord(word, "prevavailable")) {
        bool value = false;
        if (!ReadBool(file, &value))
            return false;
        available = value ? 1 : 0;
        return true;
    }
    if (IsWord(word, "PreConditions")) {
        // The position in this list becomes the requirement's type, so the order must match
        // InventableType: "devicetype 7 50" is stored as type 2, index 7, percent 50.
        static const char* const kinds[4] = {"theory", "shipclass", "devicetype", "construction"};
        while (Word(file, text, sizeof text)) {
            if (IsWord(text, "PreConditions") || IsWord(text, "end"))
                return true;
            URequirement r;
            r.type = -1;
            for (int k = 0; k < 4; ++k)
                if (IsWord(text, kinds[k]))
                    r.type = k;
            if (r.type < 0 || !Int(file, &r.index) || !Float(file, &r.percent))
                return false;
            preconditions.push_back(r);
        }
        return false;
    }
    if (IsWord(word, "Items")) {
        if (!Text(file, text, sizeof text))
            return false;
        ExprNode* node = nullptr;
        // items takes over whatever node is left here, even after a failed compile, so node has to
        // start as null.
        bool ok = ExprParser::Compile(text, &node, nullptr);
        items.reset(node);
        return ok;
    }
    if (IsWord(word, "BuildsWhat") && type == INV_CONSTRUCTION) {
        if (!Int(file, &BuildsWhat))
            return false;
        // A second block replaces the list, whereas a second PreConditions block adds to the
        // earlier requirements.
        buildsList.clear();
        while (Word(file, text, sizeof text)) {
            if (IsWord(text, "BuildsWhat") || IsWord(text, "end") || IsWord(text, ";"))
                return true;
            buildsList.push_back(ParseInt(text));
        }
        return false;
    }
    if (IsWord(word, "SkillBonusRatio"))
        return Floats(file, SkillBonusRatio, 3);
    return false;
}

bool UInventable::ReadSection(DFile* file, const char* sectionKeyword)
{
    // Set before the words are read, because the keyword can only switch the flag on; a section
    // cannot undo a default of 1.
    bNotReallyInventable = g_notReallyInventableDefault ? 1 : 0;
    return Section(file, {"end", sectionKeyword}, [&](const char* word) { return LoadField(file, word); });
}

bool UInventable::CanStart()
{
    if (bNotReallyInventable)
        return false;
    ScriptObject* pool = GetPool('U');
    // The expression must give exactly 1; a result of 2 blocks the record just as 0 does.
    if (items && items->Evaluate(pool) != 1.0f)
        return false;
    if (pool && HiddenByPool(pool))
        return false;
    for (const URequirement& r : preconditions) {
        UInventable* other = g_universe ? g_universe->GetInventable(r.type, r.index) : nullptr;
        // Reaching the percent is enough: a requirement of 50 fails at 49.9 and passes at 50. A
        // requirement whose record is not found is ignored.
        if (other && other->Progress < r.percent)
            return false;
    }
    return true;
}

bool UInventable::HiddenByPool(ScriptObject* pool)
{
    // Any other kind of pool answers GetVar its own way, every time.
    if (typeid(*pool) != typeid(VarTree)) {
        float hidden = 0.0f;
        return pool->GetVarF(&hidden, "%s.%d.hidden", GetTypeName(), id) && hidden == 1.0f;
    }
    HiddenSlot& h = m_hidden;
    // A null slot is remembered too, so a variable that does not exist is not searched for again
    // until the pool, its stamp or the id changes.
    if (h.pool != pool || h.stamp != pool->VarStamp() || h.id != id) {
        if (h.name.empty() || h.nameId != id) {
            char name[128];
            std::snprintf(name, sizeof name, "%s.%d.hidden", GetTypeName(), id);
            h.name = name;
            h.nameId = id;
        }
        h.pool = pool;
        h.stamp = pool->VarStamp();
        h.id = id;
        h.slot = static_cast<VarTree*>(pool)->FindSlot(h.name.c_str());
    }
    // The value is read through the slot on each call, so a changed value counts at once without a
    // new search.
    return h.slot && *h.slot == 1.0f;
}

bool UInventable::CheckAvailable()
{
    if (!CanStart())
        return false;
    // Tested after CanStart, so a record already announced can still be refused when its
    // conditions no longer hold.
    if (available)
        return true;
    // The first time: the player hears of it.
    auto* event = new UEventProjectAvailable(this);
    event->Finish();
    if (g_universe)
        g_universe->PostEvent(event);
    else
        delete event;
    available = 1;
    return true;
}

namespace {
float LocationValue(UEntity* where) { return where ? IdToFloat(where->GetId()) : 0.0f; }

// Raises a hook of the record in the global strategy rule set with the parameters given.
void RaiseHook(VarTree* params, const char* format, const char* typeName, int id)
{
    g_strategyRuleSet.EventF(format, params, typeName, id);
}
} // namespace

bool UInventable::RunCheck(UEntity* where)
{
    // The result says only that the record may start; what the hook decided is not returned.
    if (!CanStart())
        return false;
    VarTree params;
    params.SetVar("percent", Progress);
    params.SetVar("location", LocationValue(where));
    RaiseHook(&params, "%s.%d.check", GetTypeName(), id);
    return true;
}

float UInventable::GetProgressRate(UEntity* where)
{
    float rate = 1.0f;
    // The hook runs before the speeds are collected, so a speed it sets already counts. Its result
    // is ignored: a record that may not start still gets a rate.
    RunCheck(where);
    if (auto* pool = dynamic_cast<VarTree*>(GetPool('U'))) {
        std::vector<VarListEntry> speeds;
        pool->CollectVarsF(speeds, "%s.%d.speed", GetTypeName(), id);
        for (const VarListEntry& v : speeds)
            rate *= v.value;
    }
    if (where && where->kind == KIND_WORKSHOP) {
        EntityList npcs;
        where->CollectOfKind(KIND_NPC, &npcs);
        for (UEntity* e : npcs) {
            auto* npc = static_cast<UNpc*>(e);
            // Skills add to the rate while speeds multiply it: speeds 1.5 and 0.8 give 1.2, and a
            // bonus of 0.3 makes 1.5.
            rate += (npc->Engineering * SkillBonusRatio[0] + npc->Military * SkillBonusRatio[1] +
                     npc->Science * SkillBonusRatio[2]) *
                    g_globalSkillBonus;
        }
    }
    // The cap applies before the yearly percentage: with YearsProgress 10, a rate of 2.4 becomes 2
    // and the result is 20. There is no lower limit.
    if (rate > 2.0f)
        rate = 2.0f;
    return rate * YearsProgress;
}

void UInventable::Advance(UEntity* location, float oldPercent, float newPercent)
{
    VarTree params;
    params.SetVar("oldpercent", oldPercent);
    if (type == INV_CONSTRUCTION) {
        // A construction keeps its best value: at Progress 60, a newPercent of 20 leaves 60, and
        // the hook gets percent 20 with everpercent 60.
        if (newPercent > Progress)
            Progress = newPercent;
    } else {
        Progress = newPercent;
    }
    params.SetVar("percent", newPercent);
    params.SetVar("everpercent", Progress);
    params.SetVar("location", LocationValue(location));
    RaiseHook(&params, "%s.%d.advance", GetTypeName(), id);
}

// The old percent is the record's Progress, which for a construction is its best value so far.
void UInventable::SetProgress(float percent) { Advance(runningPlace, Progress, percent); }

void UInventable::Freeze(float on, const char* who)
{
    if (on != 1.0f || !running || !runningPlace)
        return;
    // Kept in a local so that the command below still has its target, whatever happens to
    // runningPlace in between.
    UEntity* place = runningPlace;
    auto* event = new UEventProjectFreeze(place, this, who);
    event->Finish();
    if (g_universe)
        g_universe->PostEvent(event);
    else
        delete event;
    running = 0;
    EntityCommand stop(13);
    place->HandleCommand(&stop);
}

const char* UInventable::GetDescription() const
{
    std::string key = std::string(Name) + " desc";
    const char* text = TextList::Lookup(key.c_str());
    // A lookup that gives back the key itself counts as no text, which also keeps a pointer into
    // the local key from being returned.
    return text && std::strcmp(text, key.c_str()) != 0 ? text : nullptr;
}

void UInventable::SaveState(DStream* stream) const
{
    // An available record is written even at 0 percent, as its availability would otherwise be
    // lost and the player told again.
    if (bNotReallyInventable || (!(Progress > 0.0f) && !available))
        return;
    stream->Printf("Invention_state\n\t%d\n\t%d\n\tProgress %f\n", type, id, Progress);
    stream->Printf("\tprevavailable %s\nEND\n", available ? "true" : "false");
}

void UInventable::ResetState()
{
    running = 0;
    runningPlace = nullptr;
    available = 0;
    // A record the saved game leaves out had no progress when it was written: what the game
    // left behind (the end rules of a battle dropped for the load may have advanced it) must
    // not stay. A record that is never saved keeps what its table gave it.
    if (!bNotReallyInventable)
        Progress = 0.0f;
}
