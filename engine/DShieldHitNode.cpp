/*
 * Draws the energy bubble round a ship as a set of glowing patches, each a 60 degree piece of the
 * unit sphere with its own rotation, colour and place in a 32-frame animation. Live hits sit in a
 * doubly linked list and released ones wait in a free list for reuse. Update moves the fade, tops
 * up the ambient hits and ages them all; Render then works out a matrix for each hit, estimates
 * how much screen they cover and draws them one by one through a single shared vertex buffer.
 * FollowOwner must have set the matrices before a hit is placed, since hit points are turned into
 * angles through inverseWorld. Load and Save carry the kinds and the live hits.
 */
#include "engine/DShieldHitNode.h"

#include "engine/DCollider.h"
#include "engine/DConstants.h"
#include "engine/DMath.h"
#include "engine/DNodeDraw.h"
#include "engine/DNodeFactory.h"
#include "engine/DReducedPass.h"
#include "engine/DShipNode.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegree = kPi / 180.0f;
constexpr uint32_t kKindRecord = 44;
constexpr uint32_t kHitRecord = 124;

// The first index is the parity of the kind's number, the second picks the sheet with frames 0 to
// 15 or the one with frames 16 to 31.
const char* const kTextureNames[2][2] = {{"fx\\ionize_A_1", "fx\\ionize_A_2"}, {"fx\\shgrid_A_1", "fx\\shgrid_A_2"}};

// Pitch and yaw of the direction toward a world point in the bubble's unit space.
void AnglesToward(const PMatrix& inverse, const PVector3& point, float* pitch, float* yaw)
{
    PVector3 p;
    TransformPoint(&p, point, inverse);
    // Only the direction counts, so points off the surface work too. The clamp keeps a y that
    // rounding pushed past 1 from making asin return NaN, and yaw is measured from +z, where the
    // middle of the unturned patch lies.
    const PVector3 d = VecUnit(p);
    *pitch = std::asin(std::clamp(d.y, -1.0f, 1.0f));
    *yaw = std::atan2(d.x, d.z);
}

} // namespace

DShieldHitNode::~DShieldHitNode()
{
    // The hits point at textures whose references the kinds hold, so they go before the kinds let
    // those go.
    FreeAll();
    for (DShieldKind& k : kinds) {
        if (k.textureA)
            k.textureA->Release();
        if (k.textureB)
            k.textureB->Release();
    }
    kinds.clear();
    ReleaseBuffer(vertexBuffer);
    ReleaseBuffer(indexBuffer);
    // The ship may have been given another shield by now; its pointer is cleared only when it
    // still names this one.
    if (owner && owner->shield == this)
        owner->shield = nullptr;
    owner = nullptr;
}

// Deletes both the live and the spare hits and zeroes the counts, which leaves the node ready for
// Load to fill again.
void DShieldHitNode::FreeAll()
{
    while (DShieldHit* h = firstHit) {
        firstHit = h->next;
        delete h;
    }
    lastHit = nullptr;
    activeCount = strongCount = 0;
    while (DShieldHit* h = freeHits) {
        freeHits = h->next;
        delete h;
    }
}

// =============================================================================================
// Set-up.

bool DShieldHitNode::Init(DScene* s, DShipNode* ship, int32_t n, int32_t kindCount, bool show)
{
    // A resolution below 1 is refused because BuildMesh divides by it. Attach is tested last, so
    // bad numbers fail before the node joins the scene.
    if (n < 1 || n > MaxResolution || kindCount < 0 || kindCount > MaxKinds || !Attach(s, ship, TypeCode))
        return false;
    opacity = 0.5f;
    if (ship) {
        owner = ship;
        ship->shield = this;
        // A ship that stands still would not hand its place on before it moves.
        FollowOwner();
    }
    resolution = n;
    if (!BuildMesh())
        return false;
    kinds.resize(size_t(kindCount));
    for (int32_t i = 0; i < kindCount; ++i)
        if (!LoadKindTextures(kinds[size_t(i)], i))
            return false;
    shown = show;
    // A fade of 0 is fully shown and 1 fully hidden. At a rate of 2 per second the whole way takes
    // half a second.
    fade = show ? 0.0f : 1.0f;
    fadeRate = 2.0f;
    return true;
}

