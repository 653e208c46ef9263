/*
 * Turns a seed into repeatable pseudo-random values by integer hashing. Lattice hashes are blended
 * into value noise, which the fractal sums stack in octaves. Those lookups are const and depend
 * only on seed and position, while the sequential generator advances its own state, so its results
 * depend on call order.
 */
#include "tools/art/ArtNoise.h"

#include <cmath>

namespace {

uint32_t Mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Slope and curvature are zero at t = 0 and t = 1, so neighbouring cells join without visible
// creases.
float Smooth(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

int Wrap(int v, int period)
{
    if (period <= 0)
        return v;
    // The remainder takes the sign of v: -1 with period 4 gives -1, then 3.
    int m = v % period;
    return m < 0 ? m + period : m;
}

} // namespace

float ArtNoise::Hash(int x, int y, int z) const
{
    uint32_t h = Mix(seed_ ^ Mix(static_cast<uint32_t>(x) * 0x8DA6B343u ^ Mix(static_cast<uint32_t>(y) * 0xD8163841u ^
                                                                               static_cast<uint32_t>(z) * 0xCB1AB31Fu)));
    // 24 bits fit a float exactly, so the largest result stays below 1; converting all 32 could
    // round up to 1.
    return (h >> 8) * (1.0f / 16777216.0f);
}

float ArtNoise::Value2(float x, float y, int px, int py) const
{
    // A plain cast would truncate toward zero; floor puts -0.25 in cell -1 with fraction 0.75.
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float fx = Smooth(x - x0), fy = Smooth(y - y0);
    // With px = 4, cell 3 takes its right corner from column 0, which closes the seam.
    int xa = Wrap(x0, px), xb = Wrap(x0 + 1, px), ya = Wrap(y0, py), yb = Wrap(y0 + 1, py);
    float a = Hash(xa, ya), b = Hash(xb, ya), c = Hash(xa, yb), d = Hash(xb, yb);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float ArtNoise::Value3(float x, float y, float z) const
{
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y)), z0 = static_cast<int>(std::floor(z));
    float fx = Smooth(x - x0), fy = Smooth(y - y0), fz = Smooth(z - z0);
    float v[2];
    for (int k = 0; k < 2; ++k) {
        float a = Hash(x0, y0, z0 + k), b = Hash(x0 + 1, y0, z0 + k);
        float c = Hash(x0, y0 + 1, z0 + k), d = Hash(x0 + 1, y0 + 1, z0 + k);
        float ab = a + (b - a) * fx, cd = c + (d - c) * fx;
        v[k] = ab + (cd - ab) * fy;
    }
    return v[0] + (v[1] - v[0]) * fz;
}

float ArtNoise::Fbm2(float x, float y, int octaves, int px, int py, float gain) const
{
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * Value2(x, y, px, py);
        norm += amp;
        amp *= gain;
        x *= 2;
        y *= 2;
        // Periods double with the frequency, so every octave repeats over the same input span; 0
        // stays unperiodic.
        px *= 2;
        py *= 2;
    }
    // Needs at least one octave, otherwise norm is 0.
    return sum / norm;
}

float ArtNoise::Fbm3(float x, float y, float z, int octaves, float gain) const
{
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // The shift per octave keeps the lattices from all sharing a corner at the origin.
        sum += amp * Value3(x + o * 17.31f, y + o * 5.17f, z + o * 11.7f);
        norm += amp;
        amp *= gain;
        x *= 2;
        y *= 2;
        z *= 2;
    }
    return sum / norm;
}

float ArtNoise::Next()
{
    state_ = Mix(state_ + seed_ * 0x632BE5ABu + 0x9E3779B9u);
    return (state_ >> 8) * (1.0f / 16777216.0f);
}
