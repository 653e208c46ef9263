/*
 * Keeps a pool's named float variables as separately allocated entries in a sorted list, with a
 * hash index over the same entries once there are more than kIndexFrom. Single names are found
 * through the index when there is one, prefixes through the sort order. VarSlot holds a direct
 * pointer to a value, which works because an entry stays in place when others are added, and
 * because the pool's stamp is renewed when a name is added or the variables are cleared.
 */
#include "script/VarTree.h"

#include "engine/Log.h"
#include "engine/DStream.h"
#include "script/NameKey.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <typeinfo>

// --- VarMap ---

size_t VarMap::LowerBound(const char* name, uint32_t head, bool* equal) const
{
    size_t lo = 0, hi = m_sorted.size();
    int lastCmp = 1;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const Entry& e = *m_sorted[mid];
        int cmp;
        if (e.head != head)
            cmp = e.head < head ? -1 : 1;
        else
            cmp = NameCompare(e.name.c_str(), name);
        if (cmp < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
            lastCmp = cmp;
        }
    }
    // lastCmp belongs to the entry at lo whenever lo was ever the upper bound.
    *equal = lo < m_sorted.size() && lastCmp == 0;
    return lo;
}

void VarMap::IndexInsert(Entry* entry)
{
    // The mask needs a power of two, which 32 and its doublings are. A taken place leads to the
    // next, wrapping at the end, and the search stops because at most half of the places are
    // filled. Equal names are not checked here: Set adds a name only after Find has missed it.
    const size_t mask = m_index.size() - 1;
    size_t i = entry->hash & mask;
    while (m_index[i])
        i = (i + 1) & mask;
    m_index[i] = entry;
}

void VarMap::Reindex(size_t capacity)
{
    m_index.assign(capacity, nullptr);
    for (const auto& e : m_sorted)
        IndexInsert(e.get());
}

VarMap::SetResult VarMap::Set(const char* name, float value)
{
    // Existing names are handled before the limit is tested, so a full pool still takes new values
    // for them.
    if (float* slot = Find(name)) {
        *slot = value;
        return SetResult::Overwritten;
    }
    if (m_sorted.size() >= kMaxVars)
        return SetResult::Full;
    uint32_t head = NameHead(name);
    bool equal = false;
    size_t at = LowerBound(name, head, &equal);
    auto entry = std::make_unique<Entry>(Entry{NameHash(name), head, value, name});
    Entry* added = entry.get();
    m_sorted.insert(m_sorted.begin() + static_cast<ptrdiff_t>(at), std::move(entry));
    if (m_sorted.size() > kIndexFrom) {
        // The first index gets 32 places; a 17th entry in one of that size (34 > 32) rebuilds it
        // with 64. Reindex reads m_sorted, which already holds the new entry, so adding it again
        // afterwards would put it in twice.
        if (m_sorted.size() * 2 > m_index.size())
            Reindex(m_index.empty() ? 32 : m_index.size() * 2);
        else
            IndexInsert(added);
    }
    return SetResult::Added;
}

float* VarMap::Find(const char* name)
{
    if (m_index.empty()) {
        bool equal = false;
        size_t at = LowerBound(name, NameHead(name), &equal);
        return equal ? &m_sorted[at]->value : nullptr;
    }
    const uint32_t hash = NameHash(name);
    const size_t mask = m_index.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Entry* e = m_index[i];
        if (!e)
            return nullptr;
        if (e->hash == hash && NameEquals(e->name.c_str(), name))
            return &e->value;
    }
}

void VarMap::Clear()
{
    m_sorted.clear();
    // The index holds plain pointers to the entries just freed. Emptying it also sends Find back
    // to the sorted list.
    m_index.clear();
}

void VarMap::Collect(const char* prefix, std::vector<VarListEntry>& list) const
{
    bool equal = false;
    size_t len = std::strlen(prefix);
    for (size_t i = LowerBound(prefix, NameHead(prefix), &equal); i < m_sorted.size(); ++i) {
        const Entry& e = *m_sorted[i];
        if (NameCompareN(e.name.c_str(), prefix, len) != 0)
            break;
        list.push_back(VarListEntry{e.name.c_str(), e.value});
    }
}

// --- VarTree ---

VarTree::~VarTree() { m_vars.Clear(); }

void VarTree::SetVar(const char* name, float value)
{
    if (!name)
        return;
    switch (m_vars.Set(name, value)) {
    case VarMap::SetResult::Overwritten: break;
    // An overwrite keeps the address that slots hold and needs no new stamp. An added name does,
    // because a slot that had found nothing must look again.
    case VarMap::SetResult::Added: RenewVarStamp(); break;
    case VarMap::SetResult::Full:
        if (!m_fullReported)
            ScriptLog("ERROR : Can't set variable %s. Pool %u holds %zu variables already", name, GetId(),
                      VarMap::kMaxVars);
        m_fullReported = true;
        break;
    }
}

bool VarTree::GetVar(float* out, const char* name)
{
    if (!name)
        return false;
    float* slot = m_vars.Find(name);
    if (!slot)
        return false;
    if (out)
        *out = *slot;
    return true;
}

void VarTree::ClearVars()
{
    m_vars.Clear();
    m_fullReported = false;
    // Slots may still point at the freed entries; the new stamp makes them look again before they
    // read.
    RenewVarStamp();
}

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

namespace {
// A name the tokenizer would cut in two, or one too long for a written line, cannot come
// back from the text.
bool VarNameSurvivesText(const char* name)
{
    size_t length = 0;
    for (; name[length]; ++length)
        if (std::isspace(static_cast<unsigned char>(name[length])))
            return false;
    return length <= 900;
}
} // namespace

void VarTree::SaveVars(DStream* stream, std::string& indent)
{
    ScriptObject::SaveVars(stream, indent);
    // Every name gets a leading "_", which the reader removes: a variable called "end"
    // does not end the block.
    m_vars.ForEach([&](const char* name, float value) {
        if (VarNameSurvivesText(name))
            stream->Printf("%s\t_%s %f\n", indent.c_str(), name, value);
        else
            ScriptLog("ERROR : Variable \"%s\" not saved", name);
    });
}

// --- VarSlot ---

float VarSlot::Value(ScriptObject* pool)
{
    if (!pool)
        return 0.0f;
    // Any other kind of pool answers its own way, every time.
    if (typeid(*pool) != typeid(VarTree))
        return pool->GetVarValue(m_name);
    // A null result is cached too, so a missing variable gives 0 without a search until the stamp
    // changes. The stamp is compared before m_slot is read, as the entry behind it may be gone.
    // The exact type test above is what makes the cast valid.
    if (m_pool != pool || m_stamp != pool->VarStamp()) {
        m_pool = pool;
        m_stamp = pool->VarStamp();
        m_slot = static_cast<VarTree*>(pool)->FindSlot(m_name);
    }
    return m_slot ? *m_slot : 0.0f;
}
