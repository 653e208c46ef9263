#pragma once
// The star cloud nodes: a star cloud, background star points and distant glow flares in a
// scene. DStarCloudNode is the base (type code 30); the galaxy disc (31), the outer and inner
// mist passes (32, 33) and the sky backdrop of star systems and conduits (34) derive from it.
//
// Only the backdrop stores more than the plain node's block in a scene file (its cloud
// parameters, warp and frames, then the links and its background content: cloud and star
// points); the others keep the node's own load and save, so their cloud, points and flares
// are rebuilt by their scenes, not saved.

#include "engine/DNode.h"

#include <vector>

class DStarCloud;
class DVertexBuffer;
struct DEfxFlare;

// A background star point: position and ARGB colour (XYZ | DIFFUSE, 16 bytes).
struct DStarPoint {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(DStarPoint) == 16, "star points are 16 bytes");

class DStarCloudNode : public DNode {
public:
    static constexpr uint32_t kPointFvf = 0x42;

    DStarCloudNode() = default;
    // Deletes the cloud and the points and gives every flare back to the effect layer.
    ~DStarCloudNode() override;

    // Attaches the node; withCloud: a new cloud on the scene's renderer; flareCount > 0: that
    // many flares of the scene's effect layer. False at the first failure.
    bool Init(DScene* scene, bool withCloud, int flareCount, int typeCode);
    // Additive points when the star point switch is on, there are points, they are shown
    // and the scene is not rendering its environment map.
    void DrawStarPoints();
    // The cloud seen from eye (unless hidden). A backdrop drawn first into the cleared back
    // buffer is drawn at half the width and height and laid over it (a soft veil many
    // patches deep loses nothing by it and costs a quarter); elsewhere at full size.
    void RenderCloud(const PVector3& eye);

    void Update(float dt) override;

    // Makes the point buffer from pointData (none for no points); false when the buffer
    // cannot be made or locked.
    bool UploadPoints();

    bool cloudHidden = false;
    bool pointsHidden = false;
    DStarCloud* cloud = nullptr; // owned
    int32_t pointCount = 0;
    DVertexBuffer* points = nullptr; // owned
    std::vector<DStarPoint> pointData; // the points as uploaded (kept for saving)
    int32_t flareCount = 0;
    std::vector<DEfxFlare*> flares; // taken from the scene's effect layer

protected:
    // Places the node's own flares at random in the far box: z in [1000, 1000 + 32768 zScale),
    // sizes sizeBase + [0, 32768 sizeScale).
    void ScatterFlares(float zScale, float sizeBase, float sizeScale);
    void FreePoints();
};

// A star colour (blackbody temperature near white-hot, random brightness) as packed ARGB.
uint32_t RandomStarColour();

class DGalaxyCloud : public DStarCloudNode {
public:
    DGalaxyCloud() = default;
    // The cloud read from "meshes\cosmic\galaxy.cos", tinted, 200 flares.
    bool Init(DScene* scene);
    void Render() override;
};

class DMistOuter : public DStarCloudNode {
public:
    DMistOuter() = default;
    bool Init(DScene* scene, const float params[8]);
    void Render() override;
};

class DMistInner : public DStarCloudNode {
public:
    DMistInner() = default;
    // A sky cloud from the parameters, n star points in a deep box ahead, n / 300 flares.
    bool Init(DScene* scene, const float params[8], int n);
    void Render() override;
};

class DSystemCloud : public DStarCloudNode {
public:
    static constexpr uint32_t kBlockSize = 467;

    DSystemCloud() = default;
    bool Init(DScene* scene, const float params[8], int starCount);
    // Regenerates the sky from the parameters, keeping the patches that carry a texture.
    bool SetCloudParams(const float params[8]);
    // n star points on the unit sphere, denser towards the horizon; 0 leaves no buffer.
    bool SetStarCount(int n);
    // The background content: the cloud stream, the point count and the points.
    bool LoadBackground(DStream* stream);
    // Drops whatever a stored backdrop left (also one that failed halfway) and generates the
    // sky again from the parameters and the star count.
    bool Regenerate(const float params[8], int starCount);
    bool SaveBackground(DStream* stream);

    void Update(float dt) override;
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    float params[8] = {};
    float warp = 0.0f;
    PVector3 warpDirection = {0, 0, 1};
    PMatrix cloudFrame = {};
    PMatrix pointsFrame = {};

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;
};
