/*
 * Builds and animates a corona from up to three flare sprites, a two-layer textured disc and trail
 * streams carried round by rotating nested shells. Init or Load creates the flares and the disc.
 * Update then advances flicker, shells, streams and texture scroll, Cull turns the disc towards
 * the camera, and Render draws it with the world matrix Cull left. Flares and trails come from the
 * scene's effect layer and are held until released here. The scene record leaves the streams out;
 * SaveStreams and LoadStreams carry them separately.
 */
#include "engine/DCoronaNode.h"

#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DEfxTrail.h"
#include "engine/DConstants.h"
#include "engine/DMath.h"
#include "engine/DNodeDraw.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kShells = 775;
constexpr uint32_t kSpriteSlots = 751;
const char* const kDiscTexture = "starfields\\mist";

// A random unit direction: yaw in -pi..pi, pitch in -pi/2..pi/2.
PVector3 RandomDirection()
{
    // A draw of 16384 lands in the middle of either range, so two such draws give yaw 0 and pitch
    // 0, the +Z direction.
    const float yaw = float(PLookRand()) / 32768.0f * 2 * kPi - kPi;
    const float pitch = float(PLookRand()) / 32768.0f * kPi - kPi / 2;
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

PVector3 Rotate(const PVector3& v, const PMatrix& m)
{
    PVector3 out;
    PVec3TransformNormal(&out, &v, &m);
    return out;
}

PVector3 RotateBack(const PVector3& v, const PMatrix& m)
{
    PMatrix t;
    PMatrixTranspose(&t, &m); // the shells only rotate
    return Rotate(v, t);
}

// Floor makes negative values wrap upwards too, -0.25 becoming 0.75. A non-finite value becomes 0,
// so it cannot linger in the offsets.
float Wrap01(float x) { return std::isfinite(x) ? x - std::floor(x) : 0.0f; }

} // namespace

DCoronaNode::~DCoronaNode()
{
    ReleaseBuffer(discVertices);
    ReleaseBuffer(discIndexBuffer);
    if (discTexture)
        discTexture->Release();
    discTexture = nullptr;
    ReleaseStreams();
    for (DEfxFlare*& s : sprites) {
        if (s)
            s->Release();
        s = nullptr;
    }
}

void DCoronaNode::SetShown(bool shown)
{
    if (active == shown)
        return;
    active = shown;
    for (DEfxFlare* s : sprites)
        if (s)
            s->visible = shown;
    // Hiding gives the trails back; the next UpdateStreams finds the slots empty and starts new
    // streams.
    if (!shown)
        ReleaseStreams();
}

void DCoronaNode::ReleaseStreams()
{
    for (DCoronaParticle& p : streams) {
        if (p.trail)
            p.trail->Release();
        // Resetting the whole slot also drops the trail pointer, which UpdateStreams takes as a
        // free slot. The running count goes to 0 with it, since it must equal the number of
        // visible trails.
        p = DCoronaParticle();
    }
    activeStreams = 0;
}

// =============================================================================================
// Set-up.

