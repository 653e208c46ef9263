#pragma once
// One queued line of speech of the tactical screen's dialog queue, and the queue's list
// record. The dialog screen owns every record made during a tactical scene.

#include "script/ScriptObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class VarTree;
struct DialogOption;

struct DialogDesc {
    // Frees and clears, each when present: the text key, the shown text, the variable
    // pool, the location's name and the definition's name; with bit 0 of flags also frees
    // the record (which must then come from new). Returns the record (null when freed).
    DialogDesc* Delete(int flags);

    char* key = nullptr;
    float dist = 0.0f;
    char* text = nullptr;
    int32_t npc = 0;
    int32_t priority = 0;
    VarTree* vars = nullptr;
    const std::vector<std::unique_ptr<DialogOption>>* options = nullptr; // the definition's
    char expireEvent[32] = {};
    bool canExpire = false;
    ScriptObject* location = nullptr;
    ScriptObject* target = nullptr;
    float readTime = 0.0f;
    float chooseTime = 0.0f;
    bool voicePlaying = false;
    bool talkPending = false;
    float time = 0.0f;
    float messageTime = 0.0f;
    int32_t state = 0;
    int32_t rows = 0;
    char* from = nullptr;
    char* definition = nullptr;
    int32_t order = -1;
};

// The dialog queue: a list record {count, first, last} of nodes {previous, next, item}.
struct DialogNode {
    DialogNode* prev = nullptr;
    DialogNode* next = nullptr;
    DialogDesc* item = nullptr;
};

struct DialogList {
    int32_t count = 0;
    DialogNode* first = nullptr;
    DialogNode* last = nullptr;

    // Links node into the list directly behind after; returns node.
    DialogNode* InsertAfter(DialogNode* node, DialogNode* after);
    // Appends node at the end; returns node.
    DialogNode* Append(DialogNode* node);
};
