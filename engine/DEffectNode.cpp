/*
 * Runs effect instances from spawning to recycling. SpawnEffect takes a node from the scene's pool
 * and copies the definition in; Build then creates the parts, still hidden or inactive, with their
 * burst children and the linked child. Update follows the parent, then asks the parts whether they
 * still wait or run; when none does, Finish waits for the children to go and drops the reference
 * that Init took. The last Release resets the node and returns it to the pool. Render draws the
 * ring and the sparks, while the other parts are separate objects that Update positions and
 * colours.
 */
#include "engine/DEffectNode.h"

#include "engine/DEfxAnimSprite.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DEfxTrail.h"
#include "engine/DBlock.h"
#include "engine/DFireNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DRenderStats.h"
#include "engine/DScene.h"
#include "engine/DSceneEffects.h"
#include "engine/DEffectSound.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The depth of linked children being built right now (definitions may link in a circle).
int g_linkDepth = 0;

// Waiting and Running both keep the instance alive; a part that reports Done no longer does.
enum class Phase { Waiting, Running, Done };

// The envelope of a part at time t: its phase, and while running its level x intensity.
Phase Envelope(const DEfxEnvelope& e, float t, float intensity, float* level)
{
    *level = 0.0f;
    // With delay 1, attack 2, sustain 3 and decay 4, the level is 0.5 at t = 2, 1 at t = 5, 0.5
    // again at t = 8, and the part is done at t = 10.
    if (t < e.delay)
        return Phase::Waiting;
    const float x = t - e.delay;
    float l = 1.0f;
    // An attack of 0 fails this test, because x is not negative here, so the division cannot be by
    // 0.
    if (x < e.attack) {
        l = x / e.attack;
    } else if (e.decay < 0.0f || x - e.attack < e.sustain) {
        l = 1.0f;
    } else {
        const float y = x - e.attack - e.sustain;
        // A decay of 0 ends the part here, before the division below. The negated test also ends
        // it when a time is not a number.
        if (!(y < e.decay))
            return Phase::Done;
        l = 1.0f - y / e.decay;
    }
    *level = l * intensity;
    return Phase::Running;
}

// A colour pulled towards the tint's hue at the colour's own luminance.
DColor Tinted(const DColor& c, const DEfxTint& t)
{
    if (t.weight == 0.0f)
        return c;
    // The three weights add up to 1, so a grey keeps its value as luminance. At weight 1, pure red
    // under a pure blue tint becomes (0, 0, 0.2125). Alpha moves towards 1 by the same weight.
    const float lum = 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
    const float w = t.weight;
    return {c.r + w * (lum * t.r - c.r), c.g + w * (lum * t.g - c.g), c.b + w * (lum * t.b - c.b), c.a + w * (1.0f - c.a)};
}

// A part's colour: the heat colour of heat x level when heat is above 0, else the colour with
// r, g, b times the level.
DColor PartColour(const DColor& c, float heat, float level, const DEfxTint& tint)
{
    DColor out;
    MakeEfxColor(&out, level, c, heat);
    return Tinted(out, tint);
}

// A value uniform in [a, b).
float Uniform(float a, float b) { return a + float(PLookRand()) * (b - a) / 32768.0f; }

// first, or one of first..last when last is not 0.
int32_t PickInRange(const DEfxRange& r)
{
    if (r.last == 0)
        return r.first;
    // The product is taken before the division and in 64 bits, so it neither loses the fraction
    // nor overflows. For 3..5 the span is 3: a draw of 32767 gives 3 + 98301 / 32768, which
    // truncates to 5.
    return int32_t(int64_t(r.first) + int64_t(PLookRand()) * (int64_t(r.last) - r.first + 1) / 32768);
}

