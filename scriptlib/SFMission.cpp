// Mission and scene built-ins: what a mission script uses to find its objects by name, bind
// story missions to locations, bring its hidden ships and fleets into the battle, steer the
// main view, set the battle's switches, open the mission status, play music and movies and
// keep its objectives.

#include "scriptlib/LibraryArgs.h"

#include "engine/DApplication.h"
#include "gui/GuiHost.h"
#include "screens/ScreenView.h"
#include "scriptlib/LibraryView.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "effects/CMusicPlayer.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "platform/PWindow.h"
#include "screens/GIPause.h"
#include "script/ScriptPools.h"
#include "strategy/UEntity.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/TArea.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <cstdio>
#include <strings.h>

SCRIPT_BUILTIN_FILE(SFMission)

using namespace scriptbuiltin;
using namespace scriptlib;

SCRIPT_BUILTIN(SFisname, "isname", 2, kAny, kName)
SCRIPT_BUILTIN(SFgethidden, "gethidden", 1, kName)
SCRIPT_BUILTIN(SFgetSceneObj, "getSceneObj", 1, kName)
SCRIPT_BUILTIN(SFgetUniverseObj, "getUniverseObj", 1, kName)
SCRIPT_BUILTIN(SFsetstorymission_2, "setstorymission", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetstorymission_4, "setstorymission", 4, kAny, kAny, kName, kAny)
SCRIPT_BUILTIN(SFclearstorymission, "clearstorymission", 1, kAny)
SCRIPT_BUILTIN(SFappear, "appear", 1, kAny)
SCRIPT_BUILTIN(SFappearFleet, "appearFleet", 2, kAny, kAny)
SCRIPT_BUILTIN(SFchangeLocation, "changeLocation", 1, kAny)
SCRIPT_BUILTIN(SFenableGalaxy, "enableGalaxy", 1, kAny)
SCRIPT_BUILTIN(SFsetPlayersRace, "setPlayersRace", 1, kAny)
SCRIPT_BUILTIN(SFguiSelect, "guiSelect", 1, kAny)
SCRIPT_BUILTIN(SFguiEnable, "guiEnable", 2, kAny, kAny)
SCRIPT_BUILTIN(SFshowMissionStatus, "showMissionStatus", 1, kAny)
SCRIPT_BUILTIN(SFsoundEnable, "soundEnable", 1, kAny)
SCRIPT_BUILTIN(SFplayMusic, "playMusic", 1, kAny)
SCRIPT_BUILTIN(SFplayMovie, "playMovie", 2, kName, kName)
SCRIPT_BUILTIN(SFsetMotionFactor, "setMotionFactor", 1, kAny)
SCRIPT_BUILTIN(SFsetScreenFilter, "setScreenFilter", 1, kAny)
SCRIPT_BUILTIN(SFsetFogDensity, "setFogDensity", 1, kAny)
SCRIPT_BUILTIN(SFsetFogColor, "setFogColor", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsetOwnRace, "setOwnRace", 1, kAny)
SCRIPT_BUILTIN(SFscanEnable, "scanEnable", 1, kAny)
SCRIPT_BUILTIN(SFsetArea, "setArea", 3, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFsetAreaAbs, "setAreaAbs", 5, kAny, kAny, kAny, kAny, kAny)
SCRIPT_BUILTIN(SFclearArea, "clearArea", 1, kAny)
SCRIPT_BUILTIN(SFarea, "area", 1, kAny)
SCRIPT_BUILTIN(SFinArea, "inArea", 2, kAny, kAny)
SCRIPT_BUILTIN(SFsetImmediateJump, "setImmediateJump", 1, kAny)
SCRIPT_BUILTIN(SFenableUserQuit, "enableUserQuit", 1, kAny)
SCRIPT_BUILTIN(SFenemyThreat, "enemyThreat", 0)
SCRIPT_BUILTIN(SFquitMission, "quitMission", 0)
SCRIPT_BUILTIN(SFgameover, "gameover", 0)
SCRIPT_BUILTIN(SFmissionreusable, "missionreusable", 2, kAny, kAny)
SCRIPT_BUILTIN(SFMissionObjective, "MissionObjective", 2, kAny, kAny)
SCRIPT_BUILTIN(SFenableGUIEvents, "enableGUIEvents", 1, kAny)
SCRIPT_BUILTIN(SFsetTemporary, "setTemporary", 2, kAny, kAny)

