/*
 * Holds the scene of one star system, or of a conduit with its vortex in place of planets. Init
 * builds the nodes, after which the bodies sit in two linked lists, planets and stars, that the
 * picking, lighting, orbit and visibility methods walk. A visit to a planet is a sequence the
 * owner drives: select a body, start the flight, start and finish the approach, then leave. Those
 * methods set flags and camera goals, and Update and Render carry them out. Because bodies move
 * during the scene update, anything that depends on their positions is computed after it.
 */
#include "_game/ASystem.h"

#include "_game/DPlanet.h"
#include "_game/DPlanetBody.h"
#include "_game/DStarBody.h"
#include "_game/DStarCloudNode.h"
#include "_game/GameApplication.h"
#include "_game/SpaceNodeTypes.h"
#include "engine/Log.h"
#include "effects/DEfxBase.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "engine/DBlock.h"
#include "engine/DConstants.h"
#include "engine/DCoronaNode.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DIndexBuffer.h"
#include "engine/DLight.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "strategy/UEntityRef.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DVertexBuffer.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UMission.h"
#include "strategy/USystem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The field of view when the effect system gives none (60 degrees).
constexpr float kDefaultFov = 1.0471976f;

// One vertex of the glow disc. The order and size of the fields have to agree with kDiscFvf, which
// describes the same bytes to the device, so a change here needs a matching change there.
struct DiscVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse, specular;
    float u, v;
};
static_assert(sizeof(DiscVertex) == 40, "atmosphere disc vertices are 40 bytes");


PMatrix Perspective(float fov, float aspect, float zn, float zf)
{
    PMatrix m;
    PMatrixPerspectiveFovLH(&m, fov, aspect, zn, zf);
    return m;
}

} // namespace

ASystem::ASystem()
{
    RegisterSpaceNodeTypes(); // the classes a system's scene file holds
    PMatrixIdentity(&cityMatrix);
    PMatrixIdentity(&fovProjection);
    lens.linear = true;
}

ASystem::~ASystem()
{
    // The body nodes leave the lists as they go: delete them while the lists still exist.
    DScene::DeleteNodes();
    FreeBuffers();
}

// Each pointer is nulled after its delete, so a second call does nothing and Render's test of the
// disc buffers fails cleanly.
void ASystem::FreeBuffers()
{
    delete discVertices;
    discVertices = nullptr;
    delete discIndices;
    discIndices = nullptr;
    delete orbitVertices;
    orbitVertices = nullptr;
}

// ---- Lists --------------------------------------------------------------------------------------

void ASystem::AddPlanet(DPlanet* p)
{
    p->nextPlanet = nullptr;
    (planets.tail ? planets.tail->nextPlanet : planets.head) = p;
    planets.tail = p;
    ++planets.count;
}

// Unlinks the planet and clears each of the three pointers that may still name it. Without this,
// Update would track, or the flight methods would read, a deleted node.
void ASystem::RemovePlanet(DPlanet* p)
{
    DPlanet* prev = nullptr;
    for (DPlanet* q = planets.head; q; prev = q, q = q->nextPlanet)
        if (q == p) {
            (prev ? prev->nextPlanet : planets.head) = q->nextPlanet;
            if (planets.tail == q)
                planets.tail = prev;
            --planets.count;
            break;
        }
    if (focusedPlanet == p)
        focusedPlanet = nullptr;
    if (hoveredPlanet == p)
        hoveredPlanet = nullptr;
    if (selectedPlanet == p)
        selectedPlanet = nullptr;
}

void ASystem::AddStar(DStarBody* s)
{
    s->nextStar = nullptr;
    (stars.tail ? stars.tail->nextStar : stars.head) = s;
    stars.tail = s;
    ++stars.count;
}

// The stars' counterpart of RemovePlanet; here only starBody can still point at the node.
void ASystem::RemoveStar(DStarBody* s)
{
    DStarBody* prev = nullptr;
    for (DStarBody* q = stars.head; q; prev = q, q = q->nextStar)
        if (q == s) {
            (prev ? prev->nextStar : stars.head) = q->nextStar;
            if (stars.tail == q)
                stars.tail = prev;
            --stars.count;
            break;
        }
    if (starBody == s)
        starBody = nullptr;
}

// ---- Building -------------------------------------------------------------------------------------