bool DCoronaNode::Init(DScene* s, float coronaSize, uint8_t coronaFlags, const DColor& tint, int32_t code)
{
    if (!Attach(s, nullptr, code))
        return false;
    size = coronaSize;
    flags = coronaFlags;
    // The flag picks the disc's form: a closed disc joins its last column to its first, a funnel
    // has an extra seam column. BuildDisc and ScrollDisc both derive their column count from this,
    // so it must be set before the disc is built.
    closed = !(flags & Funnel);
    // One degree in radians, so the shells' spin values count as degrees per second.
    shellSpinUnit = kPi / 180.0f;
    discVSpeed = discUSpeed = streamSpeed = 0.02f;
    colour = tint;
    streamCount = MaxStreams;
    streamDrift = {};
    edgeColour = {0.0f, 0.1f, 0.3f, 1.0f};
    centreColour = {0.4f, 0.7f, 1.0f, 1.0f};

    DEfxRenderer* layer = scene ? scene->effectLayer : nullptr;
    struct SpriteSetUp {
        uint8_t flag;
        bool configure;
        uint32_t flareFlags, layers;
        float spriteSize;
    };
    const SpriteSetUp setUps[3] = {{Sprite1, true, 0x1, 0x4, 0.0f}, {Sprite2, false, 0, 0, 0.0f},
                                   {Sprite3, true, 0x19, 0x4, 6.0f}};
    for (int i = 0; i < 3; ++i) {
        if (!(flags & setUps[i].flag))
            continue;
        DEfxFlare* f = layer ? layer->NewFlare() : nullptr;
        // Flares made before a failure stay in their slots, where the destructor releases them.
        if (!f)
            return false;
        sprites[i] = f;
        if (setUps[i].configure) {
            f->flags = setUps[i].flareFlags;
            f->visibleLayers = f->hiddenLayers = setUps[i].layers;
        }
        if (setUps[i].spriteSize > 0.0f)
            f->size = setUps[i].spriteSize;
    }
    for (int i = 0; i < Shells; ++i) {
        DCoronaRing& r = shells[i];
        // Bounds are squares of 0.2 steps, so shell 0 spans 0..0.04 and shell 1 spans 0.04..0.16.
        // Each outer bound equals the next inner one, which lets a stream pass from shell to shell
        // without a gap.
        r.inner = (0.2f * float(i)) * (0.2f * float(i));
        r.outer = (0.2f * float(i + 1)) * (0.2f * float(i + 1));
        const float c = 1.0f / r.outer;
        // The total spin is 1 / outer, split at random between the two axes so that spinX squared
        // plus spinY squared equals c squared. Shell 0 has c = 25, and outer shells turn more
        // slowly. The max keeps rounding from handing sqrt a negative number.
        r.spinX = (0.1f + 0.8f * Fraction()) * c;
        r.spinY = std::sqrt(std::max(c * c - r.spinX * r.spinX, 0.0f));
        PMatrixIdentity(&r.rotation);
    }
    if ((flags & Disc) && !BuildDisc())
        return false;
    // Random offsets give coronas different texture phases. The disc has already been filled by
    // BuildDisc, so they show from its next ScrollDisc.
    for (float& o : discOffsets)
        o = Fraction();
    boxMin = {-1, -1, -1};
    boxMax = {1, 1, 0};
    return true;
}

