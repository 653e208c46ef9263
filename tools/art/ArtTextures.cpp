// The pictures of the game: cursors, the loading strip, effect sprites and animations,
// the nebula mist, planet surfaces and the hull textures of the meshes. Everything is
// drawn from formulas and fixed seeds, so the sources can be regenerated at will.

#include "tools/art/ArtCanvas.h"
#include "tools/art/ArtGen.h"
#include "tools/art/ArtNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

struct Writer {
    std::string dir;
    bool ok = true;
    void Save(const ArtCanvas& c, const std::string& rel, bool alphaFromLight = false)
    {
        ok = c.Save(dir + "/textures/" + rel + ".png", alphaFromLight) && ok;
    }
};

ArtColour Grey(float v, float a = 1) { return {v, v, v, a}; }

// The engine's fire ramp, black through red, orange and yellow to white.
ArtColour Heat(float h)
{
    static const ArtColour stops[] = {{0, 0, 0, 1},       {0.45f, 0.04f, 0.0f, 1}, {1.0f, 0.42f, 0.05f, 1},
                                      {1.0f, 0.82f, 0.3f, 1}, {1.0f, 1.0f, 0.92f, 1}};
    h = std::clamp(h, 0.0f, 1.0f) * 4;
    int i = std::min(3, static_cast<int>(h));
    return Lerp(stops[i], stops[i + 1], h - i);
}

// Signed distance to a closed polygon (negative inside).
float PolygonDistance(float x, float y, const std::vector<std::pair<float, float>>& p)
{
    float d = 1e9f;
    bool inside = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        float ax = p[j].first, ay = p[j].second, bx = p[i].first, by = p[i].second;
        float ex = bx - ax, ey = by - ay, wx = x - ax, wy = y - ay;
        float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
        float dx = wx - ex * t, dy = wy - ey * t;
        d = std::min(d, std::sqrt(dx * dx + dy * dy));
        if (((ay > y) != (by > y)) && (x < ax + (bx - ax) * (y - ay) / (by - ay)))
            inside = !inside;
    }
    return inside ? -d : d;
}

// Distance to the nearest edge of a hexagonal tiling of cell size 1 (Voronoi cells of a
// triangular lattice).
float HexEdge(float x, float y)
{
    const float h = std::sqrt(3.0f) / 2;
    int j0 = static_cast<int>(std::floor(y / h));
    float d1 = 1e9f, d2 = 1e9f;
    float c1x = 0, c1y = 0, c2x = 0, c2y = 0;
    for (int j = j0 - 1; j <= j0 + 2; ++j) {
        float off = (j & 1) ? 0.5f : 0.0f;
        int i0 = static_cast<int>(std::floor(x - off));
        for (int i = i0 - 1; i <= i0 + 2; ++i) {
            float cx = i + off, cy = j * h;
            float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d < d1) {
                d2 = d1;
                c2x = c1x;
                c2y = c1y;
                d1 = d;
                c1x = cx;
                c1y = cy;
            } else if (d < d2) {
                d2 = d;
                c2x = cx;
                c2y = cy;
            }
        }
    }
    float dist = std::sqrt((c2x - c1x) * (c2x - c1x) + (c2y - c1y) * (c2y - c1y));
    return (d2 - d1) / (2 * dist);
}

// ---- interface pictures ----------------------------------------------------------------

void Cursors(Writer& w)
{
    ArtCanvas c(64, 32);
    // Type 1: an arrow in (0, 0, 23, 30) with its tip on the hot spot (3, 3).
    const std::vector<std::pair<float, float>> arrow = {{3.0f, 3.0f},  {3.0f, 23.5f}, {8.0f, 18.8f},
                                                        {11.6f, 26.6f}, {15.0f, 25.0f}, {11.5f, 17.4f},
                                                        {18.2f, 17.4f}};
    c.Shade(0, 0, 23, 30, 4, [&](float x, float y) {
        float d = PolygonDistance(x, y, arrow);
        float shadow = PolygonDistance(x - 1.5f, y - 1.5f, arrow);
        ArtColour out{0.02f, 0.05f, 0.1f, shadow < 0 ? 0.35f : 0.0f};
        if (d < 0) {
            float t = Clamp01((y - 3) / 24);
            ArtColour fill = Lerp(Rgb(0xF2FBFF), Rgb(0x6CCFF6), t);
            out = d > -1.25f ? Rgb(0x08182A) : fill;
        }
        return out;
    });
    // Type 2: a sight in (23, 0, 29, 24) centred on the hot spot (14, 11).
    c.Shade(23, 0, 29, 24, 4, [&](float x, float y) {
        float dx = x - 14.5f, dy = y - 11.5f, r = std::sqrt(dx * dx + dy * dy);
        auto shape = [&](float grow) {
            float ring = std::fabs(r - 7.0f) - 0.8f - grow;
            float tickH = std::max(std::fabs(dy) - 0.6f - grow, std::max(std::fabs(dx) - 10.5f - grow, 4.0f - grow - std::fabs(dx)));
            float tickV = std::max(std::fabs(dx) - 0.6f - grow, std::max(std::fabs(dy) - 10.5f - grow, 4.0f - grow - std::fabs(dy)));
            float dot = r - 1.2f - grow;
            return std::min(std::min(ring, dot), std::min(tickH, tickV));
        };
        if (shape(0) < 0)
            return Rgb(0x9FF0FF);
        if (shape(1.1f) < 0)
            return Rgb(0x08182A, 0.9f);
        return ArtColour{};
    });
    w.Save(c, "misc/cursors");
}

// Sixteen frames of 64x64 side by side; pure red is the transparent key colour, so the
// drawing keeps a hard edge against it and never blends into red.
void LoadingStrip(Writer& w)
{
    ArtCanvas c(1024, 64);
    for (int f = 0; f < 16; ++f) {
        c.Shade(f * 64, 0, 64, 64, 3, [&](float x, float y) {
            float dx = x - 32, dy = y - 32, r = std::sqrt(dx * dx + dy * dy);
            float a = std::atan2(dy, dx);
            ArtColour col = Rgb(0x0B1624);
            col = Lerp(col, Rgb(0x5FD4F4), SmoothStep(1.2f, 0.2f, std::fabs(r - 28.5f)));
            // Twelve segments; a bright head runs round once in the sixteen frames.
            float seg = (a + kPi) / (2 * kPi) * 12;
            float within = seg - std::floor(seg);
            if (r > 16.5f && r < 24.5f && within > 0.12f && within < 0.88f) {
                float head = std::fmod(f * 12.0f / 16.0f, 12.0f);
                float behind = std::fmod(head - std::floor(seg) + 12.0f, 12.0f);
                float glow = behind < 6 ? 1.0f - behind / 6.0f : 0.0f;
                col = Lerp(Rgb(0x1E3A52), Rgb(0xE8FBFF), glow * glow);
            }
            float pulse = 0.5f + 0.5f * std::cos(2 * kPi * f / 16.0f);
            col = Lerp(col, Rgb(0xF0A040), SmoothStep(5.5f, 3.5f, r) * (0.5f + 0.5f * pulse));
            return col;
        });
        // Everything outside the disc is the key colour, with a hard edge.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                float dx = x + 0.5f - 32, dy = y + 0.5f - 32;
                if (dx * dx + dy * dy > 30.2f * 30.2f)
                    c.At(f * 64 + x, y) = {1, 0, 0, 1};
            }
    }
    w.Save(c, "misc/loading");
}

