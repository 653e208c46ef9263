#pragma once
// A formation: several ships of one tactical scene flying in shape behind a leader, able to
// carry out one maneuver together: an ordinary formation, the formation shield (a bubble
// around the whole group, maneuver 3), the jump out through a gate (maneuver 5) and the
// arrival through a gate (maneuver 6). The formation picks leader and maneuver, hands the
// shape to the ships' pilots (each follower steers to its slot) and sequences the group
// maneuvers frame by frame: it waits until every ship is in place, staggers the starts, opens
// and closes the gates, moves the universe entities to the jump's destination and finally
// dissolves itself.
//
// One object of two parts: the script-object part and the node part that the scene's node
// list holds. Deleting the node part destroys the whole formation.

#include "engine/DNode.h"
#include "script/ScriptObject.h"

#include <cstdint>

class DShieldHitNode;
class SceneGate;
class TDevice;
class TScene;
class TShip;
class TShot;
class UEntity;
struct FleetEntry;
struct UManeuver;

class TFormation : public ScriptObject, public DNode {
public:
    static constexpr int32_t kTypeCode = 105;
    static constexpr uint32_t kBlockSize = 379;
    static constexpr int kMaxIndices = 4;
    // The maneuvers with a behaviour of their own.
    enum : int32_t { kShieldManeuver = 3, kJumpOutManeuver = 5, kJumpInManeuver = 6 };

    TFormation() = default;
    // Releases the gates and the shield, lets every member go, makes the scene's shots that
    // aim at the formation lose their target, leaves the scene's list and frees the index.
    ~TFormation() override;

    // ---- script-object operations ------------------------------------------------------------
    // The current maneuver's name, "Maneuver" without one.
    const char* GetName() override;
    // The centre of the first member (the origin without members).
    PVector3 GetPosition() override;
    void SetVar(const char*, float) override {}
    // "formation" 1, "maneuver" the current maneuver's id, "leader" the leader's script id;
    // other names are unknown.
    bool GetVar(float* out, const char* name) override;

    // ---- node operations ---------------------------------------------------------------------
    void Update(float dt) override;
    bool Load(DStream* stream) override;
    bool Save(DStream* stream) override;

    // ---- the formation -----------------------------------------------------------------------
    // Joins the scene (node type 105), its formation list and the lowest free index slot.
    bool Init(TScene* scene);
    void AddMember(TShip* ship);
    void RemoveMember(TShip* ship);
    // A member gets a new order: it leaves and the rest re-arranges.
    void Leave(TShip* ship);
    // Drops members that cannot fly, chooses leader and maneuver and hands the shape to the
    // ships and their pilots. With onlyIfChanged it stops when nobody was dropped.
    void Arrange(bool onlyIfChanged);
    // Puts every follower with a pilot at its slot at once (mirrored: the slot pulled in).
    void PlaceWings(bool mirrored);
    // Places members at the ship placements of a mission jump point.
    void PlaceAtJumpPoint(const FleetEntry& point);
    // The largest distance from the leader's centre to a member's centre plus 1.1 of the
    // member's radius (0 without a leader).
    float Radius();
    // A shot hits the formation shield: its shield damage goes to the members' shields and
    // its strength is cut by the shield's defence.
    void AbsorbShot(TShot* shot, const PVector3* hitPoint);
    // Dismisses the shield and lets go of the exit and arrival gates (closing the ones it
    // opened, deleting the temporary ones it did not).
    void ReleaseGates();
    bool IsMember(const TShip* ship) const;
    // A gate of the scene is going: every formation forgets it.
    static void GateGone(TScene* scene, SceneGate* gate);
    // A maneuver record 1..9 of the universe, null for another number or an unused one.
    static const UManeuver* ManeuverRecord(int id);

    // ---- fields -------------------------------------------------------------------------------
    TScene* tscene = nullptr;
    TFormation* prevFormation = nullptr;
    TFormation* nextFormation = nullptr;
    TDevice* maneuverDevice = nullptr;
    TShip* preferredLeader = nullptr;
    const UManeuver* requestedManeuver = nullptr;
    SceneGate* gateToUse = nullptr;
    ScriptObject* jumpDestination = nullptr;
    uint8_t jumpWhereStanding = 0;
    int32_t jumpPointIndex = 0;
    float arrivalDelay = 0.0f;
    TShip* firstMember = nullptr;
    TShip* lastMember = nullptr;
    int32_t memberCount = 0;
    TShip* leader = nullptr;
    TDevice* leaderDevice = nullptr;
    const UManeuver* currentManeuver = nullptr;
    int32_t index = 0;
    float shieldRadius = 0.0f;
    uint8_t delaysAssigned = 0;
    uint8_t go = 0;
    int32_t membersAtAssignment = 0;
    DShieldHitNode* shield = nullptr;
    float shieldDemand = 0.0f;
    float shieldEnergy = 0.0f;
    uint8_t shieldLow = 0;
    SceneGate* exitGate = nullptr;
    SceneGate* arrivalGate = nullptr;
    float rearrangeCountdown = 0.0f;
    uint8_t exitGateOpen = 0;
    uint8_t arrivalGateOpen = 0;
    float jumpProgress = 0.0f;
    // The formation made its exit gate itself.
    uint8_t ownsExitGate = 0;

protected:
    uint32_t BlockSize() const override { return kBlockSize; }
    void GetBlock(const DBlock& block) override;
    void PutBlock(DBlock& block) const override;

private:
    // The in-position flags and charge delays of the members (what the ships' motion keeps
    // for a formation).
    void UpdateMemberStates(float dt);
    void CompleteJumpOut();
    void Unlink();
    bool m_linked = false;
    bool m_indexTaken = false;
};
