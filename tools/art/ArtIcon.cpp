// The program's icon (the desktop file's and the window's): an amber ringed world before a
// cyan conduit gate, on a rounded dark-blue tile. Drawn at 256 x 256; the build makes the
// window's 64 x 64 bitmap from it.

#include "tools/art/ArtCanvas.h"
#include "tools/art/ArtGen.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Signed distance to a rounded square of half size h and corner radius r, centred at c.
float RoundedBox(float x, float y, float c, float h, float r)
{
    const float qx = std::fabs(x - c) - (h - r), qy = std::fabs(y - c) - (h - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

ArtColour IconTexel(float x, float y)
{
    const float s = 256.0f;
    const float u = x / s, v = y / s;
    // The tile: deep blue, lighter towards the top left, with a thin cyan rim.
    const float box = RoundedBox(x, y, s / 2, s / 2 - 6, 40);
    if (box > 0.0f)
        return {0, 0, 0, 0};
    ArtColour c = Lerp(Rgb(0x16304A), Rgb(0x050B14), Clamp01(0.6f * u + 0.7f * v));
    if (box > -4.0f)
        c = Lerp(c, Rgb(0x5FD8F0), 0.7f);

    // A few stars.
    const float stars[][3] = {{0.18f, 0.22f, 2.0f}, {0.78f, 0.16f, 1.6f}, {0.86f, 0.72f, 1.4f}, {0.30f, 0.84f, 1.2f},
                              {0.62f, 0.30f, 1.0f}};
    for (const auto& st : stars) {
        const float d = std::hypot(x - st[0] * s, y - st[1] * s);
        c = c + Rgb(0xE8F4FF) * (0.9f * Clamp01(1.0f - d / st[2]));
    }

    // The gate: a cyan ring behind the world, seen at a slant.
    const float gx = (x - 0.5f * s) / (0.40f * s), gy = (y - 0.47f * s) / (0.16f * s);
    const float gate = std::fabs(std::sqrt(gx * gx + gy * gy) - 1.0f) * 0.16f * s;
    const ArtColour gateLight = Rgb(0x5FD8F0) * Clamp01(1.0f - gate / 5.0f);

    // The world: an amber sphere lit from the upper left, with bands.
    const float px = (x - 0.5f * s) / (0.24f * s), py = (y - 0.5f * s) / (0.24f * s);
    const float r2 = px * px + py * py;
    const bool inFront = gy > 0.0f; // the lower half of the gate passes in front of the world
    if (!inFront)
        c = c + gateLight;
    if (r2 < 1.0f) {
        const float pz = std::sqrt(1.0f - r2);
        const float light = Clamp01(-0.55f * px - 0.6f * py + 0.58f * pz);
        const float band = 0.5f + 0.5f * std::sin(py * 9.0f + std::sin(px * 3.0f));
        ArtColour world = Lerp(Rgb(0x8A3D12), Rgb(0xF2B33D), band * 0.6f + 0.4f);
        world = world * (0.18f + 0.95f * light);
        world.a = 1.0f;
        c = Over(world, c);
    }
    if (inFront)
        c = c + gateLight;
    c.a = 1.0f;
    return c;
}

} // namespace

bool MakeIcon(const std::string& dataDir)
{
    std::filesystem::create_directories(dataDir + "/icons");
    ArtCanvas canvas(256, 256);
    canvas.Shade(4, [](float x, float y) { return IconTexel(x, y); });
    return canvas.Save(dataDir + "/icons/kestrune.png");
}
