// The script objects by id, in one array of open addressing (linear probing).

#include "script/IdTable.h"

namespace {
// 1024 slots (16 KiB) to begin with: the objects of a battle or a small universe.
constexpr unsigned kFirstLineBits = 8;
}

IdTable::IdTable()
{
    m_lines.assign(size_t(1) << kFirstLineBits, Line{});
    m_mask = (m_lines.size() << kLineBits) - 1;
    m_shift = 32 - kFirstLineBits;
}

void IdTable::Set(uint32_t id, ScriptObject* object)
{
    if (id == 0)
        return;
    // At most half the slots are taken, so that a probe meets a free slot soon.
    if ((m_count + 1) * 2 > m_mask + 1)
        Grow();
    for (size_t i = Home(id);; i = (i + 1) & m_mask) {
        Slot& s = At(i);
        if (s.id == id) {
            s.object = object;
            return;
        }
        if (s.id == 0) {
            s = Slot{id, object};
            ++m_count;
            return;
        }
    }
}

void IdTable::EraseIf(uint32_t id, const ScriptObject* object)
{
    if (id == 0)
        return;
    size_t i = Home(id);
    for (;; i = (i + 1) & m_mask) {
        const Slot& s = At(i);
        if (s.id == 0)
            return;
        if (s.id == id)
            break;
    }
    if (At(i).object != object)
        return;
    // The entries after the freed slot, up to the next free one, move back into it when their
    // probe passed it, so that no probe stops at a hole short of its entry.
    size_t hole = i;
    for (size_t j = (i + 1) & m_mask; At(j).id != 0; j = (j + 1) & m_mask) {
        const size_t home = Home(At(j).id);
        // Whether home lies cyclically in (hole, j]: then the entry stays where it is.
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            At(hole) = At(j);
            hole = j;
        }
    }
    At(hole) = Slot{0, nullptr};
    --m_count;
}

void IdTable::Grow()
{
    std::vector<Line> old(m_lines.size() * 2, Line{});
    old.swap(m_lines);
    m_mask = (m_lines.size() << kLineBits) - 1;
    --m_shift;
    m_count = 0;
    for (const Line& line : old)
        for (const Slot& s : line.slots)
            if (s.id != 0)
                Set(s.id, s.object);
}
