#pragma once
// The drive funnel of a ship: a glowing, spinning tube of 20 vertex-coloured rings of 20
// vertices along the ship's direction of motion, with a flare at its tail. Its length and
// brightness follow how hard the ship moves (velocity / 10 + acceleration against the
// reference speed); the level it measures (0..1) is read back by the ship. Rings scroll from
// the front of the funnel to its back while the tube spins about its axis, and each new ring
// takes fresh random shades of pale blue. The ship's visual node owns it.
//
// Scene-file record: the node block with the level, counts, spin and scroll (319 bytes; the
// flare slot says whether a flare record follows), the links, the owner's id and the flare
// record. A loaded funnel rebuilds its buffers and gives every ring new colours.

#include "engine/DNode.h"

#include <vector>

class DShipNode;
class PGfxIndexBuffer;
class PGfxVertexBuffer;
struct DEfxFlare;

class DGridSphereNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 319;
    static constexpr int32_t TypeCode = 91;
    static constexpr int32_t Columns = 20;
    static constexpr int32_t Rings = 20;

    DGridSphereNode() = default;
    // Releases the buffers and the flare; clears the owner's funnel field when it names this.
    ~DGridSphereNode() override;

    // Joins the owner's scene without a parent (type 91, opacity 0.5) as the owner's drive
    // funnel (one the owner had before is deleted), with its flare, a random spin and the
    // tube's buffers. False when the flare or a buffer cannot be had.
    bool Init(DShipNode* owner);

    // Sets its world matrix itself and rewrites the tube.
    void Update(float dt) override;
    // Draws the tube when this update showed the flare.
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // A loaded ship record naming this funnel: true when it agrees with this node's record.
    bool ClaimOwner(DShipNode* ship);

    DShipNode* owner = nullptr;
    float level = 0.0f;
    DEfxFlare* flare = nullptr;
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    float directions[Rings][Columns][2] = {}; // cos and sin of each vertex's angle
    DColor colours[Rings][Columns] = {};
    PGfxVertexBuffer* vertexBuffer = nullptr;
    PGfxIndexBuffer* indexBuffer = nullptr;
    float spin = 0.0f;   // radians, -pi..pi
    float scroll = 0.0f; // 0..1 of a ring

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    bool BuildMesh();
    void InitRing(int32_t ring);

    bool m_hasFlare = false; // what a loaded block says
    uint32_t m_loadedOwner = 0;
    bool m_recordRead = false;
};
