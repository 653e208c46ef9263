#pragma once
// Scene nodes: the base of everything that lives in a 3D scene (cameras, mesh instances,
// effects, celestial bodies, ships, shots, gates).
//
// Every node sits in two structures at once: the flat node list of its scene, which fixes
// the order of update, culling, drawing and saving, and a parent/child tree, which fixes how
// world matrices are composed (world = local x parent's world, row vectors). A node carries
// its transform with change detection, the visibility, colour and opacity its scene's render
// passes read, a reference count, a type code and an id by which scene files and other
// objects refer to it.
//
// Persistence: the reference count, the flags, matrices, sizes, colour and opacity form the
// node's persistent block, stored at fixed offsets whatever their order in memory (267 bytes for a plain node; a derived class's block is its base's
// block followed by its own fields). The most derived class handles the whole block, then the
// links record follows: parent id, previous and next sibling ids, the collider kind with its
// record, the child count and the child ids. A class's own references follow the links.

#include "engine/DBlock.h"
#include "engine/DColor.h"
#include "platform/PMath.h"

#include <cstdint>
#include <cstring>
#include <vector>

class DCollider;
class DNode;
class DScene;
class DSpace;
class DStream;

// A list record {first, last, count} over one pair of the nodes' own link fields.
struct DNodeChain {
    DNode* first = nullptr;
    DNode* last = nullptr;
    int32_t count = 0;
};

// The scene's node list, over the nodes' scene links.
struct DNodeList : DNodeChain {
    // Appends a node that is in no scene list at the tail.
    void Append(DNode* node);
    // Unlinks a node of this list.
    void Remove(DNode* node);
    // Links a node that is in no scene list right behind another of this list.
    void InsertAfter(DNode* after, DNode* node);
};

// A node's child list, over the children's sibling links.
struct DChildList : DNodeChain {
    void Append(DNode* node);
    void Remove(DNode* node);
};

// The memory's line: what it loads at once, and what a scene node is aligned to.
constexpr size_t kCacheLine = 64;

// Asks the memory for the bytes [from, from + count) ahead of their use (a hint: an address
// that is no longer valid does no harm).
inline void DAskAhead(const void* from, size_t count)
{
    const auto* first = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(from) & ~uintptr_t(kCacheLine - 1));
    const auto* end = static_cast<const char*>(from) + count;
    for (const char* at = first; at < end; at += kCacheLine)
        __builtin_prefetch(at);
}

class alignas(kCacheLine) DNode {
public:
    static constexpr uint32_t kBlockSize = 267;
    static constexpr uint32_t kIdMark = 0xFF000000u;

    DNode() = default;
    // Deletes the collider and the children (each child leaves this node's list as it goes),
    // leaves the parent's child list and the scene's node list.
    virtual ~DNode();
    DNode(const DNode&) = delete;
    DNode& operator=(const DNode&) = delete;

    // ---- The node operations, in their order (the destructor comes first) ----------------
    // Reference count minus one; at zero or below the node deletes itself. The new count.
    virtual int32_t Release();
    // Moves the node to another parent's child list (null: none). A parent that is the node
    // itself or one of its descendants is refused.
    virtual void SetParent(DNode* parent);
    virtual bool Prepare();
    // The world matrix with change detection; dt is not read here.
    virtual void Update(float dt);
    // Called from Update after the world matrix for nodes that ask for it.
    virtual void PostTransform();
    // The scene's walk calls this twice before it reaches the node: the node asks the memory
    // for what its update reads besides its first line (which the walk asks for itself), at
    // stage 0 for its own fields, at stage 1, two nodes later, for the objects they point to
    // (whose addresses it may read by then). Only a hint (DAskAhead): it changes nothing.
    // A plain node asks for the rest of its transform lines at stage 0; a class whose update
    // leaves its own transform alone asks for its own fields only.
    virtual void AskAhead(int stage) const;
    virtual void Cull();
    virtual void Render();
    // The node record of a scene file (block, links, the class's own data).
    virtual bool Load(DStream* stream);
    virtual bool Save(DStream* stream);

    // For a node whose world matrix is computed on demand: the transform as an update in
    // every frame would have left it (world from local and the parent's world, the change
    // flag as the last update would have set it). Nothing when it is up to date.
    void BringWorldUpToDate();

    // A new node joins a scene: tail of the scene's list, tail of the parent's child list,
    // the next id of the scene's node counter, active, visible, sizes and opacity 1, white.
    // Always true.
    bool Attach(DScene* scene, DNode* parent, int32_t typeCode);
    // Prepare on the node, then on each child's subtree in order; false at the first failure.
    bool PrepareTree();
    // Update on the node, then on each child's subtree in order.
    void UpdateTree(float dt);
    // Cull; when the node is then visible, Render and each child's subtree in order.
    void RenderTree();

