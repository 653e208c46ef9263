// Checks of the textures and meshes that the build writes into the program folder: what
// start-up, the system view and a battle load must be there, in the form their loaders read.

#include "tools/ByteWriter.h"
#include "tools/MshReader.h"
#include "tools/TexWriter.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string Path(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return testpaths::BinDir() + "/" + name;
}

bool LoadTex(const std::string& name, TexReader& tex, std::string& error)
{
    std::vector<uint8_t> bytes;
    return ReadWholeFile(Path(name), bytes, error) && tex.Parse(bytes, error);
}

bool Pow2(int v) { return v >= 4 && (v & (v - 1)) == 0; }

// The texture search of a mesh part: the name, then under textures\, textures\meshes\,
// textures\planets\, then beside the mesh.
bool TextureFound(const std::string& name, const fs::path& meshDir)
{
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    for (const std::string& prefix : {std::string(""), std::string("textures/"), std::string("textures/meshes/"),
                                      std::string("textures/planets/")})
        if (fs::exists(Path(prefix + n + ".tex")))
            return true;
    return fs::exists(meshDir / (n + ".tex"));
}

} // namespace

TEST(ArtData, TexturesOfStartUpSystemViewAndBattle)
{
    const char* names[] = {
        "misc\\cursors", "fonts\\ocr", "fonts\\aero_1glow", "fx\\expring", "fx\\lace", "starfields\\mist",
        "fx\\flare_glow", "fx\\flare_star", "fx\\flare_ring", "fx\\flare_streak", "fx\\flare_disca", "fx\\flare_disc",
        "fx\\beam", "fx\\corona_stream", "fx\\flame", "fx\\cloud_snake", "fx\\cloud_snake_circ", "fx\\flare_gring", "fx\\flare_refl_ring",
        "fx\\flare_refl_even", "fx\\flare_refl_dim", "fx\\flare_refl_rainbow", "fx\\explosion_A_1",
        "fx\\explosion_A_2", "fx\\explosion_B_1", "fx\\explosion_B_2", "fx\\ionize_A_1", "fx\\ionize_A_2",
        "fx\\ebomb_A", "fx\\shgrid_A_1", "fx\\shgrid_A_2", "fx\\damage", "planets\\rock", "planets\\ice",
        "planets\\gasgiant", "planets\\lava", "planets\\sun", "misc\\loading"};
    for (const char* name : names) {
        TexReader tex;
        std::string error;
        ASSERT_TRUE(LoadTex(std::string("textures\\") + name + ".tex", tex, error)) << name << ": " << error;
        EXPECT_TRUE(Pow2(tex.Width()) && Pow2(tex.Height())) << name;
        // Every device loads 32-bit pixels, and blocks (decoded by the game where a card
        // cannot sample them).
        const int levels = std::max({tex.Format(kTexA8R8G8B8).levels, tex.Format(kTexDxt1).levels,
                                     tex.Format(kTexDxt5).levels});
        EXPECT_GE(levels, 1) << name << " loads on every device";
        bool font = std::strncmp(name, "fonts", 5) == 0;
        EXPECT_EQ(tex.ExtraSize(), font ? 4355u : 0u) << name;
        if (std::strncmp(name, "fx\\", 3) == 0) {
            EXPECT_GT(tex.Format(kTexA8R8G8B8).levels, 1) << name << " is drawn in 3D and has mip levels";
        }
    }
}

