/*
 * Runs the building and fleet decisions of a race that plays by itself. A plan covers a system and
 * owns its units; TurnUpdate sets the plans' states, turns repair sites into production and lets
 * Spend, Choose and CountShip make ships of it. Plans come from map sections through
 * ReadUnitSection and RegisterUnit or from a saved game through Load. A fleet and its unit point
 * at each other without either owning the other, so the link has to be cut before one of them
 * goes. Broker demands work apart from the plans.
 */
#include "strategy/URaceLogic.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/EntityFactory.h"
#include "strategy/UCelestial.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UShipClass.h"
#include "strategy/UFleet.h"
#include "strategy/URace.h"
#include "strategy/UReader.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

#include <algorithm>

using namespace ureader;

URaceLogic::~URaceLogic() { DropPlans(); }

void URaceLogic::DropPlans()
{
    // The fleets can outlive the plans, and without this their aiUnit would point at freed units.
    // A fleet that has since passed to another unit is left alone.
    for (auto& plan : plans)
        for (auto& unit : plan->units)
            if (unit->fleet && unit->fleet->aiUnit == unit.get())
                unit->fleet->aiUnit = nullptr;
    plans.clear();
}

void URaceLogic::SetRaceIndex(URace* r) { race = r; }

namespace {
const char* PlanName(const USystemPlan& plan) { return plan.system ? plan.system->name : ""; }
} // namespace

void URaceLogic::SetPlanState(USystemPlan& plan, int state)
{
    // A repeated state leaves the choice and the spent totals as they are.
    if (plan.state == state)
        return;
    LogPrint("RACES: %s state %d", PlanName(plan), state);
    plan.state = state;
    plan.spent[0] = plan.spent[1] = plan.spent[2] = 0.0f;
    // The totals are cleared first because Choose weighs them; what the plan has collected stays.
    Choose(plan);
}

bool URaceLogic::FindNeed(const UStrategyUnit& unit, Need* need)
{
    if (!g_universe)
        return false;
    // Urgency is the missing share of the unit's planned cost times its priority. With type A at
    // 100 each, 1 of 4 present, and type B at 50 each, 2 of 2 present, sum is 500 and have is 200:
    // the urgency is 0.6 times Priority, and A is the need with a ratio of 0.25.
    float sum = 0.0f, have = 0.0f;
    // Starting at 1 with a strict comparison leaves out entries that are full, and of equal ratios
    // the first wins.
    float lowest = 1.0f;
    const UStrategyEntry* chosen = nullptr;
    float chosenCost = 0.0f;
    for (const UStrategyEntry& e : unit.entries) {
        UShipType* type = g_universe->FindShipType(e.shipType);
        if (!type)
            continue;
        sum += type->Cost * static_cast<float>(e.ideal);
        have += type->Cost * static_cast<float>(e.current);
        // An entry without an ideal cannot be a need and would divide by zero, yet its ships still
        // count in have.
        if (e.ideal <= 0)
            continue;
        float ratio = static_cast<float>(e.current) / static_cast<float>(e.ideal);
        if (ratio < lowest) {
            lowest = ratio;
            chosen = &e;
            chosenCost = type->Cost;
        }
    }
    if (!chosen)
        return false;
    need->entry = chosen;
    need->cost = chosenCost;
    need->urgency = sum != 0.0f ? (sum - have) / sum * unit.Priority : 0.0f;
    return true;
}

