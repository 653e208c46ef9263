#pragma once
// Missions: scripted scenes the player plays at one location of the universe. Up to 99 are
// defined by "MISSION" sections, one in each ".ini" file of "universe\missions\". Each has
// its own variable pool, rule set, briefings, objectives, consequences and conclusions, a
// scene description and two entity trees read when the mission starts.

#include "script/ExprNode.h"
#include "script/cRuleSet.h"
#include "strategy/UInventable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DFile;
class DGuiListBox;
class StateMachine;
class UEntity;
class VarTree;
struct MissionObjective;

// One row of the objectives list as the interface shows it.
struct ObjectiveRow {
    enum State { IN_PROGRESS, COMPLETED, FAILED };
    const MissionObjective* objective = nullptr;
    State state = IN_PROGRESS;
    // The translated text, and the picture of the row's icon.
    std::string text;
    const char* picture = nullptr;
    uint32_t color = 0;
};

struct BriefingSlot {
    char textKey[50] = {};
    ExprPtr condition;
    int32_t type = 0; // 0 none, 1 default NPC only, 2 "selectmax", 3 "ifexists"
    int32_t defaultNpc = -1;
    int32_t chosenNpc = -1;
};

struct MissionObjective {
    int32_t number = 0;
    std::string inProgress, completed, failed;
    uint8_t primary = 1;
};

struct MissionItem {
    ExprPtr condition;
    std::string textKey;
};

struct CelestialPose {
    UEntity* body = nullptr;
    // The body's name, by which a new tree (a loaded game) finds it again.
    std::string bodyName;
    float orbitAngle = 0.0f;
    float spinAngle = 0.0f;
    std::string text;
};

struct ShipPose {
    std::string name;
    float position[3] = {};
    float rotation[3] = {};
};

struct FleetEntrySlot {
    uint8_t used = 0;
    std::string name;
    int32_t shipClass = 0;
    float position[3] = {};
    float rotation[3] = {};
};

struct FleetEntry {
    static constexpr int kSlots = 21;
    uint8_t used = 0;
    uint8_t gate = 0;
    std::string gateName;
    float vectors[2][3] = {};
    FleetEntrySlot ships[kSlots];
};

// The six fleet entries of a mission, made when the first of them is asked for: of the
// hundred mission records of the universe only those whose missions place fleets hold them.
// Reading an entry of a mission that made none reads an unused entry.
class FleetEntries {
public:
    static constexpr int Count = 6;
    FleetEntry& operator[](size_t i)
    {
        if (!m_entries)
            m_entries = std::make_unique<FleetEntry[]>(Count);
        return m_entries[i];
    }
    const FleetEntry& operator[](size_t i) const
    {
        static const FleetEntry unused;
        return m_entries ? m_entries[i] : unused;
    }
    bool Made() const { return m_entries != nullptr; }

private:
    std::unique_ptr<FleetEntry[]> m_entries;
};

class UMission {
public:
    static constexpr int kBriefings = 5;
    static constexpr int kFleetEntries = FleetEntries::Count;

    UMission();
    ~UMission();
    UMission(const UMission&) = delete;
    UMission& operator=(const UMission&) = delete;

    // The mission section after "MISSION <id>": reads to the "entities" or "dynamic"
    // block, "end" or the end of the file.
    bool ReadSection(DFile* file);
    bool IsDefined() const { return id != 0; }
    // One "entities" or "dynamic" block (a list of entity blocks up to "end") into the
    // entities or dynamic root. With create a root is made first ("Root %d" or "HRoot %d");
    // without one the list's last entity becomes the root. The ship poses are applied, the
    // root's children marked FromMission and the links resolved. False for another word or a
    // block that fails.
    bool ReadEntityBlock(DFile* file, const char* word, bool create);
    // Each ship pose goes to the first visible ship of that name below root.
    void ApplyShipPoses(UEntity* root);
    // Deletes both entity trees (both roots become null).
    void DeleteEntityTrees();
    // The celestial poses find their bodies again in the universe's tree (null when gone).
    void ResolvePoses();
    // Reads the mission's entity blocks from its file (from where the section's keywords
    // ended) into new roots; false at the first block that fails.
    bool ReadEntityTrees();

    // The story location: the entity that carries the mission (null: none). The mission is
    // placed (state 1) when it gets one.
    void SetStoryLocation(UEntity* location);
    // Sets "Mission<id>" in the mission's pool and tells the strategy rules ("MissionState"
    // with the id) when it changes.
    void SetMissionState(float state);
    float MissionState();
    // The briefing slots choose their presenters among the player's characters.
    void SelectBriefingNpcs();
    // The presenter of a slot 0..4 (the default when none was chosen); -1 for another slot.
    int GetBriefingNpc(int slot) const;
    // The translated text of a slot, null for another slot.
    const char* GetBriefingText(int slot) const;
    // The objectives that are not hidden, each with its state, text, picture and colour:
    // what the interface's objectives list shows, row by row.
    std::vector<ObjectiveRow> GetObjectiveRows();
    // Fills the interface's objectives list: one row per shown objective, its "text" child
    // showing the row's text and its "icon" child the row's picture and colour.
    void ShowObjectives(DGuiListBox* list);
    // The machine template of that name (ignoring case), null (logged) for none.
    StateMachine* FindMachineTemplate(const char* name);
    // The same without a word in the log: null when the mission has none of that name.
    StateMachine* OwnMachineTemplate(const char* name);
    // Every ship of the dynamic tree goes into the running tactical scene's reserve; false
    // at the first the scene refuses (true without a dynamic tree).
    bool SpawnStaticShips();
    // The consequences and conclusions whose condition holds go to the evaluation screen.
    void FillEvaluation();
    // The scene's camera point for planet approaches ("position" of the scene block); a
    // mission leaves it at the origin when it sets none. False then.
    bool GetCameraPoint(float out[3]) const;

    // The colours of the objective rows: completed, failed, in progress.
    static constexpr uint32_t kObjectiveColors[3] = {0xFF5CE07A, 0xFFE05050, 0xFFE0D070};
    int32_t id = 0;
    // The record's number in the universe's table: a record no mission file defined has no
    // id, yet a script may bind a place to its number.
    int32_t slot = 0;
    int32_t Number() const { return id ? id : slot; }
    char Name[52] = {};
    BriefingSlot briefings[kBriefings];
    std::vector<MissionObjective> objectives;
    std::vector<MissionItem> consequences, conclusions;
    std::string fileName;
    int32_t description = 0;
    uint8_t used = 0, reusable = 0;
    std::vector<CelestialPose> celestialPoses;
    float scenePosition[3] = {};
    std::vector<ShipPose> shipPoses;
    FleetEntries fleetEntries;
    std::unique_ptr<VarTree> pool;
    // The mission's rules; the pool is its pool.
    cRuleSet rules;
    UEntity* entitiesRoot = nullptr;
    UEntity* dynamicRoot = nullptr;
    UEntity* storyLocation = nullptr;
    uint32_t entityBlocksPosition = 0;
    std::vector<std::unique_ptr<StateMachine>> machineTemplates;
};
