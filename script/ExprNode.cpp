#include "script/ExprNode.h"

#include "engine/Log.h"
#include "script/ScriptFunction.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"

#include <cstdlib>
#include <cstring>
#include <typeinfo>

const ExprOperator kExprOperators[OP_COUNT] = {
    {";", 1, true, false, false},
    {":=", 2, true, false, true},
    {"&", 3, true, false, false},
    {"|", 3, true, false, false},
    {"<=", 10, true, false, false},
    {">=", 10, true, false, false},
    {"<", 10, true, false, false},
    {">", 10, true, false, false},
    {"!=", 10, true, false, false},
    {"=", 10, true, false, false},
    {"+", 20, true, false, false},
    {"-", 20, true, true, false},
    {"*", 30, true, false, false},
    {"/", 30, true, false, false},
    {"!", 40, false, true, false},
    {":", 50, true, false, false},
};

using poolslots::g_slots;

namespace {
bool IsLink(const ExprNode* node) { return node && (node->kind == EXPR_SEPARATOR || node->kind == EXPR_END); }

ExprNode* NextLink(const ExprNode* link) { return link->kind == EXPR_END ? nullptr : link->left; }

// Frees an argument chain link by link, however many arguments a call has.
void DeleteChain(ExprNode* link)
{
    while (IsLink(link)) {
        ExprNode* next = link->left;
        link->left = nullptr;
        delete link;
        link = next;
    }
    delete link;
}

// The chain link of a call's index-th argument, or null.
ExprNode* FindLink(const ExprNode* call, int index)
{
    if (call->kind != EXPR_CALL || index < 0)
        return nullptr;
    ExprNode* link = call->left;
    for (; IsLink(link) && index > 0; --index)
        link = NextLink(link);
    return IsLink(link) ? link : nullptr;
}

float Divide(float a, float b)
{
    if (b != 0.0f)
        return a / b;
    if (a > 0.0f)
        return kExprHuge;
    if (a < 0.0f)
        return -kExprHuge;
    return 0.0f;
}

// The evaluating object is the caller C for the length of a ":" scope.
class CallerScope {
public:
    explicit CallerScope(ScriptObject* caller) : m_caller(caller) { PushPoolIndex(caller, POOL_C); }
    ~CallerScope() { PopPoolIndex(m_caller, POOL_C); }
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

private:
    ScriptObject* m_caller;
};

// Only a plain variable pool gives out the slots of its values: an object of any other
// class answers GetVar and SetVar its own way, every time.
bool HasPlainVars(const ScriptObject* object) { return typeid(*object) == typeid(VarTree); }

// The place of the node's name in the object's attribute list (-1: none), looked up once
// per list.
int AttributeOf(ExprNode* node, const ScriptObject* object, const void* list)
{
    ExprNode::Resolved& r = node->resolved;
    if (r.attributes != list) {
        r.attributes = list;
        r.attribute = object->AttributeIndex(node->payload.name);
    }
    return r.attribute;
}

// A variable's value on an object, looked up by name and remembered in the node when the
// object is a plain pool; an attribute of the object's class is read by its place.
__attribute__((noinline)) float ResolveVariable(ExprNode* node, ScriptObject* object)
{
    if (HasPlainVars(object)) {
        float* slot = static_cast<VarTree*>(object)->FindSlot(node->payload.name);
        node->resolved.object = object;
        node->resolved.stamp = object->VarStamp();
        node->resolved.slot = slot;
        return slot ? *slot : 0.0f;
    }
    if (const void* list = object->AttributeList()) {
        const int attribute = AttributeOf(node, object, list);
        if (attribute >= 0)
            return object->ReadAttribute(attribute);
    }
    float value = 0.0f;
    return object->GetVar(&value, node->payload.name) ? value : 0.0f;
}

// A variable's value (0 when missing or when there is no object). The slot found before is
// used as long as the same object's variables have not been added to or cleared since.
inline float ReadVariable(ExprNode* node, ScriptObject* object)
{
    if (!object)
        return 0.0f;
    const ExprNode::Resolved& r = node->resolved;
    if (object == r.object && object->VarStamp() == r.stamp)
        return r.slot ? *r.slot : 0.0f;
    return ResolveVariable(node, object);
}

void WriteVariable(ExprNode* node, ScriptObject* object, float value)
{
    ExprNode::Resolved& r = node->resolved;
    if (object == r.object && object->VarStamp() == r.stamp && r.slot) {
        *r.slot = value;
        return;
    }
    object->SetVar(node->payload.name, value);
    if (HasPlainVars(object)) {
        r.object = object;
        r.stamp = object->VarStamp();
        r.slot = static_cast<VarTree*>(object)->FindSlot(node->payload.name);
    }
}

// The object with the id a scope's left side gave, remembered in the scope's node while no
// object has died or changed its id.
ScriptObject* FindScopeObject(ExprNode* scope, float idValue)
{
    const uint32_t id = FloatToId(idValue);
    ExprNode::Resolved& r = scope->resolved;
    const uint64_t epoch = ScriptObject::RegistryEpoch();
    if (r.object && id == r.id && epoch == r.stamp)
        return const_cast<ScriptObject*>(r.object);
    ScriptObject* object = ScriptObject::FindById(id);
    if (object) {
        r.object = object;
        r.id = id;
        r.stamp = epoch;
    }
    return object;
}

// The object a ":" scope addresses: the slot of a one-letter name when that slot holds an
// object, else the object whose id the left side evaluates to.
ScriptObject* ScopeTarget(ExprNode* scope, ScriptObject* context, bool* byLetter)
{
    *byLetter = false;
    ExprNode* left = scope->left;
    if (!left)
        return nullptr;
    if (left->kind == EXPR_VARIABLE && left->pool == 0 && left->payload.name[0] && !left->payload.name[1]) {
        if (ScriptObject* slot = GetPoolByIndex(PoolIndexOf(left->payload.name[0]))) {
            *byLetter = true;
            return slot;
        }
    }
    return FindScopeObject(scope, left->Evaluate(context));
}

// A ":" scope whose left side gave the id: the right side evaluated on that object, the
// caller pushed as C meanwhile.
float ScopeOnId(ExprNode* scope, ScriptObject* context, uint32_t id)
{
    ScriptObject* target = FindScopeObject(scope, IdToFloat(id));
    if (!target) {
        ScriptLog("No pool for :");
        return 0.0f;
    }
    CallerScope caller(context);
    return scope->right->Evaluate(target);
}

// A ":" scope that reads a variable of the object its left side names (E.target:hp). Once
// both the object and the variable on it are resolved (the slot of a plain pool, or the
// place of an attribute in the list of the object's class), the value is read in place:
// neither runs a script, so the caller need not be pushed as C. Anything else (a new
// object, a variable not met before, an object that answers GetVar its own way) goes the
// general way, which resolves again.
float ScopeVariable(ExprNode* node, ScriptObject* context)
{
    ExprNode* left = node->left;
    const uint32_t id = FloatToId(left->evaluator(left, context));
    const ExprNode::Resolved& r = node->resolved;
    if (r.object && id == r.id && r.stamp == ScriptObject::RegistryEpoch()) {
        const ExprNode::Resolved& v = node->right->resolved;
        if (v.object == r.object && r.object->VarStamp() == v.stamp)
            return v.slot ? *v.slot : 0.0f;
        auto* target = const_cast<ScriptObject*>(r.object);
        if (v.attribute >= 0 && v.attributes && target->AttributeList() == v.attributes)
            return target->ReadAttribute(v.attribute);
    }
    return ScopeOnId(node, context, id);
}

// Whether a scope's left side names its object by the float it evaluates to (not the
// one-letter slot form, C:x).
bool ScopeById(const ExprNode* node)
{
    const ExprNode* left = node->left;
    return left && !(left->kind == EXPR_VARIABLE && left->pool == 0 && left->payload.name[0] && !left->payload.name[1]);
}

// Operators whose value depends on nothing but their operands.
bool IsPureOperator(int op) { return op != OP_ASSIGN && op != OP_SCOPE; }

bool IsConstantOperand(const ExprNode* node) { return !node || node->IsConstant(); }

float Folded(ExprNode* node, ScriptObject*) { return node->resolved.folded; }

// --- specialised evaluators ---
// Operands of a binary operator, read in place where they are a constant or a variable.
struct KonstOperand {  // a constant or a folded operator: its value sits in resolved.folded
    static float Read(ExprNode* node, ScriptObject*) { return node->resolved.folded; }
};
struct ContextOperand {  // a variable of the context
    static float Read(ExprNode* node, ScriptObject* context) { return ReadVariable(node, context); }
};
struct PoolOperand {  // a variable of a pool slot
    static float Read(ExprNode* node, ScriptObject*) { return ReadVariable(node, g_slots[node->pool]); }
};
struct AnyOperand {
    static float Read(ExprNode* node, ScriptObject* context) { return node->evaluator(node, context); }
};

inline float Truth(bool b) { return b ? 1.0f : 0.0f; }

template <int Op> inline float Apply(float a, float b)
{
    if constexpr (Op == OP_LE) return Truth(a <= b);
    else if constexpr (Op == OP_GE) return Truth(a >= b);
    else if constexpr (Op == OP_LT) return Truth(a < b);
    else if constexpr (Op == OP_GT) return Truth(a > b);
    else if constexpr (Op == OP_NE) return Truth(a != b);
    else if constexpr (Op == OP_EQ) return Truth(a == b);
    else if constexpr (Op == OP_ADD) return a + b;
    else if constexpr (Op == OP_SUB) return a - b;
    else if constexpr (Op == OP_MUL) return a * b;
    else return Divide(a, b);
}

template <int Op, class L, class R> float Binary(ExprNode* node, ScriptObject* context)
{
    if constexpr (Op == OP_AND) {
        if (L::Read(node->left, context) == 0.0f)
            return 0.0f;
        return Truth(R::Read(node->right, context) != 0.0f);
    } else if constexpr (Op == OP_OR) {
        if (L::Read(node->left, context) != 0.0f)
            return 1.0f;
        return Truth(R::Read(node->right, context) != 0.0f);
    } else {
        // Left before right, as the general evaluator does.
        const float a = L::Read(node->left, context);
        return Apply<Op>(a, R::Read(node->right, context));
    }
}

float ContextVariable(ExprNode* node, ScriptObject* context) { return ReadVariable(node, context); }
float PoolVariable(ExprNode* node, ScriptObject*) { return ReadVariable(node, g_slots[node->pool]); }
float Call(ExprNode* node, ScriptObject* context) { return node->payload.function->Evaluate(node, context); }
float Sequence(ExprNode* node, ScriptObject* context)
{
    node->left->evaluator(node->left, context);
    return node->right->evaluator(node->right, context);
}
// ":=" to a variable of the context.
float AssignContext(ExprNode* node, ScriptObject* context)
{
    const float value = node->right->evaluator(node->right, context);
    if (context)
        WriteVariable(node->left, context, value);
    return value;
}
float Negate(ExprNode* node, ScriptObject* context) { return -node->right->evaluator(node->right, context); }
float Not(ExprNode* node, ScriptObject* context) { return Truth(node->right->evaluator(node->right, context) == 0.0f); }

// Operands not evaluated yet (beyond a short circuit) are read as any node: they choose
// their own evaluator when first reached.
template <int Op, class L> ExprNode::Evaluator PickRight(const ExprNode* right)
{
    if (right->IsConstant())
        return &Binary<Op, L, KonstOperand>;
    if (right->kind == EXPR_VARIABLE)
        return right->pool ? &Binary<Op, L, PoolOperand> : &Binary<Op, L, ContextOperand>;
    return &Binary<Op, L, AnyOperand>;
}

template <int Op> ExprNode::Evaluator PickOperands(const ExprNode* node)
{
    const ExprNode* left = node->left;
    if (left->IsConstant())
        return PickRight<Op, KonstOperand>(node->right);
    if (left->kind == EXPR_VARIABLE)
        return left->pool ? PickRight<Op, PoolOperand>(node->right) : PickRight<Op, ContextOperand>(node->right);
    return PickRight<Op, AnyOperand>(node->right);
}

// The evaluator of a two-sided operator, or null for those the general one handles.
ExprNode::Evaluator PickBinary(const ExprNode* node)
{
    switch (node->payload.op) {
    case OP_AND: return PickOperands<OP_AND>(node);
    case OP_OR: return PickOperands<OP_OR>(node);
    case OP_LE: return PickOperands<OP_LE>(node);
    case OP_GE: return PickOperands<OP_GE>(node);
    case OP_LT: return PickOperands<OP_LT>(node);
    case OP_GT: return PickOperands<OP_GT>(node);
    case OP_NE: return PickOperands<OP_NE>(node);
    case OP_EQ: return PickOperands<OP_EQ>(node);
    case OP_ADD: return PickOperands<OP_ADD>(node);
    case OP_SUB: return PickOperands<OP_SUB>(node);
    case OP_MUL: return PickOperands<OP_MUL>(node);
    case OP_DIV: return PickOperands<OP_DIV>(node);
    default: return nullptr;
    }
}

} // namespace

