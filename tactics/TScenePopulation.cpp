// How universe ship entities become tactical ships of the scene and leave it again: ships that
// appear later, reserve ships, ships made, split and united by scripts, removal, forgetting
// deleted objects, refit, and the player's selection and group moves.

#include "tactics/TScene.h"

#include "tactics/TRaceAI.h"
#include "engine/DBeamCageNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DSpace.h"
#include "strategy/UEffect.h"
#include "strategy/UEntity.h"
#include "strategy/URace.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TFormation.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <vector>

// ---- the lists -----------------------------------------------------------------------------

void TScene::LinkShip(TShip* ship)
{
    // The active and reserve lists share prevShip and nextShip, so a ship can be in only one of
    // them at a time and must be unlinked from one before it joins the other. New ships go to the
    // end.
    ShipsChanged();
    ship->prevShip = lastShip;
    ship->nextShip = nullptr;
    if (lastShip)
        lastShip->nextShip = ship;
    else
        firstShip = ship;
    lastShip = ship;
    ++shipCount;
}

void TScene::UnlinkShip(TShip* ship)
{
    ShipsChanged();
    // Membership is tested only for a ship without a predecessor. One further down the reserve
    // list would pass through the shared links and upset the counts, so each list's ships must go
    // through that list's own unlink method.
    if (ship->prevShip)
        ship->prevShip->nextShip = ship->nextShip;
    else if (firstShip == ship)
        firstShip = ship->nextShip;
    else
        return; // not in this list
    if (ship->nextShip)
        ship->nextShip->prevShip = ship->prevShip;
    else
        lastShip = ship->prevShip;
    // With the links cleared, a second call finds no predecessor and a different first ship, and
    // returns before the count is touched.
    ship->prevShip = ship->nextShip = nullptr;
    --shipCount;
}

void TScene::LinkReserve(TShip* ship)
{
    ShipsChanged();
    ship->prevShip = lastReserve;
    ship->nextShip = nullptr;
    if (lastReserve)
        lastReserve->nextShip = ship;
    else
        firstReserve = ship;
    lastReserve = ship;
    ++reserveCount;
}

void TScene::UnlinkReserve(TShip* ship)
{
    ShipsChanged();
    if (ship->prevShip)
        ship->prevShip->nextShip = ship->nextShip;
    else if (firstReserve == ship)
        firstReserve = ship->nextShip;
    else
        return;
    if (ship->nextShip)
        ship->nextShip->prevShip = ship->prevShip;
    else
        lastReserve = ship->prevShip;
    ship->prevShip = ship->nextShip = nullptr;
    --reserveCount;
}

void TScene::LinkSelected(TShip* ship)
{
    // Selection has its own pair of links, so a selected ship stays in the ship list too. The
    // selected flag is left to the caller here, while UnlinkSelected clears it.
    ship->prevSelected = lastSelected;
    ship->nextSelected = nullptr;
    if (lastSelected)
        lastSelected->nextSelected = ship;
    else
        firstSelected = ship;
    lastSelected = ship;
    ++selectedCount;
}

void TScene::UnlinkSelected(TShip* ship)
{
    if (ship->prevSelected)
        ship->prevSelected->nextSelected = ship->nextSelected;
    else if (firstSelected == ship)
        firstSelected = ship->nextSelected;
    else
        return;
    if (ship->nextSelected)
        ship->nextSelected->prevSelected = ship->prevSelected;
    else
        lastSelected = ship->prevSelected;
    ship->prevSelected = ship->nextSelected = nullptr;
    ship->selected = 0;
    --selectedCount;
}

int TScene::FreeSlot() const
{
    // Slot 0 stands for none free, so the search starts at 1. The slot found is not marked as used
    // here.
    for (int slot = 1; slot < kSlots; ++slot)
        if (!slotUsed[slot])
            return slot;
    return 0;
}

// ---- the present-object list -----------------------------------------------------------

bool TScene::IsPresent(ScriptObject* object)
{
    return object && presentIndex.count(object) != 0;
}

