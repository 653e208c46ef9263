/*
 * Builds and animates a cage of light beams shaped as a regular solid, using effect nodes spawned
 * in the scene. The cage holds a list of beam records in fixed order: edges first, then the core,
 * then extras that Reshuffle remakes from time to time. The cage's Update works out spin,
 * intensity, flash and explosion level, and the beams' Update then reads these shared values to
 * place, colour and show their effects. Explode drives the beams out to random targets, while
 * Retarget makes them glide in from the beams of another cage. The last part stores the cage and
 * its beam records in the scene file and reads them back.
 */
#include "engine/DBeamCageNode.h"

#include "engine/DBoosterModelNode.h"
#include "engine/DConstants.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "engine/DNodeDraw.h"

#include <algorithm>
#include <cmath>

namespace {

// Bytes of one beam record in the scene file; Save and Load must agree on it. The fields they use
// end at 88, after the second colour (72 + 16).
constexpr uint32_t kBeamRecord = 100;

// Finds the faces of a regular solid: every set of perFace vertices that share a plane with
// all other vertices behind it, each face's vertices ordered around its normal.
DCageSolid MakeSolid(const std::vector<PVector3>& vertices, int32_t perFace)
{
    // The vertices are scaled to unit length below, so callers may pass rounded coordinates, and
    // the tolerances further down are relative to a radius of 1.
    DCageSolid s;
    s.vertexCount = int32_t(vertices.size());
    s.perFace = perFace;
    for (size_t i = 0; i < vertices.size(); ++i)
        s.vertices[i] = VecUnit(vertices[i]);
    const int n = s.vertexCount;
    std::vector<int> pick(static_cast<size_t>(perFace));
    // Walks every subset of perFace vertices in lexicographic order.
    for (int i = 0; i < perFace; ++i)
        pick[size_t(i)] = i;
    // Brute force over all subsets: 20 for the octahedron (3 of 6), 220 for the icosahedron (3 of
    // 12), 15504 for the dodecahedron (5 of 20). The accessors below keep the result in a static,
    // so each solid pays for this once.
    while (true) {
        PVector3 c = {};
        for (int i : pick)
            c = VecAdd(c, s.vertices[i]);
        // In a regular face the sum of the vertices points along the face's normal, so no cross
        // product is needed and the normal faces outward.
        const PVector3 normal = VecUnit(c);
        const float d = VecDot(normal, s.vertices[pick[0]]);
        // Rejects planes through or near the centre. The octahedron's +x, -x and +y, for example,
        // give the normal +y and d = 0, which is a cut through the solid and not a face.
        bool face = d > 0.1f;
        for (int i : pick)
            face = face && std::fabs(VecDot(normal, s.vertices[i]) - d) < 1e-3f;
        // All vertices outside the subset must lie clearly behind the plane. This also rejects
        // part of a larger face, whose remaining vertices would lie in the plane itself.
        for (int v = 0; v < n && face; ++v)
            if (std::find(pick.begin(), pick.end(), v) == pick.end())
                face = VecDot(normal, s.vertices[v]) < d - 1e-3f;
        // The limit of 20 is the face count of the icosahedron, the largest of the three solids.
        if (face && s.faceCount < 20) {
            // Order around the normal by angle in the face's plane.
            const PVector3 x = VecUnit(VecSub(s.vertices[pick[0]], VecScale(normal, d)));
            // With x and the normal, y completes a right-angled frame, so growing angles run one
            // way round the face. Neighbours in the sorted list are then neighbours on the face,
            // which BuildBeams relies on to find edges.
            const PVector3 y = VecCross(normal, x);
            std::vector<std::pair<float, int>> around;
            for (int i : pick) {
                const PVector3 r = VecSub(s.vertices[i], VecScale(normal, d));
                around.push_back({std::atan2(VecDot(r, y), VecDot(r, x)), i});
            }
            std::sort(around.begin(), around.end());
            for (int k = 0; k < perFace; ++k)
                s.faces[s.faceCount][k] = around[size_t(k)].second;
            ++s.faceCount;
        }
        // Steps to the next subset: find the last index that can still grow, raise it and restart
        // those after it. With 3 of 6, {0, 1, 5} becomes {0, 2, 3}; after {3, 4, 5} no index can
        // grow and the walk ends.
        int i = perFace - 1;
        while (i >= 0 && pick[size_t(i)] == n - perFace + i)
            --i;
        if (i < 0)
            break;
        ++pick[size_t(i)];
        for (int j = i + 1; j < perFace; ++j)
            pick[size_t(j)] = pick[size_t(j - 1)] + 1;
    }
    return s;
}

// The cyclic permutations (0, y, z), (z, 0, y), (y, z, 0) of every sign combination.
void AddCyclic(std::vector<PVector3>& out, float y, float z)
{
    // Two signs for y and two for z, three permutations each: 12 points are appended.
    for (float sy : {1.0f, -1.0f})
        for (float sz : {1.0f, -1.0f}) {
            out.push_back({0, sy * y, sz * z});
            out.push_back({sz * z, 0, sy * y});
            out.push_back({sy * y, sz * z, 0});
        }
}

// Built on the first call and kept for the program's life, so the returned reference stays valid.
// It has 6 vertices and 8 triangles; Reshuffle recognises it by its vertex count.
const DCageSolid& Octahedron()
{
    static const DCageSolid s = MakeSolid({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, 3);
    return s;
}

// The 12 cyclic points alone are the vertices, giving 20 triangles.
const DCageSolid& Icosahedron()
{
    static const DCageSolid s = [] {
        std::vector<PVector3> v;
        AddCyclic(v, 0.851f, 0.526f);
        return MakeSolid(v, 3);
    }();
    return s;
}

// The 8 corners of a cube and the 12 cyclic points make the 20 vertices, giving 12 pentagons.
const DCageSolid& Dodecahedron()
{
    static const DCageSolid s = [] {
        std::vector<PVector3> v;
        for (float x : {0.577f, -0.577f})
            for (float y : {0.577f, -0.577f})
                for (float z : {0.577f, -0.577f})
                    v.push_back({x, y, z});
        AddCyclic(v, 0.357f, 0.934f);
        return MakeSolid(v, 5);
    }();
    return s;
}

// Yaw covers a full turn and pitch runs from straight down to straight up; the result has length 1
// for any pair of draws.
PVector3 RandomUnitVector()
{
    const float yaw = LookFraction() * 2 * kPi - kPi;
    const float pitch = LookFraction() * kPi - kPi / 2;
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

PVector3 Through(const PVector3& p, const PMatrix& m)
{
    PVector3 out;
    return *TransformPoint(&out, p, m);
}

PVector3 Lerp(const PVector3& a, const PVector3& b, float t) { return VecAdd(a, VecScale(VecSub(b, a), t)); }

// Leaves alpha alone; a caller that wants it dimmed too must do so itself, as MakeCore does.
DColor Scaled(const DColor& c, float l) { return {c.r * l, c.g * l, c.b * l, c.a}; }

} // namespace

// The limits belong to the larger solid: a size of exactly 90 gives the dodecahedron, exactly 150
// the icosahedron.
const DCageSolid& CageSolidFor(float size)
{
    if (size < 90.0f)
        return Octahedron();
    return size < 150.0f ? Dodecahedron() : Icosahedron();
}

// =============================================================================================
// The beams.

void DCageBeam::DeleteEffect()
{
    // The pointer is cleared afterwards, so the Make methods can call this on an empty record and
    // a record holds at most one effect.
    if (effect)
        delete effect; // leaves the scene's list; never pooled
    effect = nullptr;
}

// Null without a scene. The beam's Update and Explode skip records without an effect.
DEffectNode* DBeamCageNode::Spawn(const DEffectDef& d) { return scene ? scene->SpawnEffect(&d, 1.0f, nullptr) : nullptr; }

namespace {
// Picks a blue with random red (0.2 to 0.5) and green (0.3 to 0.7) for b, and a much whiter tint
// of the same blue for a.
void EdgeColours(DColor* a, DColor* b)
{
    const float r1 = LookFraction(), r2 = LookFraction();
    *b = {0.2f + 0.3f * r1, 0.3f + 0.4f * r2, 1.0f, 1.0f};
    *a = TowardWhite(*b, 0.8f);
}

// Shared by all beam kinds: the record decides when its effect ends, by deleting it.
void Forever(DEfxEnvelope& e)
{
    e.sustain = 1.0f;
    e.decay = -1.0f;
}
} // namespace

// The ends are kept in the cage's own scaled space, before spin and world, so Update can place
// them afresh from spunWorld each frame. The strip's colours are left out here because Update
// fills them in when the edge shows.
void DCageBeam::MakeEdge(int32_t a, int32_t b)
{
    DeleteEffect();
    kind = Edge;
    const DCageSolid& s = cage->Solid();
    start = Through(s.vertices[a], cage->scaling);
    end = Through(s.vertices[b], cage->scaling);
    EdgeColours(&colourA, &colourB);
    DEffectDef d = DEffectDef::Zeroed();
    d.strip.texture = 11;
    d.strip.radius = 20.0f;
    d.strip.additive = true;
    Forever(d.strip.envelope);
    d.strip.pulseFactor = 0.5f;
    effect = cage->Spawn(d);
}

void DCageBeam::MakeVertexFlare(int32_t v)
{
    DeleteEffect();
    kind = VertexFlare;
    start = Through(cage->Solid().vertices[v], cage->scaling);
    // About half of the flares sit inside the cage, at 70 % of the way from the centre to the
    // vertex.
    if (LookFraction() < 0.5f)
        start = VecScale(start, 0.7f);
    EdgeColours(&colourA, &colourB);
    DEffectDef d = DEffectDef::Zeroed();
    d.flare.type = 11;
    d.flare.behind = true;
    d.flare.size = 400.0f + 400.0f * LookFraction();
    d.flare.color = colourA;
    d.flare.colorB = colourB;
    Forever(d.flare.envelope);
    d.flare.pulseFactor = 0.9f;
    effect = cage->Spawn(d);
}

// Sets no start, since Update begins a ray at the cage's centre.
void DCageBeam::MakeRay(int32_t f)
{
    DeleteEffect();
    kind = Ray;
    const DCageSolid& s = cage->Solid();
    // A random point of the face: each vertex but the last takes a random share of up to half
    // of what is left, the last takes the rest.
    PVector3 p = {};
    // The weights are not negative and add up to 1, which keeps the point within the face. For a
    // triangle with draws 1 and 0.5 they are 0.5, then 0.5 * 0.5 * 0.5 = 0.125, and the last
    // vertex takes the remaining 0.375.
    float left = 1.0f;
    for (int k = 0; k < s.perFace; ++k) {
        const float w = k + 1 < s.perFace ? LookFraction() * 0.5f * left : left;
        left -= w;
        p = VecAdd(p, VecScale(s.vertices[s.faces[f][k]], w));
    }
    // Pushes the point 5 to 15 times as far from the centre, so the ray leaves the cage through
    // the face and ends well outside it.
    end = VecScale(Through(p, cage->scaling), 5.0f + 10.0f * LookFraction());
    const float r = LookFraction();
    // One draw moves all three channels together, from bright blue {0.4, 0.7, 1.0} at 0 to dark
    // blue {0, 0.1, 0.3} at 1.
    colourA = {0.4f - 0.4f * r, 0.7f - 0.6f * r, 1.0f - 0.7f * r, 1.0f};
    DEffectDef d = DEffectDef::Zeroed();
    d.strip.texture = 11;
    d.strip.radius = 100.0f + 100.0f * LookFraction();
    d.strip.additive = true;
    Forever(d.strip.envelope);
    d.strip.pulseFactor = 0.5f;
    effect = cage->Spawn(d);
}

void DCageBeam::MakeCore()
{
    DeleteEffect();
    kind = Core;
    colourA = DColors::White;
    DColor heat;
    // The heat grows with the cage: size 100 gives 0.25, size 200 gives 0.3.
    HeatColor(&heat, (cage->size - 100.0f) * 0.0005f + 0.25f);
    colourB = Scaled(heat, 0.8f);
    colourB.a = heat.a * 0.8f;
    DEffectDef d = DEffectDef::Zeroed();
    d.flare.type = 12;
    d.flare.noZTest = true;
    d.flare.size = 80.0f * cage->size;
    d.flare.color = colourA;
    d.flare.colorB = colourB;
    Forever(d.flare.envelope);
    d.flare.pulseFactor = 0.8f;
    effect = cage->Spawn(d);
}

void DCageBeam::MakeVertexGlow(int32_t v)
{
    DeleteEffect();
    kind = VertexGlow;
    start = Through(cage->Solid().vertices[v], cage->scaling);
    EdgeColours(&colourA, &colourB);
    DEffectDef d = DEffectDef::Zeroed();
    d.flare.type = 6;
    d.flare.size = 20.0f * cage->size;
    d.flare.rFactor = 10.0f;
    d.flare.color = colourA;
    d.flare.colorB = colourB;
    Forever(d.flare.envelope);
    d.flare.pulseFactor = 0.8f;
    effect = cage->Spawn(d);
}

// Takes no time of its own; the cage must have updated spunWorld, intensity, flash and
// explosionLevel first. Positions are set even for a hidden beam, because Retarget of another cage
// may read them.
void DCageBeam::Update(float)
{
    if (!effect || kind == None)
        return;
    const DBeamCageNode& c = *cage;
    DColor a = colourA, b = colourB;
    if (c.flash > 0.0f) {
        a = TowardWhite(a, c.flash);
        b = TowardWhite(b, 0.8f * c.flash);
    }
    const float e = c.explosionLevel;
    // The level is the square root of the elapsed share, so 1 - e * e fades evenly while the beams
    // shoot out fast and slow down. After a quarter of the duration e is 0.5: halfway to the
    // target, at 75 % brightness. Beams gliding in after Retarget are not exploding and keep their
    // full colour.
    if (c.exploding) {
        a = Scaled(a, 1.0f - e * e);
        b = Scaled(b, 1.0f - e * e);
    }
    const PVector3 centre = c.Centre();
    const PVector3 toCamera = VecUnit(VecSub(c.scene ? c.scene->cameraPosition : centre, centre));
    // A full flash doubles the brightness. Below, a beam whose light is 0.05 or less is switched
    // off and keeps its previous colours.
    const float boost = (c.flash + 1.0f) * c.intensity;
    DEffectDef& d = effect->definition;
    bool show = false;
    switch (kind) {
    case Edge: {
        PVector3 p = Through(start, c.spunWorld), q = Through(end, c.spunWorld);
        if ((show = boost > 0.05f)) {
            if (e > 0.0f) {
                p = Lerp(p, targetA, e);
                q = Lerp(q, targetB, e);
            }
            d.strip.color = Scaled(a, boost);
            d.strip.colorB = Scaled(b, boost);
        }
        effect->SetPosition(p);
        effect->endPosition = q;
        break;
    }
    case VertexFlare: {
        PVector3 p = Through(start, c.spunWorld);
        const float cosine = VecDot(toCamera, VecUnit(VecSub(p, centre)));
        // Brightest where the vertex lies in line with the camera, in front of the centre or
        // behind it; at a cosine of 0.5 a quarter remains.
        const float l = cosine * cosine * boost;
        if ((show = l > 0.05f)) {
            if (e > 0.0f)
                p = Lerp(p, targetA, e);
            d.flare.color = Scaled(a, l);
            d.flare.colorB = Scaled(b, l);
        }
        effect->SetPosition(p);
        break;
    }
    case Ray: {
        PVector3 p = centre, q = Through(end, c.spunWorld);
        const float cosine = VecDot(toCamera, VecUnit(VecSub(q, centre)));
        // The opposite of the flare: brightest for rays across the view, and gone for a ray that
        // points straight at the camera or away from it.
        const float l = (1.0f - std::fabs(cosine)) * (1.0f - std::fabs(cosine)) * boost;
        if ((show = l > 0.05f)) {
            if (e > 0.0f) {
                p = Lerp(p, targetA, e);
                q = Lerp(q, targetB, e);
            }
            // The strip's second colour is not set for a ray; it keeps the zeroed value from
            // MakeRay.
            d.strip.color = Scaled(a, l);
        }
        effect->SetPosition(p);
        effect->endPosition = q;
        break;
    }
    case Core: {
        // The root keeps the core visible longer than the beams as intensity drops: 0.25 still
        // gives 0.5. The maximum keeps a negative intensity out of the root.
        const float l = std::sqrt(std::max(c.intensity, 0.0f));
        if ((show = !c.exploding && l > 0.05f)) {
            d.flare.color = Scaled(a, l);
            d.flare.colorB = Scaled(b, l);
        }
        effect->SetPosition(centre);
        break;
    }
    case VertexGlow: {
        const PVector3 p = Through(start, c.spunWorld);
        const float cosine = std::fabs(VecDot(toCamera, VecUnit(VecSub(p, centre))));
        // The cube keeps the glow strong over most angles: at a cosine of 0.5 it still has 0.875,
        // and it vanishes only close to the line of sight.
        const float l = std::sqrt(std::max(c.intensity, 0.0f)) * (1.0f - cosine * cosine * cosine) * (c.flash + 1.0f);
        if ((show = !c.exploding && l > 0.05f)) {
            d.flare.color = Scaled(a, l);
            d.flare.colorB = Scaled(b, l);
        }
        effect->SetPosition(p);
        break;
    }
    default: break;
    }
    effect->SetActive(show);
}

// =============================================================================================
// The cage.

DBeamCageNode::~DBeamCageNode()
{
    for (DCageBeam& b : beams) {
        bool alive = false; // a scene being torn down may have deleted it already
        // Compares addresses without touching the effect, since the pointer may refer to a node
        // that is already gone. Without a scene nothing is found and nothing is deleted.
        for (const DNode* n = scene ? scene->nodes.first : nullptr; n && b.effect && !alive; n = n->next)
            alive = n == b.effect;
        if (alive)
            b.DeleteEffect();
        b.effect = nullptr;
    }
}

bool DBeamCageNode::Init(DScene* s, float cageSize, float cageHeight, float arc, DNode* parentNode)
{
    if (!Attach(s, parentNode, TypeCode))
        return false;
    // The cage sits on its parent's origin and follows its world matrix.
    PMatrixIdentity(&local);
    size = cageSize;
    height = cageHeight;
    arcFactor = arc;
    // Size and scaling must be set before BuildBeams, whose Make methods put the vertices through
    // this matrix and may take the solid and effect sizes from the cage.
    scaling = MatrixScaling({size, height, size});
    const DCageSolid& solid = Solid();
    // Each edge belongs to two faces: 8 * 3 / 2 = 12 for the octahedron, 30 for the other two
    // solids.
    edgeCount = solid.faceCount * solid.perFace / 2;
    // Room for the core and the extras, cut to whole beams and capped so that the total stays
    // within MaxBeams. An arc of 0.5 adds 20, so an octahedron gets 32 records; an arc of 0 leaves
    // the edges alone, without a core.
    const float extra = std::clamp(40.0f * arc, 0.0f, float(MaxBeams - edgeCount));
    beams.assign(size_t(edgeCount + int32_t(extra)), DCageBeam());
    // The Make methods reach the cage through this pointer, so it has to be set before BuildBeams.
    for (DCageBeam& b : beams)
        b.cage = this;
    BuildBeams();
    spinMultiplier = 1.0f;
    // 20 degrees per unit of time at size 100, and slower for larger cages: 10 degrees at size
    // 200.
    spinBase = 20.0f * kPi / 180.0f / (0.01f * size);
    boxMax = {size, height, size};
    boxMin = {-size, -height, -size};
    PMatrixIdentity(&spunWorld);
    return true;
}

void DBeamCageNode::BuildBeams()
{
    const DCageSolid& s = Solid();
    std::vector<std::pair<int, int>> made;
    size_t next = 0;
    for (int f = 0; f < s.faceCount; ++f)
        for (int k = 0; k < s.perFace; ++k) {
            const int a = s.faces[f][k], b = s.faces[f][(k + 1) % s.perFace];
            // The neighbouring face lists the same edge again, possibly the other way round, so
            // both directions are looked up.
            if (std::find(made.begin(), made.end(), std::make_pair(b, a)) != made.end() ||
                std::find(made.begin(), made.end(), std::make_pair(a, b)) != made.end())
                continue;
            made.push_back({a, b});
            if (next < beams.size())
                beams[next++].MakeEdge(a, b);
        }
    // The core takes the record right after the edges. Reshuffle counts on this place; the records
    // behind it stay empty until it fills them.
    if (next < beams.size())
        beams[next].MakeCore();
}

// Raises the flash but does not lower it, so a weak flash cannot cut a strong one short. The level
// stops at 1 and Update lets it fall by dt.
void DBeamCageNode::Flash(float level) { flash = std::max(flash, std::min(level, 1.0f)); }

bool DBeamCageNode::Explode(float duration)
{
    const PVector3 centre = Centre();
    for (DCageBeam& b : beams) {
        if (!b.effect)
            continue;
        // Targets are points in the world, fixed now: they do not follow the cage if it moves or
        // spins during the explosion.
        b.targetA = VecAdd(centre, VecScale(RandomUnitVector(), 3.0f * size));
        b.targetB = VecAdd(centre, VecScale(RandomUnitVector(), 2.5f * size));
    }
    Flash(0.6f);
    exploding = true;
    explosionDuration = duration;
    explosionTimer = 0.0f;
    return true;
}

bool DBeamCageNode::Retarget(DBeamCageNode* const* cages, int32_t count)
{
    // A zeroed timer makes Update reshuffle even with a time step of 0. The extras thus get their
    // new kinds before the loop below matches them by kind.
    reshuffleTimer = 0.0f;
    UpdateTree(0.0f);
    for (DCageBeam& b : beams) {
        if (!cages || count <= 0)
            break;
        // The minimum covers a fraction of exactly 1: with 4 cages it would give index 4, which
        // becomes 3.
        const DBeamCageNode* other = cages[std::min(int32_t(LookFraction() * float(count)), count - 1)];
        if (!other)
            continue;
        // A random record of the same kind; a cage without one leaves the targets as they are.
        std::vector<const DCageBeam*> same;
        for (const DCageBeam& o : other->beams)
            if (o.kind == b.kind)
                same.push_back(&o);
        if (same.empty())
            continue;
        const DCageBeam* o = same[std::min(size_t(LookFraction() * float(same.size())), same.size() - 1)];
        if (o->effect) {
            b.targetA = o->effect->Position();
            b.targetB = o->effect->endPosition;
        }
    }
    Flash(0.3f);
    // Timer and duration start equal and exploding is not set, so Update counts the timer down.
    // The level falls from 1 to 0 and the beams travel from the other cage's places to their own.
    explosionDuration = explosionTimer = 0.5f + 0.5f * LookFraction();
    return true;
}

// Keeps the edges and the core, giving the edges a new width between 20 and 40, and remakes the
// records behind the core. For an octahedron with 32 records these are 13 to 31.
void DBeamCageNode::Reshuffle()
{
    const DCageSolid& s = Solid();
    for (int32_t i = 0; i < edgeCount && i < int32_t(beams.size()); ++i)
        if (beams[size_t(i)].effect)
            beams[size_t(i)].effect->definition.strip.radius = 20.0f + 20.0f * LookFraction();
    size_t i = size_t(edgeCount) + 1; // the core stays
    // Solids other than the octahedron get one vertex glow, in the first record after the core.
    if (s.vertexCount != 6 && i < beams.size())
        beams[i++].MakeVertexGlow(std::min(int32_t(LookFraction() * float(s.vertexCount)), s.vertexCount - 1));
    for (; i < beams.size(); ++i) {
        // Two in three of the remaining records become rays, the others vertex flares.
        if (LookFraction() < 2.0f / 3.0f)
            beams[i].MakeRay(std::min(int32_t(LookFraction() * float(s.faceCount)), s.faceCount - 1));
        else
            beams[i].MakeVertexFlare(std::min(int32_t(LookFraction() * float(s.vertexCount)), s.vertexCount - 1));
    }
}

void DBeamCageNode::Update(float dt)
{
    DBoundedNode::Update(dt);
    explosionLevel = 0.0f;
    if (exploding) {
        // The timer stops at the duration, so the level stays at 1 when the explosion is over. A
        // duration of 0 goes to 1 at once, which also avoids the division.
        explosionTimer = std::min(explosionTimer + dt, explosionDuration);
        explosionLevel = explosionDuration > 0.0f ? std::sqrt(explosionTimer / explosionDuration) : 1.0f;
    } else if (explosionTimer > 0.0f) {
        // The glide in after Retarget: with a duration of 0.8 and 0.2 left, the level is 0.5. On
        // arrival the level stays 0 and the cage flashes fully.
        explosionTimer -= dt;
        if (explosionTimer <= 0.0f) {
            explosionTimer = 0.0f;
            Flash(1.0f);
        } else {
            explosionLevel = explosionDuration > 0.0f ? std::sqrt(explosionTimer / explosionDuration) : 0.0f;
        }
    }
    reshuffleTimer -= dt;
    const bool reshuffle = reshuffleTimer <= 0.0f;
    if (reshuffle) {
        Flash(0.7f);
        // The next reshuffle comes after 5 to 8 units of time, and the new spin goes up to twice
        // the base rate in either direction.
        reshuffleTimer = 5.0f + 3.0f * LookFraction();
        spinRate = (4.0f * LookFraction() - 2.0f) * spinBase;
    }
    spinAngle += spinRate * spinMultiplier * dt;
    PMatrix spin;
    PMatrixRotationY(&spin, -spinAngle);
    // Spin stands before world in the product, so the cage turns about its own upright axis
    // wherever its parent has put it.
    spunWorld = MatrixMultiply(spin, world);
    // Fades the cage as the camera comes near: full from a distance of 600, 0.125 at 300, then
    // scaled by visibility.
    const float d = cameraDistance / 600.0f;
    intensity = std::min((d >= 1.0f ? 1.0f : d * d * d) * visibility, 1.0f);
    flash = std::max(flash - dt, 0.0f);
    // Must come before the loop, which then places and colours the newly made effects in this same
    // update.
    if (reshuffle)
        Reshuffle();
    for (DCageBeam& b : beams)
        b.Update(dt);
}

// =============================================================================================
// The scene file.

void DBeamCageNode::GetBlock(const DBlock& b)
{
    // The offsets must match those in PutBlock. A matrix takes 64 bytes, which is why 707 is
    // followed by 771 and 835. The two counts are taken as they are here and checked in Load.
    DBoundedNode::GetBlock(b);
    size = b.F32(659);
    height = b.F32(663);
    arcFactor = b.F32(667);
    spinBase = b.F32(671);
    spinMultiplier = b.F32(675);
    visibility = b.F32(679);
    edgeCount = b.I32(687);
    m_loadedBeams = b.I32(691);
    spinRate = b.F32(699);
    spinAngle = b.F32(703);
    scaling = b.Matrix(707);
    spunWorld = b.Matrix(771);
    exploding = b.Flag(835);
    explosionLevel = b.F32(839);
    intensity = b.F32(843);
    flash = b.F32(847);
    explosionDuration = b.F32(851);
    explosionTimer = b.F32(855);
    reshuffleTimer = b.F32(859);
}

void DBeamCageNode::PutBlock(DBlock& b) const
{
    DBoundedNode::PutBlock(b);
    b.PutF32(659, size);
    b.PutF32(663, height);
    b.PutF32(667, arcFactor);
    b.PutF32(671, spinBase);
    b.PutF32(675, spinMultiplier);
    b.PutF32(679, visibility);
    b.PutI32(687, edgeCount);
    // Writes the real number of records, which Load uses to know how many follow the block.
    b.PutI32(691, int32_t(beams.size()));
    b.PutF32(699, spinRate);
    b.PutF32(703, spinAngle);
    b.PutMatrix(707, scaling);
    b.PutMatrix(771, spunWorld);
    b.PutFlag(835, exploding);
    b.PutF32(839, explosionLevel);
    b.PutF32(843, intensity);
    b.PutF32(847, flash);
    b.PutF32(851, explosionDuration);
    b.PutF32(855, explosionTimer);
    b.PutF32(859, reshuffleTimer);
}

bool DBeamCageNode::Load(DStream* stream)
{
    if (!DBoundedNode::Load(stream))
        return false;
    // Both counts come from the file. Holding edgeCount within the record count keeps the layout
    // that Reshuffle expects, with the edges at the front.
    if (m_loadedBeams < 0 || m_loadedBeams > MaxBeams || edgeCount < 0 || edgeCount > m_loadedBeams)
        return false;
    beams.clear();
    for (int32_t i = 0; i < m_loadedBeams; ++i) {
        DBlock r(kBeamRecord);
        if (!r.Read(stream))
            return false;
        DCageBeam b;
        // The pointer to the cage is not stored in the file and has to be set anew.
        b.cage = this;
        b.kind = r.I32(4);
        if (b.kind < DCageBeam::None || b.kind > DCageBeam::VertexGlow)
            return false;
        b.start = r.Vec3(8);
        b.end = r.Vec3(20);
        b.targetA = r.Vec3(32);
        b.targetB = r.Vec3(44);
        b.colourA = r.Color(56);
        b.colourB = r.Color(72);
        // The reference to the effect follows its record directly in the stream, so the two must
        // be read in the order Save wrote them.
        if (!ReadNodeOf(stream, scene, &b.effect))
            return false;
        for (const DCageBeam& o : beams)
            if (b.effect && o.effect == b.effect)
                return false; // one effect held twice would be deleted twice
        beams.push_back(b);
    }
    return true;
}

// Writes the node, then a record and an effect reference for each beam, empty records included, so
// that the count in the block holds.
bool DBeamCageNode::Save(DStream* stream)
{
    if (!DBoundedNode::Save(stream))
        return false;
    for (const DCageBeam& b : beams) {
        DBlock r(kBeamRecord);
        r.PutI32(4, b.kind);
        r.PutVec3(8, b.start);
        r.PutVec3(20, b.end);
        r.PutVec3(32, b.targetA);
        r.PutVec3(44, b.targetB);
        r.PutColor(56, b.colourA);
        r.PutColor(72, b.colourB);
        r.Write(stream);
        WriteNodeRef(stream, b.effect);
    }
    return true;
}
