/*
 * Plays a movie stored in a mesh: each mesh object gets a MovieObject binding whose kind comes
 * from the tag in the object's name, and the object's animated values then drive a camera, ship,
 * device, gate, effect, sky body or fader. Init has to succeed first, and its steps depend on each
 * other: classifying finds the location, the location gives background and scene, Create builds
 * the game objects in that scene, and ResolveIds links them by id. From then on Update advances
 * the shared time, animates the bindings at that time and updates the scene with the result.
 * Render draws the scene, then the light halos, then the faders.
 */
#include "tactics/TMovie.h"

#include "tactics/TBackground.h"
#include "tactics/TBackgroundPlanet.h"
#include "engine/DApplication.h"
#include "engine/Log.h"
#include "effects/DEfxBase.h"
#include "effects/DFader.h"
#include "engine/DCameraNode.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DMeshNode.h"
#include "engine/DSpace.h"
#include "engine/DVertexBuffer.h"
#include "engine/DIndexBuffer.h"
#include "platform/PGfxDevice.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/USystem.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// A whole decimal number, nothing else.
bool ParseNumber(const std::string& text, long* out)
{
    // Empty text needs its own check: strtol would return 0 with end on the terminator, which
    // passes the test below.
    if (text.empty())
        return false;
    // strtol reports overflow through errno and does not clear it on success, so an older error
    // would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // A character left over means the text was not just a number: "12a" stops at the 'a' and is
    // refused.
    if (errno != 0 || !end || *end != 0)
        return false;
    *out = v;
    return true;
}

// The third row of the matrix is its z axis; normalizing takes out any scale, so only the
// direction is left.
PVector3 ZAxisOf(const PMatrix& m) { return VecUnit(PVector3{m._31, m._32, m._33}); }

} // namespace

// ---- tags -----------------------------------------------------------------------------------

bool MovieTag::Parse(const char* name, bool hasGeometry, MovieTag* out, std::string* error)
{
    *out = MovieTag();
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // Geometry wins over the name: an object with a mesh group is a light even when its name
    // carries a tag such as #ship.
    if (hasGeometry) {
        out->kind = Light;
        return true;
    }
    // A name without '#' is no error; the tag keeps its default kind.
    const char* hash = name ? std::strchr(name, '#') : nullptr;
    if (!hash)
        return true;
    // The tag lies between the first '#' and the next one, so "a#ship.5#b" gives "ship.5".
    std::string tag = hash + 1;
    if (const size_t h = tag.find('#'); h != std::string::npos)
        tag.resize(h);
    if (tag.size() > MaxTag)
        return fail("tag \"" + tag.substr(0, 20) + "...\" is longer than 51 characters");
    // Only the first dot separates keyword and parameter: "dev.12.3" gives "dev" and "12.3". A dot
    // at the very end, as in "efx.", counts as a missing parameter.
    const size_t dot = tag.find('.');
    const std::string keyword = tag.substr(0, dot);
    const bool hasParam = dot != std::string::npos && dot + 1 < tag.size();
    const std::string param = hasParam ? tag.substr(dot + 1) : std::string();
    auto is = [&](const char* k) { return strcasecmp(keyword.c_str(), k) == 0; };
    auto needs = [&]() { return hasParam ? true : fail("tag \"" + tag + "\" lacks its parameter"); };
    // Writes the result only after the range check, so a refused number leaves the field at its
    // default.
    auto number = [&](const std::string& text, long lo, long hi, int32_t* to) {
        long v = 0;
        if (!ParseNumber(text, &v) || v < lo || v > hi)
            return fail("tag \"" + tag + "\": \"" + text + "\" is not a number from " + std::to_string(lo) + " to " +
                        std::to_string(hi));
        *to = static_cast<int32_t>(v);
        return true;
    };

    if (is("__camera__")) {
        out->kind = Camera;
    } else if (is("efx")) {
        out->kind = Effect;
        return needs() && number(param, 1, 299, &out->number);
    } else if (is("sun") || is("planet") || is("loc") || is("animctrl")) {
        out->kind = is("sun") ? Sun : is("planet") ? Planet : is("loc") ? Location : AnimControl;
        if (!needs())
            return false;
        if (out->kind == AnimControl && param.size() > MaxAnimationName)
            return fail("tag \"" + tag + "\": the animation name is longer than 23 characters");
        out->text = param;
    } else if (is("ship")) {
        out->kind = Ship;
        return needs() && number(param, 0, 0x7FFFFFFF, &out->number);
    } else if (is("dev")) {
        out->kind = Device;
        if (!needs())
            return false;
        // "12.3" means device 12 in slot 3. Without a second dot the slot keeps its default, while
        // "12." fails because the empty slot text is no number.
        const size_t d = param.find('.');
        if (!number(param.substr(0, d), 1, 299, &out->number))
            return false;
        if (d != std::string::npos && !number(param.substr(d + 1), 0, 255, &out->slot))
            return false;
    } else if (is("gate")) {
        out->kind = Gate;
        return needs() && number(param, 0, 0x7FFFFFFF, &out->number);
    } else if (is("fader")) {
        // The range 0 to 1 matters beyond parsing: Animate uses this number unchecked as the index
        // into the two faders.
        out->kind = Fader;
        return needs() && number(param, 0, 1, &out->number);
    } else if (is("ionize")) {
        out->kind = Ionize;
    } else if (is("shake")) {
        out->kind = Shake;
    }
    // An unknown keyword also ends here: it is accepted and the tag keeps its default kind.
    return true;
}

