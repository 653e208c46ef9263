// kestrune_portraits: draws the animated portraits of the demo's characters into the program
// folder at build time: for NPC n the 69 frames "textures/npc/NNN/FFF.tex" and the still
// picture "textures/npc/NNN/still.tex", 128 x 128, stored as 16-bit R5G6B5 only.
//
//   kestrune_portraits <program folder> [--sheet out.png]
//     --sheet also writes a contact sheet of every character's frames 0, 14, 25, 35 and 64.
//
// Each character is a painted bust on a communication screen, built from a few shapes with
// per-character features (skin, hair and its cut, eyes, uniform). The frames follow the clips
// the portrait component plays at 12 frames a second: 0-9 and 10-19 idle (breathing, a
// blink), 20-29 a nod, 30-39, 40-49 and 50-59 talking, 60-68 a glance aside and back.

#include "tools/ReplacedFile.h"
#include "tools/TexWriter.h"
#include "tools/art/ArtCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr int kSize = 128;
constexpr int kFrames = 69;
constexpr float kPi = 3.14159265f;

enum Hair { Crop, Long, Tied, Shaved };

struct Character {
    int npc;
    int skin, hair, iris, uniform, trim;
    Hair cut;
    float faceWidth; // 1 = average
    bool beard;
};

// The demo's nine characters (universe/strategy/NPCs.ini): engineers wear amber, scientists
// teal, fighters crimson.
const Character kCast[] = {
    {1, 0xC99A78, 0x3A2A20, 0x4A6A3A, 0x7A5418, 0xF0B040, Crop, 1.04f, true},
    {2, 0xE8C0A0, 0xB87838, 0x3A6A9A, 0x1A5A62, 0x5CE0D8, Tied, 0.94f, false},
    {3, 0x8C6448, 0x141010, 0x3A2A1A, 0x6A1A22, 0xF05050, Shaved, 1.08f, false},
    {4, 0xA87858, 0x2A2422, 0x2A1A10, 0x7A5418, 0xF0B040, Crop, 1.0f, true},
    {5, 0xF0D0B8, 0xD8C090, 0x5A8AB0, 0x6A1A22, 0xF05050, Tied, 0.92f, false},
    {6, 0x7A5440, 0x1A1414, 0x3A2A1A, 0x1A5A62, 0x5CE0D8, Long, 0.96f, false},
    {7, 0xDCB090, 0x6A3A20, 0x6A8A4A, 0x1A5A62, 0x5CE0D8, Long, 0.93f, false},
    {8, 0xC09070, 0x8A8A88, 0x5A6A7A, 0x7A5418, 0xF0B040, Shaved, 1.1f, true},
    {9, 0xB88860, 0x301818, 0x4A3020, 0x6A1A22, 0xF05050, Long, 0.95f, false},
};

struct Pose {
    float dx = 0, dy = 0;     // head offset in texels
    float breath = 0;         // shoulders rise
    float eyeOpen = 1;        // 0 closed .. 1 open
    float gaze = 0;           // -1 left .. 1 right
    float mouthOpen = 0;      // 0 closed .. 1 wide open
    float mouthWide = 1;      // width factor
    float brow = 0;           // raise in texels
};

Pose PoseOf(int frame)
{
    Pose p;
    const int clip = frame / 10;
    const float t = (frame % 10) / 10.0f;
    const float wave = std::sin(t * 2 * kPi);
    if (clip == 0) {
        p.breath = wave * 0.8f;
        p.dy = wave * 0.3f;
    } else if (clip == 1) {
        p.breath = wave * 0.8f;
        p.dx = wave * 0.8f;
        static const float blink[10] = {1, 1, 1, 0.55f, 0.05f, 0.5f, 1, 1, 1, 1};
        p.eyeOpen = blink[frame % 10];
    } else if (clip == 2) {
        p.dy = std::sin(t * kPi) * 2.4f;
        p.brow = std::sin(t * kPi) * 1.2f;
    } else if (clip >= 3 && clip <= 5) {
        // Syllables of different rhythm per clip, closed at the clip's ends.
        const float k = 2.0f + (clip - 3);
        const float env = std::sin(t * kPi + 0.15f);
        p.mouthOpen = std::fabs(std::sin(t * k * kPi)) * std::max(0.0f, env) * (0.55f + 0.15f * (clip - 3));
        p.mouthWide = 0.85f + 0.25f * std::fabs(std::cos(t * (k + 1) * kPi));
        p.dx = std::sin(t * 2 * kPi + clip) * 0.7f;
        p.dy = std::sin(t * 4 * kPi) * 0.4f;
        p.brow = p.mouthOpen * 0.8f;
    } else {
        // A glance aside and back over the last nine frames.
        const float g = std::sin(((frame - 60) / 8.0f) * kPi);
        p.gaze = g;
        p.dx = g * 1.2f;
    }
    return p;
}

