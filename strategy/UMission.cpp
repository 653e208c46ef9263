/*
 * Reads one mission from its text section and then runs it: placing it in the universe, choosing
 * briefing presenters, listing objectives and filling the evaluation. ReadSection stops at the
 * first entity block and keeps its text position; ReadEntityTrees later reopens the file there and
 * builds the two entity trees. Scene poses must therefore be read first, since they are applied as
 * each tree is built. Conditions compiled while reading are evaluated later, against characters
 * for briefings and against the mission's own pool for the evaluation. The mission's state number
 * lives apart from that pool, in the 'U' pool.
 */
#include "strategy/UMission.h"

#include "engine/Log.h"
#include "engine/TextList.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/TextValues.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiStatus.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/StateMachine.h"
#include "script/VarTree.h"
#include "strategy/UBattleRequests.h"
#include "strategy/UNpc.h"
#include "strategy/EntityFactory.h"
#include "strategy/UEntity.h"
#include "strategy/UShip.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"
#include "strategy/UViewRequests.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

using namespace ureader;

// The pool exists from construction on, so the section reader and the objective rows use it
// without a null check.
UMission::UMission() : pool(std::make_unique<VarTree>()) {}

UMission::~UMission()
{
    // The global pointer refers to a member of this object, so it must not outlive it. It is left
    // alone when another mission's rules are current.
    if (g_missionRuleSet == &rules)
        g_missionRuleSet = nullptr;
    DeleteEntityTrees();
}

void UMission::DeleteEntityTrees()
{
    // The null pointers matter as much as the deletes: ReadEntityBlock decides by them whether to
    // make a root, and a second call finds nothing to delete.
    delete entitiesRoot;
    entitiesRoot = nullptr;
    delete dynamicRoot;
    dynamicRoot = nullptr;
}

void UMission::ResolvePoses()
{
    // The poses hold plain pointers into the universe's tree, which dangle once that tree is
    // replaced, so the stored name is the lasting key. Unlike ReadScene, a missing body is no
    // failure here, and readers of a pose must expect a null body.
    for (CelestialPose& pose : celestialPoses) {
        UEntity* body = g_universe ? g_universe->FindByName(pose.bodyName.c_str()) : nullptr;
        pose.body = body && body->kind == KIND_CELESTIAL ? body : nullptr;
    }
}

void UMission::ApplyShipPoses(UEntity* root)
{
    if (!root)
        return;
    for (const ShipPose& pose : shipPoses) {
        // A pose whose first match is not a ship is skipped without a look at later entities of
        // that name. When two poses carry the same name, both go to the same ship and the later
        // one stands.
        UEntity* found = root->FindByName(pose.name.c_str());
        if (!found || !found->IsKind(KIND_SHIP))
            continue;
        auto* ship = static_cast<UShip*>(found);
        std::copy(pose.position, pose.position + 3, ship->Position);
        std::copy(pose.rotation, pose.rotation + 3, ship->Orientation);
    }
}

bool UMission::ReadEntityBlock(DFile* file, const char* word, bool create)
{
    const bool dynamic = IsWord(word, "dynamic");
    if (!dynamic && !IsWord(word, "entities"))
        return false;
    // A reference to the member pointer, so that the assignments below store the new root in the
    // mission itself.
    UEntity*& root = dynamic ? dynamicRoot : entitiesRoot;
    // An existing entities root is kept, so a second "entities" block adds to the same tree, while
    // each "dynamic" block starts afresh.
    if (create && (dynamic || !root)) {
        // A new dynamic root replaces the old one with its tree.
        if (dynamic)
            delete root;
        root = new UEntity();
        root->Init();
        // For id 7 the names are "Root 7" and "HRoot 7".
        char rootName[32];
        std::snprintf(rootName, sizeof rootName, dynamic ? "HRoot %d" : "Root %d", id);
        root->SetName(rootName);
    }
    bool failed = false;
    if (root) {
        LoadEntityList(file, root, &failed);
    } else {
        // Without a root the list's last entity becomes the root; the others go.
        UEntity holder;
        // The holder stands in as parent while the list loads. It lives on the stack, so whatever
        // must survive has to leave it before the block ends.
        holder.Init();
        LoadEntityList(file, &holder, &failed);
        // For a list A, B, C the root becomes C, and A and B are deleted below. After a failed
        // load nothing is taken over and all that was read goes.
        if (!failed && holder.LastChild()) {
            root = holder.LastChild();
            // Must come before the loop below, which would otherwise delete the new root along
            // with its siblings.
            root->Unlink();
        }
        // The loop ends because a deleted child leaves its parent's list, which makes the next
        // child the first one.
        while (holder.FirstChild())
            delete holder.FirstChild();
    }
    bool ok = !failed;
    // An empty list without a root is no failure: there is nothing to pose or link.
    if (ok && root) {
        ApplyShipPoses(root);
        for (UEntity* child = root->FirstChild(); child; child = child->Next())
            child->fromMission = 1;
        // Links are resolved after the whole block is loaded, so entities may refer to ones that
        // stand later in it. The predicate is true for an entity whose links fail, so a null
        // result of the walk means success.
        ok = root->ResolveLinks() &&
             !root->FindDescendant([](UEntity* e, void*) { return !e->ResolveLinks(); }, nullptr);
    }
    if (!ok)
        LogPrint(dynamic ? "dynamic %s - could not prepare" : "entities %s - could not prepare", Name);
    return ok;
}