void TScene::AddPresent(ScriptObject* object)
{
    if (!object || IsPresent(object))
        return;
    // The list keeps the order of arrival and presentIndex finds an object's node without a walk;
    // both have to change together. The node only points at the object, so deleting a node leaves
    // the object alone.
    auto* n = new TPresentNode();
    n->object = object;
    presentIndex.emplace(object, n);
    n->prev = lastPresent;
    if (lastPresent)
        lastPresent->next = n;
    else
        firstPresent = n;
    lastPresent = n;
    ++presentCount;
}

void TScene::RemovePresent(ScriptObject* object)
{
    const auto at = presentIndex.find(object);
    if (at == presentIndex.end())
        return;
    TPresentNode* n = at->second;
    presentIndex.erase(at);
    if (n->prev)
        n->prev->next = n->next;
    else
        firstPresent = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        lastPresent = n->prev;
    delete n;
    --presentCount;
}

void TScene::FreePresentList()
{
    while (firstPresent) {
        TPresentNode* n = firstPresent;
        firstPresent = n->next;
        delete n;
    }
    lastPresent = nullptr;
    presentCount = 0;
    presentIndex.clear();
}

// ---- ships coming and going -------------------------------------------------------------

TShip* TScene::AppearShip(UShip* entity, int slot)
{
    if (!entity)
        return nullptr;
    // A ship waiting in reserve is brought in as it was prepared, with no second Init or
    // PrepareTree; slot has no effect on this path.
    for (TShip* ship = firstReserve; ship; ship = ship->nextShip) {
        if (ship->entity != entity)
            continue;
        ship->active = true;
        ship->reserve = 0;
        // Leave the reserve list before joining the active one: LinkShip overwrites the links that
        // UnlinkReserve needs.
        UnlinkReserve(ship);
        LinkShip(ship);
        ship->CountInRace();
        AddPresent(ship);
        if (!ship->EnterAI()) {
            delete ship;
            return nullptr;
        }
        return ship;
    }
    auto* ship = new TShip();
    if (!ship->Init(this, entity, false, slot) || !ship->PrepareTree() || !ship->EnterAI()) {
        delete ship;
        return nullptr;
    }
    ship->CountInRace();
    ship->PlaceFromEntity();
    ship->UpdateTree(0.0f);
    return ship;
}

bool TScene::AddReserveShip(UShip* entity)
{
    if (!entity)
        return false;
    // Prepared like a new ship but without CountInRace and EnterAI; AppearShip does both when the
    // ship comes in.
    auto* ship = new TShip();
    if (!ship->Init(this, entity, false, 0) || !ship->PrepareTree()) {
        delete ship;
        return false;
    }
    ship->PlaceFromEntity();
    ship->UpdateTree(0.0f);
    // The ship is taken out of the present and active lists first, because LinkReserve writes over
    // the links the active list is mended with.
    RemovePresent(ship);
    UnlinkShip(ship);
    LinkReserve(ship);
    ship->reserve = 1;
    ship->active = false;
    return true;
}

bool TScene::AddReserveShips(UEntity* entity)
{
    if (!entity)
        return false;
    EntityList ships;
    entity->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships)
        if (!AddReserveShip(static_cast<UShip*>(e)))
            return false;
    return true;
}

bool TScene::AppearAllShips(UEntity* entity)
{
    if (!entity)
        return false;
    EntityList ships;
    entity->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships)
        if (!AppearShip(static_cast<UShip*>(e), 0))
            return false;
    return true;
}

TShip* TScene::CreateShip(int shipClass, int race, UEntity* parent, bool equip)
{
    auto* entity = new UShip();
    bool ok = entity->Init();
    if (ok)
        entity->SetParent(parent ? parent : location, 0);
    ok = ok && entity->SetClass(shipClass);
    // A race outside 0 to kRaceCount - 1, such as -1, is not an error: SetRace is skipped and the
    // entity keeps what it has.
    if (ok && race >= 0 && race < kRaceCount)
        ok = entity->SetRace(race);
    if (ok && equip)
        ok = entity->EquipDefaultDevices(true);
    TShip* ship = ok ? AppearShip(entity, 0) : nullptr;
    if (!ship) {
        // ownsEntity is not set until a ship exists, so on failure the entity is still this
        // method's to delete.
        delete entity;
        return nullptr;
    }
    // A ship made here leaves with the scene.
    ship->ownsEntity = 1;
    return ship;
}