// ---- effect sprites --------------------------------------------------------------------

// A square sprite from a radial profile (r = 0 at the centre, 1 at the middle of an edge).
void Radial(Writer& w, const std::string& name, int size, const std::function<ArtColour(float r, float a)>& f)
{
    ArtCanvas c(size, size);
    c.Shade(4, [&](float x, float y) {
        float dx = (x - size / 2.0f) / (size / 2.0f), dy = (y - size / 2.0f) / (size / 2.0f);
        return f(std::sqrt(dx * dx + dy * dy), std::atan2(dy, dx));
    });
    w.Save(c, "fx/" + name, true);
}

void Flares(Writer& w)
{
    // Flares show the glow's middle 68 %: it has faded out before r = 0.68, so that the
    // square of a large glow never shows its edges.
    Radial(w, "flare_glow", 64, [](float r, float) {
        float v = std::exp(-r * r * 5.0f) * 0.9f + 0.25f / (1 + r * r * 40) - 0.02f;
        return Grey(std::max(0.0f, v) * SmoothStep(0.66f, 0.3f, r));
    });
    // Flares show the star's middle 81 %: its spikes end within it.
    Radial(w, "flare_star", 128, [](float r, float a) {
        float core = std::exp(-r * r * 60.0f);
        float spikes = 0;
        for (int k = 0; k < 4; ++k) {
            float ang = a - k * kPi / 2;
            float across = std::fabs(std::sin(ang)) * r * 64;
            float len = k % 2 ? 0.6f : 0.79f; // within the middle 81 % that flares show
            spikes += std::exp(-across * across * 0.6f) * std::max(0.0f, 1 - r / len) * (std::cos(ang) > 0 ? 1 : 0);
        }
        float diag = 0;
        for (int k = 0; k < 4; ++k) {
            float ang = a - kPi / 4 - k * kPi / 2;
            float across = std::fabs(std::sin(ang)) * r * 64;
            diag += std::exp(-across * across) * std::max(0.0f, 1 - r / 0.45f) * (std::cos(ang) > 0 ? 0.5f : 0);
        }
        return Grey(std::min(1.0f, core + spikes * 0.8f + diag * 0.6f + 0.15f * std::exp(-r * r * 8)));
    });
    Radial(w, "flare_ring", 64, [](float r, float) {
        return Grey(std::exp(-std::pow((r - 0.78f) / 0.05f, 2.0f)) * 0.9f + std::exp(-r * r * 30) * 0.15f);
    });
    Radial(w, "flare_disc", 64, [](float r, float) {
        float edge = SmoothStep(0.9f, 0.86f, r);
        float limb = 0.75f + 0.25f * std::sqrt(std::max(0.0f, 1 - (r / 0.9f) * (r / 0.9f)));
        return Grey(edge * limb + SmoothStep(1.0f, 0.9f, r) * 0.12f);
    });
    Radial(w, "flare_disca", 64, [](float r, float) { return Grey(SmoothStep(0.9f, 0.85f, r)); });
    Radial(w, "flare_refl_ring", 64, [](float r, float) {
        return Grey(std::exp(-std::pow((r - 0.82f) / 0.07f, 2.0f)) * 0.7f + SmoothStep(0.85f, 0.2f, r) * 0.08f);
    });
    Radial(w, "flare_refl_even", 64, [](float r, float a) {
        // A hexagonal aperture, evenly filled.
        float hex = r * std::cos(std::fmod(a + kPi * 2, kPi / 3) - kPi / 6) / std::cos(kPi / 6);
        return Grey(SmoothStep(0.86f, 0.8f, hex) * 0.55f);
    });
    Radial(w, "flare_refl_dim", 64, [](float r, float) {
        return Grey(SmoothStep(0.9f, 0.0f, r) * 0.25f + std::exp(-std::pow((r - 0.8f) / 0.1f, 2.0f)) * 0.3f);
    });
    Radial(w, "flare_refl_rainbow", 64, [](float r, float) {
        float t = (r - 0.55f) / 0.35f; // 0 violet inside .. 1 red outside
        if (t < -0.2f || t > 1.2f)
            return ArtColour{0, 0, 0, 1};
        float env = SmoothStep(-0.2f, 0.15f, t) * SmoothStep(1.2f, 0.85f, t) * 0.5f;
        float h = Clamp01(t);
        ArtColour col{Clamp01(std::fabs(h * 6 - 3) - 1.0f), Clamp01(2 - std::fabs(h * 6 - 2)), Clamp01(2 - std::fabs(h * 6 - 4)), 1};
        col = {col.b, col.g, col.r, 1}; // red outside, violet inside
        return col * env;
    });
    Radial(w, "cloud_snake_circ", 64, [](float r, float a) {
        float wob = 0.9f + 0.1f * std::sin(a * 3) * std::sin(a * 5 + 1);
        float puff = SmoothStep(wob, 0.0f, r);
        return Grey(puff * puff * 0.9f);
    });
    // The gring is used with its middle two thirds in height: a wide glowing ellipse.
    {
        ArtCanvas c(128, 128);
        c.Shade(4, [](float x, float y) {
            float dx = (x - 64) / 64, dy = (y - 64) / 64 / 0.62f;
            float r = std::sqrt(dx * dx + dy * dy);
            return Grey(std::exp(-std::pow((r - 0.8f) / 0.09f, 2.0f)) * 0.9f + std::exp(-r * r * 6) * 0.2f);
        });
        w.Save(c, "fx/flare_gring", true);
    }
    // The streak is used with its middle 7 % in height (18 of 256 rows): a thin horizontal
    // line that fades out within that strip, so its quad shows no edges.
    {
        ArtCanvas c(128, 256);
        c.Shade(4, [](float x, float y) {
            float dx = (x - 64) / 64, dy = y - 128;
            float along = std::pow(std::max(0.0f, 1 - std::fabs(dx)), 2.0f);
            return Grey(std::exp(-dy * dy / 6.0f) * along + std::exp(-dy * dy / 20.0f) * along * 0.25f);
        });
        w.Save(c, "fx/flare_streak", true);
    }
}

