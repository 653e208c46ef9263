// The pictures of the tactical interface: the warning indicators' pictograms, the tactic
// buttons, the page switch icons, the charge bar, the ship class silhouettes and the
// unidentified-ship picture. Pictograms are drawn light on transparent so that the panels
// can tint them with their state colours; silhouettes are seen from above, nose up.

#include "tools/art/ArtCanvas.h"
#include "tools/art/ArtGen.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// A pictogram: the union of strokes and filled shapes, coverage with soft edges.
struct Glyph {
    std::vector<std::function<float(float, float)>> parts; // signed distance, < 0 inside

    void Line(float ax, float ay, float bx, float by, float w)
    {
        parts.push_back([=](float x, float y) {
            const float dx = bx - ax, dy = by - ay;
            const float l2 = dx * dx + dy * dy;
            const float t = l2 > 0.0f ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0f, 1.0f) : 0.0f;
            const float px = ax + t * dx - x, py = ay + t * dy - y;
            return std::sqrt(px * px + py * py) - w * 0.5f;
        });
    }
    void Path(std::initializer_list<std::pair<float, float>> points, float w, bool closed = false)
    {
        std::vector<std::pair<float, float>> p(points);
        for (size_t i = 0; i + 1 < p.size(); ++i)
            Line(p[i].first, p[i].second, p[i + 1].first, p[i + 1].second, w);
        if (closed && p.size() > 2)
            Line(p.back().first, p.back().second, p.front().first, p.front().second, w);
    }
    void Disc(float cx, float cy, float r)
    {
        parts.push_back([=](float x, float y) { return std::hypot(x - cx, y - cy) - r; });
    }
    void Ring(float cx, float cy, float r, float w)
    {
        parts.push_back([=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - w * 0.5f; });
    }
    // An arc of a ring from angle a0 to a1 (radians, 0 = right, clockwise on screen).
    void Arc(float cx, float cy, float r, float w, float a0, float a1)
    {
        parts.push_back([=](float x, float y) {
            float a = std::atan2(y - cy, x - cx);
            while (a < a0)
                a += 2.0f * kPi;
            if (a <= a1)
                return std::fabs(std::hypot(x - cx, y - cy) - r) - w * 0.5f;
            const float e0 = std::hypot(x - cx - r * std::cos(a0), y - cy - r * std::sin(a0));
            const float e1 = std::hypot(x - cx - r * std::cos(a1), y - cy - r * std::sin(a1));
            return std::min(e0, e1) - w * 0.5f;
        });
    }
    void Box(float x0, float y0, float x1, float y1)
    {
        parts.push_back([=](float x, float y) {
            const float dx = std::max(x0 - x, x - x1), dy = std::max(y0 - y, y - y1);
            return std::max(dx, dy);
        });
    }
    // A filled convex polygon, its points in either turning order.
    void Poly(std::vector<std::pair<float, float>> p)
    {
        float area = 0.0f;
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            area += a.first * b.second - b.first * a.second;
        }
        const float turn = area >= 0.0f ? 1.0f : -1.0f;
        parts.push_back([p, turn](float x, float y) {
            float d = -1e9f;
            for (size_t i = 0; i < p.size(); ++i) {
                const auto& a = p[i];
                const auto& b = p[(i + 1) % p.size()];
                const float ex = b.first - a.first, ey = b.second - a.second;
                const float l = std::hypot(ex, ey);
                if (l <= 0.0f)
                    continue;
                // Distance outside the edge's line (positive away from the inside).
                d = std::max(d, turn * ((x - a.first) * ey - (y - a.second) * ex) / l);
            }
            return d;
        });
    }

    float Coverage(float x, float y) const
    {
        float d = 1e9f;
        for (const auto& f : parts)
            d = std::min(d, f(x, y));
        return std::clamp(0.5f - d, 0.0f, 1.0f);
    }
};

struct Out {
    std::string dir;
    bool ok = true;
    void Save(const ArtCanvas& c, const std::string& name) { ok = c.Save(dir + "/textures/icons/" + name + ".png") && ok; }
};

