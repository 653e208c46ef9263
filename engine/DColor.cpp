/*
 * Does the colour arithmetic and two colour ramps, one computed piece by piece and one looked up
 * in a table held by a single global pointer. BlackbodyColor gives black until LoadBlackbodyTable
 * has succeeded, and again after FreeBlackbodyTable. Functions that fill a colour return its
 * pointer, so calls can be chained.
 */
#include "engine/DColor.h"

#include "engine/DFile.h"
#include "engine/DFileSystem.h"

#include <cstdlib>
#include <cstring>

float* g_BlackbodyTable = nullptr;

DColor* DColor::Set(float red, float green, float blue, float alpha)
{
    r = red;
    g = green;
    b = blue;
    a = alpha;
    return this;
}

DColor* DColor::Copy(const DColor& other)
{
    *this = other;
    return this;
}

DColor* DColor::Modulate(DColor* out, const DColor* x, const DColor* y)
{
    // The four products are computed before Set writes anything, so out may be the same colour as
    // x or y.
    out->Set(x->r * y->r, x->g * y->g, x->b * y->b, x->a * y->a);
    return out;
}

namespace {
uint32_t Channel(float c)
{
    if (c >= 1.0f)
        return 255;
    if (!(c > 0.0f)) // also NaN
        return 0;
    // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}
} // namespace

uint32_t DColor::ToARGB() const { return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b); }

DColor* HeatColor(DColor* out, float heat)
{
    // Stretches heat 0..1.5 over six pieces of length 1; heat 0.6 gives d = 2.4 and the colour (1,
    // 1, 0.4). The negated comparison below also sends NaN to black.
    float d = heat * 4.0f;
    if (d < 0.0f || !(d < 6.0f))
        return out->Set(0, 0, 0, 1);
    if (d < 1.0f)
        return out->Set(d, 0, 0, 1);
    if (d < 2.0f)
        return out->Set(1, d - 1, 0, 1);
    if (d < 3.0f)
        return out->Set(1, 1, d - 2, 1);
    if (d < 4.0f) {
        float k = 1 - 0.4f * (d - 3);
        return out->Set(k, k, 1, 1);
    }
    if (d < 5.0f)
        return out->Set(0.6f, 0.6f - 0.6f * (d - 4), 1 - 0.4f * (d - 4), 1);
    // Neighbouring pieces meet: at d = 5 both give (0.6, 0, 0.6).
    float k = 0.6f - 0.6f * (d - 5);
    return out->Set(k, 0, k, 1);
}

DColor* BlackbodyColor(DColor* out, float temperature)
{
    float scaled = temperature * 1000.0f;
    // The range is tested on the float, because converting a NaN or an oversized value to int is
    // undefined. A temperature of 0.25 picks entry 250, which starts at float 750.
    if (!g_BlackbodyTable || !(scaled >= 0.0f) || scaled >= BlackbodyEntries)
        return out->Set(0, 0, 0, 1);
    int index = static_cast<int>(scaled);
    const float* e = g_BlackbodyTable + index * 3;
    return out->Set(e[0], e[1], e[2], 1);
}

void FreeBlackbodyTable()
{
    std::free(g_BlackbodyTable);
    g_BlackbodyTable = nullptr;
}

bool LoadBlackbodyTable(const char* searchPath)
{
    if (!searchPath)
        return true;
    FreeBlackbodyTable();
    if (!g_FileSystem)
        return false;
    DFilePtr file(g_FileSystem->Open("universe\\engine\\planck.col", searchPath, false, false, nullptr, false));
    if (!file)
        return false;
    uint8_t bytes[BlackbodyTableBytes];
    if (file->Read(bytes, BlackbodyTableBytes) != BlackbodyTableBytes)
        return false;
    // Allocated with malloc to match the free in FreeBlackbodyTable.
    float* table = static_cast<float*>(std::malloc(BlackbodyTableBytes));
    if (!table)
        return false;
    // Little-endian floats on disk.
    for (int i = 0; i < BlackbodyEntries * 3; ++i) {
        const uint8_t* p = bytes + i * 4;
        uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
        std::memcpy(&table[i], &bits, 4);
    }
    g_BlackbodyTable = table;
    return true;
}