// Trails: u runs across the ribbon, v along it (v = 0 at the far end, 1 at the start).
void Trails(Writer& w)
{
    {
        ArtCanvas c(32, 32);
        c.Shade(4, [](float x, float) {
            float u = (x - 16) / 16;
            return Grey(std::exp(-u * u * 30) + std::exp(-u * u * 4) * 0.35f);
        });
        w.Save(c, "fx/beam", true);
    }
    // A sun's corona stream: the beam's glow across, fading along its length to nothing at
    // the outer tip (v = 0) and full from a little past its middle in to the sun. Narrow, so
    // that a stream a few pixels wide samples a fine mip level, whose tip rows stay dark.
    {
        ArtCanvas c(8, 64);
        c.Shade(4, [](float x, float y) {
            float u = (x - 4) / 4, v = y / 64;
            float along = SmoothStep(0.0f, 0.65f, v);
            return Grey((std::exp(-u * u * 30) + std::exp(-u * u * 4) * 0.35f) * along * along);
        });
        w.Save(c, "fx/corona_stream", true);
    }
    {
        ArtNoise n(11);
        ArtCanvas c(32, 64);
        c.Shade(4, [&](float x, float y) {
            float u = (x - 16) / 16, v = 1 - y / 64; // v: 1 at the nozzle
            float width = 0.25f + 0.75f * v;
            float flick = 0.8f + 0.4f * n.Fbm2(x / 6, y / 10, 3, 0, 0);
            float k = std::exp(-u * u / (width * width) * 3) * std::pow(v, 1.2f) * flick;
            ArtColour hot = Lerp(Rgb(0x3060FF), Rgb(0xFFFFFF), Clamp01(k * 1.3f - 0.2f));
            return hot * Clamp01(k * 1.4f);
        });
        w.Save(c, "fx/flame", true);
    }
    {
        ArtNoise n(23);
        ArtCanvas c(64, 64);
        c.Shade(3, [&](float x, float y) {
            float u = (x - 32) / 32;
            float puff = n.Fbm2(x / 16, y / 16, 4, 4, 4);
            float edge = SmoothStep(1.0f, 0.3f, std::fabs(u) + (puff - 0.5f) * 0.6f);
            return Grey(Clamp01(edge * (0.35f + puff * 0.8f)));
        });
        w.Save(c, "fx/cloud_snake", true);
    }
}

// The explosion ring: u around, v from the outer edge (0) to the inner edge (1).
void ExpRing(Writer& w)
{
    ArtNoise n(5);
    ArtCanvas c(128, 32);
    c.Shade(3, [&](float x, float y) {
        float v = y / 32;
        float streak = 0.6f + 0.7f * n.Fbm2(x / 8, v * 2, 3, 16, 0);
        float band = SmoothStep(0.0f, 0.12f, v) * std::exp(-std::pow((v - 0.2f) / 0.35f, 2.0f));
        return Lerp(Rgb(0x8080FF), Rgb(0xFFFFFF), Clamp01(band)) * Clamp01(band * streak);
    });
    w.Save(c, "fx/expring", true);
}

// Screen lace: scan lines, one texture height for every 4 pixels of a bar.
void Lace(Writer& w)
{
    ArtCanvas c(16, 16);
    const float rows[16] = {1, 1, 1, 1, 1, 1, 0.9f, 0.45f, 0.08f, 0, 0, 0, 0, 0, 0.08f, 0.45f};
    c.Shade(1, [&](float, float y) { return Grey(rows[static_cast<int>(y)]); });
    w.Save(c, "fx/lace", true);
}

// A 4x4 atlas of 16 frames, 64 texels each; frame(i, x, y) with x, y in -1..1.
void Atlas(Writer& w, const std::string& name, int first, int frames,
           const std::function<ArtColour(int frame, float x, float y)>& shade)
{
    ArtCanvas c(256, 256);
    for (int i = 0; i < 16; ++i) {
        int f = first + i;
        c.Shade((i % 4) * 64, (i / 4) * 64, 64, 64, 2, [&](float x, float y) {
            float nx = (x - 32) / 32, ny = (y - 32) / 32;
            // Round: what reaches out of the frame's circle fades before the cell's edge,
            // so a sprite shows no square outline.
            float edge = SmoothStep(0.97f, 0.7f, std::sqrt(nx * nx + ny * ny));
            return f < frames ? shade(f, nx, ny) * edge : ArtColour{0, 0, 0, 1};
        });
    }
    w.Save(c, "fx/" + name, true);
}

void Animations(Writer& w)
{
    ArtNoise n(101);
    auto fireball = [&](int f, float x, float y) {
        float t = f / 31.0f, r = std::sqrt(x * x + y * y);
        float R = 0.28f + 0.62f * (1 - std::pow(1 - t, 2.5f));
        float turb = n.Fbm2((x + 3) * 3.0f + t * 0.9f, (y + 5) * 3.0f - t * 1.6f, 5, 0, 0, 0.6f);
        float rr = r / R * (0.7f + 0.6f * turb);
        float density = SmoothStep(1.0f, 0.6f, rr);
        float core = SmoothStep(0.7f, 0.0f, rr);
        float heat = density * (0.25f + 1.1f * turb) * std::pow(1 - t, 1.1f) * 1.2f + core * std::pow(1 - t, 2.5f);
        ArtColour col = Heat(heat) * density;
        float smoke = density * std::pow(t, 1.3f) * 0.3f * turb;
        float flash = std::exp(-r * r * 12) * std::pow(1 - t, 8.0f);
        return col + ArtColour{smoke + flash, smoke * 0.95f + flash, smoke * 0.9f + flash, 0};
    };
    Atlas(w, "explosion_A_1", 0, 32, fireball);
    Atlas(w, "explosion_A_2", 16, 32, fireball);

    auto burst = [&](int f, float x, float y) {
        float t = f / 31.0f, r = std::sqrt(x * x + y * y), a = std::atan2(y, x);
        float rr = 0.1f + 0.8f * (1 - (1 - t) * (1 - t)), wdt = 0.05f + 0.08f * t;
        float ring = std::exp(-std::pow((r - rr) / wdt, 2.0f)) * std::pow(1 - t, 1.2f);
        float flash = std::exp(-r * r / (0.02f + 0.1f * t)) * std::pow(1 - t, 4.0f) * 1.5f;
        float ang = (a + kPi) / (2 * kPi) * 24;
        float rays = std::pow(n.Value2(ang, t * 3, 24, 0), 4.0f) * SmoothStep(rr + 0.15f, rr * 0.4f, r) *
                     std::pow(1 - t, 2.0f) * 2.0f;
        return ArtColour{0.55f, 0.75f, 1, 0} * ring + ArtColour{1, 1, 1, 0} * flash + ArtColour{0.75f, 0.5f, 1, 0} * rays;
    };
    Atlas(w, "explosion_B_1", 0, 32, burst);
    Atlas(w, "explosion_B_2", 16, 32, burst);

    auto orb = [&](int f, float x, float y) {
        float r = std::sqrt(x * x + y * y), a = std::atan2(y, x);
        float phase = 2 * kPi / 6 * f / 16.0f;
        float pulse = 0.8f + 0.2f * std::cos(2 * kPi * f / 16.0f);
        float rays = std::pow(std::fabs(std::cos(3 * (a - phase))), 24.0f) * SmoothStep(0.95f, 0.25f, r);
        float core = std::exp(-std::pow(r / (0.22f * pulse), 2.0f));
        float halo = std::exp(-std::pow(r / 0.5f, 2.0f)) * 0.35f * pulse;
        return ArtColour{1, 0.4f, 1, 0} * (rays * 0.8f + halo) + ArtColour{1, 0.9f, 1, 0} * core;
    };
    Atlas(w, "ebomb_A", 0, 16, orb);

    auto grid = [&](int f, float x, float y) {
        float t = f / 31.0f, r = std::sqrt(x * x + y * y);
        float d = HexEdge(x * 3.6f + 10, y * 3.6f + 10) / 3.6f * 32; // texels
        float line = std::exp(-d * d / 1.2f);
        float wave = std::exp(-std::pow((r - t * 0.95f) / 0.14f, 2.0f)) + 0.18f * (1 - t);
        float fade = SmoothStep(1.0f, 0.55f, r) * (1 - 0.6f * t);
        float k = (line + 0.12f) * wave * fade;
        return ArtColour{0.35f, 0.8f, 1, 0} * k + ArtColour{1, 1, 1, 0} * (line * wave * fade * 0.3f);
    };
    Atlas(w, "shgrid_A_1", 0, 32, grid);
    Atlas(w, "shgrid_A_2", 16, 32, grid);

    // Electric crackle: forked bolts from the middle, drawn as strokes per frame.
    for (int half = 0; half < 2; ++half) {
        ArtCanvas c(256, 256);
        for (int i = 0; i < 16; ++i) {
            int f = half * 16 + i;
            float t = f / 31.0f;
            int cx0 = (i % 4) * 64, cy0 = (i / 4) * 64;
            ArtNoise bolt(1000 + f);
            float env = std::pow(1 - t, 0.8f) * (0.65f + 0.35f * bolt.Next());
            int bolts = 3 + static_cast<int>(bolt.Next() * 3);
            for (int b = 0; b < bolts; ++b) {
                float x = 32 + bolt.Range(-6, 6), y = 32 + bolt.Range(-6, 6);
                float dir = bolt.Range(0, 2 * kPi);
                int steps = 6 + static_cast<int>(bolt.Next() * 6 * (0.5f + t));
                for (int s = 0; s < steps; ++s) {
                    dir += bolt.Range(-0.9f, 0.9f);
                    float len = bolt.Range(2.5f, 5.5f);
                    float nx = x + std::cos(dir) * len, ny = y + std::sin(dir) * len;
                    float fade = env * (1 - s / static_cast<float>(steps + 2));
                    c.AddLine(cx0 + x, cy0 + y, cx0 + nx, cy0 + ny, 0.8f, ArtColour{0.85f, 0.95f, 1, 0} * fade, cx0,
                              cy0, cx0 + 64, cy0 + 64);
                    c.AddLine(cx0 + x, cy0 + y, cx0 + nx, cy0 + ny, 3.0f, ArtColour{0.15f, 0.35f, 1, 0} * (fade * 0.25f),
                              cx0, cy0, cx0 + 64, cy0 + 64);
                    x = nx;
                    y = ny;
                }
            }
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    float dx = (x + 0.5f - 32) / 32, dy = (y + 0.5f - 32) / 32;
                    float k = SmoothStep(0.95f, 0.6f, std::sqrt(dx * dx + dy * dy));
                    ArtColour& p = c.At(cx0 + x, cy0 + y);
                    p = p * k + ArtColour{0.1f, 0.2f, 0.5f, 0} * (std::exp(-(dx * dx + dy * dy) * 6) * env * 0.4f);
                    p.a = 1;
                }
        }
        w.Save(c, half ? "fx/ionize_A_2" : "fx/ionize_A_1", true);
    }
}

