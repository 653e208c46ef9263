#include "strategy/UUniverse.h"

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DFileFind.h"
#include "engine/DFileSystem.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "screens/DialogDef.h"
#include "screens/GIMail.h"
#include "script/AIScripts.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/EntityFactory.h"
#include "strategy/UCelestial.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/URaceAI.h"
#include "strategy/URaceLogic.h"
#include "strategy/UReader.h"
#include "strategy/USystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

using namespace ureader;

UUniverse* g_universe = nullptr;

namespace {
// The language column chosen by "GAMELANGUAGE" when no application is running (tests,
// tools).
int g_languageColumn = 0;

int LanguageColumn() { return g_gameApplication ? g_gameApplication->languageIndex : g_languageColumn; }

void SetLanguageColumn(int column)
{
    g_languageColumn = column;
    if (g_gameApplication)
        g_gameApplication->languageIndex = column;
}

bool DeviceDefined(int type)
{
    UDeviceType* t = g_universe ? g_universe->GetDeviceType(type) : nullptr;
    return t && t->IsDefined();
}

// Files of the database in reading order; the text list is read in between.
const char* const kDatabaseFiles[] = {
    "universe\\tactics\\races.ini",          "universe\\tactics\\tacticsbase.ini",
    "universe\\tactics\\tacticsai.ini",      "universe\\strategy\\theories.ini",
    "universe\\tactics\\tacticstypes.ini",   "universe\\strategy\\technologies.ini",
    "universe\\strategy\\constructions.ini", "universe\\strategy\\NPCs.ini",
    "universe\\strategy\\colonytypes.ini",   "universe\\tactics\\shiptypes.ini",
    "universe\\strategy\\city.ini",          "universe\\texts\\dialogs.ini",
    "universe\\texts\\diplomacy.ini",
};
constexpr const char* kNotReallyInventableFile = "universe\\tactics\\tacticstypes.ini";
} // namespace

namespace {
// The rule sets' "AddMachine" and the saved rule sets look here first: the templates of the
// mission that runs.
StateMachine* ActiveMissionMachine(const char* name)
{
    UUniverse* u = g_universe;
    if (!u || u->nActMission < 1 || u->nActMission >= UUniverse::kMissions)
        return nullptr;
    return u->missions[u->nActMission].OwnMachineTemplate(name);
}
} // namespace

UUniverse::UUniverse()
{
    g_universe = this;
    SetMissionMachineSource(&ActiveMissionMachine);
    Clear();
}

UUniverse::~UUniverse()
{
    // The entities reach into the tables while they go: they go first.
    while (FirstChild())
        delete FirstChild();
    ForgetAllMails();
    history.clear();
    if (g_universe == this)
        g_universe = nullptr;
}

bool UUniverse::IsKind(int k) { return k == KIND_UNIVERSE || UEntity::IsKind(k); }

void UUniverse::Clear()
{
    UUniverse* previous = g_universe;
    g_universe = this;
    ClearActiveMission();
    m_turnOrder.Clear();
    while (FirstChild())
        delete FirstChild();
    ForgetAllMails();
    history.clear();
    playersRace = 0;
    categories = UCategories();
    energy = UEnergySettings();
    scanning = UScanSettings();
    crew = UCrewSettings();
    shortcuts = UShortcutSettings();
    for (auto& m : maneuvers)
        m = UManeuver();
    for (auto& c : civilizations)
        c = UCivilization();
    races.Reset(kRaces);
    shipClasses.Reset(kShipClasses);
    deviceTypes.Reset(kDeviceTypes);
    theories.Reset(kTheories);
    constructions.Reset(kConstructions);
    npcDefs.Reset(kNpcDefs);
    shipTypes.clear();
    city = UCitySettings();
    for (auto& b : buildings)
        b = UBuilding();
    missions.Reset(kMissions);
    for (int i = 0; i < kMissions; ++i)
        missions[i].slot = i;
    nActMission = 0;
    aiSystem = UAISystem();
    for (auto& u : unitTypes)
        u = UUnitType();
    if (typeChances)
        *typeChances = UTypeChances();
    else
        typeChances = std::make_unique<UTypeChances>();
    for (auto& f : formations)
        f = UFormation();
    std::memset(maneuverEnabled, 0, sizeof maneuverEnabled);
    std::memset(relations, 0, sizeof relations);
    busy = interrupted = 0;
    for (auto& d : g_colonyDescs)
        d = UColonyDesc();
    g_globalSkillBonus = 0.0f;
    g_notReallyInventableDefault = false;
    DialogDef::ClearAll();
    DiplomacyDialogDef::ClearAll();
    m_errorFile.clear();
    m_errorLine = 0;
    m_errorText.clear();
    m_entityFiles.clear();
    g_universe = previous ? previous : this;
}

