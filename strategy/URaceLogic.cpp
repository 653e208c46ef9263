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

URaceLogic::~URaceLogic()
{
    for (auto& plan : plans)
        for (auto& unit : plan->units)
            if (unit->fleet) {
                if (unit->fleet->aiUnit == unit.get())
                    unit->fleet->aiUnit = nullptr;
                if (unit->fleet->listedBy == unit.get())
                    unit->fleet->listedBy = nullptr;
            }
}

void URaceLogic::SetRaceIndex(URace* r) { race = r; }

void URaceLogic::TurnUpdate(float) {}

// The block holds the logic's plans once the strategy AI keeps them across a save; so far
// it is empty.
void URaceLogic::Save(DStream* stream, std::string& indent)
{
    stream->Printf("%sAdvancedRace\n", indent.c_str());
    stream->Printf("%send\n", indent.c_str());
}

bool URaceLogic::Load(DFile* file)
{
    return Section(file, {"end"}, [](const char*) { return false; });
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
