/*
 * Builds a battle ship from its universe entity, keeps the references between it and the scene,
 * and takes both apart again. Init links the ship and makes its mounts, dock points and devices;
 * Prepare then sizes the shield bubble and settles the scene slot; EnterAI does nothing for a ship
 * without a slot, so it belongs after that. The destructor goes the other way: it raises the
 * removal event first, then makes orders, weapons, boats and AIs let go, and deletes the parts and
 * the entity last. The list at m_linkedBy holds the links that name this ship.
 */
#include "tactics/TFormation.h"
#include "tactics/TShip.h"
#include "tactics/TShipIndicator.h"

#include "tactics/TBackground.h"
#include "tactics/TViewRequests.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "tactics/TRaceAI.h"
#include "tactics/TShipAI.h"
#include "engine/DBeamCageNode.h"
#include "gui/DInscription.h"
#include "engine/DEffectNode.h"
#include "engine/DModelNode.h"
#include "engine/DShieldHitNode.h"
#include "engine/DFireNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "platform/PRandom.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UEffect.h"
#include "strategy/UNpc.h"
#include "strategy/URace.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TEngine.h"
#include "tactics/TScene.h"
#include "tactics/TShield.h"
#include "tactics/TTraffic.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The removal events by removal reason 0..3.
const char* const kRemovalEvents[] = {"Deleted", "JumpedOut", "Splitted", "United"};

// The number a point set's id reads as (0 when it is not a number).
int IdNumber(const char* id, bool* isNumber)
{
    // The id counts as a number only if strtol reads it to its last character: "12" gives 12,
    // while "12a" gives 0 and isNumber false.
    char* end = nullptr;
    long n = std::strtol(id, &end, 10);
    *isNumber = end != id && *end == 0;
    return *isNumber ? static_cast<int>(n) : 0;
}

// A weapon lets go of a target (null: of any target).
void DropWeaponTarget(TWeapon* weapon, TShip* target)
{
    // The two targets are tested separately, so a weapon whose designated and current targets
    // differ loses only the one that matches.
    if (!target || weapon->designatedTarget == target)
        weapon->designatedTarget = nullptr;
    if (!target || weapon->currentTarget == target)
        weapon->currentTarget = nullptr;
}

} // namespace

TShip::TShip() : m_vars(std::make_unique<VarTree>()) {}

// ---- script-object part ---------------------------------------------------------------------

const char* TShip::GetName() { return entity ? entity->DisplayName() : ScriptObject::GetName(); }

PVector3 TShip::GetPosition() { return GetCenter(); }

PVector3 TShip::Centre() { return GetCenter(); }


void TShip::HandleQuery(EntityQuery* query)
{
    if (!query || query->handled)
        return;
    // A name query is passed on to the entity, and without one it stays unhandled here. A tactical
    // object query is answered by the ship itself; other codes are left alone.
    if (query->code == QUERY_NAME) {
        if (entity)
            entity->HandleQuery(query);
    } else if (query->code == TacticalObjectQuery::kCode) {
        static_cast<TacticalObjectQuery*>(query)->result = this;
        query->handled = 1;
    }
}

// A ship without an entity has no race and reports -1, which the methods below test for before
// they index the arrays kept by race.
int TShip::GetRace() { return entity ? entity->GetRace() : -1; }

int TShip::RaceIndex() const { return entity ? entity->GetRace() : -1; }

UEntity* TShip::GetEntity() { return entity; }

int TShip::ObjectTypeOf() const { return entity ? entity->Behaviour : 0; }

// ---- creation -------------------------------------------------------------------------------