PVector3 Plus(const PVector3& a, const PVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
PVector3 Minus(const PVector3& a, const PVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
PVector3 Times(const PVector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Length(const PVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }


// Alpha does not count: a second colour with r, g, b and heat all 0 is treated as absent. Build
// and UpdateFlare must use the same test, since one sets up the second layer and the other colours
// it.
bool SecondColourWanted(const DColor& c, float heat) { return c.r > 0.0f || c.g > 0.0f || c.b > 0.0f || heat > 0.0f; }

} // namespace

// =============================================================================================
// Spawning.

DEffectNode* DScene::SpawnEffect(const DEffectDef* def, float scale, const float position[3])
{
    if (!def)
        return nullptr;
    DEffectNode* e = DEffectNode::TakeFromPool(this);
    if (!e->Init(this, DEffectNode::TypeCode)) {
        delete e;
        return nullptr;
    }
    // The definition and the scale have to be in place before Build, which reads both; spark
    // speeds, for one, are fixed there from the scale.
    e->definition = *def;
    e->scale = scale;
    if (!e->Build()) {
        delete e; // a partly built instance is not pooled
        return nullptr;
    }
    // Without a position the node stays where it is; a linked child gets its place from its parent
    // in Follow.
    if (position)
        e->SetPosition({position[0], position[1], position[2]});
    return e;
}

DEffectNode* DScene::SpawnEffectByNumber(int n, float scale, const float position[3])
{
    // A table entry counts as defined when its number equals its index. An entry left at the
    // default number 0 is therefore refused, as is n = 0.
    if (!effects || n < 1 || n >= DEffectDef::TableSize || effects->definitions[n].number != n)
        return nullptr;
    return SpawnEffect(&effects->definitions[n], scale, position);
}

// =============================================================================================
// Life.

DEffectNode::DEffectNode() = default;

DEffectNode::~DEffectNode()
{
    // The owner's list of flames must not keep a pointer to a node that is going away.
    if (flameOwner)
        flameOwner->RemoveFlame(this);
    ReleaseParts();
}

// Pops the head of the scene's free list, or allocates when the list is empty or there is no
// scene. A recycled node arrives with the zeroed definition ClearFields left, so the defaults are
// put back here. The caller still has to call Init.
DEffectNode* DEffectNode::TakeFromPool(DScene* s)
{
    DEffectNode* e = nullptr;
    if (s && s->effectPool) {
        e = s->effectPool;
        s->effectPool = e->poolNext;
        --s->effectPoolCount;
        e->poolNext = nullptr;
    } else {
        e = new DEffectNode();
    }
    e->m_pooled = false;
    e->definition.SetDefaults();
    return e;
}

bool DEffectNode::Init(DScene* s, int32_t code)
{
    Attach(s, nullptr, code);
    opacity = 0.5f;
    // The count was 0 in a recycled node, so this makes 1: the reference that Finish gives up when
    // the effect is over.
    ++refCount;
    // ClearFields leaves these factors at 0, which would make a recycled instance invisible and
    // silent.
    scale = intensity = soundFrequency = scaleFactor = 1.0f;
    PMatrixIdentity(&world);
    m_built = false;
    return true;
}

int32_t DEffectNode::Release()
{
    if (m_pooled)
        return 0; // released too often: it lies in the pool already
    // Unsigned arithmetic keeps the decrement defined at the lowest value. The result is kept in a
    // local because the node may be deleted or cleared before it is returned.
    refCount = int32_t(uint32_t(refCount) - 1u);
    const int32_t left = refCount;
    if (left > 0)
        return left;
    // Reset clears the scene pointer, so it is saved here to find the pool afterwards. Without a
    // scene there is no pool and the node is deleted.
    DScene* s = scene;
    if (!s) {
        delete this;
        return left;
    }
    Reset();
    PushToPool(s);
    return left;
}

void DEffectNode::PushToPool(DScene* s)
{
    // The scene comes in as an argument because the node's own pointer is already cleared by now.
    // m_pooled makes a late extra Release harmless to the list, which would otherwise get the same
    // node twice.
    poolNext = s->effectPool;
    s->effectPool = this;
    ++s->effectPoolCount;
    m_pooled = true;
}

void DEffectNode::Reset()
{
    DScene* s = scene;
    // Parts go first, then children, flame list and parent link, and the fields last, because the
    // earlier steps still need the pointers that ClearFields wipes.
    ReleaseParts();
    // The loop takes the first child until none is left, so both branches have to unlink the child
    // or it would not end. Child effects are pooled whatever their reference count; other nodes,
    // including derived kinds with another type code, are deleted.
    while (DNode* c = children.first) {
        auto* e = dynamic_cast<DEffectNode*>(c);
        if (e && c->typeCode == TypeCode && s) {
            e->Reset(); // leaves this node's child list
            e->PushToPool(s);
        } else {
            delete c; // leaves the list on its way
        }
    }
    if (flameOwner)
        flameOwner->RemoveFlame(this);
    Detach();
    ClearFields();
}

void DEffectNode::ReleaseParts()
{
    // Runs from both Reset and the destructor, so the pointers are set to null as the parts go and
    // a second call finds nothing to release.
    if (flare)
        flare->Release();
    if (sprite)
        sprite->Release();
    if (strip)
        strip->Release();
    flare = nullptr;
    sprite = nullptr;
    strip = nullptr;
    if (snake) {
        // The tail fades out on its own; a snake with nothing left to show goes at once.
        if (!snake->visible || snake->count <= 0)
            snake->Release();
        else
            snake->orphan = true;
        snake = nullptr;
    }
    // Both links are cut before the delete, so the fire's destructor cannot reach back into an
    // instance that is half taken apart.
    if (DFireNode* f = fire) {
        fire = nullptr;
        f->owner = nullptr;
        delete f;
    }
    sparks.clear();
    sparkVertices.clear();
    if (sparkBuffer)
        sparkBuffer->Release();
    sparkBuffer = nullptr;
    if (emitter)
        emitter->ReleaseSound();
    emitter = nullptr;
}

void DEffectNode::ClearFields()
{
    // The node's own fields.
    space = nullptr;
    // A member added to the class needs a line in this function too, or a recycled instance would
    // start with the value of its previous life. poolNext and m_pooled are left out because the
    // pool functions manage them.
    scene = nullptr;
    typeCode = 0;
    id = 0;
    blockDone = false;
    refCount = 0;
    active = visible = false;
    followParent = inheritOpacity = cameraRelative = worldFollowsParent = false;
    local = world = prevLocal = PMatrix{};
    localScales = dirty = postTransformRequested = worldChanged = worldScales = false;
    worldPosition = {};
    sizeFactor = apparentSize = cameraDistance = 0.0f;
    drawnAsPoint = envPass = prevWorldFollowsParent = false;
    color = {};
    opacity = 0.0f;
    // The instance's.
    prevFlame = nextFlame = nullptr;
    endNode = nullptr;
    definition = DEffectDef::Zeroed();
    scale = intensity = soundFrequency = 0.0f;
    tint1 = tint2 = DEfxTint();
    endPosition = velocity = endVelocity = snakeDirection = {};
    fixedBand = stretch = lengthFade = finished = released = false;
    offset = {};
    scaleFactor = 0.0f;
    previousPosition = {};
    previousPositionValid = false;
    ringRadius = 0.0f;
    ringColour = {};
    soundStarted = false;
    time = 0.0f;
    oddFrame = false;
    flameOwner = nullptr;
    m_built = false;
    m_fireId = 0;
    m_loaded = LoadedParts();
}

// =============================================================================================
// Building.

bool DEffectNode::Prepare() { return m_built ? true : Build(); }

bool DEffectNode::Build()
{
    // Set before the work starts, so that Prepare does not run Build a second time and create the
    // parts twice. Each failure below returns at once; parts made so far stay attached and go when
    // the instance is deleted or reset.
    m_built = true;
    const DEffectDef& d = definition;
    const uint32_t flags = g_Settings.flags;
    // A missing renderer is an error just for the parts that need one, so an effect of fire or
    // sound alone can still be built.
    DEfxRenderer* fx = scene ? scene->effectLayer : nullptr;

    // 1. Flare.
    if (d.flare.type != 0) {
        if (!fx || !(flare = fx->NewFlare()))
            return false;
        flare->SetPreset(d.flare.type, SecondColourWanted(d.flare.colorB, d.flare.heatB));
        if (d.flare.noZTest)
            flare->flags |= DEfxFlare::NoProbe;
        if (d.flare.behind)
            flare->flags |= DEfxFlare::NoProbe | DEfxFlare::HiddenUnprobed;
        // Render adds the camera position to a distant flare, so its world position acts as an
        // offset from the camera.
        if (d.flare.distant)
            flare->flags |= DEfxFlare::FixedSize | DEfxFlare::AtInfinity;
        flare->reflectionStrength = d.flare.rFactor;
        flare->visible = false;
        if (!Bursts(&DEffectDef::flare))
            return false;
    }
    // 2. Animated sprite.
    if (d.ani.index.first != 0) {
        if (!fx || !(sprite = fx->NewAnimSprite(PickInRange(d.ani.index))))
            return false;
        // Speed 1 plays 25 frames per second, speed 2 plays 50.
        sprite->framesPerSecond = d.ani.speed * 25.0f;
        sprite->visible = false;
        if (!Bursts(&DEffectDef::ani))
            return false;
    }
    // 3. Strip.
    if (d.strip.texture != 0 || d.strip.ani.first != 0) {
        // Strip and snake are both trail objects. The strip is stretched between two points by
        // UpdateStrip, while BuildSnake sets its trail up with SetSnake.
        if (!fx || !(strip = fx->NewTrail()))
            return false;
        strip->texture = d.strip.texture;
        strip->animation = PickInRange(d.strip.ani);
        strip->animationSpeed = d.strip.aniSpeed * 25.0f;
        if (d.strip.additive)
            strip->blend = 3;
        strip->visible = false;
        if (!Bursts(&DEffectDef::strip))
            return false;
    }
    // 4. Snake.
    if (d.snake.texture != 0 && (flags & DSettings::FlagSnakeTrails) && !BuildSnake())
        return false;
    // 5. Fire.
    if (d.combust.size > 0.0f && (flags & DSettings::FlagFire)) {
        if (!scene)
            return false;
        // The fire is a node of its own that points back here as owner. It stays inactive until
        // UpdateFire finds its envelope running.
        fire = new DFireNode();
        fire->Init(scene);
        fire->owner = this;
        fire->rate = d.combust.intensity;
        fire->spread = d.combust.spread;
        fire->heat = d.combust.heat;
        fire->active = false;
    }
    // 6. Sparks.
    if (d.spark.count != 0 && (flags & DSettings::FlagSparks)) {
        const int32_t n = d.spark.count;
        if (n < 0 || n > MaxSparks)
            return false;
        sparks.assign(size_t(n), Spark());
        // Two vertices per spark: the tail at index 2i, which starts at the centre, and the head
        // at 2i + 1. UpdateSparks and the line list in Render rely on this order.
        sparkVertices.assign(size_t(n) * 2, SparkVertex{0, 0, 0, 0});
        constexpr float Pi = 3.14159265358979f;
        for (int32_t i = 0; i < n; ++i) {
            Spark& s = sparks[size_t(i)];
            // Yaw covers the full circle and pitch runs from straight down to straight up. Equal
            // chances for each pitch crowd the directions somewhat towards the two poles.
            const float yaw = float(PLookRand()) * 2.0f * Pi / 32768.0f - Pi;
            const float pitch = float(PLookRand()) * Pi / 32768.0f - Pi / 2.0f;
            const PVector3 dir = {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
            const float speed = Uniform(d.spark.minSpeed, d.spark.maxSpeed) * scale;
            s.velocity = Times(dir, speed);
            s.heat = d.spark.heat;
            // Cooling varies from 0.7 to 1.3 times the given decay, so the sparks do not die
            // together. Heat 1 with decay 0.1 lasts between about 7.7 and 14.3 seconds.
            s.heatLoss = (0.7f + float(PLookRand()) * 0.6f / 32768.0f) * d.spark.heatDecay;
            // The head starts 0.05 to 0.1 seconds of flight ahead of the tail, so faster sparks
            // are longer: at speed 100 the line measures 5 to 10 units.
            const PVector3 head = Times(s.velocity, 0.05f + float(PLookRand()) * 0.05f / 32768.0f);
            sparkVertices[size_t(i) * 2 + 1] = {head.x, head.y, head.z, 0};
        }
        if (!space)
            return false;
        DBufferDesc desc;
        desc.fvf = SparkFvf;
        desc.stride = sizeof(SparkVertex);
        desc.count = uint32_t(n) * 2;
        // Dynamic and write-only, because UpdateSparks rewrites the contents each time it runs and
        // nothing reads them back.
        desc.usage = PGFX_USAGE_WRITEONLY | PGFX_USAGE_DYNAMIC;
        if (!(sparkBuffer = space->CreateVertexBuffer(desc)))
            return false;
    }
    // 7. Ring.
    if (d.ring.speed > 0.0f && !(scene && scene->effects && scene->effects->LoadRingResources()))
        return false;
    // 8. A looping sound follows the instance through an emitter; others play at the first update.
    const int32_t sound = d.sound.index.first;
    DSceneEffects* effectSystem = scene ? scene->effects : nullptr;
    if (effectSystem && effectSystem->IsLoopingSound(sound)) {
        emitter = effectSystem->NewEffectSound(sound, d.sound.index.last);
        // Getting no emitter does not fail the build; the effect then runs silently, since
        // soundStarted below also stops Update from playing the sound as a one-shot.
        if (emitter)
            emitter->active = false;
        soundStarted = true;
    }
    // 9. The chained child.
    if (d.linked) {
        // Linked definitions are spawned recursively, so a circle would go on for ever. Reaching
        // the limit fails this build, and the failure passes up through every level: a circular
        // chain gives no instance at all, not a shortened one.
        if (!scene || g_linkDepth >= MaxLinkDepth)
            return false;
        ++g_linkDepth;
        // The child starts at scale 1, and Follow replaces that with the parent's scale times its
        // scaleFactor at its first update.
        DEffectNode* child = scene->SpawnEffect(d.linked, 1.0f, nullptr);
        --g_linkDepth;
        if (!child)
            return false;
        child->SetParent(this);
    }
    return true;
}

bool DEffectNode::BuildSnake()
{
    DEfxRenderer* fx = scene ? scene->effectLayer : nullptr;
    if (!fx || !(snake = fx->NewTrail()))
        return false;
    const DEffectDef::Snake& s = definition.snake;
    snake->texture = s.texture;
    snake->texScale = s.texScale;
    snake->crossSection = s.crSect;
    if (s.additive)
        snake->blend = 3;
    snake->visible = false;
    // The trail is already attached at this point, so if this fails it is released together with
    // the instance.
    return snake->SetSnake(s.period, s.nodeAttack, s.nodeSustain, s.nodeDecay);
}

template <class Part> bool DEffectNode::Bursts(Part DEffectDef::*part)
{
    // The member pointer picks the part, so flare, sprite and strip share this code. A flare with
    // a count of 3 gives three children that hold the flare alone, with a count of 0, which also
    // stops them from bursting again.
    const DEfxMultiply& multiply = (definition.*part).multiply;
    if (multiply.count == 0)
        return true;
    // The children show this part alone, without bursts of their own.
    DEffectDef reduced = DEffectDef::Zeroed();
    reduced.*part = definition.*part;
    (reduced.*part).multiply.count = 0;
    return SpawnBursts(multiply, reduced);
}

bool DEffectNode::SpawnBursts(const DEfxMultiply& m, const DEffectDef& reduced)
{
    if (m.count <= 0)
        return true;
    // The upper limit bounds the number of nodes one part can create. A negative count was already
    // taken as no bursts above.
    if (m.count > MaxBursts || !scene)
        return false;
    for (int32_t i = 0; i < m.count; ++i) {
        // SpawnEffect is not used here because the parent, the reduced definition and the random
        // variations must be set before the child is built.
        DEffectNode* child = TakeFromPool(scene);
        child->Init(scene, TypeCode);
        child->SetParent(this);
        child->definition = reduced;
        const float spread = m.positionSpread;
        child->offset = {Uniform(-spread, spread), Uniform(-spread, spread), Uniform(-spread, spread)};
        // A scale spread of 0.3 gives factors from 0.7 up to 1.3. Follow multiplies the factor by
        // the parent's scale and adds the offset to the parent's position.
        child->scaleFactor = 1.0f + Uniform(-m.scaleSpread, m.scaleSpread);
        const float later = Uniform(0.0f, m.timeSpread);
        DEffectDef& cd = child->definition;
        // One random delay is added to all the start times; the parts missing from the reduced
        // definition are unaffected because they are not built.
        cd.flare.envelope.delay += later;
        cd.ani.delay += later;
        cd.strip.envelope.delay += later;
        cd.sound.delay += later;
        if (!child->Build())
            return false; // the child goes with this instance
    }
    return true;
}

void DEffectNode::SetActive(bool on)
{
    // Switching on shows nothing by itself: the next Update decides from the delays and envelopes
    // what is visible.
    active = on;
    if (on)
        return;
    if (flare)
        flare->visible = false;
    if (sprite)
        sprite->visible = false;
    if (strip)
        strip->visible = false;
    if (emitter)
        emitter->active = false;
}

void DEffectNode::Finish()
{
    SetActive(false);
    active = true; // still updated, so that it can let go once its children are gone
    finished = true;
    // Release may put this node back in the pool, so nothing may touch the instance after it. The
    // released flag keeps Update from giving up the same reference again when somebody else still
    // holds one.
    if (!children.first) {
        released = true;
        Release();
    }
}

void DEffectNode::ScatterFire()
{
    if (fire)
        fire->Scatter();
}

// =============================================================================================
// The frame.

void DEffectNode::Update(float dt)
{
    // Comes before the parts so that they use this frame's position, scale and tints.
    Follow(dt);

    // A finished instance waits for its children, then lets go.
    if (finished) {
        if (!children.first && !released) {
            released = true;
            Release();
        }
        return;
    }

    time += dt;
    // Flips on each update; the pulse factors of flare, strip and flash apply on odd ones, which
    // makes them flicker.
    oddFrame = !oddFrame;
    // This has to come after Follow, which copies the parent's tints in again on each update.
    if (definition.noModColor)
        tint1.weight = tint2.weight = 0.0f;
    // Each part says whether it is still waiting or running.
    bool running = false;
    // The bitwise form runs each existing part's update even when an earlier one has already
    // reported that it is running.
    if (flare)
        running |= UpdateFlare();
    if (sprite)
        running |= UpdateSprite();
    if (strip)
        running |= UpdateStrip();
    if (snake)
        running |= UpdateSnake();
    if (definition.ring.speed > 0.0f)
        running |= UpdateRing();
    if (fire)
        running |= UpdateFire(dt);
    if (!sparks.empty() && sparkBuffer)
        running |= UpdateSparks(dt);
    if (definition.flash.type != 0)
        running |= UpdateFlash();

    const DEffectDef::Sound& sound = definition.sound;
    if (emitter) {
        emitter->active = time >= sound.delay;
        if (emitter->active) {
            emitter->position = worldPosition;
            emitter->level = scale * sound.level;
            emitter->frequencyFactor = soundFrequency;
        }
        return; // a looping sound ends only through its owner
    }
    if (sound.index.first != 0 && !soundStarted) { // a one-shot sound starts at once
        if (scene && scene->effects)
            scene->effects->PlaySound(&worldPosition.x, sound.index.first, sound.index.last, scale * sound.level);
        soundStarted = true;
    }
    // An effect made of nothing but a one-shot sound ends in its first update, once the sound has
    // been started above. Finish may recycle the node, so it has to stay the last step.
    if (!running)
        Finish();
}

void DEffectNode::Follow(float dt)
{
    // Three cases follow: a free instance drifts with its velocity, a child of another effect
    // copies that effect's state, and one attached to any other node takes over its position. The
    // end point matters to strips and fires.
    const bool withEnd = strip || fire;
    if (!parent) {
        worldPosition = Plus(worldPosition, Times(velocity, dt));
        if (withEnd)
            endPosition = Plus(endPosition, Times(endVelocity, dt));
    } else if (auto* p = parent->typeCode == TypeCode ? dynamic_cast<DEffectNode*>(parent) : nullptr) {
        // Overwritten at each update, so a scale set directly on a child does not last. A parent
        // scale of 2 and a factor of 0.8 give 1.6.
        scale = scaleFactor * p->scale;
        intensity = p->intensity;
        tint1 = p->tint1;
        tint2 = p->tint2;
        worldPosition = Plus(p->worldPosition, offset);
        if (withEnd) {
            definition.strip.length = p->definition.strip.length;
            endPosition = Plus(p->endPosition, offset);
            fixedBand = p->fixedBand;
            stretch = p->stretch;
            lengthFade = p->lengthFade;
        }
    } else {
        worldPosition = parent->worldPosition;
        // Without an end node the end point stays where it was last set.
        if (endNode)
            endPosition = endNode->worldPosition;
    }
}

bool DEffectNode::UpdateFlare()
{
    const DEffectDef::Flare& d = definition.flare;
    float level = 0.0f;
    const Phase ph = Envelope(d.envelope, time, intensity, &level);
    flare->visible = ph == Phase::Running;
    if (ph == Phase::Running) {
        flare->position = worldPosition;
        // The level shrinks the flare as well as dimming its colour, so it grows and fades with
        // the envelope.
        flare->size = d.size * scale * level;
        if (oddFrame && d.pulseFactor > 0.0f)
            flare->size *= d.pulseFactor;
        flare->color = PartColour(d.color, d.heat, level, tint1);
        if (SecondColourWanted(d.colorB, d.heatB))
            flare->colorB = PartColour(d.colorB, d.heatB, level, tint2);
        if (d.shakeFactor > 0.0f && scene) {
            const PVector3 away = Minus(worldPosition, scene->cameraPosition);
            // Shake falls with the square of the distance, and the floor of 1 avoids a division by
            // 0 when the camera is at the flare. With shakeFactor 100000 and full scale and level,
            // 100 units away adds 100000 x 0.2 / 10000 = 2. Flares add up in the scene's
            // amplitude.
            const float d2 = std::max(away.x * away.x + away.y * away.y + away.z * away.z, 1.0f);
            scene->shakeAmplitude += scale * d.shakeFactor * level * 0.2f / d2;
        }
    }
    return ph != Phase::Done;
}

bool DEffectNode::UpdateSprite()
{
    const DEffectDef::Ani& d = definition.ani;
    const float e = time - d.delay;
    sprite->visible = e >= 0.0f;
    if (sprite->visible) {
        sprite->position = worldPosition;
        sprite->size = scale * d.size;
        sprite->color = Tinted(d.color, tint2);
        sprite->time = e;
    }
    // The sprite has no envelope and lives for one length after its delay. While it waits, e is
    // negative, so it counts as running.
    return e <= sprite->length;
}

bool DEffectNode::UpdateStrip()
{
    const DEffectDef::Strip& d = definition.strip;
    float level = 0.0f;
    const Phase ph = Envelope(d.envelope, time, intensity, &level);
    strip->visible = ph == Phase::Running;
    // A waiting strip keeps the instance alive; a finished one does not.
    if (ph != Phase::Running)
        return ph == Phase::Waiting;
    if (strip->animation != 0)
        strip->animationTime = time - d.envelope.delay;
    strip->start = worldPosition;
    strip->end = endPosition;
    const PVector3 toEnd = Minus(endPosition, worldPosition);
    const float distance = Length(toEnd);
    if (fixedBand) {
        strip->SetTexRect(0, 0.5f, 1, 0.5f);
    } else if (stretch && !lengthFade) {
        // In this mode the end point just gives the direction and the drawn strip has the defined
        // length. When both points coincide the direction is zero and the strip shrinks to its
        // start.
        const PVector3 unit = distance > 0.0f ? Times(toEnd, 1.0f / distance) : PVector3{0, 0, 0};
        strip->end = Plus(worldPosition, Times(unit, d.length));
        strip->SetTexRect(0, 0, 1, 1);
    } else if (stretch) {
        // Here the strip reaches the real end point and the texture start moves instead. With
        // length 100 and distance 25 it begins at 0.75, so the last quarter is shown.
        strip->SetTexRect(0, d.length > 0.0f ? 1.0f - distance / d.length : 0.0f, 1, 1);
    }
    strip->radius = scale * d.radius * level;
    if (oddFrame && d.pulseFactor > 0.0f)
        strip->radius *= d.pulseFactor;
    strip->core = PartColour(d.color, d.heat, level, tint1);
    strip->outer = PartColour(d.colorB, d.heatB, level, tint2);
    return true;
}

bool DEffectNode::UpdateSnake()
{
    const DEffectDef::Snake& d = definition.snake;
    float level = 0.0f;
    const Phase ph = Envelope(d.envelope, time, intensity, &level);
    if (ph == Phase::Running) { // once done, the trail's nodes fade out on their own
        // Not switched off when the envelope ends, unlike the flare and the strip. ReleaseParts
        // reads this flag to tell whether a trail has been shown and should be left behind to
        // fade.
        snake->visible = true;
        snake->start = worldPosition;
        snake->direction = snakeDirection;
        snake->radius = d.sRadius * scale * level;
        snake->tailRadius = d.eRadius * scale * level;
        snake->core = PartColour(d.color, d.heat, level, tint1);
        snake->outer = PartColour(d.colorB, d.heatB, level, tint2);
    }
    return ph != Phase::Done;
}

bool DEffectNode::UpdateRing()
{
    const DEffectDef::Ring& d = definition.ring;
    ringRadius = (time - d.delay) * scale * d.speed;
    // Written as a negated test so that the wait before the delay, when the radius is negative,
    // and the starting 0 both end here before the division below.
    if (!(ringRadius > 0.0f))
        return true; // not grown yet: nothing drawn
    // The ring fades with the square of its radius; small, it also fades in.
    const float k = 1.0e6f / (ringRadius * ringRadius);
    DColor c = {d.color.r * k, d.color.g * k, d.color.b * k, d.color.a};
    // Tested before the fade-in, or a newborn ring, still almost black, would be taken for a
    // burnt-out one. A white ring goes out at a radius of about 31600.
    const bool lit = c.r > 0.001f || c.g > 0.001f || c.b > 0.001f;
    if (ringRadius < 1000.0f) {
        const float small = ringRadius * 0.001f * ringRadius * 0.001f;
        c = Tinted({std::min(c.r, 1.0f) * small, std::min(c.g, 1.0f) * small, std::min(c.b, 1.0f) * small, c.a}, tint2);
    }
    ringColour = c;
    return lit;
}

bool DEffectNode::UpdateFire(float dt)
{
    // Once its envelope has run out the fire's size falls to 0.
    const DEffectDef::Combust& d = definition.combust;
    float level = 0.0f;
    const Phase ph = Envelope(d.envelope, time, intensity, &level);
    // Once switched on, the fire is not switched off here; when the envelope is done the level is
    // 0, and so is the size.
    if (ph == Phase::Running && !fire->active)
        fire->active = true;
    if (fire->active) {
        fire->worldPosition = worldPosition;
        // The first update has no earlier position to compare with, and a dt of 0 would divide by
        // 0.
        if (previousPositionValid && dt > 0.0f) {
            const PVector3 motion = Minus(worldPosition, previousPosition);
            // Movement below this threshold on all three axes leaves the last velocity and
            // direction in place. It also keeps the length in the division below from being 0.
            if (std::fabs(motion.x) >= 0.0001f || std::fabs(motion.y) >= 0.0001f || std::fabs(motion.z) >= 0.0001f) {
                fire->velocity = Times(motion, 1.0f / dt);
                // A unit vector pointing against the motion, so it looks back along the path.
                fire->direction = Times(motion, -1.0f / Length(motion));
            }
        }
        fire->size = scale * d.size * level;
        fire->tint1 = tint1;
        fire->tint2 = tint2;
    }
    // Recorded while the fire still waits too, so that its first active frame already has a true
    // velocity.
    previousPosition = worldPosition;
    previousPositionValid = true;
    return ph != Phase::Done;
}

bool DEffectNode::UpdateSparks(float dt)
{
    // Brightness rises with the square of time over the first half second: at 0.25 s, b is 0.5 and
    // the colours are multiplied by 0.25.
    const float b = time < 0.5f ? 2.0f * time : 1.0f;
    const float f = b * b;
    bool hot = false;
    for (size_t i = 0; i < sparks.size(); ++i) {
        Spark& s = sparks[i];
        // A cold spark is skipped, but its vertices stay in the array with their last position and
        // colour, so the indexes of the others do not shift.
        if (!(s.heat > 0.0f))
            continue;
        // Set before this update's cooling, so the instance stays for one more update after the
        // last spark goes cold.
        hot = true;
        const PVector3 step = Times(s.velocity, dt);
        s.heat -= dt * s.heatLoss;
        DColor tail, head;
        // The tail takes the colour of a heat 0.25 lower than the head's, which makes it look
        // cooler.
        HeatColor(&tail, s.heat - 0.25f);
        HeatColor(&head, s.heat);
        tail = Tinted({tail.r * f, tail.g * f, tail.b * f, tail.a}, tint2);
        head = Tinted({head.r * f, head.g * f, head.b * f, head.a}, tint2);
        SparkVertex* v = &sparkVertices[2 * i];
        // Both ends move by the same step, so a line keeps its length and direction. The positions
        // are relative to the instance, and Render moves the whole cloud to its world position.
        v[0] = {v[0].x + step.x, v[0].y + step.y, v[0].z + step.z, tail.ToARGB()};
        v[1] = {v[1].x + step.x, v[1].y + step.y, v[1].z + step.z, head.ToARGB()};
    }
    FillSparkBuffer();
    return hot;
}

bool DEffectNode::UpdateFlash()
{
    const DEffectDef::Flash& d = definition.flash;
    float level = 0.0f;
    const Phase ph = Envelope(d.envelope, time, intensity, &level);
    if (ph != Phase::Running || !scene || !scene->effects)
        return ph != Phase::Done;
    DColor c;
    MakeEfxColor(&c, level, d.color, d.heat);
    float k = scale;
    if (oddFrame && d.pulseFactor > 0.0f)
        k *= d.pulseFactor;
    // Pass 0 alone, or the three passes of a view per third of the screen.
    const bool thirds = space && space->Thirds();
    for (int pass = thirds ? 1 : 0; pass <= (thirds ? 3 : 0); ++pass) {
        float factor = k;
        if (d.radius > 0.0f) {
            const PVector3 away = Minus(worldPosition, pass == 0 ? scene->cameraPosition : scene->slotEye[pass]);
            // Full strength inside the radius, then falling with the square of the distance:
            // radius 100 seen from 200 gives q = 4 and a quarter of the strength. With radius 0
            // the distance does not matter.
            const float q = (away.x * away.x + away.y * away.y + away.z * away.z) / (d.radius * d.radius);
            if (q > 1.0f)
                factor /= q;
        }
        scene->effects->AddScreenFlash(pass, d.type, Tinted({c.r * factor, c.g * factor, c.b * factor, c.a}, tint1));
    }
    return true;
}

bool DEffectNode::FillSparkBuffer()
{
    void* p = nullptr;
    const auto bytes = uint32_t(sparkVertices.size() * sizeof(SparkVertex));
    // On failure the buffer keeps its earlier contents. The size check has to come before the lock
    // and the copy, which covers the whole array.
    if (!sparkBuffer || bytes > sparkBuffer->Size() || !sparkBuffer->Lock(0, bytes, &p) || !p)
        return false;
    std::memcpy(p, sparkVertices.data(), sparkVertices.size() * sizeof(SparkVertex));
    sparkBuffer->Unlock();
    return true;
}

void DEffectNode::Render()
{
    if (finished || !space || !space->device || !scene)
        return;
    // Added at drawing time because UpdateFlare stores the plain offset as the position.
    if (flare && definition.flare.distant)
        flare->position = Plus(worldPosition, scene->cameraPosition); // keeps its offset from the camera
    PGfxDevice* device = space->device;
    // With a black fog colour, fog darkens the ring and the sparks instead of laying the scene's
    // fog colour over them. The old value has to be restored before leaving, so do not add an
    // early return below this point.
    const uint32_t fog = device->GetRenderState(PGFX_RS_FOGCOLOR);
    device->SetRenderState(PGFX_RS_FOGCOLOR, 0);

    DSceneEffects* fx = scene->effects;
    if (ringRadius > 0.0f && fx && fx->ringMesh && fx->ringTexture && fx->ringMesh->groups.first &&
        fx->ringMesh->groups.first->MostDetailed()) {
        PVector3 d = Minus(worldPosition, scene->cameraPosition);
        const float l = Length(d);
        d = l > 0.0f ? Times(d, 1.0f / l) : PVector3{0, 0, 1};
        // Turns the mesh along the line from the camera to the ring: a direction of (1, 0, 0)
        // gives pitch 0 and yaw 90 degrees. The clamp guards asin against a y rounded slightly
        // past 1, which would give no number.
        const PVector3 angles = {std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), 0.0f};
        PMatrix turn, size;
        MatrixFromAngles(&turn, &worldPosition, &angles);
        PMatrixScaling(&size, ringRadius, ringRadius, ringRadius);
        // Scaling comes first, so it enlarges the mesh without also multiplying the world position
        // held in the turn matrix.
        space->SetWorld(MatrixMultiply(size, turn));
        PGfxMaterial m = {};
        // The ring's colour reaches the device as emission, so lighting has to be on for this draw
        // although it is switched off again afterwards.
        m.Emissive = {ringColour.r, ringColour.g, ringColour.b, ringColour.a};
        device->SetMaterial(m);
        fx->ringTexture->Bind(0);
        space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
        space->SetAlphaOp(0, PGFX_TOP_DISABLE);
        device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_CCW);
        device->SetRenderState(PGFX_RS_LIGHTING, 1);
        space->SetDepth(true, false);
        space->SetBlendMode(2);
        fx->ringMesh->groups.first->MostDetailed()->Render(false);
        // The blend, depth, lighting and culling settings are put back for whatever is drawn next.
        space->SetBlendMode(0);
        space->SetDepth(false, false);
        device->SetRenderState(PGFX_RS_LIGHTING, 0);
        device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
    }

    if (!sparks.empty() && sparkBuffer) {
        space->SetWorld(MatrixTranslation(worldPosition.x, worldPosition.y, worldPosition.z));
        space->SetDepth(true, false);
        space->DisableStage(0);
        space->SetBlendMode(3);
        device->SetStreamSource(0, sparkBuffer, sizeof(SparkVertex));
        device->SetVertexShader(SparkFvf);
        // The device counts lines here, not vertices: 10 sparks are 20 vertices but 10 lines.
        device->DrawPrimitive(PGFX_PT_LINELIST, 0, uint32_t(sparks.size()));
        space->stats[DRenderStats::Lines] += uint32_t(sparks.size());
        space->SetBlendMode(0);
        space->SetDepth(false, false);
    }
    device->SetRenderState(PGFX_RS_FOGCOLOR, fog);
}
