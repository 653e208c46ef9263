// kestrune_spacegen: writes the stored space backdrops of the demo, generated from fixed seeds
// by the game's own star cloud code (so that the files always match the stream format the
// game reads):
//
//   kestrune_spacegen <program folder>
//
// writes meshes/cosmic/galaxy.cos (the galaxy disc: a far sky and two spiral arms) and, for
// every demo system, universe/systems/<name>.system.bg (its sky in a palette of its own, a few
// hand-placed nebula clouds and its background stars). It runs in the program folder, after
// the mist texture and the blackbody table have been written there. Each file is written
// beside its target and moved over it once whole: a game running meanwhile reads the old
// backdrop or the new one.

#include "_game/DStarCloud.h"
#include "_game/DStarCloudNode.h"
#include "engine/DColor.h"
#include "engine/DFileSystem.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "platform/PGfxDevice.h"
#include "platform/PPath.h"
#include "platform/PRandom.h"
#include "tools/ReplacedFile.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr float kSkyGain = 1.7f;
constexpr float kCloudGain = 1.6f;

struct Cloud {
    float dir[3];   // where on the sky (normalised)
    float size;     // radians across
    float t0, t1;   // temperature range
    float tint[4];  // tint colour (alpha unused) and
    float mix;      // how far the blackbody colour moves towards it
    float bright;   // peak brightness
};

struct Backdrop {
    const char* name;
    uint32_t seed;
    float params[8]; // four temperatures, four brightness scales
    float tint[4];
    float mix;
    int stars;
    Cloud clouds[3];
};

