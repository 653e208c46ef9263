#include "strategy/UUniverse.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/ScriptPools.h"
#include "strategy/DialogDef.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UReader.h"
#include "strategy/USystem.h"
#include "strategy/UViewRequests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace ureader;

UUniverse* g_universe = nullptr;

namespace {
// The rule sets' "AddMachine" and the saved rule sets look here first: the templates of the
// mission that runs.
StateMachine* ActiveMissionMachine(const char* name)
{
    UUniverse* u = g_universe;
    if (!u || u->nActMission < 1 || u->nActMission >= UUniverse::kMissions)
        return nullptr;
    return u->missions[u->nActMission].OwnMachineTemplate(name);
}
} // namespace

UUniverse::UUniverse()
{
    g_universe = this;
    SetMissionMachineSource(&ActiveMissionMachine);
    Clear();
}

UUniverse::~UUniverse()
{
    // Its running mission's rule set goes with the tables: it must not stay the current one.
    ClearActiveMission();
    // Nothing follows the names of a tree that goes whole.
    m_treeNames.Clear();
    // The entities reach into the tables while they go: they go first.
    while (FirstChild())
        delete FirstChild();
    ForgetAllMails();
    history.clear();
    // The fleets' scripts went to the deletion queue with their fleets; as in a reset, they
    // go now, not with whatever frame runs next.
    DeleteQueuedRuleSets();
    if (g_universe == this)
        g_universe = nullptr;
}

bool UUniverse::IsKind(int k) { return k == KIND_UNIVERSE || UEntity::IsKind(k); }

void UUniverse::Clear()
{
    UUniverse* previous = g_universe;
    g_universe = this;
    ClearActiveMission();
    m_turnOrder.Clear();
    m_treeNames.Clear();
    while (FirstChild())
        delete FirstChild();
    ForgetAllMails();
    history.clear();
    playersRace = 0;
    categories = UCategories();
    energy = UEnergySettings();
    scanning = UScanSettings();
    crew = UCrewSettings();
    shortcuts = UShortcutSettings();
    for (auto& m : maneuvers)
        m = UManeuver();
    for (auto& c : civilizations)
        c = UCivilization();
    races.Reset(kRaces);
    shipClasses.Reset(kShipClasses);
    deviceTypes.Reset(kDeviceTypes);
    theories.Reset(kTheories);
    constructions.Reset(kConstructions);
    npcDefs.Reset(kNpcDefs);
    shipTypes.clear();
    city = UCitySettings();
    for (auto& b : buildings)
        b = UBuilding();
    missions.Reset(kMissions);
    for (int i = 0; i < kMissions; ++i)
        missions[i].slot = i;
    nActMission = 0;
    aiSystem = UAISystem();
    for (auto& u : unitTypes)
        u = UUnitType();
    if (typeChances)
        *typeChances = UTypeChances();
    else
        typeChances = std::make_unique<UTypeChances>();
    for (auto& f : formations)
        f = UFormation();
    std::memset(maneuverEnabled, 0, sizeof maneuverEnabled);
    std::memset(relations, 0, sizeof relations);
    busy = interrupted = 0;
    for (auto& d : g_colonyDescs)
        d = UColonyDesc();
    g_globalSkillBonus = 0.0f;
    g_notReallyInventableDefault = false;
    DialogDef::ClearAll();
    DiplomacyDialogDef::ClearAll();
    m_errorFile.clear();
    m_errorLine = 0;
    m_errorText.clear();
    m_entityFiles.clear();
    g_universe = previous ? previous : this;
}

void UUniverse::ClearError()
{
    m_errorFile.clear();
    m_errorLine = 0;
    m_errorText.clear();
}

void UUniverse::SetError(DFile* file, const char* text, uint32_t line)
{
    if (!m_errorText.empty())
        return; // the first failure is the one to report
    m_errorFile = file ? file->Path() : "";
    m_errorLine = file ? (line ? line : file->Line()) : 0;
    m_errorText = text ? text : "";
}

void UUniverse::SetErrorElsewhere(DFile* file)
{
    if (!m_errorText.empty())
        return;
    m_errorFile = ureader::MissingPlace();
    m_errorLine = 0;
    m_errorText = std::string(ureader::CutNote());
    if (file)
        m_errorText += " (" + std::string(file->Path()) + ", line " + std::to_string(file->Line()) + " names it)";
}

// ---- links ----

void UUniverse::DeleteRemoved()
{
    const std::vector<UEntity*>& marked = UEntity::MarkedRemoved();
    if (marked.empty())
        return;
    // The ancestors of the marked entities of this tree: the walk enters only them.
    std::vector<UEntity*> path;
    bool any = false;
    for (UEntity* m : marked) {
        if (!m->removed || !m->IsInside(this))
            continue;
        any = true;
        for (UEntity* up = m->Parent(); up != this; up = up->Parent())
            path.push_back(up);
    }
    if (!any)
        return;
    std::sort(path.begin(), path.end());
    path.erase(std::unique(path.begin(), path.end()), path.end());
    auto onPath = [&path](UEntity* e) { return std::binary_search(path.begin(), path.end(), e); };

    // A walk without recursion down to the removed entities, which go with everything
    // below them; the rest of the tree stays.
    UEntity* e = FirstChild();
    while (e) {
        UEntity* up = e->Parent();
        UEntity* next = e->Next();
        if (e->removed) {
            DeleteSubtrees(e->FirstChild());
            delete e;
        } else if (e->FirstChild() && onPath(e)) {
            e = e->FirstChild();
            continue;
        }
        // On with the next sibling, or the next one of the nearest ancestor that has one.
        while (!next && up != this) {
            next = up->Next();
            up = up->Parent();
        }
        e = next;
    }
}