bool TScene::RemoveShip(UShip* entity)
{
    // FindShip walks only the active list, so a ship in reserve gives false. A ship with keep set
    // is left standing, yet the result is true.
    TShip* ship = FindShip(entity);
    if (!ship)
        return false;
    if (!ship->keep)
        delete ship;
    shipsChanged = 1;
    return true;
}

void TScene::ForgetEntity(UShip* entity)
{
    if (!entity || entity == entityGoingWithShip)
        return;
    for (TShip* ship = firstReserve; ship; ship = ship->nextShip)
        if (ship->entity == entity) {
            ship->LoseEntity();
            delete ship;
            // The ship is gone, so the loop has to end here: its step would read nextShip from
            // freed memory.
            break;
        }
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        if (ship->entity != entity)
            continue;
        // During an update the list may be in the middle of a walk, so the ship is only cut loose
        // and marked dead; deleting it there would take a node from under that walk. Otherwise it
        // is deleted at once.
        if (updating) {
            ship->ForgetBy(-1);
            ship->LoseEntity();
            ship->dead = 1;
        } else {
            ship->LoseEntity();
            delete ship;
        }
        shipsChanged = 1;
        break;
    }
}

TShip* TScene::FindShip(UShip* entity)
{
    if (!entity)
        return nullptr;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip)
        if (ship->entity == entity)
            return ship;
    return nullptr;
}

int TScene::CollectFleetShips(UEntity* fleet, TShip** out, int capacity)
{
    int n = 0;
    // Ships come in list order and the rest are dropped at capacity, so a result equal to capacity
    // may mean there were more.
    for (TShip* ship = firstShip; ship && n < capacity; ship = ship->nextShip)
        if (ship->fleet == fleet)
            out[n++] = ship;
    return n;
}

bool TScene::SplitShip(TShip* ship, int count, int shipClass, TShip** outList, int* outCount)
{
    if (outCount)
        *outCount = 0;
    if (!ship || !ship->entity || count < 1)
        return false;
    constexpr float kPi = 3.14159265358979f;
    for (int i = 0; i < count; ++i) {
        TShip* made = CreateShip(shipClass, ship->RaceIndex(), ship->entity->Parent(), true);
        if (!made)
            return false;
        PVector3 offset = ZeroVector;
        if (count > 1) {
            // The new ships stand evenly on a ring in the source's own xy plane. With four ships,
            // radii 10 and 20 give h = 45, and ship 1 at a quarter turn gets (0, 45, 0) before the
            // rotation. A single ship skips this and gets a zero offset.
            const float angle = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(count);
            const float h = (made->Radius() + ship->Radius()) * 1.5f;
            PMatrix rotation;
            MatrixFromAngles(&rotation, &ZeroVector, &ship->orientationMover.position);
            TransformPoint(&offset, PVector3{h * std::cos(angle), h * std::sin(angle), 0.0f}, rotation);
        }
        if (!made->InheritState(ship, offset)) {
            delete made;
            return false;
        }
        // A cage of beams passes on: the new ship's beams take over the source's.
        auto* cage = dynamic_cast<DBeamCageNode*>(made->beamCage);
        DBeamCageNode* const sourceCage = dynamic_cast<DBeamCageNode*>(ship->beamCage);
        if (cage && sourceCage && !cage->Retarget(&sourceCage, 1)) {
            delete made;
            return false;
        }
        // outList needs room for count entries; it is filled only when outCount is given too, as
        // that is the write index.
        if (outList && outCount)
            outList[(*outCount)++] = made;
    }
    // The source is flagged only once all the new ships exist, and it is not deleted here, so the
    // caller's pointer still holds on return.
    ship->removed = 1;
    ship->dead = 1;
    ship->removalReason = TShip::kRemovedSplit;
    return true;
}

