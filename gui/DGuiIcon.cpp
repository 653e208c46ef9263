/*
 * Loads, changes, copies and draws three picture-based components: an icon that shows one of its
 * states, a bar gauge with a marker, and a slider whose knob follows the mouse. A loader reads the
 * header into a definition, then the keywords, then runs Init, and deletes the unfinished object
 * on failure. Build works in virtual units, multiplies by Scale() to get pixels and fills quads,
 * which Render then draws in batches. Textures are reference counted: a component holds one
 * reference for each picture pointer it stores and releases it in its destructor, so copying such
 * a pointer needs a reference of its own.
 */
#include "gui/DGuiIcon.h"

#include "engine/DApplication.h"
#include "engine/DFile.h"
#include "engine/DLoadFailure.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/TextValues.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiVertexPool.h"
#include "gui/DShapeFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// Takes the pointer by reference so that the owner's field becomes null as well; a second call on
// the same field then does nothing.
void ReleaseTexture(DTexture*& t)
{
    if (t)
        t->Release();
    t = nullptr;
}

// A clip viewport (virtual units) as pixel edges.
PGfxViewport ScaledClip(const PGfxViewport& c, float s)
{
    // Starts from a copy so that the fields other than position and size pass through unscaled.
    // The four scaled values are each cut to whole pixels: X 3 and Width 5 at scale 1.5 become 4
    // and 7.
    PGfxViewport v = c;
    v.X = uint32_t(float(c.X) * s);
    v.Y = uint32_t(float(c.Y) * s);
    v.Width = uint32_t(float(c.Width) * s);
    v.Height = uint32_t(float(c.Height) * s);
    return v;
}

// The received clip (virtual units, or none) cut down to the icon's own clip rectangle,
// whose corner is the icon's top-left corner (x1, y1 in virtual units). False when nothing
// of the icon is left to draw.
bool OwnClip(const DGuiComponent::ClipRect& r, float x1, float y1, const PGfxViewport* received, PGfxViewport& out)
{
    // The rectangle's edges are offsets from the icon's corner. With the corner at x 100 and edges
    // 0 and 10 it covers 100 to 110; a received clip that starts at 105 then leaves 105 to 110.
    float l = x1 + float(r.left), t = y1 + float(r.top), rr = x1 + float(r.right), b = y1 + float(r.bottom);
    if (received) {
        l = std::max(l, float(received->X));
        t = std::max(t, float(received->Y));
        rr = std::min(rr, float(received->X + received->Width));
        b = std::min(b, float(received->Y + received->Height));
    }
    // Must come before the conversion below, because turning a negative float into an unsigned
    // integer is undefined.
    l = std::max(l, 0.0f);
    t = std::max(t, 0.0f);
    if (rr <= l || b <= t)
        return false;
    // The size is measured from the rounded-down corner so that the far edge is not lost to
    // rounding twice. For l 10.6 and rr 20.4, X is 10 and the width 10, ending at 20; measured
    // from 10.6 the width would be 9.
    out = {uint32_t(l), uint32_t(t), uint32_t(rr - std::floor(l)), uint32_t(b - std::floor(t)), 0.0f, 1.0f};
    return true;
}

} // namespace

// ---- ICON -----------------------------------------------------------------------------------

DGuiIcon::~DGuiIcon()
{
    for (int i = 0; i < stateCount; ++i)
        ReleaseTexture(states[i].picture);
}

bool DGuiIcon::Init(const char* n, const DGuiComponentDef& d)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    stop = false;
    return true;
}

