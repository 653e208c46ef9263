/*
 * Builds, animates and draws a walkable city scene laid over a star system scene that someone else
 * owns. Init makes the parts in a fixed order, and each later step leans on earlier ones: the
 * ground colours the sky, and the hubs are listed in the traffic. Each frame Update moves the
 * scene first and the camera last, leaving eye and view in slot 0, from which Render draws. Render
 * in turn measures the star light and sets the flag that the next Update uses to fade the city
 * lights. CityFrame ties the two scenes together by turning the planet's place into the city's
 * axes.
 */
#include "tactics/CCity.h"

#include "tactics/TBackground.h"
#include "tactics/TApplicationRequests.h"
#include "engine/Log.h"
#include "effects/CMusicPlayer.h"
#include "effects/DEfxBase.h"
#include "engine/DEfxFlare.h"
#include "engine/DEfxRenderer.h"
#include "effects/DFader.h"
#include "engine/DApplication.h"
#include "engine/DConstants.h"
#include "engine/DLight.h"
#include "engine/DMath.h"
#include "engine/DMeshNode.h"
#include "engine/DModelNode.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PRandom.h"
#include "strategy/UCelestial.h"
#include "strategy/UCity.h"
#include "strategy/URace.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/CitySky.h"
#include "tactics/TTraffic.h"
#include "tactics/CityTubeNet.h"
#include "tactics/TArea.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Dividing by 32768 maps a 15-bit random value to 0 up to, but not including, 1; the tube layout
// relies on that open upper end.
float Rand01() { return float(PLookRand()) / 32768.0f; }

// Treats v as a point, so the matrix's translation counts. To get a direction, callers subtract
// the transformed origin, as CityFrame does with the planet's centre.
PVector3 Transformed(const PVector3& v, const PMatrix& m)
{
    PVector3 out;
    PVec3TransformCoord(&out, &v, &m);
    return out;
}

} // namespace

// Must cope with a half-built city, since Init returns at its first failure and leaves the parts
// made so far in their fields. The background is only handed back its own view and normal pace,
// not deleted.
CCity::~CCity()
{
    for (DEfxFlare*& f : flares)
        if (f) {
            f->Release();
            f = nullptr;
        }
    for (DLight*& l : lights) {
        delete l;
        l = nullptr;
    }
    delete traffic;
    traffic = nullptr;
    delete sky;
    sky = nullptr;
    delete tubes; // leaves the node list
    tubes = nullptr;
    if (background) {
        background->viewFromOwner = false;
        background->timeScale = 1.0f;
    }
}

