/*
 * Shows the textures and meshes of one folder, one at a time, over a star scene with an info
 * overlay. Init builds the scene, maps, lights and cameras first, because its last steps,
 * ScanFolder and LoadCurrent, already use them. LoadCurrent drops the old item before loading the
 * next, so at most one of texture and model is set; Update, Render, MoveCamera and ShowInfo choose
 * their branch by that. The toggles change a state and call ShowInfo, which rebuilds the text,
 * while Update and Render pick up the new state on the next frame.
 */
#include "_game/GVBrowser.h"

#include "_game/DStarCloudNode.h"
#include "_game/GameApplication.h"
#include "engine/DEffectDef.h"
#include "effects/DEfxBase.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DConstants.h"
#include "engine/DEnvCubeMap.h"
#include "engine/DLight.h"
#include "engine/DLoadFailure.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DShadowMap.h"
#include "engine/DShieldHitNode.h"
#include "engine/DShipNode.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "gui/DTextOverlay.h"
#include "platform/PFile.h"
#include "platform/PFind.h"
#include "platform/PPath.h"
#include "platform/PRandom.h"
#include "screens/GIBrowser.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace {

// The sky of the browser: a cool, dim cloud.
constexpr float kCloudParams[8] = {0.6f, 0.75f, 0.9f, 1.0f, 0.5f, 0.4f, 0.3f, 0.2f};

// Indexed by texture->format, so the order is fixed. ShowInfo tests against the literal 13 before
// it looks a name up; a longer table needs that bound changed too.
const char* const kFormatNames[13] = {
    "RGB 565 (16 bits)",      "ARGB 4444 (16 bits)",    "ARGB 8332 (16 bits)",    "ARGB 1555 (16 bits)",
    "ARGB 8888 (32 bits)",    "palettized (8 bits)",    "DXT1 (compressed, A1)",  "DXT2 (compressed, A4p)",
    "DXT3 (compressed, A4)",  "DXT4 (compressed, Aip)", "DXT5 (compressed, Ai)",  "VU 88 (bump, 16 bits)",
    "LVU 655 (bump, 16 bits)",
};

// Indexed by the blending member; Render passes the same number to SetBlendMode.
const char* const kBlendNames[4] = {"NONE", "ALPHA", "COLOR", "ADD"};

// The length is tested first, so the pointer into s cannot start before the string. "SHIP.MSH"
// matches ".msh"; "sh" does not.
bool EndsWithNoCase(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

float Random01() { return float(PLookRand()) / 32768.0f; }

// The whole file at a path of the disk (the browser looks at files outside the game's own
// data as well, so it reads past the archive).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    PFile file;
    if (!file.OpenRead(path.c_str()))
        return false;
    // Empty files are refused along with oversized ones, and the mesh limit holds for textures
    // too. Checking before the resize keeps a huge file from being allocated.
    const int64_t size = file.Size();
    if (size <= 0 || size > int64_t(DMesh::MaxFileSize))
        return false;
    bytes.resize(size_t(size));
    return file.Read(bytes.data(), uint32_t(size)) == uint32_t(size);
}

// The record's direction as it stands, not normalised: the first sun's (-1, 0, 0.7) has a length
// of about 1.22. Callers that need a unit vector apply VecUnit themselves. Without a light the
// result is +z, never a zero vector.
PVector3 Direction(const DLight* light)
{
    return light ? PVector3{light->record.Direction.x, light->record.Direction.y, light->record.Direction.z}
                 : PVector3{0, 0, 1};
}

} // namespace

// Also cleans up after an Init that stopped halfway, hence the null tests. What lives in the scene
// or came from it goes before the scene itself.
GVBrowser::~GVBrowser()
{
    // Comes first because it still needs the shadow map, which must let go of the model.
    DeleteShown();
    delete screen;
    screen = nullptr;
    // The flares were taken from the scene's effect layer, so they are given back while the scene
    // still exists.
    if (flare1)
        flare1->Release();
    if (flare2)
        flare2->Release();
    delete light1;
    delete light2;
    if (backdropTexture)
        backdropTexture->Release();
    if (shadowMap)
        shadowMap->Release();
    if (cubeMap)
        cubeMap->Release();
    delete scene;
    if (mainOverlay)
        mainOverlay->Remove(kInfoKey, 0, 0x7FFFFFFF, true);
}

