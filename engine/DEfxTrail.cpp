/*
 * Ages and draws trails of two kinds: a strip, which is one flat band between start and end, and a
 * snake, which is a ribbon through a ring of nodes dropped behind a moving head. DrawTrails
 * empties the trail batches, lets each trail add its quads through Step and then draws the batches
 * that received any. In Step a trail without nodes goes to StepStrip; a snake refreshes its ring
 * in KeepNodes and is then aged and built by WalkNodes, which feeds its nodes to SegmentBuilder.
 * Both kinds turn their quads towards the camera and add a narrow core after a wider outer band.
 * Save and Load carry a trail, and its ring if it has one, as blocks with fixed offsets.
 */
#include "engine/DEfxTrail.h"

#include "engine/DEfxRenderer.h"
#include "engine/DBlock.h"
#include "engine/DMath.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>

float* Vec3Cross(float* out, const float* a, const float* b)
{
    // All three components are worked out before out is written, so out may be the same array as a
    // or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    return out;
}

// The result is the middle argument, not the first as in Vec3Cross.
float* Vec3Add(const float* a, float* out, const float* b)
{
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
    return out;
}

namespace {

PVector3 Cross(const PVector3& a, const PVector3& b)
{
    PVector3 out;
    Vec3Cross(&out.x, &a.x, &b.x);
    return out;
}
// Compares axis by axis with a tolerance of 0.0001, not by distance.
bool Near(const PVector3& a, const PVector3& b)
{
    return std::fabs(a.x - b.x) <= 0.0001f && std::fabs(a.y - b.y) <= 0.0001f && std::fabs(a.z - b.z) <= 0.0001f;
}

// r, g, b times k, alpha kept, packed.
uint32_t Weighted(const DColor& c, float k) { return EfxARGB({c.r * k, c.g * k, c.b * k, c.a}); }

DEfxWorldVertex Vertex(const PVector3& p, uint32_t colour, float u, float v) { return {p.x, p.y, p.z, colour, 0, u, v}; }

// Builds the ribbons of a snake from its nodes, newest first: each segment between two nodes
// is emitted once the node after it is known, since the joint at a node turns with both of
// its segments.
class SegmentBuilder {
public:
    SegmentBuilder(DEfxRenderer& r, const DEfxTrail& t, int batch) : m_r(r), m_t(t), m_batch(batch) {}

    // Takes the next older node. The builder keeps only its address and reads its level, radius
    // and colours at the following Add or at Close, so the node must be fully aged before this
    // call and stay in place until Close.
    bool Add(const DEfxSnakeNode& n)
    {
        ++m_seen;
        if (m_seen == 1) {
            m_p = &n;
            return true;
        }
        const PVector3 d = VecSub(n.position, m_p->position);
        const float dist = VecLength(d);
        // A segment too short to have a direction keeps the side, stretch and cross of the one
        // before it.
        PVector3 side = m_prevSide;
        float stretch = m_prevStretch, cross = m_prevCross;
        if (dist > 1e-6f) {
            PVector3 c = VecSub(m_r.cameraPosition, m_p->position);
            const float cl = VecLength(c);
            c = cl > 0.0f ? VecScale(c, 1.0f / cl) : PVector3{0, 0, 0};
            // Both factors have unit length, so the length of s is the sine of the angle between
            // segment and line of sight: 1 seen from the side, 0 seen end on.
            const PVector3 s = Cross(VecScale(d, 1.0f / dist), c);
            const float sl = VecLength(s);
            if (sl > 0.0f)
                side = VecScale(s, 1.0f / sl);
            // A segment that has grown longer than the distance recorded at its newer node is
            // dimmed: recorded as 2 and now 4 long, the ratio is 0.5 and the stretch 0.25. A
            // shorter one stays at 1.
            const float ratio = std::min(1.0f, m_p->distance / dist);
            stretch = ratio * ratio;
            // The ribbon's share of the light: 0 up to a sine of 0.1, 1 from 0.3, so 0.2 gives
            // 0.5. Discs receives the rest, which lets a cross-section snake pass from ribbon to
            // discs as it turns end on.
            cross = m_t.crossSection ? std::clamp((sl - 0.1f) * 5.0f, 0.0f, 1.0f) : 1.0f;
        }
        if (m_seen == 2) { // the first segment has no neighbour before it
            m_prevSide = side;
            m_prevStretch = stretch;
            m_prevCross = cross;
        }
        return Segment(side, stretch, cross) && Advance(&n, side, stretch, cross);
    }

