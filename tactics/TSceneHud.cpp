// The battle's head-up display: the screen primitives, the scene's HUD pass after the 3D
// picture (ship brackets and marks, gate marks, marker circles in group-move mode), the
// cross-hair shape, the screen filter and the twenty script areas.

#include "tactics/TSceneHud.h"

#include "effects/DFader.h"
#include "engine/DMath.h"
#include "engine/DShapes.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"
#include "strategy/UEffect.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TArea.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>

namespace {

// Field order and size have to match the vertex format DrawVertices sets, DTexture::QuadFvf: the
// device reads the array as raw bytes, stepping by sizeof(HudVertex).
struct HudVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// The count is of primitives, not vertices: the array must hold two vertices for each line and
// three for each triangle. The blend mode stays as the caller set it.
void DrawVertices(DSpace* space, PGfxPrimitiveType type, const HudVertex* vertices, uint32_t primitives,
                  DRenderStats::Counter counter)
{
    if (!space || !space->device || primitives == 0)
        return;
    space->DisableStage(0);
    space->device->SetVertexShader(DTexture::QuadFvf);
    space->device->DrawPrimitiveUP(type, primitives, vertices, sizeof(HudVertex));
    space->stats[counter] += primitives;
}

HudVertex At(float x, float y, uint32_t colour) { return {x, y, 0.0f, 1.0f, colour, 0.0f, 0.0f}; }

// The line between two of the three views on one screen: the interface's frame blue.
constexpr DColor kThirdsDivider = {0.35f, 0.62f, 0.78f, 1.0f};

const DColor kRadiationColour = {0.4f, 0.4f, 0.1f, 1.0f};
const DColor kFormationMark = {0.0f, 0.5f, 0.8f, 1.0f};

} // namespace

uint8_t HudChannel(float c)
{
    if (c >= 1.0f)
        return 255;
    // Adding a half before the cast, which truncates, rounds to nearest: 0.5 becomes 127.5 + 0.5 =
    // 128. A NaN fails both comparisons and comes out as 0.
    if (c > 0.0f)
        return uint8_t(c * 255.0f + 0.5f);
    return 0;
}

uint32_t HudColour(const DColor& c)
{
    // Alpha sits in the top byte, then red, green and blue: {0, 0.5, 0.8, 1} gives 0xFF0080CC.
    return uint32_t(HudChannel(c.a)) << 24 | uint32_t(HudChannel(c.r)) << 16 | uint32_t(HudChannel(c.g)) << 8 |
           uint32_t(HudChannel(c.b));
}

void DrawScreenBracket(DSpace* space, float l, float t, float r, float b, float length, const DColor& colour)
{
    const uint32_t c = HudColour(colour);
    // Capping at half the side keeps the two lines of a side from overlapping: a box 10 wide with
    // length 9 gets lines of 5 that meet in the middle.
    const float h = std::min(length, (r - l) * 0.5f);
    const float v = std::min(length, (b - t) * 0.5f);
    const HudVertex lines[16] = {
        At(l, t, c), At(l + h, t, c), At(l, t, c), At(l, t + v, c),         // top left
        At(r, t, c), At(r - h, t, c), At(r, t, c), At(r, t + v, c),         // top right
        At(l, b, c), At(l + h, b, c), At(l, b, c), At(l, b - v, c),         // bottom left
        At(r, b, c), At(r - h, b, c), At(r, b, c), At(r, b - v, c),         // bottom right
    };
    DrawVertices(space, PGFX_PT_LINELIST, lines, 8, DRenderStats::Lines);
}

void DrawScreenTicks(DSpace* space, float l, float t, float r, float b, float length, const DColor& colour)
{
    const uint32_t c = HudColour(colour);
    const float mx = (l + r) * 0.5f, my = (t + b) * 0.5f;
    // Unlike the bracket's lines, the ticks take the length as given. Ship marks ask for 0.3 of a
    // unit in a box at least one unit wide and high, which leaves a gap between them.
    const HudVertex lines[8] = {
        At(mx, t, c), At(mx, t + length, c), At(mx, b, c), At(mx, b - length, c),
        At(l, my, c), At(l + length, my, c), At(r, my, c), At(r - length, my, c),
    };
    DrawVertices(space, PGFX_PT_LINELIST, lines, 4, DRenderStats::Lines);
}

void DrawScreenTriangle(DSpace* space, float x, float y, float size, const DColor& colour)
{
    const uint32_t c = HudColour(colour);
    // The right angle is at (x, y) and the body reaches left and up, so a triangle placed at a
    // box's top left corner lies outside the box.
    const HudVertex corners[3] = {At(x - size, y, c), At(x, y - size, c), At(x, y, c)};
    DrawVertices(space, PGFX_PT_TRIANGLELIST, corners, 1, DRenderStats::Triangles);
}

// ---- the scene's HUD pass -------------------------------------------------------------------------

