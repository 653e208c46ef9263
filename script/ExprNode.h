#pragma once
// A compiled expression: a tree of nodes that is built once and evaluated many times.
// Every value is a 32-bit float; objects travel as the float whose bits are their id.

#include <cstdint>

class ScriptFunction;
class ScriptObject;

enum ExprKind : int32_t {
    EXPR_EMPTY = -1,
    EXPR_OPERATOR = 0,
    EXPR_CONSTANT = 1,
    EXPR_VARIABLE = 2,
    EXPR_CALL = 3,
    EXPR_SEPARATOR = 4,  // argument chain link
    EXPR_END = 5,        // last link of an argument chain
    EXPR_THIS = 6,
};

// Rows of the operator table, in matching order.
enum ExprOp : int32_t {
    OP_SEQUENCE = 0,  // ;
    OP_ASSIGN,        // :=
    OP_AND,           // &
    OP_OR,            // |
    OP_LE,            // <=
    OP_GE,            // >=
    OP_LT,            // <
    OP_GT,            // >
    OP_NE,            // !=
    OP_EQ,            // =
    OP_ADD,           // +
    OP_SUB,           // -  (prefix: negate)
    OP_MUL,           // *
    OP_DIV,           // /
    OP_NOT,           // !  (prefix only)
    OP_SCOPE,         // :
    OP_COUNT
};

struct ExprOperator {
    const char* text;
    int32_t priority;
    bool binary;  // has a two-sided form
    bool prefix;  // has a prefix form
    bool check;   // runs a compile-time check (the assignment's l-value test)
};

extern const ExprOperator kExprOperators[OP_COUNT];

// The largest float, the result of dividing a non-zero number by zero.
constexpr float kExprHuge = 3.4028235e38f;

class ExprNode {
public:
    explicit ExprNode(int32_t priority = 0) : priority(priority) {}
    ~ExprNode();
    ExprNode(const ExprNode&) = delete;
    ExprNode& operator=(const ExprNode&) = delete;

    // Node makers, also used by macro expansion.
    static ExprNode* MakeConstant(float value, int32_t priority = 0);
    static ExprNode* MakeVariable(const char* name, int pool = 0, int32_t priority = 0);
    static ExprNode* MakeOperator(int op, int32_t priority = 0);
    // A call of the first built-in of that name (null when there is none); no arguments.
    static ExprNode* MakeCall(const char* functionName, int32_t priority = 0);
    static ExprNode* MakeCall(ScriptFunction* function, int32_t priority = 0);
    // Deletes the node and its subtrees (null is fine).
    static void Delete(ExprNode* node) { delete node; }

    // Frees the name and both subtrees; the node becomes empty.
    void Clear();

    float Evaluate(ScriptObject* context) { return evaluator(this, context); }

    // Arguments of a call, counted from 0; null past the end.
    ExprNode* GetArg(int index) const;
    int GetArgCount() const;
    // Replaces a call's arguments (the nodes are taken over; previous ones are deleted).
    void SetArgs(ExprNode* const* args, int count);
    // Takes the index-th argument out of its chain link without deleting it.
    ExprNode* DetachArg(int index);

    // Accessors by kind.
    bool IsOperator(int op) const { return kind == EXPR_OPERATOR && payload.op == op; }
    const char* Name() const { return kind == EXPR_VARIABLE ? payload.name : nullptr; }
    ScriptFunction* Function() const { return kind == EXPR_CALL ? payload.function : nullptr; }
    float Value() const { return kind == EXPR_CONSTANT ? payload.value : 0.0f; }

    // Writes the tree to the debug log, one indented line per node.
    void Dump(int depth = 0) const;

    int32_t kind = EXPR_EMPTY;
    int32_t priority = 0;
    int32_t pool = 0;
    union Payload {
        int32_t op;
        float value;
        char* name;
        ScriptFunction* function;
    } payload{};
    ExprNode* left = nullptr;
    ExprNode* right = nullptr;

    // How this node evaluates: chosen on the first evaluation from the node's kind and
    // operator and the kinds of its operands, so that later evaluations go straight to it.
    using Evaluator = float (*)(ExprNode*, ScriptObject*);
    Evaluator evaluator = &ExprNode::EvaluateFirst;

    // What evaluation resolved once and reuses (a tree is not rewritten after its first
    // evaluation; Clear forgets it all):
    // - a variable: the object it was looked up on, that object's variable stamp then, and
    //   the value's slot there (null: the variable was missing);
    //   For an object that answers the name from its class's attribute list: that list and
    //   the name's place in it (-1: not an attribute);
    // - a ":" scope: the id its left side gave, the registry epoch then and the object;
    // - an operator over constants only: its value, worked out once.
    struct Resolved {
        const ScriptObject* object = nullptr;
        uint64_t stamp = 0;
        float* slot = nullptr;
        const void* attributes = nullptr;
        int32_t attribute = -1;
        uint32_t id = 0;
        float folded = 0.0f;
    } resolved;

    // Every kind and operator the general way (also what the specialised evaluators must
    // agree with).
    static float EvaluateGeneral(ExprNode* node, ScriptObject* context);
    // A constant or an operator over constants only, once evaluated.
    bool IsConstant() const;

private:
    static float EvaluateFirst(ExprNode* node, ScriptObject* context);
    float EvaluateOperator(ScriptObject* context);
};

// Assigns v through the left side of ":=" (a variable or a chain of ":" scopes).
float ExprAssign(ExprNode* target, ScriptObject* context, float value);
