#include "script/ScriptFunction.h"

#include "script/ExprNode.h"
#include "script/NameKey.h"
#include "script/ScriptBuiltinFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {
// Built-ins register during static initialisation, in whatever order the program's
// modules are initialised, so the list is created on first use and never destroyed.
std::vector<ScriptFunction*>& Registry()
{
    static auto* registry = new std::vector<ScriptFunction*>;
    return *registry;
}

const ScriptParams kNoParams = {0, nullptr};

int ArgumentKindMask(const ExprNode* arg)
{
    if (!arg)
        return 0;
    switch (arg->kind) {
    case EXPR_CONSTANT:
        return PARAM_NUMBER;
    case EXPR_VARIABLE:
    case EXPR_THIS:
        return PARAM_NAME;
    case EXPR_OPERATOR:
    case EXPR_CALL:
        return PARAM_EXPR;
    default:
        return 0;
    }
}
} // namespace

ScriptFunction::ScriptFunction() { Registry().push_back(this); }

float ScriptFunction::Evaluate(ExprNode*, ScriptObject*) { return 0.0f; }
const ScriptParams* ScriptFunction::Params() { return &kNoParams; }
const char* ScriptFunction::Name() { return "skip"; }
bool ScriptFunction::Check(ExprNode*, cRuleSet*) { return true; }
bool ScriptFunction::NeedsPreprocess() { return false; }
bool ScriptFunction::Preprocess(ExprNode*, cRuleSet*) { return true; }

bool ScriptFunction::FitsArguments(ExprNode* call, int* badParam)
{
    if (badParam)
        *badParam = -1;
    const ScriptParams* params = Params();
    int count = call ? call->GetArgCount() : 0;
    switch (params->count) {
    case PARAMS_ANY:
        return true;
    case PARAMS_EVEN:
        return count % 2 == 0;
    case PARAMS_ODD:
        return count % 2 == 1;
    default:
        break;
    }
    if (params->count < 0 || count != params->count)
        return false;
    for (int i = 0; i < count; ++i) {
        if ((ArgumentKindMask(call->GetArg(i)) & params->masks[i]) == 0) {
            if (badParam)
                *badParam = i;
            return false;
        }
    }
    return true;
}

namespace {
// The folded hash of a name of the given length (NameHash's, without the terminator).
uint32_t NameHashN(const char* name, size_t length)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        h = (h ^ NameFold(static_cast<unsigned char>(name[i]))) * 16777619u;
    return h;
}
} // namespace

ScriptFunction* FindFunction(const char* name, size_t length)
{
    if (!name)
        return nullptr;
    // Every name a script calls is looked up when it compiles: the registry's places by the
    // names' hashes, in registry order, stand in for a walk of the whole registry. They are
    // gathered at the first lookup (the names are the functions' own only once they are
    // built) and for the functions registered since at the next one (the registry only grows).
    static std::mutex lock;
    static std::unordered_map<uint32_t, std::vector<size_t>> places;
    static size_t indexed = 0;
    const std::vector<ScriptFunction*>& registry = Registry();
    std::string_view wanted(name, length);
    std::lock_guard<std::mutex> hold(lock);
    for (; indexed < registry.size(); ++indexed) {
        const char* own = registry[indexed]->Name();
        places[NameHashN(own, std::strlen(own))].push_back(indexed);
    }
    const auto at = places.find(NameHashN(name, length));
    if (at == places.end())
        return nullptr;
    for (size_t i : at->second)
        if (NameEquals(std::string_view(registry[i]->Name()), wanted))
            return registry[i];
    return nullptr;
}

ScriptFunction* FindFunctionByName(const char* name)
{
    return name ? FindFunction(name, std::strlen(name)) : nullptr;
}

ScriptFunction* FindNextOverload(ScriptFunction* fn)
{
    const auto& registry = Registry();
    size_t i = 0;
    while (i < registry.size() && registry[i] != fn)
        ++i;
    for (++i; i < registry.size(); ++i)
        if (NameEquals(registry[i]->Name(), fn->Name()))
            return registry[i];
    return nullptr;
}

size_t RegisteredFunctionCount() { return Registry().size(); }

// Every file of built-ins, referred to from here so that the linker keeps them all.
#define KESTRUNE_DECLARE_BUILTIN_FILE(name) void ScriptBuiltinFile_##name();
KESTRUNE_SCRIPT_BUILTIN_FILES(KESTRUNE_DECLARE_BUILTIN_FILE)
#undef KESTRUNE_DECLARE_BUILTIN_FILE

struct BuiltinFile {
    const char* name;
    void (*anchor)();
};
extern const BuiltinFile kBuiltinFiles[];
#define KESTRUNE_BUILTIN_FILE_ENTRY(name) {#name, &ScriptBuiltinFile_##name},
const BuiltinFile kBuiltinFiles[] = {KESTRUNE_SCRIPT_BUILTIN_FILES(KESTRUNE_BUILTIN_FILE_ENTRY)};
#undef KESTRUNE_BUILTIN_FILE_ENTRY

namespace {
// The files of built-ins named from above the script engine.
std::vector<const char*>& NamedLibraryFiles()
{
    static std::vector<const char*> files;
    return files;
}
} // namespace

std::vector<const char*> BuiltinFileNames()
{
    std::vector<const char*> names;
    for (const BuiltinFile& file : kBuiltinFiles)
        names.push_back(file.name);
    names.insert(names.end(), NamedLibraryFiles().begin(), NamedLibraryFiles().end());
    return names;
}

void RegisterBuiltinFiles(const std::vector<const char*>& names)
{
    std::vector<const char*>& files = NamedLibraryFiles();
    for (const char* name : names) {
        bool listed = std::any_of(files.begin(), files.end(), [name](const char* f) { return !std::strcmp(f, name); });
        if (!listed)
            files.push_back(name);
    }
}

std::vector<ScriptFunction*> RegisteredFunctions() { return Registry(); }

bool CheckBuiltinRegistry(std::string& problem)
{
    for (ScriptFunction* fn : Registry()) {
        const char* name = fn->Name();
        if (!name || !*name) {
            problem = "a built-in without a name";
            return false;
        }
        bool reached = false;
        for (ScriptFunction* other = FindFunctionByName(name); other; other = FindNextOverload(other)) {
            if (other == fn)
                reached = true;
            else if (other->Params()->count >= 0 && other->Params()->count == fn->Params()->count) {
                problem = std::string(name) + " is registered twice with " + std::to_string(fn->Params()->count) +
                          " parameters";
                return false;
            }
        }
        if (!reached) {
            problem = std::string(name) + " cannot be reached by its name";
            return false;
        }
    }
    return true;
}
