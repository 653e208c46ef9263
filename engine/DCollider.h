#pragma once
// The hit volume of a scene node: shots and rays are tested against a scene's colliders, and
// two volumes can be tested against each other. The one volume kind is the ellipsoid, a unit
// sphere carried into world space by a matrix (usually the node's box-world matrix, so that
// it fills the node's bounding box). The owner keeps the matrix, its inverse and the centre
// current; the collider only reads them.
//
// A collider belongs to a node and sits in its scene's collider list. Attaching needs three
// things of the node and one of its scene, reached through the node type given to Attach and
// Load:
//   node->scene     the node's scene (or null), whose member colliders is the scene's
//                   DColliderList (or a pointer to it);
//   node->collider  the node's DCollider* (the collider puts itself there);
//   node->active    the node's bool active flag (an inactive owner is never hit).
// The node deletes its collider when it goes; the scene deletes every collider still in its
// list when it goes.
//
// Collider record in a node record (after the collider kind, 1 for the ellipsoid):
//   random depth u8, centre 3 x f32, then for the ellipsoid the matrix and its inverse
//   (16 x f32 each): 141 bytes.

#include "engine/DLinkedList.h"
#include "platform/PMath.h"

#include <cstdint>
#include <type_traits>

class DNode;
class DScene;
class DStream;
class DCollider;

// The scene's list of colliders, in attaching order.
struct DColliderList : DLinkedList<DCollider> {};

class DCollider {
public:
    enum Kind : int32_t { None = 0, Ellipsoid = 1 };
    static constexpr int RecordSize = 13;

    DCollider() = default;
    // Clears the owner's collider reference when it still names this collider and leaves the
    // scene's list.
    virtual ~DCollider();
    DCollider(const DCollider&) = delete;
    DCollider& operator=(const DCollider&) = delete;

    // Takes the node's scene, joins the tail of the scene's collider list, becomes the node's
    // collider and records the node as owner. Always true. A collider the node had before
    // stays in the scene's list for the scene to delete, but without an owner it is never hit.
    template <class Node>
    bool Attach(Node* node)
    {
        if (!node)
            return Link(nullptr, nullptr, nullptr, nullptr, nullptr);
        return Link(As<DNode>(node), As<DScene>(node->scene), node->scene ? ListOf(node->scene->colliders) : nullptr,
                    &node->collider, &node->active);
    }
    // The same with the pieces given one by one (null where there is none): what Attach does.
    bool Link(DNode* node, DScene* scene, DColliderList* list, DCollider** nodeSlot, const bool* nodeActive);

    // Whether a world point lies inside or on the volume. The base holds nothing.
    virtual bool Contains(const PVector3& point) const;
    // The nearest parameter t (in units of the direction's length) at which the ray
    // origin + t x direction hits the volume from outside; false for no hit. The base is
    // never hit.
    virtual bool RayHit(const PVector3& origin, const PVector3& direction, float* t) const;
    // Whether the other volume meets this one: the other's centre seen from this centre
    // enters the other at a point inside this one, or this centre lies inside the other.
    bool Intersects(DCollider* other);

    // Reading a collider record from a scene file: Attach(node), then the record. False on a
    // short record.
    template <class Node>
    bool Load(DStream* stream, Node* node)
    {
        Attach(node);
        return LoadRecord(stream);
    }
    // The record without attaching (what Load reads after Attach).
    virtual bool LoadRecord(DStream* stream);
    // Writes the record; true.
    virtual bool Save(DStream* stream);

    // Whether the owner node is there and active.
    bool OwnerActive() const { return m_ownerActive && *m_ownerActive; }
    DColliderList* List() const { return m_list; }

    DScene* scene = nullptr;
    DCollider* prev = nullptr; // links in the scene's collider list
    DCollider* next = nullptr;
    DNode* owner = nullptr;
    int32_t kind = None;
    bool randomDepth = false; // a ray hit reports a random depth inside the volume
    PVector3 centre = {0, 0, 0}; // world space

private:
    // The owner and scene are only kept, never looked into: a node or scene class of the
    // scene graph converts as usual, any other class (a test's stand-in) is kept as it is.
    template <class Want, class T>
    static Want* As(T* p)
    {
        if constexpr (std::is_convertible_v<T*, Want*>)
            return p;
        else
            return reinterpret_cast<Want*>(p);
    }
    static DColliderList* ListOf(DColliderList& list) { return &list; }
    void Unlink();

    DColliderList* m_list = nullptr;
    DCollider** m_ownerSlot = nullptr;
    const bool* m_ownerActive = nullptr;
};

class DEllipsoidCollider : public DCollider {
public:
    static constexpr int RecordSize = DCollider::RecordSize + 128;

    DEllipsoidCollider();

    // DCollider::Attach, then kind 1.
    template <class Node>
    bool Attach(Node* node)
    {
        DCollider::Attach(node);
        kind = Ellipsoid;
        return true;
    }

    // Inside or on the ellipsoid: |point x inverse|^2 <= 1.
    bool Contains(const PVector3& point) const override;
    // Nothing while the owner is inactive; a ray that starts inside or on the ellipsoid, or
    // whose exit lies behind the origin, does not hit. t is the entry point, or with random
    // depth a random point between entry and exit.
    bool RayHit(const PVector3& origin, const PVector3& direction, float* t) const override;
    bool LoadRecord(DStream* stream) override;
    bool Save(DStream* stream) override;

    PMatrix matrix;  // unit sphere -> world
    PMatrix inverse; // world -> unit sphere
};
