// The tactical scene's section of a saved game. The scene's own members go as one image in
// front of the base scene's node list; the lists and references follow as ids once every node
// exists, so each resolves whatever order the records came in. Every list is rebuilt from the
// saved references in the saved order, which keeps the walks (and so the battle) as they were.

#include "tactics/TScene.h"
#include "tactics/TSceneDust.h"

#include "tactics/TBackground.h"
#include "tactics/TRaceAI.h"
#include "effects/DEfxBase.h"
#include "engine/DEfxRenderer.h"
#include "effects/DFader.h"
#include "engine/DBlock.h"
#include "engine/DCoronaNode.h"
#include "engine/DRingNode.h"
#include "engine/DImageEngine.h"
#include "engine/DMesh.h"
#include "engine/DNodeFactory.h"
#include "strategy/UEntityRef.h"
#include "script/ScriptObjectRef.h"
#include "engine/DShapes.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "strategy/UEffect.h"
#include "strategy/URace.h"
#include "strategy/URaceAI.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/SceneGate.h"
#include "tactics/TArea.h"
#include "tactics/TFormation.h"
#include "tactics/TShip.h"
#include "tactics/TTraffic.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <string>
#include <vector>

template <class Io>
void TScene::ImageMembers(Io& io)
{
    io(enemyThreat), io(noMission), io(randomEncounter), io(encounterRaces), io(raceChances), io(crewFactor);
    io(slotUsed), io(raceShipCount), io(raceGroupCounter), io(rangeClasses);
    io(aiCountdowns), io(aiExpired), io(coTick), io(shipDistances);
    io(farDistance), io(speed), io(movieMode), io(atConduit), io(frozen);
    ImagePause(io);
    io(groupMove), io(groupTarget);
    io(rulesActive), io(time), io(tickCountdown), io(tick), io(detectionCountdown), io(areaBurstCountdown);
    io(conduitEffectCountdown), io(dustTarget), io(dustLevel), io(dustClamped), io(blinkPhase);
    io(lastStepDt), io(lastSubSteps), io(refitSlot), io(guiEnable), io(guiDefaults), io(quitForbidden);
    io(quitAllowed), io(clearSky), io(immediateJump), io(detectionEnabled), io(guiEventsEnabled), io(shipsChanged);
    io(devicesChanged), io(healthEffect), io(camera), io(fieldOfView), io(cameraPlaced), io(keepCamera);
    io(overviewPoint), io(cameraIntro), io(widening), io(lastFieldOfView), io(projectionDirty), io(flashLevel);
    io(goRound), io(slotViewRequested), io(slotViewActive), io(slotViewBlinking), io(slotViewBlinkTime);
    io(slotViewSlot), io(slotViewPosition), io(fixedViewport), io(pendingPicks), io(movePointSet), io(movePoint);
    io(battleOver), io(formationIndexUsed);
    ImageLeave(io);
    io(fogColor);
}

// One byte: 0 or 1, the scene's pause; while the mission status screen stands over the scene
// (it holds the scene paused), 2 + its page x 2 + the pause it puts back when it closes. A
// game saved while the briefing was read comes back with the briefing open, so that the
// mission, which waits for it to be closed, goes on.
template <class Io>
void TScene::ImagePause(Io& io)
{
    if constexpr (Io::kReading) {
        uint8_t b = 0;
        io(b);
        if (b >= 2 + 2 * kStatusPages)
            io.Refuse();
        paused = b != 0;
        statusPage = b >= 2 ? (b - 2) / 2 : -1;
        statusPause = b >= 2 && (b - 2) % 2 != 0;
    } else {
        uint8_t b = paused ? 1 : 0;
        if (statusPage >= 0 && statusPage < kStatusPages)
            b = uint8_t(2 + 2 * statusPage + (statusPause ? 1 : 0));
        io(b);
    }
}

