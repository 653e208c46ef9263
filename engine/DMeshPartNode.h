#pragma once
// One frame of a mesh instance: carries its frame's own matrix (the rest matrix, or the pose
// of the animation that drives it) and draws the frame's geometry group right after its mesh
// node, with the node's drawing flags. Only its mesh node makes and deletes it.
//
// Scene-file record: the block (the node's, then four pointer slots written as zeros), the
// links, the owner's id, the next part's id and the frame's index in the owner's mesh (-1:
// none). The owner's record lists its parts; a part belongs to the node that lists it.

#include "engine/DNode.h"

class DDamageOverlay;
class DMeshFrame;
class DMeshLod;
class DMeshNode;

class DMeshPartNode : public DNode {
public:
    static constexpr uint32_t kBlockSize = 283;

    DMeshPartNode() = default;
    // Destroys the damage overlays and leaves the owner's part list.
    ~DMeshPartNode() override;

    // Attaches under the part of the frame's parent frame (the nearest ancestor frame that
    // has a part; the mesh node when none), joins the owner's part list and takes the frame's
    // rest matrix; the world follows the parent when that matrix is the identity.
    bool Init(DMeshNode* owner, DMeshFrame* frame, DMeshPartNode* parentPart);

    void Update(float dt) override;
    void AskAhead(int stage) const override;
    void Cull() override;
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // The frame's position in the owner's mesh, -1 for none.
    int32_t FrameIndex() const;

    DMeshNode* owner = nullptr;
    DMeshPartNode* nextPart = nullptr;
    DMeshFrame* frame = nullptr;
    DDamageOverlay* firstOverlay = nullptr; // linked through DDamageOverlay::next; not stored
    int32_t overlayCount = 0;

    // The overlay list (DDamageOverlay::Build and Destroy keep it).
    void AddOverlay(DDamageOverlay* overlay);
    void RemoveOverlay(DDamageOverlay* overlay);
    // Destroys every overlay.
    void ClearOverlays();

protected:
    uint32_t BlockSize() const override { return kBlockSize; }

private:
    friend class DMeshNode;
    // Finds the frame of the stored index in the owner's mesh; false when it has none there.
    bool ResolveFrame();
    // The overlay pass after the level just drawn.
    void RenderOverlays(const DMeshLod* drawn);

    int32_t m_loadedFrame = -2; // the frame index its record gave (-2: no record read)
    uint32_t m_loadedOwner = 0; // the owner id its record gave
};