bool TShip::Init(TScene* scene, UShip* shipEntity, bool deleteEntityWithShip, int slot)
{
    if (!scene || !shipEntity)
        return false;
    entity = shipEntity;
    m_deleteEntity = deleteEntityWithShip ? 1 : 0;
    // Either flag makes the destructor delete the entity, so LoseEntity has to clear both.
    ownsEntity = m_deleteEntity;
    if (UEntity* parent = shipEntity->Parent(); parent && parent->kind == KIND_FLEET)
        fleet = parent;

    UShipClass* shipClass = shipEntity->shipClass;
    if (!shipClass)
        return false;
    if (!DShipNode::Init(scene, shipClass->Mesh.c_str(), kTypeCode))
        return false;
    scene->ShipsChanged();
    if (mesh)
        mesh->PrepareHitPoints();

    tscene = scene;
    // From here on a failure leaves the ship in the scene's lists with whatever it has built so
    // far. Init undoes none of it; the destructor unlinks the ship and frees the parts.
    scene->LinkShip(this);
    scene->AddPresent(this);

    const int race = RaceIndex();
    if (race >= 0) {
        if (URace* record = entity->race; record && record->civilization) {
            // raceColors holds two colours of four floats. Prepare reads floats 4 to 7 as the tint
            // of the shield bubble, float 7 being how strongly it tints.
            std::memcpy(raceColors, record->civilization->EffectColor, sizeof(float) * 4);
            std::memcpy(raceColors + 4, record->civilization->EffectColorB, sizeof(float) * 4);
        }
    }

    if (shipClass->Ufo > 0) {
        // Ufo gives the first two measures, and a hundredth of it the third: 50 gives 50, 50 and
        // 0.5. The member is set only after a successful Init, so a cage that fails is deleted
        // here and not by DestroyParts.
        auto* cage = new DBeamCageNode();
        const float n = static_cast<float>(shipClass->Ufo);
        if (!cage->Init(scene, n, n, 0.01f * n, this)) {
            delete cage;
            return false;
        }
        beamCage = cage;
    }

    // The class the ship collapses to has its mesh loaded now; if the class is unknown or the mesh
    // does not load, the ship itself is refused.
    if (shipClass->CollapseTo > 0 && g_universe) {
        UShipClass* wreck = g_universe->GetShipClass(shipClass->CollapseTo);
        if (!wreck || !scene->PreloadClassMesh(wreck))
            return false;
    }

    // Slot 0 means no slot, so many ships may hold it, while another number must still be free.
    // The slot is only noted here; Prepare marks it as used.
    if (slot < 0 || slot >= TScene::kSlots)
        return false;
    sceneSlot = slot;
    if (slot != 0 && scene->slotUsed[slot])
        return false;

    std::fill(std::begin(capability_), std::end(capability_), uint8_t{1});
    capability_[0] = 0;

    if (!ReadMeshDummies())
        return false;

    // The entity's slot 0 is passed over. An empty slot is fine, but a device that cannot be made
    // fails the whole ship.
    for (int i = 1; i < UShip::kSlots; ++i) {
        UDevice* device = entity->slots[i];
        if (!device)
            continue;
        if (!CreateDevice(device))
            return false;
    }

    SetDrawingMaps();
    UpdateCrewFactors();

    // The energy setup is told whether the ship has a shield and an engine, so it has to follow
    // the loop that makes the devices.
    InitEnergy(FindDeviceOfKind(DeviceShield, false) != nullptr, FindDeviceOfKind(DeviceEngine, false) != nullptr);

    visualAnimation = true;
    dodgeEnabled = 1;
    madeInMovie = scene->movieMode ? 1 : 0;

    const bool noScan = g_universe && (g_universe->scanning.NoScan || g_universe->scanning.ScanOff);
    // Movies and switched-off scanning take precedence. Otherwise a ship of no race whose class
    // index is not 0 starts out detected by every race, and a ship with a race gets no detection
    // here.
    if (scene->movieMode || noScan)
        MakeFullyKnown();
    else if (race < 0 && entity->GetClassIndex() != 0)
        std::fill(std::begin(detectedBy), std::end(detectedBy), uint8_t{1});

    interfaceMode = 2;
    controlLevel = 1.0f;
    if (!scene->movieMode)
        BuildIndicatorsOf(this, indicators);
    return true;
}

