// The universe database: reading its folders and files at start-up, section by section,
// and the entity files whose extension names the kind of their root.

#include "strategy/UUniverse.h"

#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DFileFind.h"
#include "engine/DFileSystem.h"
#include "script/ScriptPools.h"
#include "script/cRuleSet.h"
#include "strategy/DialogDef.h"
#include "strategy/EntityFactory.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/ULanguageColumn.h"
#include "strategy/URaceAI.h"
#include "strategy/URaceLogic.h"
#include "strategy/UConduit.h"
#include "strategy/UReader.h"
#include "strategy/USystem.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

using namespace ureader;

namespace {
// Handed to ReadShipType as a plain function pointer, so it has no object to work on and reaches
// the tables through g_universe, which Init sets before it reads anything. With no universe, no
// record or an undefined record the answer is false.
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
// Init compares this text with each entry of kDatabaseFiles by strcmp, so both must be spelled the
// same to the letter. If only one were renamed, the file would still be read, but without the
// not-really-inventable default.
constexpr const char* kNotReallyInventableFile = "universe\\tactics\\tacticstypes.ini";

// Nothing names the files of a folder the universe merely scans, so nothing misses one that
// is gone: the log lists what the folder held.
void LogFolderRead(const char* folder, const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    LogPrint("%s: %zu file%s read%s%s", folder, names.size(), names.size() == 1 ? "" : "s", list.empty() ? "" : ": ",
             list.c_str());
}
} // namespace

// ---- Init ----

bool UUniverse::Init()
{
    // Must come before any reading: DeviceDefined and LoadEntityTree find the universe through
    // this pointer, the latter to record its errors.
    g_universe = this;
    Clear();
    ScriptObject* pool = GetPool('U');
    if (pool)
        pool->SetVar("Date", 2100.0f);
    UEntity::Init();
    SetName("Universe");
    kind = KIND_UNIVERSE;
    LogPrint("initializing UUniverse");
    // UNITTYPE sections accept indices from 1 up, so the database cannot fill slot 0; it gets its
    // name here.
    for (auto& u : unitTypes)
        u.exists = 0;
    Copy(unitTypes[0].Name, "Unclassified");
    if (pool) {
        float race = 0.0f;
        // The range is tested on the float before the cast, so nothing outside the race table gets
        // through: 49.5 becomes race 49, while 50 or -0.5 is ignored and playersRace stays as it
        // was.
        if (pool->GetVar(&race, "PlayersRace") && race >= 0.0f && race < kRaces)
            playersRace = static_cast<int32_t>(race);
    }

    m_languageChosen = false;
    if (!ReadDatabaseFile("universe\\texts\\language.ini"))
        return false;
    // The file is there for its one word: one that holds no "GAMELANGUAGE" (cut before it)
    // would show every text in a column nobody chose.
    if (!m_languageChosen) {
        m_errorFile = "universe\\texts\\language.ini";
        m_errorLine = 0;
        m_errorText = "no GAMELANGUAGE chooses the language of the texts";
        return false;
    }
    // LanguageColumn() has its value from the GAMELANGUAGE section just read, which is why
    // language.ini has to come before the text list.
    if (!TextList::LoadFile("universe\\texts\\texts.ini", LanguageColumn())) {
        const TextList::Error& e = TextList::LastError();
        m_errorFile = e.file.empty() ? "universe\\texts\\texts.ini" : e.file;
        m_errorLine = e.line;
        m_errorText = e.what.empty() ? "text list" : e.what;
        return false;
    }
    // The order of the list matters, because some sections lean on earlier ones: RACETACTICS and
    // RACEAI, for instance, fail for a race whose RACE section has not been read.
    for (const char* path : kDatabaseFiles) {
        bool notReally = std::strcmp(path, kNotReallyInventableFile) == 0;
        // The default is a global that holds for one file only. It is put back before the result
        // is looked at, so a failed read cannot leave it switched on.
        g_notReallyInventableDefault = notReally;
        bool ok = ReadDatabaseFile(path);
        g_notReallyInventableDefault = false;
        if (!ok)
            return false;
    }
    // The map files look names up at every turn (fleet targets, locations) in a tree that
    // grows under them: an index that follows the tree answers instead of a walk. It goes
    // on following the tree for the lookups of the turns.
    m_treeNames.Track(this);
    const bool mapRead =
        LoadEntityFiles("universe\\systems\\", ".system") && LoadEntityFiles("universe\\conduits\\", ".conduit");
    if (!mapRead)
        return false;
    if (!ReadDatabaseFolder("universe\\missions\\"))
        return false;
    // With an index already built, ReadDatabaseFile leaves it standing from one unit file to the
    // next. The result is kept in a variable so that the index is emptied on failure as well as on
    // success.
    m_names.Build(this, false);
    const bool unitsRead = ReadDatabaseFolder("universe\\units\\");
    m_names.Clear();
    if (!unitsRead)
        return false;

    // Only the defined records are handed out (for writing): the others stay unmarked in
    // their tables, which the turn's own check of the defined records then passes over.
    auto startAvailability = [](auto& table, int count) {
        for (int i = 0; i < count; ++i) {
            if (!std::as_const(table)[size_t(i)].IsDefined())
                continue;
            UInventable& inv = table[size_t(i)];
            // CheckAvailable runs with the flag already at 1; its answer then replaces the flag as
            // a plain 0 or 1.
            inv.available = 1;
            inv.available = inv.CheckAvailable() ? 1 : 0;
        }
    };
    startAvailability(theories, kTheories);
    startAvailability(constructions, kConstructions);
    startAvailability(shipClasses, kShipClasses);
    startAvailability(deviceTypes, kDeviceTypes);

    // Links are resolved last, when the tables, the map, the missions and the units are all in
    // place. The entity file map is emptied whatever the outcome: its keys are bare pointers,
    // which would dangle once entities are deleted.
    const bool resolved = ResolveLinks();
    m_entityFiles.clear();
    // An error recorded during the load takes precedence. Otherwise the text kept by ResolveLinks
    // is used, with the systems folder named when the entity's own file is not known.
    if (!resolved && m_errorText.empty()) {
        m_errorFile = m_unresolvedFile.empty() ? "universe\\systems\\" : m_unresolvedFile;
        m_errorLine = 0;
        m_errorText = m_unresolvedText;
    }
    return resolved;
}

