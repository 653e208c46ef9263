/*
 * Gathers the quads of flares and trails in vertex batches, one for each combination of texture
 * and blend, and draws a pass from them. Render first settles the flares' visibility and fills
 * their batches, then draws trails, sprites and flare rows in that order, and puts the render
 * states back even when a step has failed. Textures are fetched when first wanted and kept. Init
 * builds the batches and read-back surfaces, and Done returns the live records to their pools
 * before it frees these and everything else.
 */
#include "engine/DEfxRenderer.h"

#include "engine/DEfxAnimSprite.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxTrail.h"
#include "engine/DReadbackSurface.h"
#include "engine/DRenderStats.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"

#include <cmath>

// The two numbers are the central part of the picture that is used across and down. AddFlareQuad
// shrinks the quad by them and AddFlareCorners the texture coordinates. The textures with 0 are
// used by no flare row, where a 0 would leave a quad without area.
const DEfxRenderer::TextureInfo DEfxRenderer::Textures[TextureCount] = {
    {"fx\\flare_disca", 1, 1},          {"fx\\flare_disc", 1, 1},       {"fx\\flare_glow", 0.68f, 0.68f},
    {"fx\\flare_star", 0.81f, 0.81f},   {"fx\\flare_gring", 1, 0.67f},  {"fx\\flare_ring", 1, 1},
    {"fx\\flare_streak", 1, 0.07f},     {"fx\\flare_refl_ring", 1, 1},  {"fx\\flare_refl_even", 1, 1},
    {"fx\\flare_refl_dim", 1, 1},       {"fx\\flare_refl_rainbow", 1, 1}, {"fx\\beam", 0, 0},
    {"fx\\flame", 0, 0},                {"fx\\cloud_snake", 0, 0},      {"fx\\cloud_snake_circ", 1, 1},
    {"fx\\corona_stream", 0, 0},
};

// Saved sprites hold these positions as their animation numbers, so the order must not change.
const char* const DEfxRenderer::AnimationNames[AnimationCount] = {
    "fx\\explosion_A_1", "fx\\explosion_A_2", "fx\\explosion_B_1", "fx\\explosion_B_2",
    "fx\\ionize_A_1",    "fx\\ionize_A_2",    "fx\\ebomb_A",
};

// Texture, depth test and blend of each row. The layer tables of the flares name rows by their
// position here, and DrawFlareRows draws them from first to last, so moving one changes both.
const DEfxRenderer::FlareRow DEfxRenderer::FlareRows[FlareRowCount] = {
    {-1, true, 2}, {2, true, 2},  {2, true, 3},   {1, true, 6},  {2, false, 2}, {4, false, 2}, {4, false, 3},
    {6, false, 3}, {1, true, 2},  {2, false, 2},  {2, false, 3}, {3, false, 2}, {3, false, 3}, {5, false, 3},
    {2, false, 3}, {7, false, 3}, {8, false, 3},  {9, false, 3}, {10, false, 3}, {14, true, 2},
};

const DEfxRenderer::TrailBatch DEfxRenderer::TrailBatches[TrailBatchCount] = {
    {TexBeam, 2, false}, {TexBeam, 3, false}, {TexFlame, 2, false},
    {TexFlame, 3, false}, {TexCloud, 2, true}, {TexCloud, 3, true}, {TexCoronaStream, 2, false},
};

DColor* MakeEfxColor(DColor* out, float intensity, const DColor& c, float heat)
{
    // With heat, the given colour including its alpha is ignored and HeatColor decides. Without
    // it, the intensity scales red, green and blue and leaves alpha alone.
    if (heat > 0.0f)
        return HeatColor(out, heat * intensity);
    return out->Set(c.r * intensity, c.g * intensity, c.b * intensity, c.a);
}

// =============================================================================================
// Life.

