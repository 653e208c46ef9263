/*
 * Keeps one engine flame in step with its model's motion. An update reads the model's orientation,
 * velocity and acceleration as last measured, writes the thrust demand back into the model, then
 * spawns, moves or gives up the flame. The flame is held by one counted reference, dropped as soon
 * as an update finds no thrust or a reason to hide it. Loading notes the model's id and checks it,
 * but does not join the model's booster list.
 */
#include "engine/DBoosterNode.h"

#include "engine/DBoosterModelNode.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"

#include <algorithm>

DBoosterNode::~DBoosterNode()
{
    // The scene is passed here, unlike in TakeFlameAway, because this may run while the scene is
    // being torn down.
    DropEffect(flame, scene);
    if (model)
        model->RemoveBooster(this);
    model = nullptr;
}

bool DBoosterNode::Init(DBoosterModelNode* m)
{
    if (!m || !Attach(m->scene, m, NodeBooster))
        return false;
    // Set only after Attach succeeds, so a failed Init leaves no model and the destructor has no
    // list to leave.
    model = m;
    m->AppendBooster(this);
    return true;
}

void DBoosterNode::TakeFlameAway() { DropEffect(flame); }

void DBoosterNode::AskAhead(int stage) const
{
    // The range runs from model to the end of flame, so it depends on those members' declaration
    // order.
    if (stage == 0)
        DAskAhead(&model, size_t(reinterpret_cast<const char*>(&flame + 1) - reinterpret_cast<const char*>(&model)));
}

void DBoosterNode::Update(float)
{
    DBoosterModelNode* m = model;
    // Leaving here reports no demand. The test on the reference speed also protects the divisions
    // below.
    if (!m || !m->active || (!always && (!m->visible || m->drawnAsPoint)) || m->opacity < 0.05f ||
        m->referenceSpeed <= 0.0f || (mainEngine && reverseThruster != m->reverseMode)) {
        TakeFlameAway();
        return;
    }
    PVector3 worldNozzle, d;
    PVec3TransformCoord(&worldNozzle, &nozzle, &m->orientation);
    worldNozzle = VecAdd(worldNozzle, m->worldPosition);
    PVec3TransformNormal(&d, &direction, &m->orientation);

    // With reference speed 1000, an acceleration of 300 along d gives 0.3; a main engine moving at
    // 2000 along d adds 0.2, making 0.5.
    float t = VecDot(d, m->acceleration) / m->referenceSpeed;
    if (mainEngine)
        t += VecDot(d, m->velocity) / (m->referenceSpeed * 10.0f);
    // Written as a negation so that a NaN thrust also ends here.
    if (!(t > 0.0f)) {
        TakeFlameAway();
        return;
    }
    t = std::min(t, 1.0f);
    // Reported before any flame is spawned, so demand counts even without a flame definition. A
    // side booster at 0.8 reports 0.4.
    m->thrustDemand = std::max(m->thrustDemand, mainEngine ? t : t * 0.5f);

    if (m->flameDefinition != currentFlameDefinition) {
        TakeFlameAway();
        currentFlameDefinition = m->flameDefinition;
    }
    const bool trail = always && m->trailEnabled;
    if (!flame) {
        if (!currentFlameDefinition || !scene)
            return;
        // A local copy lets the trail be removed without changing the shared definition.
        DEffectDef copy = *currentFlameDefinition;
        if (!trail)
            copy.snake.texture = 0; // no smoke trail
        flame = scene->SpawnEffect(&copy, m->flameSize * size, nullptr);
        if (!flame)
            return; // tried again next update
        flame->definition.strip.length *= flame->scale;
        flame->tint1 = m->tintA;
        flame->tint2 = m->tintB;
        ++flame->refCount;
    }
    if (trail)
        flame->snakeDirection = VecAdd(
            VecSub(m->velocity, VecScale(d, (t + 1.0f) * 0.5f * currentFlameDefinition->snake.speed)), m->trailDrift);
    // With flicker 0 the level is exactly t. A draw of 16384 makes the factor 1.0, so flicker 0.5
    // and t 0.5 give level 1.0.
    const float level = (0.8f + 0.4f * float(PLookRand()) / 32768.0f) * m->flicker + t;
    flame->intensity = level * m->opacity;
    flame->SetPosition(worldNozzle);
    flame->endPosition = VecSub(worldNozzle, VecScale(d, level * flame->definition.strip.length));
}

void DBoosterNode::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    nozzle = b.Vec3(275);
    direction = b.Vec3(287);
    size = b.F32(299);
    mainEngine = b.Flag(303);
    reverseThruster = b.Flag(304);
    always = b.Flag(305);
}

void DBoosterNode::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutVec3(275, nozzle);
    b.PutVec3(287, direction);
    b.PutF32(299, size);
    b.PutFlag(303, mainEngine);
    b.PutFlag(304, reverseThruster);
    b.PutFlag(305, always);
    b.PutI32(343, 2);
}

bool DBoosterNode::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    uint32_t modelId = 0, nextId = 0;
    int32_t number = 0;
    if (!ReadU32(stream, &modelId) || !ReadU32(stream, &nextId) || !ReadI32(stream, &number))
        return false;
    // 0 names nothing (a booster never set up); another id must name a booster model, the
    // one whose record lists this booster when that record was read already.
    auto* named = dynamic_cast<DBoosterModelNode*>(modelId && scene ? scene->FindNode(modelId) : nullptr);
    if ((modelId && !named) || (model && model != named))
        return false;
    m_loadedModel = modelId;
    // Recorded together with the id for the model, which has friend access.
    m_recordRead = true;
    return EffectDefinitionByNumber(scene, number, &currentFlameDefinition) && ReadEffectRef(stream, scene, &flame);
}

bool DBoosterNode::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    WriteNodeRef(stream, model);
    WriteNodeRef(stream, nextBooster);
    WriteI32(stream, EffectDefinitionNumber(scene, currentFlameDefinition));
    WriteNodeRef(stream, flame);
    return true;
}
