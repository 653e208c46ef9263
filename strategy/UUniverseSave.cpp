// The universe's sections of a saved game and the Reset that empties the universe before
// one is read.

#include "strategy/UUniverse.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DStream.h"
#include "engine/TextValues.h"
#include "script/EventDispatch.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/EntityFactory.h"
#include "strategy/UFleet.h"
#include "strategy/URaceLogic.h"
#include "strategy/UReader.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UViewRequests.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace ureader;

namespace {

// The table's writers take only the universe and the stream, so the indent that SaveState receives
// by reference starts out empty here.
void WriteUniverse(UUniverse& universe, DStream* stream)
{
    std::string indent;
    universe.SaveState(stream, indent);
}

void WriteNpcs(UUniverse& universe, DStream* stream)
{
    std::string indent;
    universe.SaveNpcStates(stream, indent);
}

// Each row ties a keyword to the writer and the loader of one section. SaveSections takes its
// count from the array's size and FindSaveSection walks the array, so a new section needs only a
// new row.
const UUniverse::SaveSection kSections[] = {
    {"UNIVERSE", WriteUniverse, [](UUniverse& u, DFile* f) { return u.LoadState(f); }},
    {"NPCS", WriteNpcs, [](UUniverse& u, DFile* f) { return u.LoadNpcStates(f); }},
    {"HISTORY", [](UUniverse& u, DStream* s) { u.SaveHistory(s); }, [](UUniverse& u, DFile* f) { return u.LoadHistory(f); }},
    {"RELATIONS", [](UUniverse& u, DStream* s) { u.SaveRelations(s); },
     [](UUniverse& u, DFile* f) { return u.LoadRelations(f); }},
    {"RACES", [](UUniverse& u, DStream* s) { u.SaveRaces(s); }, [](UUniverse& u, DFile* f) { return u.LoadRaces(f); }},
};

// Indexed by an NPC's state, so the order has to follow the values from NPC_UNBORN to
// NPC_DECEASED.
const char* const kNpcStateNames[] = {"UNBORN", "LIVING", "DECEASED"};

// Hands over every slot of the four tables, defined or not, by reference so that it can be
// changed; a caller that wants only defined records must test for that itself, as SaveState does.
template <class Table> void ForEachInventable(UUniverse& u, Table each)
{
    for (int i = 0; i < UUniverse::kShipClasses; ++i)
        each(u.shipClasses[i]);
    for (int i = 0; i < UUniverse::kDeviceTypes; ++i)
        each(u.deviceTypes[i]);
    for (int i = 0; i < UUniverse::kTheories; ++i)
        each(u.theories[i]);
    for (int i = 0; i < UUniverse::kConstructions; ++i)
        each(u.constructions[i]);
}

} // namespace

const UUniverse::SaveSection* UUniverse::SaveSections(size_t* count)
{
    if (count)
        *count = sizeof kSections / sizeof kSections[0];
    return kSections;
}

// Compares without regard to case; a null or unknown keyword gives nullptr.
const UUniverse::SaveSection* UUniverse::FindSaveSection(const char* keyword)
{
    if (keyword)
        for (const SaveSection& section : kSections)
            if (strcasecmp(section.keyword, keyword) == 0)
                return &section;
    return nullptr;
}

// ---- Reset ----

void UUniverse::Reset()
{
    // What points into the tree lets go of it first: the running mission (a loaded game
    // names its own), the race strategy plans (the RACES section brings them back) and the
    // view's next scene.
    ClearActiveMission();
    for (int i = 0; i < kRaces; ++i)
        if (races[i].logic)
            races[i].logic->DropPlans();
    if (UViewRequests* view = ViewRequests())
        view->ForgetTarget();

    // The loop relies on a deleted child leaving the tree: FirstChild() is asked anew each time
    // and must come back different, or null at the end.
    while (FirstChild())
        delete FirstChild();
    // Zero stands for no fleet named, which is why LoadField refuses it as an id.
    playersFleetId = 0;
    // Every record a saved game would list starts without progress: the ones it lists get
    // theirs from it, the others had none when it was written.
    ForEachInventable(*this, [](UInventable& record) { record.ResetState(); });
    for (int i = 0; i < kNpcDefs; ++i)
        npcDefs[i].state = NPC_UNBORN;
    for (int i = 0; i < kMissions; ++i) {
        UMission& mission = missions[i];
        // A number bound without a mission file still points at a place of the old tree.
        mission.storyLocation = nullptr;
        if (!mission.IsDefined())
            continue;
        mission.DeleteEntityTrees();
        // The bodies these poses pointed at went with the tree above; LoadState has ResolvePoses
        // run again once the new tree stands.
        for (CelestialPose& pose : mission.celestialPoses)
            pose.body = nullptr;
    }
    ClearHistory();
    // SaveState lists only the enabled maneuvers and LoadField only ever sets a flag, so a flag
    // left standing here would survive into the loaded game.
    std::memset(maneuverEnabled, 0, sizeof maneuverEnabled);
    // Back to the defaults (not limited, star map enabled), because the save names a switch only
    // where it departs from them.
    if (UViewRequests* view = ViewRequests())
        view->InterfaceFlags() = GVInterfaceFlags();
    DeleteQueuedRuleSets();
}