// Returns null when the header, a keyword or a value can't be read. Shared keywords go into the
// local def, which reaches the icon only through Init at the end, while states are written
// straight into the icon.
DGuiIcon* DGuiIcon::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    auto* icon = new DGuiIcon(manager);
    DSpace* space = manager ? manager->space : nullptr;
    char w[TokenSize];
    bool ok = true;
    bool pending = false; // a word that ended a state block is read as an icon word
    for (;;) {
        if (!pending) {
            // A positive result means a word is in w, zero means the block has ended, and a
            // negative one means the reading failed.
            const int next = GuiBlockWord(file, w, "ICON");
            if (next <= 0) {
                ok = next == 0;
                break;
            }
        }
        pending = false;
        if (strcasecmp(w, "RedSize") == 0) {
            icon->redSize = 1;
            continue;
        }
        if (strcasecmp(w, "State") == 0) {
            if (icon->stateCount >= MaxStates) {
                ok = GuiFail(file, "more than %d icon states", MaxStates);
                break;
            }
            // The states take only the room they use: an icon holds one or two of its 32.
            icon->states.emplace_back();
            ++icon->stateCount;
            // This reference stays valid only while the vector does not grow, so nothing in the
            // inner loop may add a state.
            DGuiIconState& s = icon->states.back();
            char v[TokenSize];
            int next = 0;
            while ((next = GuiBlockWord(file, w, "ICON State")) > 0) {
                if (strcasecmp(w, "Shape") == 0) {
                    ReadQuotedString(file, s.shapeName, true, sizeof s.shapeName);
                    // The name is kept next to the pointer because Clone finds the shape again by
                    // name.
                    s.shape = manager ? manager->NeedShape(s.shapeName, file) : nullptr;
                } else if (strcasecmp(w, "Direction") == 0) {
                    ReadDirection(file, &s.direction);
                } else if (strcasecmp(w, "Loop") == 0) {
                    ReadLoopMode(file, &s.loopMode);
                } else if (strcasecmp(w, "HoldEnds") == 0) {
                    s.holdEnds = 1;
                } else if (strcasecmp(w, "Picture") == 0) {
                    if (!ReadQuotedString(file, v) || !(s.picture = GuiReadTexture(file, space, v))) {
                        ok = false;
                        break;
                    }
                } else if (strcasecmp(w, "Color") == 0) {
                    if (!GuiReadColor(file, &s.colour)) {
                        ok = false;
                        break;
                    }
                } else if (strcasecmp(w, "ForceSize") == 0) {
                    s.forceSize = true;
                } else if (strcasecmp(w, "HorAlign") == 0) {
                    ReadInt(file, &s.mirror);
                } else if (strcasecmp(w, "Angle") == 0) {
                    ReadFloat(file, &s.angle);
                } else {
                    // The word stays in w. If RedSize follows a state's keywords, the outer loop
                    // skips its read and handles RedSize as an icon word; another State opens the
                    // next block in the same way.
                    pending = true; // another word ends the block; it is read again
                    break;
                }
            }
            // Zero closes just the state block, so the outer loop goes on with a fresh word. A
            // failure inside the block ends the whole load.
            if (next < 0)
                ok = false;
            if (!ok)
                break;
            continue;
        }
        bool failed = false;
        if (ParseKeyword(file, w, def, manager, &failed))
            continue;
        // The failed flag separates a known keyword with a bad value from a word nobody knows;
        // only the second is reported here.
        if (!failed)
            GuiFail(file, "unknown ICON keyword %s", w);
        ok = false;
        break;
    }
    if (!ok) {
        // The destructor releases the pictures loaded so far. It counts by stateCount, which is
        // why that has to grow together with the vector.
        delete icon;
        return nullptr;
    }
    // Init after the keywords: the states read so far survive it.
    const std::vector<DGuiIconState> keep = icon->states;
    icon->Init(name, def);
    // Copying states copies plain picture pointers and adds no references, so the icon still holds
    // exactly the ones it took while loading.
    icon->states = keep;
    icon->kind = GuiKindIcon;
    return icon;
}

// An index out of range is ignored and the current state stays.
void DGuiIcon::SetState(int index)
{
    if (index >= 0 && index < stateCount) {
        current = index;
        Invalidate();
    }
}

// Compares first, so that a screen setting the same colour again and again does not force a
// rebuild each time.
void DGuiIcon::SetStateColor(int index, const DColor& c)
{
    if (index < 0 || index >= stateCount)
        return;
    DColor& o = states[index].colour;
    if (o.r != c.r || o.g != c.g || o.b != c.b || o.a != c.a) {
        o = c;
        Invalidate();
    }
}

// A null or empty name clears the picture, and Build then draws nothing for that state. The new
// texture is fetched before the old one is released, so setting the same picture again never gives
// up the last reference in between.
void DGuiIcon::SetStatePicture(int index, const char* pictureName)
{
    if (index < 0 || index >= stateCount || !space)
        return;
    DTexture* t = pictureName && *pictureName ? space->GetTexture(pictureName) : nullptr;
    ReleaseTexture(states[index].picture);
    states[index].picture = t;
    Invalidate();
}

