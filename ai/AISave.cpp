// The battle AI in a saved game: each race AI with its events and tactic, each ship AI with its
// analysis and events, each pilot with its requests and orders. The records are images of
// their values; references follow as script ids, node ids or scene slots (ship AIs), and the
// slot references resolve through the race AI's slot table, whose ship AIs all exist before
// the first one reads its record. The event parameter pools and the tactic pool come back from
// the VARTREE sections of the text part, read before the binary part.

#include "ai/AIEvent.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"

#include "engine/DBlock.h"
#include "engine/DImage.h"
#include "engine/DNodeFactory.h"
#include "script/ScriptObjectRef.h"
#include "engine/DStream.h"
#include "script/AIScripts.h"
#include "script/SaveSections.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "tactics/TDevice.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The cast gives null for a node of another type without touching ok, so a caller that cannot do
// without the node has to test the pointer as well.
template <class T>
T* ReadNodeAs(DStream* stream, DScene* scene, bool* ok)
{
    return dynamic_cast<T*>(ReadNodeRef(stream, scene, ok));
}

int32_t SlotOf(const ShipAI* shipAI) { return shipAI ? shipAI->slot : 0; }

// A slot reference: 0 is none; any other value must name a slot of the table (false when it
// is outside 1..29; an empty slot reads as none).
bool ReadSlot(DStream* stream, RaceAI* raceAI, ShipAI** out)
{
    int32_t slot = 0;
    if (!ReadI32(stream, &slot) || slot < 0 || slot >= RaceAI::kSlotCount)
        return false;
    *out = slot && raceAI ? raceAI->shipAIs[slot] : nullptr;
    return true;
}

// The pool of a saved id, taken from the VARTREE sections; null when none came back.
std::unique_ptr<VarTree> TakePool(DStream* stream)
{
    uint32_t id = 0;
    if (!ReadU32(stream, &id) || id == 0)
        return nullptr;
    return TakeLoadedVarTree(id);
}

} // namespace

// The field lists from here on set the order of the values inside each record, so adding, removing
// or moving a field changes the save format for everything stored behind it. Pointers stay out of
// them and follow the image as references.
DIMAGE_FIELDS(AIPriority) { io(v.value), io(v.factor); }

DIMAGE_FIELDS(PilotParams)
{
    io(v.attitudeLocks), io(v.attitude), io(v.attitudeFactor), io(v.systemLocks), io(v.system), io(v.systemFactor);
}

DIMAGE_FIELDS(PilotRequest)
{
    io(v.used), io(v.kind), io(v.rangeClass), io(v.point), io(v.priority), io(v.source);
}

DIMAGE_FIELDS(PilotWeaponTarget) { io(v.used), io(v.priority); }

DIMAGE_FIELDS(PilotTerritory)
{
    io(v.kind), io(v.inner), io(v.middle), io(v.outer), io(v.threshold), io(v.done), io(v.patrolChosen);
    io(v.patrolCountdown), io(v.patrolPoint);
}

DIMAGE_FIELDS(PilotMoveOrder)
{
    io(v.active), io(v.rangeClass), io(v.point), io(v.waypoint), io(v.priority), io(v.started), io(v.reached);
}

DIMAGE_FIELDS(PilotFireAt) { io(v.active), io(v.priority); }

DIMAGE_FIELDS(PilotGuard) { io(v.active), io(v.radius), io(v.threshold); }

// followers, leaderAI and owner are left out: the first two follow as slots, and ShipPilot::Load
// sets the owner again. The leader flag has to be in the image, since it decides which slots are
// read.
DIMAGE_FIELDS(PilotFormation)
{
    io(v.leader), io(v.type), io(v.mode), io(v.followerCount), io(v.slotIndex), io(v.followRadius);
    io(v.followThreshold), io(v.matchVelocity), io(v.slotDistance), io(v.previousSlotDistance), io(v.previousSlotPoint);
}

// ---- events ---------------------------------------------------------------------------------

