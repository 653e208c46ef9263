#include "engine/DModelNode.h"

#include "engine/DBlinkNode.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DSharedResource.h"
#include "engine/DStream.h"

DModelNode::~DModelNode()
{
    while (DBlinkNode* b = firstBlink) {
        // A blink above this node in the tree (a loaded file may build one) would take this
        // node along: it is only let go.
        bool above = false;
        for (DNode* up = parent; up && !above; up = up->parent)
            above = up == b;
        if (above) {
            RemoveBlink(b);
            b->model = nullptr;
        } else {
            delete b; // leaves the list on its way
        }
    }
}

void DModelNode::AppendBlink(DBlinkNode* blink)
{
    blink->nextBlink = nullptr;
    (lastBlink ? lastBlink->nextBlink : firstBlink) = blink;
    lastBlink = blink;
    ++blinkCount;
}

void DModelNode::RemoveBlink(DBlinkNode* blink)
{
    DBlinkNode* before = nullptr;
    for (DBlinkNode* b = firstBlink; b; before = b, b = b->nextBlink) {
        if (b != blink)
            continue;
        (before ? before->nextBlink : firstBlink) = b->nextBlink;
        if (lastBlink == b)
            lastBlink = before;
        b->nextBlink = nullptr;
        --blinkCount;
        return;
    }
}

bool DModelNode::Init(DScene* s, DNode* parentNode, const char* meshName, bool createBlinks, int32_t code)
{
    if (!InitByName(s, meshName, parentNode, code))
        return false;
    blinksEnabled = createBlinks;
    if (!createBlinks)
        return true;
    // One blink per "blink" point set and part showing its group.
    for (DMeshGroup* g = mesh->groups.first; g; g = g->next)
        for (DMeshHelper* h = g->helpers.first; h; h = h->next) {
            if (!ResourceNameEquals(h->kind, "blink"))
                continue;
            for (DMeshPartNode* p = firstPart; p; p = p->nextPart) {
                if (!p->frame || p->frame->group != g)
                    continue;
                auto* blink = new DBlinkNode();
                if (!blink->Init(this, p, h)) {
                    if (!blink->model)
                        delete blink; // never joined the scene's list
                    return false;
                }
            }
        }
    return true;
}

void DModelNode::GetBlock(const DBlock& b)
{
    DMeshNode::GetBlock(b);
    // 1091: the blink list slot; the list travels as ids after the mesh node's record.
    blinksEnabled = b.Flag(1095);
}

void DModelNode::PutBlock(DBlock& b) const
{
    DMeshNode::PutBlock(b);
    b.PutFlag(1095, blinksEnabled);
}

bool DModelNode::Load(DStream* stream)
{
    if (!DMeshNode::Load(stream))
        return false;
    m_recordRead = true;
    int32_t count = 0;
    if (!ReadI32(stream, &count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        auto* blink = dynamic_cast<DBlinkNode*>(ReadNodeRef(stream, scene));
        if (!blink || blink->model)
            return false; // no such blink, listed twice, or another model's
        if (blink->m_recordRead && blink->m_loadedModel != id)
            return false; // its own record names another model
        blink->model = this;
        AppendBlink(blink);
        if (blink->m_recordRead && !blink->ResolveHelper())
            return false;
    }
    return true;
}

bool DModelNode::Save(DStream* stream)
{
    if (!DMeshNode::Save(stream))
        return false;
    WriteI32(stream, blinkCount);
    for (DBlinkNode* b = firstBlink; b; b = b->nextBlink)
        WriteNodeRef(stream, b);
    return true;
}
