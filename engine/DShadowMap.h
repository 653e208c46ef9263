#pragma once
// The shadow map: one node tree rendered depth-only from a light direction into a
// 1024-pixel depth texture, with an orthographic box fitted tightly around the node, and the
// matrix that maps world space onto that texture; the node's mesh parts then sample both.
// One instance serves the whole program through a reference count, like the cube map.
//
// The device must make depth textures (D24S8 with depth-stencil usage); where it cannot,
// Init and Acquire fail and the owner goes without shadows. RenderNode changes the render
// target, so it runs outside a begun device scene.

#include "engine/DSharedTarget.h"
#include "platform/PGfxDevice.h"
#include "platform/PMath.h"

#include <cstdint>

class DBoundedNode;
class DNode;
class DSpace;

class DShadowMap : public DSharedTarget<DShadowMap> {
public:
    static constexpr int32_t kSize = 1024;

    DShadowMap() = default;
    ~DShadowMap() { Destroy(); }
    DShadowMap(const DShadowMap&) = delete;
    DShadowMap& operator=(const DShadowMap&) = delete;

    // Acquire, Shared and Release: DSharedTarget.
    // Stores renderer and size; builds the depth-adjust and bias matrices; makes the colour
    // texture (render target, A8R8G8B8) with its level surface, then the depth texture
    // (D24S8, depth-stencil) with its level surface. False at the first refusal (what was
    // made stays until Destroy).
    bool Init(DSpace* space, int32_t size);
    // Renders the node's tree into the depth texture from the light offset and sets the
    // shadow texture matrix. The renderer's view, projection, render target and viewport are
    // as before afterwards, depth test and write off, colour writes red, green and blue.
    // Nothing for a light offset of zero length or a node outside a scene. The map then
    // holds that node's tree; a render that does not happen leaves it holding nothing.
    void RenderNode(DBoundedNode* node);
    // Whether the map holds the tree the node belongs to (the node or one above it was the
    // last one rendered): only then do its depths and matrix fit the node. The one map is
    // shared by every ship, so what another ship left in it, or this node in an earlier
    // frame, must not be laid over a node that was not rendered into it now.
    bool Holds(const DNode* node) const;
    // An owner that does not render its node this frame lets go of what the map holds of it.
    void LetGo(const DNode* node);
    // The orthographic projection that maps the node's box, seen through view, onto x and y
    // in -1..1 and depth 0..1 (extents of zero widened to a hair so nothing divides by 0).
    PMatrix FitProjection(DBoundedNode* node, const PMatrix& view) const;
    // LookAtLH from the node's box centre plus the light offset to the centre; up +Y, or +Z
    // for a light straight above or below.
    PMatrix LightView(DBoundedNode* node) const;
    void Destroy();

    DSpace* space = nullptr;
    int32_t size = 0;
    PGfxTexture* depthTexture = nullptr;
    PVector3 lightOffset = {}; // set by the owner before each render
    PMatrix shadowTextureMatrix = {};
    const DNode* holder = nullptr; // the node whose tree the depths are of, or null
    PGfxTexture* colourTexture = nullptr;
    PGfxSurface* colourSurface = nullptr;
    PGfxSurface* depthSurface = nullptr;
    PMatrix depthAdjust = {};
    PMatrix bias = {};
};
