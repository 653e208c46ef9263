/*
 * Parses rule sections of the universe database into plain records. Each reader runs Section with
 * a handler that gets one keyword at a time and reads that keyword's values from the same file; a
 * false from the handler stops the section at once, and so does a file that ends before the
 * closing word. Simple keywords are looked up in tables that pair a name with the address of a
 * record field. Readers write straight into the caller's record, so a failed section may leave it
 * partly filled; ReadColonyDesc instead fills a global slot, and only on success.
 */
#include "strategy/USettings.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "strategy/UReader.h"

#include <cstring>

UColonyDesc g_colonyDescs[2];
float g_globalSkillBonus = 0.0f;

using namespace ureader;

namespace {

// The value pointer leads into the record being read, so a table must not outlive that record; the
// readers build theirs on the stack for one call.
struct FloatField {
    const char* keyword;
    float* value;
};
struct PercentField {
    const char* keyword;
    float* value;
};

// Looks the word up in tables of float and percent fields.
template <size_t NF, size_t NP>
bool ReadListed(DFile* file, const char* word, const FloatField (&floats)[NF], const PercentField (&percents)[NP])
{
    // False means either an unknown word or a value that did not parse; the callers fail the
    // section in both cases.
    for (const auto& f : floats)
        if (IsWord(word, f.keyword))
            return Float(file, f.value);
    for (const auto& p : percents)
        if (IsWord(word, p.keyword))
            return Percent(file, p.value);
    return false;
}

// Ship class ids 1..199 up to ";", at most 10.
bool ReadClassList(DFile* file, int32_t* classes, int32_t* count, int max)
{
    *count = 0;
    // IntList checks the limit before it calls the handler, so no more than max entries are
    // written. A second list in the same section starts again at entry 0 and replaces the first.
    return IntList(file, 1, 199, max, [&](int v) {
        classes[(*count)++] = v;
        return true;
    });
}

} // namespace

void ParseTypeCount(const char* text, int* type, int* count)
{
    // Works on a copy because the slash is overwritten with a terminator to split the text. "12/3"
    // gives type 12 and count 3, "12" gives type 12 and count 1. Neither number is range-checked
    // here.
    char buf[kWordSize];
    Copy(buf, text);
    char* slash = std::strchr(buf, '/');
    *count = 1;
    if (slash) {
        *slash = 0;
        *count = ParseInt(slash + 1);
    }
    *type = ParseInt(buf);
}

