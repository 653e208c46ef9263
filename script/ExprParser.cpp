/*
 * Turns expression text into a checked ExprNode tree and keeps the table of named constants that
 * such text refers to as #name. Compile runs one short-lived Compiler: the text becomes a flat
 * token list, the list is split recursively at its least-binding operator or call, and the
 * finished tree is checked and its calls preprocessed. Nodes belong to the token list until they
 * are taken into the tree. The constants table is shared by the whole process and must hold a name
 * before an expression using it is compiled, because the number is copied into the tree at that
 * moment.
 */
#include "script/ExprParser.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/TextValues.h"
#include "script/ExprNode.h"
#include "script/NameKey.h"
#include "script/ScriptFunction.h"
#include "script/ScriptPools.h"
#include "script/cRuleSet.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// --- named constants ---

struct Constants {
    // The list keeps the values and the index maps a name to its position in the list, so the two
    // must change together.
    std::vector<std::pair<std::string, float>> list;  // load order
    std::map<std::string, size_t, NameKeyLess> index;
};

Constants& TheConstants()
{
    // Created on first use and never destroyed, so it can be reached from static initialisers and
    // during exit, whatever order those run in.
    static auto* constants = new Constants;
    return *constants;
}

// --- the compiler proper ---

constexpr const char* kOperatorChars = "<>=!/*&|+-,():;";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The test for zero matters: strchr also finds the terminating zero, so the end of the text would
// otherwise count as an operator character.
bool IsOperatorChar(char c) { return c && std::strchr(kOperatorChars, c) != nullptr; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parenthesis markers.
constexpr uint8_t kGroup = 0;
// Closing a call's parenthesis adds an end node to the tokens; a group's leaves no token and shows
// only in the priorities of what it encloses.
constexpr uint8_t kCall = 1;

// Serves one text only: the cursor, depth and error flag are not reset. m_tokens, m_used and
// m_next run in parallel, one entry per token. Once m_error is set, no later stage may report
// success.
class Compiler {
public:
    Compiler(const char* text, cRuleSet* context) : m_text(text), m_cursor(text), m_context(context) {}
    // Frees what the tree did not take: separators, end nodes, a dropped trailing ";" and
    // everything left over after an error. Taken nodes belong to whoever received the tree.
    ~Compiler()
    {
        for (size_t i = 0; i < m_tokens.size(); ++i)
            if (!m_used[i])
                delete m_tokens[i];
    }

    bool Run(ExprNode** out);

private:
    bool ReadToken();
    bool ReadNumber();
    bool ReadName();
    bool PreviousIsOperand() const;
    bool Enter();
    // The only place tokens are added, which keeps the three parallel vectors the same length.
    void Push(ExprNode* node)
    {
        m_tokens.push_back(node);
        m_used.push_back(false);
        m_next.push_back(-1);
    }
    // Chains a separator or end node to the call that is open.
    void Link()
    {
        // The node to chain must have just been pushed. For "f(1,2)" the tokens are f, 1, comma,
        // 2, end at 0 to 4: the comma sets m_next[0] to 2 and the end node sets m_next[2] to 4, so
        // the arguments are found without rescanning nested calls.
        size_t at = m_tokens.size() - 1;
        m_next[m_calls.back()] = static_cast<int32_t>(at);
        m_calls.back() = at;
    }
    // Passes ownership of the token to the caller, who must attach or return it; the destructor
    // will no longer free it.
    ExprNode* Take(size_t i)
    {
        m_used[i] = true;
        return m_tokens[i];
    }

    ExprNode* Build(size_t begin, size_t end, int level);
    ExprNode* BuildCall(size_t at, size_t begin, size_t end, int level);
    bool MatchSignature(ExprNode* call);

    const char* m_text;
    const char* m_cursor;
    cRuleSet* m_context;
    int m_depth = 0;
    bool m_error = false;
    // The root search: the least-binding operator or call of a range, the rightmost of
    // equals, from a tree of minima over the tokens.
    void IndexRoots();
    size_t FindRoot(size_t begin, size_t end) const;
    int32_t RootKey(int32_t token) const;
    int32_t Better(int32_t a, int32_t b) const;  // b lies right of a

    std::vector<ExprNode*> m_tokens;
    std::vector<bool> m_used;      // token taken into the tree
    std::vector<int32_t> m_next;   // a call's first argument link, a link's next one
    std::vector<size_t> m_calls;   // open calls: index of their last link so far
    std::vector<uint8_t> m_parens;
    std::vector<int32_t> m_roots;  // the tree of minima
    size_t m_leaves = 0;
};

// Decides whether a "-" starts a negative number: in "a * -5" it does, in "a -5" it subtracts. An
// end node counts because a closed call is a value. Groups leave no token, so "(a) -5" looks at a
// and subtracts too.
bool Compiler::PreviousIsOperand() const
{
    if (m_tokens.empty())
        return false;
    int kind = m_tokens.back()->kind;
    return kind == EXPR_CONSTANT || kind == EXPR_VARIABLE || kind == EXPR_END || kind == EXPR_THIS;
}

// One more open parenthesis; false past the nesting limit.
bool Compiler::Enter()
{
    if (++m_depth > ExprParser::kMaxDepth) {
        ScriptLog("Expression nested too deeply in %s", m_text);
        m_error = true;
        return false;
    }
    return true;
}

// Moves the cursor only on success. On false the caller tries the same text as an operator and
// then as a name, which is how the "-" of "-x" becomes the prefix operator.
bool Compiler::ReadNumber()
{
    const char* p = m_cursor;
    if (*p == '-')
        ++p;
    int digits = 0, dots = 0;
    for (; IsDigit(*p) || *p == '.'; ++p) {
        if (*p == '.')
            ++dots;
        else
            ++digits;
    }
    if (digits == 0 || dots > 1)
        return false;
    float value = 0.0f;
    // Decimal text read the same way whatever the process locale says.
    std::from_chars_result parsed = std::from_chars(m_cursor, p, value, std::chars_format::fixed);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Beyond the float range: the nearest representable magnitude.
        value = *m_cursor == '-' ? -kExprHuge : kExprHuge;
    } else if (parsed.ec != std::errc() || parsed.ptr != p) {
        return false;
    }
    Push(ExprNode::MakeConstant(value, m_depth * 100));
    m_cursor = p;
    return true;
}