bool DShieldHitNode::LoadKindTextures(DShieldKind& k, int32_t index)
{
    if (!space)
        return false;
    // Even kinds take the first pair of names and odd kinds the second, so kinds 0 and 2 look
    // alike but for their colours.
    const char* const* names = kTextureNames[index & 1];
    k.textureA = space->GetTexture(names[0]);
    k.textureB = space->GetTexture(names[1]);
    return k.textureA && k.textureB;
}

// Makes the grid of one patch, which every hit shares. A resolution of 4 gives 25 vertices, 32
// triangles and 96 indices. The positions stay in m_patch, because RenderHit writes them out again
// for each hit and ScreensCovered projects them.
bool DShieldHitNode::BuildMesh()
{
    ReleaseBuffer(vertexBuffer);
    ReleaseBuffer(indexBuffer);
    const int32_t n = resolution;
    vertexCount = (n + 1) * (n + 1);
    triangleCount = 2 * n * n;
    vertexBuffer = MakeDynamicVertices(space, DLitVertex::Fvf, DLitVertex::Stride, uint32_t(vertexCount));
    m_patch.clear();
    m_patch.reserve(size_t(vertexCount));
    for (int32_t i = 0; i <= n; ++i) {
        // The angles run from -30 to 30 degrees; with n = 4 the rows lie at -30, -15, 0, 15 and
        // 30. Each point has length 1, so the world matrix's scale alone sets the bubble's radius.
        const float a = (-30.0f + float(i) * 60.0f / float(n)) * kDegree;
        for (int32_t j = 0; j <= n; ++j) {
            const float b = (-30.0f + float(j) * 60.0f / float(n)) * kDegree;
            m_patch.push_back({std::sin(b) * std::cos(a), std::sin(a), std::cos(b) * std::cos(a)});
        }
    }
    std::vector<uint16_t> indices;
    indices.reserve(size_t(6 * n * n));
    const int32_t row = n + 1;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const int32_t at = i * row + j;
            // Two triangles share the diagonal from at to at + row + 1. With n = 4 the first cell
            // gives 5, 0, 6 and 6, 0, 1.
            for (int32_t v : {at + row, at, at + row + 1, at + row + 1, at, at + 1})
                indices.push_back(uint16_t(v));
        }
    indexBuffer = MakeIndices(space, indices.data(), uint32_t(indices.size()));
    return vertexBuffer && indexBuffer;
}

// =============================================================================================
// Hits.

DShieldHit* DShieldHitNode::NewHit(int32_t kind, float strength, const PVector3* angles)
{
    if (kind < 0 || kind >= KindCount())
        return nullptr;
    DShieldHit* h = freeHits;
    if (h) {
        // The head moves on first, because the reset below wipes the link to the next spare.
        freeHits = h->next;
        *h = DShieldHit();
    } else {
        h = new DShieldHit();
    }
    h->prev = lastHit;
    (lastHit ? lastHit->next : firstHit) = h;
    lastHit = h;
    ++activeCount;
    h->strength = strength;
    PVector3 a;
    if (angles) {
        a = *angles;
    } else {
        // Without given angles the patch lands anywhere on the bubble: a draw of 0 gives a pitch
        // of -90 degrees and 16384 gives 0, while yaw and roll start from -180 degrees.
        a.x = float(PLookRand()) * kPi / 32768.0f - kPi / 2;
        a.y = float(PLookRand()) * 2 * kPi / 32768.0f - kPi;
        a.z = float(PLookRand()) * 2 * kPi / 32768.0f - kPi;
    }
    MatrixFromAngles(&h->orientation, &ZeroVector, &a);
    const DShieldKind& k = kinds[size_t(kind)];
    h->textureA = k.textureA;
    h->textureB = k.textureB;
    // One fraction serves all four channels, so the colour lies on the straight line between low
    // and high instead of mixing unrelated shades.
    const float c = LookFraction();
    h->colour = {k.low.r + c * (k.high.r - k.low.r), k.low.g + c * (k.high.g - k.low.g),
                 k.low.b + c * (k.high.b - k.low.b), k.low.a + c * (k.high.a - k.low.a)};
    // Each hit starts at its own frame so that the patches do not flicker in step; a draw of 16384
    // starts at frame 16.
    h->frameOffset = PLookRand() * 32 / 32768;
    if (strength <= 0.0f) {
        // An ambient hit lives at least half a second; a draw of 16384 gives 0.5 + 0.75 = 1.25
        // seconds.
        h->lifetime = 0.5f + float(PLookRand()) * 3.0f / 65536.0f;
    } else {
        ++strongCount;
        // Stronger hits are whiter and last longer: a strength of 5 lasts one second, and from 10
        // upwards the life stays at two.
        const float u = strength * 0.2f;
        h->colour = TowardWhite(h->colour, u);
        h->lifetime = std::min(u, 2.0f);
    }
    return h;
}