void URaceLogic::Choose(USystemPlan& plan)
{
    struct Best {
        UStrategyUnit* unit = nullptr;
        Need need;
    } best[3];
    for (const auto& owned : plan.units) {
        UStrategyUnit* unit = owned.get();
        // A movable unit can be supplied only while its fleet is inside the plan's system; fixed
        // units are considered wherever they are.
        if (unit->Canmove && !(unit->fleet && plan.system && unit->fleet->IsInside(plan.system)))
            continue;
        Need need;
        if (!FindNeed(*unit, &need) || unit->entries.empty())
            continue;
        // The first entry decides the category: 0 for a type that is unknown or not Colony, 1 for
        // a Colony type with no ship yet, 2 once it has one. ReadUnitSection puts other types in
        // front, so one of them is enough for category 0.
        const UStrategyEntry& first = unit->entries.front();
        UShipType* type = g_universe->FindShipType(first.shipType);
        int category = !type || !type->Colony ? 0 : first.current == 0 ? 1 : 2;
        if (!best[category].unit || need.urgency > best[category].need.urgency)
            best[category] = {unit, need};
    }
    float weight = plan.state == 0   ? FleetBuilding[0]
                   : plan.state == 1 ? ColonyBuilding[1]
                   : plan.state == 2 ? ProtectionBuilding[2]
                                     : 0.0f;
    int winner = -1;
    float lowest = 0.0f;
    // Without a positive weight there is no winner, which also keeps the division away from zero.
    if (weight > 0.0f)
        for (int c = 0; c < 3; ++c) {
            if (!best[c].unit)
                continue;
            float value = (plan.spent[c] + best[c].need.urgency) / weight;
            if (winner < 0 || value < lowest) {
                winner = c;
                lowest = value;
            }
        }
    // A category of -1 tells Spend that there is nothing to build.
    plan.category = winner;
    if (winner < 0) {
        plan.unit = nullptr;
        return;
    }
    plan.unit = best[winner].unit;
    // Type and cost are copied out, so the plan holds no pointer into the unit's entries.
    plan.shipType = best[winner].need.entry->shipType;
    plan.cost = best[winner].need.cost;
    UShipType* type = g_universe->FindShipType(plan.shipType);
    LogPrint("RACES: %s starts %s", PlanName(plan), type ? type->name : "");
}

void URaceLogic::Spend(USystemPlan& plan)
{
    // Every ship built fills a need, so the building ends; the bound only guards against
    // plans whose needs never fill (a unit without a fleet to take its ships).
    for (int built = 0; built < 1000; ++built) {
        // The unit is compared by address with the plan's own list before it is used, so a choice
        // that is absent or no longer in the plan leads to a new one.
        bool known = plan.category >= 0 && plan.category < 3 && plan.unit &&
                     std::any_of(plan.units.begin(), plan.units.end(),
                                 [&plan](const auto& u) { return u.get() == plan.unit; });
        if (!known)
            Choose(plan);
        // With no need left the savings are dropped, not kept for a later need.
        if (plan.category < 0) {
            plan.collected = 0.0f;
            return;
        }
        // Production is moved over once and cleared, so further rounds spend only what is left.
        // With 30 collected, 100 produced and ships at 50, the 130 pays for two and 30 remains.
        plan.collected += plan.production;
        plan.production = 0.0f;
        // The sum must exceed the cost; an exact match waits for more production.
        if (plan.collected <= plan.cost)
            return;
        plan.collected -= plan.cost;
        // What a category has been given counts against it in the next choice, so that a
        // system's yards share out between fleets, colony ships and guards by their weights
        // instead of building the one kind forever; the totals start over when the system's
        // state changes, and they travel in the saved game with the rest of the plan.
        plan.spent[plan.category] += plan.cost;
        CountShip(plan.unit, plan.shipType, true);
        // The new ship has changed the counts, so the need is worked out afresh.
        Choose(plan);
    }
}

bool URaceLogic::PlayerFightsIn(USystem* system)
{
    if (!system || !g_universe)
        return false;
    return system->HoldsPlayersFighter(g_universe->PlayersRace());
}

void URaceLogic::TurnUpdate(float dt)
{
    if (!g_universe || !race)
        return;
    int raceIndex = race->id;
    // A relation of exactly 0 counts as unfriendly.
    bool unfriendly = g_universe->Relation(raceIndex, g_universe->PlayersRace()) <= 0.0f;
    // A system where ships of the player's stand that can fight is under threat (state 2)
    // while the race is not the player's friend; its planned neighbours are threatened in
    // turn (state 1, below), every other planned system is at peace (state 0).
    for (auto& plan : plans) {
        plan->targeted = 1;
        SetPlanState(*plan, unfriendly && PlayerFightsIn(plan->system) ? 2 : 0);
    }
    // This pass needs the states of every plan from the pass above. Only a neighbour in state 2
    // matters, so a threat reaches one link: with A, B and C in a row and a fight in A, B gets
    // state 1 and C stays at 0.
    for (auto& plan : plans) {
        if (plan->state == 2 || !unfriendly || !plan->system)
            continue;
        for (const auto& link : plan->system->links) {
            USystemPlan* next = nullptr;
            for (auto& other : plans)
                if (other->system == link->to) {
                    next = other.get();
                    break;
                }
            if (next && next->state == 2) {
                SetPlanState(*plan, 1);
                break;
            }
        }
    }
    for (auto& plan : plans) {
        if (!plan->system || raceIndex < 0 || raceIndex >= USystem::kRaces)
            continue;
        int sites = plan->system->repairSites[raceIndex];
        if (sites == 0 || plan->state < 0 || plan->state > 2)
            continue;
        // Two sites with a YearsProd of 50 and a dt of 0.5 give 50.
        plan->production = static_cast<float>(sites) * YearsProd[plan->state] * dt;
        LogPrint("RACES: %s production %f", PlanName(*plan), plan->production);
        Spend(*plan);
        // Spend leaves the production standing when it finds nothing to build; it must not carry
        // over.
        plan->production = 0.0f;
    }
}

