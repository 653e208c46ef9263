#include "strategy/UMission.h"

#include "_game/Log.h"
#include "engine/DFile.h"
#include "engine/TextValues.h"
#include "script/ExprParser.h"
#include "script/VarTree.h"
#include "strategy/EntityFactory.h"
#include "strategy/UEntity.h"
#include "strategy/UShip.h"
#include "strategy/UReader.h"
#include "strategy/UUniverse.h"

#include <algorithm>
#include <cstdio>

using namespace ureader;

UMission::UMission() : pool(std::make_unique<VarTree>()) {}

UMission::~UMission()
{
    if (g_missionRuleSet == &rules)
        g_missionRuleSet = nullptr;
    DeleteEntityTrees();
}

void UMission::DeleteEntityTrees()
{
    delete entitiesRoot;
    entitiesRoot = nullptr;
    delete dynamicRoot;
    dynamicRoot = nullptr;
}

void UMission::ResolvePoses()
{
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
    UEntity*& root = dynamic ? dynamicRoot : entitiesRoot;
    if (create && (dynamic || !root)) {
        // A new dynamic root replaces the old one with its tree.
        if (dynamic)
            delete root;
        root = new UEntity();
        root->Init();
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
        holder.Init();
        LoadEntityList(file, &holder, &failed);
        if (!failed && holder.LastChild()) {
            root = holder.LastChild();
            root->Unlink();
        }
        while (holder.FirstChild())
            delete holder.FirstChild();
    }
    bool ok = !failed;
    if (ok && root) {
        ApplyShipPoses(root);
        for (UEntity* child = root->FirstChild(); child; child = child->Next())
            child->fromMission = 1;
        ok = root->ResolveLinks() &&
             !root->FindDescendant([](UEntity* e, void*) { return !e->ResolveLinks(); }, nullptr);
    }
    if (!ok)
        LogPrint(dynamic ? "dynamic %s - could not prepare" : "entities %s - could not prepare", Name);
    return ok;
}

namespace {

bool Compile(const std::string& text, ExprPtr& out)
{
    if (text.empty())
        return true;
    ExprNode* node = nullptr;
    bool ok = ExprParser::Compile(text.c_str(), &node, nullptr);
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
            pose.body = g_universe ? g_universe->FindByName(text) : nullptr;
            if (!pose.body || pose.body->kind != KIND_CELESTIAL || !Angle(file, &pose.orbitAngle) ||
                !Angle(file, &pose.spinAngle) || !Quoted(file, text, sizeof text))
                return false;
            pose.text = text;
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
    entry.used = 1;
    return Section(file, {"end"}, [&](const char* word) {
        char text[kWordSize];
        int slot;
        if (IsWord(word, "Gate")) {
            entry.gate = 1;
            return Floats(file, &entry.vectors[0][0], 6);
        }
        if (IsWord(word, "NamedGate")) {
            if (!Quoted(file, text, sizeof text))
                return false;
            entry.gate = 1;
            entry.gateName = text;
            return true;
        }
        if (IsWord(word, "Ship") || IsWord(word, "NamedShip")) {
            if (!Index(file, 0, FleetEntry::kSlots - 1, &slot))
                return false;
            FleetEntrySlot& s = entry.ships[slot];
            s.used = 1;
            if (IsWord(word, "Ship")) {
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
            if (slot->type == 2 || slot->type == 3) {
                if (slot->type != type) {
                    LogPrint("Mixed briefing types!");
                    return false;
                }
            }
            slot->type = type;
            if (!Text(file, text, sizeof text))
                return false;
            condition += text;
            return true;
        }
        if (IsWord(word, "defaultnpc")) {
            if (!Int(file, &slot->defaultNpc))
                return false;
            if (slot->type == 0)
                slot->type = 1;
            return true;
        }
        return false;
    });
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
            if (IsWord(w, "condition") || IsWord(w, "text")) {
                if (!Text(file, text, sizeof text))
                    return false;
                (IsWord(w, "condition") ? condition : item.textKey) += text;
                return true;
            }
            return false;
        });
        if (!ok || !Compile(condition, item.condition))
            return false;
        items.push_back(std::move(item));
        return true;
    });
}

bool ReadObjectives(DFile* file, UMission& m)
{
    char text[kWordSize];
    while (Text(file, text, sizeof text)) {
        if (IsWord(text, "end"))
            return true;
        MissionObjective o;
        if (std::sscanf(text, "%d", &o.number) != 1)
            return false;
        if (!Text(file, text, sizeof text))
            return false;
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

bool UMission::ReadSection(DFile* file)
{
    char word[kWordSize];
    char text[kWordSize];
    for (;;) {
        entityBlocksPosition = file->TextPosition();
        if (!Word(file, word, sizeof word) || IsWord(word, "end") || IsWord(word, "entities") ||
            IsWord(word, "dynamic")) {
            rules.SetPool(pool.get(), false);
            return true;
        }
        bool ok;
        if (IsWord(word, "scene")) {
            ok = ReadScene(file, *this);
        } else if (IsWord(word, "reusable")) {
            ok = (reusable = 1) != 0;
        } else if (IsWord(word, "fleetentrypoint")) {
            fleetEntries[0].used = fleetEntries[0].gate = 1;
            ok = Floats(file, &fleetEntries[0].vectors[0][0], 6);
        } else if (IsWord(word, "fleetentry")) {
            int i;
            ok = Index(file, 1, kFleetEntries - 1, &i) && ReadFleetEntry(file, fleetEntries[i]);
        } else if (IsWord(word, "rules") || IsWord(word, "MachineTemplate")) {
            // Mission rule sets and machine templates are read with the script rule sets.
            LogPrint("Mission %d: %s blocks are not read yet", id, word);
            ok = false;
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
            ok = Int(file, &ignored);
        } else if (IsWord(word, "OBJECTIVES")) {
            ok = ReadObjectives(file, *this);
        } else if (IsWord(word, "CONSEQUENCES")) {
            ok = ReadItems(file, consequences);
        } else if (IsWord(word, "CONCLUSIONS")) {
            ok = ReadItems(file, conclusions);
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
}
