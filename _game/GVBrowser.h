#pragma once
// The art file browser: a view of its own, started when the command line names a texture
// (".tex") or a ship mesh (".msh"). It lists the ".tex", ".msh" and ".emv" files of that
// file's folder and shows one at a time: a texture flat on a dark backdrop with its format
// data, a mesh as a ship model in a small scene of its own (a star backdrop, two sun lights
// with flares, the environment cube map and the shadow map where the renderer has them)
// with its geometry data. Its screen "Browser" (GIBrowser) steps through the files, turns
// and zooms the model, plays its animations, switches lights, engines and shield and tries
// an explosion.
//
// The data lines go to the main text overlay under one key; every line is also kept as
// text (label and value) for whoever wants to read what is shown.

#include "_game/GVView.h"
#include "engine/DCameraController.h"
#include "engine/DMotion.h"
#include "engine/DRenderStats.h"
#include "platform/PMath.h"
#include "screens/BrowserControls.h"

#include <cstdint>
#include <string>
#include <vector>

class DEnvCubeMap;
class DLight;
class DScene;
class DShadowMap;
class DShipNode;
class DSystemCloud;
class DTexture;
class GIBrowser;
struct DEfxFlare;

class GVBrowser : public GVView,
                  public BrowserControls {
public:
    // The file list has room for this many entries; a larger folder keeps those around the
    // file the browser started on.
    static constexpr int kMaxEntries = 1000;
    // The overlay key of the data lines.
    static constexpr int32_t kInfoKey = 2000;
    static constexpr int kStars = 2600;
    // Blending of a shown texture: 1 ALPHA, 2 COLOR, 3 ADD, any other value NONE.
    enum : int32_t { BlendNone = 0, BlendAlpha = 1, BlendColor = 2, BlendAdd = 3 };

    struct Entry {
        std::string name; // name and extension, no folder
        bool isDir = false;
    };
    // One data line as shown: the label at x 10, the value at x 150.
    struct InfoLine {
        std::string label;
        std::string value;
        bool bottom = false; // the block anchored at the bottom of the screen
    };

    GVBrowser() = default;
    // Deletes the shown texture and model, the screen, the flares and lights, the backdrop
    // texture, the shared maps' references and the scene, and removes the data lines.
    ~GVBrowser() override;

    // The scene, its lights and flares, the cameras, the file list of the folder of path
    // (current: that file), the first picture and the screen. False when a part of the view
    // cannot be made; a file that cannot be shown is not a failure.
    bool Init(const char* path);
    void Update(float dt) override;
    void Render() override;

    // Lists folder + "*.tex", "*.msh" and "*.emv" (folders skipped), sorted by name without
    // regard to case; the current entry is the one named like the start file (the first
    // when none is; -1 for an empty list).
    void ScanFolder();
    // Shows the current entry: the texture or the model, or nothing for an entry that
    // cannot be loaded; then the data lines.
    void LoadCurrent();
    // Texture: pans by delta[1] and delta[0] and zooms by e^-delta[2] in half a second.
    // Model: orbits the view camera by delta, or turns the model with turnObject.
    void MoveCamera(const float delta[3], bool turnObject) override;
    // Sets the two sun lights and their flares for single or double lighting.
    void ApplyLights();
    // Rewrites the data lines of the shown entry.
    void ShowInfo();

    // ---- the screen's steps (GIBrowser) -----------------------------------------------------
    // Moves to entry index (nothing when it is outside the list or already current).
    void Select(int index) override;
    void ToggleEngines() override;
    void ToggleLights() override;
    void ToggleShield() override;
    void CycleBlending() override;
    // Effect 1 at a random point of the mesh surface, scale 0.2 to 0.5 (a model only).
    void TryExplosion() override;
    // Animation 0..8 of the model, once, forward to its end or backward to its start.
    void PlayAnimation(int index, bool backward) override;

    int EntryCount() const override { return static_cast<int>(entries.size()); }
    int CurrentEntry() const override { return current; }

    // The shown texture's zoom (1 at start).
    float Zoom() const { return panZoom.position.z; }
    const std::vector<InfoLine>& Info() const { return info; }

    // ---- state ----------------------------------------------------------------------------------
    std::string folder;
    std::string fileName;
    std::vector<Entry> entries;
    int32_t current = -1;

    DScene* scene = nullptr;                // owned
    DSystemCloud* backdrop = nullptr;       // a node of the scene
    DTexture* backdropTexture = nullptr;    // "starfields\mist" (one reference)
    DLight* light1 = nullptr;
    DLight* light2 = nullptr;
    DEfxFlare* flare1 = nullptr;
    DEfxFlare* flare2 = nullptr;
    bool doubleLights = false;
    bool engines = false;
    int32_t blending = BlendAlpha;

    // What did not load of the file shown, when it says more than that the file did not (a
    // mesh's texture that is damaged or missing); empty otherwise.
    std::string loadFailure;

    DTexture* texture = nullptr; // the shown texture (one reference), or null
    DMotion panZoom;             // (x, y, zoom)

    DShipNode* model = nullptr; // the shown model (a node of the scene), or null
    DRenderStats primitives;    // of the shown mesh
    DCameraController viewCamera;
    DCameraController objectRotation;
    PVector3 cameraPosition = {};
    DMotion engineDirection; // (pitch, yaw, 0)

    DEnvCubeMap* cubeMap = nullptr; // one reference of the shared map, or null
    bool cubeMapRendered = false;
    DShadowMap* shadowMap = nullptr; // one reference of the shared map, or null

    GIBrowser* screen = nullptr; // owned

private:
    void SetProjection();
    bool LoadTexture(const std::string& path);
    bool LoadModel(const std::string& path);
    void DeleteShown();
    void AddLine(const char* label, const char* value, bool bottom);
    void PrintLines();

    std::vector<InfoLine> info;
};
