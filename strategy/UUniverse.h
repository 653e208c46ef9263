#pragma once
// The universe: the one root entity of the strategic layer and the owner of every
// definition table of the game (civilizations, races, ship classes, device types, theories,
// constructions, characters, missions, categories and the settings sections). The
// application creates it once at start-up; its Init reads the whole universe database:
// definition sections through one section dispatcher, then the map (".system" and
// ".conduit" files whose root kind comes from the extension), missions and units, and last
// resolves the links between entities.

#include "strategy/UAISystem.h"
#include "strategy/UDeviceType.h"
#include "strategy/UEntity.h"
#include "strategy/UInventable.h"
#include "strategy/UMission.h"
#include "strategy/UNameIndex.h"
#include "strategy/UNpc.h"
#include "strategy/UReadAhead.h"
#include "strategy/URace.h"
#include "strategy/USettings.h"
#include "strategy/UShipClass.h"
#include "strategy/UTable.h"

#include <list>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

class UCelestial;
class UHistoryEvent;

class UUniverse : public UEntity {
public:
    static constexpr int kCivilizations = 10;
    static constexpr int kRaces = 50;
    static constexpr int kShipClasses = 200;
    static constexpr int kDeviceTypes = 300;
    static constexpr int kTheories = 100;
    static constexpr int kConstructions = 100;
    static constexpr int kNpcDefs = 70;
    static constexpr int kMissions = 100;
    static constexpr int kManeuvers = 10;
    static constexpr int kFormations = 10;
    static constexpr int kBuildings = 10;
    static constexpr int kRelations = 1275;

    UUniverse();
    ~UUniverse() override;

    bool IsKind(int kind) override;
    bool MayTrade() override { return false; }
    bool ActsAfterTurn() final { return false; }
    void PostTurn(float) final {}
    bool ActsBeforeTurn() final { return false; }
    void PreTurn(float) final {}
    bool Init() override;
    bool ResolveLinks() override;
    // The UNIVERSE section's own keywords ("MISSIONS", "nactmission", "GUIlimitedmode",
    // "GUInostarmap", "maneuver"); false for any other keyword or a bad value.
    bool LoadField(DFile* file, const char* keyword) override;

    // UEntity's name lookups, answered by a name index while a pass of loading keeps one
    // (the link pass, the strategy units) and by a walk of the tree otherwise.
    UEntity* FindByName(const char* text);
    UEntity* FindAnyByName(const char* text);
    // An entity of the tree took another name (new ships name themselves as they come in).
    void EntityRenamed(UEntity* entity, const char* oldName);
    // An entity and its subtree came into the tree or are about to leave it.
    void EntityTreeAdded(UEntity* entity);
    void EntityTreeRemoved(UEntity* entity);
    // The conduits of the tree, gathered once for the pass that links the star systems;
    // null outside that pass.
    const EntityList* ConduitsOfLinkPass() const { return m_linkPassConduits; }
    // The number of that pass, new for every pass of every universe.
    uint32_t LinkPass() const { return m_linkPass; }

    // ---- save sections ----
    // A saved game holds five sections of the universe: "UNIVERSE" (inventable progress,
    // maneuver and interface switches, the entity tree, the missions, the running mission),
    // "NPCS" (the characters' life states), "HISTORY", "RELATIONS" and "RACES" (the race
    // strategy states). The save game writes each keyword line before the body and "END"
    // after it; on loading it hands the file to the body's reader after the keyword.
    struct SaveSection {
        const char* keyword;
        void (*write)(UUniverse& universe, DStream* stream);
        bool (*read)(UUniverse& universe, DFile* file);
    };
    // The five sections in the order a saved game holds them.
    static const SaveSection* SaveSections(size_t* count);
    // The section of a keyword (compared without case), null for none.
    static const SaveSection* FindSaveSection(const char* keyword);