// ---- the drawn mesh objects --------------------------------------------------------------------

bool MovieLight::Init(DScene* s, DMeshGroup* meshGroup, DNode* parentNode)
{
    if (!meshGroup || !Attach(s, parentNode, kTypeCode))
        return false;
    group = meshGroup;
    boxMin = meshGroup->boxMin;
    boxMax = meshGroup->boxMax;
    // The farthest box face from the object's origin along an axis. A box from (-2,-1,-1) to
    // (1,3,1) gives 3. RenderHalos multiplies this by the world scale.
    lightRadius = std::max({-boxMin.x, boxMax.x, -boxMin.y, boxMax.y, -boxMin.z, boxMax.z});
    return true;
}

void MovieLight::Render()
{
    // Lights are left out of the shadow pass.
    if (!group || !space || !space->device || (scene && scene->shadowPass))
        return;
    PGfxDevice* device = space->device;
    space->SetWorld(world);
    device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_CCW);
    space->SetDepth(true, true);
    device->SetRenderState(PGFX_RS_LIGHTING, 1);
    // A scaling world matrix also stretches the normals, which would falsify the lighting unless
    // the device normalizes them again.
    if (worldScales)
        device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 1);
    const PVector3 eye = scene ? scene->cameraPosition : ZeroVector;
    group->Render(VecLength(VecSub(worldPosition, eye)), apparentSize, true);
    // Reset even when it was not switched on above, so the state after the call does not depend on
    // worldScales.
    device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 0);
    device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
    device->SetRenderState(PGFX_RS_LIGHTING, 0);
    space->SetDepth(false, false);
}

// ---- creation ---------------------------------------------------------------------------------