void URaceLogic::Save(DStream* stream, std::string& indent)
{
    stream->Printf("%sAdvancedRace\n", indent.c_str());
    indent += '\t';
    for (const auto& plan : plans) {
        stream->Printf("%ssystem\n", indent.c_str());
        indent += '\t';
        stream->Printf("%ssystem \"%s\"\n", indent.c_str(), plan->system ? plan->system->name : "");
        // The chosen unit is saved as its place in the list, -1 for none. Load checks that place
        // against the units it has read by then, so the units have to be written before to_unit.
        int chosen = -1;
        for (size_t u = 0; u < plan->units.size(); ++u) {
            const UStrategyUnit& unit = *plan->units[u];
            if (&unit == plan->unit)
                chosen = static_cast<int>(u);
            stream->Printf("%sUnit\n", indent.c_str());
            indent += '\t';
            // J points into indent's own buffer and is good only until indent changes; it is taken
            // after the tab is added and not used after the tab is removed.
            const char* J = indent.c_str();
            stream->Printf("%sPri %f\n", J, unit.Priority);
            stream->Printf("%sLocation %u\n", J, unit.location ? unit.location->GetId() : 0u);
            stream->Printf("%sactual %u\n", J, unit.fleet ? unit.fleet->GetId() : 0u);
            stream->Printf("%sIdeal\n", J);
            // LoadUnit reads the three numbers in this order: present, planned, type.
            for (const UStrategyEntry& e : unit.entries)
                stream->Printf("%s\t%d %d %d\n", J, e.current, e.ideal, e.shipType);
            stream->Printf("%send\n", J);
            if (unit.Canmove)
                stream->Printf("%sCanmove\n", J);
            indent.pop_back();
            stream->Printf("%send\n", indent.c_str());
        }
        const char* I = indent.c_str();
        stream->Printf("%sstate %d\n", I, plan->state);
        stream->Printf("%sto_build %d\n", I, plan->category);
        stream->Printf("%sto_shiptype %d\n", I, plan->shipType);
        stream->Printf("%sto_cost %f\n", I, plan->cost);
        // The chosen unit's line has no end: the collected resources follow on it.
        stream->Printf("%sto_unit %d", I, chosen);
        // The tabs of the indent are what part the unit's number from this keyword.
        stream->Printf("%sResourceCollected %f\n", I, plan->collected);
        stream->Printf("%sResourceSpent %f %f %f\n", I, plan->spent[0], plan->spent[1], plan->spent[2]);
        indent.pop_back();
        stream->Printf("%send\n", indent.c_str());
    }
    indent.pop_back();
    stream->Printf("%send\n", indent.c_str());
}

