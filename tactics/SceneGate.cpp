// Jump gates of the tactical scene: the gate object, its opening, pulse and closing, its
// flash and screen box, its record, and the scene's gate operations (finding gates, the
// gates of the location, jumping ship groups in).

#include "tactics/SceneGate.h"

#include "effects/DEfxBase.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "strategy/UEntityRef.h"
#include "engine/DRingNode.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "platform/PRandom.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UFleet.h"
#include "strategy/UMission.h"
#include "strategy/UUniverse.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kLevelSpeed = 2.0f;   // open level per second
// A full pulse dies away in about 1.43 seconds.
constexpr float kPulseDecay = 0.7f;   // pulse per second
constexpr float kRecordRest = 0.1f;   // the faint glow of a closed record gate
// Must stay above zero: Update deletes a delete-when-closed gate whose level is exactly 0, so a
// jump point resting at 0 could vanish before anything opened it.
constexpr float kTemporaryRest = 0.0001f;

// A random unit vector: three values each rand/16384 - 1, normalised (never zero).
PVector3 RandomDirection()
{
    PVector3 d;
    do {
        d = {float(PRand()) / 16384.0f - 1.0f, float(PRand()) / 16384.0f - 1.0f, float(PRand()) / 16384.0f - 1.0f};
    } while (VecLength(d) < 1e-4f);
    return VecUnit(d);
}

// An orthonormal frame whose z axis is the direction, at the point.
void FrameAlong(PMatrix* out, const PVector3& at, const PVector3& direction)
{
    const PVector3 z = VecLength(direction) > 0.0f ? VecUnit(direction) : PVector3{0, 0, 1};
    // The helper axis must not be parallel to z, or the cross product below would vanish. For
    // direction (0,1,0) the helper becomes (1,0,0), giving x = (0,0,1) and y = (1,0,0).
    const PVector3 up = std::fabs(z.y) > 0.999f ? PVector3{1, 0, 0} : PVector3{0, 1, 0};
    const PVector3 x = VecUnit(VecCross(up, z));
    const PVector3 y = VecCross(z, x);
    PMatrixIdentity(out);
    // The axes fill the first three rows and the position the fourth, so a point (0,0,1) in this
    // frame lies one unit ahead of the gate.
    out->_11 = x.x, out->_12 = x.y, out->_13 = x.z;
    out->_21 = y.x, out->_22 = y.y, out->_23 = y.z;
    out->_31 = z.x, out->_32 = z.y, out->_33 = z.z;
    out->_41 = at.x, out->_42 = at.y, out->_43 = at.z;
}

// Some formation of the scene is on its way out through the gate (its ships not through yet).
bool FormationBoundFor(const TScene* s, const SceneGate* gate)
{
    if (!s)
        return false;
    for (const TFormation* f = s->firstFormation; f; f = f->nextFormation)
        if (f->exitGate == gate && f->memberCount > 0)
            return true;
    return false;
}

} // namespace

// ---- script-object part ------------------------------------------------------------------------

const char* SceneGate::GetName()
{
    if (linked) {
        const char* shown = linked->DisplayName();
        if (shown && *shown)
            return shown;
        return linked->Name();
    }
    return "gate";
}

bool SceneGate::GetVar(float* out, const char* name)
{
    if (name && strcasecmp(name, "gate") == 0) {
        // The output may be null, in which case the call only tells whether the name is known.
        if (out)
            *out = 1.0f;
        return true;
    }
    return false;
}

void SceneGate::HandleQuery(EntityQuery* query)
{
    if (!query || query->handled || query->code != QUERY_NAME)
        return;
    query->handled = 1;
    static_cast<NameQuery*>(query)->name = linked ? linked->Name() : "__gate__";
}

// ---- life ---------------------------------------------------------------------------------------