bool MovieObject::Create(MovieObject* parentBinding)
{
    // Builds the game object of this binding and then, by recursion, those of its child objects.
    // Init calls it for the root objects only; a false result stops the whole tree, with the
    // reason recorded by Fail.
    TMovie* m = movie;
    TScene* s = m->scene;
    // Null when the parent kind has no node of its own, such as a sun, fader or ionize object; the
    // child is then attached without a parent node.
    DNode* parentNode = parentBinding ? parentBinding->node : nullptr;
    const char* name = object ? object->name : "";
    auto fail = [&](const char* why) { return m->Fail(std::string("object \"") + name + "\": " + why); };

    switch (kind) {
    case MovieTag::Camera: {
        camera = new DCameraNode();
        camera->Init(s, parentNode, 1);
        node = camera;
        break;
    }
    case MovieTag::Sun: {
        TBackgroundPlanet* planet = m->background ? m->background->BackgroundPlanet(entity) : nullptr;
        if (!planet || !planet->StarNode())
            return fail("the star is not in the background");
        // The star is borrowed from the background instead of being made anew. It is put in body
        // and not in node, so Place does not move it; Animate sets its matrix itself, which is why
        // it is detached from its parent here.
        planet->GiveToMovie();
        star = planet;
        body = planet->StarNode();
        body->SetParent(nullptr);
        // The star's distance from the background's eye is kept, because Animate takes only a
        // direction from the mesh object and puts the star back at this distance.
        distance = VecLength(VecSub(body->worldPosition, m->background->cameraPosition));
        if (distance <= 0.0f)
            distance = 100000.0f;
        break;
    }
    case MovieTag::Planet: {
        TBackgroundPlanet* planet = m->background ? m->background->BackgroundPlanet(entity) : nullptr;
        if (!planet || !planet->PlanetNode())
            return fail("the planet is not in the background");
        planet->GiveToMovie();
        body = planet->PlanetNode();
        body->SetParent(nullptr);
        // For a planet this field holds the radius, which Animate uses as the scale, and not a
        // distance.
        distance = planet->Radius();
        break;
    }
    case MovieTag::Ship: {
        auto* shipEntity = new UShip();
        if (!shipEntity->Init()) {
            delete shipEntity;
            return fail("cannot make the ship");
        }
        shipEntity->SetParent(m->location, 0);
        if (!shipEntity->SetClass(param)) {
            delete shipEntity;
            return fail("no such ship class");
        }
        ship = new TShip();
        if (!ship->Init(s, shipEntity, true, 0)) {
            delete ship;
            ship = nullptr;
            return fail("the ship does not come up");
        }
        if (parentNode)
            ship->SetParent(parentNode);
        node = ship;
        break;
    }
    case MovieTag::Device: {
        // The device is mounted on the parent's ship, so that ship must exist already; building
        // parents before children guarantees it.
        if (!parentBinding || parentBinding->kind != MovieTag::Ship || !parentBinding->ship)
            return fail("a device needs a ship as its parent object");
        ship = parentBinding->ship;
        UDevice* deviceEntity = ship->entity ? ship->entity->AddDevice(param, slot) : nullptr;
        if (!deviceEntity)
            return fail("the ship takes no such device");
        device = ship->CreateDevice(deviceEntity);
        if (!device)
            return fail("the device does not come up");
        category = device->kind;
        // Only category 1 sets weapon, and Animate decides by that pointer whether the device
        // fires salvos or is switched on and off.
        if (category == 1)
            weapon = device->GetWeapon();
        node = device;
        break;
    }
    case MovieTag::Light: {
        auto* light = new MovieLight();
        if (!light->Init(s, object->group, parentNode)) {
            delete light;
            return fail("cannot place its geometry");
        }
        light->halo = object->halo;
        light->haloColour = {object->haloColour[0], object->haloColour[1], object->haloColour[2], 1.0f};
        node = light;
        break;
    }
    case MovieTag::Ionize:
    case MovieTag::Shake:
        if (!parentBinding || parentBinding->kind != MovieTag::Ship || !parentBinding->ship)
            return fail("needs a ship as its parent object");
        // These two have no node; they only remember the parent's ship, whose values Animate
        // changes.
        ship = parentBinding->ship;
        break;
    case MovieTag::Location:
    case MovieTag::Fader:
    case MovieTag::AnimControl:
        break;
    default: { // plain nodes, effect and gate anchors
        auto* anchor = new DNode();
        if (!anchor->Attach(s, parentNode, 0)) {
            delete anchor;
            return fail("cannot attach its node");
        }
        node = anchor;
        break;
    }
    }
    // The node takes over the mesh object's id, the same number that other objects' targetId
    // refers to.
    if (node && object)
        node->id = object->id;

    // Children are found by scanning the whole list, so their order in the mesh does not matter.
    // This runs last because a child needs the node or ship made above.
    for (MovieObject* child = m->first; child; child = child->next)
        if (child->object && object && child->object->parent == object && !child->Create(this))
            return false;
    return true;
}

// ---- the movie ---------------------------------------------------------------------------------

TMovie::~TMovie()
{
    // Each running effect is finished and its reference given back while the bindings and the
    // scene still exist.
    for (MovieObject* b = first; b; b = b->next)
        ReleaseEffect(b);
    while (first) {
        MovieObject* b = first;
        first = b->next;
        delete b;
    }
    last = nullptr;
    count = 0;
    // The scene was initialised with the background and goes before it. The mesh is released after
    // both, since the lights in the scene draw its groups.
    delete scene;
    scene = nullptr;
    delete background;
    background = nullptr;
    if (mesh)
        mesh->Release();
    mesh = nullptr;
    delete faders[0];
    delete faders[1];
    faders[0] = faders[1] = nullptr;
}

// Keeps only the first reason, normally the cause of later ones, while the log gets them all. It
// returns false so that callers can return its result directly.
bool TMovie::Fail(const std::string& why)
{
    if (error.empty())
        error = why;
    LogPrint("movie: %s", why.c_str());
    return false;
}

MovieObject* TMovie::FindBinding(uint32_t objectId) const
{
    for (MovieObject* b = first; b; b = b->next)
        if (b->object && b->object->id == objectId)
            return b;
    return nullptr;
}

DNode* TMovie::FindTarget(uint32_t id) const
{
    // A binding's own node comes first, then its borrowed sky body. An id that leads to neither is
    // looked up among the scene's nodes.
    if (MovieObject* b = FindBinding(id); b && (b->node || b->body))
        return b->node ? b->node : b->body;
    return scene ? scene->FindNode(id) : nullptr;
}

