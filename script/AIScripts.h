#pragma once
// The AI script sets, loaded once at start-up: the tactic templates (the ".tactic" files
// of "universe\aitactics\"), the command templates (the ".command" files of the AI
// commands, "universe\aicommands\", and of the player commands, "universe\commands\",
// in one list), the script rule sets and machine templates of "universe\scripts\"
// (".script" and ".machine" files), and the subroutine rule set
// "universe\tactics\subroutines.ini". The battle layer makes its race tactics and ship
// commands as instances of the templates.

#include <cstddef>

class StateMachine;
class cRuleSet;

// Loads every set; false on the first file that fails (cRuleSet::LastLoadError says which),
// with nothing of this call left loaded.
bool LoadAIScripts();
// Frees the subroutine set, the tactic and command templates and the machine templates.
// The script rule sets stay while the process runs.
void FreeAIScripts();

// Searches by the set's or machine's name, case-insensitively; null when none.
cRuleSet* FindTacticTemplate(const char* name);
cRuleSet* FindCommandTemplate(const char* name);
cRuleSet* FindScript(const char* name);
StateMachine* FindMachineTemplate(const char* name);
// Where the running mission keeps machine templates of its own: asked by name, it gives the
// mission's template or null (quietly). The universe installs it; null when there is none.
using MissionMachineSource = StateMachine* (*)(const char* name);
void SetMissionMachineSource(MissionMachineSource source);
// The template a rule set's "AddMachine" (or a saved rule set) names: the running mission's
// own first, then the global ones; null (logged as for FindMachineTemplate) when neither has it.
StateMachine* FindMachineForRules(const char* name);
// The subroutine rule set, null before loading.
cRuleSet* GetSubroutineRuleSet();

// Numbers of loaded sets (for the start-up log and checks).
size_t TacticTemplateCount();
size_t CommandTemplateCount();
size_t ScriptRuleSetCount();
size_t MachineTemplateCount();
