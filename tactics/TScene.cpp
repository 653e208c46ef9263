#include "tactics/TScene.h"
#include "engine/DConstants.h"
#include "tactics/SceneGate.h"
#include "tactics/TFormation.h"
#include "tactics/TNodeTypes.h"
#include "tactics/TTraffic.h"
#include "tactics/TWarningSet.h"

#include "tactics/TBackground.h"
#include "engine/DReducedPass.h"
#include "tactics/TViewRequests.h"
#include "tactics/TApplicationRequests.h"
#include "engine/DApplication.h"
#include "engine/Log.h"
#include "tactics/TRaceAI.h"
#include "effects/DEfxBase.h"
#include "effects/CSoundManager.h"
#include "effects/DFader.h"
#include "gui/DTextOverlay.h"
#include "engine/DEfxRenderer.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DShapes.h"
#include "engine/DSpace.h"
#include "platform/PRandom.h"
#include "script/ExprParser.h"
#include "script/cRuleSet.h"
#include "strategy/UConduit.h"
#include "strategy/UEffect.h"
#include "strategy/UFleet.h"
#include "strategy/URace.h"
#include "strategy/URaceAI.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "tactics/TArea.h"
#include "tactics/TSceneDust.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TScene* s_running = nullptr;

// The scene's own random numbers are for what only shows (area bursts, the glitter of a
// conduit around the camera): from the generator of looks.
float SceneRandUnit() { return static_cast<float>(PLookRand()) / 32768.0f; }

} // namespace

TScene* CurrentTacticalScene()
{
    if (TViewRequests* view = TacticalView(); view && view->ShownTacticalScene())
        return view->ShownTacticalScene();
    return s_running;
}

namespace {
uint32_t g_scenesMade = 0;
} // namespace

TScene::TScene() : serial(++g_scenesMade), warnings(std::make_unique<TWarningSet>(this))
{
    RegisterTacticalNodeTypes(); // the classes a battle's scene file holds
    for (float& f : crewFactor)
        f = 1.0f;
}

int TScene::RangeClass(int slotA, int slotB) const
{
    if (slotA <= 0 || slotA >= kSlots || slotB <= 0 || slotB >= kSlots)
        return 0;
    return rangeClasses[slotA][slotB];
}