void UUniverse::ClearError()
{
    m_errorFile.clear();
    m_errorLine = 0;
    m_errorText.clear();
}

void UUniverse::SetError(DFile* file, const char* text, uint32_t line)
{
    if (!m_errorText.empty())
        return; // the first failure is the one to report
    m_errorFile = file ? file->Path() : "";
    m_errorLine = file ? (line ? line : file->Line()) : 0;
    m_errorText = text ? text : "";
}

// ---- Init ----

bool UUniverse::Init()
{
    g_universe = this;
    Clear();
    ScriptObject* pool = GetPool('U');
    if (pool)
        pool->SetVar("Date", 2100.0f);
    UEntity::Init();
    SetName("Universe");
    kind = KIND_UNIVERSE;
    LogPrint("initializing UUniverse");
    for (auto& u : unitTypes)
        u.exists = 0;
    Copy(unitTypes[0].Name, "Unclassified");
    if (pool) {
        float race = 0.0f;
        if (pool->GetVar(&race, "PlayersRace") && race >= 0.0f && race < kRaces)
            playersRace = static_cast<int32_t>(race);
    }

    if (!ReadDatabaseFile("universe\\texts\\language.ini"))
        return false;
    if (!TextList::LoadFile("universe\\texts\\texts.ini", LanguageColumn())) {
        const TextList::Error& e = TextList::LastError();
        m_errorFile = e.file.empty() ? "universe\\texts\\texts.ini" : e.file;
        m_errorLine = e.line;
        m_errorText = e.what.empty() ? "text list" : e.what;
        return false;
    }
    for (const char* path : kDatabaseFiles) {
        bool notReally = std::strcmp(path, kNotReallyInventableFile) == 0;
        g_notReallyInventableDefault = notReally;
        bool ok = ReadDatabaseFile(path);
        g_notReallyInventableDefault = false;
        if (!ok)
            return false;
    }
    // The map files look names up at every turn (fleet targets, locations) in a tree that
    // grows under them: an index that follows the tree answers instead of a walk.
    m_loadNames.Track(this);
    const bool mapRead =
        LoadEntityFiles("universe\\systems\\", ".system") && LoadEntityFiles("universe\\conduits\\", ".conduit");
    m_loadNames.Clear();
    if (!mapRead)
        return false;
    if (!ReadDatabaseFolder("universe\\missions\\"))
        return false;
    m_names.Build(this, false);
    const bool unitsRead = ReadDatabaseFolder("universe\\units\\");
    m_names.Clear();
    if (!unitsRead)
        return false;

    auto startAvailability = [](UInventable& inv) {
        if (!inv.IsDefined())
            return;
        inv.available = 1;
        inv.available = inv.CheckAvailable() ? 1 : 0;
    };
    for (int i = 0; i < kTheories; ++i)
        startAvailability(theories[i]);
    for (int i = 0; i < kConstructions; ++i)
        startAvailability(constructions[i]);
    for (int i = 0; i < kShipClasses; ++i)
        startAvailability(shipClasses[i]);
    for (int i = 0; i < kDeviceTypes; ++i)
        startAvailability(deviceTypes[i]);

    const bool resolved = ResolveLinks();
    m_entityFiles.clear();
    if (!resolved && m_errorText.empty()) {
        m_errorFile = m_unresolvedFile.empty() ? "universe\\systems\\" : m_unresolvedFile;
        m_errorLine = 0;
        m_errorText = m_unresolvedText;
    }
    return resolved;
}

bool UUniverse::LoadEntityFiles(const char* folder, const char* extension)
{
    if (!g_FileSystem)
        return false;
    DFileFindPtr find(g_FileSystem->FindFirst(folder, extension, false));
    if (!find)
        return true;
    do {
        if (find->IsDir())
            continue;
        std::string path = std::string(folder) + find->Name();
        UEntity* root = LoadEntityFile(path.c_str());
        if (!root) {
            if (m_errorText.empty()) {
                m_errorFile = path;
                m_errorText = "entity file does not load";
            }
            return false;
        }
        if (auto* system = dynamic_cast<USystem*>(root))
            Copy(system->fileName, path.c_str());
        m_entityFiles[root] = path;
    } while (find->Next());
    return true;
}