float Ellipse(float x, float y, float cx, float cy, float rx, float ry)
{
    const float u = (x - cx) / rx, v = (y - cy) / ry;
    return std::sqrt(u * u + v * v);
}

// Coverage of a shape whose normalised distance is d (1 at the edge), softened by soft.
float Inside(float d, float soft = 0.04f) { return 1.0f - SmoothStep(1.0f - soft, 1.0f + soft, d); }

ArtColour Mix(const ArtColour& below, const ArtColour& top, float a) { return Lerp(below, top, Clamp01(a)); }

float Hash(int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

ArtColour Shade(const Character& c, const Pose& p, float sx, float sy)
{
    // The bust fills the frame: the shapes below are laid out for a smaller one.
    const float x = 64 + (sx - 64) / 1.22f, y = 74 + (sy - 74) / 1.22f;
    const ArtColour skin = Rgb(c.skin), hair = Rgb(c.hair), iris = Rgb(c.iris);
    const ArtColour uniform = Rgb(c.uniform), trim = Rgb(c.trim);

    // The screen: a dark teal gradient.
    ArtColour out = Lerp(Rgb(0x12303A), Rgb(0x061016), Clamp01(y / 128.0f + std::fabs(x - 64) / 200.0f));

    const float cx = 64 + p.dx, cy = 56 + p.dy;
    const float rx = 23.5f * c.faceWidth, ry = 30.0f;

    // Long hair falls behind the shoulders.
    if (c.cut == Long) {
        float d = Ellipse(x, y, cx, cy + 14, rx * 1.45f, ry * 1.55f);
        float a = Inside(d) * (1 - SmoothStep(100, 108, y));
        float strand = 0.75f + 0.25f * std::sin(x * 1.7f + std::sin(y * 0.21f) * 2.0f);
        out = Mix(out, hair * strand, a);
    }

    // Shoulders and uniform with a collar and the rank trim.
    {
        const float sy = 146 - p.breath;
        float d = Ellipse(x, y, 64, sy, 64, 50);
        float a = Inside(d, 0.02f);
        float fold = 0.8f + 0.2f * Clamp01(1 - std::fabs(x - 64) / 64.0f);
        ArtColour cloth = uniform * fold;
        float collar = std::fabs(std::fabs(x - 64) - (y - (sy - 52)) * 0.55f);
        if (y > sy - 52 && collar < 2.2f)
            cloth = Mix(cloth, trim, 1 - collar / 2.2f);
        float shoulderBar = std::fabs(y - (sy - 42 + std::fabs(x - 64) * 0.18f));
        if (std::fabs(x - 64) > 30 && shoulderBar < 1.5f)
            cloth = Mix(cloth, trim, 0.8f);
        out = Mix(out, cloth, a);
    }

    // Neck.
    {
        float a = (1 - SmoothStep(11.5f, 12.5f, std::fabs(x - cx))) * SmoothStep(74, 76, y) *
                  (1 - SmoothStep(104 - p.breath, 106 - p.breath, y));
        float shade = 0.62f + 0.12f * (1 - std::fabs(x - cx) / 12.0f);
        out = Mix(out, skin * shade, a);
    }

    // Ears.
    for (int s = -1; s <= 1; s += 2) {
        float d = Ellipse(x, y, cx + s * rx * 0.98f, cy + 1, 4.0f, 6.5f);
        out = Mix(out, skin * 0.72f, Inside(d, 0.1f));
    }

    // The head: an ellipse narrowing toward the jaw, lit from the upper left, with a cool
    // rim light from the screen on the right.
    float headA = 0;
    {
        float v = (y - cy) / ry;
        float jaw = v > 0 ? 1 - 0.3f * v * v : 1;
        float u = (x - cx) / (rx * jaw);
        float d = std::sqrt(u * u + v * v);
        headA = Inside(d, 0.035f);
        if (headA > 0) {
            float nx = std::clamp(u, -1.0f, 1.0f), ny = std::clamp(v, -1.0f, 1.0f);
            float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
            float diffuse = std::max(0.0f, -0.45f * nx - 0.4f * ny + 0.8f * nz);
            float rim = std::pow(std::max(0.0f, nx), 3.0f) * 0.5f;
            ArtColour face = skin * (0.35f + 0.75f * diffuse) + Rgb(0x6CE0FF) * rim * 0.6f;
            // Cheeks warm a little.
            for (int s = -1; s <= 1; s += 2)
                face = face + Rgb(0xC04040) * 0.06f * Inside(Ellipse(x, y, cx + s * 11, cy + 8, 6, 4), 0.6f);
            // A short beard over the jaw.
            if (c.beard) {
                float b = SmoothStep(0.25f, 0.45f, v) * SmoothStep(0.2f, 0.35f, std::fabs(u) + v * 0.6f);
                float mouthClear = Inside(Ellipse(x, y, cx, cy + 16, 8, 3.5f + 4 * p.mouthOpen), 0.2f);
                b *= 1 - mouthClear;
                float stubble = 0.8f + 0.2f * Hash(int(x * 3), int(y * 3));
                face = Mix(face, hair * stubble * (0.6f + 0.4f * diffuse), b * 0.9f);
            }
            out = Mix(out, face, headA);
        }
    }

    // Hair on top of the head.
    {
        float v = (y - cy) / ry, u = (x - cx) / rx;
        float top = Ellipse(x, y, cx, cy - 4, rx * 1.08f, ry * 1.02f);
        float a = 0;
        switch (c.cut) {
        case Crop: {
            float line = -0.42f + 0.1f * std::cos(u * 3.0f) - 0.1f * std::fabs(u);
            a = Inside(top, 0.03f) * (1 - SmoothStep(line - 0.03f, line + 0.03f, v));
            break;
        }
        case Long: {
            float fringe = -0.45f + 0.14f * std::fabs(std::sin(u * 5.5f)) + 0.15f * std::fabs(u);
            float sides = SmoothStep(0.72f, 0.8f, std::fabs(u)) * (1 - SmoothStep(0.9f, 1.2f, v));
            a = Inside(top, 0.03f) * std::max(1 - SmoothStep(fringe - 0.03f, fringe + 0.03f, v), sides);
            break;
        }
        case Tied: {
            float line = -0.5f + 0.2f * u * u;
            a = Inside(top, 0.03f) * (1 - SmoothStep(line - 0.03f, line + 0.03f, v));
            a = std::max(a, Inside(Ellipse(x, y, cx + rx * 0.2f, cy - ry * 1.05f, 9, 7), 0.08f));
            break;
        }
        case Shaved: {
            float line = -0.6f - 0.05f * std::fabs(u);
            a = 0.55f * Inside(top, 0.03f) * (1 - SmoothStep(line - 0.05f, line + 0.05f, v));
            break;
        }
        }
        if (a > 0) {
            float strand = 0.7f + 0.3f * std::sin((x - cx) * 1.9f + std::sin(y * 0.3f) * 1.5f);
            float light = Clamp01(0.9f - 0.5f * u - 0.3f * v);
            out = Mix(out, hair * (strand * (0.45f + 0.7f * light)) + Rgb(0x6CE0FF) * 0.05f, a);
        }
    }

    if (headA > 0.5f) {
        // Brows.
        for (int s = -1; s <= 1; s += 2) {
            float bx = cx + s * 9.5f, by = cy - 8 - p.brow + 0.02f * (x - bx) * (x - bx);
            float a = (1 - SmoothStep(0.8f, 1.6f, std::fabs(y - by))) * (1 - SmoothStep(5.5f, 6.5f, std::fabs(x - bx)));
            out = Mix(out, hair * 0.8f, a * 0.9f);
        }
        // Eyes: white, iris and pupil looking by the gaze, the lid closing over them.
        for (int s = -1; s <= 1; s += 2) {
            float ex = cx + s * 9.5f, ey = cy - 2;
            float open = std::max(0.05f, p.eyeOpen);
            float d = Ellipse(x, y, ex, ey, 4.6f, 2.8f * open);
            float a = Inside(d, 0.12f);
            if (a > 0) {
                ArtColour eye = Rgb(0xE8E4DC);
                float ix = ex + p.gaze * 1.8f;
                float ir = std::hypot(x - ix, y - ey);
                eye = Mix(eye, iris * (0.7f + 0.3f * (1 - ir / 2.4f)), 1 - SmoothStep(2.1f, 2.5f, ir));
                eye = Mix(eye, Rgb(0x080808), 1 - SmoothStep(0.8f, 1.2f, ir));
                eye = Mix(eye, Rgb(0xFFFFFF), 1 - SmoothStep(0.2f, 0.7f, std::hypot(x - ix + 0.8f, y - ey + 0.8f)));
                out = Mix(out, eye, a * Clamp01(open * 3));
            }
            // The lid line (the lashes when closed).
            float lid = std::fabs(Ellipse(x, y, ex, ey + 0.3f, 5.0f, 3.0f * open) - 1.0f);
            if (y < ey + 1.5f || p.eyeOpen < 0.2f)
                out = Mix(out, Rgb(0x2A1A14), (1 - SmoothStep(0.05f, 0.25f, lid)) * 0.9f);
        }
        // Nose: a shadow down its side and under its tip.
        {
            float side = (1 - SmoothStep(0.5f, 1.5f, std::fabs(x - (cx + 2.5f)))) * SmoothStep(cy + 1, cy + 4, y) *
                         (1 - SmoothStep(cy + 9, cy + 10, y));
            float tip = Inside(Ellipse(x, y, cx, cy + 10.5f, 4.0f, 1.3f), 0.3f);
            out = Mix(out, skin * 0.45f, side * 0.35f + tip * 0.35f);
        }
        // Mouth: lips, opening to a dark inside with a hint of teeth.
        {
            float mx = cx, my = cy + 17;
            float w = 7.0f * p.mouthWide, h = 1.4f + 4.2f * p.mouthOpen;
            float lips = Inside(Ellipse(x, y, mx, my, w + 1.0f, h + 1.6f), 0.15f);
            out = Mix(out, Lerp(skin, Rgb(0xA04848), 0.45f) * 0.8f, lips);
            if (p.mouthOpen > 0.04f) {
                float inner = Inside(Ellipse(x, y, mx, my, w, h), 0.15f);
                ArtColour mouth = Rgb(0x2A0A0C);
                if (y < my - h * 0.45f)
                    mouth = Rgb(0xD8D0C4);
                out = Mix(out, mouth, inner);
            } else {
                float line = 1 - SmoothStep(0.3f, 0.9f, std::fabs(y - my));
                out = Mix(out, Rgb(0x3A1A18), line * (1 - SmoothStep(w - 1, w + 0.5f, std::fabs(x - mx))));
            }
        }
    }

    // The communication screen: scan lines and a soft vignette.
    float scan = (static_cast<int>(sy) % 3 == 0) ? 0.86f : 1.0f;
    float vignette = 1 - 0.45f * SmoothStep(50, 95, std::hypot(sx - 64, (sy - 60) * 1.1f));
    out = out * (scan * vignette);
    out.a = 1;
    return out;
}

// A .tex file of one R5G6B5 level.
bool WritePortrait(const ArtCanvas& canvas, const std::filesystem::path& path)
{
    const TexImage image = canvas.ToImage();
    const TexWriter::Level level = TexWriter::EncodeLevel(kTexR5G6B5, image);
    std::vector<uint8_t> file(kTexHeaderSize, 0);
    std::copy(kTexMagic, kTexMagic + kTexMagicSize, file.begin());
    auto put16 = [&](size_t at, uint32_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    };
    put16(11, kSize);
    put16(13, kSize);
    // Entry of format 0 (R5G6B5): the chain right after the header, one level.
    const uint32_t offset = kTexHeaderSize;
    for (int i = 0; i < 4; ++i)
        file[15 + i] = uint8_t(offset >> (8 * i));
    file[19] = 1;
    file.push_back(uint8_t(level.rows));
    file.push_back(uint8_t(level.rows >> 8));
    file.push_back(uint8_t(level.bytesPerRow));
    file.push_back(uint8_t(level.bytesPerRow >> 8));
    file.insert(file.end(), level.bytes.begin(), level.bytes.end());
    std::string error;
    return ReplaceFileWith(path.string(), file.data(), file.size(), error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--sheet")) {
        std::fprintf(stderr, "usage: kestrune_portraits <program folder> [--sheet out.png]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    static const int kSheetFrames[] = {0, 14, 25, 35, 64};
    const int cast = static_cast<int>(std::size(kCast));
    ArtCanvas sheet(argc == 4 ? kSize * 5 : 1, argc == 4 ? kSize * cast : 1);
    for (const Character& c : kCast) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "%03d", c.npc);
        const fs::path dir = fs::path(argv[1]) / "textures" / "npc" / folder;
        std::error_code ec;
        fs::create_directories(dir, ec);
        for (int f = 0; f <= kFrames; ++f) {
            // Frame 69 stands for the still picture: the first idle pose.
            const Pose pose = PoseOf(f == kFrames ? 0 : f);
            ArtCanvas canvas(kSize, kSize);
            canvas.Shade(2, [&](float x, float y) { return Shade(c, pose, x, y); });
            char name[16];
            if (f == kFrames)
                std::snprintf(name, sizeof name, "still.tex");
            else
                std::snprintf(name, sizeof name, "%03d.tex", f);
            if (!WritePortrait(canvas, dir / name)) {
                std::fprintf(stderr, "kestrune_portraits: cannot write %s\n", (dir / name).c_str());
                return 1;
            }
            for (int k = 0; argc == 4 && k < 5; ++k)
                if (kSheetFrames[k] == f)
                    for (int y = 0; y < kSize; ++y)
                        for (int x = 0; x < kSize; ++x)
                            sheet.At(k * kSize + x, (c.npc - 1) * kSize + y) = canvas.At(x, y);
        }
    }
    if (argc == 4 && !sheet.Save(argv[3]))
        return 1;
    return 0;
}