namespace {

// Empty text succeeds and leaves out null. That null is how the rest of the code knows "no
// condition": items then hold, and briefings fall back to their default presenter.
bool Compile(const std::string& text, ExprPtr& out)
{
    if (text.empty())
        return true;
    ExprNode* node = nullptr;
    bool ok = ExprParser::Compile(text.c_str(), &node, nullptr);
    // Taken over before the result is looked at, so a node handed back by a failed compile is
    // freed too.
    out.reset(node);
    return ok;
}

bool ReadScene(DFile* file, UMission& m)
{
    return Section(file, {"end"}, [&](const char* word) {
        char text[kWordSize];
        if (IsWord(word, "celestial")) {
            CelestialPose pose;
            if (!Quoted(file, text, sizeof text))
                return false;
            pose.bodyName = text;
            // The body is looked up at once, so the universe's systems must be loaded before the
            // missions that name them.
            pose.body = g_universe ? g_universe->FindByName(text) : nullptr;
            if (!pose.body || pose.body->kind != KIND_CELESTIAL) {
                // Most likely the system file that holds the body is missing: the systems'
                // folder is at fault, and the mission names it.
                if (!pose.body)
                    NoteMissing("universe\\systems\\", "no system holds the scene's celestial \"" + pose.bodyName + "\"");
                else if (g_universe)
                    g_universe->SetError(file, ("the scene's celestial \"" + pose.bodyName +
                                                "\" is no celestial body of any system").c_str());
                return false;
            }
            if (!Angle(file, &pose.orbitAngle) ||
                !Angle(file, &pose.spinAngle) || !Quoted(file, text, sizeof text))
                return false;
            pose.text = text;
            // Stored only after every value was read, so a pose that breaks off leaves no
            // half-filled record.
            m.celestialPoses.push_back(std::move(pose));
            return true;
        }
        if (IsWord(word, "ship")) {
            ShipPose pose;
            if (!Quoted(file, text, sizeof text))
                return false;
            pose.name = text;
            if (!Floats(file, pose.position, 3) || !Rotation(file, pose.rotation))
                return false;
            m.shipPoses.push_back(std::move(pose));
            return true;
        }
        if (IsWord(word, "position"))
            return Floats(file, m.scenePosition, 3);
        return false;
    });
}

bool ReadFleetEntry(DFile* file, FleetEntry& entry)
{
    // Set before the content is read: an entry with nothing between its keyword and "end" still
    // counts as used.
    entry.used = 1;
    return Section(file, {"end"}, [&](const char* word) {
        char text[kWordSize];
        int slot;
        if (IsWord(word, "Gate")) {
            entry.gate = 1;
            // Six numbers in a row fill both vectors: the first three go to vectors[0], the next
            // three to vectors[1].
            return Floats(file, &entry.vectors[0][0], 6);
        }
        if (IsWord(word, "NamedGate")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            // A named gate sets the same flag as one given by numbers; the name is stored beside
            // it and the vectors stay untouched.
            entry.gate = 1;
            entry.gateName = text;
            return true;
        }
        if (IsWord(word, "Ship") || IsWord(word, "NamedShip")) {
            // Slots run from 0 to 20. Naming a slot again writes over the values it held.
            if (!Index(file, 0, FleetEntry::kSlots - 1, &slot))
                return false;
            FleetEntrySlot& s = entry.ships[slot];
            s.used = 1;
            if (IsWord(word, "Ship")) {
                // The class is a number from 0 to 199. The "NamedShip" form gives a name instead
                // and does not touch the class.
                if (!Index(file, 0, 199, &s.shipClass))
                    return false;
            } else {
                if (!Quoted(file, text, sizeof text))
                    return false;
                s.name = text;
            }
            return Floats(file, s.position, 3) && Rotation(file, s.rotation);
        }
        return false;
    });
}

bool ReadBrief(DFile* file, UMission& m)
{
    BriefingSlot* slot = nullptr;
    // A slot is free while it has neither a type nor a text key. The type alone would not do: a
    // briefing with a text but no keywords keeps type 0 and would be overwritten by the next one.
    // A sixth briefing finds no slot and fails the section.
    for (BriefingSlot& b : m.briefings)
        if (b.type == 0 && !b.textKey[0]) {
            slot = &b;
            break;
        }
    if (!slot) {
        LogPrint("Too many briefings!");
        return false;
    }
    char text[kWordSize];
    if (!Text(file, text, sizeof text))
        return false;
    Copy(slot->textKey, text);
    std::string condition;
    bool ok = Section(file, {"end"}, [&](const char* word) {
        if (IsWord(word, "selectmax") || IsWord(word, "ifexists")) {
            int type = IsWord(word, "selectmax") ? 2 : 3;
            // Type 1 may still change to 2 or 3, but the two conditional types exclude each other,
            // as one slot has a single condition and a single way to judge it.
            if (slot->type == 2 || slot->type == 3) {
                if (slot->type != type) {
                    LogPrint("Mixed briefing types!");
                    return false;
                }
            }
            slot->type = type;
            if (!Text(file, text, sizeof text))
                return false;
            // Repeated keywords continue the same expression, joined without a separator: "a" and
            // "+b" give "a+b".
            condition += text;
            return true;
        }
        if (IsWord(word, "defaultnpc")) {
            if (!Int(file, &slot->defaultNpc))
                return false;
            // Moves only from 0 to 1, so the order of keywords does not matter: "defaultnpc"
            // before "selectmax" goes 0, 1, 2, and after it the type stays 2.
            if (slot->type == 0)
                slot->type = 1;
            return true;
        }
        return false;
    });
    // Compiled after "end", because a single piece need not be a whole expression.
    return ok && Compile(condition, slot->condition);
}

bool ReadItems(DFile* file, std::vector<MissionItem>& items)
{
    return Section(file, {"end"}, [&](const char* word) {
        if (!IsWord(word, "item"))
            return false;
        MissionItem item;
        std::string condition;
        bool ok = Section(file, {"end"}, [&](const char* w) {
            char text[kWordSize];
            // Both keywords may be repeated within an item, and each piece is appended to what
            // came before.
            if (IsWord(w, "condition") || IsWord(w, "text")) {
                if (!Text(file, text, sizeof text))
                    return false;
                (IsWord(w, "condition") ? condition : item.textKey) += text;
                return true;
            }
            return false;
        });
        // An item without a condition passes here with a null one, which FillEvaluation takes as
        // holding.
        if (!ok || !Compile(condition, item.condition))
            return false;
        items.push_back(std::move(item));
        return true;
    });
}

bool ReadObjectives(DFile* file, UMission& m)
{
    char text[kWordSize];
    // The text may end between two objectives, which counts as success like "end"; ending inside
    // an objective is a failure.
    while (Text(file, text, sizeof text)) {
        if (IsWord(text, "end"))
            return true;
        MissionObjective o;
        // A leading integer is enough: "3" and "3a" both give 3, while "a3" is refused.
        if (std::sscanf(text, "%d", &o.number) != 1)
            return false;
        if (!Text(file, text, sizeof text))
            return false;
        // The word is optional and primary is the default. "2 Secondary A B C" gives number 2, not
        // primary, with texts A, B, C; in "2 A B C" the word just read is already the in-progress
        // text.
        if (IsWord(text, "Primary") || IsWord(text, "Secondary")) {
            o.primary = IsWord(text, "Primary") ? 1 : 0;
            if (!Text(file, text, sizeof text))
                return false;
        }
        o.inProgress = text;
        if (!Text(file, text, sizeof text))
            return false;
        o.completed = text;
        if (!Text(file, text, sizeof text))
            return false;
        o.failed = text;
        m.objectives.push_back(std::move(o));
    }
    return true;
}

} // namespace