TShip* TScene::UniteShips(TShip* const* list, int count, int shipClass)
{
    if (!list || count <= 0 || !list[0])
        return nullptr;
    PVector3 sum = ZeroVector;
    std::vector<DBeamCageNode*> cages;
    for (int i = 0; i < count; ++i) {
        // Only the first entry was tested for null, so the caller must fill the rest with live
        // ships.
        sum = VecAdd(sum, list[i]->positionMover.position);
        if (auto* cage = dynamic_cast<DBeamCageNode*>(list[i]->beamCage))
            cages.push_back(cage);
        list[i]->removed = 1;
        list[i]->dead = 1;
        list[i]->removalReason = TShip::kRemovedUnited;
    }
    TShip* first = list[0];
    // The first ship lends its race and parent; with no entity, null makes CreateShip fall back on
    // the scene's location.
    TShip* made = CreateShip(shipClass, first->RaceIndex(), first->entity ? first->entity->Parent() : nullptr, true);
    if (!made)
        return nullptr;
    const PVector3 centroid = VecScale(sum, 1.0f / static_cast<float>(count));
    // InheritState is given an offset from the first ship, not a position: ships at x 0 and 100
    // have their centroid at 50, so with the first at 0 the offset is 50.
    if (!made->InheritState(first, VecSub(centroid, first->positionMover.position))) {
        delete made;
        return nullptr;
    }
    // The united ship's cage gathers its beams from the cages of the ships it was made of.
    auto* cage = dynamic_cast<DBeamCageNode*>(made->beamCage);
    if (cage && !cages.empty() && !cage->Retarget(cages.data(), static_cast<int32_t>(cages.size()))) {
        delete made;
        return nullptr;
    }
    return made;
}

void TScene::ForgetObject(ScriptObject* object, bool ordersCleared)
{
    if (!object)
        return;
    if (targetViewObject == object)
        targetViewObject = nullptr;
    ForgetAreaObject(object);
    // With ordersCleared the walk starts at null and is skipped, for callers that have already
    // dealt with the orders.
    for (TShip* ship = ordersCleared ? nullptr : firstShip; ship; ship = ship->nextShip) {
        for (int i = 0; i < ship->orderCount; ++i) {
            TOrder& o = ship->orders[i];
            if (o.object == object || static_cast<ScriptObject*>(o.target) == object) {
                o = TOrder();
                ship->ordersDirty = 1;
            }
        }
    }
    for (TRaceAI* ai : raceAIs)
        if (ai)
            ai->ForgetObject(object);
    RemovePresent(object);
    // GetEntity is called on the object, so ForgetObject has to run while the object is still
    // alive.
    if (UEntity* entity = object->GetEntity(); entity && entity->kind == KIND_EFFECT)
        RemoveAreaEffect(static_cast<UEffect*>(entity));
}

bool TScene::BeginShipRefit(UShip* entity)
{
    TShip* ship = FindShip(entity);
    if (!ship)
        return false;
    refitEntity = entity;
    refitSlot = ship->sceneSlot;
    if (refitMesh)
        refitMesh->Release();
    refitMesh = ship->mesh;
    // This extra reference keeps the mesh loaded after the ship is deleted, until EndShipRefit has
    // tried to build the new one.
    if (refitMesh)
        ++refitMesh->refCount;
    delete ship;
    return true;
}

bool TScene::EndShipRefit()
{
    UShip* entity = refitEntity;
    refitEntity = nullptr;
    TShip* ship = entity ? AppearShip(entity, refitSlot) : nullptr;
    if (refitMesh) {
        refitMesh->Release();
        refitMesh = nullptr;
    }
    if (!ship)
        return false;
    ship->Select(true);
    tickCountdown = 0.0f;
    Update(0.01f);
    return true;
}

bool TScene::PreloadClassMesh(const UShipClass* shipClass)
{
    if (!shipClass || !space)
        return false;
    for (int i = 0; i < meshRefCount; ++i)
        if (meshRefs[i] && strcasecmp(meshRefs[i]->name, shipClass->Mesh.c_str()) == 0)
            return true;
    if (meshRefCount >= kMaxMeshRefs)
        return true; // every slot holds a mesh already; the cache keeps this one while ships use it
    DMesh* m = space->GetMesh(shipClass->Mesh.c_str());
    if (!m)
        return false;
    meshRefs[meshRefCount++] = m;
    return true;
}