void GVBrowser::SetProjection()
{
    // 70 degrees vertically, the near plane at 1 and none far away.
    const float ys = 1.0f / std::tan(35.0f * kPi / 180.0f);
    // Falls back to 4:3 when no usable aspect is known, which also avoids a division by zero
    // below. At 4:3, ys is about 1.428 and _11 about 1.071.
    const float aspect = space && space->aspect > 0.0f ? space->aspect : 4.0f / 3.0f;
    PMatrix p = {};
    p._11 = ys / aspect;
    p._22 = ys;
    // With _34 = 1, w is the view depth z, so the stored depth is 1.000002 * (1 - 1/z): 0 at z = 1
    // and 1 at about z = 500000.
    p._33 = 1.0000020f;
    p._34 = 1.0f;
    p._43 = -1.0000020f;
    scene->projection = p;
}

// Returns false at the first failed step and leaves what was already made to the destructor. A
// start file that cannot be loaded is no failure: the browser opens and the overlay says so.
bool GVBrowser::Init(const char* path)
{
    // 1.
    if (!GVView::Init() || !space || !path)
        return false;
    GameApplication* app = g_gameApplication;
    DEfxBase* effects = app ? app->effects : nullptr;

    // 2. The scene with its effect layer.
    scene = new DScene();
    if (!scene->Init(effects, space, true))
        return false;
    SetProjection();

    // 3. The shared maps, where the renderer has them (a device that cannot make them
    // leaves the model without).
    if (space->envCubeMap)
        cubeMap = DEnvCubeMap::Acquire(space);
    if (space->shadowMap)
        shadowMap = DShadowMap::Acquire(space);

    // 4.-5. The star backdrop and the picture behind textures.
    backdrop = new DSystemCloud();
    if (!backdrop->Init(scene, kCloudParams, kStars))
        return false;
    backdropTexture = space->GetTexture("starfields\\mist");

    // 6. Two suns.
    light1 = DLight::Create(space);
    light2 = DLight::Create(space);
    if (!light1 || !light2)
        return false;
    light1->record.Type = PGFX_LIGHT_DIRECTIONAL;
    light1->record.Direction = {-1.0f, 0.0f, 0.7f};
    light2->record.Type = PGFX_LIGHT_DIRECTIONAL;
    light2->record.Direction = {2.0f, -1.5f, 0.5f};

    // 7. Their flares.
    if (!scene->effectLayer || !(flare1 = scene->effectLayer->NewFlare()) || !(flare2 = scene->effectLayer->NewFlare()))
        return false;
    const float sizes[2] = {5.0f, 3.0f};
    DEfxFlare* flares[2] = {flare1, flare2};
    for (int i = 0; i < 2; ++i) {
        flares[i]->flags = 28;
        flares[i]->SetPreset(6, true);
        flares[i]->size = sizes[i];
        flares[i]->glare = 0.5f;
    }

    // 8.
    ApplyLights();
    blending = BlendAlpha;

    // 9. The cameras: the view looks at the model from -z; the model's own turn starts at
    // rest.
    viewCamera.minDistance = 1.0f;
    viewCamera.maxDistance = FLT_MAX;
    viewCamera.SetFromPositions({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, 0.0f);
    // The copy carries over the distance limits set above; the next line gives the turn its own
    // position.
    objectRotation = viewCamera;
    objectRotation.SetFromPositions({0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 0.0f);
    viewCamera.Update(0.0f);
    objectRotation.Update(0.0f);
    cameraPosition = viewCamera.Eye();
    // In panZoom, x and y are the picture's offset in texels and z is the scale, so this is
    // centred at 100%.
    panZoom.Reset({0.0f, 0.0f, 1.0f}, {}, {});
    engineDirection.Reset({}, {}, {});

    // 10.
    if (!scene->PrepareNodes())
        return false;

    // 11. The folder, its files and the first picture.
    std::string full = path;
    for (char& c : full)
        if (c == '\\')
            c = '/';
    // "data\ships\a.msh" becomes the folder "data/ships/" and the file "a.msh". The folder keeps
    // its slash because patterns and names are appended to it directly. A bare name leaves the
    // folder empty.
    const size_t cut = full.find_last_of('/');
    folder = cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
    fileName = cut == std::string::npos ? full : full.substr(cut + 1);
    ScanFolder();
    LoadCurrent();

    // 12. The screen, alone.
    screen = new GIBrowser();
    if (!screen->Init(this))
        return false;
    GIInterface::ShowOnly({"Browser"});
    return true;
}

// Rebuilds the list and sets current to the entry matching fileName, to 0 when none matches, or to
// -1 when the folder holds nothing to list.
void GVBrowser::ScanFolder()
{
    entries.clear();
    current = -1;
    for (const char* pattern : {"*.tex", "*.msh", "*.emv"}) {
        PFind find;
        // A kind with no files is skipped; the other patterns are still searched.
        if (!find.First((folder + pattern).c_str()))
            continue;
        do {
            if (!find.IsDir())
                entries.push_back({find.Name(), false});
        } while (find.Next());
    }
    // One list by name, without regard to case (stable: equal names keep their kind order).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
    if (entries.empty())
        return;
    int start = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (strcasecmp(entries[i].name.c_str(), fileName.c_str()) == 0) {
            start = int(i);
            break;
        }
    // A folder of more files than the list holds keeps the stretch around the start file.
    if (int(entries.size()) > kMaxEntries) {
        // Centres the window on the start file, then clamps it to the list. If the limit were 100
        // with 250 files, start 240 would give 190, clamped to 150, and the start would become 90
        // in the shortened list.
        const int first = std::clamp(start - kMaxEntries / 2, 0, int(entries.size()) - kMaxEntries);
        // The tail goes first; erasing the front first would shift the positions this line counts
        // from.
        entries.erase(entries.begin() + first + kMaxEntries, entries.end());
        entries.erase(entries.begin(), entries.begin() + first);
        start -= first;
    }
    current = start;
}

// Textures are shared by reference count and only released, while the model belongs to the browser
// and is deleted. Both pointers end up null, so calling it again does nothing.
void GVBrowser::DeleteShown()
{
    if (texture) {
        texture->Release();
        texture = nullptr;
    }
    if (model) {
        // The shared shadow map no longer stands for this model: a model made later (maybe
        // where this one was) takes shadow only once it has been rendered into the map.
        if (shadowMap)
            shadowMap->LetGo(model);
        delete model; // its shield, boosters and parts go with it
        model = nullptr;
    }
}

bool GVBrowser::LoadTexture(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // The cache key is the path without its four-character extension; the caller has already
    // matched ".tex", so the path is long enough.
    const std::string name = path.substr(0, path.size() - 4);
    // A texture already in the renderer's cache is shared, not read from disk again. The extra
    // count is the browser's own reference, which DeleteShown releases.
    if (auto* cached = space->textures.Find(name.c_str())) {
        texture = static_cast<DTexture*>(cached);
        ++texture->refCount;
    } else {
        if (!ReadWholeFile(path, bytes))
            return false;
        texture = DTexture::CreateFromMemory(space, name.c_str(), bytes.data(), bytes.size(), PGFX_POOL_DEFAULT);
        if (!texture)
            return false;
        texture->refCount = 1;
    }
    panZoom.Reset({0.0f, 0.0f, 1.0f}, {}, {});
    return true;
}

// On any failure model is null again, so ShowInfo and Render treat the item as not loaded.
bool GVBrowser::LoadModel(const std::string& path)
{
    // The mesh is read into the renderer's cache under its path; the model takes its own
    // reference from there, and the reader's goes.
    const std::string name = path.substr(0, path.size() - 4);
    DMesh* mesh = nullptr;
    // Only a mesh that is not cached is read. The local mesh pointer then stays null for a cached
    // one, and there is no reader's reference to release.
    if (!space->meshes.Find(name.c_str())) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes))
            return false;
        mesh = DMesh::CreateFromMemory(space, name.c_str(), bytes.data(), bytes.size(), false);
        if (!mesh)
            return false;
        mesh->refCount = 1;
    }
    model = new DShipNode();
    const bool made = model->Init(scene, name.c_str(), NodeBoosterModel) && model->PrepareTree();
    // Stands before the success test so that the reader's reference is dropped on both outcomes.
    if (mesh)
        mesh->Release();
    if (!made || !model->mesh) {
        delete model;
        model = nullptr;
        return false;
    }
    DMesh* m = model->mesh;
    // The bubble is 5% wider than the mesh, measured in the model's box space: a radius of 2 gives
    // 2.1. Update tests the eye in that same space.
    model->shieldRadius = m->GetRadius(model->inverseBoxMatrix) * 1.05f;
    auto* shield = new DShieldHitNode();
    if (!shield->Init(scene, model, 5, 2, false) || !shield->Prepare()) {
        delete shield;
        delete model;
        model = nullptr;
        return false;
    }
    model->envMap = cubeMap;
    model->shadowMap = shadowMap;
    // Makes Render fill the cube map again for this model.
    cubeMapRendered = false;
    shield->kinds[0].low = {0.0f, 0.7f, 1.0f, 1.0f};
    shield->kinds[0].high = {0.0f, 1.0f, 0.7f, 1.0f};
    shield->kinds[1].low = {1.0f, 0.4f, 0.0f, 1.0f};
    shield->kinds[1].high = {0.7f, 0.2f, 0.0f, 1.0f};
    // Engine flames of the browser's own kind; they burn where the engine direction points.
    const DEffectDef* flame = nullptr;
    if (EffectDefinitionByNumber(scene, 204, &flame))
        model->flameDefinition = flame;
    model->flameSize = 1.0f;
    model->engineSize = 1.0f;
    model->trackMotion = false;
    m->CountPrimitives(&primitives);
    if (scene->effectLayer)
        scene->effectLayer->PreloadTextures(true, true, true, true, true);
    // LoadCurrent switched the first sun off before the load.
    if (light1)
        light1->Enable(true);
    // Keeps the viewing angles of the previous model and changes only the distance, to twice the
    // radius: a model of radius 50 is seen from 100.
    viewCamera.orbit.Reset({viewCamera.orbit.position.x, viewCamera.orbit.position.y, 2.0f * model->radius}, {}, {});
    viewCamera.Update(0.0f);
    return true;
}