// Reads a built-in call's opening, a "#" constant, "this" or a variable. Quoting turns off the
// first two, so a quoted name can contain operator characters or blanks and still be a variable.
bool Compiler::ReadName()
{
    const char* start = m_cursor;
    const char* p = start;
    std::string name;
    bool quoted = false;
    if (*p == '"' || *p == '\'') {
        char quote = *p++;
        const char* from = p;
        while (*p && *p != quote)
            ++p;
        name.assign(from, p);
        if (*p)
            ++p;
        quoted = true;
    } else {
        // Taking one character unconditionally means a name is never empty here, so name[0] below
        // is valid and the cursor always advances.
        ++p;  // the first character, whatever it is
        for (; *p && !IsOperatorChar(*p) && !IsBlank(*p); ++p) {
            if (*p == '"' || *p == '\'') {
                ScriptLog("token error @ %s", start);
                return false;
            }
        }
        name.assign(start, p);
    }

    if (!quoted) {
        // A built-in's name followed by "(" is a call.
        const char* q = p;
        while (IsBlank(*q))
            ++q;
        if (*q == '(') {
            // Done before the operand test below, so a call directly after an operand gets through
            // here and is refused later by BuildCall, which allows nothing before the call.
            if (ScriptFunction* fn = FindFunction(start, static_cast<size_t>(p - start))) {
                if (!Enter())
                    return false;
                // Enter has already raised the depth, so the call ranks with its own contents. In
                // "f(a + b) * 2" the keys are 100 for f, 100 plus the row priority for "+", and
                // the bare row priority for "*". With row priorities from 1 to 99, "*" becomes the
                // root, then f, then "+".
                Push(ExprNode::MakeCall(fn, m_depth * 100));
                m_parens.push_back(kCall);
                m_calls.push_back(m_tokens.size() - 1);
                m_cursor = q + 1;
                return true;
            }
        }
    }

    if (PreviousIsOperand()) {
        ScriptLog("token error @ %s", start);
        return false;
    }

    if (!quoted && name[0] == '#') {
        float value = 0.0f;
        if (!ExprParser::FindConstant(name.c_str() + 1, &value)) {
            ScriptLog("Bad constant name: %s", name.c_str() + 1);
            m_error = true;
            return false;
        }
        // The value is copied into the node, so clearing or removing the constant later does not
        // affect trees already compiled.
        Push(ExprNode::MakeConstant(value, m_depth * 100));
        m_cursor = p;
        return true;
    }

    int pool = 0;
    const char* bare = name.c_str();
    // A one-letter prefix is cut off only when PoolIndexOf knows the letter; otherwise the pool
    // stays 0 and the name keeps its prefix.
    if (name.size() >= 2 && name[1] == '.' && (pool = PoolIndexOf(name[0])) != 0)
        bare += 2;
    ExprNode* node;
    if (NameEquals(bare, "this")) {
        node = new ExprNode(m_depth * 100);
        node->kind = EXPR_THIS;
        node->pool = pool;
    } else {
        node = ExprNode::MakeVariable(bare, pool, m_depth * 100);
    }
    Push(node);
    m_cursor = p;
    return true;
}

