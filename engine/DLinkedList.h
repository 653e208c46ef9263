#pragma once
// A list record {first, last, count} over items that carry their own prev and next links,
// as the renderer keeps its resources and its enabled lights.

#include <cstdint>

template <class T>
struct DLinkedList {
    T* first = nullptr;
    T* last = nullptr;
    int32_t count = 0;

    // Links an item (in no list) at the end.
    void Append(T* item)
    {
        item->prev = last;
        item->next = nullptr;
        (last ? last->next : first) = item;
        last = item;
        ++count;
    }
    // Unlinks an item of this list.
    void Remove(T* item)
    {
        (item->prev ? item->prev->next : first) = item->next;
        (item->next ? item->next->prev : last) = item->prev;
        item->prev = item->next = nullptr;
        --count;
    }
};
