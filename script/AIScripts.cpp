/*
 * Reads the AI files of the universe folders into one process-wide registry and answers lookups by
 * name from it. LoadAIScripts empties the registry, fills the lists folder by folder and stores
 * the subroutine set last; a failure on the way empties it again. Lookups into the registry hand
 * out plain pointers to objects it owns, so they do not outlast a reload. Misses are logged in two
 * ways: through ScriptLog each time, or through Named once per name.
 */
#include "script/AIScripts.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DFileFind.h"
#include "engine/DFileSystem.h"
#include "script/NameKey.h"
#include "script/StateMachine.h"
#include "script/cRuleSet.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {
// The lists keep load order, which decides between equal names because FindByName takes the first
// match.
struct AIScripts {
    std::vector<std::unique_ptr<cRuleSet>> tactics;
    std::vector<std::unique_ptr<cRuleSet>> commands;
    std::vector<std::unique_ptr<cRuleSet>> scripts;
    std::vector<std::unique_ptr<StateMachine>> machines;
    std::unique_ptr<cRuleSet> subroutines;
};

AIScripts& Scripts()
{
    static AIScripts scripts;
    return scripts;
}

// Every file of a folder with the extension, in the file system's listing order.
std::vector<std::string> ListFiles(const char* folder, const char* extension)
{
    std::vector<std::string> names;
    if (!g_FileSystem)
        return names;
    DFileFindPtr find(g_FileSystem->FindFirst(folder, extension, false));
    if (!find)
        return names;
    // The search already stands on its first match here, so the name is taken before Next moves
    // on; calling Next first would skip that file.
    do {
        if (!find->IsDir())
            names.emplace_back(find->Name());
    } while (find->Next());
    return names;
}

// Appends to the list as it goes, so sets read before a failing file stay there until
// LoadAIScripts clears them. An empty listing counts as success.
bool LoadSets(const char* folder, const char* extension, std::vector<std::unique_ptr<cRuleSet>>& into,
              const char* kind)
{
    for (const std::string& name : ListFiles(folder, extension)) {
        auto set = std::make_unique<cRuleSet>();
        const std::string path = std::string(folder) + name;
        if (!set->LoadFile(path.c_str()))
            return false;
        // A file that reads without a single rule or machine (a comment left open swallows
        // the rest of it, an "end" put in too early) loads as a set that does nothing: its
        // author hears of it, naming the file.
        if (set->RuleCount() == 0 && set->MachineCount() == 0) {
            std::string shown = path;
            std::replace(shown.begin(), shown.end(), '\\', '/');
            LogWarning("%s holds no rules: the %s does nothing", shown.c_str(), kind);
        }
        // A set without rules is registered too: the warning does not fail the load.
        into.push_back(std::move(set));
    }
    return true;
}

bool LoadMachines(const char* folder)
{
    for (const std::string& name : ListFiles(folder, ".machine")) {
        std::string path = std::string(folder) + name;
        DFilePtr file(g_FileSystem->Open(path.c_str(), nullptr, true, false, nullptr, false));
        if (!file) {
            // Recorded through cRuleSet although this is a machine, because
            // cRuleSet::LastLoadError is where callers look after any failed load.
            cRuleSet::SetLoadError(nullptr, 0, "%s: cannot be opened", path.c_str());
            return false;
        }
        auto machine = std::make_unique<StateMachine>();
        if (!machine->Load(file.get(), nullptr)) {
            cRuleSet::SetLoadError(file.get(), 0, "bad machine file");
            return false;
        }
        if (!machine->hasName) {
            // The file name without its last extension stands in for a missing name:
            // "patrol.machine" gives "patrol", "a.b.machine" gives "a.b".
            size_t dot = name.rfind('.');
            machine->SetName(name.substr(0, dot));
        }
        Scripts().machines.push_back(std::move(machine));
    }
    return true;
}

// Items without a name are passed over. The front() in the return type is never executed, so an
// empty list is fine and gives null.
template <class List> auto FindByName(const List& list, const char* name) -> decltype(list.front().get())
{
    if (!name)
        return nullptr;
    for (const auto& item : list)
        if (item->GetName() && NameEquals(item->GetName(), name))
            return item.get();
    return nullptr;
}
} // namespace