// Reads one token; false when tokenizing stops here (the cursor stays on the bad text).
bool Compiler::ReadToken()
{
    const char c = *m_cursor;
    if (c == '(') {
        if (!Enter())
            return false;
        m_parens.push_back(kGroup);
        ++m_cursor;
        return true;
    }
    if (c == ')') {
        // Without this test the depth could go below zero and m_parens.back() would be read from
        // an empty vector.
        if (m_depth < 1 || m_parens.empty()) {
            ScriptLog("Bad ) in %s at %d", m_text, static_cast<int>(m_cursor - m_text));
            m_error = true;
            return false;
        }
        // The end node is linked before the call is popped, because Link works on the innermost
        // open call.
        if (m_parens.back() == kCall) {
            ExprNode* end = new ExprNode(m_depth * 100);
            end->kind = EXPR_END;
            Push(end);
            Link();
            m_calls.pop_back();
        }
        m_parens.pop_back();
        --m_depth;
        ++m_cursor;
        return true;
    }
    // Must come before the operator table, which would otherwise take the "-" of a negative
    // number.
    if ((IsDigit(c) || c == '-' || c == '.') && !PreviousIsOperand() && ReadNumber())
        return true;
    if (c == ',') {
        // Only the innermost parenthesis counts, so a comma inside a group is refused even when
        // that group is itself an argument, as in "f((1,2))".
        if (m_parens.empty() || m_parens.back() != kCall) {
            ScriptLog("Bad separator (,) : not in function in at %s", m_cursor);
            m_error = true;
            return false;
        }
        ExprNode* separator = new ExprNode(m_depth * 100);
        separator->kind = EXPR_SEPARATOR;
        Push(separator);
        Link();
        ++m_cursor;
        return true;
    }
    // The first matching row wins, so longer operators must stand before their own beginnings in
    // the table: "<=" before "<", ":=" before ":", "!=" before "!".
    for (int op = 0; op < OP_COUNT; ++op) {
        const char* text = kExprOperators[op].text;
        size_t len = std::strlen(text);
        if (std::strncmp(m_cursor, text, len) == 0) {
            // Each parenthesis level adds 100, so an operator inside parentheses binds tighter
            // than one outside as long as row priorities stay below 100.
            Push(ExprNode::MakeOperator(op, kExprOperators[op].priority + m_depth * 100));
            m_cursor += len;
            return true;
        }
    }
    return ReadName();
}

bool IsRootKind(const ExprNode* node) { return node->kind == EXPR_OPERATOR || node->kind == EXPR_CALL; }

// Builds the subtree for tokens [begin, end) and returns null for an empty range. After an error
// it can return a partial tree, which the caller still owns.
ExprNode* Compiler::Build(size_t begin, size_t end, int level)
{
    if (begin >= end)
        return nullptr;
    // Parentheses are not the only source of depth: "a+b+c+d" nests one level to the left per
    // operator, so a long flat chain reaches this limit as well.
    if (level > ExprParser::kMaxDepth) {
        ScriptLog("Expression too deep: %s", m_text);
        m_error = true;
        return nullptr;
    }
    if (end - begin == 1 && !IsRootKind(m_tokens[begin]))
        return Take(begin);
    if (end - begin >= 2 && m_tokens[end - 1]->IsOperator(OP_SEQUENCE))
        --end;  // a trailing ";" is allowed

    // The root: the operator or call that binds least, the rightmost of equals.
    size_t root = FindRoot(begin, end);
    if (root == end) {
        ScriptLog("Bad syntax near: %s", m_text);
        m_error = true;
        return nullptr;
    }
    if (m_tokens[root]->kind == EXPR_CALL)
        return BuildCall(root, begin, end, level);

    ExprNode* node = Take(root);
    const ExprOperator& row = kExprOperators[node->payload.op];
    bool hasLeft = root > begin, hasRight = root + 1 < end;
    // An operator with nothing on its left is accepted only in prefix form, and its operand then
    // goes to the right child, leaving left null.
    if (!((hasLeft && hasRight && row.binary) || (!hasLeft && hasRight && row.prefix))) {
        ScriptLog("Operator %s needs two sides!", row.text);
        m_error = true;
        return node;
    }
    // If the left side fails the right one is not built; its tokens stay untaken and the
    // destructor frees them.
    node->left = Build(begin, root, level + 1);
    if (!m_error)
        node->right = Build(root + 1, end, level + 1);
    return node;
}