void GVBrowser::LoadCurrent()
{
    DeleteShown();
    if (light1)
        light1->Enable(false);
    primitives.Clear();
    loadFailure.clear();
    if (current >= 0 && current < int(entries.size())) {
        const std::string path = folder + entries[size_t(current)].name;
        // Clears any earlier reason, so the text kept below belongs to this load.
        ClearLoadFailure();
        // Stays true for an ".emv" file. Texture and model are both null then, so the overlay
        // prints its could-not-load line but no reason.
        bool loaded = true;
        if (EndsWithNoCase(path, ".tex"))
            loaded = LoadTexture(path);
        else if (EndsWithNoCase(path, ".msh"))
            loaded = LoadModel(path);
        // ".emv" files are listed but not shown.
        if (!loaded && !LastLoadFailure().Empty())
            loadFailure = LastLoadFailure().Text();
    }
    ShowInfo();
}

// Must run after each change of doubleLights; it sets the records, the enabled lights and the
// flares together so that they agree.
void GVBrowser::ApplyLights()
{
    if (!light1 || !light2)
        return;
    PGfxLight& a = light1->record;
    PGfxLight& b = light2->record;
    if (doubleLights) {
        // Each sun's colour is its specular value, with diffuse at 0.8 and ambient at 0.2 of it:
        // red 0.8 gives 0.64 and 0.16. The flare's colorB repeats the specular colour.
        a.Diffuse = {0.64f, 0.64f, 0.8f, 0.8f};
        a.Specular = {0.8f, 0.8f, 1.0f, 1.0f};
        a.Ambient = {0.16f, 0.16f, 0.2f, 0.2f};
        b.Diffuse = {0.64f, 0.48f, 0.16f, 0.8f};
        b.Specular = {0.8f, 0.6f, 0.2f, 1.0f};
        b.Ambient = {0.16f, 0.12f, 0.04f, 0.2f};
        light1->Apply();
        light2->Apply();
        light1->Enable(true);
        light2->Enable(true);
        if (flare1) {
            flare1->color = {1, 1, 1, 1};
            flare1->colorB = {0.8f, 0.8f, 1.0f, 1.0f};
            flare1->visible = true;
        }
        if (flare2) {
            flare2->color = {1, 1, 1, 1};
            flare2->colorB = {0.8f, 0.6f, 0.2f, 1.0f};
            flare2->visible = true;
        }
    } else {
        a.Ambient = {0.2f, 0.2f, 0.2f, 0.2f};
        a.Diffuse = {0.8f, 0.8f, 0.8f, 0.8f};
        a.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        light1->Apply();
        light1->Enable(true);
        // The second sun is only switched off; its record is filled and applied again when double
        // lights return.
        light2->Enable(false);
        if (flare1) {
            flare1->color = {1, 1, 1, 1};
            flare1->colorB = {1, 1, 1, 1};
            flare1->visible = true;
        }
        if (flare2)
            flare2->visible = false;
    }
}