// Moves a live hit to the head of the free list. Its strength must keep the sign it had when it
// was counted, or strongCount drifts. Afterwards h->next leads into the free list, so a caller
// walking the live hits has to fetch the next one beforehand.
void DShieldHitNode::ReleaseHit(DShieldHit* h)
{
    (h->prev ? h->prev->next : firstHit) = h->next;
    (h->next ? h->next->prev : lastHit) = h->prev;
    --activeCount;
    if (h->strength > 0.0f)
        --strongCount;
    h->prev = nullptr;
    h->next = freeHits;
    freeHits = h;
}

int32_t DShieldHitNode::ChooseAmbientKind(float weightSum) const
{
    // Picks a kind with a chance in proportion to its weight. With weights 1 and 3 the sum is 4; a
    // fraction of 0.5 gives r = 2, which is past the first total of 1 but below the second of 4,
    // so kind 1 is chosen.
    const float r = LookFraction() * weightSum;
    float total = 0.0f;
    for (int32_t i = 0; i < KindCount(); ++i) {
        if (!(kinds[size_t(i)].weight > 0.0f))
            continue;
        total += kinds[size_t(i)].weight;
        if (r < total)
            return i;
    }
    return -1; // no kind with a positive weight
}

float DShieldHitNode::AmbientWeight() const
{
    float sum = 0.0f;
    for (const DShieldKind& k : kinds)
        sum += k.weight;
    return sum;
}

void DShieldHitNode::RefillAmbient()
{
    // Every live hit, strong ones included, starts its life again and so returns to full
    // brightness. Its time is left alone, which lets the animation run on without a jump.
    for (DShieldHit* h = firstHit; h; h = h->next)
        h->age = 0.0f;
    // activeCount includes the strong hits, so they take up places that ambient ones would fill.
    if (activeCount >= MaxAmbient)
        return;
    const float sum = AmbientWeight();
    if (sum == 0.0f)
        return;
    while (activeCount < MaxAmbient) {
        const int32_t chosen = ChooseAmbientKind(sum);
        if (chosen < 0)
            return;
        NewHit(chosen, 0.0f, nullptr);
    }
}

void DShieldHitNode::AddHitBurst(const PVector3& point, float strength, int32_t kind)
{
    if (fade > 0.0f || kind < 0 || kind >= KindCount())
        return;
    // The refill comes before the new hits, so their places are not yet counted when the ambient
    // ones are topped up.
    RefillAmbient();
    float pitch0, yaw0;
    AnglesToward(inverseWorld, point, &pitch0, &yaw0);
    // Up to three patches scatter by as much as 30 degrees in pitch and yaw round the struck
    // point; MaxStrong may cut the burst short.
    for (int i = 0; i < 3 && strongCount < MaxStrong; ++i) {
        PVector3 a;
        a.x = pitch0 + (float(PLookRand()) * 60.0f / 32768.0f - 30.0f) * kDegree;
        a.y = yaw0 + (float(PLookRand()) * 60.0f / 32768.0f - 30.0f) * kDegree;
        a.z = float(PLookRand()) * 2 * kPi / 32768.0f - kPi;
        NewHit(kind, strength, &a);
    }
}

