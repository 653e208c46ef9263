#pragma once
// The script objects by id: a table of open addressing, each id and its object side by side
// in one array. Every script object enters it when made and leaves it when it dies (the
// variable sets of an event's parameters live for one event), so adding and taking out cost
// no allocation, and a lookup reads one line of memory or a few next to it. Four consecutive
// ids share a line (objects made one after another, and gone soon, meet the same line);
// the groups of four lie scattered over the table.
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
            const Slot& s = At(i);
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
        for (const Line& line : m_lines)
            for (const Slot& s : line.slots)
                if (s.id != 0)
                    visit(s.id, s.object);
    }

private:
    struct Slot {
        uint32_t id;
        ScriptObject* object;
    };
    static constexpr unsigned kLineBits = 2;
    struct alignas(64) Line {
        Slot slots[1u << kLineBits];
    };
    Slot& At(size_t i) { return m_lines[i >> kLineBits].slots[i & ((1u << kLineBits) - 1)]; }
    const Slot& At(size_t i) const { return m_lines[i >> kLineBits].slots[i & ((1u << kLineBits) - 1)]; }
    // The group of four an id belongs to lands anywhere (the multiplier is 2^32 over the
    // golden ratio, which sends consecutive groups far apart); the id's place in its group
    // is its place in the line.
    size_t Home(uint32_t id) const
    {
        const size_t line = size_t(uint32_t((id >> kLineBits) * 0x9E3779B1u) >> m_shift);
        return (line << kLineBits) | (id & ((1u << kLineBits) - 1));
    }
    void Grow();

    std::vector<Line> m_lines;
    size_t m_mask = 0;     // slots - 1
    unsigned m_shift = 0;  // 32 - log2(lines)
    size_t m_count = 0;
};