// Loads each matching file of the folder as one entity tree and stops at the first that fails. A
// folder without matches counts as success and is logged as 0 files; a missing file system is a
// failure.
bool UUniverse::LoadEntityFiles(const char* folder, const char* extension)
{
    if (!g_FileSystem)
        return false;
    DFileFindPtr find(g_FileSystem->FindFirst(folder, extension, false));
    std::vector<std::string> names;
    if (!find) {
        LogFolderRead(folder, names);
        return true;
    }
    do {
        if (find->IsDir())
            continue;
        std::string path = std::string(folder) + find->Name();
        names.emplace_back(find->Name());
        UEntity* root = LoadEntityFile(path.c_str());
        if (!root) {
            // LoadEntityTree records its own error when a file does not parse, so this text is
            // mainly for a file that could not be opened, where LoadEntityFile returns null
            // without a word.
            if (m_errorText.empty()) {
                m_errorFile = path;
                m_errorText = "entity file does not load";
            }
            return false;
        }
        // A conduit leads from one system into another: one without its two gates (a file
        // cut before its gates) leads nowhere.
        if (auto* conduit = dynamic_cast<UConduit*>(root); conduit && conduit->gates.size() < 2) {
            if (m_errorText.empty()) {
                m_errorFile = path;
                m_errorLine = 0;
                m_errorText = "the conduit has " + std::to_string(conduit->gates.size()) +
                              " of its two gates (a \"gates\" block names them)";
            }
            // The root is deleted before it gets an entry in m_entityFiles, so the map never holds
            // a conduit that was refused.
            delete root;
            return false;
        }
        if (auto* system = dynamic_cast<USystem*>(root))
            Copy(system->fileName, path.c_str());
        m_entityFiles[root] = path;
    } while (find->Next());
    LogFolderRead(folder, names);
    return true;
}

// Reads the files in the order the search returns them, without sorting, so no file of such a
// folder may count on another having been read first. The first failure ends the scan.
bool UUniverse::ReadDatabaseFolder(const char* folder)
{
    if (!g_FileSystem)
        return false;
    DFileFindPtr find(g_FileSystem->FindFirst(folder, ".ini", false));
    std::vector<std::string> names;
    if (!find) {
        LogFolderRead(folder, names);
        return true;
    }
    do {
        if (find->IsDir())
            continue;
        std::string path = std::string(folder) + find->Name();
        names.emplace_back(find->Name());
        if (!ReadDatabaseFile(path.c_str()))
            return false;
    } while (find->Next());
    LogFolderRead(folder, names);
    return true;
}

bool UUniverse::ReadDatabaseFile(const char* path)
{
    LogPrint("reading \"%s\"", path ? path : "");
    DFilePtr file(g_FileSystem && path ? g_FileSystem->Open(path, nullptr, true, false, nullptr, false) : nullptr);
    if (!file) {
        // An error that is already recorded stays, since the first failure is the one reported.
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
        // SetError keeps the first failure, so this general text shows only if the section reader
        // left none.
        SetError(file.get(), "section does not read");
        return false;
    }
    return true;
}