namespace {

// The name an object answers to (entity query 28), null when it gives none.
const char* QueryName(ScriptObject* object)
{
    if (!object)
        return nullptr;
    NameQuery query;
    object->HandleQuery(&query);
    return query.handled ? query.name : nullptr;
}

// The universe entity an object stands for (entity query 31), null when it gives none.
UEntity* QueryEntity(ScriptObject* object)
{
    if (!object)
        return nullptr;
    SelfQuery query;
    object->HandleQuery(&query);
    return query.handled ? query.entity : nullptr;
}

bool IsMissionId(int id) { return id > 0 && id < UUniverse::kMissions; }

// Binds story mission id to the location an argument names; false when the id is out of
// range or the object is no entity. The number need not have a mission defined yet: the
// place carries it all the same.
bool BindStoryMission(float locationValue, int id)
{
    ScriptObject* object = ObjectOf(locationValue);
    if (!IsMissionId(id) || !g_universe) {
        ScriptLog("ERROR : Bad story mission ID %d", id);
        return false;
    }
    UEntity* location = QueryEntity(object);
    if (!location) {
        ScriptLog("ERROR : setstorymission Not a location");
        return false;
    }
    g_universe->missions[id].SetStoryLocation(location);
    return true;
}

// Posts an inbox message about an entity with translated title and text.
void PostMessage(UEntity* about, int npc, const char* titleKey, const char* textKey)
{
    if (!g_universe)
        return;
    auto* message = new UEventMessage(about, npc, TextList::Lookup(titleKey ? titleKey : ""),
                                      TextList::Lookup(textKey ? textKey : ""), nullptr);
    message->Finish();
    g_universe->PostEvent(message);
}

// The entity an "appear" argument names when it may appear in the running mission's scene:
// not yet in the universe tree, with an active mission and a battle. The entity is then
// attached under the mission's location.
UEntity* AttachHidden(float value, const char* who, bool fleetOnly)
{
    UEntity* entity = QueryEntity(ObjectOf(value));
    if (!entity) {
        ScriptLog("ERROR: %s - No object", who);
        return nullptr;
    }
    if (entity->GetKind() == KIND_UNIVERSE || entity->FindAncestor(KIND_UNIVERSE)) {
        ScriptLog("ERROR: %s - %s is visible", who, entity->Name());
        return nullptr;
    }
    UMission* mission = ActiveMission();
    if (!mission || !mission->storyLocation) {
        ScriptLog("ERROR: %s - No active mission", who);
        return nullptr;
    }
    if (!Scene()) {
        ScriptLog("ERROR: %s - No scene", who);
        return nullptr;
    }
    if (fleetOnly && entity->GetKind() != KIND_FLEET)
        return nullptr;
    if (!entity->SetParent(mission->storyLocation, 0))
        return nullptr;
    return entity;
}

}  // namespace

// isname(object, name): the object's name equals the name, ignoring case.
float SFisname::Evaluate(ExprNode* call, ScriptObject* context)
{
    const char* own = QueryName(ObjectOf(Arg(call, 0, context)));
    const char* name = ArgName(call, 1);
    return own && name && strcasecmp(own, name) == 0 ? 1.0f : 0.0f;
}

