// The start screen's pictures: the three closing slides (stretched over the whole screen,
// so they are drawn squeezed to three quarters of their width), the three studio logos,
// the "presents" card and the title picture behind the main menu (2:1, covering the window).

#include "tools/art/ArtCanvas.h"
#include "tools/art/ArtGen.h"
#include "tools/art/ArtNoise.h"
#include "tools/art/ArtText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kSize = 512;
// Horizontal squeeze of the slides the game stretches to the screen's 4:3.
constexpr float kWide = 0.75f;

struct Saver {
    std::string dir;
    bool ok = true;
    void operator()(const ArtCanvas& c, const char* name) { ok = c.Save(dir + "/textures/misc/" + name + ".png") && ok; }
};

// A few hundred stars of hashed brightness and colour; aspect narrows them across x.
ArtColour Stars(const ArtNoise& n, float x, float y, float density, float aspect)
{
    const float cell = 9.0f;
    int cx = static_cast<int>(std::floor(x / cell)), cy = static_cast<int>(std::floor(y / cell));
    ArtColour out{};
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            int gx = cx + i, gy = cy + j;
            if (n.Hash(gx, gy, 7) > density)
                continue;
            float sx = (gx + n.Hash(gx, gy, 1)) * cell, sy = (gy + n.Hash(gx, gy, 2)) * cell;
            float b = n.Hash(gx, gy, 3);
            b = b * b * b;
            float dx = (x - sx) / aspect, dy = y - sy;
            float d2 = dx * dx + dy * dy;
            float size = 0.35f + 1.1f * b;
            float v = (0.25f + 1.4f * b) * std::exp(-d2 / (size * size));
            float t = n.Hash(gx, gy, 4);
            ArtColour tint = t < 0.3f ? Rgb(0xFFD9B0) : t < 0.7f ? Rgb(0xFFFFFF) : Rgb(0xB8D4FF);
            out = out + tint * v;
        }
    return out;
}

// A soft nebula of two colours with dark lanes.
ArtColour Nebula(const ArtNoise& n, float x, float y, const ArtColour& a, const ArtColour& b, float strength)
{
    float f = n.Fbm2(x / 120.0f, y / 120.0f, 5);
    float g = n.Fbm2(x / 60.0f + 13.0f, y / 60.0f - 7.0f, 4);
    float lane = SmoothStep(0.35f, 0.6f, n.Fbm2(x / 45.0f - 3.0f, y / 80.0f + 5.0f, 3));
    float density = SmoothStep(0.42f, 0.85f, f) * (0.55f + 0.45f * lane);
    ArtColour c = Lerp(a, b, Clamp01(g * 1.4f - 0.2f));
    return c * (density * strength);
}

ArtColour Opaque(ArtColour c)
{
    c.r = std::min(1.0f, c.r);
    c.g = std::min(1.0f, c.g);
    c.b = std::min(1.0f, c.b);
    c.a = 1.0f;
    return c;
}

void Text(ArtCanvas& c, const char* font, int px, const std::string& text, float tracking, float cx, float baseline,
          const ArtColour& colour, int glowRadius = 0, const ArtColour& glow = {}, float xScale = 1.0f)
{
    ArtTextMask mask;
    if (RenderArtText(ArtFont(font), px, text, tracking, mask))
        StampArtText(c, mask, cx, baseline, colour, glowRadius, glow, xScale);
}

// ---- closing slides ----------------------------------------------------------------------

