#pragma once
// A scene: the container of one 3D world. It owns the nodes of that world in one flat list,
// the colliders attached to them, an optional effect layer, the pool of finished effect
// nodes, and the camera state its render passes use.
//
// The frame: Update resets the camera shake and updates every active node in list order with
// dt times the time scale (a node may delete itself, or others, meanwhile). Render sets the
// projection and the shaken view, culls every active node in list order and draws the opaque
// ones at once, gathers the visible nodes under 2 pixels into one batch of points drawn after
// the opaque pass, and draws the translucent nodes (opacity below 1) last, in list order.
//
// The scene file: the scene's persistent block (671 bytes for a plain scene), a byte saying
// whether the scene has an effect layer, the node count, the type code and id of every node
// in list order, then every node's record in the same order. Every node exists before any
// record is read, so references between nodes travel as ids and resolve in any order.
//
// The space, tactical and city scenes derive from it; they fill its camera state and call its
// operations from their own update and render.

#include "engine/DCollider.h"
#include "engine/DColor.h"
#include "engine/DNode.h"
#include "platform/PMath.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class DEffectNode;
struct DEffectDef;
class DSceneEffects;
class DEfxRenderer;
class DSpace;
class DStream;
class DVertexBuffer;

class DScene {
public:
    static constexpr uint32_t kBlockSize = 671;
    static constexpr int kCameraSlots = 4;
    // The far-node points: position and colour, 16 bytes.
    static constexpr uint32_t kPointFvf = 0x42;
    static constexpr int kPointStride = 16;
    static constexpr int kPointGrowStep = 100;
    // Nodes whose screen extent is below this many pixels are drawn as points.
    static constexpr float kPointExtent = 2.0f;

    // An empty scene without a renderer; Init or Load makes it usable.
    DScene();
    // Deletes every node, the colliders still listed, the pooled effect nodes, the effect
    // layer and the point buffer.
    virtual ~DScene();
    DScene(const DScene&) = delete;
    DScene& operator=(const DScene&) = delete;

    // ---- The scene operations, in their order (the destructor comes first) ----------------
    // Deletes every node (the first until none is left) and empties the point buffer.
    virtual void DeleteNodes();
    // Prepare on every node in list order, false at the first failure; then ambient light 0.
    virtual bool PrepareNodes();
    virtual void Update(float dt);
    virtual void Render();
    // Writes the scene file. The block is written unless the block flag is set (a derived
    // scene writes its larger block first); whoever starts a save clears the flag.
    virtual bool Save(DStream* stream);

    // renderer: the argument, or the effect system's; false when there is neither, or when
    // the effect layer or the point buffer cannot be made.
    bool Init(DSceneEffects* effects, DSpace* renderer, bool withEffectLayer);
    // Reads a scene file into a scene that holds no nodes yet (anything it held is deleted
    // first). False on a short or inconsistent file, an unknown type code or a node record
    // that fails; what was built until then stays in the scene and goes with its destructor.
    bool Load(DStream* stream, DSceneEffects* effects, DSpace* renderer);

    // The shaken view matrix, built once per frame.
    void BuildViewMatrix();
    // Adds dt to the effect layer's clock (nothing without a layer).
    void AdvanceEffectTime(float dt);
    // Hands the effect layer the camera position and draws it (nothing without a layer).
    void RenderEffects();
    // The sound listener takes the camera position and view matrix, then the effect system
    // updates its sounds and music (nothing without an effect system).
    void UpdateSound(float dt);
    // The screen flashes of the effect system, at the end of each rendered pass.
    void DrawOverlays();

    // ---- Effects (DEffectNode.cpp) ----------------------------------------------------------
    // A new effect instance of the definition (copied whole) at the scale, built, at the
    // position when one is given; it holds one reference, which it drops when it finishes.
    // Null (nothing left behind) when it cannot be made or built.
    DEffectNode* SpawnEffect(const DEffectDef* definition, float scale, const float position[3]);
    // The same with definition n of the effect system: null for a number outside 1..299, one
    // that no file defined, or a scene without an effect system.
    DEffectNode* SpawnEffectByNumber(int n, float scale, const float position[3]);

    // The first node in list order with that id, or null.
    DNode* FindNode(uint32_t id) const;
    // Moves a node of the list to the place right behind another (walks in progress carry
    // on as if it had left and joined there).
    void MoveNodeAfter(DNode* node, DNode* after);
    // Screen box (x, y in viewport pixels, depth) of the cube [-1, 1]^3 under the matrix;
    // true when it touches the viewport and the depth range.
    bool ProjectBox(const PMatrix& matrix, PVector3* min, PVector3* max);
    // The same over a 14-point proxy of the unit sphere.
    bool ProjectSphere(const PMatrix& matrix, PVector3* min, PVector3* max);
    // The nearest collider hit along a ray; false (collider null, t = FLT_MAX) without a hit.
    bool RayTest(const PVector3& origin, const PVector3& direction, DCollider** hit, float* t);

    // The node factory: reads a type code and an id and makes a new empty node of that class
    // at the tail of the scene's node list, with that code and id. Null for an unknown code
    // (nothing more is read) or a short read.
    static DNode* CreateNode(DStream* stream, DScene* scene);

    // ---- Run-time state --------------------------------------------------------------------
    DSpace* space = nullptr;
    DSceneEffects* effects = nullptr;   // the game's effect system, not owned
    DEfxRenderer* effectLayer = nullptr; // owned
    DNodeList nodes;                     // owned
    DColliderList colliders;             // every collider attached to a node of the scene
    DEffectNode* effectPool = nullptr;   // finished effect nodes kept for reuse (owned)
    int32_t effectPoolCount = 0;
    bool blockDone = false;

    // ---- Persistent block --------------------------------------------------------------------
    uint32_t nodeCounter = 0;   // the last number used for a node id
    float timeScale = 1.0f;     // multiplies dt for every node update
    bool shakeAllowed = true;
    bool envPass = false;       // rendering the environment cube map: only nodes marked for it
    bool shadowPass = false;    // a shadow map is rendering the scene
    PVector3 slotEye[kCameraSlots] = {};  // camera slots of the derived scenes
    PVector3 cameraPosition = {};
    PMatrix projection = {};
    PMatrix slotView[kCameraSlots] = {};
    PMatrix view = {};
    PMatrix cameraTranslation = {};
    float shakeAmplitude = 0.0f; // degrees; reset by every update
    PMatrix shakeMatrix = {};
    PMatrix shakenView = {};
    DVertexBuffer* pointBuffer = nullptr; // owned
    bool shakeValid = false;

protected:
    // The scene's block codec (a derived scene with a larger block handles this range first).
    void GetBlock(const DBlock& block);
    void PutBlock(DBlock& block) const;

private:
    friend class DNode;
    friend struct DNodeList;

    bool MakeLayerAndPoints(bool withEffectLayer);
    void FreeLayerAndPoints();
    void DestroyContents();
    // Checks the tree the node records built: every node's own parent id agrees with the
    // child list that holds it.
    bool CheckLoadedTree() const;
    void AddPoint(const DNode* node);
    void DrawPoints();
    // Walks the node list so that nodes may leave it (or join it) during the walk.
    template <class F> void Walk(F visit);
    void NodeLeaving(DNode* node);

    std::vector<DNode**> m_walks; // the cursors of the walks in progress
    std::vector<DNode*> m_walkOrder; // the nodes as the last walk met them (load hints only)
    std::unordered_map<uint32_t, DNode*>* m_loadIndex = nullptr; // ids while a file loads
};