namespace {
// A script of the mission that does not read (a rule that does not compile, a machine
// block without its end): the start-up failure names the script's line and its fault.
void ScriptLoadError(DFile* file)
{
    // The fault is kept statically by the rule set, not by the file, so it has to belong to the
    // load that just failed. An empty one leaves the universe's error as it is.
    if (g_universe && !cRuleSet::LastLoadErrorWhat().empty())
        g_universe->SetError(file, cRuleSet::LastLoadErrorWhat().c_str(), cRuleSet::LastLoadErrorLine());
}
} // namespace

bool UMission::ReadSection(DFile* file)
{
    char word[kWordSize];
    char text[kWordSize];
    for (;;) {
        // Taken before each word, so on leaving it points at the block keyword itself, which
        // ReadEntityTrees needs to read again to tell "entities" from "dynamic".
        entityBlocksPosition = file->TextPosition();
        if (!Word(file, word, sizeof word) || IsWord(word, "end") || IsWord(word, "entities") ||
            IsWord(word, "dynamic")) {
            // Every successful exit passes here, so the rules get the pool whatever the order of
            // "rules" and "vars" in the section.
            rules.SetPool(pool.get(), false);
            return true;
        }
        bool ok;
        if (IsWord(word, "scene")) {
            ok = ReadScene(file, *this);
        } else if (IsWord(word, "reusable")) {
            ok = (reusable = 1) != 0;
        } else if (IsWord(word, "fleetentrypoint")) {
            // The short form for entry 0. The "fleetentry" form takes 1 to 5 and so cannot reach
            // it.
            fleetEntries[0].used = fleetEntries[0].gate = 1;
            ok = Floats(file, &fleetEntries[0].vectors[0][0], 6);
        } else if (IsWord(word, "fleetentry")) {
            int i;
            ok = Index(file, 1, kFleetEntries - 1, &i) && ReadFleetEntry(file, fleetEntries[i]);
        } else if (IsWord(word, "rules")) {
            // Kept from before the load, which moves the reader on: the error for an unclosed
            // block should name where the rules begin, not where the file ends.
            const uint32_t line = file->Line();
            ok = rules.Load(file);
            if (!ok) {
                ScriptLoadError(file);
            } else if (!rules.ClosedByEnd()) {
                // The mission goes on after its rules (the section's end at least): a file that
                // ends inside them was cut short, and a mission missing the rest of its script
                // would run without it.
                if (g_universe)
                    g_universe->SetError(file, "the mission's rules have no end: the file is cut short", line);
                ok = false;
            }
        } else if (IsWord(word, "MachineTemplate")) {
            auto machine = std::make_unique<StateMachine>();
            // Otherwise a fault left from an earlier load could be reported for this machine.
            cRuleSet::ClearLoadError();
            ok = machine->Load(file, nullptr);
            if (!ok)
                ScriptLoadError(file);
            // Templates are looked up by name, so one without a name could never be found.
            if (ok && !machine->GetName()) {
                LogPrint("Nameless machine template not allowed in mission!");
                ok = false;
            }
            if (ok)
                machineTemplates.push_back(std::move(machine));
        } else if (IsWord(word, "vars")) {
            ok = pool->LoadVars(file);
        } else if (IsWord(word, "Name")) {
            ok = Text(file, text, sizeof text);
            if (ok)
                Copy(Name, text);
        } else if (IsWord(word, "Brief")) {
            ok = ReadBrief(file, *this);
        } else if (IsWord(word, "description")) {
            ok = Int(file, &description);
        } else if (IsWord(word, "MISSION")) {
            int ignored;
            // The number is read to move past it and then dropped; the id is not set here.
            ok = Int(file, &ignored);
        } else if (IsWord(word, "OBJECTIVES")) {
            ok = ReadObjectives(file, *this);
        } else if (IsWord(word, "CONSEQUENCES")) {
            ok = ReadItems(file, consequences);
        } else if (IsWord(word, "CONCLUSIONS")) {
            ok = ReadItems(file, conclusions);
        } else {
            // An unknown keyword fails the whole section, since the length of what follows it
            // cannot be known.
            ok = false;
        }
        // What was read before the failure stays in the mission.
        if (!ok)
            return false;
    }
}