// A glyph drawn in a colour on a transparent picture of w x h (the glyph's units are the
// picture's texels).
ArtCanvas Draw(int w, int h, const Glyph& g, const ArtColour& colour = Rgb(0xFFFFFF))
{
    ArtCanvas c(w, h);
    c.Shade(4, [&](float x, float y) { return colour * g.Coverage(x, y); });
    return c;
}

// A glyph drawn on a gw x gh grid, stored at w x h (texture sides are powers of two).
ArtCanvas Scaled(int w, int h, float gw, float gh, const Glyph& g, const ArtColour& colour = Rgb(0xFFFFFF))
{
    ArtCanvas c(w, h);
    c.Shade(4, [&](float x, float y) { return colour * g.Coverage(x * gw / float(w), y * gh / float(h)); });
    return c;
}

// ---- the warning indicators: a 24 x 24 grid ----------------------------------------------------

void Shield(Glyph& g, float s)
{
    g.Path({{12 * s, 3 * s}, {20 * s, 6 * s}, {19 * s, 14 * s}, {12 * s, 21 * s}, {5 * s, 14 * s}, {4 * s, 6 * s}},
           2.0f * s, true);
}

void Warnings(Out& o)
{
    auto save = [&](const char* name, const Glyph& g) { o.Save(Scaled(32, 32, 24, 24, g), std::string("warn_") + name); };
    {
        Glyph g;
        Shield(g, 1.0f);
        g.Line(7, 17, 17, 7, 2.0f); // struck through
        save("grayshield", g);
    }
    {
        Glyph g;
        g.Line(5, 19, 18, 6, 2.6f);  // blade
        g.Line(4, 13, 11, 20, 2.2f); // guard
        g.Line(3, 21, 6, 18, 2.6f);  // grip
        save("sword", g);
    }
    {
        Glyph g;
        g.Disc(12, 12, 2.2f);
        for (int k = 0; k < 3; ++k) {
            const float a = -kPi / 2.0f + float(k) * 2.0f * kPi / 3.0f;
            g.Arc(12, 12, 6.5f, 5.0f, a - 0.5f, a + 0.5f);
        }
        save("radiation", g);
    }
    {
        Glyph g;
        g.Poly({{8, 4}, {16, 4}, {18, 13}, {6, 13}});
        g.Line(9, 16, 8, 21, 1.6f);
        g.Line(12, 16, 12, 22, 1.6f);
        g.Line(15, 16, 16, 21, 1.6f);
        save("engine", g);
    }
    {
        Glyph g;
        g.Box(3, 10, 15, 14);
        g.Box(15, 9, 19, 15);
        g.Line(13, 4, 21, 20, 1.8f);
        g.Line(21, 4, 13, 20, 1.8f);
        save("weaponlost", g);
    }
    {
        Glyph g;
        Shield(g, 1.0f);
        g.Line(12, 17, 12, 8, 2.0f);
        g.Path({{8, 11}, {12, 7}, {16, 11}}, 2.0f);
        save("shieldup", g);
    }
    {
        Glyph g;
        g.Disc(12, 7, 3.2f);
        g.Poly({{7, 12}, {17, 12}, {18, 18}, {6, 18}});
        g.Line(5, 21, 19, 21, 1.6f);
        save("crewlow", g);
    }
    {
        Glyph g;
        g.Path({{4, 7}, {18, 7}, {18, 17}, {4, 17}}, 1.6f, true);
        g.Box(19, 10, 21, 14);
        g.Box(6, 9, 9, 15); // one cell left
        save("supportlow", g);
    }
    {
        Glyph g;
        g.Path({{3, 4}, {11, 4}, {11, 20}, {3, 20}}, 1.6f, true);
        g.Line(9, 12, 21, 12, 2.0f);
        g.Path({{17, 8}, {21, 12}, {17, 16}}, 2.0f);
        save("evacuated", g);
    }
    {
        Glyph g;
        for (int k = 0; k < 3; ++k) {
            const float x = 6.0f + 6.0f * float(k);
            g.Box(x - 1.8f, 9, x + 1.8f, 20);
            g.Disc(x, 9, 1.8f);
        }
        save("ammo", g);
    }
    {
        Glyph g;
        g.Ring(12, 12, 8, 1.6f);
        g.Path({{8, 12}, {11, 15}, {16, 8}}, 2.2f);
        save("arrived", g);
    }
    {
        Glyph g;
        g.Arc(10, 12, 7, 1.6f, 0.8f, 2.0f * kPi - 0.8f);
        g.Line(10, 12, 21, 12, 2.0f);
        g.Path({{17, 8}, {21, 12}, {17, 16}}, 2.0f);
        save("escaped", g);
    }
    {
        Glyph g;
        g.Disc(6, 18, 2.0f);
        g.Arc(6, 18, 7, 1.6f, -kPi / 2.0f, 0.0f);
        g.Arc(6, 18, 12, 1.6f, -kPi / 2.0f, 0.0f);
        save("scanned", g);
    }
    {
        Glyph g;
        g.Poly({{7, 5}, {11, 14}, {3, 14}});
        g.Poly({{17, 5}, {21, 14}, {13, 14}});
        g.Line(4, 19, 20, 19, 2.0f);
        save("nomoresquad", g);
    }
    {
        Glyph g;
        g.Path({{5, 12}, {10, 18}, {19, 6}}, 3.0f);
        save("taskcompleted", g);
    }
    {
        Glyph g;
        g.Line(6, 6, 18, 18, 3.0f);
        g.Line(18, 6, 6, 18, 3.0f);
        save("taskfailed", g);
    }
    {
        Glyph g;
        g.Ring(12, 12, 7, 1.6f);
        g.Line(12, 2, 12, 7, 1.6f);
        g.Line(12, 17, 12, 22, 1.6f);
        g.Line(2, 12, 7, 12, 1.6f);
        g.Line(17, 12, 22, 12, 1.6f);
        g.Line(9, 9, 15, 15, 1.8f);
        g.Line(15, 9, 9, 15, 1.8f);
        save("targetdevicedestroyed", g);
    }
}

