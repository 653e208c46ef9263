#pragma once
// Colours: four floats r, g, b, a, nominally 0..1; the named colour constants; the heat
// ramp and the blackbody ramp read from the table "universe\engine\planck.col".

#include <cstdint>

struct DColor {
    float r, g, b, a;

    DColor* Set(float red, float green, float blue, float alpha);
    DColor* Copy(const DColor& other);
    // The same four floats, filled as a vector (shader constants).
    DColor* SetVector(float x, float y, float z, float w) { return Set(x, y, z, w); }
    // Component-wise product a x b into out.
    static DColor* Modulate(DColor* out, const DColor* a, const DColor* b);
    // 0xAARRGGBB: each component 255 at 1 or more, 0 at 0 or less, else trunc(c x 255 + 0.5).
    uint32_t ToARGB() const;
};

namespace DColors {
constexpr DColor Transparent = {0, 0, 0, 0};
constexpr DColor Black = {0, 0, 0, 1};
constexpr DColor White = {1, 1, 1, 1};
constexpr DColor Grey = {0.5f, 0.5f, 0.5f, 1};
constexpr DColor DarkGrey = {0.25f, 0.25f, 0.25f, 1};
constexpr DColor LightGrey = {0.75f, 0.75f, 0.75f, 1};
constexpr DColor Red = {1, 0, 0, 1};
constexpr DColor Green = {0, 1, 0, 1};
constexpr DColor Blue = {0, 0, 1, 1};
constexpr DColor Cyan = {0, 1, 1, 1};
constexpr DColor Magenta = {1, 0, 1, 1};
constexpr DColor Yellow = {1, 1, 0, 1};
constexpr DColor Orange = {1, 0.5f, 0, 1};
constexpr DColor SpringGreen = {0, 1, 0.5f, 1};
constexpr DColor SkyBlue = {0, 0.5f, 1, 1};
constexpr DColor Pink = {1, 0.5f, 0.5f, 1};
} // namespace DColors

// The heat ramp: black, red, yellow, white, blue-white, purple, black as heat runs 0..1.5.
DColor* HeatColor(DColor* out, float heat);
// Entry temperature x 1000 of the blackbody table, alpha 1; opaque black outside 0..1499
// (and when no table is loaded).
DColor* BlackbodyColor(DColor* out, float temperature);

// The blackbody table: 1500 entries of r, g, b floats, loaded at start-up.
constexpr int BlackbodyEntries = 1500;
constexpr uint32_t BlackbodyTableBytes = BlackbodyEntries * 12;
extern float* g_BlackbodyTable;

// Loads "universe\engine\planck.col" through the file system with the search path. A null
// search path loads nothing and succeeds. False when the file cannot be opened or is shorter
// than the table (the old table, if any, is then gone).
bool LoadBlackbodyTable(const char* searchPath);
// Frees the table.
void FreeBlackbodyTable();
