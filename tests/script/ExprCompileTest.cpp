// The expression compiler: operators and priorities, names, calls and signatures, and
// the texts it must refuse without harm.

#include "TestBuiltins.h"

#include "platform/PRandom.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptFunction.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using scripttest::Compile;
using scripttest::Compiles;

namespace {
class ExprCompile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPools();
        ExprParser::AddConstant("TEN", 10.0f);
    }
};

TEST_F(ExprCompile, RootIsTheLeastBindingRightmostOperator)
{
    auto t = Compile("1+2*3");
    ASSERT_TRUE(t.ok);
    EXPECT_TRUE(t.root->IsOperator(OP_ADD));
    EXPECT_TRUE(t.root->right->IsOperator(OP_MUL));

    t = Compile("(1+2)*3");
    ASSERT_TRUE(t.ok);
    EXPECT_TRUE(t.root->IsOperator(OP_MUL));
    EXPECT_TRUE(t.root->left->IsOperator(OP_ADD));

    // Equal operators group from the left.
    t = Compile("a-b-c");
    ASSERT_TRUE(t.ok);
    EXPECT_TRUE(t.root->IsOperator(OP_SUB));
    EXPECT_TRUE(t.root->left->IsOperator(OP_SUB));
    EXPECT_STREQ(t.root->right->Name(), "c");

    // & and | share one priority.
    t = Compile("a | b & c");
    ASSERT_TRUE(t.ok);
    EXPECT_TRUE(t.root->IsOperator(OP_AND));
    EXPECT_TRUE(t.root->left->IsOperator(OP_OR));
}

TEST_F(ExprCompile, NamesPoolsAndConstants)
{
    auto t = Compile("U.money");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->kind, EXPR_VARIABLE);
    EXPECT_EQ(t.root->pool, POOL_U);
    EXPECT_STREQ(t.root->Name(), "money");

    t = Compile("t.x");  // pool letters in either case
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->pool, POOL_T);

    t = Compile("X.money");  // X is no pool letter: one name
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->pool, 0);
    EXPECT_STREQ(t.root->Name(), "X.money");

    t = Compile("'a b'");
    ASSERT_TRUE(t.ok);
    EXPECT_STREQ(t.root->Name(), "a b");

    t = Compile("\"x+y(1)\"");
    ASSERT_TRUE(t.ok);
    EXPECT_STREQ(t.root->Name(), "x+y(1)");

    t = Compile("THIS");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->kind, EXPR_THIS);
    t = Compile("E.this");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->kind, EXPR_THIS);
    EXPECT_EQ(t.root->pool, POOL_E);

    t = Compile("#ten");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->kind, EXPR_CONSTANT);
    EXPECT_EQ(t.root->Value(), 10.0f);

    // A minus before a number is part of it only where no operand precedes it.
    t = Compile("a*-5");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->right->kind, EXPR_CONSTANT);
    EXPECT_EQ(t.root->right->Value(), -5.0f);
    t = Compile("a -5");
    ASSERT_TRUE(t.ok);
    EXPECT_TRUE(t.root->IsOperator(OP_SUB));
}

TEST_F(ExprCompile, CallsMatchSignaturesAndOverloads)
{
    auto t = Compile("tany(1, a, b+1, tmax(1,2), this)");
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.root->GetArgCount(), 5);
    EXPECT_EQ(t.root->GetArg(0)->kind, EXPR_CONSTANT);
    EXPECT_EQ(t.root->GetArg(1)->kind, EXPR_VARIABLE);
    EXPECT_EQ(t.root->GetArg(2)->kind, EXPR_OPERATOR);
    EXPECT_EQ(t.root->GetArg(3)->kind, EXPR_CALL);
    EXPECT_EQ(t.root->GetArg(4)->kind, EXPR_THIS);
    EXPECT_EQ(t.root->GetArg(5), nullptr);
    EXPECT_EQ(t.root->GetArg(-1), nullptr);

    t = Compile("trnd()");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->GetArgCount(), 0);
    EXPECT_EQ(t.root->Evaluate(nullptr), 100.0f);
    t = Compile("TRND (1, 5)");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->Evaluate(nullptr), 200.0f);

    // The variable-count overload registered first takes every call.
    t = Compile("tshadow(1)");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->Evaluate(nullptr), 1.0f);

    // An empty stretch between separators adds no argument.
    t = Compile("tmax(1,,2)");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->GetArgCount(), 2);
}