// ---- the tactic buttons -------------------------------------------------------------------

void Commands(Out& o)
{
    // Drawn on a 48 x 28 grid, the inside of the tactic button, in the middle of a 64 x 32
    // texture (texture sides are powers of two) with a clear margin round it: the button
    // shows its picture at the picture's own size, centred, so the drawing stays inside the
    // button and never reaches over the ship box beside the grid.
    auto save = [&](const char* name, const Glyph& g) {
        ArtCanvas c(64, 32);
        c.Shade(4, [&](float x, float y) { return Rgb(0xDFF6FF) * g.Coverage(x - 8.0f, y - 2.0f); });
        o.Save(c, std::string("command_") + name);
    };
    {
        Glyph g; // close in: an arrow into a target
        g.Line(6, 14, 30, 14, 2.2f);
        g.Path({{25, 9}, {30, 14}, {25, 19}}, 2.2f);
        g.Ring(38, 14, 5, 1.8f);
        g.Disc(38, 14, 1.8f);
        save("Close", g);
    }
    {
        Glyph g; // run away: an arrow leaving a target
        g.Ring(10, 14, 5, 1.8f);
        g.Disc(10, 14, 1.8f);
        g.Line(18, 14, 42, 14, 2.2f);
        g.Path({{37, 9}, {42, 14}, {37, 19}}, 2.2f);
        save("Runaway", g);
    }
    {
        Glyph g; // recon: an eye
        g.Arc(24, 24, 14, 1.8f, -kPi * 0.82f, -kPi * 0.18f);
        g.Arc(24, 4, 14, 1.8f, kPi * 0.18f, kPi * 0.82f);
        g.Disc(24, 14, 3.5f);
        save("Recon", g);
    }
    {
        Glyph g; // bombers: a flight of three
        g.Poly({{24, 4}, {28, 13}, {20, 13}});
        g.Poly({{14, 13}, {18, 22}, {10, 22}});
        g.Poly({{34, 13}, {38, 22}, {30, 22}});
        save("Bombers", g);
    }
    {
        Glyph g; // stealth: a dashed hull
        for (int k = 0; k < 5; ++k) {
            const float x = 8.0f + 7.0f * float(k);
            g.Line(x, 14, x + 4, 14, 2.0f);
        }
        g.Path({{36, 8}, {43, 14}, {36, 20}}, 1.6f);
        save("Stealth", g);
    }
    {
        Glyph g; // artillery: a high arc onto a target
        g.Arc(24, 24, 16, 1.8f, -kPi * 0.95f, -kPi * 0.05f);
        g.Box(4, 22, 12, 25);
        g.Line(36, 20, 44, 24, 2.0f);
        g.Line(44, 20, 36, 24, 2.0f);
        save("Artillery", g);
    }
    {
        Glyph g; // drain shields: a shield emptying
        Shield(g, 1.0f);
        g.Line(34, 5, 34, 20, 2.0f);
        g.Path({{30, 16}, {34, 21}, {38, 16}}, 2.0f);
        save("DrainShield", g);
    }
    {
        Glyph g; // destroy hull: a cracked hull
        g.Path({{6, 20}, {12, 8}, {36, 8}, {42, 20}}, 1.8f, true);
        g.Path({{24, 8}, {21, 13}, {26, 16}, {22, 20}}, 1.8f);
        save("DestroyHull", g);
    }
    {
        Glyph g; // attack devices: crosshair on a gear
        g.Ring(24, 14, 6, 3.0f);
        for (int k = 0; k < 6; ++k) {
            const float a = float(k) * kPi / 3.0f;
            g.Line(24 + 7.5f * std::cos(a), 14 + 7.5f * std::sin(a), 24 + 10.0f * std::cos(a),
                   14 + 10.0f * std::sin(a), 2.6f);
        }
        g.Line(8, 14, 13, 14, 1.6f);
        g.Line(35, 14, 40, 14, 1.6f);
        save("AttackDevice", g);
    }
}