bool SceneGate::Init(TScene* s, int gateKind, ConduitGate* gateRecord)
{
    if (!s)
        return false;
    record = gateRecord;
    kind = gateKind;
    // Zero for a gate with a record. Load relies on this value to decide whether a conduit
    // reference and an index follow in the stream.
    temporary = gateRecord ? 0 : gateKind;
    if (gateRecord || gateKind == kRecordGate) {
        innerRadius = 10000.0f;
        outerRadius = 150000.0f;
    } else if (gateKind == kJumpPoint) {
        innerRadius = 6000.0f;
        outerRadius = 20000.0f;
    } else {
        innerRadius = 4000.0f;
        outerRadius = 0.0f;
    }
    if (!DCoronaNode::Init(s, innerRadius, Sprite1 | Sprite2, DColor{1.0f, 0.5f, 0.0f, 1.0f}, kTypeCode))
        return false;
    // Set only once the base node is initialised, so the destructor of a gate that failed before
    // this point finds no scene to detach from.
    tscene = s;

    if (gateRecord) {
        // The scene's list is a fixed array, so a full one makes the gate fail. Once the gate is
        // listed, a later failure in Init needs no undoing here: the caller deletes the gate and
        // the destructor takes it out again.
        if (s->gateCount >= TScene::kMaxGates)
            return false;
        s->gates[s->gateCount++] = this;
        s->AddPresent(this);
        // The record's vectors: position and direction at the celestial, position inside the
        // conduit.
        const PVector3 atBody = {gateRecord->vectors[0][0], gateRecord->vectors[0][1], gateRecord->vectors[0][2]};
        const PVector3 bodyDirection =
            VecUnit({gateRecord->vectors[1][0], gateRecord->vectors[1][1], gateRecord->vectors[1][2]});
        const PVector3 inConduit = {gateRecord->vectors[2][0], gateRecord->vectors[2][1], gateRecord->vectors[2][2]};
        // Inside a conduit the gate faces at right angles to both its position vector and the y
        // axis. A position of (100,0,0) gives (0,0,1). A position on the y axis gives a zero cross
        // product, hence the fallback below.
        PVector3 conduitDirection = VecUnit(VecCross(inConduit, PVector3{0.0f, 1.0f, 0.0f}));
        if (VecLength(conduitDirection) == 0.0f)
            conduitDirection = {0.0f, 0.0f, 1.0f};
        // The same record serves both ends. Within a conduit the gate stands at the inner position
        // and is linked to the celestial; elsewhere it stands at the celestial and is linked to
        // the conduit. The far end's placement is kept in the other pair of fields.
        if (s->conduit) {
            position = inConduit, direction = conduitDirection;
            otherPosition = atBody, otherDirection = bodyDirection;
            linked = gateRecord->celestial;
        } else {
            position = atBody, direction = bodyDirection;
            otherPosition = inConduit, otherDirection = conduitDirection;
            linked = gateRecord->conduit;
        }
        if (VecLength(direction) == 0.0f)
            direction = {0.0f, 0.0f, 1.0f};
    }

    // The flare that lights up the surroundings while the gate pulses.
    flare = s->effectLayer ? s->effectLayer->NewFlare() : nullptr;
    if (!flare)
        return false;
    flare->SetPreset(5, false);
    flare->flags |= 0x800;
    flare->glare = 4.0f;
    flare->visible = false;

    // The swirling disc that mirrors the sky, outside conduits where the battle keeps a cube map.
    if (!s->conduit && s->envMap) {
        ring = new DRingNode();
        if (!ring->Init(s, 20, 10) || !ring->Prepare()) {
            // The pointer is cleared after the delete because the destructor, which runs when the
            // caller discards the gate, would otherwise delete the ring again.
            delete ring;
            ring = nullptr;
            return false;
        }
        ring->SetParent(this);
        ring->envMap = s->envMap;
        ring->worldPosition = position;
    }

    openLevel = targetLevel = gateRecord ? kRecordRest : kTemporaryRest;
    RebuildWorld();
    return true;
}

SceneGate::~SceneGate()
{
    ReleaseParts();
    if (tscene) {
        TScene* s = tscene;
        for (int i = 0; i < s->gateCount; ++i) {
            if (s->gates[i] != this)
                continue;
            // Later gates move down one place, so the list stays dense and keeps its order. Save
            // depends on that order when it writes the neighbours.
            for (int j = i; j + 1 < s->gateCount; ++j)
                s->gates[j] = s->gates[j + 1];
            s->gates[--s->gateCount] = nullptr;
            break;
        }
        // From here on, the pointers that the scene, its ships and its formations may hold to this
        // gate are dropped, since they would dangle once the destructor ends.
        if (s->hoverGate == this)
            s->hoverGate = nullptr;
        if (s->selectedGate == this)
            s->selectedGate = nullptr;
        if (s->arrivalGate == this)
            s->arrivalGate = nullptr;
        if (s->pendingJumpGate == this)
            s->pendingJumpGate = nullptr;
        for (TShip* ship = s->firstShip; ship; ship = ship->nextShip)
            if (ship->jumpGate == this)
                ship->jumpGate = nullptr;
        TFormation::GateGone(s, this);
        s->ForgetObject(this);
        tscene = nullptr;
    }
}