void AIEvent::Save(DStream* stream) const
{
    WriteU8(stream, firesOnTickZero ? 1 : 0);
    WriteI32(stream, race);
    WriteI32(stream, SlotOf(owner));
    // Only the pool's id goes here; its contents are written by SaveVarTrees, and without them
    // Load finds no pool and refuses.
    WriteObjectRef(stream, m_params.get());
}

bool AIEvent::Load(DStream* stream, RaceAI* raceAI)
{
    // The flag is read only to step over its byte: firesOnTickZero is const and keeps the value
    // the constructor gave it.
    uint8_t tickZero = 0;
    ShipAI* saved = nullptr;
    if (!ReadU8(stream, &tickZero) || !ReadI32(stream, &race) || !ReadSlot(stream, raceAI, &saved))
        return SaveRefused(__FILE__, __LINE__);
    owner = saved;
    std::unique_ptr<VarTree> pool = TakePool(stream);
    if (!pool)
        return SaveRefused(__FILE__, __LINE__);
    // The event's previous pool is destroyed here, so a pointer got earlier from Params is no
    // longer valid. The parameters, with the "race" that Bind set, come back inside the saved
    // pool.
    m_params = std::move(pool);
    return true;
}

void AIEdgeEvent::Save(DStream* stream) const
{
    AIEvent::Save(stream);
    WriteI32(stream, lastTick);
}

// Because lastTick is kept, a run that spans the save is not reported again: with lastTick 40, a
// report on tick 41 fails Edge (40 < 40).
bool AIEdgeEvent::Load(DStream* stream, RaceAI* raceAI)
{
    return AIEvent::Load(stream, raceAI) && ReadI32(stream, &lastTick);
}

void AISystemEvent::Save(DStream* stream) const
{
    AIEvent::Save(stream);
    for (int32_t t : lastTicks)
        WriteI32(stream, t);
    WriteI32(stream, currentSystem);
}

bool AISystemEvent::Load(DStream* stream, RaceAI* raceAI)
{
    if (!AIEvent::Load(stream, raceAI))
        return SaveRefused(__FILE__, __LINE__);
    for (int32_t& t : lastTicks)
        if (!ReadI32(stream, &t))
            return SaveRefused(__FILE__, __LINE__);
    return ReadI32(stream, &currentSystem);
}

// Goes to AIEvent::Save and not to AISystemEvent::Save, so neither the last ticks nor
// currentSystem are in this record; Load has to skip the same level to stay in step.
void CO_EnergyOnMax::Save(DStream* stream) const
{
    AIEvent::Save(stream);
    for (bool a : armed)
        WriteU8(stream, a ? 1 : 0);
}

bool CO_EnergyOnMax::Load(DStream* stream, RaceAI* raceAI)
{
    if (!AIEvent::Load(stream, raceAI))
        return SaveRefused(__FILE__, __LINE__);
    for (bool& a : armed) {
        uint8_t b = 0;
        if (!ReadU8(stream, &b))
            return SaveRefused(__FILE__, __LINE__);
        a = b != 0;
    }
    // With -2 for each system the next report passes Edge, so after loading the armed flag decides
    // whether it goes out, apart from tick 0, which Raise refuses.
    for (int32_t& t : lastTicks)
        t = -2;
    return true;
}

void CO_DeviceDisabled::Save(DStream* stream) const
{
    AIEvent::Save(stream);
    for (int32_t t : lastTicks)
        WriteI32(stream, t);
    WriteI32(stream, currentSlot);
}

bool CO_DeviceDisabled::Load(DStream* stream, RaceAI* raceAI)
{
    if (!AIEvent::Load(stream, raceAI))
        return SaveRefused(__FILE__, __LINE__);
    for (int32_t& t : lastTicks)
        if (!ReadI32(stream, &t))
            return SaveRefused(__FILE__, __LINE__);
    return ReadI32(stream, &currentSlot);
}

