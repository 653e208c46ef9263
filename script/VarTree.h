#pragma once
// A script object with its own named float variables: the universe's global pool, the
// parameters of events and timers, dialog variables. Names are case-insensitive (A to Z)
// and kept in ascending order of that comparison, which is also the order they are saved in.

#include "script/ScriptObject.h"

#include <cstdint>
#include <memory>
#include <vector>

// One variable met by a prefix scan; the name is the pool's own and stays valid while
// the variable exists.
struct VarListEntry {
    const char* name;
    float value;
};

// The name-to-float table behind a VarTree: the variables in ascending name order (for
// saving and prefix scans), with a hash index over them once a pool grows past a few
// variables, so that lookups from expressions cost one hash and one comparison.
class VarMap {
public:
    // The most variables one pool holds. The game's own pools hold a few dozen; a name past
    // this is refused when a script makes it, so that every pool the game saves reads back
    // (a saved block of more is a damaged or swollen file and is refused as such).
    static constexpr size_t kMaxVars = size_t(1) << 15;

    enum class SetResult { Overwritten, Added, Full };

    VarMap() = default;
    VarMap(const VarMap&) = delete;
    VarMap& operator=(const VarMap&) = delete;

    // A new name is added unless the map already holds kMaxVars names.
    SetResult Set(const char* name, float value);
    // The variable's slot, or null.
    float* Find(const char* name);
    void Clear();
    size_t Size() const { return m_sorted.size(); }

    // Entries whose names begin with the prefix, ascending.
    void Collect(const char* prefix, std::vector<VarListEntry>& list) const;
    template <class Fn> void ForEach(Fn fn) const
    {
        for (const auto& e : m_sorted)
            fn(e->name.c_str(), e->value);
    }

private:
    struct Entry {
        uint32_t hash;
        uint32_t head;  // first four folded bytes, settles most ordering comparisons
        float value;
        std::string name;  // the entry never moves, so the text stays where it is
    };
    // Pools up to this size are searched by halving; larger ones get the hash index.
    static constexpr size_t kIndexFrom = 8;

    // The first entry not below the name (and whether it is the name itself).
    size_t LowerBound(const char* name, uint32_t head, bool* equal) const;
    void IndexInsert(Entry* entry);
    void Reindex(size_t capacity);

    std::vector<std::unique_ptr<Entry>> m_sorted;
    std::vector<Entry*> m_index;  // open addressing, power-of-two size, at most half full
};

class VarTree : public ScriptObject {
public:
    VarTree() { RenewVarStamp(); }
    explicit VarTree(char letter) : ScriptObject(letter) { RenewVarStamp(); }
    ~VarTree() override;

    // A new name in a full pool is not added: the script log says so once until the pool
    // is cleared, and the variable reads 0 as any missing one does.
    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    void ClearVars() override;
    void SaveVars(DStream* stream, std::string& indent) override;

    // Appends every variable whose name begins with the prefix, in ascending name order.
    void CollectVars(const char* prefix, std::vector<VarListEntry>& list) const;
    void CollectVarsF(std::vector<VarListEntry>& list, const char* format, ...) const
        __attribute__((format(printf, 3, 4)));

    size_t VarCount() const { return m_vars.Size(); }
    // The variable's value slot, or null; valid while VarStamp() is unchanged.
    float* FindSlot(const char* name) { return name ? m_vars.Find(name) : nullptr; }
    const VarMap& Vars() const { return m_vars; }

private:
    VarMap m_vars;
    bool m_fullReported = false;
};

// A variable that one place reads again and again by its name (the universe pool's bonuses
// and date, every year for every colony, body and character): its slot in a plain pool is
// kept while the pool is the same one and has gained no name. Reads what GetVarValue does.
class VarSlot {
public:
    explicit VarSlot(const char* name) : m_name(name) {}
    float Value(ScriptObject* pool);

private:
    const char* m_name;
    const ScriptObject* m_pool = nullptr;
    uint64_t m_stamp = 0;
    const float* m_slot = nullptr;
};
