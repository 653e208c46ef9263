#pragma once
// The compiler of the script language: one-line expressions into ExprNode trees, with the
// program's table of named constants ("#name" in expressions and in typed text values).
// One compiler serves the whole program (main thread only).

#include <cstddef>

class DFile;
class ExprNode;
class cRuleSet;

class ExprParser {
public:
    // Deepest nesting of parentheses, and of operators within operators, that an
    // expression may have. Deeper texts fail to compile instead of exhausting the stack.
    static constexpr int kMaxDepth = 500;

    // Compiles text into *out (null for a text without tokens). The tree is stored even
    // when compilation fails, and the caller owns it. context is the rule set being
    // loaded (built-ins check and rewrite themselves against it), or null.
    static bool Compile(const char* text, ExprNode** out, cRuleSet* context);

    // Named constants: {name, value} in load order, names case-insensitive.
    static bool LoadConstantsFile(const char* path);
    // Pairs of a name and a float until "end" or the end of the file. A whole constants
    // file must close with its "end" (one cut short fails), and its failure is the rule
    // files' last load error, with the line.
    static bool LoadConstants(DFile* file, bool wholeFile = false);
    // The constant's value; an unknown name logs and yields 0.
    static float GetConstant(const char* name);
    // The constant's value without the log line; false when unknown.
    static bool FindConstant(const char* name, float* out);
    // Adds a constant; false (and nothing added) when the name is already a constant.
    static bool AddConstant(const char* name, float value);
    static size_t ConstantCount();
    // Forgets every constant (tests and shutdown).
    static void ClearConstants();
    // Forgets the constants added after the first count ones (a rule file that failed
    // takes its "const" blocks back).
    static void RemoveConstantsFrom(size_t count);

    // Runs the compile-time checks (and macro expansion) over a tree built elsewhere: the
    // macros check the expressions they move into rules of their own.
    static bool CheckExpression(ExprNode* tree, cRuleSet* context);
};