// One byte: bit 0 the leave request; above it the place of the gate the view is to follow the
// player's ships through among the scene's gate nodes, counted from 1 (0: none). A battle saved
// while the view waits for the last of the player's ships to reach a gate, after the first went
// through, follows them once they are through (or gone) as the saved battle would have.
template <class Io>
void TScene::ImageLeave(Io& io)
{
    constexpr int kMaxPlace = 127;
    if constexpr (Io::kReading) {
        uint8_t b = 0;
        io(b);
        leaveRequested = b & 1;
        loadedJumpGate = b >> 1;
    } else {
        int place = 0;
        if (pendingJumpGate) {
            int n = 0;
            for (const DNode* node = nodes.first; node; node = node->next) {
                if (!dynamic_cast<const SceneGate*>(node))
                    continue;
                ++n;
                if (node == pendingJumpGate) {
                    place = n;
                    break;
                }
            }
        }
        uint8_t b = leaveRequested ? 1 : 0;
        if (place > 0 && place <= kMaxPlace)
            b = uint8_t(b | (place << 1));
        io(b);
    }
}

template void TScene::ImageMembers<DImageWriter>(DImageWriter&);
template void TScene::ImageMembers<DImageReader>(DImageReader&);

namespace {

template <class T>
T* ReadNodeAs(DStream* stream, DScene* scene, bool* ok)
{
    return dynamic_cast<T*>(ReadNodeRef(stream, scene, ok));
}

// A count of a saved list: false on a short read or one outside 0..limit.
bool ReadCount(DStream* stream, int32_t limit, int32_t* count)
{
    return ReadI32(stream, count) && *count >= 0 && *count <= limit;
}

void WriteName(DStream* stream, const char* name)
{
    const uint32_t n = name ? static_cast<uint32_t>(std::min<size_t>(std::char_traits<char>::length(name), 255)) : 0;
    WriteU8(stream, static_cast<uint8_t>(n));
    if (n)
        stream->Write(name, n);
}

bool ReadName(DStream* stream, std::string* out)
{
    uint8_t n = 0;
    if (!ReadU8(stream, &n))
        return false;
    out->assign(n, '\0');
    return n == 0 || stream->Read(out->data(), n) == n;
}

// The largest ship lists a saved scene may name (every node could be a ship).
constexpr int32_t kMaxListed = 1 << 16;

// What a saved game keeps of the nodes of one kind beside their records (looks that would
// start afresh in a loaded node): their count, then each node's part in node order.
template <class Node, class Write> void SaveEachOfKind(const DNode* first, DStream* stream, Write write)
{
    int32_t count = 0;
    for (const DNode* n = first; n; n = n->next)
        count += dynamic_cast<const Node*>(n) != nullptr;
    WriteI32(stream, count);
    for (const DNode* n = first; n; n = n->next)
        if (auto* node = dynamic_cast<const Node*>(n))
            write(*node);
}

// Reads it back into the nodes of the kind; false when the count is not theirs or a part
// does not read.
template <class Node, class Read> bool LoadEachOfKind(DNode* first, DStream* stream, Read read)
{
    int32_t count = 0;
    if (!ReadI32(stream, &count))
        return false;
    for (DNode* n = first; n; n = n->next)
        if (auto* node = dynamic_cast<Node*>(n)) {
            if (count-- <= 0 || !read(*node))
                return false;
        }
    return count == 0;
}

} // namespace

bool TScene::SaveVarTrees(DStream* stream)
{
    if (!stream)
        return true;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip)
        ship->SaveShipVarTree(stream);
    // Reserve ships are nodes of the scene too, and their records name their variable sets.
    for (TShip* ship = firstReserve; ship; ship = ship->nextShip)
        ship->SaveShipVarTree(stream);
    for (TRaceAI* ai : raceAIs)
        if (ai)
            ai->SaveVarTrees(stream);
    return true;
}

