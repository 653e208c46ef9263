/*
 * Turns a node's transform and lens values into the scene's shared camera fields, and moves those
 * values to and from the node's block. Update runs the base node first, then publishes position,
 * projection and view. The look-at node is a pointer, so Load and Save carry it as a reference
 * after the base record, in the same order on both sides.
 */
#include "engine/DCameraNode.h"

#include "engine/DScene.h"
#include "engine/DSpace.h"

bool DCameraNode::Init(DScene* s, DNode* parentNode, int32_t code)
{
    Attach(s, parentNode, code);
    nearPlane = kNear;
    farPlane = kFar;
    fieldOfView = kFieldOfView;
    // A node without a space gets a square aspect; the default of 0 would fail the projection test
    // in Update.
    aspect = space ? space->aspect : 1.0f;
    return true;
}

void DCameraNode::GetViewMatrix(PMatrix* out) const
{
    if (lookAt) {
        const PVector3 up = {0, 1, 0};
        PMatrixLookAtLH(out, &worldPosition, &lookAt->worldPosition, &up);
        if (roll != 0.0f) {
            PMatrix r;
            PMatrixRotationZ(&r, roll);
            // The roll is multiplied on the right, so it applies after the view and turns the
            // picture about the camera's own Z axis.
            PMatrixMultiply(out, out, &r);
        }
    } else if (!PMatrixInverse(out, nullptr, &world)) {
        // A world matrix with no inverse gives an identity view.
        PMatrixIdentity(out);
    }
}

void DCameraNode::Update(float dt)
{
    DNode::Update(dt);
    if (!scene)
        return;
    scene->cameraPosition = worldPosition;
    // A node whose planes make no projection (one read from a damaged file, or never set up)
    // leaves the scene's projection as it was.
    if (fieldOfView > 0.0f && fieldOfView < 3.14159f && aspect > 0.0f && nearPlane > 0.0f && farPlane > nearPlane)
        PMatrixPerspectiveFovLH(&scene->projection, fieldOfView, aspect, nearPlane, farPlane);
    GetViewMatrix(&scene->view);
    PMatrixTranslation(&scene->cameraTranslation, worldPosition.x, worldPosition.y, worldPosition.z);
}

void DCameraNode::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    nearPlane = b.F32(267);
    farPlane = b.F32(271);
    fieldOfView = b.F32(275);
    aspect = b.F32(279);
    // 283: the look-at node's slot; the node travels by id after the links.
    roll = b.F32(287);
}

void DCameraNode::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutF32(267, nearPlane);
    b.PutF32(271, farPlane);
    b.PutF32(275, fieldOfView);
    b.PutF32(279, aspect);
    b.PutF32(287, roll);
}

bool DCameraNode::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    bool ok = true;
    lookAt = ReadNodeRef(stream, scene, &ok);
    return ok;
}

bool DCameraNode::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    WriteNodeRef(stream, lookAt);
    return true;
}