// Puts a single patch squarely at the point with a random roll. Unlike a burst it neither scatters
// nor refills the ambient hits, and it leaves the check of the kind to NewHit.
void DShieldHitNode::AddHit(const PVector3& point, float strength, int32_t kind)
{
    if (fade > 0.0f || strongCount >= MaxStrong)
        return;
    PVector3 a;
    AnglesToward(inverseWorld, point, &a.x, &a.y);
    a.z = float(PLookRand()) * 2 * kPi / 32768.0f - kPi;
    NewHit(kind, strength, &a);
}

// Starts the fade-out. Update deletes the node once the fade is complete, so a pointer to it must
// not be used beyond that.
void DShieldHitNode::Dismiss()
{
    shown = false;
    dismissed = true;
}

// Drops every hit at once but leaves shown as it is: a shield still meant to be shown fades in
// again from 1 with the next updates.
void DShieldHitNode::HideNow()
{
    fade = 1.0f;
    while (firstHit)
        ReleaseHit(firstHit);
}

void DShieldHitNode::AgeHits(float dt)
{
    for (DShieldHit* h = firstHit; h;) {
        // Taken before the release, which reuses the link for the free list.
        DShieldHit* next = h->next;
        h->age += dt;
        h->time += dt;
        // Strong hits vanish as soon as any fading begins, while ambient ones stay to be drawn
        // until the fade is complete.
        if (fade >= 1.0f || (h->strength > 0.0f && fade > 0.0f) || h->age >= h->lifetime)
            ReleaseHit(h);
        h = next;
    }
}

// =============================================================================================
// Node operations.

void DShieldHitNode::SetParent(DNode* newParent)
{
    DNode::SetParent(newParent);
    if (parent != newParent)
        return; // refused
    // The old ship is let go only after the base class accepted the new parent, so a refusal
    // leaves the link intact.
    if (owner && owner->shield == this)
        owner->shield = nullptr;
    // A parent that is not a ship, or no parent, leaves the shield without an owner.
    owner = dynamic_cast<DShipNode*>(newParent);
    if (owner)
        owner->shield = this;
}

// Takes the bubble's place from the ship, so owner must not be null here.
void DShieldHitNode::FollowOwner()
{
    const float s = owner->shieldRadius;
    // The unit sphere is scaled to the radius first and then placed with the ship's box. The
    // inverse undoes this in the opposite order: a radius of 50 ends with a scale of 0.02. A
    // radius of 0 uses 0 instead of dividing by it.
    world = MatrixMultiply(MatrixScaling({s, s, s}), owner->GetBoxWorld());
    const float r = s != 0.0f ? 1.0f / s : 0.0f;
    inverseWorld = MatrixMultiply(owner->GetInverseBoxWorld(), MatrixScaling({r, r, r}));
    worldPosition = {world._41, world._42, world._43};
    if (auto* ellipsoid = dynamic_cast<DEllipsoidCollider*>(owner->collider)) {
        // An ellipsoid collider gets the same two matrices, so the surface it tests is the bubble
        // that is drawn.
        ellipsoid->matrix = world;
        ellipsoid->inverse = inverseWorld;
    }
}

void DShieldHitNode::AskAhead(int stage) const
{
    DNode::AskAhead(stage); // it follows its owner's moves in its own world matrix
    if (stage == 0)
        DAskAhead(reinterpret_cast<const char*>(this) + sizeof(DNode), sizeof(DShieldHitNode) - sizeof(DNode));
}

void DShieldHitNode::Update(float dt)
{
    // An inactive ship freezes its shield: fade, glow and hits all stay as they are.
    if (owner) {
        if (!owner->active)
            return;
        if (owner->worldChanged)
            FollowOwner();
    }
    // lastGlow is set equal to glow at the end of each full update, so a difference here means
    // glow was set from elsewhere since then, and the flash gets a full set of hits.
    const bool refill = fade > 0.0f || glow != lastGlow;
    float faded;
    bool gone = false; // fully faded by the end of this update: every hit goes
    if (shown) {
        faded = std::max(fade - dt * fadeRate, 0.0f);
    } else {
        faded = fade + dt * fadeRate;
        if (faded >= 1.0f) {
            faded = 1.0f;
            gone = true;
        }
    }
    // A shield that ends this update fully faded lets go of every hit at its end, so ambient
    // hits made now would never be drawn: a hidden shield makes none (and draws no random
    // numbers for them, which only the picture's own sequence would have seen).
    if (refill && !gone)
        RefillAmbient();
    fade = faded;
    // The node deletes itself, so nothing after this may touch a member, and the caller must not
    // use the node again either.
    if (gone && dismissed) {
        delete this;
        return;
    }
    // A flash fades by 1 per second from 2 at most, and only on a fully shown shield; any fading
    // cuts it to 0.
    glow = fade == 0.0f ? std::clamp(glow - dt, 0.0f, 2.0f) : 0.0f;
    lastGlow = glow;
    AgeHits(dt);
}

