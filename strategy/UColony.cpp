/*
 * Runs a colony as a ship with extra duties, most of them reached through HandleQuery and
 * HandleCommand. Both skip a request already marked handled, take the codes a colony treats in its
 * own way and pass the rest to UShip; a refusal is given by leaving the request unhandled. Morale
 * is kept in two stages: moralBonus sums the timed moralSources, which RaiseMoral adds and
 * TurnUpdate expires, and RecomputeMorale turns that sum into Moral. A blockade stops the
 * production offer and the answers on what can be made here.
 */
#include "strategy/UColony.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UCelestial.h"
#include "strategy/UNpc.h"
#include "strategy/UReader.h"
#include "strategy/UResourcePool.h"
#include "strategy/USettings.h"
#include "strategy/UUniverse.h"
#include "strategy/UViewRequests.h"
#include "strategy/UWork.h"

#include <algorithm>

using namespace ureader;

UColony::UColony(bool withWorkshops)
{
    if (!withWorkshops)
        return;
    for (int32_t kindOfWork : {UWorkshop::BUILD, UWorkshop::RESEARCH}) {
        auto* workshop = new UWorkshop();
        workshop->Init();
        workshop->workshopKind = kindOfWork;
        workshop->SetParent(this, 0);
    }
}

bool UColony::IsKind(int k) { return k == KIND_COLONY || UShip::IsKind(k); }

bool UColony::Init()
{
    UShip::Init();
    kind = KIND_COLONY;
    return true;
}

// An unknown type is refused before anything changes. The call to UShip::SetClass must stay
// qualified: the colony's own SetClass leads back here and would recurse without end.
bool UColony::SetColonyType(int type)
{
    if (type < 0 || type > 1)
        return false;
    colonyType = type;
    return UShip::SetClass(g_colonyDescs[type].ShipClass);
}

const char* UColony::GetTypeName() const
{
    switch (colonyType) {
    case 0:
        return "Ark class colony";
    case 1:
        return "Advanced colony";
    default:
        return "Colony";
    }
}

// The amount goes both into the running sum and into the list, so that TurnUpdate can later take
// exactly the same amount out again.
void UColony::RaiseMoral(float years, float amount)
{
    moralBonus += amount;
    moralSources.push_back({years, amount});
    EntityCommand recompute(CMD_COLONY_MORALE);
    HandleCommand(&recompute);
}