bool DEfxRenderer::Init(DSpace* renderer)
{
    // Clearing first lets Init be called again on a renderer in use. If a step below fails, what
    // was made so far stays in the members, where Done finds it.
    Done();
    space = renderer;
    if (!renderer)
        return false;
    // The thin streak, turned by 40 degrees.
    const float base[4][2] = {{-1.0f, 0.07f}, {1.0f, 0.07f}, {-1.0f, -0.07f}, {1.0f, -0.07f}};
    PMatrix turn;
    // The turn is done once here; AddLayer then just scales these corners and moves them to the
    // flare.
    PMatrixRotationZ(&turn, 0.6981317f);
    for (int i = 0; i < 4; ++i) {
        streakCorners[i][0] = base[i][0] * turn._11 + base[i][1] * turn._21;
        streakCorners[i][1] = base[i][0] * turn._12 + base[i][1] * turn._22;
    }
    for (DVertexBuffer*& b : flareBatches)
        if (!(b = DVertexBuffer::Create(renderer, BatchStep, ScreenFvf, sizeof(DEfxScreenVertex), true)))
            return false;
    for (Animation& a : animations)
        if (!(a.batch = DVertexBuffer::Create(renderer, BatchStep, ScreenFvf, sizeof(DEfxScreenVertex), true)))
            return false;
    for (DVertexBuffer*& b : trailBatches)
        if (!(b = DVertexBuffer::Create(renderer, BatchStep, WorldFvf, sizeof(DEfxWorldVertex), true)))
            return false;
    // These are starting sizes; the probes call Reserve with the size they need before each use.
    pointProbes = DReadbackSurface::Create(renderer, 128, 2, 0);
    areaProbes[0] = DReadbackSurface::Create(renderer, 64, 64, 0);
    areaProbes[1] = DReadbackSurface::Create(renderer, 64, 64, 0);
    if (!pointProbes || !areaProbes[0] || !areaProbes[1])
        return false;
    // A new Init gives the occlusion probes another try after SwitchOcclusionOff.
    occlusionOff = false;
    reflectionSize = 250.0f;
    ringReflectionSize = 0.22f;
    ringReflectionColour = {80.0f / 255.0f, 20.0f / 255.0f, 10.0f / 255.0f, 1.0f};
    fogDensity = 0.0f;
    return true;
}

void DEfxRenderer::Done()
{
    // Release unlinks the record, so the list's first entry moves on until none is left. This must
    // come before the pools are freed, since the records go back into them.
    while (flares.first)
        flares.first->Release();
    while (sprites.first)
        sprites.first->Release();
    while (trails.first)
        trails.first->Release();
    flarePool.FreeAll();
    spritePool.FreeAll();
    trailPool.FreeAll();
    for (DVertexBuffer*& b : trailBatches) {
        delete b;
        b = nullptr;
    }
    for (DTexture*& t : textures) {
        // Textures are counted references and are released; the batches and surfaces belong to
        // this object and are deleted.
        if (t)
            t->Release();
        t = nullptr;
    }
    if (pointProbes)
        pointProbes->Unlock();
    delete pointProbes;
    pointProbes = nullptr;
    for (DReadbackSurface*& s : areaProbes) {
        delete s;
        s = nullptr;
    }
    probePixels = nullptr;
    for (Animation& a : animations) {
        if (a.texture)
            a.texture->Release();
        delete a.batch;
        // Clears both pointers at once, so a second Done finds nothing to free.
        a = Animation();
    }
    for (DVertexBuffer*& b : flareBatches) {
        delete b;
        b = nullptr;
    }
    // Zero makes DrawPointProbes measure the colour again, as the next target may store it
    // differently.
    probeColour = 0;
}

DTexture* DEfxRenderer::Texture(int n)
{
    if (n < 0 || n >= TextureCount || !space)
        return nullptr;
    // The reference is held until Done. A texture that could not be had stays null, so the next
    // call tries again.
    if (!textures[n])
        textures[n] = space->GetTexture(Textures[n].name);
    return textures[n];
}

