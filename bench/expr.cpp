// Evaluation speed of compiled script conditions: each benchmark compiles one
// representative rule condition once and evaluates it over and over; items_per_second
// is evaluations per second.

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptFunction.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
// A trivial built-in that exists only in this benchmark.
const int32_t kTwoAny[] = {PARAM_ANY, PARAM_ANY};
struct SFbenchmax : ScriptFunction {
    const char* Name() override { return "benchmax"; }
    const ScriptParams* Params() override
    {
        static const ScriptParams p{2, kTwoAny};
        return &p;
    }
    float Evaluate(ExprNode* call, ScriptObject* context) override
    {
        return std::max(call->GetArg(0)->Evaluate(context), call->GetArg(1)->Evaluate(context));
    }
} g_benchmax;

// Pools the way a running game has them: a universe pool with a few hundred variables,
// an event's parameters, a rule set's own pool.
struct World {
    VarTree universe{'U'};
    VarTree event{'E'};
    VarTree ship;
    VarTree context;

    World()
    {
        char name[64];
        for (int i = 0; i < 300; ++i) {
            std::snprintf(name, sizeof name, "Mission%d", i);
            universe.SetVar(name, static_cast<float>(i % 4));
            std::snprintf(name, sizeof name, "laser.%d.hidden", i);
            universe.SetVar(name, 0.0f);
        }
        universe.SetVar("Date", 2104.5f);
        universe.SetVar("PlayersRace", 3.0f);
        universe.SetVar("money", 1500.0f);
        event.SetVar("target", ship.GetIdValue());
        event.SetVar("damage", 12.0f);
        ship.SetVar("hp", 40.0f);
        ship.SetVar("race", 3.0f);
        for (int i = 0; i < 20; ++i) {
            std::snprintf(name, sizeof name, "state%d", i);
            context.SetVar(name, static_cast<float>(i));
        }
        context.SetVar("a", 7.0f);
        context.SetVar("b", 3.0f);
        context.SetVar("c", 20.0f);
        context.SetVar("counter", 0.0f);
        universe.BindPool();
        event.BindPool();
    }
    ~World() { ClearPools(); }
};

void Evaluate(benchmark::State& state, const char* text)
{
    World world;
    ExprNode* raw = nullptr;
    if (!ExprParser::Compile(text, &raw, nullptr)) {
        state.SkipWithError("does not compile");
        delete raw;
        return;
    }
    std::unique_ptr<ExprNode> tree(raw);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree->Evaluate(&world.context));
    state.SetItemsProcessed(state.iterations());
}

void Arithmetic(benchmark::State& s) { Evaluate(s, "a * 2 + b / 4 - 1 > c"); }
void Constants(benchmark::State& s) { Evaluate(s, "(1 + 2) * 3 - 4 / 5 > 6"); }
void PoolLookups(benchmark::State& s) { Evaluate(s, "U.money >= 100 & U.Mission42 = 2 & E.damage > 10"); }
void Comparisons(benchmark::State& s) { Evaluate(s, "a < b | b <= c & c != 3 & !(a = 0)"); }
void BuiltinCall(benchmark::State& s) { Evaluate(s, "benchmax(a, b) + benchmax(U.money, 5) > 10"); }
void ObjectScope(benchmark::State& s) { Evaluate(s, "E.target:hp < 50 & E.target:race = U.PlayersRace"); }
void Assignment(benchmark::State& s) { Evaluate(s, "counter := counter + 1; state3 := a * b"); }

BENCHMARK(Arithmetic);
BENCHMARK(Constants);
BENCHMARK(PoolLookups);
BENCHMARK(Comparisons);
BENCHMARK(BuiltinCall);
BENCHMARK(ObjectScope);
BENCHMARK(Assignment);

void Compile(benchmark::State& state)
{
    for (auto _ : state) {
        ExprNode* tree = nullptr;
        ExprParser::Compile("U.money >= 100 & benchmax(E.damage, 5) > 10 | E.target:hp < 50; x := x + 1", &tree,
                            nullptr);
        delete tree;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Compile);
} // namespace

BENCHMARK_MAIN();
