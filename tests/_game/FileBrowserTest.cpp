// The art file browser on the real game headless: started from the command line on a
// texture or a mesh, it shows the file, steps through the folder and answers its keys.

#include "_game/GVBrowser.h"
#include "engine/DEfxFlare.h"
#include "engine/DBoosterNode.h"
#include "engine/DEffectNode.h"
#include "engine/DLight.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DScene.h"
#include "engine/DShieldHitNode.h"
#include "engine/DShadowMap.h"
#include "engine/DShipNode.h"
#include "engine/DTexture.h"
#include "platform/PKeys.h"
#include "support/GameRun.h"
#include "support/MshBytes.h"
#include "support/TestPaths.h"
#include "support/TexBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace gamerun;
namespace fs = std::filesystem;

namespace {

// A texture of one colour (ARGB 8888, the whole mip chain), as a ".tex" file.
std::vector<uint8_t> SolidTexture(int size, uint8_t r, uint8_t g, uint8_t b)
{
    texbytes::Tex t;
    t.width = t.height = uint16_t(size);
    for (int s = size; s >= 1; s /= 2) {
        texbytes::Level l;
        l.rows = uint16_t(s);
        l.rowBytes = uint16_t(s * 4);
        for (int i = 0; i < s * s; ++i)
            l.bytes.insert(l.bytes.end(), {b, g, r, 0xFF});
        t.chains[4].push_back(l);
    }
    return t.Build();
}

// A hull with a block that slides 4 units along x in the range "slide" (0 to 1 s).
std::vector<uint8_t> SlidingBlockMesh()
{
    using namespace mshbytes;
    Mesh m;
    AddBox(m, {0, 0, 0}, {4, 1, 6});
    const uint16_t second = uint16_t(m.vertices.size()), secondIndex = uint16_t(m.indices.size());
    AddBox(m, {0, 0, 0}, {1, 1, 1});
    Group hull;
    hull.id = 1;
    hull.levels.push_back({0, {MakePart(0, 24, 0, 12)}});
    Group block;
    block.id = 2;
    block.levels.push_back({0, {MakePart(second, 24, secondIndex, 12)}});
    m.groups = {hull, block};
    Frame slider = MakeFrame(2, 1, "slider", 2);
    slider.tracks = {KeyedTrack(0, {{0, 0}, {1, 4}})};
    m.frames = {MakeFrame(1, 0, "hull", 1), slider};
    m.ranges = {{"slide", 0, 1}};
    return m.Bytes();
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A red texture cut off halfway through its pixels.
void WriteCutTexture(const fs::path& path)
{
    std::vector<uint8_t> cut = SolidTexture(64, 0xF0, 0x10, 0x20);
    cut.resize(cut.size() / 2);
    Write(path, cut);
}

std::vector<uint8_t> Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path Demo(const char* relative) { return fs::path(testpaths::BinDir()) / relative; }

// A folder of the test's own, removed at the end.
struct Folder {
    fs::path path = testpaths::MakeTempDir("browser");
    ~Folder() { fs::remove_all(path); }
    std::string operator/(const char* name) const { return (path / name).string(); }
};

GVBrowser* Browser(GameRun& game) { return dynamic_cast<GVBrowser*>(game.app->view); }

// The value of the first data line with that label ("" when there is none).
std::string InfoValue(GVBrowser* b, const char* label)
{
    for (const GVBrowser::InfoLine& line : b->Info())
        if (line.label == label)
            return line.value;
    return "";
}

std::string ShownFile(GVBrowser* b) { return InfoValue(b, "File (PgDn/PgUp)"); }

// Distinct pixels of two frames inside a rectangle.
int Differing(const DFrameImage& a, const DFrameImage& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = PixelAt(a, x, y), q = PixelAt(b, x, y);
            if (std::abs(Red(p) - Red(q)) + std::abs(Green(p) - Green(q)) + std::abs(Blue(p) - Blue(q)) > 24)
                ++n;
        }
    return n;
}

bool Reddish(uint32_t p) { return Red(p) > 180 && Green(p) < 80 && Blue(p) < 80; }
bool Greenish(uint32_t p) { return Green(p) > 180 && Red(p) < 80 && Blue(p) < 80; }
bool Bluish(uint32_t p) { return Blue(p) > 180 && Red(p) < 80 && Green(p) < 80; }

int EffectNodes(DScene* scene)
{
    int n = 0;
    for (DNode* node = scene->nodes.first; node; node = node->next)
        n += dynamic_cast<DEffectNode*>(node) != nullptr;
    return n;
}

int Flames(DShipNode* model)
{
    int n = 0;
    for (DBoosterNode* b = model->firstBooster; b; b = b->nextBooster)
        n += b->flame != nullptr;
    return n;
}

} // namespace

