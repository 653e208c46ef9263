// The script objects by id, in one array of open addressing (linear probing).

#include "script/IdTable.h"

namespace {
constexpr unsigned kFirstBits = 13; // 8192 slots: the objects of a loaded universe fit at once
}

IdTable::IdTable()
{
    m_slots.assign(size_t(1) << kFirstBits, Slot{0, nullptr});
    m_mask = m_slots.size() - 1;
    m_shift = 32 - kFirstBits;
}

void IdTable::Set(uint32_t id, ScriptObject* object)
{
    if (id == 0)
        return;
    // At most half the slots are taken, so that a probe meets a free slot soon.
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    for (size_t i = Home(id);; i = (i + 1) & m_mask) {
        Slot& s = m_slots[i];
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
        const Slot& s = m_slots[i];
        if (s.id == 0)
            return;
        if (s.id == id)
            break;
    }
    if (m_slots[i].object != object)
        return;
    // The entries after the freed slot, up to the next free one, move back into it when their
    // probe passed it, so that no probe stops at a hole short of its entry.
    size_t hole = i;
    for (size_t j = (i + 1) & m_mask; m_slots[j].id != 0; j = (j + 1) & m_mask) {
        const size_t home = Home(m_slots[j].id);
        // Whether home lies cyclically in (hole, j]: then the entry stays where it is.
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            m_slots[hole] = m_slots[j];
            hole = j;
        }
    }
    m_slots[hole] = Slot{0, nullptr};
    --m_count;
}

void IdTable::Grow()
{
    std::vector<Slot> old(m_slots.size() * 2, Slot{0, nullptr});
    old.swap(m_slots);
    m_mask = m_slots.size() - 1;
    --m_shift;
    m_count = 0;
    for (const Slot& s : old)
        if (s.id != 0)
            Set(s.id, s.object);
}
