#include "engine/DNode.h"

#include "engine/DCollider.h"
#include "engine/DScene.h"
#include "engine/DStream.h"
#include "engine/Log.h"


#include <cmath>

// =============================================================================================
// Lists.

namespace {

using Link = DNode* DNode::*;

void LinkAtTail(DNodeChain& list, DNode* node, Link prev, Link next)
{
    node->*prev = list.last;
    node->*next = nullptr;
    (list.last ? list.last->*next : list.first) = node;
    list.last = node;
    ++list.count;
}

void Unlink(DNodeChain& list, DNode* node, Link prev, Link next)
{
    (node->*prev ? node->*prev->*next : list.first) = node->*next;
    (node->*next ? node->*next->*prev : list.last) = node->*prev;
    node->*prev = node->*next = nullptr;
    --list.count;
}

} // namespace

void DNodeList::Append(DNode* node)
{
    LinkAtTail(*this, node, &DNode::prev, &DNode::next);
    node->m_inScene = true;
}

void DNodeList::Remove(DNode* node)
{
    Unlink(*this, node, &DNode::prev, &DNode::next);
    node->m_inScene = false;
}

void DNodeList::InsertAfter(DNode* after, DNode* node)
{
    node->prev = after;
    node->next = after->next;
    (after->next ? after->next->prev : last) = node;
    after->next = node;
    ++count;
    node->m_inScene = true;
}

void DChildList::Append(DNode* node) { LinkAtTail(*this, node, &DNode::prevSibling, &DNode::nextSibling); }

void DChildList::Remove(DNode* node) { Unlink(*this, node, &DNode::prevSibling, &DNode::nextSibling); }

// =============================================================================================
// Life.

DNode::~DNode()
{
    if (collider) {
        DCollider* c = collider;
        delete c; // clears this node's reference and leaves the scene's list
        collider = nullptr;
    }
    while (children.first)
        delete children.first; // leaves this list on its way
    Detach();
}

void DNode::Detach()
{
    if (parent)
        parent->children.Remove(this);
    parent = nullptr;
    if (m_inScene && scene) {
        scene->NodeLeaving(this);
        scene->nodes.Remove(this);
    }
}

int32_t DNode::Release()
{
    // The count may come from a file: wrap instead of overflowing.
    refCount = int32_t(uint32_t(refCount) - 1u);
    const int32_t left = refCount;
    if (left <= 0)
        delete this;
    return left;
}

void DNode::SetParent(DNode* newParent)
{
    for (DNode* p = newParent; p; p = p->parent)
        if (p == this)
            return; // would close a loop in the tree
    if (parent)
        parent->children.Remove(this);
    parent = newParent;
    if (newParent) {
        newParent->TakesChild();
        newParent->children.Append(this);
    }
}

void DNode::TakesChild()
{
    if (!worldOnDemand)
        return;
    BringWorldUpToDate();
    worldOnDemand = false;
}

bool DNode::Attach(DScene* s, DNode* newParent, int32_t code)
{
    space = s ? s->space : nullptr;
    scene = s;
    if (s && !m_inScene)
        s->nodes.Append(this);
    SetParent(newParent);
    typeCode = code;
    // A node the scene file leaves out takes no id: the ids of the saved nodes stay the same
    // whether or not it was made again after a load.
    if (s)
        id = unsaved ? 0 : ++s->nodeCounter | kIdMark;
    active = true;
    visible = true;
    sizeFactor = 1.0f;
    apparentSize = 1.0f;
    opacity = 1.0f;
    color = DColors::White;
    return true;
}

bool DNode::Prepare() { return true; }

void DNode::PostTransform() {}

void DNode::Cull() {}

void DNode::Render() {}

bool DNode::PrepareTree()
{
    if (!Prepare())
        return false;
    for (DNode* c = children.first; c; c = c->nextSibling)
        if (!c->PrepareTree())
            return false;
    return true;
}

void DNode::UpdateTree(float dt)
{
    Update(dt);
    for (DNode* c = children.first; c; c = c->nextSibling)
        c->UpdateTree(dt);
}

void DNode::RenderTree()
{
    Cull();
    if (!visible)
        return;
    Render();
    for (DNode* c = children.first; c; c = c->nextSibling)
        c->RenderTree();
}

// =============================================================================================
// Transform.