void DShieldHitNode::Render()
{
    if (owner && (!owner->active || !owner->visible || owner->drawnAsPoint))
        return;
    // The patch must match vertexCount because RenderHit reads one position for each vertex it
    // writes. A shield loaded with resolution 0 has no buffers and stops here.
    if (fade >= 1.0f || !firstHit || !vertexBuffer || !indexBuffer || !space || !space->device ||
        m_patch.size() != size_t(vertexCount))
        return;
    // A shield seen from close by while it fades or flashes spreads its patches far over the
    // screen, one over the other: then they go into the layer drawn at half the size, which
    // shows the soft light all the same at a fraction of the pixels.
    DReducedPass* pass = ScreensCovered() >= reducedLayerScreens ? space->ReducedPass() : nullptr;
    // ScreensCovered has also filled m_hitWorlds and m_reach by now. The loop below and End need
    // them, so it has to run even when the shield is drawn at full size.
    const bool reduced = pass && pass->Begin(true);
    PGfxDevice* device = space->device;
    const DFogState fog(device);
    fog.Black();
    space->SetDepth(true, false);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_DISABLE);
    space->SetBlendMode(3);
    size_t i = 0;
    // Matrices and hits are paired by their order, so no hit may be added or released between
    // ScreensCovered and this loop.
    for (DShieldHit* h = firstHit; h && i < m_hitWorlds.size(); h = h->next, ++i)
        RenderHit(*h, m_hitWorlds[i]);
    space->SetBlendMode(0);
    space->SetDepth(false, false);
    fog.Restore();
    if (reduced)
        pass->End(DReducedPass::Add, m_reach);
}

PMatrix DShieldHitNode::HitWorld(const DShieldHit& h) const
{
    PMatrix w = MatrixMultiply(h.orientation, world);
    if (fade != 0.0f || glow != 0.0f) {
        PVector3 scale;
        // The scale acts in the patch's own space, where z points outwards through its middle. At
        // a fade of 0.5 without glow, this style widens the patch to 1.1 and flattens its depth to
        // 0.125; the other one spreads it to 3 times its width and keeps the depth.
        if (collapseStyle) {
            const float xy = 1.0f + 0.5f * glow + 0.2f * fade;
            const float z = (1.0f - fade) * (1.0f - fade) * (1.0f - fade);
            scale = {xy, xy, z};
        } else {
            const float xy = 1.0f + 0.5f * glow + 4.0f * fade;
            scale = {xy, xy, 1.0f};
        }
        w = MatrixMultiply(MatrixScaling(scale), w);
    }
    return w;
}

