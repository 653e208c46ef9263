/*
 * One table, Values, ties a stored value's name to a byte range of the record, and both Load and
 * Save walk it. Load sets the defaults, copies in the stored bytes whose type and size agree with
 * the table, then lets Check replace numbers that are out of range. ApplyPreset changes four
 * fields in memory and leaves saving to the caller. A new field needs a table row, a default and,
 * where a bad number would matter, a test in Check.
 */
#include "engine/DSettings.h"

#include "engine/Log.h"
#include "platform/PRegistry.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// As a static object with no initialisers it is all zero, width and height included, until
// SetDefaults or Load has run.
DSettings g_Settings;

const char* const DSettings::KeyPath = "Software\\Veltrona Games\\Dormanthe III Kestrune DEMO\\1.00.000";

namespace {

// Offset and size address the field as raw bytes, so size must equal the field's own size: Load
// copies that many bytes in and Save reads that many out.
struct ValueSpec {
    const char* name;
    uint32_t type;
    size_t offset;
    uint32_t size;
};

// The thirteen values in their stored order.
const ValueSpec Values[] = {
    {"Display_Adapter", PRegistry::TypeDword, offsetof(DSettings, adapter), 4},
    {"Display_Width", PRegistry::TypeDword, offsetof(DSettings, width), 4},
    {"Display_Height", PRegistry::TypeDword, offsetof(DSettings, height), 4},
    {"Display_Mode", PRegistry::TypeDword, offsetof(DSettings, mode), 4},
    {"Display_TripleHead", PRegistry::TypeDword, offsetof(DSettings, tripleHead), 4},
    {"Display_Preset", PRegistry::TypeDword, offsetof(DSettings, preset), 4},
    {"Display_MeshQuality", PRegistry::TypeDword, offsetof(DSettings, meshQuality), 4},
    {"Display_TexQuality", PRegistry::TypeDword, offsetof(DSettings, texQuality), 4},
    {"Display_Flags", PRegistry::TypeDword, offsetof(DSettings, flags), 4},
    {"Display_Gamma", PRegistry::TypeBinary, offsetof(DSettings, gamma), 4},
    {"Sound_Driver", PRegistry::TypeBinary, offsetof(DSettings, soundDriver), 16},
    {"Sound_Enabled", PRegistry::TypeDword, offsetof(DSettings, soundEnabled), 4},
    {"Sound_Levels", PRegistry::TypeBinary, offsetof(DSettings, soundLevels), 20},
};

struct Preset {
    int32_t meshQuality, texQuality;
    uint32_t flags;
};
// The index is the preset number. Row 2 equals what SetDefaults gives, and row 3 differs from it
// by FlagShadowMap (0x10) alone. Of the named flags, 0x3760 in row 1 leaves out the five low ones,
// FlagSpaceDust, FlagSparks and FlagPlanetGlow. A fifth row would also need the 0..3 range in
// Check widened, or Load would turn a stored 4 back into 2.
const Preset Presets[] = {
    {0, 0, 0},
    {2, 1, 0x3760},
    {2, 2, 0xFFFFFFED},
    {2, 2, 0xFFFFFFFD},
};

} // namespace

void DSettings::SetDefaults()
{
    adapter = 0;
    width = 1024;
    height = 768;
    mode = 1;
    tripleHead = 0;
    preset = 2;
    meshQuality = 2;
    texQuality = 2;
    flags = DefaultFlags;
    gamma = 1.0f;
    std::memset(soundDriver, 0, sizeof(soundDriver));
    soundEnabled = 1;
    for (float& level : soundLevels)
        level = 1.0f;
}

bool DSettings::Load() { return Load(PRegistry::Current()); }

bool DSettings::Load(PRegistry& store)
{
    SetDefaults();
    PRegKey key;
    const bool opened = store.OpenKey(PRegistry::LocalMachine, KeyPath, false, key);
    // A file that does not read as a whole is not half trusted: the defaults serve.
    if (store.BadLine() != 0) {
        LogWarning("%s, line %u: not a settings line; using the default settings", store.Path().c_str(),
                   store.BadLine());
        return false;
    }
    if (!opened)
        return false;
    const std::string source = store.Path().empty() ? std::string("the settings") : store.Path();
    for (const ValueSpec& v : Values) {
        // Twenty bytes fit the table's largest value, the five levels.
        uint8_t bytes[20];
        uint32_t size = sizeof(bytes), type = 0;
        uint32_t probe = 0;
        // Asking for the size alone tells an absent value, which passes silently, from one that is
        // present but unusable, which earns the warning below.
        if (!key.QueryValue(v.name, nullptr, &probe) && probe == 0)
            continue; // not in the file: the default stays
        // The right size is not enough: gamma stored as a 4-byte dword is refused, because its row
        // asks for TypeBinary.
        if (!key.QueryValue(v.name, bytes, &size, &type) || size != v.size || type != v.type) {
            LogWarning("%s: \"%s\" is not a %u-byte %s value; using its default", source.c_str(), v.name,
                       v.size, v.type == PRegistry::TypeDword ? "dword" : "hex");
            continue;
        }
        std::memcpy(reinterpret_cast<uint8_t*>(this) + v.offset, bytes, v.size);
    }
    key.Close();
    Check(source.c_str());
    return true;
}

