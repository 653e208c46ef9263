// The tactical ship's save image: the node block with the ship's own members after it, the
// node part's record, then every reference the ship holds as an id. The scene creates every
// node of the file before any record is read, so node ids resolve in any order; script
// objects and entities resolve through the id registry and the universe, read earlier.

#include "tactics/TShip.h"
#include "tactics/TShipIndicator.h"

#include "engine/DBlock.h"
#include "engine/DDamageOverlay.h"
#include "engine/DEffectNode.h"
#include "engine/DMeshPartNode.h"
#include "engine/DFireNode.h"
#include "engine/DImageEngine.h"
#include "engine/Log.h"
#include "engine/DMesh.h"
#include "engine/DNodeFactory.h"
#include "strategy/UEntityRef.h"
#include "script/ScriptObjectRef.h"
#include "engine/DStream.h"
#include "script/AIScripts.h"
#include "script/SaveSections.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UEffect.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TFormation.h"
#include "tactics/TScene.h"
#include "tactics/TShot.h"

#include <cmath>
#include <cstring>
#include <string>

DIMAGE_FIELDS(TMountSlot::Aim) { io(v.point), io(v.direction); }

DIMAGE_FIELDS(TMountSlot)
{
    io(v.frameCount), io(v.aimCount), io(v.frames), io(v.aims);
    // The counts index the slot's tables: one past them is a damaged image.
    if constexpr (Io::kReading)
        if (!DImageCountFits(v.frameCount, TMountSlot::kFrames) || !DImageCountFits(v.aimCount, TMountSlot::kAims))
            io.Refuse();
}

// All thirty slots, those not made as empty ones; a read makes the slots up to the last one
// that is not empty.
DIMAGE_FIELDS(TMountTable)
{
    if constexpr (Io::kReading) {
        TMountSlot read[TMountTable::kSlots];
        int used = 0;
        for (int n = 0; n < TMountTable::kSlots; ++n) {
            io(read[n]);
            if (read[n].frameCount != 0 || read[n].aimCount != 0)
                used = n + 1;
        }
        v.Trim(0);
        for (int n = 0; n < used; ++n)
            v.Make(n) = read[n];
    } else {
        for (int n = 0; n < TMountTable::kSlots; ++n)
            io(v[n]);
    }
}

DIMAGE_FIELDS(TDockPoint)
{
    io(v.kind), io(v.inner), io(v.outer), io(v.angles), io(v.name), io(v.open), io(v.breachEffect);
}

// Every entry, as zeros while the ship was never shot at by a slot's weapon; a read makes the
// table only for a ship that had been.
DIMAGE_FIELDS(TShotTimes)
{
    for (int slot = 0; slot < TShotTimes::kSlots; ++slot)
        for (int type = 0; type < TShotTimes::kTypes; ++type) {
            float time = v[slot][type];
            io(time);
            if constexpr (Io::kReading)
                if (time != v[slot][type])
                    v.Record(slot, type, time);
        }
}

DIMAGE_FIELDS(TOrder)
{
    io(v.kind), io(v.priority), io(v.rangeClass), io(v.innerRadius), io(v.outerRadius), io(v.point), io(v.source);
}

DIMAGE_FIELDS(TRangeBehaviour)
{
    io(v.number), io(v.rangeClass), io(v.aimOffset), io(v.bankAngle), io(v.countdown), io(v.counter);
}

DIMAGE_FIELDS(ShipAlerts) { io(v.enabled), io(v.summary), io(v.level), io(v.muted); }

DIMAGE_FIELDS(TEnergySystem)
{
    io(v.present), io(v.absorbs), io(v.share), io(v.assigned), io(v.drain), io(v.generated), io(v.used);
    io(v.generatedTotal), io(v.usedTotal), io(v.stored), io(v.previous), io(v.rate);
}

DIMAGE_FIELDS(TShipEnergy)
{
    io(v.level), io(v.systemCount), io(v.absorbingCount), io(v.systems), io(v.supportLoad), io(v.radiationLoad);
    io(v.hullDamageLoad), io(v.loadRatio), io(v.supportDemand), io(v.prevSupportDemand), io(v.supportRate);
    io(v.enginePowerRatio), io(v.engineEnergy), io(v.shieldsCollapsed), io(v.shieldsRaised), io(v.shieldsChanged);
    io(v.cloaked), io(v.shieldShown), io(v.shieldStrength), io(v.crewHealth), io(v.readiness);
}

