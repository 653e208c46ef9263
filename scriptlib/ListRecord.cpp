/*
 * Keeps first, last and count in step as nodes join at the tail, leave from any position or are
 * all freed.
 */
#include "scriptlib/ListRecord.h"

ListNode* ListAppend(ListRecord* list, void* item)
{
    if (!list)
        return nullptr;
    auto* node = new ListNode;
    node->item = item;
    node->previous = list->last;
    // An empty list has no tail, so the new node becomes first as well as last.
    if (list->last)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    ++list->count;
    return node;
}

void ListDeleteAll(ListRecord* list)
{
    if (!list)
        return;
    ListNode* node = list->first;
    while (node) {
        // Read before the delete, because the node's links are gone afterwards.
        ListNode* next = node->next;
        delete node;
        node = next;
    }
    list->first = list->last = nullptr;
    list->count = 0;
}

ListNode* ListUnlink(ListRecord* list, ListNode* node)
{
    if (!list || !node)
        return nullptr;
    ListNode* previous = node->previous;
    if (previous)
        previous->next = node->next;
    else if (list->first == node)
        list->first = node->next;
    if (node->next)
        node->next->previous = previous;
    else if (list->last == node)
        list->last = previous;
    // The local previous still holds the neighbour to return after the links are cleared.
    node->previous = node->next = nullptr;
    if (list->count > 0)
        --list->count;
    return previous;
}
