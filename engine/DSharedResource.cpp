/*
 * Keeps resources in their cache's list and compares the names they are shared under; m_list
 * remembers the holding list, so a resource is in one list at most.
 */
#include "engine/DSharedResource.h"

#include <cstring>

void DSharedResource::LinkInto(DResourceList& list)
{
    Unlink();
    list.Append(this);
    m_list = &list;
}

void DSharedResource::Unlink()
{
    if (!m_list)
        return;
    m_list->Remove(this);
    m_list = nullptr;
}

bool DSharedResource::SetName(const char* text)
{
    if (!text)
        return false;
    size_t n = std::strlen(text);
    // The terminator needs a byte too, so the longest name that fits has 259 characters.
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
        // Both characters are equal here, so a zero means both names ended together.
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