bool TScene::Init(TBackground* backgroundScene, UEntity* where, bool movie)
{
    LogPrint("initializing TScene for \"%s\"", where ? where->Name() : "");
    movieMode = movie;
    if (!where)
        return false;
    // The application's effect system and renderer; a renderer given beforehand (a headless
    // run) takes the renderer's place.
    TApplicationRequests* app = TacticalApplication();
    DEfxBase* effectSystem = app ? app->EffectSystem() : nullptr;
    DSpace* renderer = space ? space : g_application ? g_application->space : nullptr;
    if (!DScene::Init(effectSystem, renderer, true))
        return false;
    // The explosions' pictures are first drawn well after a battle's first frame: they are
    // read once a frame has been shown (a sprite that starts before then reads its own at
    // once), and only checked to be there now.
    if (!effectLayer || !effectLayer->PreloadTextures(true, true, true, true, false) ||
        !effectLayer->AnimationsFound())
        return false;
    background = backgroundScene;
    location = where;
    if (where->kind == KIND_CONDUIT) {
        conduit = where;
        atConduit = true;
    }
    s_running = this;
    SetRunningBattle(this);
    // (Read at once when a frame has been shown already; the scene running then reads them
    // otherwise, none when it is gone.)
    if (space)
        space->AfterFirstPresent([] {
            if (s_running && s_running->effectLayer)
                s_running->effectLayer->PreloadTextures(false, false, false, false, true);
        });

    time = kStartTime;
    lastAttackTime = time;
    // A depth buffer of 24 bits or more keeps the far plane five times further out.
    farDistance = space && space->deepDepth ? 500000.0f : 100000.0f;

    if (!movie) {
        // The slot view's lights and lace are made now: a battle without them does not start.
        if (!MakeSlotViewParts())
            return false;
        EntityList effects;
        where->CollectOfKind(KIND_EFFECT, &effects);
        for (UEntity* e : effects)
            AddAreaEffect(static_cast<UEffect*>(e));
    }

    // The star light of the location: its strength comes from the background's stars.
    starLight = new UEffect();
    if (!starLight->Init())
        return false;
    starLight->SetParent(where, 0);
    starLight->Category = 1;
    starLight->DecayType = 0;
    RefreshStarLight();
    AddAreaEffect(starLight);

    if (!AcquireDrawingResources())
        return false;

    if (!movie) {
        EntityList ships;
        CollectShipsAt(where, &ships);
        for (UEntity* e : ships) {
            LogPrint("Init ship %s", e->Name());
            auto* ship = new TShip();
            if (!ship->Init(this, static_cast<UShip*>(e), false, 0)) {
                delete ship;
                return false;
            }
            ship->CountInRace();
        }
    }

    if (g_universe)
        playerRace = g_universe->RaceRecord(g_universe->PlayersRace());
    dustTarget = dustLevel = -0.2f;
    fogColor = {1.0f, 1.0f, 1.0f, 1.0f};
    if (!dustFader && space)
        dustFader = DFader::Create(space);
    // The dust is drawn in the reduced layer: its set-up is paid now rather than in the
    // frame the dust rises (in a battle the program starts in, after its first frame).
    if (DReducedPass* pass = space ? space->ReducedPass() : nullptr)
        space->AfterFirstPresent([pass] { pass->Prepare(); });
    MakeFlashFader();

    if (!movie) {
        if (!PrepareNodes())
            return false;
        for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
            ship->PlaceFromEntity();
            ship->UpdateTree(0.0f);
            ship->PlaceShadowAreas();
        }
        const float health = ExprParser::GetConstant("HealthEffectFactor") * 0.01f;
        healthEffect = health == 0.0f ? 1.0f : health;
        for (int r = 0; r < kRaceCount; ++r) {
            crewFactor[r] = 1.0f;
            if (raceShipCount[r] <= 0 || !g_universe)
                continue;
            for (TShip* ship = firstShip; ship; ship = ship->nextShip)
                if (ship->RaceIndex() == r && !PreloadClassMesh(ship->ShipClass()))
                    return false;
            URace* record = g_universe->RaceRecord(r);
            if (record && record->ai && !raceAIs[r]) {
                TRaceAI* ai = MakeRaceAI();
                if (ai && !ai->Init(this, record->ai.get())) {
                    ai->Destroy();
                    delete ai;
                    return false;
                }
            }
            // Crews below the race's mean morale take heart from the others.
            float sum = 0.0f;
            for (TShip* ship = firstShip; ship; ship = ship->nextShip)
                if (ship->RaceIndex() == r && ship->entity)
                    sum += ship->entity->ActionMoral;
            const float mean = sum / static_cast<float>(raceShipCount[r]);
            for (TShip* ship = firstShip; ship; ship = ship->nextShip)
                if (ship->RaceIndex() == r && ship->entity && ship->entity->ActionMoral < mean)
                    ship->entity->ActionMoral = mean;
        }
        const int player = g_universe ? g_universe->PlayersRace() : -1;
        for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
            if (ship->RaceIndex() == player && ship->Can(CapSelectable)) {
                focusShip = ship;
                ship->Select(true);
                break;
            }
        }
        const bool noScan = g_universe && (g_universe->scanning.NoScan || g_universe->scanning.ScanOff);
        detectionEnabled = noScan ? 0 : 1;
        detectionCountdown = g_universe ? g_universe->scanning.Period : 0.0f;
        guiEnable[0] = guiEnable[1] = 1;
        // The first default reaches no "guiEnable" id; ids 101..109 take the other nine.
        if (g_universe)
            for (int i = 0; i < 10; ++i)
                guiDefaults[i] = g_universe->maneuverEnabled[i];
        eventsEnabled = true;
        guiEventsEnabled = true;
        quitAllowed = 1;
        clearSky = 1;
        EntityList present;
        where->CollectOfKind(KIND_EFFECT, &present);
        where->CollectOfKind(KIND_NPC, &present);
        for (UEntity* e : present)
            AddPresent(e);
        immediateJump = conduit ? 0 : 1;
        overviewPoint = {0.0f, 0.0f, farDistance * 1.2f};
        if (!CreateGates())
            return false;
        CreateAreas();
    }

    sceneLive = true;
    timeScale = 1.0f;
    speed = 1.0f;
    if (background)
        background->DisableStarLights();
    return true;
}