// Reads the mesh's helpers: "slot" dummies give mount frames, "angle" dummies aim lines, "dock"
// and "breach" dummies dock points. Points are taken in whole groups, three for a frame and two
// for the others, and leftovers are ignored: a slot dummy of 7 points gives frames from points 0
// to 2 and 3 to 5. A mount number outside 1 to kMountSlots - 1, or more frames or aims than a
// mount holds, fails the ship.
bool TShip::ReadMeshDummies()
{
    bool foundDock = false;
    if (mesh) {
        for (DMeshGroup* group = mesh->groups.first; group; group = group->next) {
            for (DMeshHelper* h = group->helpers.first; h; h = h->next) {
                bool isNumber = false;
                const int n = IdNumber(h->id, &isNumber);
                if (strcasecmp(h->kind, "slot") == 0) {
                    if (n < 1 || n >= kMountSlots)
                        return false;
                    TMountSlot& mount = mounts.Make(n);
                    for (uint32_t p = 0; p + 2 < h->pointCount; p += 3) {
                        if (mount.frameCount >= TMountSlot::kFrames)
                            return false;
                        const PVector3& a = h->points[p];
                        const PVector3& b = h->points[p + 1];
                        const PVector3& c = h->points[p + 2];
                        // The mount stands at a and looks toward c, and b only settles which way
                        // is up. With a at the origin, b at (1,0,0) and c at (0,0,1) the cross
                        // product gives up as (0,1,0). The look-at matrix leads into the mount's
                        // axes, so its inverse is kept to lead from the mount to the hull.
                        PVector3 up = VecCross(VecSub(c, a), VecSub(b, a));
                        PMatrix look;
                        PMatrixLookAtLH(&look, &a, &c, &up);
                        PMatrixInverse(&mount.frames[mount.frameCount], nullptr, &look);
                        ++mount.frameCount;
                    }
                } else if (strcasecmp(h->kind, "angle") == 0) {
                    if (n < 1 || n >= kMountSlots)
                        return false;
                    TMountSlot& mount = mounts.Make(n);
                    for (uint32_t p = 0; p + 1 < h->pointCount; p += 2) {
                        if (mount.aimCount >= TMountSlot::kAims)
                            return false;
                        mount.aims[mount.aimCount].point = h->points[p];
                        // The first point of a pair is the place and the second only gives the
                        // direction, so their distance is lost in the unit vector.
                        mount.aims[mount.aimCount].direction = VecUnit(VecSub(h->points[p + 1], h->points[p]));
                        ++mount.aimCount;
                    }
                } else if (strcasecmp(h->kind, "dock") == 0 || strcasecmp(h->kind, "breach") == 0) {
                    // A "dock" dummy counts only by the points it adds: one of 0 or 1 points
                    // adds none, and the default dock point still comes.
                    const bool dock = strcasecmp(h->kind, "dock") == 0;
                    for (uint32_t p = 0; p + 1 < h->pointCount; p += 2) {
                        TDockPoint* point = AddDockPoint(dock ? 1 : 0, h->points[p], h->points[p + 1]);
                        if (!point)
                            return false;
                        foundDock = foundDock || dock;
                        // A numeric id other than 0 names the point, for breach points too, and
                        // the points of one dummy share the name. Only the last five digits are
                        // used: 123456 gives "dock23456".
                        if (isNumber && n != 0)
                            std::snprintf(point->name, sizeof(point->name), "dock%u", static_cast<unsigned>(n % 100000));
                    }
                }
            }
        }
    }
    // Breach points do not count as a dock, so a hull with only those, like a ship without a mesh,
    // still gets a dock point at the origin facing along x.
    if (!foundDock && !AddDockPoint(1, ZeroVector, PVector3{100.0f, 0.0f, 0.0f}))
        return false;
    return true;
}

// Afterwards the destructor neither deletes the entity nor adds experience to it, and the ship
// reports race -1. The devices lose their entities along with the ship.
void TShip::LoseEntity()
{
    entity = nullptr;
    fleet = nullptr;
    ownsEntity = 0;
    m_deleteEntity = 0;
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        d->entity = nullptr;
}

void TShip::CountInRace()
{
    if (!tscene)
        return;
    const int race = RaceIndex();
    if (race < 0 || race >= kRaces)
        return;
    ++tscene->raceShipCount[race];
    // The count falls when a ship of the race is destroyed, so the number is not taken from
    // it: a ship coming later would repeat the number of one still in the battle. The new
    // ship takes the number after the highest of its race's ships in the scene.
    int highest = 0;
    // Both lists are searched, so a ship in reserve keeps its number to itself. With serials 1 and
    // 3 left of three ships the count comes to 3 again, but the new ship gets 4.
    for (TShip* list : {tscene->firstShip, tscene->firstReserve})
        for (TShip* s = list; s; s = s->nextShip)
            if (s != this && s->RaceIndex() == race && s->serial > highest)
                highest = s->serial;
    serial = highest + 1;
}

int TShip::AssignGroupNumber(int race)
{
    if (!tscene || race < 0 || race >= kRaces || RaceIndex() < 0)
        return race;
    // Zero means not numbered yet: the ship draws one number from the race's counter and keeps it
    // on later calls. What is returned is the race passed in, not the number.
    if (groupNumbers[race] == 0)
        groupNumbers[race] = ++tscene->raceGroupCounter[race];
    return race;
}

// ---- activation -----------------------------------------------------------------------------

