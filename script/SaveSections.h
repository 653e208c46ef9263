#pragma once
// The script engine's sections of a saved game: "VARS" (the universe pool with its
// variables, timers and selections), "RULES" (the global strategy rule set's switched rules
// and machine states) and "VARTREE" (free-standing pools of the battle objects, written by
// ScriptObject::SaveVarTree and found again by their saved ids).
//
// The save game writes the VARS and RULES sections with the writers below; after reading a
// section's keyword it hands the text file to the matching reader, which reads the body up
// to and including the section's "END".

#include <cstddef>
#include <cstdint>
#include <memory>

class DFile;
class DStream;
class VarTree;

// "VARS\n", the universe pool's body, "END\n\n".
void SaveVarsSection(DStream* stream);
// "RULES\n", the global strategy rule set's body, "END\n\n".
void SaveRulesSection(DStream* stream);
// Both, VARS first, as they follow each other in a saved game.
void SaveScriptSections(DStream* stream);

// The body of a VARS section: a new universe pool (letter U) reads it, with the ids it was
// saved under, and becomes the global strategy rule set's pool (the old pool is deleted)
// and the U slot. On failure false: the old pool stays, or an empty pool takes the place
// when there was none.
bool LoadVarsSection(DFile* file);
// The body of a RULES section, read into the global strategy rule set
// (cRuleSet::LoadFromSaveFile). On failure false, and the set is back at its rule file's
// state: every rule at its default, the file's machines in no state.
bool LoadRulesSection(DFile* file);
// The body of a VARTREE section: a new pool without letter takes its saved id and is kept
// until a battle object takes it (TakeLoadedVarTree) or FreeLoadedVarTrees drops it. On
// failure false, and nothing is kept.
bool LoadVarTreeSection(DFile* file);

// Hands the loaded VARTREE pool with that id to the caller; null when none has it.
std::unique_ptr<VarTree> TakeLoadedVarTree(uint32_t id);
// Deletes the loaded VARTREE pools nobody took (after a load, and before the next one).
void FreeLoadedVarTrees();
size_t LoadedVarTreeCount();
