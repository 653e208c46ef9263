/*
 * Runs the ships of the strategy layer: their loading and saving, equipment, upkeep per turn,
 * fighting worth, naming, placing and the founding of colonies. Class and ship type come from the
 * universe's tables, and fitting out goes through AddDevice, which picks a slot for each device.
 * In a turn PreTurn adds repair sites to the star system's count per race, which TurnUpdate and
 * the repair methods then read. Queries and commands are answered by setting their handled flag;
 * an untouched flag means no. The flagship and colony ship variants override a few answers and
 * pass the rest down to UShip.
 */
#include "strategy/UShip.h"

#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "platform/PRandom.h"
#include "strategy/UBattleRequests.h"
#include "strategy/UDevice.h"
#include "strategy/UFleetLogic.h"
#include "strategy/UNpc.h"
#include "strategy/URaceLogic.h"
#include "strategy/UReader.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UViewRequests.h"
#include "strategy/UWork.h"
#include "strategy/UUniverse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace ureader;

namespace {
// Radians in one degree (pi / 180): angles are held in radians and written as degrees.
constexpr float kShipDegree = 0.017453292f;
int g_unknownShipCounter = 0;

// An angle in degrees with six decimals that reads back (times kShipDegree) as exactly the
// angle, when one of the nearest such texts does: a ship saved, loaded and saved again then
// writes the same text. Otherwise the text that the angle read back from the nearest text
// finds for itself (which reads back exactly to it): what the next save writes, so that the
// save after a load is the same file. Zero is written without a sign (a minus zero reads back
// as zero).
std::string DegreesText(float radians, bool again = false)
{
    char text[64];
    auto write = [&](double steps) {
        const double value = steps / 1e6;
        std::snprintf(text, sizeof text, "%f", value == 0.0 ? 0.0 : value);
    };
    // The division is done in float and only its result widened, so it carries float rounding. An
    // angle of 0.5 gives about 28.64789 degrees, which the next line turns into roughly 28647890
    // steps of a millionth, the last decimal that %f prints.
    const double degrees = static_cast<double>(radians / kShipDegree);
    const double nearest = std::nearbyint(degrees * 1e6);
    // Candidates are tried from the nearest outwards: 0, +1, -1, +2, -2 and so on to 8 millionths
    // of a degree. Because of the float rounding, a neighbour of the nearest text may be the one
    // that reads back exactly.
    for (int step = 0; step <= 8; ++step)
        for (int sign : {1, -1}) {
            write(nearest + sign * step);
            if (std::strtof(text, nullptr) * kShipDegree == radians)
                return text;
        }
    write(nearest);
    const float back = std::strtof(text, nullptr) * kShipDegree;
    // The flag allows one level of recursion only. The second call looks for a text for the
    // read-back angle, and if even that finds none it settles for the nearest text instead of
    // recursing again.
    if (!again && back != radians)
        return DegreesText(back, true);
    return text;
}

void WriteShipRotation(DStream* stream, const char* indent, const char* keyword, const float r[3])
{
    // The components go out in the order 1, 0, 2, with the first and last of them negated. The
    // angles {0, 0.5, 0} become about -28.64789, then two zeros; the negated zero loses its sign
    // in DegreesText.
    stream->Printf("%s%s %s %s %s\n", indent, keyword, DegreesText(-r[1]).c_str(), DegreesText(r[0]).c_str(),
                   DegreesText(-r[2]).c_str());
}
} // namespace