bool ASystem::BuildDisc()
{
    discVertices = DVertexBuffer::Create(space, kDiscVertexCount, kDiscFvf, int(sizeof(DiscVertex)), false);
    discIndices = DIndexBuffer::Create(space, 3 * kDiscTriangleCount, false);
    if (!discVertices || !discIndices)
        return false;
    auto* v = static_cast<DiscVertex*>(discVertices->Lock(0, kDiscVertexCount));
    uint16_t* ix = discIndices->Lock(0, 3 * kDiscTriangleCount);
    if (!v || !ix)
        return false;
    for (int k = 0; k < 20; ++k) {
        // Rings 0 to 18 spread evenly from the centre to radius 1, and ring 19 adds a rim at 1.07.
        // Ring 0 is 50 vertices in one spot, which keeps the index pattern the same for every
        // band.
        const float r = k < 19 ? float(k) / 18.0f : 1.07f;
        for (int j = 0; j < 50; ++j) {
            const float a = float(j) * 0.12566371f;
            DiscVertex& d = v[k * 50 + j];
            d = {};
            d.x = r * std::cos(a);
            d.y = r * std::sin(a);
            // Inner rings take the normals of a hemisphere, so the flat disc is lit like a ball:
            // at ring 9 the radius is 0.5 and nz is 0.866. From ring 18 outwards the normal points
            // straight out, with nz left at zero.
            if (k <= 17) {
                d.nx = d.x;
                d.ny = d.y;
                d.nz = std::sqrt(std::max(0.0f, 1.0f - r * r));
            } else {
                d.nx = std::cos(a);
                d.ny = std::sin(a);
            }
            d.diffuse = k <= 18 ? 0x00FFFFFFu : 0u;
        }
    }
    for (int k = 0; k < 19; ++k)
        for (int j = 0; j < 50; ++j) {
            const int n = k * 50 + j;
            // The remainder joins the last vertex of a ring to its first: for j = 49 the neighbour
            // is j = 0.
            const int m = k * 50 + (j + 1) % 50;
            *ix++ = uint16_t(n + 50);
            *ix++ = uint16_t(n);
            *ix++ = uint16_t(m + 50);
            *ix++ = uint16_t(m + 50);
            *ix++ = uint16_t(n);
            *ix++ = uint16_t(m);
        }
    discVertices->Unlock();
    discIndices->Unlock();
    return true;
}

// Builds a unit circle in the xz plane whose opacity climbs along its length.
bool ASystem::BuildOrbitRing()
{
    orbitVertices = DVertexBuffer::Create(space, kOrbitVertexCount, kOrbitFvf, int(sizeof(AOrbitVertex)), false);
    if (!orbitVertices)
        return false;
    auto* v = static_cast<AOrbitVertex*>(orbitVertices->Lock(0, kOrbitVertexCount));
    if (!v)
        return false;
    for (int i = 0; i < kOrbitVertexCount; ++i) {
        // Dividing by 99 puts vertex 99 a full turn on, at the place of vertex 0, which closes the
        // ring. Vertex 33 lies at 120 degrees with alpha 0.1, and vertex 99 reaches 0.3.
        const float a = float(i) * 2.0f * kPi / 99.0f;
        const DColor c = {1, 1, 1, float(i) * 0.3f / 99.0f};
        v[i] = {std::cos(a), 0.0f, std::sin(a), c.ToARGB()};
    }
    orbitVertices->Unlock();
    return true;
}

// Goes down the entity tree depth first and gives each celestial a node under its parent's node.
// Children of other kinds are skipped together with whatever hangs below them. One failure stops
// the whole build.
bool ASystem::CreateBodies(UEntity* entity, DNode* parentNode)
{
    for (UEntity* child = entity->FirstChild(); child; child = child->Next()) {
        if (child->GetKind() != KIND_CELESTIAL)
            continue;
        auto* body = static_cast<UCelestial*>(child);
        auto* planet = new DPlanet();
        if (!planet->Init(this, parentNode, body))
            return false; // the node stays in the scene and goes with it
        // The first body made becomes the focus; later ones find focusedPlanet set and leave the
        // camera alone.
        if (!focusedPlanet)
            FlyCameraTo(planet, 0.5f);
        if (!CreateBodies(body, planet))
            return false;
    }
    return true;
}