// The large surfaces stored block-compressed alone: their whole mip chain in one DXT format,
// no 32-bit chain beside it, and the blocks close to the picture they were made from: on
// average within a few steps of each channel, nowhere far off. (The station's plating, whose
// hazard stripe puts three colours into its blocks, is kept uncompressed.)
TEST(ArtData, LargeSurfacesAreBlockCompressedAndFaithful)
{
    const struct {
        const char* name;
        int format;
    } surfaces[] = {{"planets/gas", kTexDxt1},         {"planets/lava", kTexDxt1},     {"planets/ice", kTexDxt1},
                    {"planets/gasgiant", kTexDxt1},    {"planets/sun", kTexDxt1},      {"planets/rock", kTexDxt5},
                    {"planets/rings", kTexDxt5},       {"meshes/city/facade", kTexDxt1}, {"meshes/city/ground", kTexDxt1},
                    {"meshes/ships/hull", kTexDxt1}};
    for (const auto& s : surfaces) {
        SCOPED_TRACE(s.name);
        TexReader tex;
        std::string error;
        ASSERT_TRUE(LoadTex(std::string("textures/") + s.name + ".tex", tex, error)) << error;
        for (int f = 0; f < kTexFormatCount; ++f)
            if (f != s.format) {
                EXPECT_EQ(tex.Format(f).levels, 0) << TexWriter::FormatName(f);
            }
        const int sides = std::max(tex.Width(), tex.Height());
        EXPECT_EQ(tex.Format(s.format).levels, int(std::log2(sides)) + 1) << "the whole mip chain";
        TexImage png;
        ASSERT_TRUE(png.LoadPng(testpaths::SourceDir() + "/data/textures/" + s.name + ".png", error)) << error;
        const TexImage back = tex.Decode(s.format, 0);
        ASSERT_EQ(back.Width(), png.Width());
        ASSERT_EQ(back.Height(), png.Height());
        double sum = 0.0;
        int worst = 0;
        for (int y = 0; y < png.Height(); ++y)
            for (int x = 0; x < png.Width(); ++x) {
                const TexPixel a = png.At(x, y), b = back.At(x, y);
                for (int d : {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a}) {
                    sum += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                }
            }
        EXPECT_LT(sum / (4.0 * png.Width() * png.Height()), 4.0) << "mean error per channel";
        EXPECT_LT(worst, 50) << "largest error of a channel";
    }
}

// Every planet surface the universe names (a body's Mesh, the surface a mission's scene puts on
// it) has its relief map (planets\bump\<name>): a normal map of the picture's size with its
// whole mip chain in 32-bit texels (16-bit vectors band the gentle slopes), every level's texels
// unit vectors. The relief follows the surface: the cratered rock steep, the ice's cracks and
// the lava's crust plain to see, the gas giants' cloud tops and the dusty moons' bands nearly
// flat; the sun has none.
TEST(ArtData, EveryPlanetSurfaceHasItsReliefMap)
{
    std::vector<std::string> surfaces = {"gasgiant"};
    for (const char* folder : {"systems", "missions"})
        for (const auto& entry : fs::directory_iterator(testpaths::SourceDir() + "/data/universe/" + folder)) {
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                const size_t at = line.find("\"planets\\");
                if (at == std::string::npos || line.find("Ring ") != std::string::npos)
                    continue; // a ring's picture is no surface
                const size_t from = at + std::strlen("\"planets\\"), to = line.find('"', from);
                ASSERT_NE(to, std::string::npos) << line;
                surfaces.push_back(line.substr(from, to - from));
            }
        }
    std::sort(surfaces.begin(), surfaces.end());
    surfaces.erase(std::unique(surfaces.begin(), surfaces.end()), surfaces.end());
    ASSERT_GE(surfaces.size(), 9u) << "rock, ice, lava, gas, their mission looks and the giant at least";
    for (const std::string& name : surfaces) {
        SCOPED_TRACE(name);
        TexReader surface, relief;
        std::string error;
        ASSERT_TRUE(LoadTex("textures/planets/" + name + ".tex", surface, error)) << error;
        ASSERT_TRUE(LoadTex("textures/planets/bump/" + name + ".tex", relief, error)) << error;
        EXPECT_EQ(relief.Width(), surface.Width());
        EXPECT_EQ(relief.Height(), surface.Height());
        for (int f = 0; f < kTexFormatCount; ++f)
            if (f != kTexA8R8G8B8) {
                EXPECT_EQ(relief.Format(f).levels, 0) << TexWriter::FormatName(f);
            }
        const int levels = relief.Format(kTexA8R8G8B8).levels;
        EXPECT_EQ(levels, int(std::log2(std::max(relief.Width(), relief.Height()))) + 1) << "the whole mip chain";
        double tilt = 0.0;
        for (int level = 0; level < levels; ++level) {
            const TexImage img = relief.Decode(kTexA8R8G8B8, level);
            float shortest = 2.0f, longest = 0.0f;
            for (int y = 0; y < img.Height(); ++y)
                for (int x = 0; x < img.Width(); ++x) {
                    const TexPixel p = img.At(x, y);
                    const float v[3] = {p.r / 127.5f - 1, p.g / 127.5f - 1, p.b / 127.5f - 1};
                    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                    shortest = std::min(shortest, length);
                    longest = std::max(longest, length);
                    if (level == 0)
                        tilt += std::sqrt(v[0] * v[0] + v[1] * v[1]);
                }
            EXPECT_GT(shortest, 0.97f) << "level " << level;
            EXPECT_LT(longest, 1.03f) << "level " << level;
        }
        tilt /= double(relief.Width()) * relief.Height();
        if (name == "rock")
            EXPECT_GT(tilt, 0.08) << "craters and rubble";
        else if (name.rfind("gas", 0) == 0 || name == "rings")
            EXPECT_LT(tilt, 0.05) << "cloud tops, dust bands";
        else
            EXPECT_GT(tilt, 0.03) << "cracks or flows";
        EXPECT_GT(tilt, 0.005) << "some relief";
    }
    TexReader sun;
    std::string error;
    EXPECT_FALSE(LoadTex("textures/planets/bump/sun.tex", sun, error)) << "the sun has none";
}