TScene::~TScene()
{
    sceneLive = false;
    // The three views asked for in the battle end with it.
    if (space)
        space->ShowThirds(false);
    // The dialogs of the battle end with it.
    if (TViewRequests* view = TacticalView())
        view->ClearDialogs();
    FreePresentList();
    EndEncounter();
    DeleteAreas();
    delete crossHair;
    crossHair = nullptr;
    delete screenFilter;
    screenFilter = nullptr;
    delete dustFader;
    dustFader = nullptr;
    delete flashFader;
    flashFader = nullptr;
    ReleaseSlotViewParts();
    delete dustNode;
    dustNode = nullptr;
    randomEncounter = false;

    if (background)
        background->dustDensity = 0.0f;
    if (starLight) {
        RemoveAreaEffect(starLight);
        UEffect* light = starLight;
        starLight = nullptr;
        delete light;
    }

    while (firstReserve)
        delete firstReserve;
    // A ship destroyed in the battle goes from the universe with it, also when the battle
    // ends before its explosion has run out (its explosion would have taken its entity).
    if (!movieMode)
        for (TShip* ship = firstShip; ship; ship = ship->nextShip)
            if (ship->damageStage == 3)
                ship->ownsEntity = 1;
    while (firstShip)
        delete firstShip;
    // Ships that joined the node list without the scene's lists go too, while the scene is
    // still whole for them to leave.
    for (DNode* n = nodes.first; n;) {
        DNode* following = n->next;
        if (auto* ship = dynamic_cast<TShip*>(n)) {
            delete ship;
            following = nodes.first; // the walk starts again: a ship takes its children along
        }
        n = following;
    }
    while (firstSelected)
        UnlinkSelected(firstSelected);
    // Formations and gates take themselves out of the scene's tables: they go while the
    // scene is still whole, not later with the engine scene's nodes.
    while (firstFormation)
        delete firstFormation;
    while (firstTraffic)
        delete firstTraffic;
    for (int i = gateCount; i-- > 0;)
        delete gates[i];
    gateCount = 0;
    // A gate the table had no room for is only a node of the scene: it goes now as well.
    for (DNode* n = nodes.first; n;) {
        DNode* following = n->next;
        if (auto* gate = dynamic_cast<SceneGate*>(n)) {
            delete gate;
            following = nodes.first;
        }
        n = following;
    }

    for (TRaceAI*& ai : raceAIs) {
        if (!ai)
            continue;
        TRaceAI* dying = ai;
        dying->Destroy(); // clears its table entry
        delete dying;
        ai = nullptr;
    }
    ReleaseMeshRefs();
    if (refitMesh) {
        refitMesh->Release();
        refitMesh = nullptr;
    }
    ReleaseDrawingResources();
    // The battle's sounds end with it, and so do the lines it printed over the picture.
    auto* sounds = effects ? static_cast<DEfxBase*>(effects)->soundManager : nullptr; // the game's effect system
    if (sounds) {
        sounds->StopAll();
        sounds->frequencyFactor = 1.0f;
    }
    if (TApplicationRequests* app = TacticalApplication(); app && app->MainTextOverlay())
        app->MainTextOverlay()->Remove(300, 0, 0x7FFFFFFF, true);

    if (location) {
        EntityList fleets;
        location->CollectOfKind(KIND_FLEET, &fleets);
        for (UEntity* e : fleets)
            static_cast<UFleet*>(e)->OnBattleOver();
    }
    if (s_running == this)
        s_running = nullptr;
    ClearRunningBattle(this);
}

// ---- area effects ---------------------------------------------------------------------------

void TScene::AddAreaEffect(UEffect* effect)
{
    if (!effect || areaEffectCount >= kMaxAreaEffects)
        return;
    for (int i = 0; i < areaEffectCount; ++i)
        if (areaEffects[i] == effect)
            return;
    areaEffects[areaEffectCount++] = effect;
}