std::string RomanNumeral(int value)
{
    if (value < 1 || value > 3999)
        return "N/A";
    static const char* const thousands[] = {"", "M", "MM", "MMM"};
    static const char* const hundreds[] = {"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
    static const char* const tens[] = {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
    static const char* const units[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    // Each decimal digit picks its own group of letters, and a zero digit picks the empty string.
    // 1994 gives M, CM, XC and IV, so MCMXCIV.
    return std::string(thousands[value / 1000]) + hundreds[value / 100 % 10] + tens[value / 10 % 10] + units[value % 10];
}

// The SetParent call below has to happen in this destructor: once it has ended, virtual calls no
// longer reach UShip::SetParent, and the fleet's AI unit would keep counting the ship.
UShip::~UShip()
{
    // The view and a running battle let go of the ship (its tactical ship first).
    if (UViewRequests* view = ViewRequests())
        view->ForgetObject(this);
    if (UBattleRequests* battle = CurrentBattle())
        battle->ForgetShipEntity(this);
    cargo.reset();
    // Leaving the tree while still a ship: the fleet's AI unit counts it out.
    if (parent)
        SetParent(nullptr, 0);
    // The devices outlive this part of the ship for a moment: they must not reach back.
    for (UDevice*& device : slots)
        if (device) {
            device->ship = nullptr;
            device = nullptr;
        }
}

void UShip::AppearInScene()
{
    UBattleRequests* battle = CurrentBattle();
    UEntity* place = battle ? battle->SceneLocation() : nullptr;
    // The check for an existing tactical ship makes repeated calls harmless: a ship is brought in
    // once, and a ship outside the battle's location is left alone.
    if (!place || !IsInside(place) || battle->HasTacticalShip(this))
        return;
    battle->BringInShip(this);
}

bool UShip::IsKind(int k) { return k == KIND_SHIP || URaceUnit::IsKind(k); }

bool UShip::Init()
{
    UEntity::Init();
    kind = KIND_SHIP;
    // Class 1 is the starting value until a class or ship type is set. Without a universe the
    // class stays null, which is why the methods below test shipClass before they use it.
    shipClass = g_universe ? g_universe->GetShipClass(1) : nullptr;
    Priority = Experience = ActionMoral = 1.0f;
    return true;
}

bool UShip::ResolveLinks()
{
    if (g_universe && g_universe->scanning.NoScan) {
        // With scanning switched off, each race but the owner is marked as knowing the ship. A
        // ship whose race is -1 matches no index, so all 50 entries are set.
        int own = GetRace();
        for (int r = 0; r < 50; ++r)
            if (r != own)
                knownTo[r] = 1;
    }
    return true;
}

bool UShip::SetParent(UEntity* newParent, int newIndex)
{
    // The old fleet is found through parent, so counting the ship out has to come before the base
    // call moves it.
    if (auto* fleet = dynamic_cast<UFleet*>(parent); fleet && fleet->aiUnit && shipType)
        URaceLogic::UncountShip(fleet->aiUnit, shipType->id);
    if (!UEntity::SetParent(newParent, newIndex))
        return false;
    auto* fleet = dynamic_cast<UFleet*>(newParent);
    // The new fleet counts the ship in only after the base call has accepted the move; a refused
    // move returns above.
    if (fleet && fleet->aiUnit && fleet->aiUnit->logic && shipType && shipType->CanProduce)
        fleet->aiUnit->logic->CountShip(fleet->aiUnit, shipType->id, false);
    return true;
}

// ---- the turn: repair sites, repairs and age ----

bool UShip::AtRepairSite()
{
    auto* system = static_cast<USystem*>(FindAncestor(KIND_SYSTEM));
    int race = GetRace();
    // The range test comes before the array access, since a ship without a race has a negative
    // one.
    return system && race >= 0 && race < USystem::kRaces && system->repairSites[race] > 0;
}

void UShip::PreTurn(float)
{
    int race = GetRace();
    auto* system = static_cast<USystem*>(FindAncestor(KIND_SYSTEM));
    if (race < 0 || race >= USystem::kRaces || !system)
        return;
    // This adds to the count that AtRepairSite, Repair and RepairDevices test, so the pass over
    // the ships that can serve as sites belongs before the turn updates that rely on them.
    if (kind == KIND_COLONY || (shipType && shipType->CanProduce))
        ++system->repairSites[race];
}

void UShip::TurnUpdate(float dt)
{
    updated = 1;
    if (Behaviour != 0)
        return;
    // The flag does not remember which type was asked for. UpgradeDevices moves each device along
    // its chain as far as finished research allows, and the flag is cleared even when nothing
    // changes.
    if (upgradePending && AtRepairSite()) {
        upgradePending = 0;
        UpgradeDevices();
    }
    RepairAtSystem();
    Age += dt;
}

bool UShip::RepairAtSystem()
{
    // HPrecent holds the damage taken, not the hit points left, so 0 is a whole hull. Away from a
    // repair site the hull damage stays, while the devices are looked after in either case.
    if (HPrecent > 0.0f && AtRepairSite())
        HPrecent = 0.0f;
    return RepairDevices(FindAncestor(KIND_SYSTEM));
}

bool UShip::Repair(UEntity* system)
{
    if (HPrecent > 0.0f) {
        float hp = shipClass ? shipClass->HPmax : 0.0f;
        float r = static_cast<float>(PRand()) / 32768.0f;
        auto* s = dynamic_cast<USystem*>(system);
        int race = GetRace();
        bool site = s && race >= 0 && race < USystem::kRaces && s->repairSites[race] > 0;
        // With r between 0 and 1, a repair site takes off 10 to 25 percent of the hull's hit
        // points and any other place up to 10 percent. For 200 hit points and r = 0.5 that is 35
        // against 10. Without a class hp is 0 and the damage stays as it is.
        HPrecent -= site ? hp * (0.1f + r * 0.15f) : hp * r * 0.1f;
        if (HPrecent < 0.0f)
            HPrecent = 0.0f;
    }
    // The devices are repaired in a statement of their own so that remaining hull damage cannot
    // short-circuit the call away.
    bool devices = RepairDevices(system);
    return devices && HPrecent <= 0.0f;
}

bool UShip::RepairDevices(UEntity* system)
{
    // Whether the system is a repair site for the ship's race, found out at the first
    // damaged device (most ships have none).
    int site = -1;
    bool whole = true;
    // Every device of the ship sits in one of its slots.
    for (int i = 0; i < slotsEnd; ++i) {
        UDevice* device = slots[i];
        if (!device || !(device->HPrecent > 0.0f))
            continue;
        if (site < 0) {
            auto* s = dynamic_cast<USystem*>(system);
            int race = GetRace();
            site = s && race >= 0 && race < USystem::kRaces && s->repairSites[race] > 0 ? 1 : 0;
        }
        if (site) {
            device->Refill();
            device->HPrecent = 0.0f;
        } else if (device->deviceType && device->HPrecent < device->deviceType->HPmax) {
            // Away from a site, damage below the device's hit points vanishes in one go, while
            // damage that reaches them stays. With HPmax 50, a damage of 30 drops to 0 but one of
            // 50 remains and makes the result false. A damaged device without a type also stays
            // broken.
            device->HPrecent = 0.0f;
        } else {
            whole = false;
        }
    }
    return whole;
}

void UShip::UpgradeDevices()
{
    if (!g_universe)
        return;
    for (UDevice* device : slots) {
        if (!device || !device->deviceType)
            continue;
        UDeviceType* best = nullptr;
        UDeviceType* t = device->deviceType;
        // The walk does not stop at an unfinished type: if the next type is at 40 percent and the
        // one after it at 100, the device takes the later one. The step limit ends the walk should
        // the Upgrade links form a circle.
        for (int step = 0; t->Upgrade && step < UDeviceType::kCount; ++step) {
            t = g_universe->GetDeviceType(t->Upgrade);
            if (!t)
                break;
            if (t->IsDefined() && t->Progress >= 100.0f)
                best = t;
        }
        if (best && best != device->deviceType)
            device->SetType(best->id);
    }
}

// ---- crew ----

float UShip::GetCrewFactor()
{
    if (GetRace() < 0 || Behaviour != 0 || !shipClass || shipClass->NoCrew)
        return 0.0f;
    float hp = shipClass->HPmax;
    // The factor 1.1111112 is 1 / 0.9, so damage reaches 1 at 90 percent of the hit points, the
    // point where IsWreck begins. The cube keeps light damage cheap: half the hit points lost
    // leaves about 0.85 of the crew, 90 percent leaves 0.1, and total loss would go negative and
    // is clamped to 0.
    float damage = hp > 0.0f ? HPrecent / hp * 1.1111112f : 0.0f;
    float factor = 1.0f - 0.9f * damage * damage * damage;
    return factor > 0.0f ? factor : 0.0f;
}

bool UShip::IsWreck() const
{
    if (Behaviour == 2)
        return true;
    const float hp = shipClass ? shipClass->HPmax : 0.0f;
    // The test for positive hit points keeps a ship without a class from counting as a wreck at
    // zero damage. With 200 hit points the limit is 180.
    return hp > 0.0f && HPrecent >= kWreckDamage * hp;
}

float UShip::GetCombatValue()
{
    if (GetRace() < 0 || Behaviour != 0)
        return 0.0f;
    // GetCrewFactor is 0 for a class without crew and would wipe out the product below, so such a
    // ship gets a flat 1.
    if (shipClass && shipClass->NoCrew)
        return 1.0f;
    float charisma = 0.0f;
    EntityList npcs;
    CollectOfKind(KIND_NPC, &npcs);
    // Only the highest charisma counts, not the sum, and the start at 0 keeps a negative one from
    // lowering the value. Characters with 0.2 and 0.5 on an undamaged ship with morale 1 and
    // experience 1.2 give 1 * 1.5 * 1 * 1.2 = 1.8.
    for (UEntity* e : npcs)
        charisma = std::max(charisma, static_cast<UNpc*>(e)->Charisma);
    return GetCrewFactor() * (charisma + 1.0f) * ActionMoral * Experience;
}

UEntity* UShip::GetLeadTarget()
{
    auto* controller = dynamic_cast<UFleetLogic*>(parent);
    return controller && controller->target ? controller->target : this;
}

void UShip::HandleQuery(EntityQuery* query)
{
    if (!query || query->handled)
        return;
    if (query->code == QUERY_MAY_JOIN_FLEET) {
        query->handled = 1;
        return;
    }
    // Up to three characters fit: with two aboard the answer is yes, with three the query stays
    // unhandled. It ends here either way and is not passed to the base class.
    if (query->code == QUERY_MAY_TAKE_NPC) {
        EntityList npcs;
        CollectOfKind(KIND_NPC, &npcs);
        if ((Behaviour == 0 || Behaviour == 1) && npcs.Count() < 3)
            query->handled = 1;
        return;
    }
    URaceUnit::HandleQuery(query);
}

float UShip::GetDamageState()
{
    // A part without hit points to lose counts as whole.
    auto fraction = [](float damage, float hp) { return hp > 0.0f ? damage / hp : 0.0f; };
    float sum = 5.0f * fraction(HPrecent, shipClass ? shipClass->HPmax : 0.0f);
    // The devices in the order of the walk, without a list of them.
    int devices = 0;
    // Returning WALK_INTO makes the walk go on below each entity, so devices deeper in the tree
    // count too. A half-damaged hull with one ruined and one whole device gives (2.5 + 1 + 0) / 7
    // = 0.5.
    Walk(SKIP_HIDDEN, [&](UEntity* e) {
        if (e->kind == KIND_DEVICE) {
            auto* device = static_cast<UDevice*>(e);
            sum += fraction(device->HPrecent, device->deviceType ? device->deviceType->HPmax : 0.0f);
            ++devices;
        }
        return WALK_INTO;
    });
    return sum / (5.0f + static_cast<float>(devices));
}

bool UShip::SetClass(int i)
{
    UShipClass* cls = g_universe ? g_universe->GetShipClass(i) : nullptr;
    if (!cls)
        return false;
    shipClass = cls;
    // Setting a class overwrites the behaviour. In a saved ship the Behaviour field must therefore
    // follow Class or ShipType, as SaveFields writes it; read earlier, it would be lost.
    Behaviour = cls->Behaviour;
    return true;
}

bool UShip::SetShipType(int id)
{
    UShipType* t = g_universe ? g_universe->FindShipType(id) : nullptr;
    // The qualified call bypasses a derived SetClass, which for a colony takes a colony type and
    // not a ship class index.
    if (!t || !UShip::SetClass(t->ShipClass))
        return false;
    shipType = t;
    // Devices already aboard are kept and the type's set is added in the slots still free, so a
    // second call would try to fit a second set.
    EquipShipType();
    return true;
}

int UShip::GetClassIndex()
{
    if (!shipClass || !g_universe)
        return 0;
    return static_cast<int>(g_universe->shipClasses.IndexOf(shipClass));
}

void UShip::SetKnownTo(int r)
{
    if (r >= 0 && r < 50)
        knownTo[r] = 1;
}

bool UShip::IsSlotUsable(int slot) { return shipClass && shipClass->SlotUsable(slot); }

bool UShip::InstallDevice(UDeviceType* type, bool anywhere)
{
    if (!type || !g_universe)
        return false;
    if (!anywhere) {
        auto* system = static_cast<USystem*>(FindAncestor(KIND_SYSTEM));
        int race = GetRace();
        if (!system || race < 0 || race >= USystem::kRaces || system->repairSites[race] == 0) {
            // The request is not refused for good: TurnUpdate carries out an upgrade once the ship
            // is at a repair site.
            upgradePending = 1;
            return false;
        }
    }
    bool upgraded = false;
    // Each device whose chain leads to the type is converted, not just the first. Devices already
    // of that type are passed over and do not stop a further one from being added below.
    for (UDevice* device : slots) {
        if (!device || !device->deviceType || device->deviceType == type)
            continue;
        // Does the device's Upgrade chain lead to the type?
        UDeviceType* t = device->deviceType;
        // The step limit guards against a circular Upgrade chain that never meets the type.
        for (int step = 0; t && t->Upgrade && step < UDeviceType::kCount; ++step) {
            t = g_universe->GetDeviceType(t->Upgrade);
            if (t == type) {
                device->SetType(type->id);
                upgraded = true;
                break;
            }
        }
    }
    if (upgraded)
        return true;
    return AddDevice(type->id, 0) != nullptr;
}

UDevice* UShip::AddDevice(int type, int slot)
{
    UDeviceType* dt = g_universe ? g_universe->GetDeviceType(type) : nullptr;
    // Slot 0 asks for a slot to be chosen and is itself no candidate. A caller that names a slot
    // skips the checks made here for type range, allowed group and free space, and has to answer
    // for them.
    if (slot == 0) {
        if (type < 1 || type > 299 || !dt) {
            LogPrint("Bad devicetype %d", type);
            return nullptr;
        }
        int best = 0;
        int bestGroups = 0;
        // Of the free slots that allow the device's group, the one that allows the fewest groups
        // wins, which keeps versatile slots open for later devices. Among slots 2, 5 and 7
        // allowing 3, 1 and 1 groups, slot 5 is taken; a tie goes to the lower number.
        for (int s = 1; s < kSlots; ++s) {
            if (slots[s] || !shipClass || !shipClass->SlotAllows(s, dt->Group))
                continue;
            int groups = shipClass->SlotGroupCount(s);
            if (!best || groups < bestGroups) {
                best = s;
                bestGroups = groups;
            }
        }
        if (!best) {
            LogPrint("No slot for %d", type);
            return nullptr;
        }
        slot = best;
    }
    auto* device = new UDevice();
    // Attaching comes last, so a device that fails to initialise or to take its type never reaches
    // the ship and can simply be deleted.
    if (!device->Init() || !device->SetType(type) || !device->SetParent(this, slot)) {
        delete device;
        return nullptr;
    }
    return device;
}

void UShip::RemoveDevice(UDevice* device)
{
    if (!device)
        return;
    // The slot entries are cleared before the delete, so that no slot keeps a pointer to freed
    // memory. The device must be one the caller no longer needs.
    for (UDevice*& d : slots)
        if (d == device)
            d = nullptr;
    delete device;
}

namespace {
void SetWeaponCount(UDevice* device, int count)
{
    UDeviceType* t = device->deviceType;
    // For a category 1 device with a non-zero CountDec, a count of 1 is not taken literally but
    // stands for one full salvo. With CountDec 2 and GroupFire 3 it becomes 6, with GroupFire 0 it
    // becomes 2, and a count of 4 stays 4. Other devices keep the count they have.
    if (t && t->Category == 1 && t->CountDec != 0)
        device->Count = count != 1 ? count : t->CountDec * std::max(t->GroupFire, 1);
}
} // namespace

void UShip::EquipShipType()
{
    if (!shipType)
        return;
    // A device that finds no slot is left out and the rest are still fitted, unlike the Devices
    // list of a file, where it fails the load.
    for (const UShipTypeDevice& d : shipType->Devices)
        if (UDevice* device = AddDevice(d.type, 0))
            SetWeaponCount(device, d.count);
    // The flag is saved ahead of the ship type, so that loading the ship does not fit the type's
    // devices a second time.
    bEquipped = 1;
}

bool UShip::EquipDefaultDevices(bool exact)
{
    if (!shipClass || !g_universe)
        return true;
    for (int i = 0; i < shipClass->defDeviceCount; ++i) {
        int type = shipClass->DefDevices[i][0];
        // When not exact, each default device is replaced by what FindResearched returns for it,
        // and left out if that is nothing. The exact form, used for the D entry in a file, takes
        // the listed types as they are.
        if (!exact) {
            UDeviceType* dt = g_universe->GetDeviceType(type);
            UDeviceType* researched = dt ? dt->FindResearched(true) : nullptr;
            if (!researched)
                continue;
            type = researched->id;
        }
        if (UDevice* device = AddDevice(type, 0))
            device->Count = shipClass->DefDevices[i][1];
    }
    return true;
}

void UShip::SetActiveByType(int type)
{
    for (int s = 1; s < kSlots; ++s)
        if (slots[s] && slots[s]->TypeIndex() == type)
            slots[s]->Active = 1;
}

bool UShip::AddCargoShips(int cls, int count)
{
    if (cls < 1 || cls > 199)
        return false;
    // The array is created on first use and starts zeroed by make_unique, which the addition below
    // relies on. Ship classes 1 to 199 use their own number as index.
    if (!cargo)
        cargo = std::make_unique<int32_t[]>(kCargo);
    cargo[cls] += count;
    return true;
}

bool UShip::AddCargoDevices(int type, int count)
{
    if (type < 1 || type > 299)
        return false;
    if (!cargo)
        cargo = std::make_unique<int32_t[]>(kCargo);
    // Devices share the array with the ships, shifted by 200: type 1 lands at 201 and type 299 at
    // 499, the last of the kCargo entries.
    cargo[200 + type] += count;
    return true;
}

void UShip::AssignName()
{
    if (!g_universe)
        return;
    // Every try takes a new number, so a free name turns up; the numerals end at 3999.
    for (int tries = 0; tries < 4000; ++tries) {
        std::string base;
        int number;
        if (shipClass) {
            base = TextList::Lookup(shipClass->Name);
            number = ++shipClass->shipCounter;
        } else {
            base = TextList::Lookup("Unknown");
            number = ++g_unknownShipCounter;
        }
        std::string text = base + " " + RomanNumeral(number);
        // An overlong name loses its beginning, not its end, so the numeral that sets it apart
        // survives.
        if (text.size() > kNameSize - 1)
            text = text.substr(text.size() - (kNameSize - 1));
        if (!g_universe->FindAnyByName(text.c_str())) {
            // The old name is copied before SetName changes it, because the universe needs it
            // afterwards to find the entry being renamed.
            const std::string old = name;
            SetName(text.c_str());
            g_universe->EntityRenamed(this, old.c_str());
            return;
        }
    }
}

namespace {
// The ships at a place (the tree query), as ships.
void ShipsAt(UEntity* place, std::vector<UShip*>& out)
{
    EntityList list;
    CollectShipsAt(place, &list);
    for (UEntity* e : list)
        if (auto* ship = dynamic_cast<UShip*>(e))
            out.push_back(ship);
}

// Grids larger than this are not searched (ships scattered that widely get the origin).
constexpr int kMaxGridAxis = 1024;
// About 4.2 million cells, at one byte each in the taken map. Each axis stays below 1024, so the
// product of three is under 2^30 and fits even a 32-bit long.
constexpr long kMaxGridCells = 1L << 22;
} // namespace

void UShip::PlaceInOrbit()
{
    UEntity* body = FindAncestor(KIND_CELESTIAL);
    if (!body) {
        LogPrint("Ship %s SHOULD be Palced @ under a celestial!", name);
        return;
    }
    std::vector<UShip*> ships;
    ShipsAt(body, ships);
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool first = true;
    for (UShip* s : ships)
        for (int a = 0; a < 3; ++a) {
            float p = s->Position[a];
            if (first || p < lo[a])
                lo[a] = p;
            if (first || p > hi[a])
                hi[a] = p;
            // The flag drops only after the third axis, so that the first ship sets the bounds on
            // all three.
            if (a == 2)
                first = false;
        }
    int n[3];
    long cells = 1;
    for (int a = 0; a < 3; ++a) {
        // The margin of 4000 leaves four cells of 1000 on each side of the outermost ships. One
        // ship at the origin, or none at all, gives a grid of 8 * 8 * 8 cells.
        lo[a] -= 4000.0f;
        hi[a] += 4000.0f;
        float extent = (hi[a] - lo[a]) * 0.001f;
        // An extent that is too wide or not a number yields 0 cells, which makes the product 0 and
        // leads to the failure exit below.
        n[a] = extent > 0.0f && extent < kMaxGridAxis ? static_cast<int>(extent) : 0;
        cells *= n[a];
    }
    // The position is reset before the exits, so a failed search leaves the ship at the origin and
    // not at its former spot.
    Position[0] = Position[1] = Position[2] = 0.0f;
    if (cells <= 0 || cells > kMaxGridCells) {
        LogPrint("No ship position found!");
        return;
    }
    std::vector<uint8_t> taken(static_cast<size_t>(cells), 0);
    auto at = [&](int x, int y, int z) { return (static_cast<size_t>(x) * n[1] + y) * n[2] + z; };
    for (UShip* s : ships) {
        int c[3];
        for (int a = 0; a < 3; ++a)
            c[a] = static_cast<int>((s->Position[a] - lo[a]) * 0.001f);
        // Each ship blocks its own cell and the 26 around it, which keeps a new ship at least one
        // full cell away. The bounds test drops neighbours beyond the grid.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    int x = c[0] + dx, y = c[1] + dy, z = c[2] + dz;
                    if (x >= 0 && x < n[0] && y >= 0 && y < n[1] && z >= 0 && z < n[2])
                        taken[at(x, y, z)] = 1;
                }
    }
    // Both limits start above what a cell can reach, since no cell lies further than half the grid
    // from its middle along an axis; the first free cell is therefore accepted.
    float bestManhattan = static_cast<float>(n[0] + n[1] + n[2]);
    float bestDistance = bestManhattan;
    int best[3] = {-1, -1, -1};
    for (int x = 0; x < n[0]; ++x)
        for (int y = 0; y < n[1]; ++y)
            for (int z = 0; z < n[2]; ++z) {
                if (taken[at(x, y, z)])
                    continue;
                float d[3] = {x - n[0] * 0.5f, y - n[1] * 0.5f, z - n[2] * 0.5f};
                float manhattan = std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]);
                // A cell must be no worse in the sum of its axis distances and strictly nearer in
                // a straight line, so equal cells leave the first one found in place.
                if (manhattan > bestManhattan)
                    continue;
                float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (distance < bestDistance) {
                    bestManhattan = manhattan;
                    bestDistance = distance;
                    best[0] = x;
                    best[1] = y;
                    best[2] = z;
                }
            }
    if (best[0] < 0) {
        LogPrint("No ship position found!");
        return;
    }
    // The added 500 puts the ship in the middle of its cell. With one ship at the origin, cell (2,
    // 4, 4) is the first of the nearest free ones, and the position becomes (-1500, 500, 500).
    for (int a = 0; a < 3; ++a)
        Position[a] = best[a] * 1000.0f + lo[a] + 500.0f;
}