// ---- UNIVERSE ----

void UUniverse::SaveState(DStream* stream, std::string& indent)
{
    if (!stream)
        return;
    ForEachInventable(*this, [stream](UInventable& record) {
        if (record.IsDefined())
            record.SaveState(stream);
    });
    for (int i = 0; i < kManeuvers; ++i)
        if (maneuverEnabled[i])
            stream->Printf("%smaneuver %d\n", indent.c_str(), i);
    if (UViewRequests* view = ViewRequests()) {
        if (view->InterfaceFlags().limitedMode)
            stream->Printf("GUIlimitedmode\n");
        if (!view->InterfaceFlags().starmapEnabled)
            stream->Printf("GUInostarmap\n");
    }
    // The fleet the player's orders go to, where the tree's order alone would pick another
    // (one sent away from home stands behind the fleets left there).
    if (UFleet* fleet = PlayersFleetKeptBeyondTheTree())
        stream->Printf("%splayersfleet %u\n", indent.c_str(), fleet->GetId());
    if (FirstChild())
        FirstChild()->Save(stream, indent, true, true);
    // The missions come after the entities: a mission's location is written as an id, and
    // LoadMissions looks that id up as soon as it reads it.
    stream->Printf("MISSIONS\n");
    SaveMissions(stream, indent);
    // This closes the MISSIONS block alone, not the UNIVERSE section; the active mission's line
    // still follows it.
    stream->Printf("END\n\n");
    if (nActMission)
        stream->Printf("%snActMission %d\n", indent.c_str(), nActMission);
}

// Reads words until END or the end of the file. A word is tried as an inventable's record, then as
// a field, and last as the kind of an entity to create. Links are resolved only after that, when
// every entity of the section exists, so a block may name an entity that stands later in the file.
bool UUniverse::LoadState(DFile* file)
{
    char word[kWordSize];
    while (Word(file, word, sizeof word)) {
        if (IsWord(word, "END"))
            break;
        if (IsWord(word, "Invention_state")) {
            int type = 0, index = 0;
            UInventable* record = Int(file, &type) && Int(file, &index) ? GetInventable(type, index) : nullptr;
            if (!record) {
                LogPrint("Invention_state %d %d: no such inventable", type, index);
                file->ReportError();
                SetError(file, "no such inventable");
                return false;
            }
            if (!Section(file, {"end"}, [&](const char* w) { return record->LoadField(file, w); })) {
                file->ReportError();
                SetError(file, "Invention_state");
                return false;
            }
            continue;
        }
        // False means either a word that is no field or a field that did not read. Both go on to
        // CreateEntity, and the section fails if that makes nothing of the word.
        if (LoadField(file, word))
            continue;
        UEntity* entity = CreateEntity(file, word);
        if (!entity) {
            file->ReportError();
            SetError(file, word);
            return false;
        }
        // An entity that already has a parent stays there; the others go under the universe at
        // their own index. One that is refused belongs to nobody yet, so it is deleted here.
        if (!entity->Parent() && !entity->SetParent(this, entity->index)) {
            delete entity;
            SetError(file, word);
            return false;
        }
    }
    if (!ResolveLinks()) {
        SetError(file, m_unresolvedText.c_str());
        return false;
    }
    // The linking walk passes over hidden entities and marked places with what is under them
    // (their linking waits until they are seen): the fleets there get back the places and the
    // plan their blocks named all the same, or a saved game would lose them.
    EntityList fleets;
    CollectAnyDescendants([](UEntity* e, bool*, bool*, void*) { return e->IsKind(KIND_FLEET); }, &fleets, nullptr);
    for (UEntity* e : fleets)
        if (!static_cast<UFleet*>(e)->ResolveLoadedIds()) {
            LogPrint("%s: links do not resolve", e->name);
            SetError(file, (std::string("the links of \"") + e->name + "\" do not resolve").c_str());
            return false;
        }
    for (int i = 0; i < kMissions; ++i)
        if (missions[i].IsDefined())
            missions[i].ResolvePoses();
    return true;
}

