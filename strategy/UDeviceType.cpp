/*
 * Reads device types from text and decides, from research progress, which type stands in for a
 * given one. Upgrade and Replacement hold table indexes, with 0 for no link, and the queries look
 * them up through g_universe, so they return null or 0 without a universe. ReadSection can also
 * write a Replacement into another entry of the table, which FirstResearchedReplacement later
 * follows. Advance passes a newly completed type to the player's ships.
 */
#include "strategy/UDeviceType.h"

#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "strategy/UReader.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"

#include <strings.h>
#include <utility>

using namespace ureader;

UDeviceType::UDeviceType() : UInventable(INV_DEVICETYPE) {}

bool UDeviceType::ReadSection(DFile* file, UTable<UDeviceType>* table)
{
    // Set before any keyword is read, because the Upgrade branch below tests it.
    bNotReallyInventable = g_notReallyInventableDefault ? 1 : 0;
    return Section(file, {"DEVICETYPE"}, [&](const char* word) {
        if (LoadField(file, word))
            return true;
        char text[kWordSize];
        int i;
        struct FloatField {
            const char* keyword;
            float* value;
            int kind; // 0 float, 1 percent, 2 angle
        };
        const FloatField fields[] = {
            {"EnergyIn", &EnergyIn, 0},        {"Crisis", &Crisis, 1},           {"Detector", &Detector, 1},
            {"Detected", &Detected, 1},        {"Scanner", &Scanner, 1},         {"Scanned", &Scanned, 1},
            {"HPmax", &HPmax, 0},              {"Charge", &Charge, 0},           {"PenetrateShield", &PenetrateShield, 0},
            {"DamageHull", &DamageHull, 0},    {"DamageDevice", &DamageDevice, 0}, {"Blinder", &Blinder, 0},
            {"AutoDistance", &AutoDistance, 0}, {"MaxHullDam", &MaxHullDam, 1},  {"IonizeDevice", &IonizeDevice, 1},
            {"CrisisOut", &CrisisOut, 1},      {"CannonMinPitch", &CannonMinPitch, 2},
            {"CannonMaxPitch", &CannonMaxPitch, 2}, {"CannonMaxFireAng", &CannonMaxFireAng, 2},
            {"CannonRotVel", &CannonRotVel, 2}, {"ShipMaxFireAng", &ShipMaxFireAng, 2},
            {"VelocityFactor", &VelocityFactor, 1}, {"SideVelFact", &SideVelFact, 1},
            {"RotVelFact", &RotVelFact, 1},    {"Dodge", &Dodge, 1},             {"DodgeRot", &DodgeRot, 1},
        };
        // The kind column picks the reader, so "HPmax" goes through Float, "Crisis" through
        // Percent and "CannonMinPitch" through Angle. A value that cannot be read makes the
        // keyword fail.
        for (const auto& f : fields)
            if (IsWord(word, f.keyword))
                return f.kind == 0 ? Float(file, f.value) : f.kind == 1 ? Percent(file, f.value) : Angle(file, f.value);
        struct IntField {
            const char* keyword;
            int32_t* value;
        };
        const IntField ints[] = {{"Group", &Group},       {"Maneuver", &Maneuver}, {"Range", &Range},
                                 {"CountDec", &CountDec}, {"GroupFire", &GroupFire}};
        for (const auto& f : ints)
            if (IsWord(word, f.keyword))
                return Int(file, f.value);
        struct FlagField {
            const char* keyword;
            uint8_t* value;
        };
        const FlagField flags[] = {{"Alien", &Alien}, {"NoTarget", &NoTarget}, {"Flak", &Flak},
                                   {"Gravity", &Gravity}, {"Jump", &Jump}};
        // These keywords carry no value: the word alone sets the flag, and the assignment doubles
        // as the true result. Nothing here sets a flag back to 0.
        for (const auto& f : flags)
            if (IsWord(word, f.keyword))
                return (*f.value = 1) != 0;
        struct EffectField {
            const char* keyword;
            UEffectRef* value;
        };
        const EffectField effects[] = {{"OnEfx", &OnEfx}, {"OffEfx", &OffEfx}, {"Efx", &Efx}, {"SoundEfx", &SoundEfx}};
        for (const auto& e : effects)
            if (IsWord(word, e.keyword))
                return Int(file, &e.value->id) && Float(file, &e.value->value);
        struct PhaseField {
            const char* keyword;
            Phase* value;
        };
        const PhaseField phases[] = {{"Start", &Start}, {"Travel", &Travel}, {"End", &End}};
        for (const auto& p : phases)
            if (IsWord(word, p.keyword))
                return Int(file, &p.value->a) && Float(file, &p.value->b) && Int(file, &p.value->c) &&
                       Float(file, &p.value->d);
        if (IsWord(word, "Mesh")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            Mesh = text;
            return true;
        }
        if (IsWord(word, "ShortName")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            Copy(ShortName, TextList::Lookup(text));
            return true;
        }
        if (IsWord(word, "Shortcut"))
            return ReadKeyBinding(file, &Shortcut);
        if (IsWord(word, "Category")) {
            if (!Int(file, &Category))
                return false;
            // This overwrites a RotVelFact read earlier in the section, so for category 3 a
            // RotVelFact line counts only if it follows the Category line.
            if (Category == 3)
                RotVelFact = 1.0f;
            return true;
        }
        if (IsWord(word, "Sets"))
            return IntList(file, 1, 19, -1, [&](int v) { return (Sets[v] = 1) != 0; });
        if (IsWord(word, "Purpose"))
            return IntList(file, 1, 4, -1, [&](int v) { return (Purpose[v] = 1) != 0; });
        if (IsWord(word, "Ionizer"))
            return Index(file, 1, 5, &i) && Percent(file, &Ionizer[i]);
        if (IsWord(word, "RangeTarget"))
            return Index(file, 1, 5, &i) && Percent(file, &RangeTarget[i]);
        if (IsWord(word, "RangeAttack"))
            return Index(file, 1, 5, &i) && Percent(file, &RangeAttack[i]);
        if (IsWord(word, "Substance"))
            return Index(file, 1, 2, &Substance);
        if (IsWord(word, "DamageShield"))
            return Index(file, 1, 2, &i) && Float(file, &DamageShield[i]);
        if (IsWord(word, "Defense"))
            return Index(file, 1, 2, &i) && Percent(file, &Defense[i]);
        if (IsWord(word, "DamageSet"))
            return Index(file, 1, 19, &i) && Percent(file, &DamageSet[i]);
        if (IsWord(word, "Upgrade")) {
            if (!Index(file, 1, kCount - 1, &Upgrade))
                return false;
            // The named type gets a way back to this one: if type 5 has Upgrade 8, entry 8 gets
            // Replacement 5. The first claim stays, so a later type that also names 8 changes
            // nothing. The check reads through a const view, because non-const access would mark
            // the entry as written even when nothing is stored.
            if (table && !bNotReallyInventable && std::as_const(*table)[size_t(Upgrade)].Replacement == 0)
                (*table)[size_t(Upgrade)].Replacement = id;
            return true;
        }
        if (IsWord(word, "Replacement"))
            return Index(file, 1, kCount - 1, &Replacement);
        return false;
    });
}

