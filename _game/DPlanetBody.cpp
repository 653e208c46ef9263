/*
 * Draws a planet as a spinning sphere, with an atmosphere disc and, where the celestial names one,
 * a ring node. Init starts with an empty mesh; SetVisible brings in the real mesh and textures and
 * lets them go again, so a hidden body holds little more than its numbers. Update turns the
 * sphere, and Cull writes the screen rectangle and onScreen flag into the owning DPlanet, which
 * DrawGlow relies on. Planet, body and rings point at each other without owning, and their
 * destructors clear those links.
 */
#include "_game/DPlanetBody.h"

#include "_game/DBodyNodeHelpers.h"
#include "_game/DPlanet.h"
#include "_game/ASystem.h"
#include "engine/DLoadFailure.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DBlock.h"
#include "engine/DConstants.h"
#include "engine/DLight.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DMeshPartNode.h"
#include "engine/DRenderStats.h"
#include "engine/DNodeFactory.h"
#include "strategy/UEntityRef.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DTexture.h"
#include "engine/DIndexBuffer.h"
#include "engine/DVertexBuffer.h"
#include "platform/PRandom.h"
#include "strategy/UCelestial.h"
#include "strategy/UEntity.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

using namespace bodyNodes;

namespace {

// Block offsets of the nodes' own fields.
namespace bodyAt {
// The surface name fills 52 bytes from 1091, so radius follows at 1143. These are positions in
// saved data and must not move.
constexpr uint32_t surface = 1091, surfaceSize = 52, radius = 1143, dayTime = 1147, spinAngle = 1151,
                   spinSpeed = 1155, orientation = 1159;
}
namespace ringsAt {
constexpr uint32_t inner = 1091, outer = 1095;
}

} // namespace

// =============================================================================================
// DPlanetBody

ASystem* DPlanetBody::System() const { return dynamic_cast<ASystem*>(scene); }

DPlanetBody::~DPlanetBody()
{
    DropTextures();
    // Planet and rings may already be gone, so both are checked against the scene before their
    // back links are touched.
    if (StillInScene(scene, planet) && planet->planetBody == this)
        planet->planetBody = nullptr;
    if (StillInScene(scene, rings) && rings->body == this)
        rings->body = nullptr;
}

void DPlanetBody::DropTextures()
{
    if (surfaceTexture)
        surfaceTexture->Release();
    if (bumpTexture)
        bumpTexture->Release();
    // Clearing the pointers makes a second call harmless; the destructor, SetVisible and Load all
    // come through here.
    surfaceTexture = bumpTexture = nullptr;
}

bool DPlanetBody::Init(DPlanet* owner)
{
    ASystem* s = owner->System();
    // The empty mesh lets the node exist without loading a surface until SetVisible(true) asks for
    // one.
    DMesh* empty = DMesh::CreateNull(s->space);
    if (!empty)
        return false;
    const bool ok = DMeshNode::Init(s, empty, owner, NodePlanetBody);
    empty->Release();
    if (!ok)
        return false;
    SetEnvMapFlag(true);
    // celestial and planet must be set before the rings are made, because DPlanetRings::Init reads
    // both from this body. It also enters itself in rings, so nothing is assigned here.
    celestial = owner->celestial;
    planet = owner;
    surfaceName = celestial->Mesh;
    if (celestial->RingName[0]) {
        auto* r = new DPlanetRings();
        if (!r->Init(this))
            return false;
    }
    UpdateFromCelestial();
    active = false;
    // This angle does not last: DPlanet::Init goes on to UpdateOrbitPosition, which calls
    // UpdateFromCelestial again and puts the celestial's own angle back.
    spinAngle = RandomAngle2Pi();
    return true;
}