namespace {
// The entity a saved object id names, null for none; id gives the number read (false when
// none reads).
bool EntityById(DFile* file, unsigned* id, UEntity** entity)
{
    *id = 0;
    *entity = nullptr;
    if (!ReadUnsigned(file, id))
        return false;
    ScriptObject* object = ScriptObject::FindById(static_cast<uint32_t>(*id));
    *entity = object ? object->GetEntity() : nullptr;
    return true;
}

bool LoadUnit(DFile* file, USystemPlan& plan)
{
    // Each unit has its own allocation, so the fleet's pointer to it stays good when the list
    // grows.
    plan.units.push_back(std::make_unique<UStrategyUnit>());
    // The unit joins the plan at once, so that a fleet it took is let go with the plans
    // whatever happens below.
    UStrategyUnit& unit = *plan.units.back();
    unit.logic = plan.logic;
    unit.plan = &plan;
    // Save writes Canmove only for movable units, so a missing word has to mean 0.
    unit.Canmove = 0;
    bool ok = Section(file, {"end"}, [&](const char* word) {
        if (IsWord(word, "Pri"))
            return Float(file, &unit.Priority);
        if (IsWord(word, "Canmove"))
            return (unit.Canmove = 1) != 0;
        unsigned id = 0;
        UEntity* entity = nullptr;
        if (IsWord(word, "location")) {
            if (!EntityById(file, &id, &entity))
                return false;
            unit.location = entity;
            return unit.location != nullptr;
        }
        if (IsWord(word, "actual")) {
            if (!EntityById(file, &id, &entity))
                return false;
            // Id 0 means that the unit had no fleet; another id that leads to no fleet fails the
            // load.
            if (id == 0)
                return true; // no fleet
            // A fleet serves one unit, a unit one fleet.
            if (!entity || !entity->IsKind(KIND_FLEET) || unit.fleet)
                return false;
            auto* fleet = static_cast<UFleet*>(entity);
            if (fleet->aiUnit)
                return false;
            unit.fleet = fleet;
            fleet->aiUnit = &unit;
            return true;
        }
        if (IsWord(word, "Ideal")) {
            char text[kWordSize];
            while (Word(file, text, sizeof text)) {
                if (IsWord(text, "end"))
                    return true;
                UStrategyEntry entry;
                // The first number is already in text, because the word had to be tested for the
                // end of the list.
                entry.current = ParseInt(text);
                if (!Int(file, &entry.ideal) || !Int(file, &entry.shipType))
                    return false;
                unit.entries.push_back(entry);
            }
            return false;
        }
        return false;
    });
    // A unit without a location is refused even when its section reads well.
    return ok && unit.location;
}
} // namespace

bool URaceLogic::Load(DFile* file)
{
    // The fleets must be let go before reading, since LoadUnit refuses a fleet that still has a
    // unit.
    DropPlans();
    return Section(file, {"end"}, [&](const char* word) {
        if (!IsWord(word, "system"))
            return false;
        // The plan joins the list before it is filled, so DropPlans can also clear one whose
        // reading failed halfway.
        plans.push_back(std::make_unique<USystemPlan>());
        USystemPlan& plan = *plans.back();
        plan.logic = this;
        return Section(file, {"end"}, [&](const char* w) {
            char text[kWordSize];
            if (IsWord(w, "system")) {
                if (!Quoted(file, text, sizeof text))
                    return false;
                UEntity* system = g_universe ? g_universe->FindAnyByName(text) : nullptr;
                if (!system || system->kind != KIND_SYSTEM)
                    return false;
                plan.system = static_cast<USystem*>(system);
                return true;
            }
            if (IsWord(w, "unit"))
                return LoadUnit(file, plan);
            if (IsWord(w, "state"))
                return Int(file, &plan.state);
            if (IsWord(w, "to_build"))
                return Int(file, &plan.category);
            if (IsWord(w, "to_shiptype"))
                return Int(file, &plan.shipType);
            if (IsWord(w, "to_cost"))
                return Float(file, &plan.cost);
            if (IsWord(w, "ResourceCollected"))
                return Float(file, &plan.collected);
            if (IsWord(w, "ResourceSpent"))
                return Floats(file, plan.spent, 3);
            if (IsWord(w, "to_unit")) {
                int i = 0;
                if (!Int(file, &i) || i < -1 || i >= static_cast<int>(plan.units.size()))
                    return false;
                plan.unit = i < 0 ? nullptr : plan.units[static_cast<size_t>(i)].get();
                return true;
            }
            return false;
        });
    });
}

void URaceLogic::DecideRetreat(UFleet* fleet) { fleet->SetRetreat(); }

void URaceLogic::DecideAttackOrRetreat(UFleet* fleet)
{
    UEntity* target = nullptr;
    float chance = fleet->ChanceSystem(&target);
    LogPrint("RACES: %s at odds %f %s", fleet->name, chance,
             chance > 0.5f ? "attacks" : "falls back");
    if (chance > 0.5f)
        fleet->FleetAttack();
    else
        fleet->SetRetreat();
}

void URaceLogic::BrokerDemand(UFleet*) {}