void TScene::RemoveAreaEffect(UEffect* effect)
{
    for (int i = 0; i < areaEffectCount; ++i) {
        if (areaEffects[i] != effect)
            continue;
        for (int j = i; j + 1 < areaEffectCount; ++j)
            areaEffects[j] = areaEffects[j + 1];
        areaEffects[--areaEffectCount] = nullptr;
        return;
    }
}

float TScene::EnvironmentLevel(const PVector3& position, int category)
{
    float sum = 0.0f;
    for (int i = 0; i < areaEffectCount; ++i)
        if (areaEffects[i] && static_cast<int>(areaEffects[i]->Category) == category)
            sum += areaEffects[i]->GetStrength(&position.x);
    return sum;
}

float TScene::StarRadiation(const PVector3& position, PVector3* pull)
{
    if (pull)
        *pull = ZeroVector;
    if (!conduit)
        return 0.0f;
    const float d = VecLength(position);
    if (d < 2000.0f)
        return 100000.0f;
    // The conduit's field strength (its "Gravity" line).
    float strength = conduit->IsKind(KIND_CONDUIT) ? static_cast<UConduit*>(conduit)->Gravity : 0.0f;
    // Each gate shelters a narrow cone behind its mouth close by it.
    for (int i = 0; i < gateCount && strength > 0.0f; ++i) {
        const SceneGate* gate = gates[i];
        if (!gate)
            continue;
        const PVector3 fromGate = VecSub(position, gate->position);
        const float h = VecLength(fromGate);
        const float m = std::clamp((h - 3000.0f) * 0.0005f, 0.0f, 1.0f);
        const float along = h > 0.0f ? VecDot(VecScale(fromGate, 1.0f / h), gate->direction) : 0.0f;
        const float o = std::clamp((along + 1.0f - 0.05f) * 50.0f, 0.0f, 1.0f);
        strength *= std::max(m, o);
    }
    const float base = 1.0f - (d - 10000.0f) * 0.00001f;
    const float falloff = base > 0.0f ? std::pow(base, 10.0f) : 0.0f;
    if (pull)
        *pull = VecScale(position, -((falloff * 1000.0f + 100.0f) * strength / d));
    return falloff * strength;
}

// ---- the frame ------------------------------------------------------------------------------

void TScene::Update(float dt)
{
    if (frozen)
        dt = 0.0f;
    timeScale = paused || groupMove ? 0.0f : speed;
    // Sounds play at the battle's speed, and slower still in a conduit.
    if (auto* sounds = effects ? static_cast<DEfxBase*>(effects)->soundManager : nullptr) // the game's effect system
        sounds->frequencyFactor = conduit ? speed * 0.3f : speed;
    UpdateView(dt);
    const float scaled = dt * timeScale;
    time += scaled;

    // Dust moves toward its target at one unit per second of scene time.
    if (dustLevel < dustTarget)
        dustLevel = std::min(dustLevel + scaled, dustTarget);
    else if (dustLevel > dustTarget)
        dustLevel = std::max(dustLevel - scaled, dustTarget);
    dustClamped = std::max(dustLevel, 0.0f);
    // A loaded scene makes its fader here.
    if (!dustFader && space)
        dustFader = DFader::Create(space);
    if (dustFader)
        dustFader->level = std::min(1.0f, (dustLevel + 0.2f) * 5.0f);
    MakeFlashFader();
    if (dustClamped > 0.0f) {
        if (!dustNode) {
            dustNode = MakeSceneDust(); // none while no maker is registered: no dust
            if (dustNode)
                dustNode->unsaved = true; // made anew after a load
            if (dustNode && !dustNode->Init(this)) {
                // Tried again next frame.
                delete dustNode;
                dustNode = nullptr;
                return;
            }
        }
    } else if (dustNode) {
        delete dustNode;
        dustNode = nullptr;
    }

    // The background keeps its own animation with the frame's time, at the scene's pace.
    if (background) {
        background->timeScale = timeScale;
        background->dustDensity = dustClamped;
        if (background->effectLayer)
            background->effectLayer->fogDensity = dustClamped * 0.0002f;
        background->Update(dt);
        background->timeScale = 1.0f;
    }

    blinkPhase -= 2.0f * dt;
    if (blinkPhase < 0.3f)
        blinkPhase = 1.0f;

    const float tickLength = g_universe && g_universe->energy.Period > 0.0f ? g_universe->energy.Period : 0.5f;
    float remaining = scaled;
    float step = scaled;
    float realDt = dt;
    lastSubSteps = 0;
    updating = true;
    do {
        if (speed == 1.0f) {
            step = std::min(tickLength, remaining);
            remaining -= step;
            if (timeScale > 0.0f)
                realDt = step / timeScale;
        }
        tickCountdown -= step;
        if (tickCountdown <= 0.0f) {
            tick = true;
            tickCountdown = tickLength;
        } else {
            tick = false;
        }
        if (tick && (movieMode || dustClamped > 0.0f))
            RefreshStarLight();
        SubStep(step, realDt);
        ++lastSubSteps;
    } while (speed == 1.0f && remaining > 0.0f);
    updating = false;
    lastStepDt = realDt;
    if (groupMoveFader) {
        groupMoveFader->targetLevel = groupMove ? 1.0f : 0.0f;
        groupMoveFader->Update(realDt);
    }
    // Once a frame: the ships' warning indicators beside their screen boxes, then the
    // spoken reports they and the sub-steps asked for.
    size_t place = 0;
    for (TShip* ship = firstShip; ship; ship = ship->nextShip, ++place) {
        AskShipsAhead(place, ship, kLineList | kLineScreenBox | kLineBoxFlag | kLineIndicators | kLineAlerts | kLineArrival);
        ship->UpdateIndicators(scaled);
    }
    if (warnings)
        warnings->Update(realDt * timeScale);
}