void SceneGate::ReleaseParts()
{
    // The vortex and the flare are given back through Release, while the ring belongs to the gate
    // alone and is deleted. Each pointer is nulled, so a second call does nothing.
    if (vortex) {
        vortex->Release();
        vortex = nullptr;
    }
    if (flare) {
        flare->Release();
        flare = nullptr;
    }
    if (ring) {
        DRingNode* r = ring;
        ring = nullptr;
        delete r;
    }
}

void SceneGate::PlaceAt(const PVector3& at, const PVector3& towards)
{
    position = at;
    direction = VecLength(towards) > 0.0f ? VecUnit(towards) : PVector3{0.0f, 0.0f, 1.0f};
    RebuildWorld();
}

void SceneGate::RebuildWorld()
{
    // The local and world matrices are the same because position and direction are already in
    // world space. For a gate with a parent, Update first copies the parent's placement into them.
    FrameAlong(&local, position, direction);
    world = local;
    worldPosition = position;
}

// ---- opening and closing -------------------------------------------------------------------------

int SceneGate::Open(bool immediate)
{
    // Only the first user starts the opening; later ones just raise the count. Each Open therefore
    // needs its own Close before the gate can shut.
    if (useCount == 0) {
        // Reopening during the closing delay cancels the pending close. The vortex from the
        // earlier opening may still be held then, so it is released below before the new one
        // replaces it.
        closePending = 0;
        targetLevel = 1.0f;
        if (!immediate) {
            pulse = 1.0f;
            pulseAmplitude = 1.0f;
        }
        if (tscene) {
            tscene->SpawnEffectByNumber(kOpenEffect, 1.0f, &position.x);
            if (DEffectNode* e = tscene->SpawnEffectByNumber(kVortexEffect, 1.0f, &position.x)) {
                if (vortex)
                    vortex->Release();
                vortex = e;
                // This reference keeps the effect valid for as long as the gate points to it; the
                // matching Release comes at closing or in ReleaseParts.
                ++vortex->refCount;
            }
        }
        if (immediate)
            openLevel = targetLevel;
    }
    return ++useCount;
}

int SceneGate::Close(float delay)
{
    // An unmatched Close is ignored, so the count cannot go below zero.
    if (useCount == 0)
        return 0;
    if (--useCount == 0) {
        // Only the timer is armed here. The level, the vortex and the closing effect change in
        // Update once the delay has run out.
        closePending = 1;
        closeDelay = delay;
    }
    return useCount;
}

void SceneGate::StartPulse(float amplitude)
{
    pulse = 1.0f;
    pulseAmplitude = amplitude;
}

float SceneGate::FlashStrength() const
{
    // The flash rises steeply and fades slowly. As the pulse falls from 1 to 0.98 the first branch
    // climbs from 0 to 1, in about 0.03 seconds. The second starts at 0.98 x 1.0204082 = 1 and
    // falls in a straight line, giving 0.5 at a pulse of 0.49.
    const float t = pulse > 0.98f ? (1.0f - pulse) * 50.0f : pulse * 1.0204082f;
    return t * pulseAmplitude;
}