// The icon takes its own reference and the caller keeps the one it has. The count goes up before
// the old picture is released, because both may be the same texture; null clears the picture.
void DGuiIcon::SetStateTexture(int index, DTexture* texture)
{
    if (index < 0 || index >= stateCount)
        return;
    if (texture)
        ++texture->refCount;
    ReleaseTexture(states[index].picture);
    states[index].picture = texture;
    Invalidate();
}

// Returns false and changes nothing once MaxStates is reached. A picture that is not found does
// not count as failure: the state is added and shows nothing. The shape's name is stored because
// Clone depends on it.
bool DGuiIcon::AddState(DShapeFile* shape, int direction, int loopMode, const char* picture, const DColor& colour)
{
    if (stateCount >= MaxStates)
        return false;
    states.emplace_back();
    ++stateCount;
    DGuiIconState& s = states.back();
    s.shape = shape;
    if (shape)
        std::snprintf(s.shapeName, sizeof s.shapeName, "%.127s", shape->name);
    s.direction = direction;
    s.loopMode = loopMode;
    s.picture = picture && *picture && space ? space->GetTexture(picture) : nullptr;
    s.colour = colour;
    return true;
}

DGuiComponent* DGuiIcon::Clone()
{
    auto* c = new DGuiIcon(manager);
    c->Init(name, def);
    c->stateCount = stateCount;
    c->redSize = redSize;
    c->states = states;
    for (int i = 0; i < stateCount; ++i) {
        // The shape is looked up again by name instead of keeping the copied pointer, so a state
        // without a known name ends up with no shape.
        c->states[i].shape = manager ? manager->FindShape(states[i].shapeName) : nullptr;
        // The copied pointer is a second owner of the texture, and both destructors will release
        // it.
        if (c->states[i].picture)
            ++c->states[i].picture->refCount;
    }
    return c;
}

bool DGuiIcon::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    // Cleared before the early returns, so an icon with nothing to show also counts as built.
    dirty = false;
    if (current < 0 || current >= stateCount || !states[current].picture)
        return true;
    const DGuiIconState& st = states[current];
    const DTexture* pic = st.picture;
    const float s = Scale();
    const uint32_t colour = FinalColor(st.colour).ToARGB();
    // The picture's image size (texels) counts as virtual units, like the forced size.
    const float w = st.forceSize ? float(def.w) : float(pic->width);
    const float h = st.forceSize ? float(def.h) : float(pic->height);
    // The definition's position is the icon's centre, not its corner. With ox 100, def.x 50, a
    // width of 40 and scale 2, cx is 300 and the picture spans 260 to 340 pixels.
    const float cx = (ox + def.x) * s, cy = (oy + def.y) * s;
    const float x1 = cx - w * s / 2.0f, y1 = cy - h * s / 2.0f, x2 = x1 + w * s, y2 = y1 + h * s;
    // Declared outside the block below because clip may point to it until the quad is filled.
    PGfxViewport own;
    if (clipRect.on) {
        // The corner is passed in virtual units, before scaling, to match both the clip rectangle
        // and the received clip. Nothing left to draw still counts as a successful build.
        if (!OwnClip(clipRect, ox + def.x - w / 2.0f, oy + def.y - h / 2.0f, clip, own))
            return true; // clipped away
        clip = &own;
    }
    DGuiVertex* v = AllocQuad(st.picture, false, 1);
    if (!v)
        return true;
    // A clip takes precedence over the state's sub-rectangle and angle: under one, the picture is
    // drawn upright. The clip is scaled first because the quad's corners are already pixels.
    if (clip) {
        const PGfxViewport c = ScaledClip(*clip, s);
        FillImageQuad(v, pic, x1, y1, x2, y2, colour, &c, st.mirror != 0);
    } else if (!st.forceSize && st.subRect) {
        // The sub-rectangle holds left, top, right and bottom as offsets from the picture's
        // corner. With x1 260, scale 2 and left and right at 5 and 15, the clip starts at 270 and
        // is 20 pixels wide. The position is held at zero or above because the fields are
        // unsigned.
        PGfxViewport c = {uint32_t(std::max(0.0f, x1 + float(st.sub[0]) * s)),
                          uint32_t(std::max(0.0f, y1 + float(st.sub[1]) * s)),
                          uint32_t(float(st.sub[2] - st.sub[0]) * s), uint32_t(float(st.sub[3] - st.sub[1]) * s), 0, 1};
        if (st.angle != 0.0f)
            FillRotatedImageQuad(v, pic, x1, y1, x2, y2, colour, &c, st.mirror != 0, st.angle);
        else
            FillImageQuad(v, pic, x1, y1, x2, y2, colour, &c, st.mirror != 0);
    } else if (!st.forceSize && st.angle != 0.0f) {
        FillRotatedImageQuad(v, pic, x1, y1, x2, y2, colour, nullptr, st.mirror != 0, st.angle);
    } else {
        FillImageQuad(v, pic, x1, y1, x2, y2, colour, nullptr, st.mirror != 0);
    }
    return true;
}