bool LoadAIScripts()
{
    AIScripts& s = Scripts();
    // A second call replaces what the first loaded.
    FreeAIScripts();
    // FreeAIScripts leaves the script sets alone, so they are emptied here; otherwise a second
    // load would append duplicates.
    s.scripts.clear();
    LogPrint("Loading AI scripts");
    LogIndent();
    // The chain stops at the first failing folder. Both command folders fill one list, AI commands
    // first: if each holds a command named "dock", FindCommandTemplate gives the one from
    // aicommands.
    bool ok = LoadSets("universe\\aitactics\\", ".tactic", s.tactics, "tactic") &&
              LoadSets("universe\\aicommands\\", ".command", s.commands, "command") &&
              LoadSets("universe\\commands\\", ".command", s.commands, "command") &&
              LoadSets("universe\\scripts\\", ".script", s.scripts, "script") && LoadMachines("universe\\scripts\\");
    if (ok) {
        // Loaded into a local first, so GetSubroutineRuleSet stays null until the whole file has
        // been read.
        auto subroutines = std::make_unique<cRuleSet>();
        ok = subroutines->LoadFile("universe\\tactics\\subroutines.ini");
        if (ok)
            s.subroutines = std::move(subroutines);
    }
    LogUnindent();
    if (!ok) {
        // Nothing of a failed load stays registered.
        FreeAIScripts();
        s.scripts.clear();
        return false;
    }
    LogPrint("%d tactics, %d commands, %d scripts, %d machines", static_cast<int>(s.tactics.size()),
             static_cast<int>(s.commands.size()), static_cast<int>(s.scripts.size()),
             static_cast<int>(s.machines.size()));
    return true;
}

void FreeAIScripts()
{
    AIScripts& s = Scripts();
    s.subroutines.reset();
    s.tactics.clear();
    s.commands.clear();
    s.machines.clear();
}

namespace {
// A name that no file of the folders holds is named once per name: the file that held it is
// missing, or names itself otherwise. The battle goes on without it.
template <class T> T* Named(T* found, const char* name, const char* kind, const char* folders)
{
    // There is one list per result type, kept across reloads. Tactics and commands share the
    // cRuleSet list, so a name reported as a missing tactic is not reported again as a missing
    // command.
    static std::vector<std::string> named;
    if (found || !name || !*name)
        return found;
    for (const std::string& n : named)
        if (NameEquals(n.c_str(), name))
            return nullptr;
    named.emplace_back(name);
    LogWarning("%s: no %s file is named \"%s\"; what calls for it goes without", folders, kind, name);
    return nullptr;
}
} // namespace

cRuleSet* FindTacticTemplate(const char* name)
{
    return Named(FindByName(Scripts().tactics, name), name, "tactic", "universe/aitactics/");
}

cRuleSet* FindCommandTemplate(const char* name)
{
    return Named(FindByName(Scripts().commands, name), name, "command", "universe/aicommands/ or universe/commands/");
}

cRuleSet* FindScript(const char* name)
{
    cRuleSet* set = FindByName(Scripts().scripts, name);
    if (!set)
        ScriptLog("ERROR: No script %s", name ? name : "");
    return set;
}

StateMachine* FindMachineTemplate(const char* name)
{
    StateMachine* machine = FindByName(Scripts().machines, name);
    if (!machine)
        ScriptLog("ERROR: No machine %s", name ? name : "");
    return machine;
}

namespace {
MissionMachineSource g_missionMachines = nullptr;
} // namespace

// Passing null removes the source, after which FindMachineForRules asks the global list alone.
void SetMissionMachineSource(MissionMachineSource source) { g_missionMachines = source; }

// A mission's template hides a global one of the same name. On a miss FindMachineTemplate writes
// its script log line each time, while Named adds its warning the first time.
StateMachine* FindMachineForRules(const char* name)
{
    if (g_missionMachines)
        if (StateMachine* own = g_missionMachines(name))
            return own;
    return Named(FindMachineTemplate(name), name, "machine", "universe/scripts/");
}

// The registry keeps ownership; the result is null again after a failed load or FreeAIScripts.
cRuleSet* GetSubroutineRuleSet() { return Scripts().subroutines.get(); }

size_t TacticTemplateCount() { return Scripts().tactics.size(); }
size_t CommandTemplateCount() { return Scripts().commands.size(); }
size_t ScriptRuleSetCount() { return Scripts().scripts.size(); }
size_t MachineTemplateCount() { return Scripts().machines.size(); }
