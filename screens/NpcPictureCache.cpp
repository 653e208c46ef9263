#include "screens/NpcPictureCache.h"

#include "engine/DTexture.h"

#include <cstdio>

namespace {

// A picture loaded for the cache holds the cache's reference, so that the icons that show
// it too (lists, buttons) add and drop references of their own without freeing it.
DTexture* Owned(DTexture* t)
{
    if (t)
        t->refCount = 1;
    return t;
}

void ReleaseTexture(DTexture*& t)
{
    if (t)
        t->Release();
    t = nullptr;
}

// One slot of a ring of single pictures: the slot that holds the NPC, or the next slot in
// turn, whose old picture goes and which takes the NPC's picture loaded by load.
template <int N, class Load>
DTexture* RingGet(DTexture* (&pictures)[N], int32_t (&owners)[N], int32_t& next, int npc, Load load)
{
    for (int i = 0; i < N; ++i)
        if (owners[i] == npc)
            return pictures[i];
    next = next + 1 >= N ? 0 : next + 1;
    ReleaseTexture(pictures[next]);
    pictures[next] = load();
    owners[next] = npc;
    return pictures[next];
}

} // namespace

NpcPictureSet::~NpcPictureSet() { FreeFrames(); }

void NpcPictureSet::FreeFrames()
{
    for (DTexture*& t : frames)
        ReleaseTexture(t);
    frames.clear();
    lastLoaded = -1;
}

void NpcPictureSet::Load(int npcNumber)
{
    FreeFrames();
    npc = npcNumber;
    frames.reserve(kFrames);
    char name[64];
    for (int f = 0; f < kFrames; ++f) {
        NpcPictureCache::FrameName(name, sizeof name, npcNumber, f);
        DTexture* t = renderer ? Owned(DTexture::CreateFromFile(renderer, name, 1)) : nullptr;
        frames.push_back(t);
        if (t)
            lastLoaded = f;
    }
}

NpcPictureCache::NpcPictureCache(DSpace* space) : renderer(space)
{
    for (NpcPictureSet*& s : sets)
        s = new NpcPictureSet(space);
    for (int32_t& n : firstFrameNpc)
        n = -1;
    for (int32_t& n : stillNpc)
        n = -1;
}

NpcPictureCache::~NpcPictureCache()
{
    for (NpcPictureSet*& s : sets) {
        delete s;
        s = nullptr;
    }
    for (DTexture*& t : firstFrames)
        ReleaseTexture(t);
    for (DTexture*& t : stills)
        ReleaseTexture(t);
}

void NpcPictureCache::FrameName(char* out, size_t size, int npc, int frame)
{
    std::snprintf(out, size, "%s%03d\\%03d", "npc\\", npc, frame);
}

void NpcPictureCache::StillName(char* out, size_t size, int npc)
{
    std::snprintf(out, size, "%s%03d\\%s", "npc\\", npc, "still");
}

NpcPictureSet* NpcPictureCache::GetAnimated(int npc)
{
    // The use counts have one entry per NPC number: other numbers are never cached.
    if (npc < 0 || npc >= kNpcs)
        return &outOfRange;
    ++uses[npc];
    int candidate = 0;
    int best = sets[0]->npc >= 0 ? uses[sets[0]->npc] : 0;
    for (int i = 0; i < kSets; ++i) {
        NpcPictureSet* s = sets[i];
        if (s->npc == npc)
            return s;
        if (s->npc < 0) {
            // An empty set beats every used one; a later empty set takes over.
            candidate = i;
            best = -2323;
        } else if (uses[s->npc] < best) {
            candidate = i;
            best = uses[s->npc];
        }
    }
    // The count restarts at one for the NPC loaded now; the evicted NPC keeps its count.
    uses[npc] = 1;
    sets[candidate]->Load(npc);
    return sets[candidate];
}

DTexture* NpcPictureCache::GetFirstFrame(int npc)
{
    return RingGet(firstFrames, firstFrameNpc, firstFrameNext, npc, [&] {
        char name[64];
        FrameName(name, sizeof name, npc, 0);
        return renderer ? Owned(DTexture::CreateFromFile(renderer, name, 0)) : nullptr;
    });
}

DTexture* NpcPictureCache::GetStill(int npc)
{
    return RingGet(stills, stillNpc, stillNext, npc, [&] {
        char name[64];
        StillName(name, sizeof name, npc);
        return renderer ? Owned(DTexture::CreateFromFile(renderer, name, 0)) : nullptr;
    });
}
