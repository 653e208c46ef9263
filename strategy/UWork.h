#pragma once
// Colony workshops (building or research) and the projects running in them: a project
// advances the inventable it works on until it reaches 100 percent.

#include "strategy/UEntity.h"

class UInventable;

class UWorkshop : public UEntity {
public:
    enum : int32_t { BUILD = 0, RESEARCH = 1 };

    // Command 13 stops the workshop's first project. Commands 27 (a new character) and 34
    // (move the colony out) are the colony's business: the workshop passes them up, so that
    // its projects and the rule hooks that name it as their place reach the colony.
    void HandleCommand(EntityCommand* command) override;
    // Query 19: research workshops make theories, ship classes and device types, build
    // workshops constructions.
    void HandleQuery(EntityQuery* query) override;
    bool IsKind(int kind) override;
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    void PostTurn(float) final {}
    bool ActsBeforeTurn() final { return false; }
    void PreTurn(float) final {}
    bool Init() override;
    const char* GetKeyword() override { return "UWORKSHOP"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    int32_t workshopKind = BUILD;
};

class UWork : public UEntity {
public:
    ~UWork() override;

    // Command 4: the pool's grant advances the project; at 100 percent it completes (its
    // message, and for a construction the command of what it builds, sent to its parent).
    // Command 27 goes to the parent.
    void HandleCommand(EntityCommand* command) override;
    // Query 1: what the project wants per year while its check allows it (otherwise it is
    // marked removed); query 2: what it received last turn.
    void HandleQuery(EntityQuery* query) override;
    bool IsKind(int kind) override;
    bool Init() override;
    bool ResolveLinks() override;
    // A project whose check no longer allows it is marked removed.
    void PostTurn(float dt) override;
    bool ActsBeforeTurn() final { return false; }
    void PreTurn(float) final {}
    const char* GetKeyword() override { return "UWORK"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    void SetBase(UInventable* inventable);
    // The project ends here before its turn is out (stopped with the project page's None,
    // replaced by another choice, no longer allowed by its check): marked removed, and what it
    // works on runs here no more from this moment, so that it may be taken up again at once.
    void Stop();
    // The project reached 100 percent: marked removed, its message posted, and what a
    // construction builds ordered from the parent.
    void Complete();

    UInventable* base = nullptr;
    float Progress = 0.0f;
    float PrevProgress = 0.0f;
    float ActEnergy = 0.0f;
    float ActStock = 0.0f;
    float lastStep = 0.0f;
    float speedFactor = 0.0f;
    int32_t loadedType = 0;
    int32_t loadedIndex = 0;

private:
    // What the project works on runs here no more: its place is cleared where it is still
    // this workshop (or none), and a theory, ship class or device type is free to start again.
    // Once only: a project stopped in a turn and deleted at the turn's end must not clear the
    // marks of the one that took its place.
    void ReleaseBase();
    // Its check no longer allows it: released and marked, to be deleted by the turn's end (it
    // is asked in the middle of a walk over the tree, so it cannot go at once).
    void Drop();

    UEntity* m_workshop = nullptr;
    bool m_released = false;
};