bool DCoronaNode::BuildDisc()
{
    ReleaseBuffer(discVertices);
    ReleaseBuffer(discIndexBuffer);
    if (discTexture)
        discTexture->Release();
    if (!space || !(discTexture = space->GetTexture(kDiscTexture)))
        return false;
    // The 21st column of a funnel lies where column 0 does, but its u is 20 x 0.05 = 1 further on,
    // so the texture runs across the seam without a jump.
    const int32_t columns = closed ? 20 : 21;
    discVertexCount = 2 * DiscRings * columns;
    discIndexCount = int32_t(DiscIndices);
    m_disc.assign(size_t(discVertexCount), DLitVertex{});
    std::vector<uint16_t> indices;
    indices.reserve(DiscIndices);
    const bool squared = (flags & FunnelSquared) != 0;
    for (int layer = 0; layer < 2; ++layer) {
        const int32_t base = layer * DiscRings * columns;
        for (int j = 0; j < DiscRings; ++j) {
            const float h = float(j) / 19.0f;
            DColor c;
            if (!closed) {
                // Squared, the funnel is dark at its narrow end and brightens towards the rim;
                // otherwise it fades from the narrow end outwards.
                const float m = squared ? h * h : 1.0f - h;
                // Drawn once per ring and layer, so a ring has one colour and the funnel shows
                // bands.
                const float r1 = Fraction(), r2 = Fraction(), r3 = Fraction();
                c = {m * r1 / 2, m * (r2 / 2 + 0.5f), m * (0.8f + 0.2f * r3), 1.0f};
            } else {
                // The centre reads the table at temperature 1 and the rim at 0. At h = 0.25 the
                // temperature is about 0.65 and the factor below is 0.5. The blackbody table must
                // be loaded before this runs, or the closed disc comes out black.
                BlackbodyColor(&c, std::pow(1.0f - h, 1.5f));
                const float f = 1.0f - std::sqrt(h);
                c = {c.r * f, c.g * f, c.b * f, c.a};
            }
            // The tint is baked into the vertices, so a later change of colour reaches the disc
            // only through another BuildDisc.
            const uint32_t argb = DColor{c.r * colour.r, c.g * colour.g, c.b * colour.b, c.a * colour.a}.ToARGB();
            for (int k = 0; k < columns; ++k) {
                // Columns are 18 degrees apart, and k = 20 completes the turn.
                const float t = float(k) * kPi / 10.0f;
                DLitVertex& v = m_disc[size_t(base + j * columns + k)];
                // The funnel is an ellipse five times as wide as high whose depth grows with the
                // cube of h: h = 0.5 gives half-width 2.5 and z = -12.5. The closed disc uses the
                // square root of h as radius, so its rings cover equal areas, and it bends back to
                // z = -1 at the rim.
                if (!closed)
                    v = {5 * h * std::cos(t), h * std::sin(t), -100 * h * h * h, argb, 0, 0, 0};
                else
                    v = {std::sqrt(h) * std::cos(t), std::sqrt(h) * std::sin(t), -h * h, argb, 0, 0, 0};
            }
            // The last ring has no ring outside it to join to.
            if (j == DiscRings - 1)
                continue;
            for (int k = 0; k < 20; ++k) {
                // In a closed disc column 19 joins back to column 0; in a funnel it joins to the
                // seam column.
                const int k1 = closed ? (k + 1) % 20 : k + 1;
                const int a = base + j * columns, b = base + (j + 1) * columns;
                // Two triangles per quad, sharing the edge from b + k to a + k1.
                for (int v : {a + k, b + k, a + k1, a + k1, b + k, b + k1})
                    indices.push_back(uint16_t(v));
            }
        }
    }
    discVertices = MakeDynamicVertices(space, DLitVertex::Fvf, DLitVertex::Stride, uint32_t(discVertexCount));
    discIndexBuffer = MakeIndices(space, indices.data(), uint32_t(indices.size()));
    if (!discVertices || !discIndexBuffer)
        return false;
    // A step of zero time fills in the texture coordinates and makes the first upload; until then
    // the vertex buffer has no contents.
    ScrollDisc(0.0f);
    return true;
}

// =============================================================================================
// The frame.

void DCoronaNode::Update(float dt)
{
    // Flicker: a random walk up and down.
    if (flickerRising) {
        // Rises at 0.2 and falls at 0.15 per second, so a target of 0.6 takes 3 seconds up and 4
        // down. A new target between 0.2 and 1 is drawn only at the bottom.
        flickerLevel += 0.2f * dt;
        if (flickerLevel >= flickerTarget) {
            flickerLevel = flickerTarget;
            flickerRising = false;
        }
    } else {
        flickerLevel -= 0.15f * dt;
        if (flickerLevel <= 0.0f) {
            flickerLevel = 0.0f;
            flickerRising = true;
            flickerTarget = 0.2f + 0.8f * Fraction();
        }
    }
    if (DEfxFlare* s = sprites[0]) {
        s->position = worldPosition;
        // Flicker moves this sprite between 0.1 and 0.8 of the corona's size.
        s->size = (0.7f * flickerLevel + 0.1f) * size;
        s->color = colour;
    }
    if (DEfxFlare* s = sprites[1]) {
        s->position = worldPosition;
        s->size = (0.02f * flickerLevel + 0.08f) * size;
        // The look is set again at each update, so a change of outward shows at the next one.
        if (outward) {
            s->flags = 0;
            s->SetPreset(3, false);
            s->size *= 2.0f;
        } else {
            s->flags = 0x1;
            s->visibleLayers = s->hiddenLayers = 0x80000;
        }
    }
    // Only the colour is set here; the position depends on the camera and is set in Cull.
    if (DEfxFlare* s = sprites[2])
        s->color = {0.8f * colour.r, 0.9f * colour.g, colour.b, colour.a};
    for (DCoronaRing& r : shells) {
        PMatrix x, y;
        PMatrixRotationX(&x, -(dt * r.spinX * shellSpinUnit));
        PMatrixRotationY(&y, -(dt * r.spinY * shellSpinUnit));
        // The new turns are multiplied on the right, so a shell rotates about the corona's fixed
        // axes, not about its own turned ones. UpdateStreams reads these matrices and therefore
        // runs after this loop.
        r.rotation = MatrixMultiply(MatrixMultiply(r.rotation, x), y);
    }
    UpdateStreams(dt);
    if (discVertices)
        ScrollDisc(dt);
}