// gethidden(name): an object of the running mission that has not appeared yet.
float SFgethidden::Evaluate(ExprNode* call, ScriptObject*)
{
    UMission* mission = ActiveMission();
    if (!mission) {
        ScriptLog("ERROR: gethidden not in mission!");
        return 0.0f;
    }
    const char* name = ArgName(call, 0);
    UEntity* root = mission->dynamicRoot;
    return root && name ? IdOf(root->FindByName(name)) : 0.0f;
}

// getSceneObj(name): an object present in the battle, else an entity at its location.
float SFgetSceneObj::Evaluate(ExprNode* call, ScriptObject*)
{
    TScene* scene = Scene();
    const char* name = ArgName(call, 0);
    if (!scene || !name)
        return 0.0f;
    for (TPresentNode* n = scene->firstPresent; n; n = n->next) {
        const char* own = QueryName(n->object);
        if (own && strcasecmp(own, name) == 0)
            return IdOf(n->object);
    }
    return scene->location ? IdOf(scene->location->FindByName(name)) : 0.0f;
}

// getUniverseObj(name): any entity of the universe, hidden ones too, by its exact name.
float SFgetUniverseObj::Evaluate(ExprNode* call, ScriptObject*)
{
    const char* name = ArgName(call, 0);
    return g_universe && name ? IdOf(g_universe->FindAnyByName(name)) : 0.0f;
}

float SFsetstorymission_2::Evaluate(ExprNode* call, ScriptObject* context)
{
    const float location = Arg(call, 0, context);
    const int id = IntArg(call, 1, context);
    return BindStoryMission(location, id) ? 1.0f : 0.0f;
}

// setstorymission(location, id, text key, NPC): also tells the player in a mail.
float SFsetstorymission_4::Evaluate(ExprNode* call, ScriptObject* context)
{
    const float location = Arg(call, 0, context);
    const int id = IntArg(call, 1, context);
    if (!BindStoryMission(location, id))
        return 0.0f;
    const int npc = IntArg(call, 3, context);
    PostMessage(QueryEntity(ObjectOf(location)), npc, "New mission", ArgName(call, 2));
    return 1.0f;
}

namespace {
bool ClearStoryMark(UEntity* entity, void* arg)
{
    if (entity->hasStoryMission == *static_cast<int*>(arg))
        entity->hasStoryMission = 0;
    return false;  // walks the whole tree
}
}  // namespace

// clearstorymission(id): no location carries the mission any more.
float SFclearstorymission::Evaluate(ExprNode* call, ScriptObject* context)
{
    int id = IntArg(call, 0, context);
    if (!IsMissionId(id) || !g_universe) {
        ScriptLog("ERROR clrstorymission Bad story mission ID %d", id);
        return 0.0f;
    }
    if (id == g_universe->nActMission) {
        ScriptLog("ERROR clrstorymission Can't remove active mission! ID %d", id);
        return 0.0f;
    }
    if (g_universe->hasStoryMission == id)
        g_universe->hasStoryMission = 0;
    g_universe->FindAnyDescendant(ClearStoryMark, &id);
    g_universe->missions[id].SetStoryLocation(nullptr);
    return 1.0f;
}

// appear(object): a hidden ship or fleet of the mission comes into the battle.
float SFappear::Evaluate(ExprNode* call, ScriptObject* context)
{
    UEntity* entity = AttachHidden(Arg(call, 0, context), "showhidden", false);
    if (!entity)
        return 0.0f;
    TScene* scene = Scene();
    if (entity->GetKind() == KIND_SHIP)
        return IdOf(scene->AppearShip(static_cast<UShip*>(entity), 0));
    if (entity->GetKind() == KIND_FLEET)
        return scene->AppearAllShips(entity) ? 1.0f : 0.0f;
    return 0.0f;
}