// The text is stored in the line, so ShowInfo can reuse one buffer for every value. A null label
// or value becomes empty text.
void GVBrowser::AddLine(const char* label, const char* value, bool bottom)
{
    info.push_back({label ? label : "", value ? value : "", bottom});
}

void GVBrowser::PrintLines()
{
    DTextOverlay* o = mainOverlay;
    if (!o)
        return;
    // Removes the lines printed last time, which would otherwise pile up under the new ones.
    o->Remove(kInfoKey, 0, 0x7FFFFFFF, true);
    o->ResetStyle();
    o->key = kInfoKey;
    o->size = 16.0f;
    float top = 10.0f, bottom = 758.0f;
    for (const InfoLine& line : info) {
        // A reference, so the step at the end of the loop moves the right stack. Top lines run
        // down from 10; bottom lines run up from 758, so the first one added is the lowest and the
        // second stands at 738.8.
        float& y = line.bottom ? bottom : top;
        o->flags = line.bottom ? 8u : 0u;
        o->x = 10.0f;
        o->y = y;
        o->colour = {0.2f, 0.4f, 0.6f, 1.0f};
        o->Print(line.label.c_str());
        o->x = 150.0f;
        o->y = y;
        o->colour = {0.3f, 0.6f, 0.9f, 1.0f};
        o->Print(line.value.c_str());
        y += line.bottom ? -19.2f : 19.2f;
    }
    // The overlay is shared, so the style set here must not leak into the next text printed.
    o->ResetStyle();
}

