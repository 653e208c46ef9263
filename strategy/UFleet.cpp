#include "strategy/UFleet.h"

#include "_game/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/VarTree.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/URaceLogic.h"
#include "strategy/UReader.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

using namespace ureader;

// ---- UTravel ----

bool UTravel::Load(DFile* file)
{
    return Section(file, {"end"}, [&](const char* word) {
        unsigned id = 0;
        if (IsWord(word, "Dest")) {
            if (!ReadUnsigned(file, &id))
                return false;
            loadedDest = id;
            return true;
        }
        if (IsWord(word, "Step")) {
            if (!ReadUnsigned(file, &id))
                return false;
            loadedSteps.push_back(id);
            return true;
        }
        return false;
    });
}

void UTravel::Save(DStream* stream, const std::string& indent) const
{
    const char* I = indent.c_str();
    stream->Printf("%sTravelPlan\n", I);
    stream->Printf("%s\tDest %u\n", I, Dest ? Dest->GetId() : 0u);
    for (UEntity* step : steps)
        stream->Printf("%s\tStep %u\n", I, step ? step->GetId() : 0u);
    stream->Printf("%send\n", I);
}

namespace {
UEntity* EntityById(uint32_t id)
{
    ScriptObject* object = ScriptObject::FindById(id);
    return object ? object->GetEntity() : nullptr;
}
} // namespace

bool UTravel::ResolveIds()
{
    if (loadedDest) {
        Dest = EntityById(loadedDest);
        if (!Dest)
            return false;
        loadedDest = 0;
    }
    for (uint32_t id : loadedSteps) {
        UEntity* step = EntityById(id);
        if (!step)
            return false;
        steps.push_back(step);
    }
    loadedSteps.clear();
    return true;
}

// ---- UFleet ----

UFleet::UFleet() : innerVars(std::make_unique<VarTree>()) {}

UFleet::~UFleet()
{
    if (aiUnit)
        URaceLogic::ForgetFleet(aiUnit, this);
    if (listedBy)
        URaceLogic::ForgetFleet(listedBy, this);
    aiUnit = listedBy = nullptr;
}

void UFleet::SetVar(const char* n, float value)
{
    if (innerVars)
        innerVars->SetVar(n, value);
}

bool UFleet::GetVar(float* out, const char* n) { return innerVars && innerVars->GetVar(out, n); }

bool UFleet::Travel()
{
    if (!travel)
        return false;
    Task = 3;
    return true;
}

bool UFleet::IsKind(int k) { return k == KIND_FLEET || URaceUnit::IsKind(k); }

bool UFleet::Init()
{
    UEntity::Init();
    kind = KIND_FLEET;
    if (!race && g_universe)
        SetRace(g_universe->PlayersRace());
    return true;
}

bool UFleet::ResolveLinks()
{
    if (loadedFromConduit) {
        FromConduit = EntityById(loadedFromConduit);
        if (!FromConduit)
            return false;
        loadedFromConduit = 0;
    }
    if (loadedFromCelestial) {
        FromCelestial = EntityById(loadedFromCelestial);
        if (!FromCelestial)
            return false;
        loadedFromCelestial = 0;
    }
    return !travel || travel->ResolveIds();
}

bool UFleet::SetParent(UEntity* newParent, int newIndex)
{
    FromConduit = FindAncestor(KIND_CONDUIT);
    FromCelestial = FindAncestor(KIND_LOCATION);
    if (!FromCelestial)
        FromCelestial = FindAncestor(KIND_CELESTIAL);
    if (!UEntity::SetParent(newParent, newIndex))
        return false;
    if (auto* conduit = static_cast<UConduit*>(FindAncestor(KIND_CONDUIT)))
        ConduitTime = GetRace() == (g_universe ? g_universe->PlayersRace() : 0) ? conduit->TravelTime
                                                                                 : conduit->AlienTravelTime;
    auto* system = static_cast<USystem*>(FindAncestor(KIND_SYSTEM));
    if (system && g_universe && race && GetRace() == g_universe->PlayersRace())
        system->visited = 1;
    return true;
}