// ---- the running mission ----

bool UMission::ReadEntityTrees()
{
    if (!g_FileSystem)
        return false;
    DFilePtr file(g_FileSystem->Open(fileName.c_str(), nullptr, true, false, nullptr, false));
    if (!file)
        return false;
    // The position is valid only for the same file text that ReadSection read.
    file->SetTextPosition(entityBlocksPosition);
    char word[kWordSize];
    while (Word(file.get(), word, sizeof word)) {
        if (IsWord(word, "end"))
            return true;
        // Any word but the two block keywords ends the read as a failure, and trees built so far
        // stay in place. A fresh read wants DeleteEntityTrees first, as an entities root left
        // standing would receive the new entities as well.
        if (!ReadEntityBlock(file.get(), word, true))
            return false;
    }
    return true;
}

namespace {
ScriptObject* UniversePool() { return GetPool('U'); }
} // namespace

float UMission::MissionState()
{
    ScriptObject* pool = UniversePool();
    // A missing pool reads as state 0, the same as a mission not placed.
    return pool ? pool->GetVarValueF("Mission%d", Number()) : 0.0f;
}

void UMission::SetMissionState(float state)
{
    ScriptObject* pool = UniversePool();
    // Setting the state it already has does nothing, so the rules see an event only for a real
    // change.
    if (!pool || MissionState() == state)
        return;
    // Stored before the event, so that rules answering it read the new state.
    pool->SetVarF(state, "Mission%d", Number());
    VarTree params;
    params.SetVar("ID", static_cast<float>(Number()));
    g_strategyRuleSet.Event(&params, "MissionState");
}

