#pragma once
// The swirling surface of a jump gate: a flat disc of b concentric rings of a vertices that
// always faces the camera and shows the scene's environment cube map looked up along bent
// view rays, so that the space behind the gate seems to twist and sink into it. Each ring
// wobbles by a random walk of its own. The owner gives it the environment map and drives its
// level (0 hides it); drawing it marks the environment map as used in this frame.
//
// Scene-file record: the bounded node's block followed by the counts, the level and slots for
// the tables and buffers (707 bytes), then the links. A loaded disc rebuilds its tables and
// buffers with fresh wobbles; a saved game keeps the wobbles apart (SaveWobbles), so that a
// loaded battle draws its next looks exactly when the saved one would have.

#include "engine/DBoundedNode.h"

#include <vector>

class DEnvCubeMap;
class PGfxIndexBuffer;
class PGfxVertexBuffer;

class DRingNode : public DBoundedNode {
public:
    static constexpr uint32_t kBlockSize = 707;
    static constexpr int32_t TypeCode = 41;
    // The vertices of a disc must fit 16-bit indices.
    static constexpr int32_t MaxVertices = 65536;

    DRingNode() = default;
    ~DRingNode() override;

    // Attaches without a parent (type 41, opacity 0.5), a segments around, b rings from the
    // centre to the rim; false for fewer than 2 of either, too many vertices or a buffer that
    // cannot be made.
    bool Init(DScene* scene, int32_t segments, int32_t rings);

    // The wobbles walk while an environment map is set (no base update).
    void Update(float dt) override;
    // Hidden without an environment map or at level 0; else turned toward the camera.
    void Cull() override;
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;
    // The wobbles of a saved game: the ring count, then each ring's value, target and speed;
    // loading fails on another count or a value that is not finite.
    void SaveWobbles(DStream* stream) const;
    bool LoadWobbles(DStream* stream);

    int32_t segments = 0;  // a
    int32_t rings = 0;     // b
    DEnvCubeMap* envMap = nullptr; // set by the owner
    float level = 0.0f;            // set by the owner
    std::vector<float> directions; // a x (cos, sin, 0)
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    PGfxVertexBuffer* vertexBuffer = nullptr;
    PGfxIndexBuffer* indexBuffer = nullptr;
    std::vector<float> wobble, wobbleTarget, wobbleSpeed;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    bool Build();
};

// Moves value toward target by dt x speed; on reaching it (or with speed 0) a new leg starts:
// target = low + r (high - low), speed = (high - low)(min speed + r' (max speed - min speed)),
// r and r' drawn in that order from the generator of looks.
void RandomWalk(float dt, float* value, float* target, float* speed, float low, float high, float minSpeed,
                float maxSpeed);
