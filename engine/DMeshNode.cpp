/*
 * Places a shared mesh in the scene as a list of part nodes, one for each usable frame, and keeps
 * the clocks of the mesh's animation ranges. Init or SetMesh takes a reference on the mesh and
 * BuildParts makes the parts, which posing, damage layers and saving then walk. Update only moves
 * clocks and weights; a pose reaches the parts through SetAnimationPose. Render issues no draw
 * call: it writes this node's opacity, detail and textures into the mesh, so they hold only until
 * another node with the same mesh writes its own.
 */
#include "engine/DMeshNode.h"

#include "engine/DDamageOverlay.h"
#include "engine/DEnvCubeMap.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DScene.h"
#include "engine/DShadowMap.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

constexpr uint32_t kAnimations = 687;  // block offset of the 20 animation states
// Twenty states of 20 bytes fill offsets 687 to 1086, so the two flags after them sit at 1087 and
// 1088.
constexpr uint32_t kAnimationSize = 20;

} // namespace

DMeshNode::~DMeshNode()
{
    // The parts go before the mesh because they point at its frames, which the release may free.
    DeleteParts();
    if (mesh)
        mesh->Release();
    mesh = nullptr;
}

// =============================================================================================
// Mesh and parts.

void DMeshNode::AppendPart(DMeshPartNode* part)
{
    // Parts keep the order they are added in, which is also the order Save writes. The owner is
    // not set here.
    part->nextPart = nullptr;
    (lastPart ? lastPart->nextPart : firstPart) = part;
    lastPart = part;
    ++partCount;
}

// Only unlinks: the part is neither deleted nor cut off from its owner. A part that is not in the
// list changes nothing.
void DMeshNode::RemovePart(DMeshPartNode* part)
{
    DMeshPartNode* before = nullptr;
    for (DMeshPartNode* p = firstPart; p; before = p, p = p->nextPart) {
        if (p != part)
            continue;
        (before ? before->nextPart : firstPart) = p->nextPart;
        // When the only part goes, the tail becomes null too, and AppendPart then starts again at
        // firstPart.
        if (lastPart == p)
            lastPart = before;
        p->nextPart = nullptr;
        --partCount;
        return;
    }
}

void DMeshNode::DeleteParts()
{
    // The head is read afresh each turn, since deleting a part can take several others out of the
    // list and a saved next pointer could dangle.
    while (DMeshPartNode* p = firstPart) {
        // A part above this node in the tree (a loaded file may build one) would take this
        // node along: it is only let go.
        bool above = false;
        for (DNode* up = parent; up && !above; up = up->parent)
            above = up == p;
        if (above) {
            RemovePart(p);
            // The part lives on, so it must not keep pointing at a node that may be on its way
            // out.
            p->owner = nullptr;
        } else {
            delete p; // leaves the list, its child parts with it
        }
    }
}

// Without a mesh there is nothing to build and the result is true. If a part fails to initialise,
// the ones built before it are not undone here.
bool DMeshNode::BuildParts(bool placeAfter)
{
    if (!mesh)
        return true;
    // The part of each frame, for the frames below it.
    std::unordered_map<const DMeshFrame*, DMeshPartNode*> partOf;
    // With placeAfter, each part is moved behind the one before it, starting from this node, so
    // the scene order becomes node, first part, second part.
    DNode* previous = this;
    for (DMeshFrame* f = mesh->frames.first; f; f = f->next) {
        if (std::strchr(f->name, '#'))
            continue;
        // A frame whose parent got no part hangs under the nearest ancestor that has one.
        DMeshPartNode* parentPart = nullptr;
        // Only frames already visited are in partOf, so the mesh must list parents before
        // children. For A, then B# under A, then C under B#, the part of C hangs under the part of
        // A.
        for (const DMeshFrame* up = f->parent; up && !parentPart; up = up->parent) {
            auto it = partOf.find(up);
            if (it != partOf.end())
                parentPart = it->second;
        }
        auto* part = new DMeshPartNode();
        if (!part->Init(this, f, parentPart)) {
            delete part;
            return false;
        }
        partOf[f] = part;
        if (placeAfter && scene) {
            scene->MoveNodeAfter(part, previous);
            previous = part;
        }
    }
    return true;
}

