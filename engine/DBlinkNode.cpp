/*
 * Runs a set of blinking lights. Init joins a model and takes one hidden flare per point from the
 * effect layer, Update advances a phase, and Render turns the phase and the model's state into
 * flare visibility, place and colour. The scene file names the point set by two list indices
 * instead of a pointer, and ResolveHelper can turn them back only once the model's own record has
 * been read. The flare list has to match the point set one to one, because both are walked with
 * the same index.
 */
#include "engine/DBlinkNode.h"

#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DModelNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"

#include <cmath>

// Matches by address, not by content. The third point set of the second group gives 1 and 2.
void FindHelperIndex(const DMesh* mesh, const DMeshHelper* helper, int32_t* group, int32_t* index)
{
    *group = *index = -1;
    if (!mesh || !helper)
        return;
    int32_t gi = 0;
    for (const DMeshGroup* g = mesh->groups.first; g; g = g->next, ++gi) {
        int32_t hi = 0;
        for (const DMeshHelper* h = g->helpers.first; h; h = h->next, ++hi)
            if (h == helper) {
                *group = gi;
                *index = hi;
                return;
            }
    }
}

// An index past the end of either list runs off it and gives null, so indices read from a file
// need no range check first.
DMeshHelper* HelperAt(const DMesh* mesh, int32_t group, int32_t index)
{
    if (!mesh || group < 0 || index < 0)
        return nullptr;
    const DMeshGroup* g = mesh->groups.first;
    for (int32_t i = 0; g && i < group; ++i)
        g = g->next;
    if (!g)
        return nullptr;
    DMeshHelper* h = g->helpers.first;
    for (int32_t i = 0; h && i < index; ++i)
        h = h->next;
    return h;
}

DBlinkNode::~DBlinkNode()
{
    ReleaseFlares();
    if (model)
        model->RemoveBlink(this);
    model = nullptr;
}

void DBlinkNode::ReleaseFlares()
{
    for (DEfxFlare* f : flares)
        if (f)
            f->Release();
    flares.clear();
}

bool DBlinkNode::Init(DModelNode* m, DMeshPartNode* p, DMeshHelper* h)
{
    if (!m || !h || !Attach(m->scene, m, NodeBlink))
        return false;
    model = m;
    part = p;
    helper = h;
    // From here on the model's list holds this node, so a failure in the flare loop leaves it
    // joined with the flares it got so far; the destructor undoes both.
    m->AppendBlink(this);
    blinkColour = {h->params[0], h->params[1], h->params[2], 1.0f};
    onTime = h->params[4];
    offTime = h->params[5];
    DEfxRenderer* layer = scene ? scene->effectLayer : nullptr;
    for (uint32_t i = 0; i < h->pointCount; ++i) {
        DEfxFlare* f = layer ? layer->NewFlare() : nullptr;
        if (!f)
            return false;
        f->size = h->params[3] * 10000.0f;
        f->visible = false;
        flares.push_back(f);
    }
    m_flareCount = int32_t(flares.size());
    // Scales the random draw to a place in the cycle: with an on time of 1 and an off time of 3, a
    // draw of 16384 gives a phase of 2.
    phase = float(PLookRand()) * (onTime + offTime) / 32768.0f;
    return true;
}

void DBlinkNode::AskAhead(int stage) const
{
    // The byte count runs from the start of model to the end of phase, so these fields must stay
    // together in their declared order, with phase last.
    if (stage == 0)
        DAskAhead(&model, size_t(reinterpret_cast<const char*>(&phase + 1) - reinterpret_cast<const char*>(&model)));
}

void DBlinkNode::Update(float dt)
{
    const float cycle = onTime + offTime;
    // A cycle of zero is skipped because fmod by zero gives NaN, which would stick in the phase.
    // The wrap keeps the remainder: in a cycle of 4, phase 3.9 plus 0.2 becomes 0.1.
    if (model && model->active && cycle > 0.0f)
        phase = std::fmod(phase + dt, cycle);
}

bool DBlinkNode::PartAlive() const
{
    if (!model || !part)
        return false;
    // Only compares addresses and does not read through part, which may point to a part that has
    // been deleted.
    for (const DMeshPartNode* p = model->firstPart; p; p = p->nextPart)
        if (p == part)
            return true;
    return false;
}