// ---- page switches, charge bar, unidentified ship, class silhouettes ---------------------------

void Switches(Out& o)
{
    auto save = [&](const char* name, const Glyph& g) { o.Save(Scaled(32, 32, 24, 24, g), name); };
    {
        Glyph g; // the weapon page: a crosshair
        g.Ring(12, 12, 6.5f, 1.8f);
        g.Line(12, 2, 12, 8, 1.8f);
        g.Line(12, 16, 12, 22, 1.8f);
        g.Line(2, 12, 8, 12, 1.8f);
        g.Line(16, 12, 22, 12, 1.8f);
        save("commandpanelicon", g);
    }
    {
        Glyph g; // the repair page: a wrench
        g.Line(6, 18, 14, 10, 3.0f);
        g.Arc(16, 8, 4.5f, 2.6f, -kPi * 0.25f + 0.9f, 2.0f * kPi - kPi * 0.25f - 0.9f);
        save("repairpanelicon", g);
    }
    {
        Glyph g; // the command page: chevrons
        g.Path({{6, 8}, {12, 4}, {18, 8}}, 2.2f);
        g.Path({{6, 14}, {12, 10}, {18, 14}}, 2.2f);
        g.Path({{6, 20}, {12, 16}, {18, 20}}, 2.2f);
        save("controlpanelicon", g);
    }
    {
        Glyph g; // the formation button of the own-ship list: three hulls in a wedge
        g.Poly({{12, 3}, {15, 10}, {9, 10}});
        g.Poly({{6, 13}, {9, 20}, {3, 20}});
        g.Poly({{18, 13}, {21, 20}, {15, 20}});
        save("formation", g);
    }
    {
        Glyph g; // the mission status: an "i"
        g.Disc(12, 6, 2.2f);
        g.Line(12, 11, 12, 20, 3.0f);
        g.Line(9, 20, 15, 20, 2.0f);
        save("infoicon", g);
    }
    {
        // The charge bar: cells across, bright at the top.
        ArtCanvas c(64, 8);
        c.Shade(2, [](float x, float y) {
            if (std::fmod(x, 4.0f) > 3.0f)
                return ArtColour{};
            return Rgb(0xFFFFFF, 1.0f - 0.45f * y / 8.0f);
        });
        o.Save(c, "chargebar");
    }
}