int DSettings::Check(const char* source)
{
    const DSettings def = [] {
        DSettings d;
        d.SetDefaults();
        return d;
    }();
    int replaced = 0;
    auto ignore = [&](const char* what, const char* value, const char* use) {
        LogWarning("%s: %s %s is out of range; using %s", source, what, value, use);
        ++replaced;
    };
    char value[64];
    // Width and height stand or fall together: 300 x 1080 becomes 1024 x 768 although 1080 alone
    // is in range, and the pair adds one to the result.
    if (width < MinWidth || width > MaxWidth || height < MinHeight || height > MaxHeight) {
        std::snprintf(value, sizeof(value), "%d x %d", width, height);
        char use[32];
        std::snprintf(use, sizeof(use), "%d x %d", def.width, def.height);
        ignore("the display size", value, use);
        width = def.width;
        height = def.height;
    }
    auto checkInt = [&](int32_t& field, int32_t low, int32_t high, const char* name, int32_t fallback) {
        if (field >= low && field <= high)
            return;
        std::snprintf(value, sizeof(value), "%d", field);
        char use[16];
        std::snprintf(use, sizeof(use), "%d", fallback);
        ignore(name, value, use);
        field = fallback;
    };
    checkInt(adapter, 0, 15, "Display_Adapter", def.adapter);
    checkInt(mode, 0, 2, "Display_Mode", def.mode);
    checkInt(tripleHead, 0, 2, "Display_TripleHead", def.tripleHead);
    checkInt(preset, 0, 3, "Display_Preset", def.preset);
    checkInt(meshQuality, 0, 2, "Display_MeshQuality", def.meshQuality);
    checkInt(texQuality, 0, 2, "Display_TexQuality", def.texQuality);
    // Gamma and the levels: what the options screen's sliders can set.
    if (!(gamma >= 0.5f && gamma <= 1.5f)) {
        std::snprintf(value, sizeof(value), "%g", static_cast<double>(gamma));
        ignore("Display_Gamma", value, "1");
        gamma = def.gamma;
    }
    for (int i = 0; i < 5; ++i) {
        float& level = soundLevels[i];
        if (level >= 0.0f && level <= 1.0f)
            continue;
        char name[24];
        std::snprintf(name, sizeof(name), "Sound_Levels[%d]", i);
        std::snprintf(value, sizeof(value), "%g", static_cast<double>(level));
        // A level past either end is taken as that end; one that is no number at all as full.
        const float use = std::isnan(level) ? 1.0f : level < 0.0f ? 0.0f : 1.0f;
        // By the choice above, 1.7 becomes 1, -0.2 becomes 0 and NaN becomes 1.
        ignore(name, value, use == 0.0f ? "0" : "1");
        level = use;
    }
    return replaced;
}

bool DSettings::Save() const { return Save(PRegistry::Current()); }

bool DSettings::Save(PRegistry& store) const
{
    PRegKey key;
    if (!store.OpenKey(PRegistry::LocalMachine, KeyPath, true, key))
        return false;
    bool ok = true;
    // SetValue stands to the left of "&& ok" so that one failed value does not stop the rest from
    // being written; Close below follows the same pattern.
    for (const ValueSpec& v : Values)
        ok = key.SetValue(v.name, v.type, reinterpret_cast<const uint8_t*>(this) + v.offset, v.size) && ok;
    ok = key.Close() && ok;
    if (!ok)
        LogWarning("cannot write the settings to %s", store.Path().c_str());
    return ok;
}

bool DSettings::ApplyPreset(int32_t number)
{
    if (number < 0 || number >= static_cast<int32_t>(sizeof(Presets) / sizeof(Presets[0])))
        return false;
    preset = number;
    meshQuality = Presets[number].meshQuality;
    texQuality = Presets[number].texQuality;
    flags = Presets[number].flags;
    return true;
}