void DBlinkNode::Render()
{
    // Must be settled before the loop below, which reads part->world and indexes the helper's
    // points by flare number.
    const bool placed = helper && PartAlive() && flares.size() == helper->pointCount;
    // The dark stretch comes first: with an off time of 3 and an on time of 1, the lights show
    // from phase 3 up to 4.
    const bool now = placed && model->active && model->visible && !model->drawnAsPoint && model->blinksEnabled &&
                     phase >= offTime;
    // A node that was dark and stays dark has nothing to do. On the change from lit to dark, lit
    // is still true here, so the loop runs once more to hide the flares.
    if (!now && !lit)
        return;
    lit = now;
    for (size_t i = 0; i < flares.size(); ++i) {
        DEfxFlare* f = flares[i];
        f->visible = now;
        if (!now)
            continue;
        TransformPoint(&f->position, helper->points[i], part->world);
        // Opacity dims the three colour channels; alpha stays 1.
        const float o = model->opacity;
        f->color = {blinkColour.r * o, blinkColour.g * o, blinkColour.b * o, 1.0f};
    }
}

bool DBlinkNode::ResolveHelper()
{
    helper = nullptr;
    if (m_groupIndex == -1 && m_helperIndex == -1)
        return m_flareCount == 0 || !model; // no point set: no flares either
    if (!model || !model->m_recordRead)
        return true; // checked again when the model's record is read
    helper = HelperAt(model->mesh, m_groupIndex, m_helperIndex);
    // Equal counts are required because Render pairs flare i with point i.
    return helper && helper->pointCount == flares.size();
}

void DBlinkNode::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    // 267..282: the model, next, part and point set slots, resolved from the ids after the links.
    blinkColour = b.Color(283);
    offTime = b.F32(299);
    onTime = b.F32(303);
    m_flareCount = b.I32(307);
    phase = b.F32(311);
    lit = b.Flag(315);
}

void DBlinkNode::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutColor(283, blinkColour);
    b.PutF32(299, offTime);
    b.PutF32(303, onTime);
    b.PutI32(307, int32_t(flares.size()));
    b.PutF32(311, phase);
    b.PutFlag(315, lit);
}

bool DBlinkNode::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    uint32_t modelId = 0, nextId = 0, partId = 0;
    if (!ReadU32(stream, &modelId) || !ReadU32(stream, &nextId) || !ReadU32(stream, &partId) ||
        !ReadI32(stream, &m_groupIndex) || !ReadI32(stream, &m_helperIndex))
        return false;
    // 0 names nothing (a blink that was never set up); any other id must name its class.
    DNode* modelNode = modelId && scene ? scene->FindNode(modelId) : nullptr;
    DNode* partNode = partId && scene ? scene->FindNode(partId) : nullptr;
    auto* named = dynamic_cast<DModelNode*>(modelNode);
    part = dynamic_cast<DMeshPartNode*>(partNode);
    // A nonzero id whose cast gave null named a missing node or one of another class. A model that
    // is already set must be the one the record names.
    if ((modelId && !named) || (partId && !part) || (model && model != named))
        return false;
    if ((m_groupIndex < 0 || m_helperIndex < 0) && !(m_groupIndex == -1 && m_helperIndex == -1))
        return false;
    // Checked before the loop so that a damaged count cannot ask for an unbounded number of
    // flares.
    if (m_flareCount < 0 || m_flareCount > MaxFlares)
        return false;
    ReleaseFlares();
    for (int32_t i = 0; i < m_flareCount; ++i) {
        DEfxFlare* f = DEfxFlare::Load(stream, scene->effectLayer);
        if (!f)
            return false;
        flares.push_back(f);
    }
    // The id is kept but model is not assigned here; while model is null, the point set stays
    // unresolved and the load succeeds.
    m_loadedModel = modelId;
    m_recordRead = true;
    return !model || ResolveHelper();
}

bool DBlinkNode::Save(DStream* stream)
{
    int32_t group = -1, index = -1;
    if (model && helper && PartAlive())
        FindHelperIndex(model->mesh, helper, &group, &index);
    // Must come before the block is written: PutBlock stores flares.size(), and that count has to
    // equal the number of flare records written below.
    if (group < 0) { // a point set the mesh no longer holds shows no flares either
        helper = nullptr;
        ReleaseFlares();
    }
    if (!DNode::Save(stream))
        return false;
    WriteNodeRef(stream, model);
    WriteNodeRef(stream, nextBlink);
    WriteNodeRef(stream, part);
    WriteI32(stream, group);
    WriteI32(stream, index);
    for (DEfxFlare* f : flares)
        if (!f->Save(stream))
            return false;
    return true;
}