void DPlanetBody::UpdateFromCelestial()
{
    radius = celestial->Radius * kRadiusScale;
    dayTime = celestial->DayLength * kDaySeconds;
    // The size is part of the orientation matrix, so a changed radius takes effect only when this
    // is rebuilt. localScales is set along with it because the local matrix now carries a scale.
    orientation = MatrixMultiply(MatrixScaling({radius, radius, radius}), Rotation(celestial->Orientation));
    spinAngle = celestial->GetSpinAngle();
    localScales = true;
}

void DPlanetBody::StartSpinAnimation(bool random)
{
    ASystem* s = System();
    const float time = s && s->orbitTime > 0.0f ? s->orbitTime : 2.0f;
    const float target = random ? float(PLookRand()) * kTwoPi / 32768.0f - kPi : WrapPi(celestial->GetSpinAngle());
    spinAngle = WrapPi(spinAngle);
    // Turns the shorter way, as the orbit does: from 1 to -1 radian in 2 seconds gives a speed of
    // -1 radian a second.
    spinSpeed = WrapPi(target - spinAngle) / time;
}

bool DPlanetBody::HasAtmosphere() const
{
    if (!celestial)
        return false;
    const float* a = celestial->AtmosColor;
    // Black with a fourth value of 1 means no atmosphere. A difference in any one component is
    // enough to count as having one.
    return !(a[0] == 0.0f && a[1] == 0.0f && a[2] == 0.0f && a[3] == 1.0f);
}

void DPlanetBody::SetVisible(bool on)
{
    // Comes before the early return, so the rings take the new state even when the body's own does
    // not change.
    if (rings)
        rings->SetVisible(on);
    if (on == active)
        return;
    if (on) {
        // A mesh of the surface's name is optional (without one the sphere is made here).
        const DLoadFailure before = LastLoadFailure();
        // The failure state is noted before the attempt, so that a missing mesh, which is
        // expected, can be taken back out without losing an earlier real failure.
        const uint64_t noted = LoadFailuresNoted();
        DMesh* m = space->GetMesh(surfaceName.c_str());
        DTexture* surface = nullptr;
        DTexture* bump = nullptr;
        if (!m) {
            ForgetOptionalLoadFailure(before, noted);
            // The angles cover a full turn and run from pole to pole, so the section is a whole
            // sphere.
            m = DMesh::CreateSphereSection(space, 0.0f, kTwoPi, 1, 30, kPi / 2, -kPi / 2, 1, 20, 0.0f, 1.0f, 0.0f, 1.0f,
                                           true, false, 0x212);
            surface = space->GetTexture(surfaceName.c_str());
            if (space->shadersAvailable) {
                // The bump map lies in a "bump" folder beside the surface texture.
                std::string path = surfaceName;
                // Either kind of slash ends the folder part. A name like "maps\rock" leads to
                // "maps\bump\rock", and a plain "rock" to "bump\rock".
                const size_t slash = path.find_last_of("\\/");
                const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
                const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
                const DLoadFailure beforeBump = LastLoadFailure();
                const uint64_t notedBeforeBump = LoadFailuresNoted();
                bump = space->GetTexture((dir + "bump\\" + file).c_str());
                if (!bump)
                    ForgetOptionalLoadFailure(beforeBump, notedBeforeBump);
            }
        }
        // On failure the references taken here are given back and active stays false, so a later
        // call tries again from the start.
        if (!m || !SetMesh(m)) {
            if (m)
                m->Release();
            if (surface)
                surface->Release();
            if (bump)
                bump->Release();
            return;
        }
        m->Release(); // the node holds its own reference
        // The old textures go only once the new mesh is in place; assigning over them without this
        // would lose their references.
        DropTextures();
        surfaceTexture = surface;
        bumpTexture = bump;
    } else {
        // Swapping in the empty mesh gives up the node's hold on the real one.
        DMesh* empty = DMesh::CreateNull(space);
        if (empty) {
            SetMesh(empty);
            empty->Release();
        }
        DropTextures();
    }
    // Done after the mesh swap, so the flag reaches the parts of the mesh now in use.
    active = on;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        p->active = on;
}