// Damage overlay: drawn with blend mode 6 (destination x (1 - source)), so white darkens.
void Damage(Writer& w)
{
    ArtNoise n(31), m(32);
    ArtCanvas c(128, 128);
    c.Shade(2, [&](float x, float y) {
        float s = n.Fbm2(x / 32, y / 32, 5, 4, 4);
        float scorch = SmoothStep(0.5f, 0.72f, s);
        float crackNoise = m.Fbm2(x / 16, y / 16, 4, 8, 8);
        float crack = std::exp(-std::pow((crackNoise - 0.5f) / 0.015f, 2.0f)) * SmoothStep(0.42f, 0.6f, s);
        return Grey(Clamp01(scorch * 0.85f + crack * 0.8f));
    });
    w.Save(c, "fx/damage", true);
}

// The nebula of every space backdrop, tiling both ways.
void Mist(Writer& w)
{
    ArtNoise n(41), warp(42);
    ArtCanvas c(256, 256);
    c.Shade(2, [&](float x, float y) {
        float u = x / 64, v = y / 64; // 4 lattice cells over the picture
        float q = warp.Fbm2(u, v, 4, 4, 4);
        float s = n.Fbm2(u + 1.7f * q, v + 1.3f * q, 6, 4, 4, 0.55f);
        return Grey(SmoothStep(0.3f, 0.85f, s));
    });
    w.Save(c, "starfields/mist", true);
}

// The wisps of the hand-placed nebula clouds of stored system backdrops: soft filaments that
// fade to nothing at the picture's rim (the patches stretch it once over their grid).
void Nebula(Writer& w)
{
    ArtNoise n(43), warp(44);
    ArtCanvas c(256, 256);
    c.Shade(2, [&](float x, float y) {
        float u = x / 64, v = y / 64;
        float q = warp.Fbm2(u * 1.3f, v * 1.3f, 5, 5, 4);
        float s = n.Fbm2(u + 2.4f * q, v + 2.1f * q, 6, 4, 4, 0.6f);
        float dx = x / 128 - 1, dy = y / 128 - 1;
        float rim = SmoothStep(1.0f, 0.55f, std::sqrt(dx * dx + dy * dy));
        float filament = std::pow(SmoothStep(0.35f, 0.95f, s), 1.6f);
        return Grey(filament * rim);
    });
    w.Save(c, "starfields/nebula", true);
}

// ---- planets ---------------------------------------------------------------------------

// An equirectangular map: u = longitude, v = 0 at the north pole; shade gets the point
// on the unit sphere.
void Planet(Writer& w, const std::string& name, const std::function<ArtColour(float, float, float, float)>& f)
{
    ArtCanvas c(256, 128);
    c.Shade(2, [&](float x, float y) {
        float lon = x / 256 * 2 * kPi, lat = kPi / 2 - y / 128 * kPi;
        return f(std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon), lat);
    });
    w.Save(c, "planets/" + name);
}

// The craters of the rock surface: a point on the unit sphere and an angular radius.
struct Crater {
    float x, y, z, r;
};

std::vector<Crater> RockCraters()
{
    std::vector<Crater> craters;
    ArtNoise cr(52);
    for (int i = 0; i < 45; ++i) {
        float z = cr.Range(-1, 1), a = cr.Range(0, 2 * kPi), s = std::sqrt(1 - z * z);
        craters.push_back({s * std::cos(a), z, s * std::sin(a), 0.04f + 0.18f * std::pow(cr.Next(), 3.0f)});
    }
    return craters;
}

// The distance of a point from a crater's centre in crater radii.
float CraterDistance(const Crater& k, float x, float y, float z)
{
    return std::acos(std::clamp(x * k.x + y * k.y + z * k.z, -1.0f, 1.0f)) / k.r;
}

// The noise of all planet surfaces; their relief maps read the same fields.
constexpr uint32_t kPlanetSeed = 51;