bool DEfxRenderer::LoadAnimation(int n)
{
    if (n < 0 || n >= AnimationCount || !space)
        return false;
    Animation& a = animations[n];
    if (!a.texture)
        a.texture = space->GetTexture(AnimationNames[n]);
    return a.texture != nullptr;
}

bool DEfxRenderer::AnimationsFound() const
{
    if (!space)
        return false;
    for (int n = 0; n < AnimationCount; ++n) {
        int32_t w = 0, h = 0;
        // An animation not loaded yet is merely asked for its picture size, so the check loads no
        // texture into the table.
        if (!animations[n].texture && !DTexture::PictureSize(space, AnimationNames[n], w, h))
            return false;
    }
    return true;
}

bool DEfxRenderer::PreloadTextures(bool reflections, bool glowRing, bool discs, bool trailTextures,
                                   bool animationTextures)
{
    bool ok = true;
    auto want = [&](std::initializer_list<int> list) {
        // The fetch stands before ok in the condition, so that one missing texture does not keep
        // the rest from being loaded. The animations below do the same.
        for (int n : list)
            ok = Texture(n) != nullptr && ok;
    };
    want({2, 3, 5, 6});
    if (reflections)
        want({7, 8, 9, 10});
    if (glowRing)
        want({4});
    if (discs)
        want({0, 1});
    if (trailTextures)
        want({TexBeam, TexFlame, TexCloud, TexCloudDisc, TexCoronaStream});
    if (animationTextures)
        for (int n = 0; n < AnimationCount; ++n)
            ok = LoadAnimation(n) && ok;
    return ok;
}

// =============================================================================================
// Records.

template <class T> T* DEfxRenderer::NewRecord(DEfxPool<T>& pool)
{
    T* r = pool.Take();
    if (!r->Init(this)) {
        // Release is the way back to the pool for a record that could not be set up.
        r->Release();
        return nullptr;
    }
    return r;
}

DEfxFlare* DEfxRenderer::NewFlare() { return NewRecord(flarePool); }

DEfxTrail* DEfxRenderer::NewTrail() { return NewRecord(trailPool); }

// =============================================================================================
// Batches.

namespace {

// The texture coordinates that cover the central crop of a texture.
void CropRange(float crop, float* lo, float* hi)
{
    *lo = 0.5f - crop * 0.5f;
    *hi = (crop + 1.0f) * 0.5f;
}

} // namespace

// The corners come as upper left, upper right, lower left, lower right, and the texture
// coordinates are matched to that order.
bool DEfxRenderer::AddFlareCorners(int row, const float corners[4][2], uint32_t colour, float z, float rhw)
{
    if (row < 0 || row >= FlareRowCount || !flareBatches[row])
        return false;
    const FlareRow& fr = FlareRows[row];
    // A glow faded out to black: under a blend that adds the source (or takes it away) the
    // picture stays as it was, while its pixels would cost the rasteriser in full (a gate's
    // vortex close to the camera spreads such layers over much of the screen).
    if (!blankQuadsShow && (colour & 0x00FFFFFFu) == 0 && BlackLeavesColour(fr.blend))
        return true;
    float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    // The crop is centred: 0.68 gives coordinates from 0.16 to 0.84. A row without a texture keeps
    // zeros.
    if (fr.texture >= 0) {
        CropRange(Textures[fr.texture].cropU, &u0, &u1);
        CropRange(Textures[fr.texture].cropV, &v0, &v1);
    }
    // Rows without a depth test get one fixed depth, so nothing in their drawing depends on the
    // flare's distance.
    if (!fr.depthTest) {
        z = 0.0f;
        rhw = 1.0f;
    }
    DVertexBuffer* b = flareBatches[row];
    auto* v = static_cast<DEfxScreenVertex*>(b->Lock(b->count, 6));
    if (!v)
        return false;
    PutQuad<DEfxScreenVertex>(v, {corners[0][0], corners[0][1], z, rhw, colour, u0, v0},
                              {corners[1][0], corners[1][1], z, rhw, colour, u1, v0},
                              {corners[2][0], corners[2][1], z, rhw, colour, u0, v1},
                              {corners[3][0], corners[3][1], z, rhw, colour, u1, v1});
    return true;
}