bool UShip::LoadField(DFile* file, const char* word)
{
    // The base class gets the first look at each keyword. After that, false stands both for an
    // unknown keyword and for a value that could not be read or applied.
    if (URaceUnit::LoadField(file, word))
        return true;
    int v;
    char text[kWordSize];
    if (IsWord(word, "Class"))
        return Int(file, &v) && SetClass(v);
    // The assignment yields 1, so the flag is set and success returned in one expression.
    if (IsWord(word, "bEquipped"))
        return (bEquipped = 1) != 0;
    if (IsWord(word, "ShipType")) {
        if (!Int(file, &v))
            return false;
        // A ship marked as equipped takes only the type and its class here, since its devices are
        // recorded separately. The bEquipped keyword must therefore come before ShipType.
        if (!bEquipped)
            return SetShipType(v);
        UShipType* t = g_universe ? g_universe->FindShipType(v) : nullptr;
        if (!t || !UShip::SetClass(t->ShipClass))
            return false;
        shipType = t;
        return true;
    }
    if (IsWord(word, "UnitType")) {
        if (!Index(file, 1, UUnitType::kCount - 1, &v) || !g_universe)
            return false;
        unitType = &g_universe->unitTypes[v];
        return true;
    }
    if (IsWord(word, "Color")) {
        hasColor = 1;
        return ColorRGB(file, Color);
    }
    if (IsWord(word, "PlayerUnitID"))
        return Int(file, &PlayerUnitID);
    if (IsWord(word, "Emergency"))
        return Int(file, &Emergency);
    if (IsWord(word, "Behaviour"))
        return Int(file, &Behaviour);
    if (IsWord(word, "Devices")) {
        // The list runs up to a lone semicolon. Reaching the end of the words without one, or a
        // device that cannot be added, fails the load; devices fitted before that point stay
        // aboard.
        while (Word(file, text, sizeof text)) {
            if (IsWord(text, ";"))
                return true;
            if (IsWord(text, "D")) {
                EquipDefaultDevices(true);
                continue;
            }
            int type, count;
            ParseTypeCount(text, &type, &count);
            UDevice* device = AddDevice(type, 0);
            if (!device)
                return false;
            SetWeaponCount(device, count);
        }
        return false;
    }
    // This switches on devices already in the slots, so it has an effect only when they were
    // fitted before it is read.
    if (IsWord(word, "ActiveDevices"))
        return IntList(file, 1, 299, -1, [&](int type) {
            SetActiveByType(type);
            return true;
        });
    if (IsWord(word, "CargoShip") || IsWord(word, "CargoDevice")) {
        int count;
        if (!Int(file, &v) || !Int(file, &count))
            return false;
        return IsWord(word, "CargoShip") ? AddCargoShips(v, count) : AddCargoDevices(v, count);
    }
    if (IsWord(word, "Position"))
        return Floats(file, Position, 3);
    if (IsWord(word, "ConstVel"))
        return Floats(file, ConstVel, 3);
    if (IsWord(word, "Orientation"))
        return Rotation(file, Orientation);
    if (IsWord(word, "ConstRot"))
        return Rotation(file, ConstRot);
    if (IsWord(word, "Distant"))
        return (Distant = 1) != 0;
    if (IsWord(word, "Experience"))
        return Percent(file, &Experience);
    if (IsWord(word, "ActionMoral"))
        return Percent(file, &ActionMoral);
    if (IsWord(word, "Age"))
        return Float(file, &Age);
    if (IsWord(word, "HPrecent"))
        return Float(file, &HPrecent);
    if (IsWord(word, "Priority"))
        return Float(file, &Priority);
    return false;
}

