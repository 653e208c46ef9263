#pragma once
// A fixed table of the universe (races, ship classes, device types, theories, constructions,
// characters, missions) that keeps its memory for the life of the universe and knows which
// of its records may have changed since it was last emptied: every record handed out for
// writing is marked. Emptying the universe then puts back only those records, instead of
// building the whole table anew (the tables hold megabytes; a universe reset between two
// reads of a small file should not cost that).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class T> class UTable {
public:
    UTable() = default;
    UTable(const UTable&) = delete;
    UTable& operator=(const UTable&) = delete;

    // Makes the table of count fresh records, or puts back every record that may have
    // changed (a table of another size is made anew).
    void Reset(size_t count)
    {
        if (!m_items || m_count != count) {
            m_items.reset(); // the old records go before the new ones are made
            m_items = std::make_unique<T[]>(count);
            m_count = count;
            m_marked.assign(count, 0);
            m_markedList.clear();
            m_allMarked = false;
            return;
        }
        if (m_allMarked) {
            for (size_t i = 0; i < m_count; ++i)
                Renew(i);
        } else {
            for (size_t i : m_markedList)
                Renew(i);
        }
        std::fill(m_marked.begin(), m_marked.end(), uint8_t(0));
        m_markedList.clear();
        m_allMarked = false;
    }

    // A record that may be written: marked.
    T& operator[](size_t i)
    {
        if (!m_allMarked && !m_marked[i]) {
            m_marked[i] = 1;
            m_markedList.push_back(i);
        }
        return m_items[i];
    }
    const T& operator[](size_t i) const { return m_items[i]; }
    // The whole table, for code that walks it by pointer: every record counts as marked.
    T* get()
    {
        m_allMarked = true;
        return m_items.get();
    }
    const T* get() const { return m_items.get(); }
    // Whether the record may differ from a fresh one: handed out for writing since the table
    // was last emptied. A record that was not is as its constructor made it.
    bool MayDiffer(size_t i) const { return m_allMarked || m_marked[i]; }
    // The index of a record of this table (or a value out of range for another pointer).
    ptrdiff_t IndexOf(const T* item) const { return item - m_items.get(); }
    explicit operator bool() const { return m_items != nullptr; }

private:
    void Renew(size_t i)
    {
        std::destroy_at(&m_items[i]);
        std::construct_at(&m_items[i]);
    }

    std::unique_ptr<T[]> m_items;
    size_t m_count = 0;
    std::vector<uint8_t> m_marked;
    std::vector<size_t> m_markedList;
    bool m_allMarked = false;
};