void ShipAIEvents::Save(DStream* stream)
{
    // The events' last ticks are measured on this count, so it has to be saved with them. If it
    // restarted at 0 beside a last tick of 40, a first report on tick 3 would be lost (40 < 2 is
    // false).
    WriteI32(stream, tickCount);
    for (int i = 0; i < kEventCount; ++i)
        Event(i)->Save(stream);
}

bool ShipAIEvents::Load(DStream* stream, RaceAI* raceAI)
{
    if (!ReadI32(stream, &tickCount))
        return SaveRefused(__FILE__, __LINE__);
    // The records have no tag, so their position in Event's order is all that tells them apart.
    // Nothing is rolled back on a refusal: events before the failing one keep what they read.
    for (int i = 0; i < kEventCount; ++i)
        if (!Event(i)->Load(stream, raceAI))
            return SaveRefused(__FILE__, __LINE__);
    return true;
}

void ShipAIEvents::SaveVarTrees(DStream* stream)
{
    for (int i = 0; i < kEventCount; ++i)
        if (VarTree* pool = Event(i)->Params())
            pool->SaveVarTree(stream);
}

// ---- the pilot --------------------------------------------------------------------------------

template <class Io>
void ShipPilot::ImageMembers(Io& io)
{
    // One list serves both directions: Save passes a DImageWriter and Load a DImageReader, so the
    // two orders cannot drift apart. The counts and the leader flag are in it because the
    // references that follow are read by them.
    io(race), io(slot), io(base), io(tactic), io(current), io(active), io(gone), io(unitState), io(purpose), io(forbid);
    io(territory), io(move), io(fireAt), io(guard), io(shieldMode), io(engineMode), io(formation);
    io(missileReleaseChance), io(bomberReleaseChance), io(bomberCallChance), io(bomberCallLimit);
    io(targetFilter), io(focusValue), io(requestCount), io(requests), io(weaponTargets), io(systemRequests);
    io(bomberCraft), io(bomberCraftOut), io(bomberAmmo), io(craftComingHome), io(craftAboard);
    io(transportsArriving), io(incomingDamage), io(launcherMode);
}

void ShipPilot::Save(DStream* stream)
{
    DImageWriter io(stream);
    ImageMembers(io);
    WriteObjectRef(stream, territory.centre);
    WriteObjectRef(stream, move.target);
    WriteNodeRef(stream, fireAt.ship);
    WriteNodeRef(stream, guard.ship);
    WriteI32(stream, SlotOf(shipAI));
    // A leader writes one slot per follower, any other pilot exactly one for its leader (0 for
    // none). A leader with three followers thus takes three numbers where a lone pilot takes one,
    // and Load branches on the same flag.
    if (formation.leader) {
        for (int i = 0; i < formation.followerCount && i < PilotFormation::kMaxFollowers; ++i)
            WriteI32(stream, SlotOf(formation.followers[i]));
    } else {
        WriteI32(stream, SlotOf(formation.leaderAI));
    }
    WriteI32(stream, SlotOf(focus));
    for (int i = 0; i < requestCount && i < kMaxRequests; ++i)
        WriteNodeRef(stream, requests[i].object);
    for (const PilotWeaponTarget& t : weaponTargets)
        WriteNodeRef(stream, t.target);
    for (TShip* t : launcherTarget)
        WriteNodeRef(stream, t);
}

