// The effect instance's record in the scene file: its persistent block, the node links, its
// flare, sprite, strip and sparks, and its sound emitter.

#include "engine/DEffectNode.h"

#include "engine/DEfxAnimSprite.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DEfxTrail.h"
#include "engine/DBlock.h"
#include "engine/DFireNode.h"
#include "engine/DScene.h"
#include "engine/DSceneEffects.h"
#include "engine/DEffectSound.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"

namespace {

// Offsets in the persistent block.
enum : uint32_t {
    // The definition's copy fills the 508 bytes from here up to AtScale. PutBlock and GetBlock
    // share these offsets, so moving one changes the layout for writing and reading alike.
    AtDefinition = 279,
    AtScale = 787,
    AtIntensity = 791,
    AtSoundFrequency = 795,
    AtTint1 = 799,
    AtTint2 = 815,
    AtEndPosition = 831,
    AtVelocity = 843,
    AtEndVelocity = 855,
    AtSnakeDirection = 867,
    AtFixedBand = 879,
    AtStretch = 880,
    AtLengthFade = 881,
    AtFinished = 882,
    // A flag takes one byte, as the run from 879 to 883 shows. The next field starts at 887, so
    // bytes 884 to 886 belong to no field here; the same three-byte gap follows the flags at 915
    // and 971, and the one at 979 brings the block to its 983 bytes.
    AtReleased = 883,
    AtOffset = 887,
    AtScaleFactor = 899,
    AtPreviousPosition = 903,
    AtPreviousValid = 915,
    AtFlare = 919,
    AtSprite = 923,
    AtStrip = 927,
    AtSnake = 931,
    AtFire = 935,
    AtSparks = 939,
    AtSparkBuffer = 943,
    AtRingRadius = 947,
    AtRingColour = 951,
    AtEmitter = 967,
    AtSoundStarted = 971,
    AtTime = 975,
    AtOddFrame = 979,
};

// Four floats, 16 bytes: tint1 at 799 ends exactly where tint2 begins, at 815. GetTint reads them
// in the same order.
void PutTint(DBlock& b, uint32_t at, const DEfxTint& t)
{
    b.PutF32(at, t.r);
    b.PutF32(at + 4, t.g);
    b.PutF32(at + 8, t.b);
    b.PutF32(at + 12, t.weight);
}

DEfxTint GetTint(const DBlock& b, uint32_t at) { return {b.F32(at), b.F32(at + 4), b.F32(at + 8), b.F32(at + 12)}; }

// One stored spark: velocity (12 bytes), heat (4) and heat loss (4).
constexpr uint32_t SparkBytes = 20;

} // namespace

void DEffectNode::PutBlock(DBlock& b) const
{
    DNode::PutBlock(b);
    // 267..278: the three node references travel as ids after the links.
    definition.Put(b, AtDefinition);
    b.PutF32(AtScale, scale);
    b.PutF32(AtIntensity, intensity);
    b.PutF32(AtSoundFrequency, soundFrequency);
    PutTint(b, AtTint1, tint1);
    PutTint(b, AtTint2, tint2);
    b.PutVec3(AtEndPosition, endPosition);
    b.PutVec3(AtVelocity, velocity);
    b.PutVec3(AtEndVelocity, endVelocity);
    b.PutVec3(AtSnakeDirection, snakeDirection);
    b.PutFlag(AtFixedBand, fixedBand);
    b.PutFlag(AtStretch, stretch);
    b.PutFlag(AtLengthFade, lengthFade);
    b.PutFlag(AtFinished, finished);
    b.PutFlag(AtReleased, released);
    b.PutVec3(AtOffset, offset);
    b.PutF32(AtScaleFactor, scaleFactor);
    b.PutVec3(AtPreviousPosition, previousPosition);
    b.PutFlag(AtPreviousValid, previousPositionValid);
    // The part words say which records follow the links; the snake is not stored and the
    // fire is named by its node id.
    b.PutU32(AtFlare, flare ? 1 : 0);
    b.PutU32(AtSprite, sprite ? 1 : 0);
    b.PutU32(AtStrip, strip ? 1 : 0);
    b.PutU32(AtSnake, 0);
    // Zero stands for no fire; Load searches the scene only for an id other than zero.
    b.PutU32(AtFire, fire ? fire->id : 0);
    // Only the presence of sparks is noted, not their number. Load takes the number from
    // definition.spark.count, so the vector must hold exactly that many or the reader loses its
    // place in the stream.
    b.PutU32(AtSparks, sparks.empty() ? 0 : 1);
    // GetBlock does not read this word: Load makes a vertex buffer whenever there are sparks. The
    // emitter word below is not read back either, since the byte at the end of the record decides
    // that.
    b.PutU32(AtSparkBuffer, sparkBuffer && !sparks.empty() ? 1 : 0);
    b.PutF32(AtRingRadius, ringRadius);
    b.PutColor(AtRingColour, ringColour);
    b.PutU32(AtEmitter, emitter ? 1 : 0);
    b.PutFlag(AtSoundStarted, soundStarted);
    b.PutF32(AtTime, time);
    b.PutFlag(AtOddFrame, oddFrame);
}

