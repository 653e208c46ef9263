/*
 * Builds universe entities from the text blocks of a file. CreateEntity turns a keyword into an
 * empty object and passes it to LoadEntityBlock, which fills it and calls CreateEntity again for
 * nested blocks, so a tree is read by recursion. LoadEntityList reads a run of such blocks under
 * one parent. A shared depth counter limits the nesting and tells the outermost block from those
 * inside it.
 */
#include "strategy/EntityFactory.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "strategy/UCelestial.h"
#include "strategy/UCity.h"
#include "strategy/UColony.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UEffect.h"
#include "strategy/UFleetLogic.h"
#include "strategy/ULocation.h"
#include "strategy/UNpc.h"
#include "strategy/UReader.h"
#include "strategy/UResourcePool.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UWork.h"

#include <strings.h>

namespace {

using Maker = UEntity* (*)();
// Pairs a keyword with a function that makes the object. The casts in the table give each lambda
// the return type UEntity*, which the conversion to Maker requires.
struct Kind {
    const char* keyword;
    Maker make;
};
// In the order the factory tries them.
const Kind kKinds[] = {
    {"NULL", [] { return new UEntity(); }},
    {"SYSTEM", [] { return static_cast<UEntity*>(new USystem()); }},
    {"CELESTIAL", [] { return static_cast<UEntity*>(new UCelestial()); }},
    {"CONDUIT", [] { return static_cast<UEntity*>(new UConduit()); }},
    {"FLEET", [] { return static_cast<UEntity*>(new UFleet()); }},
    {"FLAGSHIP", [] { return static_cast<UEntity*>(new UFlagship()); }},
    {"EFFECT", [] { return static_cast<UEntity*>(new UEffect()); }},
    {"SHIP", [] { return static_cast<UEntity*>(new UShip()); }},
    {"COLONYSHIP", [] { return static_cast<UEntity*>(new UColonyShip()); }},
    {"COLONY", [] { return static_cast<UEntity*>(new UColony()); }},
    {"CITY", [] { return static_cast<UEntity*>(new UCity()); }},
    {"DEVICE", [] { return static_cast<UEntity*>(new UDevice()); }},
    {"NPC", [] { return static_cast<UEntity*>(new UNpc()); }},
    {"UWORK", [] { return static_cast<UEntity*>(new UWork()); }},
    {"UWORKSHOP", [] { return static_cast<UEntity*>(new UWorkshop()); }},
    {"ULOCATION", [] { return static_cast<UEntity*>(new ULocation()); }},
    {"RESOURCEPOOL", [] { return static_cast<UEntity*>(new UResourcePool()); }},
    {"FLEETLOGIC", [] { return static_cast<UEntity*>(new UFleetLogic()); }},
};

// Compares whole words without regard to case, so "FLEET" never matches "FLEETLOGIC" and the table
// order does not affect the result.
const Kind* FindKind(const char* keyword)
{
    if (keyword)
        for (const Kind& k : kKinds)
            if (strcasecmp(keyword, k.keyword) == 0)
                return &k;
    return nullptr;
}

// How deep the block being read is nested (files cannot nest blocks without end).
int g_blockDepth = 0;

// Counts in the destructor too, so every return path of LoadEntityBlock restores the depth.
struct DepthGuard {
    DepthGuard() { ++g_blockDepth; }
    ~DepthGuard() { --g_blockDepth; }
};

} // namespace


// Null means either an unknown keyword or a block that failed to load.
UEntity* CreateEntity(DFile* file, const char* keyword)
{
    LogPrint("\t%s", keyword ? keyword : "");
    const Kind* k = FindKind(keyword);
    if (!k)
        return nullptr;
    return LoadEntityBlock(k->make(), file);
}

// Takes ownership of the entity: it is returned filled, or deleted and null returned. Callers must
// not touch the pointer they passed after a failure.
UEntity* LoadEntityBlock(UEntity* entity, DFile* file)
{
    if (!entity)
        return nullptr;
    DepthGuard guard;
    // The guard has already counted this block, so the outermost one is at depth 1 and a block at
    // exactly kMaxBlockDepth is still accepted. Init runs before any field is read.
    if (g_blockDepth > UEntity::kMaxBlockDepth || !entity->Init()) {
        delete entity;
        return nullptr;
    }
    char word[ureader::kWordSize];
    while (ureader::Word(file, word, sizeof word)) {
        if (strcasecmp(word, "END") == 0)
            return entity;
        // The entity gets the first say on each word; only a word it declines is tried as the
        // keyword of a child block.
        if (entity->LoadField(file, word))
            continue;
        UEntity* child = CreateEntity(file, word);
        if (!child) {
            delete entity;
            return nullptr;
        }
        // A child that gained a parent while loading keeps it. Otherwise it is attached here, with
        // the index it holds after its own fields were read.
        if (!child->Parent() && !child->SetParent(entity, child->index)) {
            delete child;
            delete entity;
            return nullptr;
        }
    }
    // The end of the file closes the outermost block (a system file holds its root's fields
    // without a closing END); a block inside it that the file ends in was cut short, and a
    // cut file must not load as if it were whole.
    if (g_blockDepth > 1) {
        ureader::NoteCut("END");
        delete entity;
        return nullptr;
    }
    return entity;
}

// Returns the last entity read. Null can mean an empty list or a failure, and only the failed flag
// tells them apart.
UEntity* LoadEntityList(DFile* file, UEntity* parent, bool* failed)
{
    if (failed)
        *failed = false;
    UEntity* last = nullptr;
    char word[ureader::kWordSize];
    while (ureader::Word(file, word, sizeof word)) {
        if (strcasecmp(word, "end") == 0)
            break;
        UEntity* e = CreateEntity(file, word);
        if (!e) {
            file->ReportError();
            if (failed)
                *failed = true;
            // Entities read before the failing one are not deleted here.
            return nullptr;
        }
        e->SetParent(parent, 0);
        last = e;
    }
    return last;
}
