/*
 * Makes, unlinks and frees the heap-allocated points of a list, which owns every node linked in
 * it.
 */
#include "engine/DPointList.h"

#include "engine/DUtil.h"

#include <cstdlib>

DPointNode* DPointList::NewPoint(float x, float y)
{
    auto* node = static_cast<DPointNode*>(AllocZeroed(sizeof(DPointNode)));
    if (node) {
        node->x = x;
        node->y = y;
    }
    return node;
}

DPointNode* DPointList::Add(float x, float y)
{
    DPointNode* node = NewPoint(x, y);
    if (node)
        Append(node);
    return node;
}

DPointNode* DPointList::Unlink(DPointNode* node)
{
    // Read before Remove, which works on the links.
    DPointNode* next = node->next;
    Remove(node);
    return next;
}

void DPointList::DeleteAll()
{
    while (first) {
        // The link has to be read before its node is freed.
        DPointNode* next = first->next;
        std::free(first);
        first = next;
    }
    last = nullptr;
    count = 0;
}