bool UUniverse::ReadDatabaseFolder(const char* folder)
{
    if (!g_FileSystem)
        return false;
    DFileFindPtr find(g_FileSystem->FindFirst(folder, ".ini", false));
    if (!find)
        return true;
    do {
        if (find->IsDir())
            continue;
        std::string path = std::string(folder) + find->Name();
        if (!ReadDatabaseFile(path.c_str()))
            return false;
    } while (find->Next());
    return true;
}

bool UUniverse::ReadDatabaseFile(const char* path)
{
    LogPrint("reading \"%s\"", path ? path : "");
    DFilePtr file(g_FileSystem && path ? g_FileSystem->Open(path, nullptr, true, false, nullptr, false) : nullptr);
    if (!file) {
        if (m_errorText.empty()) {
            m_errorFile = path ? path : "";
            m_errorLine = 0;
            m_errorText = "file not found";
        }
        return false;
    }
    // A name index that the file's unit sections build lasts no longer than the file, unless
    // the reader of a whole folder keeps one.
    const bool keepNames = m_names.Built();
    const bool read = ReadDatabaseSections(file.get());
    if (!keepNames)
        m_names.Clear();
    if (!read) {
        file->ReportError();
        SetError(file.get(), "section does not read");
        return false;
    }
    return true;
}

bool UUniverse::ReadDatabaseSections(DFile* file)
{
    char word[kWordSize];
    while (Word(file, word, sizeof word)) {
        bool endOfFile = false;
        if (!ReadSection(file, word, &endOfFile)) {
            SetError(file, word);
            return false;
        }
        if (endOfFile)
            break;
    }
    return true;
}

bool UUniverse::ReadSection(DFile* file, const char* keyword, bool* endOfFile)
{
    auto is = [keyword](const char* k) { return strcasecmp(keyword, k) == 0; };
    // Only unit sections keep the name index up to date.
    if (!is("UNIT"))
        m_names.Clear();
    int i = 0;
    // An indexed section: the index in lo..hi chooses the record, then read marks it.
    auto indexed = [&](int lo, int hi, auto read) { return Index(file, lo, hi, &i) && read(i); };
    if (is("DIALOG"))
        return DialogDef::Parse(file, 0);
    if (is("DIPLOMACYDIALOG"))
        return DiplomacyDialogDef::Parse(file);
    if (is("CIVILIZATION"))
        return indexed(0, kCivilizations - 1, [&](int n) {
            civilizations[n].word = n;
            return civilizations[n].ReadSection(file);
        });
    if (is("RACE"))
        return indexed(0, kRaces - 1, [&](int n) {
            races[n].id = n;
            return races[n].ReadSection(file, this);
        });
    if (is("RACETACTICS")) {
        if (!Index(file, 0, kRaces - 1, &i) || !races[i].exists)
            return false;
        return usettings::ReadRaceTactics(file, races[i].tactics);
    }
    if (is("GAMELANGUAGE")) {
        if (!Int(file, &i))
            return false;
        SetLanguageColumn(i);
        return true;
    }
    if (is("RACEAI")) {
        if (!Index(file, 0, kRaces - 1, &i) || !races[i].exists || races[i].ai)
            return false;
        races[i].ai = std::make_unique<URaceAI>();
        races[i].ai->Bind(&races[i]);
        return races[i].ai->ReadSection(file);
    }
    if (is("CATEGORIES"))
        return usettings::ReadCategories(file, categories);
    if (is("ENERGYSYSTEM"))
        return usettings::ReadEnergySystem(file, energy);
    if (is("SCANNING"))
        return usettings::ReadScanning(file, scanning);
    if (is("CREW"))
        return usettings::ReadCrew(file, crew);
    if (is("SHORTCUTS"))
        return usettings::ReadShortcuts(file, shortcuts);
    if (is("SHIPCLASS"))
        return indexed(0, kShipClasses - 1, [&](int n) {
            shipClasses[n].id = n;
            return shipClasses[n].ReadSection(file);
        });
    if (is("DEVICETYPE"))
        return indexed(1, kDeviceTypes - 1, [&](int n) {
            deviceTypes[n].id = n;
            return deviceTypes[n].ReadSection(file, deviceTypes.get());
        });
    if (is("THEORY"))
        return indexed(1, kTheories - 1, [&](int n) {
            theories[n].id = n;
            return theories[n].ReadSection(file, "THEORY");
        });
    if (is("CONSTRUCTION"))
        return indexed(1, kConstructions - 1, [&](int n) {
            constructions[n].id = n;
            return constructions[n].ReadSection(file, "CONSTRUCTION");
        });
    if (is("MANEUVER")) {
        if (!Index(file, 1, kManeuvers - 1, &i))
            return false;
        maneuvers[i].id = i;
        return usettings::ReadManeuver(file, maneuvers[i]);
    }
    if (is("AISYSTEM"))
        return aiSystem.ReadSection(file);
    if (is("TYPECHANCES"))
        return typeChances->ReadSection(file);
    if (is("UNITTYPE")) {
        if (!Index(file, 1, UUnitType::kCount - 1, &i))
            return false;
        return unitTypes[i].ReadSection(file);
    }
    if (is("FORMATION")) {
        if (!Index(file, 1, kFormations - 1, &i))
            return false;
        return formations[i].ReadSection(file);
    }
    if (is("NPC"))
        return indexed(1, kNpcDefs - 1, [&](int n) {
            npcDefs[n].id = n;
            return npcDefs[n].ReadSection(file);
        });
    if (is("MISSION")) {
        if (!Index(file, 1, kMissions - 1, &i))
            return false;
        UMission& m = missions[i];
        if (m.id) {
            LogPrint("ERROR : Mission %d multiply used!", i);
            return false;
        }
        m.id = i;
        m.fileName = file->Path();
        *endOfFile = true;
        return m.ReadSection(file);
    }
    if (is("shiptype")) {
        if (!Int(file, &i))
            return false;
        if (FindShipType(i)) {
            LogPrint("Shiptype %d already exists!", i);
            return false;
        }
        UShipType type;
        type.id = i;
        if (!usettings::ReadShipType(file, type, DeviceDefined))
            return false;
        shipTypes.push_back(std::move(type));
        return true;
    }
    if (is("COLONYDESC")) {
        if (!Int(file, &i))
            return false;
        if (i < 0 || i > 1) {
            LogPrint("Colonydesc: bad ID %d", i);
            return false;
        }
        return usettings::ReadColonyDesc(file, i);
    }
    if (is("RELATIONS"))
        return LoadRelations(file);
    if (is("UNIT")) {
        // The units of a folder look up their locations and name their ships one after the
        // other: one walk gathers the names for all of them.
        if (!m_names.Built() || m_names.VisibleOnly())
            m_names.Build(this, false);
        return URaceLogic::ReadUnitSection(file, this);
    }
    if (is("CITY"))
        return usettings::ReadCity(file, city);
    if (is("BUILDING")) {
        if (!Index(file, 1, kBuildings - 1, &i))
            return false;
        buildings[i].id = i;
        return usettings::ReadBuilding(file, buildings[i]);
    }
    if (is("GlobalSkillBonus"))
        return Float(file, &g_globalSkillBonus);
    return false;
}