void GVBrowser::ShowInfo()
{
    info.clear();
    char value[300];
    if (current >= 0 && current < int(entries.size())) {
        // Shown counting from 1. An overlong name is cut off at the buffer's size.
        std::snprintf(value, sizeof value, "%s (%u of %u)", entries[size_t(current)].name.c_str(), unsigned(current + 1),
                      unsigned(entries.size()));
        AddLine("File (PgDn/PgUp)", value, false);
    }
    if (texture) {
        AddLine("Type", "Kestrune Texture", false);
        std::snprintf(value, sizeof value, "%u x %u pixels", unsigned(texture->width), unsigned(texture->height));
        AddLine("Dimensions", value, false);
        AddLine("Pixel Format", texture->format >= 0 && texture->format < 13 ? kFormatNames[texture->format] : "?",
                false);
        std::snprintf(value, sizeof value, "%u", unsigned(texture->mipLevels));
        AddLine("Mipmap Levels", value, false);
        std::snprintf(value, sizeof value, "%u bytes", unsigned(texture->extraSize));
        AddLine("Aux Data Size", value, false);
        AddLine("Blending (/)", kBlendNames[blending >= 1 && blending <= 3 ? blending : 0], true);
        // Shows the goal, not the current position, so the figure is right at once while the
        // picture is still gliding there.
        std::snprintf(value, sizeof value, "%.0f%%", double(panZoom.goalPosition.z * 100.0f));
        AddLine("Scale (+/-)", value, true);
    } else if (model && model->mesh) {
        const DMesh* m = model->mesh;
        AddLine("Type", "Kestrune Mesh", false);
        std::snprintf(value, sizeof value, "(%.2f, %.2f, %.2f)", double(m->boxMin.x), double(m->boxMin.y),
                      double(m->boxMin.z));
        AddLine("Bounding Box", value, false);
        std::snprintf(value, sizeof value, "(%.2f, %.2f, %.2f)", double(m->boxMax.x), double(m->boxMax.y),
                      double(m->boxMax.z));
        AddLine("", value, false);
        // The order must match the labels below. The last four come from the counts LoadModel
        // collected.
        const unsigned counts[6] = {unsigned(m->groups.count), unsigned(m->frames.count),
                                    primitives[DRenderStats::MeshParts], primitives[DRenderStats::Triangles],
                                    primitives[DRenderStats::Lines], primitives[DRenderStats::Points]};
        const char* const labels[6] = {"Layers", "Items", "Surfaces", "Polygons", "Lines", "Points"};
        for (int i = 0; i < 6; ++i) {
            std::snprintf(value, sizeof value, "%u", counts[i]);
            AddLine(labels[i], value, false);
        }
        AddLine("Lights (L)", doubleLights ? "DOUBLE" : "SINGLE", true);
        AddLine("Engines (E)", engines ? "ON" : "OFF", true);
        AddLine("Shield (S)", model->shield && model->shield->shown ? "ON" : "OFF", true);
        std::snprintf(value, sizeof value, "%.2f", double(viewCamera.orbit.goalPosition.z));
        AddLine("Distance", value, true);
    } else {
        AddLine("", "(...could not load...)", false);
        if (!loadFailure.empty())
            AddLine("Not loaded", loadFailure.c_str(), false);
    }
    PrintLines();
}