TEST(FileBrowser, ATextureIsShownInItsColoursAndTheFolderIsSteppedThrough)
{
    Watchdog watchdog(120);
    Folder dir;
    Write(dir / "a_blue.tex", SolidTexture(32, 0x10, 0x20, 0xF0));
    Write(dir / "B_red.tex", SolidTexture(64, 0xF0, 0x10, 0x20));
    Write(dir / "c_green.tex", SolidTexture(64, 0x10, 0xF0, 0x20));
    Write(dir / "d_frigate.msh", Read(Demo("meshes/ships/frigate.msh")));
    Write(dir / "e_wasp.msh", Read(Demo("meshes/ships/wasp.msh")));
    Write(dir / "notes.txt", {'n', 'o'});
    fs::create_directory(dir.path / "folder.tex"); // a folder is no file

    GameRun game;
    ASSERT_TRUE(game.Start((dir / "B_red.tex").c_str())) << game.Failure();
    GVBrowser* b = Browser(game);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ShownFile(b), "B_red.tex (2 of 5)");
    EXPECT_EQ(InfoValue(b, "Type"), "Kestrune Texture");
    EXPECT_EQ(InfoValue(b, "Dimensions"), "64 x 64 pixels");
    EXPECT_EQ(InfoValue(b, "Pixel Format"), "ARGB 8888 (32 bits)");
    EXPECT_EQ(InfoValue(b, "Mipmap Levels"), "7");
    EXPECT_EQ(InfoValue(b, "Aux Data Size"), "0 bytes");
    EXPECT_EQ(InfoValue(b, "Scale (+/-)"), "100%");

    // The picture stands centred on the window at its own size, over the dark backdrop.
    ASSERT_TRUE(game.Run(0.2f)) << "the browser must not end after its first frame";
    DFrameImage shot = game.Shot();
    EXPECT_TRUE(Reddish(PixelAt(shot, 512, 384))) << std::hex << PixelAt(shot, 512, 384);
    EXPECT_TRUE(Reddish(PixelAt(shot, 512 - 30, 384 - 30)));
    EXPECT_FALSE(Reddish(PixelAt(shot, 512 + 60, 384))); // beyond its half width of 32
    EXPECT_LT(Brightness(PixelAt(shot, 800, 300)), 200);

    // Zoomed in by e^0.7 (about twice): the picture reaches further out.
    game.Key(VK_ADD);
    ASSERT_TRUE(game.Run(0.6f));
    EXPECT_NEAR(b->Zoom(), std::exp(0.7f), 0.01f);
    EXPECT_EQ(InfoValue(b, "Scale (+/-)"), "201%");
    EXPECT_TRUE(Reddish(PixelAt(game.Shot(), 512 + 60, 384)));

    // The next file.
    game.Key(VK_NEXT);
    game.Frame();
    EXPECT_EQ(ShownFile(b), "c_green.tex (3 of 5)");
    EXPECT_FLOAT_EQ(b->Zoom(), 1.0f); // every texture starts at its own size
    EXPECT_TRUE(Greenish(PixelAt(game.Shot(), 512, 384)));

    // Back past the first file: the list stops there.
    game.Key(VK_PRIOR);
    game.Key(VK_PRIOR);
    EXPECT_EQ(ShownFile(b), "a_blue.tex (1 of 5)");
    EXPECT_TRUE(Bluish(PixelAt(game.Shot(), 512, 384)));
    EXPECT_FALSE(Bluish(PixelAt(game.Shot(), 512 + 20, 384))); // 32 pixels wide
    game.Key(VK_PRIOR);
    EXPECT_EQ(ShownFile(b), "a_blue.tex (1 of 5)");

    // The last and the first; past the last nothing happens.
    game.Key(VK_END);
    EXPECT_EQ(ShownFile(b), "e_wasp.msh (5 of 5)");
    EXPECT_EQ(InfoValue(b, "Type"), "Kestrune Mesh");
    game.Key(VK_NEXT);
    EXPECT_EQ(ShownFile(b), "e_wasp.msh (5 of 5)");
    game.Key(VK_HOME);
    EXPECT_EQ(ShownFile(b), "a_blue.tex (1 of 5)");

    // The blending cycles ALPHA, COLOR, ADD, NONE and back.
    const char* cycle[] = {"COLOR", "ADD", "NONE", "ALPHA"};
    EXPECT_EQ(InfoValue(b, "Blending (/)"), "ALPHA");
    for (const char* name : cycle) {
        game.Key(VK_DIVIDE);
        EXPECT_EQ(InfoValue(b, "Blending (/)"), name);
    }

    // Zooming out never goes below 1 %.
    for (int i = 0; i < 10; ++i)
        game.Key(VK_SUBTRACT);
    ASSERT_TRUE(game.Run(0.6f));
    EXPECT_FLOAT_EQ(b->Zoom(), 0.01f);
    EXPECT_EQ(InfoValue(b, "Scale (+/-)"), "1%");

    // Esc closes the browser, and the program ends.
    game.Post(WM_KEYDOWN, VK_ESCAPE, 0);
    game.Frame();
    EXPECT_EQ(game.app->view, nullptr);
    EXPECT_FALSE(game.Frame());
}

