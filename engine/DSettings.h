#pragma once
// The display and sound options that survive between runs: one global record, loaded at
// start-up before anything else, read by the renderer and the sound system, changed and saved
// by the options screen. It is kept in the settings store (PRegistry) under one key, one
// value per field. The record is 20 words; the options screen copies it whole.

#include <cstdint>

class PRegistry;

struct DSettings {
    int32_t adapter;         // "Display_Adapter": adapter ordinal
    int32_t width;           // "Display_Width": one monitor's width in pixels
    int32_t height;          // "Display_Height"
    int32_t mode;            // "Display_Mode": 0 full screen 16-bit, 1 full screen 32-bit, 2 windowed
    int32_t tripleHead;      // "Display_TripleHead": 0 off, 1 one view across, 2 a view per third
    int32_t preset;          // "Display_Preset": the options screen's quality preset 0..3
    int32_t meshQuality;     // "Display_MeshQuality": 0..2, mesh detail levels skipped = 2 - quality
    int32_t texQuality;      // "Display_TexQuality": 0..2
    uint32_t flags;          // "Display_Flags": quality switches (Flag... below)
    float gamma;             // "Display_Gamma": gamma ramp exponent, 0.5..1.5
    uint8_t soundDriver[16]; // "Sound_Driver": sound device id; all zeros = the default device
    int32_t soundEnabled;    // "Sound_Enabled"
    float soundLevels[5];    // "Sound_Levels": volume of sound groups 0..3 (the fifth unused)

    // Display flag bits. The low five are kept by the renderer only where the device has them.
    enum : uint32_t {
        FlagTrilinear = 0x01,
        FlagAnisotropic = 0x02,
        FlagEnvironmentMap = 0x04,
        FlagBumpMap = 0x08,
        FlagShadowMap = 0x10,
        FlagStarPoints = 0x20,
        FlagCloudPatches = 0x40,
        FlagSpaceDust = 0x80,
        FlagHighQualityFlares = 0x100,
        FlagSnakeTrails = 0x200,
        FlagFire = 0x400,
        FlagSparks = 0x800,
        FlagTurrets = 0x1000,
        FlagDamageOverlays = 0x2000,
        FlagPlanetGlow = 0x4000,
        DefaultFlags = 0xFFFFFFEDu,
    };

    // The built-in defaults: full screen 1024 x 768 in 32-bit colour, every quality switch
    // but anisotropy and the shadow map, gamma 1, default sound device, sound on, levels 1.
    void SetDefaults();
    // Defaults first, then every value found in the store's key. False when the key is missing
    // (the defaults stay). A value of the wrong type or size is ignored with a warning: its
    // field keeps its default, and nothing is ever written past a field. Values out of their
    // range are put right by Check.
    bool Load();
    bool Load(PRegistry& store);
    // Puts every field that is out of its range back to its default (a level past 0 or 1 to
    // that end), naming each in a warning line "<source>: ... is out of range; using ...".
    // Load does it on what it read. Returns how many fields it replaced.
    int Check(const char* source);

    // The display sizes a window or picture is made at (one monitor; the options offer
    // 640 x 480 to 1280 x 960).
    static constexpr int32_t MinWidth = 320, MaxWidth = 7680;
    static constexpr int32_t MinHeight = 240, MaxHeight = 4320;

    // Writes all thirteen values. False when the key cannot be created or written.
    bool Save() const;
    bool Save(PRegistry& store) const;

    // The quality presets of the options screen (0..3): sets preset, mesh and texture
    // quality and the flags. False (record unchanged) for another number.
    bool ApplyPreset(int32_t number);

    static const char* const KeyPath;
};

static_assert(sizeof(DSettings) == 80, "the settings record is 20 words");

// The game's one settings record.
extern DSettings g_Settings;