// A planet's limb rising from the bottom, with its atmosphere against a nebula.
void ClosingVista(Saver& save)
{
    ArtNoise n(4101);
    ArtCanvas c(kSize, kSize);
    c.Shade(2, [&](float x, float y) {
        float px = (x - 256.0f) / kWide, py = y - 1180.0f;
        float r = std::sqrt(px * px + py * py);
        const float R = 860.0f;
        ArtColour sky = Nebula(n, x, y, Rgb(0x1C3D7A), Rgb(0x6A2C7A), 0.9f) + Stars(n, x, y, 0.5f, kWide);
        sky = sky + Rgb(0x0A1226) * 0.6f;
        if (r < R) {
            // The night side with a thin lit crescent toward the top right.
            float nx = px / R, ny = py / R;
            float light = Clamp01(-ny * 0.8f + nx * 0.35f - 0.55f) * 2.2f;
            float land = n.Fbm2(x / 40.0f, y / 18.0f, 5);
            ArtColour ground = Lerp(Rgb(0x0B1420), Rgb(0x2D4A5E), land) * (0.25f + light);
            float city = n.Hash(static_cast<int>(x / 2), static_cast<int>(y / 2), 11) > 0.985f && light < 0.2f ? 0.8f : 0;
            ground = ground + Rgb(0xFFC070) * city * (1 - light);
            float rim = SmoothStep(R - 14.0f, R, r);
            return Opaque(Lerp(ground, Rgb(0x7FD6FF), rim * 0.8f));
        }
        float halo = std::exp(-(r - R) / 22.0f) * 0.9f + std::exp(-(r - R) / 90.0f) * 0.25f;
        return Opaque(sky + Rgb(0x55B8FF) * halo);
    });
    Text(c, "DejaVuSans-ExtraLight.ttf", 34, "THANK YOU FOR PLAYING", 6, 256, 128, Rgb(0xE8F4FF), 6, Rgb(0x3C8CFF, 0.5f),
         kWide);
    Text(c, "DejaVuSans-Bold.ttf", 22, "DORMANTHE III: KESTRUNE", 4, 256, 168, Rgb(0x9CCBF0), 0, {}, kWide);
    save(c, "slide1");
}

// A warm nebula with the studio's credit.
void ClosingStudio(Saver& save)
{
    ArtNoise n(4102);
    ArtCanvas c(kSize, kSize);
    c.Shade(2, [&](float x, float y) {
        ArtColour sky = Nebula(n, x, y, Rgb(0x7A2E1C), Rgb(0xC98A2E), 1.0f) + Stars(n, x, y, 0.45f, kWide);
        float vignette = 1.0f - 0.6f * SmoothStep(180.0f, 380.0f, std::hypot((x - 256) / kWide * 0.75f, y - 256));
        return Opaque((sky + Rgb(0x140A08)) * vignette);
    });
    Text(c, "DejaVuSans-ExtraLight.ttf", 22, "A GAME BY", 8, 256, 222, Rgb(0xF6E2C8), 0, {}, kWide);
    Text(c, "DejaVuSerif-Bold.ttf", 46, "BRANNICK", 10, 256, 282, Rgb(0xFFF3E0), 8, Rgb(0xFF9A3C, 0.45f), kWide);
    Text(c, "DejaVuSans.ttf", 18, "INTERACTIVE", 12, 256, 312, Rgb(0xF2C890), 0, {}, kWide);
    save(c, "slide2");
}

// A cold starfield with the publisher's credit and the end card.
void ClosingPublisher(Saver& save)
{
    ArtNoise n(4103);
    ArtCanvas c(kSize, kSize);
    c.Shade(2, [&](float x, float y) {
        ArtColour sky = Nebula(n, x, y, Rgb(0x103A4A), Rgb(0x2A7A8A), 0.55f) + Stars(n, x, y, 0.7f, kWide);
        return Opaque(sky + Rgb(0x04080C));
    });
    Text(c, "DejaVuSans-ExtraLight.ttf", 20, "PUBLISHED BY", 8, 256, 226, Rgb(0xD8F2F6), 0, {}, kWide);
    Text(c, "DejaVuSans-Bold.ttf", 40, "VELTRONA GAMES", 6, 256, 280, Rgb(0xF0FCFF), 7, Rgb(0x3CD2E6, 0.45f), kWide);
    Text(c, "DejaVuSans-ExtraLight.ttf", 16, "SEE YOU AMONG THE STARS", 6, 256, 330, Rgb(0x9ED8E0), 0, {}, kWide);
    save(c, "slide3");
}

// ---- logos ---------------------------------------------------------------------------------

// Signed distance to a regular hexagon of "radius" r (flat top).
float HexDistance(float x, float y, float r)
{
    x = std::fabs(x);
    y = std::fabs(y);
    const float k = 0.8660254f;
    return std::max(x * k + y * 0.5f, y) - r * k;
}

ArtColour Fill(float d, const ArtColour& colour)
{
    ArtColour c = colour;
    c.a *= Clamp01(0.5f - d);
    return c;
}

