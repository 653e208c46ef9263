#pragma once
// Four display components that take no input and cannot be cloned:
// - MESH: a 3D mesh turning inside its rectangle (a DGuiMeshView), with an optional border.
// - LINE (kind 1008): a polyline of points in one colour, plain or anti-aliased, hidden for
//   0.1 s after each Show when it has an effect.
// - GRID: a grid of lines with a light streak sweeping across it, alternately along the rows
//   and down the columns (2 s of rest, 1.5 s of sweep).
// - NPC (kind 1010): the animated portrait of a character on an interference grid, playing
//   talking or idle clips by itself.

#include "engine/DShapes.h"
#include "gui/DGuiComponent.h"

#include <memory>
#include <vector>

class DGuiMeshView;
class DInterferenceGrid;

class DGuiMesh : public DGuiComponent {
public:
    explicit DGuiMesh(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiMesh() override;
    // Base Init and the mesh view (false when the view cannot be made).
    bool Init(const char* name, const DGuiComponentDef& def);
    static DGuiMesh* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float, float, uint32_t, bool) override { return false; }

    bool SetMesh(const char* name);

    bool border = false;
    DColor borderColor = {0, 0, 0, 0};
    DGuiMeshView* view = nullptr;

private:
    PGfxViewport m_clip = {};
    bool m_hasClip = false;
};

class DGuiLine : public DGuiComponent {
public:
    explicit DGuiLine(DGuiManager* manager) : DGuiComponent(manager) {}
    bool Init(const char* name, const DGuiComponentDef& def);
    static DGuiLine* Load(DGuiManager* manager, const char* name, DFile* file);
    // A line made in code: the colour, no points, no effect, transparent to messages.
    static DGuiLine* Create(DGuiManager* manager, const char* name, const DColor& colour);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float, float, uint32_t, bool) override { return false; }
    void Show() override;

    void AddPoint(float x, float y)
    {
        points.push_back(x);
        points.push_back(y);
    }
    int PointCount() const { return int(points.size() / 2); }
    // Makes the points relative to their bounding box, which becomes the line's rectangle.
    void NormalizePoints();

    DColor colour = {0, 0, 0, 0};
    int32_t effect = 0;
    bool antiAlias = false;
    std::vector<float> points; // x, y pairs
    std::unique_ptr<DShapes> shapes;
    float introValue = 0;
    std::unique_ptr<DAnimCurve> introTimer;
};

class DGuiGrid : public DGuiComponent {
public:
    explicit DGuiGrid(DGuiManager* manager) : DGuiComponent(manager) {}
    bool Init(const char* name, const DGuiComponentDef& def);
    static DGuiGrid* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float, float, uint32_t, bool) override { return false; }

    int32_t columns = 1, rows = 1;
    DColor lineColor = {0, 0, 0, 0};
    bool flag = false;
    DColor secondColor = {0, 0, 0, 0};
    float timer = 0;
    int32_t phase = 0;
    bool direction = false;
};

class DGuiNpc : public DGuiComponent {
public:
    // Where the portrait's frames come from: the character's animation frames in order, or
    // null when the game has none for it. The game installs it (its picture cache).
    static const std::vector<DTexture*>* (*FrameSource)(int npc);

    explicit DGuiNpc(DGuiManager* manager) : DGuiComponent(manager) {}
    ~DGuiNpc() override;
    bool Init(const char* name, const DGuiComponentDef& def, bool oval);
    static DGuiNpc* Load(DGuiManager* manager, const char* name, DFile* file);

    bool Build(float originX, float originY, float dt, const PGfxViewport* clip) override;
    bool Render(const PGfxViewport* clip) override;
    bool OnMessage(float x, float y, uint32_t msg, bool dbl) override;

    void PlayFrames(int npc, int first, int last, float distortion, int direction, int loopMode);
    void SetIdle(int npc, float distortion);
    void Idle();
    void SetTalking(int npc, float distortion);
    void Talk();
    void PlayOnce(int npc, int first, int last, float distortion, int direction, int loopMode);
    void Pause();
    void Resume();
    void SetOvalMask(bool on);

    bool oval = false;
    int32_t npc = -1;
    const std::vector<DTexture*>* frames = nullptr;
    float frame = 0;
    DAnimValue frameAnim{&frame};
    int32_t mode = 0; // 0 none, 1 talking, 2 idle
    float distortion = 0;
    bool paused = false;
    DInterferenceGrid* grid = nullptr;
};