    // Emits the final piece with the last segment's values.
    bool Close()
    {
        // A single node has no segment, so it draws nothing.
        if (m_seen < 2)
            return true;
        return Segment(m_prevSide, m_prevStretch, m_prevCross);
    }

private:
    // The joint and colours at P; the segment P'-P from the third node on; the end-on discs.
    bool Segment(const PVector3& side, float stretch, float cross)
    {
        const DEfxSnakeNode& p = *m_p;
        // The mean of the two unit sides times the radius. Where the segments run straight on, the
        // offset is the full radius; at a right-angled turn of the sides it shrinks to about 0.71
        // of it.
        m_joint = VecScale(VecAdd(side, m_prevSide), p.radius * 0.5f);
        // The weaker share of the two segments counts, so a ribbon has already faded to black at a
        // joint where one of them is end on.
        const float segmentCross = std::min(cross, m_prevCross);
        m_b = (m_prevStretch + stretch) * p.level * 0.5f;
        m_core = Weighted(p.core, m_b * segmentCross);
        m_outer = Weighted(p.outer, m_b * segmentCross);
        if (m_pp && segmentCross > 0.0f) {
            const float lu = m_t.texRect[0], ru = m_t.texRect[2];
            // A piece is left out only if both of its ends lack colour; with one lit end it is
            // still needed for the fade.
            if ((EfxLit(m_outer) || EfxLit(m_outerPP)) && !Ribbon(m_jointPP, m_joint, m_outerPP, m_outer, lu, ru))
                return false;
            if ((EfxLit(m_core) || EfxLit(m_corePP)) &&
                !Ribbon(VecScale(m_jointPP, 0.5f), VecScale(m_joint, 0.5f), m_corePP, m_core, lu, ru))
                return false;
        }
        return cross < 1.0f ? Discs(p, cross) : true;
    }

    bool Ribbon(const PVector3& j0, const PVector3& j1, uint32_t c0, uint32_t c1, float lu, float ru)
    {
        const PVector3& a = m_pp->position;
        const PVector3& b = m_p->position;
        return m_r.AddTrailQuad(m_batch, Vertex(VecAdd(a, j0), c0, lu, m_pp->v), Vertex(VecSub(a, j0), c0, ru, m_pp->v),
                                Vertex(VecAdd(b, j1), c1, lu, m_p->v), Vertex(VecSub(b, j1), c1, ru, m_p->v));
    }

    // Draws the node as two round quads facing the screen, for a segment seen nearly end on. Uses
    // m_b, so Segment must have set it for this node first. The quads go into a flare row, not the
    // trail batch, and are therefore drawn after the trails.
    bool Discs(const DEfxSnakeNode& p, float cross)
    {
        DSpace* space = m_r.space;
        PVector3 s;
        float rhw = 0.0f;
        const PMatrix& viewProjection = space->GetViewProjection();
        if (!(space->Project(p.position, &s, &viewProjection, &rhw) & 4))
            return true;
        const float k = m_r.spriteScale * p.radius * rhw * 600.0f;
        // Written as a negated test so that a size that is not a number is dropped along with the
        // tiny ones.
        if (!(k >= 0.003f))
            return true;
        DColor c;
        const uint32_t outer = EfxARGB(*MakeEfxColor(&c, (1.0f - cross) * m_b, p.outer, 0.0f));
        const uint32_t core = EfxARGB(*MakeEfxColor(&c, (1.0f - cross) * m_b, p.core, 0.0f));
        if (EfxLit(outer) && !m_r.AddFlareQuad(DEfxRenderer::RowSnakeDisc, s.x, s.y, k, k, outer, s.z, rhw))
            return false;
        if (EfxLit(core) && !m_r.AddFlareQuad(DEfxRenderer::RowSnakeDisc, s.x, s.y, k / 2, k / 2, core, s.z, rhw))
            return false;
        return true;
    }

