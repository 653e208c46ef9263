#pragma once
// The list record of the script library: {count, first, last} over small heap nodes
// {previous, next, item}. The nodes belong to the list; the items do not. (The game's own
// queues and the entity walks keep standard containers; these are the record's helpers.)

#include <cstdint>

struct ListNode {
    ListNode* previous = nullptr;
    ListNode* next = nullptr;
    void* item = nullptr;
};

struct ListRecord {
    int32_t count = 0;
    ListNode* first = nullptr;
    ListNode* last = nullptr;
};

// Appends a new node holding item at the end; returns the node.
ListNode* ListAppend(ListRecord* list, void* item);
// Frees every node and leaves the list empty (the items are not touched).
void ListDeleteAll(ListRecord* list);
// Unlinks a node of the list without freeing it; returns the node before it (null when
// it was the first). The caller owns the node afterwards.
ListNode* ListUnlink(ListRecord* list, ListNode* node);