bool TShip::Prepare()
{
    // The radius may change: the scene's grids file their ships anew.
    if (tscene) {
        tscene->shipNodes.Invalidate();
        tscene->shipList.Invalidate();
    }
    if (!DShipNode::Prepare())
        return false;

    // The sphere around the hull and its device meshes, in box space, widened by a fifth.
    float largest = mesh ? mesh->GetRadius(inverseBoxMatrix) : 1.0f;
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->visual && d->visual->mesh)
            largest = std::max(largest, d->visual->mesh->GetRadius(MatrixMultiply(d->visual->local, inverseBoxMatrix)));
    shieldScale = largest * 1.2f;
    shieldRadius = shieldScale;

    // The shield bubble, tinted toward the race's second colour.
    if (!shield && FindDeviceOfKind(DeviceShield, false) && tscene) {
        bool on = false;
        for (TDevice* d = devices.first; d; d = d->nextDevice)
            on = on || (d->kind == DeviceShield && d->entity && d->entity->Active);
        auto* bubble = new DShieldHitNode();
        if (bubble->Init(tscene, this, 5, 2, on)) {
            const DColor c = {raceColors[4], raceColors[5], raceColors[6], raceColors[7]};
            struct Tint {
                DColor base;
                float k;
            };
            // The rows are the bubble's kinds, and in each row stand the low and the high end. An
            // entry is a base colour and the factor k applied to the race's colour.
            const Tint tints[2][2] = {{{{0.0f, 0.7f, 1.0f, 1.0f}, 0.57288f}, {{0.0f, 1.0f, 0.7f, 1.0f}, 0.76587f}},
                                      {{{1.0f, 0.4f, 0.0f, 1.0f}, 0.49866f}, {{0.7f, 0.2f, 0.0f, 1.0f}, 0.29183f}}};
            for (int kind = 0; kind < 2 && kind < bubble->KindCount(); ++kind) {
                DColor ends[2];
                for (int e = 0; e < 2; ++e) {
                    const Tint& t = tints[kind][e];
                    // The base moves toward k times the race's colour by that colour's alpha, so
                    // alpha 0 leaves the base as it is. With k 0.57288, red 1 and alpha 0.5, a
                    // base red of 0 becomes 0.28644. Both sides have alpha 1, so the result stays
                    // opaque.
                    const DColor toward = {t.k * c.r, t.k * c.g, t.k * c.b, 1.0f};
                    ends[e] = {t.base.r + (toward.r - t.base.r) * c.a, t.base.g + (toward.g - t.base.g) * c.a,
                               t.base.b + (toward.b - t.base.b) * c.a, t.base.a + (toward.a - t.base.a) * c.a};
                }
                bubble->kinds[size_t(kind)].low = ends[0];
                bubble->kinds[size_t(kind)].high = ends[1];
            }
        } else {
            delete bubble; // the ship goes without its bubble
        }
    }

    simpleMotion = 1;
    SetObjectType(ObjectTypeOf());

    if (tscene) {
        // A slot noted by Init is claimed here. A ship without one takes a free slot only if its
        // capabilities ask for it, and FreeSlot returning 0 then fails the preparation.
        if (sceneSlot != 0) {
            tscene->slotUsed[sceneSlot] = 1;
            tscene->slotShips[sceneSlot] = this;
        } else if (capability_[CapNeedsSlot]) {
            const int slot = tscene->FreeSlot();
            if (slot == 0)
                return false;
            sceneSlot = slot;
            tscene->slotUsed[slot] = 1;
            tscene->slotShips[slot] = this;
        }
        MakeShadowAreas();
        // detectedBy must be filled by now, which Init sees to: a ship the player's race has not
        // detected starts with fade at 1.
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        if (player >= 0 && player < kRaces && !detectedBy[player])
            fade = 1.0f;
    }
    return true;
}

void TShip::MakeShadowAreas()
{
    const UShipClass* shipClass = ShipClass();
    TBackground* background = tscene ? tscene->background : nullptr;
    // The count test keeps a second Prepare from adding another set of areas.
    if (!background || !shipClass || !shipClass->Shadow || shadowAreaCount > 0 || !tscene->location)
        return;
    if (g_universe && radius < g_universe->scanning.EntrenchMinRad)
        return;
    // A large hull casts negative light behind itself, away from every star.
    background->SetStarLights(background->cameraPoint);
    // The lights are set for the background's camera point just before this walk and switched off
    // after it. Stars beyond kMaxShadowAreas cast no area.
    for (const TBackground::StarLight& star : background->StarLights()) {
        if (shadowAreaCount >= kMaxShadowAreas)
            break;
        auto* area = new UEffect();
        area->Init();
        area->SetParent(tscene->location, 0);
        area->Category = 1;
        // For a hull of radius 500 the area gets radius 400 and decay radius 500, and its centre
        // lies 500 from the ship's along the light's direction. Its strength is the star's
        // brightness negated.
        area->Radius = 0.8f * radius;
        area->DecayType = 1;
        area->DecayRad = radius;
        area->Strength = -star.brightness;
        shadowOffsets[shadowAreaCount] = VecScale(VecUnit(star.direction), radius);
        const PVector3 at = VecAdd(GetCenter(), shadowOffsets[shadowAreaCount]);
        area->Center[0] = at.x;
        area->Center[1] = at.y;
        area->Center[2] = at.z;
        shadowAreas[shadowAreaCount++] = area;
        // The scene lists the area, but the ship deletes it: DestroyParts takes it out of the
        // scene first.
        tscene->AddAreaEffect(area);
    }
    background->DisableStarLights();
}

// ---- AI and references --------------------------------------------------------------------

