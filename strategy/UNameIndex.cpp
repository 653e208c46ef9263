// Names of the universe tree by hash, standing in for walks of the whole tree while loading.

#include "strategy/UNameIndex.h"

#include "strategy/UEntity.h"

#include <algorithm>

void UNameIndex::Build(UEntity* root, bool visibleOnly, bool keepUnnamed)
{
    // Clearing first also ends any tracking by this index, which is why Track registers itself
    // after Build.
    Clear();
    if (!root)
        return;
    m_keepUnnamed = keepUnnamed;
    m_root = root;
    m_visibleOnly = visibleOnly;
    // The find walks visit every entity in their order as long as nothing is found.
    auto gather = [](UEntity* e, void* self) {
        static_cast<UNameIndex*>(self)->Add(e);
        return false;
    };
    if (visibleOnly)
        root->FindDescendant(gather, this);
    else
        root->FindAnyDescendant(gather, this);
}

void UNameIndex::Clear()
{
    // Another index that is tracking keeps its place.
    if (s_tracking == this)
        s_tracking = nullptr;
    m_root = nullptr;
    m_visibleOnly = false;
    m_inWalkOrder = true;
    m_keepUnnamed = true;
    m_names.clear();
    m_held.clear();
}

void UNameIndex::Add(UEntity* entity)
{
    // Unnamed entities are only remembered as held, which keeps one huge list under the empty name
    // out of the map.
    if (!m_keepUnnamed && !entity->name[0]) {
        m_held.insert(entity);
        return;
    }
    auto at = m_names.find(std::string_view(entity->name));
    if (at == m_names.end())
        at = m_names.emplace(std::string(entity->name), std::vector<UEntity*>()).first;
    at->second.push_back(entity);
    m_held.insert(entity);
}

// The name is passed in because the entity may already carry a new one, while the map still lists
// it under the old.
void UNameIndex::Remove(UEntity* entity, const char* name)
{
    if (!m_keepUnnamed && !name[0]) {
        m_held.erase(entity);
        return;
    }
    auto at = m_names.find(std::string_view(name));
    if (at == m_names.end())
        return;
    auto& list = at->second;
    list.erase(std::remove(list.begin(), list.end(), entity), list.end());
    m_held.erase(entity);
    // No empty list may stay behind, as Find takes the front of whatever list it gets.
    if (list.empty())
        m_names.erase(at);
}

UEntity* UNameIndex::Find(const char* name) const
{
    if (!name || !m_root)
        return nullptr;
    auto at = m_names.find(std::string_view(name));
    if (at == m_names.end())
        return nullptr;
    // The front is the right answer if it is the sole one or if the lists still follow the walk.
    // Otherwise the tree itself decides which comes first.
    if (at->second.size() == 1 || m_inWalkOrder)
        return at->second.front();
    return m_visibleOnly ? m_root->FindByName(name) : m_root->FindAnyByName(name);
}


void UNameIndex::AddTree(UEntity* entity)
{
    if (!entity || !m_root || m_visibleOnly)
        return;
    // New entities go to the ends of their lists, though they may stand earlier in the tree than
    // those already there.
    m_inWalkOrder = false;
    Add(entity);
    entity->FindAnyDescendant(
        [](UEntity* e, void* self) {
            static_cast<UNameIndex*>(self)->Add(e);
            return false;
        },
        this);
}

void UNameIndex::RemoveTree(UEntity* entity)
{
    if (!entity || !m_root)
        return;
    // Needs the names and the links below the entity still intact. Taking entries out keeps the
    // order of the rest, so the walk order flag can stay.
    Remove(entity, entity->name);
    entity->FindAnyDescendant(
        [](UEntity* e, void* self) {
            static_cast<UNameIndex*>(self)->Remove(e, e->name);
            return false;
        },
        this);
}

void UNameIndex::Renamed(UEntity* entity, const char* oldName)
{
    if (!entity || !m_root || !oldName)
        return;
    auto at = m_names.find(std::string_view(oldName));
    // An entity not listed under its old name is not part of this index, and a rename must not
    // bring it in.
    if (at == m_names.end() || std::find(at->second.begin(), at->second.end(), entity) == at->second.end())
        return;
    Remove(entity, oldName);
    m_inWalkOrder = false;
    Add(entity);
}

// ---- tracking ----

void UNameIndex::Track(UEntity* root)
{
    Build(root, false, false);
    if (!root)
        return;
    s_tracking = this;
}

void UNameIndex::TrackName(UEntity* entity, const char* oldName)
{
    // A null old name means there is nothing to take out. An entity may be added here before it is
    // linked into the tree, which is why FindTracked checks reachability.
    if (oldName) {
        auto at = m_names.find(std::string_view(oldName));
        if (at != m_names.end() && std::find(at->second.begin(), at->second.end(), entity) != at->second.end())
            Remove(entity, oldName);
    }
    Add(entity);
}

void UNameIndex::TrackGone(UEntity* entity) { Remove(entity, entity->name); }

void UNameIndex::TrackJoined(UEntity* entity)
{
    auto hold = [](UEntity* e, void* self) {
        auto* index = static_cast<UNameIndex*>(self);
        // Entities that TrackName already added are passed over, or they would be listed twice.
        if (!index->m_held.count(e))
            index->Add(e);
        return false;
    };
    hold(entity, this);
    entity->FindAnyDescendant(hold, this);
}

bool UNameIndex::Reachable(UEntity* entity, bool visibleOnly) const
{
    // The root is no match for itself, as the walks look only below it.
    if (entity == m_root)
        return false;
    for (UEntity* e = entity; e; e = e->Parent()) {
        if (e == m_root)
            return true;
        // One unseen entity on the way up, or the entity itself, hides it from the visible walk.
        if (visibleOnly && e->Unseen())
            return false;
    }
    return false;
}

bool UNameIndex::WalkBefore(UEntity* a, UEntity* b) const
{
    // The chains from the root's children down to each.
    auto chain = [this](UEntity* e) {
        std::vector<UEntity*> up;
        for (; e && e != m_root; e = e->Parent())
            up.push_back(e);
        std::reverse(up.begin(), up.end());
        return up;
    };
    const std::vector<UEntity*> ca = chain(a), cb = chain(b);
    // For chains A, B and A, C the index stops at 1, and B comes first if C is among its later
    // siblings.
    size_t i = 0;
    while (i < ca.size() && i < cb.size() && ca[i] == cb[i])
        ++i;
    // An ancestor is met before its descendants.
    if (i == ca.size())
        return true;
    if (i == cb.size())
        return false;
    // Otherwise the earlier of the two siblings where the chains part.
    for (UEntity* s = ca[i]->Next(); s; s = s->Next())
        if (s == cb[i])
            return true;
    return false;
}

UEntity* UNameIndex::FindTracked(const char* name, bool visibleOnly) const
{
    if (!name || !m_root)
        return nullptr;
    // Entities that never took a name are not kept: the walk says.
    if (!name[0])
        return visibleOnly ? m_root->FindByName(name) : m_root->FindAnyByName(name);
    auto at = m_names.find(std::string_view(name));
    if (at == m_names.end())
        return nullptr;
    UEntity* first = nullptr;
    // The lists keep the order of registration, so the earliest reachable entity in walk order is
    // sought among all of that name.
    for (UEntity* e : at->second)
        if (Reachable(e, visibleOnly) && (!first || WalkBefore(e, first)))
            first = e;
    return first;
}