bool DMeshNode::Init(DScene* s, DMesh* m, DNode* parentNode, int32_t code)
{
    if (!m || !Attach(s, parentNode, code))
        return false;
    // Counted only once Attach has succeeded, so the early return leaves the count alone. From
    // here on the destructor gives the reference back, even if BuildParts fails.
    ++m->refCount;
    mesh = m;
    boxMin = m->boxMin;
    boxMax = m->boxMax;
    colourScale = 1.0f;
    cullBackFaces = depthTest = depthWrite = lit = shaded = true;
    return BuildParts(false);
}

bool DMeshNode::InitByName(DScene* s, const char* meshName, DNode* parentNode, int32_t code)
{
    DSpace* renderer = s ? s->space : nullptr;
    if (!renderer)
        return false;
    // Both calls hand over a reference, which is released below whether Init succeeds or not.
    DMesh* m = !meshName || !*meshName ? DMesh::CreateNull(renderer) : renderer->GetMesh(meshName);
    if (!m)
        return false;
    const bool ok = Init(s, m, parentNode, code);
    m->Release(); // the node holds its own reference
    return ok;
}

bool DMeshNode::SetMesh(DMesh* m)
{
    if (!m)
        return false;
    // The old parts point at frames of the old mesh, so they go before it is released.
    DeleteParts();
    ++m->refCount; // first: the new mesh may be the old one
    if (mesh)
        mesh->Release();
    mesh = m;
    boxMin = m->boxMin;
    boxMax = m->boxMax;
    Prepare();
    const bool ok = BuildParts(true);
    // The flag was last handed to parts that are now deleted, so the new ones are given it again.
    SetEnvMapFlag(envPass);
    return ok;
}

void DMeshNode::SetEnvMapFlag(bool flag)
{
    envPass = flag;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        p->envPass = flag;
}

// =============================================================================================
// Animations.

bool DMeshNode::ValidIndex(int index) const
{
    // Two limits apply, the mesh's ranges and the fixed array of states: with 20 states, a mesh of
    // 25 ranges can use indices 0 to 19 only.
    return mesh && index >= 0 && index < std::min(mesh->rangeCount, int32_t(kMaxAnimations));
}

// The clock is not rewound: play goes on from the state's present time, and a caller wanting a
// fresh start poses the animation first.
bool DMeshNode::PlayAnimation(int index, bool reverse, bool loop, float stopTime, float fadeIn)
{
    if (!ValidIndex(index))
        return false;
    DMeshAnimState& s = animations[index];
    s.reverse = reverse;
    s.loop = loop;
    // FLT_MAX stands for the natural end, which is 0 when playing in reverse and the range's
    // length otherwise.
    s.stopTime = stopTime >= FLT_MAX ? (reverse ? 0.0f : mesh->ranges[index].length) : stopTime;
    if (fadeIn > 0.0f) {
        // The rate is weight per second and the weight starts from its present value. A fade of
        // 0.5 s gives a rate of 2, so from 0.4 the full weight is reached after 0.3 s.
        s.weightRate = 1.0f / fadeIn;
    } else {
        s.weight = 1.0f;
        s.weightRate = 0.0f;
    }
    s.playing = true;
    return true;
}

bool DMeshNode::PlayAnimationByName(const char* name, bool reverse, bool loop, float fadeIn)
{
    // Every range of that name is started, and a name without a match still returns true.
    for (int i = 0; mesh && i < std::min(mesh->rangeCount, int32_t(kMaxAnimations)); ++i)
        if (ResourceNameEquals(mesh->ranges[i].name, name))
            PlayAnimation(i, reverse, loop, FLT_MAX, fadeIn);
    return true;
}

bool DMeshNode::StopAnimation(int index, float fadeOut)
{
    if (!ValidIndex(index))
        return false;
    DMeshAnimState& s = animations[index];
    if (fadeOut > 0.0f) {
        // The state stays playing during the fade; Update clears the flag when the weight reaches
        // 0.
        s.weightRate = -1.0f / fadeOut;
    } else {
        s.weight = 0.0f;
        s.weightRate = 0.0f;
        s.playing = false;
    }
    return true;
}