// A hull seen from above, nose to the right, in a 64 x 32 picture: length and beam as
// fractions of the picture, wings (span, sweep) and engine pods.
struct Hull {
    const char* name;
    float length, beam, span, sweep;
    int pods;
    bool ring;
};

Glyph HullGlyph(const Hull& h)
{
    Glyph g;
    const float cx = 32.0f, cy = 16.0f, L = 30.0f * h.length, B = 7.0f * h.beam;
    g.Poly({{cx - L, cy - B}, {cx + L * 0.6f, cy - B * 0.6f}, {cx + L, cy}, {cx + L * 0.6f, cy + B * 0.6f},
            {cx - L, cy + B}});
    if (h.span > 0.0f) {
        const float s = 14.0f * h.span, back = L * h.sweep;
        g.Poly({{cx - back * 0.2f, cy - B}, {cx - back, cy - s}, {cx - back - 4.0f, cy - s}, {cx - back * 0.7f, cy - B}});
        g.Poly({{cx - back * 0.7f, cy + B}, {cx - back - 4.0f, cy + s}, {cx - back, cy + s}, {cx - back * 0.2f, cy + B}});
    }
    for (int k = 0; k < h.pods; ++k) {
        const float y = cy + (float(k) - float(h.pods - 1) * 0.5f) * (B * 1.6f / float(std::max(1, h.pods - 1)));
        g.Box(cx - L - 4.0f, y - 1.5f, cx - L + 1.0f, y + 1.5f);
    }
    if (h.ring)
        g.Ring(cx, cy, B + 4.0f, 1.5f);
    return g;
}

void Classes(Out& o)
{
    static const Hull kHulls[] = {
        {"class_ark", 0.55f, 1.6f, 0.0f, 0.0f, 3, true},     {"class_citadel", 0.45f, 1.9f, 0.0f, 0.0f, 0, true},
        {"class_corvette", 0.75f, 0.8f, 0.7f, 0.7f, 2, false}, {"class_cruiser", 0.9f, 1.2f, 0.5f, 0.5f, 3, false},
        {"class_pathfinder", 0.7f, 1.4f, 0.0f, 0.0f, 2, true}, {"class_courier", 0.6f, 0.6f, 0.4f, 0.9f, 1, false},
        {"class_flagship", 1.0f, 1.5f, 0.8f, 0.4f, 4, false}, {"class_raider", 0.7f, 0.7f, 1.0f, 0.9f, 1, false},
        {"class_reaver", 0.85f, 1.1f, 1.0f, 0.6f, 2, false},  {"class_skiff", 0.45f, 0.6f, 0.6f, 0.8f, 1, false},
        {"class_hulk", 0.8f, 1.7f, 0.3f, 0.3f, 0, false},     {"class_trader", 0.75f, 1.3f, 0.0f, 0.0f, 2, false},
        {"class_barge", 0.9f, 1.8f, 0.0f, 0.0f, 3, false},    {"class_tender", 0.6f, 1.0f, 0.3f, 0.5f, 2, false},
        {"class_hub", 0.5f, 2.0f, 0.0f, 0.0f, 0, true},
    };
    for (const Hull& h : kHulls)
        o.Save(Draw(64, 32, HullGlyph(h)), h.name);
    // The unidentified ship: a plain hull with a question mark over it.
    Glyph g = HullGlyph({"", 0.7f, 1.0f, 0.0f, 0.0f, 0, false});
    Glyph q;
    q.Arc(32, 11, 4.5f, 2.2f, -kPi, kPi * 0.35f);
    q.Line(34.5f, 14.5f, 32, 18, 2.2f);
    q.Disc(32, 23, 1.5f);
    ArtCanvas c(64, 32);
    c.Shade(4, [&](float x, float y) {
        const float hull = g.Coverage(x, y), mark = q.Coverage(x, y);
        return Over(Rgb(0x0A141C) * mark, Rgb(0xB0C4D0) * hull);
    });
    o.Save(c, "ship_unidentified");
}

} // namespace

bool MakeTacticsArt(const std::string& dataDir)
{
    Out o{dataDir};
    Warnings(o);
    Commands(o);
    Switches(o);
    Classes(o);
    return o.ok;
}
