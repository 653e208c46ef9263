#pragma once
// A ship's energy shield shown as animated patches on an invisible bubble (the ship's box
// scaled by its shield radius). Each hit is one draw of a shared sphere patch (60 x 60
// degrees around +z) turned toward where the shield was struck, textured with a 32-frame
// animation laid out as two 4 x 4 atlases. Up to 10 ambient hits (strength 0) wander over the
// bubble while it fades or flashes; strong hits come from weapon impacts. The shield fades
// in and out at its fade rate, flashes with its glow, and deletes itself after a dismissal
// once it has faded out. Kinds with an even index use the "fx\ionize_A" pair of textures,
// odd ones the "fx\shgrid_A" pair.
//
// The owner (a DShipNode, or none for a formation's jump effect) writes the glow, the kinds'
// colours and weights, shown, the collapse style and the fade rate directly.
//
// Scene-file record: the node block with the fields below (407 bytes), the links, the owner's
// id, the kind records (44 bytes each, then each kind's two texture references), the active
// hit count and the 124-byte hit records. The texture slots of the kind and hit records hold
// tokens (kind index x 2 + 1 for texture A, + 2 for B) that match hits to their kinds' textures.

#include "engine/DNode.h"
#include "platform/PGfxTypes.h"

#include <vector>

class DShipNode;
class DTexture;
class PGfxIndexBuffer;
class PGfxVertexBuffer;

struct DShieldKind {
    DTexture* textureA = nullptr; // frames 0..15 (one reference)
    DTexture* textureB = nullptr; // frames 16..31
    DColor low = DColors::White;
    DColor high = DColors::White;
    float weight = 1.0f;          // ambient hits choose kinds by weight
};

struct DShieldHit {
    DShieldHit* prev = nullptr;
    DShieldHit* next = nullptr;
    float strength = 0.0f;        // 0 for ambient hits
    PMatrix orientation = {};
    DTexture* textureA = nullptr; // the kind's, not referenced
    DTexture* textureB = nullptr;
    DColor colour = {};
    int32_t frameOffset = 0;      // 0..31
    float lifetime = 0.0f;
    float age = 0.0f;
    float time = 0.0f;            // seconds since creation
};

class DShieldHitNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 407;
    static constexpr int32_t TypeCode = 90;
    static constexpr uint32_t Fvf = 0x1C2;
    static constexpr int32_t Stride = 28;
    static constexpr int32_t MaxAmbient = 10;  // the refill stops at this many active hits
    static constexpr int32_t MaxStrong = 10;   // strong hits beyond this many are refused
    // Bounds a loaded record must keep.
    static constexpr int32_t MaxKinds = 64;
    static constexpr int32_t MaxResolution = 64;
    static constexpr int32_t MaxHits = 256;

    DShieldHitNode() = default;
    // Frees the hits, releases the kind textures and the buffers, and clears the owner's
    // shield field when it names this node.
    ~DShieldHitNode() override;

    // Attaches under the owner (type 90, opacity 0.5) and becomes its shield; builds the patch
    // of n x n cells and the kinds. Not shown: starts fully faded. False when a texture or a
    // buffer cannot be had.
    bool Init(DScene* scene, DShipNode* owner, int32_t resolution, int32_t kindCount, bool shown);
    // Up to three hits scattered within 30 degrees around the direction of a world point.
    void AddHitBurst(const PVector3& point, float strength, int32_t kind);
    // One hit exactly toward a world point.
    void AddHit(const PVector3& point, float strength, int32_t kind);
    // Fades out and deletes itself.
    void Dismiss();
    // Fully faded at once; every active hit goes.
    void HideNow();

    // Re-parenting moves the shield to the new parent (a ship node): its shield field.
    void SetParent(DNode* parent) override;
    // Sets its world matrix itself (the bubble around the owner's box).
    void Update(float dt) override;
    void AskAhead(int stage) const override;
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // The ship a loaded ship record names as this shield's owner: true when it agrees with
    // what this node's own record said.
    bool ClaimOwner(DShipNode* ship);

    // Hits covering at least this many viewports together are drawn in the reduced layer
    // (DReducedPass) where it can be had: a software rasteriser pays for every pixel of
    // every patch, and a patch's pixel (filtered from a mipmapped texture, depth-tested and
    // added) costs it three to five times what a pixel of the layer's composite does, which
    // is laid over the part of the screen the patches reach alone. Three quarters of a
    // viewport of patches costs more than the layer's depth, clear and composite together.
    static inline float reducedLayerScreens = 0.75f;
    // The pixels the patches of the active hits cover, one over the other, in whole
    // viewports, under the space's current viewport, view and projection (a cell that
    // reaches behind the eye counts as a whole viewport).
    float ScreensCovered();

    int32_t KindCount() const { return int32_t(kinds.size()); }
    int32_t ActiveCount() const { return activeCount; }

    DShipNode* owner = nullptr;
    std::vector<DShieldKind> kinds;
    bool collapseStyle = false;
    float fadeRate = 0.0f;        // per second
    float glow = 0.0f;            // 0..2, raised by the owner
    bool shown = false;
    PMatrix inverseWorld = {};    // world space to the unit bubble
    int32_t resolution = 0;       // n: the patch has (n+1)^2 vertices
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    PGfxVertexBuffer* vertexBuffer = nullptr;
    PGfxIndexBuffer* indexBuffer = nullptr;
    DShieldHit* freeHits = nullptr; // recycled records, linked through next
    DShieldHit* firstHit = nullptr; // active hits, drawn in list order
    DShieldHit* lastHit = nullptr;
    int32_t activeCount = 0;
    int32_t strongCount = 0;
    float fade = 0.0f;            // 0 fully shown .. 1 fully faded
    float lastGlow = 0.0f;
    bool dismissed = false;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    bool BuildMesh();
    // The bubble around the owner's box: world, inverse world and the owner's collider.
    void FollowOwner();
    bool LoadKindTextures(DShieldKind& kind, int32_t index);
    DShieldHit* NewHit(int32_t kind, float strength, const PVector3* angles);
    void ReleaseHit(DShieldHit* hit);
    void RefillAmbient();
    // The kind of a new ambient hit by the kinds' weights (one random draw; -1 with none).
    // The summed weights of the kinds, from which ChooseAmbientKind draws.
    float AmbientWeight() const;
    int32_t ChooseAmbientKind(float weightSum) const;
    // Ages every hit; releases those that end.
    void AgeHits(float dt);
    // A hit's patch from its own space to the world: the bubble's world turned toward the hit,
    // spread while the shield fades or flashes.
    PMatrix HitWorld(const DShieldHit& hit) const;
    void RenderHit(const DShieldHit& hit, const PMatrix& hitWorld);
    void FreeAll();

    std::vector<PVector3> m_patch; // the patch's vertex positions, row by row
    // The hits' world matrices (ScreensCovered makes them for Render) and scratch of
    // ScreensCovered, kept to spare the allocations.
    std::vector<PMatrix> m_hitWorlds;
    std::vector<PVector3> m_projected;
    std::vector<uint8_t> m_behind;
    // The parts of the viewport the patches measured by the last ScreensCovered reach, a
    // rectangle round each cell (back-buffer pixels; the whole viewport alone when a patch
    // reaches behind the eye): the reduced layer is laid over these alone.
    std::vector<PGfxRect> m_reach;
    int32_t m_loadedKinds = 0;   // kind count its block gave
    uint32_t m_loadedOwner = 0;
    bool m_recordRead = false;
};