void DCoronaNode::UpdateStreams(float dt)
{
    DEfxRenderer* layer = scene ? scene->effectLayer : nullptr;
    // The number of streams that may start in this call. It stays at 0 when streamCount has been
    // set below the number already running.
    int32_t budget = std::max(streamCount - activeStreams, 0);
    const float k = shells[Shells - 1].inner;
    for (DCoronaParticle& p : streams) {
        if (budget > 0 && (!p.trail || !p.trail->visible)) {
            // Targets fall in the upper part of the outermost shell: with k = 0.64 they lie
            // between 0.892 and 1.
            p.target = (0.7f + 0.3f * Fraction()) * (1.0f - k) + k;
            if (p.trail) {
                // A finished stream is restarted on the trail it already holds, from the end where
                // its journey begins.
                p.trail->visible = true;
                p.radius = outward ? 0.0f : p.target;
            } else {
                if (!layer || !(p.trail = layer->NewTrail()))
                    return;
                p.trail->texture = DEfxRenderer::TexCoronaStream; // fades out toward its tip
                p.trail->blend = 2;
                // A brand-new stream starts somewhere along its path, so the first batch does not
                // move in step.
                p.radius = Fraction() * p.target;
            }
            p.direction = RandomDirection();
            // An inward stream may start well inside this shell; the walk below then moves it, in
            // the same update, to the shell that holds its radius.
            p.shell = Shells - 1;
            ++activeStreams;
            --budget;
        }
        if (!p.trail || !p.trail->visible)
            continue;
        if (outward) {
            p.radius += dt * streamSpeed;
            if (p.radius > p.target) {
                // The trail is hidden but kept, which marks the slot for reuse by a later call
                // with budget left.
                p.trail->visible = false;
                --activeStreams;
                continue;
            }
        } else {
            p.radius -= dt * streamSpeed;
            if (p.radius < 0.0f) {
                p.trail->visible = false;
                --activeStreams;
                continue;
            }
        }
        // Keeps the index inside the array before the shell bounds are read.
        p.shell = std::clamp(p.shell, 0, Shells - 1);
        const bool left = outward ? p.radius > shells[p.shell].outer : p.radius < shells[p.shell].inner;
        if (left) {
            // The direction is stored in its shell's own rotating frame. Crossing over takes it
            // out with the old rotation and back in with the new one, so the stream keeps its
            // heading at that moment. The loops can pass several shells at once: radius 0.1 coming
            // from shell 2 ends in shell 1.
            const PVector3 d = Rotate(p.direction, shells[p.shell].rotation);
            if (outward)
                while (p.shell < Shells - 1 && p.radius > shells[p.shell].outer)
                    ++p.shell;
            else
                while (p.shell > 0 && p.radius < shells[p.shell].inner)
                    --p.shell;
            p.direction = RotateBack(d, shells[p.shell].rotation);
        }
        const PVector3 d = Rotate(p.direction, shells[p.shell].rotation);
        DEfxTrail& t = *p.trail;
        t.start = worldPosition;
        // Drift grows with the square of the radius, so streams bend towards their tips: at radius
        // 0.5 a quarter of it is added.
        t.end = VecAdd(VecAdd(worldPosition, VecScale(d, size * p.radius)), VecScale(streamDrift, p.radius * p.radius));
        // Width is 2% of the corona's size at the centre and shrinks to nothing at radius 1.
        t.radius = (1.0f - p.radius) * size * 0.02f;
        // The fifth power keeps the centre colour close in: the blend is 0.59 at radius 0.1 but
        // only 0.03 at radius 0.5.
        const float f = std::pow(1.0f - p.radius, 5.0f);
        const DColor c = {edgeColour.r + f * (centreColour.r - edgeColour.r),
                          edgeColour.g + f * (centreColour.g - edgeColour.g),
                          edgeColour.b + f * (centreColour.b - edgeColour.b),
                          edgeColour.a + f * (centreColour.a - edgeColour.a)};
        t.core = t.outer = c;
    }
}