bool DGuiIcon::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    DrawBatches(nullptr);
    if (manager) {
        // Set after the batches so that whatever draws next starts from blend mode 0 and the GUI's
        // vertex stream.
        manager->SetBlendMode(0);
        manager->SetGuiStream();
    }
    return true;
}

// ---- EDENY ----------------------------------------------------------------------------------

DGuiEdeny::~DGuiEdeny()
{
    ReleaseTexture(marker);
    ReleaseTexture(bar);
}

// Fails when either picture is missing. A texture that was found stays in its field and is
// released by the destructor when Load deletes the object.
bool DGuiEdeny::Init(const char* n, const DGuiComponentDef& d)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    stop = false;
    if (!space)
        return false;
    marker = space->GetTexture("icons\\csuszka");
    bar = space->GetTexture("icons\\energiacsik");
    return marker && bar;
}

DGuiEdeny* DGuiEdeny::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    auto* e = new DGuiEdeny(manager);
    // The callback returns true for a word it has used up. False with failed set means a known
    // word had a bad value; false alone leaves the word unclaimed.
    const bool ok = ReadKindWords(file, def, manager, "EDENY", [&](const char* w, bool& failed) {
        DColor* target = strcasecmp(w, "BorderColor") == 0 ? &e->borderColor
                         : strcasecmp(w, "BarColor") == 0  ? &e->barColor
                         : strcasecmp(w, "LineColor") == 0 ? &e->lineColor
                                                           : nullptr;
        if (target) {
            failed = !GuiReadColor(file, target);
            return !failed;
        }
        if (strcasecmp(w, "Shadow") == 0)
            return e->shadow = true;
        return false;
    });
    // Taken before Init runs, so that the message below quotes a load failure only if Init itself
    // noted one, not an older one.
    const uint64_t noted = LoadFailuresNoted();
    if (!ok || !e->Init(name, def)) {
        if (ok && LoadFailuresNoted() != noted)
            GuiFail(file, "the bar gauge's pictures are missing (%s)", LastLoadFailure().Text().c_str());
        else if (ok)
            GuiFail(file, "the bar gauge's pictures are missing");
        delete e;
        return nullptr;
    }
    e->kind = GuiKindEdeny;
    return e;
}