bool CCity::Init(TBackground* backgroundScene, UCity* where)
{
    LogPrint("initializing CCity for \"%s\"", where ? where->Name() : "");
    if (!where)
        return false;
    // 1.
    TApplicationRequests* app = TacticalApplication();
    DSceneEffects* effectSystem = app ? app->EffectSystem()
                             : backgroundScene ? backgroundScene->effects
                                               : nullptr;
    // A space already set on the scene wins over the application's.
    DSpace* renderer = space ? space : g_application ? g_application->space : nullptr;
    if (!DScene::Init(effectSystem, renderer, true))
        return false;
    background = backgroundScene;
    cityEntity = where;
    city = where;
    location = where;
    time = 1000.0f;
    CreateAreas();
    if (g_universe)
        playerRace = g_universe->RaceRecord(g_universe->PlayersRace());

    // 2. The city's place on the planet.
    PMatrix geo;
    // The angles turn a unit globe, so surfaceDirection is the city's point on it. viewDirection
    // is the same point plus one step along the turned x axis: with zero angles they are (0,0,1)
    // and (1,0,1), and the difference (1,0,0) gives CityFrame its forward direction.
    const PVector3 angles = {where->GeoLocation[0], where->GeoLocation[1], where->GeoLocation[2]};
    const PVector3 origin = {0, 0, 0};
    MatrixFromAngles(&geo, &origin, &angles);
    surfaceDirection = Transformed({0, 0, 1}, geo);
    viewDirection = Transformed({1, 0, 1}, geo);

    // 3.-4.
    if (!BuildTubes())
        return false;
    // Made before the ground, because the ground step writes the planet's air colour into it.
    sky = new CitySky();
    if (!sky->Init(space))
        return false;

    // 5. The ground of a planet with a surface model, under the planet's air colour.
    if (auto* planet = dynamic_cast<UCelestial*>(where->FindAncestor(KIND_CELESTIAL));
        planet && planet->Type == 2 && planet->SurfMesh[0]) {
        auto* node = new DMeshNode();
        if (!node->InitByName(this, planet->SurfMesh, nullptr, 10)) {
            delete node;
            return false;
        }
        node->local = IdentityMatrix;
        node->dirty = true;
        ground = node;
        sky->skyColour = {planet->AtmosColor[0], planet->AtmosColor[1], planet->AtmosColor[2], planet->AtmosColor[3]};
    }

    // 6. The buildings; those the city has not built stay hidden.
    for (int i = 1; i <= kBuildings && g_universe; ++i) {
        // Slots run from 1 to 9. A building without a mesh leaves its pointer null, which
        // ConstrainCamera has to skip.
        const UBuilding& b = g_universe->buildings[i];
        if (!b.Mesh[0])
            continue;
        auto* node = new DModelNode();
        if (!node->Init(this, nullptr, b.Mesh, true, 70)) {
            delete node;
            return false;
        }
        node->local = IdentityMatrix; // each model stands where it belongs in the city
        node->dirty = true;
        // Read from the city once, here; Update does not look at the city's list again. An
        // inactive building does not block the camera either.
        node->active = where->buildings[i] != 0;
        buildings[i] = node;
    }

    // 7.-8. The traffic and its six hubs.
    traffic = new TTraffic();
    if (!traffic->Init(this)) {
        delete traffic;
        traffic = nullptr;
        return false;
    }
    traffic->wanted = kWantedTransports;
    // One hub at the centre, one 5000 above it turned by half a turn, and four on the horizontal
    // axes. The traffic must exist by now, since AddStation lists each ship in it, and Fill has to
    // wait until all six are in place.
    const PVector3 hubs[6] = {{0, 0, 0}, {0, 5000, 0}, {5000, 0, 0}, {-5000, 0, 0}, {0, 0, 5000}, {0, 0, -5000}};
    for (int i = 0; i < 6; ++i)
        if (!AddStation(hubs[i], {0.0f, 0.0f, i == 1 ? kPi : 0.0f}))
            return false;

    // 9.
    if (!PrepareNodes())
        return false;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        ship->PlaceFromEntity();
        ship->UpdateTree(0.0f);
    }

    // 10. The two city lights with their flares.
    const PVector3 at[2] = {{-200, 100, 0}, {200, 100, 0}};
    for (int i = 0; i < 2; ++i) {
        lights[i] = DLight::Create(space);
        if (!lights[i])
            return false;
        PGfxLight& l = lights[i]->record;
        l.Type = PGFX_LIGHT_POINT;
        l.Position = {at[i].x, at[i].y, at[i].z};
        // With a constant term of 0 and a linear term of 1 the light fades as one over the
        // distance: a strength of 300 gives 1.0 at 300 units.
        l.Attenuation0 = 0.0f;
        l.Attenuation1 = 1.0f;
        l.Range = 10000.0f;
        lights[i]->Apply();
        flares[i] = effectLayer ? effectLayer->NewFlare() : nullptr;
        if (!flares[i])
            return false;
        flares[i]->SetPreset(7, true);
        flares[i]->position = at[i];
        flares[i]->visible = false;
    }

    // 11.
    if (!traffic->Fill())
        return false;

    // 12.-13.
    const float aspect = space && space->aspect > 0.0f ? space->aspect : 4.0f / 3.0f;
    // The aspect falls back to 4:3 when the space has none yet.
    PMatrixPerspectiveFovLH(&projection, kFieldOfView, aspect, kNear, kFar);
    // A walk through streets under a sky: the camera's up stays the world's up, however the
    // player turns it (turns taken one after the other about the camera's own axes would
    // tilt the horizon a little with every diagonal drag), and it looks at most straight up
    // or down, never over onto its back.
    camera.horizonLock = true;
    camera.SetFromPositions({0, 100, -250}, {0, 0, 0}, 0.0f);
    camera.EnterFlyMode();
    camera.Update(0.0f);
    // Slot 0 is the copy that counts: Update and Render both reload eye and view from it, so a
    // camera change that skips it is lost.
    cameraPosition = slotEye[0] = camera.Eye();
    camera.GetViewMatrix(&view);
    slotView[0] = view;
    cameraPlaced = true;

    // 14.
    if (auto* music = effects ? static_cast<DEfxBase*>(effects)->musicPlayer : nullptr) // the game's effect system
        music->Play(2);

    if (background) {
        background->viewFromOwner = true;
        background->DisableStarLights();
    }
    sceneLive = true;
    timeScale = 1.0f;
    speed = 1.0f;
    return true;
}