    // ---- What the update walk reads and writes ------------------------------------------------
    // The node's first lines (the node is aligned to a cache line): the walk's link, the
    // parent, the transform flags, the local matrix with its copy from the last update, the
    // world matrix, then the visibility and opacity that the updates of other nodes read (a
    // model's boosters). A node whose transform did not change reads its first three lines
    // and no other; the update of a moved node writes the fourth. The scene's walk asks the
    // memory for the first line ahead, the node's AskAhead for the rest up to UpdatedBytes,
    // never for the whole node.
    DNode* next = nullptr;    // scene list links
    DNode* parent = nullptr;
    bool active = false;      // inactive nodes are neither updated nor drawn
    bool dirty = false;                  // recompute at the next update
    bool postTransformRequested = false; // recompute every update and call PostTransform
    bool worldFollowsParent = false;     // the local matrix is ignored
    bool prevWorldFollowsParent = false;
    bool worldChanged = false;
    bool worldScales = false;
    bool localScales = false;
    // Nobody reads this node's world matrix between frames, nor draws by it (a ship's devices,
    // a turret without a model of its own): the update leaves the transform alone unless the
    // node is dirty, and BringWorldUpToDate computes it where it is read (the node's save
    // record). Such a node tells every change of its own matrix or follow flag by dirty. A
    // node that takes a child computes its world matrix in every update again.
    bool worldOnDemand = false;
    bool worldStale = false;  // on demand: the parent moved since the world matrix was computed
    // A byte a node class keeps for its own update in this first line (a turret: which of its
    // cached aiming values still hold), so that an update that needs nothing more of the
    // node reads no other line of it.
    uint8_t classBits = 0;
    PMatrix local = {};
    PMatrix prevLocal = {};
    PMatrix world = {};
    PVector3 worldPosition = {};
    bool visible = false;
    bool drawnAsPoint = false;
    float opacity = 0.0f;     // below 1 the node is drawn in the translucent pass

    // The bytes from the node's start that its transform update reads and writes.
    size_t UpdatedBytes() const
    {
        return size_t(reinterpret_cast<const char*>(&opacity + 1) - reinterpret_cast<const char*>(this));
    }

    // ---- Run-time state --------------------------------------------------------------------
    DSpace* space = nullptr;  // the renderer, taken from the scene
    DScene* scene = nullptr;
    DNode* prev = nullptr;    // scene list links
    DNode* prevSibling = nullptr;
    DNode* nextSibling = nullptr;
    DChildList children;
    int32_t typeCode = 0;
    uint32_t id = 0;          // unique within the scene; 0 never names a node
    DCollider* collider = nullptr; // owned
    bool blockDone = false;   // the persistent block was read or written by the most derived class

    // ---- Persistent block --------------------------------------------------------------------
    // (with the transform fields above; GetBlock and PutBlock fix the offsets)
    int32_t refCount = 0;     // raised in place by holders; lowered by Release
    // The largest reference count a scene file may carry.
    static constexpr int32_t kMaxLoadedRefCount = 0x00FFFFFF;
    bool followParent = false;    // bounded nodes: visibility and size from the parent
    bool inheritOpacity = false;  // bounded nodes: the parent's opacity before culling
    bool cameraRelative = false;  // bounded nodes: projected relative to the eye
    float sizeFactor = 0.0f;
    float apparentSize = 0.0f;
    float cameraDistance = 0.0f;
    DColor color = {};
    bool envPass = false;     // drawn into the environment cube map
    bool unsaved = false;     // its owner makes it again after a load: the scene file leaves it out

protected:
    // Leaves the parent's child list and the scene's node list without being deleted (the
    // scene's walks in progress step over it); the node keeps its scene pointer. Nodes that
    // are recycled instead of deleted (effect instances) leave their scene this way.
    void Detach();

    // The size of the most derived class's persistent block and its field codec: each class
    // handles its base's range first, then its own.
    virtual uint32_t BlockSize() const { return kBlockSize; }
    virtual void GetBlock(const DBlock& block);
    virtual void PutBlock(DBlock& block) const;

private:
    friend class DScene;
    friend struct DNodeList;
    // Reads the child ids of a node record and takes each child into the child list.
    bool LoadChildren(DStream* stream);
    // The world matrix from local and the parent's; clears dirty.
    void ComputeWorld();
    // A child reads this node's world matrix in its updates: it is computed every update again.
    void TakesChild();

    bool m_inScene = false;          // linked in its scene's node list
    DNode* m_loadedParent = nullptr; // the parent its own record names (checked after a scene load)
};

// A node class whose own part of the persistent block (from its base's block end up to Size)
// is not interpreted yet: the bytes are kept as read and written back unchanged; a node that
// never read a block writes zeros there.
template <class Base, uint32_t Size>
class DKeptBlock : public Base {
public:
    static constexpr uint32_t kBlockSize = Size;
    static_assert(Size > Base::kBlockSize, "a kept block extends its base's block");

    // The kept bytes (empty until a block was read).
    const std::vector<uint8_t>& KeptBytes() const { return m_kept; }

protected:
    uint32_t BlockSize() const override { return Size; }
    void GetBlock(const DBlock& block) override
    {
        Base::GetBlock(block);
        m_kept.assign(block.Data() + Base::kBlockSize, block.Data() + Size);
    }
    void PutBlock(DBlock& block) const override
    {
        Base::PutBlock(block);
        if (!m_kept.empty())
            std::memcpy(block.Data() + Base::kBlockSize, m_kept.data(), Size - Base::kBlockSize);
    }

private:
    std::vector<uint8_t> m_kept;
};

// Node references in node records: the node's id, 0 for none. The reader gives null for 0
// and for an id that names no node of the scene; ok, when given, is cleared on a short read
// and on an id that names no node.
DNode* ReadNodeRef(DStream* stream, DScene* scene, bool* ok = nullptr);
void WriteNodeRef(DStream* stream, const DNode* node);

// Matrix and vector helpers of the node code, by value.
PMatrix MatrixMultiply(const PMatrix& a, const PMatrix& b);
PMatrix MatrixTranslation(float x, float y, float z);
PMatrix MatrixScaling(const PVector3& v);
// point x matrix, divided by w; 1/w stored in rhw when asked.
PVector3* TransformPoint(PVector3* out, const PVector3& point, const PMatrix& matrix, float* rhw = nullptr);
float VectorLength(const PVector3& v);