ExprNode* Compiler::BuildCall(size_t at, size_t begin, size_t end, int level)
{
    ExprNode* call = Take(at);
    if (at > begin) {
        // Nothing may stand before a call that is the root of its range.
        ScriptLog("Bad syntax near: %s", m_text);
        m_error = true;
        return call;
    }
    // The arguments lie between the call's own separators, up to its end node.
    std::vector<ExprNode*> args;
    // start is the first token of the current argument. In "f()" the end node sits at start
    // itself, so no argument is added.
    size_t start = at + 1, closing = end;
    for (int32_t link = m_next[at]; link >= 0 && static_cast<size_t>(link) < end && !m_error; link = m_next[link]) {
        size_t i = static_cast<size_t>(link);
        if (i > start)
            args.push_back(Build(start, i, level + 1));
        start = i + 1;
        if (m_tokens[i]->kind == EXPR_END) {
            closing = i;
            break;
        }
    }
    // Attached before the error test, so that subtrees already taken from the token list have an
    // owner even when a later argument failed.
    call->SetArgs(args.data(), static_cast<int>(args.size()));
    if (m_error)
        return call;
    if (closing == end) {
        ScriptLog("Missing closing ) by %s", call->payload.function->Name());
        m_error = true;
        return call;
    }
    if (closing + 1 != end) {
        ScriptLog("Bad syntax near: %s", m_text);
        m_error = true;
        return call;
    }
    if (!MatchSignature(call))
        m_error = true;
    return call;
}

// Operands, separators and end nodes get the largest key, so they lose to any operator or call.
int32_t Compiler::RootKey(int32_t token) const
{
    const ExprNode* node = m_tokens[static_cast<size_t>(token)];
    return IsRootKind(node) ? node->priority : INT32_MAX;
}

// The argument order matters: on equal keys b wins, which is what makes the rightmost token the
// root. A negative index means no token and loses to the other side.
int32_t Compiler::Better(int32_t a, int32_t b) const
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return RootKey(b) <= RootKey(a) ? b : a;
}

void Compiler::IndexRoots()
{
    // The leaf count is the token count rounded up to a power of two. Five tokens give 8 leaves:
    // tokens at 8 to 12, -1 at 13 to 15, and each inner node i holds the better of 2i and 2i+1.
    m_leaves = 1;
    while (m_leaves < m_tokens.size())
        m_leaves *= 2;
    m_roots.assign(2 * m_leaves, -1);
    for (size_t i = 0; i < m_tokens.size(); ++i)
        m_roots[m_leaves + i] = static_cast<int32_t>(i);
    for (size_t i = m_leaves - 1; i > 0; --i)
        m_roots[i] = Better(m_roots[2 * i], m_roots[2 * i + 1]);
}

// The root token of [begin, end), or end when the range holds no operator or call.
size_t Compiler::FindRoot(size_t begin, size_t end) const
{
    // Blocks from the left edge are gathered left to right and those from the right edge right to
    // left, each passed to Better in token order so ties still go right. For tokens 1 to 3 of 4,
    // lo starts at 5 and hi at 8: entry 5 is taken, then entry 3, which covers tokens 2 and 3.
    int32_t leftBest = -1, rightBest = -1;
    for (size_t lo = begin + m_leaves, hi = end + m_leaves; lo < hi; lo /= 2, hi /= 2) {
        if (lo & 1)
            leftBest = Better(leftBest, m_roots[lo++]);
        if (hi & 1)
            rightBest = Better(m_roots[--hi], rightBest);
    }
    int32_t best = Better(leftBest, rightBest);
    return best < 0 || RootKey(best) == INT32_MAX ? end : static_cast<size_t>(best);
}