bool UShip::SaveFields(DStream* stream, std::string& indent)
{
    if (!URaceUnit::SaveFields(stream, indent))
        return false;
    // The pointer refers to the text inside indent, so indent must not change while the fields
    // below are written.
    const char* I = indent.c_str();
    // This line has to come before ShipType, because loading decides at ShipType whether to fit
    // the type's devices.
    if (bEquipped)
        stream->Printf("%sbEquipped\n", I);
    if (!shipType)
        stream->Printf("%sClass %d\n", I, GetClassIndex());
    else
        stream->Printf("%sShipType %d\n", I, shipType->id);
    // unitType points into the universe's table, so the pointer difference is the index that
    // LoadField turns back into a pointer.
    if (unitType && g_universe)
        stream->Printf("%sUnitType %d\n", I, static_cast<int>(unitType - g_universe->unitTypes));
    if (hasColor)
        stream->Printf("%sColor %f %f %f\n", I, Color[0], Color[1], Color[2]);
    if (PlayerUnitID)
        stream->Printf("%sPlayerUnitID %d\n", I, PlayerUnitID);
    if (Emergency)
        stream->Printf("%sEmergency %d\n", I, Emergency);
    // The class gives a ship its behaviour as it is read; one the ship has since taken (a
    // raider of a ship type turned into a wreck in a battle) is written to stay.
    const int32_t typical = shipClass ? shipClass->Behaviour : 0;
    if ((Behaviour && !shipType) || (shipType && Behaviour != typical))
        stream->Printf("%sBehaviour %d\n", I, Behaviour);
    stream->Printf("%sPosition %f %f %f", I, Position[0], Position[1], Position[2]);
    WriteShipRotation(stream, I, "Orientation", Orientation);
    if (Distant)
        stream->Printf("%sDistant\n", I);
    stream->Printf("%sConstVel %f %f %f\n", I, ConstVel[0], ConstVel[1], ConstVel[2]);
    WriteShipRotation(stream, I, "ConstRot", ConstRot);
    stream->Printf("%sExperience %f\n", I, PercentToSave(Experience));
    stream->Printf("%sActionMoral %f\n", I, PercentToSave(ActionMoral));
    stream->Printf("%sHPrecent %f\n", I, HPrecent);
    stream->Printf("%sPriority %f\n", I, Priority);
    stream->Printf("%sAge %f\n", I, Age);
    // A ship that never took on cargo has no array. Entries with a zero count are skipped, and the
    // shift by 200 is undone so that the device's own type number is written.
    if (cargo) {
        for (unsigned c = 1; c <= 199; ++c)
            if (cargo[c])
                stream->Printf("%sCargoShip %u %u\n", I, c, static_cast<unsigned>(cargo[c]));
        for (unsigned t = 1; t <= 299; ++t)
            if (cargo[200 + t])
                stream->Printf("%sCargoDevice %u %u\n", I, t, static_cast<unsigned>(cargo[200 + t]));
    }
    return true;
}