// Needs an owner whose raceAI, scene and ship are already set, as ShipAI::Load does before it
// calls this: the pilot copies them, resolves slots through the race AI's table and nodes through
// the scene.
bool ShipPilot::Load(DStream* stream, ShipAI* owner)
{
    if (!owner || !owner->raceAI)
        return SaveRefused(__FILE__, __LINE__);
    DImageReader io(stream);
    ImageMembers(io);
    // The counts come from the save and bound the loops below over fixed arrays, so they are
    // checked before their first use.
    if (!io.Ok() || !DImageCountFits(requestCount, kMaxRequests) ||
        !DImageCountFits(formation.followerCount, PilotFormation::kMaxFollowers))
        return SaveRefused(__FILE__, __LINE__);
    raceAI = owner->raceAI;
    scene = owner->scene;
    shipAI = owner;
    ship = owner->ship;
    formation.owner = owner;
    bool ok = true;
    territory.centre = ReadObjectRef(stream, &ok);
    move.target = ReadObjectRef(stream, &ok);
    fireAt.ship = ReadNodeAs<TShip>(stream, scene, &ok);
    guard.ship = ReadNodeAs<TShip>(stream, scene, &ok);
    // The saved slot serves as a check: it has to resolve to the very ship AI this pilot is loaded
    // for, so a record that belongs to another slot is refused.
    ShipAI* savedOwner = nullptr;
    if (!ok || !ReadSlot(stream, raceAI, &savedOwner) || savedOwner != owner)
        return SaveRefused(__FILE__, __LINE__);
    // Clears both forms first, so that follower places past the count, and the side of the
    // formation that is not in the record, end up null.
    std::fill(std::begin(formation.followers), std::end(formation.followers), nullptr);
    formation.leaderAI = nullptr;
    if (formation.leader) {
        for (int i = 0; i < formation.followerCount; ++i)
            if (!ReadSlot(stream, raceAI, &formation.followers[i]))
                return SaveRefused(__FILE__, __LINE__);
    } else if (!ReadSlot(stream, raceAI, &formation.leaderAI)) {
        return SaveRefused(__FILE__, __LINE__);
    }
    if (!ReadSlot(stream, raceAI, &focus))
        return SaveRefused(__FILE__, __LINE__);
    for (int i = 0; i < requestCount; ++i)
        requests[i].object = ReadNodeAs<TShip>(stream, scene, &ok);
    for (PilotWeaponTarget& t : weaponTargets)
        t.target = ReadNodeAs<TShip>(stream, scene, &ok);
    for (TShip*& t : launcherTarget)
        t = ReadNodeAs<TShip>(stream, scene, &ok);
    return ok;
}

// ---- the ship AI ------------------------------------------------------------------------------

template <class Io>
void ShipAI::ImageMembers(Io& io)
{
    io(race), io(slot), io(gone), io(side), io(classNumber), io(velocity), io(unitAttack), io(unitTarget);
    io(damage), io(power), io(flak), io(missiles), io(bombers), io(commandos), io(detector), io(detected);
    io(unitType), io(detectionRequested), io(overforceRatio), io(shipInRangeKind), io(shipInRangeClass);
    io(noShipsInRangeKind), io(noShipsInRangeClass), io(criticalDamage), io(weaponCount), io(flakCount);
    io(shield1OnTime), io(shield2OnTime), io(engineCount), io(detectedFlag), io(identified), io(valid);
    io(visibility), io(basePriority), io(tacticPriority), io(currentPriority), io(enemy), io(analysed);
    io(rangeTarget), io(rangeAttack), io(shieldValue), io(reaches), io(damageTable), io(energyBudget);
    io(perTarget), io(craftMissiles), io(craftBombers), io(craftCommandos), io(craftTransports);
    io(craftAtShortRange), io(dockPoints), io(otherDockPoints), io(threat);
}

void ShipAI::Save(DStream* stream)
{
    DImageWriter io(stream);
    // Comes before everything else so that Load knows whether a pilot's record stands between the
    // engines and the threat slot; nothing else in the record marks it.
    io(pilot != nullptr);
    ImageMembers(io);
    events.Save(stream);
    for (int i = 0; i < weaponCount && i < kMaxWeapons; ++i)
        WriteNodeRef(stream, weapons[i]);
    WriteNodeRef(stream, shieldDefense1);
    WriteNodeRef(stream, shieldDefense2);
    WriteNodeRef(stream, stealthShield);
    for (int i = 0; i < engineCount && i < kMaxEngines; ++i)
        WriteNodeRef(stream, engines[i]);
    WriteNodeRef(stream, dodgeEngine);
    WriteNodeRef(stream, fastestEngine);
    WriteNodeRef(stream, rangeEngine);
    WriteNodeRef(stream, stealthEngine);
    if (pilot)
        pilot->Save(stream);
    WriteI32(stream, SlotOf(threatAI));
}