bool TShip::EnterAI()
{
    if (sceneSlot == 0 || !tscene)
        return true;
    const int race = RaceIndex();
    // The race's AI is made when the first ship with a slot finds none. A race whose record has no
    // AI goes without, which is not a failure.
    if (race >= 0 && race < kRaces && !tscene->raceAIs[race] && entity->race && entity->race->ai) {
        TRaceAI* ai = MakeRaceAI();
        if (ai && !ai->Init(tscene, entity->race->ai.get())) {
            ai->Destroy();
            delete ai;
            return false;
        }
        // Init has added every ship, this one among them.
    }
    // Each AI in the scene is told of the ship, not just that of its own race. HasShip prevents a
    // second entry in an AI that already holds it.
    for (TRaceAI* ai : tscene->raceAIs)
        if (ai && !ai->HasShip(this) && !ai->AddShip(this))
            return false;
    return true;
}

void TShip::LeaveAI()
{
    aiOrientation = 0;
    if (!tscene)
        return;
    for (TRaceAI* ai : tscene->raceAIs)
        if (ai)
            ai->RemoveShip(this);
}

// With race -1 everybody lets go of the ship; with a race number only that race's ships and AI do,
// and the player's pointers are cleared if it is the player's race. Passing leaving also blanks
// the orders that name the ship as their object rather than their target, as the destructor asks.
void TShip::ForgetBy(int race, bool leaving)
{
    if (!tscene)
        return;
    TScene* s = tscene;
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    if (race == -1 || race == player) {
        Select(false);
        if (s->playerTarget == this)
            s->playerTarget = nullptr;
        if (s->hoverShip == this)
            s->hoverShip = nullptr;
        if (s->focusShip == this)
            s->focusShip = nullptr;
        if (s->chaseTarget == this)
            s->chaseTarget = nullptr;
    }
    // A race that has identified the ship keeps its weapons on it even while its orders are
    // dropped. For race -1 this is false, so the weapons of every race let go.
    const bool knownToRace = race >= 0 && race < kRaces && identifiedBy[race] > 0;
    for (TShip* other = s->firstShip; other; other = other->nextShip) {
        if (other == this)
            continue;
        if (race >= 0 && other->RaceIndex() != race)
            continue;
        // Boats of kind 6 keep their orders and range behaviour when a single race forgets the
        // ship, but not when everybody does.
        const bool transportSkip = race >= 0 && other->boatKind == 6;
        if (!transportSkip) {
            for (int i = 0; i < other->orderCount; ++i) {
                const TOrder& o = other->orders[i];
                if (o.target == this || (leaving && o.object == static_cast<ScriptObject*>(this))) {
                    // The order is blanked in place: the count and the positions of the orders
                    // after it stay as they were, and the dirty flag records the change.
                    other->orders[i] = TOrder();
                    other->ordersDirty = 1;
                }
            }
            // The range behaviour around an engaged target goes with the order that chose it
            // (it would otherwise name the ship after it has gone, until the next steering).
            if (other->rangeBehaviour.target == this) {
                other->rangeBehaviour.target = nullptr;
                other->rangeBehaviour.number = 0;
                other->rangeBehaviour.counter = 0;
            }
        }
    }
    if (!knownToRace)
        DropAimingWeapons(race);
    aiOrientation = 0;
    for (int r = 0; r < TScene::kRaceCount; ++r)
        if (TRaceAI* ai = s->raceAIs[r]; ai && (race < 0 || r == race))
            ai->ForgetShip(this, false);
    s->shipsChanged = 1;
}

// The narrow form of ForgetBy: weapons of every race let go of the ship, while orders, selection
// and the AIs keep it.
void TShip::ForgetAsTarget()
{
    if (!tscene)
        return;
    DropAimingWeapons(-1);
    tscene->shipsChanged = 1;
}

void TShip::DropAimingWeapons(int race)
{
    // The weapons that aim at the ship are among the links that name it (gathered first:
    // dropping a target takes its link out of the list).
    std::vector<TWeapon*> aiming;
    for (const TShipLink* link = m_linkedBy; link; link = link->Next())
        if (TWeapon* w = link->Weapon())
            if (const TShip* other = w->ship; other && other != this && other->tscene == tscene && !other->reserve &&
                                              (race < 0 || other->RaceIndex() == race))
                aiming.push_back(w);
    // A weapon that names the ship through both of its targets can be gathered twice; the second
    // drop then finds nothing left to clear.
    for (TWeapon* w : aiming)
        DropWeaponTarget(w, this);
}

void TShip::SwitchOffDevices()
{
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        d->SetActive(false);
    if (tscene)
        tscene->shipsChanged = 1;
}

void TShip::DeactivateWeapons()
{
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (d->kind != DeviceWeapon)
            continue;
        d->SetActive(false);
        // The null target clears both of the weapon's targets, whatever they are, where
        // SwitchOffDevices leaves them alone.
        DropWeaponTarget(static_cast<TWeapon*>(d), nullptr);
    }
    if (tscene)
        tscene->shipsChanged = 1;
}

// ---- queries ----------------------------------------------------------------------------------

