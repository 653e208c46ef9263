// The debug built-ins: the text each writes to the script log, which arguments they evaluate,
// and the battle-only forms.

#include "_game/AIViewScene.h"

#include "engine/Log.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptFunction.h"
#include "script/VarTree.h"

#include <string>

namespace {

// Compiles and evaluates the text with logging on; the log's output comes back.
std::string Logged(const char* text, ScriptObject* context, float* result = nullptr)
{
    ExprNode* tree = nullptr;
    const bool ok = ExprParser::Compile(text, &tree, nullptr);
    std::unique_ptr<ExprNode> owned(tree);
    EXPECT_TRUE(ok) << text;
    LogEnable(true);
    testing::internal::CaptureStderr();
    const float value = tree ? tree->Evaluate(context) : -12345.0f;
    const std::string out = testing::internal::GetCapturedStderr();
    LogEnable(false);
    if (result)
        *result = value;
    return out;
}

} // namespace

class DebugBuiltins : public AIViewScene {};

TEST_F(DebugBuiltins, DebugJoinsNamesAndValuesAndWritesTextAsText)
{
    VarTree context;
    context.SetVar("count", 0);
    struct Case {
        const char* call;
        const char* text; // the log line, null for none
    } cases[] = {
        {"DEBUG(Hello, 2 + 3)", "[script] Hello5.000000\n"},
        {"DEBUG(count := count + 1, -0.5)", "[script] 1.000000-0.500000\n"},
        {"DEBUG(this)", nullptr},          // a value (the context's id): formatted, not a name
        {"DEBUG()", ""},                   // nothing to say: no line
        {"DEBUG('100%s %n done')", "[script] 100%s %n done\n"}, // never a format of its own
        {"WRITE('50% %s')", "[script] 50% %s\n"},
        {"break()", ""},
    };
    for (const auto& c : cases) {
        float result = 0.0f;
        const std::string out = Logged(c.call, &context, &result);
        EXPECT_EQ(result, 1.0f) << c.call;
        if (c.text) {
            EXPECT_EQ(out, c.text) << c.call;
        }
    }
    // Arguments run once per call, nested calls and assignments included.
    EXPECT_EQ(context.GetVarValue("count"), 1.0f);
    Logged("DEBUG(count := count + 1); DEBUG(count := count + 1)", &context);
    EXPECT_EQ(context.GetVarValue("count"), 3.0f);
}

TEST_F(DebugBuiltins, TheBattleOnlyFormsGiveNothingOutsideABattle)
{
    VarTree context;
    context.SetVar("count", 0);
    // Every DEBUG call compiles to the variadic form, in a battle or not.
    ExprNode* tree = nullptr;
    ASSERT_TRUE(ExprParser::Compile("DEBUG(count := count + 1)", &tree, nullptr));
    std::unique_ptr<ExprNode> owned(tree);
    ScriptFunction* variadic = tree->Function();
    ASSERT_NE(variadic, nullptr);
    EXPECT_EQ(variadic->Params()->count, PARAMS_ANY);
    ScriptFunction* single = FindNextOverload(variadic);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->Params()->count, 1);

    // The one-argument form, called directly: in a battle it logs the value.
    LogEnable(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(single->Evaluate(tree, &context), 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[script] 1.000000\n");
    LogEnable(false);
    float result = 0.0f;
    EXPECT_EQ(Logged("WRITE(Ready)", &context, &result), "[script] Ready\n");
    EXPECT_EQ(result, 1.0f);

    // Outside a battle it neither evaluates nor logs.
    view.tactical = nullptr;
    EXPECT_EQ(single->Evaluate(tree, &context), 0.0f);
    EXPECT_EQ(context.GetVarValue("count"), 1.0f);
    EXPECT_EQ(Logged("WRITE(Ready)", &context, &result), "");
    EXPECT_EQ(result, 0.0f);
    EXPECT_EQ(Logged("DEBUG(x)", &context, &result), "[script] x\n");
    EXPECT_EQ(result, 1.0f);
    EXPECT_EQ(Logged("break()", &context, &result), "");
    EXPECT_EQ(result, 1.0f);
}