void TScene::SubStep(float step, float realDt)
{
    cameraPosition = slotEye[0];
    view = slotView[0];
    DScene::Update(realDt);
    if (movieMode) {
        // What the movie's camera node wrote is the view of the frame.
        slotEye[0] = cameraPosition;
        slotView[0] = view;
    }
    if (tick) {
        size_t place = 0;
        for (TShip* ship = firstShip; ship; ship = ship->nextShip, ++place) {
            AskShipsAhead(place, ship, kLineList | kLineIndicators | kLineIonization);
            ship->TickEffects();
        }
    }

    if (!movieMode) {
        coTick = 0;
        UpdateCameraIntro(step);
        UpdateDetection(step);
        AITick(step);
        CheckBattleOver(step);
        if (coTick)
            SendAwayHoldouts();
        shakeAllowed = step > 0.0f;
        if (rulesActive)
            TickRuleSets(step);
    }
    AreaBursts(step);
    if (conduit)
        ConduitEffects(realDt);
    AdvanceEffectTime(step);
    UpdateSound(step);
    updating = false;
    DeleteDeadShips();
    updating = true;
}

void TScene::AreaBursts(float step)
{
    areaBurstCountdown -= step;
    if (areaBurstCountdown > 0.0f)
        return;
    for (int i = 0; i < areaEffectCount; ++i) {
        UEffect* e = areaEffects[i];
        if (!e || e->Category != 2)
            continue;
        float burstRadius = 0.0f;
        if (e->DecayType == 1)
            burstRadius = e->DecayRad;
        else if (e->DecayType == 2)
            burstRadius = 2.0f * e->Radius;
        else
            continue;
        const float yaw = static_cast<float>(PLookRand()) * 2.0f * kPi / 32768.0f - kPi;
        const float pitch = static_cast<float>(PLookRand()) * kPi / 32768.0f - kPi * 0.5f;
        const PVector3 direction = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
        const float distance = static_cast<float>(PLookRand()) * burstRadius / 32768.0f;
        const PVector3 point = VecAdd(PVector3{e->Center[0], e->Center[1], e->Center[2]}, VecScale(direction, distance));
        const float level = EnvironmentLevel(point, 2);
        const float scale = (0.03f + static_cast<float>(PLookRand()) * 0.02f / 32768.0f) * e->Radius;
        if (DEffectNode* effect = SpawnEffectByNumber(21, scale, &point.x))
            effect->color = DColor{level * 0.1f, level * 0.03f, 0.0f, 1.0f};
    }
    areaBurstCountdown = 0.2f + static_cast<float>(PLookRand()) * 0.15f / 32768.0f;
}