void SceneGate::Update(float dt)
{
    if (parent) {
        position = parent->worldPosition;
        PVector3 ahead;
        // A point one unit along the parent's z axis, less the parent's position, gives the facing
        // direction. The result is normalised because the parent's matrix may be scaled.
        TransformPoint(&ahead, PVector3{0.0f, 0.0f, 1.0f}, parent->world);
        direction = VecUnit(VecSub(ahead, position));
    }
    glowAxis = VecScale(direction, outerRadius);

    if (closePending) {
        // The delay keeps running below zero while a formation holds the gate open, so the gate
        // closes at the first update after the last such formation is done.
        closeDelay -= dt;
        // A gate another formation is still bound for stays open for it (the formation that
        // went through let it go; the next opens it again as it goes).
        if (closeDelay <= 0.0f && !FormationBoundFor(tscene, this)) {
            targetLevel = deleteWhenClosed ? 0.0f : kRecordRest;
            StartPulse(1.0f);
            closePending = 0;
            if (vortex) {
                vortex->Release();
                vortex = nullptr;
            }
            if (tscene)
                tscene->SpawnEffectByNumber(kCloseEffect, 1.0f, &position.x);
        }
    }

    // The min and max make the level land exactly on its target instead of swinging around it. The
    // deletion test below compares with exactly 0 and depends on this.
    if (openLevel < targetLevel)
        openLevel = std::min(openLevel + kLevelSpeed * dt, targetLevel);
    else if (openLevel > targetLevel)
        openLevel = std::max(openLevel - kLevelSpeed * dt, targetLevel);

    if (deleteWhenClosed && openLevel == 0.0f) {
        // The object no longer exists after this line, so no member may be touched on the way out.
        // A caller must not use the gate after an update that could delete it.
        delete this;
        return;
    }

    pulse = std::max(pulse - kPulseDecay * dt, 0.0f);
    const float f = FlashStrength();

    // The flash swells the glow to up to three times its normal size: an open jump point of inner
    // radius 6000 reaches 18000 at full strength.
    size = (2.0f * f + 1.0f) * innerRadius * openLevel;
    // Rescales levels 0.1 to 1 onto 0 to 1, so a record gate at rest counts as closed and 0.55
    // counts as half open.
    const float opened = std::max(openLevel - kRecordRest, 0.0f) * 1.1111112f;
    if (ring) {
        ring->envMap = tscene ? tscene->envMap : nullptr;
        ring->worldPosition = position;
        // The small exponent makes the disc spread almost at once: at an opening of 0.001 it
        // already has half its full radius. At 0 the radius is 0, so the disc disappears.
        ring->radius = std::pow(opened, 0.1f) * innerRadius * 0.3f;
        ring->level = (0.5f * f + 1.0f) * opened;
    }

    glowColours[0] = {1.0f - 0.1f * f, 0.5f + 0.2f * f, f, 1.0f};
    glowColours[1] = {0.4f + 0.6f * f, 0.1f + 0.6f * f, f, 1.0f};
    glowColours[2] = {1.0f - 0.1f * f, 0.7f, 0.4f + 0.6f * f, 1.0f};
    // Exchanging green and blue gives conduit scenes a different tint: the resting orange (1, 0.5,
    // 0) becomes (1, 0, 0.5).
    if (tscene && tscene->conduit)
        for (DColor& c : glowColours)
            std::swap(c.g, c.b);
    for (int i = 0; i < 2; ++i)
        if (sprites[i])
            sprites[i]->color = glowColours[i];
    colour = glowColours[2];

    if (f > 0.0f) {
        if (flare) {
            flare->visible = true;
            flare->position = position;
            flare->size = f * 10000.0f;
        }
        if (kind != kSmallGate && tscene && tscene->effects) {
            // With the view split in thirds, passes 1 to 3 each measure the distance from their
            // own eye point. Otherwise the single pass 0 uses the scene camera.
            const bool thirds = space && space->Thirds();
            for (int pass = thirds ? 1 : 0; pass <= (thirds ? 3 : 0); ++pass) {
                const PVector3 eye = pass == 0 ? tscene->cameraPosition : tscene->slotEye[pass];
                const PVector3 away = VecSub(eye, position);
                // The flash is at full strength within 10000 units and weakens with distance
                // beyond that. At 20000 the divisor is 4, and as the result is squared below, a
                // full flash adds only 1/16 of the colour.
                const float s = f / std::max(1.0f, 1e-8f * VecDot(away, away));
                const DColor& c = glowColours[0];
                tscene->effects->AddScreenFlash(pass, 1, DColor{s * s * c.r, s * s * c.g, s * s * c.b, c.a});
            }
        }
    } else if (flare) {
        flare->visible = false;
    }

    RebuildWorld();
    DCoronaNode::Update(dt);
}

void SceneGate::Cull()
{
    DCoronaNode::Cull();
    UpdateScreenBox(space ? std::clamp<int>(space->monitor, 0, 3) : 0);
}