bool DEfxRenderer::BlackLeavesColour(int blend)
{
    // Presets 2 (one, inverse source colour), 3 (one, one), 4 (source alpha, one), 6 (zero,
    // inverse source colour), 7 (destination colour, one), 8 (inverse destination colour,
    // inverse source colour) and 10 (zero, one). Presets 1 and 9 weigh the target by the
    // source's alpha, 5 by its colour, and without blending the source replaces it.
    switch (blend) {
    case 2: case 3: case 4: case 6: case 7: case 8: case 10:
        return true;
    default:
        return false;
    }
}

bool DEfxRenderer::AddFlareQuad(int row, float cx, float cy, float hx, float hy, uint32_t colour, float z, float rhw)
{
    if (row < 0 || row >= FlareRowCount)
        return false;
    const int tex = FlareRows[row].texture;
    if (tex >= 0) {
        // The quad shrinks by the same crop as its texture coordinates, so the picture keeps its
        // scale and just the border is left out. In row 5, half sizes of 100 by 100 become 100 by
        // 67.
        hx *= Textures[tex].cropU;
        hy *= Textures[tex].cropV;
    }
    const float corners[4][2] = {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx - hx, cy + hy}, {cx + hx, cy + hy}};
    return AddFlareCorners(row, corners, colour, z, rhw);
}

bool DEfxRenderer::AddFlarePoint(float x, float y, float z, float rhw, uint32_t colour)
{
    DVertexBuffer* b = flareBatches[RowPoints];
    auto* v = b ? static_cast<DEfxScreenVertex*>(b->Lock(b->count, 1)) : nullptr;
    if (!v)
        return false;
    *v = {x, y, z, rhw, colour, 0.0f, 0.0f};
    return true;
}

bool DEfxRenderer::AddTrailQuad(int batch, const DEfxWorldVertex& a, const DEfxWorldVertex& b,
                                const DEfxWorldVertex& c, const DEfxWorldVertex& d)
{
    if (batch < 0 || batch >= TrailBatchCount || !trailBatches[batch])
        return false;
    DVertexBuffer* buffer = trailBatches[batch];
    auto* v = static_cast<DEfxWorldVertex*>(buffer->Lock(buffer->count, 6));
    if (!v)
        return false;
    PutQuad(v, a, b, c, d);
    return true;
}

int DEfxRenderer::TrailBatchOf(int texture, int blend)
{
    for (int i = 0; i < TrailBatchCount; ++i)
        if (TrailBatches[i].texture == texture && TrailBatches[i].blend == blend)
            return i;
    // AddTrailQuad refuses -1 as out of range, so a pair without a batch shows up as a failed add.
    return -1;
}

void DEfxRenderer::EmptyBatches(DVertexBuffer* const* batches, int n)
{
    for (int i = 0; i < n; ++i)
        if (batches[i]) {
            // The adding methods lock a batch and leave it locked, so the lock is ended before the
            // count goes back to 0.
            batches[i]->Unlock();
            batches[i]->count = 0;
        }
}

bool DEfxRenderer::DrawBatch(DVertexBuffer* batch, uint32_t type, int verticesPer)
{
    // The division drops an incomplete last primitive. False also stands for an empty batch, so
    // callers cannot read it as an error.
    const int32_t primitives = batch->count / verticesPer;
    if (primitives <= 0 || !batch->Select())
        return false;
    space->device->DrawPrimitive(PGfxPrimitiveType(type), 0, uint32_t(primitives));
    space->stats[type == PGFX_PT_POINTLIST ? DRenderStats::Points : DRenderStats::Triangles] += uint32_t(primitives);
    return true;
}

