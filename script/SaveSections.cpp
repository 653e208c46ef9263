#include "script/SaveSections.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "script/ScriptPools.h"
#include "script/TDelayedEvent.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
// VARTREE pools read by the last load that no battle object has taken yet.
// Never destroyed: pools left at exit must not die after the pool slots they would leave.
std::vector<std::unique_ptr<VarTree>>& LoadedVarTrees()
{
    static auto* pools = new std::vector<std::unique_ptr<VarTree>>;
    return *pools;
}

// A pool that read a saved body took the ids of its objects over; when it is dropped, the
// objects that held them before get them back.
void Reregister(ScriptObject* object)
{
    object->SetId(object->GetId());
    for (const auto& timer : object->Timers())
        if (timer->parameters)
            Reregister(timer->parameters.get());
}

ScriptObject* UniversePool()
{
    ScriptObject* pool = g_strategyRuleSet.GetPool();
    return pool ? pool : GetPool('U');
}

void InstallUniversePool(VarTree* pool)
{
    g_strategyRuleSet.SetPool(pool, true);
    pool->BindPool();
}
} // namespace

void SaveVarsSection(DStream* stream)
{
    if (!stream)
        return;
    stream->Printf("VARS\n");
    if (ScriptObject* pool = UniversePool()) {
        std::string indent;
        pool->SaveVars(stream, indent);
    }
    stream->Printf("END\n\n");
}

void SaveRulesSection(DStream* stream)
{
    if (!stream)
        return;
    stream->Printf("RULES\n");
    g_strategyRuleSet.SaveToSaveFile(stream);
    stream->Printf("END\n\n");
}

void SaveScriptSections(DStream* stream)
{
    SaveVarsSection(stream);
    SaveRulesSection(stream);
}

bool LoadVarsSection(DFile* file)
{
    auto pool = std::make_unique<VarTree>('U');
    if (file && pool->LoadSavedVars(file)) {
        InstallUniversePool(pool.release());
        return true;
    }
    LogPrint("ERROR : saved universe variables are damaged");
    pool.reset();
    if (ScriptObject* old = g_strategyRuleSet.GetPool())
        Reregister(old);
    else
        InstallUniversePool(new VarTree('U'));
    return false;
}

bool LoadRulesSection(DFile* file)
{
    if (g_strategyRuleSet.LoadFromSaveFile(file))
        return true;
    LogPrint("ERROR : saved strategy rules are damaged");
    g_strategyRuleSet.ResetRuleEnables();
    g_strategyRuleSet.ResetMachines();
    return false;
}

bool LoadVarTreeSection(DFile* file)
{
    auto pool = std::make_unique<VarTree>();
    if (!file || !pool->LoadSavedVars(file)) {
        LogPrint("ERROR : saved variable tree is damaged");
        return false;
    }
    LoadedVarTrees().push_back(std::move(pool));
    return true;
}

std::unique_ptr<VarTree> TakeLoadedVarTree(uint32_t id)
{
    // The pool the id finds, as the battle objects' references do; else the first of that id.
    auto& pools = LoadedVarTrees();
    const ScriptObject* registered = ScriptObject::FindById(id | ScriptObject::kIdMark);
    auto it = std::find_if(pools.begin(), pools.end(), [&](const auto& pool) { return pool.get() == registered; });
    if (it == pools.end())
        it = std::find_if(pools.begin(), pools.end(),
                          [&](const auto& pool) { return pool->GetId() == (id | ScriptObject::kIdMark); });
    if (it == pools.end())
        return nullptr;
    std::unique_ptr<VarTree> pool = std::move(*it);
    pools.erase(it);
    return pool;
}

void FreeLoadedVarTrees() { LoadedVarTrees().clear(); }

size_t LoadedVarTreeCount() { return LoadedVarTrees().size(); }