// Reads one field of the UNIVERSE section, with the word itself already taken from the file. The
// interface words carry no value and count as read even when no view is there to take the switch.
bool UUniverse::LoadField(DFile* file, const char* word)
{
    int i = 0;
    // A MISSIONS block that does not read (a story location that names nothing, say) fails
    // the section: the game would go on with missions half restored.
    if (IsWord(word, "MISSIONS"))
        return LoadMissions(file);
    // Zero is refused by SetActiveMission; SaveState leaves the line out when no mission runs.
    if (IsWord(word, "nactmission"))
        return Int(file, &i) && SetActiveMission(i);
    if (IsWord(word, "GUIlimitedmode")) {
        if (UViewRequests* view = ViewRequests())
            view->InterfaceFlags().limitedMode = true;
        return true;
    }
    if (IsWord(word, "GUInostarmap")) {
        if (UViewRequests* view = ViewRequests())
            view->InterfaceFlags().starmapEnabled = false;
        return true;
    }
    if (IsWord(word, "playersfleet")) {
        // The fleet is looked for when it is wanted: one that is not there then is passed by.
        char text[kWordSize];
        char* end = nullptr;
        if (!Word(file, text, sizeof text))
            return false;
        const unsigned long long id = std::strtoull(text, &end, 10);
        // The whole word must be a number that fits 32 bits and is not zero: "42x" stops at the x,
        // and "-1" wraps to a huge value above UINT32_MAX, so both are refused.
        if (end == text || *end || id == 0 || id > UINT32_MAX)
            return false;
        playersFleetId = static_cast<uint32_t>(id);
        return true;
    }
    if (IsWord(word, "maneuver")) {
        if (!Index(file, 0, kManeuvers - 1, &i))
            return false;
        maneuverEnabled[i] = 1;
        return true;
    }
    return false;
}

// ---- NPCS ----

void UUniverse::SaveNpcStates(DStream* stream, std::string& indent)
{
    for (int i = 0; i < kNpcDefs; ++i) {
        const UNpcDef& def = npcDefs[i];
        if (!def.id)
            continue;
        // A state outside the known range is written as UNBORN, which keeps the lookup in
        // kNpcStateNames within the array.
        int state = def.state >= NPC_UNBORN && def.state <= NPC_DECEASED ? def.state : NPC_UNBORN;
        // What is written is the definition's id, while LoadNpcStates uses the number as an index
        // into npcDefs: the two agree where a definition sits at the index equal to its id.
        stream->Printf("%s%d %s\n", indent.c_str(), def.id, kNpcStateNames[state]);
    }
}

bool UUniverse::LoadNpcStates(DFile* file)
{
    char word[kWordSize];
    while (Word(file, word, sizeof word)) {
        if (IsWord(word, "end"))
            return true;
        // An index (any other word counts as 0); one without a definition is skipped alone.
        int index = ParseInt(word);
        UNpcDef* def = index >= 0 && index < kNpcDefs ? &npcDefs[index] : nullptr;
        // Only the number is passed over here, and its state word comes round as the next index.
        // For "7 LIVING" without a definition 7, LIVING then counts as 0 and is passed over too,
        // provided entry 0 has no id.
        if (!def || !def->id)
            continue;
        if (!Word(file, word, sizeof word) || !def->ReadWord(file, word))
            return false;
    }
    return true;
}

// ---- MISSIONS ----

void UUniverse::SaveMissions(DStream* stream, std::string& indent)
{
    indent += '\t';
    for (int i = 0; i < kMissions; ++i) {
        UMission& m = missions[i];
        if (!m.IsDefined())
            continue;
        // This pointer holds only while indent's buffer stays as it is, so the lines after
        // SaveVars ask for c_str() again.
        const char* I = indent.c_str();
        // The ID line must lead, since LoadMissions applies every following word to the mission
        // named last.
        stream->Printf("%sID %d\n", I, m.id);
        stream->Printf("%sused %s\n", I, m.used ? "true" : "false");
        stream->Printf("%sreusable %s\n", I, m.reusable ? "true" : "false");
        stream->Printf("%sVars\n", I);
        m.pool->SaveVars(stream, indent);
        stream->Printf("%send\n", indent.c_str());
        if (m.dynamicRoot && m.dynamicRoot->FirstChild()) {
            stream->Printf("%sdynamic\n", indent.c_str());
            m.dynamicRoot->Save(stream, indent, true, true);
            stream->Printf("%sEnd\n", indent.c_str());
        }
        if (m.storyLocation)
            stream->Printf("%slocation %u\n", indent.c_str(), m.storyLocation->GetId());
    }
    indent.pop_back();
}