void GVBrowser::MoveCamera(const float delta[3], bool turnObject)
{
    if (texture) {
        // Starts from the goal, not the current position, so steps made during a running move add
        // up.
        const PVector3 goal = panZoom.goalPosition;
        const float zoom = std::max(goal.z, 0.01f);
        // Pan steps are divided by the scale because Render multiplies by it: a step of 0.1 moves
        // 50 pixels at any scale, which is 25 texels at 200%. Zoom is exponential, so equal steps
        // multiply equally: -0.693 doubles the scale, and positive steps shrink it. The floor of
        // 0.01 keeps the division valid.
        const PVector3 to = {goal.x + delta[1] * 500.0f / zoom, goal.y + delta[0] * 500.0f / zoom,
                             std::max(goal.z * std::exp(-delta[2]), 0.01f)};
        panZoom.MoveTo(0.5f, to, {}, {});
        ShowInfo();
    } else if (model) {
        const PVector3 d = {delta[0], delta[1], delta[2]};
        (turnObject ? objectRotation : viewCamera).Orbit(0.5f, d);
        ShowInfo();
    }
}

void GVBrowser::Select(int index)
{
    // An index past either end is ignored, not wrapped, and choosing the current file does not
    // reload it.
    if (index < 0 || index >= int(entries.size()) || index == current)
        return;
    current = index;
    LoadCurrent();
}