// Returns false only when the sky cannot be generated again. A missing file, a wrong signature and
// a damaged file all end with a generated sky and a result of true.
bool ASystem::LoadBackdrop(const std::string& path)
{
    DStream stream;
    if (!stream.OpenRead(path.c_str(), "SYSTEMBG", true, true, false)) {
        // The signed open fails both for a missing file and for a foreign one. A plain open tells
        // them apart, so that only a file that exists is reported in the log.
        DFilePtr file(g_FileSystem ? g_FileSystem->Open(path.c_str(), nullptr, false, false, nullptr, false)
                                   : nullptr);
        if (!file)
            return true; // no stored backdrop
        LogPrint("%s is not a sky backdrop (no SYSTEMBG signature); the generated sky serves", path.c_str());
        return true;
    }
    const bool ok = sky->LoadBackground(&stream);
    stream.Close();
    if (ok)
        return true;
    LogPrint("%s does not read whole (cut short or damaged); the generated sky serves", path.c_str());
    // The failed read may already have changed part of the sky, so it is generated anew from the
    // system's own values.
    return sky->Regenerate(system->Background, system->NumStars);
}

// Accepts a system or a conduit and refuses other kinds. The entity is kept as a plain pointer, in
// either system or conduit, and later methods test that pointer to know which scene this is.
bool ASystem::Init(DEfxBase* fx, UEntity* entity)
{
    if (!fx || !DScene::Init(fx, fx->space, true))
        return false;
    if (!effectLayer || !effectLayer->PreloadTextures(false, false, true, true, false))
        return false;
    if (!entity)
        return false;
    const int kind = entity->GetKind();
    if (kind != KIND_SYSTEM && kind != KIND_CONDUIT)
        return false;
    planets = {};
    stars = {};
    starTint = {1, 1, 1, 1};
    if (kind == KIND_SYSTEM) {
        system = static_cast<USystem*>(entity);
        if (!BuildDisc() || !BuildOrbitRing())
            return false;
        sky = new DSystemCloud();
        if (!sky->Init(this, system->Background, system->NumStars))
            return false;
        // A stored backdrop replaces the generated one; a missing file keeps it. One that
        // does not read (cut short, damaged, not a backdrop at all) is named in the log and
        // the generated sky serves instead.
        if (system->fileName[0] && !LoadBackdrop(std::string(system->fileName) + ".bg"))
            return false;
        // The coronas come after the bodies because MakeSunCoronas walks the star list.
        if (!CreateBodies(system, nullptr) || !MakeSunCoronas())
            return false;
    } else {
        conduit = static_cast<UConduit*>(entity);
        sky = new DSystemCloud();
        if (!sky->Init(this, conduit->Background, conduit->NumStars))
            return false;
        sky->warp = 1.0f;
        vortex = new DCoronaNode();
        const float* c = conduit->Color;
        if (!vortex->Init(this, 100000.0f, 15, {c[0], c[1], c[2], c[3]}, NodeCorona))
            return false;
        vortex->envPass = true;
        starBody = new DStarBody();
        if (!starBody->InitConduit(this, {0.6f * c[0], 0.75f * c[1], 0.9f * c[2], c[3]}))
            return false;
        cameraPoint = {0, 0, 1};
    }
    // Preparation waits until both branches have added their nodes.
    if (!PrepareNodes())
        return false;
    camera.minDistance = 1000.0f;
    camera.maxDistance = 150000.0f;
    camera.SetFromPositions(kOverviewEye, {0, 0, 0}, 0.0f);
    lens.linear = true;
    // The picture opens at a tenth of its size and grows to full size in 0.3 s.
    lens.Reset({0.1f, 0, 0}, {0, 0, 0}, {0, 0, 0});
    lens.MoveTo(0.3f, {1, 0, 0}, {0, 0, 0}, {0, 0, 0});
    starTint = {1, 1, 1, 1};
    return true;
}

// ---- Planets ---------------------------------------------------------------------------------------

DPlanet* ASystem::FindPlanet(UEntity* celestial) const
{
    for (DPlanet* p = planets.head; p; p = p->nextPlanet)
        if (p->celestial == celestial)
            return p;
    return nullptr;
}

// A null or unknown celestial clears the selection, so a failed call does not keep the previous
// planet.
DPlanet* ASystem::SelectPlanet(UEntity* celestial)
{
    selectedPlanet = celestial ? FindPlanet(celestial) : nullptr;
    return selectedPlanet;
}

UEntity* ASystem::ShownSystem() const { return system; }