// Fills a ship AI in stages that build on each other: values, links to race, scene and ship,
// events, devices, pilot, threat. The ship comes from the caller, which reads its reference just
// before this record.
bool ShipAI::Load(DStream* stream, RaceAI* owner, TShip* described)
{
    if (!owner || !described)
        return SaveRefused(__FILE__, __LINE__);
    DImageReader io(stream);
    bool hadPilot = false;
    io(hadPilot);
    ImageMembers(io);
    // The slot and race in the record must agree with the ship and race AI given, which refuses a
    // record joined to the wrong ship.
    if (!io.Ok() || !DImageCountFits(weaponCount, kMaxWeapons) || !DImageCountFits(engineCount, kMaxEngines) ||
        slot != described->sceneSlot || race != owner->race)
        return SaveRefused(__FILE__, __LINE__);
    raceAI = owner;
    scene = owner->scene;
    ship = described;
    damageRows = kMaxWeapons; // the tables read may hold values in any row and slot
    std::fill(std::begin(damageSlots), std::end(damageSlots), kAllSlots);
    if (!events.Load(stream, owner))
        return SaveRefused(__FILE__, __LINE__);
    bool ok = true;
    for (int i = 0; i < kMaxWeapons; ++i) {
        weapons[i] = nullptr;
        // Each place below the count must hold a real weapon. With weaponCount 3, places 0 to 2
        // must resolve and the rest become null without a read, as Save wrote nothing for them.
        // The engines below follow the same rule.
        if (i < weaponCount && !(weapons[i] = ReadNodeAs<TWeapon>(stream, scene, &ok)))
            return SaveRefused(__FILE__, __LINE__);
    }
    shieldDefense1 = ReadNodeAs<TDevice>(stream, scene, &ok);
    shieldDefense2 = ReadNodeAs<TDevice>(stream, scene, &ok);
    stealthShield = ReadNodeAs<TDevice>(stream, scene, &ok);
    for (int i = 0; i < kMaxEngines; ++i) {
        engines[i] = nullptr;
        if (i < engineCount && !(engines[i] = ReadNodeAs<TDevice>(stream, scene, &ok)))
            return SaveRefused(__FILE__, __LINE__);
    }
    dodgeEngine = ReadNodeAs<TDevice>(stream, scene, &ok);
    fastestEngine = ReadNodeAs<TDevice>(stream, scene, &ok);
    rangeEngine = ReadNodeAs<TDevice>(stream, scene, &ok);
    stealthEngine = ReadNodeAs<TDevice>(stream, scene, &ok);
    if (!ok)
        return SaveRefused(__FILE__, __LINE__);
    pilot.reset();
    if (hadPilot) {
        pilot = std::make_unique<ShipPilot>();
        if (!pilot->Load(stream, this))
            return SaveRefused(__FILE__, __LINE__);
    }
    // The threat may be a ship AI that has not read its record yet, say slot 5 while slot 2 is
    // loading. Only its address is taken, and that stays the same when the object is filled.
    if (!ReadSlot(stream, owner, &threatAI))
        return SaveRefused(__FILE__, __LINE__);
    // The ship's own race steers it through this record.
    if (side == kOwn && pilot)
        ship->shipAI = this;
    return true;
}

// ---- the race AI ------------------------------------------------------------------------------

template <class Io>
void RaceAI::ImageMembers(Io& io)
{
    io(race), io(aiInitPending), io(tpTickCount), io(coTickCount), io(relations), io(initialOwnHull);
    io(fireRatio), io(hullRatio), io(energyRatio), io(forceValue), io(helpLimit), io(retreatLimit);
    io(craftCount), io(craftListed);
}