void GVBrowser::ToggleEngines()
{
    engines = !engines;
    ShowInfo();
}

void GVBrowser::ToggleLights()
{
    doubleLights = !doubleLights;
    ApplyLights();
    ShowInfo();
}

void GVBrowser::ToggleShield()
{
    if (!model || !model->shield)
        return;
    // The switch lives on the model's own shield, so it goes with the model; engines and lights
    // are browser state and carry over to the next one.
    model->shield->shown = !model->shield->shown;
    ShowInfo();
}

void GVBrowser::CycleBlending()
{
    blending = (blending + 1) % 4;
    ShowInfo();
}

void GVBrowser::TryExplosion()
{
    if (!model || !model->mesh || !scene)
        return;
    PVector3 local, at;
    model->mesh->RandomSurfacePoint(&local, PLookRand);
    // The random point is in mesh space; the world matrix puts it on the surface as the model is
    // turned now.
    PVec3TransformCoord(&at, &local, &model->world);
    scene->SpawnEffectByNumber(1, 0.2f + 0.3f * Random01(), &at.x);
}

void GVBrowser::PlayAnimation(int index, bool backward)
{
    if (!model || index < 0 || index > 8)
        return;
    // To the end of the range going forward, to its start going back.
    model->PlayAnimation(index, backward, false, FLT_MAX, 0.0f);
}

void GVBrowser::Update(float dt)
{
    if (!scene)
        return;
    if (texture) {
        panZoom.Update(dt);
    } else {
        if (model) {
            objectRotation.Update(dt);
            PMatrix turn;
            // The controller's rotation is that of an orbiting camera; its inverse makes the model
            // itself appear to turn. A matrix that cannot be inverted leaves the model unturned.
            if (!PMatrixInverse(&turn, nullptr, &objectRotation.rotation))
                PMatrixIdentity(&turn);
            // Keeps only the turn, so the model stays at the origin the view camera orbits.
            turn._41 = turn._42 = turn._43 = 0.0f;
            model->local = turn;
            if (engines) {
                engineDirection.Update(dt);
                // Picks a new direction once the last one-second move has ended: pitch within 90
                // degrees either way, yaw within 180.
                if (!engineDirection.running) {
                    const PVector3 goal = {(Random01() - 0.5f) * kPi, (Random01() * 2.0f - 1.0f) * kPi, 0.0f};
                    engineDirection.MoveTo(1.0f, goal, {}, {});
                }
                const float pitch = engineDirection.position.x, yaw = engineDirection.position.y;
                // A unit vector from the two angles; zero pitch and yaw give (0, 0, 1). Scaling by
                // referenceSpeed then fits the thrust to the model.
                const PVector3 thrust = {std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                         std::cos(pitch) * std::cos(yaw)};
                model->acceleration = VecScale(thrust, model->referenceSpeed);
            } else {
                model->acceleration = {};
            }
            // Cleared on every update, so the engines' acceleration does not carry speed over from
            // frame to frame.
            model->velocity = {};
        }
        scene->Update(dt);
        viewCamera.Update(dt);
        PVector3 eye = viewCamera.Eye();
        if (model && model->shieldRadius > 0.0f) {
            // Never inside the shield bubble.
            PVector3 inBox;
            PVec3TransformCoord(&inBox, &eye, &model->GetInverseBoxWorld());
            const float d = VecLength(inBox);
            if (d < model->shieldRadius) {
                // Pushes the eye out along its own direction: at distance 1.5 with a shield radius
                // of 2.1 it is scaled by 1.4. An eye exactly at the centre has no direction and
                // goes out along -z. Only the eye used for drawing moves; the controller keeps its
                // own distance.
                inBox = d > 0.0f ? VecScale(inBox, model->shieldRadius / d) : PVector3{0.0f, 0.0f, -model->shieldRadius};
                PVec3TransformCoord(&eye, &inBox, &model->GetBoxWorld());
            }
        }
        cameraPosition = eye;
        scene->cameraPosition = cameraPosition;
        // The controller's view matrix, from the eye as corrected.
        PMatrix t, inverse, yTurn;
        PMatrixTranslation(&t, -eye.x, -eye.y, -eye.z);
        if (!PMatrixInverse(&inverse, nullptr, &viewCamera.rotation))
            PMatrixIdentity(&inverse);
        // Half a turn about y negates x and z, which brings the controller's forward axis to +z,
        // where the projection expects it.
        PMatrixRotationY(&yTurn, -kPi);
        scene->view = MatrixMultiply(MatrixMultiply(t, inverse), yTurn);
        scene->cameraTranslation = MatrixTranslation(eye.x, eye.y, eye.z);
        SetProjection();
        // Set back from the eye against the light, so the flare stays in the sun's direction
        // however the camera moves. The light's direction is not a unit vector, so the distance is
        // about 1220, not 1000.
        if (flare1)
            flare1->position = VecSub(cameraPosition, VecScale(Direction(light1), 1000.0f));
        if (flare2)
            flare2->position = VecSub(cameraPosition, VecScale(Direction(light2), 1000.0f));
    }
    scene->AdvanceEffectTime(dt);
    scene->UpdateSound(dt);
}

