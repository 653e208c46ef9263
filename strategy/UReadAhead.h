#pragma once
// The order in which a walk of the tree met the entities, kept for the next walk in the same
// order: that walk asks the memory for the entity it will meet a few steps on while it deals
// with the present one, so that the entities of a large tree are in the cache by the time
// the walk gets to them instead of each one stalling it in turn.
//
// Only a hint: an entry is never read through, only handed to the processor's prefetch, which
// neither faults nor changes anything. An entity deleted or moved since costs a useless fetch;
// a walk that strays from the recorded order only fetches the wrong entities.

#include <cstddef>
#include <cstdint>
#include <vector>

class UEntity;

class UReadAhead {
public:
    // How many entities ahead of the walk the fetches go.
    static constexpr size_t kAhead = 8;

    // Below this many entities a tree stays in the cache from one walk to the next: its walks
    // only record their order.
    static constexpr size_t kLargeTree = 1024;

    // The lines of an entity a walk reads: the first (its vtable pointer, for the walks that
    // call the entities), the second (the tree links and marks), the third (the name).
    enum Lines : unsigned { CALLS = 3, LINKS = 2, NAMES = 6 };

    // How a walk takes its place in the order: it records the order as it meets the
    // entities, or it runs while another walk goes through the order and only fetches from
    // it, at steps of its own (FetchFor).
    enum Role : unsigned char { RECORDS, FOLLOWS };

    // A walk starts from the front of the order, fetching ahead or not.
    void Start(bool fetch = true)
    {
        m_at = 0;
        m_fetch = fetch;
    }

    // The walk meets the entity: it takes its place in the order, and the entity met kAhead
    // steps later the last time is fetched. A walk that does not fetch (a small tree) only
    // counts: the order of a tree that stays in the cache is never read, and the first walk
    // of one grown large fetches what an older order holds until it has recorded its own.
    void Meet(UEntity* entity, unsigned lines = CALLS)
    {
        if (!m_fetch) {
            ++m_at;
            return;
        }
        FetchAhead(m_at, lines);
        m_order[m_at++] = entity;
    }

    // The walk moves one step without changing the order (a walk that follows another's).
    void Step(unsigned lines = CALLS)
    {
        if (m_fetch)
            FetchAhead(m_at, lines);
        ++m_at;
    }

    // For a walk of its own in the recorded order (one that runs while another follows the
    // order), at its step `at`: fetches what it will read kAhead steps on.
    void FetchFor(size_t at, unsigned lines) { FetchAhead(at, lines); }

    // The recording walk is over: the order ends where it did.
    void Finish()
    {
        m_length = m_at;
        m_order.resize(m_at + kAhead);
    }

    // How many entities the last recording walk met.
    size_t Length() const { return m_length; }

    void Clear()
    {
        m_order.clear();
        m_at = 0;
        m_length = 0;
    }

private:
    void FetchAhead(size_t step, unsigned lines)
    {
        // The order always reaches kAhead entries past the walk (null past its end), so that
        // the fetch reads its entry whatever happens: the compiler drops a fetch whose entry
        // is read only under a test.
        if (step + kAhead >= m_order.size())
            m_order.resize(step + kAhead + 1, nullptr);
#if defined(__GNUC__)
        // The lines' addresses are worked out as numbers: an entry may be null past the
        // order's end, and no pointer arithmetic may start from null.
        const uintptr_t at = reinterpret_cast<uintptr_t>(m_order[step + kAhead]);
        if (lines & 1)
            __builtin_prefetch(reinterpret_cast<const void*>(at));
        if (lines & 2)
            __builtin_prefetch(reinterpret_cast<const void*>(at + 64));
        if (lines & 4)
            __builtin_prefetch(reinterpret_cast<const void*>(at + 128));
#else
        (void)lines;
#endif
    }

    std::vector<UEntity*> m_order;
    size_t m_at = 0;
    size_t m_length = 0;
    bool m_fetch = true;
};