void UFlagship::HandleQuery(EntityQuery* query)
{
    if (query && query->code == QUERY_MAY_JOIN_FLEET)
        return;
    UShip::HandleQuery(query);
}

bool UFlagship::IsKind(int k) { return k == KIND_FLAGSHIP || UShip::IsKind(k); }

bool UFlagship::Init()
{
    UShip::Init();
    // The kind is set after the base Init, which would otherwise overwrite it with KIND_SHIP.
    kind = KIND_FLAGSHIP;
    return true;
}

void UColonyShip::HandleQuery(EntityQuery* query)
{
    // A null or already handled query goes to the base class along with the foreign ones; UShip
    // returns at once for the first two.
    if (!query || query->handled || query->code != QUERY_CAN_MAKE_HERE) {
        UShip::HandleQuery(query);
        return;
    }
    auto* q = static_cast<CanMakeQuery*>(query);
    UInventable* made = g_universe ? g_universe->GetInventable(q->type, q->index) : nullptr;
    UEntity* body = FindAncestor(KIND_CELESTIAL);
    if (!made || !made->IsColonyFounding() || !body)
        return;
    if (UEntity* colony = body->FindOfKind(KIND_COLONY)) {
        LogPrint("There is a colony : %s", colony->name);
        return;
    }
    // The search covers the whole tree below the celestial body, so a founding project aboard
    // another ship there blocks this one too, and two ships cannot both start a colony at the same
    // body.
    UEntity* building = body->FindDescendant(
        [](UEntity* e, void*) {
            auto* work = dynamic_cast<UWork*>(e);
            return work && work->base && work->base->IsColonyFounding();
        },
        nullptr);
    if (building) {
        LogPrint("There is a colony building: %s", building->name);
        return;
    }
    query->handled = 1;
}