float DShieldHitNode::ScreensCovered()
{
    // Filled before any early return, because Render draws from these matrices whatever the
    // coverage turns out to be.
    m_hitWorlds.clear();
    for (DShieldHit* h = firstHit; h; h = h->next)
        m_hitWorlds.push_back(HitWorld(*h));
    if (!space || m_patch.size() != size_t(vertexCount) || resolution <= 0)
        return 0.0f;
    const PGfxViewport& vp = space->viewport;
    const float x0 = float(vp.X), y0 = float(vp.Y), x1 = x0 + float(vp.Width), y1 = y0 + float(vp.Height);
    const float screen = float(vp.Width) * float(vp.Height);
    if (screen <= 0.0f)
        return 0.0f;
    const PMatrix& viewProjection = space->GetViewProjection();
    const int32_t n = resolution;
    // Overlapping patches are counted each time, so two that each fill the viewport give a result
    // of 2. That measures the pixels to be drawn, not the area seen.
    float covered = 0.0f; // pixels
    m_reach.clear();
    bool everywhere = false; // a cell reaches behind the eye
    std::vector<PVector3>& at = m_projected;
    std::vector<uint8_t>& behind = m_behind;
    at.resize(m_patch.size());
    behind.resize(m_patch.size());
    for (const PMatrix& w : m_hitWorlds) {
        const PMatrix m = MatrixMultiply(w, viewProjection);
        for (size_t v = 0; v < m_patch.size(); ++v) {
            float rhw = 0.0f;
            space->Project(m_patch[v], &at[v], &m, &rhw);
            behind[v] = rhw > 0.0f ? 0 : 1;
            // Holding the points to the viewport keeps the parts outside it from adding to the
            // area.
            at[v].x = std::clamp(at[v].x, x0, x1);
            at[v].y = std::clamp(at[v].y, y0, y1);
        }
        // Each cell as two triangles, its corners held to the viewport; a cell reaching
        // behind the eye may cover anything and counts as the whole screen.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) {
                const size_t a = size_t(i) * size_t(n + 1) + size_t(j), b = a + 1, c = a + size_t(n + 1), d = c + 1;
                if (behind[a] || behind[b] || behind[c] || behind[d]) {
                    covered += screen;
                    everywhere = true;
                    continue;
                }
                // Half the cross product of two edges; fabs makes the winding irrelevant. Corners
                // (0, 0), (10, 0) and (0, 10) give 50 pixels.
                auto area = [&](size_t p, size_t q, size_t r) {
                    return 0.5f * std::fabs((at[q].x - at[p].x) * (at[r].y - at[p].y) -
                                            (at[r].x - at[p].x) * (at[q].y - at[p].y));
                };
                covered += area(a, b, c) + area(b, d, c);
                // Whole pixels round the cell's corners (a cell is no wider than its corners); a
                // cell wholly off the viewport, its corners held to one edge, reaches nothing.
                const float left = std::min({at[a].x, at[b].x, at[c].x, at[d].x});
                const float top = std::min({at[a].y, at[b].y, at[c].y, at[d].y});
                const float right = std::max({at[a].x, at[b].x, at[c].x, at[d].x});
                const float bottom = std::max({at[a].y, at[b].y, at[c].y, at[d].y});
                // A left edge of 10.4 becomes 9 and a right edge of 20.2 becomes 23. Once one cell
                // reaches behind the eye the list is no longer extended, since a single rectangle
                // of the whole viewport replaces it at the end.
                if (!everywhere && right > left && bottom > top)
                    m_reach.push_back({int32_t(std::floor(left)) - 1, int32_t(std::floor(top)) - 1,
                                       int32_t(std::ceil(right)) + 2, int32_t(std::ceil(bottom)) + 2});
            }
    }
    if (everywhere)
        m_reach.assign(1, PGfxRect{int32_t(vp.X), int32_t(vp.Y), int32_t(vp.X + vp.Width), int32_t(vp.Y + vp.Height)});
    return covered / screen;
}