TDevice* TShip::FindDeviceOfManeuver(int maneuverNumber, bool skipDamaged)
{
    // The first match in the ship's device order wins. With skipDamaged a device counts only at
    // damage state 0, so slight damage already rules it out.
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        if (d->Type() && d->Type()->Maneuver == maneuverNumber && !(skipDamaged && d->damageState != 0))
            return d;
    return nullptr;
}

void TShip::CollectManeuverDevices(TDevice** list, int* count, int capacity)
{
    for (TDevice* d = devices.first; d; d = d->nextDevice) {
        if (!d->Type() || d->Type()->Maneuver == 0 || *count >= capacity)
            continue;
        // Each find goes to the front, so devices A, B and C come out as C, B, A, ahead of what
        // the list held. The caller must set the count beforehand; once it reaches the capacity,
        // further devices are left out.
        std::memmove(list + 1, list, sizeof(TDevice*) * static_cast<size_t>(*count));
        list[0] = d;
        ++*count;
    }
}

void TShip::UpdateCrewFactors()
{
    crewCount = 0;
    float sums[4] = {};
    if (entity) {
        EntityList list;
        entity->CollectIsKind(KIND_NPC, &list);
        for (UEntity* e : list) {
            auto* npc = static_cast<UNpc*>(e);
            ++crewCount;
            sums[0] += npc->Engineering;
            sums[1] += npc->Science;
            sums[2] += npc->Military;
            sums[3] += npc->Charisma;
        }
    }
    // Each point of a skill summed over the crew adds a twentieth: a sum of 6 gives 1.3, and 20 or
    // more stops at 2. Without a crew or an entity the factors are 1.
    for (int i = 0; i < 4; ++i)
        crewFactors[i] = std::clamp(1.0f + 0.05f * sums[i], 0.0f, 2.0f);
}

void TShip::ChangeOwnMoral(float delta)
{
    if (tscene)
        tscene->ChangeMoral(RaceIndex(), delta);
}

void TShip::ChangeEnemyMoral(float delta)
{
    const int race = RaceIndex();
    if (!tscene || sceneSlot == 0 || race < 0 || ObjectTypeOf() != kShip)
        return;
    for (int r = 0; r < kRaces; ++r) {
        if (r == race)
            continue;
        TRaceAI* mine = tscene->raceAIs[race];
        TRaceAI* theirs = tscene->raceAIs[r];
        // It is enough that one of the two AIs holds the other race as hostile, which is relation
        // 2. Where neither race has an AI the moral stays as it is.
        const bool hostile = (mine && mine->relations[r] == 2) || (theirs && theirs->relations[race] == 2);
        if (hostile)
            tscene->ChangeMoral(r, delta);
    }
}

// ---- state copy --------------------------------------------------------------------------

bool TShip::InheritState(TShip* other, const PVector3& offset)
{
    // Both entities are needed: the name passes from one to the other, and the new position is
    // written into this ship's.
    if (!other || !entity || !other->entity)
        return false;
    entity->SetName(other->entity->Name());
    visualAnimation = other->visualAnimation;
    undamageable = other->undamageable;
    energy.level = other->energy.level;
    fired = other->fired;
    shotAt = other->shotAt;
    damageRatio = other->damageRatio;
    prevDamageRatio = other->prevDamageRatio;
    damageStage = other->damageStage;
    combustion = other->combustion;
    motionState = other->motionState;
    carrier = other->carrier;
    dockPoint = other->dockPoint;
    // A reservation held by the other ship passes to this one along with the dock point; otherwise
    // the point would go on naming the other ship. A reservation by a third ship is left alone.
    if (dockPoint && dockPoint->reservedBy == other)
        dockPoint->reservedBy = this;
    phase = other->phase;
    followLauncher = other->followLauncher;
    simpleMotion = other->simpleMotion;
    inPosition = other->inPosition;
    orderCount = other->orderCount;
    std::copy(std::begin(other->orders), std::end(other->orders), std::begin(orders));
    // Of the range behaviour only the counter and, further down, the bank angle are taken over.
    // Its target and number stay this ship's own.
    rangeBehaviour.counter = other->rangeBehaviour.counter;
    maneuver = other->maneuver;
    std::memcpy(detectedBy, other->detectedBy, sizeof(detectedBy));
    std::memcpy(identifiedBy, other->identifiedBy, sizeof(identifiedBy));
    std::memcpy(scannedBy, other->scannedBy, sizeof(scannedBy));
    std::memcpy(lastAttackByRace, other->lastAttackByRace, sizeof(lastAttackByRace));
    fade = other->fade;
    std::memcpy(surprise, other->surprise, sizeof(surprise));
    // The engine is chosen before steering and movers are copied, so the copied motion has the
    // last word over anything the choice sets in them.
    SelectEngine();
    steering = other->steering;
    positionMover = other->positionMover;
    orientationMover = other->orientationMover;
    tiltMover = other->tiltMover;
    rangeBehaviour.bankAngle = other->rangeBehaviour.bankAngle;
    // The shift comes before the entity's place and the local matrix are written, as both are read
    // from the movers and must agree with them.
    Translate(offset);
    entity->Position[0] = positionMover.position.x;
    entity->Position[1] = positionMover.position.y;
    entity->Position[2] = positionMover.position.z;
    entity->Orientation[0] = orientationMover.position.x;
    entity->Orientation[1] = orientationMover.position.y;
    entity->Orientation[2] = orientationMover.position.z;
    RebuildLocal(positionMover.position, orientationMover.position, tiltMover.position);
    return true;
}

