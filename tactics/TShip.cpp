#include "tactics/TShip.h"

#include "_game/Log.h"
#include "_game/TextList.h"
#include "ai/RaceAI.h"
#include "engine/DEffectNode.h"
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
    char* end = nullptr;
    long n = std::strtol(id, &end, 10);
    *isNumber = end != id && *end == 0;
    return *isNumber ? static_cast<int>(n) : 0;
}

} // namespace

TShip::TShip() : m_vars(std::make_unique<VarTree>()) {}

// ---- script-object part ---------------------------------------------------------------------

const char* TShip::GetName() { return entity ? entity->DisplayName() : ScriptObject::GetName(); }

PVector3 TShip::GetPosition() { return GetCenter(); }

PVector3 TShip::Centre() { return GetCenter(); }

void TShip::SetVar(const char* name, float value)
{
    if (m_vars)
        m_vars->SetVar(name, value);
}

bool TShip::GetVar(float* out, const char* name) { return m_vars ? m_vars->GetVar(out, name) : false; }

void TShip::HandleQuery(EntityQuery* query)
{
    if (!query || query->handled)
        return;
    if (query->code == QUERY_NAME) {
        if (entity)
            entity->HandleQuery(query);
    } else if (query->code == TacticalObjectQuery::kCode) {
        static_cast<TacticalObjectQuery*>(query)->result = this;
        query->handled = 1;
    }
}

int TShip::GetRace() { return entity ? entity->GetRace() : -1; }

int TShip::RaceIndex() const { return entity ? entity->GetRace() : -1; }

UEntity* TShip::GetEntity() { return entity; }

UShipClass* TShip::ShipClass() const { return entity ? entity->shipClass : nullptr; }

int TShip::ObjectTypeOf() const { return entity ? entity->Behaviour : 0; }

// ---- creation -------------------------------------------------------------------------------

