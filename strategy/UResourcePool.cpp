/*
 * Settles a system's energy and stock once per turn. TurnUpdate walks the parent's descendants and
 * hands them to SettleOver, which gathers offers, then wants, fills the stores up to the offered
 * capacity, deals out grants and last tells the producers how much was used. The order matters,
 * because the factors and the share need complete totals. The figures of the last settling stay in
 * the object for HandleQuery and SaveFields.
 */
#include "strategy/UResourcePool.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "strategy/UCelestial.h"
#include "strategy/UReader.h"

#include <algorithm>
#include <string>

using namespace ureader;

bool UResourcePool::IsKind(int k) { return k == KIND_RESOURCEPOOL || UEntity::IsKind(k); }

bool UResourcePool::Init()
{
    UEntity::Init();
    kind = KIND_RESOURCEPOOL;
    STOCK = ENERGY = 0.0f;
    return true;
}

bool UResourcePool::SetParent(UEntity* newParent, int newIndex)
{
    if (!UEntity::SetParent(newParent, newIndex))
        return false;
    if (newParent) {
        std::string text = std::string(newParent->name) + "'s pool";
        SetName(text.c_str());
    }
    return true;
}

void UResourcePool::HandleQuery(EntityQuery* query)
{
    if (!query || query->handled || query->code != QUERY_RESOURCE_POOL) {
        UEntity::HandleQuery(query);
        return;
    }
    auto* q = static_cast<PoolStateQuery*>(query);
    q->ENERGY = ENERGY;
    q->STOCK = STOCK;
    q->energyProduced = energyProduced;
    q->stockProduced = stockProduced;
    q->energyConsumed = energyConsumed;
    q->stockConsumed = stockConsumed;
    query->handled = 1;
}

// SettleOver clears the records at its end, so the answer is of use to handlers called during a
// settling; afterwards it is true for whatever entity is passed.
bool UResourcePool::AllProducersAre(const UEntity* entity) const
{
    return std::all_of(producers.begin(), producers.end(), [entity](const Producer& p) { return p.entity == entity; });
}

namespace {
bool Always(UEntity*, bool*, bool*, void*) { return true; }

// Fills the store from what was produced up to the capacity; the factor is the share of
// the production that found room (never below 0, 1 when everything fitted).
float Store(float& store, float& produced, float capacity)
{
    if (store + produced <= capacity) {
        store += produced;
        return 1.0f;
    }
    // With 80 in store, 50 produced and a capacity of 100, produced becomes 20, the store 100 and
    // the factor 20 / 50 = 0.4. A store already above the capacity is cut down to it and produced
    // turns negative: 120 against 100 gives -20 and a factor of 0.
    float offered = produced;
    produced = capacity - store;
    store = capacity;
    if (offered <= 0.0f)
        return 0.0f;
    return std::max(0.0f, produced / offered);
}
} // namespace

void UResourcePool::TurnUpdate(float step)
{
    if (!parent) {
        MarkRemoved();
        return;
    }
    walked_.DeleteAll();
    parent->CollectDescendants(Always, &walked_, nullptr);
    SettleOver(step, walked_);
}