// Palettes: the blackbody line runs from ember red (0.25) through gold (0.4) and white (0.65)
// to blue (1.2 and above); the tints carry the sky off that line (violet, teal, rose).
const Backdrop kBackdrops[] = {
    {"halvan", 101, {0.34f, 0.55f, 1.15f, 1.45f, 0.55f, 0.3f, 0.5f, 0.35f}, {0.55f, 0.45f, 1.0f, 1}, 0.25f, 2400,
     {{{0.6f, 0.25f, 0.75f}, 1.3f, 0.9f, 1.4f, {0.6f, 0.4f, 1.0f, 1}, 0.35f, 0.8f},
      {{-0.7f, -0.3f, 0.4f}, 0.9f, 0.35f, 0.5f, {1.0f, 0.6f, 0.3f, 1}, 0.2f, 0.6f},
      {{0.1f, 0.8f, -0.6f}, 0.7f, 1.0f, 1.3f, {0.5f, 0.7f, 1.0f, 1}, 0.2f, 0.5f}}},
    {"cinderfall", 102, {0.26f, 0.3f, 0.36f, 0.55f, 0.6f, 0.55f, 0.4f, 0.2f}, {1.0f, 0.35f, 0.2f, 1}, 0.2f, 1800,
     {{{0.2f, 0.1f, 1.0f}, 1.4f, 0.27f, 0.34f, {1.0f, 0.3f, 0.15f, 1}, 0.3f, 0.9f},
      {{-0.8f, 0.4f, -0.2f}, 1.0f, 0.3f, 0.45f, {1.0f, 0.5f, 0.2f, 1}, 0.2f, 0.6f},
      {{0.5f, -0.7f, -0.5f}, 0.8f, 0.5f, 0.8f, {1.0f, 0.8f, 0.6f, 1}, 0.1f, 0.4f}}},
    {"drossa", 103, {0.3f, 0.38f, 0.46f, 0.9f, 0.5f, 0.45f, 0.35f, 0.2f}, {0.9f, 0.6f, 0.3f, 1}, 0.15f, 2000,
     {{{-0.4f, 0.2f, 0.9f}, 1.2f, 0.33f, 0.42f, {0.95f, 0.55f, 0.25f, 1}, 0.25f, 0.75f},
      {{0.9f, -0.2f, -0.3f}, 0.9f, 0.8f, 1.1f, {0.7f, 0.8f, 1.0f, 1}, 0.15f, 0.45f},
      {{0.0f, -0.9f, 0.4f}, 0.6f, 0.36f, 0.4f, {0.8f, 0.4f, 0.2f, 1}, 0.2f, 0.5f}}},
    {"ebrine", 104, {0.8f, 1.1f, 1.35f, 0.45f, 0.45f, 0.4f, 0.5f, 0.25f}, {0.3f, 0.9f, 0.85f, 1}, 0.35f, 2200,
     {{{0.7f, 0.0f, 0.7f}, 1.3f, 1.0f, 1.4f, {0.25f, 0.95f, 0.85f, 1}, 0.45f, 0.85f},
      {{-0.5f, 0.6f, -0.6f}, 0.9f, 0.9f, 1.2f, {0.4f, 0.7f, 1.0f, 1}, 0.3f, 0.6f},
      {{-0.9f, -0.4f, 0.2f}, 0.7f, 0.4f, 0.5f, {1.0f, 0.8f, 0.5f, 1}, 0.1f, 0.4f}}},
    {"lanterne", 105, {0.38f, 0.45f, 0.62f, 1.0f, 0.55f, 0.5f, 0.4f, 0.25f}, {1.0f, 0.85f, 0.5f, 1}, 0.2f, 2600,
     {{{0.3f, 0.5f, 0.8f}, 1.3f, 0.4f, 0.5f, {1.0f, 0.8f, 0.4f, 1}, 0.25f, 0.85f},
      {{-0.6f, -0.2f, -0.8f}, 1.0f, 0.6f, 0.9f, {1.0f, 0.95f, 0.85f, 1}, 0.1f, 0.55f},
      {{0.8f, -0.5f, -0.1f}, 0.7f, 1.1f, 1.4f, {0.6f, 0.7f, 1.0f, 1}, 0.2f, 0.45f}}},
    {"omsur", 106, {0.4f, 0.7f, 1.2f, 0.33f, 0.45f, 0.35f, 0.5f, 0.4f}, {0.95f, 0.45f, 0.75f, 1}, 0.35f, 2300,
     {{{-0.2f, 0.3f, 0.95f}, 1.4f, 0.6f, 1.0f, {0.95f, 0.35f, 0.7f, 1}, 0.5f, 0.8f},
      {{0.8f, 0.3f, -0.5f}, 0.9f, 1.1f, 1.4f, {0.5f, 0.45f, 1.0f, 1}, 0.35f, 0.6f},
      {{-0.7f, -0.6f, -0.3f}, 0.7f, 0.3f, 0.4f, {1.0f, 0.4f, 0.3f, 1}, 0.2f, 0.45f}}},
    {"umbrel", 107, {0.7f, 1.0f, 1.3f, 0.5f, 0.35f, 0.3f, 0.25f, 0.15f}, {0.35f, 0.4f, 0.8f, 1}, 0.3f, 1600,
     {{{0.4f, -0.1f, 0.9f}, 1.1f, 1.0f, 1.4f, {0.3f, 0.35f, 0.9f, 1}, 0.4f, 0.55f},
      {{-0.8f, 0.5f, 0.2f}, 0.8f, 0.8f, 1.2f, {0.45f, 0.4f, 0.9f, 1}, 0.3f, 0.4f},
      {{0.0f, -0.8f, -0.6f}, 0.6f, 0.5f, 0.7f, {0.7f, 0.7f, 0.9f, 1}, 0.1f, 0.3f}}},
};

// A hand-placed nebula cloud: a curved grid across the sky with the nebula texture stretched
// once over it, added to the sky's light.
void AddCloud(DStarCloud& cloud, const Cloud& c)
{
    const float len = std::sqrt(c.dir[0] * c.dir[0] + c.dir[1] * c.dir[1] + c.dir[2] * c.dir[2]);
    const PVector3 centre = {c.dir[0] / len, c.dir[1] / len, c.dir[2] / len};
    const int n = 9;
    auto* p = new DCloudPatch(&cloud);
    const float roll = float(PRand()) * 0.0001917476f - 3.14159265f;
    if (!p->BuildGrid({0, 0, 0}, centre, roll, c.size, c.size * 0.7f, n, n, 0, 0, 1.0f / (n - 1), 1.0f / (n - 1),
                      true)) {
        delete p;
        return;
    }
    p->blendMode = 3;
    p->fadeDepth = -1.0f;
    p->textureName = "starfields\\nebula";
    p->tintMix = c.mix;
    p->tintColour = {c.tint[0], c.tint[1], c.tint[2], 1};
    p->RandomizeColours(c.t0, c.t1, 1.0f, c.bright * 0.5f * kCloudGain, c.bright * kCloudGain, 0.7f);
    p->ApplyColours(1.0f);
}

