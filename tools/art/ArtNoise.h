#pragma once
// Deterministic noise for the art generator: hashed lattice values, smooth value noise
// that tiles with a given period (so textures wrap without seams), fractal sums, and 3D
// noise for pictures mapped onto spheres.

#include <cstdint>

class ArtNoise {
public:
    explicit ArtNoise(uint32_t seed) : seed_(seed) {}

    // A hash of integer coordinates to [0, 1).
    float Hash(int x, int y, int z = 0) const;
    // Value noise in [0, 1) with period px x py lattice cells (0: no period).
    float Value2(float x, float y, int px = 0, int py = 0) const;
    float Value3(float x, float y, float z) const;
    // Fractal sums of octaves (each twice the frequency, gain times the amplitude), in [0, 1).
    float Fbm2(float x, float y, int octaves, int px = 0, int py = 0, float gain = 0.5f) const;
    float Fbm3(float x, float y, float z, int octaves, float gain = 0.5f) const;

    // A small sequential generator for scattering things.
    float Next();
    float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }

private:
    uint32_t seed_;
    uint32_t state_ = 0x9E3779B9u;
};
