// Names of the universe tree by hash, standing in for walks of the whole tree while loading.

#include "strategy/UNameIndex.h"

#include "strategy/UEntity.h"

#include <algorithm>

void UNameIndex::Build(UEntity* root, bool visibleOnly)
{
    Clear();
    if (!root)
        return;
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
    m_root = nullptr;
    m_visibleOnly = false;
    m_inWalkOrder = true;
    m_names.clear();
}

void UNameIndex::Add(UEntity* entity) { m_names[entity->name].push_back(entity); }

void UNameIndex::Remove(UEntity* entity, const char* name)
{
    auto at = m_names.find(name);
    if (at == m_names.end())
        return;
    auto& list = at->second;
    list.erase(std::remove(list.begin(), list.end(), entity), list.end());
    if (list.empty())
        m_names.erase(at);
}

UEntity* UNameIndex::Find(const char* name) const
{
    if (!name || !m_root)
        return nullptr;
    auto at = m_names.find(name);
    if (at == m_names.end())
        return nullptr;
    if (at->second.size() == 1 || m_inWalkOrder)
        return at->second.front();
    return m_visibleOnly ? m_root->FindByName(name) : m_root->FindAnyByName(name);
}

bool UNameIndex::Contains(const char* name) const { return name && m_names.count(name) != 0; }

void UNameIndex::AddTree(UEntity* entity)
{
    if (!entity || !m_root || m_visibleOnly)
        return;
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
    auto at = m_names.find(oldName);
    if (at == m_names.end() || std::find(at->second.begin(), at->second.end(), entity) == at->second.end())
        return;
    Remove(entity, oldName);
    m_inWalkOrder = false;
    Add(entity);
}