// appearFleet(fleet, key): as appear for a fleet; the caller's selection key lists the ships
// that came.
float SFappearFleet::Evaluate(ExprNode* call, ScriptObject* context)
{
    UEntity* fleet = AttachHidden(Arg(call, 0, context), "showfleet", true);
    if (!fleet || !context)
        return 0.0f;
    SelectionList* selection = context->GetSelection(IntArg(call, 1, context));
    selection->count = 0;
    EntityList ships;
    fleet->CollectIsKind(KIND_SHIP, &ships);
    TScene* scene = Scene();
    for (UEntity* e : ships) {
        TShip* ship = scene->AppearShip(static_cast<UShip*>(e), 0);
        if (!ship)
            return 0.0f;  // the ships shown so far stay
        if (!selection->Add(ship->GetId()))
            DebugPrint("Selection size too small!");
    }
    return 1.0f;
}

// changeLocation(object): where the main view goes next; 0 for the galaxy.
float SFchangeLocation::Evaluate(ExprNode* call, ScriptObject* context)
{
    const float value = Arg(call, 0, context);
    ScreenView* view = ScreenView::Main();
    if (!view)
        return 0.0f;
    if (FloatToId(value) == 0) {
        view->SetTarget(g_universe);
        return 1.0f;
    }
    UEntity* target = EntityOf(value);
    if (!target)
        return 0.0f;
    view->SetTarget(target);
    return 1.0f;
}

// enableGalaxy(on): whether the player may zoom out of the system view.
float SFenableGalaxy::Evaluate(ExprNode* call, ScriptObject* context)
{
    const bool on = Arg(call, 0, context) != 0.0f;
    LibraryView* view = LibraryView::Main();
    if (!view)
        return 0.0f;
    view->SetReady(on);
    return 1.0f;
}

float SFsetPlayersRace::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int race = IntArg(call, 0, context);
    if (!IsRace(race) || !g_universe)
        return 0.0f;
    g_universe->SetPlayersRace(race);
    return 1.0f;
}

// guiSelect(mode): the screens of a mode; during "SceneInit" only the mode to return to.
float SFguiSelect::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int mode = IntArg(call, 0, context);
    ScreenView* view = ScreenView::Main();
    if (!view || !LibraryView::Main())
        return 0.0f;
    if (LibraryView::Main()->InSceneInit())
        view->returnMode = mode;
    else
        view->SetMode(mode);
    return 1.0f;
}

// guiEnable(which, on): 1 gate picking, 2 the second switch, 101..109 the battle's copies of
// the maneuver switches.
float SFguiEnable::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    const int which = IntArg(call, 0, context);
    const uint8_t on = Arg(call, 1, context) != 0.0f ? 1 : 0;
    if (which == 1 || which == 2)
        scene->guiEnable[which - 1] = on;
    else if (which >= 101 && which <= 109)
        scene->guiDefaults[which - 100] = on;
    else
        return 0.0f;
    return 1.0f;
}

// showMissionStatus(page): 0 closes the status screen, n opens it at page n - 1.
float SFshowMissionStatus::Evaluate(ExprNode* call, ScriptObject* context)
{
    GIPause* pause = ScreenView::Main() ? ScreenView::Main()->pauseScreen : nullptr;
    if (!Scene() || !pause)
        return 0.0f;
    const int page = IntArg(call, 0, context);
    if (page == 0)
        pause->Close();
    else if (page > 0)
        pause->Open(page - 1);
    return 1.0f;
}

namespace {
DEfxBase* Effects() { return GuiHost::Current() ? GuiHost::Current()->Effects() : nullptr; }
}  // namespace

// soundEnable(on): switching sound off also silences what plays.
float SFsoundEnable::Evaluate(ExprNode* call, ScriptObject* context)
{
    DEfxBase* effects = Effects();
    CSoundManager* sound = effects ? effects->soundManager : nullptr;
    if (!Scene())
        return 0.0f;
    const bool on = Arg(call, 0, context) != 0.0f;
    if (sound) {
        sound->enabled = on;
        if (!on)
            sound->StopAll();
    }
    return 1.0f;
}