TEST_F(ExprCompile, ArgumentKindsAgainstMasks)
{
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"tname(x)", true},      {"tname(this)", true},  {"tname(E.x)", true},   {"tname(1)", false},
        {"tname(x+1)", false},   {"tnum(1)", true},      {"tnum(-5)", true},     {"tnum(#TEN)", true},
        {"tnum(x)", false},      {"tnum(tcall())", false}, {"teven()", true},    {"teven(1,2)", true},
        {"teven(1)", false},     {"todd(1)", true},      {"todd(1,2,3)", true},  {"todd()", false},
        {"tmax(1)", false},      {"tmax(1,2,3)", false}, {"tmax()", false},      {"trnd(1)", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compiles(c.text), c.ok) << c.text;
}

TEST_F(ExprCompile, ChecksAndMacros)
{
    cRuleSet rules;
    EXPECT_FALSE(Compiles("tcheck()"));
    EXPECT_TRUE(Compiles("tcheck()", &rules));
    // Checks below a ":" scope run without the rule set.
    EXPECT_FALSE(Compiles("a:tcheck()", &rules));

    auto t = Compile("tmacro(x, 7) + 1");
    ASSERT_TRUE(t.ok);
    ExprNode* call = t.root->left;
    EXPECT_STREQ(call->Function()->Name(), "tmax");
    EXPECT_EQ(call->GetArgCount(), 2);
    EXPECT_EQ(t.root->Evaluate(nullptr), 8.0f);

    EXPECT_FALSE(Compiles("tbadmacro(1)"));

    // The assignment needs a variable, or scopes ending in one, on its left.
    EXPECT_TRUE(Compiles("x:=1"));
    EXPECT_TRUE(Compiles("E.x:=1"));
    EXPECT_TRUE(Compiles("a:b:x:=1"));
    EXPECT_TRUE(Compiles("a:(b:x):=1"));
    EXPECT_FALSE(Compiles("a:=b:=1"));
    EXPECT_FALSE(Compiles("1:=2"));
    EXPECT_FALSE(Compiles("this:=2"));
    EXPECT_FALSE(Compiles("(a+b):=2"));
    EXPECT_TRUE(Compiles("x:a:=2"));
}

TEST_F(ExprCompile, EmptyTextCompilesToNoTree)
{
    for (const char* text : {"", "   ", "\t \t", "()", "(())"}) {
        auto t = Compile(text);
        EXPECT_TRUE(t.ok) << '"' << text << '"';
        EXPECT_EQ(t.root, nullptr) << '"' << text << '"';
    }
    ExprNode* tree = reinterpret_cast<ExprNode*>(1);
    EXPECT_TRUE(ExprParser::Compile(nullptr, &tree, nullptr));
    EXPECT_EQ(tree, nullptr);
}

// A compiled tree is given back whole with ExprNode::Delete: the node, its subtrees, a
// call's argument chain and the names they own (the sanitizer build sees a leak or a double
// free); null is fine.
TEST_F(ExprCompile, DeleteFreesAWholeTree)
{
    ExprNode* tree = nullptr;
    ASSERT_TRUE(ExprParser::Compile("x := tmax(a, U.money + 2) * b", &tree, nullptr));
    ASSERT_NE(tree, nullptr);
    ExprNode::Delete(tree);
    ExprNode::Delete(nullptr);
}

TEST_F(ExprCompile, TrailingSemicolon)
{
    EXPECT_TRUE(Compiles("x:=1;"));
    EXPECT_TRUE(Compiles("tmax(1,2);"));
    EXPECT_TRUE(Compiles("x:=1; y:=2;"));
    EXPECT_FALSE(Compiles("a;"));
    EXPECT_FALSE(Compiles("x:=1;;"));
    EXPECT_FALSE(Compiles(";"));
}