bool WriteBackdrop(DScene& scene, const Backdrop& b, const std::filesystem::path& root)
{
    PSrand(b.seed);
    // The palettes give relative strengths; the stored skies are lit a good deal brighter
    // than a generated one, so that each system is recognisable by its sky.
    float params[8];
    for (int i = 0; i < 8; ++i)
        params[i] = i < 4 ? b.params[i] : b.params[i] * kSkyGain;
    DSystemCloud sky;
    if (!sky.Init(&scene, params, b.stars))
        return false;
    for (DCloudPatch* p = sky.cloud->head; p; p = p->next) {
        p->tintMix = b.mix;
        p->tintColour = {b.tint[0], b.tint[1], b.tint[2], 1};
        p->ApplyColours(1.0f);
    }
    for (const Cloud& c : b.clouds)
        AddCloud(*sky.cloud, c);
    if (!sky.cloud->Rebuild())
        return false;
    ReplacedFile file((root / "universe" / "systems" / (std::string(b.name) + ".system.bg")).string());
    DStream out;
    if (!out.OpenWrite(file.Path().c_str(), "SYSTEMBG", true, false))
        return false;
    const bool ok = sky.SaveBackground(&out);
    std::string error;
    return out.Commit() && ok && file.Commit(error);
}

bool WriteGalaxy(DSpace& space, const std::filesystem::path& root)
{
    PSrand(2718);
    DStarCloud cloud;
    cloud.space = &space;
    if (!cloud.GenerateGalaxy({0, 0, 0}))
        return false;
    std::filesystem::create_directories(root / "meshes" / "cosmic");
    ReplacedFile file((root / "meshes" / "cosmic" / "galaxy.cos").string());
    DStream out;
    if (!out.OpenWrite(file.Path().c_str(), "GALAXY", true, false))
        return false;
    const bool ok = cloud.Save(&out);
    std::string error;
    return out.Commit() && ok && file.Commit(error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrune_spacegen <program folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    if (!PPath::SetCwd(root.string().c_str())) {
        std::fprintf(stderr, "kestrune_spacegen: no folder %s\n", argv[1]);
        return 1;
    }
    g_Settings.SetDefaults();
    DFileSystem files;
    files.Init(nullptr, nullptr);
    g_FileSystem = &files;
    if (!LoadBlackbodyTable("")) {
        std::fprintf(stderr, "kestrune_spacegen: the blackbody table is missing\n");
        return 1;
    }
    PGfxNullConfig config;
    PGfx* system = PGfx::CreateNull(config);
    DSpace space;
    const bool spaceOk = space.Init(nullptr, 0, 64, 64, 1, false, system);
    system->Release();
    std::snprintf(space.texturePath, sizeof space.texturePath, "%s", "textures\\");
    int result = 0;
    if (!spaceOk || !WriteGalaxy(space, root)) {
        std::fprintf(stderr, "kestrune_spacegen: cannot write the galaxy\n");
        result = 1;
    }
    DScene scene;
    if (result == 0 && !scene.Init(nullptr, &space, false))
        result = 1;
    for (const Backdrop& b : kBackdrops)
        if (result == 0 && !WriteBackdrop(scene, b, root)) {
            std::fprintf(stderr, "kestrune_spacegen: cannot write the backdrop of %s\n", b.name);
            result = 1;
        }
    scene.DeleteNodes();
    g_FileSystem = nullptr;
    FreeBlackbodyTable();
    return result;
}
