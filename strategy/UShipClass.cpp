/*
 * Fills a ship class from the keywords of its text section and answers which device groups a slot
 * accepts. ReadSection hands each word to one callback, which tries the inherited fields first and
 * then its own keywords, storing values straight into the members. A false from the callback means
 * an unknown keyword or a value that was refused. The slot queries only read the slotGroups marks
 * that Slot lines set, so they find nothing until a section has been read.
 */
#include "strategy/UShipClass.h"

#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "strategy/UReader.h"
#include "strategy/USettings.h"

#include <cstring>

using namespace ureader;

// The size of the universe's ship class table.
static constexpr int32_t kShipClassCount = 200;

// Every device type starts out allowed; DisabDevices lines then clear single entries.
UShipClass::UShipClass() : UInventable(INV_SHIPCLASS) { std::memset(allowedDevices, 1, sizeof allowedDevices); }

bool UShipClass::SlotAllows(int slot, int group) const
{
    // The range tests come before the array access, so an out-of-range slot or group gives false
    // instead of a stray read.
    return slot >= 0 && slot < kSlots && group >= 0 && group < kGroups && slotGroups[slot][group];
}

int UShipClass::SlotGroupCount(int slot) const
{
    int n = 0;
    // The slot must already be within 0 to kSlots - 1, as it is not tested here.
    for (int g = 1; g < kGroups; ++g)
        n += slotGroups[slot][g] ? 1 : 0;
    return n;
}

bool UShipClass::SlotUsable(int slot) const
{
    if (slot < 0 || slot >= kSlots)
        return false;
    // Group 0 counts here: a slot marked only for group 0 is usable although SlotGroupCount gives
    // 0 for it.
    for (int g = 0; g < kGroups; ++g)
        if (slotGroups[slot][g])
            return true;
    return false;
}

bool UShipClass::ReadSection(DFile* file)
{
    // Set before any keyword is read, so that the default cannot overwrite something the section
    // sets.
    bNotReallyInventable = g_notReallyInventableDefault ? 1 : 0;
    return Section(file, {"SHIPCLASS", "END"}, [&](const char* word) {
        if (LoadField(file, word))
            return true;
        char text[kWordSize];
        int i;
        struct StringField {
            const char* keyword;
            std::string* value;
        };
        const StringField strings[] = {{"Mesh", &Mesh}, {"Serial", &Serial}, {"GUIIcon", &GUIIcon}, {"CannonMesh", &CannonMesh}};
        for (const auto& s : strings)
            if (IsWord(word, s.keyword)) {
                // Read into the buffer first, so a failed read leaves the member as it was.
                if (!Quoted(file, text, sizeof text))
                    return false;
                *s.value = text;
                return true;
            }
        struct EffectField {
            const char* keyword;
            UEffectRef* value;
        };
        const EffectField effects[] = {{"Efx", &Efx}, {"ImpactEfx", &ImpactEfx}, {"FinalEfx", &FinalEfx}, {"ChannelEfx", &ChannelEfx}};
        for (const auto& e : effects)
            if (IsWord(word, e.keyword))
                return Int(file, &e.value->id) && Float(file, &e.value->value);
        // A beam cage's size and the wreck class: no negative cage, no class outside the table.
        if (IsWord(word, "Ufo"))
            return Int(file, &Ufo) && Ufo >= 0;
        if (IsWord(word, "CollapseTo"))
            return Int(file, &CollapseTo) && CollapseTo >= 0 && CollapseTo < kShipClassCount;
        // A bare keyword without a value: the assignment sets the flag and the comparison makes
        // the result true.
        if (IsWord(word, "Shadow"))
            return (Shadow = 1) != 0;
        if (IsWord(word, "Transparent"))
            return (Transparent = 1) != 0;
        if (IsWord(word, "Civilization"))
            return Index(file, 0, 9, &Civilization);
        if (IsWord(word, "Behaviour"))
            return Int(file, &Behaviour);
        if (IsWord(word, "Velocity"))
            return Float(file, &Velocity);
        if (IsWord(word, "RotVelFact"))
            return Percent(file, &RotVelFact);
        if (IsWord(word, "NoCrew"))
            return (NoCrew = 1) != 0;
        if (IsWord(word, "AbsorbEnergy") || IsWord(word, "NoCharge")) {
            // Both arrays have five entries and use 1 to 4; "NoCharge 3" sets NoCharge[3].
            if (!Index(file, 1, 4, &i))
                return false;
            (IsWord(word, "NoCharge") ? NoCharge : AbsorbEnergy)[i] = 1;
            return true;
        }
        // The index must be read first, since it picks the entry the value goes into.
        if (IsWord(word, "Generator"))
            return Index(file, 1, 4, &i) && Float(file, &Generator[i]);
        if (IsWord(word, "RangeTarget"))
            return Index(file, 1, 5, &i) && Percent(file, &RangeTarget[i]);
        if (IsWord(word, "RangeAttack"))
            return Index(file, 1, 5, &i) && Percent(file, &RangeAttack[i]);
        if (IsWord(word, "RangeBehav"))
            return Index(file, 1, 5, &i) && Int(file, &RangeBehav[i]);
        if (IsWord(word, "DetectBase"))
            return Percent(file, &DetectBase);
        if (IsWord(word, "Security"))
            return Percent(file, &Security);
        if (IsWord(word, "HPmax")) {
            if (!Float(file, &HPmax))
                return false;
            // A fifth of the hull by default: HPmax 500 gives 100. An HPRepair line counts only
            // after HPmax, because this overwrites an earlier one.
            HPRepair = 0.2f * HPmax;
            return true;
        }
        if (IsWord(word, "Armor"))
            return Percent(file, &Armor);
        if (IsWord(word, "HPRepair"))
            return Float(file, &HPRepair);
        if (IsWord(word, "Slot")) {
            if (!Index(file, 1, kSlots - 1, &i))
                return false;
            // Marks are only ever added, so several lines for one slot add up.
            return IntList(file, 0, kGroups - 1, -1, [&](int g) { return (slotGroups[i][g] = 1) != 0; });
        }
        if (IsWord(word, "MaxDevices"))
            return Int(file, &MaxDevices);
        if (IsWord(word, "DisabDevices"))
            return IntList(file, 1, kDeviceTypes - 1, -1, [&](int t) { return (allowedDevices[t] = 0) == 0; });
        if (IsWord(word, "DefDevices")) {
            // A later DefDevices line replaces the earlier list instead of extending it.
            defDeviceCount = 0;
            while (Word(file, text, sizeof text)) {
                if (IsWord(text, ";"))
                    return true;
                int type, count;
                ParseTypeCount(text, &type, &count);
                // Checked before storing: an eleventh entry or a type outside 1 to 299 fails the
                // line, while entries already stored stay.
                if (type < 1 || type >= kDeviceTypes || defDeviceCount >= kMaxDefDevices)
                    return false;
                DefDevices[defDeviceCount][0] = type;
                DefDevices[defDeviceCount][1] = count;
                ++defDeviceCount;
            }
            // The words ran out before the closing ";".
            return false;
        }
        if (IsWord(word, "FinalTime"))
            return Float(file, &FinalTime);
        if (IsWord(word, "DefName")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            // Each DefName line adds one more name, in file order.
            DefNames.emplace_back(text);
            return true;
        }
        return false;
    });
}
