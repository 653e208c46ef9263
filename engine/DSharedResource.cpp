#include "engine/DSharedResource.h"

#include <cstring>

void DSharedResource::LinkInto(DResourceList& list)
{
    Unlink();
    prev = list.last;
    next = nullptr;
    if (list.last)
        list.last->next = this;
    else
        list.first = this;
    list.last = this;
    ++list.count;
    m_list = &list;
}

void DSharedResource::Unlink()
{
    if (!m_list)
        return;
    if (prev)
        prev->next = next;
    else
        m_list->first = next;
    if (next)
        next->prev = prev;
    else
        m_list->last = prev;
    --m_list->count;
    prev = next = nullptr;
    m_list = nullptr;
}

bool DSharedResource::SetName(const char* text)
{
    if (!text)
        return false;
    size_t n = std::strlen(text);
    if (n >= sizeof(name))
        return false;
    std::memcpy(name, text, n + 1);
    return true;
}

bool ResourceNameEquals(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<char>(cb - 'a' + 'A');
        if (ca != cb)
            return false;
        if (!ca)
            return true;
    }
}

DSharedResource* DResourceList::Find(const char* name) const
{
    if (!name || !*name)
        return nullptr;
    for (DSharedResource* r = first; r; r = r->next)
        if (ResourceNameEquals(r->name, name))
            return r;
    return nullptr;
}
