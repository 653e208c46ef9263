#include "strategy/UInventable.h"

#include "_game/Log.h"
#include "_game/TextList.h"
#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "strategy/UEntity.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"

#include <cstdio>

bool g_notReallyInventableDefault = false;

using namespace ureader;

UInventable::~UInventable() = default;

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
        bool ok = ExprParser::Compile(text, &node, nullptr);
        items.reset(node);
        return ok;
    }
    if (IsWord(word, "BuildsWhat") && type == INV_CONSTRUCTION) {
        if (!Int(file, &BuildsWhat))
            return false;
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
    bNotReallyInventable = g_notReallyInventableDefault ? 1 : 0;
    return Section(file, {"end", sectionKeyword}, [&](const char* word) { return LoadField(file, word); });
}

bool UInventable::CanStart()
{
    if (bNotReallyInventable)
        return false;
    ScriptObject* pool = GetPool('U');
    if (items && items->Evaluate(pool) != 1.0f)
        return false;
    if (pool) {
        float hidden = 0.0f;
        if (pool->GetVarF(&hidden, "%s.%d.hidden", GetTypeName(), id) && hidden == 1.0f)
            return false;
    }
    for (const URequirement& r : preconditions) {
        UInventable* other = g_universe ? g_universe->GetInventable(r.type, r.index) : nullptr;
        if (other && other->Progress < r.percent)
            return false;
    }
    return true;
}

bool UInventable::CheckAvailable()
{
    if (!CanStart())
        return false;
    if (!available) {
        // The first time: the record becomes available (the inbox notice goes out with
        // the history events).
        available = 1;
    }
    return true;
}

void UInventable::Advance(UEntity*, float, float newPercent)
{
    if (type == INV_CONSTRUCTION) {
        if (newPercent > Progress)
            Progress = newPercent;
    } else {
        Progress = newPercent;
    }
}

void UInventable::SetProgress(float percent) { Advance(runningPlace, Progress, percent); }

void UInventable::ResetState()
{
    running = 0;
    runningPlace = nullptr;
    available = 0;
}