// Brannick Interactive: a hexagonal shield with a cut "B" of three bars.
void LogoBrannick(Saver& save)
{
    ArtCanvas c(kSize, kSize);
    c.Shade(3, [&](float x, float y) {
        float px = x - 256, py = y - 200;
        ArtColour out = Rgb(0x000000);
        float outer = HexDistance(px, py, 92), inner = HexDistance(px, py, 80);
        out = Over(Fill(std::max(outer, -inner), Rgb(0xE8A33C)), out);
        float glow = std::exp(-std::max(0.0f, outer) / 18.0f) * 0.25f;
        out = out + Rgb(0xE8A33C) * glow * (outer > 0 ? 1.0f : 0.0f);
        // A "B": its back as a bar, its two bowls as the outlines of rounded boxes.
        auto roundBox = [](float qx, float qy, float hx, float hy, float rad) {
            float dx = std::fabs(qx) - hx + rad, dy = std::fabs(qy) - hy + rad;
            return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f) - rad;
        };
        float back = std::max(std::fabs(px + 30) - 8, std::fabs(py) - 52);
        float upper = std::fabs(roundBox(px - 2, py + 26, 32, 26, 20)) - 7;
        float lower = std::fabs(roundBox(px + 2, py - 26, 36, 26, 22)) - 7;
        float bowls = std::max(std::min(upper, lower), -(px + 30));
        float letter = std::min(back, bowls);
        out = Over(Fill(letter, Lerp(Rgb(0xFFF0D8), Rgb(0xF0B050), Clamp01((py + 48) / 96))), out);
        out.a = 1;
        return out;
    });
    Text(c, "DejaVuSerif-Bold.ttf", 52, "BRANNICK", 10, 256, 372, Rgb(0xFFF3E0), 5, Rgb(0xE8A33C, 0.35f));
    Text(c, "DejaVuSans.ttf", 20, "INTERACTIVE", 14, 256, 408, Rgb(0xE8A33C));
    save(c, "brannick");
}

// Quillon Digital: a sword's cross-guard over a circle.
void LogoQuillon(Saver& save)
{
    ArtCanvas c(kSize, kSize);
    c.Shade(3, [&](float x, float y) {
        float px = x - 256, py = y - 205;
        ArtColour out = Rgb(0x000000);
        float r = std::hypot(px, py);
        float ring = std::fabs(r - 78) - 5;
        out = Over(Fill(ring, Rgb(0x7FE0C8)), out);
        // The guard: a bar that curls up at both ends, the blade down through the ring.
        float guard = std::max(std::fabs(py + 8 + 0.004f * px * px) - 7, std::fabs(px) - 104);
        float blade = std::max(std::fabs(px) - 7 + (py - 10) * 0.04f, std::max(-py - 2, py - 112));
        float grip = std::max(std::fabs(px) - 6, std::max(py + 60, -py - 14));
        float pommel = std::hypot(px, py + 70) - 11;
        float sword = std::min(std::min(guard, blade), std::min(grip, pommel));
        out = Over(Fill(sword + 3, Rgb(0x000000)), out);
        out = Over(Fill(sword, Lerp(Rgb(0xF2FFFA), Rgb(0x5CC4AA), Clamp01((py + 80) / 200))), out);
        out.a = 1;
        return out;
    });
    Text(c, "DejaVuSans-Bold.ttf", 50, "QUILLON", 14, 256, 378, Rgb(0xEFFFFA), 5, Rgb(0x3CC8A0, 0.35f));
    Text(c, "DejaVuSans-ExtraLight.ttf", 22, "DIGITAL", 16, 256, 414, Rgb(0x7FE0C8));
    save(c, "quillon");
}

// Veltrona Games: a planet with two crossing orbits.
void LogoVeltrona(Saver& save)
{
    ArtCanvas c(kSize, kSize);
    c.Shade(3, [&](float x, float y) {
        float px = x - 256, py = y - 200;
        ArtColour out = Rgb(0x000000);
        float r = std::hypot(px, py);
        float light = Clamp01(0.6f - (px + py) / 120.0f);
        out = Over(Fill(r - 44, Lerp(Rgb(0x1C4C9C), Rgb(0x9CD8FF), light)), out);
        for (int k = 0; k < 2; ++k) {
            float a = k == 0 ? 0.45f : -0.45f;
            float ca = std::cos(a), sa = std::sin(a);
            float u = px * ca + py * sa, v = -px * sa + py * ca;
            float e = std::hypot(u / 118.0f, v / 34.0f);
            float d = std::fabs(e - 1) * 34 - 2.5f;
            // The orbit passes behind the planet on its upper half.
            bool behind = v < 0 && r < 47;
            if (!behind)
                out = Over(Fill(d, Rgb(0xD8ECFF)), out);
        }
        out.a = 1;
        return out;
    });
    Text(c, "DejaVuSans-Bold.ttf", 48, "VELTRONA", 12, 256, 372, Rgb(0xF0F8FF), 5, Rgb(0x4C9CFF, 0.35f));
    Text(c, "DejaVuSans-ExtraLight.ttf", 22, "GAMES", 20, 256, 408, Rgb(0x9CD8FF));
    save(c, "veltrona");
}

