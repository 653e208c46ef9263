/*
 * Poses, culls and draws single frames of a mesh instance for the mesh node that owns them. Update
 * turns the owner's animation clocks into the local matrix, Cull derives visibility, size and
 * opacity from the owner's, and Render draws the geometry group and then the damage overlays, so
 * the owner's own step must come before each of these. A normal draw ends with lighting, depth and
 * culling off for whatever draws next. Saving reduces the frame to its index, which becomes a
 * pointer again once the owner is known.
 */
#include "engine/DMeshPartNode.h"

#include "engine/DDamageOverlay.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DMeshNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DShadowMap.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"

#include <cstring>

namespace {

constexpr float kSmallest = 0.005f; // parts smaller on screen are skipped

} // namespace

// The owner is still null when Init failed to attach, and then there is no list to leave.
DMeshPartNode::~DMeshPartNode()
{
    ClearOverlays();
    if (owner)
        owner->RemovePart(this);
    owner = nullptr;
}

bool DMeshPartNode::Init(DMeshNode* meshNode, DMeshFrame* f, DMeshPartNode* parentPart)
{
    if (!meshNode || !Attach(meshNode->scene, parentPart ? static_cast<DNode*>(parentPart) : meshNode, NodeMeshPart))
        return false;
    owner = meshNode;
    meshNode->AppendPart(this);
    frame = f;
    if (f) {
        local = f->restMatrix;
        localScales = f->restScaled;
        // The comparison is by bytes: a matrix holding -0.0 does not count as the identity and
        // keeps its own local transform.
        worldFollowsParent = std::memcmp(&f->restMatrix, &IdentityMatrix, sizeof(PMatrix)) == 0;
    }
    return true;
}

int32_t DMeshPartNode::FrameIndex() const
{
    if (!frame || !owner || !owner->mesh)
        return -1;
    int32_t i = 0;
    for (const DMeshFrame* f = owner->mesh->frames.first; f; f = f->next, ++i)
        if (f == frame)
            return i;
    return -1;
}

// A stored -1 means a part without a frame and succeeds; any other negative index, or one past the
// last frame, fails and leaves frame null.
bool DMeshPartNode::ResolveFrame()
{
    frame = nullptr;
    if (m_loadedFrame == -1)
        return true;
    if (!owner || !owner->mesh || m_loadedFrame < 0)
        return false;
    int32_t i = 0;
    for (DMeshFrame* f = owner->mesh->frames.first; f; f = f->next, ++i)
        if (i == m_loadedFrame) {
            frame = f;
            return true;
        }
    return false;
}

void DMeshPartNode::AskAhead(int stage) const
{
    DNode::AskAhead(stage);
    if (stage == 0)
        DAskAhead(reinterpret_cast<const char*>(this) + sizeof(DNode), sizeof(DMeshPartNode) - sizeof(DNode));
}

void DMeshPartNode::Update(float dt)
{
    if (owner && !owner->active)
        return;
    if (owner && frame && frame->animated && owner->animating && owner->mesh) {
        const int count = owner->mesh->rangeCount < DMeshNode::kMaxAnimations ? owner->mesh->rangeCount
                                                                               : DMeshNode::kMaxAnimations;
        // Several animations driving one frame: the highest index wins.
        for (int i = 0; i < count; ++i) {
            const DMeshAnimState& s = owner->animations[i];
            if (!s.playing || !frame->animatedInRange[i])
                continue;
            // A posed frame has a transform of its own, and nothing here turns the shortcut back
            // on, so the last pose holds when the animation stops.
            worldFollowsParent = false;
            // Clocks count from the range start: a range starting at 2.0 with time 0.5 reads the
            // pose at 2.5.
            frame->GetMatrix(&local, owner->mesh->ranges[i].start + s.time, &localScales);
        }
    }
    DNode::Update(dt);
}

void DMeshPartNode::Cull()
{
    const DMeshGroup* group = frame ? frame->group : nullptr;
    visible = group && owner && owner->active && owner->visible && !owner->drawnAsPoint;
    if (!visible)
        return;
    // With a relative size of 0.02 and an owner size of 0.2 the part gets 0.004, below the limit,
    // and is hidden unless it is a main group of an owner whose size factor is 1 or more.
    apparentSize = group->relativeSize * owner->apparentSize;
    if (apparentSize < kSmallest && !(group->mainGroup && owner->sizeFactor >= 1.0f))
        visible = false;
    opacity = owner->opacity;
}