void DNode::AskAhead(int stage) const
{
    if (stage == 0 && !worldOnDemand)
        DAskAhead(reinterpret_cast<const char*>(this) + kCacheLine, UpdatedBytes() - kCacheLine);
}

void DNode::Update(float)
{
    if (worldOnDemand && !dirty && !postTransformRequested) {
        // Left for BringWorldUpToDate: only a move of the parent can have changed it.
        if (parent && parent->worldChanged)
            worldStale = true;
        worldChanged = false;
        return;
    }
    const bool changed = dirty || postTransformRequested || (parent && parent->worldChanged) ||
                         worldFollowsParent != prevWorldFollowsParent ||
                         std::memcmp(&local, &prevLocal, sizeof(PMatrix)) != 0;
    worldChanged = changed;
    if (changed)
        ComputeWorld();
}

void DNode::ComputeWorld()
{
    if (worldFollowsParent) {
        if (parent)
            world = parent->world;
        else
            PMatrixIdentity(&world);
        localScales = false;
    } else if (parent) {
        PMatrixMultiply(&world, &local, &parent->world);
    } else {
        world = local;
    }
    worldScales = localScales || (parent && parent->worldScales);
    if (postTransformRequested)
        PostTransform();
    worldPosition = {world._41, world._42, world._43};
    prevWorldFollowsParent = worldFollowsParent;
    prevLocal = local;
    dirty = false;
    worldStale = false;
}

// =============================================================================================
// Persistence.

void DNode::GetBlock(const DBlock& b)
{
    refCount = b.I32(3);
    active = b.Flag(7);
    followParent = b.Flag(8);
    inheritOpacity = b.Flag(9);
    cameraRelative = b.Flag(10);
    worldFollowsParent = b.Flag(11);
    local = b.Matrix(15);
    localScales = b.Flag(79);
    dirty = b.Flag(80);
    postTransformRequested = b.Flag(81);
    world = b.Matrix(83);
    worldChanged = b.Flag(147);
    worldScales = b.Flag(148);
    worldPosition = b.Vec3(151);
    sizeFactor = b.F32(163);
    apparentSize = b.F32(167);
    cameraDistance = b.F32(171);
    visible = b.Flag(175);
    drawnAsPoint = b.Flag(176);
    color = b.Color(179);
    opacity = b.F32(195);
    envPass = b.Flag(199);
    prevWorldFollowsParent = b.Flag(200);
    prevLocal = b.Matrix(203);
}

void DNode::PutBlock(DBlock& b) const
{
    b.PutI32(3, refCount);
    b.PutFlag(7, active);
    b.PutFlag(8, followParent);
    b.PutFlag(9, inheritOpacity);
    b.PutFlag(10, cameraRelative);
    b.PutFlag(11, worldFollowsParent);
    b.PutMatrix(15, local);
    b.PutFlag(79, localScales);
    b.PutFlag(80, dirty);
    b.PutFlag(81, postTransformRequested);
    b.PutMatrix(83, world);
    b.PutFlag(147, worldChanged);
    b.PutFlag(148, worldScales);
    b.PutVec3(151, worldPosition);
    b.PutF32(163, sizeFactor);
    b.PutF32(167, apparentSize);
    b.PutF32(171, cameraDistance);
    b.PutFlag(175, visible);
    b.PutFlag(176, drawnAsPoint);
    b.PutColor(179, color);
    b.PutF32(195, opacity);
    b.PutFlag(199, envPass);
    b.PutFlag(200, prevWorldFollowsParent);
    b.PutMatrix(203, prevLocal);
}

