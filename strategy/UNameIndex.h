#pragma once
// The names of the universe tree gathered in one walk, for the passes of loading that look
// many names up (conduit gates, fleet targets, the locations of strategy units, the free
// names of new ships): a lookup is a hash probe instead of a walk of the whole tree, so that
// loading grows with the size of the map and not with its square.
//
// An index answers exactly as the walk it stands for (FindByName's, which passes over hidden
// entities and location markers with their subtrees, or FindAnyByName's): the first entity of
// the walk with that name. It is only as good as the tree it was built from: whoever changes
// the tree while an index is in use tells it (AddTree, RemoveTree, Renamed) or drops it.

#include <string>
#include <unordered_map>
#include <vector>

class UEntity;

class UNameIndex {
public:
    // Gathers the names under the root in the order of the walk; visibleOnly chooses
    // FindByName's walk, otherwise FindAnyByName's.
    void Build(UEntity* root, bool visibleOnly);
    void Clear();
    bool Built() const { return m_root != nullptr; }
    bool VisibleOnly() const { return m_visibleOnly; }

    // The entity the walk would find first, null for none.
    UEntity* Find(const char* name) const;
    bool Contains(const char* name) const;

    // An entity and its descendants came into the tree (an index of every entity only).
    void AddTree(UEntity* entity);
    // An entity and its descendants are about to leave the tree.
    void RemoveTree(UEntity* entity);
    // The entity's name changed from oldName to what it holds now.
    void Renamed(UEntity* entity, const char* oldName);

private:
    void Add(UEntity* entity);
    void Remove(UEntity* entity, const char* name);

    UEntity* m_root = nullptr;
    bool m_visibleOnly = false;
    // Entities added after the walk sit anywhere in the tree: when they share a name with
    // others, only a walk says which comes first.
    bool m_inWalkOrder = true;
    std::unordered_map<std::string, std::vector<UEntity*>> m_names;
};