bool TShip::Init(TScene* scene, UShip* shipEntity, bool deleteEntityWithShip, int slot)
{
    if (!scene || !shipEntity)
        return false;
    entity = shipEntity;
    m_deleteEntity = deleteEntityWithShip ? 1 : 0;
    ownsEntity = m_deleteEntity;
    if (UEntity* parent = shipEntity->Parent(); parent && parent->kind == KIND_FLEET)
        fleet = parent;

    UShipClass* shipClass = shipEntity->shipClass;
    if (!shipClass)
        return false;
    if (!InitByName(scene, shipClass->Mesh.c_str(), nullptr, kTypeCode))
        return false;
    if (mesh)
        mesh->PrepareHitPoints();

    tscene = scene;
    scene->LinkShip(this);
    scene->AddPresent(this);

    const int race = RaceIndex();
    if (race >= 0) {
        if (URace* record = entity->race; record && record->civilization) {
            std::memcpy(raceColors, record->civilization->EffectColor, sizeof(float) * 4);
            std::memcpy(raceColors + 4, record->civilization->EffectColorB, sizeof(float) * 4);
        }
    }

    if (shipClass->CollapseTo > 0 && g_universe) {
        UShipClass* wreck = g_universe->GetShipClass(shipClass->CollapseTo);
        if (!wreck || !scene->PreloadClassMesh(wreck))
            return false;
    }

    if (slot < 0 || slot >= TScene::kSlots)
        return false;
    sceneSlot = slot;
    if (slot != 0 && scene->slotUsed[slot])
        return false;

    std::fill(std::begin(capability), std::end(capability), uint8_t{1});

    if (!ReadMeshDummies())
        return false;

    for (int i = 1; i < UShip::kSlots; ++i) {
        UDevice* device = entity->slots[i];
        if (!device)
            continue;
        if (!CreateDevice(device))
            return false;
    }

    UpdateCrewFactors();

    // The energy record starts full; the energy code divides it among the systems.
    energy.level = 1.0f;
    energy.crewHealth = 1.0f;
    energy.crewReadiness = 1.0f;
    for (int s = 1; s <= 4; ++s) {
        TEnergySubsystem& system = energy.systems[s];
        system.share = 1.0f;
        system.absorbs = shipClass->AbsorbEnergy[s];
        system.stored = shipClass->NoCharge[s] ? 0.0f : shipClass->Generator[s];
    }
    energy.systems[1].present = 1;
    energy.systems[4].present = 1;
    energy.systems[2].present = FindDeviceOfKind(2, false) ? 1 : 0;
    energy.systems[3].present = FindDeviceOfKind(3, false) ? 1 : 0;
    energy.systemCount = 2 + energy.systems[2].present + energy.systems[3].present;
    energy.enginePowerRatio = 1.0f;

    visualAnimation = 1;
    dodgeEnabled = 1;
    madeInMovie = scene->movieMode ? 1 : 0;

    const bool noScan = g_universe && (g_universe->scanning.NoScan || g_universe->scanning.ScanOff);
    if (scene->movieMode || noScan) {
        for (int r = 0; r < kRaces; ++r) {
            detected[r] = 1;
            identified[r] = 1;
            scanned[r] = 1;
            located[r] = 1;
            focused[r] = 1;
            contact[r] = 1;
        }
    } else if (race < 0 && entity->GetClassIndex() != 0) {
        std::fill(std::begin(detected), std::end(detected), uint8_t{1});
    }

    interfaceMode = 2;
    controlLevel = 1.0f;
    return true;
}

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
                    TMountSlot& mount = mounts[n];
                    for (uint32_t p = 0; p + 2 < h->pointCount; p += 3) {
                        if (mount.frameCount >= TMountSlot::kFrames)
                            return false;
                        const PVector3& a = h->points[p];
                        const PVector3& b = h->points[p + 1];
                        const PVector3& c = h->points[p + 2];
                        PVector3 up = VecCross(VecSub(c, a), VecSub(b, a));
                        PMatrix look;
                        PMatrixLookAtLH(&look, &a, &c, &up);
                        PMatrixInverse(&mount.frames[mount.frameCount], nullptr, &look);
                        ++mount.frameCount;
                    }
                } else if (strcasecmp(h->kind, "angle") == 0) {
                    if (n < 1 || n >= kMountSlots)
                        return false;
                    TMountSlot& mount = mounts[n];
                    for (uint32_t p = 0; p + 1 < h->pointCount; p += 2) {
                        if (mount.aimCount >= TMountSlot::kAims)
                            return false;
                        mount.aims[mount.aimCount].point = h->points[p];
                        mount.aims[mount.aimCount].direction = VecUnit(VecSub(h->points[p + 1], h->points[p]));
                        ++mount.aimCount;
                    }
                } else if (strcasecmp(h->kind, "dock") == 0 || strcasecmp(h->kind, "breach") == 0) {
                    const bool dock = strcasecmp(h->kind, "dock") == 0;
                    foundDock = foundDock || dock;
                    for (uint32_t p = 0; p + 1 < h->pointCount; p += 2) {
                        TDockPoint* point = AddDockPoint(dock ? 1 : 0, h->points[p], h->points[p + 1]);
                        if (!point)
                            return false;
                        if (isNumber && n != 0)
                            std::snprintf(point->name, sizeof(point->name), "dock%u", static_cast<unsigned>(n % 100000));
                    }
                }
            }
        }
    }
    if (!foundDock && !AddDockPoint(1, ZeroVector, PVector3{100.0f, 0.0f, 0.0f}))
        return false;
    return true;
}

TDevice* TShip::CreateDevice(UDevice* deviceEntity)
{
    if (!deviceEntity || !entity || deviceEntity->Parent() != entity || !deviceEntity->deviceType)
        return nullptr;
    TDevice* device = nullptr;
    switch (deviceEntity->deviceType->Category) {
    case 1: device = new TWeapon(); break;
    case 2: device = new TShield(); break;
    case 3: device = new TEngine(); break;
    default: device = new TDevice(); break;
    }
    if (!device->Init(this, deviceEntity)) {
        delete device;
        return nullptr;
    }
    if (deviceEntity->Active) {
        deviceEntity->Active = 0;
        device->SetActive(true);
    }
    return device;
}

void TShip::LoseEntity()
{
    entity = nullptr;
    fleet = nullptr;
    ownsEntity = 0;
    m_deleteEntity = 0;
    for (TDevice* d = firstDevice; d; d = d->nextDevice)
        d->entity = nullptr;
}

void TShip::AppendDevice(TDevice* device)
{
    device->ship = this;
    device->prevDevice = lastDevice;
    device->nextDevice = nullptr;
    if (lastDevice)
        lastDevice->nextDevice = device;
    else
        firstDevice = device;
    lastDevice = device;
    ++deviceCount;
}

void TShip::RemoveDevice(TDevice* device)
{
    if (!device || device->ship != this)
        return;
    if (device->prevDevice)
        device->prevDevice->nextDevice = device->nextDevice;
    else if (firstDevice == device)
        firstDevice = device->nextDevice;
    if (device->nextDevice)
        device->nextDevice->prevDevice = device->prevDevice;
    else if (lastDevice == device)
        lastDevice = device->prevDevice;
    device->prevDevice = device->nextDevice = nullptr;
    device->ship = nullptr;
    --deviceCount;
    if (activeEngine == device)
        activeEngine = nullptr;
    if (previousEngine == device)
        previousEngine = nullptr;
}

