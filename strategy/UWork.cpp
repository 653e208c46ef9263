#include "strategy/UWork.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UInventable.h"
#include "strategy/URaceUnit.h"
#include "strategy/UReader.h"
#include "strategy/UResourcePool.h"
#include "strategy/UUniverse.h"

#include <algorithm>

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

void UWorkshop::HandleCommand(EntityCommand* command)
{
    if (!command || command->handled)
        return;
    switch (command->code) {
    case CMD_CANCEL_PROJECT:
        if (UWork* work = FindWork()) {
            work->Stop();
            command->handled = 1;
        } else {
            LogPrint("No project here");
        }
        return;
    case CMD_ADD_NPC:
    case CMD_COLONY_MOVE_OUT:
        if (parent)
            parent->HandleCommand(command);
        return;
    default:
        UEntity::HandleCommand(command);
    }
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

UWork::~UWork() { ReleaseBase(); }

void UWork::ReleaseBase()
{
    if (!base || m_released)
        return;
    m_released = true;
    // A theory, ship class or device type runs in one workshop at a time: once its project is
    // gone (done, stopped, dropped by its check, or gone with its colony) it runs nowhere, and
    // may be taken up again. Left marked, it could be started nowhere until a saved game was
    // loaded (the mark is not saved; the load sets it again for the projects it reads). A place
    // that names another workshop belongs to a project started there since. A construction is
    // built in many places at once: its mark stays.
    if (base->runningPlace && base->runningPlace != m_workshop)
        return;
    base->runningPlace = nullptr;
    if (base->type != INV_CONSTRUCTION)
        base->running = 0;
}

void UWork::Drop()
{
    ReleaseBase();
    MarkRemoved();
}

void UWork::Stop()
{
    ReleaseBase();
    // Inside a turn (or the battle that broke one off) the project stays in the tree, marked,
    // until the turn's end deletes it; outside one it goes at once.
    Remove();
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
    m_workshop = FindAncestor(KIND_WORKSHOP);
    m_released = false;
    if (!inventable)
        return;
    if (inventable->type != INV_CONSTRUCTION) {
        Progress = PrevProgress = inventable->Progress;
        inventable->runningPlace = m_workshop;
    }
    inventable->running = 1;
}

void UWork::HandleQuery(EntityQuery* query)
{
    if (!query || query->handled)
        return;
    if (query->code == QUERY_CONSUMER_DEMAND) {
        auto* demand = static_cast<ConsumerDemandQuery*>(query);
        if (removed || !base || !base->RunCheck(parent)) {
            if (!removed)
                Drop();
            return;
        }
        float speed = 0.0f;
        if (base->YearsProgress > 0.0f) {
            speed = base->GetProgressRate(parent) / base->YearsProgress;
            // Near the end the project asks only for what it still needs.
            float missing = (100.0f - Progress) / base->YearsProgress;
            if (demand->dt > 0.0f && missing < speed * demand->dt)
                speed = std::max(0.0f, missing / demand->dt);
        }
        demand->energy = base->EnergyCost * speed;
        demand->stock = base->MaterialCost * speed;
        query->handled = 1;
        return;
    }
    if (query->code == QUERY_PROJECT_GRANTS) {
        if (removed)
            return;
        auto* grants = static_cast<ProjectGrantsQuery*>(query);
        grants->energy = ActEnergy;
        grants->stock = ActStock;
        query->handled = 1;
        return;
    }
    UEntity::HandleQuery(query);
}

void UWork::HandleCommand(EntityCommand* command)
{
    if (!command || command->handled)
        return;
    if (command->code == CMD_ADD_NPC) {
        if (parent)
            parent->HandleCommand(command);
        return;
    }
    if (command->code != CMD_GRANT_PROJECT || !base) {
        UEntity::HandleCommand(command);
        return;
    }
    auto* grant = static_cast<GrantCommand*>(command);
    if (base->type != INV_CONSTRUCTION)
        Progress = base->Progress;
    PrevProgress = Progress;
    ActEnergy = grant->energy;
    ActStock = grant->stock;
    lastStep = grant->dt;
    command->handled = 1;

    // The scarcer of the two resources sets the pace, at most twice the normal one.
    float speed = 0.0f;
    if (grant->dt > 0.0f) {
        float energyRatio = base->EnergyCost != 0.0f ? grant->energy / grant->dt / base->EnergyCost : 1.0f;
        float stockRatio = base->MaterialCost != 0.0f ? grant->stock / grant->dt / base->MaterialCost : 1.0f;
        speed = std::min({energyRatio, stockRatio, 2.0f});
    }
    speedFactor = speed;
    Progress += base->YearsProgress * grant->dt * speed;
    UInventable* inventable = base;
    inventable->Advance(parent, PrevProgress, Progress);
    if (Progress < 100.0f) {
        LogPrint("Proj %s @ %.2f%% (speed.:%.2f%%)", name, Progress, speed * 100.0f);
        return;
    }
    Complete();
}

void UWork::Complete()
{
    MarkRemoved();
    LogPrint("Work %s completed", name);
    UInventable* inventable = base;
    UEntity* about = inventable->IsColonyFounding() ? FindAncestor(KIND_CELESTIAL) : parent;
    // The inbox is the player's: another race's colony finishing its works is no news the
    // player's people bring (the Brood's warrens at Gorrow).
    int owner = -1;
    for (UEntity* e = parent; e && owner < 0; e = e->Parent())
        if (e->IsRaceUnit())
            owner = RaceOf(e);
    if (g_universe && (owner < 0 || owner == g_universe->PlayersRace())) {
        auto* event = new UEventProjectDone(about, inventable);
        event->Finish();
        g_universe->PostEvent(event);
    }
    if (inventable->type != INV_CONSTRUCTION) {
        inventable->runningPlace = nullptr;
        return;
    }
    // A construction's work is what it builds: a ship, a colony ship, a colony, or the
    // colony moving out, ordered from the project's parent.
    BuildCommand order(inventable->BuildsWhat);
    order.value = inventable->buildsList.empty() ? -1 : inventable->buildsList.front();
    Copy(order.name, 50, name);
    if (parent)
        parent->HandleCommand(&order);
}

void UWork::PostTurn(float)
{
    if (removed)
        return;
    if (!base || !base->RunCheck(parent))
        Drop();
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
    // The inventable lends its progress to a new work; a loaded one keeps what it saved.
    const float loaded = Progress;
    const float loadedPrevious = PrevProgress;
    SetBase(inventable);
    if (inventable->type != INV_CONSTRUCTION) {
        Progress = loaded;
        PrevProgress = loadedPrevious;
    }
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
