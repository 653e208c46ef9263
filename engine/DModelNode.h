#pragma once
// A mesh instance that also lights the blinking navigation lights its mesh carries: for every
// point set of kind "blink" in a geometry group, one blink node (DBlinkNode) per part that
// shows the group, each a set of flares at the point set's points switched on and off with
// its own timing. The base of the booster model and so of the tactical ship's visual node;
// devices, turrets and city buildings are plain model nodes.
//
// Scene-file record: the mesh node's block followed by the blink list slot and the enabled
// byte (1099 bytes), the links, the mesh reference and part ids as a mesh node writes them,
// then the blink count and the blink ids.

#include "engine/DMeshNode.h"

class DBlinkNode;

class DModelNode : public DMeshNode {
public:
    static constexpr uint32_t kBlockSize = 1099;

    DModelNode() = default;
    // Deletes the blink nodes first, then the mesh node part goes.
    ~DModelNode() override;

    // Attaches the mesh of that name (see DMeshNode::InitByName) and, with createBlinks,
    // makes the blink nodes. False when the mesh or a blink cannot be had (what was made
    // stays; the caller deletes the node).
    bool Init(DScene* scene, DNode* parent, const char* meshName, bool createBlinks, int32_t typeCode);

    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    DBlinkNode* firstBlink = nullptr; // linked through DBlinkNode::nextBlink
    DBlinkNode* lastBlink = nullptr;
    int32_t blinkCount = 0;
    bool blinksEnabled = false; // the owner may switch every light of the model off and on

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    friend class DBlinkNode;
    void AppendBlink(DBlinkNode* blink);
    void RemoveBlink(DBlinkNode* blink);
    bool m_recordRead = false; // the model's own record (with its mesh) has been read
};