std::vector<UCelestial*> ASystem::Bodies() const
{
    std::vector<UCelestial*> bodies;
    for (DPlanet* p = planets.head; p; p = p->nextPlanet)
        bodies.push_back(p->celestial);
    return bodies;
}

UCelestial* ASystem::SelectedBody() const { return selectedPlanet ? selectedPlanet->celestial : nullptr; }

bool ASystem::SelectBody(UEntity* body) { return SelectPlanet(body) != nullptr; }

void ASystem::FlyCameraToSelected(float seconds)
{
    if (selectedPlanet)
        FlyCameraTo(selectedPlanet, seconds);
}

// Reports in two steps: found means the body has a node here, shown means its centre also falls
// inside the picture. The position, depth and radius are filled in only for a shown body.
SystemSceneView::BodyOnScreen ASystem::ProjectBody(UEntity* body) const
{
    BodyOnScreen at;
    DPlanet* node = FindPlanet(body);
    if (!node)
        return at;
    at.found = true;
    GameApplication* app = g_gameApplication;
    if (!node->active || !app || !app->space || app->space->width <= 0 || app->space->height <= 0)
        return at;
    const PMatrix viewProjection = MatrixMultiply(shakenView, projection);
    PVector4 clip;
    PVec3Transform(&clip, &node->worldPosition, &viewProjection);
    // A w of zero or less puts the point level with or behind the eye, where the divisions below
    // would give a mirrored or infinite position.
    if (!(clip.w > 0.0f))
        return at;
    const float w = static_cast<float>(app->space->width), h = static_cast<float>(app->space->height);
    const float nx = clip.x / clip.w, ny = clip.y / clip.w;
    const float depth = clip.z / clip.w;
    if (nx < -1.0f || nx >= 1.0f || ny < -1.0f || ny >= 1.0f || depth < 0.0f || depth >= 1.0f)
        return at;
    at.shown = true;
    // Maps -1..1 to pixels with y turned downwards: in a 1920 by 1080 view, nx = 0.5 and ny = 0.5
    // give x = 1440 and y = 270.
    at.x = (nx + 1.0f) * w * 0.5f;
    at.y = (1.0f - ny) * h * 0.5f;
    at.depth = depth;
    // projection._22 carries both the field of view and the lens magnification. At 60 degrees it
    // is about 1.732, so a radius of 1000 at w = 10000 covers about 94 pixels of a 1080-pixel
    // height.
    at.radius = node->Radius() * projection._22 * h * 0.5f / clip.w;
    return at;
}

// Finds the planet whose screen rectangle holds the point. Where several overlap the smallest area
// wins, so a moon in front of a large planet can still be picked; on equal areas the earlier one
// in the list stays. A negative x just clears the hover.
void ASystem::PickPlanet(float x, float y)
{
    hoveredPlanet = nullptr;
    if (x < 0.0f)
        return;
    float best = FLT_MAX;
    for (DPlanet* p = planets.head; p; p = p->nextPlanet) {
        if (!p->onScreen || !p->active)
            continue;
        if (p->rectMin.x < x && x < p->rectMax.x && p->rectMin.y < y && y < p->rectMax.y) {
            const float area = (p->rectMax.x - p->rectMin.x) * (p->rectMax.y - p->rectMin.y);
            if (area < best) {
                best = area;
                hoveredPlanet = p;
            }
        }
    }
}

void ASystem::UpdatePlanetPositions()
{
    // Every body is placed, the hidden ones too: the approach point keeps clear of them all.
    // (Bodies join the list after the body they orbit, so a parent is placed first.)
    for (DPlanet* p = planets.head; p; p = p->nextPlanet) {
        p->UpdateOrbitPosition();
        p->PlaceOnOrbit();
    }
}

// Recomputes the orbits themselves before the positions on them. Nodes are not moved here, since
// that is the work of PlaceOnOrbit.
void ASystem::RefreshOrbits()
{
    for (DPlanet* p = planets.head; p; p = p->nextPlanet) {
        if (p->celestial)
            p->celestial->ComputeOrbit();
        p->UpdateOrbitPosition();
    }
}

// Distance from the origin to the outer edge of the farthest body, never below 5000. A body of
// radius 1000 at distance 40000 gives 41000.
float ASystem::SystemExtent() const
{
    float extent = 5000.0f;
    for (DPlanet* p = planets.head; p; p = p->nextPlanet)
        extent = std::max(extent, VecLength(p->worldPosition) + p->Radius());
    return extent;
}