// ---- links ----

void UUniverse::DeleteRemoved()
{
    const std::vector<UEntity*>& marked = UEntity::MarkedRemoved();
    if (marked.empty())
        return;
    // The ancestors of the marked entities of this tree: the walk enters only them.
    std::vector<UEntity*> path;
    bool any = false;
    for (UEntity* m : marked) {
        if (!m->removed || !m->IsInside(this))
            continue;
        any = true;
        for (UEntity* up = m->Parent(); up != this; up = up->Parent())
            path.push_back(up);
    }
    if (!any)
        return;
    std::sort(path.begin(), path.end());
    path.erase(std::unique(path.begin(), path.end()), path.end());
    auto onPath = [&path](UEntity* e) { return std::binary_search(path.begin(), path.end(), e); };

    // A walk without recursion down to the removed entities, which go with everything
    // below them; the rest of the tree stays.
    UEntity* e = FirstChild();
    while (e) {
        UEntity* up = e->Parent();
        UEntity* next = e->Next();
        if (e->removed) {
            DeleteSubtrees(e->FirstChild());
            delete e;
        } else if (e->FirstChild() && onPath(e)) {
            e = e->FirstChild();
            continue;
        }
        // On with the next sibling, or the next one of the nearest ancestor that has one.
        while (!next && up != this) {
            next = up->Next();
            up = up->Parent();
        }
        e = next;
    }
}

void UUniverse::DeleteSubtrees(UEntity* entity)
{
    while (entity) {
        UEntity* next = entity->Next();
        DeleteSubtrees(entity->FirstChild());
        delete entity;
        entity = next;
    }
}

