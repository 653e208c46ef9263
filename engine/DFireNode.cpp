/*
 * Keeps a fire burning by spawning effect nodes and holding a counted reference to each one it
 * lists. Update runs a countdown, calls SpawnFlame when it expires, then sweeps the list and
 * releases flames whose only remaining reference is the list's. AppendFlame and RemoveFlame change
 * links and flameCount only, so whoever calls them must settle refCount. Save writes the flames in
 * list order, and Load appends them in that order.
 */
#include "engine/DFireNode.h"

#include "engine/DBlock.h"
#include "engine/DScene.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"

#include <cmath>

namespace {

// A fresh uniform value in [0, 1).
float U() { return float(PLookRand()) / 32768.0f; }

// Tests each component on its own, so (0.00005, 0, 0) is still. A NaN component fails its
// comparison and makes the vector count as moving, which is why RandomSide checks for finite
// values as well.
bool Still(const PVector3& v) { return std::fabs(v.x) < 0.0001f && std::fabs(v.y) < 0.0001f && std::fabs(v.z) < 0.0001f; }

PVector3 Normalized(const PVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? PVector3{v.x / l, v.y / l, v.z / l} : PVector3{0, 0, 0};
}

// direction x r for random vectors r until the product is not still. A direction too small
// (or not a number) to give one within a few tries gives the fallback.
PVector3 RandomSide(const PVector3& direction, const PVector3& fallback)
{
    // With direction (0.0002, 0, 0) a try succeeds only when r.y or r.z reaches about 0.5 in size,
    // hence several tries; the cap ends the loop for directions that can never succeed.
    for (int tries = 0; tries < 64; ++tries) {
        const PVector3 r = {2 * U() - 1, 2 * U() - 1, 2 * U() - 1};
        PVector3 c;
        PVec3Cross(&c, &direction, &r);
        if (!Still(c) && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z))
            return c;
    }
    return fallback;
}


} // namespace

DFireNode::~DFireNode()
{
    if (owner)
        owner->fire = nullptr;
    owner = nullptr;
    // The flames burn out on their own. The list's reference is dropped without releasing
    // anything from here: a flame that has burnt out lets go at its next update.
    while (DEffectNode* f = firstFlame) {
        RemoveFlame(f);
        if (f->finished && f->refCount <= 1)
            f->released = false;
        else if (f->refCount > 0)
            --f->refCount;
    }
}

bool DFireNode::Init(DScene* s)
{
    Attach(s, nullptr, TypeCode);
    while (firstFlame)
        RemoveFlame(firstFlame);
    size = 300.0f;
    rate = 1.0f;
    spread = 0.3f;
    heat = 0.7f;
    tint1 = tint2 = DEfxTint();
    velocity = direction = {};
    countdown = 0.0f;
    return true;
}

void DFireNode::AppendFlame(DEffectNode* f)
{
    f->prevFlame = lastFlame;
    f->nextFlame = nullptr;
    (lastFlame ? lastFlame->nextFlame : firstFlame) = f;
    lastFlame = f;
    ++flameCount;
    f->flameOwner = this;
}

// Unlinks only; refCount stays as it is. A flame listed by another fire, or by none, is left
// alone, so a repeated call does nothing.
void DFireNode::RemoveFlame(DEffectNode* f)
{
    if (f->flameOwner != this)
        return;
    (f->prevFlame ? f->prevFlame->nextFlame : firstFlame) = f->nextFlame;
    (f->nextFlame ? f->nextFlame->prevFlame : lastFlame) = f->prevFlame;
    f->prevFlame = f->nextFlame = nullptr;
    f->flameOwner = nullptr;
    --flameCount;
}

void DFireNode::Update(float dt)
{
    countdown -= dt;
    // Written as a negation so that a NaN countdown also counts as run out. At most one flame
    // comes per update, however large dt is.
    if (!(countdown > 0.0f)) {
        SpawnFlame();
        // Rate 1 gives a wait of 0.1 to 0.2, rate 2 half of that. The wait restarts even when the
        // spawn failed.
        countdown = (0.1f + U() * 0.1f) / rate;
    }
    // A flame that only the list holds has burnt out. Releasing one may change the list, so
    // the walk starts again after each.
    for (DEffectNode* f = firstFlame; f;) {
        if (f->refCount == 1 && !Holds(f)) {
            RemoveFlame(f);
            f->Release();
            f = firstFlame;
        } else {
            f = f->nextFlame;
        }
    }
}

bool DFireNode::Holds(const DNode* flame) const
{
    // Resetting the flame would take this fire with it.
    for (const DNode* n = this; n; n = n->parent)
        if (n == flame)
            return true;
    // Init attaches the fire without a parent, so the walk above does not reach the owner, which
    // needs its own.
    for (const DNode* n = owner; n; n = n->parent)
        if (n == flame)
            return true;
    return false;
}

