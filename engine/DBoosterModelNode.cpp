/*
 * A model node with engine boosters and one engine effect. Init makes boosters from point pairs in
 * the mesh, and Update derives velocity and acceleration from successive positions and drives the
 * effect from thrust. The boosters form a linked list that the destructor empties, and the effect
 * is held by a counted reference that DropEffect gives up. In the scene file, boosters and the
 * effect are node references while effect definitions are table numbers, so Load and Save must
 * keep the same order.
 */
#include "engine/DBoosterModelNode.h"

#include "engine/DBoosterNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DNodeDraw.h"
#include "engine/DScene.h"
#include "engine/DSceneEffects.h"
#include "engine/DSharedResource.h"
#include "engine/DStream.h"

#include <algorithm>

// =============================================================================================
// Effect references.

int32_t EffectDefinitionNumber(const DScene* scene, const DEffectDef* d)
{
    if (!d || !scene || !scene->effects)
        return 0;
    const DEffectDef* table = scene->effects->definitions;
    // Starts at 1 because 0 stands for no definition; a definition from outside the table also
    // gives 0.
    for (int32_t n = 1; n < DEffectDef::TableSize; ++n)
        if (d == table + n)
            return n;
    return 0;
}

// Number 0 succeeds with a null result, so false means a number outside the table or no table to
// look in.
bool EffectDefinitionByNumber(const DScene* scene, int32_t number, const DEffectDef** out)
{
    *out = nullptr;
    if (number == 0)
        return true;
    if (number < 1 || number >= DEffectDef::TableSize || !scene || !scene->effects)
        return false;
    *out = &scene->effects->definitions[number];
    return true;
}

void DropEffect(DEffectNode*& effect, const DScene* checkScene)
{
    if (!effect)
        return;
    bool alive = true;
    // With a scene given, the effect is first sought by address among the scene's nodes, so a
    // pointer to an effect already gone is cleared without being read.
    if (checkScene) {
        alive = false;
        for (const DNode* n = checkScene->nodes.first; n && !alive; n = n->next)
            alive = n == effect;
    }
    if (alive) {
        // The count is set to 0, not lowered by one, so it wipes every hold on the effect, not
        // just the caller's.
        effect->refCount = 0;
        effect->Release();
    }
    effect = nullptr;
}

bool ReadEffectRef(DStream* stream, DScene* scene, DEffectNode** out)
{
    return ReadNodeOf(stream, scene, out);
}

// =============================================================================================
// The model.

DBoosterModelNode::~DBoosterModelNode()
{
    DropEffect(engineEffect, scene);
    // Nothing here advances firstBooster in the delete branch, so the loop relies on a deleted
    // booster taking itself off this list.
    while (DBoosterNode* b = firstBooster) {
        bool above = false; // a booster above this node in the tree is only let go
        for (DNode* up = parent; up && !above; up = up->parent)
            above = up == b;
        // Deleting a booster above this node would tear down the very branch this node is being
        // destroyed in. Clearing its model leaves it no pointer to this node.
        if (above) {
            RemoveBooster(b);
            b->model = nullptr;
        } else {
            delete b;
        }
    }
}

void DBoosterModelNode::AppendBooster(DBoosterNode* booster)
{
    // The new tail must end the list, whatever link it held before. With an empty list the
    // assignment below sets firstBooster, otherwise the old tail's link.
    booster->nextBooster = nullptr;
    (lastBooster ? lastBooster->nextBooster : firstBooster) = booster;
    lastBooster = booster;
    ++boosterCount;
}

// Removing the tail moves lastBooster back to the one before, or to null if it was the only one. A
// booster that is not in the list changes neither links nor count.
void DBoosterModelNode::RemoveBooster(DBoosterNode* booster)
{
    DBoosterNode* before = nullptr;
    for (DBoosterNode* b = firstBooster; b; before = b, b = b->nextBooster) {
        if (b != booster)
            continue;
        (before ? before->nextBooster : firstBooster) = b->nextBooster;
        if (lastBooster == b)
            lastBooster = before;
        b->nextBooster = nullptr;
        --boosterCount;
        return;
    }
}