TEST(FileBrowser, AMeshIsDrawnAsAShipWhereItProjects)
{
    Watchdog watchdog(120);
    GameRun game;
    const std::string frigate = Demo("meshes/ships/frigate.msh").string();
    ASSERT_TRUE(game.Start(frigate.c_str())) << game.Failure();
    GVBrowser* b = Browser(game);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->model, nullptr);
    EXPECT_NE(ShownFile(b).find("frigate.msh"), std::string::npos);
    EXPECT_EQ(InfoValue(b, "Type"), "Kestrune Mesh");
    EXPECT_EQ(InfoValue(b, "Lights (L)"), "SINGLE");
    EXPECT_EQ(InfoValue(b, "Engines (E)"), "OFF");
    EXPECT_EQ(InfoValue(b, "Shield (S)"), "OFF");
    EXPECT_GT(std::stoi(InfoValue(b, "Polygons")), 10);
    EXPECT_GE(std::stoi(InfoValue(b, "Surfaces")), 3);
    // The camera stands off at twice the model's radius.
    EXPECT_NEAR(b->viewCamera.Distance(), 2.0f * b->model->radius, 0.01f * b->model->radius);

    ASSERT_TRUE(game.Run(0.3f));
    const DFrameImage withModel = game.Shot();
    // The screen box of the model, as the last render culled it.
    const int x0 = std::max(0, int(b->model->screenMin.x)), y0 = std::max(0, int(b->model->screenMin.y));
    const int x1 = std::min(1024, int(b->model->screenMax.x)), y1 = std::min(768, int(b->model->screenMax.y));
    ASSERT_GT(x1 - x0, 50);
    ASSERT_GT(y1 - y0, 10);
    EXPECT_LT(x0, 512);
    EXPECT_GT(x1, 512);

    // The same frame without the model: only the backdrop is left where it stood.
    b->model->active = false;
    game.Frame();
    const DFrameImage backdrop = game.Shot();
    b->model->active = true;
    const int area = (x1 - x0) * (y1 - y0);
    EXPECT_GT(Differing(withModel, backdrop, x0, y0, x1, y1), area / 10);

    // The next mesh of the folder is another ship, drawn differently.
    const std::string before = ShownFile(b);
    game.Key(VK_NEXT);
    ASSERT_NE(b->model, nullptr);
    EXPECT_NE(ShownFile(b), before);
    ASSERT_TRUE(game.Run(0.3f));
    EXPECT_GT(Differing(withModel, game.Shot(), 0, 0, 1024, 768), 500);
}