void Planets(Writer& w)
{
    ArtNoise n(kPlanetSeed);
    const std::vector<Crater> craters = RockCraters();
    Planet(w, "rock", [&](float x, float y, float z, float) {
        float h = n.Fbm3(x * 3 + 10, y * 3, z * 3, 6);
        ArtColour col = Lerp(Rgb(0x3E3630), Rgb(0xA99B88), SmoothStep(0.25f, 0.75f, h));
        float shade = 0;
        for (const Crater& k : craters) {
            float d = CraterDistance(k, x, y, z);
            if (d < 1.3f)
                shade += d < 1 ? -0.22f * (1 - d * d) + 0.3f * SmoothStep(0.75f, 1.0f, d) : 0.3f * SmoothStep(1.3f, 1.0f, d);
        }
        return col * (1 + shade);
    });
    Planet(w, "ice", [&](float x, float y, float z, float lat) {
        float h = n.Fbm3(x * 2.5f, y * 2.5f + 7, z * 2.5f, 5);
        float crack = std::exp(-std::pow((n.Fbm3(x * 5, y * 5, z * 5 + 3, 4) - 0.5f) / 0.012f, 2.0f));
        ArtColour col = Lerp(Rgb(0x7FA8C4), Rgb(0xE6F0F6), SmoothStep(0.3f, 0.7f, h));
        col = Lerp(col, Rgb(0xFFFFFF), SmoothStep(0.9f, 1.2f, std::fabs(lat) + h * 0.3f));
        return Lerp(col, Rgb(0x3C7898), crack * 0.7f);
    });
    Planet(w, "gasgiant", [&](float x, float y, float z, float lat) {
        float turb = n.Fbm3(x * 2, y * 2 + 20, z * 2, 5);
        float band = std::sin(lat * 14 + turb * 3.5f) * 0.5f + 0.5f;
        float fine = std::sin(lat * 41 + turb * 6) * 0.5f + 0.5f;
        ArtColour col = Lerp(Rgb(0xB7793F), Rgb(0xE9D3AA), band);
        col = Lerp(col, Rgb(0x8F5430), fine * 0.25f);
        // A storm oval in the southern belt.
        float dl = (lat + 0.35f) / 0.09f, dz = std::atan2(z, x) / 0.25f - 1.0f;
        float storm = std::exp(-(dl * dl + dz * dz));
        return Lerp(col, Rgb(0xC4502E), storm * 0.8f);
    });
    // A cold giant: blue-green bands under a haze, a pale polar cap.
    Planet(w, "gas", [&](float x, float y, float z, float lat) {
        float turb = n.Fbm3(x * 1.6f + 40, y * 1.6f, z * 1.6f, 5);
        float band = std::sin(lat * 9 + turb * 4.0f) * 0.5f + 0.5f;
        float fine = std::sin(lat * 33 + turb * 7) * 0.5f + 0.5f;
        ArtColour col = Lerp(Rgb(0x2F6F86), Rgb(0x9FD3CF), band);
        col = Lerp(col, Rgb(0x1E4A66), fine * 0.3f);
        return Lerp(col, Rgb(0xDCEFF0), SmoothStep(1.05f, 1.4f, std::fabs(lat) + turb * 0.2f));
    });
    Planet(w, "lava", [&](float x, float y, float z, float) {
        float h = n.Fbm3(x * 3 + 30, y * 3, z * 3, 5);
        float c1 = std::exp(-std::pow((n.Fbm3(x * 4, y * 4 + 9, z * 4, 4) - 0.5f) / 0.03f, 2.0f));
        float pool = SmoothStep(0.62f, 0.7f, h);
        ArtColour crust = Lerp(Rgb(0x1C1310), Rgb(0x4A3A30), n.Fbm3(x * 9, y * 9, z * 9, 3));
        float glow = Clamp01(c1 + pool);
        return Lerp(crust, Lerp(Rgb(0xD63C0C), Rgb(0xFFD060), glow * glow), glow);
    });
    // The missions' own looks of their bodies (the surface a mission's scene names):
    // Ashmere under drifting ash, Brume's bands gone green, Sill scarred by the relay's
    // work, Orrin's day side with bright cloud bands.
    Planet(w, "lava_ashfall", [&](float x, float y, float z, float) {
        float h = n.Fbm3(x * 3 + 30, y * 3, z * 3, 5);
        float c1 = std::exp(-std::pow((n.Fbm3(x * 4, y * 4 + 9, z * 4, 4) - 0.5f) / 0.03f, 2.0f));
        float pool = SmoothStep(0.62f, 0.7f, h);
        ArtColour crust = Lerp(Rgb(0x1C1310), Rgb(0x4A3A30), n.Fbm3(x * 9, y * 9, z * 9, 3));
        float glow = Clamp01(c1 + pool);
        ArtColour ground = Lerp(crust, Lerp(Rgb(0xD63C0C), Rgb(0xFFD060), glow * glow), glow);
        // Plumes: long streaks of ash blown eastwards, thick enough to hide the glow.
        float streak = n.Fbm3(x * 1.5f + 70, y * 7, z * 1.5f, 5);
        float ash = SmoothStep(0.5f, 0.72f, streak);
        return Lerp(ground, Lerp(Rgb(0x5A534E), Rgb(0x9A918A), n.Fbm3(x * 6, y * 6 + 3, z * 6, 3)), ash * 0.85f);
    });
    Planet(w, "gas_green", [&](float x, float y, float z, float lat) {
        float turb = n.Fbm3(x * 1.6f + 90, y * 1.6f, z * 1.6f, 5);
        float band = std::sin(lat * 11 + turb * 4.0f) * 0.5f + 0.5f;
        float fine = std::sin(lat * 37 + turb * 7) * 0.5f + 0.5f;
        ArtColour col = Lerp(Rgb(0x2F7A4E), Rgb(0xB6DDA0), band);
        col = Lerp(col, Rgb(0x1D4F36), fine * 0.3f);
        return Lerp(col, Rgb(0xE2F2D8), SmoothStep(1.05f, 1.4f, std::fabs(lat) + turb * 0.2f));
    });
    Planet(w, "ice_scarred", [&](float x, float y, float z, float lat) {
        float h = n.Fbm3(x * 2.5f, y * 2.5f + 7, z * 2.5f, 5);
        float crack = std::exp(-std::pow((n.Fbm3(x * 5, y * 5, z * 5 + 3, 4) - 0.5f) / 0.02f, 2.0f));
        float scar = std::exp(-std::pow((n.Fbm3(x * 3 + 11, y * 3, z * 3, 3) - 0.5f) / 0.05f, 2.0f));
        ArtColour col = Lerp(Rgb(0x6F94AE), Rgb(0xDCE8F0), SmoothStep(0.3f, 0.7f, h));
        col = Lerp(col, Rgb(0xFFFFFF), SmoothStep(0.9f, 1.2f, std::fabs(lat) + h * 0.3f));
        col = Lerp(col, Rgb(0x2A4E66), crack * 0.8f);
        return Lerp(col, Rgb(0x4A4440), scar * 0.6f);
    });
    Planet(w, "gas_bright", [&](float x, float y, float z, float lat) {
        float turb = n.Fbm3(x * 1.8f + 120, y * 1.8f, z * 1.8f, 5);
        float band = std::sin(lat * 13 + turb * 4.5f) * 0.5f + 0.5f;
        float fine = std::sin(lat * 45 + turb * 8) * 0.5f + 0.5f;
        ArtColour col = Lerp(Rgb(0x3C8AA0), Rgb(0xF0F4E6), band);
        col = Lerp(col, Rgb(0x24607A), fine * 0.25f);
        return Lerp(col, Rgb(0xF4FAFA), SmoothStep(1.0f, 1.35f, std::fabs(lat) + turb * 0.2f));
    });
    Planet(w, "sun", [&](float x, float y, float z, float) {
        float g = n.Fbm3(x * 10, y * 10, z * 10 + 50, 4);
        float big = n.Fbm3(x * 2.5f, y * 2.5f, z * 2.5f + 80, 3);
        float k = Clamp01(0.45f + (g - 0.5f) * 1.4f + (big - 0.5f) * 0.8f);
        return Lerp(Rgb(0xE8701C), Rgb(0xFFF2B0), k);
    });
}