bool DBoosterModelNode::Init(DScene* s, const char* meshName, bool createBlinks, bool createBoosters, int32_t code)
{
    if (!DModelNode::Init(s, nullptr, meshName, createBlinks, code))
        return false;
    if (createBoosters) {
        for (DMeshGroup* g = mesh->groups.first; g; g = g->next)
            for (DMeshHelper* h = g->helpers.first; h; h = h->next) {
                if (!ResourceNameEquals(h->kind, "boosters"))
                    continue;
                // Points come in pairs, one booster each: five points give pairs 0-1 and 2-3, and
                // the fifth is ignored. Writing k + 1 on the left avoids an unsigned wrap when
                // there are no points.
                for (uint32_t k = 0; k + 1 < h->pointCount; k += 2) {
                    auto* b = new DBoosterNode();
                    if (!b->Init(this)) {
                        delete b;
                        return false;
                    }
                    b->nozzle = h->points[k];
                    // Points from the second point towards the first: a nozzle at z 5 paired with
                    // a point at z 3 gives +z.
                    b->direction = VecUnit(VecSub(h->points[k], h->points[k + 1]));
                    b->size = h->params[3];
                    // A unit z above 0.9 means within about 26 degrees of the +z axis. Only such
                    // boosters can count as reverse thrusters.
                    b->mainEngine = b->direction.z > 0.9f;
                    b->reverseThruster = b->mainEngine && h->params[4] < 1.0f;
                    b->always = h->params[10] != 0.0f;
                }
            }
    }
    referenceSpeed = 1000.0f;
    warmUp = 2;
    return true;
}

void DBoosterModelNode::Update(float dt)
{
    DMeshNode::Update(dt);
    if (worldChanged) {
        orientation = world;
        // Clears the translation, leaving the rotation and any scale of the world matrix.
        orientation._41 = orientation._42 = orientation._43 = 0.0f;
    }
    if (trackMotion) {
        // No time has passed, so a velocity would need a division by zero; the warm-up starts over
        // instead.
        if (dt == 0.0f) {
            warmUp = 2;
        } else {
            velocity = VecScale(VecSub(worldPosition, previousPosition), 1.0f / dt);
            // Two updates pass before acceleration is computed. The first velocity may rest on a
            // stale previous position, and the second is sound but its predecessor is not; from
            // the third on, both velocities can be used.
            if (warmUp > 0)
                --warmUp;
            else
                acceleration = VecScale(VecSub(velocity, previousVelocity), 1.0f / dt);
        }
        previousPosition = worldPosition;
        previousVelocity = velocity;
    }
    flicker = std::clamp(flicker - dt, 0.0f, 2.0f);
    // The current definition is recorded even if the spawn gives nothing, so a failed spawn is not
    // retried on each update. The added reference is this node's own hold on the effect.
    if (engineDefinition != currentEngineDefinition) {
        currentEngineDefinition = engineDefinition;
        DropEffect(engineEffect);
        if (engineDefinition && scene && (engineEffect = scene->SpawnEffect(engineDefinition, 1.0f, nullptr)))
            ++engineEffect->refCount;
    }
    // Thrust jumps up to the demand at once but falls by only 0.3 per unit of time: from 1 with no
    // demand, it is 0.7 after one unit.
    thrust = std::max(thrust - 0.3f * dt, thrustDemand);
    if (engineEffect) {
        engineEffect->SetPosition(GetCenter());
        // Idle thrust gives half of engineSize and thrust 1 the full size, both times opacity. The
        // sound frequency runs from 0.3 at rest to 1 at thrust 1 and stops at 1.5, reached near
        // thrust 1.31.
        engineEffect->scale = (thrust + 1.0f) * 0.5f * engineSize * opacity;
        engineEffect->soundFrequency = std::min(thrust * thrust * 0.7f + 0.3f, 1.5f);
    }
    // The demand lasts for one update, so it has to be set again before the next one to hold the
    // thrust up.
    thrustDemand = 0.0f;
}

// =============================================================================================
// The scene file.