bool DGuiEdeny::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    const float s = Scale();
    // The finished corners are kept in m_quads and recomputed only when dirty. They contain the
    // position and the scale, so a change to either shows only after dirty is set again.
    if (dirty && marker && bar) {
        const float X = ox + def.x, Y = oy + def.y;
        // Marker: as wide as its texture surface, as tall as its image, both in virtual units
        // like an icon's picture, so that it grows with the interface.
        const float mw = float(marker->allocWidth) * s, mh = float(marker->height) * s;
        // The level counts up from the bottom edge: a MarkerLevel of 0.25 in a box 100 high puts
        // the marker's centre 75 below the top.
        const float mx = (X + 3.0f) * s, my = (Y + float(def.h) - float(def.h) * MarkerLevel) * s;
        m_markerVisible = FillImageQuad(m_quads[1], marker, mx - mw / 2.0f, my - mh / 2.0f, mx + mw / 2.0f,
                                        my + mh / 2.0f, FinalColor(DGuiManager::colors[1]).ToARGB(), nullptr, false);
        // Bar: its image centred in the rectangle, cut to the lower BarFill share; the image
        // size counts in virtual units like the clip edges.
        const float bw = float(bar->width), bh = float(bar->height);
        const float bx = (X + float(def.w) / 2.0f - bw / 2.0f) * s, by = (Y + float(def.h) / 2.0f - bh / 2.0f) * s;
        // Both edges are cut to whole pixels before they are subtracted, so the clip's height is
        // an exact pixel distance. With BarFill 0.25 and an image 40 high, the clip runs from Y +
        // 30 to Y + 40.
        const float cy0 = float(int32_t((Y + (1.0f - BarFill) * bh) * s));
        const float cy1 = float(int32_t((Y + bh) * s));
        PGfxViewport c = {uint32_t(std::max(0.0f, float(int32_t(X * s)))), uint32_t(std::max(0.0f, cy0)),
                          uint32_t(std::max(0.0f, float(int32_t((X + 2.0f * bw) * s)) - float(int32_t(X * s)))),
                          uint32_t(std::max(0.0f, cy1 - cy0)), 0, 1};
        // An empty bar skips the fill, and the false result keeps the code below from allocating a
        // quad for it.
        m_barVisible = BarFill > 0.0f &&
                       FillImageQuad(m_quads[0], bar, bx, by, bx + bw * s, by + bh * s, FinalColor(barColor).ToARGB(), &c, false);
        dirty = false;
    }
    // Runs on every build, dirty or not, because the batches need their quads anew while the
    // corners come from the stored copy. The bar is queued before the marker.
    if (m_barVisible)
        if (DGuiVertex* v = AllocQuad(bar, false, 1))
            std::memcpy(v, m_quads[0], sizeof m_quads[0]);
    if (m_markerVisible)
        if (DGuiVertex* v = AllocQuad(marker, false, 1))
            std::memcpy(v, m_quads[1], sizeof m_quads[1]);
    return true;
}

bool DGuiEdeny::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    DrawBatches(nullptr);
    if (manager)
        manager->SetGuiStream();
    return true;
}

// ---- SLIDER ---------------------------------------------------------------------------------

DGuiSlider::~DGuiSlider() { ReleaseTexture(knob); }

// Without a space there is no knob and Init fails, which makes both Load and Clone return null.
bool DGuiSlider::Init(const char* n, const DGuiComponentDef& d)
{
    if (!DGuiComponent::Init(n, d))
        return false;
    knob = space ? space->GetTexture("icons\\csuszkagomb") : nullptr;
    return knob != nullptr;
}

DGuiSlider* DGuiSlider::Load(DGuiManager* manager, const char* name, DFile* file)
{
    DGuiComponentDef def;
    DefaultDef(def);
    if (!ParseHeader(def, file))
        return nullptr;
    auto* sl = new DGuiSlider(manager);
    const bool ok = ReadKindWords(file, def, manager, "SLIDER", [&](const char* w, bool& failed) {
        if (strcasecmp(w, "Resolution") == 0) {
            int n = 0;
            // Two is the minimum because the distance between steps is 1 / (steps - 1), which
            // would divide by zero for a single step.
            if (!ReadInt(file, &n) || n < 2) {
                failed = true;
                return GuiFail(file, "a stepped slider needs at least 2 steps");
            }
            sl->steps = n;
            sl->continuous = false;
            return true;
        }
        if (strcasecmp(w, "Align") == 0)
            return ReadOrientation(file, &sl->orientation) || (failed = true, false);
        DColor* target = strcasecmp(w, "SliderColor") == 0  ? &sl->sliderColor
                         : strcasecmp(w, "LineColor") == 0  ? &sl->lineColor
                         : strcasecmp(w, "ScaleColor") == 0 ? &sl->scaleColor
                                                            : nullptr;
        if (!target)
            return false;
        failed = !GuiReadColor(file, target);
        return !failed;
    });
    if (!ok || !sl->Init(name, def)) {
        // If ok is still true the keywords were read well, so only Init can have failed.
        if (ok)
            GuiFail(file, "the slider's knob picture is missing");
        delete sl;
        return nullptr;
    }
    sl->kind = GuiKindSlider;
    return sl;
}

DGuiComponent* DGuiSlider::Clone()
{
    auto* c = new DGuiSlider(manager);
    // Init fetches the knob again, which gives the copy its own texture reference to release.
    if (!c->Init(name, def)) {
        delete c;
        return nullptr;
    }
    c->orientation = orientation;
    c->continuous = continuous;
    c->steps = steps;
    c->lineColor = lineColor;
    c->sliderColor = sliderColor;
    c->scaleColor = scaleColor;
    c->value = value;
    return c;
}