namespace usettings {

bool ReadCategories(DFile* file, UCategories& out)
{
    bool ok = Section(file, {"CATEGORIES"}, [&](const char* word) {
        int i;
        char text[kWordSize];
        if (IsWord(word, "Effect")) {
            if (!Index(file, 1, 2, &i) || !Quoted(file, text, sizeof text))
                return false;
            out.effects[i].id = i;
            Copy(out.effects[i].name, text);
            return true;
        }
        if (IsWord(word, "Range")) {
            if (!Index(file, 1, 5, &i))
                return false;
            URangeCategory& range = out.ranges[i];
            if (!Float(file, &range.upper) || !Word(file, text, sizeof text))
                return false;
            // This word must be present even for a range without the flag, since the key is read
            // right after it; whatever is not F gives 0.
            range.fight = IsWord(text, "F") ? 1 : 0;
            if (!ReadKeyBinding(file, &range.key) || !Quoted(file, text, sizeof text))
                return false;
            Copy(range.name, text);
            return true;
        }
        if (IsWord(word, "Device")) {
            if (!Index(file, 1, 4, &i) || !ReadKeyBinding(file, &out.devices[i].key) ||
                !Quoted(file, text, sizeof text))
                return false;
            Copy(out.devices[i].name, text);
            return true;
        }
        return false;
    });
    if (!ok)
        return false;
    // The file gives only upper limits, and Range lines may come in any order, so the rest is
    // derived once the whole section is read. Uppers of 100 and 300 give range 1 as 0..100 with
    // mid 50 and range 2 as 100..300 with mid 200.
    for (int i = 1; i <= 5; ++i) {
        URangeCategory& r = out.ranges[i];
        r.lower = i == 1 ? 0.0f : out.ranges[i - 1].upper;
        r.mid = (r.lower + r.upper) * 0.5f;
    }
    return true;
}

bool ReadEnergySystem(DFile* file, UEnergySettings& e)
{
    // The table a name stands in decides how its number is read, so moving an entry between floats
    // and percents changes what is stored.
    const FloatField floats[] = {{"Period", &e.Period}, {"AbsorbFactor", &e.AbsorbFactor},
                                 {"MaxHullDamageValue", &e.MaxHullDamageValue}};
    const PercentField percents[] = {
        {"CollapseLimit", &e.CollapseLimit}, {"CrisisDecay", &e.CrisisDecay},   {"MaxOver", &e.MaxOver},
        {"Uncharge", &e.Uncharge},           {"PrecisionLimit", &e.PrecisionLimit},
        {"PointPrecLoss", &e.PointPrecLoss}, {"ShieldLimit", &e.ShieldLimit},   {"ShieldCollapse", &e.ShieldCollapse},
        {"ShieldBuild", &e.ShieldBuild},     {"DeviceDamage", &e.DeviceDamage}, {"Repair", &e.Repair},
        {"LightDamage", &e.LightDamage},     {"SeriousDamage", &e.SeriousDamage}};
    return Section(file, {"ENERGYSYSTEM"}, [&](const char* word) {
        if (IsWord(word, "Charge")) {
            int i;
            return Index(file, 1, 4, &i) && Percent(file, &e.Charge[i]);
        }
        if (IsWord(word, "RadiationMultiplier")) {
            if (!Float(file, &e.RadiationMultiplier))
                return false;
            // A 0.5 in the file is kept as 50, so code using the field must expect the scaled
            // number.
            e.RadiationMultiplier *= 100.0f;
            return true;
        }
        return ReadListed(file, word, floats, percents);
    });
}

bool ReadScanning(DFile* file, UScanSettings& s)
{
    const FloatField floats[] = {{"Period", &s.Period},           {"DetectRange", &s.DetectRange},
                                 {"IdentMystery", &s.IdentMystery}, {"IdentTime", &s.IdentTime},
                                 {"ScanRange", &s.ScanRange},     {"ScanMaxDist", &s.ScanMaxDist},
                                 {"DetectBlind", &s.DetectBlind}, {"IdentBlind", &s.IdentBlind},
                                 {"ScanBlind", &s.ScanBlind},     {"BlindDecay", &s.BlindDecay},
                                 {"EntrenchMinRad", &s.EntrenchMinRad}, {"SurpriseTime", &s.SurpriseTime}};
    const PercentField percents[] = {
        {"DetectBase", &s.DetectBase},         {"DetectLimit", &s.DetectLimit},
        {"UndetectLimit", &s.UndetectLimit},   {"UndetectDelta", &s.UndetectDelta},
        {"IdentBase", &s.IdentBase},           {"ScanBase", &s.ScanBase},
        {"ScanIdentified", &s.ScanIdentified}, {"ScanActive", &s.ScanActive},
        {"BaseRangeTarget", &s.BaseRangeTarget}, {"EntrenchRange", &s.EntrenchRange},
        {"SurpriseBonus", &s.SurpriseBonus},   {"SurpriseDamage", &s.SurpriseDamage}};
    return Section(file, {"SCANNING"}, [&](const char* word) {
        // These flags take no value: the word alone sets them, and the comparison turns the
        // assignment into the handler's true. A missing word leaves the flag as the caller had it.
        if (IsWord(word, "FullControl"))
            return (s.FullControl = 1) != 0;
        if (IsWord(word, "NoScan"))
            return (s.NoScan = 1) != 0;
        if (IsWord(word, "ScanOff"))
            return (s.ScanOff = 1) != 0;
        if (IsWord(word, "DetectRoll"))
            return Int(file, &s.DetectRoll);
        return ReadListed(file, word, floats, percents);
    });
}

bool ReadCrew(DFile* file, UCrewSettings& c)
{
    const FloatField floats[] = {{"CommandoPeriod", &c.CommandoPeriod}};
    const PercentField percents[] = {{"MinimalCrew", &c.MinimalCrew},       {"MaximalCrew", &c.MaximalCrew},
                                     {"ShipXP", &c.ShipXP},                 {"OwnDestroyed", &c.OwnDestroyed},
                                     {"EnemyDestroyed", &c.EnemyDestroyed}, {"HealthEffect", &c.HealthEffect}};
    return Section(file, {"CREW"}, [&](const char* word) { return ReadListed(file, word, floats, percents); });
}

bool ReadShortcuts(DFile* file, UShortcutSettings& s)
{
    // The position in this list is the index into keys, so RepairMode goes to keys[3]. The list
    // must hold kCount names, since a shorter one would leave null pointers for IsWord.
    static const char* const names[UShortcutSettings::kCount] = {
        "EnterPlanet", "RaceSwitch", "TactIntfSwitch", "RepairMode", "ControlMode",
        "CommandMode", "TargetView", "MissileFire",    "TripleMode"};
    return Section(file, {"SHORTCUTS"}, [&](const char* word) {
        for (int i = 0; i < UShortcutSettings::kCount; ++i)
            if (IsWord(word, names[i]))
                return ReadKeyBinding(file, &s.keys[i]);
        return false;
    });
}

bool ReadRaceTactics(DFile* file, URaceTactics& t)
{
    // ReadListed deduces the table sizes and C++ has no arrays of length zero, so one entry stands
    // in for an empty table. Its target is null and must never be read into.
    const FloatField floats[] = {{"", nullptr}};
    const PercentField percents[] = {{"Target", &t.Target}, {"Attack", &t.Attack}, {"Security", &t.Security}};
    return Section(file, {"RACETACTICS"}, [&](const char* word) {
        if (IsWord(word, "TransportClasses"))
            return ReadClassList(file, t.TransportClasses, &t.transportCount, URaceTactics::kMaxTransportClasses);
        return *word && ReadListed(file, word, floats, percents);
    });
}

bool ReadManeuver(DFile* file, UManeuver& m)
{
    // Clears an earlier value in a reused record, so that a section without FormDecayRad ends up
    // with the minimum set below.
    m.FormDecayRad = 0.0f;
    bool ok = Section(file, {"MANEUVER"}, [&](const char* word) {
        char text[kWordSize];
        int i;
        if (IsWord(word, "Name")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            Copy(m.Name, text);
            return true;
        }
        if (IsWord(word, "Fleet"))
            return (m.Fleet = 1) != 0;
        if (IsWord(word, "EngineEnergy"))
            return Percent(file, &m.EngineEnergy);
        if (IsWord(word, "RangeTarget"))
            return Index(file, 1, 5, &i) && Percent(file, &m.RangeTarget[i]);
        if (IsWord(word, "RangeAttack"))
            return Index(file, 1, 5, &i) && Percent(file, &m.RangeAttack[i]);
        if (IsWord(word, "FormShape"))
            return Int(file, &m.FormShape);
        if (IsWord(word, "FormType"))
            return Int(file, &m.FormType);
        if (IsWord(word, "FormDecayRad"))
            return Float(file, &m.FormDecayRad);
        if (IsWord(word, "FormIntensity"))
            return Percent(file, &m.FormIntensity);
        return false;
    });
    // Raises the radius to at least 1, even when the section failed: 0.4 becomes 1, 25 stays. The
    // negated test also catches NaN, which a plain "< 1" would let through.
    if (!(m.FormDecayRad >= 1.0f))
        m.FormDecayRad = 1.0f;
    return ok;
}

bool ReadShipType(DFile* file, UShipType& t, bool (*deviceDefined)(int type))
{
    return Section(file, {"end"}, [&](const char* word) {
        char text[kWordSize];
        if (IsWord(word, "Cost"))
            return Float(file, &t.Cost);
        if (IsWord(word, "name")) {
            if (!Text(file, text, sizeof text))
                return false;
            Copy(t.name, text);
            return true;
        }
        if (IsWord(word, "ShipClass"))
            return Int(file, &t.ShipClass);
        if (IsWord(word, "Colony")) {
            t.Colony = t.CanProduce = 1;
            return true;
        }
        if (IsWord(word, "CanProduce"))
            return (t.CanProduce = 1) != 0;
        if (IsWord(word, "Devices")) {
            // The device list has its own "end", consumed here, so a record with devices needs a
            // second one to close it. Entries are appended: several Devices lists add up, and a
            // reused record keeps its old ones.
            while (Word(file, text, sizeof text)) {
                if (IsWord(text, "end"))
                    return true;
                UShipTypeDevice d;
                ParseTypeCount(text, &d.type, &d.count);
                // The range is tested before the callback is asked. Without a callback every
                // device is refused.
                if (d.type < 1 || d.type > 299 || !deviceDefined || !deviceDefined(d.type)) {
                    LogPrint("Bad devicetype \"%s\"", text);
                    return false;
                }
                t.Devices.push_back(d);
            }
            return false;
        }
        return false;
    });
}

bool ReadColonyDesc(DFile* file, int index)
{
    if (index < 0 || index > 1)
        return false;
    UColonyDesc& d = g_colonyDescs[index];
    if (d.read) {
        LogPrint("Colonyinfo %d already in use @ load", index);
        return false;
    }
    // Read into a local first, so a failed section leaves the global slot untouched and still free
    // for another try.
    UColonyDesc desc;
    bool ok = Section(file, {"end"}, [&](const char* word) {
        if (IsWord(word, "ShipClass"))
            return Int(file, &desc.ShipClass);
        if (IsWord(word, "ProductionRatio"))
            return Float(file, &desc.ProductionRatio);
        if (IsWord(word, "NonprofileProjectSpeed"))
            return Float(file, &desc.NonprofileProjectSpeed);
        if (IsWord(word, "Profile"))
            return Int(file, &desc.Profile);
        if (IsWord(word, "StorageSpace"))
            return Float(file, &desc.StorageSpace);
        if (IsWord(word, "BuildingWorks"))
            return Int(file, &desc.BuildingWorks);
        return false;
    });
    if (!ok)
        return false;
    desc.id = index;
    desc.read = 1;
    d = desc;
    return true;
}

bool ReadCity(DFile* file, UCitySettings& c)
{
    return Section(file, {"CITY"}, [&](const char* word) {
        if (IsWord(word, "FakeClass"))
            return Index(file, 1, 199, &c.FakeClass);
        if (IsWord(word, "TransportClasses"))
            return ReadClassList(file, c.TransportClasses, &c.transportCount, UCitySettings::kMaxTransportClasses);
        return false;
    });
}

bool ReadBuilding(DFile* file, UBuilding& b)
{
    return Section(file, {"BUILDING"}, [&](const char* word) {
        char text[kWordSize];
        if (IsWord(word, "Name") || IsWord(word, "Mesh")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            // Name and Mesh must keep the same array size: only then does the choice stay an array
            // whose length the Copy template can deduce.
            Copy(IsWord(word, "Name") ? b.Name : b.Mesh, text);
            return true;
        }
        return false;
    });
}

} // namespace usettings
