#pragma once
// A star's corona or a vortex: up to three glow sprites, a textured disc of two 20-ring
// layers turned toward the camera (a flat bowl with blackbody colours for suns, a stretched
// open funnel for vortices), and up to 100 luminous particle streams that spiral through five
// rotating shells toward the centre (or out of it). The brightness flickers by a random walk.
// All of it only shows: its random numbers come from the generator of looks (PLookRand).
// The sprites are flares and the streams trails of the scene's effect layer, which draws
// them; the node draws only the disc. The owner places the node by its world position (the
// node never moves on its own) and may write the stream and disc settings directly.
//
// Flags: 0x01 glow sprite 1; 0x02 glow sprite 2; 0x04 glow sprite 3 (the node mirrored
// through the camera); 0x08 the disc with the texture "starfields\mist"; 0x10 the disc is an
// open funnel instead of a closed bowl; 0x20 the funnel's colour falls off squared.
//
// Scene-file record: the bounded node's block followed by the fields below (4015 bytes; the
// sprite slots say which sprites exist; the streams are stored cleared, since a loaded corona
// lets them respawn), the links, then one flare record per existing sprite in the order 1, 2, 3.
// A loaded corona rebuilds its disc. A saved game keeps the streams apart (SaveStreams), so
// that a loaded battle draws its next random stream exactly when the saved one would have.

#include "engine/DBoundedNode.h"
#include "engine/DVertexFormats.h"
#include "platform/PRandom.h"

#include <vector>

class DTexture;
class PGfxIndexBuffer;
class PGfxVertexBuffer;
struct DEfxFlare;
struct DEfxTrail;

struct DCoronaRing {
    float inner = 0.0f; // squared radii of the shell
    float outer = 0.0f;
    float spinX = 0.0f; // degrees per second
    float spinY = 0.0f;
    PMatrix rotation = {};
};

struct DCoronaParticle {
    DEfxTrail* trail = nullptr;
    PVector3 direction = {}; // unit, in the current shell's frame
    float target = 0.0f;     // radius
    float radius = 0.0f;
    int32_t shell = 0;
};

class DCoronaNode : public DBoundedNode {
public:
    static constexpr uint32_t kBlockSize = 4015;
    static constexpr int32_t TypeCode = 40;
    static constexpr int Shells = 5;
    static constexpr int MaxStreams = 100;
    static constexpr int DiscRings = 20;
    static constexpr uint32_t DiscIndices = 4560;
    enum : uint8_t { Sprite1 = 0x01, Sprite2 = 0x02, Sprite3 = 0x04, Disc = 0x08, Funnel = 0x10, FunnelSquared = 0x20 };

    DCoronaNode() = default;
    // Releases the disc buffers and texture, every stream trail and the sprites.
    ~DCoronaNode() override;

    // Attaches without a parent, takes the sprites the flags ask for, sets up the shells and
    // the disc. False when a sprite, the texture or a disc buffer cannot be had.
    bool Init(DScene* scene, float size, uint8_t flags, const DColor& colour, int32_t typeCode = TypeCode);

    // Flicker, sprites, shells, streams and the disc's scrolling (no base update).
    void Update(float dt) override;
    // Places the mirrored sprite and turns the disc toward the camera.
    void Cull() override;
    // Draws the disc.
    void Render() override;
    // Shown or put away by its owner: put away, it neither updates nor draws, its sprites
    // are hidden and its streams let go (they spawn anew when it shows again).
    void SetShown(bool shown);
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    uint8_t flags = 0;
    float size = 0.0f;
    float shellSpinUnit = 0.0f;   // pi/180: shell spins are in degrees per second
    float discVSpeed = 0.0f;
    float discUSpeed = 0.0f;
    float streamSpeed = 0.0f;     // radius per second
    DColor colour = {};
    int32_t streamCount = 0;      // streams the node keeps alive
    PVector3 streamDrift = {};    // added to a stream's head, times radius squared
    DColor edgeColour = {};       // stream colour at radius 1
    DColor centreColour = {};     // stream colour at radius 0
    bool outward = false;         // streams rise outward instead of falling in
    bool closed = false;          // the disc wraps around
    DEfxFlare* sprites[3] = {};
    float flickerLevel = 0.0f;
    float flickerTarget = 0.0f;
    bool flickerRising = false;
    DCoronaRing shells[Shells];
    int32_t activeStreams = 0;
    DCoronaParticle streams[MaxStreams];
    DTexture* discTexture = nullptr;
    int32_t discVertexCount = 0;
    int32_t discIndexCount = 0;
    PGfxVertexBuffer* discVertices = nullptr;
    PGfxIndexBuffer* discIndexBuffer = nullptr;
    float discOffsets[4] = {};    // layer 1 u, layer 2 u, layer 1 v, layer 2 v

    // The 100 streams (state byte: 0 none, 1 waiting, 2 shown; direction, target, radius,
    // shell) and back; loading fails on a bad state, a value that is not finite or a shell
    // outside the corona.
    void SaveStreams(DStream* stream) const;
    bool LoadStreams(DStream* stream);

protected:
    float Fraction() const { return float(PLookRand()) / 32768.0f; }
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    bool BuildDisc();
    void UpdateStreams(float dt);
    void ScrollDisc(float dt);
    void ReleaseStreams();

    std::vector<DLitVertex> m_disc; // the disc's vertices, texture coordinates rewritten per update
    uint32_t m_spriteWords[3] = {}; // which sprite records a loaded block announces
};