    // Makes the joint and colours just found at P the far end of the next piece. Must follow
    // Segment, which still reads the old values.
    bool Advance(const DEfxSnakeNode* n, const PVector3& side, float stretch, float cross)
    {
        m_pp = m_p;
        m_jointPP = m_joint;
        m_corePP = m_core;
        m_outerPP = m_outer;
        m_prevSide = side;
        m_prevStretch = stretch;
        m_prevCross = cross;
        m_p = n;
        return true;
    }

    DEfxRenderer& m_r;
    const DEfxTrail& m_t;
    int m_batch;
    int m_seen = 0;
    const DEfxSnakeNode* m_pp = nullptr; // P'
    const DEfxSnakeNode* m_p = nullptr;  // P
    PVector3 m_jointPP = {}, m_joint = {};
    PVector3 m_prevSide = {};
    float m_prevStretch = 0.0f, m_prevCross = 0.0f;
    float m_b = 0.0f;
    uint32_t m_corePP = 0, m_outerPP = 0, m_core = 0, m_outer = 0;
};

} // namespace

// =============================================================================================
// The record.

bool DEfxTrail::Init(DEfxRenderer* r)
{
    renderer = r;
    space = r ? r->space : nullptr;
    // Without a renderer the trail is left unlinked and its defaults unset.
    if (!r)
        return false;
    r->trails.Append(this);
    SetTexRect(0, 0, 1, 1);
    texture = DEfxRenderer::TexBeam;
    visible = true;
    animationSpeed = 25.0f;
    core = DColors::White;
    blend = 2;
    return true;
}

// Turns the trail into a snake with an empty ring. The old nodes are freed before the arguments
// are checked, so after a failure the trail is drawn as a strip.
bool DEfxTrail::SetSnake(float newPeriod, float attack, float sustain, float decay)
{
    delete[] nodes;
    nodes = nullptr;
    capacity = head = count = 0;
    if (!(newPeriod >= 0.01f))
        return false;
    const float life = attack + sustain + decay;
    // One slot per period of a node's life and four to spare: a life of 1 and a period of 0.25
    // give 4 + 4 = 8. The sum stays a double until its range is checked, so a huge or undefined
    // quotient is rejected before it becomes an integer.
    const double slots = std::trunc(double(life) / double(newPeriod)) + 4.0;
    if (!(slots >= 1.0 && slots <= double(MaxCapacity)))
        return false;
    period = newPeriod;
    nodeAttack = attack;
    nodeSustain = sustain;
    nodeDecay = decay;
    nodeLife = life;
    capacity = int32_t(slots);
    nodes = new DEfxSnakeNode[size_t(capacity)]();
    // A snake uses only the left and right entries; its v comes from the nodes.
    SetTexRect(0, 0.5f, 1, 0.5f);
    return true;
}

void DEfxTrail::SetTexRect(float leftU, float topV, float rightU, float bottomV)
{
    texRect[0] = leftU;
    texRect[1] = topV;
    texRect[2] = rightU;
    texRect[3] = bottomV;
}

void DEfxTrail::Release()
{
    // The array must go first, since ReturnRecord overwrites the whole record. Afterwards this
    // object belongs to the pool and must not be used by the caller.
    delete[] nodes;
    nodes = nullptr;
    if (DEfxRenderer* r = renderer) // (null: cleared already, it lies in the pool)
        ReturnRecord(this, r->trails, r->trailPool);
}

namespace {

// The node layout, 84 bytes with 12 for a vector and 16 for a colour. GetNode must use the same
// offsets.
void PutNode(DBlock& b, uint32_t at, const DEfxSnakeNode& n)
{
    b.PutVec3(at, n.position);
    b.PutVec3(at + 12, n.velocity);
    b.PutF32(at + 24, n.distance);
    b.PutF32(at + 28, n.headRadius);
    b.PutF32(at + 32, n.tailRadius);
    b.PutColor(at + 36, n.core);
    b.PutColor(at + 52, n.outer);
    b.PutF32(at + 68, n.v);
    b.PutF32(at + 72, n.age);
    b.PutF32(at + 76, n.level);
    b.PutF32(at + 80, n.radius);
}

void GetNode(const DBlock& b, uint32_t at, DEfxSnakeNode& n)
{
    n.position = b.Vec3(at);
    n.velocity = b.Vec3(at + 12);
    n.distance = b.F32(at + 24);
    n.headRadius = b.F32(at + 28);
    n.tailRadius = b.F32(at + 32);
    n.core = b.Color(at + 36);
    n.outer = b.Color(at + 52);
    n.v = b.F32(at + 68);
    n.age = b.F32(at + 72);
    n.level = b.F32(at + 76);
    n.radius = b.F32(at + 80);
}

} // namespace