bool TScene::BuildCrossHair()
{
    // One shape object is made at first use and shared by the marker circles, which rebuild it for
    // each draw. After a failed Init the pointer goes back to null, so the next call tries again.
    if (crossHair)
        return true;
    crossHair = new DShapes();
    if (!space || !crossHair->Init(space)) {
        delete crossHair;
        crossHair = nullptr;
        return false;
    }
    crossHair->lineWidth = 0.5f;
    crossHair->edgeWidth = 2.0f;
    return true;
}

void TScene::DrawMarkerCircle(const PVector3& point, const DColor& colour, bool blinkAtGroupTarget)
{
    if (!space || !BuildCrossHair())
        return;
    PVector3 screen;
    const uint32_t bits = space->Project(point, &screen);
    // The point counts as drawable only with all three low bits from Project set; one missing bit
    // drops the mark.
    if ((bits & 7) != 7)
        return;
    // The floor of 1 keeps the size 300000 / d finite when the camera stands on the point.
    const float d = std::max(VecLength(VecSub(cameraPosition, point)), 1.0f);
    DColor c = colour;
    // What is compared is distance from the camera, not position: with the group target 20000
    // away, a mark 20900 away blinks in whichever direction it lies, one 21000 away does not.
    if (blinkAtGroupTarget && std::fabs(d - VecLength(VecSub(cameraPosition, groupTarget))) < 1000.0f)
        c.a = blinkPhase;
    // Four quarter circles of radius 1 with gaps at the axes, each with radial ticks to 1.2.
    static const float figures[4][8] = {
        {0.08f, -1.2f, 0.08f, -1.0f, 1.0f, -0.08f, 1.2f, -0.08f},
        {1.2f, 0.08f, 1.0f, 0.08f, 0.08f, 1.0f, 0.08f, 1.2f},
        {-0.08f, 1.2f, -0.08f, 1.0f, -1.0f, 0.08f, -1.2f, 0.08f},
        {-1.2f, -0.08f, -1.0f, -0.08f, -0.08f, -1.0f, -0.08f, -1.2f},
    };
    crossHair->Clear();
    crossHair->colour = {1.0f, 1.0f, 1.0f, 1.0f};
    for (const auto& f : figures) {
        crossHair->MoveTo(f[0], f[1]);
        crossHair->LineTo(f[2], f[3]);
        crossHair->ArcTo(f[4], f[5], 0.0f, 0.0f, 10);
        crossHair->LineTo(f[6], f[7]);
    }
    const float scale = space->uiScale > 0.0f ? space->uiScale : 1.0f;
    // The size shrinks with distance: 30 at 10000 from the camera, 10 at 30000.
    if (crossHair->Build(screen.x / scale, screen.y / scale, 300000.0f / d, c))
        crossHair->Render();
}

bool TScene::SetScreenFilter(bool on)
{
    if (!on) {
        delete screenFilter;
        screenFilter = nullptr;
        return true;
    }
    if (screenFilter)
        return true;
    screenFilter = space ? DFader::Create(space) : nullptr;
    if (!screenFilter)
        return false;
    screenFilter->level = screenFilter->targetLevel = 1.0f;
    return true;
}

void TScene::RenderHud()
{
    if (!space)
        return;
    // Marks lie over the finished picture whatever stands in front, so depth testing and writing
    // stay off until the end of the pass.
    space->SetDepth(false, false);
    if (hudMarksShown) {
        // The group-move tint fades in with the mode and out after it.
        if (groupMoveFader)
            groupMoveFader->Render();
        if (groupMove) {
            for (int i = 0; i < areaEffectCount; ++i)
                if (UEffect* e = areaEffects[i]; e && e->Category == 2)
                    DrawMarkerCircle({e->Center[0], e->Center[1], e->Center[2]}, kRadiationColour, true);
        }
        for (TShip* ship = firstShip; ship; ship = ship->nextShip)
            ship->DrawHud();
        for (int i = 0; i < gateCount; ++i)
            if (gates[i])
                gates[i]->DrawMarker();
    }
    // Three views asked for on one screen: a line parts each third from the next (on three
    // monitors their frames do), so that the split shows even where the side views continue
    // the middle one's picture.
    if (space->thirdsOnDemand && (space->monitor == 1 || space->monitor == 2)) {
        // The line belongs to the right edge of views 1 and 2; view 3 has no neighbour there, so
        // three views get two lines. Half a pixel back stays inside the viewport: X 0 and Width
        // 640 give 639.5.
        const float x = float(space->viewport.X + space->viewport.Width) - 0.5f;
        const float top = float(space->viewport.Y), bottom = top + float(space->viewport.Height);
        const uint32_t c = HudColour(kThirdsDivider);
        const HudVertex line[2] = {At(x, top, c), At(x, bottom, c)};
        space->SetBlendMode(0);
        DrawVertices(space, PGFX_PT_LINELIST, line, 1, DRenderStats::Lines);
    }
    space->SetBlendMode(0);
    space->SetDepth(true, true);
}