// True for a planet node that has a planetBody. A null node gives false, because dynamic_cast of
// null is null, so callers may pass a missing parent.
static bool HasBody(const DNode* n)
{
    auto* p = dynamic_cast<const DPlanet*>(n);
    return p && p->planetBody;
}

// Leaves active only the neighbourhood of one planet: its moons, itself, its chain of parents and
// its siblings. Planets without a planetBody are not switched off. A null planet, or one without a
// planetBody, therefore hides all that have one. With keepVisibility only the active flags change
// and the bodies' own visibility stays as it was.
void ASystem::IsolatePlanet(DPlanet* planet, bool keepVisibility)
{
    for (DPlanet* p = planets.head; p; p = p->nextPlanet)
        if (p->planetBody)
            p->active = false;
    if (planet && planet->planetBody) {
        for (DNode* c = planet->children.first; c; c = c->nextSibling)
            if (auto* moon = dynamic_cast<DPlanet*>(c))
                moon->active = true;
        for (DNode* n = planet; n; n = n->parent) {
            // The climb ends at the first ancestor without a planetBody, so for a moon it takes in
            // the planet it orbits and goes no higher than the last such body.
            if (n != planet && !HasBody(n))
                break;
            n->active = true;
        }
        if (HasBody(planet->parent))
            for (DNode* c = planet->parent->children.first; c; c = c->nextSibling)
                if (auto* sibling = dynamic_cast<DPlanet*>(c))
                    sibling->active = true;
    }
    if (!keepVisibility)
        for (DPlanet* p = planets.head; p; p = p->nextPlanet)
            if (p->planetBody)
                p->planetBody->SetVisible(p->active);
}

// Undoes both IsolatePlanet and the hiding of the sky and the close view that PrepareCity sets up.
void ASystem::ShowAllPlanets()
{
    if (sky) {
        sky->cloudHidden = false;
        sky->pointsHidden = false;
    }
    for (DPlanet* p = planets.head; p; p = p->nextPlanet) {
        p->active = true;
        if (p->planetBody)
            p->planetBody->SetVisible(true);
        p->closeView = false;
    }
}

void ASystem::ApplyMissionPoses()
{
    for (DPlanet* p = planets.head; p; p = p->nextPlanet) {
        if (!p->active || !p->planetBody || !p->celestial)
            continue;
        const CelestialPose* pose = p->celestial->FindMissionPose();
        // Passing null when there is no pose, or an empty one, takes off a surface set by an
        // earlier call.
        p->planetBody->SetSurface(pose && !pose->text.empty() ? pose->text.c_str() : nullptr);
    }
}

void ASystem::ClearMissionPoses()
{
    for (DPlanet* p = planets.head; p; p = p->nextPlanet)
        if (p->planetBody)
            p->planetBody->SetSurface(nullptr);
}

// Starts the animation on every planet together with the countdown that Update runs; orbitTime
// also serves StartPlanetFlight as the length of its camera move.
void ASystem::AnimateOrbits(bool random)
{
    orbitAnimating = true;
    orbitTime = 2.0f;
    for (DPlanet* p = planets.head; p; p = p->nextPlanet)
        p->StartOrbitAnimation(random);
}

void ASystem::RenderOrbits()
{
    for (DPlanet* p = planets.head; p; p = p->nextPlanet)
        p->DrawOrbit();
    // DrawOrbit is followed by a fixed blend and depth state, so later drawing does not depend on
    // what the orbits used.
    space->SetBlendMode(0);
    space->SetDepth(true, true);
}

// ---- Camera ------------------------------------------------------------------------------------------

void ASystem::FlyCameraTo(DPlanet* planet, float seconds)
{
    if (!planet) {
        focusedPlanet = nullptr;
        return;
    }
    if (planet != focusedPlanet)
        camera.MoveTargetTo(seconds, planet->worldPosition);
    if (camera.minDistance > 1.0f)
        camera.minDistance = 2.0f * planet->Radius();
    const PVector3 goal = camera.orbit.goalPosition;
    camera.orbit.MoveTo(seconds, {goal.x, goal.y, 10.0f * planet->Radius()}, {0, 0, 0}, {0, 0, 0});
    focusedPlanet = planet;
}