    // Empties the universe before a saved game is read: the entity tree, the inventables'
    // running and availability (their progress stays), the characters' states, the missions'
    // entity trees, the history, the maneuver and interface switches, the rule sets waiting
    // for deletion, and whatever pointed into the old tree (the running mission, the race
    // strategy plans, the view's target).
    void Reset();
    // The UNIVERSE body: "Invention_state" blocks, the maneuver and interface switches, the
    // entity tree, the MISSIONS block and the running mission.
    virtual void SaveState(DStream* stream, std::string& indent);
    // Reads a UNIVERSE body up to its "END"; then resolves the links of the new tree. False
    // on an unknown inventable or keyword, a bad value, an entity block that fails, a MISSIONS
    // block that fails, or links that do not resolve.
    bool LoadState(DFile* file);
    // The NPCS body: "<index> <state>" for every defined character.
    void SaveNpcStates(DStream* stream, std::string& indent);
    // Reads an NPCS body up to its "end"; pairs of an index without a definition are skipped.
    bool LoadNpcStates(DFile* file);
    // The MISSIONS block of the UNIVERSE body (the caller writes "MISSIONS" and "END").
    void SaveMissions(DStream* stream, std::string& indent);
    bool LoadMissions(DFile* file);
    // After a load: a mission the saved game did not hold (one added to the game since) keeps
    // the pool it had, under an id a loaded object may have taken over; such a pool gets a new
    // id, or the next save would write the id twice and not load.
    void RenumberDisplacedMissionPools();
    // Makes a defined mission the running one: its rule set the current mission rule set,
    // its pool bound as M. Another id is refused.
    bool SetActiveMission(int id);
    // No mission runs any more (the pool unbound, no current mission rule set).
    void ClearActiveMission();
    // A mission's scene begins at the location: its entity trees are read, its rule set
    // runs with its pool as M, the entities of its entities tree move under the location,
    // and it becomes the location's story mission in state 2 (running). False (logged)
    // while another mission runs, for a mission that does not exist, is placed elsewhere or
    // is used up, or whose entity blocks do not read.
    bool StartMission(int id, UEntity* location);
    // The running mission's scene ended: its evaluation texts go to the evaluation screen,
    // the entities it brought are deleted with both its trees, the location lets it go, and
    // the mission is placed again (reusable) or used up.
    void EndMission();

    // ---- database ----
    bool ReadDatabaseFile(const char* path);
    bool ReadDatabaseSections(DFile* file);
    // Empties the tree and every table (start of Init).
    void Clear();
    // Where the last load failed: the file, its line and what went wrong.
    const std::string& ErrorFile() const { return m_errorFile; }
    uint32_t ErrorLine() const { return m_errorLine; }
    const std::string& ErrorText() const { return m_errorText; }
    // The first failure of a load is kept; line 0: the file's current line.
    void SetError(DFile* file, const char* text, uint32_t line = 0);
    // The failure of a file that names what is missing elsewhere (ureader::NoteMissing): the
    // place at fault first, then file and its line.
    void SetErrorElsewhere(DFile* file);
    void ClearError();

    // ---- lookups ----
    UInventable* GetInventable(int type, int index);
    void SetPlayersRace(int race);
    int PlayersRace() const { return playersRace; }
    int GetRangeCategory(float distance) const;
    UShipType* FindShipType(int id);
    UShipType* FindShipTypeByName(const char* name);
    URace* RaceRecord(int index);
    UShipClass* GetShipClass(int index);
    UDeviceType* GetDeviceType(int index);
    UNpcDef* GetNpcDef(int index);
    float& Relation(int raceA, int raceB);
    float SetRelation(int raceA, int raceB, float value);
    float ChangeRelation(int raceA, int raceB, float delta);
    bool LoadRelations(DFile* file);
    // The bodies of the "RELATIONS" and "RACES" save sections.
    void SaveRelations(DStream* stream);
    void SaveRaces(DStream* stream);
    bool LoadRaces(DFile* file);

    // ---- the turn ----
    // The universe pool's "Date" (years), 0 without a pool.
    static float CurrentDate();
    // One turn of dt years: the three passes over the tree, the "turn" event, the global
    // bonuses, the date, the rule timers, new projects, the inbox and the races' plans. A
    // celestial body that asks for a battle interrupts it after the first pass.
    void TurnUpdate(float dt) override;
    // The journeys of the player's fleets for the turn, first of all its work.
    void MovePlayersFleets(float dt);
    // Clears the updated marks and calls PreTurn of every entity not removed, parents
    // before children. A celestial body's search for the player's ships is made by this
    // walk as it passes them: the bodies that hold one are listed, in walk order, to meet
    // the hostiles there once the walk is done.
    struct PreTurnBodies {
        int player = -1;
        std::vector<std::pair<UCelestial*, bool>> bodies; // body, holds a player's ship
    };
    // The walks record (pre-turn) and follow (turn update, post-turn) the order of the tree
    // in the read-ahead, when given one.
    static void PreTurnPass(UEntity* first, float dt, size_t owner = 0, PreTurnBodies* bodies = nullptr,
                            UReadAhead* ahead = nullptr);
    static void TurnUpdatePass(UEntity* entity, float dt, UReadAhead* ahead = nullptr);
    static void PostTurnPass(UEntity* first, float dt, UReadAhead* ahead = nullptr);
    // Deletes the removed entities of the tree with everything below them, in tree order
    // (children before the entity itself). Only the branches that lead to a marked entity
    // are entered.
    void DeleteRemoved();
    // Deletes the entity and its later siblings with their subtrees, children first.
    static void DeleteSubtrees(UEntity* entity);