void UColonyShip::HandleCommand(EntityCommand* command)
{
    if (!command || command->handled) {
        UShip::HandleCommand(command);
        return;
    }
    switch (command->code) {
    case CMD_FOUND_COLONY: {
        int type = static_cast<FoundColonyCommand*>(command)->colonyType;
        // The type indexes g_colonyDescs, so only 0 and 1 pass. A ship that is already founding
        // ignores the command and leaves it unhandled.
        if (type < 0 || type > 1 || founding || !g_universe)
            return;
        int works = g_colonyDescs[type].BuildingWorks;
        CanMakeQuery query(INV_CONSTRUCTION, works);
        // The ship puts the question to itself, so starting a colony follows the same rules as the
        // query: a celestial body with no colony and no founding project yet.
        HandleQuery(&query);
        UEntity* body = FindAncestor(KIND_CELESTIAL);
        if (!query.handled || !body)
            return;
        auto* work = new UWork();
        work->Init();
        // The project hangs below the ship, where FindWork later finds it for the progress display
        // and for cancelling.
        work->SetParent(this, 0);
        work->SetBase(g_universe->GetInventable(INV_CONSTRUCTION, works));
        std::string title = std::string(body->DisplayName()) + " " + TextList::Lookup("colony");
        work->SetName(title.c_str());
        // The flag blocks a second start and lets GetFoundingProgress report; cancelling the
        // project clears it.
        founding = 1;
        command->handled = 1;
        ShowMailScreen();
        return;
    }
    case CMD_FOUND_COLONY_HERE: {
        MarkRemoved();
        UShip::HandleCommand(command);
        // The base class is called first because it leaves the new colony in result. The sender
        // must pass a BuildCommand under this code, as the cast is not checked.
        auto* colony = static_cast<BuildCommand*>(command)->result;
        if (!colony)
            return;
        // The characters move to the colony because the ship is marked for removal. They are
        // gathered into a list first, so the tree is not changed while it is being walked.
        EntityList npcs;
        CollectOfKind(KIND_NPC, &npcs);
        for (UEntity* npc : npcs)
            npc->SetParent(colony, 0);
        return;
    }
    case CMD_CANCEL_PROJECT: {
        UWork* work = FindWork();
        if (!work) {
            LogPrint("No project here");
            return;
        }
        work->Stop();
        // Clearing the flag lets the ship take a new founding command. Without a project the
        // command stays unhandled.
        founding = 0;
        command->handled = 1;
        return;
    }
    default:
        UShip::HandleCommand(command);
    }
}

bool UColonyShip::IsKind(int k) { return k == KIND_COLONYSHIP || UShip::IsKind(k); }

bool UColonyShip::Init()
{
    UShip::Init();
    kind = KIND_COLONYSHIP;
    return true;
}

float UColonyShip::GetFoundingProgress()
{
    if (!founding)
        return 0.0f;
    // The project may be missing although the flag is set, and the progress is then reported as 0.
    UWork* work = FindWork();
    return work ? work->Progress : 0.0f;
}