// Turns the object's tag into the binding's kind and numbers, and looks up names in the universe.
// It runs before background and scene exist, so it must not touch them.
bool TMovie::Classify(MovieObject* b)
{
    MovieTag tag;
    std::string why;
    if (!MovieTag::Parse(b->object->name, b->object->group != nullptr, &tag, &why))
        return Fail(std::string("object \"") + b->object->name + "\": " + why);
    b->kind = tag.kind;
    b->param = tag.number;
    b->slot = tag.slot;
    const std::string what = std::string("object \"") + b->object->name + "\": ";
    switch (tag.kind) {
    case MovieTag::Sun:
    case MovieTag::Planet: {
        UEntity* e = g_universe ? g_universe->FindByName(tag.text.c_str()) : nullptr;
        auto* body = dynamic_cast<UCelestial*>(e);
        // The name alone is not enough: Type has to be 1 for a star and 2 for a planet, so #sun
        // with a planet's name fails.
        const int wanted = tag.kind == MovieTag::Sun ? 1 : 2;
        if (!e || e->kind != KIND_CELESTIAL || !body || body->Type != wanted)
            return Fail(what + "no " + (wanted == 1 ? "star" : "planet") + " named \"" + tag.text + "\"");
        b->entity = e;
        break;
    }
    case MovieTag::Location: {
        UEntity* e = g_universe ? g_universe->FindByName(tag.text.c_str()) : nullptr;
        if (!e || (e->kind != KIND_CELESTIAL && e->kind != KIND_CONDUIT))
            return Fail(what + "no celestial body or conduit named \"" + tag.text + "\"");
        b->entity = e;
        // With several location objects the last one in the mesh decides.
        location = e;
        break;
    }
    case MovieTag::Gate:
        // Only number 1 gets a record, the first gate of the first conduit collected. The binding
        // points into the conduit's own list and holds no copy, so that list must stay unchanged
        // while the movie uses it.
        if (tag.number == 1) {
            EntityList conduits;
            if (g_universe)
                g_universe->CollectOfKind(KIND_CONDUIT, &conduits);
            auto* conduit = dynamic_cast<UConduit*>(conduits.First());
            if (!conduit || conduit->gates.empty())
                return Fail(what + "the universe has no open conduit gate");
            b->gateRecord = &conduit->gates.front();
        }
        break;
    case MovieTag::AnimControl:
        std::snprintf(b->animation, sizeof b->animation, "%s", tag.text.c_str());
        break;
    default:
        break;
    }
    return true;
}

// Stops at the first failing step. What was made until then already hangs on the movie's members,
// so the destructor frees it.
bool TMovie::Init(DEfxBase* owner, const char* meshName)
{
    // 1. The renderer and the two faders (0 darkens, 1 brightens).
    effects = owner;
    // The owner's renderer is preferred; the application's serves when there is no owner or it has
    // none.
    renderer = owner && owner->space ? owner->space : g_application ? g_application->space : nullptr;
    if (!renderer)
        return Fail("no renderer");
    for (int i = 0; i < 2; ++i) {
        faders[i] = DFader::Create(renderer);
        if (!faders[i])
            return Fail("cannot make the screen faders");
        faders[i]->blendPreset = i == 0 ? 6 : 3;
        faders[i]->colour = {1, 1, 1, 1};
    }
    // 2. The mesh.
    mesh = meshName ? renderer->GetMesh(meshName) : nullptr;
    if (!mesh)
        return Fail(std::string("cannot load the movie mesh ") + (meshName ? meshName : "") + ".msh");
    // 3.-4. One binding per object, classified by its tag.
    for (DMeshFrame* f = mesh->frames.first; f; f = f->next) {
        auto* b = new MovieObject();
        b->movie = this;
        b->object = f;
        b->targetId = f->targetId;
        // The binding joins the list before it is classified, so the destructor also frees one
        // whose tag is refused. Appending keeps the order of the mesh.
        if (last)
            last->next = b;
        else
            first = b;
        last = b;
        ++count;
        if (!Classify(b))
            return false;
    }
    if (!location)
        return Fail("no object names the location (#loc.NAME)");
    // 5. The background: the location's star system with the location selected, or the
    // conduit itself.
    background = MakeBackground();
    if (!background)
        return Fail("the game makes no background for " + std::string(location->Name()));
    if (location->kind == KIND_CELESTIAL) {
        auto* body = dynamic_cast<UCelestial*>(location);
        if (!body || !body->system || !background->Init(owner, body->system))
            return Fail("the background of " + std::string(location->Name()) + " does not come up");
        // The selection has to precede ApproachSelectedPlanet below, which works on the selected
        // body.
        background->SelectLocationBody(location);
    } else if (!background->Init(owner, location)) {
        return Fail("the background of " + std::string(location->Name()) + " does not come up");
    }
    if (!background->ApproachSelectedPlanet())
        return Fail("the background cannot approach " + std::string(location->Name()));
    background->viewFromOwner = true;
    // 6. The scene in movie mode.
    scene = new TScene();
    if (!scene->Init(background, location, true))
        return Fail("the movie scene does not come up");
    // 7. The game objects, parents before children.
    for (MovieObject* b = first; b; b = b->next)
        if (!b->object->parent && !b->Create(nullptr))
            return false;
    // 8.
    if (!scene->PrepareNodes())
        return Fail("the movie scene's nodes cannot be prepared");
    // 9.
    for (MovieObject* b = first; b; b = b->next)
        if (!ResolveIds(b))
            return false;
    // 10. The "movie" range gives the time.
    const int range = mesh->FindRange("movie");
    if (range < 0)
        return Fail("the mesh has no \"movie\" range");
    start = mesh->ranges[range].start;
    end = start + mesh->ranges[range].length;
    // Written as a negation so that a NaN in the range is refused too. Update and Seek rely on
    // start lying before end.
    if (!(end > start))
        return Fail("the \"movie\" range is empty");
    time = start;
    // The header word of a movie mesh is its frame rate.
    if (mesh->headerWord >= 1 && mesh->headerWord <= 120)
        frameRate = static_cast<int32_t>(mesh->headerWord);
    return true;
}

