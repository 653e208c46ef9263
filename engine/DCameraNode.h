#pragma once
// A camera in a scene: a node whose world matrix places the eye; with a look-at node it looks
// at that node's world position, rolled by its roll angle. Its update writes the scene's
// camera position, projection and view.
//
// So far the node carries its fields and its scene-file record: the block (near and far
// planes, vertical field of view, aspect ratio, roll) and, after the links, the look-at
// node's id.

#include "engine/DNode.h"

class DCameraNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 291;

    DCameraNode() = default;

    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float fieldOfView = 0.0f; // vertical, radians
    float aspect = 0.0f;
    DNode* lookAt = nullptr;  // not owned
    float roll = 0.0f;        // radians

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;
};