// Gives the value sent with events. Continuous, 0.5 becomes 32767; with 5 steps a step is 0.25, so
// 0.6 rounds to step 2. The value has to stay within 0 to 1, so that the continuous result fits
// the upper 16 bits of the event word.
uint32_t DGuiSlider::EventValue() const
{
    if (continuous || steps < 2)
        return uint32_t(value * 65535.0f);
    const float step = 1.0f / float(steps - 1);
    return uint32_t(std::round(value / step));
}

bool DGuiSlider::Build(float ox, float oy, float dt, const PGfxViewport* clip)
{
    if (!DGuiComponent::Build(ox, oy, dt, clip))
        return false;
    const float X = ox + def.x, Y = oy + def.y;
    const float w = float(def.w), h = float(def.h);
    dirty = false;
    if (orientation == 1) {
        DrawVLine(X + float(def.w / 2), Y, h, lineColor, lineColor);
        return true;
    }
    // The track is one unit thick and lies just above the middle: for a height of 20 it runs from
    // Y + 8 to Y + 9.
    DrawRect(X, Y + float(def.h / 2) - 2.0f, X + w, Y + float(def.h / 2) - 1.0f, FinalColor(lineColor), nullptr, true);
    float cx = X + w * value;
    // Only the drawn position snaps to a step; value keeps the exact place of the pointer. With 5
    // steps, a width of 200 and value 0.6, the knob stands at X + 100.
    if (!continuous && steps >= 2) {
        const float step = 1.0f / float(steps - 1);
        cx = X + w * (step * std::round(value / step));
    }
    const float s = Scale();
    if (DGuiVertex* v = AllocQuad(knob, false, 1))
        FillImageQuad(v, knob, (cx - 7.0f) * s, (Y + 3.0f) * s, (cx + 7.0f) * s + 0.5f, (Y + h - 5.0f) * s,
                      FinalColor(DGuiManager::colors[1]).ToARGB(), nullptr, false);
    if (!continuous && steps >= 2)
        for (int i = 0; i < steps; ++i) {
            // The spacing is a whole-number division: a width of 100 with 4 steps puts the marks
            // at 0, 33, 66 and 99.
            const float tx = X + float(i * (def.w / (steps - 1)));
            DrawVLine(tx, Y, 5.0f, scaleColor, scaleColor);
            DrawVLine(tx, Y + h - 5.0f, 5.0f, scaleColor, scaleColor);
        }
    return true;
}

bool DGuiSlider::Render(const PGfxViewport* clip)
{
    if (!DGuiComponent::Render(clip))
        return false;
    DrawBatches(nullptr);
    if (manager)
        manager->SetGuiStream();
    return true;
}

bool DGuiSlider::OnMessage(float x, float y, uint32_t msg, bool dbl)
{
    if (!DGuiComponent::OnMessage(x, y, msg, dbl))
        return false;
    // Bit 0 of the button mask is the left button; without an application it counts as released.
    const bool leftDown = g_application && (g_application->mouseButtons & 1);
    if (msg == GuiMsgMove) {
        // The width test protects the division below. With def.x 10 and a width of 200, a pointer
        // at 60 gives 0.25.
        if (hovered && leftDown && def.w > 0) {
            value = (x - def.x) / float(def.w);
            dirty = true;
            // The lower 16 bits carry event number 4000 and the upper 16 the value, so step 2 is
            // sent as 135072.
            Notify(102, 4000u | EventValue() << 16);
        }
        return true;
    }
    if (msg == GuiMsgLeave) {
        if (leftDown) {
            // The knob follows the pointer out to the end it left by, and the screen hears of
            // the value the knob shows, as it does of every move.
            const float was = value;
            // Leaving through the top or bottom edge matches neither case, so the value stays and
            // no event is sent.
            if (x < def.x)
                value = 0.0f;
            else if (x > def.x + float(def.w))
                value = 1.0f;
            dirty = true;
            if (value != was)
                Notify(102, 4000u | EventValue() << 16);
        }
        return true;
    }
    // A press is accepted but does not move the knob by itself; the value changes with the next
    // move while the button is held.
    return msg == GuiMsgLeftDown || msg == GuiMsgEnter;
}