bool DMeshNode::StopAnimationByName(const char* name, float fadeOut)
{
    for (int i = 0; mesh && i < std::min(mesh->rangeCount, int32_t(kMaxAnimations)); ++i)
        if (ResourceNameEquals(mesh->ranges[i].name, name))
            StopAnimation(i, fadeOut);
    return true;
}

// The index must have been checked by the caller. Parts whose frame is not animated in this range
// keep the matrix they have.
void DMeshNode::PoseParts(int index, float time)
{
    // Range times count from the range's own start, while frames are sampled on the mesh's whole
    // timeline: a start of 10 and a time of 1.5 sample at 11.5.
    const float at = mesh->ranges[index].start + time;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        if (p->frame && p->frame->animatedInRange[index]) {
            p->worldFollowsParent = false;
            p->frame->GetMatrix(&p->local, at, &p->localScales);
        }
}

bool DMeshNode::SetAnimationPose(int index, float time)
{
    if (!ValidIndex(index))
        return false;
    // Storing the time lets a playing animation go on from this pose at the next Update.
    animations[index].time = time;
    PoseParts(index, time);
    return true;
}

bool DMeshNode::SetAnimationPoseByName(const char* name, bool atEnd)
{
    // Where several ranges share the name, they are posed in index order, so a part animated in
    // more than one ends with the last.
    for (int i = 0; mesh && i < std::min(mesh->rangeCount, int32_t(kMaxAnimations)); ++i)
        if (ResourceNameEquals(mesh->ranges[i].name, name))
            SetAnimationPose(i, atEnd ? mesh->ranges[i].length : 0.0f);
    return true;
}

// Judged by the clock against the range's full extent, not by the playing flag or stopTime: a
// range of length 4 stopped at 2 is not at its end. An invalid index counts as ended, so nothing
// waits on it.
bool DMeshNode::IsAnimationAtEnd(int index, bool reverse) const
{
    if (!ValidIndex(index))
        return true;
    return reverse ? animations[index].time <= 0.0f : animations[index].time >= mesh->ranges[index].length;
}

// True only if no range of that name is short of its end, and so also when none has the name.
bool DMeshNode::IsAnimationFinished(const char* name, bool reverse) const
{
    for (int i = 0; mesh && i < std::min(mesh->rangeCount, int32_t(kMaxAnimations)); ++i)
        if (ResourceNameEquals(mesh->ranges[i].name, name) && !IsAnimationAtEnd(i, reverse))
            return false;
    return true;
}

// =============================================================================================
// Damage layers.

bool DMeshNode::AddDamageLayer(int32_t key, const char* textureName, float tileSize, int32_t blendMode)
{
    // A random value of 0 gives an offset of -1, 16384 gives 0 and 24576 gives 0.5.
    const float offsetU = float(PLookRand()) / 16384.0f - 1.0f;
    const float offsetV = float(PLookRand()) / 16384.0f - 1.0f;
    return AddDamageLayerAt(key, textureName, tileSize, blendMode, offsetU, offsetV);
}

bool DMeshNode::AddDamageLayerAt(int32_t key, const char* textureName, float tileSize, int32_t blendMode,
                                 float offsetU, float offsetV)
{
    // The offsets are kept on the node, and all overlays of the layer are built with the same
    // pair.
    damageOffsets[0] = offsetU;
    damageOffsets[1] = offsetV;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart) {
        if (!p->frame || !p->frame->group)
            continue;
        // Each detail level gets an overlay of its own, so the damage does not depend on which
        // level is drawn.
        for (DMeshLod* l = p->frame->group->levels.first; l; l = l->next) {
            auto* o = new DDamageOverlay();
            if (!o->Build(p, l, textureName, tileSize, offsetU, offsetV)) {
                delete o;
                return false;
            }
            // SetDamageLevel finds the overlay by this key later.
            o->key = key;
            o->blendMode = blendMode;
        }
    }
    return true;
}