bool UUniverse::ResolveLinks()
{
    // Clear the updated marks of the whole tree.
    EntityList all;
    CollectAnyDescendants([](UEntity*, bool*, bool*, void*) { return true; }, &all, nullptr);
    for (UEntity* e : all)
        e->updated = 0;
    // Linking looks names up (conduit gates, fleet targets) in a tree that stays as it is.
    m_names.Build(this, true);
    UEntity* failed = FindDescendant([](UEntity* e, void*) { return !e->ResolveLinks(); }, nullptr);
    m_names.Clear();
    if (failed) {
        LogPrint("%s: links do not resolve", failed->name);
        // The entity and the file it came from (the file of its outermost entity), for the
        // error of whoever resolved.
        m_unresolvedText = std::string("the links of \"") + failed->name + "\" do not resolve";
        m_unresolvedFile.clear();
        for (const UEntity* e = failed; e && m_unresolvedFile.empty(); e = e->Parent()) {
            auto at = m_entityFiles.find(e);
            if (at != m_entityFiles.end())
                m_unresolvedFile = at->second;
        }
        return false;
    }
    DeleteRemoved();
    // Every star system links itself to its neighbours through the conduits.
    EntityList conduits;
    CollectOfKind(KIND_CONDUIT, &conduits);
    m_linkPassConduits = &conduits;
    static uint32_t s_linkPasses = 0;
    m_linkPass = ++s_linkPasses;
    FindDescendant([](UEntity* e, void*) { return !e->PostResolve(); }, nullptr);
    m_linkPassConduits = nullptr;
    return true;
}

UEntity* UUniverse::FindByName(const char* text)
{
    if (m_loadNames.Tracking())
        return m_loadNames.FindTracked(text, true);
    if (m_names.Built() && m_names.VisibleOnly())
        return m_names.Find(text);
    return UEntity::FindByName(text);
}

UEntity* UUniverse::FindAnyByName(const char* text)
{
    if (m_loadNames.Tracking())
        return m_loadNames.FindTracked(text, false);
    if (m_names.Built() && !m_names.VisibleOnly())
        return m_names.Find(text);
    if (busy && turnReadsAhead && text)
        return FindAnyByNameAhead(text);
    return UEntity::FindAnyByName(text);
}

UEntity* UUniverse::FindAnyByNameAhead(const char* text)
{
    // The walk of FindAnyByName, reading the names ahead in the order of the turn's pre-turn
    // walk, which went the same way (every entity, parents before children).
    auto named = [text](UEntity* e) {
        return e->name[0] == text[0] && std::strcmp(e->name, text) == 0 ? WALK_STOP : WALK_INTO;
    };
    return Walk(0, named, &m_turnOrder, UReadAhead::NAMES, UReadAhead::FOLLOWS);
}

void UUniverse::EntityRenamed(UEntity* entity, const char* oldName) { m_names.Renamed(entity, oldName); }

void UUniverse::EntityTreeAdded(UEntity* entity) { m_names.AddTree(entity); }

void UUniverse::EntityTreeRemoved(UEntity* entity) { m_names.RemoveTree(entity); }

// ---- system export ----

bool UUniverse::SaveSystems()
{
    EntityList systems;
    CollectOfKind(KIND_SYSTEM, &systems);
    for (UEntity* e : systems)
        if (!static_cast<USystem*>(e)->SaveToFile())
            return false;
    return true;
}

// ---- lookups ----

UInventable* UUniverse::GetInventable(int type, int i)
{
    UInventable* r = nullptr;
    switch (type) {
    case INV_THEORY:
        r = i >= 1 && i < kTheories ? &theories[i] : nullptr;
        break;
    case INV_SHIPCLASS:
        r = i >= 1 && i < kShipClasses ? &shipClasses[i] : nullptr;
        break;
    case INV_DEVICETYPE:
        r = i >= 1 && i < kDeviceTypes ? &deviceTypes[i] : nullptr;
        break;
    case INV_CONSTRUCTION:
        r = i >= 1 && i < kConstructions ? &constructions[i] : nullptr;
        break;
    default:
        break;
    }
    return r && r->IsDefined() ? r : nullptr;
}

void UUniverse::SetPlayersRace(int race)
{
    playersRace = race;
    if (ScriptObject* pool = GetPool('U'))
        pool->SetVar("PlayersRace", static_cast<float>(race));
}

int UUniverse::GetRangeCategory(float distance) const
{
    for (int i = 1; i <= 5; ++i)
        if (!(categories.ranges[i].upper < distance))
            return i;
    return 0;
}

UShipType* UUniverse::FindShipType(int id)
{
    for (UShipType& t : shipTypes)
        if (t.id == id)
            return &t;
    return nullptr;
}