// Runs after all objects have been created, because a target may stand later in the mesh than the
// object that names it. An id of 0 means no target for cameras, effects and weapons.
bool TMovie::ResolveIds(MovieObject* b)
{
    const std::string what = std::string("object \"") + b->object->name + "\": ";
    switch (b->kind) {
    case MovieTag::Camera:
        if (b->targetId != 0) {
            DNode* target = FindTarget(b->targetId);
            if (!target)
                return Fail(what + "its target " + std::to_string(b->targetId) + " is no object");
            b->camera->lookAt = target;
        }
        break;
    case MovieTag::Effect:
        if (b->targetId != 0 && !(b->effectTarget = FindTarget(b->targetId)))
            return Fail(what + "its target " + std::to_string(b->targetId) + " is no object");
        break;
    case MovieTag::Device:
        if (b->weapon && b->targetId != 0) {
            DNode* target = FindTarget(b->targetId);
            // The type code is checked first because the cast below is unchecked and would misread
            // any node that is not a ship.
            if (!target || target->typeCode != 100)
                return Fail(what + "its target " + std::to_string(b->targetId) + " is no ship");
            b->weaponTarget = static_cast<TShip*>(target);
            b->weapon->currentTarget = b->weaponTarget;
            // The wait before the first salvo is the Control value at time 0; later waits use the
            // value at the moment of firing.
            b->countdown = b->object->Value(DMeshFrame::Control, 0.0f);
        }
        break;
    case MovieTag::AnimControl: {
        // The cast also yields null when nothing is found, so an animation control cannot do
        // without a valid target.
        auto* target = dynamic_cast<DMeshNode*>(FindTarget(b->targetId));
        if (!target)
            return Fail(what + "its target " + std::to_string(b->targetId) + " is no mesh node");
        b->animated = target;
        break;
    }
    default:
        break;
    }
    return true;
}

void TMovie::Seek(float t)
{
    // Only the time changes here; objects take their new state at the next Update, even while
    // paused. Clearing ended lets a finished movie go on.
    time = std::clamp(t, start, end);
    ended = false;
}

void TMovie::ReleaseEffect(MovieObject* b)
{
    if (!b->effect)
        return;
    // A running effect is finished before the movie's reference is given back. Clearing the
    // pointer afterwards makes a second call do nothing and lets Animate spawn the effect again.
    if (!b->effect->finished)
        b->effect->Finish();
    b->effect->Release();
    b->effect = nullptr;
}

void TMovie::StopEffects()
{
    for (MovieObject* b = first; b; b = b->next)
        if (b->kind == MovieTag::Effect)
            ReleaseEffect(b);
}

