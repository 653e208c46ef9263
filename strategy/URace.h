#pragma once
// Civilizations and races. Every race belongs to one of up to ten civilizations; a
// civilization has a name, two effect colours and a mystery (a theory whose progress scripts
// read and set). A race is a record of the universe's table of 50 (sharing the inventable
// base) with its civilization, its interface colour, its tactics settings, its battle AI
// attitude and, for a race that plays on its own, its strategy logic.

#include "strategy/UInventable.h"
#include "strategy/USettings.h"

#include <memory>

class URaceAI;
class URaceLogic;
class UUniverse;

struct UCivilization {
    int32_t word = 0;
    int32_t TheoryId = 0;
    char Name[52] = {};
    float EffectColor[4] = {};
    float EffectColorB[4] = {};

    // The CIVILIZATION section: up to the next "CIVILIZATION" or "END" or the end of file.
    bool ReadSection(DFile* file);
    // The mystery theory's progress / 100; 1 without a theory.
    float GetMystery() const;
    float SetMystery(float fraction);
};

class URace : public UInventable {
public:
    URace();
    ~URace() override;
    URace(const URace&) = delete;
    URace& operator=(const URace&) = delete;
    const char* GetTypeName() const override { return "race"; }

    // The RACE section: up to the next "RACE" or "END" or the end of the file.
    bool ReadSection(DFile* file, UUniverse* universe);
    // Called by the turn with the new date; does nothing.
    virtual void YearlyUpdate(float date);

    uint8_t exists = 0;
    UCivilization* civilization = nullptr;
    int32_t civilizationIndex = -1;
    float GUIColor[4] = {};
    URaceTactics tactics;
    std::unique_ptr<URaceAI> ai;
    std::unique_ptr<URaceLogic> logic;
};