void TScene::ChangeMoral(int race, float delta)
{
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        // Race -1 means ships of every race. The floor is 0 and no ceiling is applied here: 0.3
        // with a delta of -0.5 ends at 0.
        if (!ship->entity || (race != -1 && ship->RaceIndex() != race))
            continue;
        ship->entity->ActionMoral += delta;
        if (ship->entity->ActionMoral < 0.0f)
            ship->entity->ActionMoral = 0.0f;
    }
}

int TScene::CountPlayerShips()
{
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    int n = 0;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip)
        if (ship->Can(CapSelectable) && ship->RaceIndex() == player)
            ++n;
    return n;
}

// ---- picking and selection -------------------------------------------------------------

int TScene::ViewportAt(float x) const
{
    if (x < 0.0f)
        return -1;
    // The three-view mode is the renderer's triple-head setting 2 (a view per third of the
    // screen); display mode 2 only means a window, where the whole screen is viewport 0.
    int viewport = 0;
    if (space && space->Thirds()) {
        const int third = space->width / 3;
        // Views of a split screen count from 1: at width 3072 a third is 1024, so x 1500 gives 1 +
        // 1 = 2, and x 3072 gives 4, which the return turns into -1.
        viewport = third > 0 ? static_cast<int>(x) / third + 1 : 0;
    }
    return viewport <= 3 ? viewport : -1;
}

void TScene::PickShipAt(float x, float y)
{
    hoverShip = nullptr;
    const int viewport = ViewportAt(x);
    if (viewport < 0)
        return;
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    float bestArea = 0.0f;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        if (!ship->Can(CapPickable) || !ship->screenBoxValid[viewport])
            continue;
        const bool known =
            ship->RaceIndex() == player || (player >= 0 && player < kRaceCount && ship->identifiedBy[player] > 0);
        if (!known)
            continue;
        // A ship far away is picked inside the marks that frame it, not only on its few pixels.
        float box[4];
        ship->MarkBox(viewport, box);
        if (!(box[0] < x && x < box[2] && box[1] < y && y < box[3]))
            continue;
        const float area = (box[2] - box[0]) * (box[3] - box[1]);
        // The smallest box under the pointer wins, so a small ship in front of a large one can be
        // picked: 30 x 30 = 900 beats 400 x 200 = 80000. Equal areas keep the ship earlier in the
        // list.
        if (!hoverShip || area < bestArea) {
            hoverShip = ship;
            bestArea = area;
        }
    }
}

void TScene::PickGateAt(float x, float y)
{
    hoverGate = nullptr;
    const int viewport = ViewportAt(x);
    if (viewport < 0)
        return;
    float bestArea = 0.0f;
    for (int i = 0; i < gateCount; ++i) {
        SceneGate* gate = gates[i];
        if (!gate || !gate->onScreenIn[viewport])
            continue;
        const float* box = gate->screenBox[viewport];
        if (!(box[0] < x && x < box[2] && box[1] < y && y < box[3]))
            continue;
        const float area = (box[2] - box[0]) * (box[3] - box[1]);
        if (!hoverGate || area < bestArea) {
            hoverGate = gate;
            bestArea = area;
        }
    }
}

TFormation* TScene::FindSelectedFormation()
{
    if (!firstSelected)
        return nullptr;
    // The formation must hold every selected ship, but it may have other members as well. One
    // selected ship without a formation makes the answer null.
    for (TFormation* f = firstFormation; f; f = f->nextFormation) {
        bool all = true;
        for (TShip* s = firstSelected; s && all; s = s->nextSelected)
            all = s->formation == f;
        if (all)
            return f;
    }
    return nullptr;
}