void DMeshNode::ClearDamageLayers()
{
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        p->ClearOverlays();
}

bool DMeshNode::HasDamageLayers() const { return firstPart && firstPart->firstOverlay; }

void DMeshNode::SetDamageLevel(int32_t key, float level)
{
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        for (DDamageOverlay* o = p->firstOverlay; o; o = o->next)
            if (o->key == key)
                o->SetLevel(level);
}

// =============================================================================================
// The frame.

void DMeshNode::Update(float dt)
{
    DBoundedNode::Update(dt);
    if (!mesh || mesh->rangeCount <= 0)
        return;
    // Worked out anew here: it ends up true if any state was playing when the loop reached it,
    // even one that stops in this very call.
    animating = false;
    const int count = std::min(mesh->rangeCount, int32_t(kMaxAnimations));
    for (int i = 0; i < count; ++i) {
        DMeshAnimState& s = animations[i];
        if (!s.playing)
            continue;
        s.weight += dt * s.weightRate;
        if (s.weight > 1.0f) {
            s.weight = 1.0f;
        } else if (s.weight <= 0.0f) {
            s.weight = 0.0f;
            s.playing = false;
        }
        // The weight scales the speed, so a fading animation slows down: with dt 0.1 and weight
        // 0.5 the clock moves 0.05.
        const float step = dt * s.weight;
        const float length = mesh->ranges[i].length;
        if (s.loop && !(length > 0.0f)) {
            s.time = 0.0f; // a range without length has nowhere to loop
        } else if (s.reverse && s.loop) {
            // fmod keeps the sign, so a negative result is lifted by one length: time 1, step 1.5
            // and length 4 give -0.5, then 3.5.
            s.time = std::fmod(s.time - step, length);
            if (s.time < 0.0f)
                s.time += length;
        } else if (s.reverse) {
            // The clock is first clamped to stopTime, and the next update that finds it there ends
            // the play. A clock already beyond stopTime is not pulled back.
            if (s.time <= s.stopTime)
                s.playing = false;
            else
                s.time = std::max(s.time - step, s.stopTime);
        } else if (s.loop) {
            s.time = std::fmod(s.time + step, length);
        } else {
            if (s.time >= s.stopTime)
                s.playing = false;
            else
                s.time = std::min(s.time + step, s.stopTime);
        }
        animating = true;
    }
}

void DMeshNode::Cull()
{
    // The shadow pass skips the camera's culling, so a node out of view still counts as visible,
    // at full size.
    if (scene && scene->shadowPass) {
        visible = true;
        drawnAsPoint = false;
        apparentSize = 1.0f;
        return;
    }
    DBoundedNode::Cull();
    if (partCount == 0)
        drawnAsPoint = false;
}

void DMeshNode::Render()
{
    if (!mesh || (scene && scene->shadowPass))
        return;
    // A node of radius 100 or more needs twice the apparent size before it gets high detail, 0.4
    // against 0.2.
    const float threshold = radius >= 100.0f ? 0.4f : 0.2f;
    const float size = followParent && parent ? parent->apparentSize : apparentSize;
    highDetail = size >= threshold;
    mesh->emissiveFactor = colourScale;
    mesh->opacity = opacity;
    mesh->detail = highDetail;
    // No environment map is used during the environment pass, so a cube map is not sampled while
    // that pass is drawing.
    mesh->environmentTexture =
        highDetail && envMap && !(scene && scene->envPass) ? envMap->cubeTexture : nullptr;
    mesh->shadowTexture = highDetail && shadowMap && shadowMap->Holds(this) ? shadowMap->depthTexture : nullptr;
    mesh->bump = highDetail;
    if (highDetail && space && space->shadersAvailable && space->device) {
        // The device keeps the float density as raw bits in an integer state; memcpy recovers it
        // without a conversion of the value.
        const uint32_t bits = space->device->GetRenderState(PGFX_RS_FOGDENSITY);
        float density;
        std::memcpy(&density, &bits, sizeof density);
        // Exponential fog, one factor for the whole mesh from the node's camera distance: density
        // 0.001 at distance 500 gives about 0.61. The one-pass reflection draw reads this fourth
        // component back as its fog factor.
        const float c[4] = {0.0f, 0.0f, 0.0f, std::exp(-density * cameraDistance)};
        space->SetVertexConstant(60, c);
    }
}