UShipType* UUniverse::FindShipTypeByName(const char* text)
{
    if (text)
        for (UShipType& t : shipTypes)
            if (std::strcmp(t.name, text) == 0)
                return &t;
    return nullptr;
}

URace* UUniverse::RaceRecord(int i) { return i >= 0 && i < kRaces ? &races[i] : nullptr; }

UShipClass* UUniverse::GetShipClass(int i) { return i >= 0 && i < kShipClasses ? &shipClasses[i] : nullptr; }

UDeviceType* UUniverse::GetDeviceType(int i) { return i >= 1 && i < kDeviceTypes ? &deviceTypes[i] : nullptr; }

UNpcDef* UUniverse::GetNpcDef(int i) { return i >= 1 && i < kNpcDefs ? &npcDefs[i] : nullptr; }

// ---- relations ----

float& UUniverse::Relation(int a, int b)
{
    static float outside = 0.0f;
    if (a < 0 || b < 0 || a >= kRaces || b >= kRaces) {
        outside = 0.0f;
        return outside;
    }
    int m = a < b ? a : b;
    int M = a < b ? b : a;
    int cell = m <= 0 ? M : m * (101 - m) / 2 + (M - m);
    return relations[cell];
}

float UUniverse::SetRelation(int a, int b, float value)
{
    float v = std::isnan(value) ? -100.0f : value < -100.0f ? -100.0f : value > 100.0f ? 100.0f : value;
    Relation(a, b) = v;
    return v;
}

float UUniverse::ChangeRelation(int a, int b, float delta) { return SetRelation(a, b, Relation(a, b) + delta); }

bool UUniverse::LoadRelations(DFile* file)
{
    std::memset(relations, 0, sizeof relations);
    return Section(file, {"END"}, [&](const char* word) {
        int a, b;
        float v;
        if (!IsWord(word, "Rel") || !Index(file, 0, kRaces - 1, &a) || !Index(file, 0, kRaces - 1, &b) ||
            !Float(file, &v))
            return false;
        SetRelation(a, b, v);
        return true;
    });
}

// ---- entity files ----

UEntity* LoadEntityFile(const char* path)
{
    DFilePtr file(g_FileSystem && path ? g_FileSystem->Open(path, nullptr, true, false, nullptr, false) : nullptr);
    if (!file)
        return nullptr;
    return LoadEntityTree(file.get());
}

UEntity* LoadEntityTree(DFile* file)
{
    const char* path = file->Path();
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '\\');
    const char* slash2 = std::strrchr(path, '/');
    if (slash2 > slash)
        slash = slash2;
    const char* keyword = dot && (!slash || dot > slash) ? dot + 1 : "";
    UEntity* root = CreateEntity(file, keyword);
    if (!root) {
        file->ReportError();
        if (g_universe)
            g_universe->SetError(file, keyword);
    }
    return root;
}

// ---- save sections of relations and races ----

void UUniverse::SaveRelations(DStream* stream)
{
    for (int i = 0; i < kRaces; ++i) {
        if (!races[i].exists)
            continue;
        for (int j = i + 1; j < kRaces; ++j)
            if (races[j].exists)
                stream->Printf(" Rel %d %d %f\n", i, j, Relation(i, j));
    }
}

void UUniverse::SaveRaces(DStream* stream)
{
    for (int i = 0; i < kRaces; ++i) {
        if (!races[i].exists)
            continue;
        stream->Printf("%sRaceState %d\n", "", i);
        if (races[i].logic) {
            std::string indent = "\t";
            races[i].logic->Save(stream, indent);
        }
        stream->Printf("%send\n", "");
    }
}

bool UUniverse::LoadRaces(DFile* file)
{
    return Section(file, {"end"}, [&](const char* word) {
        int i = 0;
        if (!IsWord(word, "RaceState") || !Index(file, 0, kRaces - 1, &i) || !races[i].exists)
            return false;
        // The race's block. One the race cannot read fails the section: the race would be
        // left half restored.
        URace& race = races[i];
        return Section(file, {"end"}, [&](const char* inner) {
            return IsWord(inner, "AdvancedRace") && race.logic && race.logic->Load(file);
        });
    });
}

// ---- the turn ----

float UUniverse::CurrentDate()
{
    float date = 0.0f;
    if (ScriptObject* pool = GetPool('U'))
        pool->GetVar(&date, "Date");
    return date;
}