void DShieldHitNode::RenderHit(const DShieldHit& h, const PMatrix& w)
{
    // The frame of the 32-frame animation at 25 frames per second.
    double step = std::floor(25.0 * double(h.time));
    // A time that is not finite, as a loaded record could hold, must not reach the integer cast
    // below.
    if (!std::isfinite(step))
        step = 0.0;
    // Both remainders lie between -31 and 31, so adding 64 keeps the sum positive even for
    // negative loaded values. A time of 1 second with offset 10 gives 25 + 10 + 64 = 99, which is
    // frame 3.
    const int32_t frame = int32_t((int64_t(std::fmod(step, 32.0)) + int64_t(h.frameOffset % 32) + 64) % 32);
    DTexture* t = frame < 16 ? h.textureA : h.textureB;
    space->device->SetTexture(0, t ? t->texture : nullptr);
    const int32_t cell = frame % 16;
    // Each texture holds 4 x 4 cells. Frame 22 is cell 6 of the second one: column 2, row 1, so
    // its corner is at u 0.5, v 0.25.
    const float cornerU = float(cell % 4) * 0.25f, cornerV = float(cell / 4) * 0.25f;

    const float k = h.lifetime > 0.0f ? 1.0f - h.age / h.lifetime : 0.0f;
    const float s = h.strength > 0.0f ? h.strength : 0.2f;
    // The light falls with the square of the life left: a hit of strength 2 at half its life gives
    // 2 x 0.25 = 0.5. Fade and glow add light of their own, so a patch at the end of its life
    // still shows during a flash.
    float level = s * k * k + 0.1f * fade + 0.3f * glow;
    if (owner)
        level *= owner->opacity;
    DColor c = glow != 0.0f ? TowardWhite(h.colour, glow) : h.colour;
    c = {c.r * level, c.g * level, c.b * level, c.a};
    const uint32_t argb = c.ToARGB();

    void* p = nullptr;
    if (!vertexBuffer->Lock(0, 0, &p) || !p)
        return;
    // Colour and animation cell live in the vertices, so the whole buffer is rewritten for each
    // hit and must be drawn before the next one overwrites it. The positions stay in patch space;
    // w places them.
    auto* v = static_cast<DLitVertex*>(p);
    const int32_t n = resolution;
    const PVector3* at = m_patch.data();
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j, ++v, ++at)
            *v = {at->x, at->y, at->z, argb, 0, cornerU + float(j) * 0.25f / float(n), cornerV + float(i) * 0.25f / float(n)};
    vertexBuffer->Unlock();

    space->SetWorld(w);
    DrawIndexedTriangles(space, vertexBuffer, DLitVertex::Stride, DLitVertex::Fvf, indexBuffer, uint32_t(vertexCount),
                         uint32_t(triangleCount));
}

bool DShieldHitNode::ClaimOwner(DShipNode* ship)
{
    // Once the shield's record has been read, only the ship it named may claim it; before that a
    // claim is taken on trust of the pointer alone and Load compares it later. An owner already
    // set is not replaced by another ship.
    if ((m_recordRead && m_loadedOwner != ship->id) || (owner && owner != ship))
        return false;
    owner = ship;
    return true;
}

// =============================================================================================
// The scene file.

void DShieldHitNode::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    // Kept apart from kinds, which Load sizes only after checking this number.
    m_loadedKinds = b.I32(271);
    collapseStyle = b.Flag(279);
    fadeRate = b.F32(283);
    glow = b.F32(287);
    shown = b.Flag(291);
    inverseWorld = b.Matrix(295);
    resolution = b.I32(359);
    fade = b.F32(391);
    lastGlow = b.F32(395);
    dismissed = b.Flag(399);
}

void DShieldHitNode::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutI32(271, KindCount());
    b.PutFlag(279, collapseStyle);
    b.PutF32(283, fadeRate);
    b.PutF32(287, glow);
    b.PutFlag(291, shown);
    b.PutMatrix(295, inverseWorld);
    b.PutI32(359, resolution);
    // These two counts and strongCount are written but not read back: Load works them out again
    // from the resolution and the hits.
    b.PutI32(363, vertexCount);
    b.PutI32(367, triangleCount);
    b.PutI32(387, strongCount);
    b.PutF32(391, fade);
    b.PutF32(395, lastGlow);
    b.PutFlag(399, dismissed);
}