void TShip::CountInRace()
{
    if (!tscene)
        return;
    const int race = RaceIndex();
    if (race < 0 || race >= kRaces)
        return;
    serial = ++tscene->raceShipCount[race];
}

int TShip::AssignGroupNumber(int race)
{
    if (!tscene || race < 0 || race >= kRaces || RaceIndex() < 0)
        return race;
    if (groupNumbers[race] == 0)
        groupNumbers[race] = ++tscene->raceGroupCounter[race];
    return race;
}

// ---- activation -----------------------------------------------------------------------------

bool TShip::Prepare()
{
    if (!DShipNode::Prepare())
        return false;

    // The sphere around the hull (the device meshes hang inside it), widened by a fifth.
    shieldScale = (mesh ? mesh->GetRadius(boxMatrix) : radius) * 1.2f;

    simpleMotion = 1;
    SetObjectType(ObjectTypeOf());

    if (tscene) {
        if (sceneSlot != 0) {
            tscene->slotUsed[sceneSlot] = 1;
        } else if (capability[kNeedsSlot]) {
            const int slot = tscene->FreeSlot();
            if (slot == 0)
                return false;
            sceneSlot = slot;
            tscene->slotUsed[slot] = 1;
        }
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        if (player >= 0 && player < kRaces && !detected[player])
            fade = 1.0f;
    }
    return true;
}

// ---- AI and references --------------------------------------------------------------------

bool TShip::EnterAI()
{
    if (sceneSlot == 0 || !tscene)
        return true;
    const int race = RaceIndex();
    if (race >= 0 && race < kRaces && !tscene->raceAIs[race] && entity->race && entity->race->ai) {
        auto* ai = new RaceAI();
        if (!ai->Init(tscene, entity->race->ai.get())) {
            ai->Destroy();
            delete ai;
            return false;
        }
        // Init has added every ship, this one among them.
    }
    for (RaceAI* ai : tscene->raceAIs)
        if (ai && !ai->HasShip(this) && !ai->AddShip(this))
            return false;
    return true;
}

void TShip::LeaveAI()
{
    aiOrientation = 0;
    if (!tscene)
        return;
    for (RaceAI* ai : tscene->raceAIs)
        if (ai)
            ai->RemoveShip(this);
}

void TShip::ForgetBy(int race)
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
    const bool identifiedBy = race >= 0 && race < kRaces && identified[race] > 0;
    for (TShip* other = s->firstShip; other; other = other->nextShip) {
        if (other == this)
            continue;
        if (race >= 0 && other->RaceIndex() != race)
            continue;
        const bool transportSkip = race >= 0 && other->boatKind == 6;
        if (!transportSkip) {
            for (int i = 0; i < other->orderCount; ++i) {
                if (other->orders[i].target == this) {
                    other->orders[i] = TOrder();
                    other->ordersDirty = 1;
                }
            }
        }
        if (!identifiedBy)
            for (TDevice* d = other->firstDevice; d; d = d->nextDevice)
                if (d->Category() == 1 && static_cast<TWeapon*>(d)->target == this)
                    static_cast<TWeapon*>(d)->target = nullptr;
    }
    aiOrientation = 0;
    for (int r = 0; r < TScene::kRaceCount; ++r)
        if (RaceAI* ai = s->raceAIs[r]; ai && (race < 0 || r == race))
            ai->ForgetShip(this, false);
    s->shipsChanged = 1;
}

void TShip::ForgetAsTarget()
{
    if (!tscene)
        return;
    for (TShip* other = tscene->firstShip; other; other = other->nextShip)
        if (other != this)
            for (TDevice* d = other->firstDevice; d; d = d->nextDevice)
                if (d->Category() == 1 && static_cast<TWeapon*>(d)->target == this)
                    static_cast<TWeapon*>(d)->target = nullptr;
    tscene->shipsChanged = 1;
}

void TShip::ForgetShots(bool)
{
    // The shots in flight hold their targets and shooters with the shot code; the ship's own
    // memory of its last attacker goes here.
    lastAttacker = nullptr;
}

void TShip::SwitchOffDevices()
{
    for (TDevice* d = firstDevice; d; d = d->nextDevice)
        d->SetActive(false);
    if (tscene)
        tscene->shipsChanged = 1;
}