// =============================================================================================
// The scene file.

void DMeshNode::GetBlock(const DBlock& b)
{
    DBoundedNode::GetBlock(b);
    // 659 and 663: the mesh and part list slots; the mesh travels by name after the links.
    colourScale = b.F32(667);
    cullBackFaces = b.Flag(671);
    depthTest = b.Flag(672);
    depthWrite = b.Flag(673);
    lit = b.Flag(674);
    shaded = b.Flag(675);
    // 679 and 683: the environment and shadow map slots, set again by the owner.
    for (int i = 0; i < kMaxAnimations; ++i) {
        // State 2 starts at 687 + 40 = 727. Its three flags come first, the byte at +3 is not
        // read, and the floats follow from +4.
        const uint32_t at = kAnimations + kAnimationSize * uint32_t(i);
        DMeshAnimState& s = animations[i];
        s.playing = b.Flag(at);
        s.reverse = b.Flag(at + 1);
        s.loop = b.Flag(at + 2);
        s.stopTime = b.F32(at + 4);
        s.weight = b.F32(at + 8);
        s.weightRate = b.F32(at + 12);
        s.time = b.F32(at + 16);
    }
    animating = b.Flag(1087);
    highDetail = b.Flag(1088);
}

// The offsets must stay the same as in GetBlock. The mesh, part list and map slots that GetBlock
// passes over are not written here either.
void DMeshNode::PutBlock(DBlock& b) const
{
    DBoundedNode::PutBlock(b);
    b.PutF32(667, colourScale);
    b.PutFlag(671, cullBackFaces);
    b.PutFlag(672, depthTest);
    b.PutFlag(673, depthWrite);
    b.PutFlag(674, lit);
    b.PutFlag(675, shaded);
    for (int i = 0; i < kMaxAnimations; ++i) {
        const uint32_t at = kAnimations + kAnimationSize * uint32_t(i);
        const DMeshAnimState& s = animations[i];
        b.PutFlag(at, s.playing);
        b.PutFlag(at + 1, s.reverse);
        b.PutFlag(at + 2, s.loop);
        b.PutF32(at + 4, s.stopTime);
        b.PutF32(at + 8, s.weight);
        b.PutF32(at + 12, s.weightRate);
        b.PutF32(at + 16, s.time);
    }
    b.PutFlag(1087, animating);
    b.PutFlag(1088, highDetail);
}

// Reads in the order Save writes: base record, mesh reference, part count, then the parts. A
// failure part way leaves the parts accepted so far in the list.
bool DMeshNode::Load(DStream* stream)
{
    if (!DBoundedNode::Load(stream))
        return false;
    DMesh* loaded = nullptr;
    if (!ReadMeshRef(*stream, space, &loaded))
        return false;
    if (mesh)
        mesh->Release();
    // The node takes over the reference that came with the loaded mesh, so the count is not
    // raised.
    mesh = loaded;
    int32_t count = 0;
    if (!ReadI32(stream, &count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        auto* part = dynamic_cast<DMeshPartNode*>(ReadNodeRef(stream, scene));
        if (!part || part->owner)
            return false; // no such part, listed twice, or another node's
        // A part whose m_loadedFrame is -2 skips both this owner check and ResolveFrame below.
        if (part->m_loadedFrame != -2 && part->m_loadedOwner != id)
            return false; // its own record names another owner
        // Setting the owner at once is what makes a second listing of the same part fail the test
        // above.
        part->owner = this;
        AppendPart(part);
        if (part->m_loadedFrame != -2 && !part->ResolveFrame())
            return false;
    }
    return true;
}

bool DMeshNode::Save(DStream* stream)
{
    if (!DBoundedNode::Save(stream))
        return false;
    SaveMeshRef(*stream, mesh);
    // Load reads exactly this many references, so partCount must match the length of the list.
    WriteI32(stream, partCount);
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        WriteNodeRef(stream, p);
    return true;
}
