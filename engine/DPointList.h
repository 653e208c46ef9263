#pragma once
// The small list of 2D points behind the filled shapes and the GUI's lines: a list record
// over doubly linked point nodes (Append links a node that is in no list at the end).

#include "engine/DLinkedList.h"

#include <cstdint>

struct DPointNode {
    DPointNode* prev;
    DPointNode* next;
    float x, y;
};

class DPointList : public DLinkedList<DPointNode> {
public:
    DPointList() = default;
    ~DPointList() { DeleteAll(); }
    DPointList(const DPointList&) = delete;
    DPointList& operator=(const DPointList&) = delete;

    // A new node in no list; null when the memory cannot be had.
    static DPointNode* NewPoint(float x, float y);
    // NewPoint and Append; the node, or null when it could not be made.
    DPointNode* Add(float x, float y);
    // Unlinks a node of this list without freeing it; returns the node that followed it.
    DPointNode* Unlink(DPointNode* node);
    // Frees every node; the list is empty afterwards.
    void DeleteAll();
};
