// Writes the blackbody colour table "universe/engine/planck.col": 1500 entries of three
// little-endian floats r, g, b, no header. Entry i is the colour of temperature i / 1000 in
// the game's units, where 1.0 stands for 10000 K (so star colours around 0.5 to 1.0 run from
// sun-yellow to blue-white).
//
// Each colour is Planck's law integrated against an analytic fit of the CIE 1931 colour
// matching functions, converted to sRGB, scaled so that its brightest channel is 1, and faded
// to black below about 2500 K, where a blackbody hardly glows.
// Usage: kestrune_planck <output file>

#include "tools/ReplacedFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Entries = 1500;
constexpr double KelvinPerUnit = 10000.0;

double Lobe(double x, double mu, double s1, double s2)
{
    double t = (x - mu) / (x < mu ? s1 : s2);
    return std::exp(-0.5 * t * t);
}

// Multi-lobe Gaussian fit of the CIE 1931 2-degree observer (wavelength in nm).
void Cmf(double nm, double& x, double& y, double& z)
{
    x = 1.056 * Lobe(nm, 599.8, 37.9, 31.0) + 0.362 * Lobe(nm, 442.0, 16.0, 26.7) -
        0.065 * Lobe(nm, 501.1, 20.4, 26.2);
    y = 0.821 * Lobe(nm, 568.8, 46.9, 40.5) + 0.286 * Lobe(nm, 530.9, 16.3, 31.1);
    z = 1.217 * Lobe(nm, 437.0, 11.8, 36.0) + 0.681 * Lobe(nm, 459.0, 26.0, 13.8);
}

// Spectral radiance up to a constant factor (the colour is normalised afterwards).
double Planck(double nm, double kelvin)
{
    double m = nm * 1e-9;
    double e = 1.4387769e-2 / (m * kelvin);
    if (e > 700)
        return 0;
    return 1.0 / (std::pow(m, 5) * (std::exp(e) - 1.0));
}

double Encode(double c)
{
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

void Colour(double kelvin, float rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (kelvin < 400)
        return;
    double X = 0, Y = 0, Z = 0;
    for (double nm = 380; nm <= 780; nm += 2) {
        double b = Planck(nm, kelvin), x, y, z;
        Cmf(nm, x, y, z);
        X += b * x;
        Y += b * y;
        Z += b * z;
    }
    double r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
    double g = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
    double bl = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
    r = std::max(r, 0.0);
    g = std::max(g, 0.0);
    bl = std::max(bl, 0.0);
    double top = std::max({r, g, bl});
    if (top <= 0)
        return;
    double s = std::clamp((kelvin - 400.0) / 2100.0, 0.0, 1.0);
    double fade = s * s * (3 - 2 * s);
    rgb[0] = static_cast<float>(Encode(r / top) * fade);
    rgb[1] = static_cast<float>(Encode(g / top) * fade);
    rgb[2] = static_cast<float>(Encode(bl / top) * fade);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> bytes;
    for (int i = 0; i < Entries; ++i) {
        float rgb[3];
        Colour(i / 1000.0 * KelvinPerUnit, rgb);
        for (float c : rgb) {
            uint32_t bits;
            std::memcpy(&bits, &c, 4);
            const uint8_t le[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
            bytes.insert(bytes.end(), le, le + 4);
        }
    }
    std::string error;
    if (!ReplaceFileWith(argv[1], bytes.data(), bytes.size(), error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