void TScene::ConduitEffects(float realDt)
{
    shakeAmplitude += StarRadiation(cameraPosition, nullptr) * 5.0f;
    conduitEffectCountdown -= realDt;
    if (conduitEffectCountdown > 0.0f)
        return;
    const PVector3 offset = {SceneRandUnit() * 10000.0f - 5000.0f, SceneRandUnit() * 10000.0f - 5000.0f,
                             SceneRandUnit() * 10000.0f - 5000.0f};
    const PVector3 at = VecAdd(cameraPosition, offset);
    SpawnEffectByNumber(286, 1.0f, &at.x);
    conduitEffectCountdown = 0.5f + SceneRandUnit() * 1.5f;
}

void TScene::DeleteDeadShips()
{
    TShip* ship = firstShip;
    for (size_t place = 0; ship; ++place) {
        AskShipsAhead(place, ship, kLineList);
        TShip* following = ship->nextShip;
        if (ship->dead)
            delete ship;
        ship = following;
    }
}

void TScene::AskShipsAhead(size_t place, TShip* ship, uint32_t lines)
{
    const ShipPassLines noted = {{&ship->nextShip, &ship->radius, &ship->worldBoxCenter, &ship->screenBox[0][0],
                                  &ship->screenBoxValid[0], &ship->indicators, &ship->alerts.level[15],
                                  &ship->arrived, &ship->ionization}};
    if (place < m_shipPassLines.size())
        m_shipPassLines[place] = noted;
    else
        m_shipPassLines.push_back(noted);
    if (place + kShipsAhead >= m_shipPassLines.size())
        return;
    const ShipPassLines& ahead = m_shipPassLines[place + kShipsAhead];
    for (int i = 0; i < kShipPassLines; ++i)
        if (lines & (1u << i))
            __builtin_prefetch(ahead.at[i]);
}

void TScene::MakeFlashFader()
{
    if (flashFader || !space)
        return;
    flashFader = DFader::Create(space);
    if (!flashFader)
        return;
    flashFader->blendPreset = 3;
    flashFader->colour = {1.0f, 1.0f, 1.0f, 1.0f};
}

void TScene::RefreshStarLight()
{
    if (!background || !starLight)
        return;
    background->SetStarLights(background->cameraPoint);
    starLight->Strength = background->lightSum;
}