template <class Io>
void TShip::ImageMembers(Io& io)
{
    io(reserve), io(dying), io(dead), io(removed), io(keep), io(removalReason), io(ownsEntity), io(m_deleteEntity);
    io(sceneSlot), io(serial), io(groupNumbers), io(selected), io(inPresentList), io(madeInMovie);
    io(explosionClock), io(dockPoints), io(dockPointCount), io(crewCount);
    io(nextSmallExplosion), io(controlLevel), io(shakeAmplitude), io(attackCountdown), io(shotUnderWay);
    io(deviceAccumulator), io(lightLevel), io(radiationLevel), io(radiationDose), io(conduitPull);
    io(steering), io(positionMover), io(orientationMover), io(tiltMover);
    io(phase), io(followLauncher), io(inPosition), io(simpleMotion), io(dodgeEnabled), io(dodgeToggle);
    io(dodgeCountdown), io(forcedOrientation), io(forcedAngles), io(aiOrientation), io(aiAngles), io(tiltHold);
    io(jumpProgress), io(chargeDelay), io(cruiseSpeed), io(boosterReferenceSpeed), io(tiltRunTime);
    io(orderCount), io(orders), io(ordersDirty), io(rangeBehaviour), io(arrived), io(fade), io(raceColors);
    io(hullFirePoints), io(hullFireSizes), io(hullFireCount), io(firesArrangedAt);
    io(shadowAreaCount), io(shadowOffsets), io(screenBox), io(screenBoxValid), io(groupOffset), io(lightsOn);
    io(interfaceMode), io(statusPage), io(playerCommand);
    io(capability_), io(mounts), io(crewFactors), io(alerts), io(energy);
    io(visualAnimation), io(undamageable), io(motionDirty), io(jumpRequested), io(motionState);
    io(damageRatio), io(prevDamageRatio), io(damageStage), io(combustion), io(workingDevices);
    io(explosionTimer), io(formationCover), io(ionization), io(deviceDestroyed), io(abandoned);
    io(shieldScale), io(impactScaleLast), io(escapeTransports), io(boardingTimer), io(boardingStrength);
    io(sabotageLevel), io(ambienceAnimating), io(attackedAnimation), io(attachedParts), io(boatKind);
    io(incomingShots), io(lastAttackByRace), io(lastShotBySlot), io(lastShotBySlotType), io(fired), io(shotAt);
    io(attackFactor), io(defenceFactor), io(surprise), io(detectedBy), io(identifiedBy), io(scannedBy);
    io(frozen), io(frozenFor), io(blindness), io(misidentify), io(entrenchment);
    io(detector), io(stealth), io(identFactor), io(scanner), io(scanResistance), io(prevStealth);
    io(seenThisTick), io(prevDetectedBy), io(detectionCount), io(prevIdentifiedBy), io(prevScannedBy);
    // The group letter is the interface's: GetGroupLetter writes it afresh each time it is asked
    // for, from the group numbers above. Its place stays, written empty and read past (a game of
    // an earlier build holds the letter the interface last drew there), so that what the
    // interface happened to draw before a save never makes two saves of one game differ.
    char letter[sizeof m_letter] = {};
    io(letter);
}

template void TShip::ImageMembers<DImageWriter>(DImageWriter&);
template void TShip::ImageMembers<DImageReader>(DImageReader&);