bool DEfxTrail::Save(DStream* stream) const
{
    DBlock b(Words * 4);
    b.PutFlag(16, visible);
    b.PutI32(20, texture);
    b.PutI32(24, animation);
    b.PutF32(28, animationSpeed);
    b.PutF32(32, animationTime);
    b.PutVec3(36, start);
    b.PutVec3(48, end);
    b.PutVec3(60, direction);
    b.PutF32(72, radius);
    b.PutF32(76, tailRadius);
    b.PutColor(80, core);
    b.PutColor(96, outer);
    b.PutF32(112, texScale);
    b.PutFlag(116, crossSection);
    b.PutI32(120, blend);
    b.PutFlag(124, orphan);
    for (uint32_t i = 0; i < 4; ++i)
        b.PutF32(128 + 4 * i, texRect[i]);
    // Tells Load whether a node block follows this one.
    b.PutU32(144, nodes ? 1u : 0u);
    b.PutI32(148, capacity);
    b.PutI32(152, head);
    b.PutI32(156, count);
    b.PutF32(160, period);
    b.PutF32(164, timer);
    b.PutF32(168, nodeAttack);
    b.PutF32(172, nodeSustain);
    b.PutF32(176, nodeDecay);
    b.PutF32(180, nodeLife);
    b.Write(stream);
    if (nodes) {
        DBlock n(uint32_t(capacity) * DEfxSnakeNode::Words * 4);
        // The slots are written in storage order, unused ones included, so the saved head and
        // count fit the ring again after loading.
        for (int32_t i = 0; i < capacity; ++i)
            PutNode(n, uint32_t(i) * DEfxSnakeNode::Words * 4, nodes[i]);
        n.Write(stream);
    }
    return true;
}

DEfxTrail* DEfxTrail::Load(DStream* stream, DEfxRenderer* r)
{
    if (!r)
        return nullptr;
    DBlock b(Words * 4);
    // Read before a record is taken, so a failure here leaves nothing to give back.
    if (!b.Read(stream))
        return nullptr;
    DEfxTrail* t = TakeRecord(r, r->trailPool, r->trails);
    t->visible = b.Flag(16);
    t->texture = b.I32(20);
    t->animation = b.I32(24);
    t->animationSpeed = b.F32(28);
    t->animationTime = b.F32(32);
    t->start = b.Vec3(36);
    t->end = b.Vec3(48);
    t->direction = b.Vec3(60);
    t->radius = b.F32(72);
    t->tailRadius = b.F32(76);
    t->core = b.Color(80);
    t->outer = b.Color(96);
    t->texScale = b.F32(112);
    t->crossSection = b.Flag(116);
    t->blend = b.I32(120);
    t->orphan = b.Flag(124);
    for (uint32_t i = 0; i < 4; ++i)
        t->texRect[i] = b.F32(128 + 4 * i);
    const bool hasNodes = b.U32(144) != 0;
    t->capacity = b.I32(148);
    t->head = b.I32(152);
    t->count = b.I32(156);
    t->period = b.F32(160);
    t->timer = b.F32(164);
    t->nodeAttack = b.F32(168);
    t->nodeSustain = b.F32(172);
    t->nodeDecay = b.F32(176);
    t->nodeLife = b.F32(180);
    if (hasNodes) {
        // The stored numbers size an allocation and index the ring, so they are checked before
        // either happens.
        const bool fits = t->capacity >= 1 && t->capacity <= MaxCapacity && t->head >= 0 && t->head < t->capacity &&
                          t->count >= 0 && t->count <= t->capacity;
        DBlock n(fits ? uint32_t(t->capacity) * DEfxSnakeNode::Words * 4 : 0);
        if (!fits || !n.Read(stream)) {
            // The record is already in the active list; Release unlinks it and returns it to the
            // pool. Its nodes are still null at this point.
            t->Release();
            return nullptr;
        }
        t->nodes = new DEfxSnakeNode[size_t(t->capacity)]();
        for (int32_t i = 0; i < t->capacity; ++i)
            GetNode(n, uint32_t(i) * DEfxSnakeNode::Words * 4, t->nodes[i]);
    }
    return t;
}