void TShip::RebuildLocal(const PVector3& position, const PVector3& angles, const PVector3& tilt)
{
    PMatrix tiltMatrix, orientation;
    MatrixFromAngles(&tiltMatrix, &ZeroVector, &tilt);
    MatrixFromAngles(&orientation, &position, &angles);
    // The tilt is built at the origin and stands on the left, so it turns the ship about its own
    // centre before orientation and position apply. In the other order it would swing the ship's
    // position about the scene's origin.
    local = MatrixMultiply(tiltMatrix, orientation);
    dirty = true;
}

// ---- destruction ------------------------------------------------------------------------

void TShip::FreeSceneSlot()
{
    if (tscene && sceneSlot > 0 && sceneSlot < TScene::kSlots) {
        tscene->slotUsed[sceneSlot] = 0;
        if (tscene->slotShips[sceneSlot] == this)
            tscene->slotShips[sceneSlot] = nullptr;
    }
    // Zero is the value for no slot, so a second call changes nothing in the scene.
    sceneSlot = 0;
}

void TShip::UndockDependants()
{
    if (!tscene)
        return;
    // The ships that hold the ship as their carrier or last attacker are among its links.
    bool carries = false;
    std::vector<TShip*> attacked;
    for (const TShipLink* link = m_linkedBy; link; link = link->Next())
        if (TShip* holder = link->Holder(); holder && holder != this) {
            // The link's address tells which field of the holder it is, since links of other
            // fields stand in the same list. Carried boats only raise a flag, which spares the
            // walk over both scene lists when there are none.
            if (link == &holder->carrier)
                carries = true;
            else if (link == &holder->lastAttacker)
                attacked.push_back(holder);
        }
    // Boats undock in the order of the scene's lists.
    if (carries) {
        for (TShip* s = tscene->firstShip; s; s = s->nextShip)
            if (s != this && s->carrier == this)
                s->Undock();
        for (TShip* s = tscene->firstReserve; s; s = s->nextShip)
            if (s->carrier == this)
                s->Undock();
    }
    // Cleared only after the walk, because setting a link to null takes it out of the list that
    // was being walked.
    for (TShip* s : attacked)
        s->lastAttacker = nullptr;
}

TShip::~TShip()
{
    dying = 1;
    DropInscription();
    // The main view hears of every tactical ship that goes (no dialog may speak from it).
    if (TViewRequests* view = TacticalView())
        view->OnUnitDeleted(this);
    DeleteIndicators();
    TScene* s = tscene;
    if (s) {
        s->shipNodes.Forget(this);
        s->shipList.Forget(this);
    }
    // Kept aside because FreeSceneSlot sets sceneSlot to 0 below, and the crew's experience near
    // the end depends on whether the ship had a slot.
    const int hadSlot = sceneSlot;
    if (formation)
        formation->RemoveMember(this);
    if (s && !reserve) {
        // Reasons 0 to 3 index kRemovalEvents, and another value raises no event. The event goes
        // out before orders, AIs and entity are cut off, so a handler can still ask the ship for
        // its race and entity.
        const int reason = removalReason;
        // A ship that is shown (taking part in the scene, not waiting inside its carrier)
        // raises it, whether or not the camera has it in the picture this frame: where the
        // player looks never changes what the scripts hear.
        if (s->sceneLive && active && reason >= 0 && reason <= 3) {
            VarTree params;
            params.SetVar("location", GetIdValue());
            SendUnitEvent(this, &params, kRemovalEvents[reason], -1, nullptr);
        }
        CancelAll();
        ForgetBy(-1, true);
        if (s->chaseShip == this)
            s->chaseShip = nullptr;
        UndockDependants();
        ForgetInShipSystems();
        LeaveAI();
        FreeSceneSlot();
        TTraffic::ShipGone(s, this);
    }
    if (carrier)
        Undock();
    // The shots in flight forget the ship (also in a scene that was never built from the
    // universe), and the other ships' weapons and attackers let go of it.
    ForgetShots(true);
    // For a ship in reserve or without a scene this is the only call; one that took part has
    // already made it above.
    ForgetInShipSystems();
    if (ambienceEffect) {
        ambienceEffect->Release();
        ambienceEffect = nullptr;
    }
    if (cRuleSet* set = command) {
        // The member is cleared and the set detached before it is queued for deletion, so the ship
        // no longer names it. A rule set other than the command's stays attached.
        command = nullptr;
        if (GetRuleSet() == set)
            AttachRuleSet(nullptr);
        QueueRuleSetDeletion(set);
    }
    // The devices go before the entity, whose slots hold the device entities they were made from.
    DestroyParts();

    if (s) {
        if (reserve) {
            s->UnlinkReserve(this);
        } else {
            // An entity that dies with its ship gains nothing. One that stays gets 0.01 each for
            // fired and shotAt, so 0.02 when both are 1, provided the ship had a slot and the
            // scene is no movie.
            if (m_deleteEntity || ownsEntity) {
                UShip* dyingEntity = entity;
                // The ship lets go of the entity before deleting it, and the scene names it in
                // entityGoingWithShip meanwhile, so code run by the delete meets a ship without an
                // entity and can tell which one is going.
                entity = nullptr;
                s->entityGoingWithShip = dyingEntity;
                delete dyingEntity;
                s->entityGoingWithShip = nullptr;
            } else if (entity && !s->movieMode && hadSlot != 0) {
                // Taking part in the battle teaches the crew.
                entity->Experience += 0.01f * (static_cast<int>(fired) + static_cast<int>(shotAt));
            }
            s->ForgetObject(this, true);
            s->UnlinkShip(this);
        }
        s->RemovePresent(this);
    }
    // Whatever still names the ship lets go of it.
    while (m_linkedBy)
        m_linkedBy->Set(nullptr);
}