void ASystem::SetProjection(float f)
{
    // The lens follows the view's shape too: the battle's three views narrow it to a third.
    const float aspect = space ? space->aspect : 1.0f;
    // The matrix is rebuilt only when the angle or the aspect has changed, so calling this on
    // every update costs little.
    if (f == fov && aspect == fovAspect)
        return;
    fov = f;
    fovAspect = aspect;
    fovProjection = Perspective(f, aspect, 1.0f, 200000.0f);
}

void ASystem::StartArrival()
{
    // The bodies have to be in place before SystemExtent measures them. With the smallest extent
    // of 5000 the eye's goal lies 6500 from the centre.
    DScene::Update(0.0f);
    const PVector3 eye = VecScale(VecUnit({0, 1, -4}), 1.3f * SystemExtent());
    camera.FlyTo(2.0f, eye, {0, 0, 0}, 0.0f, true);
}

void ASystem::StartDeparture()
{
    FlyCameraTo(nullptr, 0.0f);
    camera.FlyTo(0.5f, kOverviewEye, {0, 0, 0}, 0.0f, true);
}

// Puts the camera at the approach point at once, with no flight. For a conduit there is no planet
// to approach, so it succeeds without touching anything.
bool ASystem::ApproachSelectedPlanet()
{
    if (conduit)
        return true;
    if (!selectedPlanet)
        return false;
    FlyCameraTo(nullptr, 0.0f);
    IsolatePlanet(selectedPlanet);
    // GetApproachPoint depends on where the bodies are, so they are placed and the scene updated
    // before it is asked.
    UpdatePlanetPositions();
    backdrop = approach = true;
    DScene::Update(0.0f);
    cameraPoint = selectedPlanet->GetApproachPoint();
    camera.minDistance = 2.0f;
    camera.SetFromPositions(cameraPoint, selectedPlanet->worldPosition, 0.0f);
    lens.Reset({1, 0, 0}, {0, 0, 0}, {0, 0, 0});
    return true;
}

bool ASystem::StartPlanetFlight()
{
    if (!selectedPlanet)
        return false;
    approach = true;
    FlyCameraTo(selectedPlanet, 0.5f);
    // This must follow FlyCameraTo, which has just set the near limit to two radii.
    camera.minDistance = 2.0f;
    // A quick flight isolates the planet now. The normal one lets the orbits animate first, moves
    // the camera for the same time, and leaves the isolating to Update through refocusPending.
    if (quickFlight) {
        IsolatePlanet(selectedPlanet);
        return true;
    }
    AnimateOrbits(false);
    const PVector3 goal = camera.orbit.goalPosition;
    camera.orbit.MoveTo(orbitTime, {goal.x, goal.y, 10.0f * selectedPlanet->Radius()}, {0, 0, 0}, {0, 0, 0});
    refocusPending = true;
    return true;
}

// First leg of the approach: the camera goes to ten radii from the centre, on the line towards the
// approach point. The point is stored in cameraPoint, where FinishPlanetApproach picks it up for
// the second leg, so the two must be called in this order.
void ASystem::StartPlanetApproach()
{
    if (!selectedPlanet)
        return;
    cameraPoint = selectedPlanet->GetApproachPoint();
    const PVector3 pos = selectedPlanet->worldPosition;
    const PVector3 d = VecUnit(VecSub(cameraPoint, pos));
    camera.FlyTo(quickFlight ? 0.2f : 1.0f, VecAdd(pos, VecScale(d, 10.0f * selectedPlanet->Radius())), pos, 0.0f,
                 true);
}

void ASystem::FinishPlanetApproach()
{
    if (!selectedPlanet)
        return;
    camera.FlyTo(quickFlight ? 0.2f : 1.0f, cameraPoint, selectedPlanet->worldPosition, 0.0f, true);
}

void ASystem::LeavePlanet()
{
    if (!selectedPlanet)
        return;
    // Besides moving the camera back, this raises the near limit from the approach's 2.0 to two
    // radii again.
    FlyCameraTo(selectedPlanet, 0.5f);
    ShowAllPlanets();
    // With both flags down, the next Update lets PlaceSunCoronas show the coronas again, unless
    // closeView is set.
    backdrop = approach = false;
    if (!quickFlight)
        AnimateOrbits(true);
}

