// The pictures of the GUI toolkit: frame pieces, the panel background, slider and gauge
// parts, scroll arrows, markers, the button plates and the bar texture of the status bars.
// One look throughout: dark blue-grey glass panels with cyan edges and amber highlights.

#include "tools/art/ArtCanvas.h"
#include "tools/ReplacedFile.h"
#include "tools/art/ArtGen.h"
#include "tools/art/ArtNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const ArtColour kEdge = Rgb(0x5FD8F0);      // the cyan edge light
const ArtColour kEdgeDim = Rgb(0x2A6F86);   // its darker line
const ArtColour kPanel = Rgb(0x0E1A26, 0.86f); // the glass
const ArtColour kPanelHi = Rgb(0x1B3145, 0.9f);
const ArtColour kAmber = Rgb(0xF2B33D);

struct Out {
    std::string dir;
    bool ok = true;
    void Save(const ArtCanvas& c, const std::string& rel) { ok = c.Save(dir + "/textures/" + rel + ".png") && ok; }
};

// Distance from a point to the segment a-b.
float Seg(float x, float y, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    const float px = ax + t * dx - x, py = ay + t * dy - y;
    return std::sqrt(px * px + py * py);
}

// A frame piece of 16 x 16: glass inside, a bright edge line along the given sides (1 the
// outer edge of the frame) with a darker line inside it.
ArtColour Piece(float x, float y, bool left, bool top, bool right, bool bottom)
{
    float d = 99.0f;
    if (left)
        d = std::min(d, x);
    if (top)
        d = std::min(d, y);
    if (right)
        d = std::min(d, 16.0f - x);
    if (bottom)
        d = std::min(d, 16.0f - y);
    if (d < 1.5f)
        return kEdge;
    if (d < 3.0f)
        return Rgb(0x06101A, 0.95f);
    if (d < 4.0f)
        return kEdgeDim;
    return kPanel;
}

void FramePieces(Out& o)
{
    struct P {
        const char* name;
        bool l, t, r, b;
    };
    const P pieces[] = {{"keretbalfelso", true, true, false, false},  {"keretjobbfelso", false, true, true, false},
                        {"keretbalalso", true, false, false, true},   {"keretjobbalso", false, false, true, true},
                        {"keretjobbalso2", false, false, true, true}, {"keretfelso", false, true, false, false},
                        {"keretbal", true, false, false, false},      {"keretjobb", false, false, true, false},
                        {"keretalso", false, false, false, true}};
    for (const P& p : pieces) {
        ArtCanvas c(16, 16);
        const bool notch = std::string(p.name) == "keretjobbalso2";
        c.Shade(4, [&](float x, float y) {
            // The second bottom-right corner is cut diagonally, for frames that end in a tab.
            if (notch && x + y > 24.0f)
                return x + y < 25.5f ? kEdge : ArtColour{};
            return Piece(x, y, p.l, p.t, p.r, p.b);
        });
        o.Save(c, "icons/" + std::string(p.name));
    }
    // The header: a band 32 texels tall with an amber rule under the title.
    const char* header[] = {"keretfejlecbal", "keretfejleckozep", "keretfejlecjobb"};
    for (int i = 0; i < 3; ++i) {
        ArtCanvas c(32, 32);
        c.Shade(4, [&](float x, float y) {
            ArtColour band = Lerp(kPanelHi, kPanel, y / 32.0f);
            if (y < 1.5f || (i == 0 && x < 1.5f) || (i == 2 && x > 30.5f))
                return kEdge;
            if (y > 27.0f && y < 29.0f && !(i == 0 && x < 6) && !(i == 2 && x > 26))
                return kAmber;
            return band;
        });
        o.Save(c, "icons/" + std::string(header[i]));
    }
}

void Background(Out& o)
{
    ArtNoise n(0x6A11u);
    ArtCanvas c(64, 64);
    c.Shade(2, [&](float x, float y) {
        const float grain = n.Fbm2(x / 16.0f, y / 16.0f, 3, 4, 4);
        const bool grid = std::fmod(x, 16.0f) < 1.0f || std::fmod(y, 16.0f) < 1.0f;
        ArtColour g = Lerp(Rgb(0x0B141E), Rgb(0x13243A), 0.5f + 0.5f * grain);
        return grid ? Lerp(g, kEdgeDim, 0.35f) : g;
    });
    o.Save(c, "icons/guibackground");
}

