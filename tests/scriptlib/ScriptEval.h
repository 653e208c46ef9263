#pragma once
// Compiles a script expression and evaluates it on a context object: the way the built-in
// tests call a function as a script would.

#include "script/ExprNode.h"
#include "script/ExprParser.h"

#include <gtest/gtest.h>
#include <memory>

namespace scripttest {

// The expression's value; -12345 (and a failed expectation) when it does not compile.
inline float Eval(const char* text, ScriptObject* context)
{
    ExprNode* tree = nullptr;
    const bool ok = ExprParser::Compile(text, &tree, nullptr);
    std::unique_ptr<ExprNode> owned(tree);
    EXPECT_TRUE(ok) << text;
    return tree ? tree->Evaluate(context) : -12345.0f;
}

} // namespace scripttest
