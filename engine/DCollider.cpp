/*
 * Ties a collider to its node and its scene's list, and answers point, ray and
 * volume-against-volume questions. Link sets the list entry, the node's slot and the active flag
 * together, and the destructor takes the first two back. Queries work on the centre and matrices
 * as last stored, so the owner must refresh these before asking. Records are read and written as
 * little-endian floats, base part first.
 */
#include "engine/DCollider.h"

#include "engine/DMath.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"

#include <cstring>

namespace {

bool ReadFloats(DStream* stream, float* out, int count)
{
    for (int i = 0; i < count; ++i) {
        uint8_t b[4];
        if (stream->Read(b, 4) != 4)
            return false;
        // The bytes are assembled by hand, so the record reads the same whatever the host's byte
        // order.
        const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        std::memcpy(&out[i], &bits, 4);
    }
    return true;
}

void WriteFloats(DStream* stream, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        const uint8_t b[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
        stream->Write(b, 4);
    }
}

} // namespace

DCollider::~DCollider()
{
    // The slot may already name a newer collider, so it is cleared only while it still points
    // here.
    if (m_ownerSlot && *m_ownerSlot == this)
        *m_ownerSlot = nullptr;
    Unlink();
}

void DCollider::Unlink()
{
    if (m_list)
        m_list->Remove(this);
    m_list = nullptr;
}

bool DCollider::Link(DNode* node, DScene* nodeScene, DColliderList* list, DCollider** nodeSlot, const bool* nodeActive)
{
    // Leaving the old list comes first, because the single prev and next pair can serve only one
    // list at a time.
    Unlink();
    // Moving to another node: the first one forgets this collider (it would delete it).
    if (m_ownerSlot && m_ownerSlot != nodeSlot && *m_ownerSlot == this)
        *m_ownerSlot = nullptr;
    // A collider the node had before loses its owner: the node no longer deletes it, so it
    // must never look at the node again.
    if (nodeSlot && *nodeSlot && *nodeSlot != this) {
        DCollider* old = *nodeSlot;
        old->owner = nullptr;
        old->m_ownerSlot = nullptr;
        // With no active flag OwnerActive is false, so rays miss the old collider although it
        // stays in its list. The cleared slot pointer keeps its destructor away from the node.
        old->m_ownerActive = nullptr;
    }
    scene = nodeScene;
    if (list) {
        list->Append(this);
        m_list = list;
    }
    owner = node;
    m_ownerSlot = nodeSlot;
    m_ownerActive = nodeActive;
    if (nodeSlot)
        *nodeSlot = this;
    return true;
}

bool DCollider::Contains(const PVector3&) const { return false; }

bool DCollider::RayHit(const PVector3&, const PVector3&, float*) const { return false; }

bool DCollider::Intersects(DCollider* other)
{
    if (!other)
        return false;
    // A centre inside the other volume meets it, whatever the ray below would say.
    if (other->OwnerActive() && other->Contains(centre))
        return true;
    // The ray runs from this centre towards the other one, normalized so that t is a distance.
    // With centres at x = 0 and x = 5 and the other a sphere of radius 1, it enters at t = 4, and
    // the volumes meet only if this one contains x = 4.
    PVector3 d = {other->centre.x - centre.x, other->centre.y - centre.y, other->centre.z - centre.z};
    PVec3Normalize(&d, &d);
    // The probe needs the near surface, so random depth is switched off for the call and put back
    // before either return.
    const bool depth = other->randomDepth;
    other->randomDepth = false;
    float t = 0.0f;
    const bool hit = other->RayHit(centre, d, &t);
    other->randomDepth = depth;
    if (!hit)
        return false;
    const PVector3 entry = {centre.x + d.x * t, centre.y + d.y * t, centre.z + d.z * t};
    return Contains(entry);
}

bool DCollider::LoadRecord(DStream* stream)
{
    uint8_t depth = 0;
    if (!stream || stream->Read(&depth, 1) != 1)
        return false;
    float c[3];
    if (!ReadFloats(stream, c, 3))
        return false;
    randomDepth = depth != 0;
    centre = {c[0], c[1], c[2]};
    return true;
}

bool DCollider::Save(DStream* stream)
{
    if (!stream)
        return false;
    const uint8_t depth = randomDepth ? 1 : 0;
    stream->Write(&depth, 1);
    const float c[3] = {centre.x, centre.y, centre.z};
    WriteFloats(stream, c, 3);
    return true;
}

DEllipsoidCollider::DEllipsoidCollider()
{
    kind = Ellipsoid;
    PMatrixIdentity(&matrix);
    PMatrixIdentity(&inverse);
}

bool DEllipsoidCollider::Contains(const PVector3& point) const
{
    PVector3 p;
    // In unit-sphere space the test is a plain squared length, whatever the ellipsoid's axes.
    PVec3TransformCoord(&p, &point, &inverse);
    return PVec3Dot(&p, &p) <= 1.0f;
}

bool DEllipsoidCollider::RayHit(const PVector3& origin, const PVector3& direction, float* t) const
{
    if (!OwnerActive())
        return false;
    float exit = 0.0f, entry = 0.0f;
    if (!IntersectRaySphere(&inverse, &origin, &direction, &exit, &entry, false))
        return false;
    // Written as a negation so that a NaN is refused as well.
    if (!(exit > 0.0f))
        return false;
    float result = entry < exit ? entry : exit;
    // With entry 4, exit 6 and a draw of 16384 the depth is 6 - 2 x 0.5 = 5; a draw of 0 gives the
    // exit itself.
    if (randomDepth)
        result = exit - (exit - entry) * float(PRand()) / 32768.0f;
    if (t)
        *t = result;
    return true;
}

bool DEllipsoidCollider::LoadRecord(DStream* stream)
{
    // Reading into locals keeps both matrices unchanged on a short record, though the base part
    // may be stored by then.
    PMatrix m, inv;
    if (!DCollider::LoadRecord(stream) || !ReadFloats(stream, &m.m[0][0], 16) || !ReadFloats(stream, &inv.m[0][0], 16))
        return false;
    matrix = m;
    inverse = inv;
    return true;
}

bool DEllipsoidCollider::Save(DStream* stream)
{
    if (!DCollider::Save(stream))
        return false;
    WriteFloats(stream, &matrix.m[0][0], 16);
    WriteFloats(stream, &inverse.m[0][0], 16);
    return true;
}