float SFplayMusic::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int track = IntArg(call, 0, context);
    DEfxBase* effects = Effects();
    if (effects && effects->musicPlayer)
        effects->musicPlayer->Play(track);
    return 1.0f;
}

// playMovie(movie, event): the movie plays, the event follows its end.
float SFplayMovie::Evaluate(ExprNode* call, ScriptObject*)
{
    const char* movie = ArgName(call, 0);
    const char* event = ArgName(call, 1);
    if (!LibraryView::Main() || !movie)
        return 0.0f;
    LibraryView::Main()->PlayMovie(movie, event ? event : "");
    return 1.0f;
}

float SFsetMotionFactor::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    scene->speed = Arg(call, 0, context);
    return 1.0f;
}

// setScreenFilter(on): the dimming filter over the battle.
float SFsetScreenFilter::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    scene->SetScreenFilter(Arg(call, 0, context) != 0.0f);
    return 1.0f;
}

// setFogDensity(percent): the level the battle's dust moves to; 0 clears it completely.
float SFsetFogDensity::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    const float level = Arg(call, 0, context) * 0.01f;
    scene->dustTarget = level > 0.0f ? level : -0.2f;
    return 1.0f;
}

// setFogColor(r, g, b): the colour the battle's dust tints the view with (opaque).
float SFsetFogColor::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    // Blue is asked first, then green, then red.
    const float b = Arg(call, 2, context);
    const float g = Arg(call, 1, context);
    const float r = Arg(call, 0, context);
    scene->fogColor = {r, g, b, 1.0f};
    return 1.0f;
}

float SFsetOwnRace::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene || !g_universe)
        return 0.0f;
    const int race = IntArg(call, 0, context);
    if (!IsRace(race))
        return 0.0f;
    scene->playerRace = g_universe->RaceRecord(race);
    return 1.0f;
}

float SFscanEnable::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    scene->detectionEnabled = Arg(call, 0, context) != 0.0f ? 1 : 0;
    return 1.0f;
}

namespace {
// The script area of argument i in the running battle, null without a battle or for an
// index outside 0..19.
TArea* AreaArg(ExprNode* call, int index, ScriptObject* context)
{
    TScene* scene = Scene();
    return scene ? scene->Area(IntArg(call, index, context)) : nullptr;
}
}  // namespace

// setArea(index, object, radius): the area follows the object.
float SFsetArea::Evaluate(ExprNode* call, ScriptObject* context)
{
    TArea* area = AreaArg(call, 0, context);
    ScriptObject* object = area ? ObjectOf(Arg(call, 1, context)) : nullptr;
    if (!object)
        return 0.0f;
    area->SetAround(object, Arg(call, 2, context));
    return 1.0f;
}

// setAreaAbs(index, x, y, z, radius): the area stays at a point.
float SFsetAreaAbs::Evaluate(ExprNode* call, ScriptObject* context)
{
    TArea* area = AreaArg(call, 0, context);
    if (!area)
        return 0.0f;
    const PVector3 point = {Arg(call, 1, context), Arg(call, 2, context), Arg(call, 3, context)};
    area->SetAt(point, Arg(call, 4, context));
    return 1.0f;
}

float SFclearArea::Evaluate(ExprNode* call, ScriptObject* context)
{
    TArea* area = AreaArg(call, 0, context);
    if (!area)
        return 0.0f;
    area->Clear();
    return 1.0f;
}

// area(index): the area as an object, for distance checks and as a centre.
float SFarea::Evaluate(ExprNode* call, ScriptObject* context)
{
    return IdOf(AreaArg(call, 0, context));
}

// inArea(ship, index): the ship's presence in the area as the battle last found it.
float SFinArea::Evaluate(ExprNode* call, ScriptObject* context)
{
    TShip* ship = BattleShipArg(call, 0, context);
    TArea* area = ship ? AreaArg(call, 1, context) : nullptr;
    if (!area)
        return 0.0f;
    const int index = IntArg(call, 1, context);
    return index >= 0 && index < TArea::kCount ? float(ship->inArea[index]) : 0.0f;
}

