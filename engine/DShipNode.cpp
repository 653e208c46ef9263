/*
 * Keeps an ellipsoid collider on the ship's moving box and owns a shield and a drive funnel, which
 * go before the base part does. Init, Update, Load and Save run the booster model's version first
 * and then add the ship's share. In a scene file the ship and its two nodes name one another, so
 * Load takes a link only when both ends agree, whichever record was read first.
 */
#include "engine/DShipNode.h"

#include "engine/DCollider.h"
#include "engine/DGridSphereNode.h"
#include "engine/DNodeDraw.h"
#include "engine/DScene.h"
#include "engine/DShieldHitNode.h"
#include "engine/DStream.h"

DShipNode::~DShipNode()
{
    // Each clears this node's field on its way.
    if (driveFunnel)
        delete driveFunnel;
    driveFunnel = nullptr;
    if (shield)
        delete shield;
    shield = nullptr;
}

bool DShipNode::Init(DScene* s, const char* meshName, int32_t code)
{
    if (!DBoosterModelNode::Init(s, meshName, true, true, code))
        return false;
    auto* ellipsoid = new DEllipsoidCollider();
    return ellipsoid->Attach(this);
}

void DShipNode::Update(float dt)
{
    DBoosterModelNode::Update(dt);
    if (worldChanged) {
        if (auto* ellipsoid = dynamic_cast<DEllipsoidCollider*>(collider)) {
            ellipsoid->centre = GetCenter();
            ellipsoid->matrix = GetBoxWorld();
            ellipsoid->inverse = GetInverseBoxWorld();
        }
    }
}

void DShipNode::GetBlock(const DBlock& b)
{
    DBoosterModelNode::GetBlock(b);
    // The radius takes bytes 1327 to 1330; the two 4-byte node slots after it bring the block to
    // 1339.
    shieldRadius = b.F32(1327);
}

void DShipNode::PutBlock(DBlock& b) const
{
    DBoosterModelNode::PutBlock(b);
    b.PutF32(1327, shieldRadius);
}

bool DShipNode::Load(DStream* stream)
{
    if (!DBoosterModelNode::Load(stream))
        return false;
    DShieldHitNode* s = nullptr;
    DGridSphereNode* f = nullptr;
    if (!ReadNodeOf(stream, scene, &s) || !ReadNodeOf(stream, scene, &f))
        return false;
    // The owned nodes name this ship in their own records; both sides must agree, checked
    // on whichever record comes second.
    if ((shield && shield != s) || (driveFunnel && driveFunnel != f))
        return false;
    if ((s && !s->ClaimOwner(this)) || (f && !f->ClaimOwner(this)))
        return false;
    shield = s;
    driveFunnel = f;
    // Set last, so a record refused for a mismatched link does not count as read.
    m_shipRecordRead = true;
    return true;
}

bool DShipNode::Save(DStream* stream)
{
    if (!DBoosterModelNode::Save(stream))
        return false;
    WriteNodeRef(stream, shield);
    WriteNodeRef(stream, driveFunnel);
    return true;
}