// Lays all tube paths into one net. The results of the single path calls are not tested; the net's
// failed flag is read once at the end.
bool CCity::BuildTubes()
{
    tubes = new CityTubeNet();
    if (!tubes->Init(this))
        return false;
    tubes->bendSteps = 3;
    // Thirty radial tubes, each bending a few times on its way out and dropping into the
    // ground at its end.
    for (int k = 0; k < 30; ++k) {
        // The step is a thirtieth of a full turn, 12 degrees, so each tube has a sector of its
        // own.
        const float base = float(k) * 0.20943952f;
        const float h = 20.0f + 10.0f * Rand01();
        // Radius from 1 to just under 3.
        tubes->tubeRadius = 1.0f + float(PLookRand()) / 16384.0f;
        tubes->StartPath({0, h, 0}, 6);
        float d = 0.0f, c = base;
        // Integer arithmetic: 3 * rand / 32768 is 0, 1 or 2, so there are 3 to 5 outward runs and
        // one sideways bend fewer.
        const int turns = 2 + 3 * PLookRand() / 32768 + 1;
        for (int i = 0; i < turns; ++i) {
            d += 50.0f + 100.0f * Rand01();
            tubes->AddPoint({std::cos(c) * d, h, std::sin(c) * d});
            if (i == turns - 1)
                break;
            // The new angle lies in the first 9.6 degrees of the sector, which keeps tubes out of
            // their neighbours' sectors, and at least 5 degrees from the old one. The loop ends
            // because the angle swaps between the low part (under 4.6) and the high part (5 and
            // up). A larger minimum or a narrower range could leave no angle to find, and the loop
            // would hang.
            float n = c;
            do
                n = base + 0.8f * Rand01() * 0.20943952f;
            while (std::fabs(n - c) < 0.08726647f);
            // Dividing by the cosine makes the sideways run leave at a right angle to the old ray;
            // the extra unit keeps it heading slightly outward. From 100 with a 5 degree change,
            // the new distance is 100.4 + 1 = 101.4.
            d = d / std::cos(n - c) + 1.0f;
            c = n;
            tubes->AddPoint({std::cos(c) * d, h, std::sin(c) * d});
        }
        tubes->AddPoint({std::cos(c) * d, -20.0f, std::sin(c) * d});
        tubes->EndPath();
    }
    // Five arches on rings around the centre.
    tubes->tubeRadius = 4.0f;
    float R = 200.0f;
    for (int ringIndex = 0; ringIndex < 5; ++ringIndex) {
        // A random start angle; the rings have radii 200, 220, 240, 260 and 280, all inside the
        // camera's limit of 300.
        float s = 2.0f * kPi * Rand01() - kPi;
        tubes->StartPath({std::cos(s) * R, -20.0f, std::sin(s) * R}, 6);
        tubes->bendSteps = 3;
        // 8 to 14 points, 6 degrees apart, so an arch spans 42 to 78 degrees.
        const int steps = 8 + 7 * PLookRand() / 32768;
        for (int i = 0; i < steps; ++i) {
            tubes->AddPoint({std::cos(s) * R, 40.0f, std::sin(s) * R});
            tubes->bendSteps = 2;
            s += 0.10471976f;
        }
        tubes->bendSteps = 3;
        // The loop has already stepped s past the last point; taking one step back drops the leg
        // straight down below it.
        tubes->AddPoint({std::cos(s - 0.10471976f) * R, -20.0f, std::sin(s - 0.10471976f) * R});
        tubes->EndPath();
        R += 20.0f;
    }
    tubes->Finish();
    return !tubes->failed;
}