void UColony::TurnUpdate(float dt)
{
    UShip::TurnUpdate(dt);
    // A source of 0.5 years with turns of 0.25 is dropped on the second turn, when its time
    // reaches 0. Only moralBonus changes in this loop; Moral takes it in at the next
    // RecomputeMorale.
    for (auto it = moralSources.begin(); it != moralSources.end();) {
        it->years -= dt;
        if (it->years <= 0.0f) {
            moralBonus -= it->amount;
            it = moralSources.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {
float UniverseVar(VarSlot& variable) { return variable.Value(GetPool('U')); }
VarSlot g_moralBonus("G_MoralBonus");
VarSlot g_productionBonus("G_ProductionBonus");
} // namespace

void UColony::RecomputeMorale()
{
    npcs.DeleteAll();
    CollectOfKind(KIND_NPC, &npcs);
    auto* body = static_cast<UCelestial*>(FindAncestor(KIND_CELESTIAL));
    float factor = body ? body->MoralFactor : 1.0f;
    // The bonuses are percentages and Moral is a fraction: a G_MoralBonus of 80, a body factor of
    // 1 and a moralBonus of 20 give 1.0. Two characters with a Charisma of 1.5 each would raise
    // that to 2.25, which the cap cuts to 2.
    Moral = (UniverseVar(g_moralBonus) * factor + moralBonus) * 0.01f;
    for (UEntity* e : npcs)
        Moral *= static_cast<UNpc*>(e)->Charisma;
    Moral = std::min(Moral, 2.0f);
}

void UColony::AnswerMakeable(EntityQuery* query)
{
    auto* q = static_cast<MakeableListsQuery*>(query);
    if (!g_universe)
        return;
    // Indexed by inventable type; the two middle types share the designs list.
    std::vector<UInventable*>* lists[4] = {&q->theories, &q->designs, &q->designs, &q->constructions};
    for (int type = INV_THEORY; type <= INV_CONSTRUCTION; ++type) {
        std::vector<UInventable*> available;
        g_universe->ListAvailable(type, available);
        for (UInventable* inventable : available) {
            // The colony puts the question to itself, so the lists follow the same rules as a
            // single QUERY_CAN_MAKE_HERE.
            CanMakeQuery can(type, inventable->id);
            HandleQuery(&can);
            if (can.handled)
                lists[type]->push_back(inventable);
        }
    }
    query->handled = 1;
}

void UColony::HandleQuery(EntityQuery* query)
{
    if (!query || query->handled)
        return;
    switch (query->code) {
    case QUERY_PRODUCER_OFFER: {
        auto* body = static_cast<UCelestial*>(FindAncestor(KIND_CELESTIAL));
        if (blocade || !body)
            return;
        // A colony type other than 1 uses the first row. With a G_ProductionBonus of 100 and a
        // ProductionRatio of 1, c starts at 1; a character with an Engineering of 2 adds 0.1, so a
        // body yielding 50 energy a year offers 55.
        const UColonyDesc& desc = g_colonyDescs[colonyType == 1 ? 1 : 0];
        float c = UniverseVar(g_productionBonus) * desc.ProductionRatio * 0.01f;
        EntityList characters;
        CollectOfKind(KIND_NPC, &characters);
        for (UEntity* e : characters)
            c += 0.05f * static_cast<UNpc*>(e)->Engineering;
        auto* offer = static_cast<ProducerOfferQuery*>(query);
        offer->energy = body->YearsEnergy * c;
        offer->stock = body->YearsStock * c;
        offer->capacity = desc.StorageSpace;
        query->handled = 1;
        return;
    }
    case QUERY_MAY_JOIN_FLEET:
        return; // a colony never joins a fleet
    case QUERY_CAN_MAKE_HERE: {
        if (blocade)
            return;
        auto* q = static_cast<CanMakeQuery*>(query);
        // Constructions that found a colony are refused here; other types, and an inventable that
        // isn't found, are accepted.
        if (q->type == INV_CONSTRUCTION) {
            UInventable* made = g_universe ? g_universe->GetInventable(q->type, q->index) : nullptr;
            if (made && made->IsColonyFounding())
                return;
        }
        query->handled = 1;
        return;
    }
    case QUERY_MAKEABLE_LISTS:
        if (!blocade)
            AnswerMakeable(query);
        return;
    default:
        UShip::HandleQuery(query);
    }
}

// The command must be a BuildCommand, as it is cast unchecked. The ship is built first: if that
// fails, the colony is still whole and the order stays unhandled. Only then are the project
// cancelled, the characters moved and the colony marked as removed.
void UColony::MoveOut(EntityCommand* command)
{
    auto* order = static_cast<BuildCommand*>(command);
    BuildCommand build(CMD_BUILD_COLONYSHIP);
    build.value = order->value;
    Copy(build.name, order->name);
    HandleCommand(&build);
    if (!build.handled || !build.result)
        return;
    EntityCommand cancel(CMD_CANCEL_PROJECT);
    HandleCommand(&cancel);
    // The characters are gathered into a list before the first one moves, because SetParent
    // changes the tree being searched.
    EntityList characters;
    CollectOfKind(KIND_NPC, &characters);
    for (UEntity* npc : characters)
        npc->SetParent(build.result, 0);
    // The system's resource pool goes too, but only when this colony is its sole producer.
    if (auto* system = FindAncestor(KIND_SYSTEM))
        if (auto* pool = static_cast<UResourcePool*>(system->FindOfKind(KIND_RESOURCEPOOL)))
            if (pool->AllProducersAre(this))
                pool->MarkRemoved();
    MarkRemoved();
    order->result = build.result;
    command->handled = 1;
    ShowMailScreen();
}

void UColony::HandleCommand(EntityCommand* command)
{
    if (!command || command->handled)
        return;
    switch (command->code) {
    case CMD_COLONY_MORALE:
        RecomputeMorale();
        command->handled = 1;
        return;
    // The same command object goes on to the body, which decides whether it is handled; without a
    // body it stays unhandled.
    case CMD_REPORT_MINED:
        if (UEntity* body = FindAncestor(KIND_CELESTIAL))
            body->HandleCommand(command);
        return;
    case CMD_ADD_NPC: {
        auto* add = static_cast<AddNpcCommand*>(command);
        SpawnNpc(this, add->params[0], add->params[1], add->params[2], add->params[3]);
        command->handled = 1;
        return;
    }
    case CMD_COLONY_MOVE_OUT:
        MoveOut(command);
        return;
    default:
        UShip::HandleCommand(command);
    }
}

bool UColony::LoadField(DFile* file, const char* word)
{
    if (UShip::LoadField(file, word))
        return true;
    if (IsWord(word, "Moral"))
        return Percent(file, &Moral);
    // The bare word is the whole field: the assignment sets the flag and the comparison makes the
    // result true, so the word counts as read.
    if (IsWord(word, "blocade"))
        return (blocade = 1) != 0;
    return false;
}

bool UColony::SaveFields(DStream* stream, std::string& indent)
{
    if (!UShip::SaveFields(stream, indent))
        return false;
    stream->Printf("%sMoral %f\n", indent.c_str(), PercentToSave(Moral));
    if (blocade)
        stream->Printf("%sblocade\n", indent.c_str());
    return true;
}