ExprNode::~ExprNode() { Clear(); }

void ExprNode::Clear()
{
    if (kind == EXPR_VARIABLE)
        std::free(payload.name);
    payload.name = nullptr;
    ExprNode* l = left;
    ExprNode* r = right;
    left = right = nullptr;
    int32_t was = kind;
    kind = EXPR_EMPTY;
    resolved = Resolved{};
    evaluator = &ExprNode::EvaluateFirst;
    delete r;
    if (was == EXPR_CALL)
        DeleteChain(l);
    else
        delete l;
}

ExprNode* ExprNode::MakeConstant(float value, int32_t priority)
{
    ExprNode* node = new ExprNode(priority);
    node->kind = EXPR_CONSTANT;
    node->payload.value = value;
    return node;
}

ExprNode* ExprNode::MakeVariable(const char* name, int pool, int32_t priority)
{
    ExprNode* node = new ExprNode(priority);
    node->kind = EXPR_VARIABLE;
    node->pool = (pool > 0 && pool < POOL_COUNT) ? pool : 0;
    node->payload.name = strdup(name ? name : "");
    return node;
}

ExprNode* ExprNode::MakeOperator(int op, int32_t priority)
{
    if (op < 0 || op >= OP_COUNT)
        return nullptr;
    ExprNode* node = new ExprNode(priority);
    node->kind = EXPR_OPERATOR;
    node->payload.op = op;
    return node;
}

