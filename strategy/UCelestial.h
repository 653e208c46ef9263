#pragma once
// A celestial body: a star, planet or moon under a star system or under another body.
// Its own walks pass over nested bodies: what is "at" a body excludes its moons.

#include "strategy/UEntity.h"

#include <vector>

class USystem;
class UConduit;
struct ConduitGate;
struct CelestialPose;

// Command 7: a colony reports what it mined here over a period (years).
struct MinedCommand : EntityCommand {
    float energy = 0.0f;
    float stock = 0.0f;
    float period = 0.0f;
    MinedCommand(float e, float s, float p) : EntityCommand(CMD_REPORT_MINED), energy(e), stock(s), period(p) {}
};

class UCelestial : public UEntity {
public:
    static constexpr float kAbsent = 3.4028235e38f;

    void HandleCommand(EntityCommand* command) override;
    int SelectWhere(SelectionList* selection, ExprNode* condition, ScriptObject* context) override;
    bool IsKind(int kind) override;
    UCelestial* AsCelestial() final { return this; }
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    bool ActsInTurn() final { return false; }
    void TurnUpdate(float dt) final { UEntity::TurnUpdate(dt); }
    void PostTurn(float) final {}
    bool Init() override;
    bool ResolveLinks() override;
    // The battle trigger: a ship of the player meets a hostile one here (or a story mission
    // is here): the main view is asked for a scene and the turn is interrupted.
    void PreTurn(float dt) override;
    // The two halves of the pre-turn: whether an entity found below the body (not below a
    // nested body nor a hidden entity) is one of the player's ships that could fight, and,
    // when one is here, the battle asked for if hostile ships are here too.
    static bool IsPlayersFighter(UEntity* entity, int player);
    void MeetHostiles();
    // A battle here has ended (won, lost or left): the turn it interrupted, run again, does
    // not stop here once more, so that each place holds at most one battle a year and the
    // year goes on after it whatever became of the battle (the ships that were left here
    // meet again next year, when the fleets have had their turn to move).
    void BattleEnded(float date) { battleDate = date; }
    bool SetParent(UEntity* parent, int index) override;
    void CollectDescendants(CollectPredicate predicate, EntityList* list, void* arg) override;
    UEntity* FindDescendant(FindPredicate predicate, void* arg) override;
    void CollectAnyDescendants(CollectPredicate predicate, EntityList* list, void* arg) override;
    UEntity* FindAnyDescendant(FindPredicate predicate, void* arg) override;
    const char* GetKeyword() override { return "CELESTIAL"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    // Gravity from mass and radius; the orbit's year from the parent body's mass.
    void ComputeOrbit();
    // Orbit and spin angles (radians) at the universe's Date, or the active mission's pose.
    float GetOrbitAngle();
    float GetSpinAngle();
    const CelestialPose* FindMissionPose();

    // The open gates of every conduit that stand at this body (one per conduit).
    void CollectConduitGates(std::vector<ConduitGate*>& list);
    UConduit* FindConduit();

    // Colonies: may one be founded here now, start founding one, and the founding's progress.
    bool CanStartColony(bool haveColonyShip);
    bool StartColony(int colonyType);
    bool GetColonizingProgress(float* out);

    USystem* system = nullptr;
    int32_t Type = 0; // 1 star, 2 planet or moon
    float OrbitRad = 0.0f;
    float OrbitOrient[3] = {};
    float OrbitalPos = 0.0f;
    float YearLength = 0.0f;
    float Radius = 0.0f;
    float Mass = 0.0f;
    float Gravity = 0.0f;
    uint8_t SurfaceColony = 0;
    float pathDistance = 0.0f;
    UEntity* pathPredecessor = nullptr;
    uint32_t pathSearch = 0; // the route search that last set the two fields above
    float OrigYearsEnergy = 0.0f, OrigYearsStock = 0.0f;
    float YearsEnergy = 0.0f, YearsStock = 0.0f;
    float yearsMined = 0.0f;
    float AmortizeEnergy = 0.0f, AmortizeStock = 0.0f;
    float MoralFactor = 0.0f;
    int32_t moonCounter = 0;
    // A star keeps Color and Size, a planet Class and Mesh.
    float Color = 0.0f;
    float Size = 0.0f;
    char Class = 0;
    char Mesh[51] = {};
    char RingName[51] = {};
    float Ring[2] = {};
    char SurfMesh[52] = {};
    float AtmosColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Orientation[3] = {};
    float RotPos = 0.0f;
    float DayLength = 0.0f;
    // The date of the year in which a battle here ended last; absent (kAbsent) for none.
    float battleDate = kAbsent;
};