void UResourcePool::SettleOver(float step, EntityList& everything)
{
    energyProduced = stockProduced = energyConsumed = stockConsumed = 0.0f;
    energyCapacity = stockCapacity = 0.0f;
    producers.clear();
    dt = step;

    // Only those that may answer are asked, in walk order.
    std::vector<UEntity*>& traders = traders_;
    traders.clear();
    for (UEntity* e : everything)
        if (e->Trades())
            traders.push_back(e);
    for (UEntity* e : traders) {
        ProducerOfferQuery offer;
        e->HandleQuery(&offer);
        if (!offer.handled)
            continue;
        LogPrint("%s producing %.2f %.2f", e->name, offer.energy, offer.stock);
        energyProduced += offer.energy;
        stockProduced += offer.stock;
        // One capacity counts in full for both stores: an offer of 100 makes room for 100 energy
        // and 100 stock.
        energyCapacity += offer.capacity;
        stockCapacity += offer.capacity;
        producers.push_back({e, offer.energy, offer.stock, offer.capacity});
    }
    std::vector<UEntity*>& consumers = consumers_;
    consumers.clear();
    for (UEntity* e : traders) {
        ConsumerDemandQuery demand(dt);
        e->HandleQuery(&demand);
        if (!demand.handled)
            continue;
        LogPrint("%s consuming %.2f %.2f", e->name, demand.energy, demand.stock);
        energyConsumed += demand.energy;
        stockConsumed += demand.stock;
        consumers.push_back(e);
    }
    // Offers and wants are yearly rates; from here on the totals are amounts for this step. The
    // producer records keep the yearly rates.
    energyProduced *= dt;
    stockProduced *= dt;
    energyConsumed *= dt;
    stockConsumed *= dt;

    float energyFactor = Store(ENERGY, energyProduced, energyCapacity);
    float stockFactor = Store(STOCK, stockProduced, stockCapacity);

    // Energy alone decides the share every consumer gets of its wants.
    float share = 1.0f;
    // A store of 50 against wants of 200 gives a share of 0.25. The test for zero wants prevents a
    // division by zero.
    if (energyConsumed != 0.0f && ENERGY / energyConsumed < 1.0f)
        share = std::max(0.0f, ENERGY / energyConsumed);
    float grantedEnergy = 0.0f, grantedStock = 0.0f;
    for (UEntity* e : consumers) {
        ConsumerDemandQuery demand(dt);
        e->HandleQuery(&demand);
        // Clamping to what is left keeps a grant from overdrawing a store. Stock needs it because
        // the share looks at energy alone: with 40 in store, a share of 1 and two consumers
        // wanting 30 each over the step, the first gets 30 and the second 10.
        float energy = std::clamp(demand.energy * share * dt, 0.0f, std::max(ENERGY, 0.0f));
        float stock = std::clamp(demand.stock * share * dt, 0.0f, std::max(STOCK, 0.0f));
        ENERGY -= energy;
        STOCK -= stock;
        grantedEnergy += energy;
        grantedStock += stock;
        GrantCommand grant(energy, stock, dt);
        e->HandleCommand(&grant);
    }
    // The wants are replaced by what was granted, so queries and saves show actual use.
    energyConsumed = grantedEnergy;
    stockConsumed = grantedStock;

    for (const Producer& p : producers) {
        // Unlike a grant, this carries yearly rates beside dt, as p.energy and p.stock were never
        // multiplied by it.
        MinedCommand mined(energyFactor * p.energy, stockFactor * p.stock, dt);
        p.entity->HandleCommand(&mined);
    }
    producers.clear();
    everything.DeleteAll();
    traders.clear();
    consumers.clear();
    updated = 1;
}

bool UResourcePool::LoadField(DFile* file, const char* word)
{
    if (UEntity::LoadField(file, word))
        return true;
    if (IsWord(word, "ENERGY"))
        return Float(file, &ENERGY);
    if (IsWord(word, "STOCK"))
        return Float(file, &STOCK);
    // The last turn's figures, which the system view shows until the next turn: without them a
    // loaded game showed its stores beside a limit and a balance of nothing.
    if (IsWord(word, "PRODUCED"))
        return Float(file, &energyProduced) && Float(file, &stockProduced);
    if (IsWord(word, "CONSUMED"))
        return Float(file, &energyConsumed) && Float(file, &stockConsumed);
    if (IsWord(word, "LIMIT"))
        return Float(file, &energyCapacity) && Float(file, &stockCapacity);
    return false;
}

bool UResourcePool::SaveFields(DStream* stream, std::string& indent)
{
    if (!UEntity::SaveFields(stream, indent))
        return false;
    stream->Printf("%sENERGY %f\n", indent.c_str(), ENERGY);
    stream->Printf("%sSTOCK %f\n", indent.c_str(), STOCK);
    stream->Printf("%sPRODUCED %f %f\n", indent.c_str(), energyProduced, stockProduced);
    stream->Printf("%sCONSUMED %f %f\n", indent.c_str(), energyConsumed, stockConsumed);
    stream->Printf("%sLIMIT %f %f\n", indent.c_str(), energyCapacity, stockCapacity);
    return true;
}