ExprNode* ExprNode::MakeCall(const char* functionName, int32_t priority)
{
    return MakeCall(FindFunctionByName(functionName), priority);
}

ExprNode* ExprNode::MakeCall(ScriptFunction* function, int32_t priority)
{
    if (!function)
        return nullptr;
    ExprNode* node = new ExprNode(priority);
    node->kind = EXPR_CALL;
    node->payload.function = function;
    return node;
}

ExprNode* ExprNode::GetArg(int index) const
{
    ExprNode* link = FindLink(this, index);
    return link ? link->right : nullptr;
}

int ExprNode::GetArgCount() const
{
    if (kind != EXPR_CALL)
        return 0;
    int count = 0;
    for (ExprNode* link = left; IsLink(link); link = NextLink(link))
        ++count;
    return count;
}

void ExprNode::SetArgs(ExprNode* const* args, int count)
{
    DeleteChain(left);
    left = nullptr;
    ExprNode** tail = &left;
    for (int i = 0; i < count; ++i) {
        ExprNode* link = new ExprNode(priority);
        link->kind = i + 1 < count ? EXPR_SEPARATOR : EXPR_END;
        link->right = args[i];
        *tail = link;
        tail = &link->left;
    }
}

ExprNode* ExprNode::DetachArg(int index)
{
    ExprNode* link = FindLink(this, index);
    if (!link)
        return nullptr;
    ExprNode* arg = link->right;
    link->right = nullptr;
    return arg;
}