TEST(FileBrowser, TheModelKeysTurnZoomLightFireAndShield)
{
    Watchdog watchdog(120);
    Folder dir;
    Write(dir / "frigate.msh", Read(Demo("meshes/ships/frigate.msh")));
    Write(dir / "slider.msh", SlidingBlockMesh());
    GameRun game;
    ASSERT_TRUE(game.Start((dir / "frigate.msh").c_str())) << game.Failure();
    GVBrowser* b = Browser(game);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->model, nullptr);
    ASSERT_TRUE(game.Run(0.3f));

    // L: the second sun and its flare.
    EXPECT_FALSE(b->light2->enabled);
    game.Key('L');
    EXPECT_TRUE(b->light1->enabled);
    EXPECT_TRUE(b->light2->enabled);
    EXPECT_TRUE(b->flare2->visible);
    EXPECT_EQ(InfoValue(b, "Lights (L)"), "DOUBLE");
    game.Key('L');
    EXPECT_FALSE(b->light2->enabled);
    EXPECT_FALSE(b->flare2->visible);
    EXPECT_EQ(InfoValue(b, "Lights (L)"), "SINGLE");

    // E: the engines burn toward a wandering direction; off again, the flames die down.
    EXPECT_EQ(Flames(b->model), 0);
    game.Key('E');
    EXPECT_EQ(InfoValue(b, "Engines (E)"), "ON");
    EXPECT_TRUE(game.RunUntil([&] { return Flames(b->model) > 0; }, 5.0f));
    game.Key('E');
    EXPECT_EQ(InfoValue(b, "Engines (E)"), "OFF");
    EXPECT_TRUE(game.RunUntil([&] { return Flames(b->model) == 0; }, 2.0f));

    // S: the shield bubble fades in and out.
    ASSERT_NE(b->model->shield, nullptr);
    game.Key('S');
    EXPECT_EQ(InfoValue(b, "Shield (S)"), "ON");
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_LT(b->model->shield->fade, 0.1f);
    game.Key('S');
    EXPECT_EQ(InfoValue(b, "Shield (S)"), "OFF");
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_GT(b->model->shield->fade, 0.9f);

    // Space: an explosion on the hull, which lights the picture up.
    const DFrameImage calm = game.Shot();
    const int effectsBefore = EffectNodes(b->scene);
    game.Post(WM_KEYDOWN, VK_SPACE, 0);
    game.Frame();
    EXPECT_GT(EffectNodes(b->scene), effectsBefore);
    // (The blast starts at a random point of the hull, at times behind it: its light shows
    // within a second.)
    EXPECT_TRUE(game.RunUntil([&] { return Differing(calm, game.Shot(), 0, 0, 1024, 768) > 100; }, 1.0f));
    ASSERT_TRUE(game.Run(3.0f));

    // Keypad + and -: the camera comes closer by e^0.7 and goes back.
    const float distance = b->viewCamera.Distance();
    game.Key(VK_ADD);
    ASSERT_TRUE(game.Run(0.6f));
    EXPECT_NEAR(b->viewCamera.Distance(), distance * std::exp(-0.7f), 0.01f * distance);
    game.Key(VK_SUBTRACT);
    ASSERT_TRUE(game.Run(0.6f));
    EXPECT_NEAR(b->viewCamera.Distance(), distance, 0.01f * distance);
    // The wheel zooms as well (one notch toward the model).
    game.Post(WM_MOUSEWHEEL, uint32_t(120) << 16, GameRun::Point(512, 384));
    ASSERT_TRUE(game.Run(0.6f));
    EXPECT_NEAR(b->viewCamera.Distance(), distance * std::exp(-0.3f), 0.01f * distance);

    // A drag with the right button turns the camera around the model; with Ctrl it turns
    // the model itself, and the camera stays.
    const DFrameImage front = game.Shot();
    const PVector3 eye = b->viewCamera.Eye();
    game.Move(400, 384);
    game.Frame();
    game.Post(WM_RBUTTONDOWN, MK_RBUTTON, GameRun::Point(400, 384));
    game.Frame();
    game.Post(WM_MOUSEMOVE, MK_RBUTTON, GameRun::Point(600, 384));
    game.Frame();
    game.Post(WM_RBUTTONUP, 0, GameRun::Point(600, 384));
    ASSERT_TRUE(game.Run(0.6f));
    const PVector3 turned = b->viewCamera.Eye();
    EXPECT_GT(std::fabs(turned.x - eye.x) + std::fabs(turned.z - eye.z), 0.3f * b->viewCamera.Distance());
    EXPECT_NEAR(VecLength(VecSub(turned, b->viewCamera.Target())), b->viewCamera.Distance(),
                0.01f * b->viewCamera.Distance());
    EXPECT_GT(Differing(front, game.Shot(), 0, 0, 1024, 768), 500);

    const PMatrix rest = b->model->local;
    game.Post(WM_KEYDOWN, VK_CONTROL, 0);
    game.Post(WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, GameRun::Point(600, 384));
    game.Frame();
    game.Post(WM_MOUSEMOVE, MK_RBUTTON | MK_CONTROL, GameRun::Point(600, 200));
    game.Frame();
    game.Post(WM_RBUTTONUP, MK_CONTROL, GameRun::Point(600, 200));
    game.Post(WM_KEYUP, VK_CONTROL, 0);
    ASSERT_TRUE(game.Run(0.6f));
    EXPECT_NEAR(b->viewCamera.Eye().x, turned.x, 0.001f * b->viewCamera.Distance());
    float change = 0.0f;
    for (int i = 0; i < 16; ++i)
        change += std::fabs(b->model->local.m[i / 4][i % 4] - rest.m[i / 4][i % 4]);
    EXPECT_GT(change, 0.5f);

    // 1 plays the first animation to its end, Ctrl+1 back to its start; a number without
    // an animation does nothing.
    game.Key(VK_NEXT);
    ASSERT_NE(b->model, nullptr);
    EXPECT_NE(ShownFile(b).find("slider.msh"), std::string::npos) << ShownFile(b);
    ASSERT_EQ(b->model->mesh->rangeCount, 1);
    game.Key('1');
    ASSERT_TRUE(game.Run(1.5f));
    EXPECT_FLOAT_EQ(b->model->animations[0].time, 1.0f);
    game.Post(WM_KEYDOWN, VK_CONTROL, 0);
    game.Key('1');
    game.Post(WM_KEYUP, VK_CONTROL, 0);
    ASSERT_TRUE(game.Run(1.5f));
    EXPECT_FLOAT_EQ(b->model->animations[0].time, 0.0f);
    game.Key('5');
    ASSERT_TRUE(game.Run(0.2f));

    // The shared shadow map stands for the model rendered into it, and for nothing once
    // that model is gone: the frigate's file went meanwhile, so going back to it with PgUp
    // leaves no model, and no frame renders another into the map.
    DShadowMap* map = DShadowMap::Acquire(game.app->space);
    if (!map)
        GTEST_SKIP() << "the device makes no depth textures";
    b->shadowMap = map;
    b->model->shadowMap = map;
    game.Frame();
    EXPECT_TRUE(map->Holds(b->model));
    fs::remove(dir / "frigate.msh");
    game.Key(VK_PRIOR);
    EXPECT_EQ(b->model, nullptr);
    EXPECT_EQ(map->holder, nullptr);
}