// Tries the built-ins of the call's name in registration order until one's signature fits.
bool Compiler::MatchSignature(ExprNode* call)
{
    // The call was created with the first built-in of its name; the overload that fits replaces it
    // in the node.
    ScriptFunction* first = call->payload.function;
    for (ScriptFunction* fn = first; fn; fn = FindNextOverload(fn)) {
        if (fn->FitsArguments(call)) {
            call->payload.function = fn;
            return true;
        }
    }
    int bad = -1;
    // Run again only to learn which parameter to report. The messages describe the first overload,
    // even when several were tried.
    first->FitsArguments(call, &bad);
    if (bad >= 0)
        ScriptLog("Param %d for %s - bad type", bad, first->Name());
    ScriptLog("%s needs %d params and has %d.", first->Name(), first->Params()->count, call->GetArgCount());
    return false;
}

// --- checks over the finished tree ---

bool IsLvalue(const ExprNode* node)
{
    if (!node)
        return false;
    if (node->kind == EXPR_VARIABLE)
        return true;
    return node->IsOperator(OP_SCOPE) && node->left && IsLvalue(node->right);
}

// Checks a node before its children and stops at the first failure. It can also change the tree,
// since preprocessing may rewrite a call.
bool CheckTree(ExprNode* node, cRuleSet* context)
{
    if (!node)
        return true;
    if (node->kind == EXPR_OPERATOR) {
        const ExprOperator& row = kExprOperators[node->payload.op];
        // Because equals group to the left, "a := b := c" has "a := b" as its target and fails
        // here, while "a := (b := c)" passes.
        if (row.check && !IsLvalue(node->left)) {
            ScriptLog("ERROR : operator := Lvalue needed!");
            ScriptLog("ERROR : Operator %s check failed", row.text);
            return false;
        }
        // Both sides of a ":" are checked without the rule set, and the null carries on down, so a
        // built-in's Check and Preprocess can be called with a null context.
        cRuleSet* inner = node->payload.op == OP_SCOPE ? nullptr : context;
        return CheckTree(node->left, inner) && CheckTree(node->right, inner);
    }
    if (node->kind == EXPR_CALL) {
        ScriptFunction* fn = node->payload.function;
        if (!fn->Check(node, context)) {
            ScriptLog("ERROR : Function %s check failed", fn->Name());
            return false;
        }
        if (fn->NeedsPreprocess()) {
            if (!fn->Preprocess(node, context)) {
                ScriptLog("Preprocess failed");
                return false;
            }
            // Preprocess may have changed the node's kind or function, so both are read again, and
            // the result must fit its signature and pass its check like a call written by hand.
            fn = node->kind == EXPR_CALL ? node->payload.function : nullptr;
            if (!fn || !fn->FitsArguments(node)) {
                ScriptLog("Preprocess error : param mismatch");
                return false;
            }
            if (!fn->Check(node, context)) {
                ScriptLog("ERROR : Function %s check failed", fn->Name());
                return false;
            }
        }
        // Each link holds its argument on the right and the next link on the left. The end node
        // carries the last argument, so it is visited before the walk stops.
        for (ExprNode* link = node->left; link && (link->kind == EXPR_SEPARATOR || link->kind == EXPR_END);
             link = link->kind == EXPR_END ? nullptr : link->left)
            if (!CheckTree(link->right, context))
                return false;
        return true;
    }
    return true;
}

// Returns true with a null tree when the text holds no tokens. After a failed build or check *out
// can still hold a tree, which the caller has to delete.
bool Compiler::Run(ExprNode** out)
{
    while (true) {
        while (IsBlank(*m_cursor))
            ++m_cursor;
        if (!*m_cursor || !ReadToken())
            break;
    }
    // Some token errors do not set m_error; they just leave the cursor on the bad text, so unread
    // text has to count as a failure too.
    const bool unread = *m_cursor != 0;
    if (!unread && !m_error && m_depth != 0) {
        ScriptLog("Missing ) in %s", m_text);
        m_error = true;
    }

    ExprNode* tree = nullptr;
    if (!m_tokens.empty() && !m_error && !unread) {
        IndexRoots();
        tree = Build(0, m_tokens.size(), 0);
    }
    *out = tree;
    if (m_error && tree) {
        DebugPrint("Syntax error in %s", m_text);
        tree->Dump();
    }
    if (unread || m_error)
        return false;
    return tree ? CheckTree(tree, m_context) : true;
}

} // namespace

// Null text compiles to a null tree and succeeds. With a null out the text is still compiled and
// checked, and the tree is deleted before returning.
bool ExprParser::Compile(const char* text, ExprNode** out, cRuleSet* context)
{
    ExprNode* dummy = nullptr;
    if (!out)
        out = &dummy;
    *out = nullptr;
    if (!text)
        return true;
    Compiler compiler(text, context);
    bool ok = compiler.Run(out);
    if (out == &dummy)
        delete dummy;
    return ok;
}