bool ExprNode::IsConstant() const { return evaluator == &Folded; }

float ExprNode::EvaluateFirst(ExprNode* node, ScriptObject* context)
{
    switch (node->kind) {
    case EXPR_CONSTANT:
        node->resolved.folded = node->payload.value;
        node->evaluator = &Folded;
        return node->payload.value;
    case EXPR_VARIABLE:
        node->evaluator = node->pool ? &PoolVariable : &ContextVariable;
        return node->evaluator(node, context);
    case EXPR_CALL:
        node->evaluator = &Call;
        return Call(node, context);
    case EXPR_OPERATOR:
        break;
    default:
        node->evaluator = &EvaluateGeneral;
        return EvaluateGeneral(node, context);
    }
    // Evaluating the operands first settles how each of them evaluates and whether it is
    // constant; an operator over constants only is worked out this once.
    const float value = node->EvaluateOperator(context);
    ExprNode* left = node->left;
    ExprNode* right = node->right;
    if (IsPureOperator(node->payload.op) && IsConstantOperand(left) && IsConstantOperand(right)) {
        node->resolved.folded = value;
        node->evaluator = &Folded;
    } else if (!right) {
        node->evaluator = &EvaluateGeneral;
    } else if (!left) {
        node->evaluator = node->payload.op == OP_SUB   ? &Negate
                          : node->payload.op == OP_NOT ? &Not
                                                       : &EvaluateGeneral;
    } else if (node->payload.op == OP_SEQUENCE) {
        node->evaluator = &Sequence;
    } else if (node->payload.op == OP_ASSIGN && left->kind == EXPR_VARIABLE && left->pool == 0) {
        node->evaluator = &AssignContext;
    } else if (node->payload.op == OP_SCOPE && right->kind == EXPR_VARIABLE && right->pool == 0 && ScopeById(node)) {
        node->evaluator = &ScopeVariable;
    } else if (Evaluator picked = PickBinary(node)) {
        node->evaluator = picked;
    } else {
        node->evaluator = &EvaluateGeneral;
    }
    return value;
}