TEST(ArtData, InterfacePicturesKeepOneLevel)
{
    for (const char* name : {"misc\\cursors", "misc\\loading", "fonts\\ocr", "fonts\\aero_1glow"}) {
        TexReader tex;
        std::string error;
        ASSERT_TRUE(LoadTex(std::string("textures\\") + name + ".tex", tex, error)) << error;
        EXPECT_EQ(tex.Format(kTexA8R8G8B8).levels, 1) << name;
    }
}

// The cursor rectangles and hot spots the game uses: type 1 (0, 0, 23, 30) with its hot spot
// at (3, 3), type 2 (23, 0, 29, 24) with (14, 11); both hot spots lie on the drawing.
TEST(ArtData, CursorPicturesFitTheirRectangles)
{
    TexReader tex;
    std::string error;
    ASSERT_TRUE(LoadTex("textures\\misc\\cursors.tex", tex, error)) << error;
    ASSERT_EQ(tex.Width(), 64);
    ASSERT_EQ(tex.Height(), 32);
    TexImage img = tex.Decode(kTexA8R8G8B8, 0);
    EXPECT_GT(img.At(3, 3).a, 128);
    EXPECT_GT(img.At(23 + 14, 11).a, 128);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            bool inOne = x < 23 && y < 30, inTwo = x >= 23 && x < 52 && y < 24;
            if (!inOne && !inTwo) {
                EXPECT_EQ(img.At(x, y).a, 0) << x << "," << y;
            }
        }
}

// Sixteen 64x64 frames; the key colour is transparent in the texture.
TEST(ArtData, LoadingStrip)
{
    TexReader tex;
    std::string error;
    ASSERT_TRUE(LoadTex("textures\\misc\\loading.tex", tex, error)) << error;
    ASSERT_EQ(tex.Width(), 1024);
    ASSERT_EQ(tex.Height(), 64);
    TexImage img = tex.Decode(kTexA8R8G8B8, 0);
    for (int f = 0; f < 16; ++f) {
        EXPECT_EQ(img.At(f * 64, 0).a, 0) << f;
        EXPECT_EQ(img.At(f * 64 + 32, 32).a, 255) << f;
    }
    TexImage png;
    ASSERT_TRUE(png.LoadPng(testpaths::SourceDir() + "/data/textures/misc/loading.png", error)) << error;
    EXPECT_EQ(png.At(0, 0), (TexPixel{255, 0, 0, 255}));
}

// The glyph tables of the fonts: letters of both cases, digits, the Windows-1252 accents.
TEST(ArtData, FontGlyphTables)
{
    for (const char* name : {"textures\\fonts\\ocr.tex", "textures\\fonts\\aero_1glow.tex"}) {
        TexReader tex;
        std::string error;
        ASSERT_TRUE(LoadTex(name, tex, error)) << error;
        const std::vector<uint8_t>& t = tex.Extra();
        ASSERT_EQ(t.size(), 4355u);
        EXPECT_GT(t[0], 8) << "cell height";
        for (int c : std::string("AZaz09.,:-%?!()\xC9\xE9\xFC\xDF"))
            EXPECT_GT(t[3 + 17 * static_cast<uint8_t>(c)], 0) << name << " " << c;
        for (int c : {0, 10, 13, 0x7F})
            EXPECT_EQ(t[3 + 17 * c], 0) << name << " " << c;
    }
}