void Presents(Saver& save)
{
    ArtCanvas c(kSize, kSize);
    c.Shade(1, [&](float, float) { return Rgb(0x000000); });
    Text(c, "DejaVuSans-ExtraLight.ttf", 30, "PRESENTS", 18, 256, 266, Rgb(0xDDE8F2), 4, Rgb(0x6C9CD0, 0.3f));
    save(c, "present01");
}

// ---- title picture -----------------------------------------------------------------------

// The title over a ringed world and a nebula band, twice as wide as tall: the game scales it
// to the window's height, so that it covers every window from 5:4 to 2:1, the sides being cut
// off on narrower ones. What matters stays in the middle 640 columns (what a 5:4 window shows);
// the lower middle stays calm for the menu, and the world keeps clear of it on the right.
void Title(Saver& save)
{
    ArtNoise n(4108);
    constexpr int W = 2 * kSize, H = kSize;
    constexpr float cx = W / 2.0f;
    ArtCanvas c(W, H);
    c.Shade(2, [&](float x, float y) {
        // A diagonal band of nebula across the whole width.
        float band = std::exp(-std::pow((y - 0.3f * (x - 256.0f) - 60.0f) / 130.0f, 2.0f));
        ArtColour sky = Nebula(n, x, y, Rgb(0x2A4CA8), Rgb(0xA83C8C), 1.1f) * (0.35f + 0.9f * band);
        sky = sky + Stars(n, x, y, 0.55f, 1.0f) + Rgb(0x03050C);
        // A ringed planet low on the right, beside the menu.
        float px = x - 735, py = y - 380, R = 46;
        float r = std::hypot(px, py);
        auto ringAt = [&](float& alpha) {
            float ca = std::cos(-0.35f), sa = std::sin(-0.35f);
            float u = px * ca + py * sa, v = -px * sa + py * ca;
            float e = std::hypot(u, v / 0.22f);
            alpha = SmoothStep(63, 66, e) * (1 - SmoothStep(90, 94, e)) * (0.55f + 0.45f * std::sin(e * 0.65f)) * 0.8f;
            return v;
        };
        float ringAlpha = 0;
        float v = ringAt(ringAlpha);
        ArtColour ring = Rgb(0xE6D2B4);
        ring.a = ringAlpha;
        ArtColour out = sky;
        if (r < R) {
            float nx = px / R, ny = py / R, nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
            float lit = Clamp01(-0.55f * nx - 0.45f * ny + 0.7f * nz);
            float bands = n.Fbm2(x / 60.0f, y / 6.0f + nx * 3, 4);
            ArtColour surface = Lerp(Rgb(0x6A4C3A), Rgb(0xE0B884), bands) * (0.08f + lit);
            return v < 0 ? Opaque(Over(ring, Opaque(surface))) : Opaque(surface); // the near half of the ring
        }
        out = Over(ring, Opaque(out + Rgb(0x7FA8FF) * std::exp(-(r - R) / 6.0f) * 0.35f));
        // Calm under the menu: the lower middle is darker.
        float menu = SmoothStep(250.0f, 300.0f, y) * (1.0f - SmoothStep(120.0f, 190.0f, std::fabs(x - cx)));
        return Opaque(out * (1.0f - 0.55f * menu));
    });
    Text(c, "DejaVuSerif-Bold.ttf", 44, "DORMANTHE III", 5, cx, 112, Rgb(0xF4F8FF), 10, Rgb(0x5C8CFF, 0.55f));
    Text(c, "DejaVuSans-ExtraLight.ttf", 34, "KESTRUNE", 22, cx, 164, Rgb(0xBFD8FF), 6, Rgb(0x8C5CFF, 0.4f));
    Text(c, "DejaVuSans-Bold.ttf", 13, "DEMO EDITION", 10, cx, 196, Rgb(0xFFB45C));
    save(c, "dr3");
}

} // namespace

bool MakeScreenArt(const std::string& dataDir)
{
    Saver save{dataDir};
    ClosingVista(save);
    ClosingStudio(save);
    ClosingPublisher(save);
    LogoBrannick(save);
    LogoQuillon(save);
    LogoVeltrona(save);
    Presents(save);
    Title(save);
    return save.ok;
}
