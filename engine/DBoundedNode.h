#pragma once
// A node with a local bounding box: its culling projects the box to the screen, measures the
// node's apparent size (for level of detail) and its distance from the camera, and decides
// whether a far node is drawn as a single point. The box-world matrices it needs are cached
// until the world matrix changes.
//
// The derived class sets the box before Prepare; Prepare builds the box matrix, which maps
// the cube [-1, 1]^3 onto the box.

#include "engine/DNode.h"

class DBoundedNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 659;

    DBoundedNode() = default;

    bool Prepare() override;
    // DNode::Update; a changed world matrix invalidates the cached matrices.
    void Update(float dt) override;
    void Cull() override;

    const PMatrix& GetInverseWorld();
    // Box matrix x world matrix; also stores the world box centre.
    const PMatrix& GetBoxWorld();
    // Inverse world x inverse box matrix: world space to the unit cube.
    const PMatrix& GetInverseBoxWorld();
    // The world box centre: the position used for distances, sounds and targeting.
    PVector3 GetCenter();
    // Widens the box to include the point.
    void ExtendBoxByPoint(const PVector3& point);
    // Adds the eight corners of the cube [-1, 1]^3 under the matrix (divided by w).
    void ExtendBoxByCube(const PMatrix& matrix);

    // ---- Persistent block (after the node's) --------------------------------------------------
    PVector3 boxMin = {};
    PVector3 boxMax = {};
    PMatrix boxMatrix = {};
    PMatrix inverseBoxMatrix = {};
    float radius = 0.0f;      // local origin to the box's maximum corner
    PVector3 screenMin = {};  // x, y in viewport pixels, depth 0..1
    PVector3 screenMax = {};
    float screenExtent = 0.0f; // the larger of the screen box's width and height
    bool inverseWorldValid = false;
    bool boxWorldValid = false;
    bool inverseBoxWorldValid = false;
    PMatrix inverseWorld = {};
    PMatrix boxWorld = {};
    PMatrix inverseBoxWorld = {};
    PVector3 worldBoxCenter = {};

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;
};
