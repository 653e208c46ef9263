#pragma once
// A jump gate of a tactical scene: the scene's end of a conduit gate (one per gate record of
// the conduit network that touches the location) or a temporary jump point through which
// ships arrive. One object of two parts, the script-object part and its node part, a corona
// node (the gate's vortex glow) that the scene's node list holds; deleting the node part
// destroys the whole gate.
//
// A gate opens when a user opens it (scripts, formations, the arrival camera) and closes a
// given delay after its last user lets go; every opening and closing sends a pulse through
// the glow and flashes the screen. A record gate settles back to a faint glow (level 0.1); a
// temporary gate marked delete-when-closed goes away once it is fully closed.

#include "engine/DCoronaNode.h"
#include "script/ScriptObject.h"

#include <cstdint>

class DEffectNode;
class DRingNode;
class TScene;
class UEntity;
struct ConduitGate;
struct DEfxFlare;

class SceneGate : public ScriptObject, public DCoronaNode {
public:
    static constexpr int32_t kTypeCode = 120;
    static constexpr uint32_t kBlockSize = 4247;
    // Kinds: the end of a conduit gate, a temporary jump point, a small temporary gate.
    enum Kind : int32_t { kRecordGate = 0, kJumpPoint = 1, kSmallGate = 2 };
    // Effects of the opening: the burst (280), the running vortex (282), the closing (281).
    static constexpr int kOpenEffect = 280;
    static constexpr int kCloseEffect = 281;
    static constexpr int kVortexEffect = 282;

    SceneGate() = default;
    // Releases the vortex effect, the flare and the ring; a record gate leaves the scene's
    // gate list and the present objects, and every scene pointer to it is cleared.
    ~SceneGate() override;

    // ---- script-object operations ----------------------------------------------------------
    // The linked entity's display name, "gate" without one.
    const char* GetName() override;
    PVector3 GetPosition() override { return position; }
    void SetVar(const char*, float) override {}
    // "gate" (any case) reads 1; every other name is unknown.
    bool GetVar(float* out, const char* name) override;
    // The name query takes the linked entity's name, "__gate__" without one.
    void HandleQuery(EntityQuery* query) override;

    // ---- node operations ---------------------------------------------------------------------
    void Update(float dt) override;
    // Projects the gate's position; the gate is on screen when the point lies in the
    // viewport in front of the camera; its screen box is the point +- 20 x the screen scale.
    void Cull() override;
    // The screen box of a viewport from the renderer's current view and projection.
    void UpdateScreenBox(int viewport);
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // ---- the gate ----------------------------------------------------------------------------
    // Sets the gate up in the scene: radii by kind, the glow, the flare; a record gate joins
    // the scene's gate list and present objects and takes its placement from the record.
    // False (the caller deletes the gate) when a part cannot be made.
    bool Init(TScene* scene, int kind, ConduitGate* record);
    // Places the gate (position, unit direction of its mouth).
    void PlaceAt(const PVector3& at, const PVector3& direction);
    // The first opener starts the opening (pulse unless immediate, effects 280 and 282);
    // the use count rises; the new count.
    int Open(bool immediate);
    // The use count falls; at 0 a close is pending after delay seconds. Nothing on a
    // closed gate (0).
    int Close(float delay);
    bool IsOpen() const { return useCount > 0; }
    void StartPulse(float amplitude);
    // The HUD marks of the gate (ticks when open, bracket when hovered, triangle when
    // selected) and, in group-move mode, its marker circle.
    void DrawMarker();
    // The gate's flash strength of the current pulse (0 when none).
    float FlashStrength() const;

    // ---- fields ------------------------------------------------------------------------------
    TScene* tscene = nullptr;
    ConduitGate* record = nullptr;
    int32_t kind = kRecordGate;
    int32_t temporary = 0;
    UEntity* linked = nullptr;
    PVector3 position = {};
    PVector3 direction = {0.0f, 0.0f, 1.0f};
    PVector3 otherPosition = {};
    PVector3 otherDirection = {0.0f, 0.0f, 1.0f};
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    int32_t useCount = 0;
    float openLevel = 0.0f;
    float targetLevel = 0.0f;
    float pulse = 0.0f;
    float pulseAmplitude = 0.0f;
    uint8_t closePending = 0;
    float closeDelay = 0.0f;
    uint8_t deleteWhenClosed = 0;
    PVector3 glowAxis = {};
    DColor glowColours[3] = {};
    DRingNode* ring = nullptr;
    DEfxFlare* flare = nullptr;
    DEffectNode* vortex = nullptr; // the running effect 282 (one reference held)
    // Screen box per viewport: left, top, right, bottom (pixels) and near depth.
    float screenBox[4][5] = {};
    uint8_t onScreenIn[4] = {};
    uint8_t onScreen = 0;
    // Where the gate of a jump out leads to (a destination entity, the arrival point and
    // direction there); set by a formation's jump.
    UEntity* destination = nullptr;
    PVector3 arrivalPoint = {};
    PVector3 arrivalDirection = {0.0f, 0.0f, 1.0f};

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    void ReleaseParts();
    // The world matrix from the placement: z along the direction.
    void RebuildWorld();
};