// Needs a universe and the traffic. Without a universe it fails, and so does Init, although Init's
// earlier steps tolerate a null one.
bool CCity::AddStation(const PVector3& position, const PVector3& angles)
{
    if (!g_universe)
        return false;
    auto* entity = new UShip();
    bool ok = entity->Init() && entity->SetClass(g_universe->city.FakeClass);
    if (ok)
        ok = entity->SetRace(g_universe->PlayersRace());
    if (!ok) {
        delete entity;
        return false;
    }
    // The entity gets its place before the ship is built on it, and before Init's later
    // PlaceFromEntity pass.
    entity->Position[0] = position.x, entity->Position[1] = position.y, entity->Position[2] = position.z;
    entity->Orientation[0] = angles.x, entity->Orientation[1] = angles.y, entity->Orientation[2] = angles.z;
    auto* ship = new TShip();
    if (!ship->Init(this, entity, true, 0)) {
        delete ship;
        return false;
    }
    // From here the ship answers for the entity.
    ship->ownsEntity = 1;
    traffic->AddShip(ship);
    return true;
}

// ---- the frame ------------------------------------------------------------------------------

void CCity::Update(float dt)
{
    // 1.
    timeScale = paused ? 0.0f : 1.0f;
    // Scaled time drives the sky, the tick and the effects, which stand still in a pause. The
    // camera and the night fade take the plain dt, so the player can still look around.
    const float scaled = dt * timeScale;
    time += scaled;
    // 2. The star system turns on at a fifth of the city's pace.
    if (background) {
        background->timeScale = 0.2f * timeScale;
        background->viewFromOwner = true;
        background->Update(dt);
        background->timeScale = 1.0f;
        background->SetProjection(kFieldOfView);
    }
    // 3.
    tickCountdown -= scaled;
    // True for a single frame per period, and set before the scene update so that nodes see it.
    // The countdown restarts from the full period: any overshoot is dropped, and a frame longer
    // than the period gives one tick.
    tick = tickCountdown <= 0.0f;
    if (tick)
        tickCountdown = g_universe && g_universe->energy.Period > 0.0f ? g_universe->energy.Period : 0.5f;
    // 4.
    if (sky)
        sky->Update(scaled);
    // The nodes update against last frame's camera; the new one is worked out further down.
    cameraPosition = slotEye[0];
    view = slotView[0];
    updating = true;
    DScene::Update(dt); // the traffic is one of the scene's nodes
    updating = false;
    // Waits until the walk over the scene's nodes is over, so that no ship vanishes in the middle
    // of it.
    DeleteDeadShips();
    // 5.
    if (nightFadingIn)
        nightLevel = std::min(1.0f, nightLevel + dt);
    else
        nightLevel = std::max(0.0f, nightLevel - dt);
    // 6.-7.
    camera.Update(dt);
    // Comes after the camera has moved and before its eye is stored, so an eye inside a building
    // is not what gets drawn.
    ConstrainCamera();
    cameraPosition = slotEye[0] = camera.Eye();
    camera.GetViewMatrix(&view);
    slotView[0] = view;
    // The sky travels with the eye, so flying does not bring the player nearer to its edge.
    if (sky)
        sky->skyTransform = MatrixTranslation(cameraPosition.x, cameraPosition.y, cameraPosition.z);
    // 8.
    AdvanceEffectTime(scaled);
    UpdateSound(dt);
}

