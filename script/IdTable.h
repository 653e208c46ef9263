#pragma once
// The script objects by id: a table of open addressing, each id and its object side by side
// in one array. Every script object enters it when made and leaves it when it dies (the
// variable sets of an event's parameters live for one event), so adding and taking out cost
// no allocation, and a lookup reads one line of memory or a few next to it.
//
// Ids are never 0 (every one carries the mark of script ids): 0 marks a free slot.

#include <cstddef>
#include <cstdint>
#include <vector>

class ScriptObject;

class IdTable {
public:
    IdTable();

    // The object of the id, null for none.
    ScriptObject* Find(uint32_t id) const
    {
        if (id == 0)
            return nullptr;
        for (size_t i = Home(id);; i = (i + 1) & m_mask) {
            const Slot& s = m_slots[i];
            if (s.id == id)
                return s.object;
            if (s.id == 0)
                return nullptr;
        }
    }
    // The id names the object from now on (whatever it named before).
    void Set(uint32_t id, ScriptObject* object);
    // The id names nothing any more, if it named the object.
    void EraseIf(uint32_t id, const ScriptObject* object);
    size_t Size() const { return m_count; }

    // Calls visit(id, object) for every entry, in no particular order.
    template <class Visit> void ForEach(Visit&& visit) const
    {
        for (const Slot& s : m_slots)
            if (s.id != 0)
                visit(s.id, s.object);
    }

private:
    struct Slot {
        uint32_t id;
        ScriptObject* object;
    };
    // Consecutive ids land far apart (the multiplier is 2^32 over the golden ratio).
    size_t Home(uint32_t id) const { return size_t(uint32_t(id * 0x9E3779B1u) >> m_shift); }
    void Grow();

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    unsigned m_shift = 0;
    size_t m_count = 0;
};