void DPlanetBody::SetSurface(const char* name)
{
    // A null or empty name brings back the celestial's own surface.
    const std::string wanted = name && *name ? name : celestial->Mesh;
    if (strcasecmp(wanted.c_str(), surfaceName.c_str()) == 0)
        return;
    const bool was = active;
    // SetVisible reads surfaceName only when it goes from hidden to shown, so the body is hidden
    // first and then restored. A body that was hidden stays so and loads the new surface when next
    // shown.
    SetVisible(false);
    surfaceName = wanted;
    SetVisible(was);
}

void DPlanetBody::Update(float dt)
{
    ASystem* s = System();
    // Under a movie's control neither the angle nor the local matrix is touched, so a matrix set
    // from outside stands.
    if (!planet || !planet->movieControlled) {
        if (s && s->orbitAnimating)
            spinAngle += dt * spinSpeed;
        else if (!(s && s->approach) && dayTime != 0.0f)
            spinAngle = std::fmod(dt / dayTime * kTwoPi + spinAngle, kTwoPi);
        // The spin comes before the orientation, so the planet turns about its own axis and is
        // tilted afterwards. With a dayTime of 40, a dt of 0.5 turns it by about 0.079 radians.
        local = MatrixMultiply(RotY(-spinAngle), orientation);
    }
    DMeshNode::Update(dt);
}

void DPlanetBody::Cull()
{
    ASystem* s = System();
    if (!planet || !s || planet->closeView || s->hideBackground) {
        // Clearing the flag also stops the glow and the widening of the pick rectangle, which both
        // depend on it.
        if (planet)
            planet->onScreen = false;
        DMeshNode::Cull();
        return;
    }
    DMeshNode::Cull();
    PVector3 mn, mx;
    planet->onScreen = s->ProjectSphere(world, &mn, &mx);
    planet->rectMin = mn;
    planet->rectMax = mx;
    if (planet->onScreen)
        space->Project(worldPosition, &planet->screenPos);
}

void DPlanetBody::Render()
{
    ASystem* s = System();
    // The star lights depend on where the lit body stands, so they are set anew for this one just
    // before it is drawn.
    if (s)
        s->SetStarLights(worldPosition);
    // surfaceTexture is null when SetVisible found a mesh of the surface's name; such a mesh keeps
    // the textures it came with.
    if (mesh && surfaceTexture) {
        DTexture* primary[1] = {surfaceTexture};
        DTexture* secondary[1] = {bumpTexture};
        mesh->SetTextures(primary, secondary, 1, PGFX_TADDRESS_WRAP, PGFX_TADDRESS_WRAP);
    }
    DMeshNode::Render();
}

void DPlanetBody::DrawGlow()
{
    ASystem* s = System();
    if (!s || !active || !planet || !planet->onScreen || !HasAtmosphere() || !s->discIndices || !s->discVertices)
        return;
    const float* a = celestial->AtmosColor;
    // The tint is the atmosphere's colour for this one call and goes back to white at once, so
    // that bodies lit later are not coloured by it.
    s->starTint = {a[0], a[1], a[2], a[3]};
    s->SetStarLights(worldPosition);
    s->starTint = {1, 1, 1, 1};
    // The eye's distance in body radii. At 1.1 or less the disc would lie level with the eye or
    // behind it, and at 1 the root below would be zero.
    const float d = VecLength(VecSub(s->cameraPosition, worldPosition)) / radius;
    if (!(d > 1.1f))
        return;
    // The cone from the eye that touches the sphere widens by 1 / sqrt(d * d - 1) per unit of
    // distance, and the disc lies d - 1.1 radii away. At d = 2 that is 0.9 / 1.732, so a body of
    // radius 100 gets a scale of about 52.
    const float scale = radius * (d - 1.1f) / std::sqrt(d * d - 1.0f);
    // The disc faces the eye 1.1 radii in front of the body's centre (its +z towards the
    // eye, so its normals make the near hemisphere), its ring of radius 1 on the body's
    // silhouette; the rim beyond is the haze seen against space.
    PMatrix look, lookInv;
    const PVector3 up = {0, 1, 0};
    // The view stands at the body and looks towards the camera; its inverse carries the disc from
    // that frame into the world. If there is no inverse, the glow is left out for this frame.
    PMatrixLookAtLH(&look, &worldPosition, &s->cameraPosition, &up);
    float det = 0;
    if (!PMatrixInverse(&lookInv, &det, &look))
        return;
    const PMatrix w = MatrixMultiply(MatrixMultiply(MatrixScaling({scale, scale, scale}),
                                                    MatrixTranslation(0, 0, 1.1f * radius)),
                                     lookInv);
    space->SetWorld(w);
    // No buffers are selected here, so the scene's disc vertices and indices must already be set
    // on the device.
    space->device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, uint32_t(s->discVertexCount), 0,
                                        uint32_t(s->discTriangleCount));
    space->CountTriangles(uint32_t(s->discTriangleCount));
}