bool RaceAI::Save(DStream* stream)
{
    DImageWriter io(stream);
    // The presence flags open the record because Load has to create the ship AIs before an event
    // or pilot names one by slot.
    for (ShipAI* shipAI : shipAIs)
        io(shipAI != nullptr);
    io(tactic != nullptr);
    ImageMembers(io);
    // The pilots' order, by slot, as the ticks walk them.
    int32_t order[kSlotCount] = {};
    int32_t n = 0;
    // The list order is saved apart, as the ship AIs go out by slot number and would lose it.
    // Pilots walked as 7, 2, 12 give n = 3 and an array of 7, 2, 12 followed by zeros.
    for (ShipPilot* p = firstPilot; p && n < kSlotCount; p = p->next)
        order[n++] = p->slot;
    io(n), io(order);

    helpLimitEvent.Save(stream);
    retreatLimitEvent.Save(stream);
    clearSkyEvent.Save(stream);
    if (tactic) {
        const char* name = tactic->GetName() ? tactic->GetName() : "";
        // The length goes out as two bytes, low byte first, with no terminating zero after the
        // name: 300 becomes 44 and 1. Longer names are cut at 65535 bytes, which keeps the length
        // and the bytes written in agreement.
        const uint16_t length = static_cast<uint16_t>(std::min<size_t>(std::strlen(name), 0xFFFF));
        const uint8_t bytes[2] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
        stream->Write(bytes, 2);
        if (length)
            stream->Write(name, length);
        tactic->SaveBinToSaveFile(stream);
    }
    WriteObjectRef(stream, tacticVariables);
    for (int s = 1; s < kSlotCount; ++s) {
        if (!shipAIs[s])
            continue;
        WriteNodeRef(stream, shipAIs[s]->ship);
        shipAIs[s]->Save(stream);
    }
    for (int i = 0; i < craftCount && i < kMaxCraft; ++i)
        WriteNodeRef(stream, craft[i]);
    return true;
}