namespace {
// Chains are followed at most this many steps, so that a chain that loops ends.
constexpr int kMaxChain = UDeviceType::kCount;
} // namespace

// Walks from this type along Replacement and passes over links that are undefined or not
// researched. With this type at 40 percent and its Replacement at 100, the Replacement is
// returned.
UDeviceType* UDeviceType::FirstResearchedReplacement()
{
    if (!IsDefined() || !g_universe)
        return nullptr;
    UDeviceType* t = this;
    for (int step = 0; t && step < kMaxChain; ++step) {
        if (t->IsDefined() && t->Progress >= 100.0f)
            return t;
        t = t->Replacement ? g_universe->GetDeviceType(t->Replacement) : nullptr;
    }
    return nullptr;
}

// Unlike the replacement search, this one needs the starting type itself to be researched and ends
// at the first gap. If 5 upgrades to 8 and 8 to 9, with 9 still at 60 percent, the result for 5 is
// 8.
UDeviceType* UDeviceType::BestUpgrade()
{
    if (!IsDefined() || Progress < 100.0f || !g_universe)
        return nullptr;
    UDeviceType* best = this;
    for (int step = 0; step < kMaxChain; ++step) {
        UDeviceType* next = best->Upgrade ? g_universe->GetDeviceType(best->Upgrade) : nullptr;
        // A type that names itself ends the walk here; longer loops end at the step limit.
        if (!next || !next->IsDefined() || next->Progress < 100.0f || next == best)
            break;
        best = next;
    }
    return best;
}

// Without exact, upgrades are tried first. BestUpgrade returns null only if this type is undefined
// or unresearched, or there is no universe, and then the replacement chain decides.
UDeviceType* UDeviceType::FindResearched(bool exact)
{
    if (exact)
        return FirstResearchedReplacement();
    UDeviceType* t = BestUpgrade();
    return t ? t : FirstResearchedReplacement();
}

// Types marked bNotReallyInventable are walked through but not returned: in a researched chain of
// real, marked, real, the third is the result. Null means that no real type was met before the run
// ended.
UDeviceType* UDeviceType::BestRealUpgrade()
{
    if (!g_universe)
        return nullptr;
    UDeviceType* best = nullptr;
    UDeviceType* t = this;
    for (int step = 0; t && t->IsDefined() && t->Progress >= 100.0f && step < kMaxChain; ++step) {
        if (!t->bNotReallyInventable)
            best = t;
        t = t->Upgrade ? g_universe->GetDeviceType(t->Upgrade) : nullptr;
    }
    return best;
}

// For example, Charge 100 with EnergyIn 5 and Period 2 gives a rate of 10 and so a time of 10.
float UDeviceType::GetChargeTime() const
{
    float period = g_universe ? g_universe->energy.Period : 0.0f;
    float rate = EnergyIn * period;
    return rate != 0.0f ? Charge / rate : 0.0f; // nothing to charge from: no time
}

const char* UDeviceType::GetCategoryName() const
{
    static const char* const names[] = {"", "Weapon", "Shield", "Engine", "Support"};
    return Category >= 1 && Category <= 4 ? names[Category] : "";
}

void UDeviceType::Advance(UEntity* location, float oldPercent, float newPercent)
{
    UInventable::Advance(location, oldPercent, newPercent);
    if (newPercent != 100.0f || !g_universe)
        return;
    EntityList ships;
    // The ships are gathered before any is touched, so the walk is over when InstallDevice changes
    // them.
    g_universe->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships)
        if (RaceOf(e) == g_universe->PlayersRace())
            static_cast<UShip*>(e)->InstallDevice(this, false);
}

int FindDeviceTypeByName(const char* name)
{
    if (!name || !g_universe)
        return 0;
    for (int i = 1; i < UDeviceType::kCount; ++i) {
        UDeviceType* t = g_universe->GetDeviceType(i);
        if (t && t->IsDefined() && strcasecmp(t->Name, name) == 0)
            return i;
    }
    return 0;
}
