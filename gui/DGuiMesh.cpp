/*
 * Implements four interface components: a 3D mesh view with an optional border, a polyline, a grid
 * with a light sweeping over it, and an animated portrait. Each Load reads its definition in a
 * fixed order, records an error and gives null when something is wrong, and leaves the new object
 * to the caller. After that Build runs once per frame to advance time and prepare geometry, and
 * Render draws it later. Parts that draw outside the shared draw list flush it first, so that what
 * was queued earlier lands beneath them, and set the GUI stream again afterwards.
 */
#include "gui/DGuiMesh.h"

#include "engine/DFile.h"
#include "engine/DInterferenceGrid.h"
#include "engine/DSpace.h"
#include "engine/TextValues.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiMeshView.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <strings.h>

// ---- MESH -----------------------------------------------------------------------------------

DGuiMesh::~DGuiMesh() { delete view; }

// When the view's own start fails, the view stays attached and goes with the component's
// destructor, so the caller only has to delete the component.
bool DGuiMesh::Init(const char* n, const DGuiComponentDef& d)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    view = new DGuiMeshView();
    return view->Init(space);
}

DGuiMesh* DGuiMesh::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    bool border = false;
    DColor bc = {0, 0, 0, 0};
    if (!ReadBool(file, &border))
        return GuiFail(file, "bad MESH border flag"), nullptr;
    // The colour follows in the file only when the border flag is set; without the flag nothing is
    // read here.
    if (border && !GuiReadColor(file, &bc))
        return nullptr;
    auto* m = new DGuiMesh(manager);
    if (!m->Init(name, def)) {
        GuiFail(file, "the mesh view cannot be made");
        delete m;
        return nullptr;
    }
    m->border = border;
    m->borderColor = bc;
    return m;
}

bool DGuiMesh::SetMesh(const char* meshName) { return view && view->LoadMesh(meshName); }

// Positions are in virtual units, while the view works in pixels, so its rectangle and the clip
// are multiplied by the scale. At 1.5 a clip X of 101 becomes 151.5 and is cut to 151. The scaled
// clip is kept in m_clip for Render.
bool DGuiMesh::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    const float X = ox + def.x, Y = oy + def.y, s = Scale();
    m_hasClip = clip != nullptr;
    if (clip)
        m_clip = {uint32_t(float(clip->X) * s), uint32_t(float(clip->Y) * s), uint32_t(float(clip->Width) * s),
                  uint32_t(float(clip->Height) * s), 0.0f, 1.0f};
    if (view) {
        view->x = X * s;
        view->y = Y * s;
        view->w = float(def.w) * s;
        view->h = float(def.h) * s;
        view->Update(dt, m_hasClip ? &m_clip : nullptr);
    }
    // The frame starts one unit outside the left and top edges, so its lines there do not cover
    // the mesh.
    if (border)
        DrawFrame(X - 1.0f, Y - 1.0f, X + float(def.w), Y + float(def.h), FinalColor(borderColor));
    dirty = false;
    return true;
}

bool DGuiMesh::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    if (view) {
        if (manager)
            manager->FlushDraws();
        // Uses the clip that Build scaled, not the parameter, which is in virtual units.
        view->Render(m_hasClip ? &m_clip : nullptr);
    }
    if (manager)
        manager->SetGuiStream();
    // Drawn after the view, so the border lies over the mesh. The view has changed the device
    // state by then, hence the stream set just before.
    DrawBatches(nullptr);
    if (manager)
        manager->SetGuiStream();
    return true;
}

// ---- LINE -----------------------------------------------------------------------------------

bool DGuiLine::Init(const char* n, const DGuiComponentDef& d)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    shapes = std::make_unique<DShapes>();
    if (space && !shapes->Init(space))
        return false;
    // Serves as a clock for the intro: Build looks at the curve's state, not at introValue.
    introTimer = std::make_unique<DAnimCurve>(&introValue);
    introTimer->AddKey(0.0f, 0.0f);
    introTimer->AddKey(0.1f, 0.0f);
    return true;
}