bool DShieldHitNode::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    DShipNode* ship = nullptr;
    if (!ReadNodeOf(stream, scene, &ship))
        return false;
    // The ship's record and this one must name each other.
    if (owner && owner != ship)
        return false;
    // A ship whose own record has been read must already point at this shield. One not yet read
    // may still be free, and is tied to it here.
    if (ship && ((ship->shield && ship->shield != this) || (ship->ShipRecordRead() && ship->shield != this)))
        return false;
    owner = ship;
    if (ship)
        ship->shield = this;
    // The id is kept so that ClaimOwner can compare a later claim with what the record said.
    m_loadedOwner = ship ? ship->id : 0;
    m_recordRead = true;

    if (m_loadedKinds < 0 || m_loadedKinds > MaxKinds || resolution < 0 || resolution > MaxResolution)
        return false;
    kinds.resize(size_t(m_loadedKinds));
    for (DShieldKind& k : kinds) {
        DBlock r(kKindRecord);
        if (!r.Read(stream))
            return false;
        k.low = r.Color(8);
        k.high = r.Color(24);
        k.weight = r.F32(40);
    }
    // The texture references follow after all the kind records, so they need a second pass, in the
    // order Save writes them.
    for (DShieldKind& k : kinds) {
        k.textureA = LoadTextureRef(*stream, space);
        k.textureB = LoadTextureRef(*stream, space);
        if (!k.textureA || !k.textureB)
            return false;
    }
    // Resolution 0 is allowed and leaves the shield without a mesh.
    vertexCount = triangleCount = 0;
    if (resolution > 0 && !BuildMesh())
        return false;

    int32_t count = 0;
    if (!ReadI32(stream, &count) || count < 0 || count > MaxHits)
        return false;
    FreeAll();
    for (int32_t i = 0; i < count; ++i) {
        DBlock r(kHitRecord);
        if (!r.Read(stream))
            return false;
        DTexture* textures[2] = {};
        for (int t = 0; t < 2; ++t) {
            const uint32_t token = r.U32(84 + 4 * t);
            if (!token)
                continue;
            // A token of 0 means no texture; otherwise 2i + 1 is the first texture of kind i and
            // 2i + 2 the second. Tokens 5 and 6 both give kind 2, and the odd one picks textureA.
            const uint32_t kind = (token - 1) / 2;
            if (kind >= kinds.size())
                return false;
            textures[t] = token & 1 ? kinds[kind].textureA : kinds[kind].textureB;
        }
        // Appended by hand, since NewHit would draw random values for what the record supplies.
        auto* h = new DShieldHit();
        h->prev = lastHit;
        (lastHit ? lastHit->next : firstHit) = h;
        lastHit = h;
        ++activeCount;
        h->strength = r.F32(16);
        // Counted by the same test ReleaseHit uses, so the two stay in balance.
        if (h->strength > 0.0f)
            ++strongCount;
        h->orientation = r.Matrix(20);
        h->textureA = textures[0];
        h->textureB = textures[1];
        h->colour = r.Color(92);
        h->frameOffset = r.I32(108);
        h->lifetime = r.F32(112);
        h->age = r.F32(116);
        h->time = r.F32(120);
    }
    return true;
}

bool DShieldHitNode::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    WriteNodeRef(stream, owner);
    for (size_t i = 0; i < kinds.size(); ++i) {
        DBlock r(kKindRecord);
        // The kind's two texture tokens, numbered from 1 so that 0 stays free for none.
        r.PutU32(0, uint32_t(2 * i + 1));
        r.PutU32(4, uint32_t(2 * i + 2));
        r.PutColor(8, kinds[i].low);
        r.PutColor(24, kinds[i].high);
        r.PutF32(40, kinds[i].weight);
        r.Write(stream);
    }
    for (const DShieldKind& k : kinds) {
        SaveTextureRef(*stream, k.textureA);
        SaveTextureRef(*stream, k.textureB);
    }
    // The token of a hit's texture: the first kind holding it.
    auto token = [&](const DTexture* t, bool second) -> uint32_t {
        // A null texture skips the loop and gets 0. When kinds 0 and 2 hold the same texture, a
        // hit of kind 2 is written with kind 0's token and still gets the right picture back.
        for (size_t i = 0; t && i < kinds.size(); ++i)
            if ((second ? kinds[i].textureB : kinds[i].textureA) == t)
                return uint32_t(2 * i + (second ? 2 : 1));
        return 0;
    };
    WriteI32(stream, activeCount);
    // Written from first to last, so appending in Load restores the drawing order.
    for (const DShieldHit* h = firstHit; h; h = h->next) {
        DBlock r(kHitRecord);
        r.PutF32(16, h->strength);
        r.PutMatrix(20, h->orientation);
        r.PutU32(84, token(h->textureA, false));
        r.PutU32(88, token(h->textureB, true));
        r.PutColor(92, h->colour);
        r.PutI32(108, h->frameOffset);
        r.PutF32(112, h->lifetime);
        r.PutF32(116, h->age);
        r.PutF32(120, h->time);
        r.Write(stream);
    }
    return true;
}
