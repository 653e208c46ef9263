#include "engine/DSettings.h"

#include "_game/Log.h"
#include "platform/PRegistry.h"

#include <cstddef>
#include <cstring>

DSettings g_Settings;

const char* const DSettings::KeyPath = "Software\\Veltrona Games\\Dormanthe III Kestrune DEMO\\1.00.000";

namespace {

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
    for (const ValueSpec& v : Values) {
        uint8_t bytes[20];
        uint32_t size = sizeof(bytes), type = 0;
        if (!key.QueryValue(v.name, bytes, &size, &type) || size != v.size || type != v.type)
            continue;
        std::memcpy(reinterpret_cast<uint8_t*>(this) + v.offset, bytes, v.size);
    }
    key.Close();
    return true;
}

bool DSettings::Save() const { return Save(PRegistry::Current()); }

bool DSettings::Save(PRegistry& store) const
{
    PRegKey key;
    if (!store.OpenKey(PRegistry::LocalMachine, KeyPath, true, key))
        return false;
    bool ok = true;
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