// Pushes the eye out of the first building it is too close to, then applies the radius and height
// limits. The limits come last and therefore win over the push.
bool CCity::ConstrainCamera()
{
    PVector3 eye = camera.Eye();
    const PVector3 before = eye;
    for (int i = 1; i <= kBuildings; ++i) {
        DModelNode* b = buildings[i];
        if (!b || !b->active)
            continue;
        // The building's unit box: its bounding box scaled to [-1, 1] on every axis.
        PMatrix inverseWorld;
        if (!PMatrixInverse(&inverseWorld, nullptr, &b->world))
            continue;
        const PVector3 centre = VecScale(VecAdd(b->boxMin, b->boxMax), 0.5f);
        const PVector3 half = VecScale(VecSub(b->boxMax, b->boxMin), 0.5f);
        // Written as a negated test so that a flat box, or one with NaN sizes, is skipped before
        // the division below.
        if (!(half.x > 0.0f && half.y > 0.0f && half.z > 0.0f))
            continue;
        const PVector3 p = VecSub(Transformed(eye, inverseWorld), centre);
        PVector3 local = {p.x / half.x, p.y / half.y, p.z / half.z};
        const float d = VecLength(local);
        if (!(d < kBuildingClearance))
            continue;
        // Moves the eye straight away from the centre onto the clearance shell: with a half size
        // of 50, an eye 30 off along x goes to 60. At the very centre there is no direction to
        // keep, so it goes up.
        local = d > 1e-6f ? VecScale(local, kBuildingClearance / d) : PVector3{0, kBuildingClearance, 0};
        const PVector3 back = {centre.x + local.x * half.x, centre.y + local.y * half.y, centre.z + local.z * half.z};
        eye = Transformed(back, b->world);
        break;
    }
    const float r = std::sqrt(eye.x * eye.x + eye.z * eye.z);
    // Scales x and z together, keeping the bearing: (400, 300) lies at 500 and becomes (240, 180).
    if (r > kCameraRadius) {
        eye.x *= kCameraRadius / r;
        eye.z *= kCameraRadius / r;
    }
    eye.y = std::clamp(eye.y, kCameraLow, kCameraHigh);
    if (eye.x == before.x && eye.y == before.y && eye.z == before.z)
        return false;
    // The look-at point goes along, so the view keeps its direction.
    const PVector3 shift = VecSub(eye, before);
    // The goal moves too, so the target has no old goal left to head for. The zero-time update
    // then makes Eye() return the corrected position.
    camera.target.Reset(VecAdd(camera.target.position, shift), {0, 0, 0}, {0, 0, 0});
    camera.target.goalPosition = camera.target.position;
    camera.Update(0.0f);
    return true;
}

// Builds a look-at frame with its origin at the city's place, y away from the planet's centre and
// z along the ground. With no planet frame it returns identity and a zero eye.
PMatrix CCity::CityFrame(PVector3* eye) const
{
    PMatrix frame;
    PMatrixIdentity(&frame);
    const PMatrix* planetFrame = background ? background->SelectedPlanetFrame() : nullptr;
    if (!planetFrame) {
        if (eye)
            *eye = {0, 0, 0};
        return frame;
    }
    const PMatrix& w = *planetFrame;
    const PVector3 centre = {w._41, w._42, w._43};
    const PVector3 place = Transformed(surfaceDirection, w);
    const PVector3 up = VecUnit(VecSub(place, centre));
    const PVector3 look = VecSub(Transformed(viewDirection, w), centre);
    // Taking out the part along up leaves the level direction: up (0,0,1) and look (1,0,1) give
    // (1,0,0).
    PVector3 ahead = VecSub(look, VecScale(up, VecDot(look, up)));
    if (VecLength(ahead) < 1e-6f)
        ahead = std::fabs(up.x) < 0.9f ? PVector3{1, 0, 0} : PVector3{0, 0, 1};
    ahead = VecUnit(ahead);
    const PVector3 at = VecAdd(place, ahead);
    PMatrixLookAtLH(&frame, &place, &at, &up);
    if (eye)
        *eye = place;
    return frame;
}

