#pragma once
// Built-ins that exist only in the script tests. Their names start with "t" so that they
// never meet the game's own.

#include "script/ExprNode.h"
#include "script/ExprParser.h"

#include <memory>

namespace scripttest {
// How many times tcall() has been evaluated.
extern int g_calls;
// Rule set given to tcheck(): its check passes only with a compile context.

// Compiles text and deletes the tree again; true when it compiled.
inline bool Compiles(const char* text, cRuleSet* context = nullptr)
{
    ExprNode* tree = nullptr;
    bool ok = ExprParser::Compile(text, &tree, context);
    delete tree;
    return ok;
}

struct Tree {
    std::unique_ptr<ExprNode> root;
    bool ok = false;
};

inline Tree Compile(const char* text, cRuleSet* context = nullptr)
{
    ExprNode* node = nullptr;
    Tree tree;
    tree.ok = ExprParser::Compile(text, &node, context);
    tree.root.reset(node);
    return tree;
}
} // namespace scripttest