void UUniverse::PreTurnPass(UEntity* first, float dt, size_t owner, PreTurnBodies* bodies, UReadAhead* ahead)
{
    // PreTurn marks nothing updated, so the marks may go as the walk reaches them. Nor does
    // it move, remove or change the owner of anything: the player's ships below a body are
    // the same when the walk reaches them as when the body's turn began.
    // owner: 1 + the index of the body whose search the entities of the chain belong to.
    for (UEntity* e = first; e; e = e->Next()) {
        if (ahead)
            ahead->Meet(e);
        e->updated = 0;
        size_t childOwner = owner;
        bool searched = false;
        if (e->kind == KIND_CELESTIAL) {
            // The search of a body stops at the nested bodies, which search for themselves.
            childOwner = 0;
            auto* body = bodies && !e->removed ? dynamic_cast<UCelestial*>(e) : nullptr;
            if (body) {
                bodies->bodies.emplace_back(body, false);
                childOwner = bodies->bodies.size();
                searched = true;
            }
        } else if (e->Unseen()) {
            childOwner = 0;
        } else if (owner && !bodies->bodies[owner - 1].second && UCelestial::IsPlayersFighter(e, bodies->player)) {
            bodies->bodies[owner - 1].second = true;
        }
        if (!e->removed && !searched && e->ActsBefore())
            e->PreTurn(dt);
        PreTurnPass(e->FirstChild(), dt, childOwner, bodies, ahead);
    }
}

void UUniverse::TurnUpdatePass(UEntity* entity, float dt, UReadAhead* ahead)
{
    // Each entity of the chain, then its children; the chain's PostTurn calls follow once
    // the whole chain is done, from its last entity back to its first.
    // An entity that moves in its turn (a fleet that travels) leaves its place in the chain:
    // the walk goes on with the sibling that followed it before (or, after the last one,
    // with what came to the chain's end meanwhile).
    // The chains of the walk share one stack: this chain's entities lie from base upwards.
    static std::vector<UEntity*> chain;
    const size_t base = chain.size();
    for (UEntity* e = entity; e;) {
        if (ahead)
            ahead->Step();
        UEntity* parentBefore = e->Parent();
        UEntity* nextBefore = e->Next();
        if (!e->updated && !e->removed) {
            e->TurnUpdate(dt);
            e->updated = 1;
        }
        if (e->FirstChild())
            TurnUpdatePass(e->FirstChild(), dt, ahead);
        chain.push_back(e);
        if (nextBefore && nextBefore->Parent() == parentBefore)
            e = nextBefore;
        else
            e = e->Parent() == parentBefore ? e->Next() : nullptr;
    }
    for (size_t i = chain.size(); i > base; --i)
        if (chain[i - 1]->ActsAfter())
            chain[i - 1]->PostTurn(dt);
    chain.resize(base);
}

void UUniverse::PostTurnPass(UEntity* first, float dt, UReadAhead* ahead)
{
    for (UEntity* e = first; e; e = e->Next()) {
        // Only the few entities that act after the turn are called: the walk reads the links.
        if (ahead)
            ahead->Step(UReadAhead::LINKS);
        if (!e->removed && e->ActsAfter())
            e->PostTurn(dt);
        PostTurnPass(e->FirstChild(), dt, ahead);
    }
}

void UUniverse::ComputeGlobalBonuses()
{
    auto* pool = dynamic_cast<VarTree*>(GetPool('U'));
    if (!pool)
        return;
    struct Bonus {
        const char* result;
        const char* prefix;
        bool product;
    };
    static const Bonus bonuses[] = {{"G_NpcDieChance", "NpcDieChanceBonus", true},
                                    {"G_MoralBonus", "MoralBonus", false},
                                    {"G_ProductionBonus", "ProductionBonus", false},
                                    {"G_AmortizePlus", "AmortizePlus", false}};
    std::vector<VarListEntry> list;
    for (const Bonus& b : bonuses) {
        list.clear();
        pool->CollectVars(b.prefix, list);
        float value = 100.0f;
        for (const VarListEntry& v : list)
            value = b.product ? value * v.value : value + v.value;
        pool->SetVar(b.result, value);
    }
}

