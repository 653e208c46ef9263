#pragma once
// A camera in a scene: a node whose world matrix places the eye. Each of its updates writes
// the scene's camera: position, perspective projection, view matrix and camera translation.
// With a look-at node it looks from its world position at that node's world position (world
// up +Y), rolled by its roll angle; without one the view is the inverse of its world matrix.
// Scripted cut-scenes place and animate camera nodes; the last camera node updated in a
// frame wins.
//
// Scene-file record: the block (near and far planes, vertical field of view, aspect ratio, a
// slot for the look-at node, roll) and, after the links, the look-at node's id.

#include "engine/DNode.h"

class DCameraNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 291;
    static constexpr float kNear = 1.0f;
    static constexpr float kFar = 100000.0f;
    static constexpr float kFieldOfView = 1.2217305f; // 70 degrees

    DCameraNode() = default;

    // Attaches the node; near 1, far 100000, field of view 70 degrees, the renderer's view
    // aspect. Always true.
    bool Init(DScene* scene, DNode* parent, int32_t typeCode);

    void Update(float dt) override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // The view matrix the node's position and look-at give (what Update writes).
    void GetViewMatrix(PMatrix* out) const;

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
