#pragma once
// Non-player characters: the scientists, engineers and warriors who join the player's
// colonies. The database defines up to 69 of them (UNpcDef); each definition is born at
// most once as a UNpc entity.

#include "strategy/URaceUnit.h"

#include <list>
#include <string>
#include <vector>

enum NpcState : int32_t { NPC_UNBORN = 0, NPC_LIVING = 1, NPC_DECEASED = 2 };

class UNpcDef {
public:
    // The NPC section after its index: words until "end" or the end of the file.
    bool ReadSection(DFile* file);
    // One word of the section ("Name" reads its value); false for an unknown word.
    bool ReadWord(DFile* file, const char* word);
    bool HasKeyword(const char* word) const;
    const char* GetProfessionName() const;

    int32_t id = 0;
    std::list<std::string> history; // newest first
    int32_t state = NPC_UNBORN;
    uint8_t engineer = 0, scientist = 0, fighter = 0;
    int32_t story = 0; // 0 RANDOM, 1 STORY
    char Name[52] = {};
    std::vector<std::string> KEYWORDS;
};

class UNpc : public URaceUnit {
public:
    UNpc() = default;
    // A character born from its definition (the definition becomes LIVING).
    UNpc(UNpcDef* definition, float engineering, float science, float military, float charisma);
    ~UNpc() override;

    void SetVar(const char* name, float value) override;
    bool GetVar(float* out, const char* name) override;
    void AddXP(float engineering, float science, float military, float charisma) override;
    bool IsKind(int kind) override;
    bool ActsBeforeTurn() final { return false; }
    void PreTurn(float) final {}
    bool Init() override;
    // Ageing: past 50 years a character may die each year (more likely the older it is and
    // the higher "G_NpcDieChance"); its death is a history event. Nothing happens while it
    // travels through a conduit.
    void TurnUpdate(float dt) override;
    const char* GetKeyword() override { return "NPC"; }
    bool LoadField(DFile* file, const char* keyword) override;
    bool SaveFields(DStream* stream, std::string& indent) override;

    bool HasKeyword(const char* word);
    UNpcDef* Definition() const;

    float Engineering = 0.0f;
    float Science = 0.0f;
    float Military = 0.0f;
    float Age = 0.0f;
    float Born = 0.0f;
    float Charisma = 0.0f;
    int32_t DEFID = 0;
};

// A new character joins the location: the first unborn RANDOM definition whose profession
// matches the largest of the three skills is born there, with the four values, and the
// player hears of it. Null when no definition fits.
UNpc* SpawnNpc(UEntity* location, float engineering, float science, float military, float charisma);