bool TScene::Save(DStream* stream)
{
    if (!stream)
        return false;
    if (!blockDone) {
        DBlock block(DScene::kBlockSize);
        DScene::PutBlock(block);
        block.Write(stream);
        DImageWriter io(stream);
        for (TRaceAI* ai : raceAIs)
            io(ai != nullptr);
        io(crossHair != nullptr), io(screenFilter != nullptr);
        for (TArea* area : areas)
            io(area != nullptr);
        ImageMembers(io);
        blockDone = true;
    }
    for (TArea* area : areas) {
        if (!area)
            continue;
        WriteU8(stream, area->set);
        WriteU8(stream, area->absolute);
        WriteObjectRef(stream, area->reference);
        DImageWriter io(stream);
        io(area->position), io(area->radius);
        WriteU32(stream, area->GetId());
    }
    if (!DScene::Save(stream))
        return false;
    for (TArea* area : areas)
        if (area)
            WriteObjectRef(stream, area->reference);
    WriteI32(stream, presentCount);
    for (TPresentNode* n = firstPresent; n; n = n->next)
        WriteObjectRef(stream, n->object);
    WriteEntityRef(stream, location);
    WriteEntityRef(stream, conduit);
    WriteNodeRef(stream, arrivalGate);
    if (crossHair && !crossHair->Save(*stream))
        return false;
    int32_t playerIndex = -1;
    if (g_universe && playerRace)
        for (int r = 0; r < kRaceCount; ++r)
            if (g_universe->RaceRecord(r) == playerRace)
                playerIndex = r;
    WriteI32(stream, playerIndex);
    // The dust is made anew by the first update with dust after a load (see Load): it is not
    // written, so that a battle saved, loaded and saved again writes the same file.
    WriteNodeRef(stream, nullptr);
    WriteI32(stream, shipCount);
    for (TShip* s = firstShip; s; s = s->nextShip)
        WriteNodeRef(stream, s);
    WriteI32(stream, reserveCount);
    for (TShip* s = firstReserve; s; s = s->nextShip)
        WriteNodeRef(stream, s);
    WriteNodeRef(stream, focusShip);
    WriteNodeRef(stream, chaseShip);
    WriteNodeRef(stream, chaseTarget);
    WriteNodeRef(stream, hoverShip);
    WriteI32(stream, selectedCount);
    for (TShip* s = firstSelected; s; s = s->nextSelected)
        WriteNodeRef(stream, s);
    WriteNodeRef(stream, playerTarget);
    WriteI32(stream, gateCount);
    for (int i = 0; i < gateCount && i < kMaxGates; ++i)
        WriteNodeRef(stream, gates[i]);
    WriteNodeRef(stream, hoverGate);
    WriteNodeRef(stream, selectedGate);
    WriteObjectRef(stream, targetViewObject);
    WriteNodeRef(stream, watchedWeapon);
    WriteNodeRef(stream, turretBarrel);
    WriteI32(stream, formationCount);
    for (TFormation* f = firstFormation; f; f = f->nextFormation)
        WriteNodeRef(stream, f);
    WriteI32(stream, trafficCount);
    for (TTraffic* t = firstTraffic; t; t = t->nextTraffic)
        WriteNodeRef(stream, t);
    for (TRaceAI* ai : raceAIs)
        if (ai && !ai->Save(stream))
            return false;
    WriteI32(stream, areaEffectCount);
    for (int i = 0; i < areaEffectCount && i < kMaxAreaEffects; ++i)
        WriteEntityRef(stream, areaEffects[i]);
    WriteI32(stream, 0); // textures: the effect layer preloads its own
    WriteI32(stream, meshRefCount);
    for (int i = 0; i < meshRefCount && i < kMaxMeshRefs; ++i)
        WriteName(stream, meshRefs[i] ? meshRefs[i]->name : "");
    if (screenFilter && !screenFilter->Save(stream))
        return false;
    WriteNodeRef(stream, nullptr); // the mount-slot marker is made when the slot view opens
    WriteEntityRef(stream, starLight);
    WriteEntityRef(stream, refitEntity);
    WriteName(stream, refitMesh ? refitMesh->name : "");
    WriteNodeRef(stream, pendingFireDevice);
    // The coronas' streams (gates and the like) and the gates' swirling discs: they draw
    // random numbers of the looks as they go, so a loaded battle must draw them when the
    // saved one would have (or every later look of the battle would change).
    SaveEachOfKind<DCoronaNode>(nodes.first, stream, [&](const DCoronaNode& c) { c.SaveStreams(stream); });
    SaveEachOfKind<DRingNode>(nodes.first, stream, [&](const DRingNode& d) { d.SaveWobbles(stream); });
    return true;
}