void SceneGate::UpdateScreenBox(int vp)
{
    vp = std::clamp(vp, 0, 3);
    // Cleared first, so a gate that is not projected counts as off screen. Its old box values stay
    // in the array and are meaningful only while this mark is set.
    onScreenIn[vp] = 0;
    onScreen = 0;
    if (!space)
        return;
    PVector3 screen;
    PMatrix none;
    PMatrixIdentity(&none);
    // The position is already in world space, so an identity world matrix keeps a transform left
    // from earlier drawing out of the projection.
    space->SetWorld(none);
    const uint32_t bits = space->Project(position, &screen);
    if ((bits & 7) == 7) {
        const float half = 20.0f * space->uiScale;
        screenBox[vp][0] = screen.x - half;
        screenBox[vp][1] = screen.y - half;
        screenBox[vp][2] = screen.x + half;
        screenBox[vp][3] = screen.y + half;
        screenBox[vp][4] = screen.z;
        onScreenIn[vp] = 1;
    }
    // The overall mark is gathered from all four viewports, so updating one does not hide a gate
    // still visible in another.
    for (uint8_t v : onScreenIn)
        onScreen |= v;
}

// ---- record -------------------------------------------------------------------------------------

void SceneGate::GetBlock(const DBlock& b)
{
    // Fields are read in the same order and widths as PutBlock writes them: 114 bytes after the
    // base block. A change to one method must be made in the other and in the block size.
    DCoronaNode::GetBlock(b);
    uint32_t at = DCoronaNode::kBlockSize;
    kind = b.I32(at), at += 4;
    temporary = b.I32(at), at += 4;
    position = b.Vec3(at), at += 12;
    direction = b.Vec3(at), at += 12;
    otherPosition = b.Vec3(at), at += 12;
    otherDirection = b.Vec3(at), at += 12;
    innerRadius = b.F32(at), at += 4;
    outerRadius = b.F32(at), at += 4;
    // Open and Close test the count against exactly 0, so a negative stored value is raised to 0.
    // The levels and the pulse are likewise held within 0 to 1.
    useCount = std::max(0, b.I32(at)), at += 4;
    openLevel = std::clamp(b.F32(at), 0.0f, 1.0f), at += 4;
    targetLevel = std::clamp(b.F32(at), 0.0f, 1.0f), at += 4;
    pulse = std::clamp(b.F32(at), 0.0f, 1.0f), at += 4;
    pulseAmplitude = b.F32(at), at += 4;
    closePending = b.Flag(at), at += 1;
    closeDelay = b.F32(at), at += 4;
    deleteWhenClosed = b.Flag(at), at += 1;
    arrivalPoint = b.Vec3(at), at += 12;
    arrivalDirection = b.Vec3(at), at += 12;
}

void SceneGate::PutBlock(DBlock& b) const
{
    DCoronaNode::PutBlock(b);
    uint32_t at = DCoronaNode::kBlockSize;
    b.PutI32(at, kind), at += 4;
    b.PutI32(at, temporary), at += 4;
    b.PutVec3(at, position), at += 12;
    b.PutVec3(at, direction), at += 12;
    b.PutVec3(at, otherPosition), at += 12;
    b.PutVec3(at, otherDirection), at += 12;
    b.PutF32(at, innerRadius), at += 4;
    b.PutF32(at, outerRadius), at += 4;
    b.PutI32(at, useCount), at += 4;
    b.PutF32(at, openLevel), at += 4;
    b.PutF32(at, targetLevel), at += 4;
    b.PutF32(at, pulse), at += 4;
    b.PutF32(at, pulseAmplitude), at += 4;
    b.PutFlag(at, closePending), at += 1;
    b.PutF32(at, closeDelay), at += 4;
    b.PutFlag(at, deleteWhenClosed), at += 1;
    b.PutVec3(at, arrivalPoint), at += 12;
    b.PutVec3(at, arrivalDirection), at += 12;
}

bool SceneGate::Save(DStream* stream)
{
    if (!DCoronaNode::Save(stream))
        return false;
    const uint32_t scriptId = GetId();
    stream->Write(&scriptId, 4);
    // Finds this gate's place so that its neighbours can be written. A gate outside the list keeps
    // -1 and writes two null references, as does a gate alone in it.
    int prevIndex = -1;
    TScene* s = tscene;
    if (s)
        for (int i = 0; i < s->gateCount; ++i)
            if (s->gates[i] == this)
                prevIndex = i;
    WriteNodeRef(stream, s && prevIndex > 0 ? s->gates[prevIndex - 1] : nullptr);
    WriteNodeRef(stream, s && prevIndex >= 0 && prevIndex + 1 < s->gateCount ? s->gates[prevIndex + 1] : nullptr);
    if (record) {
        WriteEntityRef(stream, record->conduit);
        // A record has no reference of its own in the stream. It is stored as its conduit and its
        // position among that conduit's gates, from which Load finds it again.
        int32_t index = -1, n = 0;
        if (record->conduit)
            for (const ConduitGate& g : record->conduit->gates) {
                if (&g == record)
                    index = n;
                ++n;
            }
        stream->Write(&index, 4);
    }
    WriteEntityRef(stream, linked);
    WriteNodeRef(stream, ring);
    // The flare is written in place rather than as a node reference, so a byte tells Load whether
    // its data follows.
    const uint8_t hasFlare = flare ? 1 : 0;
    stream->Write(&hasFlare, 1);
    if (flare && !flare->Save(stream))
        return false;
    WriteNodeRef(stream, vortex);
    WriteEntityRef(stream, destination);
    return true;
}