TEST_F(ExprCompile, RefusesBadTexts)
{
    const char* bad[] = {
        "(1+2",          // unbalanced
        "((a)",          // unbalanced
        "1+2)",          // unbalanced
        ")",             //
        "tmax(1,2",      // call never closed
        "f(x)",          // f is no built-in: a name, a group, then an operand after an operand
        "a b",           // two operands
        "2x",            //
        "1e5",           // no exponent form
        "a*-b",          // the prefix minus has the priority of subtraction
        "a - -b",        //
        "--a",           //
        "x+",            //
        "*x",            //
        "!",             //
        "a!b",           //
        "1,2",           // separator outside a call
        "tmax((1,2))",   // separator inside a grouping parenthesis
        "#nosuch",       // unknown constant
        "a\"b",          // quote inside a name
        "5 tmax(1,2)",   // tokens before a call
        "tmax(1,2) 5",   // tokens after a call
        "tmax(1,2) tmax(3,4)",
        "x:=",           //
        "a < > b",       //
        "a == b",        //
    };
    for (const char* text : bad) {
        ExprNode* tree = nullptr;
        EXPECT_FALSE(ExprParser::Compile(text, &tree, nullptr)) << text;
        delete tree;
    }
    EXPECT_TRUE(Compiles("a*(-b)"));
    EXPECT_TRUE(Compiles("1.5"));
    EXPECT_TRUE(Compiles(".5 + 5."));
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST_F(ExprCompile, DeepNestingFailsCleanly)
{
    const int n = 10000;
    const std::string texts[] = {
        Repeat("(", n) + "1" + Repeat(")", n),
        Repeat("tmax(1,", n) + "1" + Repeat(")", n),
        Repeat("-(", n) + "1" + Repeat(")", n),
        Repeat("!(", n) + "1" + Repeat(")", n),
        Repeat("a:(", n) + "x" + Repeat(")", n),
        "1" + Repeat("+1", n),
        "x:=1" + Repeat(";x:=x+1", n),
        Repeat("(", n),
        Repeat(")", n),
        Repeat("!", n) + "1",
        Repeat("-", n) + "1",
    };
    for (const std::string& text : texts) {
        ExprNode* tree = nullptr;
        EXPECT_FALSE(ExprParser::Compile(text.c_str(), &tree, nullptr)) << text.substr(0, 40);
        delete tree;
    }
    // Deep but within the limit: compiles and evaluates.
    const int m = ExprParser::kMaxDepth / 2;
    auto t = Compile((Repeat("(1+", m) + "1" + Repeat(")", m)).c_str());
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->Evaluate(nullptr), static_cast<float>(m + 1));
    t = Compile((Repeat("tmax(0,", m) + "3" + Repeat(")", m)).c_str());
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->Evaluate(nullptr), 3.0f);
}

TEST_F(ExprCompile, ManyArgumentsAreNoDeepTree)
{
    std::string text = "tany(1";
    for (int i = 0; i < 20000; ++i)
        text += ",1";
    text += ")";
    auto t = Compile(text.c_str());
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.root->GetArgCount(), 20001);
    EXPECT_EQ(t.root->Evaluate(nullptr), 20001.0f);
}

// Random texts of operator, quote, digit and stray bytes: each compiles or fails the same way
// every time, a failure still hands over what it built (and nothing else), a compiled tree
// gives the same value from the same starting variables, and evaluating leaves every pool slot
// as it found it. Both outcomes occur, so the texts reach past the first token.
TEST_F(ExprCompile, GarbageBytesNeverHurt)
{
    PSrand(12345);
    const char alphabet[] = "()(),,;:=<>!&|+-*/.'\"#aEUxt0123456789 \t\x80\xff\x01\n";
    int compiled = 0, refused = 0;
    ScriptObject* pools[9] = {};
    for (int slot = 0; slot < 9; ++slot)
        pools[slot] = GetPoolByIndex(slot);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int len = PRand() % 40;
        for (int i = 0; i < len; ++i) {
            if (PRand() % 4 == 0)
                text += static_cast<char>(1 + PRand() % 255);
            else
                text += alphabet[PRand() % (sizeof alphabet - 1)];
        }
        SCOPED_TRACE(::testing::PrintToString(text));
        ExprNode* tree = nullptr;
        const bool ok = ExprParser::Compile(text.c_str(), &tree, nullptr);
        ExprNode* again = nullptr;
        EXPECT_EQ(ExprParser::Compile(text.c_str(), &again, nullptr), ok);
        EXPECT_EQ(again != nullptr, tree != nullptr);
        if (ok && tree) {
            ++compiled;
            float values[2] = {};
            for (float& v : values) {
                VarTree context; // the same starting variables each time
                v = tree->Evaluate(&context);
            }
            EXPECT_EQ(std::memcmp(&values[0], &values[1], sizeof(float)), 0);
        } else if (!ok) {
            ++refused;
        }
        for (int slot = 0; slot < 9; ++slot)
            EXPECT_EQ(GetPoolByIndex(slot), pools[slot]) << "slot " << slot;
        delete tree;
        delete again;
    }
    EXPECT_GT(compiled, 100);
    EXPECT_GT(refused, 100);
}
} // namespace