DGuiLine* DGuiLine::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    char parent[256];
    // Unlike the other components here, a LINE has no common header. It begins with the quoted
    // name of its parent, and the rest is a block of keywords.
    if (!ReadQuotedString(file, parent, true, sizeof parent))
        return GuiFail(file, "missing LINE parent name"), nullptr;
    def.parentName = parent;
    auto* line = new DGuiLine(manager);
    char w[TokenSize];
    bool ok = true;
    int next = 0;
    // A positive result is a word to handle, zero the end of the block and a negative one a
    // failure, which is turned into ok = false after the loop.
    while (ok && (next = GuiBlockWord(file, w, "LINE")) > 0) {
        if (strcasecmp(w, "Color") == 0) {
            ok = GuiReadColor(file, &line->colour);
        } else if (strcasecmp(w, "Efx") == 0) {
            ok = ReadInt(file, &line->effect) || GuiFail(file, "bad Efx");
        } else if (strcasecmp(w, "AntiAlias") == 0) {
            line->antiAlias = true;
        } else if (strcasecmp(w, "Point") == 0) {
            float x = 0, y = 0;
            ok = (ReadFloat(file, &x) && ReadFloat(file, &y)) || GuiFail(file, "bad point");
            if (ok)
                line->AddPoint(x, y);
        } else {
            bool failed = false;
            // Keywords that are not special to lines go to the common parser. When it sets failed
            // it has already recorded the reason, so "unknown keyword" is added only for a word
            // that it did not know.
            if (!ParseKeyword(file, w, def, manager, &failed)) {
                if (!failed)
                    GuiFail(file, "unknown LINE keyword %s", w);
                ok = false;
            }
        }
    }
    if (next < 0)
        ok = false;
    if (!ok) {
        delete line;
        return nullptr;
    }
    // The values were read into the object before Init, because the final def is known only at the
    // end of the block. They are set aside and put back so that nothing Init does to the fields
    // can lose them.
    std::vector<float> pts;
    pts.swap(line->points);
    const int32_t lineEffect = line->effect;
    const bool aa = line->antiAlias;
    const DColor c = line->colour;
    if (!line->Init(name, def)) {
        GuiFail(file, "the line's shapes cannot be made");
        delete line;
        return nullptr;
    }
    line->points.swap(pts);
    line->effect = lineEffect;
    line->antiAlias = aa;
    line->colour = c;
    // Has to follow the return of the points and comes after Init, since it writes the component's
    // own def.
    line->NormalizePoints();
    line->kind = GuiKindLine;
    return line;
}

// Makes an empty line for use from code. It draws nothing until at least two points have been
// added.
DGuiLine* DGuiLine::Create(DGuiManager* manager, const char* name, const DColor& c)
{
    DGuiComponentDef def;
    DefaultDef(def);
    def.msgTransparent = true;
    auto* line = new DGuiLine(manager);
    if (!line->Init(name, def)) {
        delete line;
        return nullptr;
    }
    line->colour = c;
    return line;
}

// Makes the points relative to their upper left corner and takes the position and size from them.
// Points (10, 20) and (40, 60) become (0, 0) and (30, 40), with def at 10, 20 and a size of 30 by
// 40. Run it once per set of points: a second run would find a minimum of 0 and move the line to
// the origin.
void DGuiLine::NormalizePoints()
{
    if (points.empty())
        return;
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        minX = std::min(minX, points[i]);
        maxX = std::max(maxX, points[i]);
        minY = std::min(minY, points[i + 1]);
        maxY = std::max(maxY, points[i + 1]);
    }
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        points[i] -= minX;
        points[i + 1] -= minY;
    }
    def.x = minX;
    def.y = minY;
    def.w = int32_t(maxX - minX);
    def.h = int32_t(maxY - minY);
}

void DGuiLine::Show()
{
    // The intro starts only when the line was hidden; calling Show on a visible line does not
    // restart it.
    if (!shown && introTimer) {
        introTimer->SetTime(0, 0.0f);
        introTimer->state = DAnimValue::Rising;
        intro = true;
    }
    DGuiComponent::Show();
}

bool DGuiLine::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip) || PointCount() < 2)
        return false;
    if (introTimer)
        introTimer->Update(dt);
    // A line with an effect stays invisible until its intro has run out. With effect 0 it is drawn
    // from the first frame.
    if (effect != 0 && intro) {
        if (shapes)
            shapes->Clear();
    } else {
        const float X = ox + def.x, Y = oy + def.y;
        if (antiAlias && shapes) {
            // The anti-aliased shape keeps its geometry between frames and is rebuilt only after a
            // change. The plain polyline below is written anew each frame, because the vertex pool
            // is emptied every time.
            if (dirty) {
                shapes->Clear();
                shapes->MoveTo(X + points[0], Y + points[1]);
                for (size_t i = 2; i + 1 < points.size(); i += 2)
                    shapes->LineTo(X + points[i], Y + points[i + 1]);
                shapes->Build(0.0f, 0.0f, 1.0f, FinalColor(colour));
            }
        } else {
            DrawPolyline(X, Y, points.data(), PointCount(), FinalColor(colour));
        }
    }
    dirty = false;
    // Comes after dirty was cleared, so the rebuild asked for here survives to the next frame,
    // where the line appears.
    if (intro && introTimer && introTimer->state == DAnimValue::Idle) {
        intro = false;
        Invalidate();
    }
    return true;
}

