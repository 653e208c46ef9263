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

// The sorted name-to-float table behind a VarTree.
class VarMap {
public:
    VarMap() = default;
    VarMap(const VarMap&) = delete;
    VarMap& operator=(const VarMap&) = delete;

    void Set(const char* name, float value);
    // The variable's slot, or null.
    float* Find(const char* name);
    bool Erase(const char* name);
    void Clear() { m_entries.clear(); }
    size_t Size() const { return m_entries.size(); }

    // Entries whose names begin with the prefix, ascending.
    void Collect(const char* prefix, std::vector<VarListEntry>& list) const;
    template <class Fn> void ForEach(Fn fn) const
    {
        for (const Entry& e : m_entries)
            fn(e.name.get(), e.value);
    }

private:
    struct Entry {
        uint32_t head;  // first four folded bytes, settles most comparisons
        float value;
        std::unique_ptr<char[]> name;
    };
    // The first entry not below the name (and whether it is the name itself).
    size_t LowerBound(const char* name, uint32_t head, bool* equal) const;

    std::vector<Entry> m_entries;
};

class VarTree : public ScriptObject {
public:
    VarTree() = default;
    explicit VarTree(char letter) : ScriptObject(letter) {}
    ~VarTree() override;

    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    void ClearVars() override;
    void SaveVars(DStream* stream, std::string& indent) override;

    // Appends every variable whose name begins with the prefix, in ascending name order.
    void CollectVars(const char* prefix, std::vector<VarListEntry>& list) const;
    void CollectVarsF(std::vector<VarListEntry>& list, const char* format, ...) const
        __attribute__((format(printf, 3, 4)));

    size_t VarCount() const { return m_vars.Size(); }
    const VarMap& Vars() const { return m_vars; }

private:
    VarMap m_vars;
};