void URaceLogicBroker::BrokerDemand(UFleet* fleet)
{
    if (!fleet || !g_universe)
        return;
    // Device types counted over the fleet's ships, in the order first met.
    std::vector<std::pair<UDeviceType*, int>> counted;
    auto count = [&counted](UDeviceType* type) {
        for (auto& c : counted)
            if (c.first == type) {
                ++c.second;
                return;
            }
        counted.emplace_back(type, 1);
    };
    int fleetRace = RaceOf(fleet);
    // The demanded device types that exist, with their best upgrade, looked up once.
    struct Demanded {
        UDeviceType* type;
        UDeviceType* best;
    };
    std::vector<Demanded> demanded;
    for (int32_t id : demandedDevices) {
        UDeviceType* type = g_universe->GetDeviceType(id);
        if (type && type->IsDefined())
            demanded.push_back({type, type->BestRealUpgrade()});
    }
    EntityList ships;
    fleet->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships) {
        auto* ship = static_cast<UShip*>(e);
        // Ships of another race travelling in the fleet add nothing to the demand.
        if (RaceOf(ship) != fleetRace)
            continue;
        for (int slot = 0; slot < UShip::kSlots; ++slot) {
            // A filled slot asks for the best upgrade of its device, if that is another type than
            // its own; the demanded types do not touch it.
            if (UDevice* device = ship->slots[slot]) {
                UDeviceType* type = device->deviceType;
                UDeviceType* best = type ? type->BestRealUpgrade() : nullptr;
                if (best && best != type)
                    count(best);
                continue;
            }
            if (!ship->shipClass)
                continue;
            // An empty slot counts once for each demanded type it allows, so one slot can add to
            // several counts.
            for (const Demanded& d : demanded)
                if (d.best && ship->shipClass->SlotAllows(slot, d.type->Group))
                    count(d.best);
        }
    }
    UDeviceType* pick = nullptr;
    int picked = 0;
    float largest = 0.0f;
    for (const auto& [type, n] : counted) {
        // The value is the cost times 100 / YearsProgress times the count. Material 30, energy 20,
        // YearsProgress 25 and 3 slots give 50 * 4 * 3 = 600; a YearsProgress of 0 makes the value
        // 0.
        float years = type->YearsProgress != 0.0f ? 100.0f / type->YearsProgress : 0.0f;
        float value = (type->MaterialCost + type->EnergyCost) * years * static_cast<float>(n);
        // The test for no pick lets a type of value 0 win when nothing is worth more; equal values
        // keep the type first met.
        if (!pick || value > largest) {
            pick = type;
            picked = n;
            largest = value;
        }
    }
    VarTree params;
    if (!pick) {
        if (fleet->script)
            fleet->script->Event(&params, "nodemandmade");
        return;
    }
    // The guilds ask in round lots: the next multiple of five above the count.
    int number = (picked / 5 + 1) * 5;
    // The demand goes to the event as numbers: 3 counted slots ask for 5 devices, and 5 already
    // ask for 10.
    auto pool = std::make_unique<VarTree>();
    pool->SetVar("devtype", static_cast<float>(pick->id));
    pool->SetVar("devnum", static_cast<float>(number));
    // The release gives the pool up, so that it is not freed here while the event still refers to
    // it.
    auto* event = new UEventDeviceDemand("BrokerDemandDevice", pool.release(), fleet->FindAncestor(KIND_SYSTEM),
                                         pick->id, number);
    event->Finish();
    if (fleet->script)
        event->receiverId = fleet->GetId();
    g_universe->PostEvent(event);
    if (fleet->script)
        fleet->script->Event(&params, "demandmade");
}

void URaceLogicBrute::BrokerDemand(UFleet*) { LogPrint("Not a broker fleet!"); }

bool URaceLogic::LoadField(DFile* file, const char* word)
{
    char text[kWordSize];
    if (IsWord(word, "Activate")) {
        if (!Word(file, text, sizeof text))
            return false;
        Activate = text;
        return true;
    }
    struct Triple {
        const char* keyword;
        float* values;
    };
    const Triple triples[] = {{"YearsProd", YearsProd},
                              {"FleetBuilding", FleetBuilding},
                              {"ColonyBuilding", ColonyBuilding},
                              {"ProtectionBuilding", ProtectionBuilding}};
    for (const Triple& t : triples)
        if (IsWord(word, t.keyword))
            return Floats(file, t.values, 3);
    return false;
}