bool DGuiLine::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    if (antiAlias && shapes) {
        if (manager)
            manager->FlushDraws();
        shapes->Render();
    } else {
        DrawBatches(nullptr);
    }
    if (manager)
        manager->SetGuiStream();
    return true;
}

// ---- GRID -----------------------------------------------------------------------------------

bool DGuiGrid::Init(const char* n, const DGuiComponentDef& d)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    stop = false;
    return true;
}

DGuiGrid* DGuiGrid::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    int columns = 0, rows = 0;
    bool flag = false;
    DColor line = {0, 0, 0, 0}, second = {0, 0, 0, 0};
    if (!ReadInt(file, &columns) || !ReadInt(file, &rows))
        return GuiFail(file, "bad GRID size"), nullptr;
    // Build divides the height by rows and the width by columns, so neither may be zero.
    if (columns < 1 || rows < 1)
        return GuiFail(file, "a GRID needs at least one column and one row"), nullptr;
    if (!GuiReadColor(file, &line))
        return nullptr;
    if (!ReadBool(file, &flag))
        return GuiFail(file, "bad GRID flag"), nullptr;
    // The second colour is in the file only when the flag is set; otherwise it stays all zero.
    if (flag && !GuiReadColor(file, &second))
        return nullptr;
    auto* g = new DGuiGrid(manager);
    g->Init(name, def);
    g->columns = columns;
    g->rows = rows;
    g->lineColor = line;
    g->flag = flag;
    g->secondColor = second;
    return g;
}

bool DGuiGrid::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    const float X = ox + def.x, Y = oy + def.y, w = float(def.w), h = float(def.h);
    const DColor lc = FinalColor(lineColor);
    DrawGrid(X, Y, w, h, columns, rows, lc);
    timer += dt;
    // The light rests for 2.0 and then sweeps for 1.5, in the units of dt. The direction flips at
    // the start of each sweep, so horizontal and vertical runs alternate.
    if (phase == 0 && timer >= 2.0f) {
        timer = 0.0f;
        phase = 1;
        direction = !direction;
    } else if (phase == 1 && timer >= 1.5f) {
        timer = 0.0f;
        phase = 0;
    }
    if (phase == 1) {
        // Raises a channel to 2.5 times its value, at most 1, and rounds it to a step of 1/255:
        // 0.3 becomes 0.75, which is 191.25 steps and so 191/255, while 0.5 is capped at 1.
        auto bright = [](float v) { return std::round(std::min(1.0f, v * 2.5f) * 255.0f) / 255.0f; };
        const DColor hi = {bright(lc.r), bright(lc.g), bright(lc.b), bright(lc.a)};
        const DColor tail = {0, 0, 0, 0};
        if (direction) {
            // The streak is a tenth of the width long and starts just outside the left edge. With
            // w = 200, L is 20 and p runs from -20 through 100 at half time (0.75) towards 220, so
            // it enters and leaves completely.
            const float L = 0.1f * w, p = (2.0f * L + w) * timer / 1.5f - L;
            // Counts up to and including rows, because n rows have n + 1 lines with both edges.
            for (int i = 0; i <= rows; ++i)
                DrawHLine(X + p, Y + float(i) * h / float(rows), L, tail, hi);
        } else {
            const float L = 0.1f * h, p = (2.0f * L + h) * timer / 1.5f - L;
            for (int i = 0; i <= columns; ++i)
                DrawVLine(X + float(i) * w / float(columns), Y + p, L, tail, hi);
        }
    }
    dirty = false;
    return true;
}

bool DGuiGrid::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    DrawBatches(nullptr);
    if (manager)
        manager->SetGuiStream();
    return true;
}

// ---- NPC ------------------------------------------------------------------------------------

const std::vector<DTexture*>* (*DGuiNpc::FrameSource)(int npc) = nullptr;

DGuiNpc::~DGuiNpc() { delete grid; }

bool DGuiNpc::Init(const char* n, const DGuiComponentDef& d, bool ovalOutline)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    oval = ovalOutline;
    // The animation writes its current value straight into frame, which Build turns into an index.
    // A speed of 12 means twelve frames per unit of dt.
    frameAnim = DAnimValue(&frame);
    frameAnim.speed = 12.0f;
    // Without a space no grid can be made, so Init fails and Load gives no portrait.
    grid = space ? DInterferenceGrid::Create(space, oval, 30, 3) : nullptr;
    return grid != nullptr;
}

