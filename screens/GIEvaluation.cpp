#include "screens/GIEvaluation.h"

#include "_game/TextList.h"

#include <algorithm>

namespace {
void AddUnique(std::vector<std::string>& list, const char* key)
{
    const char* text = TextList::Lookup(key);
    if (!text)
        return;
    if (std::find(list.begin(), list.end(), text) == list.end())
        list.emplace_back(text);
}
} // namespace

void GIEvaluation::Clear()
{
    conclusions.clear();
    consequences.clear();
}

void GIEvaluation::AddConclusion(const char* key) { AddUnique(conclusions, key); }

void GIEvaluation::AddConsequence(const char* key) { AddUnique(consequences, key); }