void UUniverse::DeleteSubtrees(UEntity* entity)
{
    while (entity) {
        UEntity* next = entity->Next();
        DeleteSubtrees(entity->FirstChild());
        delete entity;
        entity = next;
    }
}

bool UUniverse::ResolveLinks()
{
    // Clear the updated marks of the whole tree.
    EntityList all;
    CollectAnyDescendants([](UEntity*, bool*, bool*, void*) { return true; }, &all, nullptr);
    for (UEntity* e : all)
        e->updated = 0;
    // Linking looks names up (conduit gates, fleet targets) in a tree that stays as it is.
    m_names.Build(this, true);
    ureader::ClearCut();
    UEntity* failed = FindDescendant([](UEntity* e, void*) { return !e->ResolveLinks(); }, nullptr);
    m_names.Clear();
    if (failed) {
        LogPrint("%s: links do not resolve", failed->name);
        // The entity and the file it came from (the file of its outermost entity), for the
        // error of whoever resolved.
        m_unresolvedText = std::string("the links of \"") + failed->name + "\" do not resolve";
        m_unresolvedFile.clear();
        for (const UEntity* e = failed; e && m_unresolvedFile.empty(); e = e->Parent()) {
            auto at = m_entityFiles.find(e);
            if (at != m_entityFiles.end())
                m_unresolvedFile = at->second;
        }
        // A name that is nowhere (the file that holds it is missing) is the fault of the place
        // it belongs in; the file whose links name it comes after.
        if (*ureader::MissingPlace()) {
            m_unresolvedText = std::string(ureader::CutNote()) + " (" + m_unresolvedText +
                               (m_unresolvedFile.empty() ? "" : " in " + m_unresolvedFile) + ")";
            m_unresolvedFile = ureader::MissingPlace();
        }
        return false;
    }
    DeleteRemoved();
    // Every star system links itself to its neighbours through the conduits.
    EntityList conduits;
    CollectOfKind(KIND_CONDUIT, &conduits);
    m_linkPassConduits = &conduits;
    static uint32_t s_linkPasses = 0;
    m_linkPass = ++s_linkPasses;
    FindDescendant([](UEntity* e, void*) { return !e->PostResolve(); }, nullptr);
    m_linkPassConduits = nullptr;
    return true;
}

UEntity* UUniverse::FindByName(const char* text)
{
    if (m_names.Built() && m_names.VisibleOnly())
        return m_names.Find(text);
    if (m_treeNames.Tracking())
        return m_treeNames.FindTracked(text, true);
    return UEntity::FindByName(text);
}

UEntity* UUniverse::FindAnyByName(const char* text)
{
    if (m_names.Built() && !m_names.VisibleOnly())
        return m_names.Find(text);
    // In a turn, the names are followed from the first lookup on when nothing follows them.
    if (busy && text && text[0] && !UNameIndex::AnyTracking())
        m_treeNames.Track(this);
    // Every name an entity takes is told to the index: a name it does not hold is nowhere.
    if (m_treeNames.Tracking())
        return m_treeNames.FindTracked(text, false);
    if (busy && turnReadsAhead && text)
        return FindAnyByNameAhead(text);
    return UEntity::FindAnyByName(text);
}

UEntity* UUniverse::FindAnyByNameAhead(const char* text)
{
    // The walk of FindAnyByName, reading the names ahead in the order of the turn's pre-turn
    // walk, which went the same way (every entity, parents before children).
    auto named = [text](UEntity* e) {
        return e->name[0] == text[0] && std::strcmp(e->name, text) == 0 ? WALK_STOP : WALK_INTO;
    };
    return Walk(0, named, &m_turnOrder, UReadAhead::NAMES, UReadAhead::FOLLOWS);
}

void UUniverse::EntityRenamed(UEntity* entity, const char* oldName) { m_names.Renamed(entity, oldName); }

void UUniverse::EntityTreeAdded(UEntity* entity) { m_names.AddTree(entity); }

void UUniverse::EntityTreeRemoved(UEntity* entity) { m_names.RemoveTree(entity); }

// ---- system export ----

bool UUniverse::SaveSystems()
{
    EntityList systems;
    CollectOfKind(KIND_SYSTEM, &systems);
    for (UEntity* e : systems)
        if (!static_cast<USystem*>(e)->SaveToFile())
            return false;
    return true;
}

// ---- lookups ----