// Runs inside DNode::Load, before the part records are read. It therefore creates no part and only
// notes in m_loaded and m_fireId what Load has to read or look up afterwards.
void DEffectNode::GetBlock(const DBlock& b)
{
    DNode::GetBlock(b);
    definition.Get(b, AtDefinition, scene && scene->effects ? scene->effects->definitions : nullptr);
    scale = b.F32(AtScale);
    intensity = b.F32(AtIntensity);
    soundFrequency = b.F32(AtSoundFrequency);
    tint1 = GetTint(b, AtTint1);
    tint2 = GetTint(b, AtTint2);
    endPosition = b.Vec3(AtEndPosition);
    velocity = b.Vec3(AtVelocity);
    endVelocity = b.Vec3(AtEndVelocity);
    snakeDirection = b.Vec3(AtSnakeDirection);
    fixedBand = b.Flag(AtFixedBand);
    stretch = b.Flag(AtStretch);
    lengthFade = b.Flag(AtLengthFade);
    finished = b.Flag(AtFinished);
    released = b.Flag(AtReleased);
    offset = b.Vec3(AtOffset);
    scaleFactor = b.F32(AtScaleFactor);
    previousPosition = b.Vec3(AtPreviousPosition);
    previousPositionValid = b.Flag(AtPreviousValid);
    m_loaded.flare = b.U32(AtFlare) != 0;
    m_loaded.sprite = b.U32(AtSprite) != 0;
    m_loaded.strip = b.U32(AtStrip) != 0;
    m_loaded.sparks = b.U32(AtSparks) != 0;
    m_fireId = b.U32(AtFire);
    ringRadius = b.F32(AtRingRadius);
    ringColour = b.Color(AtRingColour);
    soundStarted = b.Flag(AtSoundStarted);
    time = b.F32(AtTime);
    oddFrame = b.Flag(AtOddFrame);
}

bool DEffectNode::Save(DStream* stream)
{
    if (!DNode::Save(stream)) // the block and the links
        return false;
    // The order from here on is fixed, because the records carry no tags: three node ids, flare,
    // sprite, strip, sparks, emitter byte. Load must read them in the same sequence.
    WriteNodeRef(stream, prevFlame);
    WriteNodeRef(stream, nextFlame);
    WriteNodeRef(stream, endNode);
    if (flare)
        flare->Save(stream);
    if (sprite)
        sprite->Save(stream);
    if (strip)
        strip->Save(stream);
    if (!sparks.empty()) {
        const size_t n = sparks.size();
        // One block holds all the spark records and then all the vertices. With 3 sparks that is
        // 60 bytes of sparks and 6 vertices of 16 bytes, 156 in all; vertex 2, the tail of the
        // second spark, lies at 60 + 32 = 92.
        DBlock b(uint32_t(n * SparkBytes + n * 2 * sizeof(SparkVertex)));
        for (size_t i = 0; i < n; ++i) {
            const uint32_t at = uint32_t(i * SparkBytes);
            b.PutVec3(at, sparks[i].velocity);
            b.PutF32(at + 12, sparks[i].heat);
            b.PutF32(at + 16, sparks[i].heatLoss);
        }
        for (size_t i = 0; i < n * 2; ++i) {
            const uint32_t at = uint32_t(n * SparkBytes + i * sizeof(SparkVertex));
            const SparkVertex& v = sparkVertices[i];
            b.PutVec3(at, {v.x, v.y, v.z});
            b.PutU32(at + 12, v.colour);
        }
        b.Write(stream);
    }
    // Written even without an emitter, since Load always expects this byte.
    WriteU8(stream, emitter ? 1 : 0);
    return !emitter || emitter->Save(stream);
}