TEST(FileBrowser, AFileThatCannotBeLoadedSaysSoAndTheBrowserGoesOn)
{
    Watchdog watchdog(120);
    Folder dir;
    WriteCutTexture(dir / "a_cut.tex");
    std::vector<uint8_t> wrongMagic = SolidTexture(16, 0xF0, 0x10, 0x20);
    wrongMagic[0] = 'X';
    Write(dir / "b_magic.tex", wrongMagic);
    std::vector<uint8_t> mesh = Read(Demo("meshes/ships/wasp.msh"));
    ASSERT_GT(mesh.size(), 200u);
    mesh.resize(mesh.size() / 3);
    Write(dir / "c_cut.msh", mesh);
    Write(dir / "d_empty.msh", {});
    Write(dir / "e_effect.emv", {'e', 'm', 'v'});
    Write(dir / "f_red.tex", SolidTexture(64, 0xF0, 0x10, 0x20));

    GameRun game;
    ASSERT_TRUE(game.Start((dir / "a_cut.tex").c_str())) << game.Failure();
    GVBrowser* b = Browser(game);
    ASSERT_NE(b, nullptr);
    for (const char* name : {"a_cut.tex", "b_magic.tex", "c_cut.msh", "d_empty.msh", "e_effect.emv"}) {
        EXPECT_EQ(ShownFile(b).rfind(name, 0), 0u) << ShownFile(b);
        EXPECT_EQ(InfoValue(b, ""), "(...could not load...)") << name;
        EXPECT_EQ(b->texture, nullptr);
        EXPECT_EQ(b->model, nullptr);
        ASSERT_TRUE(game.Run(0.1f));
        // Keys that need a model do nothing here.
        for (uint32_t key : {uint32_t(VK_SPACE), uint32_t('S'), uint32_t('1'), uint32_t(VK_ADD)})
            game.Key(key);
        game.Key(VK_NEXT);
    }
    EXPECT_EQ(ShownFile(b), "f_red.tex (6 of 6)");
    ASSERT_TRUE(game.Run(0.1f));
    EXPECT_TRUE(Reddish(PixelAt(game.Shot(), 512, 384)));
}