// Planet rings: v runs from the inner edge (top row) to the outer one, u once round. Dusty
// bands of ice with gaps; alpha carries the density, so the rings let the stars through.
void Rings(Writer& w)
{
    ArtNoise n(53);
    ArtCanvas c(64, 128);
    c.Shade(2, [&](float, float y) {
        float v = y / 128;
        float bands = n.Fbm2(v * 24, 0.5f, 4, 24, 1);
        float fine = 0.5f + 0.5f * std::sin(v * 150 + bands * 4);
        float density = SmoothStep(0.0f, 0.08f, v) * SmoothStep(1.0f, 0.9f, v) * (0.35f + 0.65f * bands);
        density *= 0.75f + 0.25f * fine;
        // The dark gap a third of the way out.
        density *= 1.0f - 0.85f * std::exp(-std::pow((v - 0.62f) / 0.025f, 2.0f));
        ArtColour col = Lerp(Rgb(0x9C8C78), Rgb(0xEDE4D4), bands);
        col.a = Clamp01(density);
        return col;
    });
    w.Save(c, "planets/rings");
}

// ---- planet relief ---------------------------------------------------------------------

// The tangent-space normal map of a planet surface (the game looks it up in a "bump" folder
// beside the surface): the same equirectangular layout, x along u (east), y along v (south),
// 0.5 + 0.5 n. height gets a point on the unit sphere and returns its height in radii; the
// slopes are taken over half a texel on the sphere itself, so the poles and the seam at
// u = 0 need no care of their own.
void Relief(Writer& w, const std::string& name, const std::function<float(float, float, float)>& height, int width = 256,
            int rows = 128)
{
    const float step = kPi / rows * 0.5f;
    auto at = [&](float x, float y, float z) {
        const float len = std::sqrt(x * x + y * y + z * z);
        return height(x / len, y / len, z / len);
    };
    ArtCanvas c(width, rows);
    c.Shade(2, [&](float tx, float ty) {
        const float lon = tx / width * 2 * kPi, lat = kPi / 2 - ty / rows * kPi;
        const float cl = std::cos(lat), sl = std::sin(lat), co = std::cos(lon), so = std::sin(lon);
        const float p[3] = {cl * co, sl, cl * so};
        const float east[3] = {-so, 0, co}, south[3] = {sl * co, -cl, sl * so};
        auto slope = [&](const float* d) {
            const float a = at(p[0] + d[0] * step, p[1] + d[1] * step, p[2] + d[2] * step);
            const float b = at(p[0] - d[0] * step, p[1] - d[1] * step, p[2] - d[2] * step);
            return (a - b) / (2 * step);
        };
        float nx = -slope(east), ny = -slope(south), nz = 1.0f;
        const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= len, ny /= len, nz /= len;
        return ArtColour{0.5f + 0.5f * nx, 0.5f + 0.5f * ny, 0.5f + 0.5f * nz, 1.0f};
    });
    // The samples' average of a texel across a steep edge comes out short: whole again.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            ArtColour& t = c.At(x, y);
            const float v[3] = {t.r * 2 - 1, t.g * 2 - 1, t.b * 2 - 1};
            const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            t = {0.5f + 0.5f * v[0] / len, 0.5f + 0.5f * v[1] / len, 0.5f + 0.5f * v[2] / len, 1.0f};
        }
    w.Save(c, "planets/bump/" + name);
}

// A groove along the lines where a noise field crosses one half: 1 on the line, falling off
// over width (in noise values).
float Groove(float field, float width) { return std::exp(-std::pow((field - 0.5f) / width, 2.0f)); }

