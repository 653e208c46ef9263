/*
 * Reads the battle AI's tables from a text file, one ReadSection per record. Each hands Section a
 * keyword and a callback that takes a word, reads the values after it straight into the record,
 * and answers false for a word it does not know or a value it cannot read. Only the unit type is
 * reset as a whole first; settings and chance tables are written over what they hold, so a value
 * the file leaves out stays as it was.
 */
#include "strategy/UAISystem.h"

#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "strategy/UReader.h"

#include <cstring>

using namespace ureader;

bool UAISystem::ReadSection(DFile* file)
{
    struct Field {
        const char* keyword;
        void* value;
        int kind; // 0 float, 1 percent, 2 int
    };
    // The kind must match the member's real type, since the pointer is untyped: a float listed as
    // 2 would be filled with the bits of an int. A new setting needs its member and a row here.
    const Field fields[] = {
        {"SPPeriod", &SPPeriod, 0}, {"TPPeriod", &TPPeriod, 0}, {"COPeriod", &COPeriod, 0},
        {"UsedWeapOver", &UsedWeapOver, 1}, {"UsedEngOver", &UsedEngOver, 1}, {"ShieldLow", &ShieldLow, 1},
        {"ShieldDrain", &ShieldDrain, 1}, {"WeaponsLow", &WeaponsLow, 1}, {"WeaponsDrain", &WeaponsDrain, 1},
        {"EngineLow", &EngineLow, 1}, {"EngineDrain", &EngineDrain, 1}, {"HullLow", &HullLow, 1},
        {"Penetration", &Penetration, 1}, {"ReconStatus", &ReconStatus, 1}, {"UnkSeparLimit", &UnkSeparLimit, 1},
        {"UnkCourLimit", &UnkCourLimit, 1}, {"UnkAggrLimit", &UnkAggrLimit, 1}, {"MaxSimMotions", &MaxSimMotions, 2},
        {"NeedForSpeed", &NeedForSpeed, 1}, {"NeedForDodge", &NeedForDodge, 1},
        {"ChanceGainWeight", &ChanceGainWeight, 2}, {"ChanceHullWeight", &ChanceHullWeight, 2},
        {"ChanceShotWeight", &ChanceShotWeight, 2}, {"ShieldDangerDamage", &ShieldDangerDamage, 1},
        {"ThreatModifierAttacking", &ThreatModifierAttacking, 1}, {"ThreatModifierSpeed", &ThreatModifierSpeed, 1},
        {"ThreatLimit", &ThreatLimit, 1}, {"FormationTargetModifier", &FormationTargetModifier, 1},
        {"ShotByModifer", &ShotByModifer, 1}, {"FireToModifier", &FireToModifier, 1},
        {"DockingTime", &DockingTime, 2}, {"BomberAdmitDamage", &BomberAdmitDamage, 1},
        {"BomberReleaseDamage", &BomberReleaseDamage, 1}, {"TransportAdmitDamage", &TransportAdmitDamage, 1},
        {"MissileDamage", &MissileDamage, 1}, {"MissileReleaseChance", &MissileReleaseChance, 1},
        {"MissileTargetModifier", &MissileTargetModifier, 1}, {"MissileNumberModifier", &MissileNumberModifier, 1},
        {"BomberReleaseChance", &BomberReleaseChance, 1}, {"BomberCallChance", &BomberCallChance, 1},
        {"BomberCallLimit", &BomberCallLimit, 1},
    };
    return Section(file, {"AISYSTEM"}, [&](const char* word) {
        // A bare flag without a value: the expression sets it and yields true.
        if (IsWord(word, "Inactive"))
            return (Inactive = 1) != 0;
        for (const Field& f : fields)
            if (IsWord(word, f.keyword)) {
                if (f.kind == 2)
                    return Int(file, static_cast<int32_t*>(f.value));
                return f.kind == 0 ? Float(file, static_cast<float*>(f.value)) : Percent(file, static_cast<float*>(f.value));
            }
        return false;
    });
}

namespace {
bool PercentAndFloat(DFile* file, UValueWeight& v) { return Percent(file, &v.value) && Float(file, &v.weight); }
bool TwoFloats(DFile* file, UValueWeight& v) { return Float(file, &v.value) && Float(file, &v.weight); }
bool IntAndFloat(DFile* file, UValueWeight& v)
{
    int n;
    if (!Int(file, &n))
        return false;
    // Read as a whole number but kept as a float, so that counts fit the same value and weight
    // pair as the other fields.
    v.value = static_cast<float>(n);
    return Float(file, &v.weight);
}
} // namespace

bool UUnitType::ReadSection(DFile* file)
{
    *this = UUnitType();
    // Set after the reset, which clears it, so the record is marked even when the section then
    // fails.
    exists = 1;
    return Section(file, {"UNITTYPE"}, [&](const char* word) {
        char text[kWordSize];
        int i;
        if (IsWord(word, "Name")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            Copy(Name, text);
            return true;
        }
        if (IsWord(word, "ShipClass")) {
            // A sixth class is refused before the index can leave the five slots.
            if (classCount >= kMaxClasses)
                return false;
            return Int(file, &ShipClass[classCount++]);
        }
        if (IsWord(word, "Velocity"))
            return TwoFloats(file, Velocity);
        // The slot number, 1 to 5, is used as the index unchanged, so slot 0 of the six keeps its
        // zeros.
        if (IsWord(word, "RangeTarget"))
            return Index(file, 1, 5, &i) && PercentAndFloat(file, RangeTarget[i]);
        if (IsWord(word, "RangeAttack"))
            return Index(file, 1, 5, &i) && PercentAndFloat(file, RangeAttack[i]);
        if (IsWord(word, "Power"))
            return TwoFloats(file, Power);
        if (IsWord(word, "Damage"))
            return TwoFloats(file, Damage);
        if (IsWord(word, "Flak"))
            return TwoFloats(file, Flak);
        if (IsWord(word, "Missiles"))
            return IntAndFloat(file, Missiles);
        if (IsWord(word, "Bombers"))
            return IntAndFloat(file, Bombers);
        if (IsWord(word, "Commandoes"))
            return IntAndFloat(file, Commandoes);
        if (IsWord(word, "Detector"))
            return PercentAndFloat(file, Detector);
        if (IsWord(word, "Detected"))
            return PercentAndFloat(file, Detected);
        return false;
    });
}

bool UFormation::ReadSection(DFile* file)
{
    // Only the count is reset. Rows past it may hold old positions, so a user of the table has to
    // stop at count.
    count = 0;
    return Section(file, {"FORMATION"}, [&](const char* word) {
        if (!IsWord(word, "Position") || count >= kMaxPositions)
            return false;
        return Floats(file, positions[count++], 3);
    });
}

bool UTypeChances::ReadSection(DFile* file)
{
    int t;
    // The table number comes ahead of the section's lines and picks the one table they all fill.
    if (!Index(file, 0, kTables - 1, &t))
        return false;
    return Section(file, {"TYPECHANCES"}, [&](const char* word) {
        int a = ParseInt(word);
        int b;
        float percent;
        // The word itself is the first type number. In table 0, a line starting 3 7 sets
        // table[0][3][7] only; the pair 7, 3 needs its own line.
        if (a < 0 || a >= UUnitType::kCount || !Index(file, 0, UUnitType::kCount - 1, &b) || !Percent(file, &percent))
            return false;
        table[t][a][b] = percent;
        return true;
    });
}
