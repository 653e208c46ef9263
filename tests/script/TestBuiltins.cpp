/*
 * Defines small script functions whose results are simple enough to show which overload, argument
 * check or rewrite a compiled call ended up with. Each struct overrides only what its case needs,
 * and global objects built at program start stand for the functions. Params() states the argument
 * count and kinds, Check() and Preprocess() act while a script compiles, and Evaluate() runs on
 * the finished tree. Two of the functions turn their own call into one of tmax, which they look up
 * by name.
 */
#include "TestBuiltins.h"

#include "script/ScriptFunction.h"

#include <algorithm>

namespace scripttest {
// Nothing here sets it back to 0, so a test that counts evaluations has to reset it or note its
// value first.
int g_calls = 0;
}

namespace {
// One mask per parameter: each array must be as long as the count given beside it in ScriptParams.
const int32_t kAnyAny[] = {PARAM_ANY, PARAM_ANY};
const int32_t kName[] = {PARAM_NAME};
const int32_t kNumber[] = {PARAM_NUMBER};
const int32_t kAny1[] = {PARAM_ANY};

// tmax(a, b): the larger value.
struct SFtmax : ScriptFunction {
    const char* Name() override { return "tmax"; }
    const ScriptParams* Params() override
    {
        static const ScriptParams p{2, kAnyAny};
        return &p;
    }
    float Evaluate(ExprNode* call, ScriptObject* context) override
    {
        // Both arguments are evaluated, in an order C++ leaves open, so a script must not rely on
        // which one runs first.
        return std::max(call->GetArg(0)->Evaluate(context), call->GetArg(1)->Evaluate(context));
    }
} g_tmax;

// trnd() yields 100, trnd(a, b) 200: overloads chosen by count.
struct SFtrnd_0 : ScriptFunction {
    const char* Name() override { return "trnd"; }
    float Evaluate(ExprNode*, ScriptObject*) override { return 100.0f; }
} g_trnd0;

struct SFtrnd_2 : ScriptFunction {
    const char* Name() override { return "trnd"; }
    const ScriptParams* Params() override
    {
        static const ScriptParams p{2, kAnyAny};
        return &p;
    }
    // The arguments are not evaluated; 200 only shows that this overload was picked.
    float Evaluate(ExprNode*, ScriptObject*) override { return 200.0f; }
} g_trnd2;

// tcall(): counts its evaluations and yields 1.
struct SFtcall : ScriptFunction {
    const char* Name() override { return "tcall"; }
    float Evaluate(ExprNode*, ScriptObject*) override
    {
        ++scripttest::g_calls;
        return 1.0f;
    }
} g_tcall;

// tname(name) and tnum(number): one parameter of one kind; they yield their argument count.
struct SFtname : ScriptFunction {
    const char* Name() override { return "tname"; }
    const ScriptParams* Params() override
    {
        static const ScriptParams p{1, kName};
        return &p;
    }
    float Evaluate(ExprNode* call, ScriptObject*) override { return static_cast<float>(call->GetArgCount()); }
} g_tname;

struct SFtnum : ScriptFunction {
    const char* Name() override { return "tnum"; }
    const ScriptParams* Params() override
    {
        static const ScriptParams p{1, kNumber};
        return &p;
    }
    // Yields the value of its argument, not the count: tnum(5) gives 5.
    float Evaluate(ExprNode* call, ScriptObject* context) override { return call->GetArg(0)->Evaluate(context); }
} g_tnum;

// Variable counts: tany (any), teven, todd; each yields its argument count.
template <int Count> struct SFcount : ScriptFunction {
    explicit SFcount(const char* name) : m_name(name) {}
    const char* Name() override { return m_name; }
    const ScriptParams* Params() override
    {
        // One p exists per Count, so g_tany and g_tshadowAny share theirs.
        static const ScriptParams p{Count, nullptr};
        return &p;
    }
    float Evaluate(ExprNode* call, ScriptObject*) override { return static_cast<float>(call->GetArgCount()); }
    const char* m_name;
};
SFcount<PARAMS_ANY> g_tany("tany");
SFcount<PARAMS_EVEN> g_teven("teven");
SFcount<PARAMS_ODD> g_todd("todd");

// tshadow: a variable-count overload registered before a fixed one shadows it.
SFcount<PARAMS_ANY> g_tshadowAny("tshadow");
// Must stay below g_tshadowAny, since globals of one file are built from top to bottom. With that
// order tshadow(5) gives 1, its argument count; -1 would mean that this overload was reached.
struct SFtshadow_1 : ScriptFunction {
    const char* Name() override { return "tshadow"; }
    const ScriptParams* Params() override
    {
        static const ScriptParams p{1, kAny1};
        return &p;
    }
    float Evaluate(ExprNode*, ScriptObject*) override { return -1.0f; }
} g_tshadow1;

// tcheck(): its check passes only inside a rule set.
struct SFtcheck : ScriptFunction {
    const char* Name() override { return "tcheck"; }
    bool Check(ExprNode*, cRuleSet* context) override { return context != nullptr; }
    float Evaluate(ExprNode*, ScriptObject*) override { return 1.0f; }
} g_tcheck;

// tmacro(name, v): rewrites itself into tmax(v, 1) at compile time.
struct SFtmacro : ScriptFunction {
    const char* Name() override { return "tmacro"; }
    const ScriptParams* Params() override
    {
        static const int32_t masks[] = {PARAM_NAME, PARAM_ANY};
        static const ScriptParams p{2, masks};
        return &p;
    }
    bool NeedsPreprocess() override { return true; }
    bool Preprocess(ExprNode* call, cRuleSet*) override
    {
        // The value is detached before SetArgs replaces the argument list, so the same node moves
        // into the new call. tmacro(foo, 5) becomes tmax(5, 1) and gives 5, while tmacro(foo, 0)
        // gives 1.
        ExprNode* args[2] = {call->DetachArg(1), ExprNode::MakeConstant(1.0f, call->priority)};
        call->SetArgs(args, 2);
        call->payload.function = FindFunctionByName("tmax");
        return true;
    }
} g_tmacro;

// tbadmacro(v): rewrites itself into tmax with one argument, which tmax refuses.
struct SFtbadmacro : ScriptFunction {
    const char* Name() override { return "tbadmacro"; }
    const ScriptParams* Params() override
    {
        static const ScriptParams p{1, kAny1};
        return &p;
    }
    bool NeedsPreprocess() override { return true; }
    bool Preprocess(ExprNode* call, cRuleSet*) override
    {
        // Only the function changes; the single argument stays, one short of the two tmax
        // declares. Returning true leaves the refusal to the check of the rewritten call.
        call->payload.function = FindFunctionByName("tmax");
        return true;
    }
} g_tbadmacro;
} // namespace