// =============================================================================================
// Ageing and geometry.

bool DEfxTrail::Step(DEfxRenderer& r, float dt)
{
    // A hidden trail stands still: its nodes do not age, and an orphan is not released while
    // hidden.
    if (!visible)
        return true;
    const int batch = DEfxRenderer::TrailBatchOf(texture, blend);
    if (batch < 0)
        return true; // neither aged nor drawn
    if (!nodes)
        return StepStrip(r, batch);
    // An orphan gets no new nodes and its head is no longer tied to start; the remaining ones age
    // until the ring is empty.
    if (!orphan)
        KeepNodes(dt);
    bool released = false;
    // The trail may have released itself in here, so no field may be touched afterwards.
    return WalkNodes(r, batch, dt, &released);
}

bool DEfxTrail::StepStrip(DEfxRenderer& r, int batch)
{
    const PVector3 d = VecSub(end, start);
    if (std::fabs(d.x) < 0.0001f && std::fabs(d.y) < 0.0001f && std::fabs(d.z) < 0.0001f)
        return true;
    // Perpendicular to both the strip and the line to the camera, so the band shows its flat side.
    // Scaled below to the radius, which is thus half the width.
    const PVector3 s = Cross(d, VecSub(r.cameraPosition, start));
    const float length = VecLength(s);
    if (!(length > 0.0f))
        return true; // seen exactly along its length
    const PVector3 side = VecScale(s, radius / length);
    const float lu = texRect[0], tv = texRect[1], ru = texRect[2], bv = texRect[3];
    auto quad = [&](const PVector3& w, uint32_t c) {
        return r.AddTrailQuad(batch, Vertex(VecAdd(end, w), c, lu, tv), Vertex(VecSub(end, w), c, ru, tv),
                              Vertex(VecAdd(start, w), c, lu, bv), Vertex(VecSub(start, w), c, ru, bv));
    };
    const uint32_t outerColour = EfxARGB(outer), coreColour = EfxARGB(core);
    if (EfxLit(outerColour) && !quad(side, outerColour))
        return false;
    // The core has a fifth of the outer width, against half in a snake.
    if (EfxLit(coreColour) && !quad(VecScale(side, 0.2f), coreColour))
        return false;
    return true;
}

// Drops a new head when the timer runs out and ties the newest node to the trail's current
// position and look. While the head stands still the timer stays run out, so a node is dropped as
// soon as it moves.
void DEfxTrail::KeepNodes(float dt)
{
    timer -= dt;
    if (!(timer > 0.0f)) {
        // The old head takes the trail's direction as its velocity and drifts with it from now on,
        // since WalkNodes moves all nodes but the newest.
        if (!(count > 0 && Near(Node(0).position, start))) { // a still head drops nothing
            if (count > 0)
                Node(0).velocity = direction;
            if (count >= capacity)
                count = capacity - 1; // the oldest gives way
            // The ring grows backwards: with a capacity of 8, head 0 becomes 7. The former head
            // thereby becomes Node(1) without any copying.
            head = (head + capacity - 1) % capacity;
            timer = period;
            ++count;
            Node(0) = DEfxSnakeNode();
        }
    }
    if (count <= 0)
        return;
    DEfxSnakeNode& n = Node(0);
    n.position = start;
    n.headRadius = radius;
    n.tailRadius = tailRadius;
    n.core = core;
    n.outer = outer;
    // The distance to the older node sizes the ribbon's stretch whatever the texture scale.
    if (count >= 2)
        n.distance = VecLength(VecSub(n.position, Node(1).position));
    if (texScale == 0.0f) {
        n.v = 0.5f;
    } else if (count < 2) {
        // A lone node has no older v to continue from, so it starts at a random one.
        n.v = float(PLookRand()) * 0.1f / 32768.0f;
    } else {
        DEfxSnakeNode& older = Node(1);
        // Continues the texture from the older node by the distance in radii: from v 3, distance
        // 4, radius 2 and scale 2 it reaches 3 + 4 / 2 / 2 = 4. A radius near zero keeps the older
        // v instead of dividing by it.
        n.v = radius > 0.001f ? older.v + n.distance / radius / texScale : older.v;
        if (n.v >= 128.0f) { // hide the seam where v starts again
            // The piece across the jump in v, say from 128.25 back to 0.25, is shrunk to a
            // hundredth of its length and blackened at both ends. The next node then counts on
            // from the small v.
            n.position = VecAdd(older.position, VecScale(VecSub(n.position, older.position), 0.01f));
            n.core = n.outer = older.core = older.outer = DColors::Black;
            n.v = std::fmod(n.v, 1.0f);
        }
    }
    // WalkNodes adds dt again, so the newest node is built at age 0 and starts to age only once a
    // newer one replaces it.
    n.age = -dt;
}