bool URaceLogicBroker::LoadField(DFile* file, const char* word)
{
    if (URaceLogic::LoadField(file, word))
        return true;
    if (IsWord(word, "DemandDevtypesUpgrade")) {
        char text[kWordSize];
        while (Word(file, text, sizeof text)) {
            if (IsWord(text, "end"))
                return true;
            int type = ParseInt(text);
            if (type < 1 || type > 299) {
                LogPrint("ERROR : Bad devicetype %d", type);
                return false;
            }
            demandedDevices.push_back(type);
        }
        return false;
    }
    // A Broker passes over words it does not know; a value that failed to read did not.
    return !IsWord(word, "YearsProd") && !IsWord(word, "FleetBuilding") && !IsWord(word, "ColonyBuilding") &&
           !IsWord(word, "ProtectionBuilding") && !IsWord(word, "Activate");
}

bool URaceLogic::ReadBlock(DFile* file)
{
    return Section(file, {"end"}, [&](const char* word) { return LoadField(file, word); });
}

int URaceLogic::GetSystemState(const USystem* system) const
{
    for (const auto& plan : plans)
        if (plan->system == system)
            return plan->targeted ? 4 : plan->state;
    // 3 means that the system has no plan; the plan states set by TurnUpdate are 0 to 2.
    return 3;
}

void URaceLogic::RegisterUnit(std::unique_ptr<UStrategyUnit> unit)
{
    auto* system = unit->location ? static_cast<USystem*>(unit->location->kind == KIND_SYSTEM
                                                              ? unit->location
                                                              : unit->location->FindAncestor(KIND_SYSTEM))
                                  : nullptr;
    USystemPlan* plan = nullptr;
    // A location may be the system itself or lie inside it; the first plan whose system matches
    // takes the unit.
    for (const auto& p : plans)
        if (p->system && unit->location && (unit->location == p->system || unit->location->IsInside(p->system))) {
            plan = p.get();
            break;
        }
    // A location outside any system makes a plan without one, which TurnUpdate gives no
    // production.
    if (!plan) {
        plans.push_back(std::make_unique<USystemPlan>());
        plan = plans.back().get();
        plan->system = system;
        plan->logic = this;
    }
    // The back pointers are set while unit still owns the object; after the move it is empty.
    unit->logic = this;
    unit->plan = plan;
    plan->units.push_back(std::move(unit));
}

void URaceLogic::CountShip(UStrategyUnit* unit, int shipTypeId, bool build)
{
    LogPrint("RACES: %s %s %s", race ? race->Name : "", build ? "builds" : "registers unit",
             unit && unit->fleet ? unit->fleet->name : "");
    if (!unit)
        return;
    // The search runs from the back, as in UncountShip, so both change the same entry when a type
    // is listed twice.
    auto it = unit->entries.rbegin();
    while (it != unit->entries.rend() && it->shipType != shipTypeId)
        ++it;
    if (it != unit->entries.rend())
        ++it->current;
    else
        LogPrint("Not planned....");
    if (!build)
        return;
    UShipType* type = g_universe ? g_universe->FindShipType(shipTypeId) : nullptr;
    if (!type || !unit->fleet) {
        LogPrint("RACES: no ship of type %d for a unit without a fleet", shipTypeId);
        return;
    }
    auto* ship = new UShip();
    ship->Init();
    ship->SetShipType(shipTypeId);
    ship->SetRace(RaceOf(unit->fleet));
    ship->SetName(type->name);
    // Counted above: the ship joins without the count a ship that comes into the fleet
    // brings along (a producing one would be counted twice).
    ship->UEntity::SetParent(unit->fleet, 0);
    ship->PlaceInOrbit();
    ship->ResolveLinks();
    ship->AppearInScene();
}

void URaceLogic::UncountShip(UStrategyUnit* unit, int shipTypeId)
{
    if (!unit)
        return;
    for (auto it = unit->entries.rbegin(); it != unit->entries.rend(); ++it)
        if (it->shipType == shipTypeId) {
            // The count stops at 0, since FindNeed builds its ratio and its cost from it.
            if (it->current > 0)
                --it->current;
            return;
        }
}