// A mesh that does not load because of its texture names the texture that did not load.
TEST(FileBrowser, AMeshWhoseTextureDoesNotLoadNamesTheTexture)
{
    Watchdog watchdog(60);
    Folder dir;
    WriteCutTexture(dir / "paint_cut.tex");
    mshbytes::Mesh mesh = mshbytes::Triangle();
    mesh.groups[0].levels[0].parts[0].texture = (dir / "paint_cut");
    Write(dir / "a_box.msh", mesh.Bytes());
    Write(dir / "b_wasp.msh", Read(Demo("meshes/ships/wasp.msh")));

    GameRun game;
    ASSERT_TRUE(game.Start((dir / "a_box.msh").c_str())) << game.Failure();
    GVBrowser* b = Browser(game);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->model, nullptr);
    EXPECT_EQ(InfoValue(b, ""), "(...could not load...)");
    const std::string why = InfoValue(b, "Not loaded");
    EXPECT_NE(why.find(dir / "paint_cut.tex"), std::string::npos) << why;
    EXPECT_NE(why.find("damaged"), std::string::npos) << why;
    // The next mesh loads, and nothing is said of the one before.
    game.Key(VK_NEXT);
    ASSERT_NE(b->model, nullptr);
    EXPECT_EQ(InfoValue(b, "Not loaded"), "");
}

TEST(FileBrowser, AnEmptyFolderLeavesTheViewEmpty)
{
    Watchdog watchdog(60);
    // Started on the one thing in the folder, a folder named like a texture: no file to list.
    Folder dir;
    fs::create_directory(dir.path / "folder.tex");
    GameRun game;
    ASSERT_TRUE(game.Start((dir / "folder.tex").c_str())) << game.Failure();
    GVBrowser* b = Browser(game);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->entries.empty());
    EXPECT_EQ(b->current, -1);
    EXPECT_EQ(InfoValue(b, ""), "(...could not load...)");
    for (uint32_t key : {uint32_t(VK_NEXT), uint32_t(VK_PRIOR), uint32_t(VK_HOME), uint32_t(VK_END),
                         uint32_t(VK_SPACE), uint32_t('E'), uint32_t('L'), uint32_t('S'), uint32_t(VK_ADD)})
        game.Key(key);
    EXPECT_EQ(b->current, -1);
    ASSERT_TRUE(game.Run(0.2f));
}

TEST(FileBrowser, AFolderOfMoreFilesThanTheListHoldsKeepsTheStartFile)
{
    Watchdog watchdog(60);
    Folder dir;
    for (int i = 0; i < GVBrowser::kMaxEntries + 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.tex", i); // empty: nothing to show
        Write(dir / name, {});
    }
    GameRun game;
    ASSERT_TRUE(game.Start((dir / "f1015.tex").c_str())) << game.Failure();
    GVBrowser* b = Browser(game);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(int(b->entries.size()), GVBrowser::kMaxEntries);
    ASSERT_GE(b->current, 0);
    EXPECT_EQ(b->entries[size_t(b->current)].name, "f1015.tex");
    EXPECT_EQ(b->entries.back().name, "f1019.tex");
}