void DBoosterModelNode::GetBlock(const DBlock& b)
{
    DModelNode::GetBlock(b);
    // A tint takes 16 bytes, so the one at 1103 ends where the next begins, at 1119. The offsets
    // must match those in PutBlock.
    auto tint = [&](uint32_t at) { return DEfxTint{b.F32(at), b.F32(at + 4), b.F32(at + 8), b.F32(at + 12)}; };
    tintA = tint(1103);
    tintB = tint(1119);
    referenceSpeed = b.F32(1135);
    reverseMode = b.Flag(1139);
    flicker = b.F32(1143);
    trailEnabled = b.Flag(1147);
    trailDrift = b.Vec3(1151);
    flameSize = b.F32(1171);
    engineSize = b.F32(1175);
    warmUp = b.I32(1183);
    orientation = b.Matrix(1187);
    trackMotion = b.Flag(1251);
    velocity = b.Vec3(1255);
    acceleration = b.Vec3(1267);
    thrustDemand = b.F32(1291);
    thrust = b.F32(1295);
    previousPosition = b.Vec3(1299);
    previousVelocity = b.Vec3(1311);
}

void DBoosterModelNode::PutBlock(DBlock& b) const
{
    DModelNode::PutBlock(b);
    auto tint = [&](uint32_t at, const DEfxTint& t) {
        b.PutF32(at, t.r);
        b.PutF32(at + 4, t.g);
        b.PutF32(at + 8, t.b);
        b.PutF32(at + 12, t.weight);
    };
    tint(1103, tintA);
    tint(1119, tintB);
    b.PutF32(1135, referenceSpeed);
    b.PutFlag(1139, reverseMode);
    b.PutF32(1143, flicker);
    b.PutFlag(1147, trailEnabled);
    b.PutVec3(1151, trailDrift);
    b.PutF32(1171, flameSize);
    b.PutF32(1175, engineSize);
    b.PutI32(1183, warmUp);
    b.PutMatrix(1187, orientation);
    b.PutFlag(1251, trackMotion);
    b.PutVec3(1255, velocity);
    b.PutVec3(1267, acceleration);
    b.PutF32(1291, thrustDemand);
    b.PutF32(1295, thrust);
    b.PutVec3(1299, previousPosition);
    b.PutVec3(1311, previousVelocity);
}

bool DBoosterModelNode::Load(DStream* stream)
{
    if (!DModelNode::Load(stream))
        return false;
    int32_t count = 0;
    if (!ReadI32(stream, &count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        auto* b = dynamic_cast<DBoosterNode*>(ReadNodeRef(stream, scene));
        // The model id can be compared only if the booster's own record was read first; otherwise
        // that test is passed over here.
        if (!b || b->model || (b->m_recordRead && b->m_loadedModel != id))
            return false; // no such booster, listed twice, or another model's
        b->model = this;
        // Appending in file order restores the list order that Save walked.
        AppendBooster(b);
    }
    int32_t numbers[3] = {};
    for (int32_t& n : numbers)
        if (!ReadI32(stream, &n))
            return false;
    // The current definition is restored along with the effect, so when it equals the wanted one
    // the next Update keeps the loaded effect instead of spawning another.
    return EffectDefinitionByNumber(scene, numbers[0], &flameDefinition) &&
           EffectDefinitionByNumber(scene, numbers[1], &engineDefinition) &&
           EffectDefinitionByNumber(scene, numbers[2], &currentEngineDefinition) &&
           ReadEffectRef(stream, scene, &engineEffect);
}

bool DBoosterModelNode::Save(DStream* stream)
{
    if (!DModelNode::Save(stream))
        return false;
    WriteI32(stream, boosterCount);
    for (DBoosterNode* b = firstBooster; b; b = b->nextBooster)
        WriteNodeRef(stream, b);
    WriteI32(stream, EffectDefinitionNumber(scene, flameDefinition));
    WriteI32(stream, EffectDefinitionNumber(scene, engineDefinition));
    WriteI32(stream, EffectDefinitionNumber(scene, currentEngineDefinition));
    WriteNodeRef(stream, engineEffect);
    return true;
}