void URaceLogic::ForgetFleet(UStrategyUnit* unit, UFleet* fleet)
{
    // A unit that has taken another fleet meanwhile keeps it.
    if (unit && unit->fleet == fleet)
        unit->fleet = nullptr;
}

namespace {
// Every race-owned entity of the fleet takes the race.
void GiveRace(UEntity* root, int race)
{
    EntityList list;
    root->CollectAnyDescendants([](UEntity* e, bool*, bool*, void*) { return e->IsKind(KIND_RACEUNIT); }, &list,
                                nullptr);
    for (UEntity* e : list)
        static_cast<URaceUnit*>(e)->SetRace(race);
    // The cast holds only for a race-owned root, as the fleet given by ReadUnitSection is.
    static_cast<URaceUnit*>(root)->SetRace(race);
}
} // namespace

bool URaceLogic::ReadUnitSection(DFile* file, UUniverse* universe)
{
    auto unit = std::make_unique<UStrategyUnit>();
    int raceIndex = -1;
    URaceLogic* logic = nullptr;
    UFleet* fleet = nullptr;
    std::vector<UStrategyEntry> colonyEntries;
    bool ok = Section(file, {"end"}, [&](const char* word) {
        char text[kWordSize];
        if (IsWord(word, "Priority"))
            return Float(file, &unit->Priority);
        if (IsWord(word, "location")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            unit->location = universe->FindAnyByName(text);
            if (!unit->location)
                NoteMissing("universe\\systems\\", std::string("no system holds the location \"") + text + "\"");
            return unit->location != nullptr;
        }
        if (IsWord(word, "race")) {
            // The order of words matters: race needs a location before it, and fleet needs the
            // race's logic.
            if (!unit->location || !Index(file, 0, UUniverse::kRaces - 1, &raceIndex))
                return false;
            URace* r = universe->RaceRecord(raceIndex);
            if (!r || !r->exists || !r->logic)
                return false;
            logic = r->logic.get();
            return true;
        }
        if (IsWord(word, "plan")) {
            while (Word(file, text, sizeof text)) {
                if (IsWord(text, "end"))
                    return true;
                UStrategyEntry entry;
                entry.shipType = ParseInt(text);
                UShipType* type = entry.shipType > 0 ? universe->FindShipType(entry.shipType) : nullptr;
                if (!type || !Int(file, &entry.ideal))
                    return false;
                // Colony types go to the back and others to the front, because Choose reads the
                // category from the first entry. Colony type 5 followed by types 7 and 8 that are
                // not Colony ends up as 8, 7, 5. One Colony type makes the unit immovable.
                if (type->Colony) {
                    unit->entries.push_back(entry);
                    unit->Canmove = 0;
                } else {
                    unit->entries.insert(unit->entries.begin(), entry);
                }
            }
            return false;
        }
        if (IsWord(word, "fleet")) {
            if (!logic || fleet)
                return false;
            auto* made = new UFleet();
            made->SetRace(raceIndex);
            made->SetParent(unit->location, 0);
            if (!LoadEntityBlock(made, file))
                return false;
            universe->EntityTreeAdded(made);
            fleet = made;
            // The race is given after loading, so that it also reaches what the block put into the
            // fleet.
            GiveRace(fleet, raceIndex);
            unit->fleet = fleet;
            return true;
        }
        return false;
    });
    // A priority of 0 is refused too: it would make every urgency of the unit 0.
    if (!ok || !logic || unit->Priority == 0.0f || !unit->location) {
        if (fleet) {
            // The universe has to hear of the removal while the fleet still exists.
            universe->EntityTreeRemoved(fleet);
            delete fleet;
        }
        return false;
    }
    // The move empties unit, but the object stays where it is, so this pointer remains good.
    UStrategyUnit* kept = unit.get();
    logic->RegisterUnit(std::move(unit));
    if (fleet) {
        EntityList ships;
        fleet->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* e : ships) {
            auto* ship = static_cast<UShip*>(e);
            // The plan read above set only the ideals; the ships already there now fill the
            // current counts.
            if (ship->shipType)
                logic->CountShip(kept, ship->shipType->id, false);
            ship->PlaceInOrbit();
            ship->AssignName();
        }
        // The fleet answers to its unit from the start, as it does in a saved game: the
        // race's strategy decides for it, and the ships that join or leave it are counted.
        fleet->aiUnit = kept;
    }
    return true;
}