namespace {

// The node of an id, as the class the reference needs: null for 0, an unknown id or another
// class. ok is cleared on a short read only.
template <class T>
T* ReadShipNodeAs(DStream* stream, DScene* scene, bool* ok)
{
    return dynamic_cast<T*>(ReadNodeRef(stream, scene, ok));
}

// A name as a 16-bit length and its characters.
void WriteShortName(DStream* stream, const char* name)
{
    const size_t length = name ? std::strlen(name) : 0;
    const uint16_t n = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
    const uint8_t bytes[2] = {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
    stream->Write(bytes, 2);
    if (n)
        stream->Write(name, n);
}

bool ReadShortName(DStream* stream, std::string* out)
{
    uint8_t bytes[2] = {};
    if (stream->Read(bytes, 2) != 2)
        return false;
    const uint32_t n = bytes[0] | bytes[1] << 8;
    out->assign(n, '\0');
    return n == 0 || stream->Read(out->data(), n) == n;
}

} // namespace

void TShip::SaveShipVarTree(DStream* stream)
{
    if (m_vars && stream)
        m_vars->SaveVarTree(stream);
}

bool TShip::Save(DStream* stream)
{
    if (!stream)
        return false;
    // A ship node outside a battle (a scene file's ship model) is its node part alone.
    if (!dynamic_cast<TScene*>(DNode::scene))
        return DShipNode::Save(stream);
    if (!blockDone) {
        DBlock block(BlockSize());
        PutBlock(block);
        block.Write(stream);
        DImageWriter io(stream);
        io(command != nullptr);
        ImageMembers(io);
        blockDone = true;
    }
    if (!DShipNode::Save(stream))
        return false;
    WriteU32(stream, GetId());
    WriteNodeRef(stream, prevShip);
    WriteNodeRef(stream, nextShip);
    WriteObjectRef(stream, m_vars.get());
    if (command) {
        WriteShortName(stream, command->GetName());
        float id = 0.0f;
        if (m_vars)
            m_vars->GetVar(&id, "commandid");
        WriteI32(stream, static_cast<int32_t>(id));
        command->SaveBinToSaveFile(stream);
    }
    WriteNodeRef(stream, boatShot);
    WriteEntityRef(stream, entity);
    WriteEntityRef(stream, fleet);
    WriteNodeRef(stream, beamCage);
    for (int i = 0; i < dockPointCount && i < kMaxDockPoints; ++i)
        WriteNodeRef(stream, dockPoints[i].reservedBy);
    for (int i = 0; i < shadowAreaCount && i < kMaxShadowAreas; ++i)
        WriteEntityRef(stream, shadowAreas[i]);
    WriteI32(stream, devices.count);
    for (TDevice* d = devices.first; d; d = d->nextDevice)
        WriteNodeRef(stream, d);
    WriteNodeRef(stream, activeEngine);
    WriteNodeRef(stream, previousEngine);
    if (motionState != kFree) {
        WriteNodeRef(stream, carrier);
        int32_t index = -1;
        if (carrier && dockPoint && dockPoint >= carrier->dockPoints && dockPoint < carrier->dockPoints + kMaxDockPoints)
            index = static_cast<int32_t>(dockPoint - carrier->dockPoints);
        WriteI32(stream, index);
    }
    for (int i = 0; i < orderCount && i < kMaxOrders; ++i) {
        WriteNodeRef(stream, orders[i].target);
        WriteObjectRef(stream, orders[i].object);
    }
    WriteI32(stream, maneuver ? maneuver->id : 0);
    WriteNodeRef(stream, lastAttacker);
    WriteNodeRef(stream, formation);
    WriteNodeRef(stream, prevInFormation);
    WriteNodeRef(stream, nextInFormation);
    WriteNodeRef(stream, jumpGate);
    WriteNodeRef(stream, prevSelected);
    WriteNodeRef(stream, nextSelected);
    WriteNodeRef(stream, attackedSound);
    WriteNodeRef(stream, redAlertMarker);
    WriteNodeRef(stream, nullptr); // reserved
    WriteNodeRef(stream, rangeBehaviour.target);
    WriteNodeRef(stream, chargeBeams[0]);
    WriteNodeRef(stream, chargeBeams[1]);
    WriteI32(stream, hullFireCount);
    for (int i = 0; i < hullFireCount && i < kMaxHullFires; ++i)
        WriteNodeRef(stream, hullFires[i]);
    // The ship's other links to ships and effects, so that none points at what is gone.
    WriteNodeRef(stream, attackOrderTarget);
    WriteNodeRef(stream, firstAttacker);
    WriteNodeRef(stream, ambienceEffect);
    // The hull's damage marks: where they lie comes from random numbers drawn once.
    const bool marks = HasDamageLayers();
    WriteU8(stream, marks ? 1 : 0);
    if (marks) {
        DImageWriter io(stream);
        io(damageOffsets);
        int32_t count = 0;
        for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
            for (DDamageOverlay* o = p->firstOverlay; o; o = o->next)
                ++count;
        io(count);
        for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
            for (DDamageOverlay* o = p->firstOverlay; o; o = o->next) {
                io(o->level);
                io(static_cast<int32_t>(o->entries.size()));
                for (const DDamageOverlay::Entry& e : o->entries)
                    io(e.revealed), io(e.brightness);
            }
    }
    return true;
}

bool TShip::FinishLoad()
{
    if (!ResolveLoadedOrderObjects())
        return false;
    std::unique_ptr<TSavedDamageMarks> marks = std::move(savedDamageMarks);
    if (!marks)
        return true;
    ClearDamageLayers();
    if (!AddDamageLayerAt(0, "fx\\damage", 300.0f, 6, marks->offsets[0], marks->offsets[1]))
        return SaveRefused(__FILE__, __LINE__);
    // The marks lie on the mesh's triangles: a ship whose mesh is loaded at another model
    // detail than when the game was saved (the player changed it in the options) has other
    // overlays, and its marks start afresh. The save loads all the same: the marks are only
    // the picture of the damage, which the ship's records hold.
    std::vector<DDamageOverlay*> overlays;
    for (DMeshPartNode* p = firstPart; p; p = p->nextPart)
        for (DDamageOverlay* o = p->firstOverlay; o; o = o->next)
            overlays.push_back(o);
    bool alike = overlays.size() == marks->overlays.size();
    for (size_t i = 0; alike && i < overlays.size(); ++i)
        alike = overlays[i]->entries.size() == marks->overlays[i].revealed.size() &&
                overlays[i]->entries.size() == marks->overlays[i].brightness.size();
    if (!alike) {
        LogPrint("the damage marks of ship %s were saved on another model detail: they start afresh", GetName());
        return true;
    }
    for (size_t i = 0; i < overlays.size(); ++i) {
        const TSavedDamageMarks::Overlay& saved = marks->overlays[i];
        if (!overlays[i]->Restore(saved.level, saved.revealed, saved.brightness))
            return SaveRefused(__FILE__, __LINE__);
    }
    return true;
}

bool TShip::Load(DStream* stream)
{
    if (!stream)
        return SaveRefused(__FILE__, __LINE__);
    if (!dynamic_cast<TScene*>(DNode::scene))
        return DShipNode::Load(stream);
    bool hadCommand = false;
    if (!blockDone) {
        DBlock block(BlockSize());
        if (!block.Read(stream))
            return SaveRefused(__FILE__, __LINE__);
        const int32_t refs = block.I32(3);
        if (refs < 0 || refs > kMaxLoadedRefCount)
            return SaveRefused(__FILE__, __LINE__);
        GetBlock(block);
        DImageReader io(stream);
        io(hadCommand);
        ImageMembers(io);
        if (!io.Ok())
            return SaveRefused(__FILE__, __LINE__);
        blockDone = true;
    }
    command = nullptr;
    doorsSettled = -1; // the points read are looked at anew
    docksFree = -1;
    // Counts that size the fixed tables, and the slot, must fit them.
    if (!DImageCountFits(dockPointCount, kMaxDockPoints) || !DImageCountFits(shadowAreaCount, kMaxShadowAreas) ||
        !DImageCountFits(orderCount, kMaxOrders) || !DImageCountFits(hullFireCount, kMaxHullFires) ||
        sceneSlot < 0 || sceneSlot >= TScene::kSlots)
        return SaveRefused(__FILE__, __LINE__);
    if (!DShipNode::Load(stream))
        return SaveRefused(__FILE__, __LINE__);
    uint32_t scriptId = 0;
    if (!ReadU32(stream, &scriptId) || !IsUsableId(scriptId))
        return SaveRefused(__FILE__, __LINE__);
    SetId(scriptId);
    if (mesh)
        mesh->PrepareHitPoints();
    tscene = dynamic_cast<TScene*>(DNode::scene);
    if (tscene)
        tscene->ShipsChanged();
    if (!tscene)
        return SaveRefused(__FILE__, __LINE__);

    bool ok = true;
    // The scene rebuilds its ship list from its own record.
    ReadNodeRef(stream, DNode::scene, &ok);
    ReadNodeRef(stream, DNode::scene, &ok);
    uint32_t varsId = 0;
    if (!ok || !ReadU32(stream, &varsId) || varsId == 0)
        return SaveRefused(__FILE__, __LINE__);
    std::unique_ptr<VarTree> vars = TakeLoadedVarTree(varsId);
    if (!vars)
        return SaveRefused(__FILE__, __LINE__);
    m_vars = std::move(vars);

    if (hadCommand) {
        std::string name;
        int32_t commandId = 0;
        if (!ReadShortName(stream, &name) || !ReadI32(stream, &commandId))
            return SaveRefused(__FILE__, __LINE__);
        cRuleSet* found = FindCommandTemplate(name.c_str());
        if (!found)
            return SaveRefused(__FILE__, __LINE__);
        command = new cRuleSet(*found);
        if (GetRuleSet() != command)
            AttachRuleSet(command);
        if (!command->LoadBinFromSaveFile(stream))
            return SaveRefused(__FILE__, __LINE__);
    }

    boatShot = ReadShipNodeAs<TShot>(stream, DNode::scene, &ok);
    entity = dynamic_cast<UShip*>(ReadEntityRef(stream, &ok));
    fleet = ReadEntityRef(stream, &ok);
    if (!ok || !entity)
        return SaveRefused(__FILE__, __LINE__);
    shipAI = nullptr; // the race AI's load binds it again

    beamCage = ReadNodeRef(stream, DNode::scene, &ok);
    for (int i = 0; i < dockPointCount; ++i)
        dockPoints[i].reservedBy = ReadShipNodeAs<TShip>(stream, DNode::scene, &ok);
    docksFree = -1;
    for (int i = 0; i < shadowAreaCount; ++i) {
        shadowAreas[i] = dynamic_cast<UEffect*>(ReadEntityRef(stream, &ok));
        if (!shadowAreas[i])
            return SaveRefused(__FILE__, __LINE__);
    }

    int32_t deviceCount = 0;
    if (!ok || !ReadI32(stream, &deviceCount) || deviceCount < 0 || deviceCount > 4096)
        return SaveRefused(__FILE__, __LINE__);
    devices = TDeviceList();
    for (int32_t i = 0; i < deviceCount; ++i) {
        auto* device = ReadShipNodeAs<TDevice>(stream, DNode::scene, &ok);
        if (!device)
            return SaveRefused(__FILE__, __LINE__);
        for (TDevice* d = devices.first; d; d = d->nextDevice)
            if (d == device)
                return SaveRefused(__FILE__, __LINE__); // listed twice
        devices.Append(device);
        // The device's own record names its ship too; until it is read (or when it never
        // is), the device leaves this list when it goes.
        device->ship = this;
    }
    activeEngine = ReadShipNodeAs<TDevice>(stream, DNode::scene, &ok);
    previousEngine = ReadShipNodeAs<TDevice>(stream, DNode::scene, &ok);
    carrier = nullptr;
    dockPoint = nullptr;
    if (motionState != kFree) {
        carrier = ReadShipNodeAs<TShip>(stream, DNode::scene, &ok);
        int32_t index = -1;
        if (!ok || !carrier || !ReadI32(stream, &index))
            return SaveRefused(__FILE__, __LINE__);
        // The carrier's record may come later in the file: its dock table is taken by index.
        dockPoint = index >= 0 && index < kMaxDockPoints ? &carrier->dockPoints[index] : nullptr;
    }
    // An order's object by its script id: the object (a ship whose record comes later) may not
    // have its id yet; the scene resolves them once every record is read.
    m_loadedOrderObjects.clear();
    for (int i = 0; i < orderCount; ++i) {
        orders[i].target = ReadShipNodeAs<TShip>(stream, DNode::scene, &ok);
        orders[i].object = nullptr;
        uint32_t objectId = 0;
        if (!ok || !ReadU32(stream, &objectId))
            return SaveRefused(__FILE__, __LINE__);
        if (objectId)
            m_loadedOrderObjects.emplace_back(i, objectId);
    }
    int32_t maneuverId = 0;
    if (!ok || !ReadI32(stream, &maneuverId) || maneuverId < 0 || maneuverId > 9)
        return SaveRefused(__FILE__, __LINE__);
    maneuver = nullptr;
    if (maneuverId > 0) {
        if (!g_universe)
            return SaveRefused(__FILE__, __LINE__);
        maneuver = &g_universe->maneuvers[maneuverId];
    }
    lastAttacker = ReadShipNodeAs<TShip>(stream, DNode::scene, &ok);
    formation = ReadShipNodeAs<TFormation>(stream, DNode::scene, &ok);
    prevInFormation = ReadShipNodeAs<TShip>(stream, DNode::scene, &ok);
    nextInFormation = ReadShipNodeAs<TShip>(stream, DNode::scene, &ok);
    jumpGate = ReadShipNodeAs<SceneGate>(stream, DNode::scene, &ok);
    // The scene rebuilds its selection list from its own record.
    ReadNodeRef(stream, DNode::scene, &ok);
    ReadNodeRef(stream, DNode::scene, &ok);
    attackedSound = ReadShipNodeAs<DEffectNode>(stream, DNode::scene, &ok);
    redAlertMarker = ReadShipNodeAs<DEffectNode>(stream, DNode::scene, &ok);
    ReadNodeRef(stream, DNode::scene, &ok); // reserved
    rangeBehaviour.target = ReadShipNodeAs<TShip>(stream, DNode::scene, &ok);
    chargeBeams[0] = ReadShipNodeAs<DEffectNode>(stream, DNode::scene, &ok);
    chargeBeams[1] = ReadShipNodeAs<DEffectNode>(stream, DNode::scene, &ok);
    int32_t fires = 0;
    if (!ok || !ReadI32(stream, &fires) || fires != hullFireCount)
        return SaveRefused(__FILE__, __LINE__);
    for (int i = 0; i < kMaxHullFires; ++i)
        hullFires[i] = nullptr;
    for (int i = 0; i < fires; ++i) {
        hullFires[i] = ReadShipNodeAs<DFireNode>(stream, DNode::scene, &ok);
        if (!hullFires[i])
            return SaveRefused(__FILE__, __LINE__);
    }
    attackOrderTarget = ReadShipNodeAs<TShip>(stream, DNode::scene, &ok);
    firstAttacker = ReadShipNodeAs<TShip>(stream, DNode::scene, &ok);
    ambienceEffect = ReadShipNodeAs<DEffectNode>(stream, DNode::scene, &ok);
    uint8_t marks = 0;
    if (!ok || !ReadU8(stream, &marks) || marks > 1)
        return SaveRefused(__FILE__, __LINE__);
    savedDamageMarks.reset();
    if (marks) {
        auto saved = std::make_unique<TSavedDamageMarks>();
        DImageReader io(stream);
        int32_t count = 0;
        io(saved->offsets), io(count);
        if (!io.Ok() || count < 0 || count > 4096)
            return SaveRefused(__FILE__, __LINE__);
        for (int32_t i = 0; i < count; ++i) {
            TSavedDamageMarks::Overlay overlay;
            int32_t entries = 0;
            io(overlay.level), io(entries);
            // Every entry takes five bytes: a count beyond what the stream can hold is damage.
            if (!io.Ok() || entries < 0 || entries > (1 << 20))
                return SaveRefused(__FILE__, __LINE__);
            overlay.revealed.resize(size_t(entries));
            overlay.brightness.resize(size_t(entries));
            for (int32_t e = 0; e < entries && io.Ok(); ++e) {
                bool shown = false;
                io(shown), io(overlay.brightness[size_t(e)]);
                overlay.revealed[size_t(e)] = shown ? 1 : 0;
            }
            if (!io.Ok())
                return SaveRefused(__FILE__, __LINE__);
            saved->overlays.push_back(std::move(overlay));
        }
        savedDamageMarks = std::move(saved);
    }

    DeleteIndicators();
    if (!tscene->movieMode)
        BuildIndicatorsOf(this, indicators);
    return true;
}

bool TShip::ResolveLoadedOrderObjects()
{
    for (const auto& [index, id] : m_loadedOrderObjects) {
        ScriptObject* object = ScriptObject::FindById(id);
        // Every id a save holds named an object when it was written.
        if (!object || index < 0 || index >= orderCount)
            return SaveRefused(__FILE__, __LINE__);
        orders[index].object = object;
    }
    m_loadedOrderObjects.clear();
    return true;
}