bool DNode::Load(DStream* stream)
{
    if (!blockDone) {
        DBlock block(BlockSize());
        if (!block.Read(stream))
            return false;
        // A reference count no holder can have given (below zero, or beyond what a holder
        // could raise it to without overflowing) marks a damaged file.
        const int32_t refs = block.I32(3);
        if (refs < 0 || refs > kMaxLoadedRefCount)
            return false;
        GetBlock(block);
        blockDone = true;
    }
    space = scene ? scene->space : nullptr;

    // The child lists are built from the parents' records; a node's own parent id is checked
    // against them once every record is read, its sibling ids follow from them. An id that
    // names no node of the scene reads as none: the tree still comes from the child lists,
    // so only a line in the log tells of it.
    bool ok = true;
    uint32_t links[3] = {};
    for (uint32_t& link : links)
        ok = ok && ReadU32(stream, &link);
    int32_t kind = 0;
    if (!ok || !ReadI32(stream, &kind))
        return false;
    DNode* found[3] = {};
    for (int i = 0; i < 3; ++i) {
        found[i] = links[i] && scene ? scene->FindNode(links[i]) : nullptr;
        if (links[i] && scene && !found[i])
            LogPrint("node %u: its %s %u names no node of the scene", unsigned(id), i == 0 ? "parent" : "sibling",
                     unsigned(links[i]));
    }
    m_loadedParent = found[0];
    if (kind == DCollider::Ellipsoid) {
        delete collider;
        collider = nullptr;
        auto* ellipsoid = new DEllipsoidCollider();
        if (!ellipsoid->Load(stream, this)) {
            delete ellipsoid;
            return false;
        }
        ellipsoid->kind = kind;
    }
    return LoadChildren(stream);
}

bool DNode::LoadChildren(DStream* stream)
{
    int32_t count = 0;
    if (!ReadI32(stream, &count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        DNode* child = ReadNodeRef(stream, scene); // a short read gives null too
        if (!child || child->parent)
            return false; // no such node, or listed twice
        for (DNode* p = this; p; p = p->parent)
            if (p == child)
                return false; // a loop in the tree
        child->parent = this;
        TakesChild();
        children.Append(child);
    }
    return true;
}

void DNode::BringWorldUpToDate()
{
    if (!worldStale)
        return;
    // The product the updates since the parent's move would have made (the parent's world
    // matrix is the one they would have read), and the change flag the last of them would
    // have left: the node's own changes are told by dirty, which the update never skips. A
    // node made dirty since its last update stays so.
    const bool pending = dirty;
    ComputeWorld();
    dirty = pending;
    worldChanged = parent && parent->worldChanged;
}

bool DNode::Save(DStream* stream)
{
    BringWorldUpToDate();
    if (!blockDone) {
        DBlock block(BlockSize());
        PutBlock(block);
        block.Write(stream);
        blockDone = true;
    }
    WriteNodeRef(stream, parent);
    WriteNodeRef(stream, prevSibling);
    WriteNodeRef(stream, nextSibling);
    // Only the ellipsoid has a record a reader can take back.
    if (auto* ellipsoid = dynamic_cast<DEllipsoidCollider*>(collider)) {
        WriteI32(stream, DCollider::Ellipsoid);
        if (!ellipsoid->Save(stream))
            return false;
    } else {
        WriteI32(stream, DCollider::None);
    }
    WriteI32(stream, children.count);
    for (DNode* c = children.first; c; c = c->nextSibling)
        WriteNodeRef(stream, c);
    return true;
}

DNode* ReadNodeRef(DStream* stream, DScene* scene, bool* ok)
{
    uint32_t value = 0;
    if (!ReadU32(stream, &value)) {
        if (ok)
            *ok = false;
        return nullptr;
    }
    if (!value || !scene)
        return nullptr;
    DNode* node = scene->FindNode(value);
    // A saved reference always named a node of its scene: one that names none is damage.
    if (!node && ok)
        *ok = false;
    return node;
}

void WriteNodeRef(DStream* stream, const DNode* node) { WriteU32(stream, node ? node->id : 0u); }

// =============================================================================================
// Matrix helpers.

PMatrix MatrixMultiply(const PMatrix& a, const PMatrix& b)
{
    PMatrix out;
    PMatrixMultiply(&out, &a, &b);
    return out;
}

PMatrix MatrixTranslation(float x, float y, float z)
{
    PMatrix out;
    PMatrixTranslation(&out, x, y, z);
    return out;
}

PMatrix MatrixScaling(const PVector3& v)
{
    PMatrix out;
    PMatrixScaling(&out, v.x, v.y, v.z);
    return out;
}

PVector3* TransformPoint(PVector3* out, const PVector3& point, const PMatrix& matrix, float* rhw)
{
    PVector4 p;
    PVec3Transform(&p, &point, &matrix);
    const float r = 1.0f / p.w;
    *out = {p.x * r, p.y * r, p.z * r};
    if (rhw)
        *rhw = r;
    return out;
}

float VectorLength(const PVector3& v) { return PVec3Length(&v); }
