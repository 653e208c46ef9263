#pragma once
// The built-in functions of the script language. Every built-in is one global, stateless
// object of a class derived from ScriptFunction; constructing it appends it to the one
// registry, in static-initialisation order. The compiler finds calls there by name and
// matches their arguments against the built-in's parameter signature, trying the
// built-ins that share a name in registration order; the evaluator calls Evaluate.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ExprNode;
class ScriptObject;
class cRuleSet;

// Argument kinds a parameter accepts (combined as a mask).
enum ScriptParamMask : int32_t {
    PARAM_NUMBER = 1,  // a literal number (or a named constant)
    PARAM_NAME = 2,    // a bare name: a variable or "this"
    PARAM_EXPR = 4,    // an operator or another call
    PARAM_ANY = 7,
};

// Parameter counts that accept a variable number of arguments.
enum ScriptParamCount : int32_t {
    PARAMS_ANY = -1,
    PARAMS_EVEN = -2,
    PARAMS_ODD = -3,
};

// A parameter signature: a count (or one of the variable counts) and, for a fixed
// count, one mask per parameter.
struct ScriptParams {
    int32_t count;
    const int32_t* masks;
};

class ScriptFunction {
public:
    ScriptFunction();
    virtual ~ScriptFunction() = default;
    ScriptFunction(const ScriptFunction&) = delete;
    ScriptFunction& operator=(const ScriptFunction&) = delete;

    virtual float Evaluate(ExprNode* call, ScriptObject* context);
    virtual const ScriptParams* Params();
    virtual const char* Name();
    // Compile-time validation of one call; context is the rule set being loaded or null.
    virtual bool Check(ExprNode* call, cRuleSet* context);
    // Macros rewrite their own call node at compile time.
    virtual bool NeedsPreprocess();
    virtual bool Preprocess(ExprNode* call, cRuleSet* context);

    // Whether a call's arguments fit this built-in's signature. With a failing position
    // (count matched, one argument did not), *badParam receives its index, else -1.
    bool FitsArguments(ExprNode* call, int* badParam = nullptr);
};

// The first registered built-in whose name has the given length and equals the text
// case-insensitively (the text need not end there).
ScriptFunction* FindFunction(const char* name, size_t length);
// The first registered built-in of that name, or null.
ScriptFunction* FindFunctionByName(const char* name);
// The next built-in after fn, in registration order, with fn's name; null when none.
ScriptFunction* FindNextOverload(ScriptFunction* fn);
// Number of registered built-ins.
size_t RegisteredFunctionCount();

// Names a source file of built-ins (see script/ScriptBuiltinFiles.h).
#define SCRIPT_BUILTIN_FILE(name) \
    void ScriptBuiltinFile_##name() {}

// The files of built-ins linked with the registry, by name: the script engine's own and
// those a library above it has named with RegisterBuiltinFiles.
std::vector<const char*> BuiltinFileNames();
// Names the files of built-ins of a library above the script engine (the names must outlive
// the program); a name already listed is not listed again.
void RegisterBuiltinFiles(const std::vector<const char*>& names);
// The registered built-ins in registration order.
std::vector<ScriptFunction*> RegisteredFunctions();
// Checks that the compiler reaches every registered built-in: each is found by its name or
// through the overloads of its name, and the overloads of one name differ in their
// parameter counts. False with the first problem described.
bool CheckBuiltinRegistry(std::string& problem);
