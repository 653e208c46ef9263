#include "strategy/URaceLogic.h"

#include "_game/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "strategy/EntityFactory.h"
#include "strategy/UFleet.h"
#include "strategy/URace.h"
#include "strategy/UReader.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

using namespace ureader;

URaceLogic::~URaceLogic() { DropPlans(); }

void URaceLogic::DropPlans()
{
    for (auto& plan : plans)
        for (auto& unit : plan->units)
            if (unit->fleet) {
                if (unit->fleet->aiUnit == unit.get())
                    unit->fleet->aiUnit = nullptr;
                if (unit->fleet->listedBy == unit.get())
                    unit->fleet->listedBy = nullptr;
            }
    plans.clear();
}

void URaceLogic::SetRaceIndex(URace* r) { race = r; }

void URaceLogic::TurnUpdate(float) {}

void URaceLogic::Save(DStream* stream, std::string& indent)
{
    stream->Printf("%sAdvancedRace\n", indent.c_str());
    indent += '\t';
    for (const auto& plan : plans) {
        stream->Printf("%ssystem\n", indent.c_str());
        indent += '\t';
        stream->Printf("%ssystem \"%s\"\n", indent.c_str(), plan->system ? plan->system->name : "");
        int chosen = -1;
        for (size_t u = 0; u < plan->units.size(); ++u) {
            const UStrategyUnit& unit = *plan->units[u];
            if (&unit == plan->unit)
                chosen = static_cast<int>(u);
            stream->Printf("%sUnit\n", indent.c_str());
            indent += '\t';
            const char* J = indent.c_str();
            stream->Printf("%sPri %f\n", J, unit.Priority);
            stream->Printf("%sLocation %u\n", J, unit.location ? unit.location->GetId() : 0u);
            stream->Printf("%sactual %u\n", J, unit.fleet ? unit.fleet->GetId() : 0u);
            stream->Printf("%sIdeal\n", J);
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
    plan.units.push_back(std::make_unique<UStrategyUnit>());
    // The unit joins the plan at once, so that a fleet it took is let go with the plans
    // whatever happens below.
    UStrategyUnit& unit = *plan.units.back();
    unit.logic = plan.logic;
    unit.plan = &plan;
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
            if (id == 0)
                return true; // no fleet
            // A fleet serves one unit, a unit one fleet.
            if (!entity || !entity->IsKind(KIND_FLEET) || unit.fleet)
                return false;
            auto* fleet = static_cast<UFleet*>(entity);
            if (fleet->aiUnit || fleet->listedBy)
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
                entry.current = ParseInt(text);
                if (!Int(file, &entry.ideal) || !Int(file, &entry.shipType))
                    return false;
                unit.entries.push_back(entry);
            }
            return false;
        }
        return false;
    });
    return ok && unit.location;
}
} // namespace

bool URaceLogic::Load(DFile* file)
{
    DropPlans();
    return Section(file, {"end"}, [&](const char* word) {
        if (!IsWord(word, "system"))
            return false;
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
    if (fleet->ChanceSystem(&target) > 0.5f)
        fleet->FleetAttack();
    else
        fleet->SetRetreat();
}

void URaceLogic::BrokerDemand(UFleet*) {}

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
    return 3;
}

void URaceLogic::RegisterUnit(std::unique_ptr<UStrategyUnit> unit)
{
    auto* system = unit->location ? static_cast<USystem*>(unit->location->kind == KIND_SYSTEM
                                                              ? unit->location
                                                              : unit->location->FindAncestor(KIND_SYSTEM))
                                  : nullptr;
    USystemPlan* plan = nullptr;
    for (const auto& p : plans)
        if (p->system && unit->location && (unit->location == p->system || unit->location->IsInside(p->system))) {
            plan = p.get();
            break;
        }
    if (!plan) {
        plans.push_back(std::make_unique<USystemPlan>());
        plan = plans.back().get();
        plan->system = system;
        plan->logic = this;
    }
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
    for (auto it = unit->entries.rbegin(); it != unit->entries.rend(); ++it)
        if (it->shipType == shipTypeId) {
            ++it->current;
            return;
        }
    LogPrint("Not planned....");
}

void URaceLogic::UncountShip(UStrategyUnit* unit, int shipTypeId)
{
    if (!unit)
        return;
    for (auto it = unit->entries.rbegin(); it != unit->entries.rend(); ++it)
        if (it->shipType == shipTypeId) {
            if (it->current > 0)
                --it->current;
            return;
        }
}

void URaceLogic::ForgetFleet(UStrategyUnit* unit, UFleet* fleet)
{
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
            return unit->location != nullptr;
        }
        if (IsWord(word, "race")) {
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
            fleet = made;
            GiveRace(fleet, raceIndex);
            unit->fleet = fleet;
            return true;
        }
        return false;
    });
    if (!ok || !logic || unit->Priority == 0.0f || !unit->location) {
        if (fleet)
            delete fleet;
        return false;
    }
    UStrategyUnit* kept = unit.get();
    logic->RegisterUnit(std::move(unit));
    if (fleet) {
        fleet->listedBy = kept;
        EntityList ships;
        fleet->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* e : ships) {
            auto* ship = static_cast<UShip*>(e);
            if (ship->shipType)
                logic->CountShip(kept, ship->shipType->id, false);
            ship->PlaceInOrbit();
            ship->AssignName();
        }
    }
    return true;
}
