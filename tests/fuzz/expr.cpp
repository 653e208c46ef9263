// Fuzzing the expression compiler: any bytes either compile or fail cleanly, and what
// compiles evaluates without harm against a context with bound pools and objects by id.

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptFunction.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {
const int32_t kTwoAny[] = {PARAM_ANY, PARAM_ANY};
const int32_t kOneName[] = {PARAM_NAME};

struct SFfzmax : ScriptFunction {
    const char* Name() override { return "fzmax"; }
    const ScriptParams* Params() override
    {
        // Static, because the caller gets a pointer that must stay valid after the return.
        static const ScriptParams p{2, kTwoAny};
        return &p;
    }
    float Evaluate(ExprNode* call, ScriptObject* context) override
    {
        // Both arguments are read without a check of their count; this relies on the two declared
        // in Params().
        return std::max(call->GetArg(0)->Evaluate(context), call->GetArg(1)->Evaluate(context));
    }
} g_fzmax;

struct SFfzsum : ScriptFunction {
    const char* Name() override { return "fzsum"; }
    const ScriptParams* Params() override
    {
        // With any number of arguments there is no list of kinds to give, so Evaluate asks the
        // call for its count; no arguments sum to 0.
        static const ScriptParams p{PARAMS_ANY, nullptr};
        return &p;
    }
    float Evaluate(ExprNode* call, ScriptObject* context) override
    {
        float sum = 0.0f;
        for (int i = 0, n = call->GetArgCount(); i < n; ++i)
            sum += call->GetArg(i)->Evaluate(context);
        return sum;
    }
} g_fzsum;

struct SFfzname : ScriptFunction {
    const char* Name() override { return "fzname"; }
    const ScriptParams* Params() override
    {
        static const ScriptParams p{1, kOneName};
        return &p;
    }
    float Evaluate(ExprNode* call, ScriptObject* context) override
    {
        // The argument is not evaluated: its name is looked up as a variable of the context.
        // Without a context or a name the result is 0.
        const char* name = call->GetArg(0)->Name();
        return context && name ? context->GetVarValue(name) : 0.0f;
    }
} g_fzname;

struct World {
    VarTree universe{'U'};
    VarTree event{'E'};
    VarTree other;
    VarTree context;
    World()
    {
        ExprParser::AddConstant("FUZZ", 3.0f);
        universe.SetVar("money", 100.0f);
        // Variables hold objects by id: target here and obj below both lead to other, whose hp
        // starts at 5.
        event.SetVar("target", other.GetIdValue());
        other.SetVar("hp", 5.0f);
        context.SetVar("a", 1.0f);
        context.SetVar("obj", other.GetIdValue());
        universe.BindPool();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made at the first input and kept, so variables that one input assigns are still there for
    // the next.
    static World world;
    // The copy adds the closing null that the raw bytes lack. A zero byte inside the input ends
    // the text early for Compile.
    std::string text(reinterpret_cast<const char*>(data), size);
    ExprNode* tree = nullptr;
    bool ok = ExprParser::Compile(text.c_str(), &tree, nullptr);
    if (ok && tree) {
        // The E pool is bound just around the evaluations, while U was bound once in World's
        // constructor.
        PoolScope event(&world.event, 'E');
        tree->Evaluate(&world.context);
        // The same tree runs against a second object with other variables, so a name found in the
        // first context may be missing here.
        tree->Evaluate(&world.other);
    }
    // Outside the if, so that a tree left by a failed compile is freed too; deleting null does
    // nothing.
    delete tree;
    // Assignments may have made variables; keep the pools small.
    if (world.context.VarCount() > 1000)
        world.context.ClearVars();
    return 0;
}