void DMeshPartNode::Render()
{
    DMeshGroup* group = frame ? frame->group : nullptr;
    if (!group || !owner || !owner->mesh || !space || !space->device)
        return;
    PGfxDevice* device = space->device;
    // A copy, since the camera translation belongs to this draw and must not end up in the node's
    // world matrix.
    PMatrix w = world;
    if (owner->cameraRelative && scene)
        PMatrixMultiply(&w, &world, &scene->cameraTranslation);
    space->SetWorld(w);

    if (scene && scene->shadowPass) {
        if (owner->cullBackFaces)
            device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_CCW);
        group->Render(owner->cameraDistance, apparentSize, false);
        device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
        return;
    }
    if (owner->shadowMap) {
        PMatrix m, t;
        PMatrixMultiply(&m, &w, &owner->shadowMap->shadowTextureMatrix);
        // Transposed so that each of the four constants from 25 on holds one column of the
        // product.
        PMatrixTranspose(&t, &m);
        space->SetVertexConstant(25, &t.m[0][0], 4);
    }
    if (owner->cullBackFaces)
        device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_CCW);
    space->SetDepth(owner->depthTest, owner->depthWrite && owner->opacity > 0.5f);
    if (owner->lit) {
        device->SetRenderState(PGFX_RS_LIGHTING, 1);
        // A scaling world matrix also changes the length of the normals, which would make the
        // lighting too bright or too dark.
        if (worldScales)
            device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 1);
    }
    const DMeshLod* drawn = group->Render(owner->cameraDistance, apparentSize, owner->shaded);
    device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 0);
    device->SetRenderState(PGFX_RS_LIGHTING, 0);
    if ((g_Settings.flags & DSettings::FlagDamageOverlays) && firstOverlay && apparentSize >= 0.1f)
        RenderOverlays(drawn);
    space->SetDepth(false, false);
    device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
}

// Appends at the tail, so overlays draw in the order they were added; walking the address of each
// link needs no special case for an empty list.
void DMeshPartNode::AddOverlay(DDamageOverlay* overlay)
{
    overlay->next = nullptr;
    DDamageOverlay** slot = &firstOverlay;
    while (*slot)
        slot = &(*slot)->next;
    *slot = overlay;
    ++overlayCount;
}

void DMeshPartNode::RemoveOverlay(DDamageOverlay* overlay)
{
    for (DDamageOverlay** slot = &firstOverlay; *slot; slot = &(*slot)->next)
        if (*slot == overlay) {
            *slot = overlay->next;
            overlay->next = nullptr;
            --overlayCount;
            return;
        }
}

void DMeshPartNode::ClearOverlays()
{
    // The loop ends only because each deletion unlinks the overlay and so moves firstOverlay on.
    while (DDamageOverlay* o = firstOverlay)
        delete o; // leaves the list on its way
}

void DMeshPartNode::RenderOverlays(const DMeshLod* drawn)
{
    PGfxDevice* device = space->device;
    space->SetAddressMode(0, PGFX_TADDRESS_WRAP);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    const DMesh* mesh = owner->mesh;
    const uint32_t simple = space->shaders[0]; // "shaders\simple.vso"
    if (space->shadersAvailable && simple && mesh->detail && mesh->fvf == 0x212) {
        // The program's matrices are the part's own even where the mesh drew without them
        // (an unlit owner).
        space->SetShaderMatrices();
        device->SetVertexShader(simple);
    } else
        device->SetVertexShader(0x1C2);
    for (DDamageOverlay* o = firstOverlay; o; o = o->next)
        if (o->lod == drawn)
            o->Render();
    space->SetBlendMode(0);
    space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
}

bool DMeshPartNode::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    uint32_t ownerId = 0, nextId = 0;
    int32_t index = 0;
    if (!ReadU32(stream, &ownerId) || !ReadU32(stream, &nextId) || !ReadI32(stream, &index) || index < -1)
        return false;
    // The owner's record makes the part list; the part's own ids are checked against it.
    if (ownerId && !dynamic_cast<DMeshNode*>(scene ? scene->FindNode(ownerId) : nullptr))
        return false;
    if (owner && owner->id != ownerId)
        return false;
    m_loadedOwner = ownerId;
    m_loadedFrame = index;
    // Without an owner the index just waits in m_loadedFrame, to be looked up when the owner is
    // known.
    return !owner || ResolveFrame();
}

bool DMeshPartNode::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    WriteNodeRef(stream, owner);
    WriteNodeRef(stream, nextPart);
    WriteI32(stream, FrameIndex());
    return true;
}