UInventable* UUniverse::GetInventable(int type, int i)
{
    UInventable* r = nullptr;
    switch (type) {
    case INV_THEORY:
        r = i >= 1 && i < kTheories ? &theories[i] : nullptr;
        break;
    case INV_SHIPCLASS:
        r = i >= 1 && i < kShipClasses ? &shipClasses[i] : nullptr;
        break;
    case INV_DEVICETYPE:
        r = i >= 1 && i < kDeviceTypes ? &deviceTypes[i] : nullptr;
        break;
    case INV_CONSTRUCTION:
        r = i >= 1 && i < kConstructions ? &constructions[i] : nullptr;
        break;
    default:
        break;
    }
    return r && r->IsDefined() ? r : nullptr;
}

void UUniverse::SetPlayersRace(int race)
{
    playersRace = race;
    if (ScriptObject* pool = GetPool('U'))
        pool->SetVar("PlayersRace", static_cast<float>(race));
}

int UUniverse::GetRangeCategory(float distance) const
{
    for (int i = 1; i <= 5; ++i)
        if (!(categories.ranges[i].upper < distance))
            return i;
    return 0;
}

UShipType* UUniverse::FindShipType(int id)
{
    for (UShipType& t : shipTypes)
        if (t.id == id)
            return &t;
    return nullptr;
}

UShipType* UUniverse::FindShipTypeByName(const char* text)
{
    if (text)
        for (UShipType& t : shipTypes)
            if (std::strcmp(t.name, text) == 0)
                return &t;
    return nullptr;
}

URace* UUniverse::RaceRecord(int i) { return i >= 0 && i < kRaces ? &races[i] : nullptr; }

UShipClass* UUniverse::GetShipClass(int i) { return i >= 0 && i < kShipClasses ? &shipClasses[i] : nullptr; }

UDeviceType* UUniverse::GetDeviceType(int i) { return i >= 1 && i < kDeviceTypes ? &deviceTypes[i] : nullptr; }

UNpcDef* UUniverse::GetNpcDef(int i) { return i >= 1 && i < kNpcDefs ? &npcDefs[i] : nullptr; }

// ---- relations ----

float& UUniverse::Relation(int a, int b)
{
    static float outside = 0.0f;
    if (a < 0 || b < 0 || a >= kRaces || b >= kRaces) {
        outside = 0.0f;
        return outside;
    }
    int m = a < b ? a : b;
    int M = a < b ? b : a;
    int cell = m <= 0 ? M : m * (101 - m) / 2 + (M - m);
    return relations[cell];
}

float UUniverse::SetRelation(int a, int b, float value)
{
    float v = std::isnan(value) ? -100.0f : value < -100.0f ? -100.0f : value > 100.0f ? 100.0f : value;
    Relation(a, b) = v;
    return v;
}

float UUniverse::ChangeRelation(int a, int b, float delta) { return SetRelation(a, b, Relation(a, b) + delta); }

bool UUniverse::LoadRelations(DFile* file)
{
    std::memset(relations, 0, sizeof relations);
    return Section(file, {"END"}, [&](const char* word) {
        int a, b;
        float v;
        if (!IsWord(word, "Rel") || !Index(file, 0, kRaces - 1, &a) || !Index(file, 0, kRaces - 1, &b) ||
            !Float(file, &v))
            return false;
        SetRelation(a, b, v);
        return true;
    });
}

// ---- research and building ----

void UUniverse::ListAvailable(int type, std::vector<UInventable*>& list)
{
    int count = type == INV_THEORY || type == INV_CONSTRUCTION ? kTheories
                : type == INV_SHIPCLASS                        ? kShipClasses
                : type == INV_DEVICETYPE                       ? kDeviceTypes
                                                               : 0;
    for (int i = 0; i < count; ++i) {
        UInventable* r = GetInventable(type, i);
        if (r && r->CheckAvailable() && (r->type == INV_CONSTRUCTION || (r->Progress < 100.0f && !r->runningPlace)))
            list.push_back(r);
    }
}

// ---- history and inbox ----

void UUniverse::PostEvent(UHistoryEvent* event)
{
    if (!event)
        return;
    history.emplace_back(event);
    if (UViewRequests* view = ViewRequests(); event->unread && view)
        view->AddMail(event);
}

void UUniverse::ForgetAllMails()
{
    if (UViewRequests* view = ViewRequests())
        for (const auto& event : history)
            view->ForgetMail(event.get());
}

void UUniverse::ClearHistory()
{
    // The events go unanswered: emptying the history (for a loaded game or a new one) is no
    // player's answer to a plea, and the answer's script would run on a universe being
    // emptied. The mail screen lets go of them first and so only closes.
    ForgetAllMails();
    if (UViewRequests* view = ViewRequests())
        view->RemoveMails(true);
    history.clear();
}

void UUniverse::SaveHistory(DStream* stream)
{
    for (const auto& event : history)
        event->Save(stream);
}

bool UUniverse::LoadHistory(DFile* file)
{
    ClearHistory();
    char word[1024];
    while (Text(file, word, sizeof word)) {
        if (IsWord(word, "end"))
            return true;
        std::unique_ptr<UHistoryEvent> event = CreateHistoryEvent(word);
        if (!event->Load(file))
            return false;
        event->FinishLoaded();
        PostEvent(event.release());
    }
    return true;
}