// Every mesh reads back whole and finds its textures along the game's search path.
TEST(ArtData, MeshesReadBackAndFindTheirTextures)
{
    int meshes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Path("meshes"))) {
        if (entry.path().extension() != ".msh")
            continue;
        ++meshes;
        MshReader m;
        std::string error;
        ASSERT_TRUE(m.Load(entry.path().string(), error)) << error;
        bool bounded = false;
        for (const MeshFrame& f : m.frames)
            bounded = bounded || f.group != 0;
        EXPECT_TRUE(bounded) << entry.path();
        for (const MshGroup& g : m.groups)
            for (const MshLevel& l : g.levels)
                for (const MshPart& p : l.parts)
                    if (!p.texture.empty()) {
                        EXPECT_TRUE(TextureFound(p.texture, entry.path().parent_path()))
                            << entry.path() << ": " << p.texture;
                    }
    }
    EXPECT_GE(meshes, 6);
}

// The point sets the tactical ship reads: "slot" with three points per fire frame (at most
// four frames, slot numbers 1..29, non-degenerate frames), "dock" and "breach" in pairs,
// engine "boosters" in pairs with their flame direction forward.
TEST(ArtData, ShipPointSets)
{
    for (const char* name : {"meshes/ships/corvette.msh", "meshes/ships/cruiser.msh", "meshes/stations/outpost.msh"}) {
        MshReader m;
        std::string error;
        ASSERT_TRUE(m.Load(Path(name), error)) << error;
        int slots = 0, docks = 0;
        for (const MeshPointSet* s : m.PointSets()) {
            size_t letters = 0;
            while (letters < s->name.size() && std::isalpha(static_cast<unsigned char>(s->name[letters])))
                ++letters;
            std::string kind = s->name.substr(0, letters), id = s->name.substr(letters);
            size_t n = s->points.size();
            if (kind == "slot") {
                ++slots;
                int slot = std::atoi(id.c_str());
                EXPECT_TRUE(slot >= 1 && slot <= 29) << name << " " << s->name;
                EXPECT_TRUE(n % 3 == 0 && n >= 3 && n <= 12) << name << " " << s->name;
                for (size_t i = 0; i + 2 < n; i += 3) {
                    const auto &a = s->points[i], &b = s->points[i + 1], &c = s->points[i + 2];
                    float ca[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]}, ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                    float up[3] = {ca[1] * ba[2] - ca[2] * ba[1], ca[2] * ba[0] - ca[0] * ba[2], ca[0] * ba[1] - ca[1] * ba[0]};
                    EXPECT_GT(std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]), 0.5f) << name << " " << s->name;
                }
            } else if (kind == "dock" || kind == "breach") {
                docks += kind == "dock";
                EXPECT_TRUE(n >= 2 && n % 2 == 0) << name << " " << s->name;
            } else if (kind == "boosters") {
                EXPECT_TRUE(n >= 2 && n % 2 == 0) << name << " " << s->name;
                for (size_t i = 0; i + 1 < n; i += 2)
                    EXPECT_GT(s->points[i][2] - s->points[i + 1][2], 0.9f) << "main engines push along +z";
                EXPECT_GE(s->params[4], 1.0f) << "not reverse thrusters";
            } else if (kind == "blink") {
                EXPECT_GT(s->params[3], 0.0f) << "flare size";
            }
        }
        EXPECT_GE(slots, 2) << name;
        if (std::strstr(name, "corvette") == nullptr) {
            EXPECT_GE(docks, 1) << name;
        }
    }
}

// A turning turret: exactly two frames (base, then barrel under it) and the "center" and
// "fire" points.
TEST(ArtData, TurretAndMountMarker)
{
    MshReader t;
    std::string error;
    ASSERT_TRUE(t.Load(Path("meshes/earth/devices/turret.msh"), error)) << error;
    ASSERT_EQ(t.frames.size(), 2u);
    EXPECT_EQ(t.frames[1].parent, t.frames[0].id);
    bool centre = false, fire = false;
    for (const MeshPointSet* s : t.PointSets()) {
        centre = centre || (s->name == "center" && !s->points.empty());
        fire = fire || (s->name == "fire" && !s->points.empty());
    }
    EXPECT_TRUE(centre && fire);

    MshReader marker;
    ASSERT_TRUE(marker.Load(Path("meshes/earth/devices/dev_place.msh"), error)) << error;
    EXPECT_FALSE(marker.groups.empty());
}