void DCoronaNode::ScrollDisc(float dt)
{
    // The first two offsets are u for layers 0 and 1, the last two v. The layers have the same
    // shape but scroll at different rates, so their patterns slide over each other.
    discOffsets[0] += 0.5f * dt * discUSpeed;
    discOffsets[1] += 0.9f * dt * discUSpeed;
    discOffsets[2] += 0.8f * dt * discVSpeed;
    discOffsets[3] += 1.5f * dt * discVSpeed;
    if (closed)
        for (float& o : discOffsets)
            o = Wrap01(o);
    const int32_t columns = closed ? 20 : 21;
    // Stops before indexing when no disc was built or closed no longer fits the stored vertices.
    if (m_disc.size() != size_t(2 * DiscRings * columns))
        return;
    for (int layer = 0; layer < 2; ++layer)
        for (int j = 0; j < DiscRings; ++j)
            for (int c = 0; c < columns; ++c) {
                DLitVertex& v = m_disc[size_t((layer * DiscRings + j) * columns + c)];
                v.u = discOffsets[layer] + 0.05f * float(c);
                v.v = discOffsets[2 + layer] + 0.8f / 19.0f * float(j);
                if (closed) {
                    // Wrapping alone would make the last quad run backwards from 0.95 to 0. Render
                    // switches on coordinate wrapping for closed discs, which takes the short way
                    // and reads it as a step of 0.05.
                    v.u = Wrap01(v.u);
                    v.v = Wrap01(v.v);
                }
            }
    void* p = nullptr;
    // The full vertex set stays in m_disc, so a failed lock costs only this upload and the next
    // call tries again.
    if (discVertices->Lock(0, 0, &p) && p) {
        std::copy(m_disc.begin(), m_disc.end(), static_cast<DLitVertex*>(p));
        discVertices->Unlock();
    }
}

void DCoronaNode::Cull()
{
    if (!scene) {
        visible = false;
        return;
    }
    // Mirrors the corona through the camera: with the corona at 0 and the camera at 10 the sprite
    // sits at 20. It is placed before the disc test, so a corona without a disc has it too.
    if (DEfxFlare* s = sprites[2])
        s->position = VecSub(VecScale(scene->cameraPosition, 2.0f), worldPosition);
    if (!discVertices) {
        visible = false;
        return;
    }
    const PVector3 d = VecUnit(VecSub(worldPosition, scene->cameraPosition));
    // Pitch and yaw of the line from camera to corona; a corona straight along +Z gives zero for
    // both. The clamp is needed because rounding can push a unit component past 1, where asin
    // returns NaN.
    const PVector3 angles = {std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), 0.0f};
    PMatrix facing;
    MatrixFromAngles(&facing, &worldPosition, &angles);
    const float s = 0.07f * size;
    // Scale is applied first, in the disc's own space, then the turn and the move to the world
    // position.
    world = MatrixMultiply(MatrixScaling({s, s, s}), facing);
    // These matrices are derived from world, so they must be marked stale before the base Cull
    // runs.
    inverseWorldValid = boxWorldValid = inverseBoxWorldValid = false;
    DBoundedNode::Cull();
}