bool RaceAI::Load(DStream* stream, TScene* owner, URaceAI* raceDescriptor)
{
    if (!owner || !stream)
        return SaveRefused(__FILE__, __LINE__);
    bool present[kSlotCount] = {};
    bool hadTactic = false;
    int32_t pilots = 0;
    int32_t order[kSlotCount] = {};
    DImageReader io(stream);
    io(present), io(hadTactic);
    ImageMembers(io);
    io(pilots), io(order);
    // race indexes the scene's table below, so it is checked first. There can be at most one pilot
    // for each slot from 1 up, and slot 0 must be absent because 0 means no ship AI in a
    // reference.
    if (!io.Ok() || race < 0 || race >= kRaces || !DImageCountFits(craftCount, kMaxCraft) ||
        !DImageCountFits(pilots, kSlotCount - 1) || present[0])
        return SaveRefused(__FILE__, __LINE__);
    scene = owner;
    scene->raceAIs[race] = this;
    descriptor = raceDescriptor;
    firstPilot = lastPilot = nullptr;
    pilotCount = 0;
    for (int s = 1; s < kSlotCount; ++s)
        shipAIs[s] = present[s] ? new ShipAI() : nullptr;

    helpLimitEvent.Bind(race, nullptr);
    retreatLimitEvent.Bind(race, nullptr);
    clearSkyEvent.Bind(race, nullptr);
    if (!helpLimitEvent.Load(stream, this) || !retreatLimitEvent.Load(stream, this) ||
        !clearSkyEvent.Load(stream, this))
        return SaveRefused(__FILE__, __LINE__);

    tactic = nullptr;
    tacticVariables = nullptr;
    if (hadTactic) {
        uint8_t bytes[2] = {};
        if (stream->Read(bytes, 2) != 2)
            return SaveRefused(__FILE__, __LINE__);
        // The shift binds tighter than the or, so the bytes 44 and 1 give 44 + 256 = 300.
        std::string name(bytes[0] | bytes[1] << 8, '\0');
        if (!name.empty() && stream->Read(name.data(), static_cast<uint32_t>(name.size())) != name.size())
            return SaveRefused(__FILE__, __LINE__);
        // The name must match a template that can be found now. The saved state is read into a new
        // copy of it, not into the template itself.
        cRuleSet* found = FindTacticTemplate(name.c_str());
        if (!found)
            return SaveRefused(__FILE__, __LINE__);
        tactic = new cRuleSet(*found);
        if (!tactic->LoadBinFromSaveFile(stream))
            return SaveRefused(__FILE__, __LINE__);
    }
    uint32_t poolId = 0;
    if (!ReadU32(stream, &poolId))
        return SaveRefused(__FILE__, __LINE__);
    if (tactic) {
        // A tactic without its pool is refused. The unique_ptr gives up ownership only once the
        // pool is known to exist, and the race AI and the tactic are then given the same one.
        std::unique_ptr<VarTree> pool = poolId ? TakeLoadedVarTree(poolId) : nullptr;
        if (!pool)
            return SaveRefused(__FILE__, __LINE__);
        pool->SetLetter('T');
        tacticVariables = pool.release();
        tactic->SetPool(tacticVariables, true);
    }

    for (int s = 1; s < kSlotCount; ++s) {
        if (!present[s])
            continue;
        bool ok = true;
        auto* ship = dynamic_cast<TShip*>(ReadNodeRef(stream, scene, &ok));
        if (!ok || !ship || !shipAIs[s]->Load(stream, this, ship))
            return SaveRefused(__FILE__, __LINE__);
    }
    // The pilots in their saved order.
    firstPilot = lastPilot = nullptr;
    pilotCount = 0;
    for (int i = 0; i < pilots; ++i) {
        const int32_t s = order[i];
        if (s <= 0 || s >= kSlotCount || !shipAIs[s] || !shipAIs[s]->pilot)
            return SaveRefused(__FILE__, __LINE__);
        ShipPilot* p = shipAIs[s]->pilot.get();
        // The links are members of the pilot, so it can stand in the list only once; linking it
        // twice would overwrite them and spoil the chain.
        for (ShipPilot* q = firstPilot; q; q = q->next)
            if (q == p)
                return SaveRefused(__FILE__, __LINE__);
        LinkPilot(p);
    }
    // A linked pilot other than the first has a prev. If slots 2, 7 and 12 have pilots and the
    // order holds only 7 and 2, the pilot of 12 has no prev and is not first, so the save is
    // refused.
    for (ShipAI* shipAI : shipAIs)
        if (shipAI && shipAI->pilot && !shipAI->pilot->prev && firstPilot != shipAI->pilot.get())
            return SaveRefused(__FILE__, __LINE__); // a pilot the saved order left out
    bool ok = true;
    // Places past craftCount become null without a read, matching Save, which wrote only the craft
    // in use.
    for (int i = 0; i < kMaxCraft; ++i)
        craft[i] = i < craftCount ? dynamic_cast<TShip*>(ReadNodeRef(stream, scene, &ok)) : nullptr;
    if (!ok)
        return SaveRefused(__FILE__, __LINE__);
    return true;
}

void RaceAI::SaveVarTrees(DStream* stream)
{
    if (!stream)
        return;
    // The casts give the list one element type; three different event classes would not deduce
    // one.
    for (AIEvent* e : {static_cast<AIEvent*>(&helpLimitEvent), static_cast<AIEvent*>(&retreatLimitEvent),
                       static_cast<AIEvent*>(&clearSkyEvent)})
        if (e->Params())
            e->Params()->SaveVarTree(stream);
    if (tacticVariables)
        tacticVariables->SaveVarTree(stream);
    // The order of the pools among themselves is free, since loading looks each one up by its id.
    for (int s = 1; s < kSlotCount; ++s)
        if (shipAIs[s])
            shipAIs[s]->events.SaveVarTrees(stream);
}