void TShip::DestroyParts()
{
    m_vars.reset();
    for (int i = 0; i < shadowAreaCount; ++i) {
        if (tscene)
            tscene->RemoveAreaEffect(shadowAreas[i]);
        delete shadowAreas[i];
        shadowAreas[i] = nullptr;
    }
    shadowAreaCount = 0;
    for (int i = 0; i < hullFireCount; ++i) {
        delete hullFires[i];
        hullFires[i] = nullptr;
    }
    hullFireCount = 0;
    // Beams, marker, sound and ambience effect are given back with Release, while areas, fires,
    // devices and the cage are deleted outright.
    for (DEffectNode*& beam : chargeBeams)
        if (beam) {
            beam->Release();
            beam = nullptr;
        }
    if (redAlertMarker) {
        redAlertMarker->Release();
        redAlertMarker = nullptr;
    }
    if (attackedSound) {
        attackedSound->Release();
        attackedSound = nullptr;
    }
    // The loop relies on each device taking itself out of the ship's list as it is deleted; if one
    // stayed in, the next pass would delete it again.
    while (devices.first)
        delete devices.first;
    if (beamCage) {
        delete beamCage;
        beamCage = nullptr;
    }
}

// ---- the command rule set ---------------------------------------------------------------

void TShip::ClearCommand()
{
    // The set is noted before the event goes out, and the steps after it work on this pointer, as
    // command may name another set by then.
    cRuleSet* set = command;
    if (!set)
        return;
    {
        VarTree params;
        int race = GetRace();
        SendUnitEvent(this, &params, "ClearCommand", race >= 0 ? race : -1, nullptr);
    }
    QueueRuleSetDeletion(set);
    // Only the old set is detached; one that a handler attached in the meantime stays.
    if (GetRuleSet() == set)
        AttachRuleSet(nullptr);
    // A handler of "ClearCommand" may have given the ship its next command already.
    if (command == set) {
        SetVar("commandid", 0.0f);
        command = nullptr;
        // A ship the player had handed to its pilot for the command is the player's again.
        if (playerCommand) {
            // The mark is cleared in any case, but the pilot goes back to player mode only if the
            // ship has one and still belongs to the player's race.
            playerCommand = false;
            if (shipAI && shipAI->HasPilot() && g_universe && GetRace() == g_universe->PlayersRace())
                shipAI->PilotEnterPlayerMode();
        }
    }
}

void TShip::SetCommand(const char* name, float commandId, VarTree* callerPool)
{
    if (!shipAI)
        return;
    cRuleSet* found = FindCommandTemplate(name);
    // An unknown name still ends the running command, so the ship is left with none rather than
    // with the old one.
    if (!found) {
        ClearCommand();
        DebugPrint("No command tactics %s for ship %s", name ? name : "", GetName());
        return;
    }
    ClearCommand();
    // The ship gets its own copy, so ClearCommand can later queue it for deletion without touching
    // the template. The old command is cleared first, so its event goes out before the new set is
    // in place.
    command = new cRuleSet(*found);
    if (GetRuleSet() != command)
        AttachRuleSet(command);
    SetVar("commandid", commandId);
    // Without a caller's pool no "CommandInit" is sent. The command id is set before it, so a
    // handler can already read it.
    if (callerPool) {
        int race = GetRace();
        SendUnitEvent(this, callerPool, "CommandInit", race >= 0 ? race : -1, this);
    }
}