void SliderAndGauge(Out& o)
{
    {
        // Slider knob: a rounded capsule lit from above.
        ArtCanvas c(16, 32);
        c.Shade(4, [](float x, float y) {
            const float dx = std::max(std::fabs(x - 8.0f) - 3.0f, 0.0f), dy = std::max(std::fabs(y - 16.0f) - 11.0f, 0.0f);
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > 4.0f)
                return ArtColour{};
            if (d > 3.0f)
                return kEdge;
            return Lerp(Rgb(0xDFF8FF), Rgb(0x3C8FB0), y / 32.0f);
        });
        o.Save(c, "icons/csuszkagomb");
    }
    {
        // Gauge marker: a small amber arrowhead pointing left.
        ArtCanvas c(16, 8);
        c.Shade(4, [](float x, float y) {
            const float d = std::fabs(y - 4.0f) * 2.0f;
            return x > d && x < 15.0f ? kAmber : ArtColour{};
        });
        o.Save(c, "icons/csuszka");
    }
    {
        // Gauge bar: segmented cells from green at the bottom to cyan at the top.
        ArtCanvas c(16, 64);
        c.Shade(2, [](float x, float y) {
            if (x < 2.0f || x > 14.0f || std::fmod(y, 4.0f) < 1.0f)
                return ArtColour{};
            return Lerp(Rgb(0x7FE8FF), Rgb(0x3FCF6A), y / 64.0f);
        });
        o.Save(c, "icons/energiacsik");
    }
}

void Arrows(Out& o)
{
    auto triangle = [](bool up) {
        ArtCanvas c(16, 16);
        c.Shade(4, [up](float x, float y) {
            const float yy = up ? 16.0f - y : y;
            const float half = (14.0f - yy) * 0.6f;
            return yy > 2.0f && yy < 14.0f && std::fabs(x - 8.0f) < half ? kEdge : ArtColour{};
        });
        return c;
    };
    o.Save(triangle(true), "icons/up");
    o.Save(triangle(false), "icons/down");
    // Markers: an arrow, a rhombus, a ship arrow and a large rhombus.
    {
        ArtCanvas c(16, 16);
        c.Shade(4, [](float x, float y) {
            return Seg(x, y, 8, 2, 8, 14) < 1.2f || Seg(x, y, 8, 2, 3, 7) < 1.2f || Seg(x, y, 8, 2, 13, 7) < 1.2f
                       ? kAmber
                       : ArtColour{};
        });
        o.Save(c, "icons/nyil");
    }
    for (int big = 0; big < 2; ++big) {
        const int s = big ? 32 : 16;
        ArtCanvas c(s, s);
        c.Shade(4, [s](float x, float y) {
            const float d = std::fabs(x - s / 2.0f) + std::fabs(y - s / 2.0f);
            if (d > s / 2.0f - 1.0f)
                return ArtColour{};
            return d > s / 2.0f - 2.5f ? kEdge : Rgb(0x5FD8F0, 0.25f);
        });
        o.Save(c, big ? "icons/nagyrombusz" : "icons/rombusz");
    }
    // The frame of a list entry's number: a light rim round a solid grey face, so that the
    // number reads on it in either of its tints (light on the cyan tint, dark on the white).
    {
        ArtCanvas c(32, 32);
        c.Shade(4, [](float x, float y) {
            const float d = std::fabs(x - 16.0f) + std::fabs(y - 16.0f);
            if (d > 15.0f)
                return ArtColour{};
            return d > 12.5f ? Rgb(0xF0FAFF) : Rgb(0x8C9CA6);
        });
        o.Save(c, "icons/indexrombusz");
    }
    {
        ArtCanvas c(16, 16);
        c.Shade(4, [](float x, float y) {
            const float half = (y - 2.0f) * 0.45f;
            return y > 2.0f && y < 14.0f && std::fabs(x - 8.0f) < half && !(y > 10.0f && std::fabs(x - 8.0f) < 2.0f)
                       ? kEdge
                       : ArtColour{};
        });
        o.Save(c, "icons/hajonyil");
    }
}

// The objective marks of the mission lists, 16 x 16 and near white (the lists tint them):
// a tick for a met objective, a cross for a failed one, a ring for one under way.
void ObjectiveMarks(Out& o)
{
    const ArtColour ink = Rgb(0xF4FAFF, 1.0f);
    auto mark = [&](auto inside, const char* name) {
        ArtCanvas c(16, 16);
        c.Shade(4, [&](float x, float y) { return inside(x, y) ? ink : ArtColour{}; });
        o.Save(c, name);
    };
    mark([](float x, float y) { return Seg(x, y, 3, 8.5f, 6.5f, 12) < 1.3f || Seg(x, y, 6.5f, 12, 13, 4) < 1.3f; },
         "icons/obj_succeed");
    mark([](float x, float y) { return Seg(x, y, 4, 4, 12, 12) < 1.3f || Seg(x, y, 12, 4, 4, 12) < 1.3f; },
         "icons/obj_failed");
    mark(
        [](float x, float y) {
            const float d = std::hypot(x - 8.0f, y - 8.0f);
            return (d > 3.8f && d < 5.8f) || d < 1.2f;
        },
        "icons/obj_inprogr");
}

