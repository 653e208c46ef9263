#pragma once
// A conduit: a network of jump gates, each standing at one celestial body. A fleet that
// enters at one gate may leave at any other open gate after the conduit's travel time.
// Every ".conduit" file holds one, attached directly under the universe.

#include "strategy/UEntity.h"

#include <list>
#include <string>

class UCelestial;
class UConduit;
class USystem;

struct ConduitGate {
    std::string name;
    UCelestial* celestial = nullptr;
    UConduit* conduit = nullptr;
    float vectors[3][3] = {};
};

class UConduit : public UEntity {
public:
    void HandleCommand(EntityCommand* command) override;
    bool IsKind(int kind) override;
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    bool ActsInTurn() final { return false; }
    void TurnUpdate(float dt) final { UEntity::TurnUpdate(dt); }
    void PostTurn(float) final {}
    bool ActsBeforeTurn() final { return false; }
    void PreTurn(float) final {}
    bool Init() override;
    bool ResolveLinks() override;
    const char* GetKeyword() override { return "CONDUIT"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    ConduitGate* FindGate(const UCelestial* celestial);
    UCelestial* GateInSystem(const USystem* system);
    ConduitGate* FindGateRecordInSystem(const USystem* system);
    bool CloseGate(const UCelestial* celestial);
    bool OpenGate(const UCelestial* celestial);

    float Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float GUIColor[4] = {};
    float Background[8] = {};
    std::list<ConduitGate> gates; // open, in file order
    int32_t NumStars = 0;
    float Gravity = 1.0f;
    float pathDistance = 0.0f;
    UEntity* pathPredecessor = nullptr;
    uint32_t pathSearch = 0; // the route search that last set the two fields above
    uint8_t revealed = 0;
    float TravelTime = 0.0f;
    float AlienTravelTime = 0.0f;
    std::list<ConduitGate> closedGates;
};