bool TScene::Load(DStream* stream, TBackground* backgroundScene)
{
    if (!stream)
        return SaveRefused(__FILE__, __LINE__);
    bool hadAI[kRaceCount] = {};
    bool hadCrossHair = false, hadFilter = false;
    bool hadArea[TArea::kCount] = {};
    if (!blockDone) {
        DBlock block(DScene::kBlockSize);
        if (!block.Read(stream))
            return SaveRefused(__FILE__, __LINE__);
        DScene::GetBlock(block);
        DImageReader io(stream);
        io(hadAI), io(hadCrossHair), io(hadFilter), io(hadArea);
        ImageMembers(io);
        if (!io.Ok())
            return SaveRefused(__FILE__, __LINE__);
        // The quiet spell of a stalled battle: counted from the load until the ships are
        // read, which tell when another race last shot at them (below).
        lastAttackTime = time;
        blockDone = true;
    }
    background = backgroundScene;
    // The image's references are taken again below; nothing else of the scene is live yet.
    sceneLive = false;
    updating = false;

    for (int i = 0; i < TArea::kCount; ++i) {
        if (!hadArea[i])
            continue;
        if (!areas[i])
            areas[i] = new TArea();
        TArea* area = areas[i];
        uint32_t id = 0;
        bool ok = true;
        DImageReader io(stream);
        if (!ReadU8(stream, &area->set) || !ReadU8(stream, &area->absolute))
            return SaveRefused(__FILE__, __LINE__);
        uint32_t later = 0; // the reference, taken once every object exists
        ok = ReadU32(stream, &later);
        io(area->position), io(area->radius);
        if (!ok || !io.Ok() || !ReadU32(stream, &id) || !ScriptObject::IsUsableId(id))
            return SaveRefused(__FILE__, __LINE__);
        area->SetId(id);
    }

    DSceneEffects* fx = backgroundScene ? backgroundScene->effects : nullptr;
    DSpace* renderer = space ? space : fx ? fx->space : nullptr;
    if (!DScene::Load(stream, fx, renderer))
        return SaveRefused(__FILE__, __LINE__);

    bool ok = true;
    for (TArea* area : areas)
        if (area)
            area->reference = ReadObjectRef(stream, &ok);
    if (!ok)
        return SaveRefused(__FILE__, __LINE__);
    // The effect textures come from the game's data, not from the save: one that cannot be
    // had leaves its effects bare, as on a fresh battle's first use.
    if (effectLayer)
        effectLayer->PreloadTextures(true, true, true, true, true);

    int32_t count = 0;
    FreePresentList();
    if (!ReadCount(stream, kMaxListed, &count))
        return SaveRefused(__FILE__, __LINE__);
    for (int32_t i = 0; i < count; ++i) {
        ScriptObject* object = ReadObjectRef(stream, &ok);
        if (!object)
            return SaveRefused(__FILE__, __LINE__);
        AddPresent(object);
    }
    location = ReadEntityRef(stream, &ok);
    conduit = ReadEntityRef(stream, &ok);
    arrivalGate = ReadNodeAs<SceneGate>(stream, this, &ok);
    if (!ok || !location)
        return SaveRefused(__FILE__, __LINE__);
    delete crossHair;
    crossHair = nullptr;
    if (hadCrossHair) {
        crossHair = new DShapes();
        if (!crossHair->Load(*stream, space))
            return SaveRefused(__FILE__, __LINE__);
    }
    int32_t playerIndex = -1;
    if (!ReadI32(stream, &playerIndex))
        return SaveRefused(__FILE__, __LINE__);
    playerRace = g_universe && playerIndex >= 0 && playerIndex < kRaceCount ? g_universe->RaceRecord(playerIndex) : nullptr;
    // The dust goes (a battle of an earlier build wrote it); the first update with dust makes
    // it anew, and the save leaves it out.
    delete dustNode;
    dustNode = nullptr;
    delete dynamic_cast<TSceneDust*>(ReadNodeRef(stream, this, &ok));

    // The ship lists, each ship once in one of them.
    firstShip = lastShip = firstReserve = lastReserve = nullptr;
    shipCount = reserveCount = 0;
    std::fill(std::begin(slotShips), std::end(slotShips), nullptr);
    for (int list = 0; list < 2; ++list) {
        if (!ok || !ReadCount(stream, kMaxListed, &count))
            return SaveRefused(__FILE__, __LINE__);
        for (int32_t i = 0; i < count; ++i) {
            auto* ship = ReadNodeAs<TShip>(stream, this, &ok);
            if (!ship || ship->prevShip || ship->nextShip || firstShip == ship || firstReserve == ship)
                return SaveRefused(__FILE__, __LINE__);
            if (list == 0)
                LinkShip(ship);
            else
                LinkReserve(ship);
            if (list == 0 && ship->sceneSlot > 0) {
                if (slotShips[ship->sceneSlot])
                    return SaveRefused(__FILE__, __LINE__); // two ships in one slot
                slotShips[ship->sceneSlot] = ship;
            }
        }
    }
    focusShip = ReadNodeAs<TShip>(stream, this, &ok);
    chaseShip = ReadNodeAs<TShip>(stream, this, &ok);
    chaseTarget = ReadNodeAs<TShip>(stream, this, &ok);
    hoverShip = ReadNodeAs<TShip>(stream, this, &ok);
    firstSelected = lastSelected = nullptr;
    selectedCount = 0;
    if (!ok || !ReadCount(stream, kMaxListed, &count))
        return SaveRefused(__FILE__, __LINE__);
    for (int32_t i = 0; i < count; ++i) {
        auto* ship = ReadNodeAs<TShip>(stream, this, &ok);
        if (!ship || ship->prevSelected || ship->nextSelected || firstSelected == ship)
            return SaveRefused(__FILE__, __LINE__);
        LinkSelected(ship);
    }
    playerTarget = ReadNodeAs<TShip>(stream, this, &ok);
    if (!ok || !ReadCount(stream, kMaxGates, &count))
        return SaveRefused(__FILE__, __LINE__);
    // The gates listed themselves while their records were read; the saved order holds.
    std::fill(std::begin(gates), std::end(gates), nullptr);
    gateCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto* gate = ReadNodeAs<SceneGate>(stream, this, &ok);
        if (!gate || std::find(gates, gates + gateCount, gate) != gates + gateCount)
            return SaveRefused(__FILE__, __LINE__);
        gates[gateCount++] = gate;
    }
    hoverGate = ReadNodeAs<SceneGate>(stream, this, &ok);
    selectedGate = ReadNodeAs<SceneGate>(stream, this, &ok);
    targetViewObject = ReadObjectRef(stream, &ok);
    watchedWeapon = ReadNodeAs<TWeapon>(stream, this, &ok);
    turretBarrel = ReadNodeRef(stream, this, &ok);
    if (!ok || !ReadCount(stream, kMaxListed, &count))
        return SaveRefused(__FILE__, __LINE__);
    // The formations likewise.
    firstFormation = lastFormation = nullptr;
    formationCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto* formation = ReadNodeAs<TFormation>(stream, this, &ok);
        if (!formation)
            return SaveRefused(__FILE__, __LINE__);
        for (TFormation* f = firstFormation; f; f = f->nextFormation)
            if (f == formation)
                return SaveRefused(__FILE__, __LINE__);
        formation->prevFormation = lastFormation;
        formation->nextFormation = nullptr;
        (lastFormation ? lastFormation->nextFormation : firstFormation) = formation;
        lastFormation = formation;
        ++formationCount;
    }
    // The traffic likewise.
    if (!ok || !ReadCount(stream, kMaxListed, &count))
        return SaveRefused(__FILE__, __LINE__);
    firstTraffic = lastTraffic = nullptr;
    trafficCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto* traffic = ReadNodeAs<TTraffic>(stream, this, &ok);
        if (!traffic)
            return SaveRefused(__FILE__, __LINE__);
        for (TTraffic* t = firstTraffic; t; t = t->nextTraffic)
            if (t == traffic)
                return SaveRefused(__FILE__, __LINE__);
        traffic->prevTraffic = lastTraffic;
        traffic->nextTraffic = nullptr;
        (lastTraffic ? lastTraffic->nextTraffic : firstTraffic) = traffic;
        lastTraffic = traffic;
        ++trafficCount;
    }

    for (int r = 0; r < kRaceCount; ++r) {
        raceAIs[r] = nullptr;
        if (!hadAI[r])
            continue;
        URace* record = g_universe ? g_universe->RaceRecord(r) : nullptr;
        if (!ok || !record || !record->ai)
            return SaveRefused(__FILE__, __LINE__);
        TRaceAI* ai = MakeRaceAI();
        if (!ai)
            return SaveRefused(__FILE__, __LINE__);
        raceAIs[r] = ai;
        if (!ai->Load(stream, this, record->ai.get()) || raceAIs[r] != ai || ai->race != r) {
            // The table entry goes with the destroyed AI; the scene's destructor finds none.
            ai->Destroy();
            delete ai;
            raceAIs[r] = nullptr;
            return SaveRefused(__FILE__, __LINE__);
        }
    }

    areaEffectCount = 0;
    if (!ok || !ReadCount(stream, kMaxAreaEffects, &count))
        return SaveRefused(__FILE__, __LINE__);
    for (int32_t i = 0; i < count; ++i) {
        auto* effect = dynamic_cast<UEffect*>(ReadEntityRef(stream, &ok));
        if (!effect)
            return SaveRefused(__FILE__, __LINE__);
        areaEffects[areaEffectCount++] = effect;
    }
    if (!ok || !ReadCount(stream, 0, &count))
        return SaveRefused(__FILE__, __LINE__);
    ReleaseMeshRefs();
    if (!ReadCount(stream, kMaxMeshRefs, &count))
        return SaveRefused(__FILE__, __LINE__);
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        if (!ReadName(stream, &name))
            return SaveRefused(__FILE__, __LINE__);
        DMesh* mesh = name.empty() || !space ? nullptr : space->GetMesh(name.c_str());
        if (!mesh)
            return SaveRefused(__FILE__, __LINE__);
        meshRefs[meshRefCount++] = mesh;
    }
    delete screenFilter;
    screenFilter = nullptr;
    if (hadFilter && !(screenFilter = DFader::Load(stream, space)))
        return SaveRefused(__FILE__, __LINE__);
    ReadNodeRef(stream, this, &ok); // the mount-slot marker
    starLight = dynamic_cast<UEffect*>(ReadEntityRef(stream, &ok));
    refitEntity = dynamic_cast<UShip*>(ReadEntityRef(stream, &ok));
    std::string refitName;
    if (!ok || !ReadName(stream, &refitName))
        return SaveRefused(__FILE__, __LINE__);
    if (refitMesh)
        refitMesh->Release();
    refitMesh = nullptr;
    if (!refitName.empty() && !(refitMesh = space ? space->GetMesh(refitName.c_str()) : nullptr))
        return SaveRefused(__FILE__, __LINE__);
    pendingFireDevice = ReadNodeAs<TDevice>(stream, this, &ok);
    if (!ok || !LoadEachOfKind<DCoronaNode>(nodes.first, stream, [&](DCoronaNode& c) { return c.LoadStreams(stream); }) ||
        !LoadEachOfKind<DRingNode>(nodes.first, stream, [&](DRingNode& d) { return d.LoadWobbles(stream); }))
        return SaveRefused(__FILE__, __LINE__);

    // The gate the view is to follow the player's ships through.
    pendingJumpGate = nullptr;
    if (loadedJumpGate > 0) {
        int n = 0;
        for (DNode* node = nodes.first; node && !pendingJumpGate; node = node->next)
            if (auto* gate = dynamic_cast<SceneGate*>(node); gate && ++n == loadedJumpGate)
                pendingJumpGate = gate;
        if (!pendingJumpGate)
            return SaveRefused(__FILE__, __LINE__);
        loadedJumpGate = 0;
    }

    // Records that need the whole scene read.
    for (DNode* n = nodes.first; n; n = n->next)
        if (auto* ship = dynamic_cast<TShip*>(n); ship && !ship->FinishLoad())
            return SaveRefused(__FILE__, __LINE__);
    // The quiet spell of a stalled battle goes on from the last harm done to a ship by another
    // race; the save keeps when each target was last shot at, which is no earlier, and stands in
    // for it: a battle saved and loaded again and again still comes to its end (before the
    // battle's first shot, from its start).
    lastAttackTime = QuietSpellFromShips();
    // Nor does it hold whether the player had ships here: a ship of the player's in the battle
    // tells it, a wreck too (a battle saved after the last of them fell ends again as it would
    // have; without this it went on with nothing to command until its mission ended it). A
    // colony, station or marker of the player's is no ship that was here to fight, nor is one
    // still waiting to jump in.
    playerWasPresent = false;
    if (const int player = g_universe ? g_universe->PlayersRace() : -1; player >= 0)
        for (TShip* ship = firstShip; ship && !playerWasPresent; ship = ship->nextShip) {
            const int type = ship->ObjectTypeOf();
            playerWasPresent = ship->RaceIndex() == player && !ship->IsBoat() &&
                               (type == TShip::kShip || type == TShip::kCaptured || type == TShip::kWreck) &&
                               !(ship->entity && ship->entity->IsKind(KIND_COLONY));
        }

    // The drawing resources are the renderer's and the data's, not the save's: a loaded
    // battle goes without what cannot be had.
    AcquireDrawingResources();
    for (DNode* n = nodes.first; n; n = n->next)
        if (auto* ship = dynamic_cast<TShip*>(n))
            ship->SetDrawingMaps();
    sceneLive = true;
    if (background)
        background->DisableStarLights();
    return true;
}