void DCoronaNode::Render()
{
    if (!discVertices || !discIndexBuffer || !space || !space->device)
        return;
    PGfxDevice* device = space->device;
    space->SetWorld(world);
    if (discTexture)
        discTexture->Bind(0);
    // Needed for the joined seam of a closed disc, whose coordinates ScrollDisc wraps per vertex.
    if (closed)
        device->SetRenderState(PGFX_RS_WRAP0, 3);
    space->SetAddressMode(0, PGFX_TADDRESS_WRAP);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_DISABLE);
    space->SetBlendMode(3);
    DrawIndexedTriangles(space, discVertices, DLitVertex::Stride, DLitVertex::Fvf, discIndexBuffer,
                         uint32_t(discVertexCount), DiscIndices / 3);
    // Blend, address and wrap states are put back so that later draws do not inherit them.
    space->SetBlendMode(0);
    space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
    device->SetRenderState(PGFX_RS_WRAP0, 0);
}

// =============================================================================================
// The scene file.

void DCoronaNode::GetBlock(const DBlock& b)
{
    DBoundedNode::GetBlock(b);
    flags = b.Data()[659];
    size = b.F32(663);
    shellSpinUnit = b.F32(667);
    discVSpeed = b.F32(671);
    discUSpeed = b.F32(675);
    streamSpeed = b.F32(679);
    colour = b.Color(683);
    streamCount = b.I32(699);
    streamDrift = b.Vec3(703);
    edgeColour = b.Color(715);
    centreColour = b.Color(731);
    outward = b.Flag(747);
    // Taken from the record, not worked out from the flags again, and BuildDisc goes by this
    // value.
    closed = b.Flag(748);
    // A non-zero word means that a flare record follows for this slot; Load consults the words
    // after the base has read the block.
    for (int i = 0; i < 3; ++i)
        m_spriteWords[i] = b.U32(kSpriteSlots + 4 * uint32_t(i));
    flickerLevel = b.F32(763);
    flickerTarget = b.F32(767);
    flickerRising = b.Flag(771);
    for (int i = 0; i < Shells; ++i) {
        // A shell takes 80 bytes: four floats, then a 64-byte matrix.
        const uint32_t at = kShells + 80 * uint32_t(i);
        shells[i].inner = b.F32(at);
        shells[i].outer = b.F32(at + 4);
        shells[i].spinX = b.F32(at + 8);
        shells[i].spinY = b.F32(at + 12);
        shells[i].rotation = b.Matrix(at + 16);
    }
    for (int i = 0; i < 4; ++i)
        discOffsets[i] = b.F32(3999 + 4 * uint32_t(i));
}

void DCoronaNode::PutBlock(DBlock& b) const
{
    DBoundedNode::PutBlock(b);
    b.Data()[659] = flags;
    b.PutF32(663, size);
    b.PutF32(667, shellSpinUnit);
    b.PutF32(671, discVSpeed);
    b.PutF32(675, discUSpeed);
    b.PutF32(679, streamSpeed);
    b.PutColor(683, colour);
    b.PutI32(699, streamCount);
    b.PutVec3(703, streamDrift);
    b.PutColor(715, edgeColour);
    b.PutColor(731, centreColour);
    b.PutFlag(747, outward);
    b.PutFlag(748, closed);
    // Only the presence of a sprite is stored, which must agree with the flare records Save
    // writes.
    for (int i = 0; i < 3; ++i)
        b.PutU32(kSpriteSlots + 4 * uint32_t(i), sprites[i] ? 1 : 0);
    b.PutF32(763, flickerLevel);
    b.PutF32(767, flickerTarget);
    b.PutFlag(771, flickerRising);
    for (int i = 0; i < Shells; ++i) {
        const uint32_t at = kShells + 80 * uint32_t(i);
        b.PutF32(at, shells[i].inner);
        b.PutF32(at + 4, shells[i].outer);
        b.PutF32(at + 8, shells[i].spinX);
        b.PutF32(at + 12, shells[i].spinY);
        b.PutMatrix(at + 16, shells[i].rotation);
    }
    // 1175 and 1179: the streams, stored cleared (a loaded corona respawns them).
    b.PutI32(3983, discVertices ? discVertexCount : 0);
    // GetBlock does not read the counts back; BuildDisc works them out again.
    b.PutI32(3987, discVertices ? discIndexCount : 0);
    for (int i = 0; i < 4; ++i)
        b.PutF32(3999 + 4 * uint32_t(i), discOffsets[i]);
}