void GVBrowser::Render()
{
    if (!space || !scene)
        return;
    if (texture) {
        const float w = float(space->width), h = float(space->height);
        if (backdropTexture) {
            space->SetBlendMode(0);
            backdropTexture->SetQuad(0.0f, 0.0f, w, h, 0xFF402020u, nullptr, 0.0f, 0.0f, -1.0f, -1.0f, nullptr);
            backdropTexture->DrawQuad();
        }
        const float x = panZoom.position.x, y = panZoom.position.y, zoom = panZoom.position.z;
        const float tw = float(texture->width), th = float(texture->height);
        space->SetBlendMode(blending >= 1 && blending <= 3 ? blending : 0);
        // Scales about the screen centre. On an 800 x 600 screen, a 256 x 256 picture at scale 2
        // with x = 10 runs from 400 + (10 - 128) * 2 = 164 to 400 + (10 + 128) * 2 = 676.
        texture->SetQuad(w / 2.0f + (x - tw / 2.0f) * zoom, h / 2.0f + (y - th / 2.0f) * zoom,
                         w / 2.0f + (x + tw / 2.0f) * zoom, h / 2.0f + (y + th / 2.0f) * zoom, 0xFFFFFFFFu, nullptr,
                         0.0f, 0.0f, -1.0f, -1.0f, nullptr);
        texture->DrawQuad();
        // Puts the blend mode back, so the picture's choice does not affect what is drawn next.
        space->SetBlendMode(0);
        return;
    }
    if (model) {
        // The first passes: the surroundings into the cube map (once), the model's shadow
        // from the first sun.
        if (cubeMap && (space->monitor == 0 || space->monitor == 1)) {
            space->envMapUsed = true;
            cubeMap->RenderForView(scene, 500000.0f, scene->view, &cubeMapRendered);
        }
        if (shadowMap && (space->monitor == 0 || space->monitor == 1)) {
            // Places the light four radii out, so a radius of 50 gives 200; the minimum of 1 keeps
            // a tiny model's light at least 4 away. The offset is negated because it points from
            // the model towards the sun.
            const float reach = std::max(model->radius, 1.0f) * 4.0f;
            shadowMap->lightOffset = VecScale(VecUnit(Direction(light1)), -reach);
            // The shadow pass runs outside the current frame, which is resumed only if this call
            // paused it.
            const bool paused = space->PauseFrame();
            shadowMap->RenderNode(model);
            if (paused)
                space->ResumeFrame();
        }
    }
    // Comes after the map passes because the model uses their results. Effects follow the scene,
    // and overlays come last so that the text lies on top.
    scene->Render();
    scene->RenderEffects();
    scene->DrawOverlays();
}
