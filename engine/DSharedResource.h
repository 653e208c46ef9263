#pragma once
// What the renderer's texture and mesh caches know of a resource: its renderer, its links in
// the cache's list, the name it is shared under and its reference count. The lists are
// {first, last, count} records; a resource links itself in when it loads and out in its
// destructor.

#include "engine/DLinkedList.h"

#include <cstdint>

class DSpace;
struct DResourceList;

class DSharedResource {
public:
    static constexpr int MaxName = 260;

    DSharedResource() = default;
    DSharedResource(const DSharedResource&) = delete;
    DSharedResource& operator=(const DSharedResource&) = delete;

    // Appends the resource to the end of a list (out of the one it was in, if any).
    void LinkInto(DResourceList& list);
    // Takes it out of its list; nothing when it is in none.
    void Unlink();
    DResourceList* List() const { return m_list; }

    // Copies the name; false (name unchanged) when it does not fit.
    bool SetName(const char* text);

    DSpace* space = nullptr;
    DSharedResource* prev = nullptr;
    DSharedResource* next = nullptr;
    char name[MaxName] = {};
    int32_t refCount = 0;

protected:
    ~DSharedResource() { Unlink(); }

private:
    DResourceList* m_list = nullptr;
};

struct DResourceList : DLinkedList<DSharedResource> {
    // The first resource whose name equals the name, ignoring the case of ASCII letters;
    // null for none (and for a null or empty name).
    DSharedResource* Find(const char* name) const;
};

// Equality of two names ignoring the case of ASCII letters.
bool ResourceNameEquals(const char* a, const char* b);
