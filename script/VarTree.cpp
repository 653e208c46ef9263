#include "script/VarTree.h"

#include "script/NameKey.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// --- VarMap ---

size_t VarMap::LowerBound(const char* name, uint32_t head, bool* equal) const
{
    size_t lo = 0, hi = m_entries.size();
    int lastCmp = 1;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const Entry& e = m_entries[mid];
        int cmp;
        if (e.head != head)
            cmp = e.head < head ? -1 : 1;
        else
            cmp = NameCompare(e.name.get(), name);
        if (cmp < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
            lastCmp = cmp;
        }
    }
    // lastCmp belongs to the entry at lo whenever lo was ever the upper bound.
    *equal = lo < m_entries.size() && lastCmp == 0;
    return lo;
}

void VarMap::Set(const char* name, float value)
{
    uint32_t head = NameHead(name);
    bool equal = false;
    size_t at = LowerBound(name, head, &equal);
    if (equal) {
        m_entries[at].value = value;
        return;
    }
    size_t len = std::strlen(name);
    Entry entry{head, value, std::make_unique<char[]>(len + 1)};
    std::memcpy(entry.name.get(), name, len + 1);
    m_entries.insert(m_entries.begin() + static_cast<ptrdiff_t>(at), std::move(entry));
}

float* VarMap::Find(const char* name)
{
    bool equal = false;
    size_t at = LowerBound(name, NameHead(name), &equal);
    return equal ? &m_entries[at].value : nullptr;
}

bool VarMap::Erase(const char* name)
{
    bool equal = false;
    size_t at = LowerBound(name, NameHead(name), &equal);
    if (!equal)
        return false;
    m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(at));
    return true;
}

void VarMap::Collect(const char* prefix, std::vector<VarListEntry>& list) const
{
    bool equal = false;
    size_t len = std::strlen(prefix);
    for (size_t i = LowerBound(prefix, NameHead(prefix), &equal); i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (NameCompareN(e.name.get(), prefix, len) != 0)
            break;
        list.push_back(VarListEntry{e.name.get(), e.value});
    }
}

// --- VarTree ---

VarTree::~VarTree() { m_vars.Clear(); }

void VarTree::SetVar(const char* name, float value)
{
    if (name)
        m_vars.Set(name, value);
}

bool VarTree::GetVar(float* out, const char* name)
{
    if (!name)
        return false;
    float* slot = m_vars.Find(name);
    if (!slot)
        return false;
    *out = *slot;
    return true;
}

void VarTree::ClearVars() { m_vars.Clear(); }

void VarTree::CollectVars(const char* prefix, std::vector<VarListEntry>& list) const
{
    m_vars.Collect(prefix ? prefix : "", list);
}

void VarTree::CollectVarsF(std::vector<VarListEntry>& list, const char* format, ...) const
{
    char prefix[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(prefix, sizeof prefix, format, args);
    va_end(args);
    CollectVars(prefix, list);
}

void VarTree::SaveVars(DStream* stream, std::string& indent) { ScriptObject::SaveVars(stream, indent); }