// Turns a Control value into a step: the size tells what to do (1 set the pose, 2 stop, 3 play)
// and a negative sign means backwards. So -0.3 gives -2, 0.0 gives 1, 0.5 gives 3, and a missing
// channel gives 1.
int TMovie::AnimLevel(float c, bool present)
{
    if (!present)
        return 1;
    if (c <= -0.5f)
        return -3;
    if (c <= -0.2f)
        return -2;
    if (c < 0.0f)
        return -1;
    if (c < 0.2f)
        return 1;
    if (c < 0.5f)
        return 2;
    return 3;
}

void TMovie::Update(float dt)
{
    if (!scene)
        return;
    // 1.-3.
    scene->shakeAllowed = !paused;
    // A pause only stops the clock; everything below still runs, so a Seek during the pause
    // becomes visible.
    if (paused)
        dt = 0.0f;
    float t = time + dt;
    if (t >= end) {
        if (paused || !loop) {
            // The last step is cut to what remains: at time 9.9 with dt 0.3 and end 10 the scene
            // advances by 0.1. A paused movie standing at its end is not marked as ended.
            dt = end - time;
            if (!paused)
                ended = true;
            t = end;
        } else {
            // Effects are dropped on the wrap so that they start afresh in the next round. The
            // time beyond the end is discarded and the round begins exactly at start.
            StopEffects();
            t = start;
            dt = 0.0f;
        }
    }
    // 4.
    time = t;
    // Animate adds to these levels, so without the reset the screen would get darker or brighter
    // frame after frame.
    faders[0]->level = faders[1]->level = 0.0f;
    // 5.
    for (MovieObject* b = first; b; b = b->next)
        Animate(b, dt);
    // 6.
    scene->Update(dt);
    // Weapons hold their fire until the scene has been updated once; Animate checks this flag.
    updated = true;
    // The sky turns with the movie's camera around the background's own eye.
    if (background) {
        PMatrix turn = scene->slotView[0];
        // Without its translation the view keeps only the rotation, so a camera moving through the
        // scene does not shift the sky.
        turn._41 = turn._42 = turn._43 = 0.0f;
        const PVector3 c = background->cameraPosition;
        background->view = MatrixMultiply(MatrixTranslation(-c.x, -c.y, -c.z), turn);
    }
}

bool TMovie::Place(MovieObject* b)
{
    bool has = false;
    const float dissolve = b->object->Value(DMeshFrame::Dissolve, time, &has);
    // An object without a Dissolve channel is shown. A hidden one keeps its last matrix, since the
    // matrix is read only while it is shown.
    const bool shown = !has || dissolve < 0.5f;
    if (DNode* n = b->node) {
        n->active = shown;
        if (shown) {
            b->object->GetMatrix(&n->local, time, &n->localScales);
            n->dirty = true;
        }
    }
    return shown;
}