void DPlanetBody::GetBlock(const DBlock& b)
{
    DMeshNode::GetBlock(b);
    // One byte longer than the field, so a name that fills all 52 bytes still ends in a zero.
    char name[bodyAt::surfaceSize + 1] = {};
    std::memcpy(name, b.Data() + bodyAt::surface, bodyAt::surfaceSize);
    surfaceName = name;
    radius = b.F32(bodyAt::radius);
    dayTime = b.F32(bodyAt::dayTime);
    spinAngle = b.F32(bodyAt::spinAngle);
    spinSpeed = b.F32(bodyAt::spinSpeed);
    orientation = b.Matrix(bodyAt::orientation);
}

void DPlanetBody::PutBlock(DBlock& b) const
{
    DMeshNode::PutBlock(b);
    // Room for 51 characters and the terminator.
    std::memcpy(const_cast<uint8_t*>(b.Data()) + bodyAt::surface, surfaceName.c_str(),
                std::min<size_t>(surfaceName.size(), 51));
    b.PutF32(bodyAt::radius, radius);
    b.PutF32(bodyAt::dayTime, dayTime);
    b.PutF32(bodyAt::spinAngle, spinAngle);
    b.PutF32(bodyAt::spinSpeed, spinSpeed);
    b.PutMatrix(bodyAt::orientation, orientation);
}

bool DPlanetBody::Load(DStream* stream)
{
    if (!DMeshNode::Load(stream))
        return false;
    bool ok = true;
    // Same order as in Save. The rings may be null, while celestial and planet are required at the
    // end.
    celestial = dynamic_cast<UCelestial*>(ReadEntityRef(stream, &ok));
    planet = dynamic_cast<DPlanet*>(ReadNodeRef(stream, scene, &ok));
    rings = dynamic_cast<DPlanetRings*>(ReadNodeRef(stream, scene, &ok));
    if (!ok)
        return false;
    DropTextures();
    surfaceTexture = LoadTextureRef(*stream, space);
    return celestial && planet;
}

bool DPlanetBody::Save(DStream* stream)
{
    if (!DMeshNode::Save(stream))
        return false;
    WriteEntityRef(stream, celestial);
    WriteNodeRef(stream, planet);
    WriteNodeRef(stream, rings);
    SaveTextureRef(*stream, surfaceTexture);
    return true;
}

// =============================================================================================
// DPlanetRings

ASystem* DPlanetRings::System() const { return dynamic_cast<ASystem*>(scene); }

DPlanetRings::~DPlanetRings()
{
    if (ringTexture)
        ringTexture->Release();
    ringTexture = nullptr;
    // The body is checked against the scene first, since it may have been deleted before its
    // rings.
    if (StillInScene(scene, body) && body->rings == this)
        body->rings = nullptr;
}