// Sets the scene up as the sky over a city on the selected planet. It returns false before
// changing anything when there is no planet or the planet has no planetBody.
bool ASystem::PrepareCity()
{
    if (!selectedPlanet || !selectedPlanet->planetBody)
        return false;
    FlyCameraTo(nullptr, 0.0f);
    if (sky)
        sky->cloudHidden = true;
    IsolatePlanet(selectedPlanet);
    selectedPlanet->closeView = true;
    UpdatePlanetPositions();
    closeView = true;
    DScene::Update(0.0f);
    lens.Reset({1, 0, 0}, {0, 0, 0}, {0, 0, 0});
    return true;
}

// ---- Lighting ------------------------------------------------------------------------------------------

DColor ASystem::SetStarLights(const PVector3& position)
{
    lightSum = 0.0f;
    lightColour = {0, 0, 0, 1};
    for (DStarBody* s = stars.head; s; s = s->nextStar) {
        s->SetLight(position);
        lightSum += s->brightness;
        lightColour.r += s->colour.r;
        lightColour.g += s->colour.g;
        lightColour.b += s->colour.b;
    }
    lightColourCopy = lightColour;
    return lightColour;
}

void ASystem::SetCityStarLights()
{
    lightSum = 0.0f;
    lightColour = {0, 0, 0, 1};
    cityLight = {0, 0, 0, 0};
    for (DStarBody* s = stars.head; s; s = s->nextStar) {
        s->SetCityLight();
        lightSum += s->brightness;
        lightColour.r += s->colour.r;
        lightColour.g += s->colour.g;
        lightColour.b += s->colour.b;
        cityLight.r += s->cityLightColour.r;
        cityLight.g += s->cityLightColour.g;
        cityLight.b += s->cityLightColour.b;
        // Daylight is the strongest star's, not a sum: suns at 0.2 and 0.7 give 0.7. Render hides
        // the star points once this reaches 1.
        cityLight.a = std::max(cityLight.a, s->daylight);
    }
    lightColourCopy = lightColour;
}

void ASystem::ScaleStarLights(float a, float b)
{
    for (DStarBody* s = stars.head; s; s = s->nextStar)
        s->ScaleLight(a, b);
}

void ASystem::DisableStarLights()
{
    for (DStarBody* s = stars.head; s; s = s->nextStar)
        if (s->light)
            s->light->Enable(false);
}

// Draws the effects for the city in two passes, glow flares in the first and rays in the second.
// The scene's own projection and view are set again before each, so the caller may have used
// others in between.
void ASystem::RenderForCity(bool second)
{
    if (!closeView)
        return;
    for (DStarBody* s = stars.head; s; s = s->nextStar) {
        if (s->glowFlare)
            s->glowFlare->visible = !second && s->glowOn;
        if (s->raysFlare)
            s->raysFlare->visible = second && s->raysOn;
    }
    space->SetProjection(projection);
    space->SetView(view);
    RenderEffects();
}

// ---- Frame ----------------------------------------------------------------------------------------------

bool ASystem::ComputeFocusClose() const
{
    if (!focusedPlanet || !focusedPlanet->planetBody)
        return false;
    DPlanetBody* body = focusedPlanet->planetBody;
    const float d = VecLength(VecSub(body->worldPosition, cameraPosition));
    return 20.0f * body->radius > d;
}

void ASystem::Update(float dt)
{
    if (orbitAnimating) {
        orbitTime -= dt;
        if (orbitTime <= 0.0f)
            orbitAnimating = false;
    }
    // Completes a normal planet flight once both the orbit animation and the camera move have
    // ended. Isolating sooner would make the other planets vanish while still in view.
    if (refocusPending && !orbitAnimating && !camera.orbit.running) {
        IsolatePlanet(selectedPlanet);
        UpdatePlanetPositions();
        refocusPending = false;
    }
    if (sky)
        sky->active = !hideBackground;
    DScene::Update(dt);
    // The coronas and the camera target copy planet positions, so both wait for the scene update;
    // done earlier they would trail a frame behind.
    PlaceSunCoronas();
    if (!camera.flyMode && focusedPlanet)
        camera.TrackTarget(focusedPlanet->worldPosition);
    camera.Update(dt);
    lens.Update(dt);
    cameraPosition = camera.Eye();
    // With viewFromOwner set, the view is left untouched, though the camera and cameraPosition
    // still advance.
    if (!viewFromOwner)
        camera.GetViewMatrix(&view);
    cameraTranslation = MatrixTranslation(cameraPosition.x, cameraPosition.y, cameraPosition.z);
    const float f = effects && effects->fieldOfView[0] > 0.0f ? effects->fieldOfView[0] : kDefaultFov;
    SetProjection(f);
    AdvanceEffectTime(dt);
    if (!noSound)
        UpdateSound(dt);
}