// setImmediateJump(on): formations jumping out of a star system land at once.
float SFsetImmediateJump::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene || scene->conduit || !scene->location ||
        !(scene->location->GetKind() == KIND_SYSTEM || scene->location->FindAncestor(KIND_SYSTEM)))
        return 0.0f;
    scene->immediateJump = Arg(call, 0, context) != 0.0f ? 1 : 0;
    return 1.0f;
}

float SFenableUserQuit::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    scene->quitForbidden = Arg(call, 0, context) == 0.0f ? 1 : 0;
    return 1.0f;
}

float SFenemyThreat::Evaluate(ExprNode*, ScriptObject*)
{
    TScene* scene = Scene();
    return scene && scene->enemyThreat ? 1.0f : 0.0f;
}

float SFquitMission::Evaluate(ExprNode*, ScriptObject*)
{
    if (!Scene() || !ScreenView::Main())
        return 0.0f;
    ScreenView::Main()->ZoomOut();
    return 1.0f;
}

// gameover(): a plain message box that waits for its OK.
float SFgameover::Evaluate(ExprNode*, ScriptObject*)
{
    PWindow* window = g_application ? g_application->window : nullptr;
    if (window)
        window->ShowMessageBox("Game Over", "The story ends here. Thank you for playing.");
    return 0.0f;
}

// missionreusable(id, flag): flag 1 lets the mission be played again after its end.
float SFmissionreusable::Evaluate(ExprNode* call, ScriptObject* context)
{
    const int id = IntArg(call, 0, context);
    if (!IsMissionId(id) || !g_universe || !g_universe->missions[id].IsDefined()) {
        ScriptLog("ERROR : missionreusable : Bad mission ID %d!", id);
        return 0.0f;
    }
    UMission& mission = g_universe->missions[id];
    mission.reusable = IntArg(call, 1, context) == 1 ? 1 : 0;
    // The used-up mark of a running mission was taken from the flag when it started.
    if (id == g_universe->nActMission)
        mission.used = mission.reusable ? 0 : 1;
    return 1.0f;
}

// MissionObjective(index, value): the mission's "Objective<index>" variable.
float SFMissionObjective::Evaluate(ExprNode* call, ScriptObject* context)
{
    UMission* mission = ActiveMission();
    if (!mission) {
        ScriptLog("ERROR : MissionObjective Not in mission!");
        return 0.0f;
    }
    const int index = IntArg(call, 0, context);
    const int count = static_cast<int>(mission->objectives.size());
    if (index < 0 || index > count) {
        ScriptLog("ERROR : MissionObjective - ID must be between 0 and %d", count);
        return 0.0f;
    }
    ScriptObject* pool = GetPool('M');
    if (!pool) {
        ScriptLog("ERROR : MissionObjective - No MIssion vars!");
        return 0.0f;
    }
    const float value = Arg(call, 1, context);
    char name[32];
    std::snprintf(name, sizeof name, "Objective%d", index);
    float old = 0.0f;
    if (!pool->GetVar(&old, name) || old != value)
        pool->SetVar(name, value);
    return value;
}

float SFenableGUIEvents::Evaluate(ExprNode* call, ScriptObject* context)
{
    TScene* scene = Scene();
    if (!scene)
        return 0.0f;
    scene->guiEventsEnabled = Arg(call, 0, context) != 0.0f;
    return 1.0f;
}

// setTemporary(object, on): the object's entity goes when the mission ends.
float SFsetTemporary::Evaluate(ExprNode* call, ScriptObject* context)
{
    if (!Scene())
        return 0.0f;
    UEntity* entity = EntityOf(Arg(call, 0, context));
    if (!entity)
        return 0.0f;
    entity->fromMission = Arg(call, 1, context) != 0.0f ? 1 : 0;
    return 1.0f;
}