// Takes one keyword at a time and lets ReadSection consume the body that follows. Running out of
// words is the normal, successful end, so an empty file passes too.
bool UUniverse::ReadDatabaseSections(DFile* file)
{
    char word[kWordSize];
    while (Word(file, word, sizeof word)) {
        bool endOfFile = false;
        // Drops the notes of the section before, so that a failure below is explained by this
        // section's notes alone.
        ClearCut();
        if (!ReadSection(file, word, &endOfFile)) {
            // The most exact explanation wins: a place missing elsewhere, then the cut note behind
            // the keyword, as in "RACE: " and the note, then the keyword alone. The joined string
            // is a temporary that lives until the SetError call is over.
            if (*MissingPlace())
                SetErrorElsewhere(file);
            else
                SetError(file, *CutNote() ? (std::string(word) + ": " + CutNote()).c_str() : word);
            return false;
        }
        if (endOfFile)
            break;
    }
    return true;
}

// Compares the keyword without case and passes the file to the matching reader. False means a bad
// index, a bad body or an unknown keyword, and any of these ends the whole load.
bool UUniverse::ReadSection(DFile* file, const char* keyword, bool* endOfFile)
{
    auto is = [keyword](const char* k) { return strcasecmp(keyword, k) == 0; };
    // Only unit sections keep the name index up to date.
    if (!is("UNIT"))
        m_names.Clear();
    // Shared by the branches below; the lambda writes the index here and calls the reader only if
    // the index was in range, so no table is touched with a bad one.
    int i = 0;
    // An indexed section: the index in lo..hi chooses the record, then read marks it.
    auto indexed = [&](int lo, int hi, auto read) { return Index(file, lo, hi, &i) && read(i); };
    if (is("DIALOG"))
        return DialogDef::Parse(file, 0);
    if (is("DIPLOMACYDIALOG"))
        return DiplomacyDialogDef::Parse(file);
    // Civilizations, races and ship classes count from 0; the other indexed sections here start at
    // 1 and refuse index 0.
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
        m_languageChosen = true;
        return true;
    }
    if (is("RACEAI")) {
        // A race takes one RACEAI section: a second finds ai already set and fails. The AI is
        // bound to its race before its body is read.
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
            return deviceTypes[n].ReadSection(file, &deviceTypes);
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
        // A nonzero id marks a record as taken, which works because index 0 is refused above. Two
        // files that both claim mission 12 therefore stop the load at the second.
        if (m.id) {
            LogPrint("ERROR : Mission %d multiply used!", i);
            return false;
        }
        m.id = i;
        m.fileName = file->Path();
        *endOfFile = true;
        // The mission's body runs to the end of its file. The flag set above makes
        // ReadDatabaseSections stop afterwards, so a MISSION section has to be the last in its
        // file.
        return m.ReadSection(file);
    }
    if (is("shiptype")) {
        if (!Int(file, &i))
            return false;
        // Ship types live in a list and their ids have no range check here, so a duplicate has to
        // be looked for by id.
        if (FindShipType(i)) {
            LogPrint("Shiptype %d already exists!", i);
            return false;
        }
        // Filled as a local and moved into the list only once it has read completely, so a failed
        // section leaves no half-read ship type behind.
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
    // The relations array has 1275 places, which is one for each unordered pair of the 50 races
    // with a race paired with itself included: 50 * 51 / 2 = 1275.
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
    // A bare keyword with a single number after it; the value goes to a global, not to a field of
    // the universe.
    if (is("GlobalSkillBonus"))
        return Float(file, &g_globalSkillBonus);
    return false;
}

// ---- entity files ----

UEntity* LoadEntityFile(const char* path)
{
    // A file that does not open gives null with no error recorded; the caller has to report it.
    DFilePtr file(g_FileSystem && path ? g_FileSystem->Open(path, nullptr, true, false, nullptr, false) : nullptr);
    if (!file)
        return nullptr;
    return LoadEntityTree(file.get());
}

// Takes the root's kind from the file name, so "sol.system" yields the keyword "system", and lets
// CreateEntity read the tree. The keyword points into the file's own path and must not outlive the
// file.
UEntity* LoadEntityTree(DFile* file)
{
    const char* path = file->Path();
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '\\');
    const char* slash2 = std::strrchr(path, '/');
    // Paths may use either separator; the later of the two marks where the file name begins.
    if (slash2 > slash)
        slash = slash2;
    // A dot counts only after the last separator. In "maps.v2\sol" the dot belongs to the folder,
    // so the keyword is empty.
    const char* keyword = dot && (!slash || dot > slash) ? dot + 1 : "";
    ClearCut();
    UEntity* root = CreateEntity(file, keyword);
    if (!root) {
        file->ReportError();
        // Same order of explanations as for a database section, with the bare extension as the
        // last resort. Without a universe the failure is reported through the file alone.
        if (g_universe && *MissingPlace())
            g_universe->SetErrorElsewhere(file);
        else if (g_universe)
            g_universe->SetError(file, *CutNote() ? CutNote() : keyword);
    }
    return root;
}