void ASystem::Render()
{
    if (!space || !space->device)
        return;
    // An environment pass keeps the projection already in place and ignores the monitor test; a
    // normal pass starts from fovProjection and applies the lens.
    if (!envPass) {
        if (!renderAlways && (space->monitor == 1 || space->monitor == 3))
            return;
        projection = fovProjection;
        if (lens.position.x != 1.0f)
            projection = MatrixMultiply(projection, MatrixScaling({lens.position.x, lens.position.x, 1.0f}));
    }
    if (conduit && sky && vortex)
        sky->warpDirection = VecUnit(VecSub(cameraPosition, vortex->worldPosition));
    if (closeView && sky)
        sky->pointsHidden = cityLight.a >= 1.0f;
    // Worked out before the nodes are drawn, so that it holds for this frame's camera.
    focusClose = ComputeFocusClose();
    DScene::Render();
    if ((g_Settings.flags & DSettings::FlagPlanetGlow) && discVertices && discIndices) {
        PGfxMaterial material = {};
        material.Diffuse.a = 1.0f;
        space->device->SetMaterial(material);
        space->device->SetRenderState(PGFX_RS_LIGHTING, 1);
        space->device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 1);
        space->SetDepth(true, false);
        // The cull mode is read before it is changed and put back after the glows; the other
        // states are returned to fixed values.
        const uint32_t cull = space->device->GetRenderState(PGFX_RS_CULLMODE);
        space->device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
        space->device->SetRenderState(PGFX_RS_ALPHATESTENABLE, 0);
        space->DisableStage(0);
        space->SetBlendMode(2);
        discVertices->Select();
        discIndices->Select();
        for (DPlanet* p = planets.head; p; p = p->nextPlanet)
            if (p->planetBody)
                p->planetBody->DrawGlow();
        space->SetBlendMode(0);
        space->device->SetRenderState(PGFX_RS_CULLMODE, cull);
        space->SetDepth(false, false);
        space->device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 0);
        space->device->SetRenderState(PGFX_RS_LIGHTING, 0);
    }
    if (!noEffects)
        RenderEffects();
}

// ---- Saving ---------------------------------------------------------------------------------------------

bool ASystem::MakeSunCoronas()
{
    sunCoronas.clear();
    // New coronas count as shown, so the first PlaceSunCoronas call hides them only if the view
    // requires it.
    coronasShown = true;
    for (DStarBody* star = stars.head; star; star = star->nextStar) {
        if (!star->planet)
            continue;
        DColor colour;
        HeatColor(&colour, star->Temperature());
        colour.a = 1.0f;
        auto* corona = new DCoronaNode();
        corona->unsaved = true;
        if (!corona->Init(this, kSunCoronaSize, 0x0F, colour, NodeCorona)) {
            delete corona;
            return false;
        }
        // A sun's streams glow in its own colour and fade to nothing at their tips; a
        // conduit's vortex keeps the corona's own blue.
        corona->edgeColour = {0.0f, 0.0f, 0.0f, 0.0f};
        corona->centreColour = {0.8f * colour.r, 0.8f * colour.g, 0.8f * colour.b, 1.0f};
        sunCoronas.push_back(corona);
    }
    PlaceSunCoronas();
    return true;
}

void ASystem::PlaceSunCoronas()
{
    // The coronas belong to the view of the whole system: seen from close to a planet (the
    // approach, a battle's sky, the city) they are put away.
    const bool shown = !approach && !backdrop && !closeView;
    // SetShown is called only when the state flips, while positions are copied on every call.
    const bool changed = shown != coronasShown;
    coronasShown = shown;
    size_t i = 0;
    for (DStarBody* star = stars.head; star && i < sunCoronas.size(); star = star->nextStar) {
        // Skipped without advancing i, just as MakeSunCoronas made no corona for such a star.
        if (!star->planet)
            continue;
        DCoronaNode* corona = sunCoronas[i++];
        if (changed)
            corona->SetShown(shown);
        corona->worldPosition = star->planet->worldPosition;
    }
}
