#pragma once
// One shared mesh placed in a scene. The node owns a part node (DMeshPartNode) for each
// frame of the mesh whose name has no "#"; a part carries its frame's matrix and draws that
// frame's geometry group. The node plays up to 20 of the mesh's named animations on its
// parts, picks the detail level of each draw, and hands the per-instance draw parameters
// (colour scale, opacity, environment and shadow textures) to the shared mesh just before its
// parts draw. The base of the model node and so of the tactical ship's visual node.
//
// The design rests on one ordering rule: a mesh node's parts follow it in the scene's node
// list, so in each frame the node updates its animation clocks before its parts read them,
// culls before its parts take over its visibility and apparent size, and writes its draw
// parameters into the shared mesh immediately before its own parts draw with them.
//
// Scene-file record: the block (the bounded node's, then the drawing flags and the 20
// animation states), the links, the mesh reference (a "@" name is built again in code) and
// the part count with the part ids. A node without a mesh stores an empty name and no parts.

#include "engine/DBoundedNode.h"

class DEnvCubeMap;
class DMesh;
class DMeshPartNode;
class DShadowMap;

// The state of one animation of a mesh node.
struct DMeshAnimState {
    bool playing = false;
    bool reverse = false;
    bool loop = false;
    float stopTime = 0.0f;   // seconds from the range start
    float weight = 0.0f;     // 0..1: the playback speed factor
    float weightRate = 0.0f; // weight per second (fades)
    float time = 0.0f;       // seconds from the range start
};

class DMeshNode : public DBoundedNode {
public:
    static constexpr uint32_t kBlockSize = 1091;
    static constexpr int kMaxAnimations = 20;

    DMeshNode() = default;
    // Deletes the parts and drops the mesh reference.
    ~DMeshNode() override;

    // Attaches the node, takes a reference on the mesh, copies its box and builds the parts;
    // false when a part cannot be made (the parts made so far stay; the caller deletes the
    // node). Prepare is left to the scene or the caller.
    bool Init(DScene* scene, DMesh* mesh, DNode* parent, int32_t typeCode);
    // Init with the mesh of that name from the renderer's cache ("@Null" for an empty or
    // null name); the node ends with the one reference of its own. False without a mesh.
    bool InitByName(DScene* scene, const char* meshName, DNode* parent, int32_t typeCode);
    // Replaces the mesh of a live node: the old parts go, the new ones follow the node
    // directly in the scene's list, in frame order.
    bool SetMesh(DMesh* mesh);
    // The environment-pass flag of the node and of every part.
    void SetEnvMapFlag(bool flag);

    // Plays animation index: reverse or forward, looping or up to stopTime (FLT_MAX or more:
    // to the start when reversed, else to the end), fading in over fadeIn seconds. Playback
    // continues from where the animation stands. False for a bad index.
    bool PlayAnimation(int index, bool reverse, bool loop, float stopTime, float fadeIn);
    // PlayAnimation to the end of every range of that name (case-insensitive); true also when
    // no range has the name.
    bool PlayAnimationByName(const char* name, bool reverse, bool loop, float fadeIn);
    // Fades the animation out (fadeOut > 0) or stops it at once; its time stays.
    bool StopAnimation(int index, float fadeOut);
    bool StopAnimationByName(const char* name, float fadeOut);
    // Sets the animation's time and poses the parts it drives at once.
    bool SetAnimationPose(int index, float time);
    bool SetAnimationPoseByName(const char* name, bool atEnd);
    // Reverse: time <= 0; forward: time >= the range length. True for a bad index.
    bool IsAnimationAtEnd(int index, bool reverse) const;
    // True when every range of that name is at its end (and when none has the name).
    bool IsAnimationFinished(const char* name, bool reverse) const;

    // Damage overlays (DDamageOverlay): one per level of detail of every part with geometry,
    // sharing two random texture offsets; false at the first that cannot be built (those
    // made stay).
    bool AddDamageLayer(int32_t key, const char* textureName, float tileSize, int32_t blendMode);
    // The same at the given texture offsets (a saved layer built again draws no random numbers).
    bool AddDamageLayerAt(int32_t key, const char* textureName, float tileSize, int32_t blendMode, float offsetU,
                          float offsetV);
    // The offsets the last layer was built with.
    float damageOffsets[2] = {};
    void ClearDamageLayers();
    // True when the first part has an overlay.
    bool HasDamageLayers() const;
    // The level of every overlay of that key.
    void SetDamageLevel(int32_t key, float level);

    void Update(float dt) override;
    void Cull() override;
    // Draws nothing: prepares the shared mesh for the parts that follow.
    void Render() override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // ---- State ------------------------------------------------------------------------------
    DMesh* mesh = nullptr; // one reference held
    DMeshPartNode* firstPart = nullptr; // in mesh frame order, linked through nextPart
    DMeshPartNode* lastPart = nullptr;
    int32_t partCount = 0;
    float colourScale = 1.0f; // the mesh's emissive factor at each draw
    bool cullBackFaces = true;
    bool depthTest = true;
    bool depthWrite = true; // honoured only while the opacity is above 0.5
    bool lit = true;
    bool shaded = true;
    DEnvCubeMap* envMap = nullptr;   // set by the owner
    DShadowMap* shadowMap = nullptr; // set by the owner
    DMeshAnimState animations[kMaxAnimations];
    bool animating = false;  // at least one animation played in this frame's update
    bool highDetail = false; // decided by every render

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    friend class DMeshPartNode;
    // Makes a part for every frame without "#" in its name; with placeAfter, each new part
    // is moved in the scene's list right behind the previous one (the first behind the node).
    bool BuildParts(bool placeAfter);
    void DeleteParts();
    void AppendPart(DMeshPartNode* part);
    void RemovePart(DMeshPartNode* part);
    // Poses every part driven by the animation at time (seconds from the range start).
    void PoseParts(int index, float time);
    bool ValidIndex(int index) const;
};