DGuiNpc* DGuiNpc::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    bool ovalOutline = false;
    if (!ReadBool(file, &ovalOutline))
        return GuiFail(file, "bad NPC oval flag"), nullptr;
    auto* p = new DGuiNpc(manager);
    if (!p->Init(name, def, ovalOutline)) {
        GuiFail(file, "the portrait's grid cannot be made");
        delete p;
        return nullptr;
    }
    p->kind = GuiKindNpc;
    return p;
}

// Shows the portrait and starts a run of frames from first to last, with dir 2 counting down. The
// frame list belongs to FrameSource and is only pointed to. If there is none for this number, the
// animation settings stay as they were.
void DGuiNpc::PlayFrames(int who, int first, int last, float dist, int dir, int loopMode)
{
    Show();
    npc = who;
    distortion = dist;
    frames = FrameSource ? FrameSource(who) : nullptr;
    if (!frames)
        return;
    const int count = int(frames->size());
    const float a = float(std::min(first, count)), b = float(std::min(last, count));
    // The range has to be ordered for the animation, while playback starts at first even when that
    // is the higher end.
    frameAnim.min = std::min(a, b);
    frameAnim.max = std::max(a, b);
    frame = a;
    frameAnim.state = dir == 2 ? DAnimValue::Falling : DAnimValue::Rising;
    // With first equal to last there is nothing to play, so the single frame is held with the
    // animation idle.
    frameAnim.mode = first == last ? DAnimValue::Stop : loopMode;
    if (first == last)
        frameAnim.state = DAnimValue::Idle;
    if (grid)
        grid->strength = dist;
}

void DGuiNpc::SetIdle(int who, float dist)
{
    npc = who;
    distortion = dist;
    Idle();
}

// Stopping the animation is what starts the idling: Build sees the Idle state with a mode other
// than 0 and picks the next clip itself. Talk works the same way with mode 1.
void DGuiNpc::Idle()
{
    frameAnim.state = DAnimValue::Idle;
    frameAnim.mode = DAnimValue::Stop;
    mode = 2;
}

void DGuiNpc::SetTalking(int who, float dist)
{
    npc = who;
    distortion = dist;
    Talk();
}

void DGuiNpc::Talk()
{
    frameAnim.state = DAnimValue::Idle;
    frameAnim.mode = DAnimValue::Stop;
    mode = 1;
}

void DGuiNpc::PlayOnce(int who, int first, int last, float dist, int dir, int loopMode)
{
    // Mode 0 keeps Build from choosing a random clip once this one has ended, so the last frame
    // stays.
    mode = 0;
    PlayFrames(who, first, last, dist, dir, loopMode);
}

void DGuiNpc::Pause()
{
    frameAnim.state = DAnimValue::Idle;
    // The Idle state alone would make Build start a new clip; this flag prevents that.
    paused = true;
}

void DGuiNpc::Resume()
{
    frameAnim.state = DAnimValue::Rising;
    paused = false;
}

void DGuiNpc::SetOvalMask(bool on)
{
    oval = on;
    if (grid)
        grid->SetShape(on);
}

bool DGuiNpc::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    // When a clip has ended, the next is drawn at random, each ten frames long. Talking uses clips
    // starting at 30, 40 or 50: a random value of 20000 gives 60000 / 32768 = 1 and so 40. Idling
    // uses those at 0 or 10.
    if (frameAnim.state == DAnimValue::Idle && !paused && mode != 0) {
        int start = 0;
        if (mode == 1)
            start = 30 + 10 * int(PLookRand() * 3 / 32768);
        else
            start = 10 * int(PLookRand() * 2 / 32768);
        PlayFrames(npc, start, start + 9, distortion, 1, DAnimValue::Stop);
    }
    if (grid)
        grid->Update(dt);
    frameAnim.Update(dt);
    if (!frames || !grid)
        return true;
    const int index = int(frame);
    // An index outside the list gives no texture instead of reading past the end, and the
    // rectangle is then left alone.
    grid->texture = index >= 0 && index < int(frames->size()) ? (*frames)[size_t(index)] : nullptr;
    if (grid->texture) {
        const float s = Scale();
        grid->SetRect((ox + def.x) * s - 0.5f, (oy + def.y) * s - 0.5f, float(def.w) * s + 0.5f,
                      float(def.h) * s + 0.5f);
    }
    dirty = false;
    return true;
}

bool DGuiNpc::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    if (manager)
        manager->SetBlendMode(0);
    if (grid) {
        if (manager)
            manager->FlushDraws();
        grid->Render();
    }
    if (manager)
        manager->SetGuiStream();
    return true;
}

// The base class still sees the message, but the portrait never claims it, so whoever sent it can
// offer it elsewhere.
bool DGuiNpc::OnMessage(float x, float y, uint32_t msg, bool dbl)
{
    DGuiComponent::OnMessage(x, y, msg, dbl);
    return false;
}