void UMission::SetStoryLocation(UEntity* location)
{
    if (location == storyLocation)
        return;
    // The old carrier is cleared first. Moving mission 7 from A to B sets A's mark to 0 and B's to
    // 7, and raises no event if the state is already 1.
    if (storyLocation) {
        storyLocation->hasStoryMission = 0;
        LogPrint("Story mission %d removed from %s", Number(), storyLocation->name);
    }
    if (location) {
        // The location and its mark are set before the state, because the state change runs rules
        // that may look at them.
        storyLocation = location;
        location->hasStoryMission = Number();
        SetMissionState(1.0f);
        LogPrint("Story mission %d activated @ %s", Number(), location->name);
        return;
    }
    storyLocation = nullptr;
    // Only the placed state is taken back. Any other value was set by someone else and survives
    // the loss of the location.
    if (MissionState() == 1.0f)
        SetMissionState(0.0f);
    LogPrint("Story mission %d deactivated", Number());
}

void UMission::SelectBriefingNpcs()
{
    // Without a universe the list stays empty and the slots keep their defaults.
    EntityList npcs;
    if (g_universe)
        g_universe->CollectOwnedExact(KIND_NPC, g_universe->PlayersRace(), &npcs);
    for (BriefingSlot& slot : briefings) {
        switch (slot.type) {
        case 0:
            slot.chosenNpc = -1;
            break;
        case 1:
            slot.chosenNpc = slot.defaultNpc;
            break;
        case 2: {
            slot.chosenNpc = slot.defaultNpc;
            if (npcs.Empty() || !slot.condition)
                break;
            float best = 0.0f;
            bool first = true;
            for (UEntity* e : npcs) {
                // The first value is taken whatever it is, so negative ones can win. Values -3,
                // -1, -1 choose the third character; compared with the starting 0 none of them
                // would be chosen.
                float value = slot.condition->Evaluate(e);
                // A later character wins a tie.
                if (first || value >= best) {
                    best = value;
                    slot.chosenNpc = static_cast<UNpc*>(e)->DEFID;
                    first = false;
                }
            }
            break;
        }
        case 3:
            slot.chosenNpc = slot.defaultNpc;
            if (!slot.condition)
                break;
            // The first character whose condition gives exactly 1 is taken; with none the default
            // stays.
            for (UEntity* e : npcs)
                if (slot.condition->Evaluate(e) == 1.0f) {
                    slot.chosenNpc = static_cast<UNpc*>(e)->DEFID;
                    break;
                }
            break;
        default:
            break;
        }
    }
}

int UMission::GetBriefingNpc(int slot) const
{
    if (slot < 0 || slot >= kBriefings)
        return -1;
    const BriefingSlot& b = briefings[slot];
    // This also covers a call before SelectBriefingNpcs has run. A slot without a default still
    // gives -1.
    return b.chosenNpc != -1 ? b.chosenNpc : b.defaultNpc;
}

const char* UMission::GetBriefingText(int slot) const
{
    if (slot < 0 || slot >= kBriefings)
        return nullptr;
    return TextList::Lookup(briefings[slot].textKey);
}