void TMovie::Animate(MovieObject* b, float dt)
{
    DMeshFrame* o = b->object;
    bool has = false;
    switch (b->kind) {
    case MovieTag::Camera:
        if (Place(b)) {
            const float zoom = o->Value(DMeshFrame::Zoom, time, &has);
            // No usable zoom keeps the camera's own field of view.
            if (has && zoom > 0.05f)
                b->camera->fieldOfView = 2.0f * std::atan(1.0f / zoom);
        }
        break;
    case MovieTag::Effect: {
        const bool shown = Place(b);
        // While paused no effect is spawned and a running one is left as it is, but a hidden one
        // is still released.
        if (!paused && shown) {
            if (!b->effect) {
                const PVector3 at = b->node->worldPosition;
                b->effect = scene->SpawnEffectByNumber(b->param, 1.0f, &at.x);
                if (b->effect) {
                    b->effect->SetParent(b->node);
                    b->effect->endNode = b->effectTarget;
                    // The movie's own reference keeps the object valid after the effect has ended;
                    // ReleaseEffect gives it back.
                    ++b->effect->refCount;
                }
            }
            // A finished effect stays bound on purpose of the check above: as long as the pointer
            // is set no new one is spawned, so the effect plays once until it is hidden or the
            // movie loops.
            if (b->effect && !b->effect->finished) {
                b->effect->intensity = o->Value(DMeshFrame::Intensity, time);
                b->effect->SetPosition(b->node->worldPosition);
            }
        } else if (!shown) {
            ReleaseEffect(b);
        }
        break;
    }
    case MovieTag::Sun:
        if (b->body && background) {
            PMatrix m;
            o->GetMatrix(&m, time, nullptr);
            // Only the object's orientation counts, not its position. With the z axis (0,0,1), a
            // distance of 5000 and the eye at the origin the star stands at (0,0,-5000).
            const PVector3 at = VecSub(background->cameraPosition, VecScale(ZAxisOf(m), b->distance));
            b->body->local = MatrixTranslation(at.x, at.y, at.z);
            b->body->dirty = true;
            // For a sun the target id is no reference; any value but 0 just sets the first
            // argument.
            if (b->star)
                b->star->SetStarShine(b->targetId != 0, o->Value(DMeshFrame::Intensity, time));
        }
        break;
    case MovieTag::Planet:
        if (b->body && background) {
            const float dissolve = o->Value(DMeshFrame::Dissolve, time, &has);
            b->body->active = !has || dissolve < 0.5f;
            if (b->body->active) {
                PMatrix m;
                o->GetMatrix(&m, time, nullptr);
                const PVector3 c = background->cameraPosition;
                // The body is scaled to its radius first, then placed by the object's matrix, then
                // moved to the background's eye. The object's position is therefore relative to
                // that eye and not to the scene.
                b->body->local = MatrixMultiply(MatrixMultiply(MatrixScaling({b->distance, b->distance, b->distance}), m),
                                                MatrixTranslation(c.x, c.y, c.z));
                b->body->localScales = true;
                b->body->dirty = true;
            }
        }
        break;
    case MovieTag::Device:
        if (!b->ship || !b->ship->active || !b->device)
            break;
        if (b->weapon) {
            const float control = o->Value(DMeshFrame::Control, time, &has);
            // Control is the time between salvos. At 0.1 or below, or while the target is
            // inactive, the countdown stands still instead of running on.
            if (updated && b->weaponTarget && b->weaponTarget->active && has && control > 0.1f) {
                b->countdown -= dt;
                if (b->countdown <= 0.0f) {
                    // The weapon's own update lets go of targets it did not choose.
                    b->weapon->currentTarget = b->weaponTarget;
                    b->weapon->fixedPrecisionSet = true;
                    b->weapon->fixedPrecision = o->Value(DMeshFrame::Intensity, time);
                    b->weapon->FireSalvo(1);
                    b->countdown = control;
                }
            }
        } else {
            const float dissolve = o->Value(DMeshFrame::Dissolve, time, &has);
            const bool on = !has || dissolve < 0.5f;
            // Switched only when the state differs, so the device is not set again in every frame.
            if (on != b->device->Active())
                b->device->SetActive(on);
        }
        break;
    case MovieTag::Gate: {
        // Hiding deletes the gate, so it is built anew when it is shown again. If building fails,
        // the binding stays without a gate and the next frame tries again.
        if (!Place(b)) {
            delete b->gate;
            b->gate = nullptr;
            break;
        }
        if (!b->gate) {
            b->gate = new SceneGate();
            if (!b->gate->Init(scene, SceneGate::kRecordGate, static_cast<ConduitGate*>(b->gateRecord)) ||
                !b->gate->Prepare()) {
                delete b->gate;
                b->gate = nullptr;
                break;
            }
            b->gate->SetParent(b->node);
        }
        const float dissolve = o->Value(DMeshFrame::Dissolve, time, &has);
        // This limit is lower than the 0.5 in Place: at a dissolve of 0.3 the gate is present but
        // closed, which leaves room to show it opening and closing.
        const bool open = !has || dissolve < 0.1f;
        if (open != b->gate->IsOpen()) {
            if (open)
                b->gate->Open(false);
            else
                b->gate->Close(0.0f);
        }
        break;
    }
    case MovieTag::Location:
        break;
    case MovieTag::Fader:
        // Several objects may drive the same fader; their values add up.
        faders[b->param]->level += o->Value(DMeshFrame::Dissolve, time);
        break;
    case MovieTag::AnimControl: {
        const float c = o->Value(DMeshFrame::Control, time, &has);
        const int level = AnimLevel(c, has);
        // Acts only when the step changes. Repeating the call in every frame would restart a
        // playing animation over and over.
        if (level != b->lastLevel && b->animated) {
            switch (level) {
            case 1:
            case -1:
                // Sets the pose first and then stops the animation, so that nothing keeps moving
                // it away from that pose.
                b->animated->SetAnimationPoseByName(b->animation, level < 0);
                b->animated->StopAnimationByName(b->animation, 0.0f);
                break;
            case 2:
            case -2:
                b->animated->StopAnimationByName(b->animation, 0.0f);
                break;
            default:
                b->animated->PlayAnimationByName(b->animation, level < 0, false, 0.0f);
                break;
            }
        }
        b->lastLevel = level;
        break;
    }
    case MovieTag::Ionize:
        // Scales the channel down: a value of 100 gives an ionization of 0.5.
        if (b->ship)
            b->ship->ionization = o->Value(DMeshFrame::Dissolve, time) * 0.005f;
        break;
    case MovieTag::Shake:
        if (b->ship)
            b->ship->shakeAmplitude = o->Value(DMeshFrame::Dissolve, time);
        break;
    default:
        // Ships, lights and plain anchors need only visibility and matrix. A ship hidden here also
        // keeps its devices from firing or switching.
        Place(b);
        break;
    }
}