// The relief of every planet surface, following what its picture shows: the rock's craters
// (a bowl, a raised rim and its ejecta), its highlands and rubble; the ice's cracks as
// grooves between low ridges on gently rolling plains; the lava's crust raised and broken
// above the glowing channels and the still pools; the ash drifts smoothing the lava beneath
// them; the gas giants' bands, their cloud tops nearly flat; the dusty moons that wear the
// rings' picture, its bands as low ridges. The sun has none.
void PlanetReliefs(Writer& w)
{
    ArtNoise n(kPlanetSeed);
    ArtNoise rough(54);
    const std::vector<Crater> craters = RockCraters();
    Relief(w, "rock", [&](float x, float y, float z) {
        float h = 0.03f * SmoothStep(0.25f, 0.75f, n.Fbm3(x * 3 + 10, y * 3, z * 3, 6));
        h += 0.006f * rough.Fbm3(x * 24, y * 24, z * 24, 3);
        for (const Crater& k : craters) {
            const float d = CraterDistance(k, x, y, z);
            if (d < 1.6f) {
                const float bowl = d < 1 ? -0.6f * (1 - d * d) : 0.0f;
                const float rim = 0.3f * std::exp(-std::pow((d - 1.0f) / 0.18f, 2.0f));
                const float ejecta = d > 1 ? 0.08f * SmoothStep(1.6f, 1.0f, d) : 0.08f;
                h += k.r * 0.35f * (bowl + rim + ejecta);
            }
        }
        return h;
    });
    auto ice = [&](float x, float y, float z, float crackWidth) {
        float h = 0.02f * n.Fbm3(x * 2.5f, y * 2.5f + 7, z * 2.5f, 5);
        const float field = n.Fbm3(x * 5, y * 5, z * 5 + 3, 4);
        // The crack a narrow groove (a texel or so wide, wider than the line the picture
        // draws), a low ridge to either side of it.
        h -= 0.004f * Groove(field, crackWidth);
        h += 0.003f * Groove(field, crackWidth * 3.0f);
        return h;
    };
    Relief(w, "ice", [&](float x, float y, float z) { return ice(x, y, z, 0.06f); });
    Relief(w, "ice_scarred", [&](float x, float y, float z) {
        // Scars gouged deep across the cracked plains, their edges thrown up.
        const float field = n.Fbm3(x * 3 + 11, y * 3, z * 3, 3);
        return ice(x, y, z, 0.07f) - 0.008f * Groove(field, 0.07f) + 0.004f * Groove(field, 0.18f);
    });
    auto lava = [&](float x, float y, float z) {
        const float h = n.Fbm3(x * 3 + 30, y * 3, z * 3, 5);
        const float flow = n.Fbm3(x * 4, y * 4 + 9, z * 4, 4);
        const float channel = Groove(flow, 0.05f), levee = Groove(flow, 0.14f);
        const float pool = SmoothStep(0.58f, 0.7f, h);
        // The crust: plates of cooled rock, rough, standing over the melt.
        float crust = 0.008f + 0.010f * n.Fbm3(x * 9, y * 9, z * 9, 3) + 0.005f * rough.Fbm3(x * 20, y * 20, z * 20, 3);
        crust += 0.004f * levee;
        return crust * (1 - Clamp01(channel + pool));
    };
    Relief(w, "lava", lava);
    Relief(w, "lava_ashfall", [&](float x, float y, float z) {
        const float ash = SmoothStep(0.5f, 0.72f, n.Fbm3(x * 1.5f + 70, y * 7, z * 1.5f, 5)) * 0.85f;
        // Under the ash the ground is smoothed over; the drifts run in long low dunes.
        const float drift = 0.008f + 0.003f * n.Fbm3(x * 6, y * 6 + 3, z * 6, 3);
        return lava(x, y, z) * (1 - ash) + drift * ash;
    });
    // Gas giants: the bands' edges a trace higher than their middles, the cloud tops of the
    // fine bands and the turbulence barely there.
    auto bands = [&](float lat, float turb, float bandFreq, float bandTurb, float fineFreq, float fineTurb) {
        const float band = std::sin(lat * bandFreq + turb * bandTurb) * 0.5f + 0.5f;
        const float fine = std::sin(lat * fineFreq + turb * fineTurb) * 0.5f + 0.5f;
        return 0.0025f * band + 0.0008f * fine + 0.001f * turb;
    };
    auto latitude = [](float y) { return std::asin(std::clamp(y, -1.0f, 1.0f)); };
    Relief(w, "gasgiant", [&](float x, float y, float z) {
        const float lat = latitude(y), turb = n.Fbm3(x * 2, y * 2 + 20, z * 2, 5);
        // The storm oval rises as a low dome.
        const float dl = (lat + 0.35f) / 0.09f, dz = std::atan2(z, x) / 0.25f - 1.0f;
        return bands(lat, turb, 14, 3.5f, 41, 6) + 0.003f * std::exp(-(dl * dl + dz * dz));
    });
    Relief(w, "gas", [&](float x, float y, float z) {
        return bands(latitude(y), n.Fbm3(x * 1.6f + 40, y * 1.6f, z * 1.6f, 5), 9, 4, 33, 7);
    });
    Relief(w, "gas_green", [&](float x, float y, float z) {
        return bands(latitude(y), n.Fbm3(x * 1.6f + 90, y * 1.6f, z * 1.6f, 5), 11, 4, 37, 7);
    });
    Relief(w, "gas_bright", [&](float x, float y, float z) {
        return bands(latitude(y), n.Fbm3(x * 1.8f + 120, y * 1.8f, z * 1.8f, 5), 13, 4.5f, 45, 8);
    });
    // The rings' picture (its rows the latitudes, as on a moon) and its noise.
    ArtNoise ring(53);
    Relief(
        w, "rings",
        [&](float, float y, float) {
            const float v = 0.5f - latitude(y) / kPi;
            const float band = ring.Fbm2(v * 24, 0.5f, 4, 24, 1);
            const float fine = 0.5f + 0.5f * std::sin(v * 150 + band * 4);
            return 0.006f * band + 0.0015f * fine;
        },
        64, 128);
}

// ---- hull textures ---------------------------------------------------------------------

struct Rect {
    int x, y, w, h;
};

// Splits a square tile into panels; edges at 0 keep the tile seamless.
void SplitPanels(ArtNoise& n, Rect r, int minSize, std::vector<Rect>& out)
{
    bool splitX = r.w >= 2 * minSize && (r.w >= r.h || r.h < 2 * minSize);
    bool splitY = r.h >= 2 * minSize;
    if ((!splitX && !splitY) || (r.w <= 2 * minSize && r.h <= 2 * minSize && n.Next() < 0.35f)) {
        out.push_back(r);
        return;
    }
    if (splitX) {
        int cut = minSize * (1 + static_cast<int>(n.Next() * (r.w / minSize - 1)));
        SplitPanels(n, {r.x, r.y, cut, r.h}, minSize, out);
        SplitPanels(n, {r.x + cut, r.y, r.w - cut, r.h}, minSize, out);
    } else {
        int cut = minSize * (1 + static_cast<int>(n.Next() * (r.h / minSize - 1)));
        SplitPanels(n, {r.x, r.y, r.w, cut}, minSize, out);
        SplitPanels(n, {r.x, r.y + cut, r.w, r.h - cut}, minSize, out);
    }
}

void Panels(Writer& w, const std::string& name, int size, uint32_t seed, ArtColour base, ArtColour line,
            ArtColour light, ArtColour stripe)
{
    ArtNoise n(seed);
    std::vector<Rect> panels;
    SplitPanels(n, {0, 0, size, size}, size / 8, panels);
    std::vector<float> tint, kind;
    for (size_t i = 0; i < panels.size(); ++i) {
        tint.push_back(n.Range(-0.05f, 0.05f));
        kind.push_back(n.Next());
    }
    ArtCanvas c(size, size);
    for (size_t i = 0; i < panels.size(); ++i) {
        const Rect& r = panels[i];
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) {
                int lx = x - r.x, ly = y - r.y;
                float grain = (n.Fbm2(x / 8.0f, y / 8.0f, 3, size / 8, size / 8) - 0.5f) * 0.08f;
                ArtColour col = base * (1 + tint[i] + grain);
                if (kind[i] > 0.82f && r.h >= 8 && ly % 4 == 2 && lx > 2 && lx < r.w - 3)
                    col = line; // vent slits
                if (kind[i] < 0.12f && stripe.a > 0 && r.w >= size / 4)
                    col = ((lx + ly) / 4) % 2 ? stripe : col * 0.35f; // hazard stripes
                if (lx == 0 || ly == 0)
                    col = line;
                else if (lx == 1 || ly == 1)
                    col = light;
                if ((lx == 3 || lx == r.w - 3) && (ly == 3 || ly == r.h - 3))
                    col = line * 0.9f; // rivets
                col.a = 1;
                c.At(x, y) = col;
            }
        }
    }
    w.Save(c, "meshes/" + name);
}