// Moves and ages the nodes from newest to oldest, gives each its level and radius, and hands them
// to the builder. False when a batch could not take a quad.
bool DEfxTrail::WalkNodes(DEfxRenderer& r, int batch, float dt, bool* released)
{
    if (count <= 0) {
        if (orphan) {
            Release();
            *released = true;
        }
        return true;
    }
    SegmentBuilder builder(r, *this, batch);
    int dead = 0;
    for (int k = 0; k < count; ++k) {
        DEfxSnakeNode& n = Node(k);
        if (k > 0)
            n.position = VecAdd(n.position, VecScale(n.velocity, dt));
        n.age += dt;
        n.radius = n.headRadius;
        if (n.age < 0.0f) {
            n.level = 0.0f;
        } else if (n.age < nodeAttack) {
            n.level = n.age / nodeAttack;
        } else if (n.age < nodeAttack + nodeSustain) {
            n.level = 1.0f;
        } else {
            // The level falls with a square and the radius nears the tail radius with a cube. With
            // attack 0.5, sustain 1 and decay 2, an age of 2.5 gives e = 1 and f = 0.5: level
            // 0.25, and an eighth of the way to the tail radius.
            const float e = n.age - nodeAttack - nodeSustain;
            const float f = nodeDecay > 0.0f ? e / nodeDecay : 0.0f;
            if (k > 0)
                n.radius = n.headRadius + (n.tailRadius - n.headRadius) * f * f * f;
            if (e >= nodeDecay) {
                n.level = 0.0f;
                ++dead;
            } else {
                n.level = (1.0f - f) * (1.0f - f);
            }
        }
        // The oldest node is dark so that the ribbon fades out instead of ending in an edge; an
        // orphan's front end likewise.
        if (k == count - 1 || (k == 0 && orphan))
            n.level = 0.0f;
        if (!builder.Add(n))
            return false;
    }
    if (!builder.Close())
        return false;
    // One dead node stays behind living ones as the dark end of the ribbon. Once all are dead they
    // go too, and an orphan is released on the step after the last. Must follow Close, which still
    // reads the oldest node.
    if (dead >= 2 || dead == count)
        --count; // the oldest goes, one per frame
    return true;
}

bool DEfxRenderer::DrawTrails()
{
    if (trails.count == 0)
        return true;
    // Must precede the steps, which append to these batches.
    EmptyBatches(trailBatches, TrailBatchCount);
    for (DEfxTrail *t = trails.first, *next = nullptr; t; t = next) {
        next = t->next; // the trail may release itself
        if (!t->Step(*this, clock))
            return false;
    }
    // The vertices are already in world space.
    space->SetWorld(IdentityMatrix);
    space->SetDepth(true, false);
    // Texture times vertex colour: the fades are carried by the colours alone.
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->device->SetVertexShader(WorldFvf);
    for (int i = 0; i < TrailBatchCount; ++i) {
        if (trailBatches[i]->count <= 0)
            continue;
        // Reached only for a batch with quads, so textures of unused batches are not loaded here.
        DTexture* t = Texture(TrailBatches[i].texture);
        if (!t)
            return false;
        t->Bind(0);
        space->SetBlendMode(TrailBatches[i].blend);
        space->device->SetTextureStageState(0, PGFX_TSS_ADDRESSV,
                                            TrailBatches[i].wrapV ? PGFX_TADDRESS_WRAP : PGFX_TADDRESS_CLAMP);
        DrawBatch(trailBatches[i], PGFX_PT_TRIANGLELIST, 3);
    }
    // Puts back clamping, which a wrapping batch may have changed for what is drawn next.
    space->device->SetTextureStageState(0, PGFX_TSS_ADDRESSV, PGFX_TADDRESS_CLAMP);
    return true;
}