bool TScene::OrderJumpThrough(SceneGate* gate)
{
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    if (!gate || !firstSelected || firstSelected->RaceIndex() != player)
        return false;
    TFormation* formation = FindSelectedFormation();
    if (!formation) {
        if (formationCount >= TFormation::kMaxIndices)
            return false;
        formation = new TFormation();
        if (!formation->Init(this)) {
            delete formation;
            return false;
        }
        for (TShip* s = firstSelected; s; s = s->nextSelected)
            if (s->RaceIndex() == player && s->Can(CapSelectable))
                formation->AddMember(s);
    }
    // The gate and the cleared alternatives have to be in place before Arrange works from them.
    formation->maneuverDevice = nullptr;
    formation->gateToUse = gate;
    formation->jumpDestination = nullptr;
    formation->jumpWhereStanding = 0;
    formation->requestedManeuver = TFormation::ManeuverRecord(TFormation::kJumpOutManeuver);
    formation->Arrange(false);
    // Success is read back from exitGate, since setting gateToUse alone does not show that Arrange
    // took the gate.
    return formation->exitGate == gate;
}

bool TScene::PlayersShipsBoundFor(const SceneGate* gate) const
{
    if (!g_universe)
        return false;
    const int player = g_universe->PlayersRace();
    // A null gate matches any exit gate. The leader's race stands for the whole formation.
    for (const TFormation* f = firstFormation; f; f = f->nextFormation)
        if (f->exitGate && (!gate || f->exitGate == gate) && f->memberCount > 0 && f->leader && f->leader->RaceIndex() == player)
            return true;
    return false;
}

void TScene::SelectInRect(float x0, float y0, float x1, float y1)
{
    const int player = g_universe ? g_universe->PlayersRace() : -1;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        const float* box = ship->screenBox[0];
        // Overlap is enough, the box need not lie wholly inside. The corners must come in order,
        // x0 up to x1 and y0 up to y1, and only viewport 0 counts.
        const bool inside = ship->Can(CapSelectable) && ship->RaceIndex() == player && ship->screenBoxValid[0] &&
                            x1 > box[0] && x0 < box[2] && y1 > box[1] && y0 < box[3];
        // Ships outside are dropped only while more than one is selected: with three selected and
        // none inside, two go and the last stays.
        if (inside)
            ship->Select(true);
        else if (selectedCount > 1)
            ship->Select(false);
    }
}

void TScene::DeselectAll()
{
    while (firstSelected) {
        TShip* ship = firstSelected;
        ship->Select(false);
        // Without this the loop would never end on a ship that Select leaves in the list.
        if (firstSelected == ship) // a ship that cannot be deselected by Select leaves anyway
            UnlinkSelected(ship);
    }
}

bool TScene::BeginGroupMove()
{
    if (!firstSelected)
        return false;
    const UShip* lead = firstSelected->entity;
    for (TShip* ship = firstSelected; ship; ship = ship->nextSelected) {
        if (!ship->entity || !lead || !ship->Can(CapGroupMove))
            continue;
        // Offsets are taken from the first selected ship, whose own is zero. A lead at (100, 0, 0)
        // and a ship at (130, 0, 40) give (30, 0, 40); with groupTarget (500, 0, 0) EndGroupMove
        // sends that ship to (530, 0, 40).
        ship->groupOffset = {ship->entity->Position[0] - lead->Position[0],
                             ship->entity->Position[1] - lead->Position[1],
                             ship->entity->Position[2] - lead->Position[2]};
    }
    groupMove = true;
    return true;
}

void TScene::EndGroupMove(bool commit)
{
    if (!groupMove)
        return;
    if (commit) {
        // The ships are copied out first, so orders that alter the selection cannot disturb the
        // walk.
        std::vector<TShip*> moving;
        for (TShip* ship = firstSelected; ship; ship = ship->nextSelected)
            if (ship->selected && ship->Can(CapGroupMove))
                moving.push_back(ship);
        for (TShip* ship : moving) {
            // The move is the player's latest word: a tactic the player gave the ship before
            // (Close In, ...) ends, or it would steer the ship back onto its target at once.
            if (ship->playerCommand)
                ship->ClearCommand();
            ship->MoveTo(VecAdd(groupTarget, ship->groupOffset));
        }
    }
    groupMove = false;
}