bool DCoronaNode::Load(DStream* stream)
{
    if (!DBoundedNode::Load(stream))
        return false;
    DEfxRenderer* layer = scene ? scene->effectLayer : nullptr;
    for (int i = 0; i < 3; ++i) {
        if (sprites[i])
            sprites[i]->Release();
        sprites[i] = nullptr;
        // Flare records lie in slot order without an index, so skipping one or reading one too
        // many would misplace what follows.
        if (m_spriteWords[i] && !(sprites[i] = DEfxFlare::Load(stream, layer)))
            return false;
    }
    ReleaseStreams();
    discVertexCount = discIndexCount = 0;
    // The disc is rebuilt from the loaded flags, form and tint, since its vertices are not in the
    // record.
    return !(flags & Disc) || BuildDisc();
}

bool DCoronaNode::Save(DStream* stream)
{
    if (!DBoundedNode::Save(stream))
        return false;
    for (DEfxFlare* s : sprites)
        if (s && !s->Save(stream))
            return false;
    return true;
}

// =============================================================================================
// The streams in a saved game.

void DCoronaNode::SaveStreams(DStream* stream) const
{
    for (const DCoronaParticle& p : streams) {
        // 0 is a slot without a trail, 1 a finished stream with its trail hidden, 2 a running one.
        // Empty slots are written in full as well, so no count is needed.
        WriteU8(stream, !p.trail ? 0 : p.trail->visible ? 2 : 1);
        const float values[5] = {p.direction.x, p.direction.y, p.direction.z, p.target, p.radius};
        stream->Write(values, sizeof values);
        WriteI32(stream, p.shell);
    }
}

bool DCoronaNode::LoadStreams(DStream* stream)
{
    DEfxRenderer* layer = scene ? scene->effectLayer : nullptr;
    // Existing trails go back first. A later failure returns with the slots read so far left
    // filled.
    ReleaseStreams();
    for (DCoronaParticle& p : streams) {
        uint8_t state = 0;
        if (!ReadU8(stream, &state) || state > 2)
            return false;
        float values[5] = {};
        int32_t shell = 0;
        for (float& v : values)
            if (stream->Read(&v, 4) != 4 || !std::isfinite(v))
                return false;
        // The shell is used as an array index, so a value out of range rejects the data.
        if (!ReadI32(stream, &shell) || shell < 0 || shell >= Shells)
            return false;
        // The fields of an empty slot are read before this skip, which keeps the next slot
        // aligned.
        if (state == 0)
            continue;
        p.direction = {values[0], values[1], values[2]};
        p.target = values[3];
        p.radius = values[4];
        p.shell = shell;
        if (!layer || !(p.trail = layer->NewTrail()))
            continue; // nothing to draw it with: the stream starts afresh
        p.trail->texture = DEfxRenderer::TexCoronaStream;
        p.trail->blend = 2;
        p.trail->visible = state == 2;
        // Only running streams count, because UpdateStreams subtracts this number from streamCount
        // to get its budget.
        activeStreams += state == 2 ? 1 : 0;
    }
    return true;
}