void CCity::Render()
{
    if (!space || !space->device)
        return;
    PGfxDevice* device = space->device;
    // 1.
    cameraPosition = slotEye[0];
    view = slotView[0];
    BuildViewMatrix();
    // 2. The star system as seen from the city: the city's frame, turned as the camera is.
    if (background) {
        PVector3 place;
        const PMatrix frame = CityFrame(&place);
        background->cityMatrix = frame;
        background->cityDaylight = sky ? sky->lightLevel : 1.0f;
        PMatrix turn = view;
        // Only the camera's rotation is used. Its position is in city units and would shift the
        // eye far off the planet in the star system's scale.
        turn._41 = turn._42 = turn._43 = 0.0f;
        background->view = MatrixMultiply(frame, turn);
        background->cameraPosition = place;
        background->cameraTranslation = MatrixTranslation(place.x, place.y, place.z);
        background->Render();
        background->SetCityStarLights();
        starColours[0] = background->lightColour;
        starColours[1] = background->cityLight;
    } else {
        starColours[0] = {0, 0, 0, 1};
        starColours[1] = {0, 0, 0, 0};
    }
    // 3.
    space->SetProjection(projection);
    space->SetView(shakenView);
    if (sky) {
        sky->starColour[0] = starColours[0];
        sky->starColour[1] = starColours[1];
        sky->Render();
    }
    if (background)
        background->RenderForCity(false);
    // 4.
    space->ClearDepth();
    // Set again because the background has drawn with its own view in between.
    space->SetProjection(projection);
    space->SetView(shakenView);
    if (sky) {
        sky->faders[0]->level = 1.0f - sky->lightLevel;
        sky->faders[0]->Render();
        sky->RenderLowerDome();
    }
    // 5.
    if (cameraPosition.y < 1200.0f)
        DrawClouds();
    // 6.
    nightFadingIn = background ? background->lightSum < 0.05f : true;
    // Uses the level from the last Update; the flag just set takes effect in the next one, which
    // moves the level by dt, a full fade taking one second.
    ApplyNightLights();
    // 7.
    if (sky)
        sky->ApplyFog(sky->fogDensity);
    device->SetRenderState(PGFX_RS_FOGENABLE, sky ? 1 : 0);
    DScene::Render();
    device->SetRenderState(PGFX_RS_FOGENABLE, 0);
    // 8.
    if (cameraPosition.y >= 1200.0f)
        DrawClouds();
    // 9.
    if (effectLayer)
        effectLayer->fogDensity = 2.0f * (sky ? sky->fogDensity : 0.0f);
    // The effect layer has a fog density of its own, raised for this call only and put back to 0
    // after it.
    RenderEffects();
    if (effectLayer)
        effectLayer->fogDensity = 0.0f;
    if (background) {
        background->RenderForCity(true);
        background->DisableStarLights();
    }
    // Switched off after the city is drawn, or they would still shine on the star system that
    // opens the next frame.
    for (DLight* l : lights)
        if (l && l->enabled)
            l->Enable(false);
}

// Render calls this before the city while the eye is below 1200 and after it from there up, so the
// farther layer is drawn first.
void CCity::DrawClouds()
{
    if (!sky || !space || !space->device)
        return;
    space->device->SetRenderState(PGFX_RS_FOGENABLE, 1);
    sky->RenderClouds();
    space->device->SetRenderState(PGFX_RS_FOGENABLE, 0);
}

void CCity::ApplyNightLights()
{
    const float level = nightLevel;
    for (int i = 0; i < 2; ++i) {
        DLight* l = lights[i];
        DEfxFlare* f = flares[i];
        if (level > 0.0f) {
            // The cube keeps the lights faint for most of the fade: at level 0.5, v is 37.5 of 300
            // and the flare's size, on a square, is 125 of 500.
            const float v = level * level * level * 300.0f;
            const float w = level * level * level * 150.0f;
            if (l) {
                l->record.Diffuse = {0.8f * v, 0.8f * v, v, 1.0f};
                l->record.Specular = {0.8f * w, 0.8f * w, w, 1.0f};
                l->Apply();
                l->Enable(true);
            }
            if (f) {
                const float s = std::sqrt(level);
                f->size = level * level * 500.0f;
                f->color = {s, s, s, 1.0f};
                f->colorB = {0.8f * s, 0.8f * s, s, 1.0f};
                f->visible = true;
            }
        } else {
            if (l)
                l->Enable(false);
            if (f)
                f->visible = false;
        }
    }
}
