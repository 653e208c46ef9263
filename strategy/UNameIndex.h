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
//
// A tracking index (Track) follows the tree by itself while the map files load, when entities
// come, go, move, hide and take names at every line: every entity named while it tracks, and
// every entity of the tree when it started, is kept by name until it is deleted, and a lookup
// checks its candidates against the tree as it is at that moment (still below the root, not
// below a hidden entity or a location marker for FindByName's walk) and, when several remain,
// orders them as the walk would meet them.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class UEntity;

class UNameIndex {
public:
    // Gathers the names under the root in the order of the walk; visibleOnly chooses
    // FindByName's walk, otherwise FindAnyByName's.
    void Build(UEntity* root, bool visibleOnly) { Build(root, visibleOnly, true); }
    void Clear();
    bool Built() const { return m_root != nullptr; }
    bool VisibleOnly() const { return m_visibleOnly; }

    // The entity the walk would find first, null for none.
    UEntity* Find(const char* name) const;

    // An entity and its descendants came into the tree (an index of every entity only).
    void AddTree(UEntity* entity);
    // An entity and its descendants are about to leave the tree.
    void RemoveTree(UEntity* entity);
    // The entity's name changed from oldName to what it holds now.
    void Renamed(UEntity* entity, const char* oldName);

    // Starts tracking the tree under root (one index tracks at a time); Clear stops it.
    void Track(UEntity* root);
    bool Tracking() const { return s_tracking == this; }
    // What FindByName's walk (visibleOnly) or FindAnyByName's would find now, null for none.
    UEntity* FindTracked(const char* name, bool visibleOnly) const;
    // Told by every entity: it took a new name (oldName its previous one), or it is being
    // deleted. Nothing to do unless an index tracks.
    static void NameGiven(UEntity* entity, const char* oldName)
    {
        if (s_tracking)
            s_tracking->TrackName(entity, oldName);
    }
    static void EntityGone(UEntity* entity)
    {
        if (s_tracking)
            s_tracking->TrackGone(entity);
    }
    // An entity that stood outside the tree joined it (with its descendants): one the index
    // does not hold yet (outside when tracking started, and never named since) is kept now.
    static void TreeJoined(UEntity* entity)
    {
        if (s_tracking)
            s_tracking->TrackJoined(entity);
    }
    static bool AnyTracking() { return s_tracking != nullptr; }

    UNameIndex() = default;
    UNameIndex(const UNameIndex&) = delete;
    UNameIndex& operator=(const UNameIndex&) = delete;
    ~UNameIndex() { Clear(); }

private:
    // keepUnnamed: the entities without a name are kept under the empty name too (a
    // tracking index only holds them: the walk answers for the empty name).
    void Build(UEntity* root, bool visibleOnly, bool keepUnnamed);
    void TrackName(UEntity* entity, const char* oldName);
    void TrackGone(UEntity* entity);
    void TrackJoined(UEntity* entity);
    // Whether a candidate is in the tree now and met by the walk.
    bool Reachable(UEntity* entity, bool visibleOnly) const;
    // Whether the walk meets a before b (both below the root).
    bool WalkBefore(UEntity* a, UEntity* b) const;

    static inline UNameIndex* s_tracking = nullptr;

    void Add(UEntity* entity);
    void Remove(UEntity* entity, const char* name);

    UEntity* m_root = nullptr;
    bool m_visibleOnly = false;
    // Entities added after the walk sit anywhere in the tree: when they share a name with
    // others, only a walk says which comes first.
    bool m_inWalkOrder = true;
    // Whether the entities without a name are kept by name (the devices, most of a large
    // tree, would make one list that every deletion searches through).
    bool m_keepUnnamed = true;
    // Looked up by the entities' own texts, without a string made of each.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::vector<UEntity*>, TextHash, std::equal_to<>> m_names;
    std::unordered_set<const UEntity*> m_held; // every entity of m_names
};