void HullTextures(Writer& w)
{
    Panels(w, "ships/hull", 128, 61, Rgb(0xB9B7B1), Rgb(0x75736D), Rgb(0xD6D4CE), ArtColour{});
    Panels(w, "stations/station", 128, 62, Rgb(0xB8B1A6), Rgb(0x736C62), Rgb(0xD2CCC2), Rgb(0xE07A20));
    Panels(w, "devices/device", 64, 63, Rgb(0x7E8892), Rgb(0x4A525B), Rgb(0x9AA4AE), ArtColour{});

    ArtNoise n(64);
    {
        ArtCanvas c(64, 64);
        c.Shade(1, [&](float x, float y) {
            float g = (n.Fbm2(x / 8, y / 8, 3, 8, 8) - 0.5f) * 0.12f;
            int ix = static_cast<int>(x);
            float groove = ix % 8 == 0 ? 0.55f : ix % 8 == 1 ? 1.2f : 1.0f;
            ArtColour col = Rgb(0x454C55) * ((1 + g) * groove);
            col.a = 1;
            return col;
        });
        w.Save(c, "meshes/ships/trim");
    }
    {
        ArtCanvas c(64, 64);
        c.Shade(1, [&](float x, float y) {
            int iy = static_cast<int>(y);
            float g = (n.Fbm2(x / 8, y / 8, 3, 8, 8) - 0.5f) * 0.08f;
            ArtColour col = Rgb(0x2E6DB4) * (1 + g);
            if (iy == 6 || iy == 57)
                col = Rgb(0xE8EEF2);
            if (iy < 3 || iy > 60)
                col = Rgb(0xAEB9C2);
            col.a = 1;
            return col;
        });
        w.Save(c, "meshes/ships/accent");
    }
    {
        ArtCanvas c(32, 32);
        c.Shade(4, [](float x, float y) {
            float dx = (x - 16) / 16, dy = (y - 16) / 16, r = std::sqrt(dx * dx + dy * dy);
            ArtColour col = Lerp(Rgb(0xFFFFFF), Rgb(0x5FD8FF), SmoothStep(0.0f, 0.6f, r));
            col = Lerp(col, Rgb(0x2848B0), SmoothStep(0.6f, 1.2f, r));
            col.a = 1 - 0.5f * SmoothStep(0.2f, 1.2f, r);
            return col;
        });
        w.Save(c, "meshes/ships/glow");
    }
    {
        ArtNoise lit(65);
        ArtCanvas c(64, 64);
        c.Shade(1, [&](float x, float y) {
            int ix = static_cast<int>(x), iy = static_cast<int>(y);
            ArtColour col = Rgb(0x2A3038);
            if (iy % 8 >= 3 && iy % 8 <= 4 && ix % 6 >= 1 && ix % 6 <= 3) {
                bool on = lit.Hash(ix / 6, iy / 8) > 0.25f;
                col = on ? Lerp(Rgb(0xFFE6A0), Rgb(0xBFEFFF), lit.Hash(ix / 6, iy / 8, 1)) : Rgb(0x1A1E24);
            }
            return col;
        });
        w.Save(c, "meshes/ships/lights");
    }
    {
        ArtCanvas c(64, 64);
        c.Shade(3, [](float x, float y) {
            float d = HexEdge(x / 16 + 0.25f, y / 16 * 1.1547f) * 16;
            float line = std::exp(-d * d / 0.8f);
            return ArtColour{0.75f + 0.25f * line, 0.9f + 0.1f * line, 1.0f, 0.35f + 0.55f * line};
        });
        w.Save(c, "meshes/props/glass");
    }
    {
        ArtCanvas c(64, 64);
        c.Shade(1, [&](float x, float y) {
            float g = n.Fbm2(x / 4, y / 4, 4, 16, 16);
            int ix = static_cast<int>(x), iy = static_cast<int>(y);
            ArtColour col = Rgb(0x8C8A84) * (0.85f + 0.3f * g);
            if (ix % 32 == 0 || iy % 32 == 0)
                col = col * 0.7f;
            col.a = 1;
            return col;
        });
        w.Save(c, "meshes/props/concrete");
    }
}

// The lighting lookup of the bump-mapped programs: u = N.L, v = N.H; the colour is the
// diffuse term, the alpha the highlight (power 20, the meshes' own), none where the light
// is behind the surface.
// The blank name plate a hull shows where the battle writes no name: the dark blue-green
// of the plates with a thin pale rim.
void InscriptionPlate(Writer& w)
{
    ArtCanvas c(256, 64);
    c.Shade(1, [](float x, float y) {
        const bool rim = x < 3 || x >= 253 || y < 3 || y >= 61;
        return rim ? ArtColour{0.45f, 0.55f, 0.6f, 1} : ArtColour{0.0f, 0.05f, 0.1f, 1};
    });
    w.Save(c, "meshes/__inscription__");
}

void IllumMap(Writer& w)
{
    ArtCanvas c(64, 64);
    c.Shade(1, [](float x, float y) {
        const float nl = x / 63.0f, nh = y / 63.0f;
        const float spec = std::pow(std::clamp(nh, 0.0f, 1.0f), 20.0f) * SmoothStep(0.0f, 0.08f, nl);
        return ArtColour{nl, nl, nl, spec};
    });
    w.Save(c, "fx/illum_map");
}

// Tangent-space normal map of the hull panels (the same layout as ships/hull): grooves
// along the panel seams, raised rivets, a faint grain. x along u, y along v, 0.5 + 0.5 n.
void HullNormals(Writer& w)
{
    const int size = 128;
    ArtNoise n(61);
    std::vector<Rect> panels;
    SplitPanels(n, {0, 0, size, size}, size / 8, panels);
    std::vector<float> height(size_t(size) * size, 1.0f);
    ArtNoise grain(66);
    for (const Rect& r : panels)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                const int lx = x - r.x, ly = y - r.y;
                float h = 1.0f + (grain.Fbm2(x / 8.0f, y / 8.0f, 3, size / 8, size / 8) - 0.5f) * 0.15f;
                if (lx == 0 || ly == 0)
                    h = 0.0f; // seam
                else if (lx == 1 || ly == 1)
                    h = 0.6f;
                if ((lx == 3 || lx == r.w - 3) && (ly == 3 || ly == r.h - 3))
                    h = 1.8f; // rivet
                height[size_t(y) * size + x] = h;
            }
    auto at = [&](int x, int y) { return height[size_t((y + size) % size) * size + size_t((x + size) % size)]; };
    ArtCanvas c(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float depth = 2.5f;
            float nx = -(at(x + 1, y) - at(x - 1, y)) * 0.5f * depth, ny = -(at(x, y + 1) - at(x, y - 1)) * 0.5f * depth;
            float nz = 1.0f, len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len, ny /= len, nz /= len;
            c.At(x, y) = ArtColour{0.5f + 0.5f * nx, 0.5f + 0.5f * ny, 0.5f + 0.5f * nz, 1.0f};
        }
    w.Save(c, "meshes/ships/hull_bump");
}

} // namespace

bool MakeShaderArt(const std::string& dataDir)
{
    Writer w{dataDir};
    IllumMap(w);
    HullNormals(w);
    PlanetReliefs(w);
    return w.ok;
}

bool MakeTextures(const std::string& dataDir)
{
    Writer w{dataDir};
    Cursors(w);
    LoadingStrip(w);
    Flares(w);
    Trails(w);
    ExpRing(w);
    Lace(w);
    Animations(w);
    Damage(w);
    Mist(w);
    Nebula(w);
    Planets(w);
    Rings(w);
    HullTextures(w);
    InscriptionPlate(w);
    return MakeShaderArt(dataDir) && w.ok;
}