std::vector<ObjectiveRow> UMission::GetObjectiveRows()
{
    // Starting values for the script constants of the same names. With them, 1 shows as completed,
    // 0 as in progress, -1 is left out, and any other value, such as 2, counts as failed.
    float completed = 1.0f, hidden = -1.0f, uncompleted = 0.0f;
    ExprParser::FindConstant("OBJECTIVE_COMPLETED", &completed);
    ExprParser::FindConstant("OBJECTIVE_HIDDEN", &hidden);
    ExprParser::FindConstant("OBJECTIVE_UNCOMPLETED", &uncompleted);
    std::vector<ObjectiveRow> rows;
    for (const MissionObjective& o : objectives) {
        float value = pool->GetVarValueF("Objective%d", o.number);
        if (value == hidden)
            continue;
        ObjectiveRow row;
        // Points into the objectives vector, so the rows must not be kept past a change to it or
        // the end of the mission.
        row.objective = &o;
        if (value == completed) {
            row.state = ObjectiveRow::COMPLETED;
            row.text = TextList::Lookup(o.completed.c_str());
            row.picture = "icons\\obj_succeed";
            row.color = kObjectiveColors[0];
        } else if (value != uncompleted) {
            row.state = ObjectiveRow::FAILED;
            row.text = TextList::Lookup(o.failed.c_str());
            row.picture = "icons\\obj_failed";
            row.color = kObjectiveColors[1];
        } else {
            row.state = ObjectiveRow::IN_PROGRESS;
            row.text = TextList::Lookup(o.inProgress.c_str());
            row.picture = "icons\\obj_inprogr";
            row.color = kObjectiveColors[2];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void UMission::ShowObjectives(DGuiListBox* list)
{
    if (!list)
        return;
    std::vector<ObjectiveRow> rows = GetObjectiveRows();
    list->SetRowCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // A cell of another type is skipped and keeps what it showed; the other rows are still
        // filled.
        auto* row = dynamic_cast<DGuiContainer*>(list->GetCell(0, static_cast<int>(i)));
        if (!row)
            continue;
        DGuiComponent* text = row->FindChild("text");
        // The text child may be either of two control types, each with its own setter.
        if (auto* edit = dynamic_cast<DGuiEditBox*>(text))
            edit->SetText(rows[i].text.c_str());
        else if (auto* status = dynamic_cast<DGuiStatus*>(text))
            status->SetTitle(rows[i].text.c_str());
        if (auto* icon = dynamic_cast<DGuiIcon*>(row->FindChild("icon"))) {
            icon->SetStatePicture(0, rows[i].picture);
            // The bytes are alpha, red, green, blue from the top. 0xFF5CE07A gives red 92/255,
            // green 224/255, blue 122/255 and alpha 1.
            uint32_t c = rows[i].color;
            icon->SetFilter(DColor{((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                                   ((c >> 24) & 0xFF) / 255.0f});
        }
    }
}

StateMachine* UMission::OwnMachineTemplate(const char* machineName)
{
    // Both names are checked because strcasecmp does not accept null. The mission keeps ownership
    // of the machine returned.
    for (auto& machine : machineTemplates)
        if (machine->GetName() && machineName && strcasecmp(machine->GetName(), machineName) == 0)
            return machine.get();
    return nullptr;
}

StateMachine* UMission::FindMachineTemplate(const char* machineName)
{
    if (StateMachine* machine = OwnMachineTemplate(machineName))
        return machine;
    LogPrint("ERROR: No machine %s", machineName ? machineName : "");
    return nullptr;
}

bool UMission::SpawnStaticShips()
{
    // Having no ships to place is success, but having some without a running tactical scene is
    // failure.
    if (!dynamicRoot)
        return true;
    UViewRequests* view = ViewRequests();
    UBattleRequests* scene = view ? view->TacticalScene() : nullptr;
    return scene && scene->AddReserve(dynamicRoot);
}

void UMission::FillEvaluation()
{
    UViewRequests* view = ViewRequests();
    // Without an evaluation screen no condition is evaluated at all.
    if (!view || !view->HasEvaluation())
        return;
    // An item without a condition always holds.
    auto holds = [this](const MissionItem& item) { return !item.condition || item.condition->Evaluate(pool.get()) == 1.0f; };
    for (const MissionItem& item : consequences)
        if (holds(item))
            view->AddConsequence(item.textKey.c_str());
    for (const MissionItem& item : conclusions)
        if (holds(item))
            view->AddConclusion(item.textKey.c_str());
}

bool UMission::GetCameraPoint(float out[3]) const
{
    // The origin stands for "not set", so a mission cannot ask for exactly that point; (0, 0, 5)
    // counts as set. On false, out is not written.
    if (scenePosition[0] == 0.0f && scenePosition[1] == 0.0f && scenePosition[2] == 0.0f)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = scenePosition[i];
    return true;
}