void UUniverse::TurnUpdate(float dt)
{
    interrupted = 0;
    busy = 1;
    int32_t repairSites[kRaces];
    USystem::BaseRepairSites(repairSites);
    preTurnRepairSites = repairSites;
    if (g_universe) {
        PreTurnBodies& bodies = m_preTurnBodies;
        bodies.player = g_universe->PlayersRace();
        bodies.bodies.clear();
        turnReadsAhead = m_turnOrder.Length() >= UReadAhead::kLargeTree;
        m_turnOrder.Start(turnReadsAhead);
        PreTurnPass(FirstChild(), dt, 0, &bodies, &m_turnOrder);
        m_turnOrder.Finish();
        for (const auto& [body, held] : bodies.bodies)
            if (held)
                body->MeetHostiles();
        bodies.bodies.clear();
    } else {
        PreTurnPass(FirstChild(), dt);
    }
    preTurnRepairSites = nullptr;
    // A battle was asked for: the turn stops here and runs whole next time.
    if (interrupted)
        return;

    auto params = std::make_unique<VarTree>();
    g_strategyRuleSet.Event(params.get(), "turn");
    ComputeGlobalBonuses();
    UReadAhead* ahead = turnReadsAhead ? &m_turnOrder : nullptr;
    m_turnOrder.Start();
    if (FirstChild())
        TurnUpdatePass(FirstChild(), dt, ahead);
    DeleteRemoved();
    m_turnOrder.Start();
    PostTurnPass(FirstChild(), dt, ahead);
    DeleteRemoved();

    float date = CurrentDate();
    float newDate = date + dt;
    if (std::trunc(newDate) != std::trunc(date))
        for (int i = 0; i < kRaces; ++i)
            races[i].YearlyUpdate(newDate);
    g_strategyRuleSet.Tick(dt);

    for (int i = 0; i < kTheories; ++i)
        if (theories[i].IsDefined())
            theories[i].CheckAvailable();
    for (int i = 0; i < kConstructions; ++i)
        if (constructions[i].IsDefined())
            constructions[i].CheckAvailable();
    for (int i = 0; i < kShipClasses; ++i)
        if (shipClasses[i].IsDefined())
            shipClasses[i].CheckAvailable();
    for (int i = 0; i < kDeviceTypes; ++i)
        if (deviceTypes[i].IsDefined())
            deviceTypes[i].CheckAvailable();

    if (g_mainView && g_mainView->mail)
        g_mainView->mail->ExpireMails();
    for (int i = 0; i < kRaces; ++i)
        if (races[i].logic)
            races[i].logic->TurnUpdate(dt);
    busy = 0;
    if (ScriptObject* pool = GetPool('U'))
        pool->SetVar("date", newDate);
}

// ---- research and building ----

void UUniverse::ListAvailable(int type, std::vector<UInventable*>& list)
{
    int count = type == INV_THEORY || type == INV_CONSTRUCTION ? kTheories
                : type == INV_SHIPCLASS                        ? kShipClasses
                : type == INV_DEVICETYPE                       ? kDeviceTypes
                                                               : 0;
    for (int i = 0; i < count; ++i) {
        UInventable* r = GetInventable(type, i);
        if (r && r->CheckAvailable() && (r->type == INV_CONSTRUCTION || (r->Progress < 100.0f && !r->runningPlace)))
            list.push_back(r);
    }
}

void UUniverse::ListDevicesRequiring(const UInventable* record, std::vector<UDeviceType*>& list)
{
    if (!record)
        return;
    for (int i = 1; i < kDeviceTypes; ++i) {
        UDeviceType& t = deviceTypes[i];
        if (!t.IsDefined())
            continue;
        for (const URequirement& r : t.preconditions)
            if (r.type == record->type && r.index == record->id) {
                list.push_back(&t);
                break;
            }
    }
}

// ---- history and inbox ----

void UUniverse::PostEvent(UHistoryEvent* event)
{
    if (!event)
        return;
    history.emplace_back(event);
    if (event->unread && g_mainView && g_mainView->mail)
        g_mainView->mail->AddMail(event);
}

void UUniverse::ForgetAllMails()
{
    if (g_mainView && g_mainView->mail)
        for (const auto& event : history)
            g_mainView->mail->ForgetMail(event.get());
}

void UUniverse::ClearHistory()
{
    if (g_mainView && g_mainView->mail)
        g_mainView->mail->RemoveMails(true);
    // Removing the mails may answer proposals, which posts new ones: none stays listed.
    ForgetAllMails();
    history.clear();
}

void UUniverse::SaveHistory(DStream* stream)
{
    for (const auto& event : history)
        event->Save(stream);
}

bool UUniverse::LoadHistory(DFile* file)
{
    ClearHistory();
    char word[1024];
    while (Text(file, word, sizeof word)) {
        if (IsWord(word, "end"))
            return true;
        std::unique_ptr<UHistoryEvent> event = CreateHistoryEvent(word);
        if (!event->Load(file))
            return false;
        event->FinishLoaded();
        PostEvent(event.release());
    }
    return true;
}