// A colour as the device's ARGB word: each channel 255 at 1 or above, else rounded to the
// nearest step above 0, else 0.
uint32_t TScene::FogColourBits(const DColor& c)
{
    auto byte = [](float v) -> uint32_t {
        if (v >= 1.0f)
            return 255;
        if (v > 0.0f)
            return uint32_t(std::lround(v * 255.0f));
        return 0;
    };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

void TScene::Render()
{
    // Each view of the display is drawn from its own camera: slot 0 the single view, slots 1
    // to 3 the thirds of the three-view display.
    const int slot = space ? std::clamp<int>(space->monitor, 0, 3) : 0;
    cameraPosition = slotEye[slot];
    view = slotView[slot];
    RenderEnvironmentMap();
    // The dust tints the backdrop; at full strength it hides it behind an opaque veil, and
    // the backdrop (the sky, the mists, the sun) is then not drawn at all: under a software
    // rasteriser it is a good part of a frame's cost, and none of it would show.
    bool veiled = false;
    if (dustFader && dustFader->level > 0.0f) {
        const DColor tint = background ? background->fogColor : DColor{1.0f, 1.0f, 1.0f, 1.0f};
        dustFader->colour = {fogColor.r * tint.r, fogColor.g * tint.g, fogColor.b * tint.b, fogColor.a * tint.a};
        dustFader->blendPreset = dustFader->level == 1.0f ? 0 : 1;
        veiled = dustFader->Covers();
    }
    if (background) {
        // The backdrop turns with the battle's camera (shake included) around its own eye,
        // which stays where the flight into the place left it. In a conduit too: an eye that
        // followed the battle's into the conduit's heart would stand inside the vortex's glow
        // and see nothing but white.
        // The battle's view is its camera's place undone, then its turn (and the shake's):
        // the backdrop's is its own eye's place undone, then the same turn. Made from the turn
        // alone, it is the same matrix in every frame the camera only moves (rather than
        // the battle's place added and taken away again, which leaves rounding that differs
        // from frame to frame): such frames copy the backdrop kept from the frame before.
        BuildViewMatrix();
        const PVector3& eye = background->cameraPosition;
        PMatrix turn = shakenView;
        turn._41 = turn._42 = turn._43 = 0.0f;
        background->view = MatrixMultiply(MatrixTranslation(-eye.x, -eye.y, -eye.z), turn);
        // The backdrop is seen through the same lens as the battle in front of it.
        background->SetProjection(DisplayFieldOfView());
        // The backdrop is drawn behind every third, not only the middle one.
        background->renderAlways = true;
        if (!veiled)
            background->Render();
        background->renderAlways = false;
        background->SetStarLights(background->cameraPoint);
    }
    if (dustFader && dustFader->level > 0.0f)
        dustFader->Render();
    if (space)
        space->ClearDepth();
    PGfxDevice* device = space ? space->device : nullptr;
    const bool fog = !slotViewActive && dustClamped > 0.0f && dustFader && device;
    if (fog) {
        const DColor& c = dustFader->colour;
        device->SetRenderState(PGFX_RS_FOGENABLE, 1);
        device->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP2);
        device->SetRenderState(PGFX_RS_FOGDENSITY, PGfxFloatBits(dustClamped * 0.0012f));
        device->SetRenderState(PGFX_RS_FOGCOLOR, FogColourBits(c));
        const DColor ambient = {c.r * 0.5f, c.g * 0.5f, c.b * 0.5f, c.a};
        device->SetRenderState(PGFX_RS_AMBIENT, FogColourBits(ambient));
        if (dustNode) {
            dustNode->density = dustLevel;
            dustNode->colour = {c.r * 0.1f, c.g * 0.1f, c.b * 0.1f, c.a};
        }
    }
    DScene::Render();
    if (device) {
        device->SetRenderState(PGFX_RS_FOGENABLE, 0);
        device->SetRenderState(PGFX_RS_AMBIENT, 0);
    }
    if (background)
        background->DisableStarLights();
    if (!movieMode)
        RenderSlotView();
    if (effectLayer)
        effectLayer->fogDensity = dustLevel * 0.0016f;
    RenderEffects();
    DrawOverlays();
    RenderScreenFaders();
    RenderHud();
}


void TScene::TickRuleSets(float step)
{
    if (g_missionRuleSet)
        g_missionRuleSet->Tick(step);
    for (TRaceAI* ai : raceAIs)
        if (ai && ai->tactic)
            ai->tactic->Tick(step);
}


void TScene::DetectionTick()
{
    // The ships with a race, and of them the targets: detectable and not frozen. Neither
    // changes while the observers look, nor does a race or whether a device is known to a
    // race once it is (a scan only ever makes devices known).
    struct Sensed {
        TShip* ship;
        int race;
        uint64_t knownBy; // targets: the races that know every device
    };
    std::vector<Sensed> ships, targets;
    sensorOccluders.clear();
    for (TShip* ship = firstShip; ship; ship = ship->nextShip) {
        const int race = ship->GetRace();
        if (race >= 0)
            ships.push_back({ship, race, 0});
        if (ship->attachedParts && ship->collider)
            sensorOccluders.push_back(ship);
    }
    for (const Sensed& s : ships)
        if (s.ship->HasSensors() || s.ship->Detectable())
            s.ship->ResetSensors();
    for (const Sensed& s : ships)
        if (s.ship->Detectable() && !s.ship->frozen)
            targets.push_back({s.ship, s.race, s.ship->DevicesKnownBy()});
    uint8_t identify[kRaceCount];
    std::fill(std::begin(identify), std::end(identify), uint8_t(1));
    for (const Sensed& observer : ships) {
        if (!observer.ship->HasSensors())
            continue;
        for (const Sensed& target : targets)
            if (target.ship != observer.ship && target.race != observer.race)
                observer.ship->SenseTarget(target.ship, identify, target.knownBy);
    }
    for (const Sensed& s : ships)
        if (!s.ship->frozen && s.ship->Detectable())
            s.ship->RaiseDetectionEvents();
}

void TScene::ReleaseMeshRefs()
{
    for (int i = 0; i < meshRefCount; ++i)
        if (meshRefs[i])
            meshRefs[i]->Release();
    meshRefCount = 0;
}