void TMovie::Render()
{
    if (!scene)
        return;
    scene->Render();
    // Halos are blended over the finished scene, and the faders come last so that they cover the
    // halos too.
    RenderHalos();
    faders[0]->Render();
    faders[1]->Render();
}

void TMovie::RenderHalos()
{
    if (!renderer || !renderer->device || !background || !background->discVertices || !background->discIndices)
        return;
    bool any = false;
    // Looks for a light with a halo first, so that a movie without one leaves the device state
    // alone. The cast holds because Create gives each light binding a MovieLight as its node.
    for (MovieObject* b = first; b && !any; b = b->next)
        any = b->kind == MovieTag::Light && static_cast<MovieLight*>(b->node)->halo;
    if (!any)
        return;
    PGfxDevice* device = renderer->device;
    PGfxMaterial material = {};
    material.Diffuse.a = 1.0f;
    device->SetMaterial(material);
    device->SetRenderState(PGFX_RS_LIGHTING, 1);
    device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 1);
    renderer->SetDepth(true, false);
    renderer->DisableStage(0);
    renderer->SetBlendMode(2);
    background->discVertices->Select();
    background->discIndices->Select();
    // The loop borrows the background's tint and star lights for every halo; both are put back
    // after it, or the sky would keep the last light's colour.
    const DColor saved = background->starTint;
    for (MovieObject* b = first; b; b = b->next) {
        if (b->kind != MovieTag::Light)
            continue;
        auto* light = static_cast<MovieLight*>(b->node);
        if (!light->halo || !light->active)
            continue;
        // a. The halo takes the light's colour.
        background->starTint = light->haloColour;
        background->SetStarLights(light->worldPosition);
        // b. The light's radius in world units.
        PVector3 p;
        float rhw = 1.0f;
        // The distance a unit step along x covers in the world is the scale, so scale 2 and light
        // radius 3 give r = 6. This assumes equal scaling on all axes.
        TransformPoint(&p, PVector3{1.0f, 0.0f, 0.0f}, light->world, &rhw);
        const float r = VecLength(VecSub(p, light->worldPosition)) * light->lightRadius;
        // c. The size of the light sphere's outline as seen from the camera; a camera inside
        // 1.1 radii draws no halo.
        const float distance = VecLength(VecSub(light->worldPosition, scene->cameraPosition));
        if (r <= 0.0f || distance <= 1.1f * r)
            continue;
        // The disc stands 1.1 r before the light, so (u - 1.1) r from the camera, and the cone
        // touching the sphere widens by 1 / sqrt(u² - 1) per unit. With r = 2 and distance 4, u is
        // 2 and s about 1.04. The check above keeps u over 1.1 and the root real.
        const float u = distance / r;
        const float s = r * (u - 1.1f) / std::sqrt(u * u - 1.0f);
        // d. 1.1 r in front of the light towards the camera.
        PMatrix look, lookInverse;
        const PVector3 up = {0.0f, 1.0f, 0.0f};
        // The view looks from the light to the camera, so its inverse is a world matrix whose z
        // axis points at the camera; the shift along z below therefore moves the disc towards the
        // viewer. A matrix without an inverse skips this halo.
        PMatrixLookAtLH(&look, &light->worldPosition, &scene->cameraPosition, &up);
        float det = 0.0f;
        if (!PMatrixInverse(&lookInverse, &det, &look))
            continue;
        renderer->SetWorld(MatrixMultiply(
            MatrixMultiply(MatrixScaling({s, s, s}), MatrixTranslation(0.0f, 0.0f, 1.1f * r)), lookInverse));
        // e.
        device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, uint32_t(background->discVertexCount), 0,
                                     uint32_t(background->discTriangleCount));
        renderer->CountTriangles(uint32_t(background->discTriangleCount));
    }
    background->starTint = saved;
    background->SetStarLights(background->cameraPoint);
    renderer->SetBlendMode(0);
    renderer->SetDepth(false, false);
    device->SetRenderState(PGFX_RS_NORMALIZENORMALS, 0);
    device->SetRenderState(PGFX_RS_LIGHTING, 0);
}