    // ---- research and building ----
    // The defined records of a type that may start now and are not done or running
    // (constructions may always be built again).
    void ListAvailable(int type, std::vector<UInventable*>& list);

    // ---- history and inbox ----
    // Takes the event over: appends it to the history and hands an unread one to the mail
    // screen.
    void PostEvent(UHistoryEvent* event);
    void ClearHistory();
    // The body of the "HISTORY" save section, oldest first.
    void SaveHistory(DStream* stream);
    bool LoadHistory(DFile* file);
    // Writes every star system to its own file (the system export).
    bool SaveSystems();

    // ---- fields ----
    int32_t playersRace = 0;
    UCategories categories;
    UEnergySettings energy;
    UScanSettings scanning;
    UCrewSettings crew;
    UShortcutSettings shortcuts;
    UManeuver maneuvers[kManeuvers];
    UCivilization civilizations[kCivilizations];
    UTable<URace> races;
    UTable<UShipClass> shipClasses;
    UTable<UDeviceType> deviceTypes;
    UTable<UTheory> theories;
    UTable<UConstruction> constructions;
    UTable<UNpcDef> npcDefs;
    std::list<UShipType> shipTypes;
    UCitySettings city;
    UBuilding buildings[kBuildings];
    UTable<UMission> missions;
    int32_t nActMission = 0;
    // The id of the fleet last found as the player's while no fleet carries the flagship
    // (FindFleetOfRace); 0 for none. Not saved: a loaded game finds it afresh.
    uint32_t playersFleetId = 0;
    UAISystem aiSystem;
    UUnitType unitTypes[UUnitType::kCount];
    std::unique_ptr<UTypeChances> typeChances;
    UFormation formations[kFormations];
    uint8_t maneuverEnabled[kManeuvers] = {};
    std::vector<std::unique_ptr<UHistoryEvent>> history;
    uint8_t saveMode = 0;
    uint8_t busy = 0;
    uint8_t interrupted = 0;
    // During the turn's pre-turn pass: the repair sites every star system starts from (1 for
    // a race of traders, see USystem::PreTurn), worked out once for all systems.
    const int32_t* preTurnRepairSites = nullptr;
    // The tree is too large to stay in the cache between the turn's walks: they fetch the
    // entities ahead of them (see UReadAhead).
    bool turnReadsAhead = false;
    float relations[kRelations] = {};

private:
    bool ReadSection(DFile* file, const char* keyword, bool* endOfFile);
    bool LoadEntityFiles(const char* folder, const char* extension);
    bool ReadDatabaseFolder(const char* folder);
    void ComputeGlobalBonuses();
    // FindAnyByName's walk during a turn on a large tree.
    UEntity* FindAnyByNameAhead(const char* text);
    void ForgetAllMails();

    std::string m_errorFile;
    // The file each entity file's outermost entity came from, while the universe loads.
    std::map<const UEntity*, std::string> m_entityFiles;
    // What the last ResolveLinks that failed found: its error text and the entity's file.
    std::string m_unresolvedText;
    // Set when the database's "GAMELANGUAGE" chose the text column.
    bool m_languageChosen = false;
    std::string m_unresolvedFile;
    // The names of the tree while a pass of loading looks many of them up.
    UNameIndex m_names;
    // The names of the tree, following it as it changes: started when the map files load
    // (entities come, go, move, hide and take names at every line), it stays for the
    // lookups of the turns (a fleet's script asking for a system by its name every turn, the
    // free name of a new ship) until a reset, or another universe's index, takes over; a
    // turn that finds none following this tree starts it anew.
    UNameIndex m_treeNames;
    const EntityList* m_linkPassConduits = nullptr;
    uint32_t m_linkPass = 0;
    // The turn's list of the bodies the pre-turn walk passed, kept for its storage.
    PreTurnBodies m_preTurnBodies;
    // The slots of the universe pool that the global bonuses read and write, valid while
    // the pool keeps its stamp (pool null: to be gathered).
    static constexpr int kGlobalBonuses = 4;
    struct GlobalBonusSlots {
        const ScriptObject* pool = nullptr;
        uint64_t stamp = 0;
        std::vector<const float*> terms[kGlobalBonuses];
        float* result[kGlobalBonuses] = {};
    };
    GlobalBonusSlots m_bonusSlots;
    // The order of the whole tree as the last pre-turn walk met it.
    UReadAhead m_turnOrder;
    uint32_t m_errorLine = 0;
    std::string m_errorText;
};

// The one universe, while it lives.
extern UUniverse* g_universe;

// Entity files: the root's kind comes from the file's extension ("system", "conduit").
UEntity* LoadEntityFile(const char* path);
UEntity* LoadEntityTree(DFile* file);