float TScene::QuietSpellFromShips() const
{
    float last = kStartTime;
    for (const TShip* list : {firstShip, firstReserve})
        for (const TShip* ship = list; ship; ship = ship->nextShip)
            for (int r = 0; r < kRaceCount; ++r)
                if (r != ship->RaceIndex() && ship->lastAttackByRace[r] > last && ship->lastAttackByRace[r] <= time)
                    last = ship->lastAttackByRace[r];
    return last;
}

bool TScene::QuietSpellUntold() const
{
    if (lastAttackTime != QuietSpellFromShips())
        return true;
    for (const TShip* ship = firstShip; ship; ship = ship->nextShip)
        if (ship->holdingOffSince >= 0.0f)
            return true;
    return false;
}

void TScene::SaveQuietSpell(DStream* stream) const
{
    DImageWriter io(stream);
    io(lastAttackTime);
    io(shipCount);
    for (const TShip* ship = firstShip; ship; ship = ship->nextShip)
        io(ship->holdingOffSince);
}

bool TScene::LoadQuietSpell(DStream* stream)
{
    DImageReader io(stream);
    float lastHarm = 0.0f;
    int32_t count = 0;
    io(lastHarm), io(count);
    auto fits = [&](float t) { return t >= 0.0f && t <= time; };
    if (!io.Ok() || count != shipCount || !fits(lastHarm))
        return false;
    std::vector<float> holdOffs(static_cast<size_t>(count));
    for (float& t : holdOffs) {
        io(t);
        if (!io.Ok() || !(t < 0.0f ? t == -1.0f : fits(t)))
            return false;
    }
    lastAttackTime = lastHarm;
    size_t i = 0;
    for (TShip* ship = firstShip; ship && i < holdOffs.size(); ship = ship->nextShip)
        ship->holdingOffSince = holdOffs[i++];
    return true;
}
