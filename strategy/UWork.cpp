#include "strategy/UWork.h"

#include "_game/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UInventable.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"

using namespace ureader;

// ---- UWorkshop ----

bool UWorkshop::IsKind(int k) { return k == KIND_WORKSHOP || UEntity::IsKind(k); }

bool UWorkshop::Init()
{
    UEntity::Init();
    kind = KIND_WORKSHOP;
    return true;
}

void UWorkshop::HandleQuery(EntityQuery* query)
{
    if (query && !query->handled && query->code == QUERY_CAN_MAKE_HERE) {
        auto* q = static_cast<CanMakeQuery*>(query);
        bool research = q->type == INV_THEORY || q->type == INV_SHIPCLASS || q->type == INV_DEVICETYPE;
        if (workshopKind == RESEARCH ? research : q->type == INV_CONSTRUCTION)
            query->handled = 1;
        return;
    }
    UEntity::HandleQuery(query);
}

bool UWorkshop::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    if (IsWord(word, "RESEARCH")) {
        workshopKind = RESEARCH;
        return true;
    }
    if (IsWord(word, "BUILD")) {
        workshopKind = BUILD;
        return true;
    }
    return false;
}

bool UWorkshop::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    stream->Printf("%s%s\n", indent.c_str(), workshopKind == RESEARCH ? "RESEARCH" : "BUILD");
    return true;
}

// ---- UWork ----

UWork::~UWork()
{
    if (base)
        base->runningPlace = nullptr;
}

bool UWork::IsKind(int k) { return k == KIND_WORK || UEntity::IsKind(k); }

bool UWork::Init()
{
    UEntity::Init();
    kind = KIND_WORK;
    return true;
}

void UWork::SetBase(UInventable* inventable)
{
    base = inventable;
    if (!inventable)
        return;
    if (inventable->type != INV_CONSTRUCTION) {
        Progress = PrevProgress = inventable->Progress;
        inventable->runningPlace = FindAncestor(KIND_WORKSHOP);
    }
    inventable->running = 1;
}

bool UWork::ResolveLinks()
{
    if (base || !g_universe)
        return true;
    UInventable* inventable = g_universe->GetInventable(loadedType, loadedIndex);
    if (!inventable) {
        LogPrint("Project %s: no inventable %d %d", name, loadedType, loadedIndex);
        return false;
    }
    float loaded = Progress;
    SetBase(inventable);
    if (inventable->type != INV_CONSTRUCTION)
        Progress = loaded;
    return true;
}

bool UWork::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    if (IsWord(word, "Progress")) {
        if (!Float(file, &Progress))
            return false;
        if (base)
            base->Progress = Progress;
        return true;
    }
    if (IsWord(word, "PrevProgress"))
        return Float(file, &PrevProgress);
    if (IsWord(word, "ActEnergy"))
        return Float(file, &ActEnergy);
    if (IsWord(word, "ActStock"))
        return Float(file, &ActStock);
    if (IsWord(word, "Base"))
        return Int(file, &loadedType) && Int(file, &loadedIndex);
    return false;
}

bool UWork::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    stream->Printf("%sBase %d %d\n", I, base ? base->type : loadedType, base ? base->id : loadedIndex);
    stream->Printf("%sProgress %f\n", I, Progress);
    stream->Printf("%sPrevProgress %f\n", I, PrevProgress);
    stream->Printf("%sActEnergy %f\n", I, ActEnergy);
    stream->Printf("%sActStock %f\n", I, ActStock);
    return true;
}