bool DPlanetRings::Init(DPlanetBody* owner)
{
    celestial = owner->celestial;
    innerRadius = celestial->Ring[0] * DPlanetBody::kRadiusScale;
    outerRadius = celestial->Ring[1] * DPlanetBody::kRadiusScale;
    DMesh* m = DMesh::CreateRing(owner->space, outerRadius, innerRadius, 50);
    if (!m)
        return false;
    // The parent is the planet node and not the body, so the rings follow the orbit without taking
    // on the body's spin or scale.
    const bool ok = DMeshNode::Init(owner->scene, m, owner->planet, NodePlanetRings);
    m->Release();
    if (!ok)
        return false;
    opacity = 0.999f;
    // Ring dust scatters the star's light whichever way it falls: drawn unlit, so a ring seen
    // edge-on to its star does not turn black; the texture's alpha makes it translucent.
    lit = false;
    planet = owner->planet;
    body = owner;
    // The body learns of the rings only after every step that can fail.
    owner->rings = this;
    // The ring mesh lies in its z = 0 plane; turned a quarter about x it lies in the body's
    // equator (the plane of its spin), then both take the body's orientation.
    PMatrix flat;
    PMatrixRotationX(&flat, kPi / 2);
    // The quarter turn takes (0, 1, 0) to (0, 0, 1). No scale is needed, as the mesh was built
    // with the final radii.
    local = MatrixMultiply(flat, Rotation(celestial->Orientation));
    active = false;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        p->active = false;
    return true;
}

void DPlanetRings::SetVisible(bool on)
{
    if (on) {
        // The texture is fetched only when none is held, so repeated calls with true do not pile
        // up references.
        if (!ringTexture)
            ringTexture = space->GetTexture(celestial->RingName);
    } else if (ringTexture) {
        ringTexture->Release();
        ringTexture = nullptr;
    }
    active = on;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        p->active = on;
}

void DPlanetRings::Render()
{
    ASystem* s = System();
    if (!s || s->hideBackground)
        return;
    s->SetStarLights(worldPosition);
    if (mesh && ringTexture) {
        DTexture* primary[1] = {ringTexture};
        // Clamping keeps the ring's inner and outer edges from blending with the opposite side of
        // the texture, while the sphere wraps so that its seam closes.
        mesh->SetTextures(primary, nullptr, 1, PGFX_TADDRESS_CLAMP, PGFX_TADDRESS_CLAMP);
    }
    DMeshNode::Render();
}

void DPlanetRings::GetBlock(const DBlock& b)
{
    DMeshNode::GetBlock(b);
    innerRadius = b.F32(ringsAt::inner);
    outerRadius = b.F32(ringsAt::outer);
}

void DPlanetRings::PutBlock(DBlock& b) const
{
    DMeshNode::PutBlock(b);
    b.PutF32(ringsAt::inner, innerRadius);
    b.PutF32(ringsAt::outer, outerRadius);
}

bool DPlanetRings::Load(DStream* stream)
{
    if (!DMeshNode::Load(stream))
        return false;
    bool ok = true;
    celestial = dynamic_cast<UCelestial*>(ReadEntityRef(stream, &ok));
    planet = dynamic_cast<DPlanet*>(ReadNodeRef(stream, scene, &ok));
    // Rings make no sense alone, so celestial, planet and body must all be found, in the order
    // Save wrote them.
    body = dynamic_cast<DPlanetBody*>(ReadNodeRef(stream, scene, &ok));
    if (!ok)
        return false;
    // A texture held from before is released first, or its reference would be lost.
    if (ringTexture)
        ringTexture->Release();
    ringTexture = LoadTextureRef(*stream, space);
    return celestial && planet && body;
}

bool DPlanetRings::Save(DStream* stream)
{
    if (!DMeshNode::Save(stream))
        return false;
    WriteEntityRef(stream, celestial);
    WriteNodeRef(stream, planet);
    WriteNodeRef(stream, body);
    SaveTextureRef(*stream, ringTexture);
    return true;
}