bool SceneGate::Load(DStream* stream)
{
    if (!DCoronaNode::Load(stream))
        return false;
    uint32_t scriptId = 0;
    if (stream->Read(&scriptId, 4) != 4)
        return false;
    SetId(scriptId);
    tscene = dynamic_cast<TScene*>(scene);
    bool ok = true;
    ReadNodeRef(stream, scene, &ok); // the list order is the scene's gate references
    ReadNodeRef(stream, scene, &ok);
    if (!ok)
        return false;
    record = nullptr;
    if (temporary == 0) {
        UEntity* conduitEntity = ReadEntityRef(stream, &ok);
        if (!ok || !conduitEntity || conduitEntity->kind != KIND_CONDUIT)
            return false;
        int32_t index = -1;
        if (stream->Read(&index, 4) != 4)
            return false;
        auto* c = static_cast<UConduit*>(conduitEntity);
        // The index comes from the stream and is checked before use, since advancing an iterator
        // past the end is undefined.
        if (index < 0 || index >= int32_t(c->gates.size()))
            return false;
        auto it = c->gates.begin();
        std::advance(it, index);
        record = &*it;
    }
    linked = ReadEntityRef(stream, &ok);
    ring = dynamic_cast<DRingNode*>(ReadNodeRef(stream, scene, &ok));
    if (ring)
        ring->envMap = tscene ? tscene->envMap : nullptr;
    uint8_t hasFlare = 0;
    if (!ok || stream->Read(&hasFlare, 1) != 1)
        return false;
    if (flare)
        flare->Release();
    flare = nullptr;
    if (hasFlare && !(flare = DEfxFlare::Load(stream, scene ? scene->effectLayer : nullptr)))
        return false;
    vortex = dynamic_cast<DEffectNode*>(ReadNodeRef(stream, scene, &ok));
    // Takes the gate's own reference, as Open does, to balance the later Release.
    if (vortex)
        ++vortex->refCount;
    destination = ReadEntityRef(stream, &ok);
    if (!ok)
        return false;
    // The search keeps a gate already listed from being entered twice.
    if (tscene && tscene->gateCount < TScene::kMaxGates &&
        std::find(tscene->gates, tscene->gates + tscene->gateCount, this) == tscene->gates + tscene->gateCount)
        tscene->gates[tscene->gateCount++] = this;
    RebuildWorld();
    return true;
}

// ---- the scene's gate operations -----------------------------------------------------------------

SceneGate* TScene::FindGate(const ConduitGate* record)
{
    if (!record)
        return nullptr;
    // Records are matched by address, so this works only while they stay where they were when the
    // gate was made.
    for (int i = 0; i < gateCount; ++i)
        if (gates[i] && gates[i]->record == record)
            return gates[i];
    return nullptr;
}

SceneGate* TScene::FindGateByName(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < gateCount; ++i)
        if (gates[i] && gates[i]->linked && gates[i]->linked->Name() && strcasecmp(gates[i]->linked->Name(), name) == 0)
            return gates[i];
    return nullptr;
}

bool TScene::CreateGates()
{
    if (!g_universe || !location)
        return true;
    EntityList conduits;
    // Inside a conduit only that conduit's gates are made, and all of them. Elsewhere every
    // conduit is searched, but only gates at the current location are kept.
    if (conduit)
        conduits.Append(conduit);
    else
        g_universe->CollectOfKind(KIND_CONDUIT, &conduits);
    for (UEntity* e : conduits) {
        auto* c = static_cast<UConduit*>(e);
        // Taken by reference because the gate stores the record's address; a local copy would be
        // gone after the loop step.
        for (ConduitGate& g : c->gates) {
            if (!conduit && g.celestial != location)
                continue;
            auto* gate = new SceneGate();
            if (!gate->Init(this, SceneGate::kRecordGate, &g) || !gate->PrepareTree()) {
                delete gate;
                return false;
            }
        }
    }
    return true;
}