void TShip::DeactivateWeapons()
{
    for (TDevice* d = firstDevice; d; d = d->nextDevice) {
        if (d->Category() != 1)
            continue;
        d->SetActive(false);
        static_cast<TWeapon*>(d)->target = nullptr;
    }
    if (tscene)
        tscene->shipsChanged = 1;
}

// ---- queries ----------------------------------------------------------------------------------

TDevice* TShip::FindDeviceOfKind(int kind, bool skipDamaged)
{
    for (TDevice* d = firstDevice; d; d = d->nextDevice)
        if (d->Category() == kind && !(skipDamaged && d->damageState != 0))
            return d;
    return nullptr;
}

TDevice* TShip::FindDeviceOfEntity(UDevice* deviceEntity)
{
    for (TDevice* d = firstDevice; d; d = d->nextDevice)
        if (d->entity == deviceEntity)
            return d;
    return nullptr;
}

TDevice* TShip::FindDeviceOfType(int typeIndex, bool skipDamaged)
{
    for (TDevice* d = firstDevice; d; d = d->nextDevice)
        if (d->entity && d->entity->TypeIndex() == typeIndex && !(skipDamaged && d->damageState != 0))
            return d;
    return nullptr;
}

TDevice* TShip::FindDeviceOfManeuver(int maneuverNumber, bool skipDamaged)
{
    for (TDevice* d = firstDevice; d; d = d->nextDevice)
        if (d->type && d->type->Maneuver == maneuverNumber && !(skipDamaged && d->damageState != 0))
            return d;
    return nullptr;
}

void TShip::CollectManeuverDevices(TDevice** list, int* count, int capacity)
{
    for (TDevice* d = firstDevice; d; d = d->nextDevice) {
        if (!d->type || d->type->Maneuver == 0 || *count >= capacity)
            continue;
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
    for (int i = 0; i < 4; ++i)
        crewFactors[i] = std::clamp(1.0f + 0.05f * sums[i], 0.0f, 2.0f);
}

bool TShip::IsHostileTo(TShip* other)
{
    if (!other || !tscene)
        return false;
    const int a = RaceIndex();
    const int b = other->RaceIndex();
    if (a < 0 || b < 0)
        return false;
    return tscene->AreHostile(a, b);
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
        RaceAI* mine = tscene->raceAIs[race];
        RaceAI* theirs = tscene->raceAIs[r];
        const bool hostile = (mine && mine->relations[r] == 2) || (theirs && theirs->relations[race] == 2);
        if (hostile)
            tscene->ChangeMoral(r, delta);
    }
}

void TShip::Terminate()
{
    if (entity && entity->shipClass)
        entity->HPrecent = entity->shipClass->HPmax;
}

// ---- state copy --------------------------------------------------------------------------

bool TShip::InheritState(TShip* other, const PVector3& offset)
{
    if (!other || !entity || !other->entity)
        return false;
    entity->SetName(other->entity->Name());
    visualAnimation = other->visualAnimation;
    undamageable = other->undamageable;
    energy.level = other->energy.level;
    std::memcpy(participation, other->participation, sizeof(participation));
    damageRatio = other->damageRatio;
    previousDamageRatio = other->previousDamageRatio;
    damageStage = other->damageStage;
    combustion = other->combustion;
    motionState = other->motionState;
    carrier = other->carrier;
    dockPoint = other->dockPoint;
    if (dockPoint && dockPoint->reservedBy == other)
        dockPoint->reservedBy = this;
    phase = other->phase;
    followLauncher = other->followLauncher;
    simpleMotion = other->simpleMotion;
    inPosition = other->inPosition;
    orderCount = other->orderCount;
    std::copy(std::begin(other->orders), std::end(other->orders), std::begin(orders));
    rangeBehaviour.counter = other->rangeBehaviour.counter;
    maneuver = other->maneuver;
    std::memcpy(detected, other->detected, sizeof(detected));
    std::memcpy(identified, other->identified, sizeof(identified));
    std::memcpy(scanned, other->scanned, sizeof(scanned));
    std::memcpy(located, other->located, sizeof(located));
    std::memcpy(focused, other->focused, sizeof(focused));
    std::memcpy(contact, other->contact, sizeof(contact));
    std::memcpy(lastAttackTime, other->lastAttackTime, sizeof(lastAttackTime));
    fade = other->fade;
    std::memcpy(surpriseTimers, other->surpriseTimers, sizeof(surpriseTimers));
    SelectEngine();
    steering = other->steering;
    positionMover = other->positionMover;
    orientationMover = other->orientationMover;
    tiltMover = other->tiltMover;
    rangeBehaviour.bankAngle = other->rangeBehaviour.bankAngle;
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
    local = MatrixMultiply(tiltMatrix, orientation);
    dirty = true;
}

