#pragma once
// Rule files written as text (line ends become CRLF, as in the game's data), loaded into
// rule sets with a pool of their own.

#include "engine/TextFileFixture.h"

#include "TestBuiltins.h"

#include "platform/PRandom.h"
#include "script/EventDispatch.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/StateMachine.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ruletest {

inline std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

struct RuleFixture : TextFileFixture {
    // The universe pool: handlers write what they saw into U.
    VarTree universe{'U'};

    void SetUp() override
    {
        TextFileFixture::SetUp();
        // The deletion queue starts empty whatever ran before: tests count what they queue.
        DeleteQueuedRuleSets();
        ClearPools();
        universe.BindPool();
        PSrand(1);
    }
    void TearDown() override
    {
        DeleteQueuedRuleSets();
        ClearPools();
        TextFileFixture::TearDown();
    }

    // Loads a rule file into a new set with a pool of its own (owned by the set).
    std::unique_ptr<cRuleSet> Load(const std::string& text)
    {
        auto set = std::make_unique<cRuleSet>();
        set->SetPool(new VarTree, true);
        DFilePtr file = Open(Crlf(text));
        EXPECT_TRUE(file);
        EXPECT_TRUE(set->Load(file.get())) << cRuleSet::LastLoadError() << "\n" << text;
        return set;
    }
    // Whether a rule file loads; the set is dropped.
    bool Loads(const std::string& text)
    {
        cRuleSet set;
        DFilePtr file = Open(Crlf(text));
        return file && set.Load(file.get());
    }

    static float Var(ScriptObject* object, const char* name) { return object ? object->GetVarValue(name) : -1.0f; }
    float U(const char* name) { return universe.GetVarValue(name); }

    // Evaluates a script text in a context (it must compile).
    static float Eval(const char* text, ScriptObject* context, cRuleSet* compileContext = nullptr)
    {
        auto tree = scripttest::Compile(text, compileContext);
        EXPECT_TRUE(tree.ok) << text;
        return tree.root ? tree.root->Evaluate(context) : -12345.0f;
    }
};

}  // namespace ruletest