SceneGate* TScene::JumpInShips(TShip* const* ships, int count, const FleetEntry* point, float delay, bool* taken)
{
    // Cleared up front, so each early return below reports that the ships were not taken over.
    if (taken)
        *taken = false;
    SceneGate* gate = nullptr;
    bool made = false;
    // A point naming a gate must find it in the scene, and the call fails if it does not. All
    // other arrivals get a temporary jump point made for them.
    if (point && point->gate && !point->gateName.empty()) {
        gate = FindGateByName(point->gateName.c_str());
        if (!gate)
            return nullptr;
    } else {
        gate = new SceneGate();
        if (!gate->Init(this, SceneGate::kJumpPoint, nullptr)) {
            delete gate;
            return nullptr;
        }
        if (point && point->used) {
            gate->PlaceAt({point->vectors[0][0], point->vectors[0][1], point->vectors[0][2]},
                          {point->vectors[1][0], point->vectors[1][1], point->vectors[1][2]});
        } else {
            const PVector3 d = RandomDirection();
            // The gate is set 80000 units back along its own direction, so it faces the origin.
            // Direction (0,0,1) puts it at (0,0,-80000).
            gate->PlaceAt(VecScale(d, -80000.0f), d);
        }
        if (!gate->PrepareTree()) {
            delete gate;
            return nullptr;
        }
        gate->deleteWhenClosed = 1;
        gate->active = false;
        made = true;
    }

    auto* formation = new TFormation();
    if (!formation->Init(this)) {
        delete formation;
        // Only a jump point made by this call is deleted; a gate found by name belongs to the
        // scene.
        if (made)
            delete gate;
        return nullptr;
    }
    for (int i = 0; i < count; ++i)
        if (ships[i])
            formation->AddMember(ships[i]);
    formation->gateToUse = gate;
    formation->arrivalDelay = delay;
    formation->requestedManeuver = TFormation::ManeuverRecord(TFormation::kJumpInManeuver);
    formation->Arrange(false);
    if (point && point->used)
        formation->PlaceAtJumpPoint(*point);
    // A formation too small to hold lets its members go at its first update, and the jump
    // point made for it with it: the gate is given back only while it stands (the camera
    // would turn to a gate gone).
    const uint32_t gateId = gate->id;
    if (taken)
        *taken = true;
    if (formation->active)
        formation->Update(0.0f);
    // The gate is looked up again by number because the update may have deleted it. A null result
    // with taken set means the ships were accepted but the gate is gone.
    return dynamic_cast<SceneGate*>(FindNode(gateId));
}

SceneGate* TScene::JumpInPlayerFleet(const FleetEntry* point)
{
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    TShip* first = nullptr;
    // The first ship of the player's race that belongs to a fleet decides which fleet arrives.
    // Without one there is nothing to bring in.
    for (TShip* s = firstShip; s && !first; s = s->nextShip)
        if (s->RaceIndex() == player && s->fleet)
            first = s;
    if (!first)
        return nullptr;
    FleetEntry copy;
    // Work goes on with a copy, since the entry gate below may override the point and the caller's
    // own must stay unchanged.
    if (point)
        copy = *point;
    if (ConduitGate* entry = first->fleet->kind == KIND_FLEET ? static_cast<UFleet*>(first->fleet)->GetEntryGate()
                                                                : nullptr) {
        SceneGate* gate = FindGate(entry);
        if (!gate || !gate->linked)
            return nullptr;
        // The fleet's entry gate takes precedence over the given point. Filling in its linked name
        // makes JumpInShips find this same kind of scene gate by name instead of making a jump
        // point.
        copy.used = 1;
        copy.gate = 1;
        copy.gateName = gate->linked->Name();
    }
    TShip* ships[kSlots * 4];
    const int n = CollectFleetShips(first->fleet, ships, int(std::size(ships)));
    SceneGate* gate = JumpInShips(ships, n, &copy, 3.0f);
    // An arrival gate already chosen is kept. The pointer may be held because the gate's
    // destructor clears it.
    if (gate && !arrivalGate)
        arrivalGate = gate;
    return gate;
}