void UFleet::BrokerDemand()
{
    if (race && race->logic)
        race->logic->BrokerDemand(this);
}

bool UFleet::LoadField(DFile* file, const char* word)
{
    if (URaceUnit::LoadField(file, word))
        return true;
    char text[kWordSize];
    unsigned id;
    if (IsWord(word, "FromCelestial") || IsWord(word, "FromConduit")) {
        if (!ReadUnsigned(file, &id))
            return false;
        (IsWord(word, "FromCelestial") ? loadedFromCelestial : loadedFromConduit) = id;
        return true;
    }
    if (IsWord(word, "InnerVars"))
        return innerVars && innerVars->LoadVars(file);
    if (IsWord(word, "ConduitTime"))
        return Float(file, &ConduitTime);
    if (IsWord(word, "TravelPlan")) {
        travel = std::make_unique<UTravel>();
        return travel->Load(file);
    }
    if (IsWord(word, "Task"))
        return Index(file, 0, 3, &Task);
    if (IsWord(word, "AssignScript") || IsWord(word, "Script")) {
        if (!Text(file, text, sizeof text))
            return false;
        // Fleet scripts come with the script rule sets; until then no name is found.
        LogPrint("ERROR : No script %s", text);
        return false;
    }
    return false;
}

bool UFleet::SaveFields(DStream* stream, std::string& indent)
{
    if (!URaceUnit::SaveFields(stream, indent))
        return false;
    const char* I = indent.c_str();
    if (FromCelestial)
        stream->Printf("%sFromCelestial %u\n", I, FromCelestial->GetId());
    if (FromConduit)
        stream->Printf("%sFromConduit %u\n", I, FromConduit->GetId());
    stream->Printf("%sTask %d\n", I, Task);
    stream->Printf("%sConduitTime %f\n", I, ConduitTime);
    if (travel)
        travel->Save(stream, indent);
    if (!scriptName.empty())
        stream->Printf("%sScript %s\n", I, scriptName.c_str());
    stream->Printf("%sInnerVars\n", I);
    if (innerVars)
        innerVars->SaveVars(stream, indent);
    stream->Printf("%sEnd\n", indent.c_str());
    return true;
}

// ---- UFleetLogic ----

bool UFleetLogic::IsKind(int k) { return k == KIND_FLEETLOGIC || UFleet::IsKind(k); }

bool UFleetLogic::Init()
{
    UFleet::Init();
    kind = KIND_FLEETLOGIC;
    return true;
}

bool UFleetLogic::ResolveLinks() { return UFleet::ResolveLinks(); }

bool UFleetLogic::LoadField(DFile* file, const char* word)
{
    if (UFleet::LoadField(file, word))
        return true;
    char text[kWordSize];
    if (IsWord(word, "recover")) {
        mode = 0;
        return true;
    }
    if (IsWord(word, "travel")) {
        mode = 1;
        return true;
    }
    if (IsWord(word, "target")) {
        if (!Text(file, text, sizeof text))
            return false;
        target = g_universe ? g_universe->FindByName(text) : nullptr;
        if (!target) {
            LogPrint("Bad target %s", text);
            return false;
        }
        return true;
    }
    if (IsWord(word, "movedate"))
        return Float(file, &movedate);
    return false;
}

bool UFleetLogic::SaveFields(DStream* stream, std::string& indent)
{
    if (!UFleet::SaveFields(stream, indent))
        return false;
    if (mode == 0) {
        stream->Printf("recover\n");
    } else {
        stream->Printf("Travel\n");
        stream->Printf("target \"%s\"\n", target ? target->name : "");
        stream->Printf("movedate %f\n", movedate);
    }
    return true;
}