// A glass button plate of w x h pixels with cut corners at the top left and bottom right,
// centred on a clear picture of the next power-of-two size (a button shows its picture at the
// picture's own size, centred on the button); lit, it glows amber at its edge.
ArtCanvas ButtonPlate(int w, int h, bool lit)
{
    int tw = 4, th = 4;
    while (tw < w)
        tw *= 2;
    while (th < h)
        th *= 2;
    ArtCanvas c(tw, th);
    const float fw = float(w), fh = float(h), ox = float(tw - w) / 2.0f, oy = float(th - h) / 2.0f;
    c.Shade(4, [lit, fw, fh, ox, oy](float px, float py) {
        const float x = px - ox, y = py - oy;
        if (x < 0.0f || y < 0.0f || x > fw || y > fh || x + y < 6.0f || (fw - x) + (fh - y) < 6.0f)
            return ArtColour{};
        const bool edge = x < 1.5f || y < 1.5f || x > fw - 1.5f || y > fh - 1.5f || std::fabs(x + y - 6.0f) < 1.2f ||
                          std::fabs((fw - x) + (fh - y) - 6.0f) < 1.2f;
        if (edge)
            return lit ? kAmber : kEdge;
        return Lerp(lit ? Rgb(0x2E5B78) : kPanelHi, lit ? Rgb(0x173349) : kPanel, y / fh);
    });
    return c;
}

// The face a device panel lights while its device is switched on: a pale plate, brightest at
// the top, that the panel tints with its glow colour. The device's name is written on it in
// black, so the face stays light wherever the name stands; its rim is a shade darker.
ArtCanvas DeviceFace(int w, int h)
{
    ArtCanvas c(w, h);
    const float fw = float(w), fh = float(h);
    c.Shade(4, [fw, fh](float x, float y) {
        if (x + y < 5.0f || (fw - x) + (fh - y) < 5.0f)
            return ArtColour{};
        const bool rim = x < 1.5f || y < 1.5f || x > fw - 1.5f || y > fh - 1.5f || std::fabs(x + y - 5.0f) < 1.2f ||
                         std::fabs((fw - x) + (fh - y) - 5.0f) < 1.2f;
        if (rim)
            return Rgb(0xC9B48A);
        return Lerp(Rgb(0xFFFBF0), Rgb(0xE6DCC6), y / fh);
    });
    return c;
}

// Button plates: the idle and the lit plate of 128 x 32, and an idle plate for each other
// size the screens give their buttons ("icons/button_WxH"), so that every plate fits its
// button and neighbouring buttons never overlap.
void Buttons(Out& o)
{
    o.Save(ButtonPlate(128, 32, false), "icons/button");
    o.Save(ButtonPlate(128, 32, true), "icons/button_on");
    o.Save(DeviceFace(128, 32), "icons/device_on");
    static const int kSizes[][2] = {{96, 28},  {110, 28}, {112, 32}, {116, 30}, {120, 28}, {120, 30},
                                    {128, 24}, {128, 28}, {150, 28}, {160, 28}};
    for (const auto& size : kSizes) {
        char name[64];
        std::snprintf(name, sizeof name, "icons/button_%dx%d", size[0], size[1]);
        o.Save(ButtonPlate(size[0], size[1], false), name);
    }
}

// The bar texture of the status bars: bright at the top fading down, in 4-texel cells
// across (the bar repeats it every 4 pixels).
void VizBar(Out& o)
{
    ArtCanvas c(16, 32);
    c.Shade(2, [](float x, float y) {
        const float cell = std::fmod(x, 4.0f) < 3.0f ? 1.0f : 0.35f;
        return Rgb(0xFFFFFF, cell * (1.0f - 0.6f * y / 32.0f));
    });
    o.Save(c, "fx/vizbar");
}

// A GUI shape file (".s"): one filled, convex part with a single key frame.
bool WriteShape(const std::string& path, const std::vector<std::pair<float, float>>& ring, uint32_t fill,
                uint32_t outline)
{
    std::vector<uint8_t> b;
    auto i32 = [&](int32_t v) {
        for (int k = 0; k < 4; ++k)
            b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    };
    auto f32 = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        i32(int32_t(v));
    };
    const int n = int(ring.size());
    i32(1);      // one part
    i32(1);      // filled
    b.push_back(1); // closed
    b.push_back(0); // no border
    f32(1.0f);
    i32(n);
    b.push_back(1); // convex: a zig-zag strip, no index list
    i32(n);         // ring vertices
    i32(0);         // no indices
    for (int k = 0; k < 4; ++k)
        i32(0);
    i32(1); // one key frame
    i32(int32_t(fill));
    i32(int32_t(outline));
    for (const auto& p : ring) {
        f32(p.first);
        f32(p.second);
        f32(0.0f);
        f32(0.0f);
    }
    std::string error;
    return ReplaceFileWith(path, b.data(), b.size(), error);
}

} // namespace

bool MakeInterface(const std::string& dataDir)
{
    Out o{dataDir};
    FramePieces(o);
    Background(o);
    SliderAndGauge(o);
    Arrows(o);
    Buttons(o);
    ObjectiveMarks(o);
    VizBar(o);
    // The scroll buttons' arrow shapes (18 x 13 boxes).
    const std::string shapes = dataDir + "/gui/shapes/";
    o.ok = WriteShape(shapes + "uparrow.s", {{9, 2}, {16, 11}, {2, 11}}, 0xFF5FD8F0u, 0xFF2A6F86u) && o.ok;
    o.ok = WriteShape(shapes + "downarrow.s", {{2, 2}, {16, 2}, {9, 11}}, 0xFF5FD8F0u, 0xFF2A6F86u) && o.ok;
    return o.ok;
}