bool DEffectNode::Load(DStream* stream)
{
    ReleaseParts(); // a record read over an instance replaces its parts
    // Cleared first so that nothing noted by an earlier load can make this one expect records that
    // are not there.
    m_loaded = LoadedParts();
    m_fireId = 0;
    if (!DNode::Load(stream)) // the block and the links
        return false;
    // Keeps a later Prepare from building the parts a second time over the loaded ones.
    m_built = true;
    bool ok = true;
    // Both flame ids are read and dropped; reading them is still needed to reach the end node's
    // id.
    ReadNodeRef(stream, scene, &ok); // the flame links come from the fire's own list
    ReadNodeRef(stream, scene, &ok);
    endNode = ReadNodeRef(stream, scene, &ok);
    if (!ok)
        return false;
    // Null without a scene. DEfxAnimSprite::Load then returns null, so a record with a sprite
    // fails to load, while the snake further down is merely left out.
    DEfxRenderer* fx = scene ? scene->effectLayer : nullptr;
    if (m_loaded.flare && !(flare = DEfxFlare::Load(stream, fx)))
        return false;
    if (m_loaded.sprite && !(sprite = DEfxAnimSprite::Load(stream, fx)))
        return false;
    if (m_loaded.strip && !(strip = DEfxTrail::Load(stream, fx)))
        return false;
    if (m_loaded.sparks) {
        // Checked before it sizes anything: at the limit of 10000 sparks the block is 10000 * 52 =
        // 520000 bytes, far from overflowing 32 bits.
        const int32_t n = definition.spark.count;
        if (n < 1 || n > MaxSparks)
            return false;
        DBlock b(uint32_t(n) * (SparkBytes + 2 * sizeof(SparkVertex)));
        if (!b.Read(stream))
            return false;
        sparks.assign(size_t(n), Spark());
        sparkVertices.assign(size_t(n) * 2, SparkVertex{0, 0, 0, 0});
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t at = uint32_t(i) * SparkBytes;
            sparks[size_t(i)] = {b.Vec3(at), b.F32(at + 12), b.F32(at + 16)};
        }
        for (int32_t i = 0; i < 2 * n; ++i) {
            const uint32_t at = uint32_t(n) * SparkBytes + uint32_t(i) * uint32_t(sizeof(SparkVertex));
            const PVector3 p = b.Vec3(at);
            sparkVertices[size_t(i)] = {p.x, p.y, p.z, b.U32(at + 12)};
        }
        // Two vertices per spark. The buffer is write-only, so sparkVertices stays the readable
        // copy, and Save writes from that.
        DBufferDesc desc;
        desc.fvf = SparkFvf;
        desc.stride = sizeof(SparkVertex);
        desc.count = uint32_t(n) * 2;
        desc.usage = PGFX_USAGE_WRITEONLY | PGFX_USAGE_DYNAMIC;
        if (!space || !(sparkBuffer = space->CreateVertexBuffer(desc)) || !FillSparkBuffer())
            return false;
    }
    if (definition.ring.speed > 0.0f && scene && scene->effects)
        scene->effects->LoadRingResources(); // without them the ring is not drawn
    uint8_t hasEmitter = 0;
    if (!ReadU8(stream, &hasEmitter))
        return false;
    if (hasEmitter == 1) {
        if (scene && scene->effects && scene->effects->HasSound()) {
            if (!(emitter = scene->effects->LoadEffectSound(stream)))
                return false;
        } else { // no sound here: the record is passed over
            // Reading the 56 bytes keeps the stream in step for whatever follows this instance.
            DBlock skipped(DEffectSound::SavedBytes);
            if (!skipped.Read(stream))
                return false;
        }
    }
    // The fire is a node of the scene of its own; the snake starts afresh.
    if (m_fireId && scene) {
        auto* f = dynamic_cast<DFireNode*>(scene->FindNode(m_fireId));
        // A fire has a single owner, which deletes it. If the id names no fire, or one already
        // owned, the instance goes on without a fire and the load still succeeds.
        if (f && !f->owner) {
            fire = f;
            f->owner = this;
        }
    }
    // BuildSnake stands last in the condition, so it runs only when a snake is wanted, allowed by
    // the settings and has a renderer. Its failure does not fail the load: whatever it had made is
    // released and the pointer cleared, so that it is not released again later.
    if (definition.snake.texture != 0 && (g_Settings.flags & DSettings::FlagSnakeTrails) && !finished && fx &&
        !BuildSnake()) {
        if (snake)
            snake->Release();
        snake = nullptr;
    }
    return true;
}
