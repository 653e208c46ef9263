#pragma once
// Inventables: everything the player can research or build. Theories, constructions, ship
// classes and device types (and, sharing the record base, races) are records of the
// universe's fixed tables; a record is defined when its id is not 0.

#include "script/ExprNode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DFile;
class DStream;
class UEntity;

enum InventableType : int32_t {
    INV_THEORY = 0,
    INV_SHIPCLASS = 1,
    INV_DEVICETYPE = 2,
    INV_CONSTRUCTION = 3,
};

struct URequirement {
    int32_t type = 0;
    int32_t index = 0;
    float percent = 0.0f;
};

struct ExprDeleter {
    void operator()(ExprNode* node) const { delete node; }
};
using ExprPtr = std::unique_ptr<ExprNode, ExprDeleter>;

// Set while "universe\tactics\tacticstypes.ini" is read: the default of
// bNotReallyInventable for every record read meanwhile.
extern bool g_notReallyInventableDefault;

class UInventable {
public:
    explicit UInventable(int32_t type) : type(type) {}
    virtual ~UInventable();
    UInventable(UInventable&&) = default;
    UInventable& operator=(UInventable&&) = default;

    // Sets Progress (constructions never fall back) and raises "%s.%d.advance".
    virtual void Advance(UEntity* location, float oldPercent, float newPercent);
    virtual const char* GetTypeName() const = 0;

    // The keywords every inventable knows; false for any other keyword.
    bool LoadField(DFile* file, const char* keyword);
    // THEORY and CONSTRUCTION: words until "end", the section keyword or the end of file.
    bool ReadSection(DFile* file, const char* sectionKeyword);

    bool IsDefined() const { return id != 0; }
    // May a project for it start now (not for the record's availability as such).
    bool CanStart();
    // True when it may start; the first time that holds the record becomes available.
    bool CheckAvailable();
    // When it may start, raises "%s.%d.check" with the progress and the place.
    bool RunCheck(UEntity* where);
    // Percent per year at where: the speed variables, the characters of a workshop and the
    // check hook weigh in; the rate is capped at 2.
    float GetProgressRate(UEntity* where);
    // Advances the record at its running place.
    void SetProgress(float percent);
    // Stops a running project (on exactly 1): tells the player who froze it and stops the
    // workshop's project.
    void Freeze(float on, const char* who);
    // The text of the key Name + " desc", or null when the text list has none.
    const char* GetDescription() const;
    // The "Invention_state" block of the save game (nothing for a record not worth saving).
    void SaveState(DStream* stream) const;
    // A construction whose BuildsWhat is 11 (founding a colony).
    bool IsColonyFounding() const { return type == INV_CONSTRUCTION && BuildsWhat == 11; }
    // Clears running, running place, availability and the progress a saved game lists (a
    // saved game is loaded).
    void ResetState();

    int32_t id = 0;
    char Name[64] = {};
    int32_t InfoID = 0;
    std::vector<URequirement> preconditions;
    ExprPtr items;
    float Progress = 0.0f;
    float YearsProgress = 0.0f;
    float EnergyCost = 0.0f;
    float MaterialCost = 0.0f;
    float XP = 0.0f;
    uint8_t bNotReallyInventable = 0;
    std::string Picture;
    int32_t type = 0;
    int32_t BuildsWhat = 0;
    std::vector<int32_t> buildsList;
    float SkillBonusRatio[3] = {};
    int32_t running = 0;
    UEntity* runningPlace = nullptr;
    uint8_t available = 0;

private:
    // Whether the universe pool hides the record ("<type>.<id>.hidden" is 1).
    bool HiddenByPool(ScriptObject* pool);

    // The slot of the hiding variable in a plain pool, found once for the record's id and
    // kept while the pool's variables are neither added to nor cleared (null: none there).
    struct HiddenSlot {
        const ScriptObject* pool = nullptr;
        uint64_t stamp = 0;
        int32_t id = 0;
        float* slot = nullptr;
        // The variable's name for the id nameId, written once (empty: not yet).
        std::string name;
        int32_t nameId = 0;
    } m_hidden;
};

class UTheory : public UInventable {
public:
    UTheory() : UInventable(INV_THEORY) {}
    const char* GetTypeName() const override { return "theory"; }
};

class UConstruction : public UInventable {
public:
    UConstruction() : UInventable(INV_CONSTRUCTION) {}
    const char* GetTypeName() const override { return "construction"; }
};