// ---- alerts --------------------------------------------------------------------------------

void ShipAlerts::Set(int index, int level, int mute)
{
    if (!enabled)
        return;
    if (index >= 0 && index < kCount) {
        if (mute < 1 && levels[index] == level)
            return;
        levels[index] = level;
        if (mute > 0)
            muted[index] = 0;
        else if (mute < 0)
            muted[index] = 1;
    }
    summary = 0;
    for (int i = 0; i < kCount; ++i) {
        if (levels[i] >= 3)
            summary = 3;
        else if (levels[i] == 2 && summary != 3 && !muted[i])
            summary = 2;
        if (levels[i] <= 1)
            muted[i] = 0;
    }
}

void ShipAlerts::Acknowledge()
{
    for (int i = 0; i < kCount; ++i)
        if (levels[i] == 2)
            muted[i] = 1;
    Set(-1, 0, 0);
}

void ShipAlerts::Clear() { *this = ShipAlerts(); }

// ---- destruction ------------------------------------------------------------------------

void TShip::FreeSceneSlot()
{
    if (tscene && sceneSlot > 0 && sceneSlot < TScene::kSlots)
        tscene->slotUsed[sceneSlot] = 0;
    sceneSlot = 0;
}

void TShip::UndockDependants()
{
    if (!tscene)
        return;
    for (TShip* s = tscene->firstShip; s; s = s->nextShip) {
        if (s == this)
            continue;
        if (s->carrier == this)
            s->Undock();
        if (s->lastAttacker == this)
            s->lastAttacker = nullptr;
    }
    for (TShip* s = tscene->firstReserve; s; s = s->nextShip)
        if (s->carrier == this)
            s->Undock();
}

TShip::~TShip()
{
    dying = 1;
    TScene* s = tscene;
    const int hadSlot = sceneSlot;
    if (s && !reserve) {
        const int reason = removalReason;
        if (s->sceneLive && visible && reason >= 0 && reason <= 3) {
            VarTree params;
            params.SetVar("location", GetIdValue());
            SendUnitEvent(this, &params, kRemovalEvents[reason], -1, nullptr);
        }
        CancelAll();
        ForgetBy(-1);
        if (s->chaseShip == this)
            s->chaseShip = nullptr;
        UndockDependants();
        ForgetShots(true);
        LeaveAI();
        FreeSceneSlot();
    }
    if (carrier)
        Undock();
    if (cRuleSet* set = command) {
        command = nullptr;
        if (GetRuleSet() == set)
            AttachRuleSet(nullptr);
        QueueRuleSetDeletion(set);
    }
    DestroyParts();

    if (s) {
        if (reserve) {
            s->UnlinkReserve(this);
        } else {
            if (m_deleteEntity || ownsEntity) {
                UShip* dyingEntity = entity;
                entity = nullptr;
                delete dyingEntity;
            } else if (entity && !s->movieMode && hadSlot != 0) {
                // Taking part in the battle teaches the crew.
                for (uint8_t flag : participation)
                    if (flag)
                        entity->Experience += 0.01f;
            }
            s->ForgetObject(this);
            s->UnlinkShip(this);
        }
        s->RemovePresent(this);
    }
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
    while (firstDevice)
        delete firstDevice;
    if (beamCage) {
        delete beamCage;
        beamCage = nullptr;
    }
}

// ---- the command rule set ---------------------------------------------------------------

void TShip::ClearCommand()
{
    cRuleSet* set = command;
    if (!set)
        return;
    {
        VarTree params;
        int race = GetRace();
        SendUnitEvent(this, &params, "ClearCommand", race >= 0 ? race : -1, nullptr);
    }
    QueueRuleSetDeletion(set);
    if (GetRuleSet() == set)
        AttachRuleSet(nullptr);
    // A handler of "ClearCommand" may have given the ship its next command already.
    if (command == set) {
        SetVar("commandid", 0.0f);
        command = nullptr;
    }
}

void TShip::SetCommand(const char* name, float commandId, VarTree* callerPool)
{
    if (!shipAI)
        return;
    cRuleSet* found = FindCommandTemplate(name);
    if (!found) {
        ClearCommand();
        DebugPrint("No command tactics %s for ship %s", name ? name : "", GetName());
        return;
    }
    ClearCommand();
    command = new cRuleSet(*found);
    if (GetRuleSet() != command)
        AttachRuleSet(command);
    SetVar("commandid", commandId);
    if (callerPool) {
        int race = GetRace();
        SendUnitEvent(this, callerPool, "CommandInit", race >= 0 ? race : -1, this);
    }
}