float ExprNode::EvaluateGeneral(ExprNode* node, ScriptObject* context)
{
    switch (node->kind) {
    case EXPR_CONSTANT:
        return node->payload.value;
    case EXPR_VARIABLE:
        return ReadVariable(node, node->pool ? g_slots[node->pool] : context);
    case EXPR_CALL:
        return node->payload.function->Evaluate(node, context);
    case EXPR_THIS: {
        ScriptObject* object = node->pool ? g_slots[node->pool] : context;
        return object ? IdToFloat(object->GetId()) : 0.0f;
    }
    case EXPR_OPERATOR:
        return node->EvaluateOperator(context);
    default:
        return 0.0f;
    }
}

float ExprNode::EvaluateOperator(ScriptObject* context)
{
    if (!right)
        return 0.0f;
    if (!left) {
        switch (payload.op) {
        case OP_SUB:
            return -right->Evaluate(context);
        case OP_NOT:
            return right->Evaluate(context) == 0.0f ? 1.0f : 0.0f;
        default:
            return 0.0f;
        }
    }

    switch (payload.op) {
    case OP_SEQUENCE:
        left->Evaluate(context);
        return right->Evaluate(context);
    case OP_ASSIGN: {
        float value = right->Evaluate(context);
        return ExprAssign(left, context, value);
    }
    case OP_AND:
        if (left->Evaluate(context) == 0.0f)
            return 0.0f;
        return right->Evaluate(context) != 0.0f ? 1.0f : 0.0f;
    case OP_OR:
        if (left->Evaluate(context) != 0.0f)
            return 1.0f;
        return right->Evaluate(context) != 0.0f ? 1.0f : 0.0f;
    case OP_SCOPE: {
        bool byLetter;
        ScriptObject* target = ScopeTarget(this, context, &byLetter);
        if (!target) {
            ScriptLog("No pool for :");
            return 0.0f;
        }
        CallerScope caller(context);
        return right->Evaluate(target);
    }
    default:
        break;
    }

    float a = left->Evaluate(context);
    float b = right->Evaluate(context);
    switch (payload.op) {
    case OP_LE: return a <= b ? 1.0f : 0.0f;
    case OP_GE: return a >= b ? 1.0f : 0.0f;
    case OP_LT: return a < b ? 1.0f : 0.0f;
    case OP_GT: return a > b ? 1.0f : 0.0f;
    case OP_NE: return a != b ? 1.0f : 0.0f;
    case OP_EQ: return a == b ? 1.0f : 0.0f;
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    case OP_DIV: return Divide(a, b);
    default: return 0.0f;
    }
}

float ExprAssign(ExprNode* target, ScriptObject* context, float value)
{
    if (!target)
        return 0.0f;
    if (target->kind == EXPR_VARIABLE) {
        if (target->pool) {
            ScriptObject* object = g_slots[target->pool];
            if (!object) {
                ScriptLog("ERROR : Can't set variable %s. Pool not present", target->payload.name);
                return value;
            }
            WriteVariable(target, object, value);
        } else if (context) {
            WriteVariable(target, context, value);
        }
        return value;
    }
    if (target->IsOperator(OP_SCOPE)) {
        bool byLetter;
        ScriptObject* object = ScopeTarget(target, context, &byLetter);
        if (!object) {
            ScriptLog("WARNING : No pool for :");
            return 0.0f;
        }
        float result = ExprAssign(target->right, object, value);
        return byLetter ? 0.0f : result;
    }
    return 0.0f;
}

void ExprNode::Dump(int depth) const
{
    const int indent = depth * 2;
    switch (kind) {
    case EXPR_OPERATOR:
        DebugPrint("%*s%d op %s", indent, "", kind, kExprOperators[payload.op].text);
        break;
    case EXPR_CONSTANT:
        DebugPrint("%*s%d const %f", indent, "", kind, payload.value);
        break;
    case EXPR_VARIABLE:
        DebugPrint("%*s%d var %c%s%s", indent, "", kind, kPoolLetters[pool], pool ? "." : "", payload.name);
        break;
    case EXPR_CALL:
        DebugPrint("%*s%d call %s", indent, "", kind, payload.function->Name());
        for (const ExprNode* link = left; IsLink(link); link = NextLink(link))
            if (link->right)
                link->right->Dump(depth + 1);
        return;
    default:
        DebugPrint("%*s%d", indent, "", kind);
        break;
    }
    if (left)
        left->Dump(depth + 1);
    if (right)
        right->Dump(depth + 1);
}