// Restores the progress of missions that are already defined; it defines none. An ID must match
// the record at its own index, and any word before the first ID fails the block.
bool UUniverse::LoadMissions(DFile* file)
{
    UMission* mission = nullptr;
    return Section(file, {"end"}, [&](const char* word) {
        if (IsWord(word, "ID")) {
            int id = 0;
            if (!Int(file, &id) || id < 1 || id >= kMissions || missions[id].id != id) {
                LogPrint("ERROR Mission %d doesn't exist", id);
                return false;
            }
            mission = &missions[id];
            return true;
        }
        if (!mission)
            return false;
        if (IsWord(word, "used") || IsWord(word, "reusable")) {
            bool value = false;
            if (!ReadBool(file, &value))
                return false;
            (IsWord(word, "used") ? mission->used : mission->reusable) = value ? 1 : 0;
            return true;
        }
        if (IsWord(word, "location")) {
            unsigned id = 0;
            if (!ReadUnsigned(file, &id))
                return false;
            // The id may belong to any script object, so one that is not an entity fails just like
            // one that is not found.
            ScriptObject* object = ScriptObject::FindById(static_cast<uint32_t>(id));
            UEntity* location = object ? object->GetEntity() : nullptr;
            if (!location) {
                LogPrint("ERROR Mission %d loc %u not found", mission->id, id);
                return false;
            }
            mission->storyLocation = location;
            return true;
        }
        // SaveMissions closes the variables with an "end" of their own. LoadVars has to consume
        // it, because an "end" seen by this section would close the whole MISSIONS block.
        if (IsWord(word, "vars"))
            return mission->pool->LoadVars(file);
        return mission->ReadEntityBlock(file, word, false);
    });
}

// A pool whose id now leads to another object gives way, not the loaded object, since saved lines
// such as a mission's location name entities by id. It has an effect only once the loaded objects
// hold their ids.
void UUniverse::RenumberDisplacedMissionPools()
{
    for (int i = 0; i < kMissions; ++i) {
        UMission& mission = missions[i];
        if (mission.IsDefined() && mission.pool && ScriptObject::FindById(mission.pool->GetId()) != mission.pool.get()) {
            LogPrint("mission %d: its pool's id %u was taken by a loaded object; it takes a new one", mission.id,
                     mission.pool->GetId());
            mission.pool->Renumber();
        }
    }
}

// The id is checked before the running mission is let go, so a bad one leaves everything as it
// was. This only binds the rules and the pool; StartMission sets the mission's state and location
// itself.
bool UUniverse::SetActiveMission(int id)
{
    if (id < 1 || id >= kMissions || !missions[id].IsDefined()) {
        LogPrint("Mission %d doesn't exist.", id);
        return false;
    }
    ClearActiveMission();
    UMission& mission = missions[id];
    g_missionRuleSet = &mission.rules;
    // The letter is set before the pool is bound, and ClearActiveMission goes the opposite way: it
    // unbinds first and then takes the letter off.
    mission.pool->SetLetter('M');
    mission.pool->BindPool();
    nActMission = id;
    return true;
}

// Lets go of the global rule set and the 'M' pool only where they still are this mission's own, so
// another's binding stays untouched. With no mission active it merely sets the number to 0.
void UUniverse::ClearActiveMission()
{
    if (nActMission >= 1 && nActMission < kMissions && missions) {
        UMission& mission = missions[nActMission];
        if (g_missionRuleSet == &mission.rules)
            g_missionRuleSet = nullptr;
        if (GetPool('M') == mission.pool.get())
            mission.pool->UnbindPool();
        mission.pool->SetLetter(0);
    }
    nActMission = 0;
}

// ---- save sections of relations and races ----

void UUniverse::SaveRelations(DStream* stream)
{
    for (int i = 0; i < kRaces; ++i) {
        if (!races[i].exists)
            continue;
        // Each pair is written once, with the lower index first: races 0, 2 and 3 give 0 2, 0 3
        // and 2 3.
        for (int j = i + 1; j < kRaces; ++j)
            if (races[j].exists)
                stream->Printf(" Rel %d %d %f\n", i, j, Relation(i, j));
    }
}

void UUniverse::SaveRaces(DStream* stream)
{
    for (int i = 0; i < kRaces; ++i) {
        if (!races[i].exists)
            continue;
        stream->Printf("%sRaceState %d\n", "", i);
        // A race without logic still gets its block, an empty one, which LoadRaces accepts.
        if (races[i].logic) {
            std::string indent = "\t";
            races[i].logic->Save(stream, indent);
        }
        stream->Printf("%send\n", "");
    }
}

bool UUniverse::LoadRaces(DFile* file)
{
    return Section(file, {"end"}, [&](const char* word) {
        int i = 0;
        // The order of the tests matters: the number is read only after the right word, and races
        // is indexed only once Index has kept i within 0 to kRaces - 1.
        if (!IsWord(word, "RaceState") || !Index(file, 0, kRaces - 1, &i) || !races[i].exists)
            return false;
        // The race's block. One the race cannot read fails the section: the race would be
        // left half restored.
        URace& race = races[i];
        // The inner "end" closes one race, the outer one the section. An AdvancedRace block for a
        // race without logic fails the load.
        return Section(file, {"end"}, [&](const char* inner) {
            return IsWord(inner, "AdvancedRace") && race.logic && race.logic->Load(file);
        });
    });
}