void SceneGate::DrawMarker()
{
    TScene* s = tscene;
    const int vp = space ? std::clamp<int>(space->monitor, 0, 3) : 0;
    if (!s || !space || !s->guiEnable[0] || !onScreenIn[vp])
        return;
    // Gate marks use a unit of 10 interface units against a ship's 30. At uiScale 2 the unit is 20
    // pixels: ticks of 6, brackets up to 10, a triangle of 20.
    const float unit = space->uiScale * 10.0f;
    const float* box = screenBox[vp];
    space->SetBlendMode(2);
    if (openLevel > 0.9999f)
        DrawScreenTicks(space, box[0], box[1], box[2], box[3], 0.3f * unit, {1.0f, 0.7f, 0.4f, 1.0f});
    if (s->hoverGate == this)
        DrawScreenBracket(space, box[0], box[1], box[2], box[3], 0.5f * unit, {1.0f, 0.7f, 0.4f, 1.0f});
    if (s->selectedGate == this)
        DrawScreenTriangle(space, box[0], box[1], unit, {1.0f, 0.7f, 0.4f, 1.0f});
    space->SetBlendMode(0);
    if (s->groupMove)
        s->DrawMarkerCircle(position, {1.0f, 0.7f, 0.4f, 1.0f}, true);
}

// ---- a ship's marks ---------------------------------------------------------------------------------

// The smallest box a ship's marks frame, in interface units: a ship a few pixels wide still
// gets marks a player can see and a box the mouse can find (picking takes the same box).
constexpr float kMarkUnit = 30.0f;

// Grows each side that is too short about its middle and reports which: bit 1 for width, bit 2 for
// height. At uiScale 1 a box of x 100 to 104, y 50 to 90 becomes x 87 to 117 with y unchanged, and
// the result is 1. It does not look at screenBoxValid, so callers test that first.
int TShip::MarkBox(int viewport, float out[4]) const
{
    const int vp = std::clamp(viewport, 0, 3);
    float l = screenBox[vp][0], t = screenBox[vp][1], r = screenBox[vp][2], b = screenBox[vp][3];
    const float unit = (space ? space->uiScale : 1.0f) * kMarkUnit;
    int widened = 0;
    if (r - l < unit) {
        const float m = (l + r) * 0.5f;
        l = m - unit * 0.5f, r = m + unit * 0.5f;
        widened |= 1;
    }
    if (b - t < unit) {
        const float m = (t + b) * 0.5f;
        t = m - unit * 0.5f, b = m + unit * 0.5f;
        widened |= 2;
    }
    out[0] = l, out[1] = t, out[2] = r, out[3] = b;
    return widened;
}

void TShip::DrawHud()
{
    TScene* s = tscene;
    if (!s || !space || jumpGate)
        return;
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    // Drawn before the tests on the ship's own box, so the place a selected ship will move to is
    // marked even when the ship itself is out of view.
    if (s->groupMove && selected)
        s->DrawMarkerCircle(VecAdd(s->groupTarget, groupOffset), ColourFor(player), false);
    const int vp = std::clamp<int>(space->monitor, 0, 3);
    if (!screenBoxValid[vp] || !Can(CapPickable))
        return;
    // Without a universe player is -1, which a ship of no race could match; the second test keeps
    // such a ship from counting as own.
    const bool own = RaceIndex() == player && player >= 0;
    if (!own && !DetectedBy(player))
        return;

    float box[4];
    const int widened = MarkBox(vp, box);
    const float l = box[0], t = box[1], r = box[2], b = box[3];
    const float unit = space->uiScale * kMarkUnit;
    const bool narrow = (widened & 1) != 0, low = (widened & 2) != 0;
    const DColor colour = ColourFor(player);
    space->SetBlendMode(2);
    // Only a ship whose box was widened both ways gets ticks. One with a class but no race loses
    // them once the player has identified it.
    if (narrow && low) {
        const int ident = player >= 0 && player < kRaces ? identifiedBy[player] : 0;
        const bool classless = !entity || entity->GetClassIndex() == 0;
        if (classless || ident == 0 || (RaceIndex() >= 0 && ident >= 1))
            DrawScreenTicks(space, l, t, r, b, unit * 0.3f, colour);
    }
    if (s->hoverShip == this)
        DrawScreenBracket(space, l, t, r, b, unit * 0.3f, colour);
    if (selected)
        DrawScreenTriangle(space, l, t, unit * 0.5f, formation ? kFormationMark : colour);
    if (s->playerTarget == this)
        DrawScreenTriangle(space, l, t, unit * 0.5f, colour);
    space->SetBlendMode(0);
    if (s->groupMove && Can(CapGroupMove))
        s->DrawMarkerCircle(Centre(), colour, true);
}

// ---- script areas -----------------------------------------------------------------------------------

void TScene::CreateAreas()
{
    // Slots already filled are kept, so a second call neither leaks nor replaces an area.
    for (TArea*& a : areas)
        if (!a)
            a = new TArea();
}

void TScene::DeleteAreas()
{
    for (TArea*& a : areas) {
        delete a;
        a = nullptr;
    }
}

TArea* TScene::Area(int index) { return index >= 0 && index < TArea::kCount ? areas[index] : nullptr; }

void TScene::ForgetAreaObject(ScriptObject* object)
{
    for (TArea* a : areas)
        if (a)
            a->Forget(object);
}
