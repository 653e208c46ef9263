/*
 * Builds parameter pools by running an expression for its side effects; the expression's own value
 * is discarded.
 */
#include "script/ScriptBuiltin.h"

#include "script/ScriptPools.h"

namespace scriptbuiltin {

std::unique_ptr<VarTree> EvaluateParamsKeepPushed(ExprNode* expression, ScriptObject* context)
{
    auto params = std::make_unique<VarTree>();
    PushPool(params.get(), 'E');
    if (expression)
        expression->Evaluate(context);
    return params;
}

std::unique_ptr<VarTree> EvaluateParams(ExprNode* expression, ScriptObject* context)
{
    std::unique_ptr<VarTree> params = EvaluateParamsKeepPushed(expression, context);
    // Undoes the helper's push with the same pool and letter, before the caller can destroy the
    // pool.
    PopPool(params.get(), 'E');
    return params;
}

std::unique_ptr<VarTree> EvaluateMachineParams(ExprNode* expression)
{
    auto params = std::make_unique<VarTree>('E');
    // Without an expression the caller still gets a pool, empty rather than null.
    if (expression)
        expression->Evaluate(params.get());
    return params;
}

}  // namespace scriptbuiltin
