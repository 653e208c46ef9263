#include "screens/DialogDesc.h"

#include "script/VarTree.h"

#include <cstdlib>

namespace {
void FreeText(char*& text)
{
    if (text) {
        std::free(text);
        text = nullptr;
    }
}
} // namespace

DialogDesc* DialogDesc::Delete(int flags)
{
    FreeText(key);
    FreeText(text);
    if (vars) {
        delete vars;
        vars = nullptr;
    }
    FreeText(from);
    FreeText(definition);
    if (flags & 1) {
        delete this;
        return nullptr;
    }
    return this;
}

DialogNode* DialogList::InsertAfter(DialogNode* node, DialogNode* after)
{
    node->prev = after;
    node->next = after->next;
    if (node->next)
        node->next->prev = node;
    after->next = node;
    if (!node->next)
        last = node;
    ++count;
    return node;
}

DialogNode* DialogList::Append(DialogNode* node)
{
    node->next = nullptr;
    node->prev = last;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
    ++count;
    return node;
}