bool DFireNode::SpawnFlame()
{
    if (!scene)
        return false;
    DEffectDef d = DEffectDef::Zeroed();
    d.flare.type = 11;
    d.flare.behind = true;
    d.flare.size = (0.5f + 0.5f * U()) * size;
    d.flare.heat = (0.7f + 0.3f * U()) * heat;
    d.flare.heatB = (0.35f + 0.35f * U()) * heat;
    d.flare.envelope.attack = 0.3f + 0.1f * U();
    d.flare.envelope.sustain = 0.2f + 0.1f * U();
    d.flare.envelope.decay = 1.0f + 0.3f * U();
    // Integer division makes this 1 or 2: a draw of 16383 gives 32766 / 32768 = 0, a draw of 16384
    // gives 1.
    d.ani.index.first = 1 + (2 * PLookRand()) / 32768;
    d.ani.speed = 1.0f;
    d.ani.size = (0.5f + 0.5f * U()) * size * 0.65f;
    HeatColor(&d.ani.color, 0.3f + 0.3f * U());
    DEffectNode* flame = scene->SpawnEffect(&d, 1.0f, &worldPosition.x);
    if (!flame)
        return false;
    ++flame->refCount;
    AppendFlame(flame);

    // A still direction uses straight up as the side, so such flames rise; otherwise the side is a
    // random perpendicular. Direction keeps its length in the sum below, so spread 0.3 tilts a
    // unit direction by up to about 17 degrees and a longer one by less.
    const PVector3 n = Normalized(Still(direction) ? PVector3{0, 1, 0} : RandomSide(direction, {0, 1, 0}));
    const float sideways = float(PLookRand()) * spread / 32768.0f;
    const PVector3 along = Normalized({direction.x + n.x * sideways, direction.y + n.y * sideways,
                                       direction.z + n.z * sideways});
    const float speed = (0.5f + 0.5f * U()) * (size / 700.0f) * rate * 40.0f;
    flame->velocity = {along.x * speed + velocity.x, along.y * speed + velocity.y, along.z * speed + velocity.z};
    flame->tint1 = tint1;
    flame->tint2 = tint2;
    return true;
}

void DFireNode::Scatter()
{
    const bool still = Still(direction);
    // A velocity of length 100 gives k = 4, so scale becomes 0.06 to 0.08 and the kick 2.8 to 4.
    const float k = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z) * 0.04f;
    for (DEffectNode* f = firstFlame; f; f = f->nextFlame) {
        const PVector3 away = {f->worldPosition.x - worldPosition.x, f->worldPosition.y - worldPosition.y,
                               f->worldPosition.z - worldPosition.z};
        if (!(std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z) < size * 0.5f))
            continue;
        const PVector3 c = still ? PVector3{0, 0, 1} : RandomSide(direction, {0, 0, 1});
        f->scale = (0.015f + 0.005f * U()) * k;
        const PVector3 n = Normalized(c);
        const float g = (0.7f + 0.3f * U()) * k;
        // Takes out the fire's velocity that SpawnFlame added, and adds the sideways kick.
        f->velocity = {f->velocity.x + n.x * g - velocity.x, f->velocity.y + n.y * g - velocity.y,
                       f->velocity.z + n.z * g - velocity.z};
    }
}

// =============================================================================================
// The scene file.

void DFireNode::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    b.PutF32(267, size);
    b.PutF32(271, rate);
    b.PutF32(275, spread);
    b.PutF32(279, heat);
    b.PutColor(283, {tint1.r, tint1.g, tint1.b, tint1.weight});
    b.PutColor(299, {tint2.r, tint2.g, tint2.b, tint2.weight});
    b.PutVec3(315, velocity);
    b.PutVec3(327, direction);
    b.PutF32(339, countdown);
    // 343: the list's word; the flames follow the links.
}

// Reads the offsets PutBlock writes, so the two must change together; each tint's weight travels
// in the colour's alpha.
void DFireNode::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    size = b.F32(267);
    rate = b.F32(271);
    spread = b.F32(275);
    heat = b.F32(279);
    const DColor t1 = b.Color(283), t2 = b.Color(299);
    tint1 = {t1.r, t1.g, t1.b, t1.a};
    tint2 = {t2.r, t2.g, t2.b, t2.a};
    velocity = b.Vec3(315);
    direction = b.Vec3(327);
    countdown = b.F32(339);
}

bool DFireNode::Load(DStream* stream)
{
    if (!DNode::Load(stream))
        return false;
    while (firstFlame)
        RemoveFlame(firstFlame);
    int32_t count = 0;
    if (!ReadI32(stream, &count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        // The list's reference is counted in the flame's own record.
        auto* flame = dynamic_cast<DEffectNode*>(ReadNodeRef(stream, scene)); // a short read gives null too
        // A flame already in a list is refused, since appending it again would overwrite its links
        // and break the list it is in.
        if (!flame || flame->flameOwner)
            return false;
        AppendFlame(flame);
    }
    return true;
}

bool DFireNode::Save(DStream* stream)
{
    if (!DNode::Save(stream))
        return false;
    WriteI32(stream, flameCount);
    for (DEffectNode* f = firstFlame; f; f = f->nextFlame)
        WriteNodeRef(stream, f);
    return true;
}