float DEfxRenderer::NearFade(float reachPixels) const
{
    if (!space)
        return 1.0f;
    const float w = float(space->viewport.Width), h = float(space->viewport.Height);
    // Half the screen's diagonal is the room a glow has around the centre: 500 pixels at 800 x
    // 600. A reach of 1000 gives k = 0.5 and a fade of 0.25, in step with the quad's area, which
    // grows with the square of its reach.
    const float room = 0.5f * std::sqrt(w * w + h * h);
    if (!(reachPixels > room))
        return 1.0f;
    const float k = room / reachPixels;
    return k * k;
}

// =============================================================================================
// The frame.

void DEfxRenderer::Render()
{
    if (!space || !space->device)
        return;
    PGfxDevice* device = space->device;
    // The clock is zeroed at the end of each Render. A pass with a monitor above 1 that follows
    // therefore keeps the frame time already taken; a time of 0 would make Resolve drop its glare.
    if (space->monitor <= 1)
        frameTime = clock;
    device->SetVertexShader(ScreenFvf);
    // This and the next two values must be set before the flares are handled: Project needs
    // flareScale, and AddFlareCorners needs blankQuadsShow to know whether black quads could still
    // change the target's alpha.
    flareScale = space->projection._22 * 0.70028013f;
    blankQuadsShow = space->TargetKeepsAlpha();
    spriteScale = flareScale * space->uiScale;

    // Each step says whether the frame's drawing may go on; the states are put back either way.
    bool ok = ResolveFlares();
    if (ok) {
        // Throws out the probe points along with the last pass's quads.
        EmptyBatches(flareBatches, FlareRowCount);
        ok = AddFlareQuads();
    }
    space->SetAlphaOp(0, PGFX_TOP_DISABLE);
    const bool fog = fogDensity > 0.0f;
    // Fog fades to black, so light that is added to the picture dies away with distance. The
    // density goes in as the bits of a float because render states take integers.
    if (ok && fog) {
        device->SetRenderState(PGFX_RS_FOGENABLE, 1);
        device->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP);
        device->SetRenderState(PGFX_RS_FOGDENSITY, PGfxFloatBits(fogDensity * 0.5f));
        device->SetRenderState(PGFX_RS_FOGCOLOR, 0);
    }
    // Once a step fails the later ones are skipped, but control still runs on to the lines that
    // reset the states.
    ok = ok && DrawTrails();
    ok = ok && DrawSprites();
    ok = ok && DrawFlareRows();
    // DrawFlareRows ends the fog itself on its normal way; this covers the cases where it was
    // skipped or left early.
    if (fog)
        device->SetRenderState(PGFX_RS_FOGENABLE, 0);
    space->SetBlendMode(0);
    space->SetDepth(false, false);
    clock = 0.0f;
}

bool DEfxRenderer::DrawFlareRows()
{
    PGfxDevice* device = space->device;
    // The trail batches have another vertex format, so the one for screen vertices is set again.
    device->SetVertexShader(ScreenFvf);
    for (int row = 0; row < FlareRowCount; ++row) {
        DVertexBuffer* b = flareBatches[row];
        if (b->count > 0) {
            const FlareRow& fr = FlareRows[row];
            space->SetDepth(fr.depthTest, false);
            space->SetBlendMode(fr.blend);
            // The row without a texture holds single points, the others two triangles per quad.
            if (fr.texture < 0) {
                space->DisableStage(0);
                DrawBatch(b, PGFX_PT_POINTLIST, 1);
            } else {
                DTexture* t = Texture(fr.texture);
                // A missing texture ends the rows at this point; those already drawn stay.
                if (!t)
                    return false;
                t->Bind(0);
                space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
                DrawBatch(b, PGFX_PT_TRIANGLELIST, 3);
            }
        }
        // Stands outside the count test, so the fog also ends when there are no points.
        if (row == RowPoints && fogDensity > 0.0f)
            device->SetRenderState(PGFX_RS_FOGENABLE, 0); // fog ends with the point flares
    }
    return true;
}