// --- constants ---

namespace {
// The typed text readers resolve "#name" values through the compiler's constants.
const bool g_lookupInstalled = (SetConstantLookup(&ExprParser::GetConstant), true);
} // namespace

// Reads name and number pairs up to "end". Constants read before a failure stay in the table; a
// caller wanting them gone can note ConstantCount first and pass it to RemoveConstantsFrom.
bool ExprParser::LoadConstants(DFile* file, bool wholeFile)
{
    if (!file)
        return false;
    // The failures of the constants file itself are its start-up error, with the line;
    // those of a rule file's "const" block are reported by the rule file's reader.
    // The script log keeps its own terse wording; the start-up error speaks to the player.
    auto fail = [&](const char* logged, const char* what, const char* name) {
        ScriptLog("Constant \"%s\" %s", name, logged);
        if (wholeFile)
            cRuleSet::SetLoadError(file, 0, "the constant \"%s\" %s", name, what);
        return false;
    };
    char name[TokenSize];
    bool ok = true;
    bool closed = false;
    while (ReadToken(file, name)) {
        if (NameEquals(name, "end")) {
            closed = true;
            break;
        }
        float value = 0.0f;
        if (TheConstants().index.count(name)) {
            ok = fail("multiply defined", "is defined twice", name);
            break;
        }
        if (!ReadFloat(file, &value)) {
            ok = fail("bad value", "has no number", name);
            break;
        }
        // Stored at once, so the constant can already be looked up while the next value is being
        // read.
        AddConstant(name, value);
    }
    // The constants file closes with "end": one cut short ends before it, and the constants
    // after the cut would read as 0 wherever they are used.
    if (ok && wholeFile && !closed) {
        cRuleSet::SetLoadError(file, 0, "the file ends before the \"end\" of its constants");
        ok = false;
    }
    if (ok)
        LogPrint("%d constants loaded", static_cast<int>(ConstantCount()));
    else if (!wholeFile)
        file->ReportError();
    return ok;
}

bool ExprParser::LoadConstantsFile(const char* path)
{
    if (!g_FileSystem || !path)
        return false;
    DFilePtr file(g_FileSystem->Open(path, nullptr, true, false, nullptr, false));
    if (!file) {
        cRuleSet::SetLoadError(nullptr, 0, "%s: file not found", path);
        return false;
    }
    return LoadConstants(file.get(), true);
}

// Writes *out only when the name is found, so a caller's default survives a miss.
bool ExprParser::FindConstant(const char* name, float* out)
{
    if (!name)
        return false;
    const Constants& constants = TheConstants();
    auto it = constants.index.find(name);
    if (it == constants.index.end())
        return false;
    *out = constants.list[it->second].second;
    return true;
}

// An unknown name is logged and reads as 0; use FindConstant where a miss must be told apart from
// a real zero.
float ExprParser::GetConstant(const char* name)
{
    float value = 0.0f;
    if (FindConstant(name, &value))
        return value;
    ScriptLog("ERROR : Bad constant name \"%s\"", name ? name : "");
    return 0.0f;
}

// The first definition stays: a name already present is refused and its value left unchanged.
bool ExprParser::AddConstant(const char* name, float value)
{
    Constants& constants = TheConstants();
    if (!name || constants.index.count(name))
        return false;
    // The list size before the append is the new entry's position, so this has to come before the
    // list grows.
    constants.index.emplace(name, constants.list.size());
    constants.list.emplace_back(name, value);
    return true;
}

size_t ExprParser::ConstantCount() { return TheConstants().list.size(); }

void ExprParser::ClearConstants()
{
    TheConstants().list.clear();
    TheConstants().index.clear();
}

// Removes the newest entries first, so the positions stored for the others stay right. With 13
// constants and a count of 10, entries 12, 11 and 10 go; a count at or above the size changes
// nothing.
void ExprParser::RemoveConstantsFrom(size_t count)
{
    Constants& constants = TheConstants();
    while (constants.list.size() > count) {
        // The index entry is erased first because its key is read from the list entry that is
        // about to go.
        constants.index.erase(constants.list.back().first);
        constants.list.pop_back();
    }
}

// Applies the compile-time checks to a tree that already exists; calls in it may be rewritten by
// preprocessing.
bool ExprParser::CheckExpression(ExprNode* tree, cRuleSet* context) { return CheckTree(tree, context); }
